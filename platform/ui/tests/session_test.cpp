// The end of the desktop session reaches the main window: its answer, then its end-of-session close.
#include "uitest.h"

#include "quorvel/ui/session.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace quorvel::ui;

namespace {

class Frame : public QWidget, public CWnd {
public:
    Frame() : CWnd(this) {}
    BOOL answer = TRUE;
    std::vector<UINT> heard;

protected:
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        heard.push_back(msg);
        if (msg == WM_QUERYENDSESSION) return answer;
        if (msg == WM_ENDSESSION && wParam) close();
        return CWnd::OnMessage(msg, wParam, lParam);
    }
};

class Plain : public QWidget, public CWnd {
public:
    Plain() : CWnd(this) {}
};

TEST(SessionEnd, TheMainWindowAnswersThenCloses)
{
    uitest::App();
    EXPECT_TRUE(QueryEndSession()) << "no window: nothing refuses";
    auto frame = std::make_unique<Frame>();
    frame->show();
    SetSessionWindow(frame.get());
    frame->answer = FALSE;
    EXPECT_FALSE(QueryEndSession());
    EXPECT_EQ(frame->heard, std::vector<UINT>{WM_QUERYENDSESSION}) << "a refusal ends nothing";
    EXPECT_TRUE(frame->isVisible());
    frame->answer = TRUE;
    frame->heard.clear();
    EXPECT_TRUE(QueryEndSession());
    EXPECT_EQ(frame->heard, (std::vector<UINT>{WM_QUERYENDSESSION, WM_ENDSESSION}));
    EXPECT_FALSE(frame->isVisible());
    // A window that has gone answers nothing.
    frame.reset();
    EXPECT_TRUE(QueryEndSession());
    // A window without a handler of its own lets the session end.
    Plain plain;
    SetSessionWindow(&plain);
    EXPECT_TRUE(QueryEndSession());
    SetSessionWindow(nullptr);
}

}  // namespace

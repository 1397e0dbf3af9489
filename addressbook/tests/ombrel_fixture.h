// The main window in process, for the window tests: a book of its own, a
// runtime folder of its own (no parallel test's window, no earlier atoms), the
// window opened and settled, clicks on its rows, shots into ombrel_shots and
// the port window of another process.
#pragma once

#include "book_fixture.h"

#include "frame_private.h"
#include "frame.h"

#include "quorvel/core/hex.h"
#include "quorvel/core/machine.h"
#include "quorvel/core/path.h"
#include "quorvel/core/profile.h"
#include "quorvel/ui/xwindow.h"

#include <QDir>
#include <QListView>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

using namespace quorvel::addressbook;
namespace ui = quorvel::ui;
using quorvel::testing::SpinUntil;

inline std::string Hex(const std::string& s) { return quorvel::HexString(s, quorvel::HexCase::Lower, " "); }

class Ombrel : public BookTest {
protected:
    void SetUp() override
    {
        // A runtime folder of the test's own: no parallel test's window, no earlier atoms.
        ::setenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime_.path()).constData(), 1);
        BookTest::SetUp();
        quorvel::machine::EnsureLayout();
        quorvel::path::SetCurrentDirectory(kDir);
    }
    void TearDown() override
    {
        if (frame_) {
            frame_->quit = nullptr;
            delete frame_.data();
        }
        if (port_.state() != QProcess::NotRunning) {
            port_.kill();
            port_.waitForFinished();
        }
        BookTest::TearDown();
    }

    // Persons anna, carl, bert and a group "Team" of anna and carl.
    void SmallBook()
    {
        Put("personal.inf", U32(3) + Person("anna", "anna@example.com", "Anna;;Berg", "friend") +
                                Person("carl", "carl@c.org") + Person("bert", "b@b", ";;", "colleague"));
        Put("group.inf", U32(1) + Z("Team") + Z("the team") + U32(2) + U32(10) + Z("anna") + Z("carl"));
    }

    OmbrelFrame* Open(StartMode mode = kModeAlone)
    {
        FrameSetup s;
        s.mode = mode;
        s.files = Files();
        if (mode != kModeAlone) s.partner = ui::FindXWindow("", kPartnerTitle);
        frame_ = new OmbrelFrame(std::move(s));
        frame_->quit = [this](int code) { quitCode_ = code; };
        EXPECT_TRUE(frame_->CreateFrameWindow());
        frame_->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(frame_.data()));
        SpinUntil([&] { return frame_->isMaximized() || Remainder() == 0; }, std::chrono::seconds(10));
        return frame_;
    }

    int Remainder() const
    {
        auto* client = frame_->centralWidget();
        return SnapRemainder(
            client->height(),
            SnapFixedPart(frame_->HeaderLine(), frame_->StatusLine(), frame_->box() ? ToBox::BoxHeight() : 0),
            frame_->ListLine());
    }

    void Click(int row, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QListView* v = frame_->list();
        QTest::mouseClick(v->viewport(), Qt::LeftButton, mods, v->visualRect(v->model()->index(row, 0)).center());
    }
    void Press(int id) { QTest::mouseClick(frame_->box()->Button(id), Qt::LeftButton); }
    std::vector<std::string> Names() const
    {
        std::vector<std::string> out;
        for (const RowData& r : frame_->rows()) out.push_back(TextsOf(frame_->book(), r).name);
        return out;
    }
    void ClickHeader(int x)
    {
        QWidget* h = frame_->findChild<QWidget*>(kHeaderClass);
        QTest::mouseClick(h, Qt::LeftButton, {}, QPoint(x, h->height() / 2));
        // The click posts the sort command; the loop runs it, and what it posts in turn.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    static int InBox(const char* key) { return int(GetPrivateProfileInt("InBox", key, -99, "loskin.ini")); }

    void Shot(QWidget* w, const QString& name)
    {
        QCoreApplication::processEvents();  // the lists lay out their rows from the loop
        QDir().mkpath("ombrel_shots");
        const QString file = QDir("ombrel_shots").absoluteFilePath(name + ".png");
        ASSERT_TRUE(w->grab().save(file));
        std::printf("shot: %s\n", qPrintable(file));
    }

    // The port window in another process, ending after n messages.
    void StartPort(int n)
    {
        port_.start(QCoreApplication::applicationDirPath() + "/addressbook_fakeport",
                    {"PortClass", QString::number(n)});
        ASSERT_TRUE(port_.waitForReadyRead(20000));
        ASSERT_EQ(port_.readLine().trimmed(), "ready");
    }
    QStringList PortLines()
    {
        EXPECT_TRUE(port_.waitForFinished(30000));
        return QString::fromUtf8(port_.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    }

    QTemporaryDir runtime_;
    QPointer<OmbrelFrame> frame_;
    int quitCode_ = -1;
    QProcess port_;
};

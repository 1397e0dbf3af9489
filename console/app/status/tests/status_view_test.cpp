// The status pane in the program against psim's printers: the display box's
// shade and text colour by alert level, the lock line and the frame icon, the
// two-line display of families 2, 4 and 5, an ampersand, family 5's duplex
// still, and the picture stepping on timer 11 inside the picture's rectangle.
#include "quorvel/console/testing/app.h"

#include "quorvel/console/app/art.h"
#include "quorvel/console/app/document.h"
#include "quorvel/console/app/status/picture.h"
#include "quorvel/console/app/status/status_view.h"

#include <QEvent>
#include <QLabel>
#include <QPaintEvent>

#include <functional>

using namespace quorvel::console::apptest;

namespace {

const char* kStatusObject = "1.3.6.1.4.1.2435.2.3.9.4.2.1.5.5.4.0";
const char* kConsoleDisable = "1.3.6.1.2.1.43.5.1.1.13.1";
constexpr int kPanelLocked = 4;

// Every paint the pane gets while on.
class PaintSpy : public QObject {
public:
    explicit PaintSpy(QWidget* w) { w->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (on && e->type() == QEvent::Paint) rects.push_back(static_cast<QPaintEvent*>(e)->rect());
        return false;
    }
    bool on = false;
    std::vector<QRect> rects;
};

struct StatusTest : ConsoleTest {
    void SetUp() override
    {
        ConsoleTest::SetUp();
        SetViewFactory(Pane::Status, MakeStatusView);
        CYLMStatusFormView::pictureCounter = 0;
        CYLMStatusFormView::updatingMark = 0;
        // No automatic refresh: its hints would repaint the pane under the spy.
        ConsoleProfile().WriteProfileInt(kProfileSection, kUseAutoRefresh, 0);
    }
    void TearDown() override
    {
        SetViewFactory(Pane::Status, {});
        ConsoleTest::TearDown();
    }

    // The printer `name` patched, the console started on it, the frame tall enough for the picture.
    std::unique_ptr<CConsoleApp> Start(const char* ip, const char* name, std::function<void(QJsonObject&)> patch)
    {
        psim = std::make_unique<Psim>(Printers([&](QJsonObject& p) {
            if (p.value("name").toString() == name) patch(p);
        }));
        auto app = std::make_unique<CConsoleApp>(Words(ip, name, "-1"));
        EXPECT_TRUE(app->InitInstance());
        if (!app->Frame()) return app;
        app->Frame()->resize(800, 640);
        view = dynamic_cast<CYLMStatusFormView*>(app->Frame()->View(2));
        EXPECT_TRUE(view);
        if (view) {
            view->KillTimer(kPictureTimer);  // the test ticks by hand
            EXPECT_TRUE(SpinUntil([&] { return view->height() >= kPictureTop + kPictureHeight; }));
            // The paints the start and the resize left pending, done before a test watches.
            PaintSpy settle(view);
            settle.on = true;
            view->update();
            EXPECT_TRUE(SpinUntil([&] { return !settle.rects.empty(); }, std::chrono::seconds(10)));
        }
        return app;
    }

    QString Display() const { return ui::ReadControlText(view->GetDlgItem(IDC_DISPLAY_TEXT)); }
    QColor TextInk() const { return view->GetDlgItem(IDC_DISPLAY_TEXT)->palette().color(QPalette::WindowText); }
    QImage Picture() const
    {
        return view->grab(QRect(0, kPictureTop, kPictureWidth, kPictureHeight))
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    }
    static QImage Want(int id) { return StatusPicture(id).convertToFormat(QImage::Format_RGB32); }

    std::unique_ptr<Psim> psim;
    CYLMStatusFormView* view = nullptr;
};

TEST_F(StatusTest, ShadeTextColourAndIconByAlertLevel)
{
    struct Case {
        int status;  // the printer's status object
        int level;
        QColor shade;
        bool whiteText;
        int icon;
    } cases[] = {
        {6, 0, QColor(255, 0, 0), true, IDI_ALERT},
        {64, 1, QColor(255, 240, 80), false, IDI_WARNING},
        {0, 2, QColor(120, 200, 100), false, IDR_MAINFRAME},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        auto app = Start("127.0.0.21", "QL5-1", [&](QJsonObject& p) {
            QJsonObject o = p.value("objects").toObject();
            o[kStatusObject] = c.status;
            p["objects"] = o;
        });
        ASSERT_TRUE(view);
        EXPECT_EQ(c.level, app->Settings().GetAlertLevel());
        const QImage shot = view->grab().toImage();
        shot.save(ShotPath(QStringLiteral("status-alert-%1.png").arg(c.level)));
        EXPECT_EQ(c.shade.rgb(), shot.pixel(22, 8));
        EXPECT_EQ(c.whiteText ? QColor(255, 255, 255) : QColor(0, 0, 0), TextInk());
        EXPECT_EQ(c.icon, view->FrameIcon());
        EXPECT_EQ(QStringLiteral("READY"), Display()) << "family 3: one line";
        // The box's frames, later ones over earlier: white lit edge, black shadow, black inside.
        EXPECT_EQ(QColor(255, 255, 255).rgb(), shot.pixel(0, 0));
        EXPECT_EQ(QColor(0, 0, 0).rgb(), shot.pixel(239, 45));
        EXPECT_EQ(QColor(255, 255, 255).rgb(), shot.pixel(238, 44));
        EXPECT_EQ(QColor(0, 0, 0).rgb(), shot.pixel(2, 2));
        ShotOnFailure(app->Frame(), "status-alert-failed");
        app->Teardown();
    }
}

TEST_F(StatusTest, LockLineTwoLinesAndAmpersand)
{
    {
        auto app = Start("127.0.0.21", "QL5-1", [](QJsonObject& p) {
            QJsonObject o = p.value("objects").toObject();
            o[kConsoleDisable] = kPanelLocked;
            p["objects"] = o;
        });
        ASSERT_TRUE(view);
        EXPECT_EQ(QStringLiteral("READY\nPanel Lock"), Display());
        EXPECT_EQ(IDI_LOCKED, view->FrameIcon());
        EXPECT_EQ(ConsoleIcon(IDI_LOCKED).pixmap(32, 32).toImage(),
                  app->Frame()->windowIcon().pixmap(32, 32).toImage());
        view->grab().save(ShotPath(QStringLiteral("status-locked.png")));
        app->Teardown();
    }
    struct Case {
        const char* ip;
        const char* name;
        const char* line1;
        const char* line2;
        const char* want;
    } cases[] = {
        {"127.0.0.12", "QL2", "READY", "TONER LOW", "READY\nTONER LOW"},  // family 2
        {"127.0.0.10", "QL0", "READY", "TONER LOW", "READY"},             // family 0
        {"127.0.0.21", "QL5-1", "A&B", "", "A&B"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto app = Start(c.ip, c.name, [&](QJsonObject& p) {
            p["display1"] = c.line1;
            p["display2"] = c.line2;
        });
        ASSERT_TRUE(view);
        EXPECT_EQ(QString::fromUtf8(c.want), Display());
        if (std::string(c.name) == "QL5-1") {
            const QImage shot = view->grab().toImage();
            shot.save(ShotPath(QStringLiteral("status-ampersand.png")));
            // The label shows the ampersand: more ink than the two letters alone.
            auto* label = static_cast<QLabel*>(view->GetDlgItem(IDC_DISPLAY_TEXT));
            EXPECT_GT(label->fontMetrics().horizontalAdvance(QStringLiteral("A&B")),
                      label->fontMetrics().horizontalAdvance(QStringLiteral("AB")));
            EXPECT_EQ(QStringLiteral("DejaVu Sans"), label->font().family());
            EXPECT_EQ(14, label->font().pixelSize());
            EXPECT_TRUE(label->font().bold());
        }
        app->Teardown();
    }
}

TEST_F(StatusTest, TicksStepThePictureInsideItsRectangle)
{
    // Status 69 is the sleep row of family 3: 379, 380, 381, 382, 383.
    auto app = Start("127.0.0.21", "QL5-1", [](QJsonObject& p) {
        QJsonObject o = p.value("objects").toObject();
        o[kStatusObject] = 69;
        p["objects"] = o;
    });
    ASSERT_TRUE(view);
    ASSERT_EQ(3, app->Settings().GetStatusCode());
    CYLMStatusFormView::pictureCounter = 0;
    EXPECT_EQ(Want(379), Picture());
    PaintSpy spy(view);
    const QRect area(QPoint(0, kPictureTop), QPoint(kPictureAreaRight - 1, kPictureAreaBottom - 1));
    for (int want : {380, 381, 382, 383, 379}) {
        SCOPED_TRACE(want);
        spy.rects.clear();
        spy.on = true;
        view->SendMessage(ui::WM_TIMER, kPictureTimer);
        EXPECT_TRUE(SpinUntil([&] { return !spy.rects.empty(); }, std::chrono::seconds(10)));
        spy.on = false;
        for (const QRect& r : spy.rects)
            EXPECT_TRUE(area.contains(r)) << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
        EXPECT_EQ(Want(want), Picture());
    }
    // While an update runs the tick counts but repaints nothing.
    spy.rects.clear();
    spy.on = true;
    CYLMStatusFormView::updatingMark = 1;
    const int before = CYLMStatusFormView::pictureCounter;
    view->SendMessage(ui::WM_TIMER, kPictureTimer);
    CYLMStatusFormView::updatingMark = 0;
    // A repaint the window does anyway: the pane's own would come in the same pass.
    QWidget* box = view->GetDlgItem(IDC_DISPLAY_INNER);
    PaintSpy boxSpy(box);
    boxSpy.on = true;
    box->update();
    EXPECT_TRUE(SpinUntil([&] { return !boxSpy.rects.empty(); }, std::chrono::seconds(10)));
    spy.on = false;
    EXPECT_EQ(before + 1, CYLMStatusFormView::pictureCounter);
    EXPECT_TRUE(spy.rects.empty());
    // A hint repaints the whole pane at once, the display box included.
    spy.on = true;
    app->Document().UpdateAllViews(nullptr, kHintRedraw);
    EXPECT_TRUE(SpinUntil([&] { return !spy.rects.empty(); }, std::chrono::seconds(10)));
    spy.on = false;
    EXPECT_TRUE(spy.rects.back().contains(QPoint(10, 10)));
    ShotOnFailure(app->Frame(), "status-ticks");
    app->Teardown();
}

TEST_F(StatusTest, Family5DuplexStill)
{
    for (int media : {5, 3}) {
        SCOPED_TRACE(media);
        auto app = Start("127.0.0.17", "QL7", [&](QJsonObject& p) { p["media_path_type"] = media; });
        ASSERT_TRUE(view);
        ASSERT_EQ(5, app->Document().familyCode);
        EXPECT_EQ(media == 5 ? kSimplexOffset : kDuplexOffset, view->PictureOffset());
        CYLMStatusFormView::pictureCounter = 0;
        EXPECT_EQ(Want(media == 5 ? 477 : 545), Picture());
        view->grab().save(ShotPath(QStringLiteral("status-family5-media%1.png").arg(media)));
        app->Teardown();
    }
}

// Timer 11 runs from the initial update on its own; an abandoned start leaves the pane alone.
TEST_F(StatusTest, TimerRunsAndAbandonedStartDoesNothing)
{
    {
        auto app = Start("127.0.0.21", "QL5-1", [](QJsonObject& p) {
            QJsonObject o = p.value("objects").toObject();
            o[kStatusObject] = 69;
            p["objects"] = o;
        });
        ASSERT_TRUE(view);
        view->SetTimer(kPictureTimer, kPictureTimerMs);  // as the initial update started it
        const int from = CYLMStatusFormView::pictureCounter;
        EXPECT_TRUE(SpinUntil([&] { return CYLMStatusFormView::pictureCounter >= from + 3; }));
        app->Teardown();
    }
    CConsoleApp app(Words("127.0.0.21", "QL5-1", "-1"));
    app.SetEndFlag(kEndFlagAbandoned);
    CYLMStatusFormView pane(app, nullptr);
    CYLMStatusFormView::pictureCounter = 0;
    pane.OnInitialUpdate();
    EXPECT_EQ(0, pane.FrameIcon()) << "no update ran";
    EXPECT_TRUE(ui::ReadControlText(pane.GetDlgItem(IDC_DISPLAY_TEXT)).isEmpty());
    EXPECT_NE(14, pane.GetDlgItem(IDC_DISPLAY_TEXT)->font().pixelSize()) << "no display font";
    EXPECT_FALSE(SpinUntil([&] { return CYLMStatusFormView::pictureCounter > 0; }, std::chrono::milliseconds(300)))
        << "no timer";
}

}  // namespace

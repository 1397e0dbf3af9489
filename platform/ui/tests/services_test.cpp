// The scripted services: answers, the record, calls from workers, cancel-all, a whole child process.
#include "uitest.h"

#include "quorvel/core/module.h"
#include "quorvel/ui/commdlg.h"
#include "quorvel/ui/services.h"
#include "quorvel/ui/window.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QMessageBox>
#include <QPixmap>
#include <QTimer>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace quorvel::ui;

namespace {

class ServicesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        uitest::App();
        UseScript({});
        ClearRecord();
        ResumeCalls();
    }
    void TearDown() override { ResumeCalls(); }
};

TEST_F(ServicesTest, AWorkersBoxIsMadeOnTheGuiThreadAndGetsTheScriptedAnswer)
{
    AddAnswers({{"messagebox", "yes"}});
    std::atomic<int> answer{0};
    std::thread worker(
        [&] { answer = MessageBox(nullptr, "Communication Error! Retry?", "Tessik", MB_YESNO | MB_ICONQUESTION); });
    ASSERT_TRUE(uitest::SpinUntil([&] { return answer != 0; }));
    worker.join();
    EXPECT_EQ(answer, IDYES);
    auto rec = Record();
    ASSERT_EQ(rec.size(), 1u);
    EXPECT_EQ(rec[0].kind, "messagebox");
    EXPECT_EQ(rec[0].text, "Communication Error! Retry?");
    EXPECT_EQ(rec[0].caption, "Tessik");
    EXPECT_EQ(rec[0].type, UINT(MB_YESNO | MB_ICONQUESTION));
    EXPECT_EQ(rec[0].answer, QString::number(IDYES));
    EXPECT_TRUE(rec[0].onGuiThread);
}

TEST_F(ServicesTest, CancelAllEndsAWorkerWaitingInABox)
{
    AddAnswers({{"messagebox", "hold"}});
    std::atomic<int> answer{0};
    std::thread worker([&] { answer = MessageBox(nullptr, "Sending...", "Tessik", MB_OKCANCEL); });
    // Let the call reach the GUI thread and stay open there.
    uitest::SpinUntil([&] { return OpenCalls() == 1; });
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(answer, 0);
    auto t0 = std::chrono::steady_clock::now();
    CancelAll();
    worker.join();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));
    EXPECT_EQ(answer, IDCANCEL);
    EXPECT_EQ(OpenCalls(), 0);
    // After a cancel-all every call answers at once.
    EXPECT_EQ(MessageBox(nullptr, "Again?", "Tessik", MB_YESNO), IDNO);
    EXPECT_FALSE(Prompt(nullptr, "Password", "Enter it", "", true).has_value());
}

// A worker's call that a cancel-all answers before the GUI thread has seen it
// must not show up later as a box of its own.
TEST_F(ServicesTest, ACallCancelledOnItsWayNeverOpens)
{
    std::atomic<int> answer{0};
    std::thread worker([&] { answer = MessageBox(nullptr, "Sending...", "Tessik", MB_OKCANCEL); });
    // No events run here, so the call cannot have reached the GUI thread.
    while (OpenCalls() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    CancelAll();
    worker.join();
    EXPECT_EQ(answer, IDCANCEL);
    ResumeCalls();
    AddAnswers({{"messagebox", "yes"}});
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    // The answer is still there for the next box: the cancelled call took none.
    EXPECT_EQ(MessageBox(nullptr, "Next", "Tessik", MB_YESNO | MB_DEFBUTTON2), IDYES);
    EXPECT_EQ(Record().size(), 2u);
}

TEST_F(ServicesTest, DefaultsWithoutAnswers)
{
    EXPECT_EQ(MessageBox(nullptr, "a", "c", MB_YESNO), IDYES);
    EXPECT_EQ(MessageBox(nullptr, "b", "c", MB_YESNO | MB_DEFBUTTON2), IDNO);
    EXPECT_EQ(AfxMessageBox("c"), IDOK);
    EXPECT_FALSE(Prompt(nullptr, "Password", "Enter", "", true).has_value());
    EXPECT_FALSE(FileDialog(nullptr, true, "Open", "/tmp", "", "Settings (*.quo)|*.quo||").has_value());
    EXPECT_TRUE(LaunchProgram("Oskin.exe", {"-100", "-200"}));
    EXPECT_EQ(Record().size(), 6u);
}

// The default extension goes on a name without one, as the dialog adds it before it asks about overwriting.
TEST_F(ServicesTest, FileDialogDefaultExtension)
{
    AddAnswers({{"file", "/tmp/d/a"}, {"file", "/tmp/d/b.txt"}, {"file", "/tmp/d.x/c"}, {"file", "cancel"}});
    EXPECT_EQ(FileDialog(nullptr, false, "Save", "/tmp", "", "quo File(*.quo)||", "quo").value_or("none"),
              "/tmp/d/a.quo");
    EXPECT_EQ(FileDialog(nullptr, false, "Save", "/tmp", "", "quo File(*.quo)||", "quo").value_or("none"),
              "/tmp/d/b.txt");
    EXPECT_EQ(FileDialog(nullptr, true, "Open", "/tmp", "", "quo File(*.quo)||", "quo").value_or("none"),
              "/tmp/d.x/c.quo");
    EXPECT_FALSE(FileDialog(nullptr, true, "Open", "/tmp", "", "quo File(*.quo)||", "quo").has_value());
    auto rec = Record();
    ASSERT_EQ(rec.size(), 4u);
    EXPECT_EQ(rec[0].args, (QStringList{"/tmp", "", "quo File(*.quo)||", "quo"}));
}

TEST_F(ServicesTest, AnswersAreTakenInOrderPerKindAndRecorded)
{
    AddAnswers({{"prompt", "secret-pw"},
                {"messagebox", "retry"},
                {"prompt", "lp1"},
                {"file", "/tmp/x.quo"},
                {"launch", "fail"},
                {"url", "ok"},
                {"help", "ok"}});
    EXPECT_EQ(MessageBox(nullptr, "Retry?", "c", MB_RETRYCANCEL), IDRETRY);
    EXPECT_EQ(Prompt(nullptr, "Password", "This print server requires a password.", "", true).value_or("none"),
              "secret-pw");
    EXPECT_EQ(Prompt(nullptr, "Name", "Node name", "x", false).value_or("none"), "lp1");
    EXPECT_EQ(FileDialog(nullptr, false, "Save", "/tmp", "a.quo", "Settings (*.quo)|*.quo||").value_or("none"),
              "/tmp/x.quo");
    EXPECT_FALSE(LaunchProgram("tessik", {"-2", "-127.0.0.2", "-00000000:000000000000", "-NODE 1"}));
    EXPECT_TRUE(OpenUrl("http://127.0.0.2/"));
    EXPECT_TRUE(WinHelp("Context.hlp", 1, 0));
    auto rec = Record();
    ASSERT_EQ(rec.size(), 8u);
    EXPECT_EQ(rec[1].answer, "(hidden)");  // a password never reaches the record
    EXPECT_EQ(rec[2].answer, "lp1");
    EXPECT_EQ(rec[3].args, (QStringList{"/tmp", "a.quo", "Settings (*.quo)|*.quo||"}));
    EXPECT_EQ(rec[4].text, "tessik");
    EXPECT_EQ(rec[4].args, (QStringList{"-2", "-127.0.0.2", "-00000000:000000000000", "-NODE 1"}));
    EXPECT_EQ(rec[6].kind, "help");
    EXPECT_EQ(rec[6].text, "Context.hlp");
    EXPECT_EQ(rec[7].kind, "messagebox");  // that it is not installed
}

// No help viewer is part of the set: every call that opens help tells the user so in a box
// naming the file (the program's own when none is named) and the topic; closing help shows none.
TEST_F(ServicesTest, HelpSaysItIsNotInstalledOncePerCall)
{
    EXPECT_TRUE(WinHelp("Gorvant.HLP", HELP_CONTEXT, 2));
    EXPECT_TRUE(WinHelp("Gorvant.HLP", HELP_QUIT, 0));
    EXPECT_TRUE(WinHelp(QString(), 0, 1008));
    EXPECT_TRUE(WinHelp("C:\\BOOK\\wem.hlp>wemhlp", HELP_CONTEXT, 5));  // a file with its window
    QStringList kinds;
    std::vector<RecordEntry> boxes;
    for (const RecordEntry& e : Record()) {
        kinds << e.kind;
        if (e.kind == "messagebox") boxes.push_back(e);
    }
    EXPECT_EQ(kinds, (QStringList{"help", "messagebox", "help", "help", "messagebox", "help", "messagebox"}));
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0].text, "The help file \"Gorvant.HLP\" is not installed, so help topic 2 cannot be shown.");
    EXPECT_EQ(boxes[0].caption, "Windows Help");
    EXPECT_EQ(boxes[0].type, UINT(MB_OK | MB_ICONINFORMATION));
    const QString own = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName() + ".hlp";
    EXPECT_EQ(boxes[1].text, "The help file \"" + own + "\" is not installed, so help topic 1008 cannot be shown.");
    EXPECT_EQ(boxes[2].text, "The help file \"C:\\BOOK\\wem.hlp\" is not installed, so help topic 5 cannot be shown.");
}

// The product form's box as the user sees it, its picture kept in shots/help-box.png.
TEST_F(ServicesTest, HelpBoxShownInTheProductForm)
{
    UseProduct();
    QString text, title;
    bool information = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) return;
        poll.stop();
        text = box->text();
        title = box->windowTitle();
        information = box->icon() == QMessageBox::Information;
        QDir().mkpath("shots");
        box->grab().save("shots/help-box.png");
        box->accept();
    });
    poll.start(5);
    EXPECT_TRUE(WinHelp("Gorvant.HLP", HELP_CONTEXT, 2));
    UseScript({});
    EXPECT_EQ(text, HelpNotInstalledText("Gorvant.HLP", 2));
    EXPECT_EQ(title, "Windows Help");
    EXPECT_TRUE(information);
}

TEST_F(ServicesTest, SmallServicesAreRecordedToo)
{
    MessageBeep(MB_ICONEXCLAMATION);
    EXPECT_TRUE(TrayIcon(TrayAction::Add, 1, 1, WM_USER + 100, "Printer ready"));
    EXPECT_TRUE(ExitWindows(2));
    auto rec = Record();
    ASSERT_EQ(rec.size(), 3u);
    EXPECT_EQ(rec[0].kind, "beep");
    EXPECT_EQ(rec[1].kind, "tray");
    EXPECT_EQ(rec[1].text, "Printer ready");
    EXPECT_EQ(rec[2].kind, "endsession");
    // The record names the icon.
    ClearRecord();
    QPixmap dot(16, 16);
    dot.fill(Qt::green);
    EXPECT_TRUE(TrayIcon(TrayAction::Modify, 1, 1, WM_USER + 100, "A && B", QIcon(dot), "155"));
    rec = Record();
    ASSERT_EQ(rec.size(), 1u);
    EXPECT_EQ(rec[0].type, UINT(TrayAction::Modify));
    EXPECT_EQ(rec[0].args, (QStringList{"1", QString::number(WM_USER + 100), "155"}));
    EXPECT_EQ(rec[0].text, "A && B");
}

TEST_F(ServicesTest, BringToFrontRecordsTheWindowOrRaisesIt)
{
    QWidget frame;
    frame.setObjectName("MainFrame");
    BringToFront(&frame);
    auto rec = Record();
    ASSERT_EQ(rec.size(), 1u);
    EXPECT_EQ(rec[0].kind, "front");
    EXPECT_EQ(rec[0].text, "MainFrame");

    UseProduct();
    frame.showMinimized();
    ASSERT_TRUE(uitest::SpinUntil([&] { return frame.isMinimized(); }));
    BringToFront(&frame);
    UseScript({});
    EXPECT_FALSE(frame.isMinimized());
    EXPECT_TRUE(frame.isVisible());
}

// The product form shows a real box; the window's timer keeps ticking but never
// enters the code that is showing the box, and cancel-all closes it.
class Poller : public QWidget, public CWnd {
public:
    Poller() : CWnd(this) {}
    int depth = 0, maxDepth = 0, ticks = 0, answer = 0;

protected:
    void OnTimer(UINT_PTR) override
    {
        ++ticks;
        maxDepth = std::max(maxDepth, ++depth);
        if (ticks == 1) {
            QTimer::singleShot(100, [] { CancelAll(); });
            answer = AfxMessageBox("Communications error while fetching status.", MB_OK | MB_ICONEXCLAMATION);
        }
        --depth;
    }
};

TEST_F(ServicesTest, ProductBoxHoldsTheTimersOfItsWindow)
{
    UseProduct();
    Poller p;
    p.SetTimer(2, 10);
    ASSERT_TRUE(uitest::SpinUntil([&] { return p.answer != 0 && p.ticks >= 3; }));
    p.KillTimer(2);
    UseScript({});
    EXPECT_EQ(p.answer, IDOK);
    EXPECT_EQ(p.maxDepth, 1);
    ASSERT_FALSE(Record().empty());
    EXPECT_EQ(Record()[0].text, "Communications error while fetching status.");
}

// MB_SETFOREGROUND stays in the recorded type; the product form's box is the
// active window while it is up.
TEST_F(ServicesTest, ForegroundBoxesAreRecordedAndActivated)
{
    EXPECT_EQ(MessageBox(nullptr, "Please type a service name.", "Address Book", MB_ICONHAND | MB_SETFOREGROUND), IDOK);
    ASSERT_EQ(Record().size(), 1u);
    EXPECT_EQ(Record()[0].type, 0x10010u);

    UseProduct();
    QWidget owner;
    owner.show();
    bool active = false;
    int ticks = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* box = QApplication::activeModalWidget();
        active = box && box->isActiveWindow();
        if (active || ++ticks > 2000) CancelAll();
    });
    poll.start(5);
    EXPECT_EQ(MessageBox(&owner, "Could not save.", "Address Book", MB_ICONHAND | MB_SETFOREGROUND), IDOK);
    UseScript({});
    EXPECT_TRUE(active);
}

// The product box shows a lone CR as a line break; the record keeps the text as given.
// The open-file dialog as programs bind it by name: the file dialog service's
// answer as a Windows path; Cancel, a host path outside the machine root and
// a buffer too small give FALSE.
TEST_F(ServicesTest, OpenFileNameThroughTheFileDialog)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    qputenv("QUORVEL_ROOT", root.path().toUtf8());
    HMODULE lib = LoadLibrary("comdlg32.dll");
    ASSERT_NE(lib, nullptr);
    auto open = reinterpret_cast<PFNGETOPENFILENAMEW>(GetProcAddress(lib, "GetOpenFileNameW"));
    ASSERT_NE(open, nullptr);
    const QString inside = root.path() + "/c/pics/b.bmp";
    struct Case {
        QString answer;
        DWORD chars;
        BOOL result;
        const char16_t* path;
    } cases[] = {
        {"C:\\PICS\\A.BMP", 260, TRUE, u"C:\\PICS\\A.BMP"}, {inside, 260, TRUE, u"C:\\pics\\b.bmp"},
        {"/nowhere/c.bmp", 260, FALSE, u"first"},           {"cancel", 260, FALSE, u"first"},
        {"C:\\PICS\\A.BMP", 13, FALSE, u"first"},  // 13 characters and the terminator do not fit
        {"C:\\PICS\\A.BMP", 14, TRUE, u"C:\\PICS\\A.BMP"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer.toStdString());
        UseScript({{"file", c.answer}});
        ClearRecord();
        WCHAR file[260] = u"first";
        OPENFILENAMEW ofn{};
        ofn.lStructSize = sizeof ofn;
        ofn.lpstrFilter = u"BMP\0*.bmp\0";
        ofn.nFilterIndex = 1;
        ofn.lpstrFile = file;
        ofn.nMaxFile = c.chars;
        ofn.Flags = OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;
        EXPECT_EQ(open(&ofn), c.result);
        EXPECT_EQ(std::u16string(file), std::u16string(c.path));
        const auto record = Record();
        ASSERT_EQ(record.size(), 1u);
        EXPECT_EQ(record[0].kind, "file");
        EXPECT_EQ(record[0].type, 1u) << "an open dialog";
        EXPECT_EQ(record[0].args, (QStringList{"", "first", "BMP|*.bmp||"}));
    }
    OPENFILENAMEW wrong{};
    wrong.lStructSize = 8;
    EXPECT_FALSE(open(&wrong));
    FreeLibrary(lib);
    qunsetenv("QUORVEL_ROOT");
}

TEST_F(ServicesTest, ALoneCarriageReturnBreaksTheLine)
{
    MessageBox(nullptr, "Can't Open!!\rAlready Opening", "Address Book", MB_OK);
    ASSERT_EQ(Record().size(), 1u);
    EXPECT_EQ(Record()[0].text, "Can't Open!!\rAlready Opening");

    UseProduct();
    QString shown;
    int ticks = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) shown = box->text();
        if (!shown.isEmpty() || ++ticks > 2000) CancelAll();
    });
    poll.start(5);
    MessageBox(nullptr, "Can't Open!!\rAlready Opening\r\nkept", "Address Book", MB_OK);
    UseScript({});
    EXPECT_EQ(shown, "Can't Open!!\nAlready Opening\r\nkept");
}

// A whole program as a child process, switched to the scripted form by environment:
// the script's answers answer its calls, in order, and the record has each of them.
TEST(ServicesChild, ScriptFileAnswersAndRecordFileIsWritten)
{
    QTemporaryDir dir;
    QString script = dir.filePath("answers.txt"), record = dir.filePath("record.jsonl");
    QFile f(script);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("answer messagebox no\nanswer prompt s3cret-test\nanswer launch ok\n");
    f.close();
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QUORVEL_UI_SCRIPT", script);
    env.insert("QUORVEL_UI_RECORD", record);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationDirPath() + "/ui_services_child", {});
    ASSERT_TRUE(child.waitForFinished(120000));
    EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardError().toStdString();
    EXPECT_EQ(QString::fromUtf8(child.readAllStandardOutput()).trimmed(), "box 7 password 11 launch 1");
    QFile r(record);
    ASSERT_TRUE(r.open(QIODevice::ReadOnly));
    QList<QByteArray> lines = r.readAll().trimmed().split('\n');
    ASSERT_EQ(lines.size(), 3);  // an answer step is the record of its call
    QJsonObject box = QJsonDocument::fromJson(lines[0]).object();
    EXPECT_EQ(box["kind"].toString(), "messagebox");
    EXPECT_EQ(box["text"].toString(), "Unable to configure printer");
    EXPECT_EQ(box["answer"].toString(), "7");
    EXPECT_EQ(box["line"].toInt(), 1);
    EXPECT_FALSE(lines[1].contains("s3cret"));
    QJsonObject launch = QJsonDocument::fromJson(lines[2]).object();
    EXPECT_EQ(launch["args"].toVariant().toStringList(),
              (QStringList{"-6", "-0.0.0.0", "-00000001:00007f000002", "-lp 1"}));

    // A bad script ends the child with the reason instead of running unscripted.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("answer messagebox maybe\n");
    f.close();
    child.start(QCoreApplication::applicationDirPath() + "/ui_services_child", {});
    ASSERT_TRUE(child.waitForFinished(120000));
    EXPECT_EQ(child.exitCode(), 2);
    EXPECT_TRUE(child.readAllStandardError().contains("line 1"));
}

}  // namespace

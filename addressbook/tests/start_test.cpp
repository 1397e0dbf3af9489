// The ombrel program as a child process, driven by platform/ui's script
// facility with its record read back: the window-class check, the partner
// check and the modes, the language, and the book's folder.
#include "quorvel/ui/xwindow.h"

#include "quorvel/testing/loop.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>

namespace ui = quorvel::ui;
using quorvel::testing::SpinUntil;

namespace {

// Builds the four bytes by hand, lowest first, so the result does not depend on the machine's byte
// order: 258 gives 02 01 00 00. The shift binds tighter than the mask, so each byte is moved down
// before it is cut out.
std::string U32(std::uint32_t v)
{
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = char(v >> (8 * i) & 0xFF);
    return s;
}
// The zero is part of the string's length here, so joined pieces keep their terminators as the
// book's files have them.
std::string Z(const std::string& s) { return s + '\0'; }

// What one run left behind. The exit code stays -1 for a run that crashed, a value no test
// expects, and the record holds one object per line in the order written.
struct ProgramRun {
    int exitCode = -1;
    std::vector<QJsonObject> record;
    QString out, err;
    // Keeps the record's order, so the first "shot" is the script's first shot. A kind that never
    // occurred gives an empty list.
    std::vector<QJsonObject> Of(const QString& kind) const
    {
        std::vector<QJsonObject> v;
        for (const QJsonObject& o : record)
            if (o.value("kind").toString() == kind) v.push_back(o);
        return v;
    }
};

// Each test has its own runtime folder, root and work folder. Children are started with an
// environment that points into them, so a copy running elsewhere on the machine is not found and
// its book is not touched.
class OmbrelProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        quorvel::testing::Application();
        ASSERT_TRUE(runtime_.isValid() && root_.isValid() && work_.isValid());
        // This process looks into the same runtime folder as its children.
        ::setenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime_.path()).constData(), 1);
        // The folder c under the root takes the place of drive C, so this is C:\Book.
        QDir(root_.path()).mkpath("c/Book");
    }
    void TearDown() override
    {
        // Copies from Keep() have no script to end them, so they are killed here, also when a test
        // stopped early at a failed assertion. A test may kill one itself but must not delete it,
        // as the list still holds the pointer.
        for (QProcess* p : running_) {
            p->kill();
            p->waitForFinished();
            delete p;
        }
    }

    QString Book() const { return root_.path() + "/c/Book"; }
    // Writes a whole book of one person, replacing what was there: the count 1, then the four
    // strings service, address, an empty name of two separators, and memo.
    void PutPerson(const QString& folder, const std::string& service)
    {
        std::ofstream(QFile::encodeName(folder + "/personal.inf").constData(), std::ios::binary)
            << U32(1) + Z(service) + Z(service + "@x") + Z(";;") + Z("");
    }
    void Ini(const std::string& text)
    {
        QDir(root_.path()).mkpath("c/windows");
        std::ofstream(QFile::encodeName(root_.path() + "/c/windows/loskin.ini").constData()) << text;
    }

    // Starts from this process's environment and lays the test's settings over it. The offscreen
    // platform lets the program open its windows without a display.
    QProcessEnvironment Env(const QString& script, const QString& record) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", runtime_.path());
        env.insert("QUORVEL_ROOT", root_.path());
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("QUORVEL_UI_TIMEOUT", timeout_);
        // Removed first, so that a script set in the shell that runs the tests cannot reach a
        // child meant to have none.
        env.remove("QUORVEL_UI_SCRIPT");
        if (!script.isEmpty()) env.insert("QUORVEL_UI_SCRIPT", script);
        env.insert("QUORVEL_UI_RECORD", record);
        return env;
    }

    // One run to its end, with a script (or none: every call takes its default).
    ProgramRun Start(const QStringList& args, const QString& script = {}, const QString& folder = {})
    {
        // The running number gives each run its own script and record, so a second Start() in the
        // same test never reads the first one's lines.
        const QString base = work_.filePath(QString("run%1").arg(++runs_));
        QString scriptFile;
        if (!script.isEmpty()) {
            scriptFile = base + ".script";
            // The file object ends with this block, which closes it and writes out its buffer
            // before the program is started below.
            QFile f(scriptFile);
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(script.toUtf8());
        }
        QProcess p;
        p.setProcessEnvironment(Env(scriptFile, base + ".jsonl"));
        // The working directory decides which book the program opens, so leaving out the folder
        // means the test's own book.
        p.setWorkingDirectory(folder.isEmpty() ? Book() : folder);
        p.start(OMBREL, args);
        ProgramRun r;
        EXPECT_TRUE(p.waitForFinished(60000));
        // A process that crashed may still report some number as its exit code. It is replaced by
        // -1 so that it cannot pass for a normal end.
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.err = QString::fromUtf8(p.readAllStandardError());
        QFile rec(base + ".jsonl");
        // A run that wrote no record leaves the list empty instead of failing here; the tests then
        // notice by the count they expect.
        if (rec.open(QIODevice::ReadOnly))
            for (const QByteArray& line : rec.readAll().split('\n'))
                if (!line.trimmed().isEmpty()) r.record.push_back(QJsonDocument::fromJson(line).object());
        return r;
    }

    // A copy that runs on (no script) until the test ends it.
    QProcess* Keep(const QStringList& args = {})
    {
        auto* p = new QProcess;
        // Listed before it is started, so TearDown ends it even if its window never comes.
        running_.push_back(p);
        p->setProcessEnvironment(Env({}, work_.filePath(QString("kept%1.jsonl").arg(++runs_))));
        p->setWorkingDirectory(Book());
        p->start(OMBREL, args);
        // Returns only when the window can be found, since a second start is refused by that
        // window's class. The empty title matches any title.
        EXPECT_TRUE(SpinUntil([] { return ui::FindXWindow("QvAddressBook", "").IsValid(); }));
        return p;
    }

    // Expects a run that showed exactly one box and ended normally. It suits runs without a
    // script, where the box takes its default answer; in a scripted run a box the script did not
    // name ends the program with 3.
    static void ExpectBox(const ProgramRun& r, const QString& text)
    {
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        auto boxes = r.Of("messagebox");
        ASSERT_EQ(boxes.size(), 1u) << r.err.toStdString();
        EXPECT_EQ(boxes[0].value("text").toString(), text);
        EXPECT_EQ(boxes[0].value("caption").toString(), "Address Book");
        EXPECT_EQ(boxes[0].value("type").toInt(), 65536);
    }

    QTemporaryDir runtime_, root_, work_;
    QString timeout_ = "20";  // seconds a script's step may wait
    // Owned by the fixture: Keep() adds, TearDown() deletes.
    std::vector<QProcess*> running_;
    int runs_ = 0;
};

const QString kAlready = "Can't Open!!\rAlready Opening";
const QString kNotFound = "Can't Open!!\r\"Port Settings(Dravel Farlink)\" not Found";
// The shortest scripted run that proves the main window came up. Its one shot leaves a record
// entry whose first argument is the path of a JSON description of the window.
const QString kOpenAndQuit = "window QvAddressBook\nshot main\nquit\n";

TEST_F(OmbrelProgram, ASecondStartIsRefusedWhileTheFirstRuns)
{
    QProcess* first = Keep();
    ExpectBox(Start({}), kAlready);
    // No port window exists here, so were the partner looked for first, the text would be
    // kNotFound.
    ExpectBox(Start({"/p"}), kAlready);  // the class check comes before the partner's
    EXPECT_EQ(first->state(), QProcess::Running);
    // A killed first copy blocks nothing.
    first->kill();
    // Waits for the process to be gone, so that the next start cannot still meet its window.
    first->waitForFinished();
    ProgramRun next = Start({}, kOpenAndQuit);
    EXPECT_EQ(next.exitCode, 0) << next.err.toStdString();
    EXPECT_TRUE(next.Of("messagebox").empty());
    EXPECT_EQ(next.Of("shot").size(), 1u);
}

// Starts a moment apart, each adding its own person and quitting: a start either runs and
// saves its person or is refused as a second copy; none saves over another's person.
TEST_F(OmbrelProgram, StartsAMomentApartLoseNoPerson)
{
    // 4 starts in each of 20 rounds make 80 runs, all on the same book, which grows from round to
    // round.
    constexpr int kStarts = 4, kRounds = 20;
    int ran = 0;
    for (int round = 0; round < kRounds; ++round) {
        std::vector<std::unique_ptr<QProcess>> starts;
        std::vector<QString> records, names;
        for (int i = 0; i < kStarts; ++i) {
            const QString base = work_.filePath(QString("apart%1-%2").arg(round).arg(i));
            names.push_back(QString("p%1x%2").arg(round).arg(i));
            QFile f(base + ".script");
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            // Opens the person dialog with command 100, fills in service and address, confirms,
            // and waits for the main window again before quitting, so that the dialog is closed by
            // then.
            f.write(("window QvAddressBook\ncommand 100\ndialog P_PROPDLG_EG\ntext 100 " + names.back() +
                     "\ntext 101 " + names.back() + "@x\npress 1\nwindow QvAddressBook\nquit\n")
                        .toUtf8());
            f.close();
            records.push_back(base + ".jsonl");
            auto p = std::make_unique<QProcess>();
            p->setProcessEnvironment(Env(base + ".script", records.back()));
            p->setWorkingDirectory(Book());
            starts.push_back(std::move(p));
        }
        // Started in a loop of their own, after every script is written, so that as little time as
        // possible lies between them.
        for (auto& p : starts) p->start(OMBREL, {});
        for (auto& p : starts) ASSERT_TRUE(p->waitForFinished(120000));
        QFile book(Book() + "/personal.inf");
        ASSERT_TRUE(book.open(QIODevice::ReadOnly));
        // Read only after the whole round has ended, so a person overwritten by a later save would
        // be missing here.
        const QByteArray bytes = book.readAll();
        for (int i = 0; i < kStarts; ++i) {
            QFile rec(records[std::size_t(i)]);
            ASSERT_TRUE(rec.open(QIODevice::ReadOnly));
            const QByteArray said = rec.readAll();
            const auto& p = starts[std::size_t(i)];
            // A run counts as having worked only if it ended with 0 and showed no box. Every other
            // run must show the refusal, so a crash or a failed save is not passed over as a lost
            // race.
            if (p->exitStatus() == QProcess::NormalExit && p->exitCode() == 0 && !said.contains("messagebox")) {
                ++ran;
                EXPECT_TRUE(bytes.contains((names[std::size_t(i)] + "@x").toUtf8()))
                    << names[std::size_t(i)].toStdString();
            } else {
                // The refusal's box is one the script did not expect: the run ends with 3.
                EXPECT_TRUE(said.contains("Already Opening")) << said.toStdString();
            }
        }
    }
    // Some start has to win in each round, so 20 rounds give at least 20. Without this the test
    // would also pass if every start were refused.
    EXPECT_GE(ran, kRounds);
}

TEST_F(OmbrelProgram, ModesAndThePartner)
{
    // No port is running yet, so both modes end at the partner check.
    ExpectBox(Start({"/p"}), kNotFound);
    ExpectBox(Start({"/o"}), kNotFound);
    // Anything but exactly "/p" or "/o" is mode 0: no partner check, no recipient box.
    for (const QString& arg : {QString("/P"), QString("/p "), QString("-p")}) {
        ProgramRun r = Start({arg}, kOpenAndQuit);
        EXPECT_EQ(r.exitCode, 0) << arg.toStdString() << r.err.toStdString();
        EXPECT_TRUE(r.Of("messagebox").empty()) << arg.toStdString();
        auto shots = r.Of("shot");
        ASSERT_EQ(shots.size(), 1u) << arg.toStdString();
        QFile json(shots[0].value("args").toArray().at(0).toString());
        ASSERT_TRUE(json.open(QIODevice::ReadOnly));
        // The recipient box would appear in the window's description under its class name, so the
        // name's absence shows that mode 0 made none.
        EXPECT_FALSE(json.readAll().contains("ToBoxClass")) << arg.toStdString();
    }
    // With the port's window: the box, its button "Mail" for "/o".
    QProcess port;
    // The port gets the same runtime folder as the program, which is what lets the one find the
    // other's window.
    port.setProcessEnvironment(Env({}, work_.filePath("port.jsonl")));
    port.start(FAKEPORT, {"AnyClass", "1"});
    // The port's first output is awaited before the program starts, as the partner check would
    // otherwise fail for a port still on its way up.
    ASSERT_TRUE(port.waitForReadyRead(20000));
    ProgramRun r = Start({"/o"}, kOpenAndQuit);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.Of("messagebox").empty());
    ASSERT_EQ(r.Of("shot").size(), 1u);
    QFile json(r.Of("shot")[0].value("args").toArray().at(0).toString());
    ASSERT_TRUE(json.open(QIODevice::ReadOnly));
    const QJsonArray widgets = QJsonDocument::fromJson(json.readAll()).object().value("widgets").toArray();
    QString hand;
    // Widgets are found by their control number, which they carry as object name; 188 is the
    // button that hands the recipients back.
    for (const QJsonValue& w : widgets)
        if (w.toObject().value("objectName").toString() == "188") hand = w.toObject().value("text").toString();
    EXPECT_EQ(hand, "Mail");
    port.write("quit\n");
    port.waitForFinished();
}

TEST_F(OmbrelProgram, ALanguageNotCarriedFallsBackToEnglish)
{
    // Written before the first start, so both runs below meet the setting.
    Ini("[Application]\r\nlanguage=3\r\n");
    QProcess* p = Keep();
    const ui::XWindow w = ui::FindXWindow("QvAddressBook", "");
    EXPECT_EQ(w.title, "Address Book");
    EXPECT_EQ(p->state(), QProcess::Running);
    // The first copy has to be gone, or the scripted run would be refused as a second one.
    p->kill();
    p->waitForFinished();
    ProgramRun r = Start({}, kOpenAndQuit);
    EXPECT_TRUE(r.Of("messagebox").empty());
    ASSERT_EQ(r.Of("shot").size(), 1u);
    QFile json(r.Of("shot")[0].value("args").toArray().at(0).toString());
    ASSERT_TRUE(json.open(QIODevice::ReadOnly));
    // The title is checked twice, once as other processes see the window and once in the program's
    // own description of it.
    EXPECT_EQ(QJsonDocument::fromJson(json.readAll()).object().value("title").toString(), "Address Book");
}

TEST_F(OmbrelProgram, TheBookIsInTheWorkingDirectoryUnderTheRoot)
{
    // Two books with different persons, one in C:\Book and one in C:\, so the row shown tells
    // which file was opened.
    PutPerson(Book(), "inbook");
    PutPerson(root_.path() + "/c", "atroot");
    // A folder outside the root has no path on the program's drive. Started from there, the
    // program takes the book at the top of C:.
    QTemporaryDir outside;
    struct Case {
        QString folder;
        QString person;
    } cases[] = {{Book(), "inbook"}, {outside.path(), "atroot"}};
    for (const Case& c : cases) {
        ProgramRun r = Start({}, "window QvAddressBook\nrows 190\nquit\n", c.folder);
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        auto rows = r.Of("rows");
        ASSERT_EQ(rows.size(), 1u) << c.folder.toStdString();
        EXPECT_EQ(rows[0].value("args").toArray().toVariantList(), QVariantList{c.person}) << c.folder.toStdString();
    }
}

// A scripted run through the dialogs: the status text read from shots with
// ombrel's own step "hover", a new person, and the find window.
TEST_F(OmbrelProgram, AScriptHoversFindsAndAddsAPerson)
{
    PutPerson(Book(), "anna");
    // Control 182 is a toolbar button with a status text and 190 is the list, which has none, so
    // the two shots show the text coming and going. The rows are read after the dialog has closed,
    // and the search comes last.
    const QString script =
        "window QvAddressBook\n"
        "hover 182\n"
        "shot status\n"
        "hover 190\n"
        "shot nostatus\n"
        "command 100\n"
        "dialog P_PROPDLG_EG\n"
        "text 100 dora\n"
        "text 101 dora@d.org\n"
        "press 1\n"
        "window QvAddressBook\n"
        "rows 190\n"
        "command 109\n"
        "window FINDDLG_EG\n"
        "text 103 ann\n"
        "press 1\n"
        "shot find\n"
        "press 2\n"
        "window QvAddressBook\n"
        "quit\n";
    ProgramRun r = Start({}, script);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.Of("messagebox").empty());
    auto shots = r.Of("shot");
    ASSERT_EQ(shots.size(), 3u) << r.err.toStdString();
    // Takes the status text out of the i-th shot. A missing status bar gives a text of its own,
    // since an empty answer is what the second shot must have and would hide the loss.
    auto status = [&](int i) {
        QFile json(shots[std::size_t(i)].value("args").toArray().at(0).toString());
        EXPECT_TRUE(json.open(QIODevice::ReadOnly));
        for (const QJsonValue& w : QJsonDocument::fromJson(json.readAll()).object().value("widgets").toArray())
            if (w.toObject().value("objectName").toString() == "StatusWindowClass")
                return w.toObject().value("text").toString();
        return QStringLiteral("<no status bar>");
    };
    EXPECT_EQ(status(0), "Set a new group.");
    EXPECT_EQ(status(1), "");
    auto rows = r.Of("rows");
    ASSERT_EQ(rows.size(), 1u);
    // The list shows the new person first, while the file compared below keeps the order of entry,
    // anna before dora.
    EXPECT_EQ(rows[0].value("args").toArray().toVariantList(), (QVariantList{"dora", "anna"}));
    EXPECT_EQ(shots[2].value("caption").toString(), "FINDDLG_EG");
    std::ifstream in(QFile::encodeName(Book() + "/personal.inf").constData(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes,
              U32(2) + Z("anna") + Z("anna@x") + Z(";;") + Z("") + Z("dora") + Z("dora@d.org") + Z(";;") + Z(""));
}

TEST_F(OmbrelProgram, HoverWantsAControlThatIsThere)
{
    // The step waits for the control until the time runs out. With the usual 20 seconds the
    // failure would only take longer to arrive.
    timeout_ = "1";  // the wait that fails
    ProgramRun r = Start({}, "window QvAddressBook\nhover 4711\nquit\n");
    // Exit code 3 is a script that was understood but whose step failed while running; 2, further
    // down, is a step whose argument is no control number.
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_TRUE(r.err.contains("no control 4711")) << r.err.toStdString();
    r = Start({}, "window QvAddressBook\nhover x\nquit\n");
    EXPECT_EQ(r.exitCode, 2);
}

}  // namespace

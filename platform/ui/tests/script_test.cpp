// The script facility: its file format, and whole runs of a small program
// (ui_script_child) driven by scripts: every step, the shot and its dump, the
// record, and the runs that end with exit code 3 or 2.
#include "uitest.h"

#include "quorvel/ui/script.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

using namespace quorvel::ui;

namespace {

// Checks the script reader directly through ParseScriptText, and the rest by starting
// ui_script_child as a separate process. RunChild writes the script into a temporary folder,
// passes its path, the record's path and the timeout through environment variables, waits, and
// gathers the exit code, both output streams and the record into a ChildRun. The tests then hold
// the child's printed lines against the effect the steps should have, and the record's line
// numbers against the script's own lines. The temporary folder has to outlive the checks, because
// shots and dumps are read from it afterwards.
struct ChildRun {
    int exitCode = -1;
    QString out, err;
    std::vector<QJsonObject> record;
    QString folder;

    // Keeps the record's order, so index 0 is the first of its kind. An object without a kind
    // reads as an empty string and matches no named kind.
    std::vector<QJsonObject> Of(const QString& kind) const
    {
        std::vector<QJsonObject> out;
        for (const QJsonObject& o : record)
            if (o["kind"].toString() == kind) out.push_back(o);
        return out;
    }
};

// Runs the child on the script in a folder of its own (kept by `dir`).
ChildRun RunChild(QTemporaryDir& dir, const QString& script, const QStringList& args = {}, double timeoutSeconds = 20)
{
    ChildRun run;
    run.folder = dir.path();
    QFile f(dir.filePath("script"));
    // EXPECT, not ASSERT: a fatal assertion returns without a value, which a function with a
    // result cannot do.
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(script.toUtf8());
    // Closing flushes the text to disk before the child opens the file.
    f.close();
    QProcess child;
    // Starts from the test's own environment, so the child inherits settings such as Qt's platform
    // choice, and then sets what this run needs.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QUORVEL_UI_SCRIPT", dir.filePath("script"));
    env.insert("QUORVEL_UI_RECORD", dir.filePath("record.jsonl"));
    env.insert("QUORVEL_UI_TIMEOUT", QString::number(timeoutSeconds));
    // A folder inherited from the caller's environment would send the pictures elsewhere, and the
    // check of the shot's path would fail.
    env.remove("QUORVEL_UI_SHOTS");  // beside the record
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationDirPath() + "/ui_script_child", args);
    // Two minutes is far above the script timeouts used here, so a step that waits in vain is
    // reported by the child itself before this limit ends the wait.
    EXPECT_TRUE(child.waitForFinished(120000));
    // A crash gives -1, so whatever exitCode holds then cannot pass for an expected 0, 2 or 3.
    run.exitCode = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    run.out = QString::fromUtf8(child.readAllStandardOutput());
    run.err = QString::fromUtf8(child.readAllStandardError());
    QFile r(dir.filePath("record.jsonl"));
    // Without a record file the vector stays empty. The newline at the end of the file leaves an
    // empty last piece, which is skipped.
    if (r.open(QIODevice::ReadOnly))
        for (const QByteArray& line : r.readAll().split('\n'))
            if (!line.trimmed().isEmpty()) run.record.push_back(QJsonDocument::fromJson(line).object());
    return run;
}

TEST(ScriptFile, LinesAndTheirFaults)
{
    uitest::App();
    struct Case {
        const char* text;
        const char* error;  // empty: good
    };
    // Blank lines and comments are allowed, and a fault names its line counted from 1. A lone word
    // after "dblclick" may be an id or keys, but of two words the first must be the id, which is
    // why "ctrl 1011" is refused while "1011 ctrl+shift" is good.
    const Case cases[] = {
        {"# a comment\n\ndialog 200\n  text 201 \"two words\"\nanswer messagebox yes\nanswer prompt \"secret words\"\n",
         ""},
        {"select 1002 alpha beta gamma\nkey F10\ncheck 203 off\nshot\nstay all done here\nquit\n", ""},
        {"answer messagebox perhaps\n", "line 1: \"perhaps\" is not a button"},
        {"dialog 200\nwindow close now\n", "line 2: \"window\" takes 1 to 1 words, not 2"},
        {"press 1\nhover 3\n", "line 2: unknown step \"hover\""},
        {"text 201 \"open\n", "line 1: a quote is not closed"},
        {"text QNT 1\n", "line 1: \"QNT\" is no control id"},
        {"key Hyper\n", "line 1: \"Hyper\" is no key"},
        {"answer launch maybe\n", "line 1: \"maybe\" is not ok or fail"},
        {"answer window ok\n", "line 1: \"window\" is nothing a script answers"},
        {"check 203 half\n", "line 1: \"half\" is not on, off or indeterminate"},
        {"hold shift\nhold shift+ctrl\nhold none\n", ""},
        {"hold alt\n", "line 1: \"alt\" is not shift, ctrl, shift+ctrl or none"},
        {"dblclick\ndblclick 1011\ndblclick shift\ndblclick 1011 ctrl+shift\n", ""},
        {"dblclick 1011 alt\n", "line 1: \"alt\" is no control id, nor ctrl, shift or ctrl+shift"},
        {"dblclick ctrl 1011\n", "line 1: \"ctrl\" is no control id"},
        {"dblclick 1011 ctrl shift\n", "line 1: \"dblclick\" takes 0 to 2 words, not 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<ScriptStep> steps;
        QString error;
        // An empty expected error means that the parse must succeed; the next check then also
        // requires that no error text was left behind.
        EXPECT_EQ(ParseScriptText(c.text, &steps, &error), *c.error == 0);
        EXPECT_EQ(error.toStdString(), c.error);
    }
    std::vector<ScriptStep> steps;
    ASSERT_TRUE(ParseScriptText("text 1008 \\\\SRV2\\INK\ntext 201 \"a \\\"b\\\" \\\\c\\nd\"\n", &steps, nullptr));
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0].args[1], "\\\\SRV2\\INK");  // outside quotes a backslash is itself
    EXPECT_EQ(steps[1].args[1], "a \"b\" \\c\nd");
    EXPECT_EQ(steps[1].line, 2);
}

TEST(ScriptRun, EveryStepOnAWholeProgram)
{
    QTemporaryDir dir;
    const ChildRun run = RunChild(dir, R"(# the program's own window first
settled
expect 1005 ready
text 1001 "first entry"
select 1002 alpha gamma
expect 1002 beta
rows 1002
command 1006
note from the script
press 1003
dialog 200
text 201 QPS_000002
select 202 Odd
check 203
text 204 s3cret-pw
shot details
key Enter
window MainFrame
press 1004
answer messagebox no "Delete the entry"
stay looking at it
quit
)");
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    // "box 7" is the No button's id and "details 1" the OK button's, reached by Enter. The three
    // names at the top come from "rows 1002".
    EXPECT_EQ(run.out.split('\n', Qt::SkipEmptyParts),
              (QStringList{"alpha", "beta", "gamma", "command 1006", "note from the script",
                           "details 1 name=QPS_000002 parity=Odd check=1 password=9", "box 7",
                           "closed edit=first entry selected=alpha,gamma tree=", "exit"}));

    // Every step in order with its line; the box is recorded by the line that answered it.
    QStringList order;
    // Steps are listed by their name and other entries by their kind. "rows" and "shot" therefore
    // appear twice on one line number, once as the step and once as its result.
    for (const QJsonObject& o : run.record)
        order << QStringLiteral("%1:%2")
                     .arg(o["line"].toInt())
                     .arg(o["kind"] == "step" ? o["text"].toString() : o["kind"].toString());
    EXPECT_EQ(order, (QStringList{"2:settled", "3:expect",  "4:text",        "5:select", "6:expect",  "7:rows",
                                  "7:rows",    "8:command", "9:note",        "10:press", "11:dialog", "12:text",
                                  "13:select", "14:check",  "15:text",       "16:shot",  "16:shot",   "17:key",
                                  "18:window", "19:press",  "20:messagebox", "21:stay",  "22:quit"}));
    const auto steps = run.Of("step");
    EXPECT_EQ(steps[0]["caption"].toString(), "MainFrame");
    // Looked up by script line rather than by index, since the answer line leaves no step entry
    // and shifts the positions after it.
    const auto typed = std::find_if(steps.begin(), steps.end(), [](const QJsonObject& o) { return o["line"] == 15; });
    ASSERT_NE(typed, steps.end());
    EXPECT_EQ((*typed)["args"].toArray()[1].toString(), "(hidden)");  // the password edit's text
    EXPECT_EQ((*typed)["caption"].toString(), "200");
    EXPECT_EQ(run.Of("rows")[0]["args"].toArray().size(), 3);
    EXPECT_EQ(run.Of("messagebox")[0]["answer"].toString(), "7");

    // The shot: a picture of the dialog and a dump of its widgets.
    const auto shots = run.Of("shot");
    // The step itself has kind "step", so this counts only the result, whose text is the picture's
    // path and whose first argument is the dump's path.
    ASSERT_EQ(shots.size(), 1u);
    const QString png = shots[0]["text"].toString();
    EXPECT_EQ(QFileInfo(png).fileName(), "01-details.png");
    EXPECT_EQ(QFileInfo(png).absolutePath(), QFileInfo(dir.path()).absoluteFilePath());
    QImage picture(png);
    EXPECT_FALSE(picture.isNull());
    QFile json(shots[0]["args"].toArray()[0].toString());
    ASSERT_TRUE(json.open(QIODevice::ReadOnly));
    const QJsonObject dump = QJsonDocument::fromJson(json.readAll()).object();
    EXPECT_EQ(dump["window"].toString(), "200");
    EXPECT_EQ(dump["title"].toString(), "Details");
    std::map<QString, QJsonObject> byName;
    // Widgets without an object name share the empty key and overwrite one another, so only named
    // controls can be looked up. A missing name gives an empty object, which fails the checks
    // below without stopping the test.
    for (const QJsonValue& v : dump["widgets"].toArray()) byName[v["objectName"].toString()] = v.toObject();
    EXPECT_EQ(byName["201"]["text"].toString(), "QPS_000002");
    EXPECT_EQ(byName["201"]["class"].toString(), "QLineEdit");
    EXPECT_EQ(byName["204"]["text"].toString(), "(hidden)");
    EXPECT_TRUE(byName["203"]["checked"].toBool());
    EXPECT_EQ(byName["202"]["rows"].toArray().size(), 3);
    // Rows count from 0: Even, Odd, None, so Odd is 1.
    EXPECT_EQ(byName["202"]["selected"].toArray()[0].toInt(), 1);
    EXPECT_TRUE(byName["1"]["enabled"].toBool());
    EXPECT_EQ(byName["1"]["geometry"].toArray().size(), 4);
    EXPECT_EQ(run.err.indexOf("s3cret"), -1);
    QFile record(dir.filePath("record.jsonl"));
    ASSERT_TRUE(record.open(QIODevice::ReadOnly));
    // Searches the raw bytes of the whole record, so the password would be found in whichever
    // field it turned up.
    EXPECT_FALSE(record.readAll().contains("s3cret"));
}

// Keys held from a step on, as the program reads them.
TEST(ScriptRun, HeldKeys)
{
    QTemporaryDir dir;
    // "hold" replaces the held set and does not add to it: after "shift+ctrl", "hold ctrl" leaves
    // shift up, giving shift=0 ctrl=1.
    const ChildRun run = RunChild(dir,
                                  "settled\ncommand 1009\nhold shift+ctrl\ncommand 1009\nhold ctrl\n"
                                  "command 1009\nhold none\ncommand 1009\nquit\n");
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    QStringList keys;
    for (const QString& line : run.out.split('\n', Qt::SkipEmptyParts))
        if (line.startsWith("keys")) keys << line;
    EXPECT_EQ(keys, (QStringList{"keys shift=0 ctrl=0", "keys shift=1 ctrl=1", "keys shift=0 ctrl=1",
                                 "keys shift=0 ctrl=0"}));
}

TEST(ScriptRun, DoubleClicksWithTheKeysHeld)
{
    QTemporaryDir dir;
    // Keys named on a double click last for that click only, so the second one on the label reads
    // "none". Without an id the click goes to the window itself, here the frame.
    const ChildRun run = RunChild(dir, R"(settled
dblclick 1011 ctrl+shift
dblclick 1011
dblclick shift
dblclick ctrl
quit
)");
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out.split('\n', Qt::SkipEmptyParts),
              (QStringList{"label dblclick left ctrl+shift", "label dblclick left none", "frame dblclick shift",
                           "frame dblclick ctrl", "closed edit= selected= tree=", "exit"}));
}

TEST(ScriptRun, SheetsModelessDialogsAndServiceCalls)
{
    QTemporaryDir dir;
    const ChildRun run = RunChild(dir, R"(press 1007
dialog Options
select 12320 Network
answer messagebox ok "enter a name"
text 301 lp1
select 12320 Network
text 302 10.1.2.3
shot
press 1
window MainFrame
command 1008
answer launch fail
command 1008
press 1009
window Find
text 401 QPS
key Enter
window MainFrame
select 1010 LASER
expect 1010 SRV1
quit
)");
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    // The page that refused to be left kept its tab until it had a name.
    EXPECT_EQ(run.out.split('\n', Qt::SkipEmptyParts),
              (QStringList{"sheet 1 name=lp1 address=10.1.2.3", "launch 0", "launch 1", "find QPS",
                           "closed edit= selected= tree=LASER", "exit"}));
    const auto boxes = run.Of("messagebox");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0]["line"].toInt(), 4);
    const auto launches = run.Of("launch");
    ASSERT_EQ(launches.size(), 2u);
    EXPECT_EQ(launches[0]["answer"].toString(), "fail");
    EXPECT_EQ(launches[1]["answer"].toString(), "ok");  // no step for it: the default
    QFile json(run.Of("shot")[0]["args"].toArray()[0].toString());
    ASSERT_TRUE(json.open(QIODevice::ReadOnly));
    const QJsonObject dump = QJsonDocument::fromJson(json.readAll()).object();
    EXPECT_EQ(dump["window"].toString(), "Options");
    // Stays -1 if the dump has no widget 12320, so a missing tab control cannot pass for a chosen
    // page. Pages count from 0, which makes Network 1.
    int tab = -1;
    for (const QJsonValue& v : dump["widgets"].toArray())
        if (v["objectName"] == "12320") tab = v["selected"].toArray()[0].toInt();
    EXPECT_EQ(tab, 1);
}

// F1 in a dialog asks for help, and the box that says it is not installed is a box a
// script answers: without the answer the run ends as at any box it does not expect.
TEST(ScriptRun, HelpTellsInABoxThatItIsNotInstalled)
{
    uitest::App();
    const char* const steps = "press 1003\ndialog 200\nkey F1\n%1shot help\nkey Escape\nwindow MainFrame\nquit\n";
    QTemporaryDir dir;
    const ChildRun run = RunChild(dir, QString(steps).arg("answer messagebox ok \"is not installed\"\n"));
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    const auto help = run.Of("help");
    ASSERT_EQ(help.size(), 1u);
    EXPECT_EQ(help[0]["args"].toArray()[0].toString(), "201");  // the focused control
    const auto boxes = run.Of("messagebox");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0]["text"].toString(),
              "The help file \"ui_script_child.hlp\" is not installed, so help topic 201 cannot be shown.");
    EXPECT_EQ(boxes[0]["caption"].toString(), "Windows Help");
    EXPECT_EQ(boxes[0]["line"].toInt(), 4);

    QTemporaryDir unanswered;
    const ChildRun without = RunChild(unanswered, QString(steps).arg(""));
    // 3 is the code of a run that failed at a step, and stderr must quote the box that stood in
    // the way.
    EXPECT_EQ(without.exitCode, 3);
    EXPECT_TRUE(without.err.contains("is not installed")) << without.err.toStdString();
}

// A dialog that asks at once, before the script's turn has come round: the dialog step
// it waited on is met, so the box is the next step's and not one it did not expect.
TEST(ScriptRun, ABoxAheadOfTheTurnFindsTheDialogStepMet)
{
    uitest::App();
    QTemporaryDir dir;
    const ChildRun run =
        RunChild(dir, "dialog 200\nanswer messagebox ok \"Go on?\"\ndialog 200\nkey Escape\nwindow MainFrame\nquit\n",
                 {"asks-at-once"});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    // Matching both lines as one string also proves their order: the box is answered with OK (1)
    // before the dialog ends as cancelled (2).
    EXPECT_TRUE(run.out.contains("asked 1\ndetails 2\n")) << run.out.toStdString();
    QStringList order;
    for (const QJsonObject& o : run.record)
        if (o["kind"] == "step" || o["kind"] == "messagebox")
            order << QStringLiteral("%1:%2")
                         .arg(o["line"].toInt())
                         .arg(o["kind"] == "step" ? o["text"].toString() : QStringLiteral("box"));
    EXPECT_EQ(order, (QStringList{"1:dialog", "2:box", "3:dialog", "4:key", "5:window", "6:quit"}))
        << order.join(' ').toStdString();
}

// Runs that end with exit code 3 say where, what the step was and what was there.
TEST(ScriptRun, FailuresNameTheLineTheStepAndWhatWasThere)
{
    struct Case {
        const char* script;
        const char* mode;
        int exitCode;
        // The first text is also looked for in the record's "fail" entry, so for runs ending in 3
        // it must be one that both places contain.
        std::vector<const char*> said;  // in stderr
    };
    // "press 1004" alone leaves a box open with no steps left, and "yes Remove" fails because the
    // box's text does not contain "Remove". A script that cannot be read ends with 2 instead of 3.
    const Case cases[] = {
        {"settled\ndialog 999\n", "", 3, {"script:2: dialog 999: not there after 3 s", "MainFrame \"Script child\""}},
        {"press 1003\nexpect 1005 ready\n", "", 3, {"script:2: expect 1005 ready: unexpected dialog 200 \"Details\""}},
        {"press 1004\n", "", 3, {"after the last step: unexpected message box \"Delete the entry?\""}},
        {"press 1004\nanswer messagebox yes Remove\n", "", 3, {"script:2: answer messagebox yes Remove: unexpected"}},
        {"expect 1005 finished\n", "", 3, {"script:1: expect 1005 finished: not there", "1005 says \"ready\""}},
        {"select 1002 delta\n", "", 3, {"1002 has no row \"delta\"", "\"alpha\", \"beta\", \"gamma\""}},
        {"press 1999\n", "", 3, {"MainFrame has no control 1999"}},
        {"dialog 200\n", "quick", 3, {"script:1: dialog 200: the program ended before this step"}},
        {"answer messagebox maybe\n", "", 2, {"line 1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        QTemporaryDir dir;
        // Long enough for the steps before the failing one on a loaded machine (or under
        // the thread checker); only the two cases that wait for what never comes spend it.
        const ChildRun run = RunChild(dir, c.script, c.mode[0] ? QStringList{c.mode} : QStringList{}, 3);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err.toStdString();
        for (const char* s : c.said) EXPECT_TRUE(run.err.contains(s)) << run.err.toStdString();
        if (c.exitCode == 3) {
            // Guards the index on the next line; being fatal, it also ends the whole test, leaving
            // the later cases unrun.
            ASSERT_FALSE(run.Of("fail").empty());
            EXPECT_TRUE(run.Of("fail")[0]["text"].toString().contains(c.said[0]));
        }
    }
}

}  // namespace

// A small program that the script tests drive: a main window with an edit, a
// list of several selections, a button that opens a dialog, one that asks a
// question, and a step of its own ("note"). What the user did is printed.
#include "quorvel/ui/dialog.h"
#include "quorvel/ui/script.h"
#include "quorvel/ui/services.h"

#include <QApplication>
#include <QCheckBox>
#include <QTabWidget>
#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cstdio>

using namespace quorvel::ui;

namespace {

// Runs a small Qt window whose handlers print a line to stdout for what reached them, so that a
// parent process can compare the lines with what it expects. Widgets get numeric ids through
// SetControlId, and both the scripts and the dialogs' data exchange find them by those ids. main
// registers its own step and shows the frame before it starts the script. A timer then turns the
// status from "working" to "ready" and reports the program settled. Modal dialogs run inside the
// click handler that opened them, so their result line is printed only after they end.
void Say(const QString& line)
{
    std::printf("%s\n", qPrintable(line));
    // stdout to a pipe is buffered in blocks; without the flush, lines already printed would be
    // lost if the process ended abnormally.
    std::fflush(stdout);
}

class Details : public CDialog {
public:
    explicit Details(QWidget* parent) : CDialog("200", parent) {}
    QString name, parity = "None", password;
    int check = 0;

protected:
    void BuildControls() override
    {
        setWindowTitle("Details");
        auto* lay = new QVBoxLayout(this);
        auto add = [&](QWidget* w, int id) {
            SetControlId(w, id);
            lay->addWidget(w);
        };
        add(new QLineEdit(this), 201);
        auto* combo = new QComboBox(this);
        // The row order counts: "Odd" is row 1, the index the script test looks for in the shot's
        // dump.
        combo->addItems({"Even", "Odd", "None"});
        add(combo, 202);
        add(new QCheckBox("Repeat", this), 203);
        auto* pw = new QLineEdit(this);
        pw->setEchoMode(QLineEdit::Password);
        add(pw, 204);
        add(new QPushButton("OK", this), IDOK);
        add(new QPushButton("Cancel", this), IDCANCEL);
    }
    // Ties the members to the controls by id, so that after OK the caller can read what was
    // entered from the Details object, for example parity "Odd" instead of its initial "None".
    void DoDataExchange(CDataExchange* dx) override
    {
        DDX_Text(dx, 201, name);
        DDX_CBString(dx, 202, parity);
        DDX_Check(dx, 203, check);
        DDX_Text(dx, 204, password);
    }
};

// Details whose opening asks a question at once, queued on the GUI thread ahead of the
// script's next turn, as a worker started by a dialog's opening may.
class AsksAtOnce : public Details {
public:
    using Details::Details;

protected:
    // The box is posted rather than shown here, so it comes up from the event loop once this
    // method has returned. With `this` as context, Qt drops the call if the dialog is destroyed
    // first.
    BOOL OnInitDialog() override
    {
        QMetaObject::invokeMethod(
            this,
            [this] { Say(QStringLiteral("asked %1").arg(quorvel::ui::MessageBox(this, "Go on?", "Details", MB_OK))); },
            Qt::QueuedConnection);
        return Details::OnInitDialog();
    }
};

// A page of one edit.
class EditPage : public CPropertyPage {
public:
    EditPage(const QString& name, int id) : CPropertyPage(name, name), id_(id) {}
    QString text;

protected:
    void BuildControls() override
    {
        auto* edit = new QLineEdit(this);
        SetControlId(edit, id_);
        (new QVBoxLayout(this))->addWidget(edit);
    }
    void DoDataExchange(CDataExchange* dx) override { DDX_Text(dx, id_, text); }

private:
    int id_;
};

// The sheet's first page will not be left without a name.
class General : public EditPage {
public:
    General() : EditPage("General", 301) {}

protected:
    // UpdateData must come first, since `text` holds the edit's content only after the exchange.
    // FALSE keeps the sheet on this page: with 301 empty, choosing the Network tab brings the box
    // and the tab stays; once 301 holds "lp1" the same choice goes through.
    BOOL OnKillActive() override
    {
        if (!UpdateData(TRUE)) return FALSE;
        if (!text.isEmpty()) return TRUE;
        AfxMessageBox("Please enter a name.");
        return FALSE;
    }
};

// A modeless dialog: it tells the script when it is shown.
class Find : public CDialog {
public:
    explicit Find(QWidget* parent) : CDialog("Find", parent) {}

protected:
    void BuildControls() override
    {
        auto* lay = new QVBoxLayout(this);
        auto* edit = new QLineEdit(this);
        SetControlId(edit, 401);
        lay->addWidget(edit);
        auto* ok = new QPushButton("Find", this);
        SetControlId(ok, IDOK);
        lay->addWidget(ok);
    }
    // Prints and hides without calling the base class, so nothing here ends or deletes the dialog.
    void OnOK() override
    {
        Say("find " + FindControlAs<QLineEdit>(this, 401)->text());
        hide();
    }
};

// Says which double clicks reach it, with the keys held.
QString HeldKeys(const QMouseEvent* e)
{
    // Ctrl is added before shift, so both together read "ctrl+shift" whatever order they were
    // pressed in.
    QStringList keys;
    if (e->modifiers() & Qt::ControlModifier) keys << "ctrl";
    if (e->modifiers() & Qt::ShiftModifier) keys << "shift";
    return keys.isEmpty() ? QStringLiteral("none") : keys.join('+');
}

// The handler neither ignores the event nor calls the base, so Qt treats it as accepted and does
// not pass it on to the frame: a double click on the label prints the label's line alone.
class ClickLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void mouseDoubleClickEvent(QMouseEvent* e) override
    {
        Say(QStringLiteral("label dblclick %1 %2").arg(e->button() == Qt::LeftButton ? "left" : "other", HeldKeys(e)));
    }
};

class Frame : public QWidget, public CWnd {
public:
    Frame() : CWnd(this)
    {
        setObjectName("MainFrame");
        setWindowTitle("Script child");
        auto* lay = new QVBoxLayout(this);
        auto* edit = new QLineEdit(this);
        SetControlId(edit, 1001);
        lay->addWidget(edit);
        auto* list = new QListWidget(this);
        // Lets several rows be selected at once, as "select 1002 alpha gamma" needs.
        list->setSelectionMode(QAbstractItemView::MultiSelection);
        list->addItems({"alpha", "beta", "gamma"});
        SetControlId(list, 1002);
        lay->addWidget(list);
        auto* open = new QPushButton("Details...", this);
        SetControlId(open, 1003);
        lay->addWidget(open);
        QObject::connect(open, &QPushButton::clicked, this, [this] {
            Details d(this);
            const int r = d.DoModal();
            // Only the password's length is printed, 9 for "s3cret-pw", which keeps its text out
            // of the output.
            Say(QStringLiteral("details %1 name=%2 parity=%3 check=%4 password=%5")
                    .arg(r)
                    .arg(d.name, d.parity)
                    .arg(d.check)
                    .arg(d.password.size()));
        });
        auto* ask = new QPushButton("Delete", this);
        SetControlId(ask, 1004);
        lay->addWidget(ask);
        QObject::connect(ask, &QPushButton::clicked, this, [this] {
            Say(QStringLiteral("box %1").arg(MessageBox(this, "Delete the entry?", "Script child", MB_YESNO)));
        });
        auto* sheet = new QPushButton("Options...", this);
        SetControlId(sheet, 1007);
        lay->addWidget(sheet);
        QObject::connect(sheet, &QPushButton::clicked, this, [this] {
            General general;
            EditPage network("Network", 302);
            CPropertySheet options("Options", this);
            // Scripts wait for the sheet by this object name ("dialog Options"), and the shot's
            // dump gives it as the window.
            options.setObjectName("Options");
            options.AddPage(&general);
            options.AddPage(&network);
            const int r = options.DoModal();
            Say(QStringLiteral("sheet %1 name=%2 address=%3").arg(r).arg(general.text, network.text));
        });
        auto* find = new QPushButton("Find...", this);
        SetControlId(find, 1009);
        lay->addWidget(find);
        QObject::connect(find, &QPushButton::clicked, this, [this] {
            auto* dialog = new Find(this);
            dialog->EnsureCreated();
            dialog->show();
            ScriptShown(dialog);
        });
        auto* tree = new QTreeWidget(this);
        // LASER lies two levels down in a collapsed tree, so a script that selects it has to reach
        // a row that is not on view.
        auto* servers = new QTreeWidgetItem(tree, QStringList{"Servers"});
        new QTreeWidgetItem(new QTreeWidgetItem(servers, QStringList{"SRV1"}), QStringList{"LASER"});
        tree->collapseAll();
        SetControlId(tree, 1010);
        lay->addWidget(tree);
        auto* status = new QLabel("working", this);
        SetControlId(status, 1005);
        lay->addWidget(status);
        auto* clicks = new ClickLabel("double click here", this);
        SetControlId(clicks, 1011);
        lay->addWidget(clicks);
    }

protected:
    void mouseDoubleClickEvent(QMouseEvent* e) override { Say(QStringLiteral("frame dblclick %1").arg(HeldKeys(e))); }
    // Gets the ids of a script's "command" step. 1008 prints whether the launch succeeded, which
    // the script can decide with "answer launch fail"; 1009 prints the held keys, a negative
    // GetKeyState meaning that the key is down; another id is printed as it came.
    BOOL OnCommand(WPARAM wParam, LPARAM) override
    {
        if (wParam == kLaunch)
            Say(QStringLiteral("launch %1").arg(LaunchProgram("Tessik.exe", {"-2"}) ? 1 : 0));
        else if (wParam == kKeys)
            Say(QStringLiteral("keys shift=%1 ctrl=%2")
                    .arg(GetKeyState(VK_SHIFT) < 0 ? 1 : 0)
                    .arg(GetKeyState(VK_CONTROL) < 0 ? 1 : 0));
        else
            Say(QStringLiteral("command %1").arg(wParam));
        return TRUE;
    }
    // 1009 is the Find button's id too, without a clash: "press 1009" clicks the button, while
    // "command 1009" comes to OnCommand.
    static constexpr WPARAM kLaunch = 1008;
    static constexpr WPARAM kKeys = 1009;
    // Reports the final state while the widgets still exist. The list's names are sorted because
    // selectedItems promises no order, so the line is the same on each run.
    void closeEvent(QCloseEvent* e) override
    {
        QStringList selected;
        for (QListWidgetItem* item : FindControlAs<QListWidget>(this, 1002)->selectedItems()) selected << item->text();
        selected.sort();
        QStringList inTree;
        for (QTreeWidgetItem* item : FindControlAs<QTreeWidget>(this, 1010)->selectedItems()) inTree << item->text(0);
        Say(QStringLiteral("closed edit=%1 selected=%2 tree=%3")
                .arg(FindControlAs<QLineEdit>(this, 1001)->text(), selected.join(','), inTree.join(',')));
        e->accept();
    }
};

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    // Must come before StartScript, or a script that uses "note" would meet an unknown step.
    RegisterScriptStep("note", {1, -1, {}, {}, [](ScriptContext& ctx) { ctx.Print("note " + ctx.Args().join(' ')); }});
    Frame frame;
    frame.show();
    // At work for a moment, then at rest with its status shown.
    SetSettled(false);
    QTimer::singleShot(50, &frame, [&frame, mode] {
        // The text changes before the program counts as settled, so a script that waited on
        // "settled" finds "ready" at once.
        FindControlAs<QLabel>(&frame, 1005)->setText("ready");
        SetSettled(true);
        // Opened past the script's first turns, when no turn is queued.
        if (mode == "asks-at-once") Say(QStringLiteral("details %1").arg(AsksAtOnce(&frame).DoModal()));
    });
    // Quits as soon as the event loop turns, so a script still waiting for a dialog sees the
    // program end first.
    if (mode == "quick") QTimer::singleShot(0, &app, [] { QCoreApplication::quit(); });
    StartScript(&frame);
    const int r = app.exec();
    Say("exit");
    return r;
}

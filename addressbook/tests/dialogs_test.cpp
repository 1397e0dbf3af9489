// The address book's dialogs in process: their templates and look, the person
// dialog, the group dialog with its member selection, and the modal count
// they hold against the end of the session.
#include "ombrel_fixture.h"

#include "dialog_base.h"
#include "dialogs.h"
#include "fonts.h"
#include "resources.h"

#include "quorvel/addressbook/dialog_rules.h"
#include "quorvel/testing/modal.h"
#include "quorvel/ui/session.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>

namespace {

// Every control of a built dialog: its id, its kind and its text.
struct ControlCase {
    int id;
    const char* kind;  // "edit", "list", "button", "radio"
    const char* text;
};

// What one template must produce once built. The text of a control is compared for buttons and
// radios only, labels are looked up in no particular order, and icon tells whether some label must
// carry a picture.
struct TemplateCase {
    const char* name;
    const char* caption;
    bool icon;
    std::vector<ControlCase> controls;
    std::vector<const char*> labels;
};

TEST_F(BookTest, TheDialogsTemplatesLookAndFonts)
{
    RegisterIconClass();
    const TemplateCase cases[] = {
        {"P_PROPDLG",
         "Properties",
         true,
         {{100, "edit", ""},
          {101, "edit", ""},
          {102, "edit", ""},
          {103, "edit", ""},
          {104, "edit", ""},
          {105, "edit", ""},
          {1, "button", "&OK"},
          {2, "button", "&Cancel"}},
         {"Service name", "E-mail Address", "First", "Middle", "Last", "Memo"}},
        {"G_PROPDLG",
         "Properties",
         true,
         {{100, "edit", ""},
          {105, "edit", ""},
          {101, "list", ""},
          {103, "button", "&Properties"},
          {102, "button", "&New"},
          {104, "button", "&Delete"},
          {1, "button", "&OK"},
          {2, "button", "&Cancel"}},
         {"Group name", "Memo", "Member"}},
        {"SELMEMDLG",
         "Select members",
         true,
         {{100, "list", ""},
          {101, "list", ""},
          {102, "button", "Append >>"},
          {103, "button", "&Delete"},
          {1, "button", "&OK"},
          {2, "button", "&Cancel"}},
         {"Service Name", "Select Member"}},
        {"FINDDLG",
         "Find",
         false,
         {{101, "radio", " &Service Name"},
          {102, "radio", " &E-mail Address"},
          {103, "edit", ""},
          {1, "button", "&Find"},
          {2, "button", "&Close"}},
         {"Search string"}},
        {"ABOUTBOX_DRAVEL", "About Address Book", true, {{1, "button", "OK"}}, {"Dravel Address Book", "version 1.30"}},
    };
    const QFont listFont = FontFor(FontUse::List);
    for (const TemplateCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A language the program does not carry reads the English template.
        for (int language : {0, 4}) {
            auto t = LoadLocalizedDialog(c.name, language);
            ASSERT_TRUE(t);
            // Both languages must end at the _EG template: 0, and 4, which has no template of its
            // own.
            EXPECT_EQ(t->name, std::string(c.name) + "_EG");
        }
        OmbrelDialog d(*LoadLocalizedDialog(c.name, 0), nullptr, 1252);
        ASSERT_TRUE(d.Create());
        EXPECT_EQ(d.objectName(), QString(c.name) + "_EG");
        EXPECT_EQ(d.windowTitle(), c.caption);
        for (const ControlCase& cc : c.controls) {
            QWidget* w = ui::FindControl(&d, cc.id);
            ASSERT_NE(w, nullptr) << cc.id;
            const std::string kind = cc.kind;
            if (kind == "edit") {
                auto* e = qobject_cast<QLineEdit*>(w);
                ASSERT_NE(e, nullptr) << cc.id;
                EXPECT_EQ(e->font(), listFont) << cc.id;
            } else if (kind == "list") {
                auto* l = qobject_cast<QListWidget*>(w);
                ASSERT_NE(l, nullptr) << cc.id;
                EXPECT_EQ(l->font(), listFont) << cc.id;
                // In this mode a plain click toggles one row and leaves the others as they are,
                // which Toggle() below relies on.
                EXPECT_EQ(l->selectionMode(), QAbstractItemView::MultiSelection) << cc.id;
            } else {
                auto* b = qobject_cast<QAbstractButton*>(w);
                ASSERT_NE(b, nullptr) << cc.id;
                EXPECT_EQ(b->text(), cc.text) << cc.id;
                // Checked in both directions: a radio must be a QRadioButton, and a push button
                // must not be one.
                EXPECT_EQ(qobject_cast<QRadioButton*>(w) != nullptr, kind == "radio") << cc.id;
                EXPECT_NE(b->font(), listFont) << cc.id;
            }
        }
        QStringList labels;
        // Labels without text are left out here; the pictures are looked for separately below.
        // Further labels that the case does not name do not fail the test.
        for (QLabel* l : d.findChildren<QLabel*>())
            if (!l->text().isEmpty()) labels << l->text();
        for (const char* text : c.labels) EXPECT_TRUE(labels.contains(text)) << text;
        // The application icon, as the about box shows it.
        bool icon = false;
        for (QLabel* l : d.findChildren<QLabel*>()) icon = icon || !l->pixmap().isNull();
        EXPECT_EQ(icon, c.icon);
        // Light grey under everything but the edits and lists.
        EXPECT_EQ(d.palette().color(QPalette::Window), QColor(192, 192, 192));
        EXPECT_EQ(d.palette().color(QPalette::Button), QColor(192, 192, 192));
        // The palette only says which colour is meant to be used, so the dialog is also painted,
        // and a pixel by its lower left corner must really come out grey.
        const QImage picture = d.grab().toImage();
        // QImage::save does not create folders, so the folder has to exist first.
        QDir().mkpath("ombrel_shots");
        ASSERT_TRUE(picture.save(QString("ombrel_shots/template-%1.png").arg(c.name)));
        EXPECT_EQ(picture.pixelColor(1, picture.height() - 2), QColor(192, 192, 192));
    }
    QGroupBox* name = nullptr;
    OmbrelDialog person(*LoadLocalizedDialog("P_PROPDLG", 0), nullptr, 1252);
    ASSERT_TRUE(person.Create());
    name = person.findChild<QGroupBox*>();
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->title(), " Name ");
}

// ShowAnsi puts stored bytes into an edit as text and ReadAnsi gives bytes back. While the text is
// untouched the stored bytes return as they were; once it differs, the new text is converted. So
// 61 81 7A shows as "a?z" and reads back unchanged, but after typing "a?zz" the question mark is a
// real one, 3F, and the 81 is gone.
TEST_F(BookTest, AnEditKeepsTheBytesItWasShownWith)
{
    struct Case {
        unsigned codePage;
        std::string stored;
        const char* shown;  // UTF-8
        const char* typed;  // replaces the text when set
        std::string read;
    } cases[] = {
        {1252, "caf\xe9", "caf\xc3\xa9", nullptr, "caf\xe9"},
        // 0x81 has no character in 1252: shown as "?", and kept while untouched.
        {1252, "a\x81z", "a?z", nullptr, "a\x81z"},
        {1252, "a\x81z", "a?z", "a?zz", "a?zz"},
        {932, "\x83\x5c", "\xe3\x82\xbd", nullptr, "\x83\x5c"},
        {932, "", "", "\xe3\x82\xbd\\", "\x83\x5c\\"},
    };
    RegisterIconClass();
    for (const Case& c : cases) {
        OmbrelDialog d(*LoadLocalizedDialog("P_PROPDLG", 0), nullptr, c.codePage);
        ASSERT_TRUE(d.Create());
        d.ShowAnsi(105, c.stored);
        EXPECT_EQ(ui::FindControlAs<QLineEdit>(&d, 105)->text(), QString::fromUtf8(c.shown));
        if (c.typed) quorvel::testing::SetText(&d, 105, QString::fromUtf8(c.typed));
        // Compared as hex so that a failure shows the bytes, which may not be printable text.
        EXPECT_EQ(Hex(d.ReadAnsi(105)), Hex(c.read)) << c.shown;
        // An edit never shown reads its text.
        quorvel::testing::SetText(&d, 100, "x");
        EXPECT_EQ(d.ReadAnsi(100), "x");
    }
}

// AppendMembers changes the chosen list in place: what is there keeps its place, and new numbers
// go to the end. With {1, 3} chosen and {3, 2, 1, 2} selected, 3 and 1 are skipped as present, the
// first 2 is added, and the second 2 then counts as present, which gives {1, 3, 2}.
TEST(OmbrelMembers, AppendAddsEachSelectedPersonOnce)
{
    using V = std::vector<std::uint32_t>;
    struct Case {
        V chosen, selected, expect;
    } cases[] = {
        {{}, {}, {}},
        {{}, {2, 0, 5}, {2, 0, 5}},  // in the order selected
        {{4}, {4}, {4}},             // already there
        {{1, 3}, {3, 2, 1, 2}, {1, 3, 2}},
        {{7}, {}, {7}},
    };
    for (const Case& c : cases) {
        V chosen = c.chosen;
        AppendMembers(chosen, c.selected);
        EXPECT_EQ(chosen, c.expect);
    }
}

// The main window with its dialogs driven as a user would.
class Dialogs : public Ombrel {
protected:
    // Sends a command; once the modal dialog `name` is up the step runs in it.
    // A step that leaves its dialog open fails and closes it. True when the
    // dialog came.
    bool Modal(int command, const char* name, std::function<void(QWidget*)> step)
    {
        bool ran = false;
        // The poll must be armed before the command is sent, because SendMessage comes back only
        // when the modal dialog has closed; the step runs meanwhile, from within that call. This
        // is also why capturing the local variables by reference works.
        QPointer<QTimer> poll = quorvel::testing::WhenModal(name, [&, name, step](QWidget* d) {
            ran = true;
            // The step normally closes the dialog, which may destroy it, so it is watched through
            // a QPointer and not touched again through d.
            QPointer<QWidget> dialog(d);
            step(d);
            // A dialog left open would keep SendMessage from returning and hang the test, so it is
            // reported as a failure and rejected.
            if (dialog && dialog->isVisible()) {
                ADD_FAILURE() << name << " was left open";
                static_cast<QDialog*>(dialog.data())->reject();
            }
        });
        frame_->SendMessage(ui::WM_COMMAND, WPARAM(command), 0);
        // If the dialog never came, the timer is still waiting and could seize a later dialog with
        // references to locals that are gone. The QPointer is null if the timer has already been
        // deleted.
        if (poll) delete poll.data();
        return ran;
    }
    // The same for a dialog a step opens by pressing a button of its own.
    static bool Nested(QWidget* owner, int button, const char* name, std::function<void(QWidget*)> step)
    {
        bool ran = false;
        QPointer<QTimer> poll = quorvel::testing::WhenModal(name, [&, name, step](QWidget* d) {
            ran = true;
            QPointer<QWidget> dialog(d);
            step(d);
            if (dialog && dialog->isVisible()) {
                ADD_FAILURE() << name << " was left open";
                static_cast<QDialog*>(dialog.data())->reject();
            }
        });
        quorvel::testing::Press(owner, button);
        if (poll) delete poll.data();
        return ran;
    }
    static QListWidget* List(QWidget* d, int id) { return ui::FindControlAs<QListWidget>(d, id); }
    // A missing list gives no rows, just as an empty one does, so a check for emptiness alone does
    // not prove that the list exists.
    static QStringList ListRows(QWidget* d, int id)
    {
        QStringList out;
        QListWidget* l = List(d, id);
        for (int i = 0; l && i < l->count(); ++i) out << l->item(i)->text();
        return out;
    }
    // Clicks a row of a member list: a click toggles its selection.
    static void Toggle(QWidget* d, int id, int row)
    {
        QListWidget* l = List(d, id);
        // Item rectangles are in viewport coordinates, so the click goes to the viewport and not
        // to the list widget itself.
        QTest::mouseClick(l->viewport(), Qt::LeftButton, {}, l->visualItemRect(l->item(row)).center());
    }
    // Typed key by key; a letter past ASCII as the keyboard's text.
    static void Type(QWidget* d, int id, const QString& text)
    {
        auto* e = ui::FindControlAs<QLineEdit>(d, id);
        e->setFocus();
        // Moves the cursor to the end without selecting, so the typed text is appended to what the
        // field holds and replaces nothing.
        e->end(false);
        for (QChar c : text) {
            // keyClicks passes each character on as Latin-1, which would lose letters such as a
            // katakana one; those are sent as a key event that carries its own text.
            if (c.unicode() < 0x80)
                QTest::keyClicks(e, QString(c));
            else
                QTest::sendKeyEvent(QTest::Click, e, Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
    }
    void ShotOf(QWidget* d, const QString& name)
    {
        // Lets pending layout and paint events run, so that the picture shows the state the step
        // has just made.
        QCoreApplication::processEvents();
        Shot(d, name);
    }
    // Reading empties the record, through Boxes(), so each call gives only the message boxes shown
    // since the one before. Entries of other kinds are dropped with them.
    std::vector<std::string> BoxTexts()
    {
        std::vector<std::string> out;
        for (const auto& e : Boxes())
            if (e.kind == "messagebox") out.push_back(e.text.toStdString());
        return out;
    }
};

const char kTaken[] = "A service name you entered is already registered.\nPlease change a service name.";

TEST_F(Dialogs, ANewPersonWhoseNameIsTakenKeepsTheDialog)
{
    SmallBook();
    Open();
    const std::string before = Slurp("personal.inf");
    // Drops whatever was recorded while the window opened, so that the check in the dialog sees
    // only its own box.
    Boxes();
    EXPECT_TRUE(Modal(kCmdNewAddress, "P_PROPDLG_EG", [&](QWidget* d) {
        // While the dialog is up it counts as open, and the window refuses the end of the session;
        // both are back to normal once it has closed.
        EXPECT_EQ(frame_->modal().open(), 1);
        EXPECT_FALSE(frame_->OnQueryEndSession());
        // The book already holds "anna", so the duplicate check must ignore case.
        quorvel::testing::SetText(d, 100, "Anna");
        quorvel::testing::SetText(d, 101, "new@x");
        quorvel::testing::Press(d, 1);
        // OK was refused: the dialog stays, with the typed texts still in it, and only Cancel
        // closes it below.
        EXPECT_TRUE(d->isVisible());
        EXPECT_EQ(BoxTexts(), std::vector<std::string>{kTaken});
        EXPECT_EQ(quorvel::testing::Text(d, 100), "Anna");
        EXPECT_EQ(quorvel::testing::Text(d, 101), "new@x");
        quorvel::testing::Press(d, 2);
    }));
    EXPECT_EQ(frame_->modal().open(), 0);
    EXPECT_TRUE(frame_->OnQueryEndSession());
    EXPECT_EQ(Slurp("personal.inf"), before);
    EXPECT_EQ(frame_->rows().size(), 4u);
}

// The list and the file differ in order: the new person is the first row shown but the last record
// written. The three name fields are stored as one, so "Dora", nothing and "Lind" become
// "Dora;;Lind".
TEST_F(Dialogs, ANewPersonGoesToTheTopAndIntoTheFile)
{
    SmallBook();
    Open();
    EXPECT_TRUE(Modal(kCmdNewAddress, "P_PROPDLG_EG", [&](QWidget* d) {
        for (int id = 100; id <= 105; ++id) EXPECT_EQ(quorvel::testing::Text(d, id), "") << id;
        quorvel::testing::SetText(d, 100, "dora");
        quorvel::testing::SetText(d, 101, "dora@d.org");
        quorvel::testing::SetText(d, 102, "Dora");
        quorvel::testing::SetText(d, 104, "Lind");
        quorvel::testing::SetText(d, 105, "neighbour");
        ShotOf(d, "person-new");
        quorvel::testing::Press(d, 1);
    }));
    EXPECT_EQ(Names(), (std::vector<std::string>{"dora", "anna", "carl", "bert", "Team"}));
    EXPECT_EQ(Hex(Slurp("personal.inf")),
              Hex(U32(4) + Person("anna", "anna@example.com", "Anna;;Berg", "friend") + Person("carl", "carl@c.org") +
                  Person("bert", "b@b", ";;", "colleague") + Person("dora", "dora@d.org", "Dora;;Lind", "neighbour")));
    EXPECT_TRUE(BoxTexts().empty());
}

TEST_F(Dialogs, AnEditedPersonKeepsHisNameAndHisGroups)
{
    SmallBook();
    StartPort(1);
    Open(kModeSet);
    Click(1);  // carl
    Press(kIdAddToBox);
    // The recipient row is built from the service name and the address, so both edits below must
    // show up in it.
    ASSERT_EQ(frame_->box()->list()->model()->index(0, 0).data().toString(), "carl<carl@c.org>");
    // His own service name passes the duplicate check; renamed, his group follows him.
    EXPECT_TRUE(Modal(kCmdProperties, "P_PROPDLG_EG", [&](QWidget* d) {
        EXPECT_EQ(quorvel::testing::Text(d, 100), "carl");
        EXPECT_EQ(quorvel::testing::Text(d, 101), "carl@c.org");
        quorvel::testing::SetText(d, 101, "carl@new.org");
        quorvel::testing::Press(d, 1);
    }));
    EXPECT_TRUE(BoxTexts().empty());
    // The recipient row shows the new address at once.
    EXPECT_EQ(frame_->box()->list()->model()->index(0, 0).data().toString(), "carl<carl@new.org>");
    EXPECT_TRUE(Modal(kCmdProperties, "P_PROPDLG_EG", [&](QWidget* d) {
        // Unlike the first edit, this one changes the service name, by which group.inf refers to
        // its members, so that file has to be rewritten as well.
        quorvel::testing::SetText(d, 100, "Carlo");
        quorvel::testing::SetText(d, 103, "M");
        quorvel::testing::Press(d, 1);
    }));
    EXPECT_EQ(Hex(Slurp("personal.inf")),
              Hex(U32(3) + Person("anna", "anna@example.com", "Anna;;Berg", "friend") +
                  Person("Carlo", "carl@new.org", ";M;") + Person("bert", "b@b", ";;", "colleague")));
    // A group is its name, its memo, the number of members, the byte length of the member names
    // with their NULs, and then the names. After the renaming that length is 5 for "anna" plus 6
    // for "Carlo", 11 in place of 10.
    EXPECT_EQ(Hex(Slurp("group.inf")),
              Hex(U32(1) + Z("Team") + Z("the team") + U32(2) + U32(11) + Z("anna") + Z("Carlo")));
    EXPECT_EQ(frame_->box()->list()->model()->index(0, 0).data().toString(), "Carlo<carl@new.org>");
    EXPECT_EQ(Names()[1], "Carlo");
}

// A semicolon separates the name parts in the file, so one inside a part would shift the parts
// after it. Each of the three fields is tried with three texts, and the message must name the
// field at fault. A double quote is refused with the same message.
TEST_F(Dialogs, NamePartsThatHoldAForbiddenCharacterAreRefused)
{
    const char* messages[] = {
        "A first name cannot contain any of the following characters.\n  ; \\ / : * ? < > | ( ) ",
        "A middle name cannot contain any of the following characters.\n  ; \\ / : * ? < > | ( ) ",
        "A last name cannot contain any of the following characters.\n  ; \\ / : * ? < > | ( ) ",
    };
    SmallBook();
    Open();
    const std::string before = Slurp("personal.inf");
    for (int part = 0; part < 3; ++part)
        for (const char* bad : {"a;b", "(x", "say \"hi\""}) {
            // Empties the record for each round, so that the comparison in the dialog finds
            // exactly one box.
            Boxes();
            EXPECT_TRUE(Modal(kCmdNewAddress, "P_PROPDLG_EG", [&](QWidget* d) {
                quorvel::testing::SetText(d, 100, "erik");
                // The fields 102, 103 and 104 are first, middle and last name, in the order of the
                // messages, so part picks both.
                quorvel::testing::SetText(d, 102 + part, bad);
                quorvel::testing::Press(d, 1);
                EXPECT_TRUE(d->isVisible()) << bad;
                EXPECT_EQ(BoxTexts(), std::vector<std::string>{messages[part]}) << bad;
                EXPECT_EQ(quorvel::testing::Text(d, 102 + part), bad);
                quorvel::testing::Press(d, 2);
            }));
        }
    EXPECT_EQ(Slurp("personal.inf"), before);
}

// Each field gets 300 letters, more than any of the limits, and must stop at its own. The limit
// works on key input, so the text is typed and not set.
TEST_F(Dialogs, TypedTextsStayInTheirFields)
{
    SmallBook();
    Open();
    struct Case {
        int id;
        int most;
    } cases[] = {{100, 258}, {101, 127}, {102, 85}, {103, 85}, {104, 85}, {105, 258}};
    EXPECT_TRUE(Modal(kCmdNewAddress, "P_PROPDLG_EG", [&](QWidget* d) {
        for (const Case& c : cases) {
            Type(d, c.id, QString(300, 'x'));
            EXPECT_EQ(quorvel::testing::Text(d, c.id).size(), c.most) << c.id;
        }
        // A letter code page 1252 lacks would be stored as "?".
        quorvel::testing::SetText(d, 105, "");
        // The "b" is a string of its own because, written right after \x81, it would be read as
        // another hex digit of that escape.
        Type(d, 105, QString::fromUtf8("\xc4\x81") + "b");
        EXPECT_EQ(quorvel::testing::Text(d, 105), "b");
        quorvel::testing::Press(d, 2);
    }));
}

// The limits count bytes of the code page, not characters, and the katakana letter takes two bytes
// in 932. After 257 letters it would need 259 bytes, over 258, and is refused whole; after 256 it
// just fits. In the first name 83 letters and one katakana make 85, and a second one no longer
// fits.
TEST_F(Dialogs, ADoubleByteCharacterPastTheLimitIsRefusedWhole)
{
    // Written before Open(), so that the book starts with code page 932; the assertion below makes
    // sure that it did before any limit is measured.
    std::ofstream(root_ / "machine.ini") << "[Locale]\r\nAnsiCodePage=932\r\n";
    Open();
    ASSERT_EQ(frame_->book().codePage(), 932u);
    const QString so = QString::fromUtf8("\xe3\x82\xbd");  // 83 5C
    EXPECT_TRUE(Modal(kCmdNewAddress, "P_PROPDLG_EG", [&](QWidget* d) {
        Type(d, 100, QString(257, 'a') + so);
        EXPECT_EQ(quorvel::testing::Text(d, 100), QString(257, 'a'));
        Type(d, 102, QString(83, 'b') + so + so);
        EXPECT_EQ(quorvel::testing::Text(d, 102), QString(83, 'b') + so);
        quorvel::testing::SetText(d, 100, QString(256, 'a'));
        Type(d, 100, so);
        // The second byte of this letter is 5C, the code of a backslash, which a first name may
        // not contain. The name must still be accepted, so the check has to go by characters and
        // not by single bytes.
        quorvel::testing::SetText(d, 102, so);
        quorvel::testing::Press(d, 1);
    }));
    const std::string expected = U32(1) + Person(std::string(256, 'a') + "\x83\x5c", "", "\x83\x5c;;");
    EXPECT_EQ(Hex(Slurp("personal.inf")), Hex(expected));
}

// The bytes 81 and 8D have no character in 1252 and show as question marks. Only the address is
// edited, so the first name and the memo must go back to the file with their original bytes, not
// with the question marks that stand in the fields.
TEST_F(Dialogs, AStoredByteThatDoesNotConvertIsSavedAsItWas)
{
    Put("personal.inf", U32(1) + Person("ann", "a@a", "A\x81;;", "memo \x81\x8d end"));
    Open();
    Click(0);
    EXPECT_TRUE(Modal(kCmdProperties, "P_PROPDLG_EG", [&](QWidget* d) {
        EXPECT_EQ(quorvel::testing::Text(d, 105), "memo ?? end");
        quorvel::testing::SetText(d, 101, "ann@a");
        quorvel::testing::Press(d, 1);
    }));
    EXPECT_EQ(Hex(Slurp("personal.inf")), Hex(U32(1) + Person("ann", "ann@a", "A\x81;;", "memo \x81\x8d end")));
}

TEST_F(Dialogs, TwoSelectedEntriesAreDeletedFromTheListTheBoxAndBothFiles)
{
    SmallBook();
    StartPort(1);
    Open(kModeSet);
    Click(0);
    Click(3, Qt::ControlModifier);  // anna and Team
    Press(kIdAddToBox);
    Click(2);  // bert, chosen too
    Press(kIdAddToBox);
    ASSERT_EQ(frame_->recipients().rows().size(), 3u);
    // The click on bert replaced the selection, so anna and Team are selected again before the
    // command is sent.
    Click(0);
    Click(3, Qt::ControlModifier);
    frame_->SendMessage(ui::WM_COMMAND, kCmdDelete, 0);
    EXPECT_EQ(Names(), (std::vector<std::string>{"carl", "bert"}));
    // Bert keeps his number 2 although he is now the second record in the file: numbers are not
    // shifted when a person before him is deleted, so the recipients that refer to them stay
    // valid.
    EXPECT_EQ(frame_->recipients().rows(), (Rows{{RowKind::Person, 2}}));
    EXPECT_EQ(Hex(Slurp("personal.inf")),
              Hex(U32(2) + Person("carl", "carl@c.org") + Person("bert", "b@b", ";;", "colleague")));
    // With its only group deleted the file still exists and holds a count of zero, four bytes in
    // all.
    EXPECT_EQ(Hex(Slurp("group.inf")), Hex(U32(0)));
}

// ---- the group dialog ----

TEST_F(Dialogs, AGroupWithoutMembersIsWrittenWithNone)
{
    SmallBook();
    Open();
    EXPECT_TRUE(Modal(kCmdNewGroup, "G_PROPDLG_EG", [&](QWidget* d) {
        EXPECT_TRUE(ListRows(d, 101).isEmpty());
        // Properties and Delete act on selected members, and with no members there is nothing to
        // select.
        EXPECT_FALSE(ui::FindControl(d, 103)->isEnabled());
        EXPECT_FALSE(ui::FindControl(d, 104)->isEnabled());
        quorvel::testing::SetText(d, 100, "Empty");
        quorvel::testing::Press(d, 1);
    }));
    EXPECT_EQ(Names().front(), "Empty");
    // The new group ends with one NUL for its empty memo, then a member count of 0 and a name
    // length of 0. Like a new person, it is first in the list and last in the file.
    EXPECT_EQ(Hex(Slurp("group.inf")), Hex(U32(2) + Z("Team") + Z("the team") + U32(2) + U32(10) + Z("anna") +
                                           Z("carl") + Z("Empty") + Z("") + U32(0) + U32(0)));
}

// The selection dialog has the people on the left, 100, and the chosen ones on the right, 101. It
// works on its own list: Cancel leaves the group dialog's members alone, OK hands them over, and
// the file is written only when the group dialog is closed with OK.
TEST_F(Dialogs, MembersAreChosenOnceAndKeptInListOrder)
{
    SmallBook();
    Open();
    EXPECT_TRUE(Modal(kCmdNewGroup, "G_PROPDLG_EG", [&](QWidget* d) {
        quorvel::testing::SetText(d, 100, "Pals");
        EXPECT_TRUE(Nested(d, 102, "SELMEMDLG_EG", [&](QWidget* s) {
            EXPECT_EQ(ListRows(s, 100), (QStringList{"anna", "carl", "bert"}));
            EXPECT_TRUE(ListRows(s, 101).isEmpty());
            EXPECT_FALSE(ui::FindControl(s, 102)->isEnabled());
            EXPECT_FALSE(ui::FindControl(s, 103)->isEnabled());
            Toggle(s, 100, 2);  // bert
            EXPECT_TRUE(ui::FindControl(s, 102)->isEnabled());
            quorvel::testing::Press(s, 102);
            quorvel::testing::Press(s, 102);  // twice: one row
            EXPECT_EQ(ListRows(s, 101), QStringList{"bert"});
            // Bert is still selected after the appends, so the next one sends both; he is skipped
            // as present and anna goes after him.
            Toggle(s, 100, 0);  // anna too, after bert
            quorvel::testing::Press(s, 102);
            EXPECT_EQ(ListRows(s, 101), (QStringList{"bert", "anna"}));
            quorvel::testing::Press(s, 2);  // Cancel keeps the group's list
        }));
        EXPECT_TRUE(ListRows(d, 101).isEmpty());
        EXPECT_TRUE(Nested(d, 102, "SELMEMDLG_EG", [&](QWidget* s) {
            Toggle(s, 100, 1);  // carl
            Toggle(s, 100, 0);  // anna
            quorvel::testing::Press(s, 102);
            // Carl was clicked first, yet anna comes first: the selected rows are taken from top
            // to bottom, not in the order of the clicks.
            EXPECT_EQ(ListRows(s, 101), (QStringList{"anna", "carl"}));
            Toggle(s, 101, 0);
            EXPECT_TRUE(ui::FindControl(s, 103)->isEnabled());
            quorvel::testing::Press(s, 103);
            EXPECT_EQ(ListRows(s, 101), QStringList{"carl"});
            // Appending left anna and carl selected, so these clicks turn them off. Otherwise
            // anna, just removed on the right, would be added again.
            Toggle(s, 100, 0);
            Toggle(s, 100, 1);
            Toggle(s, 100, 2);  // bert alone
            quorvel::testing::Press(s, 102);
            ShotOf(s, "select-members");
            quorvel::testing::Press(s, 1);
        }));
        EXPECT_EQ(ListRows(d, 101), (QStringList{"carl", "bert"}));
        ShotOf(d, "group-new");
        quorvel::testing::Press(d, 1);
    }));
    EXPECT_EQ(Hex(Slurp("group.inf")), Hex(U32(2) + Z("Team") + Z("the team") + U32(2) + U32(10) + Z("anna") +
                                           Z("carl") + Z("Pals") + Z("") + U32(2) + U32(10) + Z("carl") + Z("bert")));
}

// The group dialog edits a copy of the member list. Deleting both members empties the list it
// shows, but after Cancel neither the file nor the group in memory has changed.
TEST_F(Dialogs, ACancelledGroupDialogDropsItsMemberChanges)
{
    SmallBook();
    Open();
    const std::string before = Slurp("group.inf");
    Click(3);  // Team
    EXPECT_TRUE(Modal(kCmdProperties, "G_PROPDLG_EG", [&](QWidget* d) {
        EXPECT_EQ(quorvel::testing::Text(d, 100), "Team");
        EXPECT_EQ(quorvel::testing::Text(d, 105), "the team");
        EXPECT_EQ(ListRows(d, 101), (QStringList{"anna", "carl"}));
        Toggle(d, 101, 0);
        EXPECT_TRUE(ui::FindControl(d, 103)->isEnabled());
        EXPECT_TRUE(ui::FindControl(d, 104)->isEnabled());
        Toggle(d, 101, 1);
        // Properties needs exactly one selected member, while Delete takes any number from one up.
        EXPECT_FALSE(ui::FindControl(d, 103)->isEnabled());  // two selected
        ShotOf(d, "group-team");
        quorvel::testing::Press(d, 104);
        EXPECT_TRUE(ListRows(d, 101).isEmpty());
        EXPECT_FALSE(ui::FindControl(d, 104)->isEnabled());
        quorvel::testing::Press(d, 2);
    }));
    EXPECT_EQ(Slurp("group.inf"), before);
    ASSERT_NE(frame_->book().Group(0), nullptr);
    // Members are kept in memory as person numbers, here anna and carl; their names appear only in
    // the file.
    EXPECT_EQ(frame_->book().Group(0)->members, (std::vector<std::uint32_t>{0, 1}));
}

// The inner OK stores the person at once, in both files, and does not wait for the group dialog.
// The outer Cancel then drops only what belongs to the group, here the new memo.
TEST_F(Dialogs, APersonEditedFromTheGroupDialogStaysEditedAfterItsCancel)
{
    SmallBook();
    Open();
    Click(3);
    EXPECT_TRUE(Modal(kCmdProperties, "G_PROPDLG_EG", [&](QWidget* d) {
        Toggle(d, 101, 1);  // carl
        EXPECT_TRUE(Nested(d, 103, "P_PROPDLG_EG", [&](QWidget* p) {
            EXPECT_EQ(p->parentWidget(), d);
            // Nested dialogs are counted one by one, so closing the inner one brings the count to
            // 1, not to 0.
            EXPECT_EQ(frame_->modal().open(), 2);
            EXPECT_EQ(quorvel::testing::Text(p, 100), "carl");
            quorvel::testing::SetText(p, 100, "karl");
            ShotOf(p, "person-from-group");
            quorvel::testing::Press(p, 1);
        }));
        EXPECT_EQ(ListRows(d, 101), (QStringList{"anna", "karl"}));
        // The inner dialog closed, the outer open: still no end of the session.
        EXPECT_EQ(frame_->modal().open(), 1);
        EXPECT_FALSE(frame_->OnQueryEndSession());
        EXPECT_FALSE(ui::QueryEndSession());
        quorvel::testing::SetText(d, 105, "changed, then dropped");
        quorvel::testing::Press(d, 2);
    }));
    ASSERT_TRUE(frame_);
    EXPECT_EQ(frame_->modal().open(), 0);
    EXPECT_TRUE(frame_->OnQueryEndSession());
    EXPECT_EQ(Hex(Slurp("personal.inf")), Hex(U32(3) + Person("anna", "anna@example.com", "Anna;;Berg", "friend") +
                                              Person("karl", "carl@c.org") + Person("bert", "b@b", ";;", "colleague")));
    // The memo is still the old one, but the member reads "karl": the group refers to the person,
    // so his new name is written although the group dialog was cancelled.
    EXPECT_EQ(Hex(Slurp("group.inf")),
              Hex(U32(1) + Z("Team") + Z("the team") + U32(2) + U32(10) + Z("anna") + Z("karl")));
}

TEST_F(Dialogs, APersonDeletedInTheListIsNoLongerAMember)
{
    SmallBook();
    Open();
    Click(0);  // anna
    frame_->SendMessage(ui::WM_COMMAND, kCmdDelete, 0);
    // Deleting anna rewrites the group too: one member is left, and the name length falls from 10
    // to the 5 bytes of "carl" and its NUL.
    EXPECT_EQ(Hex(Slurp("group.inf")), Hex(U32(1) + Z("Team") + Z("the team") + U32(1) + U32(5) + Z("carl")));
    // Team was row 3 and has moved up by one with anna gone.
    Click(2);  // Team
    EXPECT_TRUE(Modal(kCmdProperties, "G_PROPDLG_EG", [&](QWidget* d) {
        EXPECT_EQ(ListRows(d, 101), QStringList{"carl"});
        EXPECT_TRUE(Nested(d, 102, "SELMEMDLG_EG", [&](QWidget* s) {
            EXPECT_EQ(ListRows(s, 100), (QStringList{"carl", "bert"}));
            quorvel::testing::Press(s, 2);
        }));
        quorvel::testing::Press(d, 1);
    }));
    // OK without a change must give the same bytes again, with no trace of the deleted person.
    EXPECT_EQ(Hex(Slurp("group.inf")), Hex(U32(1) + Z("Team") + Z("the team") + U32(1) + U32(5) + Z("carl")));
}

// An empty name, a forbidden character and a name already in use each have their own message, and
// the dialog stays open after it. "team" collides with "Team", so case is ignored here as well.
TEST_F(Dialogs, GroupNamesAreCheckedBeforeTheyAreStored)
{
    SmallBook();
    Open();
    const std::string before = Slurp("group.inf");
    struct Case {
        const char* name;
        const char* message;
    } cases[] = {
        {"", "Please type a group name."},
        {"a/b", "A group name cannot contain any of the following characters.\n  ; \\ / : * ? < > | ( ) "},
        {"team", "A group name you entered is already registered.\nPlease change a group name."},
    };
    for (const Case& c : cases) {
        Boxes();
        EXPECT_TRUE(Modal(kCmdNewGroup, "G_PROPDLG_EG", [&](QWidget* d) {
            quorvel::testing::SetText(d, 100, c.name);
            quorvel::testing::Press(d, 1);
            EXPECT_TRUE(d->isVisible());
            EXPECT_EQ(BoxTexts(), std::vector<std::string>{c.message});
            quorvel::testing::Press(d, 2);
        }));
    }
    // Its own name passes when the group is edited.
    Click(3);
    EXPECT_TRUE(Modal(kCmdProperties, "G_PROPDLG_EG", [&](QWidget* d) {
        // Differs from the stored name only in case, so it would count as a duplicate if the
        // edited group were compared with itself.
        quorvel::testing::SetText(d, 100, "TEAM");
        quorvel::testing::Press(d, 1);
    }));
    EXPECT_TRUE(BoxTexts().empty());
    EXPECT_EQ(Hex(Slurp("group.inf")),
              Hex(U32(1) + Z("TEAM") + Z("the team") + U32(2) + U32(10) + Z("anna") + Z("carl")));
    // Makes sure that a change of case alone is really written and not taken for an unchanged
    // name.
    EXPECT_NE(Slurp("group.inf"), before);
}

// Team is clicked first and carl added afterwards, at row 1 above row 3. The person dialog must
// come up, so the row number decides and not the order of the clicks.
TEST_F(Dialogs, PropertiesOpensTheLowestSelectedRow)
{
    SmallBook();
    Open();
    Click(3);
    Click(1, Qt::ControlModifier);  // Team and carl: carl's row is the lower
    ASSERT_EQ(frame_->SelectedCount(), 2);
    EXPECT_TRUE(Modal(kCmdProperties, "P_PROPDLG_EG", [&](QWidget* d) {
        EXPECT_EQ(quorvel::testing::Text(d, 100), "carl");
        quorvel::testing::Press(d, 2);
    }));
}

}  // namespace

// The address book's dialogs in process: their templates and look, the person
// dialog, the group dialog with its member selection, and the modal count
// they hold against the end of the session.
#include "ombrel_fixture.h"

#include "dialog_base.h"
#include "fonts.h"
#include "resources.h"

#include "quorvel/testing/modal.h"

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
                EXPECT_EQ(l->selectionMode(), QAbstractItemView::MultiSelection) << cc.id;
            } else {
                auto* b = qobject_cast<QAbstractButton*>(w);
                ASSERT_NE(b, nullptr) << cc.id;
                EXPECT_EQ(b->text(), cc.text) << cc.id;
                EXPECT_EQ(qobject_cast<QRadioButton*>(w) != nullptr, kind == "radio") << cc.id;
                EXPECT_NE(b->font(), listFont) << cc.id;
            }
        }
        QStringList labels;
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
        const QImage picture = d.grab().toImage();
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
    for (const Case& c : cases) {
        OmbrelDialog d(*LoadLocalizedDialog("P_PROPDLG", 0), nullptr, c.codePage);
        ASSERT_TRUE(d.Create());
        d.ShowAnsi(105, c.stored);
        EXPECT_EQ(ui::FindControlAs<QLineEdit>(&d, 105)->text(), QString::fromUtf8(c.shown));
        if (c.typed) quorvel::testing::SetText(&d, 105, QString::fromUtf8(c.typed));
        EXPECT_EQ(Hex(d.ReadAnsi(105)), Hex(c.read)) << c.shown;
        // An edit never shown reads its text.
        quorvel::testing::SetText(&d, 100, "x");
        EXPECT_EQ(d.ReadAnsi(100), "x");
    }
}

}  // namespace

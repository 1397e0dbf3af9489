// The Import menu in process: the scripted file dialog and the Netscape path
// dialog over real files under the test's root, the rows the list gains, the
// files the book writes, and the folder the dialog leaves current.
#include "ombrel_fixture.h"

#include "fonts.h"
#include "import_dialog.h"
#include "resources.h"

#include "quorvel/addressbook/import.h"
#include "quorvel/core/registry.h"
#include "quorvel/testing/modal.h"
#include "quorvel/ui/services.h"

#include <QLineEdit>
#include <QSignalSpy>

namespace {

// Fixtures beside the test's sources: outside the machine root.
std::filesystem::path Fixture(const char* name)
{
    return std::filesystem::path(ADDRESSBOOK_TEST_DATA) / "import" / name;
}

// Counts the shows of windows with an objectName.
class ShowWatch : public QObject {
public:
    // A filter on the application object sees the events of the program's other objects too, so
    // the window need not exist yet when the watch is set up.
    explicit ShowWatch(QString name) : name_(std::move(name)) { qApp->installEventFilter(this); }
    ~ShowWatch() override { qApp->removeEventFilter(this); }
    int shows = 0;

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        // A native window object gets a Show event as well. Asking for a widget keeps one
        // appearance from being counted through it.
        if (e->type() == QEvent::Show && o->isWidgetType() && o->objectName() == name_) ++shows;
        // Returning false passes the event on; true would swallow it and the watched window would
        // not handle its own show.
        return false;
    }

private:
    QString name_;
};

class OmbrelImport : public Ombrel {
protected:
    void SetUp() override
    {
        Ombrel::SetUp();
        // Starts with no answers queued. A file dialog that finds none is recorded as cancelled,
        // which the tests rely on when they import without calling Answer first.
        ui::UseScript({});
    }
    void TearDown() override
    {
        // The watch may still be waiting if its dialog did not appear. It captures this fixture,
        // so it has to go before the fixture does.
        if (pending_) delete pending_.data();
        Ombrel::TearDown();
    }

    // A fixture copied to a Windows path under the root; answers its host path.
    std::filesystem::path Place(const char* fixture, const std::string& windowsFolder, const char* as = nullptr)
    {
        // The folder must resolve to a host path, since the result is dereferenced unchecked.
        const std::filesystem::path dir = *quorvel::path::Resolve(windowsFolder);
        std::filesystem::create_directories(dir);
        const std::filesystem::path to = dir / (as ? as : fixture);
        // Overwriting lets a test that loops place the same fixture again in each round.
        std::filesystem::copy_file(Fixture(fixture), to, std::filesystem::copy_options::overwrite_existing);
        return to;
    }
    static QString Q(const std::filesystem::path& p) { return QFile::decodeName(p.c_str()); }
    static void Answer(const QString& file) { ui::AddAnswers({{"file", file}}); }
    // Sending, unlike posting, returns after the command has been handled, dialogs included. The
    // tests can therefore look at rows and files on the next line.
    void Import(int command) { frame_->SendMessage(ui::WM_COMMAND, WPARAM(command), 0); }

    // The file dialogs and boxes shown since the last call.
    static std::vector<ui::RecordEntry> Calls()
    {
        // The record is taken and cleared together, so two calls in a row do not report the same
        // dialog twice.
        auto r = ui::Record();
        ui::ClearRecord();
        return r;
    }
    static std::vector<ui::RecordEntry> FileDialogs(const std::vector<ui::RecordEntry>& calls)
    {
        std::vector<ui::RecordEntry> out;
        for (const auto& c : calls)
            if (c.kind == "file") out.push_back(c);
        return out;
    }
    // Once IMPDLG is up: what edit 1000 shows, the modal count, then the step.
    void OnPathDialog(std::function<void(QWidget*)> step)
    {
        // The two values are stored before the step runs, because the step usually closes the
        // dialog. Callers pass lambdas that capture locals by reference; that holds because the
        // step runs inside Import, while those locals are alive.
        pending_ = quorvel::testing::WhenModal("IMPDLG_EG", [this, step](QWidget* d) {
            shownPath_ = quorvel::testing::Text(d, kIdImportPath);
            modalWhileShown_ = frame_->modal().open();
            step(d);
        });
    }
    std::uint32_t Count() const
    {
        // The count is the first four bytes, lowest first, so the loop goes from byte 3 down to
        // byte 0. Bytes 04 00 00 00 give 0, 0, 0 and then 4. A file shorter than four bytes counts
        // as 0.
        const std::string bytes = Slurp("personal.inf");
        std::uint32_t n = 0;
        for (int i = 3; i >= 0 && bytes.size() >= 4; --i) n = n << 8 | std::uint8_t(bytes[std::size_t(i)]);
        return n;
    }

    // Becomes null by itself when the timer is destroyed, so deleting through it later is harmless
    // whether or not the dialog came up.
    QPointer<QTimer> pending_;
    QString shownPath_;
    // -1 stands for a dialog not seen, which differs from a dialog seen with a modal count of 0.
    int modalWhileShown_ = -1;
};

constexpr char kNetscapeTitle[] = "Import - Netscape address book -";

TEST_F(OmbrelImport, EachSourceAsksForItsFileInTheCurrentFolder)
{
    SmallBook();
    Open();
    const std::string before = Slurp("personal.inf");
    const struct {
        int command;
        const char* title;
        const char* filter;
        const char* extension;
    } cases[] = {
        {kCmdImportVCard, "Import - vCard -", "vCard files (*.vcf)||", "vcf"},
        {kCmdImportNetscape, kNetscapeTitle, "HTML files (*.htm)||", "htm"},  // no key: no path dialog
        {kCmdImportEudora, "Import - Eudora address book -", "Eudora files (*.txt)||", "txt"},
    };
    ShowWatch watch("IMPDLG_EG");
    for (const auto& c : cases) {
        Import(c.command);  // cancelled
        // Calls empties the record, so each round sees the one dialog of its own command.
        const auto files = FileDialogs(Calls());
        ASSERT_EQ(files.size(), 1u) << c.command;
        EXPECT_EQ(files[0].text, c.title);
        EXPECT_EQ(files[0].type, 1u) << "an open dialog";
        // The first argument is the folder the dialog opens in: the book's folder, as nothing has
        // been imported yet to change it.
        EXPECT_EQ(files[0].args, (QStringList{Q(BookDir()), "", c.filter, c.extension}));
        EXPECT_EQ(files[0].answer, "cancel");
    }
    EXPECT_EQ(watch.shows, 0);
    // Commands that belong to no import source must not reach the file dialog.
    Import(kCmdPrint);  // no import: nothing asked
    Import(0);
    EXPECT_TRUE(FileDialogs(Calls()).empty());
    EXPECT_EQ(Slurp("personal.inf"), before) << "a cancel imports nothing";
    EXPECT_EQ(frame_->rows().size(), 4u);
}

TEST_F(OmbrelImport, AVCardAddsOnePersonOnTopOnceEvenWhenImportedTwice)
{
    SmallBook();
    Open();
    const std::string group = Slurp("group.inf");
    const std::filesystem::path card = Place("card.vcf", "C:\\import");
    Answer(Q(card));
    Import(kCmdImportVCard);
    // SmallBook has three person records and four rows, so one card makes four records and five
    // rows.
    ASSERT_EQ(Count(), 4u);
    const std::string once = Slurp("personal.inf");
    ASSERT_EQ(frame_->rows().size(), 5u);
    // The new person is appended to the book as number 3 but listed first. Row position and person
    // number are separate things.
    EXPECT_EQ(frame_->rows()[0], (RowData{RowKind::Person, 3}));
    EXPECT_EQ(*frame_->book().Person(3), (AddressEntry{0, "eva", "eva@lind.example", "Eva;M;Lind", "from a card"}));
    EXPECT_EQ(Names()[0], "eva");

    // An answer serves one file dialog, so the second import needs its own. Without it the dialog
    // would be cancelled, and the unchanged file would prove nothing about known names.
    Answer(Q(card));
    Import(kCmdImportVCard);
    EXPECT_EQ(Slurp("personal.inf"), once) << "the same card again adds nothing";
    EXPECT_EQ(frame_->rows().size(), 5u);
    EXPECT_EQ(Slurp("group.inf"), group) << "an import never writes group.inf";
    for (const auto& c : Calls()) EXPECT_NE(c.kind, "messagebox") << c.text.toStdString();
}

TEST_F(OmbrelImport, SeveralEntriesComeInOneInsertion)
{
    // An empty book: the commands that need rows come on with the import.
    Open();
    ASSERT_TRUE(frame_->MenuItem(kCmdFind));
    EXPECT_FALSE(frame_->MenuItem(kCmdFind)->isEnabled());
    Put("personal.inf", U32(1) + Person("anna", "anna@example.com", "Anna;;Berg"));
    // The file was put there behind the open frame's back. Opening a new frame makes it load the
    // book with anna in it.
    delete frame_.data();
    Open();
    // Created after the second Open, because it must watch the model of the new frame's list.
    QSignalSpy inserted(frame_->list()->model(), &QAbstractItemModel::rowsInserted);
    Answer(Q(Place("book.htm", "C:\\import")));
    Import(kCmdImportNetscape);
    // One signal covering rows 0 to 2 stands for three rows inserted together. Its arguments 1 and
    // 2 are the first and last new row.
    ASSERT_EQ(inserted.count(), 1);
    EXPECT_EQ(inserted[0][1].toInt(), 0);
    EXPECT_EQ(inserted[0][2].toInt(), 2);
    // Where one insertion at the top each would leave them: the last one first.
    EXPECT_EQ(Names(), (std::vector<std::string>{"quinn", "piet", "olga", "anna"}));
    EXPECT_EQ(frame_->book().Person(0)->email, "anna@example.com") << "ANNA was known";
    // Anna plus the three new persons; the book's fourth link, ANNA, is skipped.
    EXPECT_EQ(Count(), 4u);
    EXPECT_TRUE(frame_->MenuItem(kCmdFind)->isEnabled());

    // Two more persons come in as numbers 4 and 5. The last one, team, lands on top, and its two
    // addresses stay one string.
    Answer(Q(Place("nndbase.txt", "C:\\import")));
    Import(kCmdImportEudora);
    EXPECT_EQ(inserted.count(), 2);
    EXPECT_EQ(Names()[0], "team");
    EXPECT_EQ(frame_->book().Person(5)->email, "rolf@ost.example,anna@example.com");
    EXPECT_EQ(Count(), 6u);
}

TEST_F(OmbrelImport, ThePathDialogSettlesTheFileOrHandsOverToTheFileDialog)
{
    using quorvel::registry::SetString;
    // TypeAndOk replaces the path in the edit before pressing OK, which shows that the dialog's
    // text decides and not the registry value it started with.
    enum class Act { Ok, Cancel, Browse, TypeAndOk };
    // A dash as the user's value means that the key exists with some other value in it. The rows
    // for an empty and a missing value also give the default user a good path: it must not be
    // used, and the import goes straight to the file dialog.
    const struct {
        const char* what;
        const char* user;     // HKCU's value (nullptr: no key)
        const char* machine;  // HKU .Default's value (nullptr: no key)
        Act act;
        bool shown;       // the path dialog was shown
        bool fileDialog;  // the file dialog followed (answered with the fixture)
        bool imported;
    } cases[] = {
        {"the user's path, OK", "C:\\nav\\book.htm", "C:\\nav\\other.htm", Act::Ok, true, false, true},
        {"the default user's path, OK", nullptr, "C:\\nav\\book.htm", Act::Ok, true, false, true},
        {"Cancel ends the import", "C:\\nav\\book.htm", nullptr, Act::Cancel, true, false, false},
        {"Browse takes the file dialog", "C:\\nav\\book.htm", nullptr, Act::Browse, true, true, true},
        {"a path that does not open", "C:\\nav\\gone.htm", nullptr, Act::Ok, true, true, true},
        {"a path typed in", "C:\\nav\\gone.htm", nullptr, Act::TypeAndOk, true, false, true},
        {"an empty value", "", "C:\\nav\\book.htm", Act::Ok, false, true, true},
        {"the user's key without the value", "-", "C:\\nav\\book.htm", Act::Ok, false, true, true},
        {"no key at all", nullptr, nullptr, Act::Ok, false, true, true},
    };
    SmallBook();
    const std::string before = Slurp("personal.inf");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The rounds share one root, so the book is put back and the registry folder removed. A
        // key left from the round before would otherwise decide which path is offered.
        Put("personal.inf", before);
        std::filesystem::remove_all(root_ / "registry");
        Place("book.htm", "C:\\nav");
        Place("book.htm", "C:\\nav", "typed.htm");
        if (c.user) {
            const bool keyOnly = *c.user == '-';
            ASSERT_EQ(SetString(HKEY_CURRENT_USER, kNetscapeUserKey, keyOnly ? "Other" : kNetscapeLocationValue,
                                keyOnly ? "" : c.user),
                      ERROR_SUCCESS);
        }
        if (c.machine) {
            ASSERT_EQ(SetString(HKEY_USERS, kNetscapeDefaultKey, kNetscapeLocationValue, c.machine), ERROR_SUCCESS);
        }
        Open();
        shownPath_.clear();
        modalWhileShown_ = -1;
        OnPathDialog([&](QWidget* d) {
            switch (c.act) {
                case Act::Ok: quorvel::testing::Press(d, ui::IDOK); break;
                case Act::Cancel: quorvel::testing::Press(d, ui::IDCANCEL); break;
                case Act::Browse: quorvel::testing::Press(d, kIdImportBrowse); break;
                case Act::TypeAndOk:
                    quorvel::testing::SetText(d, kIdImportPath, "C:\\nav\\typed.htm");
                    quorvel::testing::Press(d, ui::IDOK);
                    break;
            }
        });
        ShowWatch watch("IMPDLG_EG");
        // Queued in each round, even where no file dialog is expected. If one did appear it would
        // import the file, and the count of file dialogs would give it away.
        Answer(Q(Place("book.htm", "C:\\import")));
        Import(kCmdImportNetscape);
        EXPECT_EQ(watch.shows, c.shown ? 1 : 0);
        if (c.shown) {
            // A user's value that is neither missing nor empty wins over the machine's. This line
            // runs just for the rounds in which the path dialog was shown.
            EXPECT_EQ(shownPath_, c.user && *c.user ? c.user : c.machine);
            EXPECT_EQ(modalWhileShown_, 1) << "a shutdown is refused while it is up";
        }
        // The modal count must return to zero on each way out of the dialog, Cancel and Browse
        // included.
        EXPECT_EQ(frame_->modal().open(), 0);
        const auto files = FileDialogs(Calls());
        ASSERT_EQ(files.size(), c.fileDialog ? 1u : 0u);
        if (c.fileDialog) {
            EXPECT_EQ(files[0].text, kNetscapeTitle);
        }
        if (c.imported) {
            // Three persons from SmallBook and three new ones from book.htm, the last of them on
            // top.
            EXPECT_EQ(Count(), 6u);
            EXPECT_EQ(Names()[0], "quinn");
        } else {
            EXPECT_EQ(Slurp("personal.inf"), before);
            EXPECT_EQ(frame_->rows().size(), 4u);
        }
        delete pending_.data();  // a dialog never shown leaves its watch
        ui::UseScript({});       // an answer the case did not take
        // The next round needs a frame that loads the restored book.
        delete frame_.data();
    }
}

TEST_F(OmbrelImport, ThePathDialogsLook)
{
    RegisterIconClass();
    auto t = LoadLocalizedDialog("IMPDLG", 0);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->caption, kNetscapeTitle);
    // The template is measured in dialog units. With base units of 6 by 13 pixels, 242 * 6 / 4 =
    // 363 and 60 * 13 / 8 = 97.5, rounded to 98, which is the size checked below on the real
    // dialog.
    EXPECT_EQ(t->cx, 242);
    EXPECT_EQ(t->cy, 60);
    ASSERT_EQ(quorvel::registry::SetString(HKEY_CURRENT_USER, kNetscapeUserKey, kNetscapeLocationValue,
                                           "C:\\Program Files\\Netscape\\Users\\default\\address.htm"),
              ERROR_SUCCESS);
    SmallBook();
    Open();
    OnPathDialog([&](QWidget* d) {
        EXPECT_EQ(d->windowTitle(), kNetscapeTitle);
        EXPECT_EQ(d->size(), QSize(363, 98));
        auto* edit = ui::FindControlAs<QLineEdit>(d, kIdImportPath);
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(edit->font(), FontFor(FontUse::List));
        EXPECT_EQ(d->palette().color(QPalette::Window), kLightGrey);
        for (int id : {int(ui::IDOK), int(ui::IDCANCEL), int(kIdImportBrowse)})
            EXPECT_NE(ui::FindControlAs<QPushButton>(d, id), nullptr) << id;
        // The default button is the one Enter presses, so a path can be accepted from the
        // keyboard.
        EXPECT_TRUE(ui::FindControlAs<QPushButton>(d, ui::IDOK)->isDefault());
        Shot(d, "import-path");
        // The dialog is modal. Without this press Import would not return.
        quorvel::testing::Press(d, ui::IDCANCEL);
    });
    Import(kCmdImportNetscape);
    // Also shows that the step ran at all: if the dialog had not come up, the checks inside it
    // would have been skipped silently and this text would be empty.
    EXPECT_EQ(shownPath_, "C:\\Program Files\\Netscape\\Users\\default\\address.htm");
}

TEST_F(OmbrelImport, TheChosenFolderIsTheNextDialogsOnlyUnderTheRoot)
{
    SmallBook();
    Open();
    const std::filesystem::path sub = Place("card.vcf", "C:\\import\\cards");
    Answer(Q(sub));
    Import(kCmdImportVCard);
    EXPECT_EQ(quorvel::path::CurrentDirectory(), "C:\\import\\cards");
    Answer(Q(Fixture("nndbase.txt")));  // outside the root
    Import(kCmdImportEudora);
    Import(kCmdImportVCard);  // cancelled
    const auto files = FileDialogs(Calls());
    ASSERT_EQ(files.size(), 3u);
    // Each dialog opens in the folder left by the import before it. The first starts in the book's
    // folder and the second in the card's; the third does too, although a file from elsewhere was
    // chosen in between.
    EXPECT_EQ(files[0].args.front(), Q(BookDir()));
    EXPECT_EQ(files[1].args.front(), Q(sub.parent_path()));
    EXPECT_EQ(files[2].args.front(), Q(sub.parent_path())) << "a file outside the root changes nothing";
    EXPECT_EQ(quorvel::path::CurrentDirectory(), "C:\\import\\cards");
    // The book's files stay where they were named at start.
    EXPECT_EQ(frame_->book().files().personal, "C:\\book\\personal.inf");
    // Three persons, one from the card and two from nndbase.txt. The file outside the root was
    // imported even though its folder was not adopted.
    EXPECT_EQ(Count(), 6u);
    std::vector<std::string> there;
    for (const auto& e : std::filesystem::directory_iterator(sub.parent_path()))
        there.push_back(e.path().filename().string());
    // The book was written while this folder was current. Finding just the card in it shows that
    // the book's files do not follow the current directory.
    EXPECT_EQ(there, (std::vector<std::string>{"card.vcf"}));
}

TEST_F(OmbrelImport, AFileHeldWithoutSharingImportsNothingAndSaysNothing)
{
    SmallBook();
    Open();
    const std::string before = Slurp("personal.inf");
    const std::filesystem::path card = Place("card.vcf", "C:\\import");
    // A share mode of 0 makes the import's own open of the card fail for as long as this handle
    // lives.
    HANDLE held = quorvel::file::CreateHostFile(card, GENERIC_READ, 0, OPEN_EXISTING);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    Answer(Q(card));
    Import(kCmdImportVCard);
    // Released right after the import, before the checks, so that it does not stay open for the
    // second half of the test.
    CloseHandle(held);
    EXPECT_EQ(Slurp("personal.inf"), before);
    EXPECT_EQ(frame_->rows().size(), 4u);
    for (const auto& c : Calls()) EXPECT_NE(c.kind, "messagebox") << c.text.toStdString();
    // A file chosen that is gone by then: the same.
    Answer(Q(BookDir() / "gone.vcf"));
    Import(kCmdImportVCard);
    EXPECT_EQ(Slurp("personal.inf"), before);
    for (const auto& c : Calls()) EXPECT_NE(c.kind, "messagebox") << c.text.toStdString();
}

}  // namespace

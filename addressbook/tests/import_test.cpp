// The import's parsers over byte strings, and the merge into a book under a
// test root with the files it writes.
#include "book_fixture.h"

#include "quorvel/addressbook/import.h"
#include "quorvel/addressbook/rows.h"
#include "quorvel/addressbook/text_rules.h"
#include "quorvel/core/path.h"
#include "quorvel/core/registry.h"
#include "quorvel/testing/tool.h"

using namespace quorvel::addressbook;
using namespace std::string_literals;

namespace quorvel::addressbook {
// Feeds byte strings to the three import parsers and compares the entries they return, then merges
// entries into an AddressBook kept under the fixture's root. A parser turns text into
// ImportEntries. MergeImportedEntries takes those, appends the persons whose service name is new
// and answers their numbers, and Commit writes the book to disk. The tests follow that path:
// parsers first, then the merge with its field limits and the files it leaves, then the helpers
// that pick a source, read the chosen file, adopt its folder and look up the Netscape path.
// Entries are printed field by field when a comparison fails.
void PrintTo(const ImportEntry& e, std::ostream* os)
{
    *os << "{";
    // PrintToString quotes and escapes a string, so a stray CR, LF or NUL in a field shows up in
    // the failure message.
    for (int i = 0; i < kImportSpans; ++i) *os << (i ? ", " : "") << ::testing::PrintToString(e[i]);
    *os << "}";
}
}  // namespace quorvel::addressbook

namespace {

// service, e-mail, first, middle, last, memo
ImportEntry Entry(std::string service, std::string email, std::string first = "", std::string middle = "",
                  std::string last = "", std::string memo = "")
{
    ImportEntry e;
    // The order here is the order of the spans the parsers fill. Comparisons go by position, so
    // swapping two of them would make expected entries disagree with parsed ones.
    e.span = {std::move(service), std::move(email), std::move(first),
              std::move(middle),  std::move(last),  std::move(memo)};
    return e;
}

// A card of CR LF lines.
std::string Card(std::initializer_list<std::string> lines)
{
    // Card({"FN:Ann"}) gives BEGIN, VERSION, FN:Ann and END lines, each closed by CR LF. A fold is
    // written by passing its continuation as a separate string that starts with a blank or a tab.
    std::string s = "BEGIN:VCARD\r\nVERSION:2.1\r\n";
    for (const std::string& l : lines) s += l + "\r\n";
    return s + "END:VCARD\r\n";
}

// One input and the whole list it must yield. An empty list means the text is read without
// producing an entry.
struct ParseCase {
    const char* what;
    std::string text;
    ImportEntries want;
};

// EXPECT rather than ASSERT lets the remaining cases run after a failure. The lists are compared
// whole, so a surplus entry or a changed order fails too.
void Check(ImportParser parse, const std::vector<ParseCase>& cases)
{
    for (const ParseCase& c : cases) EXPECT_EQ(parse(c.text), c.want) << c.what;
}

// N is split at semicolons: the first piece is the last name, the second the first name, and the
// non-empty rest is joined with single blanks into the middle name. "Doe;John;;Q;;;Jr. ;" leaves
// "Q" and "Jr. " after the first two, which become "Q Jr." with the trailing blank gone. The
// service name comes from FN alone, so it stays "Ann" whatever N says.
TEST(ImportVCard, NameParts)
{
    // An entry needs both an FN and an address, so these two lines go into each card and leave N
    // or NOTE as the only thing that varies.
    const std::string fn = "FN:Ann", mail = "EMAIL;INTERNET:ann@x";
    Check(ParseVCard,
          {
              {"last;first", Card({"N:Family;Given", fn, mail}), {Entry("Ann", "ann@x", "Given", "", "Family")}},
              {"the rest is one middle name",
               Card({"N:Family;Given;Q;Dr.", fn, mail}),
               {Entry("Ann", "ann@x", "Given", "Q Dr.", "Family")}},
              {"empty parts leave no separators",
               Card({"N:Doe;John;;;", fn, mail}),
               {Entry("Ann", "ann@x", "John", "", "Doe")}},
              {"runs of separators, blanks at the ends",
               Card({"N:Doe;John;;Q;;;Jr. ;", fn, mail}),
               {Entry("Ann", "ann@x", "John", "Q Jr.", "Doe")}},
              {"no separator: the last name", Card({"N:Solo", fn, mail}), {Entry("Ann", "ann@x", "", "", "Solo")}},
              {"no N", Card({fn, mail}), {Entry("Ann", "ann@x")}},
              {"a note is the memo",
               Card({fn, "NOTE:met at the fair", mail}),
               {Entry("Ann", "ann@x", "", "", "", "met at the fair")}},
              {"a note with parameters is not read",
               Card({fn, "NOTE;ENCODING=QUOTED-PRINTABLE:a=3Db", mail}),
               {Entry("Ann", "ann@x")}},
          });
}

// An entry needs an FN line and an address line with one of two exact markers, "EMAIL;INTERNET:"
// or "EMAIL;PREF;INTERNET:". N alone does not stand in for FN. Presence counts, not content: "FN:"
// with nothing after it still gives an entry with an empty service name.
TEST(ImportVCard, WhatMakesAnEntry)
{
    Check(ParseVCard,
          {
              {"no FN", Card({"N:Doe;John", "EMAIL;INTERNET:j@x"}), {}},
              {"no e-mail", Card({"N:Doe;John", "FN:John"}), {}},
              {"an empty FN is still an FN", Card({"FN:", "EMAIL;INTERNET:j@x"}), {Entry("", "j@x")}},
              {"the preferred address wins over an earlier one",
               Card({"FN:John", "EMAIL;INTERNET:other@x", "EMAIL;PREF;INTERNET:pref@x"}),
               {Entry("John", "pref@x")}},
              {"a 3.0 card's typed address has no marker", Card({"FN:John", "EMAIL;TYPE=INTERNET:j@x"}), {}},
              {"markers are case-sensitive", Card({"fn:John", "EMAIL;INTERNET:j@x"}), {}},
              {"nothing", "", {}},
          });
}

TEST(ImportVCard, OnlyTheFirstCard)
{
    // This card lacks an address and the next one has one. A search that ran on past END:VCARD
    // would pair the name Ann with bob@x, so the empty result shows that the lookup stops at the
    // first card's end.
    const std::string first = Card({"N:One;Ann", "FN:Ann"});
    const std::string second = Card({"N:Two;Bob", "FN:Bob", "EMAIL;INTERNET:bob@x", "NOTE:second"});
    Check(ParseVCard, {
                          {"the first card has no e-mail", first + second, {}},
                          {"the second card's address never joins the first's name",
                           Card({"FN:Ann", "EMAIL;INTERNET:ann@x"}) + second,
                           {Entry("Ann", "ann@x")}},
                          {"the first card's N and note only",
                           Card({"FN:Ann", "EMAIL;PREF;INTERNET:ann@x"}) +
                               Card({"N:Two;Bob", "EMAIL;PREF;INTERNET:bob@x", "NOTE:second"}),
                           {Entry("Ann", "ann@x")}},
                      });
}

// A line end followed by a blank or tab continues the value; the line end and exactly one such
// character are dropped. So "Ann" and "  Smith" join to "Ann Smith", with the second blank kept.
// Unfolding comes before N is split: "Doe;Jo" plus " hn;Q" becomes "Doe;John;Q". The literals
// holding a NUL need the s suffix, because building a std::string from a plain char pointer would
// stop at the NUL and lose the bytes behind it.
TEST(ImportVCard, ValueEnds)
{
    Check(ParseVCard,
          {
              {"a folded address (blank)",
               Card({"FN:Ann", "EMAIL;INTERNET:ann.long", " name@example.com"}),
               {Entry("Ann", "ann.longname@example.com")}},
              {"a folded name (tab), folded twice",
               Card({"FN:Ann", "\tMarie", " Smith", "EMAIL;INTERNET:a@x"}),
               {Entry("AnnMarieSmith", "a@x")}},
              {"only one blank of a fold goes",
               Card({"FN:Ann", "  Smith", "EMAIL;INTERNET:a@x"}),
               {Entry("Ann Smith", "a@x")}},
              {"a folded N splits after unfolding",
               Card({"N:Doe;Jo", " hn;Q", "FN:J", "EMAIL;INTERNET:a@x"}),
               {Entry("J", "a@x", "John", "Q", "Doe")}},
              {"a value at the end of the text with no CR, no card begun",
               "\r\nFN:Ann\r\nEMAIL;INTERNET:a@x",
               {Entry("Ann", "a@x")}},
              {"a lone CR ends a value", Card({"FN:Ann\rrest", "EMAIL;INTERNET:a@x"}), {Entry("Ann", "a@x")}},
              {"a fold at the card's end does not reach past it",
               "BEGIN:VCARD\r\nFN:Ann\r\nEMAIL;INTERNET:a@x\r\nEND:VCARD\r\n x",
               {Entry("Ann", "a@x")}},
              {"a NUL ends the text", "\r\nFN:An\0n\r\nEMAIL;INTERNET:a@x\r\n"s, {}},
              {"a NUL ends a value", "\r\nEMAIL;INTERNET:a@x\r\nFN:An\0n\r\n"s, {Entry("An", "a@x")}},
          });
}

// A card begun and never ended is a file cut short: nothing of it is taken,
// not even what looks whole, since its last value may be cut.
TEST(ImportVCard, ACutCard)
{
    const std::string whole = Card({"FN:Eva", "EMAIL;PREF;INTERNET:eva@lind.example"});
    // The cuts are computed from the whole card. Searching "VCARD" from the position of "END:"
    // skips the one in BEGIN:VCARD, so that case stops right after "END:". Dropping the last two
    // bytes removes just the CR LF, and the card still counts as ended. The 20 bytes appended in
    // the last case are "BEGIN:VCARD", its CR LF and "VERSION": a second card cut short does not
    // spoil a complete first one.
    const struct {
        const char* what;
        std::string text;
        bool cut;
    } cases[] = {
        {"whole", whole, false},
        {"cut inside the address", whole.substr(0, whole.find("lind")), true},
        {"cut before END:VCARD", whole.substr(0, whole.find("END:")), true},
        {"cut inside END:VCARD", whole.substr(0, whole.find("VCARD\r\n", whole.find("END:"))), true},
        {"END:VCARD without a line end", whole.substr(0, whole.size() - 2), false},
        {"a NUL before END:VCARD", Card({"FN:Eva", "EMAIL;INTERNET:e@x\0"s}), true},
        {"a card begun after other lines", "x\r\n" + whole.substr(0, whole.find("END:")), true},
        {"no card begun", "\r\nFN:Eva\r\nEMAIL;INTERNET:eva@li", false},
        {"nothing", "", false},
        {"the first card whole, a second cut", whole + whole.substr(0, 20), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VCardIsCut(c.text), c.cut) << c.what;
        // Parsing is checked for the cut cases alone, because the uncut ones differ in what they
        // yield: the text "nothing", for one, is not cut and has no entry either.
        if (c.cut) {
            EXPECT_EQ(ParseVCard(c.text), ImportEntries{}) << c.what;
        }
    }
    // The complete card does parse, so the empty results above come from the cut and not from a
    // card the parser could not read anyway.
    EXPECT_EQ(ParseVCard(whole), (ImportEntries{Entry("Eva", "eva@lind.example")}));
}

// A bare LF ends a value just as CR LF does, and an LF followed by a blank or tab is a fold:
// "ann.long", LF, tab, "name@x" gives "ann.longname@x". One card may mix both kinds, so the line
// end has to be recognised line by line and not settled once for the whole text.
TEST(ImportVCard, LinesThatEndInLineFeedsAlone)
{
    // As cards made on Linux end; read as the same card with CR LF lines.
    Check(ParseVCard,
          {
              {"every field",
               "BEGIN:VCARD\nVERSION:2.1\nN:Lind;Eva;M\nFN:eva\nNOTE:from a card\nEMAIL;PREF;INTERNET:eva@x\n"
               "END:VCARD\n",
               {Entry("eva", "eva@x", "Eva", "M", "Lind", "from a card")}},
              {"folds (blank and tab)",
               "BEGIN:VCARD\nFN:Ann\n Marie\nEMAIL;INTERNET:ann.long\n\tname@x\nEND:VCARD\n",
               {Entry("AnnMarie", "ann.longname@x")}},
              {"only the first card",
               "BEGIN:VCARD\nFN:Ann\nEND:VCARD\nBEGIN:VCARD\nFN:Bob\nEMAIL;INTERNET:bob@x\nEND:VCARD\n",
               {}},
              {"CR LF and LF lines in one card",
               "BEGIN:VCARD\r\nFN:Ann\nEMAIL;INTERNET:a@x\r\nNOTE:n\nEND:VCARD\r\n",
               {Entry("Ann", "a@x", "", "", "", "n")}},
              {"a fold at the card's end does not reach past it",
               "BEGIN:VCARD\nFN:Ann\nEMAIL;INTERNET:a@x\nEND:VCARD\n x",
               {Entry("Ann", "a@x")}},
              {"a marker begins a line", "BEGIN:VCARD\nXFN:Ann\nEMAIL;INTERNET:a@x\n", {}},
          });
}

// The address runs from the marker to the closing quote, and the name from the next '>' to "</A>".
// Other attributes such as NICKNAME are passed over. When one of these ends is missing the scan
// stops and keeps the links already found. The name is taken as it lies, with inner tags and line
// ends. Two links with one name give two entries here; dropping repeats is left to the merge.
TEST(ImportNetscape, Links)
{
    Check(ParseNetscapeBook,
          {
              {"two links, one display name",
               "<DL><DT><A HREF=\"mailto:a@x\" NICKNAME=\"a\">Ann</A>\r\n<DT><A HREF=\"mailto:b@x\">Ann</A></DL>",
               {Entry("Ann", "a@x"), Entry("Ann", "b@x")}},
              {"a last link with no '>' after it adds nothing",
               "<A HREF=\"mailto:a@x\">Ann</A><A HREF=\"mailto:b@x\"",
               {Entry("Ann", "a@x")}},
              {"a link with no closing quote stops",
               "<A HREF=\"mailto:a@x\">Ann</A><A HREF=\"mailto:b@x>Bob</A>",
               {Entry("Ann", "a@x")}},
              {"no </A> stops", "<A HREF=\"mailto:a@x\">Ann</A><A HREF=\"mailto:b@x\">Bob", {Entry("Ann", "a@x")}},
              {"the marker is case-sensitive", "<a href=\"mailto:a@x\">Ann</a>", {}},
              {"an empty address and name", "<A HREF=\"mailto:\"></A>", {Entry("", "")}},
              {"the name holds what lies between",
               "<A HREF=\"mailto:a@x\">Ann\r\n<B>Smith</B></A>",
               {Entry("Ann\r\n<B>Smith</B>", "a@x")}},
              {"a NUL ends the text",
               "<A HREF=\"mailto:a@x\">Ann</A><A HREF=\"mailto:b@x\">B\0ob</A>"s,
               {Entry("Ann", "a@x")}},
          });
}

// After "alias " the nickname runs to the next blank and the address takes the rest of the line,
// commas included. The search for that blank must stay within the line: otherwise "alias lonely"
// would take its address from the line below and bob would be lost. The end of the text, or a NUL,
// closes a last line as a line end does.
TEST(ImportEudora, AliasLines)
{
    Check(ParseEudoraNicknames,
          {
              {"two addresses are one e-mail address", "alias nick a@x,b@y\r\n", {Entry("nick", "a@x,b@y")}},
              {"CR LF lines",
               "alias a a@x\r\nnote a <name:Ann>\r\nalias b b@x\r\n",
               {Entry("a", "a@x"), Entry("b", "b@x")}},
              {"LF lines", "alias a a@x\nalias b b@x\n", {Entry("a", "a@x"), Entry("b", "b@x")}},
              {"alias inside a note is no entry",
               "note a <name:Ann>alias of bob x@y\r\nalias b b@x",
               {Entry("b", "b@x")}},
              {"an alias without an address swallows nothing",
               "alias lonely\r\nalias bob b@x\r\n",
               {Entry("bob", "b@x")}},
              {"the last line without an end", "alias a a@x", {Entry("a", "a@x")}},
              {"only at a line's start", " alias a a@x\r\nAlias b b@x\r\n", {}},
              {"a NUL ends the text",
               "alias a a@x\r\nalias b b@x\0\r\nalias c c@x"s,
               {Entry("a", "a@x"), Entry("b", "b@x")}},
          });
}

// ---- the merge ----

class ImportMerge : public BookTest {
protected:
    // A failure is reported with EXPECT because ASSERT returns without a value and cannot be used
    // in a function that returns a string. The caller's comparison with the stored dump still
    // runs.
    static std::string Xxd(const std::filesystem::path& file)
    {
        auto run = quorvel::testing::RunTool("xxd", {file.string()});
        EXPECT_TRUE(run.finished && run.exitCode == 0) << run.err;
        return run.out;
    }
    // Opened in binary so that the bytes come through unchanged. A missing file gives an empty
    // string, which then fails against the real dump.
    static std::string Stored(const char* name)
    {
        std::ifstream in(std::string(ADDRESSBOOK_TEST_DATA) + "/" + name, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

TEST_F(ImportMerge, FieldsAreCutToTheirLimits)
{
    // Code page 1252 has one byte per character, so the limits below are plain byte counts.
    AddressBook b(Files(), 1252);
    const std::string longMail(200, 'm');
    // E-mail is cut to 127 bytes, service name and memo to 259. The joined name is treated
    // differently: one that is too long is replaced by ";;" and not shortened, as a cut could take
    // a separator with it. 256 bytes plus two semicolons make 258, which is kept; one more byte
    // for the last name makes 259, which is not.
    const std::vector<int> added =
        MergeImportedEntries(b, {
                                    Entry("mail", longMail),
                                    Entry(std::string(300, 's'), "s@x"),
                                    Entry("name258", "", std::string(256, 'f')),           // 256 + ";;": kept
                                    Entry("name259", "", std::string(256, 'f'), "", "l"),  // 259: ";;"
                                    Entry("parts", "", "F", "M", std::string(300, 'L')),
                                    Entry("memo", "", "", "", "", std::string(400, 'o')),
                                });
    // ASSERT, since the lines below dereference these persons. In an empty book the new numbers
    // start at 0 and follow the order of the entries.
    ASSERT_EQ(added, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(b.Person(0)->email, longMail.substr(0, 127));
    EXPECT_EQ(b.Person(1)->serviceName, std::string(259, 's'));
    EXPECT_EQ(b.Person(2)->name, std::string(256, 'f') + ";;");
    EXPECT_EQ(b.Person(3)->name, ";;");
    EXPECT_EQ(b.Person(4)->name, ";;");
    EXPECT_EQ(b.Person(5)->memo, std::string(259, 'o'));
    for (int p : added) EXPECT_EQ(b.Person(p)->deleted, 0u);
}

// Runs parser and merge together. The stored form is first;middle;last with both semicolons
// present even when a part is empty, so "N:Solo" is stored as ";;Solo".
TEST_F(ImportMerge, CardNamesAreStoredInThreeParts)
{
    const struct {
        std::string n, name;
    } cases[] = {
        {"N:Family;Given", "Given;;Family"},
        {"N:Family;Given;Q;Dr.", "Given;Q Dr.;Family"},
        {"N:Doe;John;;;", "John;;Doe"},
        {"N:Solo", ";;Solo"},
        {"NOTE:no N", ";;"},
    };
    AddressBook b(Files(), 1252);
    int serial = 0;
    for (const auto& c : cases) {
        // The cases share one book, so each card needs a service name of its own. A repeated one
        // would be skipped as known and nothing would be added.
        const std::string service = "card" + std::to_string(serial++);
        const std::vector<int> added =
            MergeImportedEntries(b, ParseVCard(Card({c.n, "FN:" + service, "EMAIL;INTERNET:a@x"})));
        ASSERT_EQ(added.size(), 1u) << c.n;
        EXPECT_EQ(b.Person(added[0])->name, c.name) << c.n;
        // Splitting and joining again must give the same text. That depends on both separators
        // having been stored: "John;;Doe" splits into John, an empty middle name and Doe.
        const NameParts parts = SplitName(b.Person(added[0])->name);
        EXPECT_EQ(parts.first + ";" + parts.middle + ";" + parts.last, c.name) << "splits back into three parts";
    }
}

// Names are compared after cutting, without regard to ASCII case, against persons not deleted and
// against those added earlier in the same call. The two names of 259 c's plus a digit are 260
// bytes long; cut to 259 they are equal, so the second is dropped.
TEST_F(ImportMerge, KnownServiceNamesAreSkipped)
{
    AddressBook b(Files(), 1252);
    b.AppendPerson({0, "Alice", "alice@old", "Alice;;", "kept"});
    b.AppendPerson({0, "gone", "gone@old", ";;", ""});
    b.MarkPersonDeleted(1);
    const std::vector<int> added =
        MergeImportedEntries(b, {
                                    Entry("ALICE", "alice@new"),               // ASCII case only: known
                                    Entry("Alice ", "alice@blank"),            // a trailing blank: new
                                    Entry("bob", "bob@x"),                     // new
                                    Entry("Bob", "bob@again"),                 // added earlier in this import
                                    Entry("gone", "gone@new"),                 // only a deleted person had it
                                    Entry(std::string(259, 'c') + "1", "c1"),  // equal once cut
                                    Entry(std::string(259, 'c') + "2", "c2"),
                                    Entry("", "empty@x"),  // an empty nickname is a name too
                                    Entry("", "empty@again"),
                                });
    // Numbers start at 2 because the deleted person keeps number 1. Four of the nine entries are
    // skipped: ALICE, Bob, the second long name and the second empty one.
    ASSERT_EQ(added, (std::vector<int>{2, 3, 4, 5, 6}));
    // A known person is left exactly as it was; the import does not update the address to
    // alice@new.
    EXPECT_EQ(*b.Person(0), (AddressEntry{0, "Alice", "alice@old", "Alice;;", "kept"}));
    EXPECT_EQ(b.Person(2)->email, "alice@blank");
    EXPECT_EQ(b.Person(3)->email, "bob@x");
    EXPECT_EQ(b.Person(4)->email, "gone@new");
    EXPECT_EQ(b.Person(5)->email, "c1");
    EXPECT_EQ(b.Person(6)->email, "empty@x");
    // Two persons from before, the deleted one included, plus the five added.
    EXPECT_EQ(b.Persons()->count(), 7u);
}

// In code page 932 the byte 83 leads a two-byte character, so a cut may have to fall one byte
// short of the limit. The service name has 258 + 2 = 260 bytes against a limit of 259, and the
// whole character goes, leaving 258. The e-mail has 126 + 2 = 128 against 127 and keeps 126. In
// the memo 257 + 2 = 259 just fits, so its first character stays and the second goes.
TEST_F(ImportMerge, DoubleByteCharactersAreNeverCutInHalf)
{
    AddressBook b(Files(), 932);
    const std::string kana = "\x83\x41";  // one character, two bytes
    const std::string service = std::string(258, 's') + kana;
    const std::string mail = std::string(126, 'm') + kana;
    const std::string memo = std::string(257, 'o') + kana + kana;
    MergeImportedEntries(b, {Entry(service, mail, "", "", "", memo)});
    ASSERT_TRUE(b.Person(0));
    EXPECT_EQ(b.Person(0)->serviceName, std::string(258, 's'));
    EXPECT_EQ(b.Person(0)->email, std::string(126, 'm'));
    EXPECT_EQ(b.Person(0)->memo, std::string(257, 'o') + kana);
    // The cut key finds the person: the same entry again adds nothing.
    EXPECT_TRUE(MergeImportedEntries(b, {Entry(service, "x")}).empty());
}

TEST_F(ImportMerge, TheFileAfterAnImportAndTheSameImportAgain)
{
    // The file starts with the number of persons, here 1, followed by their records.
    Put("personal.inf", U32(1) + Person("alice", "alice@example.com", "Alice;;Smith", "friend"));
    const std::string vcard = Card({"N:Jones;Bob;J", "FN:bob", "EMAIL;INTERNET:bob@example.com", "NOTE:imported"});
    const std::string netscape = "<A HREF=\"mailto:a@x\">ALICE</A><A HREF=\"mailto:carol@example.com\">carol</A>";
    // A new book is loaded from disk in each run, so the second run meets what the first one
    // wrote. In the first, alice is 0, bob becomes 1 and carol 2, while ALICE matches alice. In
    // the second all are known, the commits still succeed, and the file must equal the same stored
    // dump.
    for (int run = 0; run < 2; ++run) {
        AddressBook b(Files(), 1252);
        b.LoadAddressBook();
        const std::vector<int> fromCard = MergeImportedEntries(b, ParseVCard(vcard));
        ASSERT_TRUE(b.Commit(Change::Imported));
        const std::vector<int> fromBook = MergeImportedEntries(b, ParseNetscapeBook(netscape));
        ASSERT_TRUE(b.Commit(Change::Imported));
        if (run == 0) {
            EXPECT_EQ(fromCard, (std::vector<int>{1}));
            EXPECT_EQ(fromBook, (std::vector<int>{2}));
        } else {
            EXPECT_TRUE(fromCard.empty());
            EXPECT_TRUE(fromBook.empty());
        }
        EXPECT_EQ(Xxd(Host("personal.inf")), Stored("import_personal.inf.xxd")) << "run " << run;
        EXPECT_EQ(Listing(), (std::vector<std::string>{"personal.inf"})) << "group.inf is never written";
    }
    EXPECT_TRUE(Boxes().empty());
}

// The text holds no alias line, so there is nothing to add. The commit still creates personal.inf,
// holding just a count of zero.
TEST_F(ImportMerge, NothingToMergeStillMakesAnEmptyBook)
{
    AddressBook b(Files(), 1252);
    b.LoadAddressBook();
    EXPECT_TRUE(MergeImportedEntries(b, ParseEudoraNicknames("note x\r\n")).empty());
    ASSERT_TRUE(b.Commit(Change::Imported));
    EXPECT_EQ(Slurp("personal.inf"), U32(0));
    EXPECT_EQ(Listing(), (std::vector<std::string>{"personal.inf"}));
}

// The insertion in one go is checked against the plain loop it stands for. Inserting 1, 2 and 3 at
// the top one after the other leaves 3, 2, 1 above the old rows, so the appended numbers must come
// out reversed. {7, 4} gives 4, 7, which shows that the order of arrival counts and not the size
// of the number.
TEST(ImportRows, OnTopAsOneInsertionEachWouldLeaveThem)
{
    const Rows list = {{RowKind::Group, 0}, {RowKind::Person, 0}};
    for (const std::vector<int>& appended : {std::vector<int>{}, {1}, {1, 2, 3}, {7, 4}}) {
        Rows oneByOne = list;
        for (int p : appended) oneByOne.insert(oneByOne.begin(), {RowKind::Person, std::uint32_t(p)});
        Rows atOnce = list;
        InsertPersonRowsOnTop(atOnce, appended);
        EXPECT_EQ(atOnce, oneByOne) << ::testing::PrintToString(appended);
    }
}

// ---- the helpers around it ----

TEST(ImportSources, ByCommand)
{
    struct {
        int command;
        unsigned title, description;
        std::string extension;
        ImportParser parse;
    } cases[] = {
        {106, 118, 119, "vcf", ParseVCard},
        {107, 120, 121, "htm", ParseNetscapeBook},
        {108, 122, 123, "txt", ParseEudoraNicknames},
    };
    for (const auto& c : cases) {
        const ImportSource* s = FindImportSource(c.command);
        // ASSERT, because the pointer is dereferenced in the checks that follow.
        ASSERT_NE(s, nullptr) << c.command;
        EXPECT_EQ(s->title, c.title);
        EXPECT_EQ(s->description, c.description);
        EXPECT_EQ(s->extension, c.extension);
        EXPECT_EQ(s->parse, c.parse);
    }
    // 105 and 109 lie directly beside the three known commands, so a range check that is off by
    // one would show here.
    for (int other : {0, 105, 109, 190}) EXPECT_EQ(FindImportSource(other), nullptr) << other;
}

TEST_F(ImportMerge, ReadingTheChosenFile)
{
    // The bytes after the NUL must come back from the read as well. Stopping at the NUL is the
    // parser's task, and the parse further down shows it doing so.
    const std::string bytes = "alias a a@x\r\n\0tail"s;
    Put("nick.txt", bytes);
    HANDLE h = quorvel::file::CreateHostFile(Host("nick.txt"), GENERIC_READ, 0, OPEN_EXISTING);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // Held with no sharing: another open of it fails.
    EXPECT_EQ(quorvel::file::CreateHostFile(Host("nick.txt"), GENERIC_READ, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
    std::string error;
    // The read succeeds while h is still held, although a second CreateHostFile on the same path
    // is refused. ReadImportFile is thus not bound by the sharing mode of that handle.
    const std::optional<std::string> read = ReadImportFile(Host("nick.txt"), "nick.txt", &error);
    // Closed before the ASSERT, which would leave the function and leak the handle.
    CloseHandle(h);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, bytes);
    EXPECT_EQ(ParseEudoraNicknames(*read), (ImportEntries{Entry("a", "a@x")}));

    Put("empty.txt", "");
    // An empty file is a successful read of nothing. It must stay distinct from nullopt, which
    // stands for a failed read.
    EXPECT_EQ(ReadImportFile(Host("empty.txt"), "empty.txt", &error), std::optional<std::string>(""));

    // One that cannot be read is named as the user chose it, with the cause.
    std::filesystem::create_directories(Host("folder.vcf"));
    EXPECT_EQ(ReadImportFile(Host("folder.vcf"), "C:\\book\\folder.vcf", &error), std::nullopt);
    EXPECT_EQ(error, "C:\\book\\folder.vcf: Is a directory");
    // This file can be opened, but reading at offset 0 fails because nothing is mapped at that
    // address. It covers an error that arises in the read and not in the open.
    EXPECT_EQ(ReadImportFile("/proc/self/mem", "/proc/self/mem", &error), std::nullopt);
    EXPECT_EQ(error, "/proc/self/mem: Input/output error");
}

TEST_F(ImportMerge, TheChosenFoldersBecomeCurrentOnlyUnderTheRoot)
{
    quorvel::path::SetCurrentDirectory("C:\\");
    std::filesystem::create_directories(BookDir() / "Sub Dir");
    // Just the folder exists; card.vcf was not created. The function works from the path and does
    // not need the file.
    EXPECT_TRUE(AdoptChosenFolder(BookDir() / "Sub Dir" / "card.vcf"));
    EXPECT_EQ(quorvel::path::CurrentDirectory(), "C:\\book\\Sub Dir");
    EXPECT_TRUE(AdoptChosenFolder(root_ / "c" / "top.vcf"));
    EXPECT_EQ(quorvel::path::CurrentDirectory(), "C:\\");
    // Both refusals must also leave the current directory alone, which the last check confirms by
    // finding it still at the drive's root.
    EXPECT_FALSE(AdoptChosenFolder(std::filesystem::temp_directory_path() / "elsewhere.vcf"));
    EXPECT_FALSE(AdoptChosenFolder(root_ / "registry" / "hkcu.reg"));  // under the root, on no drive
    EXPECT_EQ(quorvel::path::CurrentDirectory(), "C:\\");
}

TEST_F(ImportMerge, TheNetscapeKeyAndItsValue)
{
    using quorvel::registry::SetString;
    // With neither key present the answer is null. Otherwise the caller owns the key and closes
    // it, as done after each use below.
    EXPECT_EQ(OpenNetscapeKey(), nullptr);
    ASSERT_EQ(SetString(HKEY_USERS, kNetscapeDefaultKey, kNetscapeLocationValue, "C:\\default.htm"), ERROR_SUCCESS);
    HKEY k = OpenNetscapeKey();
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(ReadNetscapeLocation(k), std::optional<std::string>("C:\\default.htm"));
    RegCloseKey(k);
    // The current user's key comes first, even with no value in it.
    ASSERT_EQ(SetString(HKEY_CURRENT_USER, kNetscapeUserKey, "Other", "x"), ERROR_SUCCESS);
    k = OpenNetscapeKey();
    ASSERT_NE(k, nullptr);
    // The default user's key still holds its path at this point. There is no falling back to it
    // once the current user's key exists.
    EXPECT_EQ(ReadNetscapeLocation(k), std::nullopt);
    RegCloseKey(k);

    // An empty value counts as no path. 259 characters is the longest value accepted; 260 is
    // refused outright and not shortened.
    struct {
        std::string value;
        std::optional<std::string> want;
    } cases[] = {
        {"C:\\user.htm", "C:\\user.htm"},
        {"", std::nullopt},
        {std::string(259, 'p'), std::string(259, 'p')},
        {std::string(260, 'p'), std::nullopt},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(SetString(HKEY_CURRENT_USER, kNetscapeUserKey, kNetscapeLocationValue, c.value), ERROR_SUCCESS);
        k = OpenNetscapeKey();
        ASSERT_NE(k, nullptr);
        EXPECT_EQ(ReadNetscapeLocation(k), c.want) << c.value.size();
        RegCloseKey(k);
    }
}

}  // namespace

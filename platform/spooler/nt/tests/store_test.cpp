// The store's file texts: what is written reads back the same, and texts the
// writer never writes are refused.
#include "nt_store.h"

#include "quorvel/testing/saves.h"
#include "quorvel/testing/tempdir.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace quorvel::spooler::nt::store;

namespace {

// Each record is formatted, parsed into a fresh record and then compared on chosen fields, so a
// field added to a record is covered only once it gets its own expectation here.
TEST(SpoolntStore, RecordsReadBackAsWritten)
{
    // The name holds a blank, an accented letter and a percent sign, none of which may stand raw
    // in a value, so it reads back only if the writer's escapes and the parser's agree. The
    // devmode bytes include 0 and 0xFF, so neither a null nor a high byte may end or change the
    // data.
    PrinterRecord p{u"Laser 1 \u00e9%", u"C:\\OUT\\P 1.PRN", u"Fix", u"WinPrint", u"RAW", 0x80, {0, 1, 0xFF}};
    PrinterRecord p2;
    ASSERT_TRUE(ParsePrinter(FormatPrinter(p), &p2));
    EXPECT_EQ(p2.name, p.name);
    EXPECT_EQ(p2.port, p.port);
    EXPECT_EQ(p2.attributes, 0x80u);
    EXPECT_EQ(p2.devmode, p.devmode);
    // Every line is plain ASCII without blanks inside a value.
    for (char c : FormatPrinter(p)) EXPECT_TRUE(c == '\n' || (c >= ' ' && c < 0x7F));

    // The blank in "A B" must not be taken for the gap between two dependent files, and empty
    // paths must come back empty instead of making the parse fail.
    DriverRecord d{
        u"Fix", u"Windows NT x86", u"C:\\D\\R.DLL", u"C:\\D\\K.PPD", u"C:\\D\\K.DLL", u"", u"", u"RAW", {u"A B", u"C"},
        2};
    DriverRecord d2;
    ASSERT_TRUE(ParseDriver(FormatDriver(d), &d2));
    EXPECT_EQ(d2.dependentFiles, d.dependentFiles);
    EXPECT_EQ(d2.helpFile, u"");
    EXPECT_EQ(d2.version, 2u);

    // 70000 and 128000 do not fit in 16 bits, so a narrower field or parse would show here.
    std::vector<FormRecord> forms{{u"Kel 1", 2, 70000, 128000, 0, 0, 70000, 128000}, {u"X", 0, 1, 2, 0, 0, 1, 2}};
    std::vector<FormRecord> forms2;
    ASSERT_TRUE(ParseForms(FormatForms(forms), &forms2));
    ASSERT_EQ(forms2.size(), 2u);
    EXPECT_EQ(forms2[0].name, u"Kel 1");
    EXPECT_EQ(forms2[1].cy, 2);
    // forms2 still holds the two forms read above, so an empty result proves that parsing replaces
    // the list and does not append to it.
    ASSERT_TRUE(ParseForms(FormatForms({}), &forms2));
    EXPECT_TRUE(forms2.empty());

    // The status ends in a blank, which must survive the trip; a parser or writer that trims line
    // ends would lose it.
    JobRecord j{7, u"P", u"doc", u"A4 not loaded in tray ", {}};
    JobRecord j2;
    ASSERT_TRUE(ParseJob(FormatJob(j), &j2));
    EXPECT_EQ(j2.status, j.status);
    EXPECT_TRUE(j2.devmode.empty());
    DWORD next = 0;
    ASSERT_TRUE(ParseCounter(FormatCounter(12), &next));
    EXPECT_EQ(next, 12u);
}

TEST(SpoolntStore, TextsTheWriterNeverWritesAreRefused)
{
    const std::string good = FormatPrinter({u"P", u"C:\\P", u"Fix", u"WinPrint", u"RAW", 0, {}});
    // Changes the first match only. If the writer's wording changes and `from` is no longer found,
    // std::string::replace throws out_of_range, so a case cannot quietly test the unchanged text.
    auto replace = [&](const std::string& from, const std::string& to) {
        std::string t = good;
        t.replace(t.find(from), from.size(), to);
        return t;
    };
    // Numbers have one spelling, decimal without sign or leading zero: "00" and "0x80" are refused
    // although their values would fit, and 99999999999 is refused because it exceeds the DWORD
    // maximum of 4294967295.
    const std::string cases[] = {
        "",
        "garbage\n",
        good.substr(0, good.size() - 1),          // no final line end
        good.substr(0, good.find("attributes")),  // fields missing
        good + "name Q\n",                        // a field twice
        good + "colour red\n",                    // a field of no record
        replace("quorvel-spooler printer 1", "quorvel-spooler driver 1"),
        replace("quorvel-spooler printer 1", "quorvel-spooler printer 2"),
        replace("attributes 0", "attributes -1"),
        replace("attributes 0", "attributes 0x80"),
        replace("attributes 0", "attributes 99999999999"),
        replace("attributes 0", "attributes 00"),
        replace("name P", "name "),     // an empty name
        replace("name P", "name P%4"),  // a cut escape
        replace("name P", "name P%GG"),
        replace("name P", "name P Q"),  // a blank inside a value
        replace("name P", "name P\r"),
        replace("name P", "name P\xC3\xA9"),  // bytes the writer escapes
        replace("devmode", "devmode ABC"),    // odd hex
        replace("devmode", "devmode XY"),
        replace("\nport", "\n\nport"),  // an empty line
    };
    for (const std::string& text : cases) {
        PrinterRecord r;
        EXPECT_FALSE(ParsePrinter(text, &r)) << text;
    }
    std::vector<FormRecord> forms;
    // A form line needs a name and seven numbers. In turn these have six numbers, a negative last
    // number, an unknown keyword and an empty name.
    for (const char* text :
         {"quorvel-spooler forms 1\nform A 0 1 1 0 0 1\n", "quorvel-spooler forms 1\nform A 0 1 1 0 0 1 -1\n",
          "quorvel-spooler forms 1\nshape A 0 1 1 0 0 1 1\n", "quorvel-spooler forms 1\nform  0 1 1 0 0 1 1\n"})
        EXPECT_FALSE(ParseForms(text, &forms)) << text;
    DWORD next;
    EXPECT_FALSE(ParseCounter("quorvel-spooler jobids 1\nnext 0\n", &next));
    JobRecord job;
    EXPECT_FALSE(ParseJob("quorvel-spooler job 1\nid 0\nprinter P\ndocument d\nstatus\ndevmode\n", &job));
    // Differs from the refused text above only in its id, so the zero id is what was refused; it
    // also shows that a bare "status" or "devmode" line is a valid empty value.
    EXPECT_TRUE(ParseJob("quorvel-spooler job 1\nid 3\nprinter P\ndocument d\nstatus\ndevmode\n", &job));
}

TEST(SpoolntStore, FileKeysAreOneSafeComponentWithoutCase)
{
    EXPECT_EQ(FileKey(u"Laser 1"), FileKey(u"LASER 1"));
    EXPECT_EQ(FileKey(u"\u00c9"), FileKey(u"\u00e9"));
    // The allowed set has no dot, slash, backslash or colon, so no key can step to a parent folder
    // or name a path of several parts.
    for (const char16_t* name : {u"..", u"a/b", u"a\\b", u"x:y", u"a.b", u"\u4e2d"}) {
        std::string key = FileKey(name);
        EXPECT_EQ(key.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_-%ABCDEF"), std::string::npos) << key;
    }
    EXPECT_TRUE(SameName(u"WinPrint", u"WINPRINT"));
    // A name that is only the beginning of another must not match it.
    EXPECT_FALSE(SameName(u"WinPrint", u"WinPrin"));
}

TEST(SpoolntStore, FilesAreSavedWholeOrNotAtAll)
{
    quorvel::testing::TempDir dir("spoolnt-store");
    ::setenv("QUORVEL_ROOT", dir.Text().c_str(), 1);
    const std::filesystem::path file = dir.Path() / "forms.txt";
    // Puts a complete old text in place first, so that a failed save has something to preserve.
    ASSERT_EQ(WriteFile(file, "old forms\n"), DWORD(ERROR_SUCCESS));
    quorvel::testing::ExpectSaveWholeUnderFaults([&] { return WriteFile(file, "new forms\n") == ERROR_SUCCESS; }, file,
                                                 "old forms\n", "new forms\n");
}

}  // namespace

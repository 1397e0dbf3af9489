// The resident fonts: their records in both libraries, the records against
// their source fonts, the loading at enable, the engine's queries, and the
// substitution of resident fonts for TrueType faces.
#include <quorvel/gdi/engine.h>
#include <quorvel/gdi/resources.h>

#include "devfonts.h"
#include "render_fixture.h"
#include "text_fixture.h"
#include "text.h"

#include <cmath>
#include <map>
#include <regex>
#include <set>

namespace {

using namespace render_test;
using namespace text_test;
using quorvel::driver::render::DeviceFontResource;

// These paths come in as macros. kQres is run as a command, and kKelduin is the second library
// held against kDriver. The table's name is joined by literal concatenation, so RENDER_SOURCE_DATA
// has to expand to a string literal.
const std::string kQres = QRES_PATH;
const std::string kKelduin = KELDUIN_PATH;
const std::string kTable = RENDER_SOURCE_DATA "/devfonts.tsv";
// A library copy with one record's bytes changed.
struct Patch {
    // The resource id of a record of type 258, the number the check tool prints after "record".
    int id;
    size_t offset;  // within the record, or within its IFIMETRICS
    // Four bytes are written whatever the width of the field at offset, so a narrower field takes
    // the bytes after it along.
    DWORD value;
    bool inMetrics = false;
};
// Returns false, with nothing written to the new path, when the resource section can't be read or
// a patch names a record that is not there. Callers wrap it in ASSERT_TRUE, so a missing copy is
// not mistaken for a result of the driver or the check.
bool PatchedCopy(const std::string& from, const std::string& to, const std::vector<Patch>& patches)
{
    std::string bytes = ReadText(from);
    // image and section point into bytes itself. They stay valid through the loop because the
    // patches overwrite in place and never resize the string.
    const auto* image = reinterpret_cast<const BYTE*>(bytes.data());
    const BYTE* section = nullptr;
    size_t size = 0;
    std::vector<quorvel::gdi::ResourceEntry> entries;
    std::string why;
    if (!quorvel::gdi::FindResourceSection(image, bytes.size(), &section, &size, &why) ||
        !quorvel::gdi::ReadResources(section, size, &entries, &why))
        return false;
    for (const Patch& p : patches) {
        const quorvel::gdi::ResourceEntry* e = quorvel::gdi::FindResourceEntry(entries, 258, WORD(p.id));
        if (!e) return false;
        DWORD ifiOffset = 0;
        // The offset of the metrics is read from the current bytes, so a patch of ifiOffset would
        // move a later inMetrics patch of the same record. memcpy spares the code any assumption
        // about the record's alignment in the file.
        std::memcpy(&ifiOffset, section + e->offset + offsetof(DeviceFontResource, ifiOffset), 4);
        // Entry offsets count from the section and the write counts from the file, hence section -
        // image. For the em of record 53 the sum is section start + record offset + ifiOffset +
        // offset of fwdUnitsPerEm.
        const size_t at = size_t(section - image) + e->offset + (p.inMetrics ? ifiOffset : 0) + p.offset;
        std::memcpy(bytes.data() + at, &p.value, 4);
    }
    WriteText(to, bytes);
    return true;
}

// ---- The records in the libraries -------------------------------------------------

TEST(DevfontRecords, BothLibrariesCarryTheEighty)
{
    Folder f;
    for (const std::string& lib : {kDriver, kKelduin}) {
        const Ran list = f.Run({kQres, "list", lib});
        ASSERT_EQ(list.code, 0) << list.err;
        std::vector<std::string> want;
        // The trailing blank belongs to the expected text: the lines found are cut just before
        // "size", which leaves the blank in front of it.
        for (int id = 1; id <= 80; ++id) want.push_back("type 258 id " + std::to_string(id) + " language 1033 ");
        std::vector<std::string> got;
        for (const std::string& line : Lines(list.out))
            if (line.rfind("type 258 ", 0) == 0) got.push_back(line.substr(0, line.find("size")));
        // Whole vectors are compared, so a missing, repeated, extra or misplaced record fails as
        // well as a wrong language.
        EXPECT_EQ(got, want) << lib;
        const Ran check = f.Run({kDevfonts, "check", lib});
        EXPECT_EQ(check.code, 0) << lib << "\n" << check.out << check.err;
        EXPECT_TRUE(Has(check.out, "ok: 80 records"));
    }
    // Both carry the same bytes.
    EXPECT_EQ(f.Run({kDevfonts, "dump", kDriver}).out, f.Run({kDevfonts, "dump", kKelduin}).out);
}

// Damages a few fields at a time and demands that the check names exactly the records touched: a
// damaged record passed over and an intact one reported both fail.
TEST(DevfontRecords, CheckNamesEachDamagedRecord)
{
    Folder f;
    struct Case {
        const char* name;
        std::vector<Patch> patches;
        std::vector<int> named;
    };
    // The last case gives record 53, an Arial of em 2048, the em 8782 that belongs to Corvale. The
    // number is a plausible em in itself, so the check has to know what this record should hold.
    const Case cases[] = {
        {"size field", {{5, offsetof(DeviceFontResource, size), 4000}}, {5}},
        {"name offset 600", {{12, offsetof(DeviceFontResource, nameOffset), 600}}, {12}},
        {"kerning pairs", {{70, offsetof(DeviceFontResource, kernCount), 1}}, {70}},
        {"flags", {{1, offsetof(DeviceFontResource, flags), 2}}, {1}},
        {"two at once",
         {{33, offsetof(DeviceFontResource, size), 1}, {80, offsetof(DeviceFontResource, ifiOffset), 700}},
         {33, 80}},
        {"em of a scalable record", {{53, offsetof(IFIMETRICS, fwdUnitsPerEm), 8782, true}}, {53}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string copy = f / "libkelrast.so";
        // Each case starts again from kDriver and overwrites the same copy, so damage does not add
        // up from case to case.
        ASSERT_TRUE(PatchedCopy(kDriver, copy, c.patches));
        const Ran r = f.Run({kDevfonts, "check", copy});
        EXPECT_EQ(r.code, 1) << r.out << r.err;
        // A set, because one damaged field may draw several messages about the same record; only
        // which records are named matters. Lines without the "record N: " head are passed over.
        std::set<int> named;
        const std::regex line("^record ([0-9]+): ");
        for (const std::string& l : Lines(r.out)) {
            std::smatch m;
            if (std::regex_search(l, m, line)) named.insert(std::stoi(m[1]));
        }
        EXPECT_EQ(named, std::set<int>(c.named.begin(), c.named.end())) << r.out;
    }
}

// ---- The records against their sources ------------------------------------------------

TEST(DevfontData, AgreesWithTheSourceFonts)
{
    Folder f;
    const Ran expected = f.Run({Python(), kFontScripts + "/devfont_sources.py", kTable});
    ASSERT_EQ(expected.code, 0) << expected.err;
    const Ran dump = f.Run({kDevfonts, "dump", kDriver});
    ASSERT_EQ(dump.code, 0) << dump.err;

    // The dump: widths by record and code, the two extents. The patterns are made once: some
    // twenty thousand lines pass them.
    const std::regex recordLine("^record ([0-9]+) "), widthsLine("^  widths ([0-9]+):(.*)$"),
        extentLine("^  ifi (fwdWin(Ascender|Descender)) (-?[0-9]+)$"),
        sourceRecord("^record ([0-9]+) asc (\\S+) desc (\\S+)$"), sourceWidth("^width ([0-9]+) ([0-9]+) (\\S+)$");
    // Filled in the order of the dump, so a width's place in the vector is its character code. The
    // code printed in front of each row is matched but not used, which relies on the rows coming
    // in ascending order.
    std::map<int, std::vector<long>> widths;
    std::map<std::pair<int, std::string>, long> fields;
    // The record of the last header line seen. Width and extent lines carry no record number of
    // their own and are filed under it.
    int record = 0;
    for (const std::string& line : Lines(dump.out)) {
        std::smatch m;
        if (std::regex_search(line, m, recordLine)) {
            record = std::stoi(m[1]);
        } else if (std::regex_search(line, m, widthsLine)) {
            std::istringstream in(m[2].str());
            for (long w; in >> w;) widths[record].push_back(w);
        } else if (std::regex_search(line, m, extentLine)) {
            // The pattern nests two groups: m[1] is the whole field name, m[2] just "Ascender" or
            // "Descender", and so the number is m[3].
            fields[{record, m[1]}] = std::stol(m[3]);
        }
    }
    ASSERT_EQ(widths.size(), 80u);
    size_t widthsCompared = 0, recordsCompared = 0;
    for (const std::string& line : Lines(expected.out)) {
        std::smatch m;
        if (std::regex_search(line, m, sourceRecord)) {
            const int id = std::stoi(m[1]);
            // The source values may have fractions while the records hold whole units, so a
            // difference of up to one unit passes. A field missing from the dump reads as 0
            // through operator[] and fails against any extent larger than one unit.
            EXPECT_LE(std::fabs(fields[{id, "fwdWinAscender"}] - std::stod(m[2])), 1.0) << "record " << id;
            EXPECT_LE(std::fabs(fields[{id, "fwdWinDescender"}] - std::stod(m[3])), 1.0) << "record " << id;
            ++recordsCompared;
        } else if (std::regex_search(line, m, sourceWidth)) {
            const int id = std::stoi(m[1]), code = std::stoi(m[2]);
            // Has to stop the test rather than just report: operator[] makes an empty vector for
            // an unknown record, and the next line would index into it.
            ASSERT_EQ(widths[id].size(), 256u);
            EXPECT_LE(std::fabs(widths[id][size_t(code)] - std::stod(m[3])), 1.0)
                << "record " << id << " code " << code;
            ++widthsCompared;
        }
    }
    // The comparisons above run only for lines that match. Without the two counts, a script that
    // printed nothing, or printed in another format, would pass.
    EXPECT_EQ(recordsCompared, 80u);
    EXPECT_GT(widthsCompared, 50u * 200u);  // every variable-pitch Latin record, most of its codes
}

// ---- Enabling and the queries through gdihost ---------------------------------------------

class DevfontHost : public ::testing::Test {
protected:
    std::string Rfont() { return folder.Description("RFONT.PPD"); }

    // Reads the flags straight from the bytes of the default DEVMODE. Tests use it to clear one
    // bit and leave the other defaults as they are.
    DWORD DefaultFlags(const std::string& description)
    {
        const std::string dm = ReadText(folder.DefaultDevmode(description));
        // Bytes 68 and 69 are dmSize of a DEVMODEW, low byte first; the driver's private part
        // starts right after that many bytes, and its flags lie 8 bytes in. Bytes DC 00 would give
        // 220, so the flags would be read at 228. The BYTE casts keep a char of 0x80 or more from
        // being extended as a negative number.
        const size_t priv = size_t(BYTE(dm[68]) | BYTE(dm[69]) << 8) + 8;
        DWORD v = 0;
        std::memcpy(&v, dm.data() + priv, 4);
        return v;
    }
    std::string Devmode(const std::string& description, std::vector<std::string> edits, const std::string& name)
    {
        return folder.Devmode(description, edits, name);
    }
    std::string AtResolution(const std::string& description, int dpi)
    {
        // A DEVMODE member counts only when its bit in dmFields is set, so the print quality bit
        // is added to the default bits along with the value. Setting dmPrintQuality alone would
        // leave the default resolution in force.
        const DWORD fields = folder.DefaultFields(description) | quorvel::driver::description::DM_PRINTQUALITY;
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%X", unsigned(fields));
        return Devmode(description, {std::string("dmFields=") + hex, "dmPrintQuality=" + std::to_string(dpi)},
                       "r" + std::to_string(dpi) + ".dm");
    }
    Ran Enable(const std::string& description, const std::string& devmode, std::vector<std::string> more,
               const std::string& driver = kDriver)
    {
        std::vector<std::string> args = {kGdiHost,    "enable", "--driver", driver,
                                         "--printer", "P",      "--ppd",    description};
        // An empty devmode leaves the option out, and the device then starts from the defaults of
        // its description.
        if (!devmode.empty()) args.insert(args.end(), {"--devmode", devmode});
        args.insert(args.end(), more.begin(), more.end());
        return folder.Run(args);
    }
    // The block of one query group in gdihost's output.
    static std::string Query(const std::string& out, int face, int nth = 0)
    {
        // The colon and line break are part of the search text, so that face 1 does not find the
        // block of face 10.
        const std::string head = "query-font " + std::to_string(face) + ":\n";
        size_t at = out.find(head);
        // nth counts from 0 among the blocks of the same face, in the order of the command line.
        // When there are too few, the search ends at npos and the caller gets an empty string,
        // which fails its checks.
        for (int i = 0; i < nth && at != std::string::npos; ++i) at = out.find(head, at + 1);
        if (at == std::string::npos) return {};
        // The block ends at the next query or at the pool report, whichever comes first. npos is
        // the largest size_t, so min ignores the one that is absent, and with neither present
        // substr runs to the end.
        const size_t end = std::min(out.find("query-font ", at + head.size()), out.find("pool:", at));
        return out.substr(at, end - at);
    }
    static long Value(const std::string& block, const std::string& field)
    {
        std::smatch m;
        // A missing field gives a number that no test expects, so the comparison fails with a
        // readable value instead of stol throwing. The word boundary keeps a name from matching
        // the tail of a longer one; of several numbers after a field, the first is returned.
        if (!std::regex_search(block, m, std::regex("\\b" + field + " (-?[0-9]+)"))) return -999999;
        return std::stol(m[1]);
    }

    Folder folder;
};

TEST_F(DevfontHost, DeviceFontsFollowTheFlagAndTheStream)
{
    const std::string rfont = Rfont();
    // The flag has to be on by default, or the "flag clear" case below would show nothing.
    ASSERT_TRUE(DefaultFlags(rfont) & quorvel::driver::render::kPrivDeviceFonts);
    const Ran on = Enable(rfont, "", {"--print-devinfo", "--print-fonts"});
    ASSERT_EQ(on.code, 0) << on.err;
    EXPECT_TRUE(Has(on.out, "cFonts 10\n")) << on.out;
    EXPECT_TRUE(Has(on.out, "face \"Corvale\""));
    EXPECT_TRUE(Has(on.out, "lfAnsiVarFont: height -83, width 0, weight 400, charset 0, pitch 0x22, face \"Arial\""));
    // The description's order: its second Corvale and Helvetica are not fonts of the device.
    const std::vector<std::string> faces = {"Corvale",        "Corvale Bold",    "Corvale Italic", "Arial",
                                            "Arial Bold",     "Times New Roman", "Ovin",           "Symbol",
                                            "LetterGoth16.6", "Corvale12"};
    for (size_t i = 0; i < faces.size(); ++i) {
        const std::string head = "face " + std::to_string(i + 1) + ": ";
        const size_t at = on.out.find(head);
        ASSERT_NE(at, std::string::npos) << head;
        // The 8 skips the two blanks and the text up to the opening quote. One character more than
        // the name is compared, the closing quote, so "Corvale Bold" can't pass for "Corvale".
        EXPECT_EQ(on.out.substr(on.out.find("  face \"", at) + 8, faces[i].size() + 1), faces[i] + "\"");
    }
    EXPECT_EQ(CountOf(on.out, "glyph set: 256 glyphs"), 10u);
    EXPECT_TRUE(Has(on.out, "pool: no live blocks"));

    // Printer data that names a non-1252 machine, or a host-based printer.
    std::string record(108, '\0');
    record[0] = char(0x0A), record[1] = char(0x04), record[2] = 108, record[4] = 4;
    WriteText(folder / "pd.bin", record);
    const std::string rhbp = folder.Description("RHBP.PPD");
    // With the flag set here too, the zero font count of this printer can only come from its being
    // host-based.
    ASSERT_TRUE(DefaultFlags(rhbp) & quorvel::driver::render::kPrivDeviceFonts);
    struct Case {
        const char* name;
        std::string description, devmode;
        bool notCp1252;
    };
    // One cause at a time: each case differs from a device with fonts in a single respect, and all
    // three must end at the same empty font list.
    const Case cases[] = {
        {"flag clear", rfont,
         Devmode(rfont, {"Flags=" + std::to_string(DefaultFlags(rfont) & ~quorvel::driver::render::kPrivDeviceFonts)},
                 "off.dm"),
         false},
        {"not code page 1252", rfont, "", true},
        {"host-based", rhbp, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Ran set = folder.Run({kGdiHost, "printer-data", "P", c.notCp1252 ? "set" : "delete", "PrinterData",
                                    "binary", "@" + (folder / "pd.bin")});
        // Only the set has to succeed. In the other cases the delete just makes sure that no
        // printer data is left, and it may find nothing to remove.
        if (c.notCp1252) {
            ASSERT_EQ(set.code, 0) << set.err;
        }
        const Ran off = Enable(c.description, c.devmode, {"--print-devinfo", "--print-fonts"});
        // Having no device fonts is no error: the device is still enabled, unlike one whose
        // records are wanted but can't be loaded.
        ASSERT_EQ(off.code, 0) << off.err;
        EXPECT_TRUE(Has(off.out, "cFonts 0\n")) << off.out;
        EXPECT_TRUE(Has(off.out, "device fonts: 0\n"));
        EXPECT_TRUE(
            Has(off.out, "lfAnsiVarFont: height 0, width 0, weight 400, charset 134, pitch 0x22, face \"System\""));
        // Printer data is removed again so that the next case starts without it.
        folder.Run({kGdiHost, "printer-data", "P", "delete", "PrinterData"});
    }
}

TEST_F(DevfontHost, MissingRecordsRefuseTheDevice)
{
    const std::string rfont = Rfont();
    const std::string bare = folder / "bare.so";
    fs::copy_file(kDriver, bare);
    // Takes the resource section out of the copy in place, leaving the code. The library can still
    // be loaded and DrvEnablePDEV still runs, but it finds no record.
    const Ran strip = folder.Run({"objcopy", "--remove-section", ".winres", bare});
    ASSERT_EQ(strip.code, 0) << strip.err;
    // A record the description lists that fails the loading's checks.
    const std::string damaged = folder / "damaged.so";
    // The two damaged copies reach different checks: here the record's own size is wrong, in the
    // next one the size is right and an offset inside its metrics points far away.
    ASSERT_TRUE(PatchedCopy(kDriver, damaged, {{57, offsetof(DeviceFontResource, size), 10}}));
    const std::string badName = folder / "badname.so";
    ASSERT_TRUE(PatchedCopy(kDriver, badName, {{77, offsetof(IFIMETRICS, dpwszFaceName), 100000, true}}));
    for (const std::string& lib : {bare, damaged, badName}) {
        SCOPED_TRACE(lib);
        const Ran r = Enable(rfont, "", {}, lib);
        EXPECT_EQ(r.code, 1);
        EXPECT_TRUE(Has(r.out, "DrvEnablePDEV: refused")) << r.out << r.err;
        // A refusal has to give back whatever was allocated before the bad record was met.
        EXPECT_TRUE(Has(r.out, "pool: no live blocks")) << r.out;
    }
    // Without printer fonts the records are not read.
    const std::string off = Devmode(
        rfont, {"Flags=" + std::to_string(DefaultFlags(rfont) & ~quorvel::driver::render::kPrivDeviceFonts)}, "off.dm");
    // Enabling the stripped library with the flag off shows that the refusals above come from
    // reading the records, not from the absence of the section as such.
    EXPECT_TRUE(Has(Enable(rfont, off, {}, bare).out, "DrvEnablePDEV: enabled"));
}

TEST_F(DevfontHost, EveryAllocationFailureFreesEverything)
{
    const std::string rfont = Rfont();
    int refused = 0;
    bool enabled = false;
    // Makes a later allocation fail with each run and stops at the first run that enables the
    // device. The bound of 400 only keeps the loop finite.
    for (int k = 1; k < 400 && !enabled; ++k) {
        const Ran r = Enable(rfont, "", {"--fail-alloc", std::to_string(k)});
        enabled = Has(r.out, "DrvEnablePDEV: enabled");
        if (!enabled) {
            ++refused;
            EXPECT_TRUE(Has(r.out, "DrvEnablePDEV: refused")) << k << "\n" << r.out;
        }
        // Checked for the successful run too: enabling and disabling must leave the pool as empty
        // as a refusal does.
        EXPECT_TRUE(Has(r.out, "pool: no live blocks")) << k << "\n" << r.out;
    }
    // Without this, running into the bound of the loop would look like success.
    EXPECT_TRUE(enabled);
    EXPECT_GT(refused, 3);  // the records' array and the two bitmap copies among them
}

TEST_F(DevfontHost, QueriesAtEachResolution)
{
    const std::string rfont = Rfont();
    struct Case {
        int dpi;
        long factor;  // of a bitmap record's metrics
    };
    // Corvale12 (face 10) is a bitmap record of 300 dpi: em 42, width 25.
    for (const Case c : {Case{300, 1}, Case{600, 2}, Case{1200, 4}}) {
        SCOPED_TRACE(c.dpi);
        // Face 10 is queried twice to catch a rescaling that is applied again at the second query.
        // Faces 0 and 11 lie just outside the valid range of 1 to 10.
        const Ran r = Enable(rfont, AtResolution(rfont, c.dpi),
                             {"--print-fonts", "--query-font", "10", "--query-font", "10", "--query-font", "1",
                              "--query-font", "0", "--query-font", "11"});
        ASSERT_EQ(r.code, 0) << r.err;
        const std::string bitmap = Query(r.out, 10), again = Query(r.out, 10, 1);
        EXPECT_TRUE(Has(bitmap, "DrvQueryFont: in pool, error 0, id 0")) << bitmap;
        EXPECT_TRUE(Has(Query(r.out, 1), "DrvQueryFont: in module, error 0, id 0"));
        // The engine's own look at face 10 is the same record, rescaled.
        const size_t face = r.out.find("face 10: in pool");
        ASSERT_NE(face, std::string::npos);
        // Cut down to the part before the glyph set, so that Value can't pick up a field of the
        // same name from elsewhere in the output.
        const std::string metrics = r.out.substr(face, r.out.find("glyph set", face) - face);
        EXPECT_EQ(Value(metrics, "fwdUnitsPerEm"), 42 * c.factor);
        EXPECT_EQ(Value(metrics, "fwdAveCharWidth"), 25 * c.factor);
        EXPECT_EQ(Value(metrics, "fwdMaxCharInc"), 25 * c.factor);
        EXPECT_EQ(Value(metrics, "fwdWinAscender"), 39 * c.factor);
        EXPECT_EQ(Value(metrics, "fwdWinDescender"), 13 * c.factor);
        EXPECT_TRUE(Has(metrics, "ptlAspect " + std::to_string(c.dpi) + " " + std::to_string(c.dpi))) << metrics;
        // In the order left, top, right, bottom with y upwards, hence the negative bottom. At 600
        // dpi the line reads -14 78 64 -26.
        EXPECT_TRUE(Has(metrics, "rclFontBox " + std::to_string(-7 * c.factor) + " " + std::to_string(39 * c.factor) +
                                     " " + std::to_string(32 * c.factor) + " " + std::to_string(-13 * c.factor)))
            << metrics;
        // Widths in 12.4 at 12 points: 25 x factor units of an em of 42 x factor, the em 12 points.
        const double pixelsPerEm = 12.0 * c.dpi / 72;
        // The length of 4096 font units on the device, in sixteenths of a pixel. At 600 dpi the em
        // is 100 pixels and 84 units: 4096 x 100 / 84 x 16 rounds to 78019.
        const long length = std::lround(4096 * pixelsPerEm / double(42 * c.factor) * 16);
        // Back to one width: 78019 x 50 >> 12 is 952, and adding 8 and clearing the low 4 bits
        // rounds to the nearest whole pixel, 960 or 60 pixels. At 300 dpi the same steps give 480.
        const long width = (((length * 25 * c.factor) >> 12) + 8) & ~15l;
        EXPECT_EQ(Value(bitmap, "widths"), width) << bitmap;
        EXPECT_EQ(Value(again, "widths"), width) << again;
        for (int face : {0, 11}) {
            EXPECT_TRUE(Has(Query(r.out, face), "DrvQueryFont: null, error 87, id 0"));
            EXPECT_TRUE(Has(Query(r.out, face), "DrvQueryFontTree mode 3: null, error 87, id 0"));
        }
    }
}

TEST_F(DevfontHost, QueryModes)
{
    const std::string rfont = Rfont();  // 600 dpi
    // Options after a --query-font belong to that query. Face 1 is asked four times, so its blocks
    // are 0 for mode 2, 1 for mode 3, 2 for mode 3 with a buffer of 100 bytes and 3 for mode 5;
    // face 4 is asked twice, the second time rotated.
    const Ran r = Enable(
        rfont, "", {"--query-font", "1", "--mode",       "2",     "--query-font", "1",
                    "--mode",       "3", "--query-font", "10",    "--mode",       "3",
                    "--query-font", "1", "--mode",       "3",     "--cj",         "100",
                    "--query-font", "4", "--handles",    "65,87", "--query-font", "1",
                    "--mode",       "5", "--query-font", "4",     "--xform",      "0.0980,-0.0566,0.0566,0.0980"});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string kern = Query(r.out, 1, 0), extents = Query(r.out, 1, 1), bitmapExtents = Query(r.out, 10),
                      small = Query(r.out, 1, 2), other = Query(r.out, 1, 3);
    EXPECT_TRUE(Has(kern, "DrvQueryFontTree mode 2: null, error 0")) << kern;
    // Maximum extents of Corvale at 12 points, 100 pixels to the em of 8782: the descender
    // 2637 units, with 180 more for a scalable font, none for a bitmap one.
    EXPECT_TRUE(Has(extents, "DrvQueryFontData mode 3 handle 65: 124, error 0")) << extents;
    // The 1600 is 100 pixels to the em in sixteenths. 2817 x 1600 / 8782 is 513 in whole numbers,
    // which rounds to 512 or 32 pixels; without the 180 units it would be 480.
    EXPECT_EQ(Value(extents, "fxMaxDescender"), ((2637 + 180) * 1600 / 8782 + 8) & ~15l) << extents;
    // The ascender has no such addition: 7311 x 1600 / 8782 is 1331, rounded to 1328 or 83 pixels.
    EXPECT_EQ(Value(extents, "fxMaxAscender"), (7311 * 1600 / 8782 + 8) & ~15l);
    EXPECT_EQ(Value(extents, "cxMax"), 60);
    EXPECT_EQ(Value(extents, "lD"), 60);
    EXPECT_TRUE(Has(extents, "pteBase 1 0")) << extents;
    EXPECT_TRUE(Has(extents, "pteSide 0 -1"));
    EXPECT_TRUE(Has(extents, "ptlUnderline1 0 19"));
    // Face 10 at 600 dpi has a descender of 26 in an em of 84: 495, rounded to 496 or 31 pixels.
    EXPECT_EQ(Value(bitmapExtents, "fxMaxDescender"), (26 * 1600 / 84 + 8) & ~15l) << bitmapExtents;
    // A buffer shorter than the 124 bytes of the structure is turned down whole; the next check
    // makes sure that no part of it was filled.
    EXPECT_TRUE(Has(small, "DrvQueryFontData mode 3 handle 65: -1, error 87")) << small;
    EXPECT_TRUE(Has(small, "FD_DEVICEMETRICS written: nothing")) << small;
    // Advance widths of A and W of Arial (em 2048): ((L x w) >> 12) + 8, the low 4 bits cleared.
    const std::string arial = Query(r.out, 4, 0);
    const Ran dump = folder.Run({kDevfonts, "dump", kDriver});
    // Reads a width from the dump, whose rows hold 16 codes and are labelled with the first. For
    // code 87 that is row 80, where the eighth number is read; for 65 it is row 64 and the second.
    auto width = [&](int id, int code) {
        // The blank after the number keeps record 5 from matching record 53. The row is searched
        // from here on, so the first one found belongs to this record.
        const size_t at = dump.out.find("record " + std::to_string(id) + " ");
        const size_t line = dump.out.find("  widths " + std::to_string(code / 16 * 16) + ":", at);
        std::istringstream in(dump.out.substr(dump.out.find(':', line) + 1));
        long w = 0;
        for (int i = 0; i <= code % 16; ++i) in >> w;
        return w;
    };
    // Comes to exactly 3200. A width of 1366 units would then give 1067 after the shift and 1072
    // after rounding, 67 pixels.
    const long length = std::lround(4096.0 * 100 / 2048 * 16);  // (4096, 0) through the transform, in 28.4
    const std::string want = "widths " + std::to_string((((length * width(53, 65)) >> 12) + 8) & ~15l) + " " +
                             std::to_string((((length * width(53, 87)) >> 12) + 8) & ~15l);
    EXPECT_TRUE(Has(arial, want)) << arial << want;
    EXPECT_TRUE(Has(other, "DrvQueryFontTree mode 5: null, error 87")) << other;
    EXPECT_TRUE(Has(other, "DrvQueryFontData mode 5 handle 65: -1")) << other;
    EXPECT_TRUE(Has(other, "DrvQueryAdvanceWidths mode 5: FALSE, error 87")) << other;
    // A rotated font: the advance along its baseline, ptqD turned with it.
    const std::string turned = Query(r.out, 4, 1);
    const long fxD = Value(turned, "fxD");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(turned, m, std::regex("ptqD (-?[0-9]+) (-?[0-9]+)"))) << turned;
    const long x = std::stol(m[1]), y = std::stol(m[2]);
    EXPECT_GT(x, 0);
    EXPECT_LT(y, 0);  // device y runs down: the baseline climbs
    // The turned advance must keep its length: the hypotenuse of its two parts is held against
    // fxD, with some room for the rounding of each.
    EXPECT_NEAR(std::hypot(double(x), double(y)), double(fxD), 24.0) << turned;
    // The slope is that of the transform, 0.0566 / 0.0980 or about 0.578, an angle of close to 30
    // degrees.
    EXPECT_NEAR(double(-y) / double(x), 0.0566 / 0.0980, 0.05) << turned;
}

TEST_F(DevfontHost, TwoDevicesAtOnce)
{
    // RFONT at 600 dpi and a copy at 300: each its own copy of the bitmap face, the shared records untouched.
    const std::string rfont = Rfont();
    std::string low = ReadText(rfont);
    const size_t at = low.find("*DefaultResolution: 600dpi");
    ASSERT_NE(at, std::string::npos);
    // 26 is the length of the text searched for, so exactly that entry is replaced.
    low.replace(at, 26, "*DefaultResolution: 300dpi");
    WriteText(folder / "RFONT300.PPD", low);
    const std::string doc = folder / "fonts.page";
    WriteText(doc,
              "page\ntext-device 10 12 100 200 \"Corvale twelve\"\ntext-device 4 12 100 400 \"Arial\"\n"
              "page\ntext-device 10 10 100 200 \"again\"\ntext-device 4 14 100 400 \"Arial\"\n");
    auto render = [&](const std::string& ppd, const std::string& out, std::vector<std::string> more) {
        std::vector<std::string> args = {kGdiHost, "render", "--driver", kDriver, "--printer", "P",
                                         "--ppd",  ppd,      "--doc",    doc,     "-o",        out};
        args.insert(args.end(), more.begin(), more.end());
        return folder.Run(args);
    };
    // Each description is first rendered alone; these two outputs are the reference for the
    // parallel runs.
    const Ran a = render(rfont, folder / "a.prn", {}), b = render(folder / "RFONT300.PPD", folder / "b.prn", {});
    ASSERT_EQ(a.code, 0) << a.out << a.err;
    ASSERT_EQ(b.code, 0) << b.out << b.err;
    // The text stands in the output as characters, so a resident font was really used. Were it
    // drawn as graphics, the comparison below would say nothing about the device fonts.
    ASSERT_TRUE(Has(ReadText(folder / "a.prn"), "Corvale twelve"));
    // Repeated because interference between the two devices would depend on timing and might not
    // show in one run.
    for (int round = 0; round < 3; ++round) {
        const Ran both =
            render(rfont, folder / "pa.prn", {"--parallel", doc, folder / "pb.prn", "--ppd2", folder / "RFONT300.PPD"});
        ASSERT_EQ(both.code, 0) << both.out << both.err;
        EXPECT_EQ(ReadText(folder / "pa.prn"), ReadText(folder / "a.prn")) << round;
        EXPECT_EQ(ReadText(folder / "pb.prn"), ReadText(folder / "b.prn")) << round;
    }
}

// ---- Rig tests on the object library --------------------------------------------------

class DevfontRig : public RootedTest {};

TEST_F(DevfontRig, CopiesBelongToTheirDeviceAndSharedRecordsStayUnwritten)
{
    const std::string rfont = folder.Description("RFONT.PPD");
    Rig rig(rfont);
    ASSERT_TRUE(rig.Enable());
    // Held in a named variable so that it lasts until the end of the test; a bare temporary would
    // end with this line.
    auto scope = rig.Scope();
    quorvel::driver::render::DeviceState* s = rig.state;
    ASSERT_EQ(s->DeviceFontCount, 10);
    // Bitmap faces are copies on the block list, scalable ones the module's bytes.
    auto* corvale = quorvel::driver::render::DeviceFontOf(s, 1);
    ULONG size = 0;
    // Equal addresses prove that face 1 is the module's record itself, number 13, and not a copy
    // with the same contents.
    EXPECT_EQ(static_cast<void*>(corvale), EngFindResource(s->driverModule, 13, 258, &size));
    auto* corvale12 = quorvel::driver::render::DeviceFontOf(s, 10);
    // This call also leaves the size of record 77 in size, which the snapshots below use as the
    // length of the copy.
    EXPECT_NE(static_cast<void*>(corvale12), EngFindResource(s->driverModule, 77, 258, &size));
    EXPECT_EQ(quorvel::gdi::MemoryKind(corvale12), "in pool");

    IFIMETRICS* first = quorvel::driver::render::DrvQueryFont(rig.Pdev(), 0, 10, nullptr);
    ASSERT_NE(first, nullptr);
    // Taken after the first query, so it holds the rescaled copy. A second query that scaled again
    // would take the em from 84 to 168 and change these bytes.
    const std::vector<BYTE> once(reinterpret_cast<BYTE*>(corvale12), reinterpret_cast<BYTE*>(corvale12) + size);
    EXPECT_EQ(first->ptlAspect.x, 600);
    EXPECT_EQ(first->fwdUnitsPerEm, 84);
    EXPECT_EQ(corvale12->widths['A'], 50);
    // Starts at a value the query must overwrite, so the 0 expected below can't be left over.
    ULONG_PTR id = 7;
    EXPECT_EQ(quorvel::driver::render::DrvQueryFont(rig.Pdev(), 0, 10, &id), first);
    EXPECT_EQ(id, 0u);
    EXPECT_EQ(std::vector<BYTE>(reinterpret_cast<BYTE*>(corvale12), reinterpret_cast<BYTE*>(corvale12) + size), once);
    // A scalable record is never rescaled.
    IFIMETRICS* scalable = quorvel::driver::render::DrvQueryFont(rig.Pdev(), 0, 1, nullptr);
    // Still 300 on a device of 600 dpi: the record is shared by every device that uses the module,
    // so one device must not adapt it to itself.
    EXPECT_EQ(scalable->ptlAspect.x, 300);
    EXPECT_EQ(scalable->fwdUnitsPerEm, 8782);

    // A second device at 300 dpi keeps its own copy at 300 dpi.
    char fields[16];
    std::snprintf(fields, sizeof fields, "0x%X",
                  unsigned(folder.DefaultFields(rfont) | quorvel::driver::description::DM_PRINTQUALITY));
    // Enabled while the first device is still alive, so both use the same module at the same time.
    Rig other(rfont, folder.Devmode(rfont, {std::string("dmFields=") + fields, "dmPrintQuality=300"}), "Other");
    ASSERT_TRUE(other.Enable());
    auto otherScope = other.Scope();
    IFIMETRICS* low = quorvel::driver::render::DrvQueryFont(other.Pdev(), 0, 10, nullptr);
    ASSERT_NE(low, nullptr);
    EXPECT_NE(low, first);
    EXPECT_EQ(low->ptlAspect.x, 300);
    EXPECT_EQ(low->fwdUnitsPerEm, 42);
    // Checked again after the second device's query: its copy at 300 dpi has not touched the one
    // at 600.
    EXPECT_EQ(first->fwdUnitsPerEm, 84);
}

TEST_F(DevfontRig, QueriesWithoutTheirBuffers)
{
    const std::string rfont = folder.Description("RFONT.PPD");
    Rig rig(rfont);
    ASSERT_TRUE(rig.Enable());
    auto scope = rig.Scope();
    // The queries read a font object's face and transform alone: a TrueType realisation named as face 1.
    quorvel::gdi::FontSetup setup;
    setup.file = std::make_shared<const std::string>(ReadText(Copy("CourierNew.ttf")));
    std::string why;
    quorvel::gdi::FontPtr font = quorvel::gdi::MakeFont(setup, nullptr, &why);
    ASSERT_TRUE(font) << why;
    // Set by hand, because the font was made from a file and would not name a face of the device
    // by itself.
    font->iFace = 1;
    EXPECT_EQ(
        quorvel::driver::render::DrvQueryFontData(rig.Pdev(), font.get(), QFD_GLYPHANDBITMAP, 'A', nullptr, nullptr, 0),
        0);
    // With no buffer the call answers with the number of bytes it needs, the same 124 that a full
    // query returns.
    EXPECT_EQ(quorvel::driver::render::DrvQueryFontData(rig.Pdev(), font.get(), QFD_MAXEXTENTS, 0, nullptr, nullptr, 0),
              124);
    EXPECT_TRUE(
        quorvel::driver::render::DrvQueryAdvanceWidths(rig.Pdev(), font.get(), QAW_GETWIDTHS, nullptr, nullptr, 0));
    EXPECT_EQ(quorvel::driver::render::DrvGetGlyphMode(rig.Pdev(), font.get()), ULONG(FO_GLYPHBITS));
    // A font object of a face the device does not have.
    font->iFace = 11;
    // Cleared first, so that the 87 below must have been set by the failing call.
    EngSetLastError(0);
    EXPECT_EQ(
        quorvel::driver::render::DrvQueryFontData(rig.Pdev(), font.get(), QFD_GLYPHANDBITMAP, 'A', nullptr, nullptr, 0),
        -1);
    EXPECT_EQ(EngGetLastError(), 87u);
    font->iFace = 1;
}

// ---- Substitution and vector lengths -------------------------------------------------------

TEST_F(DevfontRig, SubstitutionOfTrueTypeFaces)
{
    const std::string rfont = folder.Description("RFONT.PPD");
    Rig rig(rfont);
    ASSERT_TRUE(rig.Enable());
    auto scope = rig.Scope();
    struct Case {
        const char* file;
        LONG face;  // of RFONT's font list; 0 for none
    };
    // Face numbers count from 1 in the device's font list: 1 is Corvale, 2 Corvale Bold, 4 Arial,
    // 6 Times New Roman and 7 Ovin. CG Omega has an entry in the substitution table, as checked
    // below, but its resident name is not among RFONT's ten fonts, so it gets 0.
    const Case cases[] = {
        {"CourierNew.ttf", 1},
        {"CourierNewBold.ttf", 2},
        {"CourierNewBoldLower.ttf", 2},
        {"CourierNewBoldUpper.ttf", 2},
        {"TimesNewRoman.ttf", 6},
        {"MSSansSerif.ttf", 7},
        {"Arial.ttf", 4},
        {"CGOmega.ttf", 0},
        {"DejaVuCopy.ttf", 0},
        {"LongName.ttf", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        quorvel::gdi::FontSetup setup;
        setup.file = std::make_shared<const std::string>(ReadText(Copy(c.file)));
        // Tells a font file that is missing or empty apart from one that MakeFont turns down.
        ASSERT_FALSE(setup.file->empty());
        std::string why;
        quorvel::gdi::FontPtr font = quorvel::gdi::MakeFont(setup, nullptr, &why);
        ASSERT_TRUE(font) << why;
        EXPECT_EQ(quorvel::driver::render::FindSubstituteDeviceFont(rig.state, font.get()), c.face);
    }
    // The table alone: letter case ignored, the resident name as the description spells it.
    EXPECT_STREQ(quorvel::driver::render::SubstituteFor("courier new bold"), "Corvale-Bold");
    EXPECT_STREQ(quorvel::driver::render::SubstituteFor("ANTIQUE OLIVE ITALIC"), "Antique-Norvale-italic");
    EXPECT_STREQ(quorvel::driver::render::SubstituteFor("w dingbats"), "Wingdings");
    EXPECT_STREQ(quorvel::driver::render::SubstituteFor("CG Omega"), "Pelorma");
    // The whole name has to match. "Courier" is the start of a name the table does hold, and a
    // search by prefix would find it, as it would for the empty name.
    EXPECT_EQ(quorvel::driver::render::SubstituteFor("Courier"), nullptr);
    EXPECT_EQ(quorvel::driver::render::SubstituteFor(""), nullptr);
}

// The length is rounded up, not to the nearest: (1, 1) is 1.41 and must give 2.
TEST(DevfontRules, VectorLength)
{
    struct Case {
        LONG x, y;
        ULONG length;
    };
    // The last two rows test the limits. -2147483648 has no positive counterpart in a LONG, and
    // twice its square is 2^63, one more than a signed 64-bit number holds; the length fits only a
    // ULONG. In the last row the 1 lifts the root just above 2147483647, so it rounds up to
    // 2147483648; a sum of squares kept in a double would lose that 1 and come out one short.
    const Case cases[] = {
        {3, 4, 5},
        {0, -7, 7},
        {-7, 0, 7},
        {1, 1, 2},
        {40000, 30000, 50000},
        {-40000, 30000, 50000},
        {0, 0, 0},
        {5, 12, 13},
        {2, 3, 4},
        {65536, 65536, 92682},
        {-2147483647 - 1, -2147483647 - 1, 3037000500u},
        {2147483647, 1, 2147483648u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(quorvel::driver::render::VectorLength(c.x, c.y), c.length) << c.x << "," << c.y;
}

}  // namespace

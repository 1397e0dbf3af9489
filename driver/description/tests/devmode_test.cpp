// Devmode defaults and the merge of a caller's devmode, step by step.
#include "desc_test_util.h"

#include <quorvel/driver/description/devmode.h>
#include <quorvel/driver/description/queries.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <vector>

using namespace desc_test;

namespace {

std::string ReadAll(const std::string& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Owns the image for the length of a test and frees it in the destructor. Tests refer to a fixture
// by address, since a copy would free the same image twice.
struct Fixture {
    explicit Fixture(const char* file) : image(Build(ReadAll(DataFile(file))))
    {
        SetDefaultDevmode(&defaults, u"Printer", image, false, nullptr);
    }
    ~Fixture() { FreePrinterDescription(image); }
    PrinterDescription* image;
    DriverDevmode defaults;
};

}  // namespace

TEST(DescDevmode, DefaultsFollowTheDescription)
{
    Fixture pcl("QV4100.PPD");
    const DriverDevmode& d = pcl.defaults;
    // These two sizes make up the whole record: 220 public and 552 private bytes, 772 together.
    EXPECT_EQ(d.Word(kDmSpecVersion), 0x401);
    EXPECT_EQ(d.Word(kDmSize), 220);
    EXPECT_EQ(d.Word(kDmDriverExtra), 552);
    EXPECT_EQ(d.PrivWord(kPrivSizeWord), 508);
    EXPECT_EQ(d.PrivDword(kPrivSignature), kPrivateSignature);
    // 1200 dpi listed: print quality left out of the fields; Collate True adds collate.
    EXPECT_EQ(d.Fields(), (0x14713u & ~DWORD(DM_PRINTQUALITY)) | DM_DUPLEX | DM_COLLATE);
    // The word is filled in even though its bit is left out of the fields, so the value and the
    // bit have to be checked apart.
    EXPECT_EQ(d.Word(kDmPrintQuality), 600);
    EXPECT_EQ(d.Word(kDmDefaultSource), 15);  // PrinterCaps bit 3
    EXPECT_EQ(d.PrivWord(kPrivRotation), 270);
    // The four flags add up to 0xA240. Comparing the whole DWORD also fails when an extra bit
    // appears.
    EXPECT_EQ(d.PrivDword(kPrivFlags), 0x2000u | 0x40 | 0x200 | 0x8000);
    EXPECT_EQ(d.PrivWord(kPrivSleepTime), 15);
    EXPECT_EQ(d.PrivByte(kPrivBias), 3);
    EXPECT_EQ(d.PrivByte(kPrivCaps12), 1);
    EXPECT_EQ(d.PrivWord(kPrivErrorPrint), 1);

    // The second description has to differ where the first gives no contrast: no copies bit,
    // colour value 2, and a rotation of 90 instead of 270.
    Fixture host("QV2100H.PPD");
    EXPECT_FALSE(host.defaults.Fields() & DM_COPIES);
    EXPECT_EQ(host.defaults.Word(kDmColor), 2);
    EXPECT_EQ(host.defaults.PrivWord(kPrivRotation), 90);

    DriverDevmode metric;
    // The fourth argument asks for metric defaults: the same image then gives paper size 9, which
    // is A4, and custom unit 0. The device name may be null.
    SetDefaultDevmode(&metric, nullptr, pcl.image, true, nullptr);
    EXPECT_EQ(metric.Word(kDmPaperSize), 9);
    EXPECT_EQ(metric.PrivWord(kPrivCustomUnit), 0);
}

// Each row edits a copy of a description's defaults as the caller's devmode, merges it over a
// second copy, and checks the merged result.
TEST(DescDevmode, MergeSteps)
{
    Fixture pcl("QV4100.PPD");
    Fixture host("QV2100H.PPD");
    // The fixture in a row supplies the image and both copies of the defaults, so a row about a
    // colour or host-based device differs from a PCL row only in this pointer.
    struct Case {
        const char* name;
        Fixture* f;
        std::function<void(DriverDevmode&)> caller;
        std::function<void(const DriverDevmode&)> check;
    };
    auto field = [](DWORD bit, DWORD off, WORD v) {
        // Captures by value because the returned lambda is stored in the table and runs after bit,
        // off and v have gone out of scope.
        return [=](DriverDevmode& c) {
            c.SetFields(c.Fields() | bit);
            c.SetWord(off, v);
        };
    };
    const Case cases[] = {
        {"source taken", &pcl, field(DM_DEFAULTSOURCE, kDmDefaultSource, 4),
         [](auto& d) { EXPECT_EQ(d.Word(kDmDefaultSource), 4); }},
        {"orientation 3 gives 1", &pcl, field(DM_ORIENTATION, kDmOrientation, 3),
         [](auto& d) { EXPECT_EQ(d.Word(kDmOrientation), 1); }},
        {"length and width win", &pcl,
         [](DriverDevmode& c) {
             // The caller starts from the defaults, so DM_PAPERSIZE and DM_FORMNAME are still set
             // beside the two new bits. The row therefore tests which of the competing
             // descriptions of the paper wins.
             c.SetFields(c.Fields() | DM_PAPERLENGTH | DM_PAPERWIDTH);
             // In tenths of a millimetre: 2794 by 2159 is 11 by 8.5 inches.
             c.SetWord(kDmPaperLength, 2794);
             c.SetWord(kDmPaperWidth, 2159);
         },
         [](auto& d) {
             EXPECT_EQ(d.Fields() & (DM_PAPERSIZE | DM_FORMNAME), 0u);
             EXPECT_EQ(d.Word(kDmPaperLength), 2794);
         }},
        {"paper size", &pcl, field(DM_PAPERSIZE, kDmPaperSize, 5),
         [](auto& d) {
             EXPECT_EQ(d.Word(kDmPaperSize), 5);
             // The defaults carry a form name. Its bit has to go once a size number is taken, or
             // the two could name different papers.
             EXPECT_FALSE(d.Fields() & DM_FORMNAME);
         }},
        {"scale 0", &pcl, field(DM_SCALE, kDmScale, 0), [](auto& d) { EXPECT_EQ(d.Word(kDmScale), 100); }},
        {"scale 1001", &pcl, field(DM_SCALE, kDmScale, 1001), [](auto& d) { EXPECT_EQ(d.Word(kDmScale), 100); }},
        {"copies 1000", &pcl, field(DM_COPIES, kDmCopies, 1000), [](auto& d) { EXPECT_EQ(d.Word(kDmCopies), 1); }},
        {"copies 999 host-based", &host, field(DM_COPIES, kDmCopies, 999),
         [](auto& d) { EXPECT_EQ(d.Word(kDmCopies), 999); }},
        {"copies 99 with caps 15 and 1", &pcl, field(DM_COPIES, kDmCopies, 99),
         [](auto& d) { EXPECT_EQ(d.Word(kDmCopies), 99); }},
        {"copies 100 with caps 15 and 1", &pcl, field(DM_COPIES, kDmCopies, 100),
         [](auto& d) { EXPECT_EQ(d.Word(kDmCopies), 1); }},
        {"copies absent", &pcl, [](DriverDevmode& c) { c.SetFields(c.Fields() & ~DWORD(DM_COPIES)); },
         [](auto& d) { EXPECT_EQ(d.Word(kDmCopies), 0); }},
        {"1200 dpi kept when listed", &pcl,
         [](DriverDevmode& c) {
             // Both resolution bits are set, but only dmPrintQuality gets a new value;
             // dmYResolution keeps the word from the defaults.
             c.SetFields(c.Fields() | DM_PRINTQUALITY | DM_YRESOLUTION);
             c.SetWord(kDmPrintQuality, 1200);
             c.SetPrivWord(kPriv1200Substitute, 1);
         },
         [](auto& d) {
             // A listed 1200 stays in dmPrintQuality even with the substitute word set to 1, and
             // dmYResolution reads 600.
             EXPECT_EQ(d.Word(kDmPrintQuality), 1200);
             EXPECT_EQ(d.Word(kDmYResolution), 600);
         }},
        {"1200 dpi not listed", &host,
         [](DriverDevmode& c) {
             c.SetFields(c.Fields() | DM_PRINTQUALITY | DM_YRESOLUTION);
             c.SetWord(kDmPrintQuality, 1200);
         },
         [](auto& d) {
             // Without 1200 in the description the pair comes out as 300 and 1200, so the request
             // is neither copied into dmPrintQuality nor simply reset to the default 600 seen on
             // the PCL device.
             EXPECT_EQ(d.Word(kDmPrintQuality), 300);
             EXPECT_EQ(d.Word(kDmYResolution), 1200);
         }},
        {"colour on a mono device", &pcl, field(DM_COLOR, kDmColor, 2),
         [](auto& d) { EXPECT_EQ(d.Word(kDmColor), 1); }},
        {"colour device", &host, field(DM_COLOR, kDmColor, 2), [](auto& d) { EXPECT_EQ(d.Word(kDmColor), 2); }},
        {"duplex 2", &pcl, field(DM_DUPLEX, kDmDuplex, 2), [](auto& d) { EXPECT_EQ(d.Word(kDmDuplex), 2); }},
        {"duplex without options", &host, field(DM_DUPLEX, kDmDuplex, 2),
         [](auto& d) {
             // Both the value and the bit are checked: the word falls back to 1, simplex, and the
             // bit is cleared, so code that looks at either one sees no duplex.
             EXPECT_EQ(d.Word(kDmDuplex), 1);
             EXPECT_FALSE(d.Fields() & DM_DUPLEX);
         }},
        {"collate dropped while disabled", &pcl, field(DM_COLLATE, kDmCollate, 1),
         [](auto& d) { EXPECT_FALSE(d.Fields() & DM_COLLATE); }},
        {"collate enabled", &pcl,
         [](DriverDevmode& c) {
             // The collate bit alone is not enough, as the row before shows: the private enable
             // value decides whether it survives the merge. Three copies give the collating
             // something to do.
             c.SetFields(c.Fields() | DM_COLLATE | DM_COPIES);
             c.SetWord(kDmCollate, 1);
             c.SetWord(kDmCopies, 3);
             c.SetPrivDword(kPrivCollateEnabled, 1);
         },
         [](auto& d) {
             EXPECT_TRUE(d.Fields() & DM_COLLATE);
             EXPECT_EQ(d.PrivByte(kPrivHelperCollate), 1);
             // Only the first character of the helper's name is compared. A zero word there is an
             // empty name, which the single-copy PCL row uses to show that no helper was chosen.
             EXPECT_EQ(d.PrivWord(kPrivHelperName), u'F');
         }},
        {"host-based copies need the helper", &host, field(DM_COPIES, kDmCopies, 3),
         [](auto& d) {
             EXPECT_EQ(d.PrivByte(kPrivHelperCopies), 1);
             EXPECT_EQ(d.PrivWord(kPrivHelperName), u'F');
         }},
        {"PCL single copy needs no helper", &pcl, field(DM_COPIES, kDmCopies, 1),
         [](auto& d) { EXPECT_EQ(d.PrivWord(kPrivHelperName), 0); }},
        {"private part of another description", &pcl,
         [](DriverDevmode& c) {
             // Adding one gives an id that surely differs, and the cast to WORD lets 0xFFFF wrap
             // to 0. The signature stays valid, so the private part is recognised but belongs to
             // another description.
             c.SetPrivWord(kPrivDescriptionId, WORD(c.PrivWord(kPrivDescriptionId) + 1));
             c.SetPrivDword(kPrivFlags, 0x1234);
             c.Private()[kPrivSelections] = 3;
             c.SetPrivWord(kPrivCaps, 0);  // claims host-based
             c.SetPrivWord(kPrivRotation, 90);
             c.SetPrivWord(kPrivFeatureCount, 64);
         },
         [](auto& d) {
             // The flags do not depend on the description and are carried over. The selections,
             // caps, rotation and feature count do, so the values planted above are replaced by
             // those of this image.
             EXPECT_EQ(d.PrivDword(kPrivFlags), 0x1234u);
             EXPECT_EQ(d.PrivByte(kPrivSelections), 1);  // fresh default: A4
             EXPECT_EQ(d.PrivWord(kPrivCaps), 0x903B);
             EXPECT_EQ(d.PrivWord(kPrivRotation), 270);
             // The claimed count of 64 must not survive, since the selections would then be read
             // by a number this description does not have.
             EXPECT_EQ(d.PrivWord(kPrivFeatureCount), 18);
         }},
        {"selection out of range, same id", &pcl,
         [](DriverDevmode& c) {
             // With a matching id the caller's selections are considered one by one, so a bad
             // index has to be caught for its own feature: 200 is beyond the three options and
             // becomes 0.
             c.Private()[kPrivSelections + 4] = 200;  // Duplex has three options
             c.Private()[kPrivSelections + 6] = 1;    // Resolution lives in the public part
         },
         [](auto& d) {
             EXPECT_EQ(d.PrivByte(kPrivSelections + 4), 0);
             // Feature 6 reads 255 whatever the caller stored, because the resolution is taken
             // from the public fields and not from a selection.
             EXPECT_EQ(d.PrivByte(kPrivSelections + 6), 255);
         }},
        {"caps 15 and 1 limit copies to 99 even from a foreign part", &pcl,
         [](DriverDevmode& c) {
             // Caps of 0 would claim a host-based device, where the earlier row accepts 999
             // copies. The limit comes from the description instead, so 100 is refused and becomes
             // 1, not 99.
             c.SetFields(c.Fields() | DM_COPIES);
             c.SetWord(kDmCopies, 100);
             c.SetPrivWord(kPrivCaps, 0);
         },
         [](auto& d) { EXPECT_EQ(d.Word(kDmCopies), 1); }},
        {"private part without signature ignored", &pcl,
         [](DriverDevmode& c) {
             // The id still matches here; the missing signature alone makes the merge pass over
             // the private part, and the flags keep their default instead of 0x1234.
             c.SetPrivDword(kPrivSignature, 0);
             c.SetPrivDword(kPrivFlags, 0x1234);
         },
         [](auto& d) { EXPECT_NE(d.PrivDword(kPrivFlags), 0x1234u); }},
    };
    for (const Case& c : cases) {
        // Both sides start from the same defaults, so a difference in the result comes from the
        // row's edit or from the merge itself.
        DriverDevmode caller = c.f->defaults;
        c.caller(caller);
        DriverDevmode dm = c.f->defaults;
        // The full buffer is passed, private part included. The row's name is added by hand
        // because the trace below is not yet in place.
        ASSERT_TRUE(MergeDevmode(&dm, caller.raw, sizeof caller.raw, c.f->image, nullptr)) << c.name;
        // The checks run inside lambdas whose failures report only their own line; the trace adds
        // the name of the row.
        SCOPED_TRACE(c.name);
        c.check(dm);
    }
}

TEST(DescDevmode, SmallAndBrokenCallers)
{
    Fixture pcl("QV4100.PPD");
    // 188 public bytes and no private part: only public fields change.
    std::vector<BYTE> small(pcl.defaults.raw, pcl.defaults.raw + 188);
    // The sizes have to agree with the buffer: 188 public bytes and no private ones make exactly
    // the 188 bytes passed.
    StoreWord(small.data() + kDmSize, 188);
    StoreWord(small.data() + kDmDriverExtra, 0);
    // Only the scale bit is set, so the other words in the buffer, though filled from the
    // defaults, are not requests.
    StoreDword(small.data() + kDmFields, DM_SCALE);
    StoreWord(small.data() + kDmScale, 50);
    DriverDevmode dm = pcl.defaults;
    ASSERT_TRUE(MergeDevmode(&dm, small.data(), small.size(), pcl.image, nullptr));
    EXPECT_EQ(dm.Word(kDmScale), 50);
    // The private part starts right after the 220 public bytes, so this compares all 552 of its
    // bytes with the defaults.
    EXPECT_EQ(std::memcmp(dm.Private(), pcl.defaults.raw + 220, 552), 0);
    // The copied version word still says 0x401; the answer 0x320 therefore comes from the sizes
    // and not from that word.
    EXPECT_EQ(DevmodeSpecVersion(small.data(), small.size()), 0x320);

    // Sizes that claim more than the bytes given, or too little, are refused or cut.
    std::vector<BYTE> lying = small;
    // A public size of 4000 in a buffer of 188 bytes is refused outright, as the public part could
    // not be read in full.
    StoreWord(lying.data() + kDmSize, 4000);
    EXPECT_FALSE(MergeDevmode(&dm, lying.data(), lying.size(), pcl.image, nullptr));
    StoreWord(lying.data() + kDmSize, 188);
    // An excessive private size is treated more mildly: the public part is complete, so the merge
    // goes ahead with what was really given.
    StoreWord(lying.data() + kDmDriverExtra, 60000);
    EXPECT_TRUE(MergeDevmode(&dm, lying.data(), lying.size(), pcl.image, nullptr));
    // Ten bytes end before the size words, so there is nothing to judge the buffer by. A null
    // caller on the next line is different: it means no request, and the merge succeeds.
    EXPECT_FALSE(MergeDevmode(&dm, lying.data(), 10, pcl.image, nullptr));
    EXPECT_TRUE(MergeDevmode(&dm, nullptr, 0, pcl.image, nullptr));
    EXPECT_EQ(ConvertDevmode(nullptr, 0, dm.raw, sizeof dm.raw), -1);
}

TEST(DescQueries, ListsTablesAndConstraints)
{
    EXPECT_EQ(GetListNumber("1,5,10,30", 0), 1);
    // The index counts from 0, and one past the end gives the last number: index 9 in a list of
    // four still yields 30.
    EXPECT_EQ(GetListNumber("1,5,10,30", 3), 30);
    EXPECT_EQ(GetListNumber("1,5,10,30", 9), 30);
    // A text without a comma yields 1 here, not its own value 15, the same answer as for a null
    // list.
    EXPECT_EQ(GetListNumber("15", 0), 1);
    EXPECT_EQ(GetListNumber("1,2,3,4,5,6,7,8,9,10,11,12,13", 0), 1);  // 30 characters
    EXPECT_EQ(GetListNumber(nullptr, 0), 1);
    EXPECT_EQ(TrayNameToBin("Tower3"), 261u);
    // A tray name that is not in the table falls back to bin 1 and is not reported as an error.
    EXPECT_EQ(TrayNameToBin("Tray9"), 1u);
    EXPECT_EQ(PaperNameToNumber("B6"), 2u);
    EXPECT_EQ(GetHalftonePatternSize(600, 1200, false), 7u);
    EXPECT_EQ(GetHalftonePatternSize(1200, 1200, true), 13u);
    EXPECT_EQ(GetHalftonePatternSize(150, 300, false), 3u);

    Fixture pcl("QV4100.PPD");
    EXPECT_EQ(FindResolutionOption(pcl.image, 1200) != 0, true);
    // Zero means the resolution was not found, so a nonzero result is what marks a match.
    EXPECT_EQ(FindResolutionOption(pcl.image, 2400), 0u);
    EXPECT_NE(GetCollateInvocation(pcl.image, true), nullptr);
    EXPECT_EQ(GetDefaultTtMode(pcl.image), 0u);
    EXPECT_EQ(GetDefaultZtq(pcl.image), 1u);
    Fixture host("QV2100H.PPD");
    EXPECT_EQ(GetDefaultPageProtect(host.image), 0u);
    EXPECT_EQ(GetDefaultMultiplePage(host.image), 4u);

    // Option1 False (installable 1, list 19) is constrained against InputSlot Lower (2, option 3).
    EXPECT_TRUE(IsConstrained(pcl.image, 19, 1, 2, 3));
    // Option 0 of the same list is True, the tray being installed, and leaves InputSlot Lower
    // free.
    EXPECT_FALSE(IsConstrained(pcl.image, 19, 0, 2, 3));
    // Duplex any option against Option2 False: None is never constrained.
    EXPECT_TRUE(IsConstrained(pcl.image, 4, 1, 20, 1));
    EXPECT_FALSE(IsConstrained(pcl.image, 4, 0, 20, 1));
    // Installable options are numbered after the 18 features, so index i is list 18 + i: index 1
    // is list 19 and index 2 is list 20. A value of 1 selects False.
    BYTE installable[3] = {0, 1, 1};  // lower tray and duplex unit not installed
    BYTE ui[64];
    GetDefaultSelections(pcl.image, ui);
    DWORD conflict = FindConflict(pcl.image, installable, ui, 2, 3);
    // The result packs the conflicting choice: bit 16 set, the list from bit 8 up and the option
    // in the low bits, here 0x11301 for list 19, option 1. Zero on the next check means no
    // conflict.
    EXPECT_EQ(conflict, (1u << 16) | (19u << 8) | 1u);
    EXPECT_EQ(FindConflict(pcl.image, installable, ui, 2, 1), 0u);

    BYTE host_inst[2];
    // The result is the number of installable options, so the array needs exactly two places for
    // this description.
    EXPECT_EQ(ResolveInstallableDefaults(host.image, host_inst), 2u);
    EXPECT_EQ(host_inst[0], 1);  // Tray2 moved to False: True conflicts with Envelope True
    EXPECT_EQ(host_inst[1], 0);  // Envelope keeps its default True
}

TEST(DescQueries, PaperFromDevmodeAndForm)
{
    Fixture pcl("QV4100.PPD");
    DriverDevmode dm = pcl.defaults;
    dm.SetWord(kDmPaperSize, 9);
    FormRecord form;
    // The return value tells how the paper was found: 0 for a size of the description, 1 for the
    // custom size, 2 for a number that is not known, as 77 below.
    ASSERT_EQ(GetPaperFromDevmode(&dm, &form, pcl.image), 0);
    EXPECT_EQ(std::u16string(form.name), u"A4");
    // The call also writes to the devmode: the name of the form found by number is stored back in
    // dm.
    EXPECT_EQ(dm.Word(kDmFormName), u'A');
    PaperRecord paper{};
    ASSERT_TRUE(GetPaperFromForm(pcl.image, &form, &paper));
    EXPECT_STREQ(paper.keyword, "A4");
    // Lengths are points times 256, rounded: 595.28 * 256 = 152391.68, which gives 152392.
    EXPECT_EQ(paper.width, 152392u);  // 595.28 points
    EXPECT_EQ(paper.extra[0], 4u * 256);
    EXPECT_EQ(paper.optionIndex, 1);

    dm.SetWord(kDmPaperSize, 261);
    // The custom size is in tenths of a millimetre: 2159 is 8.5 inches or 612 points, and 2794 is
    // 11 inches or 792 points.
    dm.SetPrivWord(kPrivCustomWidth, 2159);
    dm.SetPrivWord(kPrivCustomLength, 2794);
    ASSERT_EQ(GetPaperFromDevmode(&dm, &form, pcl.image), 1);
    EXPECT_EQ(form.width, 612u * 256);
    EXPECT_EQ(form.height, 792u * 256);
    EXPECT_EQ(std::u16string(form.name), u"User");
    dm.SetWord(kDmPaperSize, 77);
    EXPECT_EQ(GetPaperFromDevmode(&dm, &form, pcl.image), 2);

    // The zeroed record also supplies the terminator of the name, since the copy below moves only
    // the six letters.
    FormRecord spooler{};
    spooler.flags = kFormBuiltin;
    std::u16string letter = u"Letter";
    std::copy(letter.begin(), letter.end(), spooler.name);
    // Forms use thousandths of a millimetre: 215900 by 279400 is 8.5 by 11 inches. The left margin
    // of 1000 is about 2.8 points, less than the option's 12, while the top and bottom margins of
    // 5000 are about 14.2.
    spooler.width = 215900;
    spooler.height = 279400;
    spooler.left = 1000;
    spooler.top = 5000;
    spooler.right = 210900;
    spooler.bottom = 274400;
    ASSERT_TRUE(GetPaperFromForm(pcl.image, &spooler, &paper));
    EXPECT_EQ(paper.area[0], 12u * 256);                                          // the option's larger margin
    // The area is measured from the lower edge, while the form counts down from the top, hence the
    // height minus the bottom. Each term is converted before the subtraction so that the rounding
    // matches.
    EXPECT_EQ(paper.area[1], MicronsToPoints(279400) - MicronsToPoints(274400));  // the form's
    EXPECT_EQ(paper.area[2], MicronsToPoints(210900));                            // the form's smaller right edge
    EXPECT_EQ(std::wstring(GetDefaultFormName(true), GetDefaultFormName(true) + 2).size(), 2u);
}

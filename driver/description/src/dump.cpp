// Every field of the image in a fixed order; bytes outside printable ASCII
// are escaped so invocations with control codes stay on one line.
#include <quorvel/driver/description/dump.h>

#include <quorvel/core/hex.h>

#include <cstdio>

namespace quorvel::driver::description {

namespace {

// Turns a string into one printable token. A null pointer gives a bare dash, so a missing string
// can be told from an empty one, which gives two quotes.
std::string Quote(const char* s)
{
    if (!s) return "-";
    std::string out = "\"";
    // Bytes are read unsigned, so values from 0x80 up compare above 0x7E and take the escape
    // branch.
    for (const BYTE* p = reinterpret_cast<const BYTE*>(s); *p; ++p) {
        // The backslash is escaped too, which keeps a literal \x in the text distinct from an
        // escape added below.
        if (*p == '"' || *p == '\\') {
            out += '\\';
            out += char(*p);
        } else if (*p < 0x20 || *p > 0x7E) {
            out += "\\x";
            AppendHex(out, *p);
        } else {
            out += char(*p);
        }
    }
    return out + "\"";
}

// Prints a value with 8 fraction bits, cut off after three decimals: 384 gives 1.500, and 257
// gives 1.003 because 1 * 1000 / 256 is 3. The zero padding in the format keeps 1.003 from reading
// as 1.3.
std::string Fixed(DWORD v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%u.%03u", v >> 8, unsigned((v & 0xFF) * 1000 / 256));
    return buf;
}

std::string Num(DWORD v) { return std::to_string(v); }

// Indexed by uiType 0 to 2. The feature line tests that range first and prints a question mark for
// other values.
const char* kUiNames[] = {"Boolean", "PickOne", "PickMany"};

}  // namespace

// Appends header, features with their options, fonts, order table and constraint table to one
// string. The image should be one that FixupDescriptionImage accepts, because the loops here
// follow links and counts without bounds checks of their own.
std::string DumpDescription(const PrinterDescription* image)
{
    DescView v(image);
    DescriptionHeader h = v.Header();
    std::string o;
    auto line = [&](const std::string& s) { o += s + "\n"; };
    char id[16];
    std::snprintf(id, sizeof id, "0x%04X", h.descriptionId);
    line(std::string("description ") + id + " version " + Num(h.version));
    line("nickname " + Quote(v.Str(h.nickName)));
    line("protocols " + Num(h.protocols) + " landscape " + Num(h.landscapeOrientation) + " ttrasterizer " +
         Num(h.ttRasterizer) + " encoding " + Num(h.textEncoding));
    // Only the presence of a password is reported, not its text.
    line("freevm " + Num(h.freeVM) + " languagelevel " + Num(h.languageLevel) + " password " +
         (h.password ? "set" : "-") + " exitserver " + Quote(v.Str(h.exitServer)));
    line("timeouts job " + Num(h.suggestedJobTimeout) + " wait " + Num(h.suggestedWaitTimeout));
    line("color " + Num(h.colorDevice) + " printpserror " + Num(h.printPSError) + " extensions " + Num(h.extensions));
    std::string margins = "hwmargins " + Num(h.hwMarginsGiven);
    for (DWORD m : h.hwMargins) margins += " " + Fixed(m);
    line(margins);
    line("custompagesize " + Num(h.customPageSize) + " " + Quote(v.Str(h.customPageSizeCode)) + " max " +
         Fixed(h.maxMediaWidth) + " " + Fixed(h.maxMediaHeight));
    for (int i = 0; i < 5; ++i) {
        const ParamCustomEntry& e = h.paramCustom[i];
        line("  param " + Num(DWORD(i)) + " order " + Num(e.order) + " type " + Num(e.type) + " " + Fixed(e.minimum) +
             " " + Fixed(e.maximum));
    }
    line("resolutionkind " + Num(h.resolutionKind) + " screen " + Fixed(h.screenAngle) + " " + Fixed(h.screenFreq));
    line("jclbegin " + Quote(v.Str(h.jclBegin)));
    line("jcltops " + Quote(v.Str(h.jclToPSInterpreter)));
    line("jclend " + Quote(v.Str(h.jclEnd)));
    char caps[16];
    std::snprintf(caps, sizeof caps, "0x%08X", h.printerCaps);
    line("fileversion " + Fixed(h.fileVersion) + " printercaps " + caps);
    line("sleepmode " + Quote(v.Str(h.sleepMode)) + " defaultlanguage " + Quote(v.Str(h.defaultLanguage)));
    line("maker macro " + Num(h.macroSetting) + " defaultfont " + Num(h.defaultFontSetting) + " comp1028 " +
         Num(h.compMode1028) + " showbiasvolt " + Num(h.showBiasVolt) + " addumpd " + Num(h.addUMPD) + " quickprint " +
         Num(h.defaultQuickPrintSetup));
    line("features ui " + Num(h.uiFeatureCount) + " installable " + Num(h.installableFeatureCount));
    // fi and oi count nodes by list position, the numbering the order and constraint tables also
    // use, so an order line starting 3 1 means option 1 of feature 3.
    int fi = 0;
    // The first DWORD of a node is the offset of the next one, and zero ends the list.
    for (DWORD f = h.firstFeature; f; f = v.Dword(f), ++fi) {
        FeatureNode n = v.Feature(f);
        // Keywords are appended without Quote and its null handling, so each node must have one;
        // FixupDescriptionImage rejects a zero keyword link.
        line("feature " + Num(DWORD(fi)) + " " + v.Str(n.keyword) + " kind " + Num(n.kind) + " ui " +
             (n.uiType <= 2 ? kUiNames[n.uiType] : "?") + " group " + Num(n.groupIndex) +
             (n.installable ? " installable" : "") + " flags " + Num(n.flags) + " default " + Num(n.defaultValue) +
             " translation " + Quote(v.Str(n.translation)));
        int oi = 0;
        for (DWORD op = n.firstOption; op; op = v.Dword(op), ++oi) {
            OptionNode on = v.Option(op);
            std::string s = "  option " + Num(DWORD(oi)) + " " + v.Str(on.keyword) + " translation " +
                            Quote(v.Str(on.translation)) + " invocation " + Quote(v.Str(on.invocation));
            // The kind decides which extra words belong to the option: 16 for PageSize, four for
            // Resolution, one for InputSlot and VMOption. For a kind without extras they would
            // show whatever follows the record in the image.
            if (n.kind == kKindPageSize) {
                s += " sizel " + Quote(v.Str(on.extra[kPsRegionL])) + " region " + Quote(v.Str(on.extra[kPsRegion]));
                s += " paper " + Fixed(on.extra[kPsWidth]) + " " + Fixed(on.extra[kPsHeight]) + " area";
                for (int i = 0; i < 6; ++i) s += " " + Fixed(on.extra[kPsArea + i]);
                s += " areal";
                for (int i = 0; i < 6; ++i) s += " " + Fixed(on.extra[kPsAreaL + i]);
            } else if (n.kind == kKindResolution) {
                s += " jcl " + Quote(v.Str(on.extra[kResJcl])) + " set " + Quote(v.Str(on.extra[kResSet])) +
                     " screen " + Fixed(on.extra[kResAngle]) + " " + Fixed(on.extra[kResFreq]);
            } else if (n.kind == kKindInputSlot) {
                s += " pageregion " + Num(on.extra[0]);
            } else if (n.kind == kKindVMOption) {
                s += " memory " + Num(on.extra[0]);
            }
            line(s);
        }
    }
    for (DWORD f = h.firstFont; f; f = v.Dword(f)) {
        FontNode n = v.Font(f);
        line("font " + std::string(v.Str(n.name)) + " id " + Num(n.resourceId) + " " + Quote(v.Str(n.value)));
    }
    // A zero offset means no table. The count is the first WORD and entries start 4 bytes in, 12
    // bytes apart, so entry 2 lies at offset 28 of the table.
    if (h.orderTable) {
        DWORD count = v.Word(h.orderTable);
        for (DWORD i = 0; i < count; ++i) {
            auto e = ReadRecord<OrderEntry>(v.base + h.orderTable + 4 + 12 * i);
            line("order " + Num(e.feature) + " " + Num(e.option) + " " + Fixed(e.order) + " section " + Num(e.section));
        }
    }
    // Same layout as the order table, but with entries of 8 bytes.
    if (h.constraintTable) {
        DWORD count = v.Word(h.constraintTable);
        for (DWORD i = 0; i < count; ++i) {
            auto e = ReadRecord<ConstraintEntry>(v.base + h.constraintTable + 4 + 8 * i);
            line("constraint " + Num(e.featureA) + " " + Num(e.optionA) + " " + Num(e.featureB) + " " + Num(e.optionB));
        }
    }
    return o;
}

}  // namespace quorvel::driver::description

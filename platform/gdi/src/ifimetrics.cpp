// The IFIMETRICS writer, checker and printer. Fields are copied with memcpy:
// a record in a resource need not be aligned.
#include <quorvel/gdi/ifimetrics.h>

#include <quorvel/core/codepage.h>

#include <cstdio>
#include <cstring>

namespace quorvel::gdi {

namespace {

// Builds, validates and reads back a flat font record: a fixed part followed by NUL-terminated
// UTF-16LE names that the fixed part locates by byte offsets from the start of the record.
// WriteIfiMetrics lays out a new record from fields and names. CheckIfiMetrics proves that the
// offsets stay inside a record of known size. ReadIfiNames and IfiMetricsText take no size and
// follow the offsets as they stand, so a record from elsewhere has to pass the check first.
// Nothing is shared between calls.
constexpr size_t kFixed = sizeof(IFIMETRICS);
// FONTSIM: three offsets (bold, italic, bold italic) from its start to FONTDIFF records.
constexpr size_t kFontSim = 12;
// Bytes that must remain in the record from the start of each simulation's difference record;
// CheckIfiMetrics adds it to the offset.
constexpr size_t kFontDiff = 20;

// Copies rather than casts, because the address may not be a multiple of four.
LONG ReadLong(const BYTE* p)
{
    LONG v;
    std::memcpy(&v, p, 4);
    return v;
}

// The name at `offset`: NUL-terminated before `end`.
bool NameInside(const BYTE* base, LONG offset, size_t end, const char* what, std::string* why)
{
    // Both casts rely on order: a negative offset fails the signed comparison first, so
    // size_t(offset) never sees one.
    if (offset < LONG(kFixed) || size_t(offset) >= end) {
        *why = std::string(what) + " offset " + std::to_string(offset) + " lies outside the names (" +
               std::to_string(kFixed) + " to " + std::to_string(end) + ")";
        return false;
    }
    // Steps in whole UTF-16 units from the offset and needs both bytes of the terminator before
    // the end. With end 210, an offset of 208 can still hold an empty name, while 209 leaves one
    // byte and fails.
    for (size_t at = size_t(offset); at + 2 <= end; at += 2)
        if (base[at] == 0 && base[at + 1] == 0) return true;
    *why = std::string(what) + " at " + std::to_string(offset) + " has no terminator before " + std::to_string(end);
    return false;
}

// Has no bound of its own and stops only at a zero unit, so the offset must already have passed
// NameInside. Units are assembled low byte first: 0x41 0x00 gives U+0041.
std::u16string NameAt(const BYTE* base, LONG offset)
{
    std::u16string s;
    for (size_t at = size_t(offset);; at += 2) {
        const char16_t c = char16_t(base[at] | base[at + 1] << 8);
        if (!c) break;
        s += c;
    }
    return s;
}

// Appends the name at the current end of the buffer and records that position as its offset. The
// terminator is written even for an empty name, so every name has a valid offset; "Ab" takes six
// bytes.
void PutName(std::vector<BYTE>* out, const std::u16string& name, LONG* offset)
{
    *offset = LONG(out->size());
    for (char16_t c : name) {
        if (!c) break;  // a name ends at its first NUL
        out->push_back(BYTE(c));
        out->push_back(BYTE(c >> 8));
    }
    out->push_back(0);
    out->push_back(0);
}

}  // namespace

// Reserves the fixed part as zeros, appends the names, and copies the fields in last, since the
// offsets and the total size are known only then.
std::vector<BYTE> WriteIfiMetrics(const IFIMETRICS& fields, const IfiNames& names)
{
    IFIMETRICS ifi = fields;
    // No extra block, simulations or character set list are appended, so values carried over from
    // the caller would point into the names or past the end. Zero marks the two offsets as absent
    // for CheckIfiMetrics.
    ifi.cjIfiExtra = 0;
    ifi.dpFontSim = 0;
    ifi.dpCharSets = 0;
    std::vector<BYTE> out(kFixed, 0);
    PutName(&out, names.family, &ifi.dpwszFamilyName);
    PutName(&out, names.style, &ifi.dpwszStyleName);
    PutName(&out, names.face, &ifi.dpwszFaceName);
    PutName(&out, names.unique, &ifi.dpwszUniqueName);
    // Pads with zeros to a multiple of four, so 202 bytes become 204. This precedes cjThis, which
    // therefore counts the padding.
    out.resize((out.size() + 3) / 4 * 4, 0);
    ifi.cjThis = ULONG(out.size());
    std::memcpy(out.data(), &ifi, kFixed);
    return out;
}

// Stops at the first failure and describes it in why, which may be null. The checks run from the
// outside in: the fixed part must be readable before cjThis is, and cjThis must be sound before it
// bounds anything else.
bool CheckIfiMetrics(const void* record, size_t size, std::string* why)
{
    std::string scratch;
    if (!why) why = &scratch;
    if (!record || size < kFixed) {
        *why = "record of " + std::to_string(size) + " bytes is shorter than the " + std::to_string(kFixed) +
               "-byte fixed part";
        return false;
    }
    const auto* base = static_cast<const BYTE*>(record);
    IFIMETRICS ifi;
    std::memcpy(&ifi, base, kFixed);
    // A record may be shorter than the buffer holding it, but not longer.
    if (ifi.cjThis < kFixed || ifi.cjThis > size) {
        *why = "cjThis " + std::to_string(ifi.cjThis) + " lies outside " + std::to_string(kFixed) + " to " +
               std::to_string(size);
        return false;
    }
    // From here the record's own length is the limit, so an offset into trailing bytes of the
    // buffer is refused.
    const size_t end = ifi.cjThis;
    // The subtraction cannot wrap, because cjThis is known to be at least kFixed.
    if (ifi.cjIfiExtra > end - kFixed) {
        *why = "cjIfiExtra " + std::to_string(ifi.cjIfiExtra) + " runs past cjThis";
        return false;
    }
    if (!NameInside(base, ifi.dpwszFamilyName, end, "family name", why) ||
        !NameInside(base, ifi.dpwszStyleName, end, "style name", why) ||
        !NameInside(base, ifi.dpwszFaceName, end, "face name", why) ||
        !NameInside(base, ifi.dpwszUniqueName, end, "unique name", why))
        return false;
    if (ifi.dpFontSim) {
        if (ifi.dpFontSim < LONG(kFixed) || size_t(ifi.dpFontSim) + kFontSim > end) {
            *why = "dpFontSim " + std::to_string(ifi.dpFontSim) + " lies outside the record";
            return false;
        }
        for (int i = 0; i < 3; ++i) {
            // These offsets count from the simulation block, not from the record, and zero means
            // that simulation is absent. With dpFontSim 300 and an offset of 12, the difference
            // record covers bytes 312 to 331, so end must be at least 332.
            const LONG at = ReadLong(base + ifi.dpFontSim + 4 * i);
            if (at && (at < 0 || size_t(ifi.dpFontSim) + size_t(at) + kFontDiff > end)) {
                *why =
                    "font simulation " + std::to_string(i) + " at " + std::to_string(at) + " lies outside the record";
                return false;
            }
        }
    }
    if (ifi.dpCharSets) {
        if (ifi.dpCharSets < LONG(kFixed) || size_t(ifi.dpCharSets) >= end) {
            *why = "dpCharSets " + std::to_string(ifi.dpCharSets) + " lies outside the record";
            return false;
        }
        bool ended = false;
        // The list carries no count; DEFAULT_CHARSET ends it, and a reader would run on without
        // one.
        for (size_t at = size_t(ifi.dpCharSets); at < end && !ended; ++at) ended = base[at] == DEFAULT_CHARSET;
        if (!ended) {
            *why = "the character sets have no DEFAULT_CHARSET before cjThis";
            return false;
        }
    }
    return true;
}

// Needs kFixed readable bytes and no alignment; the offsets in the copy still refer to the
// original record.
IFIMETRICS ReadIfiFields(const void* record)
{
    IFIMETRICS ifi;
    std::memcpy(&ifi, record, kFixed);
    return ifi;
}

IfiNames ReadIfiNames(const void* record)
{
    const auto* base = static_cast<const BYTE*>(record);
    const IFIMETRICS ifi = ReadIfiFields(record);
    return IfiNames{NameAt(base, ifi.dpwszFamilyName), NameAt(base, ifi.dpwszStyleName),
                    NameAt(base, ifi.dpwszFaceName), NameAt(base, ifi.dpwszUniqueName)};
}

// Gives one "name value" line per field, with flags and wide characters in hexadecimal and the
// names in quoted UTF-8. Like ReadIfiNames, it expects a checked record.
std::string IfiMetricsText(const void* record)
{
    const IFIMETRICS f = ReadIfiFields(record);
    const IfiNames n = ReadIfiNames(record);
    std::string s;
    auto line = [&](const char* name, long long v) { s += std::string(name) + " " + std::to_string(v) + "\n"; };
    auto hex = [&](const char* name, unsigned long long v) {
        char b[24];
        // The longest result, 0x with sixteen digits and the NUL, takes 19 of the 24 bytes.
        std::snprintf(b, sizeof b, "0x%llX", v);
        s += std::string(name) + " " + b + "\n";
    };
    auto text = [&](const char* name, const std::u16string& v) {
        s += std::string(name) + " \"" + codepage::Utf16ToUtf8(v) + "\"\n";
    };
    line("cjThis", f.cjThis);
    text("family", n.family);
    text("style", n.style);
    text("face", n.face);
    text("unique", n.unique);
    line("jWinCharSet", f.jWinCharSet);
    hex("jWinPitchAndFamily", f.jWinPitchAndFamily);
    line("usWinWeight", f.usWinWeight);
    hex("flInfo", f.flInfo);
    hex("fsSelection", f.fsSelection);
    hex("fsType", f.fsType);
    line("lItalicAngle", f.lItalicAngle);
    line("fwdUnitsPerEm", f.fwdUnitsPerEm);
    line("fwdLowestPPEm", f.fwdLowestPPEm);
    line("fwdWinAscender", f.fwdWinAscender);
    line("fwdWinDescender", f.fwdWinDescender);
    line("fwdMacAscender", f.fwdMacAscender);
    line("fwdMacDescender", f.fwdMacDescender);
    line("fwdMacLineGap", f.fwdMacLineGap);
    line("fwdTypoAscender", f.fwdTypoAscender);
    line("fwdTypoDescender", f.fwdTypoDescender);
    line("fwdTypoLineGap", f.fwdTypoLineGap);
    line("fwdAveCharWidth", f.fwdAveCharWidth);
    line("fwdMaxCharInc", f.fwdMaxCharInc);
    line("fwdCapHeight", f.fwdCapHeight);
    line("fwdXHeight", f.fwdXHeight);
    line("fwdSubscriptXSize", f.fwdSubscriptXSize);
    line("fwdSubscriptYSize", f.fwdSubscriptYSize);
    line("fwdSubscriptXOffset", f.fwdSubscriptXOffset);
    line("fwdSubscriptYOffset", f.fwdSubscriptYOffset);
    line("fwdSuperscriptXSize", f.fwdSuperscriptXSize);
    line("fwdSuperscriptYSize", f.fwdSuperscriptYSize);
    line("fwdSuperscriptXOffset", f.fwdSuperscriptXOffset);
    line("fwdSuperscriptYOffset", f.fwdSuperscriptYOffset);
    line("fwdUnderscoreSize", f.fwdUnderscoreSize);
    line("fwdUnderscorePosition", f.fwdUnderscorePosition);
    line("fwdStrikeoutSize", f.fwdStrikeoutSize);
    line("fwdStrikeoutPosition", f.fwdStrikeoutPosition);
    line("chFirstChar", f.chFirstChar);
    line("chLastChar", f.chLastChar);
    line("chDefaultChar", f.chDefaultChar);
    line("chBreakChar", f.chBreakChar);
    hex("wcFirstChar", f.wcFirstChar);
    hex("wcLastChar", f.wcLastChar);
    hex("wcDefaultChar", f.wcDefaultChar);
    hex("wcBreakChar", f.wcBreakChar);
    s += "ptlBaseline " + std::to_string(f.ptlBaseline.x) + " " + std::to_string(f.ptlBaseline.y) + "\n";
    s += "ptlAspect " + std::to_string(f.ptlAspect.x) + " " + std::to_string(f.ptlAspect.y) + "\n";
    s += "ptlCaret " + std::to_string(f.ptlCaret.x) + " " + std::to_string(f.ptlCaret.y) + "\n";
    s += "rclFontBox " + std::to_string(f.rclFontBox.left) + " " + std::to_string(f.rclFontBox.top) + " " +
         std::to_string(f.rclFontBox.right) + " " + std::to_string(f.rclFontBox.bottom) + "\n";
    std::string vendor;
    // Bytes outside printable ASCII become dots, so the identifier cannot break the line.
    for (BYTE c : f.achVendId) vendor += c >= 0x20 && c < 0x7F ? char(c) : '.';
    s += "achVendId \"" + vendor + "\"\n";
    line("cKerningPairs", f.cKerningPairs);
    BYTE p[sizeof f.panose];
    std::memcpy(p, &f.panose, sizeof p);
    s += "panose";
    for (int i = 0; i < 10; ++i) s += " " + std::to_string(p[i]);
    s += "\n";
    return s;
}

}  // namespace quorvel::gdi

// Devmode defaults from the description, the merge of a caller's devmode, the
// spool helper decision and the conversion between devmode sizes.
#include <quorvel/driver/description/devmode.h>
#include <quorvel/driver/description/queries.h>

#include "leading_number.h"
#include "policy.h"

namespace quorvel::driver::description {

namespace {

// Builds a printer devmode in steps that rest on each other. SetDefaultDevmode fills a whole
// devmode from the description, MergeDevmode lays a caller's devmode over it, and
// GetPaperFromDevmode turns the paper chosen there into a form. MergeDevmode needs a devmode that
// already holds defaults, since ConvertDevmode reads the target's own header and leaves in place
// whatever a shorter source lacks. The public fields are merged first, then the private part, and
// DecideHelperProgram comes last because it reads the merged copies, scale and collation. All
// fields are read and written as little-endian bytes at fixed offsets.
constexpr const char16_t kHelperName[] = u"Fevrin.exe";

// Copies at most `units` characters and fills the rest of the field with zeros, so no old text
// stays behind. A null string clears the field. A text of `units` characters or more leaves no
// terminator.
void PutWide(BYTE* at, const WCHAR* s, int units)
{
    int i = 0;
    for (; s && s[i] && i < units; ++i) StoreWord(at + 2 * i, s[i]);
    for (; i < units; ++i) StoreWord(at + 2 * i, 0);
}

// The fewest bytes a devmode may have: everything up to and including its fields mask.
DWORD MinimumPublic() { return kDmFields + 4; }

// The sizes a devmode claims, cut to the bytes it really has.
bool Sizes(const BYTE* dm, size_t bytes, DWORD* size, DWORD* extra)
{
    // The length is tested before the size words are read, so that a short buffer is not read past
    // its end.
    if (!dm || bytes < MinimumPublic()) return false;
    DWORD s = LoadWord(dm + kDmSize);
    if (s < MinimumPublic() || s > bytes) return false;
    DWORD e = LoadWord(dm + kDmDriverExtra);
    // A claimed private part that is too long is cut, not refused: 400 bytes with a public size of
    // 220 and a claimed extra of 500 give 180. The subtraction cannot wrap, because s is at most
    // `bytes` here.
    if (e > bytes - s) e = DWORD(bytes - s);
    *size = s;
    *extra = e;
    return true;
}

// The public size decides the version, whatever the devmode itself claims; only a size not listed
// here falls back on its own version word.
WORD VersionForSize(DWORD size, WORD own)
{
    switch (size) {
        case 188: return 0x320;
        case 212: return 0x400;
        case 220: return 0x401;
        default: return own;
    }
}

// The fields of the private part that follow from the description's capabilities.
void DeriveCapabilityFields(DriverDevmode* dm, const PrinterDescription* image)
{
    DWORD caps = DescView(image).Header().printerCaps;
    dm->SetPrivWord(kPrivCaps, WORD(caps));
    dm->SetPrivWord(kPrivErrorPrint, (caps & kCapsErrorPrint) ? 1 : 0);
    dm->SetPrivWord(kPrivRotation, (caps & kCapsPcl) ? 270 : 90);
    dm->SetPrivByte(kPrivCaps12, (caps & kCapsBit12) ? 1 : 0);
}

}  // namespace

// The highest copy count allowed. For PCL it is 99 when the capabilities are limited or the job
// goes to a tower, else 999. Without PCL it is 999 when the helper makes the copies, else 0.
DWORD CopyLimit(WORD caps, bool helperCopies, bool toTower)
{
    if (caps & kCapsPcl) return (caps & kCapsLimited) || toTower ? 99 : 999;
    return helperCopies ? 999 : 0;
}

// Writes the name only; the DM_FORMNAME bit in the fields mask stays as it was.
void DriverDevmode::SetFormName(const WCHAR* name) { PutWide(raw + kDmFormName, name, 32); }

// Returns 0 for a null or too short devmode, which ConvertDevmode takes as a refusal.
WORD DevmodeSpecVersion(const BYTE* dm, size_t bytes)
{
    if (!dm || bytes < MinimumPublic()) return 0;
    return VersionForSize(LoadWord(dm + kDmSize), LoadWord(dm + kDmSpecVersion));
}

// Both devmodes must have a valid header, the target's telling how much room each of its parts
// has. Returns the bytes copied, or -1 with the target unchanged. A source of 188 public bytes and
// no private part, put into a target with 220, copies 188 and leaves the target's other bytes
// alone.
int ConvertDevmode(const BYTE* source, size_t sourceBytes, BYTE* target, size_t targetBytes)
{
    DWORD ss, se, ts, te;
    if (!DevmodeSpecVersion(source, sourceBytes) || !DevmodeSpecVersion(target, targetBytes) ||
        !Sizes(source, sourceBytes, &ss, &se) || !Sizes(target, targetBytes, &ts, &te))
        return -1;
    // The copy below overwrites the target's header, so the words that describe the target's own
    // layout are kept here and put back afterwards.
    WORD driverVersion = LoadWord(target + kDmDriverVersion);
    WORD size = LoadWord(target + kDmSize), extra = LoadWord(target + kDmDriverExtra);
    DWORD pub = ss < ts ? ss : ts;
    std::memmove(target, source, pub);
    StoreWord(target + kDmDriverVersion, driverVersion);
    StoreWord(target + kDmSize, size);
    StoreWord(target + kDmDriverExtra, extra);
    StoreWord(target + kDmSpecVersion, VersionForSize(size, LoadWord(target + kDmSpecVersion)));
    DWORD priv = se < te ? se : te;
    // The private parts start at different offsets when the public sizes differ, so they are
    // copied separately, each from the end of its own public part.
    std::memmove(target + ts, source + ss, priv);
    return int(pub + priv);
}

// Takes the private part, with its capability word already set: the rotation and the kPrivCaps12
// byte follow from it. Everything from kPrivHelperName to the end is cleared first, so values
// stored there before the call are lost.
void SetDevmodeHelperDefaults(BYTE* p)
{
    WORD caps = LoadWord(p + kPrivCaps);
    std::memset(p + kPrivHelperName, 0, kPrivateDevmodeSize - kPrivHelperName);
    PutWide(p + kPrivHelperName, kHelperName, 32);
    StoreWord(p + 352, 1);
    StoreWord(p + 354, 264);
    StoreDword(p + kPrivPagesPerSheet, 1);
    StoreWord(p + 368, 1);
    StoreWord(p + 370, 0xFFFF);
    StoreWord(p + kPrivRotation, (caps & kCapsPcl) ? 270 : 90);
    StoreDword(p + kPrivWatermarkRop, 0x8800C6);
    StoreWord(p + kPrivWatermarkScale, 100);
    p[kPrivBorderLine] = 1;
    p[kPrivCaps12] = (caps & kCapsBit12) ? 1 : 0;
}

bool SetDefaultDevmode(DriverDevmode* dm, const WCHAR* deviceName, const PrinterDescription* image, bool metric, void*)
{
    std::memset(dm->raw, 0, sizeof dm->raw);
    if (deviceName) PutWide(dm->raw + kDmDeviceName, deviceName, 32);
    DescView v(image);
    DescriptionHeader h = v.Header();
    const DWORD caps = h.printerCaps;
    const DWORD dpi = GetDefaultResolution(image);

    dm->SetWord(kDmSpecVersion, 0x401);
    dm->SetWord(kDmDriverVersion, 0x40A);
    dm->SetWord(kDmSize, kPublicDevmodeSize);
    dm->SetWord(kDmDriverExtra, kPrivateDevmodeSize);
    // The mask is collected in a local variable, since later steps both add and remove bits; it is
    // stored once at the end.
    DWORD fields = 0x14713;
    dm->SetWord(kDmOrientation, 1);
    dm->SetWord(kDmDuplex, 1);
    dm->SetWord(kDmTTOption, 1);
    dm->SetWord(kDmColor, 1);
    dm->SetWord(kDmCollate, 0);
    dm->SetWord(kDmDefaultSource, (caps & kCapsFormSource) ? 15 : 1);
    dm->SetWord(kDmPaperSize, metric ? 9 : 1);
    dm->SetFormName(GetDefaultFormName(metric));
    dm->SetWord(kDmScale, 100);
    dm->SetWord(kDmCopies, 1);
    dm->SetWord(kDmPrintQuality, WORD(dpi));
    dm->SetWord(kDmYResolution, WORD(dpi));
    if (h.colorDevice) {
        fields |= DM_COLOR;
        dm->SetWord(kDmColor, 2);
    }
    if (HasDuplexOptions(image)) fields |= DM_DUPLEX;
    if (GetCollateInvocation(image, true)) fields |= DM_COLLATE;

    dm->SetPrivWord(kPrivSizeWord, kPublicDevmodeSize + kPrivateDevmodeSize - 264);
    dm->SetPrivDword(kPrivSignature, kPrivateSignature);
    DWORD flags = kPrivMetafile;
    if (h.languageLevel > 1) flags |= kPrivLevel2;
    if (h.defaultFontSetting) flags |= kPrivDeviceFonts;
    if (h.landscapeOrientation == 2) flags |= kPrivMinus90;
    // 0 selects outlines and 2 bitmaps. 0xFFFF selects outlines only on a PCL printer that has
    // neither the limited nor the dither capability. Other values set neither flag.
    DWORD tt = GetDefaultTtMode(image);
    if (tt == 0)
        flags |= kPrivTrueTypeOutline;
    else if (tt == 2)
        flags |= kPrivTrueTypeBitmap;
    else if (tt == 0xFFFF && !(caps & (kCapsLimited | kCapsDither)) && (caps & kCapsPcl))
        flags |= kPrivTrueTypeOutline;
    dm->SetPrivDword(kPrivFlags, flags);
    const WORD ca[12] = {24, 0, 0, 10000, 10000, 10000, 0, 10000, 0, 0, 0, 0};
    for (int i = 0; i < 12; ++i) dm->SetPrivWord(kPrivColorAdjustment + 2 * i, ca[i]);
    dm->SetPrivWord(kPrivDescriptionId, h.descriptionId);
    // The selections are written straight into the private part, and the returned count is stored
    // beside them.
    dm->SetPrivWord(kPrivFeatureCount, WORD(GetDefaultSelections(image, dm->Private() + kPrivSelections)));
    dm->SetPrivWord(kPrivSleepTime, GetSleepModeValue(image, 2));
    dm->SetPrivWord(kPrivMultiplePage, WORD(GetDefaultMultiplePage(image)));
    dm->SetPrivWord(kPrivTonerSave, WORD(GetDefaultTonerSaveMode(image)));
    dm->SetPrivWord(kPrivMediaType, WORD(GetDefaultMediaType(image)));
    dm->SetPrivWord(kPrivZtq, WORD(GetDefaultZtq(image)));
    dm->SetPrivWord(kPrivPageProtect, WORD(GetDefaultPageProtect(image)));
    dm->SetPrivWord(kPrivErrorPrint, (caps & kCapsErrorPrint) ? 1 : 0);
    dm->SetPrivWord(kPrivCaps, WORD(caps));
    dm->SetPrivWord(kPrivGraphicsMode, WORD(GetDefaultGraphicsMode(image)));
    dm->SetPrivByte(kPrivMacroPage, 1);
    dm->SetPrivByte(kPrivShowBias, BYTE(h.showBiasVolt));
    // The same value goes into the current and the default bias, and it is 0 unless the
    // description shows the setting.
    BYTE bias = h.showBiasVolt ? BYTE(GetDefaultBiasVolt(image)) : 0;
    dm->SetPrivByte(kPrivBias, bias);
    dm->SetPrivByte(kPrivPrintCardList, 1);
    dm->SetPrivByte(kPrivDefaultBias, bias);
    dm->SetPrivWord(kPrivScaleCopy, 100);
    dm->SetPrivWord(kPrivCustomUnit, metric ? 0 : 1);
    // Tenths of a millimetre, as GetPaperFromDevmode reads them: 699 becomes 198 points and 1270
    // becomes 360.
    dm->SetPrivWord(kPrivCustomWidth, 699);
    dm->SetPrivWord(kPrivCustomLength, 1270);
    dm->SetPrivByte(kPrivManualDuplexFlags, metric ? 0 : 1);
    dm->SetPrivByte(kPrivQuickPrint, BYTE(h.defaultQuickPrintSetup));
    dm->SetPrivWord(kPrivCompMode, WORD(h.compMode1028));
    if (!(caps & kCapsPcl)) fields &= ~DWORD(DM_COPIES);

    // Must follow the store of kPrivCaps above, which this call reads.
    SetDevmodeHelperDefaults(dm->Private());
    dm->SetPrivWord(kPriv1200Substitute, 0);
    // A description with a 1200 dpi option does not announce the print quality as set, though the
    // value itself stays filled in.
    if (FindResolutionOption(image, 1200)) fields &= ~DWORD(DM_PRINTQUALITY);
    dm->SetPrivWord(kPriv1200Default, dm->Word(kDmPrintQuality) == 1200 ? 600 : 0);
    dm->SetFields(fields);
    return true;
}

// Works out afresh whether the job needs the helper and records the answer in the helper name:
// kHelperName when it does, all zeros when not. The pages per sheet and the copy and collate flags
// are adjusted on the way.
void DecideHelperProgram(BYTE* pub, BYTE* p)
{
    bool needed = false;
    const WORD caps = LoadWord(p + kPrivCaps);
    const bool pcl = caps & kCapsPcl;
    const WORD multiple = LoadWord(p + kPrivMultiplePage);
    const LONG pages = LONG(LoadDword(p + kPrivPagesPerSheet));
    const SHORT copies = SHORT(LoadWord(pub + kDmCopies));
    // The first matching case wins. A negative page count is kept as it is and needs the helper;
    // the other cases overwrite the count. With a multiple-page value of 2 and no manual duplex, a
    // PCL printer gets 2 and needs the helper only when the scale is not 100, while a non-PCL
    // printer gets 0.
    if (pages < 0) {
        needed = true;
    } else if (p[kPrivNoMakerProcessor]) {
        StoreDword(p + kPrivPagesPerSheet, 0);
    } else if (LoadWord(p + kPrivManualDuplex) & kManualDuplexOn) {
        StoreDword(p + kPrivPagesPerSheet, multiple);
        needed = true;
    } else if (!pcl && multiple >= 4) {
        StoreDword(p + kPrivPagesPerSheet, multiple);
        needed = true;
    } else if (pcl && multiple > 0) {
        StoreDword(p + kPrivPagesPerSheet, multiple);
        needed = SHORT(LoadWord(pub + kDmScale)) != 100;
    } else {
        StoreDword(p + kPrivPagesPerSheet, 0);
    }
    // When collation is enabled, the helper collates only for more than one copy, and stale flags
    // are cleared otherwise. When it is not enabled, a collate flag already set still counts.
    if (LoadDword(p + kPrivCollateEnabled)) {
        if (SHORT(LoadWord(pub + kDmCollate)) == 1 && copies > 1) {
            p[kPrivHelperCollate] = p[kPrivHelperCopies] = 1;
            needed = true;
        } else {
            p[kPrivHelperCollate] = p[kPrivHelperCopies] = 0;
        }
    } else if (p[kPrivHelperCollate]) {
        p[kPrivHelperCopies] = 1;
        needed = true;
    } else {
        p[kPrivHelperCopies] = 0;
    }
    // Comes after the collate step because it must override a cleared copies flag: without PCL,
    // the helper makes every multiple copy.
    if (!pcl && copies > 1) {
        p[kPrivHelperCopies] = 1;
        needed = true;
    }
    if (p[kPrivHelperNeeded] || LoadDword(p + kPrivWatermarkOn)) needed = true;
    PutWide(p + kPrivHelperName, needed ? kHelperName : nullptr, 32);
}

namespace {

// The paper the caller names, by the first of its length and width, its
// paper size and its form name that it sets; the fields with the other two cleared.
DWORD MergePaper(DriverDevmode* dm, const DriverDevmode& work, DWORD in, DWORD fields)
{
    // Length and width count only as a pair and only when both are positive; otherwise the paper
    // size is tried, then the form name. If none is set, the default paper and its bits stay.
    if ((in & DM_PAPERLENGTH) && (in & DM_PAPERWIDTH) && work.Short(kDmPaperLength) > 0 &&
        work.Short(kDmPaperWidth) > 0) {
        dm->SetWord(kDmPaperLength, work.Word(kDmPaperLength));
        dm->SetWord(kDmPaperWidth, work.Word(kDmPaperWidth));
        return (fields & ~DWORD(DM_PAPERSIZE | DM_FORMNAME)) | DM_PAPERLENGTH | DM_PAPERWIDTH;
    }
    if (in & DM_PAPERSIZE) {
        dm->SetWord(kDmPaperSize, work.Word(kDmPaperSize));
        return (fields & ~DWORD(DM_PAPERLENGTH | DM_PAPERWIDTH | DM_FORMNAME)) | DM_PAPERSIZE;
    }
    if (in & DM_FORMNAME) {
        std::memcpy(dm->raw + kDmFormName, work.raw + kDmFormName, 64);
        return (fields & ~DWORD(DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH)) | DM_FORMNAME;
    }
    return fields;
}

// The public fields the caller sets, each checked (a value out of range
// takes the default), over the defaults; the fields the result sets.
DWORD MergePublicFields(DriverDevmode* dm, const DriverDevmode& work, const PrinterDescription* image)
{
    // `work` is the caller's devmode converted over a copy of the defaults, so its mask is the
    // caller's, while `dm` still holds the defaults.
    const DWORD in = work.Fields();
    DWORD fields = dm->Fields();
    if (in & DM_DEFAULTSOURCE) {
        dm->SetWord(kDmDefaultSource, work.Word(kDmDefaultSource));
        fields |= DM_DEFAULTSOURCE;
    }
    if (in & DM_ORIENTATION) {
        fields |= DM_ORIENTATION;
        SHORT o = work.Short(kDmOrientation);
        dm->SetWord(kDmOrientation, o == 1 || o == 2 ? WORD(o) : 1);
    }
    fields = MergePaper(dm, work, in, fields);
    if (in & DM_SCALE) {
        fields |= DM_SCALE;
        SHORT s = work.Short(kDmScale);
        dm->SetWord(kDmScale, s >= 1 && s <= 1000 ? WORD(s) : 100);
    }
    if (in & DM_COPIES) {
        fields |= DM_COPIES;
        SHORT c = work.Short(kDmCopies);
        // This limit uses the capabilities in the caller's private part; MergePrivatePart tests
        // the count again with those of this description.
        dm->SetWord(kDmCopies, c >= 1 && DWORD(c) <= CopyLimit(work.PrivWord(kPrivCaps), true) ? WORD(c) : 1);
    } else {
        dm->SetWord(kDmCopies, 0);
    }
    if (in & DM_PRINTQUALITY) {
        fields |= DM_PRINTQUALITY;
        SHORT q = work.Short(kDmPrintQuality);
        // A quality that is zero, negative or not among the description's resolutions becomes the
        // default resolution.
        dm->SetWord(kDmPrintQuality,
                    q > 0 && FindResolutionOption(image, DWORD(q)) ? WORD(q) : WORD(GetDefaultResolution(image)));
    }
    if (in & DM_YRESOLUTION) {
        fields |= DM_YRESOLUTION;
        WORD q = work.Word(kDmPrintQuality);
        dm->SetWord(kDmYResolution, q == 1200 && work.PrivWord(kPriv1200Substitute) ? 600 : q);
    }
    if (in & DM_COLOR) {
        fields |= DM_COLOR;
        // Colour needs both the caller's wish and a colour device.
        bool color = DescView(image).Header().colorDevice && work.Short(kDmColor) == 2;
        dm->SetWord(kDmColor, color ? 2 : 1);
    }
    if (in & DM_DUPLEX) {
        SHORT d = work.Short(kDmDuplex);
        if (HasDuplexOptions(image) && d >= 1 && d <= 3) {
            dm->SetWord(kDmDuplex, WORD(d));
            fields |= DM_DUPLEX;
        } else {
            dm->SetWord(kDmDuplex, 1);
        }
    }
    // With collation disabled in the private part the bit is removed, even if the caller set it.
    if (work.PrivDword(kPrivCollateEnabled) == 0) {
        fields &= ~DWORD(DM_COLLATE);
    } else if (in & DM_COLLATE) {
        SHORT c = work.Short(kDmCollate);
        dm->SetWord(kDmCollate, c == 0 || c == 1 ? WORD(c) : 0);
        fields |= DM_COLLATE;
    }
    return fields;
}

// A private part of ours taken whole. It may come from another description
// or another driver: what follows from the description's capabilities is
// derived again, and every selection is kept inside its feature.
void MergePrivatePart(DriverDevmode* dm, const DriverDevmode& work, const PrinterDescription* image, DWORD fields)
{
    std::memcpy(dm->Private(), work.raw + kPublicDevmodeSize, kPrivateDevmodeSize);
    DescView v(image);
    DescriptionHeader h = v.Header();
    BYTE defaults[64];
    DWORD count = GetDefaultSelections(image, defaults);
    // Selections are option indexes into one description's feature list, so under another
    // description's id they mean nothing and the defaults replace them.
    if (dm->PrivWord(kPrivDescriptionId) != h.descriptionId) {
        dm->SetPrivWord(kPrivDescriptionId, h.descriptionId);
        std::memcpy(dm->Private() + kPrivSelections, defaults, count);
    }
    dm->SetPrivWord(kPrivSizeWord, kPublicDevmodeSize + kPrivateDevmodeSize - 264);
    DeriveCapabilityFields(dm, image);
    dm->SetPrivWord(kPrivFeatureCount, WORD(count));
    BYTE* sel = dm->Private() + kPrivSelections;
    DWORD f = h.firstFeature;
    // `f` walks the feature list in step with `i`, so slot i belongs to the i-th feature. Slots
    // past the last feature are zeroed.
    for (DWORD i = 0; i < 64; ++i) {
        if (i >= count) {
            sel[i] = 0;
            continue;
        }
        FeatureNode n = v.Feature(f);
        // The resolution slot holds no option, as the print quality carries that choice. Elsewhere
        // kNoOption is allowed, and an index past the end takes the default: a feature with 3
        // options accepts 0 to 2.
        if (n.kind == kKindResolution)
            sel[i] = kNoOption;
        else if (sel[i] != kNoOption && sel[i] >= CountFeatureOptions(v, f))
            sel[i] = defaults[i];
        f = n.next;
    }
    SHORT c = dm->Short(kDmCopies);
    // The capabilities are now this description's, so the limit may be lower: 500 copies accepted
    // under a limit of 999 become 1 under a limit of 99.
    if ((fields & DM_COPIES) && DWORD(c) > CopyLimit(dm->PrivWord(kPrivCaps), true)) dm->SetWord(kDmCopies, 1);
}

}  // namespace

// A null caller leaves the defaults and succeeds. When memory runs out or the caller's devmode is
// malformed, the result is false and `dm` is unchanged.
bool MergeDevmode(DriverDevmode* dm, const BYTE* caller, size_t callerBytes, const PrinterDescription* image, void*)
{
    if (!caller) return true;
    auto* work = static_cast<DriverDevmode*>(policy::Alloc(sizeof(DriverDevmode)));
    if (!work) return false;
    // Starting from the defaults means that fields a shorter caller does not have keep their
    // default values after the conversion.
    std::memcpy(work->raw, dm->raw, sizeof work->raw);
    if (ConvertDevmode(caller, callerBytes, work->raw, sizeof work->raw) < 0) {
        policy::Free(work);
        return false;
    }
    const DWORD fields = MergePublicFields(dm, *work, image);
    dm->SetFields(fields);
    // A caller without a private part leaves the default one in `work`, signature included; a
    // foreign private part fails this test and is ignored.
    if (work->PrivDword(kPrivSignature) == kPrivateSignature) MergePrivatePart(dm, *work, image, fields);
    DecideHelperProgram(dm->raw, dm->Private());
    policy::Free(work);
    return true;
}

namespace {

// Widens each byte unchanged and cuts at 31 characters, so the name is always terminated. The cast
// to BYTE keeps characters from 0x80 up from being sign-extended.
void CopyName(WCHAR* dst, const char* src)
{
    size_t i = 0;
    for (; src && src[i] && i < 31; ++i) dst[i] = WCHAR(BYTE(src[i]));
    for (; i < 32; ++i) dst[i] = 0;
}

// Goes through hundredths of an inch to whole points, rounding down twice, then to 24.8 fixed
// point: 2100 gives 826, then 594 points, stored as 152064.
DWORD TenthsMmToPoints(DWORD v) { return ((v * 100 / 254) * 72 / 100) * 256; }

}  // namespace

// Returns 0 for a paper of the description, 1 for the custom size and 2 when no paper is found.
// Only a devmode with DM_PAPERSIZE set is looked at, and its form name is rewritten to match on 0
// and 1.
int GetPaperFromDevmode(DriverDevmode* dm, FormRecord* form, const PrinterDescription* image)
{
    std::memset(form, 0, sizeof *form);
    if (!(dm->Fields() & DM_PAPERSIZE)) return 2;
    DescView v(image);
    DWORD paperFeature = v.KindFeature(kKindPaper);
    DWORD number = WORD(dm->PaperSize());
    if (number == 261) {
        if (!paperFeature) return 2;
        DWORD w = TenthsMmToPoints(dm->PrivWord(kPrivCustomWidth));
        DWORD h = TenthsMmToPoints(dm->PrivWord(kPrivCustomLength));
        form->flags = kFormUser;
        form->width = w;
        form->height = h;
        form->left = 0;
        // The origin is the lower left corner, so the top is the height and the bottom 0.
        form->top = LONG(h);
        form->right = LONG(w);
        form->bottom = 0;
        // The option whose invocation begins with 261 names the form; without one the name stays
        // empty. Offsets 0, 4 and 16 in an option are its next link, keyword and invocation.
        for (DWORD o = FirstFeatureOption(v, paperFeature); o; o = v.Dword(o)) {
            if (LeadingNumber(v.Str(v.Dword(o + 16))) == 261) {
                CopyName(form->name, v.Str(v.Dword(o + 4)));
                break;
            }
        }
        dm->SetFormName(form->name);
        return 1;
    }
    DWORD pageSize = v.KindFeature(kKindPageSize);
    const char* name = nullptr;
    // With a Paper feature, the number stands at the start of each option's invocation. Without
    // one, it is derived from the PageSize keywords. The first match wins in both cases.
    if (paperFeature) {
        for (DWORD o = FirstFeatureOption(v, paperFeature); o && !name; o = v.Dword(o))
            if (LeadingNumber(v.Str(v.Dword(o + 16))) == number) name = v.Str(v.Dword(o + 4));
    } else {
        for (DWORD o = FirstFeatureOption(v, pageSize); o && !name; o = v.Dword(o))
            if (PaperNameToNumber(v.Str(v.Dword(o + 4))) == number) name = v.Str(v.Dword(o + 4));
    }
    if (!name) return 2;
    // Only PageSize options carry the dimensions, so a name found in the Paper feature must also
    // exist there, or no paper is returned.
    DWORD ps = FindNodeByKeyword(v, FirstFeatureOption(v, pageSize), name);
    if (!ps) return 2;
    OptionNode o = v.Option(ps);
    CopyName(form->name, name);
    dm->SetFormName(form->name);
    form->flags = kFormPrinter;
    form->fromDescription = true;
    form->width = o.extra[kPsWidth];
    form->height = o.extra[kPsHeight];
    // The area is stored as lower-left x and y, then upper-right x and y, hence the order left,
    // bottom, right, top.
    form->left = LONG(o.extra[kPsArea]);
    form->bottom = LONG(o.extra[kPsArea + 1]);
    form->right = LONG(o.extra[kPsArea + 2]);
    form->top = LONG(o.extra[kPsArea + 3]);
    return 0;
}

}  // namespace quorvel::driver::description

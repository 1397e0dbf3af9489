// The driver's devmode: the platform's public part (220 bytes, dmSpecVersion
// 0x401) and the private part (552 bytes, signature "PRIV"). It is kept as its
// little-endian bytes; every field is read and written at its fixed offset.
#pragma once

#include <quorvel/driver/description/image.h>

#include <cstddef>
#include <cstdint>

namespace quorvel::driver::description {

// The two parts' sizes, the whole devmode's, and the private part's signature.
inline constexpr DWORD kPublicDevmodeSize = 220;
inline constexpr DWORD kPrivateDevmodeSize = 552;
inline constexpr DWORD kDriverDevmodeSize = kPublicDevmodeSize + kPrivateDevmodeSize;
inline constexpr DWORD kPrivateSignature = 0x56495250;  // "PRIV"

// The public part's field bits (dmFields).
enum : DWORD {
    DM_ORIENTATION = 0x1,
    DM_PAPERSIZE = 0x2,
    DM_PAPERLENGTH = 0x4,
    DM_PAPERWIDTH = 0x8,
    DM_SCALE = 0x10,
    DM_COPIES = 0x100,
    DM_DEFAULTSOURCE = 0x200,
    DM_PRINTQUALITY = 0x400,
    DM_COLOR = 0x800,
    DM_DUPLEX = 0x1000,
    DM_YRESOLUTION = 0x2000,
    DM_TTOPTION = 0x4000,
    DM_COLLATE = 0x8000,
    DM_FORMNAME = 0x10000,
};

// Offsets of the public part.
enum : DWORD {
    kDmDeviceName = 0,
    kDmSpecVersion = 64,
    kDmDriverVersion = 66,
    kDmSize = 68,
    kDmDriverExtra = 70,
    kDmFields = 72,
    kDmOrientation = 76,
    kDmPaperSize = 78,
    kDmPaperLength = 80,
    kDmPaperWidth = 82,
    kDmScale = 84,
    kDmCopies = 86,
    kDmDefaultSource = 88,
    kDmPrintQuality = 90,
    kDmColor = 92,
    kDmDuplex = 94,
    kDmYResolution = 96,
    kDmTTOption = 98,
    kDmCollate = 100,
    kDmFormName = 102,
};

// Offsets of the private part, from its start.
enum : DWORD {
    kPrivSizeWord = 0,
    kPrivSignature = 4,
    kPrivFlags = 8,
    kPrivColorAdjustment = 92,
    kPrivDescriptionId = 116,
    kPrivFeatureCount = 118,
    kPrivSelections = 120,
    kPrivSleepTime = 184,
    kPrivMultiplePage = 186,
    kPrivTonerSave = 188,
    kPrivMediaType = 190,
    kPrivZtq = 192,
    kPrivPageProtect = 194,
    kPrivErrorPrint = 198,
    kPrivCaps = 200,
    kPriv1200Default = 202,
    kPriv1200Substitute = 204,
    kPrivLanguageMask = 208,
    kPrivGraphicsMode = 212,
    kPrivMacroFlags = 214,
    kPrivMacroId = 216,
    kPrivMacroPage = 220,
    kPrivCollateEnabled = 224,
    kPrivShowBias = 232,
    kPrivBias = 233,
    kPrivPrintCardList = 234,
    kPrivDefaultBias = 235,
    kPrivScaleCopy = 236,
    kPrivCustomUnit = 238,
    kPrivCustomWidth = 240,
    kPrivCustomLength = 242,
    kPrivCustomName = 244,  // 17 wide characters, the last one the terminator
    kPrivManualDuplexFlags = 278,
    kPrivQuickPrint = 279,
    kPrivCompMode = 282,
    kPrivHelperName = 288,
    kPrivHelperBlock = 352,
    kPrivManualDuplex = 356,
    kPrivBindingOffset = 358,
    kPrivPagesPerSheet = 360,
    // Non-zero: the printer does not print through the maker's processor, so
    // no helper lays pages out and the renderer places them (set where the
    // printer is known, by the configuration library).
    kPrivNoMakerProcessor = 364,
    kPrivHelperCollate = 366,
    kPrivHelperCopies = 367,
    kPrivHelperNeeded = 375,
    kPrivRotation = 376,
    kPrivWatermarkOn = 380,
    kPrivWatermarkText = 384,
    kPrivWatermarkFont = 428,
    kPrivWatermarkDarkness = 520,
    kPrivWatermarkX = 524,  // signed
    kPrivWatermarkY = 528,  // signed
    kPrivWatermarkRop = 532,
    kPrivWatermarkOutline = 536,
    kPrivWatermarkScale = 538,
    kPrivWatermarkFirstPage = 540,
    kPrivBorderLine = 544,
    kPrivCaps12 = 545,
};

// Bits of the private part's PrinterCaps (kPrivCaps), the description's value.
enum PrinterCapsBit : WORD {
    kCapsHostNoSleep = 0x1,
    kCapsLimited = 0x2,     // PCL without ECONOLEVEL, PAGEPROTECT and 600 dpi; copies in two digits; no capture
    kCapsDither = 0x4,      // 8 x 8 driver dithering and plain raster pages
    kCapsFormSource = 0x8,  // the form source is a source, and the default one
    kCapsErrorPrint = 0x20,
    kCapsSourceTray = 0x40,
    kCapsSleepOrHostPaper = 0x80,  // PCL: no sleep commands; host: paper commands
    kCapsHostWake = 0x100,         // host: the first sheet starts with a wake block
    kCapsMacroStore = 0x200,       // a card or flash store for macros
    kCapsNupDeviceFonts = 0x400,
    kCapsManualDuplex = 0x800,
    kCapsBit12 = 0x1000,  // kept in kPrivCaps12
    kCapsA4Margin = 0x2000,
    kCapsNoTrueType = 0x4000,
    kCapsPcl = 0x8000,
};

// Bits of the private part's flags (kPrivFlags).
enum PrivateFlagBit : DWORD {
    kPrivLevel2 = 0x40,  // the description's language level is above 1
    kPrivDeviceFonts = 0x80,
    kPrivMinus90 = 0x200,  // landscape turns the other way
    kPrivMetafile = 0x2000,
    kPrivTrueTypeOutline = 0x8000,
    kPrivTrueTypeBitmap = 0x10000,  // TrueType text downloaded as bit images
};

// Bits of the private part's macro flags (kPrivMacroFlags).
enum MacroFlagBit : BYTE {
    kMacroOnCard = 0x1,
    kMacroRecord = 0x2,
    kMacroOnePage = 0x10,
    kMacroEveryPage = 0x20,
    kMacroRecording = 0x80,
};

// The private part's manual duplex word (kPrivManualDuplex): on, and the duplex
// type in its low byte; and the bits of its flags byte (kPrivManualDuplexFlags).
enum ManualDuplexBit : WORD { kManualDuplexOn = 0x100, kDuplexTypeMask = 0x00FF };
enum ManualDuplexFlagBit : BYTE { kOffsetInches = 0x01, kOffsetOn = 0x02 };

// The most copies a job may ask for. A PCL printer counts them itself: in two
// digits (99) with kCapsLimited or to a tower, else in three (999). Another
// printer's copies come from the helper program: up to 999 when
// `helperCopies`, else none beyond the one (0).
DWORD CopyLimit(WORD caps, bool helperCopies, bool toTower = false);

// The driver's devmode as its bytes, with its fields read and written in place.
struct DriverDevmode {
    BYTE raw[kDriverDevmodeSize];

    // Little-endian fields at an offset of the whole devmode, of the private part, and the
    // fields that are read most.
    WORD Word(DWORD off) const { return LoadWord(raw + off); }
    DWORD Dword(DWORD off) const { return LoadDword(raw + off); }
    void SetWord(DWORD off, WORD v) { StoreWord(raw + off, v); }
    void SetDword(DWORD off, DWORD v) { StoreDword(raw + off, v); }
    SHORT Short(DWORD off) const { return SHORT(Word(off)); }
    DWORD Fields() const { return Dword(kDmFields); }
    void SetFields(DWORD f) { SetDword(kDmFields, f); }
    SHORT PaperSize() const { return Short(kDmPaperSize); }
    WORD PrivWord(DWORD off) const { return Word(kPublicDevmodeSize + off); }
    DWORD PrivDword(DWORD off) const { return Dword(kPublicDevmodeSize + off); }
    BYTE PrivByte(DWORD off) const { return raw[kPublicDevmodeSize + off]; }
    void SetPrivWord(DWORD off, WORD v) { SetWord(kPublicDevmodeSize + off, v); }
    void SetPrivDword(DWORD off, DWORD v) { SetDword(kPublicDevmodeSize + off, v); }
    void SetPrivByte(DWORD off, BYTE v) { raw[kPublicDevmodeSize + off] = v; }
    BYTE* Private() { return raw + kPublicDevmodeSize; }
    void SetFormName(const WCHAR* name);  // at most 32 characters, zero-filled
};
static_assert(sizeof(DriverDevmode) == 772);
// The custom size's name, in wide characters with its terminator.
inline constexpr DWORD kCustomNameChars = 17;

// The watermark's font at kPrivWatermarkFont: the platform's LOGFONTW layout.
inline constexpr DWORD kFontHeight = 0;      // int32_t: the size in points
inline constexpr DWORD kFontEscapement = 8;  // int32_t: tenths of a degree
inline constexpr DWORD kFontWeight = 16;     // int32_t: 400 or 700
inline constexpr DWORD kFontItalic = 20;     // byte
inline constexpr DWORD kFontCharSet = 23;    // byte
inline constexpr DWORD kFontFaceName = 28;   // char16_t[32]
inline constexpr DWORD kFontSize = 92;
inline constexpr DWORD kFontFaceChars = 32;
inline constexpr DWORD kWatermarkTextBytes = 32;  // 31 characters and the NUL
static_assert(kFontFaceName + 2 * kFontFaceChars == kFontSize);
static_assert(DWORD(kPrivWatermarkFont) + DWORD(kFontSize) == DWORD(kPrivWatermarkDarkness));
static_assert(kPrivWatermarkText + kWatermarkTextBytes <= kPrivWatermarkFont);
static_assert(sizeof(std::int32_t) == 4 && sizeof(char16_t) == 2);
static_assert(kPrivCustomName + 2 * kCustomNameChars <= kPrivManualDuplexFlags);

// The devmode's bytes into a caller's buffer.
inline void WriteDevmode(BYTE* out, const DriverDevmode& dm) { std::memcpy(out, dm.raw, sizeof dm.raw); }

// The defaults the description gives, for the device and the measure (metric or not).
bool SetDefaultDevmode(DriverDevmode* dm, const WCHAR* deviceName, const PrinterDescription* image, bool metric,
                       void* printer);
// Validates a caller's devmode (its bytes; sizes inside it never read past
// `callerBytes`) and takes the valid fields over the defaults in `dm`.
bool MergeDevmode(DriverDevmode* dm, const BYTE* caller, size_t callerBytes, const PrinterDescription* image,
                  void* printer);
// The helper program's defaults in the private part, and whether a job needs the helper.
void SetDevmodeHelperDefaults(BYTE* privatePart);
void DecideHelperProgram(BYTE* publicPart, BYTE* privatePart);
// The dmSpecVersion a devmode's size allows (0 when it is no devmode).
WORD DevmodeSpecVersion(const BYTE* devmode, size_t bytes);
// Copies what both devmodes have room for; -1 when either is none.
int ConvertDevmode(const BYTE* source, size_t sourceBytes, BYTE* target, size_t targetBytes);

struct FormRecord;
// The form the devmode's paper names, its form name set to it: 0 a printer
// form of the description, 1 the custom size, 2 none.
int GetPaperFromDevmode(DriverDevmode* devmode, FormRecord* form, const PrinterDescription* image);

}  // namespace quorvel::driver::description

// The packed printer description: one block whose links are 32-bit offsets
// from its start (0 = none). It is read through a view, never patched with
// pointers, so the same bytes are the cache file on disk.
#pragma once

#include <quorvel/core/types.h>

#include <cstddef>
#include <cstring>

namespace quorvel::driver::description {

// Little-endian field access on raw bytes.
inline WORD LoadWord(const BYTE* p) { return WORD(p[0] | p[1] << 8); }
inline DWORD LoadDword(const BYTE* p) { return DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24; }
inline void StoreWord(BYTE* p, WORD v)
{
    p[0] = BYTE(v);
    p[1] = BYTE(v >> 8);
}
inline void StoreDword(BYTE* p, DWORD v)
{
    p[0] = BYTE(v);
    p[1] = BYTE(v >> 8);
    p[2] = BYTE(v >> 16);
    p[3] = BYTE(v >> 24);
}

// Moves one record between its in-memory struct and its little-endian bytes;
// every layout lists its fields once, with the offset the format fixes.
struct LeReader {
    const BYTE* p;
    void operator()(DWORD& v, size_t off) const { v = LoadDword(p + off); }
    void operator()(WORD& v, size_t off) const { v = LoadWord(p + off); }
};
struct LeWriter {
    BYTE* p;
    void operator()(const DWORD& v, size_t off) const { StoreDword(p + off, v); }
    void operator()(const WORD& v, size_t off) const { StoreWord(p + off, v); }
};
template <class T>
T ReadRecord(const BYTE* p)
{
    T t{};
    t.Fields(LeReader{p});
    return t;
}
template <class T>
void WriteRecord(BYTE* p, const T& t)
{
    const_cast<T&>(t).Fields(LeWriter{p});
}

// The format's version, the predefined kinds' count, and the kind of any other feature.
inline constexpr WORD kImageVersion = 3;
inline constexpr int kKindCount = 17;  // predefined feature kinds 0..16
inline constexpr WORD kGenericKind = 17;

// The predefined features' kinds, by their index in the header's kind slots.
enum FeatureKind : WORD {
    kKindPageSize = 0,
    kKindInputSlot = 1,
    kKindManualFeed = 2,
    kKindDuplex = 3,
    kKindCollate = 4,
    kKindResolution = 5,
    kKindVMOption = 6,
    kKindMediaType = 7,
    kKindMultiplePage = 8,
    kKindTonerSaveMode = 9,
    kKindPageProtect = 10,
    kKindZTQ = 11,
    kKindGraphicsMode = 12,
    kKindPaper = 13,
    kKindTTMODE = 14,
    kKindSaveMacro = 15,
    kKindBiasVolt = 16,
};

// A predefined kind's keyword, its options' size, and its choice type.
struct FeatureKindRow {
    const char* keyword;
    WORD optionSize;
    WORD uiType;
};
extern const FeatureKindRow FeatureKindTable[kKindCount + 1];  // row 17: generic

// One ParamCustomPageSize parameter: its order, type and bounds.
struct ParamCustomEntry {
    DWORD order;
    WORD type;
    WORD unused;
    DWORD minimum;
    DWORD maximum;
};

// The image's header: the description's scalar values and the links to its lists and tables.
struct DescriptionHeader {
    DWORD totalSize;
    DWORD fileName;  // wide string
    DWORD nickName;
    WORD version;
    WORD descriptionId;
    WORD protocols;
    WORD landscapeOrientation;
    WORD ttRasterizer;
    WORD textEncoding;
    DWORD freeVM;
    DWORD languageLevel;
    DWORD password;
    DWORD exitServer;
    DWORD suggestedJobTimeout;
    DWORD suggestedWaitTimeout;
    DWORD colorDevice;
    DWORD printPSError;
    DWORD customPageSize;
    DWORD hwMarginsGiven;
    DWORD hwMargins[4];
    DWORD customPageSizeCode;
    ParamCustomEntry paramCustom[5];
    DWORD maxMediaWidth;
    DWORD maxMediaHeight;
    WORD extensions;
    WORD resolutionKind;
    DWORD screenAngle;
    DWORD screenFreq;
    DWORD jclBegin;
    DWORD jclEnd;
    DWORD jclToPSInterpreter;
    DWORD fileVersion;
    DWORD printerCaps;
    DWORD reserved;
    DWORD sleepMode;
    DWORD macroSetting;
    DWORD defaultFontSetting;
    DWORD compMode1028;
    DWORD showBiasVolt;
    DWORD addUMPD;
    DWORD defaultQuickPrintSetup;
    DWORD defaultLanguage;
    WORD uiFeatureCount;
    WORD installableFeatureCount;
    DWORD firstFeature;
    DWORD kindFeature[kKindCount];
    DWORD firstFont;
    DWORD orderTable;
    DWORD constraintTable;

    template <class F>
    void Fields(F f)
    {
        f(totalSize, 0), f(fileName, 4), f(nickName, 8), f(version, 12), f(descriptionId, 14);
        f(protocols, 16), f(landscapeOrientation, 18), f(ttRasterizer, 20), f(textEncoding, 22);
        f(freeVM, 24), f(languageLevel, 28), f(password, 32), f(exitServer, 36);
        f(suggestedJobTimeout, 40), f(suggestedWaitTimeout, 44), f(colorDevice, 48), f(printPSError, 52);
        f(customPageSize, 56), f(hwMarginsGiven, 60);
        for (int i = 0; i < 4; ++i) f(hwMargins[i], 64 + 4 * i);
        f(customPageSizeCode, 80);
        for (int i = 0; i < 5; ++i) {
            size_t o = 84 + 16 * i;
            f(paramCustom[i].order, o), f(paramCustom[i].type, o + 4), f(paramCustom[i].unused, o + 6);
            f(paramCustom[i].minimum, o + 8), f(paramCustom[i].maximum, o + 12);
        }
        f(maxMediaWidth, 164), f(maxMediaHeight, 168), f(extensions, 172), f(resolutionKind, 174);
        f(screenAngle, 176), f(screenFreq, 180), f(jclBegin, 184), f(jclEnd, 188), f(jclToPSInterpreter, 192);
        f(fileVersion, 196), f(printerCaps, 200), f(reserved, 204), f(sleepMode, 208);
        f(macroSetting, 212), f(defaultFontSetting, 216), f(compMode1028, 220), f(showBiasVolt, 224);
        f(addUMPD, 228), f(defaultQuickPrintSetup, 232), f(defaultLanguage, 236);
        f(uiFeatureCount, 240), f(installableFeatureCount, 242), f(firstFeature, 244);
        for (int i = 0; i < kKindCount; ++i) f(kindFeature[i], 248 + 4 * i);
        f(firstFont, 316), f(orderTable, 320), f(constraintTable, 324);
    }
};
static_assert(sizeof(DescriptionHeader) == 328);
static_assert(offsetof(DescriptionHeader, maxMediaWidth) == 164);
static_assert(offsetof(DescriptionHeader, printerCaps) == 200);
static_assert(offsetof(DescriptionHeader, uiFeatureCount) == 240);
static_assert(offsetof(DescriptionHeader, kindFeature) == 248);
static_assert(offsetof(DescriptionHeader, constraintTable) == 324);
// The header's size in the image.
inline constexpr DWORD kHeaderSize = 328;

// One feature (an OpenUI block or a predefined keyword), linked to the next and to its options.
struct FeatureNode {
    DWORD next;
    DWORD keyword;
    DWORD hash;
    DWORD translation;
    DWORD defaultValue;  // option index, or dpi for the Resolution kind
    DWORD optionSize;
    WORD kind;
    WORD flags;
    WORD uiType;
    WORD groupIndex;
    DWORD installable;
    DWORD firstOption;

    template <class F>
    void Fields(F f)
    {
        f(next, 0), f(keyword, 4), f(hash, 8), f(translation, 12), f(defaultValue, 16), f(optionSize, 20);
        f(kind, 24), f(flags, 26), f(uiType, 28), f(groupIndex, 30), f(installable, 32), f(firstOption, 36);
    }
};
static_assert(sizeof(FeatureNode) == 40);
static_assert(offsetof(FeatureNode, firstOption) == 36);

// A feature's flags, and its choice types.
enum : WORD { kFeatureRegionAllTrue = 1, kFeatureRegionAllFalse = 2, kFeatureJcl = 4 };
enum : WORD { kUiBoolean = 0, kUiPickOne = 1, kUiPickMany = 2 };

// Every option begins with these 20 bytes; `extra` holds what its kind adds:
// PageSize: [0] PageSizeL code, [1] PageRegion code, [2] width, [3] height,
// [4..9] ImageableArea, [10..15] ImageableAreaL. Resolution: [0] JCLResolution,
// [1] SetResolution, [2] ResScreenAngle, [3] ResScreenFreq. InputSlot: [0]
// requires PageRegion. VMOption: [0] memory amount.
struct OptionNode {
    DWORD next;
    DWORD keyword;
    DWORD hash;
    DWORD translation;
    DWORD invocation;
    DWORD extra[16];

    template <class F>
    void Fields(F f)
    {
        f(next, 0), f(keyword, 4), f(hash, 8), f(translation, 12), f(invocation, 16);
        for (int i = 0; i < 16; ++i) f(extra[i], 20 + 4 * i);
    }
};
static_assert(sizeof(OptionNode) == 84);
// The option record's head before its kind's numbers, and those numbers' places: a page
// size's region, size and area, and a resolution's JCL, set-up, screen angle and frequency.
inline constexpr DWORD kOptionHeadSize = 20;
enum : int { kPsRegionL = 0, kPsRegion = 1, kPsWidth = 2, kPsHeight = 3, kPsArea = 4, kPsAreaL = 10 };
enum : int { kResJcl = 0, kResSet = 1, kResAngle = 2, kResFreq = 3 };

// One font the description names, linked to the next.
struct FontNode {
    DWORD next;
    DWORD name;
    DWORD hash;
    DWORD value;
    WORD zero1;
    WORD zero2;
    WORD resourceId;
    WORD unused;

    template <class F>
    void Fields(F f)
    {
        f(next, 0), f(name, 4), f(hash, 8), f(value, 12), f(zero1, 16), f(zero2, 18), f(resourceId, 20), f(unused, 22);
    }
};
static_assert(sizeof(FontNode) == 24);

// An OrderDependency: the feature and option, its order and section.
struct OrderEntry {
    WORD feature;
    WORD option;
    DWORD order;
    WORD section;
    WORD unused;

    template <class F>
    void Fields(F f)
    {
        f(feature, 0), f(option, 2), f(order, 4), f(section, 8), f(unused, 10);
    }
};
static_assert(sizeof(OrderEntry) == 12);

// A UIConstraints pair: option A of feature A rules out option B of feature B.
struct ConstraintEntry {
    WORD featureA;
    WORD optionA;
    WORD featureB;
    WORD optionB;

    template <class F>
    void Fields(F f)
    {
        f(featureA, 0), f(optionA, 2), f(featureB, 4), f(optionB, 6);
    }
};
static_assert(sizeof(ConstraintEntry) == 8);

// The index of no feature, and of no option.
inline constexpr WORD kNoFeature = 0xFFFF;
inline constexpr BYTE kNoOption = 255;

// The image itself: the block starts with its header. Only its bytes exist.
struct PrinterDescription;

// Read access to an image: base plus offset.
struct DescView {
    const BYTE* base = nullptr;
    DWORD size = 0;

    DescView() = default;
    explicit DescView(const PrinterDescription* image)
        : base(reinterpret_cast<const BYTE*>(image)), size(image ? LoadDword(base) : 0)
    {}

    // The image's values at an offset, and its records.
    DWORD Dword(DWORD off) const { return LoadDword(base + off); }
    WORD Word(DWORD off) const { return LoadWord(base + off); }
    // A string link; null for none.
    const char* Str(DWORD link) const { return link ? reinterpret_cast<const char*>(base + link) : nullptr; }
    DescriptionHeader Header() const { return ReadRecord<DescriptionHeader>(base); }
    FeatureNode Feature(DWORD off) const { return ReadRecord<FeatureNode>(base + off); }
    OptionNode Option(DWORD off) const;  // reads only the option's own size
    FontNode Font(DWORD off) const { return ReadRecord<FontNode>(base + off); }
    // Feature of a predefined kind (0 when absent); filled by FixupDescriptionImage.
    DWORD KindFeature(int kind) const { return Dword(248 + 4 * DWORD(kind)); }
};

// The hash every list record carries for its keyword.
DWORD KeywordHashOf(const char* keyword);

// Lists: every record starts with next, keyword and hash; records are offsets.
DWORD FindNodeByKeyword(const DescView& v, DWORD first, const char* keyword);
DWORD FindNodeIndexByKeyword(const DescView& v, DWORD first, const char* keyword, int* index);
using NodeCallback = int (*)(const DescView& v, DWORD node, const void* value);
DWORD FindNodeByCallback(const DescView& v, DWORD first, NodeCallback callback, const void* value);
DWORD CountListNodes(const DescView& v, DWORD first);
DWORD GetNthNode(const DescView& v, DWORD first, DWORD n);
DWORD CountFeatureOptions(const DescView& v, DWORD feature);
DWORD FirstFeatureOption(const DescView& v, DWORD feature);

// Resolves one link: an offset past the image is none, 0 stays none.
DWORD FixupPointer(const DescView& v, DWORD link);
// Checks every link, record, string, list and table of an image and fills the
// kind slots. False for an image that is not sound; it must not be used then.
bool FixupDescriptionImage(PrinterDescription* image, DWORD bytes);

// 24.8 fixed-point points.
DWORD PointsToDeviceUnits(DWORD length, DWORD dpi);
DWORD PointsToMicrons(DWORD length);
DWORD MicronsToPoints(DWORD microns);

}  // namespace quorvel::driver::description

// The per-device state of the renderer, its flags and the capability bits it
// tests. One DeviceState lives on its device's block list from DrvEnablePDEV
// to DrvDisablePDEV; every other part of the renderer reads and writes it.
// No file holds it, so its layout is ours.
#pragma once

#include <quorvel/driver/description/devmode.h>
#include <quorvel/driver/description/helpers.h>
#include <quorvel/driver/description/image.h>
#include <quorvel/driver/description/printer_data.h>
#include <quorvel/driver/description/queries.h>
#include <quorvel/gdi/engine.h>

#include <cstdint>

namespace quorvel::driver::render {

using description::BlockList;
using description::DriverDevmode;
using description::PaperRecord;
using description::PrinterDataRecord;
using description::PrinterDescription;

inline constexpr char kDeviceSignature[4] = {'D', 'K', 'V', 'Q'};

// The engine's error codes the entries set.
enum : ULONG { kErrorInvalidParameter = 87, kErrorNotSupported = 50, kErrorBadDriverLevel = 119 };

// DeviceFlags: job and page state.
using DeviceFlags = DWORD;
enum : DeviceFlags {
    kFlagDocumentOpen = 0x4,
    kFlagOutputFailed = 0x8,  // sticky: the first refused spooler write
    kFlagManualFeed = 0x100,
    kFlagPathState = 0x600,
    kFlagJobStarted = 0x4000,
    kFlagFirstPage = 0x8000,
    kFlagEscapeFd = 0x20000,
    kFlagEscapeFe = 0x40000,
    kFlagResetPending = 0x100000,
    kFlagNoPageSetup = 0x400000,
    kFlagSameSetup = 0x800000,
    kFlagSheetOpen = 0x1000000,
    kFlagHeaderSent = 0x2000000,
    kFlagResolutionChanged = 0x4000000,
};

// The private devmode's bits, named where the devmode is.
using enum description::PrinterCapsBit;
using enum description::PrivateFlagBit;
using enum description::MacroFlagBit;

enum : BYTE { kLanguagePcl = 0, kLanguageHpgl = 1 };

inline constexpr DWORD kOutputBufferSize = 4096;
inline constexpr WORD kCustomPaperIndex = 255;
inline constexpr int kDownloadEntries = 10;
inline constexpr DWORD kDownloadEntrySize = 380;

struct DownloadEntry;  // download.h

// Text bytes held back while text output runs; replayed over each band.
struct CaptureBlock {
    DWORD CurrentFontUniq;
    DWORD CurrentFontSubstituted;
    DWORD SoftFontHeight;
    WORD SelectedSoftFontId;
    DWORD capacity;
    BYTE* writePosition;
    DWORD used;
    BYTE* Data() { return reinterpret_cast<BYTE*>(this + 1); }
};

// DrvBitBlt draws only while it exists.
struct HalftoneRecord {
    COLORADJUSTMENT colorAdjustment;
};

// Working state of the vector and text output.
struct VectorTextState {
    DWORD vectorFlags;
    FLONG lineFlags;
    ULONG lineJoin;
    ULONG lineEndCap;
    FLOATL lineWidth;
    FLOATL miterLimit;
    ULONG styleCount;
    void* styleArray;  // own copy, on the block list
    ULONG styleState;
    DWORD penWidth;  // 24.8
    DWORD strokeColor;
    FLOATL penTransform[6];
    DWORD CurrentFontUniq;
    DWORD CurrentFontSubstituted;
    LONG CurrentHeight;
};

// The raster encoders' working values; every device keeps its own.
struct RasterSeedState {
    BYTE* seedRow;  // the printer's seed row as the encoders left it
    DWORD seedBytes;
    DWORD pendingRows;
    BYTE* workRow;            // one band row with ink as 1 bits, as wide as the seed row
    std::uint64_t* rowMasks;  // the row coder's bit masks of a row
    BYTE* wordBuffers;        // the 1200-dpi encoder's two aligned rows, for one band
    DWORD wordBufferBytes;
};

struct DeviceState {
    char signature[4];
    DriverDevmode devmode;
    PrinterDataRecord* printerData;
    HANDLE driverModule;
    BlockList* blocks;
    HANDLE printer;
    WCHAR* documentName;
    LONG scale;                // dmScale x 256 / 100
    LONG effectiveResolution;  // of one logical page
    LONG copies;
    HDEV engineDevice;
    HSURF bandSurface;
    HPALETTE defaultPalette;
    PrinterDescription* description;
    VectorTextState vector;
    DeviceFlags flags;
    PaperRecord paper;
    DWORD paperTurned;  // the landscape turn was made
    DWORD DownloadCapacity;
    DWORD pageCount;
    void** DeviceFontRecords;
    LONG DeviceFontCount;
    DWORD DownloadCount;
    DownloadEntry* DownloadTable;  // room for DownloadCapacity entries
    HalftoneRecord* halftone;
    BYTE outputEnabled;
    BYTE lowResolutionShift;
    BYTE pageProtectSizeChosen;
    WORD nupGap;
    BYTE pagesPerSheet;
    BYTE landscapeBand;
    WORD ditherSize;
    WORD bandCount, bandIndex, bandHeight, lastBandHeight;
    SHORT rasterX, rasterY;
    WORD rasterStarted, compressionMethod;
    SHORT bandOriginX, bandOriginY;
    DWORD rasterByteCount;
    BYTE* compressionBuffer;
    DWORD compressionBufferSize;
    CaptureBlock* capture;
    DWORD savedCaptureState;
    BYTE InTextOutput;
    BYTE TextCaptureActive;
    LONG SoftFontMemory;
    DWORD SoftFontHeight;
    SHORT SelectedSoftFontId;
    BYTE PagedCodes;
    BYTE towerFlag;
    WORD bandExtent;
    BYTE currentLanguage, wantedLanguage;
    BYTE inputWindow;
    void* vectorBuffer;
    DWORD bufferCapacity;
    BYTE* writePosition;
    DWORD bufferedCount;
    BYTE outputBuffer[kOutputBufferSize];
    RasterSeedState raster;
    char closingSignature[4];  // after every other member
};

// Both signatures, on a pointer that may be anything the engine handed over.
bool IsValidDevice(const DeviceState* state);
// The device behind an entry's argument, or null with error 87 set.
DeviceState* CheckDevice(DHPDEV dhpdev);
DeviceState* CheckDevice(SURFOBJ* so);

// Settings read from the working devmode.
inline WORD Caps(const DeviceState* s) { return s->devmode.PrivWord(description::kPrivCaps); }
inline bool IsPcl(const DeviceState* s) { return Caps(s) & kCapsPcl; }
inline LONG PrintResolution(const DeviceState* s) { return s->devmode.Short(description::kDmPrintQuality); }
inline DWORD PrivateFlags(const DeviceState* s) { return s->devmode.PrivDword(description::kPrivFlags); }
inline BYTE MacroFlags(const DeviceState* s) { return s->devmode.PrivByte(description::kPrivMacroFlags); }
inline WORD GraphicsMode(const DeviceState* s) { return s->devmode.PrivWord(description::kPrivGraphicsMode); }
inline bool OutputFailed(const DeviceState* s) { return s->flags & kFlagOutputFailed; }

// Memory of the device: on its block list, freed with it.
void* DeviceAlloc(DeviceState* s, DWORD bytes);
void DeviceFree(DeviceState* s, void* p);

// An array of the device's memory that its owner frees; empty until Allocate.
template <class T>
class DeviceArray {
public:
    explicit DeviceArray(DeviceState* s) : s_(s) {}
    ~DeviceArray() { DeviceFree(s_, data_); }
    DeviceArray(const DeviceArray&) = delete;
    DeviceArray& operator=(const DeviceArray&) = delete;

    // Room for n (what it held is dropped); false, and empty, when memory runs out.
    bool Allocate(ULONG n)
    {
        DeviceFree(s_, data_);
        data_ = static_cast<T*>(DeviceAlloc(s_, DWORD(n * sizeof(T))));
        size_ = data_ ? n : 0;
        return data_ != nullptr;
    }
    T* Data() const { return data_; }
    ULONG Size() const { return size_; }
    T& operator[](ULONG i) const { return data_[i]; }

private:
    DeviceState* s_;
    T* data_ = nullptr;
    ULONG size_ = 0;
};

}  // namespace quorvel::driver::render

// The sheet context every sheet and silent request works in, with its
// private heap and the watermark pages' editing state.
#pragma once

#include <quorvel/core/types.h>
#include <quorvel/cpsui/compstui.h>
#include <quorvel/driver/description/devmode.h>
#include <quorvel/driver/description/image.h>
#include <quorvel/driver/description/printer_data.h>

#include <cstddef>
#include <cstdint>

namespace quorvel::driver::ui {

using description::DriverDevmode;
using description::PrinterDataRecord;
using description::PrinterDescription;

// The context's private heap: blocks from chunks of 8192 bytes and more,
// released in one sweep. FailAt makes the k-th allocation from now fail.
class Arena {
public:
    ~Arena();
    void* Alloc(size_t bytes);  // zero-filled; null when exhausted
    static void FailAt(long k);

private:
    struct Chunk;
    Chunk* chunks_ = nullptr;
};

// The characters of a form name and of a bin name in the context's lists.
inline constexpr DWORD kFormNameChars = 64;
inline constexpr DWORD kBinNameChars = 24;

// The watermark pages' editing state. Its bitmap and names are the process's
// memory (large and replaced often), freed by ReleaseWatermarkState and by
// CloseSheetContext, never left to the arena.
struct WatermarkState {
    BYTE* bitmap;  // packed: the 40-byte header, the colour table, the rows
    DWORD bitmapSize;
    DWORD colourCount;
    DWORD bitmapGeneration;  // counts the bitmaps held, so a picture made of one is not made again
    WCHAR* bitmapFile;       // 260 characters, or none
    std::uintptr_t pageWindow;
    WORD currentIndex;  // 0xFFFF: none
    WORD style;         // 0 text, 1 bitmap
    LONG rect[4];       // left, top, right, bottom in the preview's page
    BYTE dragging;
    BYTE autoCenter;
    WCHAR* tempFile;  // 260 characters, or none
};
inline constexpr WORD kNoWatermark = 0xFFFF;
inline constexpr DWORD kWatermarkPathChars = 260;

// One sheet's or request's state: the printer and its description, the
// working devmode and a copy of the printer's record, the lists the option
// sets show, the sheet library's handles. Both self pointers point at the
// context itself, so that a stale or foreign pointer is refused.
struct SheetContext {
    SheetContext* selfHead;
    std::uintptr_t sheetWindow;
    DWORD updatePermission;
    DWORD conflictsIgnored;
    HANDLE printer;
    PrinterDescription* description;
    Arena* heap;
    void* sheetCallback;
    HANDLE sheetHandle;
    HANDLE optionPages;
    WCHAR* helpFile;
    DWORD makerProcessor;
    WCHAR* driverName;
    DWORD userDefault;
    BYTE printerData[description::kPrinterDataSize];
    DriverDevmode devmode;
    DWORD formCount;
    WCHAR* formNames;  // kFormNameChars each
    WORD* paperNumbers;
    DWORD binCount;
    WCHAR* binNames;  // kBinNameChars each
    DWORD resolutionCount;
    LONG* resolutions;     // pairs
    BYTE* formPageSizes;   // the PageSize option each form stands for (255: none)
    DWORD valueCounts[6];  // MediaType, MultiplePage, TonerSaveMode, PageProtect, ZTQ, GraphicsMode
    LONG* values[6];
    COMPROPSHEETUI* optionSet;  // the set a sheet shows
    WCHAR* printerName;         // the printer sheet's title
    WatermarkState watermark;
    WORD trayItemCount;
    void* firstTrayItem;
    void* halftoneInfo;
    SheetContext* selfTail;

    // The copy of the printer's record, and its language block.
    PrinterDataRecord Record() const;
    WORD LanguageIndex() const { return description::LoadWord(printerData + 20); }
};

}  // namespace quorvel::driver::ui

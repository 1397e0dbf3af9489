// Watermarks: named definitions kept in corsty.ini (the user copy in the
// Windows directory, a master copy in the driver directory's "2"), the
// printer's current one, and the watermark fields of the private devmode.
#pragma once

#include "sheet_context.h"

#include <quorvel/ui/dialog_view.h>

#include <optional>
#include <string>
#include <vector>

namespace quorvel::driver::ui {

inline constexpr const char* kWatermarkIni = "corsty.ini";
inline constexpr const char* kTitleSection = ":dellowin:";
inline constexpr DWORD kSectionChars = 1024;
inline constexpr DWORD kCharSetBits = 0x86;
inline constexpr DWORD kRopInBackground = 0x8800C6;
inline constexpr DWORD kRopCopy = 0xCC0020;

enum : WORD { kStyleText = 0, kStyleBitmap = 1 };

// The page's list of titles (the list box 213 of page 210).
inline constexpr int kIdcWatermarkList = 213;

enum : UINT {
    kTextWatermarkTitleWrong = 1255,  // "Please enter the correct Watermark title."
    kTextDeleteOne = 1256,            // "Delete %s ?"
    kTextSaveWatermark = 1257,
    kTextDeleteWatermark = 1258,
    kTextWatermarksUnread = 1310,  // ours: the user copy does not read
};

// The two copies of the file, as Windows paths.
std::string GetWatermarkIniPath();
std::string MasterWatermarkIniPath();
// The printer's section in the file: its full name, else the devmode's device name.
std::u16string GetWatermarkSection(HANDLE printer, const DriverDevmode* devmode = nullptr);
std::string WatermarkSectionAnsi(const SheetContext* context);

// A title that can be a section of the file: not empty, not the list's own
// section nor the printer's, without "]" or "=", not starting with ";", and
// without blanks at its ends (the file would lose them).
bool IsValidWatermarkTitle(const std::string& title, const std::string& printerSection);

// Why a copy of the file does not read as one ("PATH: CAUSE"), or empty: a
// folder or a read that fails in its place, or bytes with no section of a
// profile among its damaged lines. No file is no fault: it has no watermarks yet.
std::string WatermarkFileFault(const std::string& file);

// The titles of a copy, 0 up to the first missing number.
std::vector<std::string> ReadWatermarkTitles(const std::string& file);

// The devmode's watermark fields (the font's size, angle, weight, italic and face).
struct WatermarkFields {
    std::string text;  // ANSI
    std::u16string face;
    LONG size = 0, escapement = 0, weight = 400;
    bool italic = false;
    LONG darkness = 0, x = 0, y = 0;
    DWORD rop = kRopInBackground, on = 0, firstPage = 0;
    BYTE outline = 0;
    WORD scale = 100;
    bool operator==(const WatermarkFields&) const = default;
};
WatermarkFields ReadWatermarkFields(const DriverDevmode& dm);
void WriteWatermarkFields(DriverDevmode* dm, const WatermarkFields& f);
void SetWatermarkText(DriverDevmode* dm, const std::string& ansi);
std::string WatermarkText(const DriverDevmode& dm);
void SetWatermarkFace(DriverDevmode* dm, const std::u16string& face);
std::u16string WatermarkFace(const DriverDevmode& dm);

// Loads the printer's current watermark into the devmode and the editing
// state; with `fillList` (a page) the user-default mode merges the master
// first and the page's list is filled. 0 when there is none to load.
int LoadCurrentWatermark(quorvel::ui::DialogView* page, SheetContext* context, bool fillList);
// The printer's current watermark into a new context's devmode.
void PreloadWatermark(SheetContext* context);
// Writes the watermark being edited under its title and makes it current.
void SaveWatermark(SheetContext* context, quorvel::ui::DialogView* page, const std::string& title);
// The selected watermark, or with Shift held every one (the file goes).
void DeleteWatermark(quorvel::ui::DialogView* page, SheetContext* context);
void ResetWatermarkFields(DriverDevmode* dm);
// Copies the master's watermarks into the user copy at `userPath`.
void MergeMasterWatermarks(const std::string& userPath);
// Keeps the temporary copy of the bitmap in step (copied when missing, or always).
void RefreshWatermarkBitmapCopy(SheetContext* context, bool always);
// Frees the bitmap and both names.
void ReleaseWatermarkState(SheetContext* context);

// A temporary name of ours: a regular file in the temporary folder named
// "qv" + four hex digits + ".TMP", links resolved.
bool IsOurTemporaryFile(const std::string& windowsPath);

// The editing state's names as ANSI Windows paths.
std::string BitmapFileName(const SheetContext* context);
void SetBitmapFileName(SheetContext* context, const std::string& ansi);
std::string TemporaryFileName(const SheetContext* context);

}  // namespace quorvel::driver::ui

// The installer's texts: keywords (ids below 100) as they are, every other id
// in the set of the chosen language (id + 1000 x language), falling back to
// set 0, the only set the table ships.
#pragma once

#include "quorvel/core/strings.h"
#include "quorvel/core/types.h"

#include <QString>

#include <string>

namespace quorvel::installer {

inline constexpr UINT kTextSetStride = 1000;
inline constexpr UINT kFirstMessageId = 100;
inline constexpr int kSharedTextSize = 256;
inline constexpr const char* kStringTableFile = "pavlin32.str";

class Texts {
public:
    // Loads pavlin32.str from beside the module; false when it cannot be read.
    bool LoadBeside();
    bool Load(const std::string& hostPath);
    void Parse(const std::string& text) { table_.Parse(text); }

    void SetLanguage(int language) { language_ = language; }
    int language() const { return language_; }

    // The text of an id (bytes in code page 936); empty when missing.
    std::string Get(UINT id) const;
    // The text shown on screen.
    QString Show(UINT id) const;
    // Fills buf (size bytes with its NUL), or the shared buffer when buf is
    // null, which the next such call overwrites.
    const char* LoadText(UINT id, char* buf = nullptr, int size = kSharedTextSize);

    const quorvel::strings::Table& table() const { return table_; }

private:
    quorvel::strings::Table table_;
    int language_ = 0;
    char shared_[kSharedTextSize] = {};
};

// A text of the table with its first "%s" replaced by arg. The table's texts
// are never formats: every other character, "%" among them, stays as it is.
std::string ReplaceMarker(std::string text, std::string_view arg);

// Code-page-936 bytes as displayed text, and back.
QString FromCp936(std::string_view bytes);
std::string ToCp936(const QString& text);

// Text ids the engine names.
enum TextId : UINT {
    kTextInstallInf = 11,
    kTextOemSetupInf = 19,
    kTextPrinterDriverPath = 20,
    kTextVxd = 22,
    kTextFirstLanguageCode = 26,
    kTextDeleteIni = 36,
    kTextPrivateIni = 37,
    kTextOemInf = 39,
    kTextFirstDiskSection = 42,
    kTextScriptCopy = 51,
    kTextBuiltFace = 52,
    kTextDialogFace = 53,
    kTextFirstLanguageLabel = 60,
    kTextManufacturer = 73,
    kTextSourceDisksFiles = 74,
    kTextRemoveQuestionNote = 102,
    kTextRemoveQuestionNo = 104,
    kTextMonitorWarning = 108,
    kTextMonitorModels = 110,
    kTextMonitorModel = 111,
    kTextMonitorAgain = 112,
    kTextCancelBeforeEnd = 123,
    kTextCancelAfterEnd = 124,
    kTextFolderCannotBeCreated = 125,
    kTextEnterFullPath = 126,
    kTextInsertDisk = 128,
    kTextCannotReadInf = 131,
    kTextNotFound = 132,
    kTextNoMemory = 133,
    kTextAlreadyRunning = 134,
    kTextDriverInUse = 135,
    kTextWaitOrClose = 137,
    kTextAlreadyExists = 144,
    kTextVersionLabel = 145,
    kTextReplaceWith = 146,
    kTextReplaceTail = 147,
    kTextNeedsAbout = 148,
    kTextKbOfSpace = 149,
    kTextDrive = 150,
    kTextInvalidDrive = 151,
    kTextReadOnlyDrive = 152,
    kTextCopying = 159,
    kTextDeleting = 160,
    kTextCaptionInstall = 161,
    kTextCaptionNote = 162,
    kTextCaptionWarning = 163,
    kTextCaptionQuestion = 164,
    kTextFontInstalled = 182,
    kTextFontDisk = 183,
    kTextPathMissing = 184,
    kTextFontFilesMissing = 185,
    kTextOk = 186,
    kTextCancel = 187,
    kTextRestart = 213,
    kTextReturnToWindows = 214,
    kTextMustRestart = 215,
    kTextVerCheckCaption = 216,
    kTextWaitingCaption = 211,
    kTextWaiting = 212,
    kTextConfirmExists = 218,
    kTextConfirmReplace = 219,
    kTextConfirmYes = 220,
    kTextConfirmYesToAll = 221,
    kTextConfirmNo = 222,
    kTextConfirmCaption = 223,
    kTextSelectFontMissing = 227,
    kTextSelectInsert = 228,
    kTextSelectCopyFrom = 229,
    kTextPrinterNameTaken = 224,
    kTextPrinterNameLabel = 225,
    kTextPrinterNameCaption = 226,
    kTextCompanionOnly = 234,
    kTextTroubleshootingTip = 241,
};

}  // namespace quorvel::installer

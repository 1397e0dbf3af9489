// This library's strings (cpsui.str beside the library) and the texts of an
// option set: ids of ours, the caller's through its loader, or wide strings.
#pragma once

#include "quorvel/cpsui/compstui.h"

#include <QString>

namespace quorvel::cpsui {

// Our string of that id, or an empty text.
QString OwnString(DWORD id);

// The text of a record: a wide string, our string, or the caller's.
QString TextOf(const CPSUITEXT& text, const COMPROPSHEETUI* set);

// The text without its mnemonic marks ("&Use" -> "Use", "&&" -> "&").
QString Plain(const QString& text);

// A wide zero-terminated string, at most `limit` characters read.
QString Wide(const WCHAR* text, int limit = 4096);

// Strings of the library's own windows.
enum : DWORD {
    kStrProperties = 64900,  // "%s Properties"
    kStrAbout = 64901,
    kStrRevert = 64902,
    kStrHelp = 64903,
    kStrPushButton = 64904,
    kStrTreePage = 64905,
    kStrStandardPage = 64906,
    kStrSettings = 64907,  // "%s Settings"
    kStrChangeSetting = 64908,
    kStrSheetCaption = 64909,
};

}  // namespace quorvel::cpsui

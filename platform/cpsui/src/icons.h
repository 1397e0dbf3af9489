// The library's icons (drawn at build time by cpsui_art) and the
// caller's (image files named by its loader).
#pragma once

#include "quorvel/cpsui/compstui.h"

#include <QPixmap>

#include <cstddef>
#include <span>

namespace quorvel::cpsui {

struct IconPng {
    int id;
    const unsigned char* data;
    std::size_t size;
};
std::span<const IconPng> IconTable();

enum : DWORD {
    kIconWarning = 64090,  // laid over a marked choice's icon
    kIconPlain = 64091,    // an item or choice that names no icon
};

// The icon of an id at that size (ours, the caller's, or the plain one),
// with the warning sign laid over it when asked.
QPixmap IconPixmap(DWORD id, const COMPROPSHEETUI* set, int size, bool warning = false);
bool HaveOwnIcon(DWORD id);

}  // namespace quorvel::cpsui

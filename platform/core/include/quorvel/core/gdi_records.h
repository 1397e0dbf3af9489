// Drawing records several layers share: rectangles and sizes the graphics
// engine and the spooler hand a driver, and the halftone block that printer
// data stores (CurDevHTInfo) and the property sheets' editor changes. One
// definition here, included by the engine's, the spooler's and the sheets'
// headers, so a driver that includes them all sees one type each.
#pragma once

#include "quorvel/core/types.h"

#include <cstddef>

// Right and bottom are exclusive.
struct RECTL {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};

struct SIZEL {
    LONG cx;
    LONG cy;
};

using LDECI4 = LONG;  // 4 decimal places

// A colour in CIE x, y and luminance Y, each times 10000.
struct CIECHROMA {
    LDECI4 x;
    LDECI4 y;
    LDECI4 Y;
};

// 30 values; printer data (CurDevHTInfo) stores it inside DEVHTINFO.
struct COLORINFO {
    CIECHROMA Red;
    CIECHROMA Green;
    CIECHROMA Blue;
    CIECHROMA Cyan;
    CIECHROMA Magenta;
    CIECHROMA Yellow;
    CIECHROMA AlignmentWhite;
    LDECI4 RedGamma;
    LDECI4 GreenGamma;
    LDECI4 BlueGamma;
    LDECI4 MagentaInCyanDye;
    LDECI4 YellowInCyanDye;
    LDECI4 CyanInMagentaDye;
    LDECI4 YellowInMagentaDye;
    LDECI4 CyanInYellowDye;
    LDECI4 MagentaInYellowDye;
};
static_assert(sizeof(COLORINFO) == 120);

// Device halftone information as printer data keeps it (132 bytes).
struct DEVHTINFO {
    DWORD HTFlags;
    DWORD HTPatternSize;
    DWORD DevPelsDPI;
    COLORINFO ColorInfo;
};
static_assert(sizeof(DEVHTINFO) == 132);
static_assert(offsetof(DEVHTINFO, ColorInfo) == 12 && offsetof(DEVHTINFO, ColorInfo.RedGamma) == 96);

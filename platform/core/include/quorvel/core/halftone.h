// The platform's device colour and halftone records: a driver reports them to
// the graphics engine, printer data stores DEVHTINFO (value CurDevHTInfo) and
// the property sheets' halftone editor changes it. Their bytes are stored, so
// the sizes and offsets are fixed.
#pragma once

#include "quorvel/core/types.h"

#include <cstddef>

using LDECI4 = LONG;  // 4 decimal places

// A colour in CIE x, y and luminance Y, each times 10000.
struct CIECHROMA {
    LDECI4 x;
    LDECI4 y;
    LDECI4 Y;
};

// A device's primaries, white, dyes and gamma, as the halftone reads them.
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
static_assert(offsetof(COLORINFO, RedGamma) == 84 && offsetof(COLORINFO, MagentaInYellowDye) == 116);

// The 132 bytes of the printer-data value CurDevHTInfo.
struct DEVHTINFO {
    DWORD HTFlags;
    DWORD HTPatternSize;
    DWORD DevPelsDPI;
    COLORINFO ColorInfo;
};
static_assert(sizeof(DEVHTINFO) == 132);
static_assert(offsetof(DEVHTINFO, ColorInfo) == 12);

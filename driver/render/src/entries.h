// The driver's entries as the engine calls them, and the table DrvEnableDriver
// hands over. The path, font-query and text entries are declared beside the
// output they drive (path.h, devfonts.h, textout.h).
#pragma once

#include "device.h"

namespace quorvel::driver::render {

// What DrvEnableDriver makes for as long as the driver is loaded.
struct ProcessObjects {
    HSEMAPHORE descriptionLock;  // one description load at a time
    FD_GLYPHSET* glyphSet;       // code points 0..255, for the device-font queries
};
const ProcessObjects& Process();

DHPDEV DrvEnablePDEV(const BYTE* pdm, WCHAR* logAddress, ULONG cPatterns, HSURF* patterns, ULONG cjGdiInfo,
                     GDIINFO* gdiInfo, ULONG cjDevInfo, DEVINFO* devInfo, HDEV hdev, WCHAR* deviceName, HANDLE printer);
void DrvCompletePDEV(DHPDEV dhpdev, HDEV hdev);
BOOL DrvResetPDEV(DHPDEV oldPdev, DHPDEV newPdev);
void DrvDisablePDEV(DHPDEV dhpdev);
HSURF DrvEnableSurface(DHPDEV dhpdev);
void DrvDisableSurface(DHPDEV dhpdev);
BOOL DrvBitBlt(SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* targetRect,
               POINTL* sourcePoint, POINTL* maskPoint, BRUSHOBJ* brush, POINTL* brushOrigin, ROP4 rop4);
BOOL DrvCopyBits(SURFOBJ* target, SURFOBJ* source, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* targetRect,
                 POINTL* sourcePoint);
BOOL DrvStretchBlt(SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate, COLORADJUSTMENT* ca,
                   POINTL* halftoneOrigin, RECTL* targetRect, RECTL* sourceRect, POINTL* maskPoint, ULONG mode);
BOOL DrvRealizeBrush(BRUSHOBJ* brush, SURFOBJ* target, SURFOBJ* pattern, SURFOBJ* mask, XLATEOBJ* xlate, ULONG hatch);
ULONG DrvDitherColor(DHPDEV dhpdev, ULONG mode, ULONG rgb, ULONG* out);
BOOL DrvStartDoc(SURFOBJ* so, WCHAR* docName, DWORD jobId);
BOOL DrvStartPage(SURFOBJ* so);
BOOL DrvSendPage(SURFOBJ* so);
BOOL DrvEndDoc(SURFOBJ* so, FLONG flags);
BOOL DrvStartBanding(SURFOBJ* so, POINTL* origin);
BOOL DrvNextBand(SURFOBJ* so, POINTL* origin);
ULONG DrvEscape(SURFOBJ* so, ULONG escape, ULONG cjIn, void* in, ULONG cjOut, void* out);
ULONG DrvDrawEscape(SURFOBJ* so, ULONG escape, CLIPOBJ* clip, RECTL* rect, ULONG cjIn, void* in);

// The pieces of DrvEnablePDEV and DrvDisablePDEV.
BOOL InitDeviceState(DeviceState* s, const BYTE* callerDevmode, const WCHAR* deviceName);
void FreeDevice(DeviceState* s);

}  // namespace quorvel::driver::render

extern "C" QUORVEL_EXPORT BOOL DrvEnableDriver(ULONG engineVersion, ULONG cj, DRVENABLEDATA* out);

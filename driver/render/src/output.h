// The output stream of a device: every byte for the printer passes through
// WriteOutput, which buffers small writes, sends large ones in chunks, puts
// the PCL / HP-GL/2 switch before each change of language, can divert text
// into the capture block, and turns the first refused spooler write into a
// failure that silences the rest of the job.
#pragma once

#include "device.h"

#include <cstring>

namespace quorvel::driver::render {

inline constexpr DWORD kStraightChunk = 4096;    // largest write handed to the spooler
inline constexpr DWORD kBufferedTail = 1024;     // what a large write leaves in the buffer
inline constexpr DWORD kFormatBufferSize = 256;  // PrintOutput, WriteFixedList
inline constexpr DWORD kCaptureStep = 2048;

// Every other case of WriteOutput: chunks, the switch, the capture, failures.
BOOL WriteOutputSlow(DeviceState* s, const void* bytes, DWORD n);

// Commands and row heads are small: most writes only land in the buffer.
inline BOOL WriteOutput(DeviceState* s, const void* bytes, DWORD n)
{
    if (!(s->flags & kFlagOutputFailed) && !s->TextCaptureActive && s->currentLanguage == s->wantedLanguage &&
        n <= s->bufferCapacity - s->bufferedCount) {
        std::memcpy(s->writePosition, bytes, n);
        s->writePosition += n;
        s->bufferedCount += n;
        return TRUE;
    }
    return WriteOutputSlow(s, bytes, n);
}
// TRUE when there was nothing to send or it was sent; the buffer is empty after it.
BOOL FlushOutput(DeviceState* s);
void ResetOutputBuffer(DeviceState* s);
// The formatted length, -1 when the text does not fit 256 bytes (nothing is
// written) or the write failed; a length of 0 is given without writing.
int PrintOutput(DeviceState* s, const char* format, ...);
BOOL WriteText(DeviceState* s, const char* text);
// n 24.8 fixed-point values ("%f"), one blank between them, in one write.
BOOL WriteFixedList(DeviceState* s, int n, ...);
BOOL WriteHpgl(DeviceState* s, const void* bytes, WORD n);
// The HP-GL/2 formatter: %c %d %l %n %m %w %s %% (digits after '%' ignored).
BOOL HpglPrint(DeviceState* s, const char* format, ...);
// w / 10000 as a decimal number with four places (an integer part of 0 left
// out), the form of %m; its length.
int TenThousandths(long long w, char* out);

// Emitting operations set output enabled around their writes.
inline void BeginEmit(DeviceState* s)
{
    FlushOutput(s);
    s->outputEnabled = 1;
}
inline BOOL EndEmit(DeviceState* s)
{
    BOOL ok = FlushOutput(s);
    s->outputEnabled = 0;
    return ok;
}

// The capture block.
CaptureBlock* NewCapture(DeviceState* s, DWORD capacity);
void ResetCapture(DeviceState* s, bool alsoDevice);
BOOL GrowCapture(DeviceState* s, DWORD steps);
// FALSE, the capture as it was, when the block cannot grow.
BOOL CaptureAppend(DeviceState* s, const void* bytes, DWORD n);

}  // namespace quorvel::driver::render

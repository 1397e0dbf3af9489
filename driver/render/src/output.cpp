// The output stream: the spool buffer, the language switch, the capture block
// and the formatters the command writers use.
#include "output.h"

#include <cstdarg>
#include <cstring>

namespace quorvel::driver::render {

namespace {

// ESC "%0A" enters PCL, ESC "%0B" HP-GL/2; the 0 keeps the cursor where it is.
constexpr BYTE kEnterLanguage[2][4] = {{0x1B, '%', '0', 'A'}, {0x1B, '%', '0', 'B'}};

// One write to the spooler; dropped while output is disabled.
bool SpoolWrite(DeviceState* s, const BYTE* p, DWORD n)
{
    // Reports success while disabled, so FlushOutput still empties the buffer and callers go on as
    // if the bytes had gone out.
    if (!s->outputEnabled) return true;
    DWORD written = 0;
    // A short write counts as a failure too. The flag stays set, and each later WriteOutput then
    // takes the slow path and returns FALSE.
    if (!EngWritePrinter(s->printer, const_cast<BYTE*>(p), n, &written) || written != n) {
        s->flags |= kFlagOutputFailed;
        return false;
    }
    return true;
}

}  // namespace

// Drops whatever is buffered without sending it. outputBuffer must already point to at least
// kOutputBufferSize bytes.
void ResetOutputBuffer(DeviceState* s)
{
    s->bufferCapacity = kOutputBufferSize;
    s->bufferedCount = 0;
    s->writePosition = s->outputBuffer;
}

// Empties the buffer even when the write fails. After an earlier failure it tries nothing and
// returns TRUE, so callers that need the state of the job test OutputFailed as well.
BOOL FlushOutput(DeviceState* s)
{
    bool ok = true;
    if (s->bufferedCount && !OutputFailed(s)) ok = SpoolWrite(s, s->outputBuffer, s->bufferedCount);
    s->bufferedCount = 0;
    s->writePosition = s->outputBuffer;
    return ok;
}

BOOL WriteOutputSlow(DeviceState* s, const void* bytes, DWORD n)
{
    if (OutputFailed(s)) return FALSE;
    // Tested before the language switch, so captured text never carries one.
    if (s->TextCaptureActive && s->outputEnabled && s->capture) return CaptureAppend(s, bytes, n);
    const BYTE* p = static_cast<const BYTE*>(bytes);
    // The flush leaves room at the start of the buffer for the four switch bytes. An empty write
    // causes no switch, and currentLanguage changes only once the flush has worked.
    if (n && s->currentLanguage != s->wantedLanguage) {
        if (!FlushOutput(s)) return FALSE;
        std::memcpy(s->outputBuffer, kEnterLanguage[s->wantedLanguage & 1], 4);
        s->bufferedCount = 4;
        s->writePosition = s->outputBuffer + 4;
        s->currentLanguage = s->wantedLanguage;
    }
    // Summed in 64 bits so that a huge n cannot wrap. The flush comes first to keep the byte
    // order, including a switch just buffered. Then 9000 bytes go out as 4096 and 4096 with 808
    // left to buffer, while 10000 go out as 4096, 4096 and 1808 with nothing left.
    if (static_cast<unsigned long long>(s->bufferedCount) + n > s->bufferCapacity) {
        if (!FlushOutput(s)) return FALSE;
        while (n > kBufferedTail) {
            const DWORD chunk = n < kStraightChunk ? n : kStraightChunk;
            if (!SpoolWrite(s, p, chunk)) return FALSE;
            p += chunk;
            n -= chunk;
        }
    }
    if (n) {
        std::memcpy(s->writePosition, p, n);
        s->writePosition += n;
        s->bufferedCount += n;
    }
    return TRUE;
}

BOOL WriteText(DeviceState* s, const char* text)
{
    return text ? WriteOutput(s, text, DWORD(std::strlen(text))) : TRUE;
}

int PrintOutput(DeviceState* s, const char* format, ...)
{
    char buffer[kFormatBufferSize];
    va_list args;
    va_start(args, format);
    const int n = description::FormatStringVN(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n <= 0) return n;
    return WriteOutput(s, buffer, DWORD(n)) ? n : -1;
}

// The arguments are read as LONG, so callers must pass that type. The list is built whole before
// it is written, so one that does not fit sends nothing.
BOOL WriteFixedList(DeviceState* s, int n, ...)
{
    char buffer[kFormatBufferSize];
    size_t used = 0;
    va_list args;
    va_start(args, n);
    bool fits = true;
    for (int i = 0; i < n && fits; ++i) {
        const LONG v = va_arg(args, LONG);
        const int k = description::FormatStringN(buffer + used, sizeof buffer - used, i ? " %f" : "%f", v);
        fits = k >= 0;
        if (fits) used += size_t(k);
    }
    va_end(args);
    if (!fits) return FALSE;
    return WriteOutput(s, buffer, DWORD(used));
}

// Restores PCL as the wanted language but sends no switch back. The next PCL write does that, so a
// run of HP-GL/2 writes shares one switch.
BOOL WriteHpgl(DeviceState* s, const void* bytes, WORD n)
{
    s->wantedLanguage = kLanguageHpgl;
    const BOOL ok = WriteOutput(s, bytes, n);
    s->wantedLanguage = kLanguagePcl;
    return ok;
}

namespace {

// Digits of a magnitude, most significant first; the count.
int Digits(unsigned long long v, char* out)
{
    char rev[24];
    int n = 0;
    // Runs at least once, so 0 gives "0". The largest 64-bit value has 20 digits, which fit in
    // rev.
    do {
        rev[n++] = char('0' + v % 10);
        v /= 10;
    } while (v);
    for (int i = 0; i < n; ++i) out[i] = rev[n - 1 - i];
    return n;
}

int SignedText(long long v, char* out)
{
    if (v >= 0) return Digits(static_cast<unsigned long long>(v), out);
    out[0] = '-';
    return 1 + Digits(static_cast<unsigned long long>(-v), out + 1);
}

}  // namespace

// No terminator is written, so callers use the length. 12345 gives "1.2345", -500 gives "-.0500"
// and 0 gives ".0000".
int TenThousandths(long long w, char* out)
{
    int n = 0;
    if (w < 0) {
        out[n++] = '-';
        w = -w;
    }
    if (w / 10000) n += Digits(static_cast<unsigned long long>(w / 10000), out + n);
    out[n++] = '.';
    const long long f = w % 10000;
    out[n++] = char('0' + f / 1000);
    out[n++] = char('0' + f / 100 % 10);
    out[n++] = char('0' + f / 10 % 10);
    out[n++] = char('0' + f % 10);
    return n;
}

BOOL HpglPrint(DeviceState* s, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // A resolution of 0 or less counts as 1, which keeps the divisions below defined.
    const long long r = PrintResolution(s) > 0 ? PrintResolution(s) : 1;
    BOOL ok = TRUE;
    char text[48];
    for (const char* f = format; *f; ++f) {
        if (*f != '%') {
            // Keeping only the last result is enough: a refused spooler write sets the failure
            // flag, and the writes after it return FALSE as well.
            ok = WriteHpgl(s, f, 1);
            continue;
        }
        ++f;
        while (*f >= '0' && *f <= '9') ++f;
        int n = 0;
        bool stop = false;
        switch (*f) {
            case 'c': text[n++] = char(va_arg(args, int)); break;
            case 'l':
                // Takes the character after the l as part of the conversion, so "%ld" works. The
                // argument is still read as an int.
                if (f[1]) ++f;
                n = SignedText(va_arg(args, int), text);
                break;
            case 'd': n = SignedText(va_arg(args, int), text); break;
            // Dots to plotter units, 1016 to the inch: 300 dots at 600 dpi give 508. The product
            // is formed in 64 bits before the division, so it neither overflows nor loses
            // precision early.
            case 'n': n = SignedText(static_cast<long long>(va_arg(args, int)) * 1016 / r, text); break;
            // Dots to millimetres: one dot at 600 dpi is 254000 / 600 = 423, written as ".0423".
            case 'm': n = TenThousandths(static_cast<long long>(va_arg(args, int)) * 254000 / r, text); break;
            case 'w': n = TenThousandths(static_cast<long long>(va_arg(args, int)) * 2286000 / r + 85000, text); break;
            case 's': {
                const char* str = va_arg(args, const char*);
                // Written directly, with n left at 0 so nothing follows it. The length is cut to a
                // WORD, so a string must stay below 65536 bytes.
                if (str) ok = WriteHpgl(s, str, WORD(std::strlen(str)));
                break;
            }
            case '%': text[n++] = '%'; break;
            default: stop = true; break;  // an unknown conversion or the end drops the rest
        }
        // Leaves before the loop steps on, which would run past the terminator when the format
        // ends in a lone '%'.
        if (stop) break;
        if (n) ok = WriteHpgl(s, text, WORD(n));
    }
    va_end(args);
    return ok;
}

// Header and data share one allocation, and only the header is cleared. The caller has to store
// the block in s->capture.
CaptureBlock* NewCapture(DeviceState* s, DWORD capacity)
{
    auto* c = static_cast<CaptureBlock*>(DeviceAlloc(s, DWORD(sizeof(CaptureBlock)) + capacity));
    if (!c) return nullptr;
    std::memset(c, 0, sizeof *c);
    c->capacity = capacity;
    c->writePosition = c->Data();
    return c;
}

void ResetCapture(DeviceState* s, bool alsoDevice)
{
    // Keeps the block and its capacity for reuse; only the contents and the remembered fonts go.
    CaptureBlock* c = s->capture;
    if (c) {
        c->CurrentFontUniq = 0;
        c->CurrentFontSubstituted = 0;
        c->SoftFontHeight = 0;
        c->SelectedSoftFontId = 0xFFFF;
        c->used = 0;
        c->writePosition = c->Data();
    }
    if (alsoDevice) {
        s->vector.CurrentFontUniq = 0;
        s->vector.CurrentFontSubstituted = 0;
        s->SoftFontHeight = 0;
    }
}

BOOL GrowCapture(DeviceState* s, DWORD steps)
{
    CaptureBlock* old = s->capture;
    if (!old) return FALSE;
    const unsigned long long capacity = old->capacity + static_cast<unsigned long long>(kCaptureStep) * steps;
    // Keeps the size, header included, within a DWORD.
    if (capacity > 0x7FFFFFFFull) return FALSE;
    auto* c = static_cast<CaptureBlock*>(DeviceAlloc(s, DWORD(sizeof(CaptureBlock) + capacity)));
    if (!c) return FALSE;
    // The copied header still points into the old block, so writePosition is rebuilt from used.
    // The old block is freed only after the copy, and a failed allocation leaves it in place.
    std::memcpy(c, old, sizeof(CaptureBlock) + old->capacity);
    c->capacity = DWORD(capacity);
    c->writePosition = c->Data() + c->used;
    DeviceFree(s, old);
    s->capture = c;
    return TRUE;
}

BOOL CaptureAppend(DeviceState* s, const void* bytes, DWORD n)
{
    if (s->wantedLanguage == kLanguageHpgl) return TRUE;  // HP-GL/2 never enters the capture
    CaptureBlock* c = s->capture;
    const unsigned long long need = static_cast<unsigned long long>(c->used) + n;
    if (need > c->capacity) {
        // The shift by 11 matches kCaptureStep. A shortfall of 100 bytes takes 1 step and one of
        // 5000 takes 3, or 6144 bytes.
        const unsigned long long steps = ((need - c->capacity) >> 11) + 1;
        if (steps > 0xFFFFF || !GrowCapture(s, DWORD(steps))) return FALSE;
        // GrowCapture freed the block c pointed to.
        c = s->capture;
    }
    if (n) std::memcpy(c->writePosition, bytes, n);
    c->writePosition += n;
    c->used += n;
    return TRUE;
}

}  // namespace quorvel::driver::render

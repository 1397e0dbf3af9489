// What the user side adds to the library's devmode: the maker's print
// processor, the languages of our texts, the system's version, the copy-out
// to a caller and the conversion worker of the spooler's call.
#include "user_devmode.h"

#include "entry.h"
#include "printerdata_io.h"

#include <quorvel/core/locale.h>
#include <quorvel/driver/description/queries.h>

#include <cstring>

namespace quorvel::driver::ui {

using namespace description;

namespace {

constexpr const char16_t kMakerProcessor[] = u"Saldren";
constexpr const char16_t kHelperName[] = u"Fevrin.exe";
// The public size written into a 3.51 devmode. With the 112 private bytes of kDevmodeVersions the
// whole form is 300 bytes.
constexpr DWORD kPublic351 = 188;
constexpr WORD kSpec351 = 0x320;

// Folds ASCII letters only. The last comparison asks that both strings end together, so "Sal" does
// not equal "Saldren".
bool EqualNoCase(const WCHAR* a, const WCHAR* b)
{
    auto fold = [](WCHAR c) { return c >= 'a' && c <= 'z' ? WCHAR(c - 32) : c; };
    for (; *a && *b; ++a, ++b)
        if (fold(*a) != fold(*b)) return false;
    return *a == *b;
}

bool IsWindows2000()
{
    OSVERSIONINFO info{};
    // GetVersionEx fails unless the structure's size is set beforehand.
    info.dwOSVersionInfoSize = sizeof info;
    // Goes by major version 5 on the NT platform; the minor version is not looked at.
    return GetVersionEx(&info) && info.dwPlatformId == VER_PLATFORM_WIN32_NT && info.dwMajorVersion == 5;
}

// There is no window system to ask which program is in front.
bool IsWordProcessorActive() { return false; }

void SetHelperName(BYTE* privatePart)
{
    // The name has 10 characters; the other 22 of the 32 are set to 0, which ends the string and
    // clears whatever name stood there.
    for (int i = 0; i < 32; ++i) StoreWord(privatePart + kPrivHelperName + 2 * i, i < 10 ? kHelperName[i] : 0);
}

BYTE* Raw(DEVMODEW* dm) { return reinterpret_cast<BYTE*>(dm); }
const BYTE* Raw(const DEVMODEW* dm) { return reinterpret_cast<const BYTE*>(dm); }

}  // namespace

// A printer whose information cannot be read counts as not using the maker's processor, as does
// one with no processor named.
bool IsMakerPrintProcessor(HANDLE printer)
{
    Block info = GetPrinterInfo(printer, 2);
    if (!info) return false;
    auto* p = reinterpret_cast<const PRINTER_INFO_2W*>(info.get());
    return p->pPrintProcessor && EqualNoCase(p->pPrintProcessor, kMakerProcessor);
}

DWORD CallerDevmodeBytes(const DEVMODEW* devmode)
{
    // Both fields are 16 bits wide, so the sum cannot overflow a DWORD. It is what the header
    // says, not a measured size.
    return devmode ? DWORD(devmode->dmSize) + devmode->dmDriverExtra : 0;
}

bool SetDefaultDevmode(DriverDevmode* dm, const WCHAR* deviceName, const PrinterDescription* image, bool metric,
                       HANDLE printer)
{
    // The qualifier is needed: this function has the same name, and the library's must run first
    // because the lines below adjust its result.
    if (!description::SetDefaultDevmode(dm, deviceName, image, metric, printer)) return false;
    const bool maker = IsMakerPrintProcessor(printer);
    // The byte has the opposite sense: 0 when the maker's processor is in use, 1 when it is not.
    dm->SetPrivByte(kPrivNoMakerProcessor, maker ? 0 : 1);
    DWORD fields = dm->Fields();
    if (maker) fields |= DM_COLLATE | DM_COPIES;  // the library drops copies only without the maker's processor
    dm->SetFields(fields);
    dm->SetPrivDword(kPrivLanguageMask, GetLanguageMask());
    return true;
}

bool MergeDevmode(DriverDevmode* dm, const DEVMODEW* caller, const PrinterDescription* image, HANDLE printer)
{
    // The library checks and merges the caller's data against the size its header claims. If it
    // refuses, nothing below runs.
    if (!description::MergeDevmode(dm, Raw(caller), CallerDevmodeBytes(caller), image, printer)) return false;
    // A private part from another driver carries its own language mask; the
    // printer sheet needs ours. Whether the maker's processor lays pages out
    // is this printer's, whatever printer the caller's devmode was made for.
    dm->SetPrivDword(kPrivLanguageMask, GetLanguageMask());
    const bool maker = IsMakerPrintProcessor(printer);
    dm->SetPrivByte(kPrivNoMakerProcessor, maker ? 0 : 1);
    // For devices without the PCL flag the copy count is held to what the print processor can do.
    // With the maker's, 999 stays and 1200 becomes 1; without it the limit is 0, so any positive
    // count becomes 1.
    if (!(dm->PrivWord(kPrivCaps) & kCapsPcl)) {
        const LONG limit = maker ? 999 : 0;
        if (dm->Short(kDmCopies) > limit) dm->SetWord(kDmCopies, 1);
    }
    // Comes last because the decision reads the copy count, which may just have changed. The
    // namespace is spelled out since the library has a function of the same name.
    driver::ui::DecideHelperProgram(dm->raw, dm->Private());
    return true;
}

void DecideHelperProgram(BYTE* publicPart, BYTE* privatePart)
{
    description::DecideHelperProgram(publicPart, privatePart);
    const bool hostBased = !(LoadWord(privatePart + kPrivCaps) & kCapsPcl);
    // Several copies on a device without the PCL flag leave the library's answer standing;
    // otherwise the system's version is asked next.
    if (hostBased && SHORT(LoadWord(publicPart + kDmCopies)) > 1) return;  // the library has decided
    if (IsWindows2000()) {
        SetHelperName(privatePart);
    } else if (hostBased && IsWordProcessorActive()) {
        privatePart[kPrivHelperCopies] = 1;
        SetHelperName(privatePart);
    }
}

bool CopyDevmodeOut(const DriverDevmode& dm, const DEVMODEW* header, DEVMODEW* out)
{
    if (!out) return false;
    if (!header) {
        // Without a header the caller's buffer must hold all kDriverDevmodeSize bytes; nothing
        // here can check that.
        std::memcpy(out, dm.raw, kDriverDevmodeSize);
        return true;
    }
    // Taken into locals before `out` is written, so `header` and `out` may be the same devmode.
    const WORD size = header->dmSize, extra = header->dmDriverExtra;
    const WORD specVersion = header->dmSpecVersion, driverVersion = header->dmDriverVersion;
    // Each part gets the smaller of the caller's size and ours. A smaller part keeps the caller's
    // version number, since it is laid out in that older form; a part of full size gets this
    // driver's number.
    const bool theirPublic = size < kPublicDevmodeSize, theirExtra = extra < kPrivateDevmodeSize;
    out->dmSize = WORD(theirPublic ? size : kPublicDevmodeSize);
    out->dmSpecVersion = theirPublic ? specVersion : dm.Word(kDmSpecVersion);
    out->dmDriverExtra = WORD(theirExtra ? extra : kPrivateDevmodeSize);
    out->dmDriverVersion = theirExtra ? driverVersion : dm.Word(kDmDriverVersion);
    // The header just written sets the size of the target, so the buffer must hold dmSize +
    // dmDriverExtra as they now stand.
    return ConvertDevmode(dm.raw, kDriverDevmodeSize, Raw(out), CallerDevmodeBytes(out)) > 0;
}

int ConvertDevModeWorker(const WCHAR*, const DEVMODEW* in, DEVMODEW* out, LONG* count, DWORD mode,
                         const DevmodeVersions& versions)
{
    auto fail = [](DWORD error) {
        SetLastError(error);
        return kConvertFailed;
    };
    if (!count) return fail(ERROR_INVALID_PARAMETER);
    switch (mode) {
        case CDM_CONVERT: {
            // The caller chooses the target form by filling in the header of `out` beforehand, so
            // its sizes must be valid on entry.
            DWORD need = CallerDevmodeBytes(out);
            // The test for a negative count comes before the cast, which would turn -1 into a huge
            // size and let it through.
            if (!out || *count < 0 || DWORD(*count) < need) return fail(ERROR_INVALID_PARAMETER);
            if (ConvertDevmode(Raw(in), CallerDevmodeBytes(in), Raw(out), need) <= 0)
                return fail(ERROR_INVALID_PARAMETER);
            *count = LONG(need);
            return kConvertDone;
        }
        case CDM_CONVERT351: {
            const LONG need = LONG(kPublic351 + versions.extra351);
            if (!out || *count < need) {
                *count = need;
                return fail(ERROR_INSUFFICIENT_BUFFER);
            }
            // The header is stamped before the conversion, as in CopyDevmodeOut, because it
            // describes the form to be produced.
            out->dmSpecVersion = kSpec351;
            out->dmSize = kPublic351;
            out->dmDriverVersion = versions.version351;
            out->dmDriverExtra = versions.extra351;
            if (ConvertDevmode(Raw(in), CallerDevmodeBytes(in), Raw(out), DWORD(need)) <= 0)
                return fail(ERROR_INVALID_PARAMETER);
            *count = need;
            return kConvertDone;
        }
        // Only the size is settled here. `out` is not written; kConvertDefaults tells the caller
        // to fill it in.
        case CDM_DRIVER_DEFAULT: {
            const LONG need = LONG(kPublicDevmodeSize + versions.driverExtra);
            if (!out || *count < need) {
                *count = need;
                return fail(ERROR_INSUFFICIENT_BUFFER);
            }
            *count = need;
            return kConvertDefaults;
        }
        // An unknown mode also asks for the defaults, but `count` is neither checked nor changed.
        default: return kConvertDefaults;
    }
}

// A node number of 0 means none, both for a description without a Duplex feature and for a keyword
// that none of its options has.
const char* GetDuplexInvocation(const PrinterDescription* image, const char* keyword)
{
    DescView v(image);
    DWORD f = v.KindFeature(kKindDuplex);
    if (!f) return nullptr;
    DWORD o = FindNodeByKeyword(v, FirstFeatureOption(v, f), keyword);
    return o ? v.Str(v.Option(o).invocation) : nullptr;
}

// These are the Windows values: 3 turns on the short edge, 2 on the long edge. 1 is one-sided, and
// any other number is treated the same way.
const char* DuplexOptionKeyword(SHORT duplex)
{
    switch (duplex) {
        case 3: return "DuplexTumble";
        case 2: return "DuplexNoTumble";
        default: return "None";
    }
}

}  // namespace quorvel::driver::ui

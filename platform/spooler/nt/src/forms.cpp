// Forms (the platform's built-in ones and those added for the server) and
// print processors.
#include "state.h"

#include <cstring>
#include <iterator>

using namespace quorvel::spooler::nt;
using namespace quorvel::spooler::nt::detail;

namespace {

// Answers the form and print processor calls from two sources: fixed built-in entries and the
// lists kept in the store. The enumerating calls merge both, built-in entries first, compute the
// full size, and pack records and names into the caller's buffer. The adding and deleting calls
// check identity and arguments, then take the store lock, load the added list, change it and write
// it back whole. Names are compared with store::SameName throughout, so lookups and duplicate
// checks agree.
constexpr std::size_t kMaxFormName = 63;
// Counted in UTF-16 units without the terminator: 63 units pass and 64 are refused.
constexpr std::size_t kMaxProcessorName = 63;

// The platform's standard forms, for paper numbers 1 to 41 in number order,
// with their public names and sizes in micrometres.
struct BuiltinForm {
    const char16_t* name;
    LONG cx, cy;
};
// The row index plus one is the paper number, so A4 at index 8 is paper 9, and a new row in the
// middle would shift those after it. Inch sizes are multiplied by 25400: Letter is 8.5 by 11
// inches, giving 215900 by 279400. Several rows share a size, so a size does not identify a form.
constexpr BuiltinForm kBuiltinForms[] = {
    {u"Letter", 215900, 279400},
    {u"Letter Small", 215900, 279400},
    {u"Tabloid", 279400, 431800},
    {u"Ledger", 431800, 279400},
    {u"Legal", 215900, 355600},
    {u"Statement", 139700, 215900},
    {u"Executive", 184150, 266700},
    {u"A3", 297000, 420000},
    {u"A4", 210000, 297000},
    {u"A4 Small", 210000, 297000},
    {u"A5", 148000, 210000},
    {u"B4 (JIS)", 257000, 364000},
    {u"B5 (JIS)", 182000, 257000},
    {u"Folio", 215900, 330200},
    {u"Quarto", 215000, 275000},
    {u"10x14", 254000, 355600},
    {u"11x17", 279400, 431800},
    {u"Note", 215900, 279400},
    {u"Envelope #9", 98425, 225425},
    {u"Envelope #10", 104775, 241300},
    {u"Envelope #11", 114300, 263525},
    {u"Envelope #12", 120650, 279400},
    {u"Envelope #14", 127000, 292100},
    {u"C size sheet", 431800, 558800},
    {u"D size sheet", 558800, 863600},
    {u"E size sheet", 863600, 1117600},
    {u"Envelope DL", 110000, 220000},
    {u"Envelope C5", 162000, 229000},
    {u"Envelope C3", 324000, 458000},
    {u"Envelope C4", 229000, 324000},
    {u"Envelope C6", 114000, 162000},
    {u"Envelope C65", 114000, 229000},
    {u"Envelope B4", 250000, 353000},
    {u"Envelope B5", 176000, 250000},
    {u"Envelope B6", 176000, 125000},
    {u"Envelope", 110000, 230000},
    {u"Envelope Monarch", 98425, 190500},
    {u"6 3/4 Envelope", 92075, 165100},
    {u"US Std Fanfold", 377825, 279400},
    {u"German Std Fanfold", 215900, 304800},
    {u"German Legal Fanfold", 215900, 330200},
};
// Catches a dropped or extra row at compile time, but not two rows that have changed places.
static_assert(std::size(kBuiltinForms) == 41);

std::vector<store::FormRecord> Builtins()
{
    std::vector<store::FormRecord> out;
    // The imageable area is the whole sheet: A4 gets left 0, top 0, right 210000 and bottom
    // 297000.
    for (const BuiltinForm& b : kBuiltinForms) out.push_back({b.name, FORM_BUILTIN, b.cx, b.cy, 0, 0, b.cx, b.cy});
    return out;
}

// AddFormW uses this to keep a stored form from taking a standard name, and DeleteFormW to refuse
// removing a standard form.
bool IsBuiltin(std::u16string_view name)
{
    for (const BuiltinForm& b : kBuiltinForms)
        if (store::SameName(b.name, name)) return true;
    return false;
}

// Every form: the built-in ones, then the added ones; false when the store is damaged.
bool AllForms(std::vector<store::FormRecord>* forms)
{
    std::vector<store::FormRecord> added;
    // Loading comes before the assignment below, so *forms is left as it was when the store cannot
    // be read.
    if (DWORD e = LoadForms(&added)) return Fail(e);
    *forms = Builtins();
    forms->insert(forms->end(), added.begin(), added.end());
    return true;
}

// The returned record holds the pointer from pack.String, so it is valid only as long as the
// buffer behind the packer. The caller still has to copy the record itself into its slot.
FORM_INFO_1W PackForm(Packer& pack, const store::FormRecord& f)
{
    return {f.flags, pack.String(f.name), {f.cx, f.cy}, {f.left, f.top, f.right, f.bottom}};
}

// Accepts 1 to max units and refuses control characters such as tab and line feed; a space, 0x20,
// passes.
bool ValidName(std::u16string_view n, std::size_t max)
{
    if (n.empty() || n.size() > max) return false;
    for (char16_t c : n)
        if (c < 0x20) return false;
    return true;
}

// Reports a refusal through Refused and then sets the error, in that order, so ERROR_ACCESS_DENIED
// is what the caller finds. Callers return FALSE at once when this is false.
bool Admin(std::string_view call, std::u16string_view subject)
{
    if (CurrentIdentity() == Identity::kAdmin) return true;
    Refused(call, subject, ERROR_ACCESS_DENIED);
    return Fail(ERROR_ACCESS_DENIED);
}

}  // namespace

extern "C" {

BOOL EnumFormsW(HANDLE hPrinter, DWORD Level, BYTE* pForm, DWORD cbBuf, DWORD* pcbNeeded, DWORD* pcReturned)
{
    if (Injected()) return FALSE;
    // The handle is only checked here; the forms are the same whichever printer it stands for.
    if (!Lookup(hPrinter)) return FALSE;
    if (Level != 1) return Fail(ERROR_INVALID_LEVEL);
    if (!pcReturned) return Fail(ERROR_INVALID_PARAMETER);
    *pcReturned = 0;
    std::vector<store::FormRecord> forms;
    if (!AllForms(&forms)) return FALSE;
    // The record array comes first, rounded up by Align, and the names are added to that. With
    // 8-byte pointers a record is 40 bytes, so the 41 built-in forms alone take 1640 bytes before
    // rounding and names.
    std::size_t records = Packer::Align(forms.size() * sizeof(FORM_INFO_1W));
    std::size_t needed = records;
    for (const auto& f : forms) needed += WideBytes(f.name);
    // Nothing is packed until the full size is known to fit, so a short buffer gets no partial
    // list. *pcReturned stays 0 in that case.
    if (!FitsBuffer(pForm, cbBuf, needed, pcbNeeded)) return FALSE;
    Packer pack(pForm, cbBuf);
    for (std::size_t i = 0; i < forms.size(); ++i) {
        FORM_INFO_1W info = PackForm(pack, forms[i]);
        // The buffer is plain bytes with no promised alignment, so the record is copied in rather
        // than written through a cast pointer.
        std::memcpy(pForm + i * sizeof info, &info, sizeof info);
    }
    *pcReturned = DWORD(forms.size());
    return TRUE;
}

BOOL GetFormW(HANDLE hPrinter, const WCHAR* pFormName, DWORD Level, BYTE* pForm, DWORD cbBuf, DWORD* pcbNeeded)
{
    if (Injected()) return FALSE;
    if (!Lookup(hPrinter)) return FALSE;
    if (Level != 1) return Fail(ERROR_INVALID_LEVEL);
    if (!pFormName) return Fail(ERROR_INVALID_PARAMETER);
    std::vector<store::FormRecord> forms;
    if (!AllForms(&forms)) return FALSE;
    for (const auto& f : forms) {
        if (!store::SameName(f.name, pFormName)) continue;
        // The size covers the matching form alone. An unknown name therefore ends in
        // ERROR_INVALID_FORM_NAME whatever the buffer size.
        std::size_t needed = Packer::Align(sizeof(FORM_INFO_1W)) + WideBytes(f.name);
        if (!FitsBuffer(pForm, cbBuf, needed, pcbNeeded)) return FALSE;
        Packer pack(pForm, cbBuf);
        FORM_INFO_1W info = PackForm(pack, f);
        std::memcpy(pForm, &info, sizeof info);
        return TRUE;
    }
    return Fail(ERROR_INVALID_FORM_NAME);
}

BOOL AddFormW(HANDLE hPrinter, DWORD Level, BYTE* pForm)
{
    if (Injected()) return FALSE;
    if (!Lookup(hPrinter)) return FALSE;
    if (Level != 1) return Fail(ERROR_INVALID_LEVEL);
    auto* info = reinterpret_cast<const FORM_INFO_1W*>(pForm);
    // The name must be checked before the record below is built, because a string cannot be made
    // from a null pointer.
    if (!info || !info->pName) return Fail(ERROR_INVALID_PARAMETER);
    store::FormRecord f{info->pName,
                        info->Flags,
                        info->Size.cx,
                        info->Size.cy,
                        info->ImageableArea.left,
                        info->ImageableArea.top,
                        info->ImageableArea.right,
                        info->ImageableArea.bottom};
    // Identity is checked before the values, so a caller without the right gets
    // ERROR_ACCESS_DENIED even for a malformed form.
    if (!Admin("AddFormW", f.name)) return FALSE;
    // Together these tests keep the imageable area inside the sheet: on a form 210000 wide, a
    // right edge of 210000 passes and 210001 fails. An area of zero width or height is accepted,
    // since left may equal right and top may equal bottom.
    if (!ValidName(f.name, kMaxFormName) || (f.flags != FORM_USER && f.flags != FORM_PRINTER) || f.cx <= 0 ||
        f.cy <= 0 || f.left < 0 || f.top < 0 || f.left > f.right || f.top > f.bottom || f.right > f.cx ||
        f.bottom > f.cy)
        return Fail(ERROR_INVALID_PARAMETER);
    // The built-in table is constant, so this test needs no lock.
    if (IsBuiltin(f.name)) return Fail(ERROR_FILE_EXISTS);
    // Held until the function returns, so that loading, the duplicate test and writing form one
    // step. Without it two adds could start from the same list and the later write would drop the
    // other's form.
    store::Lock lock;
    if (!lock.held()) return Fail(ERROR_CANTWRITE);
    std::vector<store::FormRecord> added;
    if (DWORD e = LoadForms(&added)) return Fail(e);
    for (const auto& old : added)
        if (store::SameName(old.name, f.name)) return Fail(ERROR_FILE_EXISTS);
    // Appending keeps the order of adding, which the enumeration and the dump both show.
    added.push_back(f);
    if (DWORD e = store::WriteFile(store::FormsFile(), store::FormatForms(added))) return Fail(e);
    return TRUE;
}

BOOL DeleteFormW(HANDLE hPrinter, const WCHAR* pFormName)
{
    if (Injected()) return FALSE;
    if (!Lookup(hPrinter)) return FALSE;
    if (!pFormName) return Fail(ERROR_INVALID_PARAMETER);
    if (!Admin("DeleteFormW", pFormName)) return FALSE;
    // A standard form gives ERROR_INVALID_PARAMETER, while a name found nowhere gives
    // ERROR_INVALID_FORM_NAME at the end.
    if (IsBuiltin(pFormName)) return Fail(ERROR_INVALID_PARAMETER);
    store::Lock lock;
    if (!lock.held()) return Fail(ERROR_CANTWRITE);
    std::vector<store::FormRecord> added;
    if (DWORD e = LoadForms(&added)) return Fail(e);
    for (auto it = added.begin(); it != added.end(); ++it) {
        if (!store::SameName(it->name, pFormName)) continue;
        // Erasing invalidates the iterator, so the function must leave the loop here. One removal
        // is enough because AddFormW refuses duplicate names.
        added.erase(it);
        if (DWORD e = store::WriteFile(store::FormsFile(), store::FormatForms(added))) return Fail(e);
        return TRUE;
    }
    return Fail(ERROR_INVALID_FORM_NAME);
}

BOOL EnumPrintProcessorsW(const WCHAR* pName, const WCHAR* pEnvironment, DWORD Level, BYTE* pPrintProcessorInfo,
                          DWORD cbBuf, DWORD* pcbNeeded, DWORD* pcReturned)
{
    if (Injected()) return FALSE;
    // A null or empty server name is accepted; a non-empty one is refused.
    if (pName && *pName) return Fail(ERROR_INVALID_NAME);
    if (Level != 1) return Fail(ERROR_INVALID_LEVEL);
    if (pEnvironment && *pEnvironment && !store::SameName(pEnvironment, kEnvironment))
        return Fail(ERROR_INVALID_ENVIRONMENT);
    if (!pcReturned) return Fail(ERROR_INVALID_PARAMETER);
    *pcReturned = 0;
    // The built-in processor is not in the store, so it is put first here and the list has at
    // least one entry.
    std::vector<store::ProcessorRecord> all{{kBuiltinProcessor, u"winprint.dll"}}, added;
    if (DWORD e = LoadProcessors(&added)) return Fail(e);
    all.insert(all.end(), added.begin(), added.end());
    std::size_t needed = Packer::Align(all.size() * sizeof(PRINTPROCESSOR_INFO_1W));
    for (const auto& p : all) needed += WideBytes(p.name);
    if (!FitsBuffer(pPrintProcessorInfo, cbBuf, needed, pcbNeeded)) return FALSE;
    Packer pack(pPrintProcessorInfo, cbBuf);
    for (std::size_t i = 0; i < all.size(); ++i) {
        // Level 1 carries just the name, so the file is neither counted in the size nor returned.
        PRINTPROCESSOR_INFO_1W info{pack.String(all[i].name)};
        std::memcpy(pPrintProcessorInfo + i * sizeof info, &info, sizeof info);
    }
    *pcReturned = DWORD(all.size());
    return TRUE;
}

BOOL AddPrintProcessorA(const char* pName, const char* pEnvironment, const char* pPathName,
                        const char* pPrintProcessorName)
{
    if (Injected()) return FALSE;
    if (pName && *pName) return Fail(ERROR_INVALID_NAME);
    std::u16string name = Wide(pPrintProcessorName), file = Wide(pPathName);
    // Name and path are widened first because the refusal report needs the name.
    if (!Admin("AddPrintProcessorA", name)) return FALSE;
    if (pEnvironment && *pEnvironment && !store::SameName(Wide(pEnvironment), kEnvironment))
        return Fail(ERROR_INVALID_ENVIRONMENT);
    // The path gets the same test as the name, with MAX_PATH as its limit. It is recorded as text;
    // the file is not opened here.
    if (!ValidName(name, kMaxProcessorName) || !ValidName(file, MAX_PATH)) return Fail(ERROR_INVALID_PARAMETER);
    if (store::SameName(name, kBuiltinProcessor)) return Fail(ERROR_PRINT_PROCESSOR_ALREADY_INSTALLED);
    // Covers the load, the duplicate test and the write, as in AddFormW.
    store::Lock lock;
    if (!lock.held()) return Fail(ERROR_CANTWRITE);
    std::vector<store::ProcessorRecord> added;
    if (DWORD e = LoadProcessors(&added)) return Fail(e);
    for (const auto& p : added)
        if (store::SameName(p.name, name)) return Fail(ERROR_PRINT_PROCESSOR_ALREADY_INSTALLED);
    added.push_back({name, file});
    if (DWORD e = store::WriteFile(store::ProcessorsFile(), store::FormatProcessors(added))) return Fail(e);
    return TRUE;
}

}  // extern "C"

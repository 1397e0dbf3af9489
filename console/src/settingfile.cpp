// Setting files (.quo): one line of comma-ended decimal fields.
#include "quorvel/console/settings.h"

#include "messages.h"
#include "model_data.h"
#include "quorvel/console/services.h"
#include "quorvel/core/codepage.h"
#include "quorvel/core/wholefile.h"
#include "quorvel/ui/file_error.h"
#include "quorvel/ui/services.h"

#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string_view>

namespace quorvel::console {

using namespace detail;

namespace {

// Old item numbering of format 1192; -1 for an index with no place now.
int OldToCurrent(int old)
{
    switch (old) {
        case 0:
        case 1:
        case 2:
        case 3:
        case 4:
        case 5:
        case 6:
        case 8:
        case 9: return old;
        case 7: return 17;
        case 12: return 11;
        case 14: return 12;
        case 15: return 13;
        case 16: return 15;
        default: return -1;
    }
}

// What the reader takes of a setting file, and more than any setting file holds (the reader
// stops there: a device that reads without end).
constexpr size_t kReadBytes = 1000;
constexpr std::uint64_t kMostSettingFileBytes = std::uint64_t(16) << 20;

// Earlier saves wrote "<file>.tmp<process id>" beside the file and left it
// there when killed; such plain files are removed after a good save.
constexpr std::string_view kOldTempMark = ".tmp";

void SweepOldTemporaries(const std::string& path)
{
    const std::filesystem::path target(path);
    const std::filesystem::path dir = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    const std::string prefix = target.filename().string() + std::string(kOldTempMark);
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        std::error_code typeEc;
        if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
            name.find_first_not_of("0123456789", prefix.size()) == std::string::npos && it->is_regular_file(typeEc) &&
            !it->is_symlink(typeEc))
            std::filesystem::remove(it->path(), typeEc);
    }
}

bool IsDecimal(const std::string& f)
{
    size_t i = 0;
    if (i < f.size() && (f[i] == '-' || f[i] == '+')) ++i;
    return i < f.size() && f.find_first_not_of("0123456789", i) == std::string::npos;
}

// A decimal field's value when it fits in 32 bits.
std::optional<std::int32_t> Value32(const std::string& f)
{
    const size_t sign = f[0] == '-' || f[0] == '+' ? 1 : 0;
    const size_t first = f.find_first_not_of('0', sign);
    if (first == std::string::npos) return 0;
    if (f.size() - first > 10) return std::nullopt;
    const long long v = std::stoll(f.substr(first)) * (f[0] == '-' ? -1 : 1);
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(v);
}

// The range an item's editor keeps its value in: the number kinds' minimum to maximum.
bool HasRange(const CSettingItem& item)
{
    return (item.kind == 3 || item.kind == 6 || item.kind == 7) && item.minimum <= item.maximum;
}

// Why a pair's value cannot be taken by the item, or nothing.
std::string Refusal(const CSettingItem& item, int index, const std::string& field)
{
    if (item.var.type == BerTag::OctetString || !item.writable) return {};
    const std::optional<std::int32_t> v = Value32(field);
    if (v && (!HasRange(item) || (*v >= item.minimum && *v <= item.maximum))) return {};
    std::string name = codepage::ToUtf8(1252, item.name.empty() ? item.caption : item.name);
    std::string text = "the value " + field + " of \"" + name + "\" (item " + std::to_string(index) + ")";
    if (HasRange(item))
        text += " is outside its range, " + std::to_string(item.minimum) + " to " + std::to_string(item.maximum);
    else
        text += " does not fit in 32 bits";
    return text + ". Nothing was loaded.";
}

}  // namespace

int CPrinterSettings::LoadSettingFile(const std::string& text, const std::string& fileName, bool wholeFile)
{
    std::vector<std::string> f = Fields(text);
    if (f.empty() || (f[0] != "1192" && f[0] != "1193") || f.size() < 2 || !IsDecimal(f[1])) {
        MessageBoxAnsi(LoadConsoleString(kIdsNotSettingFile), ui::MB_OK);
        return 0;
    }
    bool old = f[0] == "1192";
    int model = GetModelCode();
    int fileModel = AtoI(f[1]);
    {
        // Every value the file would load is checked before anything is asked or changed.
        std::lock_guard<std::recursive_mutex> g(ModelMutex());
        ModelData& s = *m_;
        std::string refusal;
        // A file ends with a comma (the editors' line end aside): one that does not was cut.
        const size_t end = text.find_last_not_of(" \t\r\n");
        if (wholeFile && end != std::string::npos && text[end] != ',')
            refusal = "the file is cut short: its last field has no comma. Nothing was loaded.";
        for (size_t k = 2; refusal.empty() && k + 1 < f.size(); k += 2) {
            if (!IsDecimal(f[k]) || !IsDecimal(f[k + 1])) break;
            int index = AtoI(f[k]);
            // Old item 6 on a model that cannot write it goes to item 7.
            if (old) index = index == 6 && !s.items[6].writable ? 7 : OldToCurrent(index);
            if (index < 0 || index >= kItemTableSize) continue;
            refusal = Refusal(s.items[index], index, f[k + 1]);
        }
        if (!refusal.empty()) {
            ui::AfxMessageBox(QString::fromStdString((fileName.empty() ? "" : fileName + ": ") + refusal), ui::MB_OK);
            return 0;
        }
    }
    if (fileModel != (old ? model + 1 : model) &&
        MessageBoxAnsi(LoadConsoleString(kIdsOtherModelFile), ui::MB_YESNO) != ui::IDYES)
        return 0;
    std::lock_guard<std::recursive_mutex> g(ModelMutex());
    ModelData& s = *m_;
    bool hadOld6 = false;
    for (size_t k = 2; k + 1 < f.size(); k += 2) {
        if (!IsDecimal(f[k]) || !IsDecimal(f[k + 1])) break;
        int index = AtoI(f[k]);
        int value = AtoI(f[k + 1]);
        if (old) {
            if (index == 6) hadOld6 = true;
            index = OldToCurrent(index);
        }
        if (index < 0 || index >= kItemTableSize) continue;
        CSettingItem& it = s.items[index];
        if (it.var.type == BerTag::OctetString) continue;  // a text has no integer form to load
        it.updateInteger = value;
        it.changed = value != it.var.integer && (!old || it.writable);
    }
    if (old && hadOld6 && !s.items[6].writable) {
        CSettingItem& seven = s.items[7];
        seven.updateInteger = s.items[6].updateInteger;
        seven.changed = seven.updateInteger != seven.var.integer && seven.writable;
    }
    for (int i = 0; i <= s.itemCount && i < kItemTableSize; ++i)
        if (!s.items[i].writable) s.items[i].changed = 0;
    return 1;
}

bool CPrinterSettings::WriteSettingFile(const std::string& path, std::string* error)
{
    std::string text = "1193," + std::to_string(GetModelCode()) + ",";
    {
        std::lock_guard<std::recursive_mutex> g(ModelMutex());
        ModelData& s = *m_;
        for (int i = 0; i <= s.itemCount && i < kItemTableSize; ++i)
            if (s.items[i].writable && i != 16)
                text += std::to_string(i) + "," + std::to_string(s.items[i].var.integer) + ",";
    }
    if (!ui::SaveDocumentFile(path, text, error)) return false;
    SweepOldTemporaries(path);
    return true;
}

int CPrinterSettings::ReadSettingFile(const std::string& path, std::string* error)
{
    std::string why;
    std::optional<std::string> text = file::ReadHostFile(path, &why, kMostSettingFileBytes);
    if (!text) {
        if (error) *error = why;
        return 0;
    }
    // The first 1000 bytes; the text ends where they end.
    const bool whole = text->size() <= kReadBytes;
    if (!whole) text->resize(kReadBytes);
    return LoadSettingFile(*text, path, whole);
}

}  // namespace quorvel::console

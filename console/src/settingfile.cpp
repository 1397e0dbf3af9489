// Setting files (.quo): one line of comma-ended decimal fields.
#include "quorvel/console/settings.h"

#include "messages.h"
#include "model_data.h"
#include "quorvel/console/services.h"
#include "quorvel/core/file.h"
#include "quorvel/ui/file_error.h"

#include <filesystem>
#include <fstream>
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

}  // namespace

int CPrinterSettings::LoadSettingFile(const std::string& text)
{
    std::vector<std::string> f = Fields(text);
    if (f.empty() || (f[0] != "1192" && f[0] != "1193") || f.size() < 2 || !IsDecimal(f[1])) {
        MessageBoxAnsi(LoadConsoleString(kIdsNotSettingFile), ui::MB_OK);
        return 0;
    }
    bool old = f[0] == "1192";
    int model = GetModelCode();
    int fileModel = AtoI(f[1]);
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
    if (!file::SaveHostFileAtomically(path, text)) {
        const DWORD code = GetLastError();
        if (error) *error = ui::SaveErrorText(code, path);
        SetLastError(code);
        return false;
    }
    SweepOldTemporaries(path);
    return true;
}

int CPrinterSettings::ReadSettingFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return 0;
    char buf[1000];
    in.read(buf, sizeof buf);
    return LoadSettingFile(std::string(buf, static_cast<size_t>(in.gcount())));
}

}  // namespace quorvel::console

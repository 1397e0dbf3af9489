// The application profile over the registry or the program's INI file.
#include "quorvel/ui/app_profile.h"

#include "quorvel/core/profile.h"
#include "quorvel/core/registry.h"

#include <charconv>

namespace quorvel::ui {
namespace {

// An open key that closes itself.
class Key {
public:
    // Callers can return early from a half-done read or write and still release the handle; h is
    // null until an open or create fills it, and then nothing needs closing.
    ~Key()
    {
        if (h) RegCloseKey(h);
    }
    HKEY h = nullptr;
};

// Opens for reading only and creates nothing, so asking for a value in a section that was never
// written leaves the registry as it was.
bool OpenSection(const AppProfile& p, const char* section, Key& key)
{
    return RegOpenKeyEx(HKEY_CURRENT_USER, p.SectionKey(section).c_str(), 0, KEY_QUERY_VALUE, &key.h) == ERROR_SUCCESS;
}

// Makes the section's key when it is missing, so the first write to a new section needs no step
// before it.
bool CreateSection(const AppProfile& p, const char* section, Key& key)
{
    return RegCreateKeyEx(HKEY_CURRENT_USER, p.SectionKey(section).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                          KEY_WRITE, nullptr, &key.h, nullptr) == ERROR_SUCCESS;
}

// The value's type and bytes; false when there is none.
bool Query(const AppProfile& p, const char* section, const char* entry, DWORD& type, std::vector<BYTE>& data)
{
    Key key;
    if (!OpenSection(p, section, key)) return false;
    DWORD size = 0;
    // The first call passes no buffer and only learns the size; the second fetches the bytes. If
    // the second fails, the value counts as absent.
    if (RegQueryValueEx(key.h, entry, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return false;
    data.resize(size);
    if (RegQueryValueEx(key.h, entry, nullptr, &type, data.data(), &size) != ERROR_SUCCESS) return false;
    // The second call reports the size it really delivered, so a value that shrank between the two
    // calls leaves no stale bytes at the end.
    data.resize(size);
    return true;
}

// Registry text is stored with its closing NUL; the cut at the first NUL drops it, and text stored
// without one is kept whole.
std::string TextOf(const std::vector<BYTE>& data)
{
    std::string s(data.begin(), data.end());
    if (auto nul = s.find('\0'); nul != std::string::npos) s.resize(nul);
    return s;
}

// Sign and decimal digits up to the first other character; false without a digit.
bool ParseDecimal(const std::string& text, int& out)
{
    std::size_t i = text.find_first_not_of(" \t");
    if (i == std::string::npos) return false;
    const char* first = text.data() + i;
    if (*first == '+') ++first;
    // from_chars takes a minus sign but no plus, hence the skip above. "12px" gives 12, "px"
    // fails, and a number too large for int fails as well instead of being clipped.
    auto [end, ec] = std::from_chars(first, text.data() + text.size(), out);
    return ec == std::errc() && end != first;
}

std::string IniText(const AppProfile& p, const char* section, const char* entry, const std::string& fallback)
{
    // The INI reader cuts a value to the buffer; a profile value is a line of the file.
    std::vector<char> buf(65536);
    GetPrivateProfileString(section, entry, fallback.c_str(), buf.data(), DWORD(buf.size()), p.IniFile().c_str());
    return std::string(buf.data());
}

}  // namespace

// The sections of one program are sibling keys: company "Maker", program "Tool" and section
// "Window" give Software\Maker\Tool\Window. Readers, writers and the section delete all build the
// path here, so they must keep agreeing on it.
std::string AppProfile::SectionKey(const std::string& section) const
{
    return "Software\\" + m_company + "\\" + m_program + "\\" + section;
}

UINT AppProfile::GetProfileInt(const char* section, const char* entry, int fallback) const
{
    if (!UsesRegistry()) return GetPrivateProfileInt(section, entry, fallback, IniFile().c_str());
    DWORD type = 0;
    std::vector<BYTE> data;
    if (!Query(*this, section, entry, type, data)) return UINT(fallback);
    if (type == REG_DWORD && data.size() == sizeof(DWORD)) {
        DWORD v = 0;
        // The bytes are stored lowest first, so they are joined from the last to the first
        // whatever the machine's own order: 2C 01 00 00 becomes 0x012C, which is 300.
        for (int i = 3; i >= 0; --i) v = (v << 8) | data[std::size_t(i)];
        return v;
    }
    int v = 0;
    // A number stored as text is accepted too. Other types and text without a leading number fall
    // through to the fallback.
    if ((type == REG_SZ || type == REG_EXPAND_SZ) && ParseDecimal(TextOf(data), v)) return UINT(v);
    return UINT(fallback);
}

std::string AppProfile::GetProfileString(const char* section, const char* entry, const std::string& fallback) const
{
    if (!UsesRegistry()) return IniText(*this, section, entry, fallback);
    DWORD type = 0;
    std::vector<BYTE> data;
    if (!Query(*this, section, entry, type, data) || (type != REG_SZ && type != REG_EXPAND_SZ)) return fallback;
    return TextOf(data);
}

// `out` is assigned only on success, so a caller's default survives an absent, mistyped or
// malformed value.
bool AppProfile::GetProfileBinary(const char* section, const char* entry, std::vector<BYTE>& out) const
{
    if (UsesRegistry()) {
        DWORD type = 0;
        std::vector<BYTE> data;
        if (!Query(*this, section, entry, type, data) || type != REG_BINARY) return false;
        out = std::move(data);
        return true;
    }
    // A letter outside A..P stands for an absent entry; an empty text is an empty value.
    const std::string absent = "?";
    const std::string text = IniText(*this, section, entry, absent);
    if (text == absent || text.size() % 2 != 0) return false;
    std::vector<BYTE> data;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        // The low half of each byte comes first, matching WriteProfileBinary: "PC" is 15 and 2, so
        // 15 | (2 << 4) = 0x2F.
        const int low = text[i] - 'A', high = text[i + 1] - 'A';
        if (low < 0 || low > 15 || high < 0 || high > 15) return false;
        data.push_back(BYTE(low | (high << 4)));
    }
    out = std::move(data);
    return true;
}

bool AppProfile::WriteProfileInt(const char* section, const char* entry, int value) const
{
    if (!UsesRegistry()) return WriteProfileString(section, entry, std::to_string(value).c_str());
    Key key;
    if (!entry || !CreateSection(*this, section, key)) return false;
    const DWORD v = DWORD(value);
    // Laid out lowest byte first, the order GetProfileInt joins them in. A negative value travels
    // as its unsigned pattern: -1 is stored as four FF bytes and is -1 again once the caller
    // converts the UINT to int.
    const BYTE bytes[4] = {BYTE(v), BYTE(v >> 8), BYTE(v >> 16), BYTE(v >> 24)};
    return RegSetValueEx(key.h, entry, 0, REG_DWORD, bytes, sizeof bytes) == ERROR_SUCCESS;
}

// A null entry deletes the whole section and a null value deletes the one entry. Deleting what is
// not there counts as success.
bool AppProfile::WriteProfileString(const char* section, const char* entry, const char* value) const
{
    if (!UsesRegistry()) return WritePrivateProfileString(section, entry, value, IniFile().c_str()) != FALSE;
    if (!entry) {
        const LONG rc = RegDeleteTree(HKEY_CURRENT_USER, SectionKey(section).c_str());
        return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND;
    }
    if (!value) {
        Key key;
        if (RegOpenKeyEx(HKEY_CURRENT_USER, SectionKey(section).c_str(), 0, KEY_SET_VALUE, &key.h) != ERROR_SUCCESS)
            return true;  // nothing to delete
        const LONG rc = RegDeleteValue(key.h, entry);
        return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND;
    }
    Key key;
    if (!CreateSection(*this, section, key)) return false;
    const std::string text(value);
    // The size includes the closing NUL, as REG_SZ data should.
    return RegSetValueEx(key.h, entry, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                         DWORD(text.size() + 1)) == ERROR_SUCCESS;
}

bool AppProfile::WriteProfileBinary(const char* section, const char* entry, const BYTE* data, UINT bytes) const
{
    // Null data is allowed only with a length of 0, which stores an empty value. A null entry is
    // refused here because WriteProfileString would take it as an order to delete the section.
    if (!entry || (!data && bytes)) return false;
    if (UsesRegistry()) {
        Key key;
        if (!CreateSection(*this, section, key)) return false;
        return RegSetValueEx(key.h, entry, 0, REG_BINARY, data, bytes) == ERROR_SUCCESS;
    }
    std::string text;
    for (UINT i = 0; i < bytes; ++i) {
        // Two letters A to P per byte, low half first: 0x2F becomes "PC".
        text += char('A' + (data[i] & 0x0F));
        text += char('A' + ((data[i] >> 4) & 0x0F));
    }
    return WriteProfileString(section, entry, text.c_str());
}

}  // namespace quorvel::ui

// An application's profile, as the framework keeps it for a program. After
// SetRegistryKey("<company>") its values live in the registry under
// HKEY_CURRENT_USER\Software\<company>\<program>\<section>; before, in the
// INI file <program>.INI in the Windows directory, one [section] each.
//
// Texts are ANSI bytes. Integers are stored as REG_DWORD (decimal text in the
// INI file); a registry text that holds a decimal number reads as that number
// too. Binary values are REG_BINARY, and in the INI file a text of two letters
// per byte ('A' plus the low four bits, then 'A' plus the high four bits).
#pragma once

#include "quorvel/core/types.h"

#include <string>
#include <vector>

namespace quorvel::ui {

// A program's profile: its registry key below the company's, or its INI file.
class QUORVEL_EXPORT AppProfile {
public:
    // The program's name: the registry key below the company, or the INI file's name.
    explicit AppProfile(std::string program) : m_program(std::move(program)) {}

    // Where the profile is: the company (which makes it a registry key), the program's name.
    void SetRegistryKey(std::string company) { m_company = std::move(company); }
    const std::string& ProgramName() const { return m_program; }
    bool UsesRegistry() const { return !m_company.empty(); }
    // "Software\<company>\<program>\<section>" (registry form only).
    std::string SectionKey(const std::string& section) const;
    // "<program>.INI" (INI form only).
    std::string IniFile() const { return m_program + ".INI"; }

    // An entry's number, text or binary value (fallback, or false, when absent).
    UINT GetProfileInt(const char* section, const char* entry, int fallback) const;
    std::string GetProfileString(const char* section, const char* entry, const std::string& fallback = {}) const;
    // False, leaving `out` alone, when the entry is absent or holds no binary value.
    bool GetProfileBinary(const char* section, const char* entry, std::vector<BYTE>& out) const;

    // A null entry deletes the whole section, a null value the entry.
    bool WriteProfileInt(const char* section, const char* entry, int value) const;
    bool WriteProfileString(const char* section, const char* entry, const char* value) const;
    bool WriteProfileBinary(const char* section, const char* entry, const BYTE* data, UINT bytes) const;

private:
    std::string m_program;
    std::string m_company;
};

}  // namespace quorvel::ui

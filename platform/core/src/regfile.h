// The in-memory form of a hive and its REGEDIT4 text (private to the registry
// and its fuzz target).
#pragma once

#include "quorvel/core/path.h"
#include "quorvel/core/types.h"

#include <map>
#include <string>
#include <vector>

namespace quorvel::core_private {

struct NoCaseLess {
    bool operator()(const std::string& a, const std::string& b) const { return path::CompareNoCase(a, b) < 0; }
};

struct RegValue {
    std::string name;  // "" is the default value
    DWORD type = 0;
    std::string data;  // raw bytes
};

struct RegKey {
    std::string path;  // below the hive root, "A\B", as created; "" is the root
    std::vector<RegValue> values;
    RegValue* Find(const std::string& name);
};

struct RegHive {
    std::map<std::string, RegKey, NoCaseLess> keys;
    RegKey& Ensure(const std::string& path);  // with every ancestor
};

// Parses REGEDIT4 text whose keys are under rootName ("HKEY_LOCAL_MACHINE").
// Faults go to errors as "<where>:<line>: message"; good keys are kept.
RegHive ParseRegedit4(const std::string& text, const std::string& rootName, const std::string& where,
                      std::vector<std::string>& errors);
std::string WriteRegedit4(const RegHive& hive, const std::string& rootName);

}  // namespace quorvel::core_private

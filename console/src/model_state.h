// The console's process-wide model, shared by the CPrinterSettings modules.
#pragma once

#include "quorvel/console/settings.h"

#include <string>
#include <vector>

namespace quorvel::console::detail {

struct BuiltIn {
    SnmpVar var;
    SnmpOid oid;
    std::uint16_t ids[20] = {};
    SnmpOctets octets;
    std::uint8_t bytes[kBuiltInOctets + 1] = {};
};

struct ModelState {
    CSettingItem items[kItemTableSize];
    std::uint16_t itemCount = 0;
    BuiltIn identity[kIdentityCount];
    BuiltIn status[kStatusCount];
    bool builtInsBound = false;
    std::string description;
    std::vector<int> queue;
    bool sending = false;
    std::vector<int> pages[kPageCount];
    bool excluded[kItemTableSize][kMaxChoiceIndex + 1] = {};
    bool readOnly[kItemTableSize] = {};
    ClockState clock;
    SendError lastSendError;
};

ModelState& State();
// Finds a data file: the current directory, then beside the program.
bool ReadDataFile(const std::string& name, std::string& text);
// Splits a line into its comma-ended fields; the text after the last comma, when
// not empty, is a last field of its own.
std::vector<std::string> Fields(const std::string& line, bool* trailing = nullptr);
std::vector<std::string> Lines(const std::string& text);
int AtoI(const std::string& s);

}  // namespace quorvel::console::detail

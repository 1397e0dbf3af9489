// What a CPrinterSettings holds, shared by its modules, and the helpers of the
// data-file readers.
#pragma once

#include "quorvel/console/settings.h"

#include <mutex>
#include <string>
#include <vector>

namespace quorvel::console::detail {

// One identity or status value with its holder.
struct BuiltIn {
    SnmpVar var;
    SnmpOid oid;
    std::uint16_t ids[20] = {};
    SnmpOctets octets;
    std::uint8_t bytes[kBuiltInOctets + 1] = {};
};

// The requests of a multi-printer send, prepared for its first target and
// replayed for the others (exchange.cpp).
struct PreparedSend;

struct ModelData {
    ModelData();
    ~ModelData();

    mutable std::recursive_mutex lock;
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

    // One multi-printer send at a time; held across its exchanges, so never
    // taken under `lock`. The prepared requests are made on the first send.
    std::mutex sendLock;
    std::unique_ptr<PreparedSend> prepared;
};

// Finds a data file: the current directory, then beside the program. A file that is there but
// cannot be read is passed over for the next place, its "PATH: CAUSE" added to *problems (one
// line each); *used names the file that was read.
bool ReadDataFile(const std::string& name, std::string& text, std::string* used = nullptr,
                  std::string* problems = nullptr);
// ReadDataFile, and when no copy could be read the box `missing`, each copy that is there
// but cannot be read named on a line of its own with the cause.
bool ReadDataFileOrSay(const std::string& name, const std::string& missing, std::string& text, std::string& used);

enum class DataFile { Oid, Resource };
// What is wrong with a data file's text as a whole, or nothing: a line that does not end as the
// file's lines do (the last one: the file is cut short), no section or no item at all.
std::string DataFileProblem(const std::string& text, DataFile which);
// A data file's message box (OK); `once`: each text only once in the run.
void DataFileBox(const std::string& text, bool once);
// Splits a line into its comma-ended fields; the text after the last comma, when
// not empty, is a last field of its own.
std::vector<std::string> Fields(const std::string& line, bool* trailing = nullptr);
std::vector<std::string> Lines(const std::string& text);
int AtoI(const std::string& s);

}  // namespace quorvel::console::detail

// The multi-printer send's widget-free parts: the process-wide target list
// with its sort state, the model comparison, the target sort, the typed
// address checks and the result log's rows.
#pragma once

#include "quorvel/core/types.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quorvel::console {

// One printer the settings may go to.
struct SendTarget {
    std::string address;  // dotted IP, or 8 hex digits, ":" and 12 hex digits for IPX
    std::string description;
    std::string name;
    std::string location;
    int id = 0;
};

// Columns of the target list.
enum : int { kColumnAddress = 0, kColumnName = 1, kColumnLocation = 2 };

// The send dialog's state for the process (one send dialog at a time).
class SendTargetList {
public:
    // The one list of the process.
    static SendTargetList& Shared();

    // Empties the list (the next id and the sort state stay).
    void Clear() { targets_.clear(); }
    const std::vector<SendTarget>& Targets() const { return targets_; }
    // Appends a target with the next id; answers that id.
    int Add(const std::string& address, const std::string& description, const std::string& name = {},
            const std::string& location = {});
    // Removes the first target with this address; false when none has it.
    bool RemoveFirst(const std::string& address);
    // A target with this address (exact bytes); used against a search's repeats.
    bool HasAddress(const std::string& address) const;
    const SendTarget* Find(int id) const;

    // The sort callback of the list: -1, 0 or 1 in the present order.
    int CompareTargets(int id1, int id2, int column) const;
    // A header click: the same column again reverses, another sorts ascending.
    void ClickColumn(int column);

    int nextId = 0;
    int sortColumn = kColumnAddress;
    // No start value is given; a static is FALSE, so typed targets list descending
    // until a search or a header click.
    BOOL ascending = FALSE;

private:
    std::vector<SendTarget> targets_;
};

// The two names one model is sold under count as that model; then a byte compare.
BOOL IsSameModel(const std::string& a, const std::string& b);

// A typed address the engine can reach: IP a dotted quad of parts 0 to 255
// other than 0.0.0.0 and 255.255.255.255; IPX exactly 8 hex digits, ":" and 12.
bool IsValidTypedAddress(const std::string& text, bool ipx);
// Lower case, the search's form (the checks ignore case).
std::string LowerCase(const std::string& text);
bool SameTextIgnoringCase(const std::string& a, const std::string& b);

// The search's text of an IPX sender.
std::string IpxAddressText(const std::uint8_t network[4], const std::uint8_t node[6]);

// Result bytes of one target of a send.
enum SendResult : std::uint8_t {
    kSendOk = 0,
    kSendFailed = 1,
    kSendBusy = 2,
    kSendLocked = 3,
    kSendNoAnswer = 4,  // the pre-check went unanswered or was cancelled: nothing sent
};

// The log's "Result" and "Reason" of target `index` (no result yet: the send was cancelled).
struct SendLogRow {
    std::string result;
    std::string reason;
};
SendLogRow SendLogRowFor(const std::vector<std::uint8_t>& results, std::size_t index);

// The send mode after a target's result: a target the settings went to
// (sent or failed) makes every later one replay its requests (mode 0).
int NextSendMode(int mode, std::uint8_t result);

}  // namespace quorvel::console

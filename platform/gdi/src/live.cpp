// The set of live engine objects. It outlives every object (it is never
// destroyed), so objects with static lifetime may leave it at exit.
#include "objects_private.h"

#include <mutex>
#include <unordered_set>

namespace quorvel::gdi::detail {

namespace {

struct LiveSet {
    std::mutex lock;
    std::unordered_multiset<const void*> records;
};

LiveSet& Live()
{
    static LiveSet* set = new LiveSet;
    return *set;
}

}  // namespace

void EnterLive(const void* record)
{
    LiveSet& s = Live();
    std::lock_guard<std::mutex> g(s.lock);
    s.records.insert(record);
}

void LeaveLive(const void* record)
{
    LiveSet& s = Live();
    std::lock_guard<std::mutex> g(s.lock);
    auto it = s.records.find(record);
    if (it != s.records.end()) s.records.erase(it);
}

bool IsLive(const void* record)
{
    LiveSet& s = Live();
    std::lock_guard<std::mutex> g(s.lock);
    return s.records.count(record) != 0;
}

}  // namespace quorvel::gdi::detail

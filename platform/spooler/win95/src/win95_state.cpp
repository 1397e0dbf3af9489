// The process's state, the failure switch and a failed call's detail, the
// tables read whole, and the checks every call makes of its level and buffer.
#include "win95_state.h"

#include "quorvel/core/ascii.h"

#include <cstdlib>
#include <string_view>

namespace quorvel::spooler::win95 {
namespace detail {
namespace {

// Backs the spooler calls with one state object built on first use and a text kept per thread for
// the last failure. The table readers share a template that fetches a file's text and parses it,
// noting a detail before setting the last error if either step fails. That detail must be taken on
// the thread that failed, and taking it empties it. The checks return false with their reason in
// the last error.
enum : DWORD { kErrorInvalidLevel = 124 };

// The failure switch: "Function:k:error" entries split by commas, read once.
struct FailRule {
    std::string function;
    long call = 0;
    DWORD error = 0;
};

// A table read whole; a damaged one answers ERROR_BADDB and is not used.
template <class Row>
bool Read(const char* table, bool (*parse)(std::string_view, std::vector<Row>&), std::vector<Row>& out)
{
    std::string text, error;
    if (!store::ReadText(table, text, &error)) {
        t_failureDetail = error;
        SetLastError(ERROR_BADDB);
        return false;
    }
    if (!parse(text, out)) {
        t_failureDetail = (store::Dir() / table).string() + ": a row does not read";
        // Set after the detail is built, so that the path and string work above cannot replace the
        // code the caller reads.
        SetLastError(ERROR_BADDB);
        return false;
    }
    return true;
}

}  // namespace

bool KnownLevel(DWORD level, std::initializer_list<DWORD> known)
{
    for (DWORD k : known)
        if (level == k) return true;
    SetLastError(kErrorInvalidLevel);
    return false;
}

State& S()
{
    static State* s = new State;
    return *s;
}

// Takes its argument by value, so the caller keeps the original spelling while the result serves
// as a key.
std::string Upper(std::string s)
{
    for (auto& c : s) c = quorvel::ascii::ToUpper(c);
    return s;
}

bool Fails(const char* function)
{
    // Parsed under the language's guard for local statics and not changed afterwards, so threads
    // read the rules without a lock.
    static std::vector<FailRule>* rules = [] {
        auto* r = new std::vector<FailRule>;
        const char* env = std::getenv("QUORVEL_SPOOL95_FAIL");
        std::string all = env ? env : "";
        size_t at = 0;
        while (at < all.size()) {
            size_t comma = all.find(',', at);
            std::string one = all.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
            // An entry lacking either colon is skipped. From "F:2:5", a is 1 and b is 3, giving
            // the rule that the second call of F fails with error 5.
            size_t a = one.find(':'), b = a == std::string::npos ? a : one.find(':', a + 1);
            if (b != std::string::npos)
                r->push_back({one.substr(0, a), std::strtol(one.c_str() + a + 1, nullptr, 10),
                              static_cast<DWORD>(std::strtoul(one.c_str() + b + 1, nullptr, 10))});
            if (comma == std::string::npos) break;
            at = comma + 1;
        }
        return r;
    }();
    if (rules->empty()) return false;
    static std::map<std::string, long>* counts = new std::map<std::string, long>;
    std::lock_guard<std::mutex> g(S().failLock);
    // Counts start at 1 and are shared by all threads, so a rule with call 0 matches nothing.
    // Calls go uncounted when there are no rules.
    long n = ++(*counts)[function];
    for (const auto& rule : *rules)
        if (rule.function == function && rule.call == n) {
            SetLastError(rule.error);
            return true;
        }
    return false;
}

thread_local std::string t_failureDetail;

bool ReadMonitors(std::vector<MonitorRow>& out) { return Read(kMonitorsTable, store::ParseMonitors, out); }
bool ReadPrinters(std::vector<PrinterRow>& out) { return Read(kPrintersTable, store::ParsePrinters, out); }
bool ReadDrivers(std::vector<DriverRow>& out) { return Read(kDriversTable, store::ParseDrivers, out); }
bool ReadProcessors(std::vector<ProcessorRow>& out) { return Read(kProcessorsTable, store::ParseProcessors, out); }

bool Fits(std::size_t need, BYTE* buffer, DWORD cbBuf, DWORD* pcbNeeded)
{
    // Written before the size test, so a caller may pass no buffer, read the size, and call again.
    if (pcbNeeded) *pcbNeeded = static_cast<DWORD>(need);
    if (!buffer || cbBuf < need) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return false;
    }
    return true;
}

}  // namespace detail

std::string TakeFailureDetail()
{
    std::string taken;
    taken.swap(detail::t_failureDetail);
    return taken;
}

}  // namespace quorvel::spooler::win95

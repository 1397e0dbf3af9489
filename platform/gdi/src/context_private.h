// What the engine knows of the run on this thread: the device being driven,
// the loaded driver (owner of engine memory such as glyph sets), the host's
// options and the call log. The host sets it around every call into the
// driver; two devices on two threads each have their own.
#pragma once

#include <quorvel/core/cnumber.h>
#include <quorvel/gdi/calllog.h>
#include <quorvel/gdi/engine.h>

#include <mutex>
#include <string>
#include <vector>

namespace quorvel::gdi::detail {

struct EngineDevice;

struct LoadedDriver {
    std::mutex lock;                  // devices on several threads may add to it
    std::vector<void*> engineMemory;  // freed when the driver is unloaded
};

struct CallContext {
    EngineDevice* device = nullptr;
    LoadedDriver* driver = nullptr;
    CallLog* log = nullptr;
    unsigned long long bandLimit = 0;  // bytes; 0: none
    bool refuseBanding = false;
    int driverDepth = 0;  // calls into the driver in progress
    int engineDepth = 0;  // engine calls in progress inside the innermost driver call
};

CallContext* Current();
// Makes `context` current and answers the one it replaces.
CallContext* Exchange(CallContext* context);

// Makes a context current on this thread for its lifetime.
class ContextScope {
public:
    explicit ContextScope(CallContext* context);
    ~ContextScope();
    ContextScope(const ContextScope&) = delete;
    ContextScope& operator=(const ContextScope&) = delete;

private:
    CallContext* saved_;
};

// An engine service entered; recorded when the driver called it directly.
class EngineCall {
public:
    explicit EngineCall(const char* fn);
    ~EngineCall();
    EngineCall(const EngineCall&) = delete;
    EngineCall& operator=(const EngineCall&) = delete;

    bool Logging() const { return record_ != kNone; }
    JsonObject& Args() { return args_; }
    JsonObject& Out() { return out_; }
    template <class T>
    T Return(T value)
    {
        if (Logging()) Finish(Text(value));
        return value;
    }
    void Done()
    {
        if (Logging()) Finish("null");
    }

private:
    static constexpr size_t kNone = size_t(-1);
    static std::string Text(long long v) { return std::to_string(v); }
    static std::string Text(int v) { return std::to_string(v); }
    static std::string Text(unsigned v) { return std::to_string(v); }
    static std::string Text(unsigned long v) { return std::to_string(v); }
    static std::string Text(long v) { return std::to_string(v); }
    static std::string Text(float v) { return quorvel::cnumber::Format("%f", double(v)); }  // a JSON number
    static std::string Text(const void* p) { return p ? "\"handle\"" : "null"; }
    void Finish(const std::string& ret);

    CallContext* context_;
    size_t record_ = kNone;
    JsonObject args_, out_;
};

// A call into the driver: counted in the tally, recorded in the log, with the
// engine calls it makes recorded beneath it. The last error is cleared first
// so the tally shows what this call set.
class DriverCall {
public:
    explicit DriverCall(const char* fn);
    ~DriverCall();
    DriverCall(const DriverCall&) = delete;
    DriverCall& operator=(const DriverCall&) = delete;

    bool Logging() const { return record_ != kNone; }
    JsonObject& Args() { return args_; }
    JsonObject& Out() { return out_; }
    // Records the answer; failed: FALSE or null.
    void Finish(const std::string& ret, bool failed);

private:
    static constexpr size_t kNone = size_t(-1);
    CallContext* context_;
    const char* fn_;
    int savedEngineDepth_ = 0;
    size_t record_ = kNone;
    bool finished_ = false;
    JsonObject args_, out_;
};

// Text of a driver's answers for logs and tallies.
std::string AnswerText(long long v);
std::string HandleText(const void* p);

}  // namespace quorvel::gdi::detail

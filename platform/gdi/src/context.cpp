// The thread's run context and the guards that record calls.
#include "context_private.h"

namespace quorvel::gdi::detail {

namespace {
// Holds the thread's current context and keeps its two depth counters in step as control passes
// between engine and driver. DriverCall raises driverDepth and sets engineDepth to zero, so
// EngineCall can tell a direct call by the driver from one engine service using another. The
// guards must end in reverse order of creation, because each restores what it changed.
thread_local CallContext* gCurrent = nullptr;
}

CallContext* Current() { return gCurrent; }

CallContext* Exchange(CallContext* context)
{
    CallContext* old = gCurrent;
    gCurrent = context;
    return old;
}

ContextScope::ContextScope(CallContext* context) : saved_(gCurrent) { gCurrent = context; }
ContextScope::~ContextScope() { gCurrent = saved_; }

EngineCall::EngineCall(const char* fn) : context_(gCurrent)
{
    if (!context_) return;
    // If the driver calls BRUSHOBJ_pvGetRbrush, that is recorded at depth 1; the
    // BRUSHOBJ_pvAllocRbrush made inside DrvRealizeBrush is recorded at depth 2.
    if (context_->log && context_->log->Recording() && context_->driverDepth > 0 && context_->engineDepth == 0)
        record_ = context_->log->Begin(fn, context_->driverDepth, false);
    ++context_->engineDepth;
}

EngineCall::~EngineCall()
{
    if (!context_) return;
    --context_->engineDepth;
    if (Logging()) Finish("null");
}

void EngineCall::Finish(const std::string& ret)
{
    if (record_ == kNone) return;
    context_->log->Finish(record_, args_, ret, GetLastError(), out_);
    // Clearing the index stops the destructor from recording a second answer.
    record_ = kNone;
}

DriverCall::DriverCall(const char* fn) : context_(gCurrent), fn_(fn)
{
    SetLastError(ERROR_SUCCESS);
    if (!context_) return;
    if (context_->log && context_->log->Recording()) record_ = context_->log->Begin(fn, context_->driverDepth, true);
    ++context_->driverDepth;
    savedEngineDepth_ = context_->engineDepth;
    context_->engineDepth = 0;
}

DriverCall::~DriverCall()
{
    if (!context_) return;
    if (!finished_) Finish("null", false);
}

void DriverCall::Finish(const std::string& ret, bool failed)
{
    if (finished_) return;
    finished_ = true;
    if (!context_) return;
    // Read before the log and tally work, which could change it.
    const DWORD error = GetLastError();
    --context_->driverDepth;
    context_->engineDepth = savedEngineDepth_;
    if (context_->log) {
        // The tally counts calls even while recording is off.
        EntryTally& t = context_->log->Tally()[fn_];
        ++t.calls;
        if (failed) ++t.failures;
        t.last = ret;
        t.lastError = error;
        if (record_ != kNone) context_->log->Finish(record_, args_, ret, error, out_);
    }
}

std::string AnswerText(long long v) { return std::to_string(v); }
std::string HandleText(const void* p) { return p ? "\"handle\"" : "null"; }

}  // namespace quorvel::gdi::detail

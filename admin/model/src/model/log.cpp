// The operation log.

#include "quorvel/admin/model/log.h"

#include "quorvel/admin/model/admin_strings.h"

namespace quorvel::admin {

// Collects an operation's text in an output stream over its own string buffer, with a summary kept
// beside it. Reset rewinds the buffer without emptying it, so GetText cuts the text at the write
// position.
Log::Log() : std::ostream(nullptr), buffer_(std::ios::in | std::ios::out) { rdbuf(&buffer_); }

const std::string& Log::GetText()
{
    flush();
    auto end = buffer_.pubseekoff(0, std::ios::cur, std::ios::out);
    std::string all = buffer_.str();
    std::size_t n = end < 0 ? 0 : static_cast<std::size_t>(end);
    // Writing "ok" after a reset of "failed" leaves "okiled" in the buffer; the cut returns "ok".
    text_.assign(all, 0, n < all.size() ? n : all.size());
    return text_;
}

void Log::SetSummary(unsigned stringId) { summary_ = LoadAdminString(stringId); }

void Log::Reset()
{
    clear();
    buffer_.pubseekpos(0, std::ios::in | std::ios::out);
    summary_.clear();
}

}  // namespace quorvel::admin

// The in-memory log of one refresh, firmware download or firmware pull.
#pragma once

#include <ostream>
#include <sstream>
#include <string>

namespace quorvel::admin {

// Lines are "<address> : <message>\n", written with the stream operators and std::endl.
class Log : public std::ostream {
public:
    Log();
    Log(const Log&) = delete;
    Log& operator=(const Log&) = delete;

    // What was written since the last Reset.
    const std::string& GetText();
    const std::string& GetSummary() const { return summary_; }
    void SetSummary(unsigned stringId);  // empty when the string table lacks the id
    // Starts a new run; the buffer stays and is overwritten.
    void Reset();

private:
    std::stringbuf buffer_;
    std::string text_;
    std::string summary_;
};

}  // namespace quorvel::admin

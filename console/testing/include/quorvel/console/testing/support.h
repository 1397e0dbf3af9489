// What the console program's tests share (console's and its windows'): the message
// boxes, which platform/ui's scripted form answers in order and whose record shows what
// was asked, the current folder moved for a test, and SNMP variables and messages built
// by hand. Header only: its users link quorvel::console_core.
#pragma once

#include "quorvel/console/snmp_message.h"
#include "quorvel/testing/tempdir.h"
#include "quorvel/ui/services.h"

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <system_error>
#include <vector>

namespace quorvel::console::consoletest {

// Scripted boxes from here on, answered in order ("ok", "cancel", "retry", "yes",
// "no"); without an answer a box takes its first button. The record starts empty.
inline void ScriptBoxes(const std::vector<const char*>& answers = {})
{
    std::vector<quorvel::ui::ScriptAnswer> script;
    for (const char* a : answers) script.push_back({"messagebox", a});
    quorvel::ui::UseScript(script);
    quorvel::ui::ClearRecord();
}

// More answers for the boxes to come, after those given.
inline void AddBoxAnswers(const std::vector<const char*>& answers)
{
    std::vector<quorvel::ui::ScriptAnswer> script;
    for (const char* a : answers) script.push_back({"messagebox", a});
    quorvel::ui::AddAnswers(script);
}

// The boxes shown since, of one type (MB_OK, MB_YESNO, MB_RETRYCANCEL) or of any.
inline std::vector<quorvel::ui::RecordEntry> Boxes(int type = -1)
{
    std::vector<quorvel::ui::RecordEntry> out;
    for (const auto& e : quorvel::ui::Record())
        if (e.kind == "messagebox" && (type < 0 || int(e.type & quorvel::ui::MB_TYPEMASK) == type)) out.push_back(e);
    return out;
}

// The texts of those boxes.
inline std::vector<std::string> BoxTexts(int type = -1)
{
    std::vector<std::string> out;
    for (const auto& e : Boxes(type)) out.push_back(e.text.toStdString());
    return out;
}

// The retry prompts shown since.
inline int RetryPrompts() { return static_cast<int>(Boxes(quorvel::ui::MB_RETRYCANCEL).size()); }

}  // namespace quorvel::console::consoletest

namespace quorvel::console::consoletest {

// The current folder moved into a test's folder, and back at the end: the data
// files are looked for there first.
class InFolder {
public:
    explicit InFolder(const quorvel::testing::TempDir& dir)
    {
        std::error_code ec;
        here_ = std::filesystem::current_path(ec);
        if (!ec) std::filesystem::current_path(dir.Path(), ec);
        entered_ = !ec;
    }
    ~InFolder()
    {
        std::error_code ec;
        if (entered_) std::filesystem::current_path(here_, ec);
    }
    InFolder(const InFolder&) = delete;
    InFolder& operator=(const InFolder&) = delete;
    bool Entered() const { return entered_; }

private:
    std::filesystem::path here_;
    bool entered_ = false;
};

}  // namespace quorvel::console::consoletest

namespace quorvel::console::consoletest {

// The holder of one variable, named by its dotted text.
struct Holder {
    std::uint16_t ids[20];
    quorvel::console::SnmpOid oid;
    std::uint8_t bytes[128] = {};
    quorvel::console::SnmpOctets octets{0, 127, bytes};
    quorvel::console::SnmpVar var;
    explicit Holder(const char* dotted, quorvel::console::BerTag type = quorvel::console::BerTag::OctetString)
    {
        int n = 0;
        quorvel::console::SnmpParseOid(dotted, ids, 20, n);
        oid = quorvel::console::SnmpOid{static_cast<std::uint16_t>(n), 20, ids};
        var.name = &oid;
        var.type = type;
        var.octets = &octets;
    }
    std::string Text() const { return std::string(reinterpret_cast<const char*>(bytes), octets.length); }
};

// A message as a printer would build it, from parts.
using Bytes = std::vector<std::uint8_t>;

// One tag, its length and its content.
inline Bytes Tlv(std::uint8_t tag, const Bytes& content)
{
    Bytes out{tag};
    const size_t n = content.size();
    if (n < 128)
        out.push_back(static_cast<std::uint8_t>(n));
    else if (n < 256)
        out.insert(out.end(), {0x81, static_cast<std::uint8_t>(n)});
    else
        out.insert(out.end(), {0x82, static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)});
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

// The parts one after another.
inline Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

}  // namespace quorvel::console::consoletest

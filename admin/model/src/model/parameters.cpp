// Parameters: SNMP values, command-protocol fields, text rules.

#include "quorvel/admin/model/parameters.h"

#include "quorvel/core/ascii.h"
#include "quorvel/admin/model/admin_strings.h"
#include "quorvel/core/codepage.h"
#include "quorvel/core/hex.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

namespace quorvel::admin {

using snmp::Vb;

// ---- Translator

bool Translator::GetChars(std::string& text, const std::uint8_t* bytes, int n)
{
    text.clear();
    if (!bytes || n <= 0 || bytes[0] == 0) return true;
    // The last byte is taken as room for a terminator and is never text: five bytes "ABCDE" give
    // "ABCD". An earlier zero ends the text sooner.
    const auto limit = static_cast<std::size_t>(n - 1);
    std::size_t len = 0;
    while (len < limit && bytes[len] != 0) ++len;
    text.assign(reinterpret_cast<const char*>(bytes), len);
    return true;
}

void Translator::GetWideChars(std::string& text, const std::uint8_t* bytes, int n)
{
    text.clear();
    if (!bytes || n <= 0 || bytes[0] == 0) return;
    // Each character takes two bytes, of which the first is kept and the second ignored. With n =
    // 7 at most three characters are read, from offsets 0, 2 and 4.
    const int chars = std::min(n - 1, n / 2);
    for (int i = 0; i < chars && bytes[2 * i] != 0; ++i) text += static_cast<char>(bytes[2 * i]);
}

void Translator::GetCountedChars(std::string& text, const std::uint8_t* bytes, int n)
{
    text.clear();
    if (!bytes || n <= 0) return;
    // The first byte is the length, capped by what follows it: a length of 200 in a 10-byte field
    // gives 9 characters. Zero bytes inside the count are kept, unlike in the two methods above.
    const int count = std::min<int>(bytes[0], n - 1);
    text.assign(reinterpret_cast<const char*>(bytes + 1), static_cast<std::size_t>(count));
}

bool Translator::PutWideChars(std::string_view text, std::uint8_t* buffer, int bufferBytes)
{
    // Two bytes are held back for the terminator, so a 10-byte buffer takes 4 characters.
    const int n = (bufferBytes - 2) / 2;
    if (n < 0 || !buffer) return false;
    // Supplies the terminator and the second byte of each character; the loop writes only the
    // first bytes.
    std::memset(buffer, 0, static_cast<std::size_t>(bufferBytes));
    const int len = static_cast<int>(text.size());
    const int count = std::min(len, n);
    for (int i = 0; i < count; ++i) buffer[2 * i] = static_cast<std::uint8_t>(text[static_cast<std::size_t>(i)]);
    // False reports a cut text, but the part that fits is already in the buffer.
    return len <= n;
}

bool Translator::SetCount(int& count, int value, int minimum, int maximum)
{
    // A refused value leaves count as it was.
    if (value < minimum || value > maximum) return false;
    count = value;
    return true;
}

void Translator::NormalizeText(std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        // Converted before the blank test, so the test sees ANSI characters.
        unsigned char a = codepage::Roman8ToAnsi(c);
        bool blank = a == ' ' || a == '\t' || a == '\n' || a == '\f' || a == '\r';
        if (blank) {
            // A run of blanks becomes one space and leading blanks vanish, but a trailing run
            // still leaves one space: "  a \t b " becomes "a b ".
            if (!out.empty() && out.back() != ' ') out += ' ';
        } else {
            out += static_cast<char>(a);
        }
    }
    text = std::move(out);
}

// ---- BoolParameter

void BoolParameter::ToVb(Vb& vb) const { vb.Set(std::int32_t{value_ ? 1 : 0}); }

bool BoolParameter::FromVb(const Vb& vb)
{
    std::int32_t i;
    std::uint32_t u;
    // Signed and unsigned values are both accepted; with any other kind value_ stays unchanged.
    if (vb.Get(i))
        value_ = i != 0;
    else if (vb.GetUnsigned(u))
        value_ = u != 0;
    else
        return false;
    return true;
}

void BoolParameter::PutBit(std::uint8_t& byte, std::uint8_t mask) const
{
    // Only the mask's bits change. With mask 0x04, 0xF1 becomes 0xF5 when true and stays 0xF1 when
    // false.
    byte = static_cast<std::uint8_t>(value_ ? byte | mask : byte & ~mask);
}

void BoolParameter::PutBit16(std::uint16_t& word, std::uint16_t mask) const
{
    word = static_cast<std::uint16_t>(value_ ? word | mask : word & ~mask);
}

// ---- IntParameter

void IntParameter::ToVb(Vb& vb) const { vb.Set(std::int32_t{Get()}); }

bool IntParameter::FromVb(const Vb& vb)
{
    std::int32_t i;
    std::uint32_t u;
    if (vb.Get(i)) return Set(i);
    // An unsigned value above 2147483647 turns negative in the cast, so a minimum of 0 or more
    // makes Set report it.
    if (vb.GetUnsigned(u)) return Set(static_cast<int>(u));
    return false;
}

bool IntParameter::Set(int value)
{
    // Stored before the range is checked: false reports a value out of range but does not keep it
    // out. Callers that must not store one check first, as ExchangeEdit does.
    value_ = value;
    return value >= minimum_ && value <= maximum_;
}

void IntParameter::PutWord(std::uint8_t* field) const
{
    // High byte first: 0x1234 is written as 0x12, 0x34, and GetWord reads it back in that order.
    // Bits above the low 16 are dropped.
    field[0] = static_cast<std::uint8_t>(value_ >> 8);
    field[1] = static_cast<std::uint8_t>(value_);
}

bool IntParameter::GetWord(const std::uint8_t* field) { return Set((field[0] << 8) | field[1]); }

void IntParameter::PutByte(std::uint8_t* field) const { field[0] = static_cast<std::uint8_t>(value_); }

bool IntParameter::GetByte(std::uint8_t byte) { return Set(byte); }

const char* const ControlParameter::kTexts[5] = {
    "Automatic", "Full Duplex 100BaseTX", "Half Duplex 100BaseTX", "Full Duplex 10BaseT", "Half Duplex 10BaseT",
};

const char* const NetwareFrameTypeParameter::kTexts[5] = {
    "Automatic", "Ethernet 802.3", "Ethernet II", "Ethernet 802.2", "Ethernet SNAP",
};

// ---- StringParameter

void StringParameter::ToVb(Vb& vb) const { vb.Set(snmp::OctetStr(Get())); }

bool StringParameter::FromVb(const Vb& vb) { return Set(vb.ToString()); }

bool StringParameter::Set(std::string_view text)
{
    // As with IntParameter::Set, a text that is too long is stored all the same and only reported.
    // A negative maximum_ means no limit.
    value_ = text;
    return maximum_ < 0 || static_cast<int>(value_.size()) <= maximum_;
}

bool StringParameter::GetChars(const std::uint8_t* bytes, int n)
{
    std::string text;
    Translator::GetChars(text, bytes, n);
    return Set(text);
}

bool StringParameter::GetCountedChars(const std::uint8_t* bytes, int n)
{
    if (!bytes || n <= 0) return Set("");
    const int limit = std::min<int>(bytes[0], n - 1);
    // GetChars leaves out the last byte of the size it is given, hence the extra one: a count of 4
    // passes 5 and yields up to 4 characters. A zero byte within the count still ends the text.
    return GetChars(bytes + 1, limit + 1);
}

void StringParameter::PutChars(std::uint8_t* buffer, int n) const
{
    if (n <= 0) return;
    // Cuts the text to leave room for the terminator; bytes after that terminator are not written.
    const auto count = std::min<std::size_t>(value_.size(), static_cast<std::size_t>(n - 1));
    std::memcpy(buffer, value_.data(), count);
    buffer[count] = 0;
}

void StringParameter::PutCountedChars(std::uint8_t* buffer, int n) const
{
    if (n <= 0) return;
    // The length must fit one byte, so 255 is the ceiling even in a larger buffer: 280 characters
    // into 300 bytes store 255. No terminator is added.
    const auto count = std::min<std::size_t>({value_.size(), static_cast<std::size_t>(n - 1), 255});
    buffer[0] = static_cast<std::uint8_t>(count);
    std::memcpy(buffer + 1, value_.data(), count);
}

// ---- UnicodeParameter

void UnicodeParameter::ToVb(Vb& vb) const
{
    const std::string& text = Get();
    // The two extra bytes are a zero terminator; "AB" goes out as 41 00 42 00 00 00.
    std::vector<std::uint8_t> bytes(2 * text.size() + 2, 0);
    for (std::size_t i = 0; i < text.size(); ++i) bytes[2 * i] = static_cast<std::uint8_t>(text[i]);
    vb.Set(snmp::OctetStr(bytes.data(), bytes.size()));
}

bool UnicodeParameter::FromVb(const Vb& vb)
{
    snmp::OctetStr s;
    if (!vb.Get(s)) return false;
    std::string text;
    if (s.Size() >= 4 && s.Data()[0] != 0) {
        // The final pair is taken as the terminator that ToVb adds, so 6 bytes give 2 characters.
        // Fewer than 4 bytes hold no character besides it and give an empty text.
        const std::size_t chars = s.Size() / 2 - 1;
        for (std::size_t i = 0; i < chars; ++i) text += static_cast<char>(s.Data()[2 * i]);
    }
    return Set(text);
}

// ---- addresses

void IpAddressParameter::ToVb(Vb& vb) const { vb.Set(snmp::IpAddress(GetText())); }

bool IpAddressParameter::FromVb(const Vb& vb)
{
    snmp::IpAddress ip;
    if (!vb.Get(ip)) return false;
    return address_.Parse(vb.ToString());
}

std::string IpAddressParameter::GetText() const
{
    IpNetAddress copy = address_;
    return copy.ToString();
}

void IpAddressParameter::PutAddress(std::uint8_t* field) const { std::memcpy(field, address_.GetData(), 4); }

void IpAddressParameter::GetAddress(const std::uint8_t* field) { address_.SetHostBytes(field, 4); }

void MacAddressParameter::ToVb(Vb& vb) const { vb.Set(value_); }

bool MacAddressParameter::FromVb(const Vb& vb) { return vb.Get(value_); }

void NwAddressParameter::ToVb(Vb& vb) const
{
    snmp::IpxAddress ipx;
    snmp::IpxAddress::Parse(GetText(), ipx);
    vb.Set(ipx);
}

bool NwAddressParameter::FromVb(const Vb& vb)
{
    snmp::IpxAddress ipx;
    if (!vb.Get(ipx)) return false;
    return address_.Parse(ipx.ToString());
}

std::string NwAddressParameter::GetText() const
{
    NwNetAddress copy = address_;
    return copy.ToString();
}

void NwNetworkParameter::ToVb(Vb& vb) const { vb.Set(snmp::Gauge32{value_}); }

bool NwNetworkParameter::FromVb(const Vb& vb) { return vb.GetUnsigned(value_); }

std::string NwNetworkParameter::Format() const
{
    char buf[12];
    // Padded to eight digits, so 0x1F reads "0000001f".
    std::snprintf(buf, sizeof buf, "%08x", value_);
    return buf;
}

bool NwNetworkParameter::SetText(std::string_view text)
{
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    // Eight hex digits are exactly 32 bits, so the sum below cannot overflow.
    if (text.size() > 8) return false;
    std::uint32_t v = 0;
    for (char c : text) {
        const int digit = HexDigit(c);
        if (digit < 0) return false;
        v = v * 16 + static_cast<std::uint32_t>(digit);
    }
    // A blank text is accepted and keeps the old number. v is stored only after each digit has
    // passed, so a refused text changes nothing.
    if (!text.empty()) value_ = v;
    return true;
}

// ---- Password

bool Password::Set(std::string_view text)
{
    const int len = static_cast<int>(text.size());
    // A refused password leaves both the old text and the changed_ mark alone.
    if (len < minimum_ || len > maximum_) return false;
    text_ = text;
    changed_ = true;
    return true;
}

std::string Password::LoadCaption() const { return LoadAdminString(static_cast<unsigned>(captionId_)); }

std::string Password::LoadPrompt() const { return LoadAdminString(static_cast<unsigned>(promptId_)); }

// ---- validators

bool IsValidStreetTalkName(std::string_view text)
{
    // An empty name is allowed and means none is set.
    if (text.empty()) return true;
    int ats = 0;
    int parts[3] = {0, 0, 0};
    for (char ch : text) {
        const auto c = static_cast<signed char>(ch);
        // Because c is signed, bytes from 0x80 up are negative and are refused here along with the
        // control characters.
        if (c < 0x20) return false;
        if (ats > 0 && c == 0x7F) return false;
        if (c == '@') {
            // Stops at a third separator, which also keeps ats a valid index into parts.
            if (++ats > 2) return false;
            continue;
        }
        ++parts[ats];
    }
    // Exactly three parts, of 1 to 31, 1 to 15 and 1 to 15 characters: "Item@Group@Org" has 4, 5
    // and 3 and passes.
    return ats == 2 && parts[0] >= 1 && parts[0] <= 31 && parts[1] >= 1 && parts[1] <= 15 && parts[2] >= 1 &&
           parts[2] <= 15;
}

bool IsValidNdsContext(std::string_view text)
{
    if (text.size() >= 3 && (text[0] == 'C' || text[0] == 'c') && (text[1] == 'N' || text[1] == 'n') &&
        text[2] == '=') {
        // A leading CN component is dropped up to its dot: "CN=x.OU=y.O=z" is checked as
        // "OU=y.O=z". With no dot nothing remains, and that is accepted as empty.
        std::size_t dot = text.find('.');
        text = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
    }
    if (text.empty()) return true;

    std::vector<std::string_view> components;
    std::size_t start = 0;
    for (;;) {
        std::size_t dot = text.find('.', start);
        // Two dots in a row, or one at either end, produce an empty component, which the loop
        // below refuses.
        components.push_back(text.substr(start, dot == std::string_view::npos ? dot : dot - start));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }

    std::size_t typedLength = 0;
    bool countryContext = true;  // the rightmost component, or the one left of a C component
    // Walked from the right, because the types a component may have depend on its right-hand
    // neighbour.
    for (auto it = components.rbegin(); it != components.rend(); ++it) {
        std::string_view c = *it;
        if (c.empty()) return false;
        std::string type;
        std::string_view value = c;
        std::size_t eq = c.find('=');
        if (eq != std::string_view::npos) {
            for (char t : c.substr(0, eq)) type += quorvel::ascii::ToUpper(t);
            value = c.substr(eq + 1);
        }
        if (value.empty() || value.find('=') != std::string_view::npos) return false;
        // A component without a type gets the usual one for its place: in "sales.acme", acme
        // counts as O and sales as OU.
        if (eq == std::string_view::npos) type = countryContext ? "O" : "OU";
        bool allowed =
            countryContext ? (type == "C" || type == "L" || type == "O") : (type == "OU" || type == "L" || type == "O");
        if (!allowed) return false;
        // The length is counted as if each type were written out: "sales.acme" is "O=acme", 6,
        // plus "OU=sales" and a dot, 9, making 15. A short untyped context can thus exceed 128.
        typedLength += type.size() + 1 + value.size() + (typedLength ? 1 : 0);
        if (typedLength > 128) return false;
        countryContext = type == "C";
    }
    return true;
}

}  // namespace quorvel::admin

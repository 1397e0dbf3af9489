// The record of one device's calls: every call into the driver and every
// engine call the driver makes, with arguments and results, as JSON lines in
// the order the calls began. A call made inside another is recorded with its
// depth. Also the per-entry tally that ends a host's summary.
#pragma once

#include <quorvel/gdi/ddi.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::gdi {

// Builds one JSON object, member by member.
class QUORVEL_EXPORT JsonObject {
public:
    // Members of each kind of value, in the order they are added.
    JsonObject& Int(std::string_view key, long long value);
    JsonObject& Hex(std::string_view key, unsigned long long value);  // "0x..." as a string
    JsonObject& Bool(std::string_view key, bool value);
    JsonObject& Str(std::string_view key, std::string_view utf8);
    JsonObject& Wide(std::string_view key, const WCHAR* text);               // null: JSON null
    JsonObject& Bytes(std::string_view key, const void* data, size_t size);  // hex text, at most 64 bytes
    JsonObject& Null(std::string_view key);
    JsonObject& Raw(std::string_view key, std::string_view json);
    JsonObject& Point(std::string_view key, const POINTL* p);
    JsonObject& Rect(std::string_view key, const RECTL* r);
    JsonObject& Surface(std::string_view key, const SURFOBJ* so);
    JsonObject& Clip(std::string_view key, const CLIPOBJ* co);  // with its rectangles
    JsonObject& Brush(std::string_view key, const BRUSHOBJ* bo);
    JsonObject& Xlate(std::string_view key, const XLATEOBJ* xo);
    JsonObject& ColorAdjustment(std::string_view key, const COLORADJUSTMENT* ca);
    JsonObject& Path(std::string_view key, PATHOBJ* po);  // its records (the first 64 points of each)
    JsonObject& LineAttrs(std::string_view key, const LINEATTRS* la);
    JsonObject& Xform(std::string_view key, XFORMOBJ* xo);
    JsonObject& Font(std::string_view key, const FONTOBJ* fo);
    JsonObject& String(std::string_view key, const STROBJ* so);  // without its glyphs
    bool Empty() const { return text_.empty(); }
    std::string Text() const { return "{" + text_ + "}"; }

private:
    void Key(std::string_view key);
    std::string text_;
};

// A JSON string literal of UTF-8 text.
QUORVEL_EXPORT std::string JsonString(std::string_view utf8);

// One entry's calls, failures, and its last answer and error.
struct EntryTally {
    long calls = 0;
    long failures = 0;  // FALSE or null answers
    std::string last;   // the last answer as text
    DWORD lastError = 0;
};

// The calls of one device, as numbered records.
class QUORVEL_EXPORT CallLog {
public:
    explicit CallLog(int device = 1) : device_(device) {}

    // Opens a record; the answer is its number for Finish.
    size_t Begin(std::string_view fn, int depth, bool driver);
    void Finish(size_t record, const JsonObject& args, const std::string& ret, DWORD error, const JsonObject& out);

    // The records as JSON lines.
    std::string Text() const;
    size_t Size() const { return records_.size(); }

    // Tallies of the driver's entries, by name.
    std::map<std::string, EntryTally>& Tally() { return tally_; }
    const std::map<std::string, EntryTally>& Tally() const { return tally_; }

    // Whether arguments are recorded (a tally alone costs less).
    void SetRecording(bool on) { recording_ = on; }
    bool Recording() const { return recording_; }

private:
    struct Record {
        std::string fn;
        int depth = 0;
        bool driver = false;
        std::string args, ret, out;
        DWORD error = 0;
        bool done = false;
    };
    int device_;
    bool recording_ = true;
    std::vector<Record> records_;
    std::map<std::string, EntryTally> tally_;
};

}  // namespace quorvel::gdi

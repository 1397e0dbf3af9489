// The host-based raster stream: "@" records with their value bytes, "@G" blocks of counted rows,
// the page they build ("@R" 0x01 discarding what came before, "@F" ending it) and the job end "@X".
#include "decoder_private.h"

#include <quorvel/sim/prnstream/rows.h>

#include <algorithm>

namespace quorvel::sim::prnstream::detail {

namespace {

constexpr std::uint8_t kResolution300 = 0x05;
constexpr std::uint8_t kResolution150 = 0x0A;
constexpr std::uint8_t kResolution600 = 0x00;
constexpr std::uint8_t kRestartDiscard = 0x01;
constexpr std::uint8_t kErrorPrintOn = 0x81;
constexpr std::uint8_t kErrorPrintOff = 0x01;
// Going over this limit or the row limit below is reported by HostBlock, but the rows are still
// decoded and kept.
constexpr std::size_t kMaxBlockPayload = 25595;
constexpr int kMaxInkRowsInBlock = 40;
constexpr std::uint8_t kBlank = 0xFF;
constexpr int kBlockLength = -1;  // a record's length (any below 0): the 3-byte length and payload of "@G"

}  // namespace

// Does nothing when a page is already open, so HostBlock can call it for each block and the first
// block after a page end starts the new page. `at` becomes the page's offset.
void Decoder::OpenHostPage(std::size_t at)
{
    if (host_.pageOpen) return;
    Page page;
    page.language = Language::Host;
    page.number = ++pageNumber_;
    page.resolution = host_.resolution;
    page.offset = at;
    host_.page = std::move(page);
    host_.pageOpen = true;
    host_.rowBytes = 0;
}

// Fits the page to its paper, reports what was lost and hands the page to EndPage. "@F" passes
// `ended` as true, "@X" inside a page passes false.
void Decoder::CloseHostPage(std::size_t at, bool ended)
{
    if (!host_.pageOpen) return;
    Page& page = host_.page;
    // Measured before FitPage gets the page, so EndPage is given the size of the page as it was
    // received.
    const std::size_t held = HeldBytes(page);
    page.end = at;
    page.ended = ended;
    const int rows = static_cast<int>(page.rows.size());
    if (opt_.pageWidth > 0 && opt_.pageHeight > 0) {
        page.paperKnown = true;
        FitPage(page, opt_.pageWidth, opt_.pageHeight);
    } else {
        // Without a page size in the options the page is as wide as its widest row and as tall as
        // its row count: a widest row of 600 bytes and 100 rows give 4800 by 100 pixels.
        FitPage(page, static_cast<double>(host_.rowBytes) * 8, rows);
    }
    if (!page.cut.empty()) AddFault(at, page.cut);
    if (budget_.exhausted) AddFault(at, MemoryFault(page.number));
    // Cleared so that a shortage met on this page is not reported again for the next one.
    budget_.exhausted = false;
    EndPage(std::move(page), held);
    host_.page = Page{};
    host_.pageOpen = false;
}

// What each record's value does, one function a record: each returns what the listing adds
// after the record's meaning.
struct HostRecords {
    using Rule = std::string (*)(Decoder& d, std::size_t at, const std::string& value);

    // A value byte, 0 past the value.
    static std::uint8_t Byte(const std::string& value, std::size_t i)
    {
        // A description may give a built-in name a shorter value than its rule reads, so the index
        // is checked here.
        return i < value.size() ? static_cast<std::uint8_t>(value[i]) : 0;
    }

    static std::string Resolution(Decoder& d, std::size_t at, const std::string& value)
    {
        const std::uint8_t v = Byte(value, 0);
        const int dpi = v == kResolution300 ? 300 : v == kResolution150 ? 150 : v == kResolution600 ? 600 : 0;
        if (!dpi) {
            d.ReadFault(at, "unknown host resolution code " + Hex(value));
            return "";
        }
        d.host_.resolution = dpi;
        // The new resolution reaches the open page while it holds no rows, also after a restart
        // has emptied it. Once there are rows it waits in host_.resolution for the next page.
        if (d.host_.pageOpen && d.host_.page.rows.empty()) d.host_.page.resolution = dpi;
        return " " + std::to_string(dpi) + " dpi";
    }

    static std::string TonerSave(Decoder&, std::size_t, const std::string& value)
    {
        const std::uint8_t v = Byte(value, 0);
        // The level listed is one below the byte: 0 is off, 1 is level 0, 3 is level 2.
        return v ? " level " + std::to_string(v - 1) : " off";
    }

    static std::string MediaType(Decoder&, std::size_t, const std::string& value)
    {
        return " " + std::to_string(Byte(value, 1));
    }

    static std::string ErrorPrint(Decoder& d, std::size_t at, const std::string& value)
    {
        const std::uint8_t v = Byte(value, 0);
        if (v != kErrorPrintOn && v != kErrorPrintOff) d.ReadFault(at, "unknown error print value " + Hex(value));
        return v == kErrorPrintOn ? " on" : " off";
    }

    static std::string SleepTime(Decoder&, std::size_t, const std::string& value)
    {
        return " " + std::to_string(Byte(value, 0)) + " minutes";
    }

    // 0x01 discards the rows the page has received so far.
    static std::string Restart(Decoder& d, std::size_t at, const std::string& value)
    {
        HostState& h = d.host_;
        if (Byte(value, 0) != kRestartDiscard) {
            d.ReadFault(at, "unknown restart value " + Hex(value));
            return "";
        }
        if (!h.pageOpen) return ": nothing to discard";
        // The count has to be put into words before the rows are cleared. The page stays open with
        // its number and offset, so later blocks fill the same page from row 0.
        const std::string detail =
            ": the page's " + Counted(static_cast<long long>(h.page.rows.size()), "row") + " so far discarded";
        h.page.rows.clear();
        h.rowBytes = 0;
        return detail;
    }

    static std::string PageEnd(Decoder& d, std::size_t at, const std::string&)
    {
        HostState& h = d.host_;
        // A page end with no block before it still makes a page: it is opened here with no rows,
        // takes a number and is closed below.
        if (!h.pageOpen) d.OpenHostPage(at);
        // Built before CloseHostPage, which replaces host_.page.
        const std::string detail = " (page " + std::to_string(h.page.number) + ", " +
                                   Counted(static_cast<long long>(h.page.rows.size()), "row") + ")";
        d.CloseHostPage(at, true);
        return detail;
    }

    static std::string JobEnd(Decoder& d, std::size_t at, const std::string&)
    {
        if (d.host_.pageOpen) {
            d.ReadFault(at, "host job ended inside a page");
            d.CloseHostPage(at, false);
        }
        d.hostEnded_ = true;
        return "";
    }

    struct Row {
        const char* name;
        int length;  // value bytes, or kBlockLength
        const char* meaning;
        Rule rule;  // null: listed only ("@G" is read as a raster block)
    };

    // FindHostRecord matches these rows by their first letter alone, so a name added here must be
    // one letter that no other row has.
    static constexpr Row kRows[] = {
        {"L", 1, "resolution", Resolution},
        {"E", 1, "toner save", TonerSave},
        {"J", 2, "media type", MediaType},
        {"M", 1, "error print", ErrorPrint},
        {"G", kBlockLength, "raster block", nullptr},
        {"R", 1, "restart", Restart},
        {"F", 0, "page end", PageEnd},
        {"T", 1, "sleep time", SleepTime},
        {"X", 0, "job end", JobEnd},
    };

    // The rule of a record of this name; a description's record of a built-in name acts as the built-in one.
    static Rule RuleOf(const std::string& name)
    {
        for (const Row& r : kRows)
            if (name == r.name) return r.rule;
        return nullptr;
    }
};

// Takes one record, escape or run of garbage at pos_, which must be below end_ because the byte
// there is read unchecked.
void Decoder::StepHost()
{
    const std::size_t start = pos_;
    const std::uint8_t b = in_[pos_];
    if (b == kEsc) {
        if (AtUniversalExit(pos_)) {
            UniversalExit();
            return;
        }
        ReadFault(start, "PCL escape inside the host stream");
        // ParseEscape runs with executing_ off. The earlier value is put back rather than true, so
        // a decoder that was already not executing stays so.
        const bool executing = executing_;
        executing_ = false;
        ParseEscape();
        executing_ = executing;
        return;
    }
    if (hostEnded_) return HostGarbage(start, "data after \"@X\"");
    if (b != '@') return HostGarbage(start, "byte " + Hex(Bytes(start, 1)) + " outside any host record");
    HostRecordSpec record;
    std::string meaning;
    if (!FindHostRecord(start, record, meaning))
        return HostGarbage(start, start + 1 < end_
                                      ? "unknown host record @" + std::string(1, static_cast<char>(in_[start + 1]))
                                      : "host record cut");
    Command c;
    c.offset = start;
    c.language = Language::Host;
    c.kind = CommandKind::HostRecord;
    c.group = record.name[0];
    c.text = "@" + record.name;
    const std::size_t at = start + 1 + record.name.size();
    if (record.length < 0) {
        HostBlockRecord(c, at, meaning);
        return;
    }
    const auto length = static_cast<std::size_t>(record.length);
    // `at` is at most end_ because the name was matched inside the data, so the subtraction cannot
    // wrap. A "@J" with one byte left needs two: it is listed as cut and its rule does not run.
    if (end_ - at < length) {
        ReadFault(start, "count past the data");
        c.size = end_ - start;
        c.text += "  value cut";
        Emit(std::move(c));
        pos_ = end_;
        return;
    }
    c.data = Bytes(at, length);
    c.size = at + length - start;
    pos_ = start + c.size;
    if (!c.data.empty()) c.text += " " + Hex(c.data);
    std::string detail = meaning;
    if (const HostRecords::Rule rule = HostRecords::RuleOf(record.name)) detail += rule(*this, start, c.data);
    c.text += "  " + detail;
    Emit(std::move(c));
}

// The bytes up to the next record or escape, listed as garbage.
void Decoder::HostGarbage(std::size_t start, const std::string& why)
{
    // Begins one past `start`, so an unknown record's own '@' is taken too and the reader moves on
    // by at least one byte.
    std::size_t stop = start + 1;
    while (stop < end_ && in_[stop] != '@' && in_[stop] != kEsc) ++stop;
    ReadFault(start, why);
    Command c;
    c.offset = start;
    c.language = Language::Host;
    c.kind = CommandKind::Garbage;
    c.size = stop - start;
    c.text = "bytes " + Hex(Bytes(start, c.size)) + "  " + why;
    Emit(std::move(c));
    pos_ = stop;
}

// The record at the '@': the longest of the caller's names that matches, else a built-in letter.
bool Decoder::FindHostRecord(std::size_t start, HostRecordSpec& record, std::string& meaning) const
{
    // `record` must come in with an empty name. A later name replaces the match only when it is
    // longer: with "A" and "AB" described, "@AB" gives "AB", and of two equal names the first
    // stays.
    for (const HostRecordSpec& r : opt_.hostRecords)
        if (r.name.size() > record.name.size() && end_ - start - 1 >= r.name.size() &&
            Bytes(start + 1, r.name.size()) == r.name) {
            record = r;
            meaning = "record of the description";
        }
    if (record.name.empty() && start + 1 < end_)
        for (const HostRecords::Row& r : HostRecords::kRows)
            if (in_[start + 1] == static_cast<std::uint8_t>(r.name[0])) {
                record = {r.name, r.length};
                meaning = r.meaning;
            }
    return !record.name.empty();
}

// "@G": the 3-byte length, then the payload of counted rows.
void Decoder::HostBlockRecord(Command& c, std::size_t at, const std::string& meaning)
{
    const std::size_t start = c.offset;
    if (end_ - at < 3) {
        ReadFault(start, "count past the data");
        c.size = end_ - start;
        c.text += "  length cut";
        Emit(std::move(c));
        pos_ = end_;
        return;
    }
    // Most significant byte first: 00 01 2C is 300.
    std::size_t n = (std::size_t{in_[at]} << 16) | (std::size_t{in_[at + 1]} << 8) | in_[at + 2];
    at += 3;
    bool cut = false;
    // A block that runs past the data is shortened to what is left, and the rows in that part are
    // still decoded.
    if (n > end_ - at) {
        ReadFault(start, "count past the data");
        n = end_ - at;
        cut = true;
    }
    c.data = Bytes(at, n);
    c.size = at + n - start;
    // Set from the length and not from the rows read, so a row that fails inside HostBlock does
    // not change where the next record is looked for.
    pos_ = at + n;
    c.text += " " + std::to_string(n) + "  " + meaning + ": " + (cut ? "cut; " : "") + HostBlock(start, at, n);
    Emit(std::move(c));
}

std::string Decoder::HostBlock(std::size_t record, std::size_t payload, std::size_t size)
{
    if (size > kMaxBlockPayload) ReadFault(record, "raster block longer than 25595 bytes");
    OpenHostPage(record);
    std::size_t at = payload;
    const std::size_t end = payload + size;
    int rows = 0, blank = 0, same = 0;
    while (at < end) {
        // The seed row lives in host_, so it carries over from row to row and from block to block.
        // After a good call it holds the decoded row that is drawn below.
        const RowResult r = DecodeCountedRow({in_ + at, end - at}, host_.seed);
        if (!r.ok) {
            ReadFault(at + r.faultAt, r.fault);
            break;
        }
        if (in_[at] == kBlank) ++blank;
        if (in_[at] == 0) ++same;
        at += r.used;
        ++rows;
        // Rows past the limit are still decoded, which keeps the seed and `at` in step, but they
        // are reported and not stored.
        if (static_cast<int>(host_.page.rows.size()) >= kMaxPixels) {
            ReadFault(at, "host page taller than 65535 rows");
            continue;
        }
        host_.rowBytes = std::max(host_.rowBytes, host_.seed.size());
        const int y = static_cast<int>(host_.page.rows.size());
        // A blank row gets an entry as well, so a row's index remains its y.
        host_.page.rows.emplace_back();
        InkBits(host_.page, budget_, 0, y, host_.seed.data(), host_.seed.size() * 8);
    }
    // 41 blank rows pass, while 41 rows of which one is not blank are reported.
    if (rows > kMaxInkRowsInBlock && rows != blank) ReadFault(record, "raster block of more than 40 rows with ink");
    // The first row is the count held less the rows of this block: 10 rows held after a block of 4
    // give "from row 6".
    return Counted(rows, "row") + " (" + std::to_string(blank) + " blank, " + std::to_string(same) +
           " repeated) from row " + std::to_string(host_.page.rows.size() - static_cast<std::size_t>(rows));
}

}  // namespace quorvel::sim::prnstream::detail

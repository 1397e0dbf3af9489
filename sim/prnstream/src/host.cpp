// The host-based raster stream: "@" records with their value bytes, "@G" blocks of counted rows,
// the page they build ("@R" 0x01 discarding what came before, "@F" ending it) and the job end "@X".
#include "decoder_private.h"

#include <quorvel/prnstream/rows.h>

#include <algorithm>

namespace quorvel::prnstream::detail {

namespace {

struct Record {
    const char* name;
    int length;  // value bytes; -1 for "@G" (3-byte length and payload)
    const char* meaning;
};

constexpr Record kRecords[] = {
    {"L", 1, "resolution"},  {"E", 1, "toner save"},    {"J", 2, "media type"},
    {"M", 1, "error print"}, {"G", -1, "raster block"}, {"R", 1, "restart"},
    {"F", 0, "page end"},    {"T", 1, "sleep time"},    {"X", 0, "job end"},
};

constexpr std::uint8_t kResolution300 = 0x05;
constexpr std::uint8_t kResolution150 = 0x0A;
constexpr std::uint8_t kResolution600 = 0x00;
constexpr std::uint8_t kRestartDiscard = 0x01;
constexpr std::uint8_t kErrorPrintOn = 0x81;
constexpr std::uint8_t kErrorPrintOff = 0x01;
constexpr std::size_t kMaxBlockPayload = 25595;
constexpr int kMaxInkRowsInBlock = 40;
constexpr std::uint8_t kBlank = 0xFF;

}  // namespace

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

void Decoder::CloseHostPage(std::size_t at, bool ended)
{
    if (!host_.pageOpen) return;
    Page& page = host_.page;
    page.end = at;
    page.ended = ended;
    const int rows = static_cast<int>(page.rows.size());
    if (opt_.pageWidth > 0 && opt_.pageHeight > 0) {
        page.paperKnown = true;
        page.width = std::min(opt_.pageWidth, kMaxPixels);
        page.height = std::min(opt_.pageHeight, kMaxPixels);
    } else {
        page.width = static_cast<int>(std::min<std::size_t>(host_.rowBytes * 8, kMaxPixels));
        page.height = rows;
    }
    if (budget_.exhausted) AddFault(at, "page memory limit reached: ink dropped");
    budget_.exhausted = false;
    out_.pages.push_back(std::move(page));
    host_.page = Page{};
    host_.pageOpen = false;
}

void Decoder::StepHost()
{
    const std::size_t start = pos_;
    const std::uint8_t b = in_[pos_];
    Command c;
    c.offset = start;
    c.language = Language::Host;
    if (b == kEsc) {
        if (AtUniversalExit(pos_)) {
            UniversalExit();
            return;
        }
        ReadFault(start, "PCL escape inside the host stream");
        const bool executing = executing_;
        executing_ = false;
        ParseEscape();
        executing_ = executing;
        return;
    }
    auto garbage = [&](std::string why) {
        std::size_t stop = start + 1;
        while (stop < end_ && in_[stop] != '@' && in_[stop] != kEsc) ++stop;
        ReadFault(start, why);
        c.kind = CommandKind::Garbage;
        c.size = stop - start;
        c.text = "bytes " + Hex(Bytes(start, c.size)) + "  " + why;
        Emit(std::move(c));
        pos_ = stop;
    };
    if (hostEnded_) return garbage("data after \"@X\"");
    if (b != '@') return garbage("byte " + Hex(Bytes(start, 1)) + " outside any host record");
    // The longest name that matches: the caller's records, then the built-in letters.
    std::string name;
    int length = 0;
    std::string meaning;
    for (const HostRecordSpec& r : opt_.hostRecords)
        if (r.name.size() > name.size() && end_ - start - 1 >= r.name.size() &&
            Bytes(start + 1, r.name.size()) == r.name) {
            name = r.name;
            length = r.length;
            meaning = "record of the description";
        }
    if (name.empty() && start + 1 < end_)
        for (const Record& r : kRecords)
            if (in_[start + 1] == static_cast<std::uint8_t>(r.name[0])) {
                name = r.name;
                length = r.length;
                meaning = r.meaning;
            }
    if (name.empty())
        return garbage(start + 1 < end_ ? "unknown host record @" + std::string(1, static_cast<char>(in_[start + 1]))
                                        : "host record cut");
    std::size_t at = start + 1 + name.size();
    c.kind = CommandKind::HostRecord;
    c.group = name[0];
    c.text = "@" + name;
    if (length < 0) {
        if (end_ - at < 3) {
            ReadFault(start, "count past the data");
            c.size = end_ - start;
            c.text += "  length cut";
            Emit(std::move(c));
            pos_ = end_;
            return;
        }
        std::size_t n = (std::size_t{in_[at]} << 16) | (std::size_t{in_[at + 1]} << 8) | in_[at + 2];
        at += 3;
        bool cut = false;
        if (n > end_ - at) {
            ReadFault(start, "count past the data");
            n = end_ - at;
            cut = true;
        }
        c.data = Bytes(at, n);
        c.size = at + n - start;
        pos_ = at + n;
        c.text += " " + std::to_string(n) + "  " + meaning + ": " + (cut ? "cut; " : "") + HostBlock(start, at, n);
        Emit(std::move(c));
        return;
    }
    if (end_ - at < static_cast<std::size_t>(length)) {
        ReadFault(start, "count past the data");
        c.size = end_ - start;
        c.text += "  value cut";
        Emit(std::move(c));
        pos_ = end_;
        return;
    }
    c.data = Bytes(at, static_cast<std::size_t>(length));
    c.size = at + static_cast<std::size_t>(length) - start;
    pos_ = start + c.size;
    if (!c.data.empty()) c.text += " " + Hex(c.data);
    const std::uint8_t v = c.data.empty() ? 0 : static_cast<std::uint8_t>(c.data[0]);
    std::string detail = meaning;
    if (name == "L") {
        const int dpi = v == kResolution300 ? 300 : v == kResolution150 ? 150 : v == kResolution600 ? 600 : 0;
        if (!dpi) {
            ReadFault(start, "unknown host resolution code " + Hex(c.data));
        } else {
            host_.resolution = dpi;
            if (host_.pageOpen && host_.page.rows.empty()) host_.page.resolution = dpi;
            detail += " " + std::to_string(dpi) + " dpi";
        }
    } else if (name == "E") {
        detail += v ? " level " + std::to_string(v - 1) : " off";
    } else if (name == "J") {
        detail += " " + std::to_string(static_cast<std::uint8_t>(c.data[1]));
    } else if (name == "M") {
        if (v != kErrorPrintOn && v != kErrorPrintOff) ReadFault(start, "unknown error print value " + Hex(c.data));
        detail += v == kErrorPrintOn ? " on" : " off";
    } else if (name == "T") {
        detail += " " + std::to_string(v) + " minutes";
    } else if (name == "R") {
        if (v != kRestartDiscard) {
            ReadFault(start, "unknown restart value " + Hex(c.data));
        } else if (host_.pageOpen) {
            detail +=
                ": the page's " + Counted(static_cast<long long>(host_.page.rows.size()), "row") + " so far discarded";
            host_.page.rows.clear();
            host_.rowBytes = 0;
        } else {
            detail += ": nothing to discard";
        }
    } else if (name == "F") {
        if (!host_.pageOpen) OpenHostPage(start);
        detail += " (page " + std::to_string(host_.page.number) + ", " +
                  Counted(static_cast<long long>(host_.page.rows.size()), "row") + ")";
        CloseHostPage(start, true);
    } else if (name == "X") {
        if (host_.pageOpen) {
            ReadFault(start, "host job ended inside a page");
            CloseHostPage(start, false);
        }
        hostEnded_ = true;
    }
    c.text += "  " + detail;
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
        const RowResult r = DecodeCountedRow({in_ + at, end - at}, host_.seed);
        if (!r.ok) {
            ReadFault(at + r.faultAt, r.fault);
            break;
        }
        if (in_[at] == kBlank) ++blank;
        if (in_[at] == 0) ++same;
        at += r.used;
        ++rows;
        if (static_cast<int>(host_.page.rows.size()) >= kMaxPixels) {
            ReadFault(at, "host page taller than 65535 rows");
            continue;
        }
        host_.rowBytes = std::max(host_.rowBytes, host_.seed.size());
        const int y = static_cast<int>(host_.page.rows.size());
        host_.page.rows.emplace_back();
        InkBits(host_.page, budget_, 0, y, host_.seed.data(), host_.seed.size() * 8);
    }
    if (rows > kMaxInkRowsInBlock && rows != blank) ReadFault(record, "raster block of more than 40 rows with ink");
    return Counted(rows, "row") + " (" + std::to_string(blank) + " blank, " + std::to_string(same) +
           " repeated) from row " + std::to_string(host_.page.rows.size() - static_cast<std::size_t>(rows));
}

}  // namespace quorvel::prnstream::detail

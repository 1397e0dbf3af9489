// The decoder's loop over the stream's contexts, PJL and the universal exit, and the checks a
// whole job must pass at its ends.
#include "decoder_private.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <clocale>
#include <cstdarg>
#include <cstdio>

namespace quorvel::sim::prnstream {

namespace detail {

namespace {

constexpr std::string_view kUniversalExit = "\x1b%-12345X";
constexpr std::string_view kPjlPrefix = "@PJL";

std::string Upper(std::string_view s)
{
    std::string u(s);
    for (char& c : u) c = AsciiUpper(c);
    return u;
}

bool Blank(char c) { return c == ' ' || c == '\t'; }

// Returns a view into the caller's characters, so the result is good only as long as they are.
std::string_view Trim(std::string_view s)
{
    while (!s.empty() && (Blank(s.front()) || s.front() == '\r' || s.front() == '\n')) s.remove_prefix(1);
    while (!s.empty() && (Blank(s.back()) || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
    return s;
}

// The commands of PJL; anything else on an "@PJL" line is a fault.
constexpr std::string_view kPjlCommands[] = {
    "",        "COMMENT",  "JOB",      "EOJ",      "ENTER",     "SET",        "DEFAULT",    "INITIALIZE",
    "RESET",   "INQUIRE",  "DINQUIRE", "ECHO",     "INFO",      "USTATUS",    "USTATUSOFF", "RDYMSG",
    "OPMSG",   "STMSG",    "FSAPPEND", "FSDELETE", "FSDIRLIST", "FSDOWNLOAD", "FSINIT",     "FSMKDIR",
    "FSQUERY", "FSUPLOAD", "DMINFO",   "DMCMD",    "LPARM"};

// "NAME = VALUE" with blanks allowed around '=', as PJL has it.
bool Assignment(std::string_view s, std::string& name, std::string& value)
{
    // Splits at the first '=', so "language = pcl" gives LANGUAGE and PCL. An empty name fails,
    // but an empty value passes and is left to the caller.
    const std::size_t eq = s.find('=');
    if (eq == std::string_view::npos) return false;
    name = Upper(Trim(s.substr(0, eq)));
    value = Upper(Trim(s.substr(eq + 1)));
    return !name.empty();
}

}  // namespace

// Keeps a pointer to the caller's bytes, not a copy, so they must outlive the decoder. Start
// values out of range are brought back into it: a unit of 0 becomes 300, an orientation of 5
// becomes 1 (5 & 3), and any presentation but 0 becomes 3.
Decoder::Decoder(std::string_view bytes, const Options& options)
    : in_(reinterpret_cast<const std::uint8_t*>(bytes.data())), size_(bytes.size()), opt_(options)
{
    budget_.limit = budget_.left = opt_.maxPageBytes;
    budget_.work = opt_.maxDrawWork;
    end_ = size_;
    const StartState& s = opt_.start;
    lang_ = s.language;
    ras1200_ = s.ras1200;
    pcl_.unit = s.unit > 0 ? s.unit : 300;
    pcl_.rasterResolution = s.rasterResolution > 0 ? s.rasterResolution : 75;
    pcl_.method = s.method;
    pcl_.seed = s.seed;
    pcl_.orientation = s.orientation & 3;
    pcl_.presentation = s.presentation == 0 ? 0 : 3;
    pcl_.raster = s.rasterMode;
    pcl_.rasterSessionResolution = pcl_.rasterResolution;
    host_.resolution = s.hostResolution > 0 ? s.hostResolution : 600;
    // PCL and the host stream each keep their own seed row, and both get the given one; Finish
    // hands back that of the language the data ended in.
    host_.seed = s.seed;
    // A fragment starting inside HP-GL/2 has no enter command to open its segment, yet
    // UniversalExit and Finish will close one.
    if (lang_ == Language::Hpgl) OpenSegment(0, 0);
}

Decoded Decoder::Run()
{
    // Only recorded; the decoding goes on from the first byte all the same.
    if (opt_.wholeJob && !AtUniversalExit(0)) AddFault(0, "job not beginning with the universal exit");
    while (pos_ < end_) Step();
    Finish();
    // The result is moved out, so a decoder is good for one Run.
    return std::move(out_);
}

void Decoder::Step()
{
    const std::size_t before = pos_;
    switch (lang_) {
        case Language::Pjl: StepPjl(); break;
        case Language::Pcl: StepPcl(); break;
        case Language::Hpgl: StepHpgl(); break;
        case Language::Host: StepHost(); break;
    }
    if (pos_ == before) ++pos_;  // every step reads at least one byte
}

// The caller must keep at no greater than end_: the subtraction is unsigned and would wrap to a
// huge count, letting the comparison read past the data.
bool Decoder::AtUniversalExit(std::size_t at) const
{
    return end_ - at >= kUniversalExit.size() &&
           std::equal(kUniversalExit.begin(), kUniversalExit.end(), reinterpret_cast<const char*>(in_ + at));
}

// Copies without a bounds check, so callers measure first, as StepPjl does before it looks for its
// prefix.
std::string Decoder::Bytes(std::size_t at, std::size_t size) const
{
    return std::string(reinterpret_cast<const char*>(in_ + at), size);
}

// Stores kMaxFaults faults and then one closing note, at the offset of the first fault dropped.
// With a limit of 3, the fourth call adds the note, and the list stays at 4 entries however many
// follow.
void Decoder::AddFault(std::size_t at, std::string reason)
{
    if (out_.faults.size() == kMaxFaults) {
        out_.faults.push_back({at, "too many faults; the rest are not kept"});
        return;
    }
    if (out_.faults.size() > kMaxFaults) return;
    out_.faults.push_back({at, std::move(reason)});
}

// Depends on listing_, the same switch that lets Emit count a command; a fault that must be kept
// regardless goes straight to AddFault.
void Decoder::ReadFault(std::size_t at, std::string reason)
{
    if (listing_) AddFault(at, std::move(reason));
}

void Decoder::Emit(Command command)
{
    if (!listing_) return;
    // Counted before keepListing is looked at, so commandCount is right even when no command is
    // stored.
    ++out_.commandCount;
    if (opt_.keepListing) out_.commands.push_back(std::move(command));
}

// held is the bitmap memory charged for the page. Pages kept in out_ go on occupying it, so the
// budget is given back only after a sink has taken the page.
void Decoder::EndPage(Page&& page, std::size_t held)
{
    ++out_.pageCount;
    if (!opt_.pageSink) {
        out_.pages.push_back(std::move(page));
        return;
    }
    opt_.pageSink(std::move(page));
    // With a limit of 100, 30 left and 70 held, the full 100 is free again; the minimum keeps the
    // budget from growing past its limit.
    budget_.left = std::min(budget_.limit, budget_.left + held);
}

std::string Decoder::MemoryFault(int page) const
{
    return "page memory limit reached on page " + std::to_string(page) + " (" + std::to_string(budget_.limit) +
           (opt_.pageSink ? " bytes a page" : " bytes for all pages kept") + "): ink dropped";
}

// Each call takes one universal exit, one blank or line-end byte, or one whole PJL line.
void Decoder::StepPjl()
{
    // Tested first, because the ESC that starts the exit would otherwise count as data that is not
    // PJL.
    if (AtUniversalExit(pos_)) {
        UniversalExit();
        return;
    }
    const char first = static_cast<char>(in_[pos_]);
    if (first == '\r' || first == '\n' || Blank(first)) {
        ++pos_;
        return;
    }
    const std::size_t start = pos_;
    const bool pjl = end_ - pos_ >= kPjlPrefix.size() && Upper(Bytes(pos_, kPjlPrefix.size())) == kPjlPrefix;
    if (!pjl) {
        // The printer switches to its default language; a job should have said which.
        ReadFault(start, "data in PJL context without ENTER LANGUAGE");
        lang_ = Language::Pcl;
        return;
    }
    std::size_t stop = start;
    while (stop < end_ && in_[stop] != '\n') ++stop;
    // The data ended before a line feed. The line is still carried out, with a fault, and stop is
    // not moved past the end.
    const bool cut = stop == end_;
    if (!cut) ++stop;
    const std::string line = Bytes(start, stop - start);
    pos_ = stop;
    // Tells Finish that PJL lines came after the last universal exit, which a whole job must not
    // end with.
    pjlSinceExit_ = true;
    Command c;
    c.offset = start;
    c.size = stop - start;
    c.language = Language::Pjl;
    c.kind = CommandKind::Pjl;
    c.data = line;
    c.text = Quote(line);
    if (cut) ReadFault(start, "PJL line without its line end");

    std::string_view body = Trim(std::string_view(line).substr(kPjlPrefix.size()));
    // "@PJLSET" is a fault but is still read as SET, since body starts right after the prefix. The
    // size test comes before the index because a cut line can be just "@PJL".
    if (!line.empty() && line.size() > kPjlPrefix.size() && !Blank(line[kPjlPrefix.size()]) &&
        line[kPjlPrefix.size()] != '\r' && line[kPjlPrefix.size()] != '\n')
        ReadFault(start, "PJL line with no blank after @PJL");
    // For "@PJL ENTER LANGUAGE = PCL" the word is ENTER and the rest "LANGUAGE = PCL". A bare
    // "@PJL" gives an empty word, which the table's first entry accepts.
    std::size_t wordEnd = 0;
    while (wordEnd < body.size() && !Blank(body[wordEnd])) ++wordEnd;
    const std::string word = Upper(body.substr(0, wordEnd));
    const std::string_view rest = Trim(body.substr(wordEnd));
    if (std::find(std::begin(kPjlCommands), std::end(kPjlCommands), word) == std::end(kPjlCommands)) {
        ReadFault(start, "unknown PJL command " + word);
        c.text += "  unknown PJL command";
    } else if (word == "ENTER") {
        // A known language applies from the byte after this line, as pos_ is already there. An
        // unknown one leaves the decoder in PJL.
        std::string name, value;
        if (!Assignment(rest, name, value) || name != "LANGUAGE") {
            ReadFault(start, "ENTER without LANGUAGE =");
        } else if (value == "PCL") {
            lang_ = Language::Pcl;
            c.text += "  enter PCL";
        } else if (value == "HBP") {
            lang_ = Language::Host;
            // The "@X" of an earlier host stream must not count as the end of this one.
            hostEnded_ = false;
            c.text += "  enter the host-based stream";
        } else {
            ReadFault(start, "unknown language " + value);
        }
    } else if (word == "SET" || word == "DEFAULT") {
        std::string name, value;
        if (Assignment(rest, name, value) && name == "RAS1200MODE") {
            // Only TRUE switches the mode on; any other value, an empty one included, switches it
            // off.
            ras1200_ = value == "TRUE";
            c.text += ras1200_ ? "  1200-dpi blocks on" : "  1200-dpi blocks off";
        }
    }
    Emit(std::move(c));
}

// Closes whatever the current language has open, each kind with its own fault, before going back
// to PJL. The command is filled in first so that it is listed under the language it ended.
void Decoder::UniversalExit()
{
    const std::size_t at = pos_;
    Command c;
    c.offset = at;
    c.size = kUniversalExit.size();
    c.language = lang_;
    c.kind = CommandKind::UniversalExit;
    c.parameterChar = '%';
    c.terminator = 'X';
    c.value = "-12345";
    c.number = -12345;
    c.text = "ESC%-12345X  universal exit";
    pos_ += kUniversalExit.size();
    if (pcl_.defining) {
        AddFault(at, "macro definition cut by the universal exit");
        pcl_.defining = false;
    }
    if (lang_ == Language::Hpgl) {
        AddFault(at, "unpaired language switch: HP-GL/2 not closed by ESC%#A");
        CloseSegment(at);
    }
    if (lang_ == Language::Host) {
        if (!hostEnded_) AddFault(at, "host job not ending with \"@X\"");
        CloseHostPage(at, false);
    }
    if (lang_ == Language::Pcl || lang_ == Language::Hpgl) PclReset();
    lang_ = Language::Pjl;
    // A job whose last bytes are the universal exit has ended properly, and this is what Finish
    // sees.
    pjlSinceExit_ = false;
    hostEnded_ = false;
    Emit(std::move(c));
}

void Decoder::Finish()
{
    // The state for a following fragment is copied before anything is closed, so the clean-up
    // below cannot alter it.
    StartState& e = out_.end;
    e.language = lang_;
    e.unit = pcl_.unit;
    e.rasterResolution = pcl_.rasterResolution;
    e.method = pcl_.method;
    e.rasterMode = pcl_.raster;
    e.seed = lang_ == Language::Host ? host_.seed : pcl_.seed;
    e.ras1200 = ras1200_;
    e.hostResolution = host_.resolution;
    e.orientation = pcl_.orientation;
    e.presentation = pcl_.presentation;
    const std::size_t at = size_;
    if (pcl_.defining) AddFault(at, "macro definition not ended");
    if (lang_ == Language::Hpgl) {
        if (opt_.wholeJob) AddFault(at, "unpaired language switch: HP-GL/2 not closed by ESC%#A");
        CloseSegment(at);
    }
    if (lang_ == Language::Pcl || lang_ == Language::Hpgl) {
        if (pcl_.pageOpen) ClosePclPage(at, false);
        if (opt_.wholeJob) AddFault(at, "PCL job not ending with the universal exit");
    } else if (lang_ == Language::Host) {
        CloseHostPage(at, false);
        if (opt_.wholeJob && !hostEnded_) AddFault(at, "host job not ending with \"@X\"");
    } else if (opt_.wholeJob && pjlSinceExit_) {
        AddFault(at, "job not ending with the universal exit");
    }
    // The branches above close a PCL page only in PCL or HP-GL/2; this takes one still open when
    // the data ends in PJL or the host stream.
    if (pcl_.pageOpen) ClosePclPage(at, false);
    out_.peakPageBytes = budget_.peak;
}

std::string Quote(std::string_view bytes)
{
    std::string s = "\"";
    // Unsigned, so a byte such as 0xE9 prints as \xe9; as a signed char it would widen to a
    // negative number and print as ffffffe9.
    for (unsigned char c : bytes) {
        switch (c) {
            case '\r': s += "\\r"; break;
            case '\n': s += "\\n"; break;
            case '\t': s += "\\t"; break;
            case '"': s += "\\\""; break;
            case '\\': s += "\\\\"; break;
            default:
                if (c >= 0x20 && c < 0x7F) {
                    s += static_cast<char>(c);
                } else {
                    char b[8];
                    std::snprintf(b, sizeof b, "\\x%02x", c);
                    s += b;
                }
        }
    }
    return s + "\"";
}

// Shows at most max bytes and then the full count: three bytes with a max of 2 give "1b 25 ... (3
// bytes)".
std::string Hex(std::string_view bytes, std::size_t max)
{
    std::string s;
    char b[4];
    for (std::size_t i = 0; i < bytes.size() && i < max; ++i) {
        std::snprintf(b, sizeof b, "%02x", static_cast<unsigned char>(bytes[i]));
        if (i) s += ' ';
        s += b;
    }
    if (bytes.size() > max) s += " ... (" + std::to_string(bytes.size()) + " bytes)";
    return s;
}

namespace {

// Made once on first use and kept for the life of the program, so each number does not pay for a
// new locale.
locale_t CLocale()
{
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return c;
}

}  // namespace

// Under a locale with a decimal comma, plain strtod would stop at the point and read "1.5" as 1.
double CNumber(const char* text, char** end) { return strtod_l(text, end, CLocale()); }

// uselocale switches the calling thread only, and the old locale must be put back before returning
// or the rest of that thread would format in "C". The result is vsnprintf's: the length the full
// text needs, which may exceed size.
int CFormat(char* buffer, std::size_t size, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const locale_t old = uselocale(CLocale());
    const int n = std::vsnprintf(buffer, size, format, args);
    uselocale(old);
    va_end(args);
    return n;
}

std::string Number(double value)
{
    // Whole numbers below 1e15 print without a fraction and fit the 32 bytes; negative zero, which
    // prints as "-0", is turned into "0".
    if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e15) {
        char b[32];
        CFormat(b, sizeof b, "%.0f", value);
        return std::string(b) == "-0" ? "0" : b;
    }
    char b[64];
    // Four decimals, then trailing zeros and a bare point are cut: 1.5 goes from "1.5000" to
    // "1.5", and 0.00001 from "0.0000" through "0." to "0".
    CFormat(b, sizeof b, "%.4f", value);
    std::string s = b;
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s;
}

// Only 1 takes the bare noun, so 0 gives "0 pages"; nouns with an irregular plural do not fit
// here.
std::string Counted(long long n, const char* noun) { return std::to_string(n) + " " + noun + (n == 1 ? "" : "s"); }

}  // namespace detail

Decoded Decode(std::string_view bytes, const Options& options)
{
    detail::Decoder decoder(bytes, options);
    return decoder.Run();
}

}  // namespace quorvel::sim::prnstream

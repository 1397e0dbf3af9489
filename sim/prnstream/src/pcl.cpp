// PCL: escapes (two-character, parameterised and combined, with counted binary data), text runs,
// the maker's own escapes, and the page model they drive: unit, cursor, paper, orientation,
// registration, rectangles, macros and page ends. Raster graphics are in pcl_raster.cpp.
#include "decoder_private.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace quorvel::sim::prnstream::detail {

namespace {

// A row is keyed by the character after ESC, the group letter (0 when the command has none) and
// the terminator in upper case, which is how Parameterised hands them over. Detail turns away a
// command without a row before Execute sees it, so a new command needs a row here as well as one
// in the rule tables.
struct Known {
    char p, g, t;
    const char* name;
    // The value counts binary bytes that follow the terminator. Parameterised steps over them only
    // when this is set; otherwise the same bytes would be read as further parameters, text or
    // escapes.
    bool data;
};

// The PCL 5 commands read here (the maker's macro controls are values of ESC "&f#X").
constexpr Known kKnown[] = {
    {'%', 0, 'A', "enter PCL", false},
    {'%', 0, 'B', "enter HP-GL/2", false},
    {'&', 'l', 'A', "page size", false},
    {'&', 'l', 'O', "orientation", false},
    {'&', 'l', 'H', "paper source", false},
    {'&', 'l', 'E', "top margin", false},
    {'&', 'l', 'F', "text length", false},
    {'&', 'l', 'L', "perforation skip", false},
    {'&', 'l', 'P', "page length", false},
    {'&', 'l', 'S', "duplex", false},
    {'&', 'l', 'U', "left offset registration", false},
    {'&', 'l', 'Z', "top offset registration", false},
    {'&', 'l', 'X', "copies", false},
    {'&', 'l', 'D', "lines per inch", false},
    {'&', 'l', 'C', "vertical motion index", false},
    {'&', 'l', 'G', "output bin", false},
    {'&', 'l', 'M', "media type", false},
    {'&', 'l', 'T', "job separation", false},
    {'&', 'a', 'L', "left margin", false},
    {'&', 'a', 'M', "right margin", false},
    {'&', 'a', 'C', "cursor column", false},
    {'&', 'a', 'H', "cursor x in decipoints", false},
    {'&', 'a', 'R', "cursor row", false},
    {'&', 'a', 'V', "cursor y in decipoints", false},
    {'&', 'a', 'P', "print direction", false},
    {'&', 'a', 'G', "duplex page side", false},
    {'&', 'u', 'D', "unit of measure", false},
    {'&', 'f', 'Y', "macro id", false},
    {'&', 'f', 'X', "macro control", false},
    {'&', 'f', 'S', "push or pop the cursor", false},
    {'&', 'p', 'X', "transparent print data", true},
    {'&', 'k', 'H', "horizontal motion index", false},
    {'&', 'k', 'G', "line termination", false},
    {'&', 'k', 'S', "pitch mode", false},
    {'&', 's', 'C', "end-of-line wrap", false},
    {'&', 'd', 'D', "underline on", false},
    {'&', 'd', '@', "underline off", false},
    {'&', 'r', 'F', "flush pages", false},
    {'&', 'n', 'W', "alphanumeric id", true},
    {'&', 't', 'P', "text parsing method", false},
    {'*', 'p', 'X', "cursor x", false},
    {'*', 'p', 'Y', "cursor y", false},
    {'*', 'p', 'R', "pattern reference point", false},
    {'*', 't', 'R', "raster resolution", false},
    {'*', 't', 'H', "raster destination width", false},
    {'*', 't', 'V', "raster destination height", false},
    {'*', 'r', 'A', "start raster", false},
    {'*', 'r', 'B', "end raster", false},
    {'*', 'r', 'C', "end raster", false},
    {'*', 'r', 'S', "raster width", false},
    {'*', 'r', 'T', "raster height", false},
    {'*', 'r', 'F', "raster presentation", false},
    {'*', 'r', 'U', "simple colour", false},
    {'*', 'b', 'M', "compression method", false},
    {'*', 'b', 'W', "raster transfer", true},
    {'*', 'b', 'Y', "raster y offset", false},
    {'*', 'b', 'V', "raster plane", true},
    {'*', 'c', 'A', "rectangle width", false},
    {'*', 'c', 'B', "rectangle height", false},
    {'*', 'c', 'H', "rectangle width in decipoints", false},
    {'*', 'c', 'V', "rectangle height in decipoints", false},
    {'*', 'c', 'P', "fill rectangle", false},
    {'*', 'c', 'G', "pattern id", false},
    {'*', 'c', 'Q', "pattern control", false},
    {'*', 'c', 'W', "user pattern", true},
    {'*', 'c', 'X', "picture frame width", false},
    {'*', 'c', 'Y', "picture frame height", false},
    {'*', 'c', 'T', "picture frame anchor", false},
    {'*', 'c', 'K', "HP-GL/2 plot width", false},
    {'*', 'c', 'L', "HP-GL/2 plot height", false},
    {'*', 'c', 'D', "font id", false},
    {'*', 'c', 'E', "character code", false},
    {'*', 'c', 'F', "font control", false},
    {'*', 'c', 'R', "symbol set id", false},
    {'*', 'c', 'S', "symbol set control", false},
    {'*', 'v', 'N', "source transparency", false},
    {'*', 'v', 'O', "pattern transparency", false},
    {'*', 'v', 'T', "current pattern", false},
    {'*', 'v', 'W', "image data configuration", true},
    {'*', 'v', 'A', "colour component one", false},
    {'*', 'v', 'B', "colour component two", false},
    {'*', 'v', 'C', "colour component three", false},
    {'*', 'v', 'I', "assign colour index", false},
    {'*', 'v', 'S', "foreground colour", false},
    {'*', 'l', 'O', "logical operation", false},
    {'*', 'l', 'R', "pixel placement", false},
    {'*', 'o', 'W', "driver configuration", true},
    {'*', 'g', 'W', "raster data configuration", true},
    {'(', 's', 'P', "primary spacing", false},
    {'(', 's', 'H', "primary pitch", false},
    {'(', 's', 'V', "primary height", false},
    {'(', 's', 'S', "primary style", false},
    {'(', 's', 'B', "primary stroke weight", false},
    {'(', 's', 'T', "primary typeface", false},
    {'(', 's', 'W', "character descriptor", true},
    {'(', 'f', 'W', "symbol set definition", true},
    {')', 's', 'P', "secondary spacing", false},
    {')', 's', 'H', "secondary pitch", false},
    {')', 's', 'V', "secondary height", false},
    {')', 's', 'S', "secondary style", false},
    {')', 's', 'B', "secondary stroke weight", false},
    {')', 's', 'T', "secondary typeface", false},
    {')', 's', 'W', "font header", true},
};

// The scan compares the whole key, so the same terminator may mean different things in different
// groups: ESC*rF and ESC*cF are two rows.
const Known* Find(char p, char g, char t)
{
    for (const Known& k : kKnown)
        if (k.p == p && k.g == g && k.t == t) return &k;
    return nullptr;
}

// An upper-case terminator ends an escape. The two ranges lie exactly 32 apart ('@' to '^' here,
// '`' to '~' below), which is what lets Parameterised fold one into the other; 95 and 127 belong
// to neither and end an escape as malformed.
bool Upper(std::uint8_t c) { return c >= 64 && c <= 94; }
// As a terminator it says that another parameter follows; directly after the first character of
// the escape it is the group letter.
bool Lower(std::uint8_t c) { return c >= 96 && c <= 126; }

// The public page sizes: code, name, portrait width and height in decipoints.
struct PaperSize {
    // The value of ESC&l#A that selects the paper.
    int code;
    const char* name;
    // A decipoint is 1/720 inch, so Letter's 6120 x 7920 is 8.5 x 11 inches. Landscape pages use
    // the same figures, since the rotation is done in Physical.
    double width, height;
};
// Decipoints in a millimetre, about 28.35; A4's 210 mm become about 5953 decipoints.
constexpr double kMm = 720 / 25.4;
constexpr PaperSize kPaper[] = {
    {1, "Executive", 5220, 7560},
    {2, "Letter", 6120, 7920},
    {3, "Legal", 6120, 10080},
    {6, "Ledger", 7920, 12240},
    {25, "A5", 148 * kMm, 210 * kMm},
    {26, "A4", 210 * kMm, 297 * kMm},
    {27, "A3", 297 * kMm, 420 * kMm},
    {45, "JIS B5", 182 * kMm, 257 * kMm},
    {46, "JIS B4", 257 * kMm, 364 * kMm},
    {71, "Hagaki", 100 * kMm, 148 * kMm},
    {72, "Oufuku-Hagaki", 148 * kMm, 200 * kMm},
    {80, "Monarch", 2790, 5400},
    {81, "Com-10", 2970, 6840},
    {90, "DL", 110 * kMm, 220 * kMm},
    {91, "C5", 162 * kMm, 229 * kMm},
    {100, "B5 envelope", 176 * kMm, 250 * kMm},
};
// This paper has no size of its own: ExecutePageSize takes it from the numbers printed just before
// the command. StepPcl looks for the same code spelled out in bytes, so the two must change
// together.
constexpr int kCustomPaper = 101;
// The longest side a custom paper may have; compared at 72 points an inch, so 7200 points.
constexpr double kMaxPaperInches = 100;

// Each of these divides 7200. A decipoint is 10 cursor units, which makes 7200 to the inch, so one
// PCL unit is a whole number of them: 24 at 300 units an inch, 12 at 600.
constexpr int kUnits[] = {96,  100, 120, 144, 150, 160, 180, 200,  225,  240,  288,  300,  360,
                          400, 450, 480, 600, 720, 800, 900, 1200, 1440, 1800, 2400, 3600, 7200};
// A value outside this list raises a fault and leaves the earlier resolution in force.
constexpr int kRasterResolutions[] = {75, 100, 150, 200, 300, 600, 1200};

// Values of ESC&f#X. While a macro is being defined only the stop value acts; the others become
// part of the body.
enum MacroControl {
    kMacroStart = 0,
    kMacroStop = 1,
    kMacroExecute = 2,
    kMacroCall = 3,
    kMacroOverlayOn = 4,
    kMacroOverlayOff = 5,
    kMacroDeleteAll = 6,
    kMacroDeleteTemporary = 7,
    kMacroDelete = 8,
    kMacroTemporary = 9,
    kMacroPermanent = 10,
    kMacroToCard = 1038,  // the maker's: keep the macro on the printer's card
};

// Blanks and numbers only.
bool IsNumbers(std::string_view run)
{
    // At least one digit is required, so a run of blanks or a lone sign is not taken for numbers.
    bool digit = false;
    for (char c : run) {
        if (c >= '0' && c <= '9')
            digit = true;
        else if (c != '.' && c != '-' && c != '+' && c != ' ' && c != '\t' && c != '\r' && c != '\n')
            return false;
    }
    return digit;
}

// Truncates toward zero and holds the result within plus or minus 2147483647, since casting a
// double outside int's range is undefined. The comparisons are written negated so that NaN fails
// the first one and gives the lower bound.
int Int(double v)
{
    if (!(v > -2147483647.0)) return -2147483647;
    if (!(v < 2147483647.0)) return 2147483647;
    return static_cast<int>(v);
}

}  // namespace

// Consumes one item a call: an escape, a form feed or a text run. The byte at pos_ is read
// unchecked, so the caller must make sure that pos_ is below end_, as ReplayMacro's loop does.
void Decoder::StepPcl()
{
    // TextRun held back a run of bare numbers because it could not tell print from paper
    // dimensions. The item that comes next settles it, so this has to run before anything else is
    // read.
    if (pcl_.numbersPending) {
        // Printed text after all, unless a custom page size takes the numbers.
        constexpr std::string_view kCustom = "\x1b&l101";
        pcl_.numbersPending = false;
        // The strict comparison guarantees a byte after the prefix to look at. The lower-case 'a'
        // is the same command with more parameters behind it, so "595 842" followed by ESC&l101a
        // also counts as a custom size.
        const bool custom = end_ - pos_ > kCustom.size() && Bytes(pos_, kCustom.size()) == kCustom &&
                            (in_[pos_ + kCustom.size()] == 'A' || in_[pos_ + kCustom.size()] == 'a');
        // The page starts at the numbers themselves, not at the item being read now.
        if (!custom && executing_ && !pcl_.defining) MarkPage(pcl_.numbersAt);
    }
    const std::uint8_t b = in_[pos_];
    if (b == kEsc) {
        // A universal exit begins like an ordinary ESC% escape, so it must be recognised before
        // ParseEscape would take it apart as one.
        if (AtUniversalExit(pos_)) {
            UniversalExit();
            return;
        }
        ParseEscape();
    } else if (b == kFormFeed) {
        FormFeed();
    } else {
        TextRun();
    }
}

// Takes everything up to the next ESC or form feed as one listed command. When it is executed, the
// run is split into lines at CR and LF, each line is drawn and the cursor moved, and then the
// whole run is tried as a list of paper dimensions.
void Decoder::TextRun()
{
    const std::size_t start = pos_;
    while (pos_ < end_ && in_[pos_] != kEsc && in_[pos_] != kFormFeed) ++pos_;
    const std::string run = Bytes(start, pos_ - start);
    Command c;
    c.offset = start;
    c.size = run.size();
    c.language = lang_;
    c.kind = CommandKind::Text;
    c.data = run;
    // Cursor units in one PCL unit. At 300 units an inch it is 24, so a cursor x of 240 is listed
    // as 10.
    const double unit = kInch / pcl_.unit;
    // Built before the loop below moves the cursor, so the listing shows where the run begins. The
    // 1e-9 keeps a quotient that falls a hair short of a whole number from being floored to the
    // one below.
    c.text = "text " + Quote(run) + " codes " + Hex(run, 64) + " at " +
             (pcl_.xKnown ? Number(std::floor(pcl_.cursor.x / unit + 1e-9)) : std::string("?")) + "," +
             Number(std::floor(pcl_.cursor.y / unit + 1e-9));
    if (executing_ && !pcl_.defining) {
        // Blanks and control characters leave no ink, so a run of nothing else opens no page. The
        // unsigned loop variable keeps codes above 127 from turning negative and failing the test.
        bool printable = false;
        for (unsigned char ch : run) printable = printable || ch > 0x20;
        // Numbers alone may be a custom paper's size for the page size command that follows.
        const bool draw = printable && !IsNumbers(run);
        if (draw) MarkPage(start);
        std::size_t from = 0;
        // Runs one step past the end, where a made-up CR flushes the last line. For "AB", LF, "C"
        // the line AB is drawn at i = 2 and C at i = 4.
        for (std::size_t i = 0; i <= run.size(); ++i) {
            const unsigned char ch = i < run.size() ? static_cast<unsigned char>(run[i]) : '\r';
            if (ch != '\r' && ch != '\n') continue;
            if (draw && i > from) DrawText(std::string_view(run).substr(from, i - from), start + from);
            for (std::size_t k = from; k < i; ++k) {
                const unsigned char c = static_cast<unsigned char>(run[k]);
                // The width of what was printed is not followed here, so x is unknown after a
                // printing character, backspace or tab, until a CR or a horizontal move sets it.
                // The listing shows "?" meanwhile.
                if (c >= 0x20 || c == '\b' || c == '\t') pcl_.xKnown = false;
            }
            from = i + 1;
            // The CR at this index is not in the data and must not return the cursor to the left
            // edge.
            if (i == run.size()) break;
            if (ch == '\r') {
                pcl_.cursor.x = 0;
                pcl_.xKnown = true;
            } else {
                // A line feed alone moves down and leaves x as it is; only CR returns to the left.
                pcl_.cursor.y += pcl_.vmi;
            }
        }
        // A custom paper's dimensions go out as numbers before its page size command.
        pcl_.textNumbers.clear();
        // The walk relies on the zero byte that c_str puts after the text, and stops at the first
        // zero byte it meets.
        const char* p = run.c_str();
        bool numeric = true;
        while (*p) {
            while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
            if (!*p) break;
            char* stop = nullptr;
            const double v = CNumber(p, &stop);
            // A number must be followed by a blank or the end, so "12pt" is no number. One such
            // word discards the whole list, the numbers before it included: "595 842 pt" leaves
            // nothing.
            if (stop == p || (*stop && *stop != ' ' && *stop != '\t' && *stop != '\r' && *stop != '\n')) {
                numeric = false;
                break;
            }
            pcl_.textNumbers.push_back(v);
            p = stop;
        }
        if (!numeric) pcl_.textNumbers.clear();
        // Only with no page open is there something to decide later: whether these numbers open
        // one. The list itself stays until the next executed text run replaces it, which is how
        // ExecutePageSize finds it.
        if (numeric && !pcl_.textNumbers.empty() && !pcl_.pageOpen) {
            pcl_.numbersPending = true;
            pcl_.numbersAt = start;
        }
    }
    Emit(std::move(c));
}

// A form feed delivers a page even when nothing was printed on it. Inside a macro definition it is
// only listed, and acts when the macro is replayed.
void Decoder::FormFeed()
{
    const std::size_t at = pos_++;
    Command c;
    c.offset = at;
    c.size = 1;
    c.language = lang_;
    c.kind = CommandKind::FormFeed;
    c.text = "FF  page end";
    if (executing_ && !pcl_.defining) {
        // With no page open a blank one is made just to be ended, so two form feeds in a row give
        // an empty page.
        if (!pcl_.pageOpen) OpenPclPage(at);
        // The number has to be read before the close, which replaces the page with an empty one.
        c.text += " (page " + std::to_string(pcl_.page.number) + ")";
        ClosePclPage(at, true);
    }
    Emit(std::move(c));
}

// The parts of a parameterised escape: its value, its counted data and its listing.
struct EscapeReader {
    // A garbage command of the listing.
    static void Garbage(Decoder& d, std::size_t offset, std::size_t size, std::string text)
    {
        Command c;
        c.offset = offset;
        c.size = size;
        c.language = d.lang_;
        c.kind = CommandKind::Garbage;
        c.text = std::move(text);
        d.Emit(std::move(c));
    }

    // The value at `at` (sign, digits, fraction), moving `at` past it.
    static void ReadValue(Decoder& d, Param& param, std::size_t& at)
    {
        const std::uint8_t* in = d.in_;
        const std::size_t valueAt = at;
        if (at < d.end_ && (in[at] == '+' || in[at] == '-')) {
            // The sign is remembered apart from the value because +0 or -5 moves the cursor from
            // where it is, while 5 sets it; see MoveCursor.
            param.sign = true;
            ++at;
        }
        while (at < d.end_ && in[at] >= '0' && in[at] <= '9') ++at;
        if (at < d.end_ && in[at] == '.') {
            ++at;
            while (at < d.end_ && in[at] >= '0' && in[at] <= '9') ++at;
        }
        param.valueText = d.Bytes(valueAt, at - valueAt);
        // A sign with nothing after it is no value and reads as 0.
        param.hasValue = at > valueAt + (param.sign ? 1 : 0);
        param.value = param.hasValue ? CNumber(param.valueText.c_str()) : 0;
        // A long enough string of digits overflows to infinity; 0 stands in for it so that later
        // arithmetic and the data count stay finite.
        if (!std::isfinite(param.value)) param.value = 0;
    }

    // The binary data a command's value counts, moving `at` past it.
    static void ReadData(Decoder& d, Param& param, std::size_t& at)
    {
        const double n = param.value;
        param.dataOffset = at;
        // A negative or fractional count cannot measure bytes, so none is taken from it and
        // reading goes on right after the terminator.
        if (n < 0 || n != std::floor(n)) {
            d.ReadFault(param.offset, "data count not a whole number");
        } else if (n > static_cast<double>(d.end_ - at)) {
            d.ReadFault(param.offset, "count past the data");
            param.dataSize = d.end_ - at;
            param.dataCut = true;
        } else {
            // The checks above leave a whole number no larger than the data, so the cast is exact.
            param.dataSize = static_cast<std::size_t>(n);
        }
        at += param.dataSize;
    }

    // Leaves the terminator out, because escapes that are cut or malformed are listed with this
    // text before they have one.
    static std::string Text(const Param& param)
    {
        return "ESC" + std::string(1, param.p) + (param.g ? std::string(1, param.g) : "") + param.valueText;
    }

    // What the listing says of a command after its text, its effect included.
    static std::string Detail(Decoder& d, const Param& param, const Known* known, const std::string& text,
                              std::size_t at)
    {
        // ESC( and ESC) without a group name a symbol set by value and letter, as in ESC(8U. Many
        // letters are possible, so these commands pass without a row in kKnown.
        const bool symbolSet = (param.p == '(' || param.p == ')') && param.g == 0;
        if (!known && !symbolSet) {
            // An unlisted command is reported and not executed. Whether its value counts data
            // cannot be told either, so reading goes on directly behind its terminator.
            d.ReadFault(param.offset, "unknown command " + text);
            return "unknown command";
        }
        std::string detail = known ? known->name : "";
        if (symbolSet)
            detail = param.t == 'X'   ? (param.p == '(' ? "primary font" : "secondary font")
                     : param.t == '@' ? "default font"
                                      : "symbol set";
        std::string effect;
        if (d.executing_) {
            d.pos_ = at;  // a macro's definition ends where this escape does
            effect = d.Execute(param);
        }
        if (!effect.empty()) detail += ": " + effect;
        return detail;
    }

    // One parameter of the escape, ending at `at`, listed and executed.
    static void Emit(Decoder& d, const Param& param, const Known* known, std::size_t at)
    {
        Command c;
        c.offset = param.offset;
        c.size = param.size;
        c.language = d.lang_;
        c.kind = CommandKind::Parameter;
        c.parameterChar = param.p;
        c.group = param.g;
        c.terminator = param.t;
        c.combined = param.combined;
        c.value = param.valueText;
        c.number = param.value;
        c.data = d.Bytes(param.dataOffset, param.dataSize);
        c.text = Text(param) + std::string(1, param.t);
        // Detail is what executes the command, so the entry is emitted after its effect; for a
        // macro call that means after the whole body has been replayed.
        std::string detail = Detail(d, param, known, c.text, at);
        if (param.combined) detail = "combined; " + detail;
        if (!c.data.empty() || param.dataSize) detail += " [" + Hex(c.data, 24) + "]";
        c.text += "  " + detail;
        d.Emit(std::move(c));
    }

    // ESC p [g] (value terminator)... with lower-case terminators between.
    static void Parameterised(Decoder& d, std::size_t start)
    {
        // ParseEscape has already made sure that this byte exists.
        const char p = static_cast<char>(d.in_[start + 1]);
        std::size_t at = start + 2;
        char g = 0;
        // The group letter is optional: ESC&l1O has one, ESC%0A has none. It is read once and
        // shared by the parameters that follow.
        if (at < d.end_ && Lower(d.in_[at])) g = static_cast<char>(d.in_[at++]);
        // Each pass reads one parameter, and a lower-case terminator asks for another. ESC&l1o2A
        // is listed and executed as ESC&l1O, then as a combined ESC&l2A.
        for (bool first = true, last = false; !last; first = false) {
            Param param;
            // The first parameter owns the ESC and its prefix, later ones begin at their value, so
            // the listed pieces join without gap or overlap.
            param.offset = first ? start : at;
            param.p = p;
            param.g = g;
            param.combined = !first;
            ReadValue(d, param, at);
            // The data ended before a terminator. Parameters completed earlier in the same escape
            // have already been executed and stay so.
            if (at >= d.end_) {
                d.ReadFault(start, "escape cut at the end of the data");
                Garbage(d, param.offset, d.end_ - param.offset, Text(param) + "  cut");
                d.pos_ = d.end_;
                return;
            }
            const std::uint8_t t = d.in_[at];
            if (!Upper(t) && !Lower(t)) {
                d.ReadFault(at, "malformed escape: no terminator");
                Garbage(d, param.offset, at - param.offset, Text(param) + "  malformed: no terminator");
                d.pos_ = at;  // the byte is read again as data
                return;
            }
            last = Upper(t);
            // Subtracting 32 turns the lower-case form into the upper-case one that the tables
            // hold, so 'o' looks up 'O'.
            param.t = static_cast<char>(last ? t : t - 32);
            ++at;
            const Known* known = Find(p, g, param.t);
            // Data comes directly after its own terminator, even in a combined escape, so it must
            // be skipped before the next value is read and before the size below is taken.
            if (known && known->data) ReadData(d, param, at);
            param.size = at - param.offset;
            Emit(d, param, known, at);
        }
        d.pos_ = at;
        // A definition starts only once the whole escape is read. Any parameter behind the start
        // command still acts at once, and the body begins at the first byte after the escape, as
        // with ESC&f1y0X for macro 1.
        if (d.pcl_.definePending) {
            d.pcl_.definePending = false;
            d.pcl_.defining = true;
            d.pcl_.definingBegin = d.pos_;
        }
    }
};

// The byte after ESC chooses the reader: 33 to 47 a parameterised escape, 48 to 126 a
// two-character one. Every way out moves pos_ forward, which the stepping loop needs to come to an
// end.
void Decoder::ParseEscape()
{
    const std::size_t start = pos_;
    if (end_ - pos_ < 2) {
        ReadFault(start, "escape cut at the end of the data");
        EscapeReader::Garbage(*this, start, end_ - start, "ESC  cut at the end of the data");
        pos_ = end_;
        return;
    }
    const std::uint8_t c1 = in_[pos_ + 1];
    // '~' lies inside the two-character range, so it has to be tested first. When MakerEscape does
    // not know the sequence it has consumed nothing, and the escape is reported as unknown below.
    if (c1 == '~' || c1 == '\r') {
        if (MakerEscape(start)) return;
    } else if (c1 >= 33 && c1 <= 47) {
        EscapeReader::Parameterised(*this, start);
        return;
    } else if (c1 >= 48 && c1 <= 126) {
        TwoCharacter(start, static_cast<char>(c1));
        return;
    }
    ReadFault(start, "unknown escape");
    EscapeReader::Garbage(*this, start, 1, "ESC  unknown escape before " + Hex(Bytes(start + 1, 1)));
    // Only the ESC is dropped; the byte after it is read again as ordinary data.
    pos_ = start + 1;
}

// Matches the whole sequence before touching any state: on false pos_ has not moved and nothing is
// listed. A match is listed and stepped over, and leaves the page model alone.
bool Decoder::MakerEscape(std::size_t start)
{
    // ESC "~l" nn "X": copies of the recorded page; ESC CR "FCdev" -, 0 or +: bias voltage;
    // ESC CR "!8P": print the card list.
    std::size_t at = start + 1;
    Command c;
    c.offset = start;
    c.language = lang_;
    c.kind = CommandKind::Maker;
    if (in_[at] == '~') {
        if (at + 1 >= end_ || in_[at + 1] != 'l') return false;
        // The loop below takes at most five digits, from at + 2 up to at + 6; a sixth would stand
        // where the X must be, and the match fails.
        std::size_t d = at + 2;
        while (d < end_ && d < at + 7 && in_[d] >= '0' && in_[d] <= '9') ++d;
        if (d == at + 2 || d >= end_ || in_[d] != 'X') return false;
        c.parameterChar = '~';
        c.group = 'l';
        c.terminator = 'X';
        c.value = Bytes(at + 2, d - at - 2);
        c.number = CNumber(c.value.c_str());
        // Counts from the ESC through the X: ESC~l12X has d at start + 5, so 6 bytes.
        c.size = d + 1 - start;
        c.text = "ESC~l" + c.value + "X  maker's copies: " + Number(c.number);
    } else {
        // May come back shorter than six bytes near the end of the data, hence the size tests
        // before each comparison.
        const std::string rest = Bytes(at + 1, std::min<std::size_t>(6, end_ - at - 1));
        if (rest.size() >= 6 && rest.compare(0, 5, "FCdev") == 0 &&
            (rest[5] == '-' || rest[5] == '0' || rest[5] == '+')) {
            // ESC, CR and the six characters just matched.
            c.size = 8;
            c.group = 'F';
            c.value = std::string(1, rest[5]);
            c.text = std::string("ESC\\rFCdev") + rest[5] + "  maker's bias voltage " +
                     (rest[5] == '-'   ? "low"
                      : rest[5] == '0' ? "middle"
                                       : "high");
        } else if (rest.size() >= 3 && rest.compare(0, 3, "!8P") == 0) {
            c.size = 5;
            c.group = '!';
            c.terminator = 'P';
            c.value = "8";
            c.text = "ESC\\r!8P  maker's card list";
        } else {
            return false;
        }
    }
    pos_ = start + c.size;
    Emit(std::move(c));
    return true;
}

void Decoder::TwoCharacter(std::size_t start, char ch)
{
    Command c;
    c.offset = start;
    c.size = 2;
    c.language = lang_;
    c.kind = CommandKind::Escape;
    c.terminator = ch;
    c.text = std::string("ESC") + ch;
    // Moved before the execution below, since ExecuteTwoCharacter places its faults at pos_ - 2
    // and PclReset ends the page at pos_.
    pos_ = start + 2;
    std::string detail;
    switch (ch) {
        case 'E': detail = "reset"; break;
        case '9': detail = "clear margins"; break;
        case '=': detail = "half line feed"; break;
        case 'Y': detail = "display functions on"; break;
        case 'Z': detail = "display functions off"; break;
        default: ReadFault(start, "unknown command " + c.text); detail = "unknown command";
    }
    if (executing_ && detail != "unknown command") {
        const std::string effect = ExecuteTwoCharacter(ch);
        if (!effect.empty()) detail += ": " + effect;
    }
    c.text += "  " + detail;
    Emit(std::move(c));
}

// Returns what the listing adds after the command's name. Only the reset and the half line feed
// act; the other known characters are listed without effect.
std::string Decoder::ExecuteTwoCharacter(char c)
{
    if (pcl_.defining) return "kept in macro " + std::to_string(pcl_.definingId);
    if (c == 'E') {
        // The segment is closed while the page and the HP-GL/2 state it belongs to still exist;
        // PclReset wipes both.
        if (lang_ == Language::Hpgl) {
            AddFault(pos_ - 2, "unpaired language switch: HP-GL/2 not closed by ESC%#A");
            CloseSegment(pos_ - 2);
            lang_ = Language::Pcl;
        }
        // Kept aside because the reset clears the page they describe.
        const bool page = pcl_.pageOpen;
        const int number = pcl_.page.number;
        PclReset();
        return page ? "page " + std::to_string(number) + " ended" : "";
    }
    if (c == '=') pcl_.cursor.y += pcl_.vmi / 2;
    return "";
}

// Ends the open page, then swaps in a default state that takes over only what outlives a reset:
// the paper, the lasting macros and the replay counters. Fonts and HP-GL/2 return to their
// defaults as well.
void Decoder::PclReset()
{
    if (pcl_.pageOpen) ClosePclPage(pos_, true);
    PclState fresh;
    fresh.macros = std::move(pcl_.macros);
    fresh.paperKnown = pcl_.paperKnown;
    fresh.paperWidth = pcl_.paperWidth;
    fresh.paperHeight = pcl_.paperHeight;
    fresh.paperName = pcl_.paperName;
    // A reset may itself run inside a macro. Carrying the byte count keeps it from renewing the
    // replay allowance, and the depth must survive because ReplayMacro decrements it once the body
    // ends.
    fresh.macroBytes = pcl_.macroBytes;
    fresh.macroDepth = pcl_.macroDepth;
    pcl_ = std::move(fresh);
    // Temporary macros go; permanent ones and those on the card stay. The loop steps with erase's
    // return value because erasing invalidates the iterator.
    for (auto it = pcl_.macros.begin(); it != pcl_.macros.end();)
        it = it->second.permanent || it->second.onCard ? std::next(it) : pcl_.macros.erase(it);
    DeleteTemporaryFonts();
    fonts_.fontId = 0;
    fonts_.charCode = 0;
    fonts_.primary = FontSelection{};
    HpglState hpgl;
    hpgl_ = hpgl;
}

// The paper comes from the decoder's options if both sides are given, else from the last page size
// command; with neither, the page grows with its ink. The size is fixed here, so commands that
// change the paper must end the open page first.
void Decoder::OpenPclPage(std::size_t at)
{
    Page page;
    page.number = ++pageNumber_;
    page.language = Language::Pcl;
    page.resolution = ras1200_ ? 1200 : pcl_.rasterResolution;
    page.offset = at;
    const double r = page.resolution;
    if (opt_.pageWidth > 0 && opt_.pageHeight > 0) {
        page.paperKnown = true;
        FitPage(page, opt_.pageWidth, opt_.pageHeight);
    } else if (pcl_.paperKnown) {
        page.paperKnown = true;
        // Decipoints to pixels at the page's resolution: Letter at 300 dpi is 6120 * 300 / 720 =
        // 2550 by 3300. The page stays upright in every orientation.
        FitPage(page, std::lround(pcl_.paperWidth * r / 720), std::lround(pcl_.paperHeight * r / 720));
    } else if (pcl_.orientation != 0) {
        // A rotation measures from the far edges of the paper, which are not known here.
        AddFault(at, "page in orientation " + std::to_string(pcl_.orientation) + " without a paper size");
    }
    if (!page.cut.empty()) AddFault(at, page.cut);
    pcl_.page = std::move(page);
    pcl_.pageOpen = true;
}

// The way a PCL page ends, whether by form feed, reset, new paper or new orientation. It does
// nothing without an open page, hands the finished page to EndPage, and puts back what belongs to
// a single page.
void Decoder::ClosePclPage(std::size_t at, bool ended)
{
    if (!pcl_.pageOpen) return;
    // Read before FitPage may change the page and before the move below empties it, so that
    // EndPage learns what the drawing really took.
    const std::size_t held = HeldBytes(pcl_.page);
    pcl_.page.end = at;
    pcl_.page.ended = ended;
    // A page as large as its ink: bounded here, once its ink is down.
    if (!pcl_.page.paperKnown && pcl_.page.cut.empty()) {
        FitPage(pcl_.page, pcl_.page.width, pcl_.page.height);
        if (!pcl_.page.cut.empty()) AddFault(at, pcl_.page.cut);
    }
    // Both limits are reported once for the page, when it ends, however many drawing calls ran
    // into them; the flags are then cleared for the next page. The drawing work already spent is
    // not given back.
    if (budget_.exhausted) AddFault(at, MemoryFault(pcl_.page.number));
    if (budget_.worked) AddFault(at, "drawing limit reached: ink dropped");
    budget_.exhausted = false;
    budget_.worked = false;
    EndPage(std::move(pcl_.page), held);
    // The old page has been moved from, so a fresh one takes its place. The cursor goes home and
    // raster mode and its seed row end, while unit, orientation and paper carry over.
    pcl_.page = Page{};
    pcl_.pageOpen = false;
    pcl_.raster = false;
    pcl_.seed.clear();
    pcl_.cursor = Point{};
    pcl_.xKnown = true;
    hpgl_.polygonMode = false;
    hpgl_.bufferFilled = false;
}

// Called before anything is put on paper, so a page exists only once something marks it and
// escapes that merely set state create none. The first mark gives the page its offset.
void Decoder::MarkPage(std::size_t at)
{
    if (!pcl_.pageOpen) OpenPclPage(at);
}

// Without a paper the page's own width changes as ink arrives, and measuring from it would shift
// points between two drawings; 0 is a fixed origin instead.
double Decoder::PhysicalWidth() const { return pcl_.page.paperKnown ? pcl_.page.width : 0; }
double Decoder::PhysicalHeight() const { return pcl_.page.paperKnown ? pcl_.page.height : 0; }

// Turns a cursor position into page pixels, scaling it and then rotating it by the orientation. On
// Letter at 300 dpi in landscape (2550 x 3300), a point one inch along x becomes (0, 3300 - 300) =
// (0, 3000). The page must be open, as its resolution and size are used.
Point Decoder::Physical(Point l) const
{
    const double r = pcl_.page.resolution / kInch;
    const double x = l.x * r, y = l.y * r;
    switch (pcl_.orientation) {
        case 1: return {y, PhysicalHeight() - x};
        case 2: return {PhysicalWidth() - x, PhysicalHeight() - y};
        case 3: return {PhysicalWidth() - y, x};
        default: return {x, y};
    }
}

// Rotates a direction as Physical does, but without scale or origin, so lengths keep their unit.
Point Decoder::PhysicalVector(Point l) const
{
    switch (pcl_.orientation) {
        case 1: return {l.y, -l.x};
        case 2: return {-l.x, -l.y};
        case 3: return {-l.y, l.x};
        default: return l;
    }
}

// The inverse of PhysicalVector. In landscape (2, 5) goes to (5, -2) there and comes back as (2,
// 5) here.
Point Decoder::LogicalVector(Point p) const
{
    switch (pcl_.orientation) {
        case 1: return {-p.y, p.x};
        case 2: return {-p.x, -p.y};
        case 3: return {p.y, -p.x};
        default: return p;
    }
}

// Scale is the number of cursor units in one unit of the value: 10 for decipoints, 24 for PCL
// units at 300 an inch. A signed value moves from the current position, an unsigned one sets it.
std::string Decoder::MoveCursor(const Param& param, bool horizontal, double scale)
{
    if (pcl_.raster) return "ignored in raster graphics";
    double& v = horizontal ? pcl_.cursor.x : pcl_.cursor.y;
    if (param.sign) {
        v += param.value * scale;
    } else {
        v = param.value * scale;
        // A new registration takes hold only here, at a move to an absolute position; relative
        // moves keep the one in force. Decipoints become cursor units, hence the 10.
        pcl_.cursorRegistration = {pcl_.registration.x * 10, pcl_.registration.y * 10};
    }
    if (horizontal) pcl_.xKnown = true;
    const double unit = kInch / pcl_.unit;
    // The listing gives the position in PCL units whatever unit the command used, rounded to four
    // decimals: 720 decipoints at 300 units an inch read 300.
    return Number(std::floor(v / unit * 10000 + 0.5) / 10000);
}

// A page size command ends the open page and sends the cursor home even if the paper stays the
// same or the code is unknown.
std::string Decoder::ExecutePageSize(const Param& param)
{
    const int code = Int(param.value);
    if (pcl_.pageOpen) ClosePclPage(param.offset, true);
    pcl_.cursor = Point{};
    if (code == kCustomPaper) {
        const auto& n = pcl_.textNumbers;
        // Width and height in points, from the text run before the command. "595 842" gives 5950 x
        // 8420 decipoints; both must be above 0 and at most 7200 points.
        if (n.size() >= 2 && n[0] > 0 && n[1] > 0 && n[0] <= kMaxPaperInches * 72 && n[1] <= kMaxPaperInches * 72) {
            pcl_.paperKnown = true;
            pcl_.paperWidth = n[0] * 10;
            pcl_.paperHeight = n[1] * 10;
            pcl_.paperName = "custom";
            return "custom " + Number(n[0]) + " x " + Number(n[1]) + " points";
        }
        // The earlier paper is forgotten too, so the next page grows with its ink unless the
        // options give a size.
        pcl_.paperKnown = false;
        return "custom, of no size given";
    }
    for (const PaperSize& p : kPaper)
        if (p.code == code) {
            pcl_.paperKnown = true;
            pcl_.paperWidth = p.width;
            pcl_.paperHeight = p.height;
            pcl_.paperName = p.name;
            return p.name;
        }
    // The paper chosen before stays in force.
    AddFault(param.offset, "unknown page size " + param.valueText);
    return "unknown";
}

// Fills from the cursor, rightwards and down in the logical page, without moving it. Only solid
// black and solid white are drawn; other patterns are listed as not drawn.
std::string Decoder::FillRectangle(int pattern, std::size_t at)
{
    const char* kinds[] = {"black", "white", "shaded", "cross-hatched", "user pattern", "current pattern"};
    const std::string kind = pattern >= 0 && pattern <= 5 ? kinds[pattern] : "unknown pattern";
    if (pattern < 0 || pattern > 5) AddFault(at, "unknown rectangle fill " + std::to_string(pattern));
    const std::string size =
        Number(pcl_.rectWidth / (kInch / pcl_.unit)) + " x " + Number(pcl_.rectHeight / (kInch / pcl_.unit));
    // Pattern 2 takes the shading set by ESC*c#G as a percentage: 100 or more counts as black, 0
    // or less as white, and 50 as neither.
    const bool black = pattern == 0 || (pattern == 2 && pcl_.shading >= 100);
    const bool white = pattern == 1 || (pattern == 2 && pcl_.shading <= 0);
    if (pcl_.rectWidth <= 0 || pcl_.rectHeight <= 0) return kind + " " + size + ": nothing to fill";
    // An empty rectangle has already returned and opens no page, while a pattern that is not drawn
    // still does. The page must be open before Physical uses its resolution and size.
    MarkPage(at);
    if (!black && !white) return kind + " " + size + " (not drawn)";
    const Point a = Physical(pcl_.cursor);
    const Point b = Physical({pcl_.cursor.x + pcl_.rectWidth, pcl_.cursor.y + pcl_.rectHeight});
    const double r = pcl_.page.resolution / kInch;
    const double rx = pcl_.cursorRegistration.x * r, ry = pcl_.cursorRegistration.y * r;
    // Held just outside the drawable range, so that a huge rectangle converts to int without
    // overflow and an edge beyond the page still lies beyond it.
    const auto clamp = [](double v) { return static_cast<int>(std::lround(std::clamp(v, -1.0, kMaxPixels + 1.0))); };
    // Rotation may swap which corner is left or upper, so the edges are sorted again after it.
    const int x0 = clamp(std::min(a.x, b.x) + rx), x1 = clamp(std::max(a.x, b.x) + rx);
    const int y0 = clamp(std::min(a.y, b.y) + ry), y1 = clamp(std::max(a.y, b.y) + ry);
    // White is passed as no ink, so a white rectangle clears what lies under it.
    FillRect(pcl_.page, budget_, x0, y0, x1, y1, black);
    return kind + " " + size + " at page pixels " + std::to_string(x0) + "," + std::to_string(y0);
}

// What each parameterised escape does to the page model, one function a command.
struct PclCommands {
    using Rule = std::string (*)(Decoder& d, const Param& param);

    static int N(const Param& param) { return Int(param.value); }

    static std::string EnterHpgl(Decoder& d, const Param& param)
    {
        if (d.lang_ == Language::Hpgl) {
            d.AddFault(param.offset, "unpaired language switch: HP-GL/2 entered twice");
            return "already in HP-GL/2";
        }
        // The segment begins at the first byte after this command.
        d.OpenSegment(N(param), param.offset + param.size);
        d.lang_ = Language::Hpgl;
        return "segment " + std::to_string(d.out_.segmentCount);
    }

    static std::string EnterPcl(Decoder& d, const Param& param)
    {
        if (d.lang_ != Language::Hpgl) {
            d.AddFault(param.offset, "unpaired language switch: ESC%#A outside HP-GL/2");
            return "not in HP-GL/2";
        }
        // The segment ends where this escape begins, so the escape is not part of the HP-GL/2
        // data.
        d.CloseSegment(param.offset);
        d.lang_ = Language::Pcl;
        return "back to PCL";
    }

    static std::string BadExit(Decoder& d, const Param& param)
    {
        d.AddFault(param.offset, "universal exit with a value other than -12345");
        return "";
    }

    static std::string PageSize(Decoder& d, const Param& param) { return d.ExecutePageSize(param); }

    static std::string Orientation(Decoder& d, const Param& param)
    {
        const int n = N(param);
        if (n < 0 || n > 3) {
            d.AddFault(param.offset, "unknown orientation " + param.valueText);
            return "";
        }
        // Repeating the current orientation keeps the page open but still sends the cursor home
        // below.
        if (d.pcl_.pageOpen && n != d.pcl_.orientation) d.ClosePclPage(param.offset, true);
        d.pcl_.orientation = n;
        d.pcl_.cursor = Point{};
        return n == 0 ? "portrait" : n == 1 ? "landscape" : n == 2 ? "reverse portrait" : "reverse landscape";
    }

    static std::string RegistrationX(Decoder& d, const Param& param)
    {
        // Only stored here; MoveCursor brings it into use at the next absolute move.
        d.pcl_.registration.x = param.value;
        return Number(param.value) + " decipoints from the next position on";
    }

    static std::string RegistrationY(Decoder& d, const Param& param)
    {
        d.pcl_.registration.y = param.value;
        return Number(param.value) + " decipoints from the next position on";
    }

    static std::string LinesPerInch(Decoder& d, const Param& param)
    {
        // Zero or less is ignored, as it gives no line height. Six lines an inch make 7200 / 6 =
        // 1200 cursor units.
        if (param.value > 0) d.pcl_.vmi = kInch / param.value;
        return "";
    }

    static std::string MotionIndex(Decoder& d, const Param& param)
    {
        // The value counts 1/48 inch: 8 gives 1200 cursor units, the same as six lines an inch.
        d.pcl_.vmi = param.value * kInch / 48;
        return "";
    }

    static std::string Value(Decoder&, const Param& param) { return Number(param.value); }

    static std::string Unit(Decoder& d, const Param& param)
    {
        const int n = N(param);
        // The second test refuses a fraction such as 300.5, which truncation alone would let
        // through. On a fault the old unit stays.
        if (std::find(std::begin(kUnits), std::end(kUnits), n) == std::end(kUnits) || param.value != n) {
            d.AddFault(param.offset, "unit of measure " + param.valueText + " not one PCL has");
            return "";
        }
        d.pcl_.unit = n;
        return std::to_string(n) + " units an inch";
    }

    static std::string CursorXDecipoints(Decoder& d, const Param& param) { return d.MoveCursor(param, true, 10); }
    static std::string CursorYDecipoints(Decoder& d, const Param& param) { return d.MoveCursor(param, false, 10); }

    static std::string CursorRow(Decoder& d, const Param& param)
    {
        Param rows = param;
        // Expressed in decipoints, because the call below multiplies by 10: 2 rows of 1200 units
        // are 240, then 2400. The copy keeps the sign flag, so signed rows move from the current
        // line.
        rows.value = param.value * d.pcl_.vmi / 10;
        return d.MoveCursor(rows, false, 10);
    }

    static std::string CursorColumn(Decoder& d, const Param&)
    {
        // The column's width comes from the font, so x counts as unknown until a CR or another
        // horizontal move.
        if (!d.pcl_.raster) d.pcl_.xKnown = false;
        return "by the font's pitch";
    }

    static std::string MacroId(Decoder& d, const Param& param)
    {
        d.pcl_.macroId = N(param);
        return Number(param.value);
    }

    static std::string MacroControl(Decoder& d, const Param& param)
    {
        return d.ExecuteMacroControl(N(param), param.offset);
    }

    static std::string PushPop(Decoder& d, const Param& param)
    {
        const int n = N(param);
        PclState& pcl = d.pcl_;
        // At most 20 positions are held; a push beyond that is dropped, and a pop with nothing
        // stored leaves the cursor where it is.
        if (n == 0 && pcl.positions.size() < 20) pcl.positions.push_back(pcl.cursor);
        if (n == 1 && !pcl.positions.empty()) {
            pcl.cursor = pcl.positions.back();
            pcl.positions.pop_back();
        }
        return n == 0 ? "push" : "pop";
    }

    static std::string CursorX(Decoder& d, const Param& param)
    {
        return d.MoveCursor(param, true, kInch / d.pcl_.unit);
    }
    static std::string CursorY(Decoder& d, const Param& param)
    {
        return d.MoveCursor(param, false, kInch / d.pcl_.unit);
    }

    static std::string RasterResolution(Decoder& d, const Param& param)
    {
        // The settings of a raster are fixed from its start to its end, so a change in between is
        // listed and ignored, here and in the raster commands below.
        if (d.pcl_.raster) return "ignored in raster graphics";
        const int n = N(param);
        if (std::find(std::begin(kRasterResolutions), std::end(kRasterResolutions), n) ==
            std::end(kRasterResolutions)) {
            d.AddFault(param.offset, "raster resolution " + param.valueText + " not one PCL has");
            return "";
        }
        // OpenPclPage also gives this resolution to a new page, unless the 1200 dpi switch
        // overrides it.
        d.pcl_.rasterResolution = n;
        return std::to_string(n) + " dpi";
    }

    static std::string StartRaster(Decoder& d, const Param& param) { return d.RasterStart(N(param), param.offset); }

    static std::string EndRaster(Decoder& d, const Param& param)
    {
        d.RasterEnd();
        // ESC*rC also returns to uncompressed rows, while ESC*rB leaves the method in force for
        // the next raster.
        if (param.t == 'C') d.pcl_.method = 0;
        return "";
    }

    static std::string RasterWidth(Decoder& d, const Param& param)
    {
        if (d.pcl_.raster) return "ignored in raster graphics";
        d.pcl_.rasterWidth = std::max(0, N(param));
        return Number(param.value) + " pixels";
    }

    static std::string RasterHeight(Decoder& d, const Param& param)
    {
        if (d.pcl_.raster) return "ignored in raster graphics";
        d.pcl_.rasterHeight = std::max(0, N(param));
        return Number(param.value) + " rows";
    }

    static std::string RasterPresentation(Decoder& d, const Param& param)
    {
        if (d.pcl_.raster) return "ignored in raster graphics";
        const int n = N(param);
        if (n != 0 && n != 3) {
            d.AddFault(param.offset, "unknown raster presentation " + param.valueText);
            return "";
        }
        d.pcl_.presentation = n;
        return n == 3 ? "physical page" : "logical page";
    }

    static std::string CompressionMethod(Decoder& d, const Param& param)
    {
        constexpr int kMethods[] = {0, 1, 2, 3, 9, 1027, 1028, 1030};
        const int n = N(param);
        // An unknown method raises a fault and the previous one stays.
        if (std::find(std::begin(kMethods), std::end(kMethods), n) == std::end(kMethods)) {
            d.AddFault(param.offset, "unknown compression method " + param.valueText);
            return "";
        }
        d.pcl_.method = n;
        return std::to_string(n);
    }

    static std::string RasterTransfer(Decoder& d, const Param& param) { return d.RasterTransfer(param); }
    static std::string RasterYOffset(Decoder& d, const Param& param) { return d.RasterOffset(N(param), param.offset); }

    static std::string RasterPlane(Decoder& d, const Param& param)
    {
        // The plane's bytes were already stepped over as counted data, so the stream stays in step
        // although nothing is drawn.
        d.AddFault(param.offset, "raster planes not read by this decoder");
        return "";
    }

    static std::string RectWidth(Decoder& d, const Param& param)
    {
        // Converted with the unit in force now; a later change of unit does not resize the
        // rectangle.
        d.pcl_.rectWidth = param.value * kInch / d.pcl_.unit;
        return "";
    }
    static std::string RectHeight(Decoder& d, const Param& param)
    {
        d.pcl_.rectHeight = param.value * kInch / d.pcl_.unit;
        return "";
    }
    static std::string RectWidthDecipoints(Decoder& d, const Param& param)
    {
        d.pcl_.rectWidth = param.value * 10;
        return "";
    }
    static std::string RectHeightDecipoints(Decoder& d, const Param& param)
    {
        d.pcl_.rectHeight = param.value * 10;
        return "";
    }
    static std::string Shading(Decoder& d, const Param& param)
    {
        d.pcl_.shading = N(param);
        return "";
    }
    static std::string FillRectangle(Decoder& d, const Param& param) { return d.FillRectangle(N(param), param.offset); }

    static std::string FrameWidth(Decoder& d, const Param& param)
    {
        // Frame sizes come in decipoints and are kept in cursor units. Changing either side also
        // drops the HP-GL/2 points and window, which belonged to the old frame.
        d.pcl_.frameSized = true;
        d.pcl_.frameWidth = std::max(0.0, param.value) * 10;
        d.hpgl_.pointsSet = false;
        d.hpgl_.window = false;
        return "";
    }
    static std::string FrameHeight(Decoder& d, const Param& param)
    {
        d.pcl_.frameSized = true;
        d.pcl_.frameHeight = std::max(0.0, param.value) * 10;
        d.hpgl_.pointsSet = false;
        d.hpgl_.window = false;
        return "";
    }
    static std::string FrameAnchor(Decoder& d, const Param& param)
    {
        // Only the value 0 sets the anchor. It is taken from the cursor as it stands, with the
        // registration in force there, so the cursor must be placed first.
        if (N(param) != 0) return "";
        d.pcl_.frameAnchor = d.pcl_.cursor;
        d.pcl_.frameRegistration = d.pcl_.cursorRegistration;
        d.hpgl_.pointsSet = false;
        d.hpgl_.window = false;
        return "";
    }

    static std::string FontId(Decoder& d, const Param& param)
    {
        d.fonts_.fontId = N(param);
        return Number(param.value);
    }
    static std::string CharacterCode(Decoder& d, const Param& param)
    {
        d.fonts_.charCode = N(param);
        return Number(param.value);
    }
    static std::string FontControl(Decoder& d, const Param& param) { return d.FontControl(N(param), param.offset); }
    static std::string SelectFont(Decoder& d, const Param& param)
    {
        // Only ESC( changes the primary selection here, although both forms go on to
        // Decoder::SelectFont.
        if (param.p == '(') {
            d.fonts_.primary.byId = true;
            d.fonts_.primary.id = N(param);
        }
        return d.SelectFont(N(param), param.offset);
    }
    static std::string FontHeader(Decoder& d, const Param& param) { return d.FontHeader(param); }
    static std::string CharacterDescriptor(Decoder& d, const Param& param) { return d.CharacterDescriptor(param); }

    // Ties a command's key, written as in kKnown, to the function that carries it out.
    struct Row {
        char p, g, t;
        Rule rule;
    };

    // The language switches, which act in HP-GL/2 too.
    static constexpr Row kSwitches[] = {
        {'%', 0, 'B', EnterHpgl},
        {'%', 0, 'A', EnterPcl},
        {'%', 0, 'X', BadExit},
    };

    // No key appears twice, so the order of rows does not matter. A command that kKnown lists and
    // that has no row here is named in the listing and changes nothing.
    static constexpr Row kRules[] = {
        {'&', 'l', 'A', PageSize},
        {'&', 'l', 'O', Orientation},
        {'&', 'l', 'U', RegistrationX},
        {'&', 'l', 'Z', RegistrationY},
        {'&', 'l', 'D', LinesPerInch},
        {'&', 'l', 'C', MotionIndex},
        {'&', 'l', 'X', Value},
        {'&', 'u', 'D', Unit},
        {'&', 'a', 'H', CursorXDecipoints},
        {'&', 'a', 'V', CursorYDecipoints},
        {'&', 'a', 'R', CursorRow},
        {'&', 'a', 'C', CursorColumn},
        {'&', 'f', 'Y', MacroId},
        {'&', 'f', 'X', MacroControl},
        {'&', 'f', 'S', PushPop},
        {'*', 'p', 'X', CursorX},
        {'*', 'p', 'Y', CursorY},
        {'*', 't', 'R', RasterResolution},
        {'*', 'r', 'A', StartRaster},
        {'*', 'r', 'B', EndRaster},
        {'*', 'r', 'C', EndRaster},
        {'*', 'r', 'S', RasterWidth},
        {'*', 'r', 'T', RasterHeight},
        {'*', 'r', 'F', RasterPresentation},
        {'*', 'b', 'M', CompressionMethod},
        {'*', 'b', 'W', RasterTransfer},
        {'*', 'b', 'Y', RasterYOffset},
        {'*', 'b', 'V', RasterPlane},
        {'*', 'c', 'A', RectWidth},
        {'*', 'c', 'B', RectHeight},
        {'*', 'c', 'H', RectWidthDecipoints},
        {'*', 'c', 'V', RectHeightDecipoints},
        {'*', 'c', 'G', Shading},
        {'*', 'c', 'P', FillRectangle},
        {'*', 'c', 'X', FrameWidth},
        {'*', 'c', 'Y', FrameHeight},
        {'*', 'c', 'T', FrameAnchor},
        {'*', 'c', 'D', FontId},
        {'*', 'c', 'E', CharacterCode},
        {'*', 'c', 'F', FontControl},
        {'(', 0, 'X', SelectFont},
        {')', 0, 'X', SelectFont},
        {')', 's', 'W', FontHeader},
        {'(', 's', 'W', CharacterDescriptor},
    };

    // The row's rule applied, or false when the table has no row for the command.
    template <std::size_t Count>
    static bool Apply(const Row (&table)[Count], Decoder& d, const Param& param, std::string& effect)
    {
        // The result tells a rule that ran and had nothing to say from a command without a rule;
        // an empty effect alone could mean either.
        for (const Row& r : table)
            if (r.p == param.p && r.g == param.g && r.t == param.t) {
                effect = r.rule(d, param);
                return true;
            }
        return false;
    }
};

// The order of the tests matters: a macro definition swallows nearly everything, then come the
// language switches, then the PCL rules, and last the font characteristics.
std::string Decoder::Execute(const Param& param)
{
    if (pcl_.defining) {
        // Macro control is let through so that the stop command can end the definition.
        if (param.p == '&' && param.g == 'f' && param.t == 'X')
            return ExecuteMacroControl(Int(param.value), param.offset);
        return "kept in macro " + std::to_string(pcl_.definingId);
    }
    std::string effect;
    // Tried before the fault below, since ESC%#A is the proper way out of HP-GL/2.
    if (PclCommands::Apply(PclCommands::kSwitches, *this, param, effect)) return effect;
    // The escape is reported but still carried out.
    if (lang_ == Language::Hpgl) AddFault(param.offset, "PCL escape inside HP-GL/2");
    // A rule must not work on part of its data, so cut commands stop here.
    if (param.dataCut) return "data cut";
    if (PclCommands::Apply(PclCommands::kRules, *this, param, effect)) return effect;
    // The font's characteristics and symbol sets.
    if ((param.p == '(' || param.p == ')') && (param.g == 0 || param.g == 's')) return SelectCharacteristic(param);
    return effect;
}

// Acts on the macro last named by ESC&f#Y, except when ending a definition, which uses the id
// remembered at its start.
std::string Decoder::ExecuteMacroControl(int value, std::size_t at)
{
    if (pcl_.defining) {
        if (value != kMacroStop) return "kept in macro " + std::to_string(pcl_.definingId);
        // A macro is a range of offsets into the input, not a copy of its bytes, so a replay reads
        // the input again.
        Macro m;
        m.begin = pcl_.definingBegin;
        // The body ends before this escape.
        std::size_t escape = at;
        while (escape > pcl_.definingBegin && in_[escape] != kEsc) --escape;
        // In a combined escape such as ESC&f1y1X the offset points at the second parameter, so the
        // loop above walks back to the ESC to leave the whole escape out of the body. The maximum
        // keeps the end from falling before the beginning.
        m.end = std::max(escape, m.begin);
        pcl_.defining = false;
        // Defining an id again replaces the earlier macro, its permanent and card marks included.
        pcl_.macros[pcl_.definingId] = m;
        return "end of macro " + std::to_string(pcl_.definingId) + " (" + std::to_string(m.end - m.begin) + " bytes)";
    }
    const int id = pcl_.macroId;
    const std::string name = " macro " + std::to_string(id);
    switch (value) {
        case kMacroStart:
            // Not a definition yet: Parameterised turns it into one at the end of this escape. The
            // id is stored apart, so a later change of macroId does not rename the macro being
            // defined.
            pcl_.definePending = true;
            pcl_.definingId = id;
            return "start of" + name;
        case kMacroStop: AddFault(at, "macro definition ended without a start"); return "";
        case kMacroExecute:
        case kMacroCall: {
            // Execute and call are replayed alike and differ only in the listing; neither saves or
            // restores the state that the body changes.
            const auto it = pcl_.macros.find(id);
            if (it == pcl_.macros.end()) {
                AddFault(at, "call of undefined" + name);
                return "undefined";
            }
            // Stops a macro that calls itself, directly or through others.
            if (pcl_.macroDepth >= kMaxMacroDepth) return "nested too deep: ignored";
            // A copy, because the body may delete or redefine macros or reset the printer, which
            // would leave the iterator dangling during the replay.
            const Macro m = it->second;
            // The bytes of all replays are added up, nested ones too, since the depth limit alone
            // would still let a few macros that call each other several times multiply the work.
            if (pcl_.macroBytes + (m.end - m.begin) > opt_.maxMacroBytes) {
                AddFault(at, "macro replay limit reached");
                return "not replayed";
            }
            pcl_.macroBytes += m.end - m.begin;
            ReplayMacro(m);
            return (value == kMacroCall ? "call of" : "execution of") + name;
        }
        case kMacroOverlayOn: return "overlay of" + name + " (not replayed)";
        case kMacroOverlayOff: return "overlay off";
        case kMacroDeleteAll: pcl_.macros.clear(); return "delete every macro";
        case kMacroDeleteTemporary:
            for (auto it = pcl_.macros.begin(); it != pcl_.macros.end();)
                it = it->second.permanent || it->second.onCard ? std::next(it) : pcl_.macros.erase(it);
            return "delete temporary macros";
        case kMacroDelete: {
            const auto it = pcl_.macros.find(id);
            const bool kept = it != pcl_.macros.end() && it->second.onCard;
            // A macro on the card survives its deletion; a permanent one that is not on the card
            // is removed.
            if (it != pcl_.macros.end() && !kept) pcl_.macros.erase(it);
            return "delete" + name + (kept ? " (kept on the card)" : "");
        }
        case kMacroTemporary:
            // The count comes first because indexing a missing id would create an empty macro.
            if (pcl_.macros.count(id)) pcl_.macros[id].permanent = false;
            return "make" + name + " temporary";
        case kMacroPermanent:
            if (pcl_.macros.count(id)) pcl_.macros[id].permanent = true;
            return "make" + name + " permanent";
        case kMacroToCard:
            if (pcl_.macros.count(id)) pcl_.macros[id].onCard = true;
            return "maker's: keep" + name + " on the card";
        default: AddFault(at, "unknown macro control " + std::to_string(value)); return "";
    }
}

// Points the decoder at the macro's bytes, steps through them like ordinary input, and returns to
// the caller's place. What the body did to cursor, page and fonts remains.
void Decoder::ReplayMacro(const Macro& macro)
{
    const std::size_t savedPos = pos_, savedEnd = end_;
    const bool savedListing = listing_;
    pos_ = macro.begin;
    end_ = macro.end;
    // The body was listed when it was defined, so its commands are not listed again at every call.
    listing_ = false;
    ++pcl_.macroDepth;
    while (pos_ < end_ && (lang_ == Language::Pcl || lang_ == Language::Hpgl)) Step();
    --pcl_.macroDepth;
    // A call is resumed in PCL, so a body that ends inside HP-GL/2 has its segment closed at its
    // last byte.
    if (lang_ == Language::Hpgl) {
        CloseSegment(end_);
        lang_ = Language::Pcl;
    }
    // A definition opened in the body must end there: its range would otherwise run on from the
    // macro into the caller's data. The unfinished macro is not stored.
    if (pcl_.defining) {
        AddFault(macro.end, "macro definition cut by the end of a macro");
        pcl_.defining = false;
    }
    // The call itself sits in an escape that Parameterised is still reading and that checks this
    // flag at its end; one left over from the body would start a definition in the caller.
    pcl_.definePending = false;
    pos_ = savedPos;
    end_ = savedEnd;
    listing_ = savedListing;
}

}  // namespace quorvel::sim::prnstream::detail

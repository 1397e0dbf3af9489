// PCL: escapes (two-character, parameterised and combined, with counted binary data), text runs,
// the maker's own escapes, and the page model they drive: unit, cursor, paper, orientation,
// registration, rectangles, macros and page ends. Raster graphics are in pcl_raster.cpp.
#include "decoder_private.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace quorvel::prnstream::detail {

namespace {

struct Known {
    char p, g, t;
    const char* name;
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

const Known* Find(char p, char g, char t)
{
    for (const Known& k : kKnown)
        if (k.p == p && k.g == g && k.t == t) return &k;
    return nullptr;
}

bool Upper(std::uint8_t c) { return c >= 64 && c <= 94; }
bool Lower(std::uint8_t c) { return c >= 96 && c <= 126; }

// The public page sizes: code, name, portrait width and height in decipoints.
struct PaperSize {
    int code;
    const char* name;
    double width, height;
};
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
constexpr int kCustomPaper = 101;
constexpr double kMaxPaperInches = 100;

constexpr int kUnits[] = {96,  100, 120, 144, 150, 160, 180, 200,  225,  240,  288,  300,  360,
                          400, 450, 480, 600, 720, 800, 900, 1200, 1440, 1800, 2400, 3600, 7200};
constexpr int kRasterResolutions[] = {75, 100, 150, 200, 300, 600, 1200};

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
    bool digit = false;
    for (char c : run) {
        if (c >= '0' && c <= '9')
            digit = true;
        else if (c != '.' && c != '-' && c != '+' && c != ' ' && c != '\t' && c != '\r' && c != '\n')
            return false;
    }
    return digit;
}

int Int(double v)
{
    if (!(v > -2147483647.0)) return -2147483647;
    if (!(v < 2147483647.0)) return 2147483647;
    return static_cast<int>(v);
}

}  // namespace

void Decoder::StepPcl()
{
    if (pcl_.numbersPending) {
        // Printed text after all, unless a custom page size takes the numbers.
        constexpr std::string_view kCustom = "\x1b&l101";
        pcl_.numbersPending = false;
        const bool custom = end_ - pos_ > kCustom.size() && Bytes(pos_, kCustom.size()) == kCustom &&
                            (in_[pos_ + kCustom.size()] == 'A' || in_[pos_ + kCustom.size()] == 'a');
        if (!custom && executing_ && !pcl_.defining) MarkPage(pcl_.numbersAt);
    }
    const std::uint8_t b = in_[pos_];
    if (b == kEsc) {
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
    const double unit = kInch / pcl_.unit;
    c.text = "text " + Quote(run) + " codes " + Hex(run, 64) + " at " +
             (pcl_.xKnown ? Number(std::floor(pcl_.cursor.x / unit + 1e-9)) : std::string("?")) + "," +
             Number(std::floor(pcl_.cursor.y / unit + 1e-9));
    if (executing_ && !pcl_.defining) {
        bool printable = false;
        for (unsigned char ch : run) {
            if (ch == '\r') {
                pcl_.cursor.x = 0;
                pcl_.xKnown = true;
            } else if (ch == '\n') {
                pcl_.cursor.y += pcl_.vmi;
            } else if (ch >= 0x20 || ch == '\b' || ch == '\t') {
                printable = printable || ch > 0x20;
                pcl_.xKnown = false;
            }
        }
        // Numbers alone may be a custom paper's size for the page size command that follows.
        if (printable && !IsNumbers(run)) MarkPage(start);
        // A custom paper's dimensions go out as numbers before its page size command.
        pcl_.textNumbers.clear();
        const char* p = run.c_str();
        bool numeric = true;
        while (*p) {
            while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
            if (!*p) break;
            char* stop = nullptr;
            const double v = std::strtod(p, &stop);
            if (stop == p || (*stop && *stop != ' ' && *stop != '\t' && *stop != '\r' && *stop != '\n')) {
                numeric = false;
                break;
            }
            pcl_.textNumbers.push_back(v);
            p = stop;
        }
        if (!numeric) pcl_.textNumbers.clear();
        if (numeric && !pcl_.textNumbers.empty() && !pcl_.pageOpen) {
            pcl_.numbersPending = true;
            pcl_.numbersAt = start;
        }
    }
    Emit(std::move(c));
}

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
        if (!pcl_.pageOpen) OpenPclPage(at);
        c.text += " (page " + std::to_string(pcl_.page.number) + ")";
        ClosePclPage(at, true);
    }
    Emit(std::move(c));
}

void Decoder::ParseEscape()
{
    const std::size_t start = pos_;
    if (end_ - pos_ < 2) {
        ReadFault(start, "escape cut at the end of the data");
        Command c;
        c.offset = start;
        c.size = end_ - start;
        c.language = lang_;
        c.kind = CommandKind::Garbage;
        c.text = "ESC  cut at the end of the data";
        Emit(std::move(c));
        pos_ = end_;
        return;
    }
    const std::uint8_t c1 = in_[pos_ + 1];
    if (c1 == '~' || c1 == '\r') {
        if (MakerEscape(start)) return;
    } else if (c1 >= 33 && c1 <= 47) {
        // Parameterised: ESC p [g] (value terminator)... with lower-case terminators between.
        const char p = static_cast<char>(c1);
        std::size_t at = pos_ + 2;
        char g = 0;
        if (at < end_ && Lower(in_[at])) g = static_cast<char>(in_[at++]);
        bool first = true;
        for (;;) {
            Param param;
            param.offset = first ? start : at;
            param.p = p;
            param.g = g;
            param.combined = !first;
            const std::size_t valueAt = at;
            if (at < end_ && (in_[at] == '+' || in_[at] == '-')) {
                param.sign = true;
                ++at;
            }
            while (at < end_ && in_[at] >= '0' && in_[at] <= '9') ++at;
            if (at < end_ && in_[at] == '.') {
                ++at;
                while (at < end_ && in_[at] >= '0' && in_[at] <= '9') ++at;
            }
            param.valueText = Bytes(valueAt, at - valueAt);
            param.hasValue = at > valueAt + (param.sign ? 1 : 0);
            param.value = param.hasValue ? std::strtod(param.valueText.c_str(), nullptr) : 0;
            if (!std::isfinite(param.value)) param.value = 0;
            if (at >= end_) {
                ReadFault(start, "escape cut at the end of the data");
                Command c;
                c.offset = param.offset;
                c.size = end_ - param.offset;
                c.language = lang_;
                c.kind = CommandKind::Garbage;
                c.text = "ESC" + std::string(1, p) + (g ? std::string(1, g) : "") + param.valueText + "  cut";
                Emit(std::move(c));
                pos_ = end_;
                return;
            }
            const std::uint8_t t = in_[at];
            if (!Upper(t) && !Lower(t)) {
                ReadFault(at, "malformed escape: no terminator");
                Command c;
                c.offset = param.offset;
                c.size = at - param.offset;
                c.language = lang_;
                c.kind = CommandKind::Garbage;
                c.text = "ESC" + std::string(1, p) + (g ? std::string(1, g) : "") + param.valueText +
                         "  malformed: no terminator";
                Emit(std::move(c));
                pos_ = at;  // the byte is read again as data
                return;
            }
            const bool last = Upper(t);
            param.t = static_cast<char>(last ? t : t - 32);
            ++at;
            const Known* known = Find(p, g, param.t);
            const bool symbolSet = (p == '(' || p == ')') && g == 0;
            if (known && known->data) {
                const double n = param.value;
                param.dataOffset = at;
                if (n < 0 || n != std::floor(n)) {
                    ReadFault(param.offset, "data count not a whole number");
                } else if (n > static_cast<double>(end_ - at)) {
                    ReadFault(param.offset, "count past the data");
                    param.dataSize = end_ - at;
                    param.dataCut = true;
                } else {
                    param.dataSize = static_cast<std::size_t>(n);
                }
                at += param.dataSize;
            }
            param.size = at - param.offset;
            Command c;
            c.offset = param.offset;
            c.size = param.size;
            c.language = lang_;
            c.kind = CommandKind::Parameter;
            c.parameterChar = p;
            c.group = g;
            c.terminator = param.t;
            c.combined = param.combined;
            c.value = param.valueText;
            c.number = param.value;
            c.data = Bytes(param.dataOffset, param.dataSize);
            c.text =
                "ESC" + std::string(1, p) + (g ? std::string(1, g) : "") + param.valueText + std::string(1, param.t);
            std::string detail;
            if (!known && !symbolSet) {
                ReadFault(param.offset, "unknown command " + c.text);
                detail = "unknown command";
            } else {
                if (known) detail = known->name;
                if (symbolSet)
                    detail = param.t == 'X'   ? (p == '(' ? "primary font" : "secondary font")
                             : param.t == '@' ? "default font"
                                              : "symbol set";
                std::string effect;
                if (executing_) {
                    pos_ = at;  // a macro's definition ends where this escape does
                    effect = Execute(param);
                }
                if (!effect.empty()) detail += ": " + effect;
            }
            if (param.combined) detail = "combined; " + detail;
            if (!c.data.empty() || param.dataSize) detail += " [" + Hex(c.data, 24) + "]";
            c.text += "  " + detail;
            Emit(std::move(c));
            first = false;
            if (last) break;
        }
        pos_ = at;
        if (pcl_.definePending) {
            pcl_.definePending = false;
            pcl_.defining = true;
            pcl_.definingBegin = pos_;
        }
        return;
    } else if (c1 >= 48 && c1 <= 126) {
        TwoCharacter(start, static_cast<char>(c1));
        return;
    }
    ReadFault(start, "unknown escape");
    Command c;
    c.offset = start;
    c.size = 1;
    c.language = lang_;
    c.kind = CommandKind::Garbage;
    c.text = "ESC  unknown escape before " + Hex(Bytes(start + 1, 1));
    Emit(std::move(c));
    pos_ = start + 1;
}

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
        std::size_t d = at + 2;
        while (d < end_ && d < at + 7 && in_[d] >= '0' && in_[d] <= '9') ++d;
        if (d == at + 2 || d >= end_ || in_[d] != 'X') return false;
        c.parameterChar = '~';
        c.group = 'l';
        c.terminator = 'X';
        c.value = Bytes(at + 2, d - at - 2);
        c.number = std::strtod(c.value.c_str(), nullptr);
        c.size = d + 1 - start;
        c.text = "ESC~l" + c.value + "X  maker's copies: " + Number(c.number);
    } else {
        const std::string rest = Bytes(at + 1, std::min<std::size_t>(6, end_ - at - 1));
        if (rest.size() >= 6 && rest.compare(0, 5, "FCdev") == 0 &&
            (rest[5] == '-' || rest[5] == '0' || rest[5] == '+')) {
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

std::string Decoder::ExecuteTwoCharacter(char c)
{
    if (pcl_.defining) return "kept in macro " + std::to_string(pcl_.definingId);
    if (c == 'E') {
        if (lang_ == Language::Hpgl) {
            AddFault(pos_ - 2, "unpaired language switch: HP-GL/2 not closed by ESC%#A");
            CloseSegment(pos_ - 2);
            lang_ = Language::Pcl;
        }
        const bool page = pcl_.pageOpen;
        const int number = pcl_.page.number;
        PclReset();
        return page ? "page " + std::to_string(number) + " ended" : "";
    }
    if (c == '=') pcl_.cursor.y += pcl_.vmi / 2;
    return "";
}

void Decoder::PclReset()
{
    if (pcl_.pageOpen) ClosePclPage(pos_, true);
    PclState fresh;
    fresh.macros = std::move(pcl_.macros);
    fresh.paperKnown = pcl_.paperKnown;
    fresh.paperWidth = pcl_.paperWidth;
    fresh.paperHeight = pcl_.paperHeight;
    fresh.paperName = pcl_.paperName;
    fresh.macroBytes = pcl_.macroBytes;
    fresh.macroDepth = pcl_.macroDepth;
    pcl_ = std::move(fresh);
    for (auto it = pcl_.macros.begin(); it != pcl_.macros.end();)
        it = it->second.permanent || it->second.onCard ? std::next(it) : pcl_.macros.erase(it);
    DeleteTemporaryFonts();
    fonts_.fontId = 0;
    fonts_.charCode = 0;
    HpglState hpgl;
    hpgl_ = hpgl;
}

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
        page.width = std::min(opt_.pageWidth, kMaxPixels);
        page.height = std::min(opt_.pageHeight, kMaxPixels);
    } else if (pcl_.paperKnown) {
        page.paperKnown = true;
        page.width = static_cast<int>(std::min<double>(std::lround(pcl_.paperWidth * r / 720), kMaxPixels));
        page.height = static_cast<int>(std::min<double>(std::lround(pcl_.paperHeight * r / 720), kMaxPixels));
    } else if (pcl_.orientation != 0) {
        AddFault(at, "page in orientation " + std::to_string(pcl_.orientation) + " without a paper size");
    }
    pcl_.page = std::move(page);
    pcl_.pageOpen = true;
}

void Decoder::ClosePclPage(std::size_t at, bool ended)
{
    if (!pcl_.pageOpen) return;
    pcl_.page.end = at;
    pcl_.page.ended = ended;
    if (budget_.exhausted) AddFault(at, "page memory limit reached: ink dropped");
    budget_.exhausted = false;
    out_.pages.push_back(std::move(pcl_.page));
    pcl_.page = Page{};
    pcl_.pageOpen = false;
    pcl_.raster = false;
    pcl_.seed.clear();
    pcl_.cursor = Point{};
    pcl_.xKnown = true;
    hpgl_.polygonMode = false;
    hpgl_.bufferFilled = false;
}

void Decoder::MarkPage(std::size_t at)
{
    if (!pcl_.pageOpen) OpenPclPage(at);
}

double Decoder::PhysicalWidth() const { return pcl_.page.paperKnown ? pcl_.page.width : 0; }
double Decoder::PhysicalHeight() const { return pcl_.page.paperKnown ? pcl_.page.height : 0; }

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

Point Decoder::PhysicalVector(Point l) const
{
    switch (pcl_.orientation) {
        case 1: return {l.y, -l.x};
        case 2: return {-l.x, -l.y};
        case 3: return {-l.y, l.x};
        default: return l;
    }
}

Point Decoder::LogicalVector(Point p) const
{
    switch (pcl_.orientation) {
        case 1: return {-p.y, p.x};
        case 2: return {-p.x, -p.y};
        case 3: return {p.y, -p.x};
        default: return p;
    }
}

std::string Decoder::MoveCursor(const Param& param, bool horizontal, double scale)
{
    if (pcl_.raster) return "ignored in raster graphics";
    double& v = horizontal ? pcl_.cursor.x : pcl_.cursor.y;
    if (param.sign) {
        v += param.value * scale;
    } else {
        v = param.value * scale;
        pcl_.cursorRegistration = {pcl_.registration.x * 10, pcl_.registration.y * 10};
    }
    if (horizontal) pcl_.xKnown = true;
    const double unit = kInch / pcl_.unit;
    return Number(std::floor(v / unit * 10000 + 0.5) / 10000);
}

std::string Decoder::ExecutePageSize(const Param& param)
{
    const int code = Int(param.value);
    if (pcl_.pageOpen) ClosePclPage(param.offset, true);
    pcl_.cursor = Point{};
    if (code == kCustomPaper) {
        const auto& n = pcl_.textNumbers;
        if (n.size() >= 2 && n[0] > 0 && n[1] > 0 && n[0] <= kMaxPaperInches * 72 && n[1] <= kMaxPaperInches * 72) {
            pcl_.paperKnown = true;
            pcl_.paperWidth = n[0] * 10;
            pcl_.paperHeight = n[1] * 10;
            pcl_.paperName = "custom";
            return "custom " + Number(n[0]) + " x " + Number(n[1]) + " points";
        }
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
    AddFault(param.offset, "unknown page size " + param.valueText);
    return "unknown";
}

std::string Decoder::FillRectangle(int pattern, std::size_t at)
{
    const char* kinds[] = {"black", "white", "shaded", "cross-hatched", "user pattern", "current pattern"};
    const std::string kind = pattern >= 0 && pattern <= 5 ? kinds[pattern] : "unknown pattern";
    if (pattern < 0 || pattern > 5) AddFault(at, "unknown rectangle fill " + std::to_string(pattern));
    const std::string size =
        Number(pcl_.rectWidth / (kInch / pcl_.unit)) + " x " + Number(pcl_.rectHeight / (kInch / pcl_.unit));
    const bool black = pattern == 0 || (pattern == 2 && pcl_.shading >= 100);
    const bool white = pattern == 1 || (pattern == 2 && pcl_.shading <= 0);
    if (pcl_.rectWidth <= 0 || pcl_.rectHeight <= 0) return kind + " " + size + ": nothing to fill";
    MarkPage(at);
    if (!black && !white) return kind + " " + size + " (not drawn)";
    const Point a = Physical(pcl_.cursor);
    const Point b = Physical({pcl_.cursor.x + pcl_.rectWidth, pcl_.cursor.y + pcl_.rectHeight});
    const double r = pcl_.page.resolution / kInch;
    const double rx = pcl_.cursorRegistration.x * r, ry = pcl_.cursorRegistration.y * r;
    const auto clamp = [](double v) { return static_cast<int>(std::lround(std::clamp(v, -1.0, kMaxPixels + 1.0))); };
    const int x0 = clamp(std::min(a.x, b.x) + rx), x1 = clamp(std::max(a.x, b.x) + rx);
    const int y0 = clamp(std::min(a.y, b.y) + ry), y1 = clamp(std::max(a.y, b.y) + ry);
    FillRect(pcl_.page, budget_, x0, y0, x1, y1, black);
    return kind + " " + size + " at page pixels " + std::to_string(x0) + "," + std::to_string(y0);
}

std::string Decoder::Execute(const Param& param)
{
    const char p = param.p, g = param.g, t = param.t;
    const double v = param.value;
    const int n = Int(v);
    const std::size_t at = param.offset;
    if (pcl_.defining) {
        if (p == '&' && g == 'f' && t == 'X') return ExecuteMacroControl(n, at);
        return "kept in macro " + std::to_string(pcl_.definingId);
    }
    if (p == '%' && g == 0) {
        if (t == 'B') {
            if (lang_ == Language::Hpgl) {
                AddFault(at, "unpaired language switch: HP-GL/2 entered twice");
                return "already in HP-GL/2";
            }
            OpenSegment(n, param.offset + param.size);
            lang_ = Language::Hpgl;
            return "segment " + std::to_string(out_.segments.size());
        }
        if (t == 'A') {
            if (lang_ != Language::Hpgl) {
                AddFault(at, "unpaired language switch: ESC%#A outside HP-GL/2");
                return "not in HP-GL/2";
            }
            CloseSegment(at);
            lang_ = Language::Pcl;
            return "back to PCL";
        }
        if (t == 'X') {
            AddFault(at, "universal exit with a value other than -12345");
            return "";
        }
    }
    if (lang_ == Language::Hpgl) AddFault(at, "PCL escape inside HP-GL/2");
    if (param.dataCut) return "data cut";

    if (p == '&' && g == 'l') {
        switch (t) {
            case 'A': return ExecutePageSize(param);
            case 'O':
                if (n < 0 || n > 3) {
                    AddFault(at, "unknown orientation " + param.valueText);
                    return "";
                }
                if (pcl_.pageOpen && n != pcl_.orientation) ClosePclPage(at, true);
                pcl_.orientation = n;
                pcl_.cursor = Point{};
                return n == 0 ? "portrait" : n == 1 ? "landscape" : n == 2 ? "reverse portrait" : "reverse landscape";
            case 'U': pcl_.registration.x = v; return Number(v) + " decipoints from the next position on";
            case 'Z': pcl_.registration.y = v; return Number(v) + " decipoints from the next position on";
            case 'D':
                if (v > 0) pcl_.vmi = kInch / v;
                return "";
            case 'C': pcl_.vmi = v * kInch / 48; return "";
            case 'X': return Number(v);
            default: return "";
        }
    }
    if (p == '&' && g == 'u' && t == 'D') {
        if (std::find(std::begin(kUnits), std::end(kUnits), n) == std::end(kUnits) || v != n) {
            AddFault(at, "unit of measure " + param.valueText + " not one PCL has");
            return "";
        }
        pcl_.unit = n;
        return std::to_string(n) + " units an inch";
    }
    if (p == '&' && g == 'a') {
        if (t == 'H') return MoveCursor(param, true, 10);
        if (t == 'V') return MoveCursor(param, false, 10);
        if (t == 'R') {
            Param rows = param;
            rows.value = v * pcl_.vmi / 10;
            return MoveCursor(rows, false, 10);
        }
        if (t == 'C') {
            if (!pcl_.raster) pcl_.xKnown = false;
            return "by the font's pitch";
        }
        return "";
    }
    if (p == '&' && g == 'f') {
        if (t == 'Y') {
            pcl_.macroId = n;
            return Number(v);
        }
        if (t == 'X') return ExecuteMacroControl(n, at);
        if (t == 'S') {
            if (n == 0 && pcl_.positions.size() < 20) pcl_.positions.push_back(pcl_.cursor);
            if (n == 1 && !pcl_.positions.empty()) {
                pcl_.cursor = pcl_.positions.back();
                pcl_.positions.pop_back();
            }
            return n == 0 ? "push" : "pop";
        }
    }
    if (p == '*' && g == 'p') {
        if (t == 'X') return MoveCursor(param, true, kInch / pcl_.unit);
        if (t == 'Y') return MoveCursor(param, false, kInch / pcl_.unit);
        return "";
    }
    if (p == '*' && g == 't' && t == 'R') {
        if (pcl_.raster) return "ignored in raster graphics";
        if (std::find(std::begin(kRasterResolutions), std::end(kRasterResolutions), n) ==
            std::end(kRasterResolutions)) {
            AddFault(at, "raster resolution " + param.valueText + " not one PCL has");
            return "";
        }
        pcl_.rasterResolution = n;
        return std::to_string(n) + " dpi";
    }
    if (p == '*' && g == 'r') {
        switch (t) {
            case 'A': return RasterStart(n, at);
            case 'B':
            case 'C':
                RasterEnd();
                if (t == 'C') pcl_.method = 0;
                return "";
            case 'S':
                if (pcl_.raster) return "ignored in raster graphics";
                pcl_.rasterWidth = std::max(0, n);
                return Number(v) + " pixels";
            case 'T':
                if (pcl_.raster) return "ignored in raster graphics";
                pcl_.rasterHeight = std::max(0, n);
                return Number(v) + " rows";
            case 'F':
                if (pcl_.raster) return "ignored in raster graphics";
                if (n != 0 && n != 3) {
                    AddFault(at, "unknown raster presentation " + param.valueText);
                    return "";
                }
                pcl_.presentation = n;
                return n == 3 ? "physical page" : "logical page";
            default: return "";
        }
    }
    if (p == '*' && g == 'b') {
        if (t == 'M') {
            constexpr int kMethods[] = {0, 1, 2, 3, 9, 1027, 1028, 1030};
            if (std::find(std::begin(kMethods), std::end(kMethods), n) == std::end(kMethods)) {
                AddFault(at, "unknown compression method " + param.valueText);
                return "";
            }
            pcl_.method = n;
            return std::to_string(n);
        }
        if (t == 'W') return RasterTransfer(param);
        if (t == 'Y') return RasterOffset(n, at);
        if (t == 'V') {
            AddFault(at, "raster planes not read by this decoder");
            return "";
        }
    }
    if (p == '*' && g == 'c') {
        switch (t) {
            case 'A': pcl_.rectWidth = v * kInch / pcl_.unit; return "";
            case 'B': pcl_.rectHeight = v * kInch / pcl_.unit; return "";
            case 'H': pcl_.rectWidth = v * 10; return "";
            case 'V': pcl_.rectHeight = v * 10; return "";
            case 'G': pcl_.shading = n; return "";
            case 'P': return FillRectangle(n, at);
            case 'D': fonts_.fontId = n; return Number(v);
            case 'E': fonts_.charCode = n; return Number(v);
            case 'F': return FontControl(n, at);
            default: return "";
        }
    }
    if ((p == '(' || p == ')') && g == 0 && t == 'X') return SelectFont(n, at);
    if (p == ')' && g == 's' && t == 'W') return FontHeader(param);
    if (p == '(' && g == 's' && t == 'W') return CharacterDescriptor(param);
    return "";
}

std::string Decoder::ExecuteMacroControl(int value, std::size_t at)
{
    if (pcl_.defining) {
        if (value != kMacroStop) return "kept in macro " + std::to_string(pcl_.definingId);
        Macro m;
        m.begin = pcl_.definingBegin;
        // The body ends before this escape.
        std::size_t escape = at;
        while (escape > pcl_.definingBegin && in_[escape] != kEsc) --escape;
        m.end = std::max(escape, m.begin);
        pcl_.defining = false;
        pcl_.macros[pcl_.definingId] = m;
        return "end of macro " + std::to_string(pcl_.definingId) + " (" + std::to_string(m.end - m.begin) + " bytes)";
    }
    const int id = pcl_.macroId;
    const std::string name = " macro " + std::to_string(id);
    switch (value) {
        case kMacroStart:
            pcl_.definePending = true;
            pcl_.definingId = id;
            return "start of" + name;
        case kMacroStop: AddFault(at, "macro definition ended without a start"); return "";
        case kMacroExecute:
        case kMacroCall: {
            const auto it = pcl_.macros.find(id);
            if (it == pcl_.macros.end()) {
                AddFault(at, "call of undefined" + name);
                return "undefined";
            }
            if (pcl_.macroDepth >= kMaxMacroDepth) return "nested too deep: ignored";
            const Macro m = it->second;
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
            if (it != pcl_.macros.end() && !kept) pcl_.macros.erase(it);
            return "delete" + name + (kept ? " (kept on the card)" : "");
        }
        case kMacroTemporary:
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

void Decoder::ReplayMacro(const Macro& macro)
{
    const std::size_t savedPos = pos_, savedEnd = end_;
    const bool savedListing = listing_;
    pos_ = macro.begin;
    end_ = macro.end;
    listing_ = false;
    ++pcl_.macroDepth;
    while (pos_ < end_ && (lang_ == Language::Pcl || lang_ == Language::Hpgl)) Step();
    --pcl_.macroDepth;
    if (lang_ == Language::Hpgl) {
        CloseSegment(end_);
        lang_ = Language::Pcl;
    }
    if (pcl_.defining) {
        AddFault(macro.end, "macro definition cut by the end of a macro");
        pcl_.defining = false;
    }
    pcl_.definePending = false;
    pos_ = savedPos;
    end_ = savedEnd;
    listing_ = savedListing;
}

}  // namespace quorvel::prnstream::detail

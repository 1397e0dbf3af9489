// HP-GL/2 between ESC "%#B" and ESC "%#A": mnemonics with their parameters, PE with its flags and
// encoded numbers, labels and comments, and a model of the pen and of the polygon buffer that
// reports the polygon commands met where they do nothing.
#include "decoder_private.h"

#include <quorvel/prnstream/rows.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

namespace quorvel::prnstream::detail {

namespace {

constexpr std::uint8_t kDefaultLabelTerminator = 0x03;  // ETX
constexpr int kMaxFractionBits = 30;

constexpr std::string_view kMnemonics[] = {
    "AA", "AC", "AD", "AR", "AT", "BP", "BR", "BZ", "CF", "CI", "CO", "CP", "CR", "CT", "DF", "DI", "DL", "DR",
    "DT", "DV", "EA", "EC", "EP", "ER", "ES", "EW", "FI", "FN", "FP", "FR", "FT", "IN", "IP", "IR", "IW", "LA",
    "LB", "LM", "LO", "LT", "MC", "MG", "MT", "NP", "NR", "OE", "OH", "OI", "OP", "OS", "PA", "PC", "PD", "PE",
    "PG", "PM", "PP", "PR", "PS", "PU", "PW", "QL", "RA", "RF", "RO", "RP", "RR", "RT", "SA", "SB", "SC", "SD",
    "SI", "SL", "SM", "SP", "SR", "SS", "ST", "SV", "TD", "TR", "UL", "VS", "WG", "WU"};

constexpr double kMaxHpglNumber = 1073741823;  // 2^30 - 1, the range HP-GL/2 numbers have

// A parameter as a whole number (numbers are kept within HP-GL/2's range as they are read).
int Whole(double v) { return static_cast<int>(std::clamp(v, -kMaxHpglNumber, kMaxHpglNumber)); }

bool Letter(std::uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool Space(std::uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool NumberStart(std::uint8_t c) { return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'; }

std::string Vertices(const std::vector<HpglVertex>& v)
{
    std::string s;
    for (const HpglVertex& p : v)
        s += std::string(s.empty() ? "" : " ") + (p.penDown ? "d" : "u") + Number(p.x) + "," + Number(p.y);
    return s;
}

std::string Parameters(const std::vector<double>& p)
{
    std::string s;
    for (double v : p) s += (s.empty() ? "" : ",") + Number(v);
    return s;
}

}  // namespace

void Decoder::OpenSegment(int mode, std::size_t at)
{
    hpgl_.open = true;
    if (!listing_) return;
    HpglSegment s;
    s.offset = at;
    s.enterMode = mode;
    out_.segments.push_back(std::move(s));
    hpgl_.segment = out_.segments.size() - 1;
}

void Decoder::CloseSegment(std::size_t at)
{
    if (!hpgl_.open) return;
    hpgl_.open = false;
    if (!listing_ || hpgl_.segment >= out_.segments.size()) return;
    HpglSegment& s = out_.segments[hpgl_.segment];
    s.end = std::max(at, s.offset);
    s.bytes = Bytes(s.offset, s.end - s.offset);
}

void Decoder::Move(HpglCommand& command, double x, double y, bool down, bool relative)
{
    if (relative) {
        hpgl_.x += x;
        hpgl_.y += y;
    } else {
        hpgl_.x = x;
        hpgl_.y = y;
    }
    hpgl_.penDown = down;
    command.vertices.push_back({hpgl_.x, hpgl_.y, down});
    if (hpgl_.polygonMode) ++hpgl_.polygonPoints;
}

void Decoder::StepHpgl()
{
    const std::size_t start = pos_;
    const std::uint8_t b = in_[pos_];
    if (b == kEsc) {
        if (AtUniversalExit(pos_)) {
            UniversalExit();
        } else {
            ParseEscape();
        }
        return;
    }
    if (Space(b) || b == ';' || b == ',') {
        ++pos_;
        return;
    }
    if (!Letter(b) || pos_ + 1 >= end_ || !Letter(in_[pos_ + 1])) {
        std::size_t stop = pos_ + 1;
        while (stop < end_ && !Letter(in_[stop]) && in_[stop] != kEsc) ++stop;
        ReadFault(start, "unexpected byte " + Hex(Bytes(start, 1)) + " in HP-GL/2");
        Command c;
        c.offset = start;
        c.size = stop - start;
        c.language = Language::Hpgl;
        c.kind = CommandKind::Garbage;
        c.text = "bytes " + Hex(Bytes(start, stop - start)) + "  not HP-GL/2";
        Emit(std::move(c));
        pos_ = stop;
        return;
    }
    HpglCommand command;
    command.offset = start;
    command.mnemonic = {static_cast<char>(std::toupper(b)), static_cast<char>(std::toupper(in_[pos_ + 1]))};
    std::size_t at = pos_ + 2;
    const std::string& m = command.mnemonic;
    std::string written;  // the parameters as the listing shows them
    if (m == "PE") {
        pos_ = at;
        ParsePe(start, at);
        return;
    }
    if (m == "LB") {
        const std::size_t textAt = at;
        while (at < end_ && in_[at] != hpgl_.labelTerminator && in_[at] != kEsc) ++at;
        command.label = Bytes(textAt, at - textAt);
        if (at < end_ && in_[at] == hpgl_.labelTerminator) {
            ++at;
        } else {
            ReadFault(start, "label not ended by its terminator");
        }
        written = Quote(command.label);
    } else if (m == "DT") {
        if (at < end_ && in_[at] != ';' && in_[at] != kEsc) {
            hpgl_.labelTerminator = in_[at];
            command.label = Bytes(at, 1);
            ++at;
        } else {
            hpgl_.labelTerminator = kDefaultLabelTerminator;
        }
        while (at < end_ && (in_[at] == ',' || (in_[at] >= '0' && in_[at] <= '9'))) ++at;
        if (at < end_ && in_[at] == ';') ++at;
        written = Quote(command.label);
    } else if (m == "SM") {
        if (at < end_ && in_[at] != ';' && in_[at] != kEsc) command.label = Bytes(at++, 1);
        if (at < end_ && in_[at] == ';') ++at;
        written = Quote(command.label);
    } else {
        for (;;) {
            while (at < end_ && (Space(in_[at]) || in_[at] == ',')) ++at;
            if (at >= end_) break;
            const std::uint8_t c = in_[at];
            if (c == ';') {
                ++at;
                break;
            }
            if (c == '"') {
                const std::size_t q = at + 1;
                std::size_t e = q;
                while (e < end_ && in_[e] != '"' && in_[e] != kEsc) ++e;
                command.label += Bytes(q, e - q);
                if (e < end_ && in_[e] == '"') {
                    at = e + 1;
                } else {
                    ReadFault(at, "quoted text not ended");
                    at = e;
                }
                continue;
            }
            if (NumberStart(c)) {
                std::size_t e = at;
                if (in_[e] == '+' || in_[e] == '-') ++e;
                while (e < end_ && ((in_[e] >= '0' && in_[e] <= '9') || in_[e] == '.')) ++e;
                const std::string text = Bytes(at, e - at);
                char* stop = nullptr;
                const double v = std::strtod(text.c_str(), &stop);
                if (stop != text.c_str() + text.size() || !std::isfinite(v)) ReadFault(at, "malformed HP-GL/2 number");
                if (std::fabs(v) > kMaxHpglNumber) ReadFault(at, "HP-GL/2 number out of range");
                command.parameters.push_back(std::isfinite(v) ? std::clamp(v, -kMaxHpglNumber, kMaxHpglNumber) : 0);
                at = e;
                continue;
            }
            if (Letter(c) || c == kEsc) break;
            ReadFault(at, "unexpected byte " + Hex(Bytes(at, 1)) + " in HP-GL/2 parameters");
            ++at;
        }
        written = Parameters(command.parameters);
        if (!command.label.empty()) written += (written.empty() ? "" : ",") + Quote(command.label);
    }
    pos_ = at;
    Command c;
    c.offset = start;
    c.size = at - start;
    c.language = Language::Hpgl;
    c.kind = CommandKind::Hpgl;
    c.data = Bytes(start + 2, at - start - 2);
    c.text = m + written;
    std::string detail;
    if (std::find(std::begin(kMnemonics), std::end(kMnemonics), m) == std::end(kMnemonics)) {
        ReadFault(start, "unknown HP-GL/2 command " + m);
        detail = "unknown command";
    } else {
        detail = ModelHpgl(command);
    }
    if (!detail.empty()) c.text += "  " + detail;
    if (listing_ && hpgl_.open && hpgl_.segment < out_.segments.size())
        out_.segments[hpgl_.segment].commands.push_back(command);
    Emit(std::move(c));
}

void Decoder::ParsePe(std::size_t start, std::size_t at)
{
    HpglCommand command;
    command.offset = start;
    command.mnemonic = "PE";
    bool sevenBit = false, nextUp = false, nextAbsolute = false, haveX = false;
    enum { kCoordinate, kPen, kFraction } expect = kCoordinate;
    int fraction = 0;
    long long x = 0;
    std::string flags;
    bool ended = false;
    while (at < end_) {
        const std::uint8_t b = in_[at];
        if (b == ';') {
            ++at;
            ended = true;
            break;
        }
        if (b == kEsc) break;
        if (b == ':' || b == '<' || b == '>' || b == '=' || b == '7') {
            if (haveX) ReadFault(at, "PE flag between the coordinates of a pair");
            if (b == ':') expect = kPen;
            if (b == '>') expect = kFraction;
            if (b == '<') nextUp = true;
            if (b == '=') nextAbsolute = true;
            if (b == '7') {
                sevenBit = true;
                flags += " 7-bit";
            }
            ++at;
            continue;
        }
        if (Space(b)) {
            ++at;
            continue;
        }
        long long v = 0;
        std::size_t used = 0;
        if (!DecodePeNumber({in_ + at, end_ - at}, sevenBit, v, used)) {
            const bool digit = sevenBit ? (b >= 63 && b <= 126) : ((b >= 63 && b <= 126) || (b >= 191 && b <= 254));
            ReadFault(at, digit ? "PE number cut" : "unexpected byte " + Hex(Bytes(at, 1)) + " in PE");
            if (digit) {
                at = end_;
                break;
            }
            ++at;
            continue;
        }
        at += used;
        if (expect == kPen) {
            flags += " pen " + std::to_string(v);
            expect = kCoordinate;
        } else if (expect == kFraction) {
            if (v < 0 || v > kMaxFractionBits) {
                ReadFault(at - used, "PE fraction of " + std::to_string(v) + " bits");
            } else {
                fraction = static_cast<int>(v);
            }
            flags += " fraction " + std::to_string(v) + " bits";
            expect = kCoordinate;
        } else if (!haveX) {
            x = v;
            haveX = true;
        } else {
            const double scale = std::ldexp(1.0, -fraction);
            Move(command, static_cast<double>(x) * scale, static_cast<double>(v) * scale, !nextUp, !nextAbsolute);
            nextUp = nextAbsolute = false;
            haveX = false;
        }
    }
    if (haveX) ReadFault(at, "PE ending after an x coordinate");
    if (!ended) ReadFault(start, "PE not ended by ';'");
    pos_ = at;
    Command c;
    c.offset = start;
    c.size = at - start;
    c.language = Language::Hpgl;
    c.kind = CommandKind::Hpgl;
    c.data = Bytes(start + 2, at - start - 2);
    c.text = "PE  polyline encoded" + flags + ": " + Vertices(command.vertices);
    if (listing_ && hpgl_.open && hpgl_.segment < out_.segments.size())
        out_.segments[hpgl_.segment].commands.push_back(command);
    Emit(std::move(c));
}

std::string Decoder::ModelHpgl(HpglCommand& command)
{
    const std::string& m = command.mnemonic;
    const std::vector<double>& p = command.parameters;
    const std::size_t at = command.offset;
    const auto pairs = [&](bool down, bool relative) {
        for (std::size_t i = 0; i + 1 < p.size(); i += 2) Move(command, p[i], p[i + 1], down, relative);
        if (p.size() % 2) ReadFault(at, m + " with an odd number of coordinates");
        return Vertices(command.vertices);
    };
    if (m == "IN") {
        const std::size_t segment = hpgl_.segment;
        const bool open = hpgl_.open;
        hpgl_ = HpglState{};
        hpgl_.segment = segment;
        hpgl_.open = open;
        return "initialise";
    }
    if (m == "DF") {
        hpgl_.relative = false;
        hpgl_.labelTerminator = kDefaultLabelTerminator;
        return "defaults";
    }
    if (m == "PA") {
        hpgl_.relative = false;
        return pairs(hpgl_.penDown, false);
    }
    if (m == "PR") {
        hpgl_.relative = true;
        return pairs(hpgl_.penDown, true);
    }
    if (m == "PD" || m == "PU") {
        const bool down = m == "PD";
        hpgl_.penDown = down;
        const std::string v = pairs(down, hpgl_.relative);
        return v.empty() ? (down ? "pen down" : "pen up") : v;
    }
    if (m == "PM") {
        const int mode = p.empty() ? 0 : Whole(p[0]);
        if (mode == 0) {
            if (hpgl_.polygonMode) {
                ReadFault(at, "PM0 in polygon mode does nothing");
                return "polygon mode again (does nothing)";
            }
            hpgl_.polygonMode = true;
            hpgl_.polygonPoints = 0;
            hpgl_.bufferFilled = false;
            return "polygon mode";
        }
        if (mode == 1 || mode == 2) {
            if (!hpgl_.polygonMode) {
                ReadFault(at, "PM" + std::to_string(mode) + " outside polygon mode does nothing");
                return "outside polygon mode (does nothing)";
            }
            if (mode == 1) return "close the sub-polygon";
            hpgl_.polygonMode = false;
            hpgl_.bufferFilled = hpgl_.polygonPoints > 0;
            return "polygon closed, " + std::to_string(hpgl_.polygonPoints) + " points";
        }
        ReadFault(at, "unknown PM mode");
        return "";
    }
    if (m == "EP" || m == "FP") {
        const char* what = m == "EP" ? "edge" : "fill";
        if (hpgl_.polygonMode) {
            ReadFault(at, m + " in polygon mode does nothing");
            return std::string(what) + " in polygon mode (does nothing)";
        }
        if (!hpgl_.bufferFilled) {
            ReadFault(at, m + " with an empty polygon buffer does nothing");
            return std::string(what) + " of an empty polygon buffer (does nothing)";
        }
        return std::string(what) + " the polygon" + (m == "FP" && !p.empty() && p[0] == 1 ? " (non-zero winding)" : "");
    }
    if (m == "RA" || m == "RR" || m == "EA" || m == "ER" || m == "WG" || m == "EW") {
        if (!hpgl_.polygonMode) hpgl_.bufferFilled = true;
        if (hpgl_.polygonMode) hpgl_.polygonPoints += 4;
        return "";
    }
    if (m == "CI" || m == "AA" || m == "AR" || m == "AT" || m == "RT") {
        if (hpgl_.polygonMode) hpgl_.polygonPoints += 4;
        return "";
    }
    if (m == "BR" || m == "BZ") {
        for (std::size_t i = 0; i + 5 < p.size(); i += 6) Move(command, p[i + 4], p[i + 5], hpgl_.penDown, m == "BR");
        if (p.size() % 6) ReadFault(at, m + " with a partial curve");
        return Vertices(command.vertices);
    }
    if (m == "RF") {
        if (p.empty()) {
            hpgl_.fills.clear();
            return "default raster fills";
        }
        RasterFill fill;
        fill.index = Whole(p[0]);
        if (p.size() >= 3) {
            fill.width = Whole(p[1]);
            fill.height = Whole(p[2]);
            for (std::size_t i = 3; i < p.size(); ++i) fill.pens.push_back(Whole(p[i]));
            const long long want = static_cast<long long>(fill.width) * fill.height;
            if (fill.width <= 0 || fill.height <= 0 || want != static_cast<long long>(fill.pens.size()))
                ReadFault(at, "RF " + std::to_string(fill.width) + "x" + std::to_string(fill.height) + " with " +
                                  std::to_string(fill.pens.size()) + " pixels");
        }
        if (std::find(hpgl_.fills.begin(), hpgl_.fills.end(), fill.index) == hpgl_.fills.end())
            hpgl_.fills.push_back(fill.index);
        const std::string detail = "raster fill " + std::to_string(fill.index) + ": " + std::to_string(fill.width) +
                                   "x" + std::to_string(fill.height) + ", " + std::to_string(fill.pens.size()) +
                                   " pixels";
        if (listing_ && hpgl_.open && hpgl_.segment < out_.segments.size())
            out_.segments[hpgl_.segment].fills.push_back(std::move(fill));
        return detail;
    }
    if (m == "FT") {
        const int type = p.empty() ? 1 : Whole(p[0]);
        switch (type) {
            case 1:
            case 2: return "solid fill";
            case 3:
                return "hatched fill, spacing " + (p.size() > 1 ? Number(p[1]) : "default") + ", angle " +
                       (p.size() > 2 ? Number(p[2]) : "0");
            case 4:
                return "cross-hatched fill, spacing " + (p.size() > 1 ? Number(p[1]) : "default") + ", angle " +
                       (p.size() > 2 ? Number(p[2]) : "0");
            case 10: return "shaded fill " + (p.size() > 1 ? Number(p[1]) : "default") + "%";
            case 11: {
                const int index = p.size() > 1 ? Whole(p[1]) : 1;
                if (std::find(hpgl_.fills.begin(), hpgl_.fills.end(), index) == hpgl_.fills.end())
                    ReadFault(at, "FT11 with raster fill " + std::to_string(index) + " not defined");
                return "raster fill " + std::to_string(index);
            }
            case 21: return "PCL pattern fill";
            case 22: return "PCL user pattern fill";
            case 130: return "maker's grey fill " + (p.size() > 1 ? Number(p[1]) : "?") + "%";
            default: return "fill type " + std::to_string(type);
        }
    }
    if (m == "SV") {
        const int type = p.empty() ? 0 : Whole(p[0]);
        switch (type) {
            case 0: return "solid lines";
            case 1: return "shaded lines " + (p.size() > 1 ? Number(p[1]) : "default") + "%";
            case 2: return "hatched lines";
            case 21:
            case 22: return "PCL pattern lines";
            case 130: return "maker's grey lines " + (p.size() > 1 ? Number(p[1]) : "?") + "%";
            default: return "screen type " + std::to_string(type);
        }
    }
    if (m == "LA") {
        if (p.empty()) return "default line attributes";
        std::string s;
        for (std::size_t i = 0; i + 1 < p.size(); i += 2) {
            const int kind = Whole(p[i]);
            const int v = Whole(p[i + 1]);
            std::string one;
            if (kind == 1)
                one = std::string("ends ") + (v == 1   ? "butt"
                                              : v == 2 ? "square"
                                              : v == 3 ? "triangular"
                                              : v == 4 ? "round"
                                                       : "?");
            else if (kind == 2)
                one = std::string("joins ") + (v == 1   ? "mitered"
                                               : v == 2 ? "mitered/beveled"
                                               : v == 3 ? "triangular"
                                               : v == 4 ? "round"
                                               : v == 5 ? "beveled"
                                               : v == 6 ? "none"
                                                        : "?");
            else if (kind == 3)
                one = "miter limit " + Number(p[i + 1]);
            else
                ReadFault(at, "unknown LA kind " + std::to_string(kind));
            if (!one.empty()) s += (s.empty() ? "" : ", ") + one;
        }
        if (p.size() % 2) ReadFault(at, "LA with a kind and no value");
        return s;
    }
    if (m == "PW")
        return "pen width " + (p.empty() ? std::string("default") : Number(p[0])) +
               (p.size() > 1 ? ", pen " + Number(p[1]) : "");
    if (m == "LT") {
        if (p.empty()) return "solid line";
        return "line type " + Number(p[0]) + (p.size() > 1 ? ", pattern length " + Number(p[1]) : "") +
               (p.size() > 2 ? ", mode " + Number(p[2]) : "");
    }
    if (m == "IW") {
        if (p.empty()) return "window off";
        if (p.size() != 4) ReadFault(at, "IW without four corners");
        return "window " + Parameters(p);
    }
    if (m == "SP") return "pen " + (p.empty() ? std::string("0") : Number(p[0]));
    if (m == "LB") return "label";
    if (m == "CO") return "comment";
    return "";
}

}  // namespace quorvel::prnstream::detail

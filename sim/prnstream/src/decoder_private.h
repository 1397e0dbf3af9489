// The decoder's state between the stream's contexts: one object a decode, stepped a command at
// a time over a byte range (the whole input, or a macro's body while it replays).
#pragma once

#include <quorvel/sim/prnstream/decode.h>

#include "page_private.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::sim::prnstream::detail {

inline constexpr std::uint8_t kEsc = 0x1B;
inline constexpr std::uint8_t kFormFeed = 0x0C;
inline constexpr std::size_t kMaxFaults = 10000;
inline constexpr int kMaxMacroDepth = 2;  // PCL nests macros two levels deep
inline constexpr double kInch = 7200;     // positions are kept in 1/7200 inch

struct Point {
    double x = 0;
    double y = 0;
};

// How a fill or a line lays its ink on a pixel (pixel coordinates of the page, y down).
struct Paint {
    enum Kind { kSolid, kShade, kHatch, kCrossHatch, kRaster };
    Kind kind = kSolid;
    bool black = true;     // kSolid: black, else white
    double level = 100;    // kShade: percent of the area inked
    double spacing = 0;    // kHatch, kCrossHatch: pixels between the lines
    double angle = 0;      // radians, counter-clockwise on the page as seen
    double lineWidth = 1;  // pixels
    Point anchor;          // a point every hatch line family passes through; the raster tile's corner
    int width = 0, height = 0;
    std::vector<std::uint8_t> pens;  // kRaster: 1 ink, 0 white, a row at a time from the top
    bool opaque = true;              // white is laid down too (else it leaves the page as it is)
    // 1 ink, 0 white, -1 nothing.
    int At(int x, int y) const;
};

// Pixels whose centres lie within x0 <= cx <= x1 and y0 <= cy <= y1 are drawn.
struct ClipBox {
    double x0 = -1e9, y0 = -1e9, x1 = 1e9, y1 = 1e9;
};

// Rings (closed; page pixels) filled by their centres, even-odd or non-zero winding; a centre on an edge
// belongs to the figure to its right and below.
void FillRings(Page& page, Budget& budget, const std::vector<std::vector<Point>>& rings, bool nonZero,
               const ClipBox& clip, const Paint& paint);

struct Pen {
    double width = 0;  // pixels; up to one pixel: the thinnest line
    int cap = 1;       // LA1: 1 butt, 2 square, 3 triangular, 4 round
    int join = 1;      // LA2: 1 mitered, 2 mitered/beveled, 3 triangular, 4 round, 5 beveled, 6 none
    double miterLimit = 5;
};

// A polyline drawn with a pen (closed: its last point joins its first).
void StrokeLine(Page& page, Budget& budget, const std::vector<Point>& points, bool closed, const Pen& pen,
                const ClipBox& clip, const Paint& paint);

// A line type on the page: the pattern's dashes and gaps in pixels, a dash first.
struct LinePattern {
    enum Kind { kSolid, kFixed, kAdaptive, kDots };
    Kind kind = kSolid;
    std::vector<double> lengths;  // dash, gap, dash, ...; pixels
    double period = 0;
};

// A polyline drawn in a line type: each dash a line of its own (its ends, its joins inside it).
// `residue` is how far into the pattern the pen is, carried from one line to the next.
void StrokePatterned(Page& page, Budget& budget, const std::vector<Point>& points, bool closed, const Pen& pen,
                     const ClipBox& clip, const Paint& paint, const LinePattern& pattern, double& residue);

struct Macro {
    std::size_t begin = 0;
    std::size_t end = 0;
    bool permanent = false;
    bool onCard = false;
};

// One parameter of a parameterised escape, as read.
struct Param {
    std::size_t offset = 0;  // the ESC for the first parameter, the value for later ones
    std::size_t size = 0;
    char p = 0, g = 0, t = 0;  // t in upper case
    bool combined = false;
    bool hasValue = false;
    bool sign = false;  // written with '+' or '-' (a relative value)
    std::string valueText;
    double value = 0;
    std::size_t dataOffset = 0;
    std::size_t dataSize = 0;
    bool dataCut = false;  // the count reached past the data
};

struct PclState {
    int unit = 300;
    int rasterResolution = 75;
    int orientation = 0;
    int presentation = 3;
    bool paperKnown = false;
    double paperWidth = 0, paperHeight = 0;  // decipoints, portrait
    std::string paperName;
    Point cursor;  // logical, 1/7200 inch
    bool xKnown = true;
    Point registration;        // decipoints, physical frame
    Point cursorRegistration;  // what the cursor was placed under, 1/7200 inch
    double vmi = kInch / 6;
    std::vector<Point> positions;  // ESC "&f#S" stack
    double rectWidth = 0, rectHeight = 0;
    int shading = 0;
    // Raster graphics.
    bool raster = false;
    int method = 0;
    std::vector<std::uint8_t> seed;
    long long rasterWidth = 0;   // ESC "*r#S"; 0 = to the page edge
    long long rasterHeight = 0;  // ESC "*r#T"; 0 = unlimited
    Point rasterStart;           // logical, 1/7200 inch
    Point rasterRegistration;
    bool rasterAtLeftEdge = false;
    long long rasterRow = 0;
    int rasterSessionResolution = 75;
    // The HP-GL/2 picture frame: its anchor (logical, with its registration) and size, 1/7200 inch.
    bool frameSized = false;
    Point frameAnchor, frameRegistration;
    double frameWidth = 0, frameHeight = 0;
    std::vector<double> textNumbers;  // the last text run's numbers (a custom paper's size)
    bool numbersPending = false;      // those numbers mark the page unless a custom size takes them
    std::size_t numbersAt = 0;
    // Macros.
    int macroId = 0;
    bool defining = false;
    int definingId = 0;
    std::size_t definingBegin = 0;
    bool definePending = false;
    std::map<int, Macro> macros;
    int macroDepth = 0;
    std::size_t macroBytes = 0;
    // The page being drawn.
    bool pageOpen = false;
    Page page;
};

// A raster fill of RF: pens a pixel, rows from the top.
struct RasterPattern {
    int width = 0, height = 0;
    std::vector<std::uint8_t> pens;
};

struct HpglState {
    bool open = false;
    std::size_t segment = 0;  // index into the results
    double x = 0, y = 0;
    bool penDown = false;
    bool relative = false;
    bool polygonMode = false;
    int polygonPoints = 0;
    bool bufferFilled = false;
    std::uint8_t labelTerminator = 0x03;
    std::vector<int> fills;
    // The plotter: scaling, window, pen, fill, the line being drawn and the polygon buffer.
    bool scaling = false;
    int scaleType = 0;
    double scale[4] = {0, 1, 0, 1};  // SC: xmin, xmax (or x factor), ymin, ymax (or y factor)
    bool pointsSet = false;
    Point p1, p2;  // IP, plotter units
    bool window = false;
    double windowCorners[4] = {};  // IW, user units
    int pen = 1;
    double penWidth = 0.35;  // millimetres (WU0) or per mille of the P1-P2 diagonal (WU1)
    bool relativeWidth = false;
    int cap = 1, join = 1;
    double miterLimit = 5;
    int fillType = 1;
    double fillSpacing = 0, fillAngle = 0, fillLevel = 100;
    int fillIndex = 1;
    int screen = 0;
    double screenLevel = 100;
    bool transparent = true;
    Point anchorCorner;  // AC, plotter units
    std::map<int, RasterPattern> patterns;
    // LT and UL: the line type (none: solid), the one LT99 brings back, the pattern length (per cent of
    // the P1-P2 diagonal, or millimetres in mode 1), the patterns UL defined (gaps in per cent, a dash
    // first), and how far into the pattern the pen has drawn since the line type was set.
    std::optional<int> lineType, savedLineType;
    double patternLength = 4;
    int patternMode = 0;
    std::map<int, std::vector<double>> userPatterns;
    double residue = 0;
    std::vector<Point> line;                  // pen-down points not drawn yet, page pixels
    std::vector<std::vector<Point>> rings;    // the polygon buffer, page pixels
    std::vector<std::vector<bool>> ringDown;  // each point reached with the pen down
};

struct HostState {
    int resolution = 600;
    bool pageOpen = false;
    Page page;
    std::size_t rowBytes = 0;  // widest row of the page
    std::vector<std::uint8_t> seed;
};

// The primary font as PCL selects it: by its characteristics, or by a soft font's id.
struct FontSelection {
    int symbolSet = 19 * 32 + ('U' - 64);  // number x 32 + letter - 64; Windows Latin 1 by default
    int spacing = 0;                       // 0 fixed, 1 proportional
    double pitch = 10;                     // characters an inch
    double height = 12;                    // points
    int style = 0;
    int weight = 0;
    int typeface = 4099;
    bool byId = false;
    int id = 0;
};

struct FontState {
    int fontId = 0;
    int charCode = 0;
    std::map<int, std::size_t> live;  // id -> index into the results
    FontSelection primary;
};

// FreeType and the faces it has open: the resident fonts' files and faces made of soft fonts;
// and the font a text run is drawn with (text.cpp).
struct Typesetter;
struct TextFont;

class Decoder {
public:
    Decoder(std::string_view bytes, const Options& options);
    Decoded Run();

private:
    // The tables of what each command does (hpgl.cpp, pcl.cpp, host.cpp).
    friend struct HpglModel;
    friend struct PclCommands;
    friend struct EscapeReader;
    friend struct HostRecords;

    // decoder.cpp: the contexts, PJL, the universal exit, the end checks.
    void Step();
    void StepPjl();
    bool AtUniversalExit(std::size_t at) const;
    void UniversalExit();
    void Finish();
    void AddFault(std::size_t at, std::string reason);
    void ReadFault(std::size_t at, std::string reason);  // not repeated while a macro replays
    void Emit(Command command);
    // A page that ended, holding `held` bytes of the budget: kept, or handed on and its memory freed.
    void EndPage(Page&& page, std::size_t held);
    std::string MemoryFault(int page) const;
    std::string Bytes(std::size_t at, std::size_t size) const;

    // pcl.cpp: tokens and the page model.
    void StepPcl();
    void TextRun();
    void FormFeed();
    void ParseEscape();
    bool MakerEscape(std::size_t start);
    void TwoCharacter(std::size_t start, char c);
    std::string Execute(const Param& param);
    std::string ExecuteTwoCharacter(char c);
    std::string ExecuteMacroControl(int value, std::size_t escapeStart);
    std::string ExecutePageSize(const Param& param);
    std::string MoveCursor(const Param& param, bool horizontal, double scale);
    std::string FillRectangle(int pattern, std::size_t at);
    void PclReset();
    void OpenPclPage(std::size_t at);
    void ClosePclPage(std::size_t at, bool ended);
    void MarkPage(std::size_t at);
    void ReplayMacro(const Macro& macro);
    Point Physical(Point logical) const;  // page pixels, registration not added
    Point PhysicalVector(Point logical) const;
    Point LogicalVector(Point physical) const;
    double PhysicalWidth() const;
    double PhysicalHeight() const;

    // pcl_raster.cpp
    std::string RasterStart(int mode, std::size_t at);
    void RasterEnd();
    std::string RasterTransfer(const Param& param);
    std::string RasterOffset(long long rows, std::size_t at);
    void DrawRasterRow(std::size_t at);
    void AdvanceRasterRow();
    std::string DrawWordBlock(const std::uint8_t* data, std::size_t size, std::size_t at);

    // hpgl.cpp
    void StepHpgl();
    void HpglGarbage(std::size_t start);
    void OpenSegment(int mode, std::size_t at);
    void CloseSegment(std::size_t at);
    void ParsePe(std::size_t start, std::size_t at);
    void Move(HpglCommand& command, double x, double y, bool down, bool relative);

    // plot.cpp: HP-GL/2 on the page.
    Point UserToPage(double x, double y) const;
    Point PlotterToPage(double x, double y) const;
    double FrameWidth() const;  // 1/7200 inch
    double FrameHeight() const;
    Point DefaultP2() const;  // plotter units
    ClipBox PlotClip() const;
    Paint LinePaint() const;
    Paint FillPaint() const;
    Pen PlotPen() const;
    LinePattern PlotPattern() const;
    // A line of page points in the pen and line type in force.
    void DrawLine(const std::vector<Point>& points, bool closed, const Pen& pen, const ClipBox& clip,
                  const Paint& paint);
    void PlotTo(double x, double y, bool down, std::size_t at);  // user units; a move of the pen
    void FlushLine();
    void FillPolygonBuffer(bool nonZero, std::size_t at);
    void EdgePolygonBuffer(std::size_t at);
    void StartRing();

    // host.cpp
    void StepHost();
    void HostGarbage(std::size_t start, const std::string& why);
    bool FindHostRecord(std::size_t start, HostRecordSpec& record, std::string& meaning) const;
    void HostBlockRecord(Command& command, std::size_t at, const std::string& meaning);
    std::string HostBlock(std::size_t at, std::size_t payload, std::size_t size);
    void OpenHostPage(std::size_t at);
    void CloseHostPage(std::size_t at, bool ended);

    // fonts.cpp
    std::string FontHeader(const Param& param);
    std::string ReadFontHeader(SoftFont& font, const Param& param);
    std::string ReadFontSegments(SoftFont& font, std::size_t declared, std::size_t dataOffset);
    void CheckGtSegment(const FontSegment& gt);
    std::string CharacterDescriptor(const Param& param);
    void CheckBitmapData(Glyph& glyph, std::size_t at);
    std::string BitmapContinuation(SoftFont& font, const std::string& descriptor, std::size_t at);
    std::string BitmapGlyph(SoftFont& font, const std::string& descriptor, std::size_t at, std::string detail);
    std::string TrueTypeGlyph(SoftFont& font, const std::string& descriptor, const Param& param, std::string detail);
    std::string FontControl(int value, std::size_t at);
    std::string SelectFont(int id, std::size_t at);
    void DeleteTemporaryFonts();

    // text.cpp: printer text on the page.
    std::string SelectCharacteristic(const Param& param);
    void DrawText(std::string_view run, std::size_t at);
    bool PrimaryFont(TextFont& font, double dpi);
    void SetUpFace(TextFont& font, double dpi) const;
    // A character drawn at its reference point; its advance (logical, 1/7200 inch), none when it
    // leaves the cursor where it is.
    std::optional<double> BitmapCharacter(const TextFont& font, unsigned char code, int px, int py, double dpi);
    std::optional<double> OutlineCharacter(const TextFont& font, unsigned char code, int px, int py, double r);

    const std::uint8_t* in_;
    std::size_t size_;
    Options opt_;
    Decoded out_;
    Budget budget_;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    bool listing_ = true;  // false while a macro replays
    bool executing_ = true;
    Language lang_ = Language::Pjl;
    bool ras1200_ = false;
    bool pjlSinceExit_ = false;
    bool hostEnded_ = false;
    int pageNumber_ = 0;
    PclState pcl_;
    HpglState hpgl_;
    HostState host_;
    FontState fonts_;
    std::shared_ptr<Typesetter> typesetter_;
};

// Text helpers shared by the listing.
std::string Quote(std::string_view bytes);  // C-style escapes for what is not printable
std::string Hex(std::string_view bytes, std::size_t max = 32);
std::string Number(double value);  // integers without a point, else up to 4 decimals
// A-Z from a-z alone: toupper follows the locale ('i' stays as it is under a Turkish one).
constexpr char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? char(c - 0x20) : c; }
// strtod and snprintf with the C locale's '.' whatever the program's locale (Qt sets it from LANG).
double CNumber(const char* text, char** end = nullptr);
int CFormat(char* buffer, std::size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
std::string Counted(long long n, const char* noun);  // "1 row", "2 rows"

}  // namespace quorvel::sim::prnstream::detail

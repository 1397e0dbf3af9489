// Reads a printer data stream as the printer does: the universal exit and PJL, PCL with its
// raster methods, rectangles, macros and soft fonts, HP-GL/2, and the host-based raster stream.
// The result lists every command with its offset, the pages as bitmaps, the HP-GL/2 segments,
// the downloaded fonts and every fault met, so a test can compare what a renderer sent with what
// it meant. A malformed stream gives faults, never a crash or a read past the data.
#pragma once

#include <quorvel/sim/prnstream/page.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::sim::prnstream {

// A host-based record the built-in table lacks (a description's invocation such as "@IS1"):
// the letters after '@' and the number of value bytes that follow them.
struct HostRecordSpec {
    std::string name;
    int length = 0;
};

// Where the decoding starts: a whole job starts in PJL before its universal exit; a fragment
// (a band, a block of rows) starts wherever the caller says.
struct StartState {
    Language language = Language::Pjl;
    int unit = 300;                  // PCL units per inch
    int rasterResolution = 75;       // dots per inch
    int method = 0;                  // raster compression method
    bool rasterMode = false;         // inside raster graphics already (rows start at the top left)
    std::vector<std::uint8_t> seed;  // the printer's seed row
    bool ras1200 = false;            // the job said RAS1200MODE=TRUE
    int hostResolution = 600;        // of host-based pages
    int orientation = 0;             // 0 portrait, 1 landscape, 2 and 3 reversed
    int presentation = 3;            // raster presentation: 3 physical frame, 0 logical
};

// How to decode a stream: the printer's state at its start, the checks of a whole job, the
// host records it may carry, the page size, the limits of memory and work, and what is kept.
struct Options {
    StartState start;
    // End-of-job checks: the job begins with the universal exit and ends with it (PCL) or "@X".
    bool wholeJob = true;
    std::vector<HostRecordSpec> hostRecords;
    int pageWidth = 0;  // pixels; 0: the paper of the stream, else the drawn extent
    int pageHeight = 0;
    // Bitmap memory of all the pages kept, or of the page being drawn when they are handed on.
    std::size_t maxPageBytes = std::size_t{512} << 20;
    std::size_t maxMacroBytes = std::size_t{16} << 20;  // bytes replayed from macros in all
    // false: the pages without the printer's text (the rest alone).
    bool drawText = true;
    // Drawing work for HP-GL/2 and text in all (polygon edges met on a row, glyph pixels rendered).
    std::size_t maxDrawWork = std::size_t{4} << 30;
    // Set: each page is handed here as it ends, in stream order, and not kept in Decoded::pages;
    // its memory goes back to maxPageBytes. A printer prints page after page: so a job of any
    // length decodes in the memory of its largest page.
    std::function<void(Page&& page)> pageSink;
    // false: the commands and HP-GL/2 segments are counted, not kept (a long job's listing is
    // larger than the job).
    bool keepListing = true;
};

// What a command is.
enum class CommandKind {
    UniversalExit,
    Pjl,        // one PJL line, its line end included
    Escape,     // a two-character PCL escape
    Parameter,  // one parameter of a parameterised PCL escape (a combined escape gives several)
    Text,       // bytes between PCL commands
    FormFeed,
    Maker,  // the maker's own escapes: ESC "~l" nn "X", ESC CR "FCdev" x, ESC CR "!8P"
    Hpgl,   // one HP-GL/2 mnemonic with its parameters
    HostRecord,
    Garbage,  // bytes no context can read
};

// One command as the listing shows it: where it is, its language and kind, and its fields.
struct Command {
    std::size_t offset = 0;
    std::size_t size = 0;
    Language language = Language::Pcl;
    CommandKind kind = CommandKind::Text;
    // PCL: ESC parameterChar group value terminator (terminator in upper case); the maker's
    // escapes and host records keep their letters in group and terminator.
    char parameterChar = 0;
    char group = 0;
    char terminator = 0;
    bool combined = false;  // a later parameter of a combined escape
    std::string value;      // the value field as written ("+120", "-1.5", "" when absent)
    double number = 0;
    std::string data;  // binary data, the text run, the PJL line, HP-GL/2 parameters, record bytes
    std::string text;  // the listing text (without offset and language)
};

// One point an HP-GL/2 command moved the pen to.
struct HpglVertex {
    double x = 0;
    double y = 0;
    bool penDown = false;
};

// One HP-GL/2 command: its mnemonic, parameters, label and the pen's path.
struct HpglCommand {
    std::size_t offset = 0;
    std::string mnemonic;  // upper case
    std::vector<double> parameters;
    std::string label;                 // LB text, CO comment
    std::vector<HpglVertex> vertices;  // where the pen went, in user units
};

// A raster fill pattern the HP-GL/2 segment defined.
struct RasterFill {
    int index = 0;
    int width = 0;
    int height = 0;
    std::vector<int> pens;
};

// The bytes between ESC "%#B" and ESC "%#A" (or whatever ended them).
struct HpglSegment {
    std::size_t offset = 0;  // first byte after the enter command
    std::size_t end = 0;
    int enterMode = 0;  // the # of ESC "%#B"
    std::string bytes;
    std::vector<HpglCommand> commands;
    std::vector<RasterFill> fills;
};

// One field of a soft font's header.
struct FontField {
    std::string name;
    long value = 0;
};

// One segment of a TrueType font's header.
struct FontSegment {
    std::string id;  // "PA", "GT", ... ("null" for 0xFFFF)
    std::size_t offset = 0;
    std::string data;
};

// One downloaded character.
struct Glyph {
    std::size_t offset = 0;
    int code = 0;
    int format = 0;  // 4 bitmap, 15 TrueType
    int glyphClass = 0;
    int glyphId = -1;  // TrueType
    int orientation = 0;
    int left = 0, top = 0, width = 0, height = 0, deltaX = 0;  // bitmap
    std::string data;                                          // glyph data: TrueType glyf bytes, or bitmap rows
    bool complete = true;                                      // a bitmap still waiting for its continuations is not
};

// One downloaded font: its header, its segments and its characters.
struct SoftFont {
    int id = 0;
    std::size_t offset = 0;
    int format = 0;  // 0, 15, 20 (others listed, not decoded)
    bool live = true;
    bool permanent = false;
    std::string header;  // every byte of the header command
    std::vector<FontField> fields;
    std::vector<FontSegment> segments;
    std::string name;  // the 16-byte font name, cut at its first zero
    std::vector<Glyph> glyphs;
    const FontSegment* Segment(std::string_view id) const;
};

// What could not be read, and where.
struct Fault {
    std::size_t offset = 0;
    std::string reason;
};

// Everything a decode found.
struct Decoded {
    std::vector<Command> commands;
    std::vector<Page> pages;
    std::vector<HpglSegment> segments;
    std::vector<SoftFont> fonts;
    std::vector<Fault> faults;
    StartState end;  // the state after the last byte, to decode a following fragment
    // Every command, page and segment, kept or not.
    std::size_t commandCount = 0;
    std::size_t pageCount = 0;
    std::size_t segmentCount = 0;
    std::size_t peakPageBytes = 0;  // the most bitmap memory the pages held at once
};

// Decodes the stream.
Decoded Decode(std::string_view bytes, const Options& options = {});

// "offset N: reason".
std::string FaultText(const Fault& fault);
// One line a command: the offset (8 digits), the language, the command's text.
std::string ListText(const Decoded& decoded);
// Every font with every header field, its segments and its glyphs.
std::string FontsText(const Decoded& decoded);

}  // namespace quorvel::sim::prnstream

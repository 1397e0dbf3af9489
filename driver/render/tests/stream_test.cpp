// The output stream and the PCL command writers on a device state of their
// own: buffering and chunks, the language switch, disabled output, the
// capture block, the sticky failure, the formatters and the raster cursor.
#include "render_fixture.h"

#include "job.h"
#include "output.h"
#include "pcl.h"

#include <cstring>

using namespace quorvel::driver::render;
using render_test::RecordingSink;

namespace {

// A device state with the output stream alone, bound to a recording sink.
class StreamState {
public:
    // Builds just enough of a DeviceState by hand for the stream functions. Zeroing comes first,
    // so the signatures, the block list, the printer and the resolution must all be set after it.
    StreamState()
    {
        blocks_ = quorvel::driver::description::CreateBlockList();
        s = static_cast<DeviceState*>(quorvel::driver::description::BlockListAlloc(blocks_, sizeof(DeviceState)));
        std::memset(s, 0, sizeof *s);
        std::memcpy(s->signature, kDeviceSignature, 4);
        std::memcpy(s->closingSignature, kDeviceSignature, 4);
        s->blocks = blocks_;
        // The address of token_ serves as the printer handle under which the sink is bound. Each
        // StreamState has its own, so two of them in one test keep their output apart.
        s->printer = &token_;
        // The formatters convert dots at this resolution, so 600 dots make one inch in the
        // expected texts below.
        s->devmode.SetWord(quorvel::driver::description::kDmPrintQuality, 600);
        quorvel::gdi::BindSink(s->printer, &sink);
        ResetOutputBuffer(s);
        // The zeroed state starts with output disabled, and writes would then succeed without
        // sending a byte.
        s->outputEnabled = 1;
    }
    ~StreamState()
    {
        // The sink is unbound before the blocks are freed, because s, and with it s->printer,
        // lives in that block list.
        quorvel::gdi::BindSink(s->printer, nullptr);
        quorvel::driver::description::FreeBlockList(blocks_);
    }
    // What reached the sink once the buffer is flushed.
    std::string Sent()
    {
        // The flush result is ignored. The sink's bytes pile up from construction on, so a second
        // call returns the earlier output as well.
        FlushOutput(s);
        return sink.bytes;
    }

    // Owned by blocks_; never deleted on its own.
    DeviceState* s;
    RecordingSink sink;

private:
    int token_ = 0;
    BlockList* blocks_;
};

std::string Bytes(size_t n, char c = 'x') { return std::string(n, c); }

const std::string E = "\x1B";  // ESC

}  // namespace

TEST(RenderStream, SmallWritesFillTheBufferAndLargeOnesGoInChunks)
{
    {
        StreamState t;
        EXPECT_TRUE(WriteOutput(t.s, Bytes(96).data(), 96));
        EXPECT_TRUE(WriteOutput(t.s, Bytes(4000).data(), 4000));  // exactly the free room
        // 96 + 4000 fills the 4096 bytes exactly, and a full buffer still waits: only the next
        // byte forces it out.
        EXPECT_EQ(t.sink.calls, 0);
        EXPECT_TRUE(WriteOutput(t.s, "y", 1));  // one byte more: the buffer goes first
        EXPECT_EQ(t.sink.sizes, std::vector<DWORD>{4096});
        EXPECT_EQ(t.s->bufferedCount, 1u);
    }
    struct Case {
        DWORD size;
        std::vector<DWORD> straight;  // calls made by the write itself
        DWORD buffered;
    };
    // Full chunks of 4096 go straight to the sink. What happens to the rest depends on its size:
    // 10000 leaves 1808, which is sent at once, while 5000 leaves 904 and 25600 leaves 1024, which
    // stay buffered.
    const Case cases[] = {
        {10000, {4096, 4096, 1808}, 0},
        {5000, {4096}, 904},
        {25600, {4096, 4096, 4096, 4096, 4096, 4096}, 1024},
        {4097, {4096}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        StreamState t;
        std::string data;
        // The 26-letter pattern does not divide 4096 evenly, so a chunk that is repeated or out of
        // order changes the text.
        for (DWORD i = 0; i < c.size; ++i) data += char('a' + i % 26);
        EXPECT_TRUE(WriteOutput(t.s, data.data(), c.size));
        EXPECT_EQ(t.sink.sizes, c.straight);
        EXPECT_EQ(t.s->bufferedCount, c.buffered);
        EXPECT_EQ(t.Sent(), data);
    }
}

TEST(RenderStream, TheLanguageSwitchPrecedesEveryByteOfAWrite)
{
    StreamState t;
    EXPECT_TRUE(WriteHpgl(t.s, "PA0,0", 5));
    // The stream is already in HP-GL/2, so this write adds no second switch; the PCL write after
    // it brings ESC%0A, once.
    EXPECT_TRUE(WriteHpgl(t.s, ";PD", 3));
    EXPECT_TRUE(WriteOutput(t.s, "\x1B*p0Y", 5));
    EXPECT_TRUE(WriteOutput(t.s, "A", 1));
    EXPECT_EQ(t.Sent(), E + "%0BPA0,0;PD" + E + "%0A" + E + "*p0YA");

    StreamState big;
    const std::string data = Bytes(5000, 'h');
    EXPECT_TRUE(WriteHpgl(big.s, data.data(), WORD(data.size())));
    // The 4 bytes of the switch were buffered and leave on their own, since 5000 bytes do not fit
    // behind them. The last 904 bytes wait for the flush in Sent().
    EXPECT_EQ(big.sink.sizes, (std::vector<DWORD>{4, 4096}));  // the switch, then the first chunk
    EXPECT_EQ(big.Sent(), E + "%0B" + data);
    EXPECT_EQ(big.s->currentLanguage, kLanguageHpgl);
    // The wanted language is back at PCL while the printer is still in HP-GL/2, which makes the
    // next plain write send the switch.
    EXPECT_EQ(big.s->wantedLanguage, kLanguagePcl);
}

TEST(RenderStream, DisabledOutputSucceedsAndSendsNothing)
{
    StreamState t;
    t.s->outputEnabled = 0;
    EXPECT_TRUE(WriteOutput(t.s, "abc", 3));
    // Larger than the buffer, so the path that sends chunks directly is covered too.
    EXPECT_TRUE(WriteOutput(t.s, Bytes(9000).data(), 9000));
    EXPECT_TRUE(FlushOutput(t.s));
    EXPECT_EQ(t.sink.calls, 0);
    EXPECT_EQ(t.s->bufferedCount, 0u);
}

TEST(RenderStream, AFailedWriteSilencesEverythingAfterIt)
{
    StreamState t;
    t.sink.failCall = 1;
    // Succeeds because the bytes are only buffered; the refusal shows at the flush.
    EXPECT_TRUE(WriteOutput(t.s, "abc", 3));
    EXPECT_FALSE(FlushOutput(t.s));
    EXPECT_TRUE(t.s->flags & kFlagOutputFailed);
    EXPECT_EQ(t.s->bufferedCount, 0u);  // emptied all the same
    EXPECT_FALSE(WriteOutput(t.s, "def", 3));
    EXPECT_EQ(PrintOutput(t.s, "%d", 5), -1);
    // With the buffer empty there is nothing left to send, so a flush succeeds even after the
    // failure.
    EXPECT_TRUE(FlushOutput(t.s));
    EXPECT_EQ(t.sink.calls, 1);

    StreamState chunk;  // a refused chunk of a large write
    chunk.sink.failCall = 2;
    EXPECT_FALSE(WriteOutput(chunk.s, Bytes(10000).data(), 10000));
    // 10000 bytes would take three calls; the refused second one ends the write.
    EXPECT_EQ(chunk.sink.calls, 2);
    EXPECT_FALSE(WriteOutput(chunk.s, "x", 1));
}

TEST(RenderStream, TheCaptureTakesPclTextAndNeverHpgl)
{
    StreamState t;
    t.s->capture = NewCapture(t.s, kCaptureStep);
    ASSERT_NE(t.s->capture, nullptr);
    ResetCapture(t.s, false);
    t.s->TextCaptureActive = 1;
    // Answers TRUE, yet the bytes reach neither the capture nor, as the empty Sent() further down
    // shows, the printer.
    EXPECT_TRUE(WriteHpgl(t.s, "PD;", 3));
    EXPECT_EQ(t.s->capture->used, 0u);
    EXPECT_TRUE(WriteOutput(t.s, "text", 4));
    EXPECT_TRUE(WriteOutput(t.s, Bytes(3000).data(), 3000));  // grows by one step
    EXPECT_EQ(t.s->capture->used, 3004u);
    EXPECT_EQ(t.s->capture->capacity, 4096u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(t.s->capture->Data()), 4), "text");

    // A capture that cannot grow refuses the bytes and stays as it was.
    const long live = EngLiveAllocations(0);
    // Makes the next allocation fail. 3004 + 5000 bytes exceed the capacity of 4096, so the write
    // has to grow the block.
    EngFailAllocationAt(1);
    EXPECT_FALSE(WriteOutput(t.s, Bytes(5000).data(), 5000));
    EngFailAllocationAt(0);
    EXPECT_EQ(t.s->capture->used, 3004u);
    EXPECT_EQ(t.s->capture->capacity, 4096u);
    // A refused capture is no printer failure: the sticky flag stays clear, and the next write,
    // which fits without growing, succeeds.
    EXPECT_FALSE(t.s->flags & kFlagOutputFailed);
    EXPECT_EQ(EngLiveAllocations(0), live);
    EXPECT_TRUE(WriteOutput(t.s, "more", 4));
    EXPECT_EQ(t.s->capture->used, 3008u);
    EXPECT_EQ(t.Sent(), "");

    t.s->TextCaptureActive = 0;
    EXPECT_TRUE(WriteOutput(t.s, "out", 3));
    EXPECT_EQ(t.Sent(), "out");
    ResetCapture(t.s, true);
    EXPECT_EQ(t.s->capture->used, 0u);
    EXPECT_EQ(t.s->capture->SelectedSoftFontId, 0xFFFF);
}

TEST(RenderStream, Formatters)
{
    struct Case {
        const char* format;
        int value;
        const char* text;
    };
    // At 600 dpi, %n turns 600 dots into 1016 plotter units and %m into 25.4 mm; %m drops a
    // leading zero, so 3 dots give .1270. A field width is ignored, and an unknown letter such as
    // %q ends the output there.
    const Case hpgl[] = {
        {"%n", 0, "0"},        {"%m", 0, ".0000"},   {"%m", 600, "25.4000"},  {"%m", 3, ".1270"},
        {"%n", -600, "-1016"}, {"%w", 0, "8.5000"},  {"%w", 600, "237.1000"}, {"PW%m,1", 60, "PW2.5400,1"},
        {"%d", -7, "-7"},      {"%5d;", 12, "12;"},  {"%ld", 42, "42"},       {"%c", 'Q', "Q"},
        {"AB%qCD%d", 1, "AB"}, {"100%%", 0, "100%"}, {"IW%d", 0, "IW0"},
    };
    for (const Case& c : hpgl) {
        SCOPED_TRACE(c.format);
        StreamState t;
        EXPECT_TRUE(HpglPrint(t.s, c.format, c.value));
        EXPECT_EQ(t.Sent(), E + "%0B" + c.text);
    }
    StreamState t;
    // A null string prints as nothing.
    EXPECT_TRUE(HpglPrint(t.s, "%s|%s", "LT", nullptr));
    EXPECT_EQ(t.Sent(), E + "%0BLT|");

    StreamState p;
    // %f takes a fixed-point number with 8 fraction bits: 0x2D0 << 8 is 720.
    EXPECT_EQ(PrintOutput(p.s, "%f ", 0x2D0 << 8), 4);
    EXPECT_EQ(PrintOutput(p.s, ""), 0);
    EXPECT_EQ(PrintOutput(p.s, "%s", Bytes(255).c_str()), 255);
    EXPECT_EQ(PrintOutput(p.s, "%s", Bytes(256).c_str()), -1);  // no room for the terminator: nothing written
    // The same 8 fraction bits: -384 / 256 is -1.5, and 1 / 256 is rounded to 0.004.
    EXPECT_TRUE(WriteFixedList(p.s, 3, LONG(256), LONG(-384), LONG(1)));
    EXPECT_EQ(p.Sent(), "720 " + Bytes(255) + "1 -1.5 0.004");
}

TEST(RenderStream, PclCommandsAndTheRasterCursor)
{
    char digits[8];
    EXPECT_EQ(FormatShortDecimal(-32768, digits), 6);
    EXPECT_STREQ(digits, "-32768");
    EXPECT_EQ(FormatShortDecimal(0, digits), 1);
    EXPECT_STREQ(digits, "0");

    StreamState t;
    EXPECT_TRUE(WriteEscape(t.s, '&', 'l', 'S', 1));
    EXPECT_EQ(t.s->bufferedCount, 5u);
    // A relative move carries its sign even for zero, since without one the printer would read an
    // absolute position.
    EXPECT_TRUE(WriteRelativeEscape(t.s, '*', 'p', 'Y', 0));
    EXPECT_TRUE(WriteRelativeEscape(t.s, '*', 'p', 'X', -3));
    // An open command ends in a lower-case letter, so the next one continues the same escape
    // sequence without a new ESC*b.
    EXPECT_TRUE(WriteEscapeEx(t.s, '*', 'b', 'M', 2, kEscapeOpen));
    EXPECT_TRUE(WriteEscapeEx(t.s, '*', 'b', 'W', 400, kEscapeNext));
    EXPECT_TRUE(WriteEscapeEx(t.s, '&', 'f', 'Y', 7, kEscapeOpen));
    EXPECT_TRUE(WriteEscapeEx(t.s, '&', 'f', 'X', 1, kEscapeNextOpen));
    EXPECT_TRUE(WriteEscapeEx(t.s, '&', 'f', 'X', 10, kEscapeNext));
    EXPECT_TRUE(WriteEscapePair(t.s, '*', 'p', 'x', 'Y', 3, 4));
    EXPECT_EQ(t.Sent(), E + "&l1S" + E + "*p+0Y" + E + "*p-3X" + E + "*b2m400W" + E + "&f7y1x10X" + E + "*p3x4Y");

    StreamState c;
    c.s->rasterX = c.s->rasterY = -1;
    // The cursor remembers -5 although the command sent is clamped to 0.
    EXPECT_TRUE(SetCursorX(c.s, -5));
    EXPECT_EQ(c.s->rasterX, -5);
    // FALSE means that no command was needed, not that something failed.
    EXPECT_FALSE(SetCursorX(c.s, -5));
    EXPECT_TRUE(SetCursorY(c.s, 20));
    EXPECT_FALSE(SetCursorY(c.s, 20));
    EXPECT_FALSE(SetCursorXY(c.s, -5, 20));
    EXPECT_TRUE(SetCursorXY(c.s, 8, 20));
    EXPECT_TRUE(SetCursorXY(c.s, 9, 21));
    c.s->lowResolutionShift = 1;
    c.s->bandOriginX = 0;
    c.s->bandOriginY = 100;
    // Band origin and shift both apply: (10 + 0) << 1 is 20 and (20 + 100) << 1 is 240.
    EXPECT_TRUE(SetCursorInBand(c.s, 10, 20));
    EXPECT_TRUE(MoveCursorY(c.s, 50, false));
    EXPECT_EQ(c.s->rasterY, 50);
    EXPECT_TRUE(MoveCursorY(c.s, 5, true));
    EXPECT_EQ(c.s->rasterY, 55);
    EXPECT_EQ(c.Sent(),
              E + "*p0X" + E + "*p20Y" + E + "*p8X" + E + "*p9x21Y" + E + "*p20x240Y" + E + "*p100Y" + E + "*p+5Y");

    StreamState r;
    // Two bytes stand in front of the data. Their 0xEE must not appear in the output, where the
    // head 9 goes out as 00 09 and raises the count from 4 to 6.
    BYTE row[6] = {0xEE, 0xEE, 1, 2, 3, 4};
    EXPECT_TRUE(WriteRasterRowWithHead(r.s, row + 2, 4, 9));
    EXPECT_TRUE(WriteRasterRow(r.s, row + 2, 2, kEscapeWhole));
    EXPECT_EQ(r.Sent(),
              E + "*b6W" + std::string("\x00\x09\x01\x02\x03\x04", 6) + E + "*b2W" + std::string("\x01\x02", 2));
}

TEST(RenderStream, TowerCopies)
{
    StreamState t;
    // The count is padded to two digits and capped at 99.
    for (LONG n : {1, 5, 99, 100, 5000}) WriteMacroCopies(t.s, n);
    EXPECT_EQ(t.Sent(), E + "~l01X" + E + "~l05X" + E + "~l99X" + E + "~l99X" + E + "~l99X");
}

// Drawing on a page within the memory and the work a decode may spend on its pages.
#pragma once

#include <quorvel/sim/prnstream/page.h>

#include <cstddef>
#include <cstdint>

namespace quorvel::sim::prnstream::detail {

inline constexpr int kMaxPixels = 65535;  // the widest and tallest page a decode draws
// The largest picture of a page, its rows padded to whole bytes: 64 MB (A3 at 1200 dpi takes 35),
// so that a few bytes of stream never make one of hundreds.
inline constexpr long long kMaxPictureBytes = 1LL << 26;

// Bitmap memory still free for pages, of `limit`; the most taken at once.
struct Budget {
    std::size_t limit = 0;
    std::size_t left = 0;
    std::size_t peak = 0;
    bool exhausted = false;
    // Drawing work left for all pages (edges met on a row, glyph pixels rendered), so that no stream
    // of a few bytes keeps the decoder drawing for minutes.
    std::size_t work = 0;
    bool worked = false;  // the work ran out on this page
    bool Spend(std::size_t units)
    {
        if (units > work) {
            work = 0;
            worked = true;
            return false;
        }
        work -= units;
        return true;
    }
};

// The bitmap memory a page holds (what its drawing took of the budget).
std::size_t HeldBytes(const Page& page);

// Sizes the page at width x height pixels within what a decode draws (kMaxPixels a side,
// kMaxPictureBytes of picture); a page cut to that says why in page.cut, the text of its fault.
void FitPage(Page& page, double width, double height);

// Drawing on a page, clipped to its paper (or to kMaxPixels while the page grows with its ink).
void InkBits(Page& page, Budget& budget, int x, int y, const std::uint8_t* bits, std::size_t nbits);
void FillRect(Page& page, Budget& budget, int x0, int y0, int x1, int y1, bool ink);
void SetPixel(Page& page, Budget& budget, int x, int y);

}  // namespace quorvel::sim::prnstream::detail

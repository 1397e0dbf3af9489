// Page bitmaps: reading them back, writing them as PBM, and drawing on them within the memory
// budget of a decode.
#include <quorvel/sim/prnstream/page.h>

#include "page_private.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace quorvel::sim::prnstream {

// Keeps page bitmaps at one bit per pixel, the leftmost pixel in the high bit of its byte, and
// reads, exports and draws on them. Rows are stored only as far as ink has needed, so a missing
// row or byte counts as white and readers must check lengths. Inking clips to the page limits,
// gets its storage from Row, which charges the budget, sets the bits, and finally lets Grow extend
// a page whose paper size is unknown.
const char* LanguageName(Language language)
{
    switch (language) {
        case Language::Pjl: return "pjl";
        case Language::Pcl: return "pcl";
        case Language::Hpgl: return "hpgl";
        case Language::Host: return "host";
    }
    return "?";
}

bool Page::Get(int x, int y) const
{
    // Pixels outside the stored rows read as white. For x = 10 the pixel is bit 5 of byte 1.
    if (x < 0 || y < 0 || y >= static_cast<int>(rows.size())) return false;
    const auto& row = rows[static_cast<std::size_t>(y)];
    const std::size_t byte = static_cast<std::size_t>(x) / 8;
    return byte < row.size() && (row[byte] >> (7 - x % 8)) & 1;
}

long Page::Count() const
{
    long n = 0;
    for (int y = 0; y < height && y < static_cast<int>(rows.size()); ++y) {
        const auto& row = rows[static_cast<std::size_t>(y)];
        // Whole bytes are counted at once and the last width % 8 columns one by one, so stored
        // bits beyond the width are left out. With a width of 20, two bytes are counted whole and
        // columns 16 to 19 through Get.
        const std::size_t full = static_cast<std::size_t>(width) / 8;
        for (std::size_t i = 0; i < row.size() && i < full; ++i) n += std::popcount(row[i]);
        for (int x = static_cast<int>(full * 8); x < width; ++x) n += Get(x, y);
    }
    return n;
}

std::string Page::Pbm() const
{
    std::string out = "P4\n" + std::to_string(width) + " " + std::to_string(height) + "\n";
    const std::size_t stride = (static_cast<std::size_t>(width) + 7) / 8;
    const std::size_t head = out.size();
    // Zero filling makes absent rows and the tails of short rows white, so the loop copies only
    // what is stored.
    out.resize(head + stride * static_cast<std::size_t>(height), '\0');
    for (int y = 0; y < height && y < static_cast<int>(rows.size()); ++y) {
        const auto& row = rows[static_cast<std::size_t>(y)];
        const std::size_t n = std::min(row.size(), stride);
        std::copy_n(row.begin(), n, out.begin() + static_cast<std::ptrdiff_t>(head + y * stride));
        // Clears the padding bits, which may hold ink from beyond the width. A width of 10 gives a
        // stride of 2 and a mask of 0xC0. A shorter row never reached this byte, which is still
        // zero.
        if (width % 8 && n == stride) {
            const auto mask = static_cast<std::uint8_t>(0xFF << (8 - width % 8));
            out[head + y * stride + stride - 1] = static_cast<char>(out[head + y * stride + stride - 1] & mask);
        }
    }
    return out;
}

namespace detail {

namespace {

int LimitX(const Page& page) { return page.paperKnown ? page.width : kMaxPixels; }
int LimitY(const Page& page) { return page.paperKnown ? page.height : kMaxPixels; }

// The row y, at least `bytes` long; null when the budget is spent.
std::vector<std::uint8_t>* Row(Page& page, Budget& budget, int y, std::size_t bytes)
{
    if (static_cast<int>(page.rows.size()) <= y) page.rows.resize(static_cast<std::size_t>(y) + 1);
    auto& row = page.rows[static_cast<std::size_t>(y)];
    if (row.size() < bytes) {
        // Only the added bytes are charged: a row going from 10 to 25 bytes costs 15. On refusal
        // the row keeps its old length.
        const std::size_t more = bytes - row.size();
        if (more > budget.left) {
            budget.exhausted = true;
            return nullptr;
        }
        budget.left -= more;
        budget.peak = std::max(budget.peak, budget.limit - budget.left);
        row.resize(bytes, 0);
    }
    return &row;
}

// x1 and y1 are one past the last inked pixel, so they serve directly as width and height.
void Grow(Page& page, int x1, int y1)
{
    if (page.paperKnown) return;
    page.width = std::max(page.width, x1);
    page.height = std::max(page.height, y1);
}

}  // namespace

std::size_t HeldBytes(const Page& page)
{
    std::size_t n = 0;
    for (const auto& row : page.rows) n += row.size();
    return n;
}

void FitPage(Page& page, double width, double height)
{
    // The clamp comes before the cast because converting a double outside the range of long long
    // is undefined.
    const auto wanted = [](double v) { return static_cast<long long>(std::clamp(std::round(v), 0.0, 1e15)); };
    const long long w = wanted(width), h = wanted(height);
    long long fw = std::min<long long>(w, kMaxPixels), fh = std::min<long long>(h, kMaxPixels);
    const long long stride = (fw + 7) / 8;
    // The width is kept and the height gives way, rounded down so that the picture stays within
    // the byte limit.
    if (stride > 0 && stride * fh > kMaxPictureBytes) fh = kMaxPictureBytes / stride;
    page.width = static_cast<int>(fw);
    page.height = static_cast<int>(fh);
    if (page.rows.size() > static_cast<std::size_t>(fh)) page.rows.resize(static_cast<std::size_t>(fh));
    if (fw == w && fh == h) return;
    page.cut = "page " + std::to_string(page.number) + " of " + std::to_string(w) + " x " + std::to_string(h) +
               " pixels at " + std::to_string(page.resolution) + " dpi is larger than the decoder draws (" +
               std::to_string(kMaxPixels) + " a side, a picture of " + std::to_string(kMaxPictureBytes) +
               " bytes): cut to " + std::to_string(fw) + " x " + std::to_string(fh);
}

void InkBits(Page& page, Budget& budget, int x, int y, const std::uint8_t* bits, std::size_t nbits)
{
    if (y < 0 || y >= LimitY(page) || nbits == 0) return;
    long long first = 0;  // first source bit drawn
    // Bits left of the page are skipped: x = -3 starts at source bit 3.
    if (x < 0) first = -static_cast<long long>(x);
    long long last = static_cast<long long>(nbits);  // one past
    last = std::min<long long>(last, static_cast<long long>(LimitX(page)) - x);
    // Trailing white bits need no room.
    while (last > first && !((bits[(last - 1) / 8] >> (7 - (last - 1) % 8)) & 1)) --last;
    while (first < last && !((bits[first / 8] >> (7 - first % 8)) & 1)) ++first;
    if (first >= last) return;
    const long long x1 = x + last;
    auto* row = Row(page, budget, y, static_cast<std::size_t>((x1 + 7) / 8));
    if (!row) return;
    if (x >= 0) {
        // Byte by byte, each source byte spread over at most two page bytes.
        const std::size_t b0 = static_cast<std::size_t>(first / 8), b1 = static_cast<std::size_t>((last + 7) / 8);
        for (std::size_t i = b0; i < b1; ++i) {
            unsigned v = bits[i];
            // The end masks drop bits outside first to last, which also does the clipping. A first
            // of 3 keeps 0x1F of its byte; a last of 13 keeps the top five bits of the second.
            if (i == b0) v &= 0xFFu >> (first % 8);
            if (i == b1 - 1 && last % 8) v &= 0xFFu << (8 - last % 8);
            if (!v) continue;
            const std::size_t p = static_cast<std::size_t>(x) + 8 * i;
            const std::size_t byte = p / 8;
            const unsigned s = p % 8;
            (*row)[byte] = static_cast<std::uint8_t>((*row)[byte] | (v >> s));
            // With x = 5, three bits land in one page byte and five spill into the next. Where the
            // row ends before that next byte, the spill holds no ink, because the row reaches the
            // last inked bit.
            if (s && byte + 1 < row->size())
                (*row)[byte + 1] = static_cast<std::uint8_t>((*row)[byte + 1] | ((v << (8 - s)) & 0xFF));
        }
    } else {
        // Here first is at least -x, so px is never negative.
        for (long long i = first; i < last; ++i)
            if ((bits[i / 8] >> (7 - i % 8)) & 1) {
                const long long px = x + i;
                (*row)[static_cast<std::size_t>(px / 8)] |= static_cast<std::uint8_t>(0x80 >> (px % 8));
            }
    }
    Grow(page, static_cast<int>(x1), y + 1);
}

void SetPixel(Page& page, Budget& budget, int x, int y)
{
    if (x < 0 || y < 0 || x >= LimitX(page) || y >= LimitY(page)) return;
    auto* row = Row(page, budget, y, static_cast<std::size_t>(x) / 8 + 1);
    if (!row) return;
    (*row)[static_cast<std::size_t>(x) / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    Grow(page, x + 1, y + 1);
}

// The rectangle excludes x1 and y1. Without ink it erases, which needs no storage and so no
// budget.
void FillRect(Page& page, Budget& budget, int x0, int y0, int x1, int y1, bool ink)
{
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, LimitX(page));
    y1 = std::min(y1, LimitY(page));
    if (x0 >= x1 || y0 >= y1) return;
    for (int y = y0; y < y1; ++y) {
        // Rows that were never stored are already white, as are all those below.
        if (!ink && y >= static_cast<int>(page.rows.size())) break;
        std::vector<std::uint8_t>* row;
        if (ink) {
            row = Row(page, budget, y, static_cast<std::size_t>(x1 + 7) / 8);
            if (!row) return;
        } else {
            row = &page.rows[static_cast<std::size_t>(y)];
        }
        for (int x = x0; x < x1; ++x) {
            const std::size_t byte = static_cast<std::size_t>(x) / 8;
            if (byte >= row->size()) break;
            const auto bit = static_cast<std::uint8_t>(0x80 >> (x % 8));
            // Aligned runs of eight pixels are written as a byte; x += 7 plus the loop's own step
            // moves on by eight. From 5 to 18, pixels 5 to 7 go singly, 8 to 15 together, then 16
            // and 17 singly.
            if (x % 8 == 0 && x + 8 <= x1) {
                (*row)[byte] = ink ? 0xFF : 0x00;
                x += 7;
                continue;
            }
            (*row)[byte] = static_cast<std::uint8_t>(ink ? ((*row)[byte] | bit) : ((*row)[byte] & ~bit));
        }
    }
    if (ink) Grow(page, x1, y1);
}

}  // namespace detail

}  // namespace quorvel::sim::prnstream

// A decoded page: ink as the printer would lay it down, one bit a pixel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quorvel::sim::prnstream {

// The context a stream byte is read in.
enum class Language { Pjl, Pcl, Hpgl, Host };

// "pjl", "pcl", "hpgl" or "host".
const char* LanguageName(Language language);

// One page as the printer would print it.
struct Page {
    int number = 0;  // from 1, in stream order
    Language language = Language::Pcl;
    int resolution = 0;       // dots per inch of the bitmap
    std::size_t offset = 0;   // the first byte that marked it
    std::size_t end = 0;      // the byte that ended it (or the end of the data)
    bool paperKnown = false;  // size from the stream's paper or --page, not from the ink
    bool ended = false;       // closed by a form feed, a reset, the universal exit or "@F"
    int width = 0;
    int height = 0;
    // Why the page is smaller than the stream made it (cut to the largest page the decoder
    // draws); empty when it is whole. A fault of the decode says the same.
    std::string cut;
    // Rows of bits, the leftmost pixel in the top bit; a row may be shorter than the width (the
    // rest is white) and rows past the end are white.
    std::vector<std::vector<std::uint8_t>> rows;

    // Whether a pixel is ink, and how many are.
    bool Get(int x, int y) const;
    long Count() const;
    // The page as a binary PBM (P4), ink black.
    std::string Pbm() const;
};

}  // namespace quorvel::sim::prnstream

// Glyph sets of single-byte codes: handle = the byte, its Unicode value through
// the code page. Engine memory owned by the loaded driver.
#include <quorvel/core/codepage.h>
#include <quorvel/core/locale.h>
#include <quorvel/gdi/engine.h>

#include "context_private.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

namespace {

// The Unicode value of one byte, or the code point of the same number when the
// code page has none for it.
WCHAR UnicodeOf(UINT codePage, unsigned char byte)
{
    const char c = char(byte);
    const std::u16string w = quorvel::codepage::Utf8ToUtf16(quorvel::codepage::ToUtf8(codePage, {&c, 1}));
    if (w.size() != 1 || w[0] == 0xFFFD || (w[0] == u'?' && byte != '?')) return WCHAR(byte);
    return w[0];
}

// Glyph sets made outside a loaded driver (tests) live as long as the process.
struct Orphans {
    std::mutex lock;
    std::vector<void*> blocks;
    ~Orphans()
    {
        for (void* p : blocks) std::free(p);
    }
};
Orphans gOrphans;

}  // namespace

FD_GLYPHSET* EngComputeGlyphSet(INT codePage, INT first, INT count)
{
    quorvel::gdi::detail::EngineCall call("EngComputeGlyphSet");
    if (call.Logging()) call.Args().Int("codePage", codePage).Int("first", first).Int("count", count);
    if (codePage < 0 || first < 0 || count <= 0 || first + count > 256) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return call.Return(static_cast<FD_GLYPHSET*>(nullptr));
    }
    const UINT cp = codePage == 0 ? quorvel::locale::AnsiCodePage() : UINT(codePage);
    if (!quorvel::codepage::IconvName(cp)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return call.Return(static_cast<FD_GLYPHSET*>(nullptr));
    }
    // (Unicode, byte), sorted; a Unicode value two bytes share keeps the first byte.
    std::vector<std::pair<WCHAR, HGLYPH>> map;
    for (int b = first; b < first + count; ++b) map.emplace_back(UnicodeOf(cp, static_cast<unsigned char>(b)), b);
    std::stable_sort(map.begin(), map.end(), [](auto& a, auto& b) { return a.first < b.first; });
    map.erase(std::unique(map.begin(), map.end(), [](auto& a, auto& b) { return a.first == b.first; }), map.end());

    std::vector<std::pair<size_t, size_t>> runs;  // start, length in map
    for (size_t i = 0; i < map.size(); ++i) {
        if (!runs.empty() && map[i].first == map[i - 1].first + 1)
            ++runs.back().second;
        else
            runs.emplace_back(i, 1);
    }
    const size_t head = offsetof(FD_GLYPHSET, awcrun) + runs.size() * sizeof(WCRUN);
    const size_t handlesAt = (head + alignof(HGLYPH) - 1) / alignof(HGLYPH) * alignof(HGLYPH);
    const size_t size = handlesAt + map.size() * sizeof(HGLYPH);
    auto* gs = static_cast<FD_GLYPHSET*>(std::calloc(1, size));
    if (!gs) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return call.Return(static_cast<FD_GLYPHSET*>(nullptr));
    }
    auto* handles = reinterpret_cast<HGLYPH*>(reinterpret_cast<BYTE*>(gs) + handlesAt);
    gs->cjThis = ULONG(size);
    gs->flAccel = GS_8BIT_HANDLES;
    gs->cGlyphsSupported = ULONG(map.size());
    gs->cRuns = ULONG(runs.size());
    for (size_t r = 0; r < runs.size(); ++r) {
        WCRUN& run = gs->awcrun[r];
        run.wcLow = map[runs[r].first].first;
        run.cGlyphs = USHORT(runs[r].second);
        run.phg = handles + runs[r].first;
    }
    for (size_t i = 0; i < map.size(); ++i) handles[i] = map[i].second;

    if (auto* ctx = quorvel::gdi::detail::Current(); ctx && ctx->driver) {
        std::lock_guard<std::mutex> g(ctx->driver->lock);
        ctx->driver->engineMemory.push_back(gs);
    } else {
        std::lock_guard<std::mutex> g(gOrphans.lock);
        gOrphans.blocks.push_back(gs);
    }
    if (call.Logging()) call.Out().Int("glyphs", gs->cGlyphsSupported).Int("runs", gs->cRuns);
    return call.Return(gs);
}

/*
 * Finds the text behind a record or an id and cleans it for display. TextOf tries a wide string
 * first, then splits the ids at CPSUI_STRID_FIRST: from there up they go to this library's table,
 * below it to the caller's loader. A text that cannot be found comes back empty, not as an error.
 */
#include "texts.h"

#include "quorvel/core/codepage.h"
#include "quorvel/core/strings.h"

#include <cstdio>
#include <mutex>

namespace quorvel::cpsui {

namespace {

const strings::Table& Table()
{
    static strings::Table table;
    static std::once_flag once;
    std::call_once(once, [] {
        if (!table.LoadBeside(reinterpret_cast<const void*>(&OwnString), "cpsui.str"))
            std::fprintf(stderr, "compstui: cpsui.str not found beside the library\n");
        for (const std::string& e : table.errors()) std::fprintf(stderr, "compstui: %s\n", e.c_str());
    });
    return table;
}

}  // namespace

QString OwnString(DWORD id)
{
    const std::optional<std::string> text = Table().Find(id);
    return text ? QString::fromStdString(codepage::ToUtf8(codepage::kCp1252, *text)) : QString();
}

QString Wide(const WCHAR* text, int limit)
{
    if (!text) return {};
    // The limit is tested before the character is read, so text[limit] is not touched.
    int n = 0;
    while (n < limit && text[n]) ++n;
    return QString::fromUtf16(text, n);
}

QString TextOf(const CPSUITEXT& text, const COMPROPSHEETUI* set)
{
    if (text.pText) return Wide(text.pText);
    if (text.id == 0) return {};
    if (text.id >= CPSUI_STRID_FIRST) return OwnString(text.id);
    if (!set || !set->pfnLoadString) return {};
    WCHAR buffer[256] = {};
    const int n = set->pfnLoadString(set->hInstCaller, text.id, buffer, 256);
    if (n <= 0) return {};
    // The count is capped at 255, whatever the loader answers, to stay inside the buffer.
    return QString::fromUtf16(buffer, std::min(n, 255));
}

QString Plain(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'&') {
            // A pair gives one mark and a single one is dropped: "A&&B &C" becomes "A&B C".
            if (i + 1 < text.size() && text[i + 1] == u'&') {
                out += u'&';
                ++i;
            }
            continue;
        }
        out += text[i];
    }
    return out;
}

}  // namespace quorvel::cpsui

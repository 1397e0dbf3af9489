/*
 * Looks up the installer's texts in one string table and converts them between code page 936 and
 * Qt strings. The current language picks which table id is tried first. The screen form and the
 * buffer form share that one lookup, so both fall back in the same way.
 */
#include "texts.h"

#include "quorvel/core/codepage.h"

#include <cstring>

namespace quorvel::installer {

bool Texts::LoadBeside() { return table_.LoadBeside(reinterpret_cast<const void*>(&FromCp936), kStringTableFile); }

bool Texts::Load(const std::string& hostPath) { return table_.Load(hostPath); }

std::string Texts::Get(UINT id) const
{
    if (id < kFirstMessageId) return table_.Get(id);
    // With language 2, id 134 is tried as 2134 and then as 134; an id below 100 has already been
    // answered without a language.
    if (language_ > 0) {
        // Only set 0 ships: another language's missing text falls back to it.
        if (auto t = table_.Find(id + kTextSetStride * static_cast<UINT>(language_))) return *t;
    }
    return table_.Get(id);
}

QString Texts::Show(UINT id) const { return FromCp936(Get(id)); }

const char* Texts::LoadText(UINT id, char* buf, int size)
{
    if (!buf) {
        buf = shared_;
        size = kSharedTextSize;
    }
    if (size <= 0) return buf;
    std::string t = Get(id);
    size_t n = std::min(t.size(), static_cast<size_t>(size - 1));
    if (n < t.size()) {
        // Never keep half of a double-byte character.
        size_t i = 0;
        while (i < n) i += IsDBCSLeadByteEx(quorvel::codepage::kCp936, static_cast<BYTE>(t[i])) ? 2 : 1;
        // The walk passes n only on a double-byte character: with n = 5 and three such characters,
        // i ends at 6 and n becomes 4.
        if (i > n) n = i - 2;
    }
    std::memcpy(buf, t.data(), n);
    buf[n] = 0;
    return buf;
}

std::string ReplaceMarker(std::string text, std::string_view arg)
{
    size_t at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, arg);
    return text;
}

QString FromCp936(std::string_view bytes)
{
    return QString::fromStdString(quorvel::codepage::ToUtf8(quorvel::codepage::kCp936, bytes));
}

std::string ToCp936(const QString& text)
{
    return quorvel::codepage::FromUtf8(quorvel::codepage::kCp936, text.toStdString());
}

}  // namespace quorvel::installer

// The host's settings record, its devmode block (of any size) and the call's
// numbers, as a host may pass them, through the choice of dialog and its texts.
#include "choose.h"
#include "dialogs.h"

#include "quorvel/core/localmem.h"
#include "quorvel/core/strings.h"

#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // step, language, stored language, devmode size: 4 bytes each; then the
    // record's 512 bytes, the devmode's bytes and a text, as far as they go.
    DWORD head[4] = {};
    std::memcpy(head, data, std::min(size, sizeof head));
    std::size_t at = std::min(size, sizeof head);
    BYTE record[quorvel::duplexdlg::kRecordSize] = {};
    std::size_t n = std::min(size - at, sizeof record);
    std::memcpy(record, data + at, n);
    at += n;
    std::size_t dmSize = head[3] % 512;
    HLOCAL h = LocalAlloc(LHND, dmSize);
    if (!h) return 0;
    n = std::min(size - at, dmSize);
    std::memcpy(LocalLock(h), data + at, n);
    LocalUnlock(h);
    at += n;

    const DEVMODEA dm = quorvel::duplexdlg::ReadDevmode(h);
    LocalFree(h);
    quorvel::duplexdlg::DuplexChoice c = quorvel::duplexdlg::ChooseDuplexDialog(record, &dm, head[0], head[1], head[2]);
    if (c.templateId != quorvel::duplexdlg::kNoDialog && c.picture.empty()) __builtin_trap();
    quorvel::duplexdlg::TextIdsFor(c.kind, c.group);
    quorvel::duplexdlg::ChooseManualFeedDialog(head[1]);
    quorvel::duplexdlg::WarningTemplate(quorvel::duplexdlg::Warning::Raw, head[1]);

    // The rest as a string of the table, cut the library's way.
    std::string text(reinterpret_cast<const char*>(data + at), size - at);
    for (char& ch : text)
        if (ch == '\n' || ch == '\r' || ch == '\\') ch = ' ';
    quorvel::strings::Table t;
    t.Parse("1\t" + text + "\n");
    std::string cut = quorvel::duplexdlg::LoadText(t, 1, int(head[0] % 300));
    if (cut.size() > head[0] % 300) __builtin_trap();
    return 0;
}

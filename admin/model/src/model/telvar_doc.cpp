// The device-list document and its .psl file.

#include "quorvel/admin/model/telvar_doc.h"

#include "quorvel/core/file.h"
#include "quorvel/core/wholefile.h"
#include "quorvel/ui/file_error.h"
#include "quorvel/ui/services.h"

#include <cctype>
#include <cstring>
#include <optional>
#include <string>

namespace quorvel::admin {

namespace {

// The smallest records the reader can meet: three empty texts and the family,
// and a MAC text with its three values. Counts above what is left are lies.
constexpr std::size_t kMinDevice = 1 + 4 + 1 + 1;
// One length byte for an empty MAC text plus three 4-byte values, 13 bytes in all.
constexpr std::size_t kMinUnconfigured = 1 + 3 * 4;
constexpr const char* kCutShort = "the list is cut short";
// More than any list of ours: the reader stops there (a device read without end, say).
constexpr std::uint64_t kMostListBytes = std::uint64_t(64) << 20;

// Earlier saves wrote "<name>.<12 hex digits>.tmp" beside the list and left it
// there when killed; such plain files are removed after a good save.
constexpr std::size_t kOldTempHexDigits = 12;
constexpr std::string_view kOldTempSuffix = ".tmp";

// Checks the length first, so the fixed offsets below stay inside the name. For "a.psl" the digits
// start at offset 6 and a match is exactly 22 characters long.
bool IsOldTemporary(const std::string& entry, const std::string& list)
{
    const std::size_t prefix = list.size() + 1;
    if (entry.size() != prefix + kOldTempHexDigits + kOldTempSuffix.size() ||
        entry.compare(0, list.size(), list) != 0 || entry[list.size()] != '.' ||
        entry.compare(prefix + kOldTempHexDigits, std::string::npos, kOldTempSuffix) != 0)
        return false;
    for (std::size_t i = prefix; i < prefix + kOldTempHexDigits; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(entry[i]))) return false;
    return true;
}

void SweepOldTemporaries(const std::filesystem::path& path)
{
    // A bare file name has no parent path, and an empty path cannot be iterated, so the current
    // directory stands in.
    const std::filesystem::path dir = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    const std::string list = path.filename().string();
    std::error_code ec;
    // Errors end the sweep silently: the list is already saved, and a leftover file is no reason
    // to report failure.
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeEc;
        // is_regular_file follows links, so links need their own test to be left in place.
        if (IsOldTemporary(it->path().filename().string(), list) && it->is_regular_file(typeEc) &&
            !it->is_symlink(typeEc))
            std::filesystem::remove(it->path(), typeEc);
    }
}

// Low byte first: 0x012C in two bytes is written as 2C 01.
void PutLe(std::vector<std::uint8_t>& out, std::uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

}  // namespace

// The cast to unsigned keeps the bit pattern, so -1 becomes four FF bytes and ReadInt32 restores
// it.
void DocArchive::WriteInt32(std::int32_t value) { PutLe(bytes_, static_cast<std::uint32_t>(value), 4); }

// The length prefix grows with the text: one byte up to 254, FF and two bytes up to 65533, then FF
// FF FF and four bytes. A text of 300 characters starts FF 2C 01. ReadText must follow the same
// steps.
void DocArchive::WriteText(std::string_view text)
{
    const std::size_t n = text.size();
    if (n < 0xFF) {
        // 255 itself cannot use this form, since FF announces the longer one.
        bytes_.push_back(static_cast<std::uint8_t>(n));
    } else if (n < 0xFFFE) {
        bytes_.push_back(0xFF);
        PutLe(bytes_, static_cast<std::uint32_t>(n), 2);
    } else {
        // Length 65534 also takes this form, because FFFE in the two-byte field is the marker
        // ReadText rejects.
        bytes_.push_back(0xFF);
        PutLe(bytes_, 0xFFFF, 2);
        PutLe(bytes_, static_cast<std::uint32_t>(n), 4);
    }
    bytes_.insert(bytes_.end(), text.begin(), text.end());
}

bool DocArchive::ReadBytes(void* out, std::size_t n)
{
    // Comparing with what remains, rather than adding to pos_, cannot overflow. A failed read
    // moves nothing.
    if (n > Remaining()) return false;
    // An empty archive may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (n) std::memcpy(out, bytes_.data() + pos_, n);
    pos_ += n;
    return true;
}

bool DocArchive::ReadInt32(std::int32_t* value)
{
    std::uint8_t b[4];
    if (!ReadBytes(b, 4)) return false;
    *value = static_cast<std::int32_t>(b[0] | (b[1] << 8) | (b[2] << 16) | (std::uint32_t(b[3]) << 24));
    return true;
}

bool DocArchive::ReadText(std::string* text)
{
    std::uint8_t b1;
    if (!ReadBytes(&b1, 1)) return false;
    std::size_t n = b1;
    if (b1 == 0xFF) {
        std::uint8_t b2[2];
        if (!ReadBytes(b2, 2)) return false;
        n = b2[0] | (b2[1] << 8);
        if (n == 0xFFFE)  // the wide-text marker: never written by us
            return false;
        if (n == 0xFFFF) {
            std::uint8_t b4[4];
            if (!ReadBytes(b4, 4)) return false;
            n = b4[0] | (b4[1] << 8) | (b4[2] << 16) | (std::size_t(b4[3]) << 24);
        }
    }
    // The length comes from the file, so it is checked before any text is allocated. On failure
    // the caller's text is untouched, though the prefix has been consumed.
    if (n > Remaining()) return false;
    text->assign(reinterpret_cast<const char*>(bytes_.data() + pos_), n);
    pos_ += n;
    return true;
}

TelvarDoc::~TelvarDoc() = default;

bool TelvarDoc::AddUnconfiguredServer(const UnconfiguredServer& entry)
{
    // The first entry for a MAC address stays; a second is dropped and reported as false.
    return unconfigured_.emplace(entry.macAddress, entry).second;
}

void TelvarDoc::DeleteContents()
{
    devices_.DeleteAll();
    unconfigured_.clear();
    refreshed_.clear();
}

bool TelvarDoc::Serialize(DocArchive& archive)
{
    if (archive.IsStoring()) {
        Store(archive);
        return true;
    }
    reason_.clear();
    if (Load(archive)) return true;
    // Load adds records as it reads them, so a failure midway leaves part of a list, which is
    // thrown away here.
    DeleteContents();
    std::string text = kBadFormat;
    // loading_ is set only while OnOpenDocument runs, so a load from elsewhere gets the plain
    // message without file or reason.
    if (!loading_.empty()) text += "\n" + loading_ + ": " + reason_;
    ui::AfxMessageBox(QString::fromStdString(text), ui::MB_OK | ui::MB_ICONEXCLAMATION);
    return false;
}

// Only address, family, MAC and sortable address are saved for a device. The order of the writes
// is the file format, and Load must read in the same order.
void TelvarDoc::Store(DocArchive& archive) const
{
    const auto records = devices_.Records();
    archive.WriteInt32(static_cast<std::int32_t>(records.size()));
    for (const TftpAddress* r : records) {
        archive.WriteText(r->address);
        archive.WriteInt32(r->family);
        archive.WriteText(r->macAddress);
        archive.WriteText(r->sortableAddress);
    }
    archive.WriteInt32(static_cast<std::int32_t>(unconfigured_.size()));
    for (const auto& [mac, entry] : unconfigured_) {
        archive.WriteText(mac);
        archive.WriteInt32(entry.first);
        archive.WriteInt32(entry.second);
        archive.WriteInt32(entry.third);
    }
}

bool TelvarDoc::Load(DocArchive& archive)
{
    // Stores the reason for Serialize's message and returns false, so each failed check can leave
    // in one statement.
    auto bad = [this](std::string why) {
        reason_ = std::move(why);
        return false;
    };
    const bool empty = archive.Remaining() == 0;
    std::int32_t count = 0;
    if (!archive.ReadInt32(&count)) return bad(empty ? "the file is empty" : kCutShort);
    // Dividing the bytes left by the smallest record bounds the count without overflow: 70 bytes
    // can hold at most 10 devices. A wild count fails before the loop starts.
    if (count < 0 || std::size_t(count) > archive.Remaining() / kMinDevice)
        return bad("it counts " + std::to_string(count) + " devices, more than the file holds");
    for (std::int32_t i = 0; i < count; ++i) {
        std::string address, mac, sortable;
        std::int32_t family = 0;
        if (!archive.ReadText(&address) || !archive.ReadInt32(&family) || !archive.ReadText(&mac) ||
            !archive.ReadText(&sortable))
            return bad(kCutShort);
        if (family != 2 && family != 6)
            return bad("device " + std::to_string(i + 1) + " has family " + std::to_string(family) +
                       ", neither 2 nor 6");
        // Everything the file does not carry starts empty, zero or false, including the found
        // flag.
        TftpAddress record(std::move(address), family, std::move(mac), std::move(sortable), {}, 0, {}, {}, {}, {}, {},
                           {}, false, false, 0, 0);
        // A repeated address is skipped and the first record stays; this does not fail the load.
        devices_.AddCopy(record);
    }
    if (!archive.ReadInt32(&count)) return bad(kCutShort);
    if (count < 0 || std::size_t(count) > archive.Remaining() / kMinUnconfigured)
        return bad("it counts " + std::to_string(count) + " unconfigured servers, more than the file holds");
    for (std::int32_t i = 0; i < count; ++i) {
        UnconfiguredServer entry;
        if (!archive.ReadText(&entry.macAddress) || !archive.ReadInt32(&entry.first) ||
            !archive.ReadInt32(&entry.second) || !archive.ReadInt32(&entry.third))
            return bad(kCutShort);
        AddUnconfiguredServer(entry);
    }
    return true;
}

bool TelvarDoc::OnOpenDocument(const std::filesystem::path& path)
{
    std::string error;
    const std::optional<std::string> bytes = file::ReadHostFile(path, &error, kMostListBytes);
    if (!bytes) {
        ui::AfxMessageBox(QString::fromStdString(std::string(kFailedToOpen) + "\n" + error),
                          ui::MB_OK | ui::MB_ICONEXCLAMATION);
        return false;
    }
    // The old list is dropped only once the bytes are in memory, so a file that cannot be read
    // leaves the open list as it was.
    DeleteContents();
    DocArchive archive = DocArchive::ForLoading(std::vector<std::uint8_t>(bytes->begin(), bytes->end()));
    loading_ = path.string();
    const bool ok = Serialize(archive);
    loading_.clear();
    // Cleared after a failed load too: the document is then empty and holds nothing to save.
    SetModifiedFlag(false);
    return ok;
}

bool TelvarDoc::OnSaveDocument(const std::filesystem::path& path)
{
    DocArchive archive = DocArchive::ForStoring();
    Serialize(archive);
    const auto& bytes = archive.Bytes();
    std::string text;
    if (!ui::SaveDocumentFile(path, {reinterpret_cast<const char*>(bytes.data()), bytes.size()}, &text)) {
        // Taken before the message box, which can change the thread's last error, and put back
        // afterwards so the caller sees the save's own code.
        const DWORD error = GetLastError();
        ui::AfxMessageBox(QString::fromStdString(text), ui::MB_OK | ui::MB_ICONEXCLAMATION);
        SetLastError(error);
        return false;
    }
    // Runs only after a good save; until then an old temporary may be the only other copy.
    SweepOldTemporaries(path);
    SetModifiedFlag(false);
    return true;
}

}  // namespace quorvel::admin

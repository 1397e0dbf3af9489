// Firmware file checks and the DATA packet image.

#include "quorvel/admin/model/tftp/tftp_file.h"

#include "quorvel/core/ascii.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <system_error>

namespace quorvel::admin {

namespace {

constexpr const char* kPjl = "%-12345X@PJL ENTER LANGUAGE=PCL";

// Load uses this both ways: these types take only files without .blf in the name, and all other
// types take only files with it.
bool IsBinHardware(int type) { return type == 16 || type == 1025 || type == 1536; }

// Up to n bytes from offset; the count read.
std::string ReadAt(std::ifstream& in, std::uint64_t offset, std::size_t n)
{
    std::string out(n, '\0');
    // A read that ran past the end leaves the stream failed, and the seek would then fail too.
    in.clear();
    in.seekg(static_cast<std::streamoff>(offset));
    if (!in) return {};
    in.read(out.data(), static_cast<std::streamsize>(n));
    out.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    return out;
}

// The text up to its first zero byte.
std::string_view CText(std::string_view bytes)
{
    auto z = bytes.find('\0');
    return z == std::string_view::npos ? bytes : bytes.substr(0, z);
}

// Found at offset 1 or later.
bool StandsIn(std::string_view text, std::string_view what)
{
    // Only the first match counts, so text that starts with the word fails even if the word comes
    // again later.
    auto p = text.find(what);
    return p != std::string_view::npos && p >= 1;
}

}  // namespace

// With the block count at 0, GetBlock refuses every number. The name and hardware type keep their
// old values.
void TftpFile::Drop()
{
    image_.clear();
    image_.shrink_to_fit();
    blockCount_ = 0;
    lastLength_ = 0;
}

// The old image goes first, so a failed load leaves none to send. The caller must set *kind
// beforehand, since a .blf header with no known marker is accepted and keeps that value; on
// failure *kind is untouched.
int TftpFile::Load(const std::filesystem::path& path, std::string printerType, int hardwareType, int* kind)
{
    Drop();
    std::error_code ec;
    const std::uint64_t length = std::filesystem::file_size(path, ec);
    if (ec || length < 1024 || length >= kMaxLength) return kNotLoaded;
    std::ifstream in(path, std::ios::binary);
    if (!in) return kNotLoaded;

    const std::string lowerName = quorvel::ascii::Lower(path.filename().string());
    // The match may be anywhere in the lowered name, so "A.BLF.old" counts as well.
    const bool blf = lowerName.find(".blf") != std::string::npos;

    if (!blf) {
        if (!IsBinHardware(hardwareType)) return kNotLoaded;
        const std::string block = ReadAt(in, 512, 128);
        if (block.size() != 128) return kNotLoaded;
        const std::string text(CText(block));
        const auto h = text.find("H=");
        if (h == std::string::npos) return kNotLoaded;
        const char* digits = text.c_str() + h + 2;
        char* end = nullptr;
        // Parsing stops at the first character that is not a hex digit: "H=10" gives 16. This
        // value, not the hardwareType argument, is what gets stored.
        const unsigned long value = std::strtoul(digits, &end, 16);
        if (end == digits) return kNotLoaded;
        if (!Build(path, length)) return kNotLoaded;
        hardwareType_ = static_cast<int>(value);
        *kind = 0;
        return kLoaded;
    }

    if (IsBinHardware(hardwareType)) return kNotLoaded;
    const std::string header = ReadAt(in, 0, 128);
    if (header.size() != 128) return kNotLoaded;
    // The offset of the 0x01 byte, or 128 without one, also serves below as the start and the size
    // of the model name reads.
    std::size_t h = header.find('\x01');
    if (h == std::string::npos) h = 128;
    const std::string_view text = CText(header);
    if (text.find(kPjl) == std::string_view::npos) return kNotLoaded;

    auto modelName = [&]() -> std::string {
        // The printer type needs text before the model: "Quorvel QL-7720C" matches, a bare
        // "QL-7720C" does not.
        if (StandsIn(printerType, "QL-6610Ce")) return "QL-6610Ce";
        if (StandsIn(printerType, "QL-7720C")) return "QL-7720C";
        return {};
    };
    int newKind = *kind;
    if (StandsIn(text, "!12357F")) {
        if (printerType != "Quorvel QL-5380N" && printerType != "Dravel DX4936N" &&
            printerType != "Quorvel QL-5380N series")
            return kNotLoaded;
        newKind = 0;
    } else if (StandsIn(text, "!12355F") || StandsIn(text, "!12360F")) {
        const std::string model = modelName();
        if (model.empty() || text.find(model) == std::string_view::npos) return kNotLoaded;
        newKind = StandsIn(text, "!12355F") ? 2 : 1;
    } else if (StandsIn(text, "!12359F")) {
        const std::string model = modelName();
        if (model.empty()) return kNotLoaded;
        const std::string first = ReadAt(in, h, h);
        bool found = CText(first).find(model) != std::string_view::npos;
        if (!found) {
            // The second name starts just after the first one's zero byte: with h = 64 and a
            // 10-character first name, it is read from offset 75.
            std::size_t z = first.find('\0');
            if (z == std::string::npos) z = h;
            const std::string second = ReadAt(in, h + z + 1, h);
            found = CText(second).find(model) != std::string_view::npos;
        }
        if (!found) return kNotLoaded;
        newKind = 0;
    }
    if (!Build(path, length)) return kNotLoaded;
    hardwareType_ = hardwareType;
    *kind = newKind;
    return kLoaded;
}

// Lays the whole file out as ready DATA packets, so that sending a block needs no copying.
bool TftpFile::Build(const std::filesystem::path& path, std::uint64_t length)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    // TFTP ends a transfer with a packet of under 512 data bytes, hence the extra block. 1300
    // bytes give 3 blocks, the last 280 long with its header; 1024 bytes also give 3, the last a
    // bare 4-byte header.
    blockCount_ = static_cast<int>(length / 512 + 1);
    lastLength_ = static_cast<int>(4 + length % 512);
    image_.assign(std::size_t(blockCount_ - 1) * kPacketSize + std::size_t(lastLength_), 0);
    for (int n = 1; n <= blockCount_; ++n) {
        std::uint8_t* p = image_.data() + std::size_t(n - 1) * kPacketSize;
        p[0] = 0;
        p[1] = 3;
        // The block number goes high byte first: 300 becomes 1, 44.
        p[2] = std::uint8_t(n >> 8);
        p[3] = std::uint8_t(n);
        const std::size_t want = n == blockCount_ ? std::size_t(lastLength_ - 4) : 512;
        if (want == 0) continue;
        in.read(reinterpret_cast<char*>(p + 4), static_cast<std::streamsize>(want));
        // The file may have shrunk since its size was taken; a partly filled image must not stay
        // available to GetBlock.
        if (std::size_t(in.gcount()) != want) {
            Drop();
            return false;
        }
    }
    name_ = path.string();
    return true;
}

// The packet points into the image, so it is valid only until the next Load or Drop.
bool TftpFile::GetBlock(std::uint16_t n, const std::uint8_t** packet, int* length) const
{
    if (n < 1 || n > blockCount_) return false;
    *packet = image_.data() + std::size_t(n - 1) * kPacketSize;
    *length = n == blockCount_ ? lastLength_ : int(kPacketSize);
    return true;
}

// Opcode 2, then the name and the mode, each ended by a zero byte: "a.blf" makes 14 bytes.
void TftpWriteRequest::Build(std::string_view fileName)
{
    bytes_ = {0, 2};
    bytes_.insert(bytes_.end(), fileName.begin(), fileName.end());
    bytes_.push_back(0);
    for (char c : std::string_view("octet")) bytes_.push_back(std::uint8_t(c));
    bytes_.push_back(0);
}

// Fails until Build has run; the pointer lasts until the next Build.
bool TftpWriteRequest::Get(const std::uint8_t** bytes, int* length) const
{
    if (bytes_.empty()) return false;
    *bytes = bytes_.data();
    *length = int(bytes_.size());
    return true;
}

}  // namespace quorvel::admin

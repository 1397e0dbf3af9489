/*
 * Reads the version resource from a PE image and turns its UTF-16 tree into an ANSI block that can
 * be searched by path. Control runs from the section table through the resource tree to the wide
 * block, which Convert rewrites node by node; the result is kept only if its root passes the
 * checks in VersionBlockFromImage. The calls that take a path read and convert the file anew each
 * time and report through the last error. VerQueryValue works on the finished block alone, so a
 * caller sizes a buffer, fills it, then queries it.
 */
#include "quorvel/shell/version.h"

#include "quorvel/core/ascii.h"
#include "quorvel/core/file.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace quorvel::shell {

namespace {

// PE layout.
constexpr std::uint16_t kMzMagic = 0x5A4D;      // "MZ"
constexpr std::uint32_t kPeMagic = 0x00004550;  // "PE\0\0"
constexpr size_t kNewHeaderAt = 0x3C;
constexpr size_t kSignatureSize = 4;
constexpr size_t kCoffHeaderSize = 20;
constexpr size_t kDataDirectorySize = 8;
constexpr std::uint16_t kPe32Magic = 0x10B;
constexpr std::uint16_t kPe32PlusMagic = 0x20B;
constexpr size_t kPe32DirectoryCountAt = 92;
constexpr size_t kPe32PlusDirectoryCountAt = 108;
constexpr std::uint32_t kResourceDirectory = 2;
constexpr size_t kSectionHeaderSize = 40;
constexpr std::uint16_t kMaxSections = 96;  // the loader's own limit
// Resource tree.
constexpr size_t kResourceDirectorySize = 16;
constexpr size_t kResourceEntrySize = 8;
// The same top bit serves two fields of a directory entry: here in the target it tells a
// subdirectory from a leaf, below in the first field it tells a name from a numeric id.
constexpr std::uint32_t kSubdirectoryBit = 0x80000000u;
constexpr std::uint32_t kNameBit = 0x80000000u;
constexpr std::uint32_t kRtVersion = 16;
constexpr size_t kDataEntrySize = 16;
// Version blocks.
constexpr std::string_view kRootKey = "VS_VERSION_INFO";
constexpr std::uint16_t kTextValue = 1;
constexpr size_t kWideHeaderSize = 6;  // wLength, wValueLength, wType
constexpr int kMaxDepth = 8;
constexpr size_t kMaxBlock = 0xFFFF;  // wLength is 16 bits
constexpr DWORD kMaxImage = 256u << 20;

// Assembles little-endian bytes one by one, so p needs no alignment. The length is not checked
// here: the caller must know that two bytes are there.
std::uint16_t U16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t U32(const std::uint8_t* p)
{
    // Each byte is widened before its shift; p[3] << 24 as a plain int could run into the sign
    // bit.
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
void Put16(std::vector<std::uint8_t>& v, size_t at, size_t value)
{
    v[at] = static_cast<std::uint8_t>(value & 0xFF);
    v[at + 1] = static_cast<std::uint8_t>(value >> 8 & 0xFF);
}
// Rounds up to a multiple of 4: 37 becomes 40, 40 stays 40.
size_t Align4(size_t n) { return (n + 3) & ~static_cast<size_t>(3); }

// Reads at any offset of an image, every range checked.
class Image {
public:
    explicit Image(std::span<const std::uint8_t> bytes) : b_(bytes) {}
    // Compares n with what is left after at, since at + n could wrap for large values.
    bool Has(size_t at, size_t n) const { return at <= b_.size() && n <= b_.size() - at; }
    // At and Range check nothing themselves; a Has call or an equivalent bound must come first.
    // Both point into the caller's bytes, which have to outlive the result.
    const std::uint8_t* At(size_t at) const { return b_.data() + at; }
    std::span<const std::uint8_t> Range(size_t at, size_t n) const { return b_.subspan(at, n); }

private:
    std::span<const std::uint8_t> b_;
};

struct Section {
    std::uint32_t va, vsize, rawSize, rawAt;
};

// The file offset of an RVA and how many bytes of its section's raw data follow it.
std::optional<std::pair<size_t, size_t>> FileOffset(const std::vector<Section>& sections, std::uint32_t rva)
{
    for (const Section& s : sections) {
        // The larger of the two sizes decides which section owns the RVA, but only raw bytes exist
        // in the file. With va 0x1000, vsize 0x300, rawSize 0x200 and rawAt 0x400, RVA 0x1010
        // gives offset 0x410 with 0x1F0 bytes left, while 0x1250 is in the section but past its
        // raw data and gives nothing.
        std::uint64_t span = std::max(s.vsize, s.rawSize);
        if (rva < s.va || rva - s.va >= span) continue;
        std::uint64_t into = rva - s.va;
        if (into >= s.rawSize) return std::nullopt;
        return std::make_pair(static_cast<size_t>(s.rawAt + into), static_cast<size_t>(s.rawSize - into));
    }
    return std::nullopt;
}

// The first entry of a resource directory whose id matches (any when id is 0).
std::optional<std::uint32_t> Entry(const Image& img, size_t rsrc, size_t rsrcSize, std::uint32_t dirAt,
                                   std::uint32_t id, bool wantDirectory)
{
    // Offsets in the tree count from the start of the resource data, so they are checked against
    // rsrcSize; the caller has already fitted that size into the image.
    if (dirAt > rsrcSize || rsrcSize - dirAt < kResourceDirectorySize) return std::nullopt;
    const std::uint8_t* d = img.At(rsrc + dirAt);
    // Named entries and numbered ones are counted separately but lie in one array.
    size_t count = static_cast<size_t>(U16(d + 12)) + U16(d + 14);
    size_t first = dirAt + kResourceDirectorySize;
    for (size_t i = 0; i < count; ++i) {
        size_t at = first + i * kResourceEntrySize;
        // The count comes from the file, so each entry is checked before it is read; the first one
        // that does not fit ends the search.
        if (at > rsrcSize || rsrcSize - at < kResourceEntrySize) return std::nullopt;
        const std::uint8_t* e = img.At(rsrc + at);
        std::uint32_t name = U32(e), target = U32(e + 4);
        if (id != 0 && ((name & kNameBit) || name != id)) continue;
        if (((target & kSubdirectoryBit) != 0) != wantDirectory) continue;
        return target & ~kSubdirectoryBit;
    }
    return std::nullopt;
}

// The wide version block of an image.
std::optional<std::span<const std::uint8_t>> WideBlock(const Image& img, DWORD* error)
{
    *error = ERROR_BAD_EXE_FORMAT;
    // Each stage stores its error code before its checks, so a bare return reports the right one.
    // Moving a check across such an assignment changes what callers see.
    if (!img.Has(0, kNewHeaderAt + 4) || U16(img.At(0)) != kMzMagic) return std::nullopt;
    size_t pe = U32(img.At(kNewHeaderAt));
    if (!img.Has(pe, kSignatureSize + kCoffHeaderSize) || U32(img.At(pe)) != kPeMagic) return std::nullopt;
    const std::uint8_t* coff = img.At(pe + kSignatureSize);
    std::uint16_t sectionCount = U16(coff + 2), optionalSize = U16(coff + 16);
    size_t opt = pe + kSignatureSize + kCoffHeaderSize;
    if (sectionCount > kMaxSections || !img.Has(opt, optionalSize) || optionalSize < 2) return std::nullopt;
    std::uint16_t magic = U16(img.At(opt));
    size_t countAt = magic == kPe32Magic       ? kPe32DirectoryCountAt
                     : magic == kPe32PlusMagic ? kPe32PlusDirectoryCountAt
                                               : 0;
    if (countAt == 0 || optionalSize < countAt + 4) return std::nullopt;
    std::uint32_t directories = U32(img.At(opt + countAt));
    // For PE32 this is 92 + 4 + 2 * 8 = 112, for PE32+ 108 + 4 + 2 * 8 = 128, counted from the
    // start of the optional header.
    size_t resourceAt = countAt + 4 + kResourceDirectory * kDataDirectorySize;
    *error = ERROR_RESOURCE_DATA_NOT_FOUND;
    if (directories <= kResourceDirectory || optionalSize < resourceAt + kDataDirectorySize) return std::nullopt;
    std::uint32_t rsrcRva = U32(img.At(opt + resourceAt)), rsrcSize = U32(img.At(opt + resourceAt + 4));
    if (rsrcRva == 0 || rsrcSize == 0) return std::nullopt;

    std::vector<Section> sections;
    size_t table = opt + optionalSize;
    *error = ERROR_BAD_EXE_FORMAT;
    if (!img.Has(table, static_cast<size_t>(sectionCount) * kSectionHeaderSize)) return std::nullopt;
    for (size_t i = 0; i < sectionCount; ++i) {
        const std::uint8_t* s = img.At(table + i * kSectionHeaderSize);
        // The header stores the virtual size before the address, while Section takes va first,
        // hence offsets 12, 8, 16, 20.
        Section sec{U32(s + 12), U32(s + 8), U32(s + 16), U32(s + 20)};
        if (!img.Has(sec.rawAt, sec.rawSize)) sec.rawSize = 0;  // raw data past the end: nothing there
        sections.push_back(sec);
    }
    // The resource directory may claim more than its section holds: keep what is there.
    auto where = FileOffset(sections, rsrcRva);
    if (!where) return std::nullopt;
    size_t rsrc = where->first, size = std::min<size_t>(rsrcSize, where->second);

    *error = ERROR_RESOURCE_TYPE_NOT_FOUND;
    // The tree has three levels: type, name, language. Only the type is asked for by id; below it
    // the first fitting entry wins, so an image with several languages yields the first one
    // listed.
    auto names = Entry(img, rsrc, size, 0, kRtVersion, true);
    if (!names) return std::nullopt;
    *error = ERROR_RESOURCE_NAME_NOT_FOUND;
    auto languages = Entry(img, rsrc, size, *names, 0, true);
    if (!languages) return std::nullopt;
    auto leaf = Entry(img, rsrc, size, *languages, 0, false);
    *error = ERROR_RESOURCE_DATA_NOT_FOUND;
    if (!leaf || *leaf > size || size - *leaf < kDataEntrySize) return std::nullopt;
    const std::uint8_t* data = img.At(rsrc + *leaf);
    // Unlike the offsets in the tree, the data entry holds an RVA, so it goes through the section
    // table again and may lie in another section.
    std::uint32_t dataRva = U32(data), dataSize = U32(data + 4);
    if (dataSize == 0 || dataSize > kMaxBlock * 2) return std::nullopt;
    auto at = FileOffset(sections, dataRva);
    if (!at || at->second < dataSize) return std::nullopt;
    *error = ERROR_SUCCESS;
    return img.Range(at->first, dataSize);
}

// One wide node (and its children) into the ANSI form; false for a bent one.
bool Convert(std::span<const std::uint8_t> w, size_t at, size_t end, int depth, std::vector<std::uint8_t>& out)
{
    // The root is depth 0, so nine levels pass and a tenth is refused, which bounds the recursion
    // on nested input.
    if (depth > kMaxDepth || end > w.size() || at > end || end - at < kWideHeaderSize) return false;
    const std::uint8_t* n = w.data() + at;
    size_t length = U16(n), valueLength = U16(n + 2), type = U16(n + 4);
    if (length < kWideHeaderSize || length > end - at) return false;
    size_t nodeEnd = at + length;
    // The key, NUL-ended UTF-16: ASCII kept, anything else as '?'.
    std::string key;
    size_t p = at + kWideHeaderSize;
    for (;; p += 2) {
        if (p + 2 > nodeEnd) return false;
        std::uint16_t c = U16(w.data() + p);
        if (c == 0) break;
        key += c < 0x80 ? static_cast<char>(c) : '?';
    }
    // Padding is counted from the start of the block, not of the node. For the root key of 15
    // characters the NUL is at 36, so the value starts at Align4(38) = 40.
    p = Align4(p + 2);
    size_t outAt = out.size();
    // Room for the two 16-bit lengths, filled in at the end once the children are written. They
    // are reached by index because out may reallocate meanwhile.
    out.resize(outAt + 4);
    out.insert(out.end(), key.begin(), key.end());
    out.push_back(0);
    // This padding counts in the node's length even when no value follows; ReadNode refuses a node
    // whose aligned value offset lies past its end.
    out.resize(Align4(out.size()));
    size_t ansiValue = 0;
    if (type == kTextValue) {
        // A text value's length counts characters, its NUL among them.
        size_t bytes = std::min(valueLength * 2, nodeEnd > p ? nodeEnd - p : 0);
        std::string text;
        for (size_t i = 0; i + 1 < bytes; i += 2) {
            std::uint16_t c = U16(w.data() + p + i);
            if (c == 0) break;
            text += c < 0x80 ? static_cast<char>(c) : '?';
        }
        // A zero length stays no value at all, while an empty string keeps its NUL and gets length
        // 1; VerQueryValue fails on the first and finds the second.
        if (valueLength > 0) {
            out.insert(out.end(), text.begin(), text.end());
            out.push_back(0);
            ansiValue = text.size() + 1;
        }
        p = Align4(p + bytes);
    } else {
        // Binary values are copied unchanged and their length counts bytes; one that overruns the
        // node fails the whole conversion. Testing p first keeps the subtraction from wrapping.
        if (p > nodeEnd || valueLength > nodeEnd - p) return false;
        out.insert(out.end(), w.begin() + static_cast<std::ptrdiff_t>(p),
                   w.begin() + static_cast<std::ptrdiff_t>(p + valueLength));
        ansiValue = valueLength;
        p = Align4(p + valueLength);
    }
    // Fewer than 6 bytes left over cannot hold a header and are ignored as padding.
    while (p + kWideHeaderSize <= nodeEnd) {
        out.resize(Align4(out.size()));
        // A bad child fails every node above it and leaves out half written, so the caller must
        // drop it.
        if (!Convert(w, p, nodeEnd, depth + 1, out)) return false;
        // Convert has accepted this length as at least 6 and within the parent, so the loop moves
        // forward.
        size_t child = U16(w.data() + p);
        p = Align4(p + child);
    }
    // Covers the header, key, value, children and the padding between them, but none after the
    // last child.
    size_t total = out.size() - outAt;
    if (total > kMaxBlock) return false;
    Put16(out, outAt, total);
    Put16(out, outAt + 2, ansiValue);
    return true;
}

// Loads the whole file, at most 256 MB. An empty file is a success here with no bytes, so callers
// must look at the error, not the vector; WideBlock then rejects it as a bad format.
std::vector<std::uint8_t> ReadImage(const char* path, DWORD* error)
{
    quorvel::file::File f(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
    if (!f.ok()) {
        *error = GetLastError();
        return {};
    }
    DWORD high = 0;
    DWORD size = GetFileSize(f.handle(), &high);
    if (high != 0 || size > kMaxImage) {
        *error = ERROR_BAD_EXE_FORMAT;
        return {};
    }
    std::vector<std::uint8_t> bytes(size);
    DWORD got = 0;
    if (size > 0 && (!ReadFile(f.handle(), bytes.data(), size, &got, nullptr) || got != size)) {
        *error = ERROR_READ_FAULT;
        return {};
    }
    *error = ERROR_SUCCESS;
    return bytes;
}

// Sets the last error on every path, to ERROR_SUCCESS when it works. An empty result means
// failure.
std::vector<std::uint8_t> BlockOfFile(const char* path)
{
    DWORD error = ERROR_SUCCESS;
    std::vector<std::uint8_t> image = path ? ReadImage(path, &error) : std::vector<std::uint8_t>{};
    if (!path) error = ERROR_INVALID_PARAMETER;
    std::vector<std::uint8_t> block;
    if (error == ERROR_SUCCESS) block = VersionBlockFromImage(image, &error);
    SetLastError(error);
    return block;
}

bool KeyIs(std::string_view a, std::string_view b)
{
    // The sizes are compared first because std::equal takes its length from a alone.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return quorvel::ascii::ToLower(x) == quorvel::ascii::ToLower(y);
           });
}

// An ANSI node: its key and where its value and children are.
struct Node {
    // Points into the block, so a Node is valid only as long as the block is. The offsets below
    // count from the block's start, not from the node.
    std::string_view key;
    size_t valueAt = 0, valueLength = 0, childrenAt = 0, end = 0;
};

std::optional<Node> ReadNode(const std::uint8_t* b, size_t at, size_t limit)
{
    // The limit is the parent's end, or the block's length for the root, so a child cannot reach
    // outside its parent.
    if (at > limit || limit - at < 4) return std::nullopt;
    size_t length = U16(b + at);
    if (length < 4 || length > limit - at) return std::nullopt;
    Node n;
    n.end = at + length;
    const char* key = reinterpret_cast<const char*>(b + at + 4);
    const void* nul = std::memchr(key, 0, n.end - at - 4);
    if (!nul) return std::nullopt;
    n.key = std::string_view(key, static_cast<size_t>(static_cast<const char*>(nul) - key));
    n.valueAt = Align4(at + 4 + n.key.size() + 1);
    n.valueLength = U16(b + at + 2);
    if (n.valueAt > n.end || n.valueLength > n.end - n.valueAt) return std::nullopt;
    // Can land up to 3 bytes past end when nothing follows the value; compare it with end before
    // reading there.
    n.childrenAt = Align4(n.valueAt + n.valueLength);
    return n;
}

}  // namespace

std::vector<std::uint8_t> VersionBlockFromImage(std::span<const std::uint8_t> image, DWORD* error)
{
    DWORD ignored = 0;
    // Callers may pass no error pointer; the code below can then write through it without testing.
    if (!error) error = &ignored;
    Image img(image);
    auto wide = WideBlock(img, error);
    if (!wide) return {};
    // The root must be VS_VERSION_INFO with a signed fixed part.
    std::vector<std::uint8_t> out;
    *error = ERROR_INVALID_DATA;
    if (!Convert(*wide, 0, std::min(wide->size(), static_cast<size_t>(U16(wide->data()))), 0, out)) return {};
    auto root = ReadNode(out.data(), 0, out.size());
    // The order matters: the signature is read only once the value is known to have the full size
    // of VS_FIXEDFILEINFO.
    if (!root || root->key != kRootKey || root->valueAt != kFixedInfoOffset ||
        root->valueLength != sizeof(VS_FIXEDFILEINFO) || U32(out.data() + kFixedInfoOffset) != kFixedFileInfoSignature)
        return {};
    *error = ERROR_SUCCESS;
    return out;
}

DWORD GetFileVersionInfoSize(const char* path, DWORD* handle)
{
    if (handle) *handle = 0;
    // The size is that of the converted ANSI block, not of the resource in the file; 0 means
    // failure, with the last error saying why.
    return static_cast<DWORD>(BlockOfFile(path).size());
}

BOOL GetFileVersionInfo(const char* path, DWORD, DWORD len, void* data)
{
    // Refused before the file is opened. The unnamed handle parameter is ignored.
    if (!data) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::vector<std::uint8_t> block = BlockOfFile(path);
    if (block.empty()) return FALSE;
    // A short copy says its own length, so a lookup stays inside it.
    if (len < block.size() && len >= 2) Put16(block, 0, len);
    std::memcpy(data, block.data(), std::min<size_t>(len, block.size()));
    return TRUE;
}

BOOL VerQueryValue(const void* block, const char* subBlock, void** buffer, UINT* len)
{
    if (!block || !subBlock || !buffer || !len) return FALSE;
    const auto* b = static_cast<const std::uint8_t*>(block);
    // The block comes without a size, so its own first two bytes are the only bound for the
    // search.
    auto node = ReadNode(b, 0, U16(b));
    if (!node) return FALSE;
    std::string_view rest(subBlock);
    // Goes down one level for each part of the path. "\\" has no parts and stays at the root,
    // whose value is the fixed info; repeated separators count as one.
    while (!rest.empty()) {
        while (!rest.empty() && rest.front() == '\\') rest.remove_prefix(1);
        if (rest.empty()) break;
        size_t cut = rest.find('\\');
        std::string_view want = rest.substr(0, cut);
        rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut);
        std::optional<Node> found;
        // The first child whose key matches wins, so a later duplicate is not reached. A child
        // that does not read ends the search at this level.
        for (size_t at = node->childrenAt; at < node->end;) {
            auto child = ReadNode(b, at, node->end);
            if (!child) break;
            if (KeyIs(child->key, want)) {
                found = child;
                break;
            }
            at = Align4(child->end);
        }
        if (!found) return FALSE;
        node = found;
    }
    // A node that has only children is reported as not found, and *buffer and *len stay as they
    // were. On success the pointer leads into the caller's block, and a text length includes the
    // NUL.
    if (node->valueLength == 0) return FALSE;
    *buffer = const_cast<std::uint8_t*>(b + node->valueAt);
    *len = static_cast<UINT>(node->valueLength);
    return TRUE;
}

}  // namespace quorvel::shell

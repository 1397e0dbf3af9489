// Module resources: qres packs, adds, lists and extracts them; EngFindResource
// finds them in a library built with quorvel_add_resources; damaged files
// and sections give nothing, and nothing is read outside them.
#include <quorvel/core/codepage.h>
#include <quorvel/gdi/engine.h>
#include <quorvel/gdi/resources.h>

#include "gdi_fixture.h"

#include <cstring>
#include <functional>

using namespace quorvel::gdi;
using gdi_test::Folder;

namespace {

const std::string kQres = QRES_PATH;
const std::string kRestest = RESTEST_PATH;
const std::string kData = RESDATA_DIR;

std::u16string Wide(const std::string& s) { return quorvel::codepage::Utf8ToUtf16(s); }

// A resource of a file as the engine finds it; nullopt when it finds none.
std::optional<std::string> Find(const std::string& file, int type, int id, DWORD* error = nullptr)
{
    // The handle stays open only for this call, so the resource's bytes are copied into a string
    // before the module is freed. The load is an expectation of its own: a file that gives no
    // module fails the test here, rather than passing as one without the resource.
    HANDLE m = EngLoadModule(Wide(file).c_str());
    EXPECT_NE(m, nullptr) << file;
    if (!m) return std::nullopt;
    ULONG size = 0;
    // Cleared first so that the code read after the lookup comes from the lookup, not from an
    // earlier call. It is read before EngFreeModule, which could set another.
    SetLastError(0);
    // The engine takes the id before the type, the reverse of this helper's own parameters.
    const void* p = EngFindResource(m, id, type, &size);
    if (error) *error = GetLastError();
    std::optional<std::string> out;
    // A null pointer alone means not found; a resource of size zero with a non-null pointer would
    // come back as an empty string, not nullopt.
    if (p) out = std::string(static_cast<const char*>(p), size);
    EngFreeModule(m);
    return out;
}

// Copies the bytes out instead of casting the pointer, since a file offset need not be aligned for
// T. Nothing checks the range: the caller keeps at + sizeof(T) within the string.
template <class T>
T At(const std::string& s, size_t at)
{
    T v;
    std::memcpy(&v, s.data() + at, sizeof v);
    return v;
}

// The counterpart of At, with the same duty to stay in range. Callers spell out T because it sets
// how many bytes are overwritten: a plain 0 for a 16-bit field would otherwise be written as an
// int, over the field after it.
template <class T>
void Put(std::string* s, size_t at, T v)
{
    std::memcpy(s->data() + at, &v, sizeof v);
}

// Where the section's bytes lie in the library's file.
size_t SectionAt(const std::string& image)
{
    const BYTE* section = nullptr;
    size_t size = 0;
    std::string why;
    EXPECT_TRUE(FindResourceSection(reinterpret_cast<const BYTE*>(image.data()), image.size(), &section, &size, &why))
        << why;
    // The section pointer points into the image itself, so the difference is a file offset, which
    // the damage cases can patch in a copy of the same bytes.
    return size_t(section - reinterpret_cast<const BYTE*>(image.data()));
}

}  // namespace

// The library the build gave its resources: each (type, id) found, the lowest
// language first, the blobs 8-aligned; none for what it lacks.
TEST(GdiResources, EngFindResourceFindsTheBuildsResources)
{
    const std::string alpha = gdi_test::ReadText(kData + "/alpha.txt");
    const std::string beta = gdi_test::ReadText(kData + "/beta.txt");
    const std::string gamma = gdi_test::ReadText(kData + "/gamma.bin");
    EXPECT_EQ(Find(kRestest, 258, 1), alpha);
    EXPECT_EQ(Find(kRestest, 258, 2), gamma);  // 1033 before 1036
    EXPECT_EQ(Find(kRestest, 6, 40), beta);
    DWORD error = 0;
    EXPECT_FALSE(Find(kRestest, 258, 3, &error));
    EXPECT_EQ(error, DWORD(ERROR_RESOURCE_NAME_NOT_FOUND));
    // An absent type, a negative type and an id too big for 16 bits. Cut to 16 bits, 70000 would
    // become 4464, so the numbers must not wrap round to some other resource.
    EXPECT_FALSE(Find(kRestest, 259, 1));
    EXPECT_FALSE(Find(kRestest, -1, 1));
    EXPECT_FALSE(Find(kRestest, 258, 70000));

    HANDLE m = EngLoadModule(Wide(kRestest).c_str());
    ULONG size = 0;
    // Called directly because Find hands back a copy, whose address says nothing about the
    // alignment of the mapped blob.
    const void* p = EngFindResource(m, 2, 258, &size);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % kResourceAlignment, 0u);
    EngFreeModule(m);
    // The address of a local is no module handle. It must give a different error from a missing
    // resource, so callers can tell the two apart.
    int foreign = 0;
    SetLastError(0);
    EXPECT_EQ(EngFindResource(&foreign, 1, 258, &size), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

// pack, add-section, list and extract round-trip three blobs; a second
// add-section replaces the section; bad arguments change nothing.
TEST(GdiResources, QresRoundTrip)
{
    Folder f;
    gdi_test::WriteText(f / "one.txt", "one");
    // The length is given because the first byte is a NUL, which would end the literal at once.
    // The octal \10 is the ninth byte, value 8.
    gdi_test::WriteText(f / "two.bin", std::string("\0\1\2\3\4\5\6\7\10", 9));
    gdi_test::WriteText(f / "three.txt", std::string(1000, 't'));
    std::filesystem::copy_file(kRestest, f / "lib.so");
    auto run = [&](std::vector<std::string> args) {
        args.insert(args.begin(), kQres);
        return gdi_test::Run(f, args);
    };
    // Type 300 is packed first on purpose: the listing below expects type 7 ahead of it, so the
    // order comes from the numbers and not from the arguments.
    gdi_test::Ran r = run({"pack", f / "res.bin", "300:9:0=" + (f / "three.txt"), "7:1:1033=" + (f / "one.txt"),
                           "7:2:1033=" + (f / "two.bin")});
    ASSERT_EQ(r.code, 0) << r.err;
    r = run({"add-section", f / "lib.so", f / "res.bin"});
    ASSERT_EQ(r.code, 0) << r.err;
    // The copied library already had the build's resources; a count of 3 shows that they were
    // replaced, not merged with the new ones.
    EXPECT_EQ(r.out, (f / "lib.so") + ": 3 resource(s)\n");
    r = run({"list", f / "lib.so"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out,
              "type 7 id 1 language 1033 size 3\n"
              "type 7 id 2 language 1033 size 9\n"
              "type 300 id 9 language 0 size 1000\n"
              "3 resource(s)\n");
    for (const auto& [type, id, file] : std::vector<std::tuple<std::string, std::string, std::string>>{
             {"7", "1", "one.txt"}, {"7", "2", "two.bin"}, {"300", "9", "three.txt"}}) {
        r = run({"extract", f / "lib.so", type, id, f / "out.bin"});
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(gdi_test::ReadText(f / "out.bin"), gdi_test::ReadText(f / file));
        EXPECT_EQ(Find(f / "lib.so", std::stoi(type), std::stoi(id)), gdi_test::ReadText(f / file));
    }
    // The library still loads and works with its new section.
    EXPECT_EQ(Find(f / "lib.so", 258, 1), std::nullopt);

    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    // A bare 12-byte header: the magic, a little-endian 2 where the version lies, and a count of
    // zero. The explicit length keeps the NULs.
    gdi_test::WriteText(f / "bad.res", std::string("QRES\2\0\0\0\0\0\0\0", 12));
    const Case cases[] = {
        {{"pack", f / "x.bin", "7:1=" + (f / "one.txt")}, "TYPE:ID:LANG=FILE"},
        {{"pack", f / "x.bin", "7:1:70000=" + (f / "one.txt")}, "up to 65535"},
        {{"pack", f / "x.bin", "7:1:0=" + (f / "none.txt")}, "cannot read"},
        {{"pack", f / "x.bin", "7:1:0=" + (f / "one.txt"), "7:1:0=" + (f / "two.bin")}, "given twice"},
        {{"add-section", f / "lib.so", f / "bad.res"}, "version"},
        {{"add-section", f / "one.txt", f / "res.bin"}, "not an ELF file"},
        {{"extract", f / "lib.so", "7", "3", f / "x.bin"}, "has no resource 7:3"},
        {{"list", f / "one.txt"}, "not an ELF file"},
        {{"frobnicate"}, "unknown command"},
    };
    // All the cases share the output name x.bin, so a file left by one refused command would also
    // fail the cases after it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        r = run(c.args);
        EXPECT_EQ(r.code, 2);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(f / "x.bin"));
    }
    // The refused add-section with bad.res named this same library, so its earlier blob must still
    // be there.
    EXPECT_EQ(Find(f / "lib.so", 7, 2), gdi_test::ReadText(f / "two.bin"));
}

// Damaged files and sections: nothing found, the reason named, no byte read
// outside the file (the sanitizers watch).
TEST(GdiResources, DamagedSectionsGiveNothing)
{
    Folder f;
    const std::string good = gdi_test::ReadText(kRestest);
    const size_t sec = SectionAt(good);
    // Offsets in the ELF64 header: 0x28 holds the section table's file offset, 0x3A the size of
    // one section header, 0x3C their count and 0x3E the index of the section that holds the names.
    const std::uint64_t shoff = At<std::uint64_t>(good, 0x28);
    const WORD shnum = At<WORD>(good, 0x3C);
    struct Case {
        const char* name;
        std::function<void(std::string&)> damage;
        const char* reason;
    };
    // The section has a 12-byte header with the count at 8, then 16-byte entries with the blob's
    // offset at 8 and its size at 12. So sec + 12 + 8 is the first entry's offset, and the second
    // entry starts at sec + 28. The size 0xFFFFFFF0 also tests for overflow: added to an offset of
    // 0x100 in 32 bits it would wrap to 0xF0 and seem to fit.
    const Case cases[] = {
        {"an entry's offset past the section", [&](std::string& s) { Put<ULONG>(&s, sec + 12 + 8, 1u << 30); },
         "lies outside the section's blobs"},
        {"an entry's size past the file", [&](std::string& s) { Put<ULONG>(&s, sec + 12 + 12, 0xFFFFFFF0u); },
         "lies outside the section's blobs"},
        {"an offset off the alignment",
         [&](std::string& s) { Put<ULONG>(&s, sec + 12 + 8, At<ULONG>(s, sec + 12 + 8) + 1); },
         "lies outside the section's blobs"},
        {"an offset into the entries", [&](std::string& s) { Put<ULONG>(&s, sec + 12 + 8, 16); },
         "lies outside the section's blobs"},
        {"entries out of order",
         [&](std::string& s) {
             // Swaps the first two entries whole, so each still describes a valid blob and only
             // the order is wrong.
             std::string first = s.substr(sec + 12, 16);
             s.replace(sec + 12, 16, s.substr(sec + 28, 16));
             s.replace(sec + 28, 16, first);
         },
         "out of order"},
        {"a count past the section", [&](std::string& s) { Put<ULONG>(&s, sec + 8, 100000); }, "do not fit"},
        {"another magic", [&](std::string& s) { s[sec] = 'X'; }, "QRES"},
        {"the section table cut off", [&](std::string& s) { s.resize(size_t(shoff) + 64 * (shnum / 2)); },
         "section table lies outside"},
        {"the section table past the file",
         [&](std::string& s) { Put<std::uint64_t>(&s, 0x28, std::uint64_t(1) << 62); }, "section table lies outside"},
        {"no section table", [&](std::string& s) { Put<WORD>(&s, 0x3C, 0); }, "no section table"},
        {"a small entry size", [&](std::string& s) { Put<WORD>(&s, 0x3A, 40); }, "section table lies outside"},
        {"the names' index outside", [&](std::string& s) { Put<WORD>(&s, 0x3E, shnum); }, "names' index"},
        {"the names past the file",
         [&](std::string& s) {
             // Section headers are 64 bytes, with the file offset at 24 and the size at 32. The
             // names now start two bytes before the end of the file, so the start is valid and
             // only start plus size goes past it.
             const size_t names = size_t(shoff) + 64 * At<WORD>(s, 0x3E);
             Put<std::uint64_t>(&s, names + 24, std::uint64_t(s.size()) - 2);
         },
         "section names lie outside"},
        {"the section past the file",
         [&](std::string& s) {
             // The resource section's header is found by its file offset, and only its size is
             // changed, so the start still lies in the file.
             for (WORD i = 0; i < shnum; ++i) {
                 const size_t h = size_t(shoff) + 64 * i;
                 if (At<std::uint64_t>(s, h + 24) == sec) Put<std::uint64_t>(&s, h + 32, std::uint64_t(1) << 40);
             }
         },
         "resource section lies outside"},
        {"32-bit class", [](std::string& s) { s[4] = 1; }, "ELF64"},
        {"not ELF", [](std::string& s) { s[1] = 'X'; }, "not an ELF file"},
        {"cut to the header", [](std::string& s) { s.resize(40); }, "not an ELF file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case damages a fresh copy, so the offsets taken from the good file hold and damage
        // does not add up.
        std::string bytes = good;
        c.damage(bytes);
        gdi_test::WriteText(f / "damaged.so", bytes);
        DWORD error = 0;
        // Find also expects a module handle, so even a file that is not ELF must load here; the
        // damage shows only as a resource not found.
        EXPECT_FALSE(Find(f / "damaged.so", 258, 1, &error));
        EXPECT_EQ(error, DWORD(ERROR_RESOURCE_NAME_NOT_FOUND));
        // The same reader, on exactly the file's bytes, says why.
        std::vector<BYTE> exact(bytes.begin(), bytes.end());
        const BYTE* section = nullptr;
        size_t size = 0;
        std::vector<ResourceEntry> entries;
        std::string why;
        // Damage to the ELF structure may stop this first step, while damage inside the section
        // may show only when its entries are read. Either way the reason ends up in the same
        // string, checked below.
        const bool found = FindResourceSection(exact.data(), exact.size(), &section, &size, &why);
        if (found) {
            EXPECT_FALSE(ReadResources(section, size, &entries, &why));
        }
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    }
}

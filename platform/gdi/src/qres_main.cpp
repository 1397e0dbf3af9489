// qres: module resources in a shared library's ".winres" section.
//   qres pack OUT TYPE:ID:LANG=FILE...       the section's bytes from blobs
//   qres add-section [--objcopy PATH] LIB RESFILE
//                                            puts RESFILE into LIB (binutils' objcopy), replacing one there
//   qres list LIB                            the entries of LIB's section
//   qres extract LIB TYPE ID OUT             the blob EngFindResource would give
// Exit 0 done; 1 an output (or standard output) that cannot be written, a failed
// objcopy; 2 bad input (a file that cannot be read or is no library or section,
// wrong arguments), nothing written.
#include <quorvel/core/wholefile.h>
#include <quorvel/gdi/resources.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;
using namespace quorvel::gdi;

namespace {

constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kBadInput = 2;
constexpr size_t kMaxFileBytes = size_t(1) << 30;

const char kUsage[] =
    "usage: qres pack OUT TYPE:ID:LANG=FILE...\n"
    "       qres add-section [--objcopy PATH] LIB RESFILE\n"
    "       qres list LIB\n"
    "       qres extract LIB TYPE ID OUT\n";

int Bad(const std::string& why)
{
    std::cerr << "qres: " << why << "\n";
    return kBadInput;
}

// A whole file through the platform's reader; nullopt with *error "cannot read PATH: CAUSE".
std::optional<std::string> ReadFile(const std::string& path, std::string* error)
{
    auto bytes = quorvel::file::ReadHostFile(path, error, kMaxFileBytes);
    if (!bytes) *error = "cannot read " + *error;
    return bytes;
}

// An output whole through the platform's writer, the old file kept when it cannot be written.
int Write(const std::string& path, std::string_view bytes)
{
    std::string error;
    if (quorvel::file::WriteHostFile(path, bytes, &error)) return kOk;
    std::cerr << "qres: cannot write " << error << "\n";
    return kFailed;
}

bool Word(const std::string& s, WORD* out)
{
    if (s.empty() || s.size() > 5) return false;
    unsigned long v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + unsigned(c - '0');
    }
    if (v > 0xFFFF) return false;
    *out = WORD(v);
    return true;
}

// The entries of a library's section; false with the reason.
bool Entries(const std::string& lib, std::string* image, const BYTE** section, size_t* size,
             std::vector<ResourceEntry>* entries, std::string* why)
{
    auto bytes = ReadFile(lib, why);
    if (!bytes) return false;
    *image = std::move(*bytes);
    const auto* base = reinterpret_cast<const BYTE*>(image->data());
    if (!FindResourceSection(base, image->size(), section, size, why)) {
        *why = lib + ": " + *why;
        return false;
    }
    if (!ReadResources(*section, *size, entries, why)) {
        *why = lib + ": " + *why;
        return false;
    }
    return true;
}

int Pack(int argc, char** argv)
{
    if (argc < 4) return Bad(kUsage);
    std::vector<ResourceBlob> blobs;
    for (int i = 3; i < argc; ++i) {
        const std::string spec = argv[i];
        const size_t c1 = spec.find(':'), c2 = spec.find(':', c1 == std::string::npos ? 0 : c1 + 1);
        const size_t eq = spec.find('=');
        ResourceBlob b;
        if (c1 == std::string::npos || c2 == std::string::npos || eq == std::string::npos || eq < c2 ||
            !Word(spec.substr(0, c1), &b.type) || !Word(spec.substr(c1 + 1, c2 - c1 - 1), &b.id) ||
            !Word(spec.substr(c2 + 1, eq - c2 - 1), &b.language))
            return Bad("a resource is TYPE:ID:LANG=FILE with numbers up to 65535: " + spec);
        std::string why;
        auto bytes = ReadFile(spec.substr(eq + 1), &why);
        if (!bytes) return Bad(why);
        b.bytes = std::move(*bytes);
        blobs.push_back(std::move(b));
    }
    std::string section, why;
    if (!PackResources(std::move(blobs), &section, &why)) return Bad(why);
    return Write(argv[2], section);
}

// Runs a program with arguments (no shell); its exit code, or -1.
int Spawn(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    const bool searched = args[0].find('/') == std::string::npos;
    const int r = searched ? posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ)
                           : posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
    if (r != 0) return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A path objcopy will not take for an option.
std::string Operand(const std::string& path) { return !path.empty() && path[0] == '-' ? "./" + path : path; }

int AddSection(int argc, char** argv)
{
    std::string objcopy = "objcopy";
    int i = 2;
    if (i + 1 < argc && std::string(argv[i]) == "--objcopy") {
        objcopy = argv[i + 1];
        i += 2;
    }
    if (argc - i != 2) return Bad(kUsage);
    const std::string lib = argv[i], resfile = argv[i + 1];
    std::string why;
    auto res = ReadFile(resfile, &why);
    if (!res) return Bad(why);
    std::vector<ResourceEntry> entries;
    if (!ReadResources(reinterpret_cast<const BYTE*>(res->data()), res->size(), &entries, &why))
        return Bad(resfile + ": " + why);
    // objcopy replaces the library by a file of its own: only a plain file is one to replace.
    struct stat st {};
    if (::stat(lib.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
        return Bad(lib + ": not a plain file to change");
    auto image = ReadFile(lib, &why);
    if (!image) return Bad(why);
    const BYTE* section = nullptr;
    size_t size = 0;
    const bool had =
        FindResourceSection(reinterpret_cast<const BYTE*>(image->data()), image->size(), &section, &size, &why);
    if (!had && why.find("no " + std::string(kResourceSection)) == std::string::npos) return Bad(lib + ": " + why);
    std::vector<std::string> args = {objcopy};
    if (had) args.insert(args.end(), {"--remove-section", kResourceSection});
    args.insert(args.end(), {"--add-section", std::string(kResourceSection) + "=" + Operand(resfile),
                             "--set-section-alignment", std::string(kResourceSection) + "=8", Operand(lib)});
    if (const int rc = Spawn(args); rc != 0) {
        std::cerr << "qres: " << lib << ": " << objcopy << " failed (" << rc << "), the library is as it was\n";
        return kFailed;
    }
    // What the engine will read back, at an offset the blobs' alignment holds in.
    std::string back;
    std::vector<ResourceEntry> got;
    if (!Entries(lib, &back, &section, &size, &got, &why)) {
        std::cerr << "qres: " << why << "\n";
        return kFailed;
    }
    if ((section - reinterpret_cast<const BYTE*>(back.data())) % kResourceAlignment != 0) {
        // objcopy 2.40 leaves a section it adds unaligned in the same run; a
        // second run aligns it.
        const int rc = Spawn({objcopy, "--set-section-alignment", std::string(kResourceSection) + "=8", Operand(lib)});
        if (rc != 0 || !Entries(lib, &back, &section, &size, &got, &why)) {
            std::cerr << "qres: " << objcopy << " could not align the section (" << rc << ") " << why << "\n";
            return kFailed;
        }
    }
    if (size != res->size() || std::memcmp(section, res->data(), size) != 0 ||
        (section - reinterpret_cast<const BYTE*>(back.data())) % kResourceAlignment != 0) {
        std::cerr << "qres: " << lib << ": the section does not read back as " << resfile << "\n";
        return kFailed;
    }
    std::cout << lib << ": " << got.size() << " resource(s)\n";
    return kOk;
}

int List(int argc, char** argv)
{
    if (argc != 3) return Bad(kUsage);
    std::string image, why;
    const BYTE* section = nullptr;
    size_t size = 0;
    std::vector<ResourceEntry> entries;
    if (!Entries(argv[2], &image, &section, &size, &entries, &why)) return Bad(why);
    for (const ResourceEntry& e : entries)
        std::cout << "type " << e.type << " id " << e.id << " language " << e.language << " size " << e.size << "\n";
    std::cout << entries.size() << " resource(s)\n";
    return kOk;
}

int Extract(int argc, char** argv)
{
    if (argc != 6) return Bad(kUsage);
    WORD type, id;
    if (!Word(argv[3], &type) || !Word(argv[4], &id)) return Bad("TYPE and ID are numbers up to 65535");
    std::string image, why;
    const BYTE* section = nullptr;
    size_t size = 0;
    std::vector<ResourceEntry> entries;
    if (!Entries(argv[2], &image, &section, &size, &entries, &why)) return Bad(why);
    const ResourceEntry* e = FindResourceEntry(entries, type, id);
    if (!e) return Bad(std::string(argv[2]) + " has no resource " + argv[3] + ":" + argv[4]);
    if (const int rc = Write(argv[5], std::string(reinterpret_cast<const char*>(section + e->offset), e->size)); rc)
        return rc;
    std::cout << "language " << e->language << ", " << e->size << " bytes\n";
    return kOk;
}

int Dispatch(int argc, char** argv)
{
    if (argc < 2) return Bad(kUsage);
    const std::string command = argv[1];
    if (command == "pack") return Pack(argc, argv);
    if (command == "add-section") return AddSection(argc, argv);
    if (command == "list") return List(argc, argv);
    if (command == "extract") return Extract(argc, argv);
    return Bad("unknown command " + command + "\n" + kUsage);
}

}  // namespace

int main(int argc, char** argv) { return quorvel::file::FinishStandardOutput("qres", Dispatch(argc, argv)); }

// The device-list document: the device map, the servers found without an IP
// address, the families refreshed in this run, and the .psl file.
#pragma once

#include "quorvel/admin/model/tftp_address.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::admin {

// The framework archive's byte stream, in one direction. Readers are bounded
// by the bytes left and answer false rather than read past the end.
class DocArchive {
public:
    // An archive to write into, or one over bytes to read.
    static DocArchive ForStoring() { return DocArchive(true, {}); }
    static DocArchive ForLoading(std::vector<std::uint8_t> bytes) { return DocArchive(false, std::move(bytes)); }

    // The direction, the bytes written, and what is left to read.
    bool IsStoring() const { return storing_; }
    const std::vector<std::uint8_t>& Bytes() const { return bytes_; }
    std::size_t Remaining() const { return bytes_.size() - pos_; }

    // Little-endian 32-bit numbers and the framework's counted texts.
    void WriteInt32(std::int32_t value);
    // Length byte below 255, else FF and a u16 below 0xFFFE, else FF FF FF and a u32.
    void WriteText(std::string_view text);
    bool ReadInt32(std::int32_t* value);
    bool ReadText(std::string* text);

private:
    DocArchive(bool storing, std::vector<std::uint8_t> bytes) : storing_(storing), bytes_(std::move(bytes)) {}
    bool ReadBytes(void* out, std::size_t n);

    bool storing_;
    std::vector<std::uint8_t> bytes_;
    std::size_t pos_ = 0;
};

// A server found without an IP address: its MAC text, and three numbers the list file
// keeps for it (0 from a search).
struct UnconfiguredServer {
    std::string macAddress;
    std::int32_t first = 0;
    std::int32_t second = 0;
    std::int32_t third = 0;
};

// The device list document of the main window.
class TelvarDoc {
public:
    // The list file's texts: the open dialog's filter, extension, file type, default name,
    // and the message of a file that will not read.
    static constexpr const char* kFilter = "Print Server List  (*.psl)";
    static constexpr const char* kExtension = ".psl";
    static constexpr const char* kFileType = "Print.Server.List";
    static constexpr const char* kDefaultName = "pservers";
    static constexpr const char* kBadFormat = "Unexpected file format.";
    static constexpr const char* kFailedToOpen = "Failed to open document.";

    TelvarDoc() = default;
    virtual ~TelvarDoc();
    TelvarDoc(const TelvarDoc&) = delete;
    TelvarDoc& operator=(const TelvarDoc&) = delete;

    // The devices by address, the unconfigured servers, and the families refreshed this run.
    TftpAddressMap& Devices() { return devices_; }
    const TftpAddressMap& Devices() const { return devices_; }
    // Keyed by MAC text, compared byte by byte.
    std::map<std::string, UnconfiguredServer>& Unconfigured() { return unconfigured_; }
    const std::map<std::string, UnconfiguredServer>& Unconfigured() const { return unconfigured_; }
    std::set<std::int32_t>& RefreshedFamilies() { return refreshed_; }

    // Whether the document changed since its last open or save.
    bool IsModified() const { return modified_; }
    void SetModifiedFlag(bool modified = true) { modified_ = modified; }

    // False, and the set unchanged, when an entry with that MAC text is there.
    bool AddUnconfiguredServer(const UnconfiguredServer& entry);
    virtual void DeleteContents();

    // Writes or reads the list. A read that finds anything unexpected leaves
    // the document empty, says so once, and answers false.
    bool Serialize(DocArchive& archive);

    // Whole files on the host. An open that cannot read the file (missing, a
    // folder, a failed read) or finds no list in it says so in one box naming
    // the file and the cause, and answers false. A save replaces the list with
    // the platform's atomic save (the old file's mode kept), so a failed save
    // leaves the old list as it was; it shows the framework's save message,
    // naming the cause, and answers false with the last error set.
    bool OnOpenDocument(const std::filesystem::path& path);
    bool OnSaveDocument(const std::filesystem::path& path);

private:
    bool Load(DocArchive& archive);
    void Store(DocArchive& archive) const;

    // What was wrong with the list read last, and the file it came from (none for an archive alone).
    std::string reason_;
    std::string loading_;
    TftpAddressMap devices_;
    std::map<std::string, UnconfiguredServer> unconfigured_;
    std::set<std::int32_t> refreshed_;
    bool modified_ = false;
};

}  // namespace quorvel::admin

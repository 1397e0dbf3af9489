// Firmware files cut into ready-made TFTP DATA packets, and the write request.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::admin {

// The common base of the TFTP pieces.
class Tftp {
public:
    virtual ~Tftp() = default;
};

// A firmware file as the TFTP DATA packets of a push.
class TftpFile : public Tftp {
public:
    // A DATA packet's most bytes.
    static constexpr std::size_t kPacketSize = 516;
    // 65535 blocks of 512 bytes: one more byte and the block number wraps.
    static constexpr std::uint64_t kMaxLength = 65535ull * 512;

    TftpFile() = default;

    // What Load answers.
    enum : int { kNotLoaded = 0, kLoaded = 1 };

    // Checks the file against the first selected device (its printer type and
    // hardware type) and builds the packet image. kind: in and out. kLoaded or kNotLoaded.
    int Load(const std::filesystem::path& path, std::string printerType, int hardwareType, int* kind);

    // Block n (1..block count): its packet and length.
    bool GetBlock(std::uint16_t n, const std::uint8_t** packet, int* length) const;

    // The blocks, the last packet's length, the file's hardware type and name.
    int GetBlockCount() const { return blockCount_; }
    int GetLastPacketLength() const { return lastLength_; }
    int GetHardwareType() const { return hardwareType_; }
    const std::string& GetName() const { return name_; }

private:
    void Drop();
    bool Build(const std::filesystem::path& path, std::uint64_t length);

    std::vector<std::uint8_t> image_;
    int blockCount_ = 0;
    int lastLength_ = 0;
    int hardwareType_ = 0;
    std::string name_;
};

// The write request that opens a push.
class TftpWriteRequest : public Tftp {
public:
    // 00 02, the name, 00, "octet", 00.
    void Build(std::string_view fileName);
    bool Get(const std::uint8_t** bytes, int* length) const;

private:
    std::vector<std::uint8_t> bytes_;
};

}  // namespace quorvel::admin

// Command-protocol replies: every parser and the legacy status reply, on replies of 0 to 600
// bytes that lie over a buffer of older data. A parser must not read past what arrived, so
// the same reply over two different older buffers must leave the same model.

#include "quorvel/admin/model/spx/command_print_server.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

using quorvel::admin::CommandPrintServer;

namespace {

CommandPrintServer Start()
{
    CommandPrintServer m;
    for (auto* f : {&m.psTCPIPSupported, &m.psEmailSupported, &m.psBanyanSupported, &m.psNetwareSupported,
                    &m.psNetBEUISupported, &m.psNDSSupported, &m.NodeNameSettable, &m.Pop3TimeoutSupported})
        f->Set(true);
    m.SetServiceCount(2);
    m.Services[1].psServiceProtocolNetware.Set(true);
    m.GetCurrentService() = 1;
    return m;
}

bool Same(const CommandPrintServer& a, const CommandPrintServer& b)
{
    if (!a.IsSameConfiguration(b) || !b.IsSameConfiguration(a)) return false;
    if (a.GetServiceCount() != b.GetServiceCount() || a.GetPortCount() != b.GetPortCount() ||
        a.GetServiceStringCount() != b.GetServiceStringCount() || a.ServicesDone != b.ServicesDone ||
        a.PortsDone != b.PortsDone || a.ServiceStringNumber != b.ServiceStringNumber ||
        a.VinesNameCursor != b.VinesNameCursor || a.GetSupportedMask() != b.GetSupportedMask() ||
        a.psSerialNumber.Get() != b.psSerialNumber.Get() || a.FirmwareVersion != b.FirmwareVersion)
        return false;
    for (int i = 0; i < CommandPrintServer::kMaxPorts; ++i)
        if (a.PortNames[i] != b.PortNames[i] || a.PortStatus[i] != b.PortStatus[i]) return false;
    for (int i = 0; i < CommandPrintServer::kMaxServiceStrings; ++i)
        if (a.ServiceStrings[i] != b.ServiceStrings[i]) return false;
    for (int i = 0; i < CommandPrintServer::kMaxServices; ++i) {
        const auto& s = a.Services[i];
        const auto& t = b.Services[i];
        if (s.NetwareServers != t.NetwareServers || s.psServiceVines.Get() != t.psServiceVines.Get() ||
            s.psServiceNDSTree.Get() != t.psServiceNDSTree.Get() ||
            s.psServiceNDSContext.Get() != t.psServiceNDSContext.Get() ||
            s.psServiceNetwareServerMode.Get() != t.psServiceNetwareServerMode.Get())
            return false;
    }
    return true;
}

}  // namespace

// Input: chunks of [operation][count high][count low][reply bytes]; operation 0 is the
// status reply. The bytes after the last chunk's reply are the older data.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    CommandPrintServer a = Start();
    CommandPrintServer b = Start();
    CommandPrintServer exact = Start();
    std::vector<std::uint8_t> older(CommandPrintServer::kBufferSize, 0);
    std::vector<std::uint8_t> other(CommandPrintServer::kBufferSize, 0xA5);

    // The older data: the input itself, over and over, and then each earlier reply.
    for (std::size_t i = 0; size && i < older.size(); ++i) older[i] = data[i % size];

    std::size_t pos = 0;
    for (int chunk = 0; chunk < 40 && pos + 3 <= size; ++chunk) {
        const int op = data[pos] % (CommandPrintServer::kLastReadOp + 1);
        const int wanted = ((data[pos + 1] << 8) | data[pos + 2]) % 601;
        pos += 3;
        const int count = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(wanted), size - pos));
        std::memcpy(older.data(), data + pos, static_cast<std::size_t>(count));
        std::memcpy(other.data(), data + pos, static_cast<std::size_t>(count));
        auto tight = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(count) + 1);
        std::memcpy(tight.get(), data + pos, static_cast<std::size_t>(count));
        pos += static_cast<std::size_t>(count);

        bool ra, rb, re;
        if (op == 0) {
            ra = a.ParseStatus(older.data(), count, data[0] & 1 ? 6 : 21, 1);
            rb = b.ParseStatus(other.data(), count, data[0] & 1 ? 6 : 21, 1);
            re = exact.ParseStatus(tight.get(), count, data[0] & 1 ? 6 : 21, 1);
        } else if (op == CommandPrintServer::kOpLogin) {
            bool la = false, lb = false;
            ra = CommandPrintServer::ParseLogin(older.data(), count, la);
            rb = CommandPrintServer::ParseLogin(other.data(), count, lb);
            re = ra;
            if (la != lb) std::abort();
        } else {
            ra = a.ParseReply(op, older.data(), count);
            rb = b.ParseReply(op, other.data(), count);
            re = exact.ParseReply(op, tight.get(), count);
        }
        if (ra != rb || ra != re || !Same(a, b) || !Same(a, exact)) std::abort();
    }

    // Requests built from whatever the replies left must stay inside the buffer.
    std::vector<std::uint8_t> request(CommandPrintServer::kBufferSize);
    for (int w = CommandPrintServer::kFirstReadOp; w <= CommandPrintServer::kLastWriteOp; ++w) {
        int length = 0;
        if (exact.BuildRequest(w, request.data(), length, b) &&
            (length <= 0 || length > CommandPrintServer::kBufferSize))
            std::abort();
    }
    return 0;
}

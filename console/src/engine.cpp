// Blocking SNMPv1 exchanges with the console target or another address, with
// the fixed retry schedule, the retry prompt and the rings of prepared datagrams.
#include "quorvel/console/snmp.h"

#include "quorvel/core/clock.h"
#include "quorvel/console/services.h"
#include "quorvel/console/settings.h"
#include "quorvel/console/socket.h"
#include "quorvel/console/target.h"

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>

namespace quorvel::console {

void SetRetryPromptOpen(bool open);

namespace {

std::mutex g_state;
std::int32_t g_counter = 200;
bool g_quiet = false;
bool g_successUdp = false, g_successIpx = false, g_successUdpAt = false, g_successIpxAt = false;
std::atomic<bool> g_lastOversize{false};

std::uint8_t g_valueBytes[kSnmpValueBuffer];
SnmpOctets g_value{0, kSnmpValueBuffer, g_valueBytes};

constexpr int kRingSlots = 6;
struct Ring {
    std::uint8_t slots[kRingSlots][kSnmpMaxSend] = {};
    int lengths[kRingSlots] = {};
    std::int32_t ids[kRingSlots] = {};
    int preparing = 0;
    int size = 0;
    int position = 0;
    bool reset = false;
};
Ring g_rings[2];

std::int32_t TakeId()
{
    std::lock_guard<std::mutex> g(g_state);
    return g_counter++;
}

std::int32_t StepId()
{
    std::lock_guard<std::mutex> g(g_state);
    return ++g_counter;
}

// A destination over either transport.
struct Destination {
    bool ipx = false;
    sockaddr_in udp{};
    IpxAddress node;
};

bool ParseIpv4(const std::string& text, Destination& d)
{
    d.ipx = false;
    d.udp.sin_family = AF_INET;
    d.udp.sin_port = htons(161);
    return inet_pton(AF_INET, text.c_str(), &d.udp.sin_addr) == 1;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Network and node from the 20 hex digits of the IPX text, colon left out.
bool ParseIpx(const std::string& text, Destination& d)
{
    d.ipx = true;
    std::string digits;
    for (char c : text)
        if (c != ':') digits += c;
    if (digits.size() != 20) return false;
    std::uint8_t bytes[10];
    for (int i = 0; i < 10; ++i) {
        int hi = HexDigit(digits[2 * i]), lo = HexDigit(digits[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        bytes[i] = static_cast<std::uint8_t>(hi * 16 + lo);
    }
    std::memcpy(d.node.network, bytes, 4);
    std::memcpy(d.node.node, bytes + 4, 6);
    d.node.socket = 0x900F;
    return true;
}

bool SameSource(const Destination& d, const sockaddr_in& from)
{
    return from.sin_addr.s_addr == d.udp.sin_addr.s_addr && from.sin_port == d.udp.sin_port;
}

bool SameSource(const Destination& d, const IpxAddress& from)
{
    if (std::memcmp(from.node, d.node.node, 6) != 0 || from.socket != d.node.socket) return false;
    static const std::uint8_t zero[4] = {};
    if (std::memcmp(from.network, zero, 4) == 0 || std::memcmp(d.node.network, zero, 4) == 0) return true;
    return std::memcmp(from.network, d.node.network, 4) == 0;
}

// One open socket of either kind.
class Channel {
public:
    // 0, or 5 after the IPX set-up messages.
    int Open(const Destination& d)
    {
        dest_ = d;
        if (!d.ipx) {
            try {
                udp_.Create(SOCK_DGRAM);
            } catch (const CBlockingSocketException&) {
                return 5;
            }
            return 0;
        }
        if (!ipx_.Create(1000)) {
            ShowMessage("Could not create SNMP socket.", kMbOk);
            return 5;
        }
        if (!ipx_.Bind()) {
            ipx_.Close();
            ShowMessage("Could not bind SNMP socket.", kMbOk);
            return 5;
        }
        return 0;
    }
    void Close()
    {
        try {
            udp_.Close();
        } catch (const CBlockingSocketException&) {
        }
        ipx_.Close();
    }
    bool Send(const std::uint8_t* bytes, int length, double seconds)
    {
        if (dest_.ipx) return ipx_.SendTo(bytes, length, dest_.node, seconds) == length;
        return udp_.Transmit(bytes, length, dest_.udp, seconds) == length;
    }
    // Waits up to `seconds` for a datagram from the destination carrying `id`;
    // others are ignored for the rest of the wait. Returns its length or 0.
    int Receive(std::uint8_t* buffer, int size, double seconds, std::int32_t id)
    {
        using Clock = std::chrono::steady_clock;
        auto deadline = Clock::now() + quorvel::clock::RealDuration(static_cast<std::int64_t>(seconds * 1000));
        double scale = quorvel::clock::Scale();
        while (!IsCancelAll()) {
            auto left = deadline - Clock::now();
            if (left <= Clock::duration::zero()) return 0;
            // Wait in short slices so a cancel-all ends the wait quickly.
            double leftSeconds = std::chrono::duration<double>(left).count() / scale;
            double slice = std::min(leftSeconds, 0.05 / scale);
            int n;
            bool fromDest;
            try {
                if (dest_.ipx) {
                    IpxAddress from;
                    n = ipx_.RecvFrom(buffer, size, from, slice);
                    fromDest = SameSource(dest_, from);
                } else {
                    sockaddr_in from{};
                    n = udp_.ReceiveDatagram(buffer, size, from, slice);
                    fromDest = SameSource(dest_, from);
                }
            } catch (const CBlockingSocketException&) {
                return 0;
            }
            if (n <= 0 || !fromDest) continue;
            if (n > size) return n;  // over-long: taken as the reply, and refused by the decoder
            std::int32_t got;
            if (SnmpPeekRequestId(buffer, n, got) != 0) return n;  // garbled: refused by the decoder
            if (got == id) return n;
        }
        return 0;
    }

private:
    Destination dest_;
    CBlockingSocket udp_;
    IpxDatagramSocket ipx_;
};

// The retry schedule shared by every exchange.
int RunExchange(SnmpRequest& req, const Destination& dest, bool& firstSuccess, bool stopTest)
{
    std::string prompt = LoadConsoleString(61403);
    std::uint8_t out[kSnmpMaxSend];
    int outLength;
    if (SnmpEncode(req, out, sizeof out, outLength)) return 5;
    std::int32_t sentId = req.requestId;
    std::int32_t mode = req.varBindCount > 0 ? req.varBinds[0].integer : 0;
    Channel ch;
    if (int r = ch.Open(dest)) return r;
    std::uint8_t in[kSnmpMaxReceive];
    int got = 0;
    double t = 2;
    for (;;) {
        ch.Send(out, outLength, t);
        got = ch.Receive(in, sizeof in, t, sentId);
        if (got > 0) break;
        if (stopTest && mode == kModeStopFirst) {
            ch.Close();
            return 6;
        }
        req.requestId = StepId();
        t *= 2;
        if (t <= 8) continue;
        bool success;
        {
            std::lock_guard<std::mutex> g(g_state);
            success = firstSuccess;
        }
        if (success) {
            bool quiet;
            {
                std::lock_guard<std::mutex> g(g_state);
                quiet = g_quiet;
            }
            if (quiet) {
                ch.Close();
                return 10;
            }
            // The refresh timer starts nothing while this prompt is open.
            SetRetryPromptOpen(true);
            int answer = ShowMessage(prompt, kMbRetryCancel);
            SetRetryPromptOpen(false);
            if (answer != kIdRetry) {
                ch.Close();
                return 6;
            }
        } else {
            if (mode == kModeSilentFirst) {
                ch.Close();
                return 7;
            }
            if (ShowMessage(prompt, kMbRetryCancel) != kIdRetry) {
                ch.Close();
                return 9;
            }
        }
        t = 2;
    }
    ch.Close();
    g_lastOversize = got > kSnmpMaxReceive;
    if (got > kSnmpMaxReceive) return 5;
    if (SnmpDecode(req, in, got)) return 5;
    if (mode != kModeSilentFirst) {
        std::lock_guard<std::mutex> g(g_state);
        firstSuccess = true;
    }
    return 0;
}

int ExchangeTarget(SnmpRequest& req) { return GetConsoleFamily() == "2" ? SnmpExchangeUdp(req) : SnmpExchangeIpx(req); }

bool IsOctetType(int t) { return t == 4 || t == 64 || t == 68; }

// Copies the reply's value into a holder; 5 when the type or size does not fit.
int TakeValue(const SnmpVarBind& vb, SnmpVar& holder)
{
    std::lock_guard<std::recursive_mutex> g(CPrinterSettings::ModelMutex());
    if (vb.type != holder.type) return 5;
    if (IsOctetType(vb.type)) {
        if (!holder.octets || !vb.octets || vb.octets->length > holder.octets->capacity) return 5;
        if (vb.octets->length) std::memcpy(holder.octets->bytes, vb.octets->bytes, vb.octets->length);
        holder.octets->bytes[vb.octets->length] = 0;
        holder.octets->length = vb.octets->length;
    } else {
        holder.integer = vb.integer;
    }
    return 0;
}

int TakeValues(SnmpRequest& req, SnmpVar* const* holders, int n)
{
    for (int i = 0; i < n && i < req.varBindCount; ++i) {
        int pos = req.varBinds[i].position;
        if (pos < 0 || pos >= n) return 5;
        if (TakeValue(req.varBinds[i], *holders[pos])) return 5;
    }
    return 0;
}

// Names the var-binds from the holders; for a SET also their values.
int FillList(SnmpRequest& req, SnmpVar* const* holders, int n, bool set)
{
    if (SnmpInitRequestList(req, n)) return 5;
    std::lock_guard<std::recursive_mutex> g(CPrinterSettings::ModelMutex());
    for (int i = 0; i < n; ++i) {
        SnmpVarBind& vb = req.varBinds[i];
        vb.name = holders[i]->name;
        vb.position = i;
        if (set) {
            vb.type = holders[i]->type;
            vb.integer = holders[i]->integer;
            vb.octets = holders[i]->octets;
        }
    }
    return 0;
}

int ListRequest(SnmpRequest& req, SnmpVar* const* holders, int n, bool set, bool named)
{
    std::lock_guard<std::recursive_mutex> lock(CPrinterSettings::EngineMutex());
    if (n < 1 || n > kSnmpMaxVarBinds) return 5;
    if (!named && FillList(req, holders, n, set)) return 5;
    req.pduType = set ? 3 : 0;
    req.requestId = TakeId();
    if (int r = ExchangeTarget(req)) return r;
    if (req.errorStatus) return static_cast<int>(req.errorStatus);
    return TakeValues(req, holders, n);
}

}  // namespace

void SnmpInitRequest(SnmpRequest& req) { SnmpInitRequestList(req, 1); }

int SnmpInitRequestList(SnmpRequest& req, int n)
{
    if (n < 0 || n > kSnmpMaxVarBinds) return 5;
    req.version = 0;
    std::string community = GetProfileText("SnmpCommunity", "fernwork");
    if (community.size() > sizeof req.communityBytes) community.resize(sizeof req.communityBytes);
    std::memcpy(req.communityBytes, community.data(), community.size());
    req.community.bytes = req.communityBytes;
    req.community.length = static_cast<std::uint16_t>(community.size());
    req.community.capacity = sizeof req.communityBytes;
    req.pduType = 0;
    req.errorStatus = 0;
    req.errorIndex = 0;
    req.varBindCount = n;
    for (auto& vb : req.varBinds) vb = SnmpVarBind{};
    return 0;
}

int SnmpExchangeUdp(SnmpRequest& req)
{
    Destination d;
    if (!ParseIpv4(GetConsoleIp(), d)) return 5;
    return RunExchange(req, d, g_successUdp, true);
}

int SnmpExchangeIpx(SnmpRequest& req)
{
    Destination d;
    if (!ParseIpx(GetConsoleIpx(), d)) return 5;
    return RunExchange(req, d, g_successIpx, true);
}

int SnmpExchangeUdpAt(SnmpRequest& req, const std::string& address)
{
    Destination d;
    if (!ParseIpv4(address, d)) return 5;
    return RunExchange(req, d, g_successUdpAt, false);
}

int SnmpExchangeIpxAt(SnmpRequest& req, const std::string& address)
{
    Destination d;
    if (!ParseIpx(address, d)) return 5;
    return RunExchange(req, d, g_successIpxAt, false);
}

int SnmpRequestInteger(SnmpRequest& req, int pduType, SnmpVar& holder, std::int32_t valueOrMode)
{
    std::lock_guard<std::recursive_mutex> lock(CPrinterSettings::EngineMutex());
    SnmpInitRequest(req);
    req.pduType = pduType;
    req.requestId = TakeId();
    {
        std::lock_guard<std::recursive_mutex> g(CPrinterSettings::ModelMutex());
        req.varBinds[0].name = holder.name;
    }
    req.varBinds[0].integer = valueOrMode;
    if (pduType == 3) req.varBinds[0].type = holder.type;
    if (int r = ExchangeTarget(req)) return r;
    if (req.errorStatus) return static_cast<int>(req.errorStatus);
    return TakeValue(req.varBinds[0], holder);
}

int SnmpRequestOctets(SnmpRequest& req, int pduType, SnmpVar& holder, const std::uint8_t* value, int length,
                      std::int32_t mode)
{
    std::lock_guard<std::recursive_mutex> lock(CPrinterSettings::EngineMutex());
    SnmpInitRequest(req);
    req.pduType = pduType;
    req.requestId = TakeId();
    {
        std::lock_guard<std::recursive_mutex> g(CPrinterSettings::ModelMutex());
        req.varBinds[0].name = holder.name;
    }
    req.varBinds[0].integer = mode;
    if (pduType == 3) {
        // The value travels in the shared buffer, which a longer text would overrun.
        if (length < 0 || length > kSnmpValueBuffer) return 5;
        if (length) std::memcpy(g_valueBytes, value, static_cast<size_t>(length));
        g_value.length = static_cast<std::uint16_t>(length);
        req.varBinds[0].type = 4;
        req.varBinds[0].octets = &g_value;
    }
    if (int r = ExchangeTarget(req)) return r;
    if (req.errorStatus) return static_cast<int>(req.errorStatus);
    return TakeValue(req.varBinds[0], holder);
}

int SnmpGetInteger(SnmpRequest& req, SnmpVar& holder) { return SnmpRequestInteger(req, 0, holder, 0); }

int SnmpSetInteger(SnmpRequest& req, SnmpVar& holder, std::int32_t value)
{
    return SnmpRequestInteger(req, 3, holder, value);
}

int SnmpSetOctets(SnmpRequest& req, SnmpVar& holder, const std::uint8_t* value, int length, std::int32_t mode)
{
    return SnmpRequestOctets(req, 3, holder, value, length, mode);
}

int SnmpGetList(SnmpRequest& req, SnmpVar* const* holders, int n) { return ListRequest(req, holders, n, false, false); }
int SnmpGetItems(SnmpRequest& req, SnmpVar* const* holders, int n)
{
    return ListRequest(req, holders, n, false, false);
}
int SnmpSetList(SnmpRequest& req, SnmpVar* const* holders, int n) { return ListRequest(req, holders, n, true, false); }

void SnmpSetQuiet(bool flag)
{
    std::lock_guard<std::mutex> g(g_state);
    g_quiet = flag;
}

std::int32_t SnmpRequestCounter()
{
    std::lock_guard<std::mutex> g(g_state);
    return g_counter;
}

bool SnmpLastReplyOversize() { return g_lastOversize; }

int SnmpGetAt(SnmpRequest& req, SnmpVar& first, SnmpVar& second, const std::string& address)
{
    std::lock_guard<std::recursive_mutex> lock(CPrinterSettings::EngineMutex());
    SnmpVar* holders[2] = {&first, &second};
    if (FillList(req, holders, 2, false)) return 5;
    req.pduType = 0;
    req.requestId = TakeId();
    int r = GetConsoleFamily() == "2" ? SnmpExchangeUdpAt(req, address) : SnmpExchangeIpxAt(req, address);
    if (r) return r;
    if (req.errorStatus) return static_cast<int>(req.errorStatus);
    return TakeValues(req, holders, 2);
}

void SnmpResetPrepared()
{
    std::lock_guard<std::mutex> g(g_state);
    g_rings[0].reset = g_rings[1].reset = true;
}

int SnmpSendPrepared(SnmpRequest& req, SnmpVar* const* holders, int n, const std::string& address, bool prepare,
                     bool send)
{
    std::lock_guard<std::recursive_mutex> lock(CPrinterSettings::EngineMutex());
    req.requestId = TakeId();
    bool ipx = GetConsoleFamily() != "2";
    Ring& ring = g_rings[ipx ? 1 : 0];
    Destination dest;
    bool addressOk = ipx ? ParseIpx(address, dest) : ParseIpv4(address, dest);
    if (ring.reset) {
        // A reset drops the old ring too: nothing replays until a new one is complete.
        ring.reset = false;
        ring.preparing = 0;
        ring.size = 0;
        ring.position = 0;
    }
    int slot;
    if (prepare) {
        ring.size = 0;
        ring.position = 0;
        if (ring.preparing >= kRingSlots) return 5;
        req.pduType = 3;
        int length;
        if (SnmpEncode(req, ring.slots[ring.preparing], kSnmpMaxSend, length)) {
            ring.lengths[ring.preparing] = 0;
            ++ring.preparing;  // the slot stays, so later slots keep their order
            return 5;
        }
        ring.lengths[ring.preparing] = length;
        ring.ids[ring.preparing] = req.requestId;
        slot = ring.preparing++;
    } else {
        if (ring.preparing > 0) {
            ring.size = ring.preparing;
            ring.preparing = 0;
            ring.position = 0;
        }
        // A replay needs a complete preparation.
        if (ring.size == 0) return 5;
        slot = ring.position;
        ring.position = (ring.position + 1) % ring.size;
    }
    if (!send) return 999;
    if (!addressOk || ring.lengths[slot] == 0) return 5;
    Channel ch;
    if (int r = ch.Open(dest)) return r;
    ch.Send(ring.slots[slot], ring.lengths[slot], 2);
    std::uint8_t in[kSnmpMaxReceive];
    int got = ch.Receive(in, sizeof in, 2, ring.ids[slot]);
    ch.Close();
    if (got <= 0) return 10;
    if (got > kSnmpMaxReceive || SnmpDecode(req, in, got)) return 5;
    if (req.errorStatus) return static_cast<int>(req.errorStatus);
    bool console = address == GetConsoleIp() || address == GetConsoleIpx();
    for (int i = 0; i < req.varBindCount && i < n; ++i) {
        int pos = req.varBinds[i].position;
        if (pos < 0 || pos >= n) return 5;
        {
            std::lock_guard<std::recursive_mutex> g(CPrinterSettings::ModelMutex());
            if (req.varBinds[i].type != holders[pos]->type) return 5;
        }
        if (console && TakeValue(req.varBinds[i], *holders[pos])) return 5;
    }
    return 0;
}

bool SnmpParseOid(const std::string& dotted, std::uint16_t* ids, int capacity, int& count)
{
    count = 0;
    size_t i = 0;
    if (dotted.empty()) return false;
    while (i <= dotted.size()) {
        size_t dot = dotted.find('.', i);
        std::string part = dotted.substr(i, dot == std::string::npos ? std::string::npos : dot - i);
        if (part.empty() || part.size() > 5) return false;
        long v = 0;
        for (char c : part) {
            if (c < '0' || c > '9') return false;
            v = v * 10 + (c - '0');
        }
        if (v > 65535 || count >= capacity) return false;
        ids[count++] = static_cast<std::uint16_t>(v);
        if (dot == std::string::npos) break;
        i = dot + 1;
    }
    return count >= 2;
}

std::string SnmpOidText(const SnmpOid& oid)
{
    std::string s;
    for (int i = 0; i < oid.count; ++i) {
        if (i) s += '.';
        s += std::to_string(oid.ids[i]);
    }
    return s;
}

}  // namespace quorvel::console

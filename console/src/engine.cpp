// Blocking SNMPv1 exchanges with the console target or another address, with
// the fixed retry schedule, the retry prompt and the rings of prepared datagrams.
#include "quorvel/console/engine.h"

#include "messages.h"
#include "quorvel/console/services.h"
#include "quorvel/console/socket.h"
#include "quorvel/core/clock.h"
#include "quorvel/core/hex.h"
#include "quorvel/ui/services.h"

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>

namespace quorvel::console {

namespace {

constexpr SnmpResult kOk = SnmpResult::Ok;
constexpr SnmpResult kFailed = SnmpResult::Failed;

constexpr std::int32_t kFirstRequestId = 200;
constexpr std::uint16_t kSnmpPort = 161;
constexpr std::uint16_t kIpxSnmpSocket = 0x900F;
constexpr int kIpxSnmpProtocol = 1000;
constexpr double kFirstWait = 2;     // seconds; doubled after each unanswered try
constexpr double kLastWait = 8;      // the third try's wait
constexpr double kPreparedWait = 2;  // the one try of a prepared datagram
constexpr double kWaitSlice = 0.05;  // a stop ends a wait within this (real seconds)
constexpr int kIpxTextDigits = 20;   // network and node, without the colon
constexpr int kRingSlots = 6;

// Datagrams encoded once and replayed in turn, under the exchange lock. preparing counts the slots
// filled in the round being built, size is the length of the finished ring (0 while there is
// none), and position is the next slot to replay. A slot with length 0 failed to encode but still
// takes its turn.
struct Ring {
    std::uint8_t datagrams[kRingSlots][kSnmpMaxSend] = {};
    int lengths[kRingSlots] = {};
    std::int32_t ids[kRingSlots] = {};
    int preparing = 0;
    int size = 0;
    int position = 0;
    bool reset = false;
};

// A destination over either transport.
struct Destination {
    // Selects which of the two addresses below counts; the parsers fill only the one they are for.
    bool ipx = false;
    sockaddr_in udp{};
    IpxAddress node;
};

// Takes numeric dotted addresses only: inet_pton resolves no host names and returns 1 just for a
// well-formed address.
bool ParseIpv4(const std::string& text, Destination& d)
{
    d.ipx = false;
    d.udp.sin_family = AF_INET;
    d.udp.sin_port = htons(kSnmpPort);
    return inet_pton(AF_INET, text.c_str(), &d.udp.sin_addr) == 1;
}

// Network and node from the 20 hex digits of the IPX text, colon left out.
bool ParseIpx(const std::string& text, Destination& d)
{
    d.ipx = true;
    std::string digits;
    for (char c : text)
        if (c != ':') digits += c;
    // With the length fixed here, the loop below can read its digit pairs without further range
    // checks: 8 digits of network, then 12 of node.
    if (digits.size() != kIpxTextDigits) return false;
    std::uint8_t bytes[kIpxTextDigits / 2];
    for (int i = 0; i < kIpxTextDigits / 2; ++i)
        if (!HexByte(digits[2 * i], digits[2 * i + 1], bytes[i])) return false;
    std::memcpy(d.node.network, bytes, 4);
    std::memcpy(d.node.node, bytes + 4, 6);
    d.node.socket = kIpxSnmpSocket;
    return true;
}

// Address and port are both held in network byte order on either side, so they compare without
// conversion.
bool SameSource(const Destination& d, const sockaddr_in& from)
{
    return from.sin_addr.s_addr == d.udp.sin_addr.s_addr && from.sin_port == d.udp.sin_port;
}

// Node and socket must match exactly, but a network number of zero on either side matches any
// network, so a target entered without its network is still recognised by its replies.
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
    // The stop test is polled between wait slices on the thread that calls Receive, so it may read
    // that thread's own cancel flag.
    explicit Channel(std::function<bool()> stop) : stop_(std::move(stop)) {}

    // Ok, or Failed after the IPX set-up messages.
    SnmpResult Open(const Destination& d)
    {
        dest_ = d;
        if (!d.ipx) {
            try {
                udp_.Create(SOCK_DGRAM);
            } catch (const CBlockingSocketException&) {
                return kFailed;
            }
            return kOk;
        }
        if (!ipx_.Create(kIpxSnmpProtocol)) {
            MessageBoxAnsi("Could not create SNMP socket.", ui::MB_OK);
            return kFailed;
        }
        // The socket already exists at this point, so a failed bind has to close it before the
        // failure is reported.
        if (!ipx_.Bind()) {
            ipx_.Close();
            MessageBoxAnsi("Could not bind SNMP socket.", ui::MB_OK);
            return kFailed;
        }
        return kOk;
    }
    // Closes both sockets although Open created at most one of them. A failure to close is
    // swallowed, because the result of the exchange is already settled.
    void Close()
    {
        try {
            udp_.Close();
        } catch (const CBlockingSocketException&) {
        }
        ipx_.Close();
    }
    // True when the whole datagram was accepted. The exchanges ignore the result, so a short send
    // simply shows up as a try without an answer.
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
        // The deadline is fixed once for the whole wait, so ignored datagrams cannot prolong it.
        // It is in real time, while seconds is in the program's scaled time.
        auto deadline = Clock::now() + quorvel::clock::RealDuration(static_cast<std::int64_t>(seconds * 1000));
        double scale = quorvel::clock::Scale();
        while (!stop_()) {
            auto left = deadline - Clock::now();
            if (left <= Clock::duration::zero()) return 0;
            // Wait in short slices so a stop ends the wait quickly.
            double leftSeconds = std::chrono::duration<double>(left).count() / scale;
            // Both operands are in scaled seconds. With a scale of 0.5, one real second left
            // counts as 2, and the 0.05 real seconds of a slice become 0.1.
            double slice = std::min(leftSeconds, kWaitSlice / scale);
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
                // A socket error ends this try at once and looks to the caller like silence, so
                // the retry schedule carries on.
                return 0;
            }
            if (n <= 0 || !fromDest) continue;
            if (n > size) return n;  // over-long: taken as the reply, and refused by the decoder
            std::int32_t got;
            if (SnmpPeekRequestId(buffer, n, got) != kOk) return n;  // garbled: refused by the decoder
            // A well-formed reply with another id, such as a late one to an earlier request, is
            // dropped and the wait continues.
            if (got == id) return n;
        }
        return 0;
    }

private:
    std::function<bool()> stop_;
    Destination dest_;
    CBlockingSocket udp_;
    IpxDatagramSocket ipx_;
};

// Copies the reply's value into a holder; Failed when the type or size does not fit.
SnmpResult TakeValue(const SnmpVarBind& vb, SnmpVar& holder)
{
    // The holder's type is the expected one; a reply of another type is refused before anything in
    // the holder is touched.
    if (vb.type != holder.type) return kFailed;
    if (IsOctetTag(vb.type)) {
        if (!holder.octets || !vb.octets || vb.octets->length > holder.octets->capacity) return kFailed;
        if (vb.octets->length) std::memcpy(holder.octets->bytes, vb.octets->bytes, vb.octets->length);
        holder.octets->bytes[vb.octets->length] = 0;
        holder.octets->length = vb.octets->length;
    } else {
        holder.integer = vb.integer;
    }
    return kOk;
}

// Places values by each var-bind's position rather than its index in the request. A failure
// partway leaves the holders already written with their new values.
SnmpResult TakeValues(SnmpRequest& req, SnmpVar* const* holders, int n)
{
    for (int i = 0; i < n && i < req.varBindCount; ++i) {
        // The position indexes the caller's array, so it is checked against n before use.
        int pos = req.varBinds[i].position;
        if (pos < 0 || pos >= n) return kFailed;
        if (TakeValue(req.varBinds[i], *holders[pos]) != kOk) return kFailed;
    }
    return kOk;
}

// Names the var-binds from the holders; for a SET also their values.
SnmpResult FillList(SnmpRequest& req, SnmpVar* const* holders, int n, bool set)
{
    if (SnmpInitRequestList(req, n) != kOk) return kFailed;
    for (int i = 0; i < n; ++i) {
        SnmpVarBind& vb = req.varBinds[i];
        vb.name = holders[i]->name;
        // Remembers which holder this var-bind came from; TakeValues uses it to bring the value
        // back.
        vb.position = i;
        if (set) {
            vb.type = holders[i]->type;
            vb.integer = holders[i]->integer;
            // Only the pointer is passed on, so the holder's octets must stay valid and unchanged
            // until the request has been encoded.
            vb.octets = holders[i]->octets;
        }
    }
    return kOk;
}

// Turns the agent's error status into a result. Callers come here only when the status is not
// zero, after an exchange that itself succeeded.
SnmpResult Passed(const SnmpRequest& req) { return ErrorStatusResult(req.errorStatus); }

// The calling worker's own cancel flag (console::SetThreadCancel).
thread_local const std::atomic<bool>* t_cancel = nullptr;

// The engine whose requests from this thread are quiet: a quiet worker silences
// only its own requests, never the GUI's or another worker's.
thread_local const void* t_quietFor = nullptr;

}  // namespace

namespace detail {

struct EngineState {
    // One exchange at a time; recursive, so a box's own loop cannot lock the
    // GUI thread out of an exchange it started itself.
    std::recursive_mutex exchange;
    // The small values below, read by other threads while an exchange runs.
    mutable std::mutex m;
    // Replaced by SetTarget at any time, so it is read as a copy through Target() and never by
    // reference across an exchange.
    ConsoleTarget target;
    // The id that TakeId will hand out next.
    std::int32_t counter = kFirstRequestId;
    // First-success flags, never cleared.
    bool successUdp = false, successIpx = false, successUdpAt = false, successIpxAt = false;
    // True only during the retry prompt shown after a first success, not during the one for a
    // target that has never answered.
    std::atomic<bool> promptOpen{false};
    std::atomic<bool> stopped{false};

    // The value of a one-variable SET of an octet string.
    std::uint8_t valueBytes[kSnmpValueBuffer] = {};
    // Points into valueBytes. Both are shared by the octet requests and guarded by the exchange
    // lock.
    SnmpOctets value{0, kSnmpValueBuffer, valueBytes};
    Ring rings[2];  // UDP, IPX

    // Returns the counter before the step, so the first request gets 200 and leaves 201.
    std::int32_t TakeId()
    {
        std::lock_guard<std::mutex> g(m);
        return counter++;
    }
    // Returns the counter after the step: from 201 it gives 202.
    std::int32_t StepId()
    {
        std::lock_guard<std::mutex> g(m);
        return ++counter;
    }
    ConsoleTarget Target() const
    {
        std::lock_guard<std::mutex> g(m);
        return target;
    }
    // Takes the flag by reference so that it is read under the lock; the argument has to be one of
    // this object's own success flags.
    bool Get(const bool& flag) const
    {
        std::lock_guard<std::mutex> g(m);
        return flag;
    }
    void Set(bool& flag)
    {
        std::lock_guard<std::mutex> g(m);
        flag = true;
    }

    // The engine stopped, platform/ui's cancel-all, or the calling worker's own flag.
    bool CancelInForce() const { return stopped || ui::IsCancelAllInForce() || (t_cancel && *t_cancel); }

    SnmpResult Exchange(SnmpRequest& req, const Destination& dest, bool& firstSuccess, bool stopTest);
    SnmpResult ExchangeTarget(SnmpRequest& req);
    SnmpResult ExchangeAt(SnmpRequest& req, const std::string& address);
    SnmpResult ListRequest(SnmpRequest& req, SnmpVar* const* holders, int n, bool set);
};

// The retry schedule shared by every exchange.
SnmpResult EngineState::Exchange(SnmpRequest& req, const Destination& dest, bool& firstSuccess, bool stopTest)
{
    std::string prompt = LoadConsoleString(kIdsRetryPrompt);
    std::uint8_t out[kSnmpMaxSend];
    int outLength;
    req.replyOversize = false;
    // A cancel in force sends nothing and ends the exchange at once.
    auto cancelled = [&] { return Get(firstSuccess) ? SnmpResult::Cancelled : SnmpResult::CancelledBeforeSuccess; };
    if (CancelInForce()) return cancelled();
    if (SnmpEncode(req, out, sizeof out, outLength) != kOk) return kFailed;
    // The datagram is encoded once and resent unchanged, while req.requestId is stepped after each
    // silent try. The id on the wire is therefore kept here, and a late answer to the first try
    // still matches during the third.
    std::int32_t sentId = req.requestId;
    // The first var-bind's integer doubles as the mode. It must be read before the decode, which
    // puts the reply's value into the same request.
    std::int32_t mode = req.varBindCount > 0 ? req.varBinds[0].integer : 0;
    Channel ch([this] { return CancelInForce(); });
    // The socket is opened only after the encoding succeeded, so the failures above have nothing
    // to close.
    if (SnmpResult r = ch.Open(dest); r != kOk) return r;
    std::uint8_t in[kSnmpMaxReceive];
    int got = 0;
    double t = kFirstWait;
    for (;;) {
        ch.Send(out, outLength, t);
        got = ch.Receive(in, sizeof in, t, sentId);
        if (got > 0) break;
        // Receive returns 0 for a stop as well as for silence; this test tells them apart before
        // another try or a prompt.
        if (CancelInForce()) {
            ch.Close();
            return cancelled();
        }
        // In this mode one unanswered try is enough, but only for exchanges with the console
        // target: the calls with an address of their own pass stopTest as false.
        if (stopTest && mode == kModeStopFirst) {
            ch.Close();
            return SnmpResult::Cancelled;
        }
        req.requestId = StepId();
        // The waits run 2, 4 and 8 seconds; the next doubling gives 16, which exceeds kLastWait,
        // so after three silent tries (14 seconds) control falls through to the prompt.
        t *= 2;
        if (t <= kLastWait) continue;
        // A destination that has answered before is treated differently from one that never has:
        // only here can a quiet thread skip the prompt.
        if (Get(firstSuccess)) {
            if (t_quietFor == this) {
                ch.Close();
                return SnmpResult::NoAnswer;
            }
            // The refresh timer starts nothing while this prompt is open.
            promptOpen = true;
            int answer = MessageBoxAnsi(prompt, ui::MB_RETRYCANCEL);
            promptOpen = false;
            // A cancel may come into force while the box is open, so it overrides even an answer
            // of Retry.
            if (answer != ui::IDRETRY || CancelInForce()) {
                ch.Close();
                return SnmpResult::Cancelled;
            }
        } else {
            // A probe of a target that has never answered fails here without a box.
            if (mode == kModeSilentFirst) {
                ch.Close();
                return SnmpResult::SilentFailure;
            }
            if (MessageBoxAnsi(prompt, ui::MB_RETRYCANCEL) != ui::IDRETRY || CancelInForce()) {
                ch.Close();
                return SnmpResult::CancelledBeforeSuccess;
            }
        }
        // Retry starts the whole schedule again with the same datagram.
        t = kFirstWait;
    }
    ch.Close();
    // The buffer holds at most kSnmpMaxReceive bytes, so a larger length must be caught before the
    // decoder is told to read that many.
    req.replyOversize = got > kSnmpMaxReceive;
    if (req.replyOversize) return kFailed;
    if (SnmpDecode(req, in, got) != kOk) return kFailed;
    // Any decodable reply counts as a success, even one carrying an error status, since the
    // callers test that later. A silent probe does not count, so it leaves the prompt behaviour as
    // it was.
    if (mode != kModeSilentFirst) Set(firstSuccess);
    return kOk;
}

// Works on a copy of the target, so a SetTarget during the exchange takes effect only with the
// next one. Each transport has its own success flag.
SnmpResult EngineState::ExchangeTarget(SnmpRequest& req)
{
    ConsoleTarget t = Target();
    Destination d;
    if (t.IsUdp()) {
        if (!ParseIpv4(t.ip, d)) return kFailed;
        return Exchange(req, d, successUdp, true);
    }
    if (!ParseIpx(t.ipx, d)) return kFailed;
    return Exchange(req, d, successIpx, true);
}

// The console target decides only how the address is read, as IPv4 or IPX. Success is tracked in
// the separate "At" flags, so an answer from another address does not change the prompts for the
// console target.
SnmpResult EngineState::ExchangeAt(SnmpRequest& req, const std::string& address)
{
    Destination d;
    if (Target().IsUdp()) {
        if (!ParseIpv4(address, d)) return kFailed;
        return Exchange(req, d, successUdpAt, false);
    }
    if (!ParseIpx(address, d)) return kFailed;
    return Exchange(req, d, successIpxAt, false);
}

// The caller must hold the exchange lock. After a SET the values in the reply are copied into the
// holders too, just as after a GET.
SnmpResult EngineState::ListRequest(SnmpRequest& req, SnmpVar* const* holders, int n, bool set)
{
    if (n < 1 || n > kSnmpMaxVarBinds) return kFailed;
    if (FillList(req, holders, n, set) != kOk) return kFailed;
    req.pduType = set ? SnmpPdu::SetRequest : SnmpPdu::GetRequest;
    req.requestId = TakeId();
    if (SnmpResult r = ExchangeTarget(req); r != kOk) return r;
    if (req.errorStatus) return Passed(req);
    return TakeValues(req, holders, n);
}

}  // namespace detail

SnmpEngine::SnmpEngine() : s_(std::make_unique<detail::EngineState>()) {}
SnmpEngine::~SnmpEngine()
{
    // The quiet mark is an address. Clearing it keeps a later engine allocated at the same place
    // from being quiet on this thread by accident.
    if (t_quietFor == s_.get()) t_quietFor = nullptr;
}

// Takes only the small lock, so it does not wait for a running exchange, which goes on with the
// destination it started with.
void SnmpEngine::SetTarget(const ConsoleTarget& target)
{
    std::lock_guard<std::mutex> g(s_->m);
    s_->target = target;
}

ConsoleTarget SnmpEngine::Target() const { return s_->Target(); }

// Always uses the target's UDP address, whichever transport the target has selected. The request
// must already carry its id, because none is taken here.
SnmpResult SnmpEngine::SnmpExchangeUdp(SnmpRequest& req)
{
    std::lock_guard<std::recursive_mutex> lock(s_->exchange);
    Destination d;
    if (!ParseIpv4(s_->Target().ip, d)) return kFailed;
    return s_->Exchange(req, d, s_->successUdp, true);
}

SnmpResult SnmpEngine::SnmpExchangeIpx(SnmpRequest& req)
{
    std::lock_guard<std::recursive_mutex> lock(s_->exchange);
    Destination d;
    if (!ParseIpx(s_->Target().ipx, d)) return kFailed;
    return s_->Exchange(req, d, s_->successIpx, true);
}

// Shares its success flag with the UDP side of ExchangeAt, for whatever address is given.
SnmpResult SnmpEngine::SnmpExchangeUdpAt(SnmpRequest& req, const std::string& address)
{
    std::lock_guard<std::recursive_mutex> lock(s_->exchange);
    Destination d;
    if (!ParseIpv4(address, d)) return kFailed;
    return s_->Exchange(req, d, s_->successUdpAt, false);
}

SnmpResult SnmpEngine::SnmpExchangeIpxAt(SnmpRequest& req, const std::string& address)
{
    std::lock_guard<std::recursive_mutex> lock(s_->exchange);
    Destination d;
    if (!ParseIpx(address, d)) return kFailed;
    return s_->Exchange(req, d, s_->successIpxAt, false);
}

// valueOrMode travels in the first var-bind's integer: the value to write for a SET, otherwise the
// mode that Exchange reads. On success the holder receives the value from the reply.
SnmpResult SnmpEngine::SnmpRequestInteger(SnmpRequest& req, SnmpPdu pduType, SnmpVar& holder, std::int32_t valueOrMode)
{
    std::lock_guard<std::recursive_mutex> lock(s_->exchange);
    SnmpInitRequest(req);
    req.pduType = pduType;
    req.requestId = s_->TakeId();
    req.varBinds[0].name = holder.name;
    req.varBinds[0].integer = valueOrMode;
    if (pduType == SnmpPdu::SetRequest) req.varBinds[0].type = holder.type;
    if (SnmpResult r = s_->ExchangeTarget(req); r != kOk) return r;
    if (req.errorStatus) return Passed(req);
    return TakeValue(req.varBinds[0], holder);
}

// For a SET the bytes are copied first, so the caller's value need not outlive the call. A GET
// ignores value and length and uses only the mode.
SnmpResult SnmpEngine::SnmpRequestOctets(SnmpRequest& req, SnmpPdu pduType, SnmpVar& holder, const std::uint8_t* value,
                                         int length, std::int32_t mode)
{
    std::lock_guard<std::recursive_mutex> lock(s_->exchange);
    SnmpInitRequest(req);
    req.pduType = pduType;
    req.requestId = s_->TakeId();
    req.varBinds[0].name = holder.name;
    req.varBinds[0].integer = mode;
    if (pduType == SnmpPdu::SetRequest) {
        // The value travels in the engine's buffer, which a longer text would overrun.
        if (length < 0 || length > kSnmpValueBuffer) return kFailed;
        if (length) std::memcpy(s_->valueBytes, value, static_cast<size_t>(length));
        s_->value.length = static_cast<std::uint16_t>(length);
        req.varBinds[0].type = BerTag::OctetString;
        // The var-bind refers to the engine's buffer and owns no copy, so the exchange lock taken
        // above must cover the encoding as well.
        req.varBinds[0].octets = &s_->value;
    }
    if (SnmpResult r = s_->ExchangeTarget(req); r != kOk) return r;
    if (req.errorStatus) return Passed(req);
    return TakeValue(req.varBinds[0], holder);
}

SnmpResult SnmpEngine::SnmpGetInteger(SnmpRequest& req, SnmpVar& holder)
{
    return SnmpRequestInteger(req, SnmpPdu::GetRequest, holder, 0);
}

SnmpResult SnmpEngine::SnmpSetInteger(SnmpRequest& req, SnmpVar& holder, std::int32_t value)
{
    return SnmpRequestInteger(req, SnmpPdu::SetRequest, holder, value);
}

SnmpResult SnmpEngine::SnmpSetOctets(SnmpRequest& req, SnmpVar& holder, const std::uint8_t* value, int length,
                                     std::int32_t mode)
{
    return SnmpRequestOctets(req, SnmpPdu::SetRequest, holder, value, length, mode);
}

SnmpResult SnmpEngine::SnmpGetList(SnmpRequest& req, SnmpVar* const* holders, int n)
{
    std::lock_guard<std::recursive_mutex> lock(s_->exchange);
    return s_->ListRequest(req, holders, n, false);
}

SnmpResult SnmpEngine::SnmpGetItems(SnmpRequest& req, SnmpVar* const* holders, int n)
{
    std::lock_guard<std::recursive_mutex> lock(s_->exchange);
    return s_->ListRequest(req, holders, n, false);
}

SnmpResult SnmpEngine::SnmpSetList(SnmpRequest& req, SnmpVar* const* holders, int n)
{
    std::lock_guard<std::recursive_mutex> lock(s_->exchange);
    return s_->ListRequest(req, holders, n, true);
}

// A thread can be quiet for one engine at a time: setting the flag replaces an earlier engine, and
// clearing it does nothing when another engine holds the mark.
void SnmpEngine::SnmpSetQuiet(bool flag)
{
    if (flag)
        t_quietFor = s_.get();
    else if (t_quietFor == s_.get())
        t_quietFor = nullptr;
}

std::int32_t SnmpEngine::SnmpRequestCounter() const
{
    std::lock_guard<std::mutex> g(s_->m);
    return s_->counter;
}

// Asks one address for two values in a single datagram. The holders' order fixes the positions by
// which TakeValues hands the values back.
SnmpResult SnmpEngine::SnmpGetAt(SnmpRequest& req, SnmpVar& first, SnmpVar& second, const std::string& address)
{
    std::lock_guard<std::recursive_mutex> lock(s_->exchange);
    SnmpVar* holders[2] = {&first, &second};
    if (FillList(req, holders, 2, false) != kOk) return kFailed;
    req.pduType = SnmpPdu::GetRequest;
    req.requestId = s_->TakeId();
    if (SnmpResult r = s_->ExchangeAt(req, address); r != kOk) return r;
    if (req.errorStatus) return Passed(req);
    return TakeValues(req, holders, 2);
}

// Only marks the rings; each is emptied at the next SnmpSendPrepared that uses its transport. The
// call waits for a running exchange to finish.
void SnmpEngine::SnmpResetPrepared()
{
    std::lock_guard<std::recursive_mutex> lock(s_->exchange);
    s_->rings[0].reset = s_->rings[1].reset = true;
}

// With prepare, encodes req into the next slot; without it, replays the finished ring in turn.
// send decides whether that slot goes out now or is just stored or stepped over. There is one try
// and no prompt, and the success flags are neither read nor set.
SnmpResult SnmpEngine::SnmpSendPrepared(SnmpRequest& req, SnmpVar* const* holders, int n, const std::string& address,
                                        bool prepare, bool send)
{
    std::lock_guard<std::recursive_mutex> lock(s_->exchange);
    req.requestId = s_->TakeId();
    const ConsoleTarget target = s_->Target();
    Ring& ring = s_->rings[target.IsUdp() ? 0 : 1];
    Destination dest;
    // The result is kept for later rather than acted on here, so that a bad address still lets the
    // ring fill or advance and the slots keep their order.
    bool addressOk = target.IsUdp() ? ParseIpv4(address, dest) : ParseIpx(address, dest);
    if (ring.reset) {
        // A reset drops the old ring too: nothing replays until a new one is complete.
        ring.reset = false;
        ring.preparing = 0;
        ring.size = 0;
        ring.position = 0;
    }
    int slot;
    if (prepare) {
        // Preparing drops the finished ring, because its slots are about to be overwritten from
        // the start.
        ring.size = 0;
        ring.position = 0;
        if (ring.preparing >= kRingSlots) return kFailed;
        req.pduType = SnmpPdu::SetRequest;
        int length;
        if (SnmpEncode(req, ring.datagrams[ring.preparing], kSnmpMaxSend, length) != kOk) {
            ring.lengths[ring.preparing] = 0;
            ++ring.preparing;  // the slot stays, so later slots keep their order
            return kFailed;
        }
        ring.lengths[ring.preparing] = length;
        // A replayed datagram keeps the id it was encoded with, so that id is stored beside it;
        // the one taken at the top of a replay call is not on the wire.
        ring.ids[ring.preparing] = req.requestId;
        slot = ring.preparing++;
    } else {
        // The first call without prepare closes the round. After three prepared slots, size
        // becomes 3 and the replays use slots 0, 1, 2, 0 and so on.
        if (ring.preparing > 0) {
            ring.size = ring.preparing;
            ring.preparing = 0;
            ring.position = 0;
        }
        // A replay needs a complete preparation.
        if (ring.size == 0) return kFailed;
        slot = ring.position;
        // Moves on before anything is sent, so a failed or unanswered slot is not repeated by the
        // next call.
        ring.position = (ring.position + 1) % ring.size;
    }
    if (!send) return SnmpResult::SteppedOver;
    if (!addressOk || ring.lengths[slot] == 0) return kFailed;
    if (s_->CancelInForce()) return SnmpResult::NoAnswer;
    Channel ch([this] { return s_->CancelInForce(); });
    if (SnmpResult r = ch.Open(dest); r != kOk) return r;
    ch.Send(ring.datagrams[slot], ring.lengths[slot], kPreparedWait);
    std::uint8_t in[kSnmpMaxReceive];
    // Waits for the slot's own id, not for req.requestId.
    int got = ch.Receive(in, sizeof in, kPreparedWait, ring.ids[slot]);
    ch.Close();
    if (got <= 0) return SnmpResult::NoAnswer;
    if (got > kSnmpMaxReceive || SnmpDecode(req, in, got) != kOk) return kFailed;
    if (req.errorStatus) return Passed(req);
    // Values reach the holders only when the address is the console target's own text. Replies
    // from other addresses are checked for position and type, and their values stay in req.
    bool console = address == target.ip || address == target.ipx;
    for (int i = 0; i < req.varBindCount && i < n; ++i) {
        int pos = req.varBinds[i].position;
        if (pos < 0 || pos >= n) return kFailed;
        if (req.varBinds[i].type != holders[pos]->type) return kFailed;
        if (console && TakeValue(req.varBinds[i], *holders[pos]) != kOk) return kFailed;
    }
    return kOk;
}

bool SnmpEngine::IsRetryPromptOpen() const { return s_->promptOpen; }

// Stores only the pointer, so the flag must outlive its use on this thread; null removes it.
// Exchanges see the flag of the thread that calls them.
void SetThreadCancel(const std::atomic<bool>* flag) { t_cancel = flag; }
const std::atomic<bool>* GetThreadCancel() { return t_cancel; }

bool ThreadCancelRequested()
{
    const std::atomic<bool>* c = GetThreadCancel();
    return c && c->load();
}

// Takes no lock, so it can end a wait while another thread holds the exchange lock. It stays in
// force: later exchanges send nothing until ResumeWaiting.
void SnmpEngine::StopWaiting() { s_->stopped = true; }
void SnmpEngine::ResumeWaiting() { s_->stopped = false; }
bool SnmpEngine::IsStopped() const { return s_->stopped; }

// The engine is stopped before the user interface is cancelled, so an exchange returning from its
// prompt already finds the stop and does not try again.
void CancelAll(SnmpEngine& engine)
{
    engine.StopWaiting();
    ui::CancelAll();
}

// Undoes CancelAll in reverse, so exchanges on this engine stay cancelled until the user interface
// accepts calls again.
void ResumeAfterCancelAll(SnmpEngine& engine)
{
    ui::ResumeCalls();
    engine.ResumeWaiting();
}

}  // namespace quorvel::console

// Serves psim's printer personality on loopback: SNMPv1 over UDP 161 and the
// IPX tunnel (socket 0x900F), parsed and built with net-snmp's library.
//   psim_printer_responder --profiles FILE --oid-dat FILE --log FILE --ready FILE
#include "psim/printer.h"
#include "snmp_codec.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <thread>
#include <unistd.h>

using namespace psim::printer;

namespace {

// Runs simulated printers as a UDP service: main loads the profiles, binds the sockets and polls
// them, and Serve handles one datagram at a time. Serve unwraps the IPX header if there is one,
// decodes the message, checks the community and the drop faults, asks the printer for its answer,
// and then bends, encodes and sends the reply. Each decoded request gets a log line, written
// before its reply goes out. All of this happens on one thread, so a delayed reply holds up every
// printer. The signal handler only sets g_stop, which ends the polling loop.
struct Message {
    long version = 0;
    std::string community;
    int command = 0;
    long id = 0;
    long errorStatus = 0, errorIndex = 0;
    std::vector<VarBind> varBinds;
};

// The codec is psim's; only the value records differ.
bool Decode(const std::uint8_t* data, size_t length, Message& out) {
    psim::Message m;
    if (!psim::Decode(data, length, m)) return false;
    out.version = m.version;
    out.community = m.community;
    out.command = m.command;
    out.id = m.requestId;
    out.errorStatus = m.errorStatus;
    out.errorIndex = m.errorIndex;
    for (const psim::Binding& b : m.bindings) {
        VarBind v;
        v.name = b.name;
        v.value.type = b.type;
        v.value.integer = b.integer;
        v.value.bytes = b.octets;
        v.value.objectId = b.objectId;
        out.varBinds.push_back(std::move(v));
    }
    return true;
}

// Builds responses only: the version is fixed at 0, which means SNMPv1, and the version and
// command of the input are ignored.
std::vector<std::uint8_t> Encode(const Message& in) {
    psim::Message m;
    m.version = 0;
    m.community = in.community;
    m.command = SNMP_MSG_RESPONSE;
    m.requestId = in.id;
    m.errorStatus = in.errorStatus;
    m.errorIndex = in.errorIndex;
    for (const VarBind& v : in.varBinds) {
        psim::Binding b;
        b.name = v.name;
        b.type = static_cast<std::uint8_t>(v.value.type);
        b.integer = static_cast<long>(v.value.integer);
        b.octets = v.value.bytes;
        b.objectId = v.value.objectId;
        m.bindings.push_back(std::move(b));
    }
    return psim::Encode(m);
}

std::string Hex(const std::uint8_t* b, size_t n) {
    static const char* d = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += d[b[i] >> 4];
        s += d[b[i] & 15];
    }
    return s;
}

std::string Json(const std::string& s) {
    std::string o = "\"";
    // Unsigned is needed here: as a signed char, a byte of 0x80 or more would be negative and
    // print as a longer escape.
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') o += '\\', o += static_cast<char>(c);
        else if (c < 0x20 || c >= 0x7f) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            o += buf;
        } else o += static_cast<char>(c);
    }
    return o + "\"";
}

struct Endpoint {
    // Not owned; main's list of printers keeps the object alive for as long as the endpoints are
    // used.
    Printer* printer;
    bool ipx;
    int fd;
    int other;  // a second socket, for replies from another port
    std::string community;
};

std::ofstream g_log;
auto g_start = std::chrono::steady_clock::now();
// This type is what a signal handler may write and the main loop may read.
volatile std::sig_atomic_t g_stop = 0;

// Writes one JSON object per line, describing the request and not the reply; only outcome tells
// how it went.
void Log(const Endpoint& e, const std::string& source, const Message& m, bool communityOk, const std::uint8_t* raw,
         size_t rawLength, const char* outcome) {
    std::ostringstream l;
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - g_start);
    bool secret = false;
    l << "{\"t\":" << ms.count() << ",\"printer\":" << Json(e.printer->Name()) << ",\"transport\":\""
      << (e.ipx ? "ipx" : "udp") << "\",\"source\":" << Json(source) << ",\"pdu\":"
      << (m.command == SNMP_MSG_GET ? "\"get\"" : m.command == SNMP_MSG_SET       ? "\"set\""
          : m.command == SNMP_MSG_GETNEXT ? "\"getnext\""
                                          : "\"other\"")
      << ",\"id\":" << m.id << ",\"community_ok\":" << (communityOk ? "true" : "false") << ",\"outcome\":\"" << outcome
      << "\",\"varbinds\":[";
    for (size_t i = 0; i < m.varBinds.size(); ++i) {
        const VarBind& b = m.varBinds[i];
        l << (i ? "," : "") << "{\"oid\":\"" << ArcsText(b.name) << "\",\"type\":" << b.value.type;
        if (Printer::IsSecret(b.name)) {
            secret = true;
            // Only the length of a password is logged. The flag also turns the hex dump below into
            // null, as the dump would hold the same bytes.
            l << ",\"length\":" << b.value.bytes.size() << "}";
        } else if (b.value.type == kOctets) {
            l << ",\"value\":" << Json(b.value.bytes) << "}";
        } else {
            l << ",\"value\":" << b.value.integer << "}";
        }
    }
    // The community's bytes are masked; a datagram carrying a password is not shown.
    std::string hex = Hex(raw, rawLength);
    std::string c = Hex(reinterpret_cast<const std::uint8_t*>(m.community.data()), m.community.size());
    // The mask has as many characters as the hex it covers, so offsets in the dump still match the
    // datagram.
    if (!c.empty())
        if (auto at = hex.find(c); at != std::string::npos) hex.replace(at, c.size(), std::string(c.size(), 'x'));
    l << "],\"hex\":" << (secret ? "null" : Json(hex)) << "}\n";
    g_log << l.str();
    // Flushed at every line, so someone following the file sees a request at once. This also
    // pushes out panel action lines written just before.
    g_log.flush();
}

// Any failure ends the process, so callers need not check the result. Port 0 lets the system
// choose a free port, as the second sockets use it.
int Bind(const std::string& ip, int port) {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    if (inet_pton(AF_INET, ip.c_str(), &a.sin_addr) != 1 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a)) {
        std::fprintf(stderr, "psim_printer_responder: cannot bind %s:%d: %s\n", ip.c_str(), port, std::strerror(errno));
        std::exit(1);
    }
    return fd;
}

void Serve(Endpoint& e, int listenFd) {
    std::uint8_t buf[4096];
    sockaddr_in from{};
    socklen_t fl = sizeof from;
    ssize_t n = ::recvfrom(listenFd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fl);
    if (n <= 0) return;
    const std::uint8_t* snmp = buf;
    size_t snmpLength = static_cast<size_t>(n);
    std::uint8_t ipxSource[12] = {};
    char src[64];
    if (e.ipx) {
        // The IPX header takes 30 bytes, with the destination in bytes 6 to 17 and the source in
        // 18 to 29. Anything shorter is ignored without a log line.
        if (n < 30) return;
        std::memcpy(ipxSource, buf + 18, 12);
        snmp = buf + 30;
        snmpLength -= 30;
        std::snprintf(src, sizeof src, "%s:%s:%04x", Hex(buf + 18, 4).c_str(), Hex(buf + 22, 6).c_str(),
                      (buf[28] << 8) | buf[29]);
    } else {
        char ip[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, &from.sin_addr, ip, sizeof ip);
        std::snprintf(src, sizeof src, "%s:%d", ip, ntohs(from.sin_port));
    }
    Message m;
    if (!Decode(snmp, snmpLength, m)) {
        Message none;
        Log(e, src, none, false, snmp, snmpLength, "undecodable");
        return;
    }
    bool communityOk = m.community == e.community;
    Faults& f = e.printer->GetFaults();
    if (!communityOk || f.silent || f.drop > 0) {
        // Only a request with the right community uses up a drop, and f refers to the printer's
        // own record, so the count lasts between calls. With drop at 2, two such requests go
        // unanswered and the third is served.
        if (communityOk && !f.silent && f.drop > 0) --f.drop;
        Log(e, src, m, communityOk, snmp, snmpLength, communityOk ? "dropped" : "bad-community");
        return;
    }
    Reply r = e.printer->Answer(m.command == SNMP_MSG_SET ? 3 : m.command == SNMP_MSG_GETNEXT ? 1 : 0, m.varBinds);
    for (const std::string& a : e.printer->TakeActions())
        g_log << "{\"printer\":" << Json(e.printer->Name()) << ",\"panel_action\":\"" << a << "\"}\n";
    Message out;
    out.community = m.community;
    out.id = m.id;
    out.errorStatus = r.errorStatus;
    out.errorIndex = r.errorIndex;
    out.varBinds = r.varBinds;
    // Repeats the last var-bind, so the reply holds one more than the printer's answer had.
    if (f.garble == "extra") out.varBinds.push_back(out.varBinds.empty() ? VarBind{} : out.varBinds.back());
    if (f.garble == "oversize" && !out.varBinds.empty()) {
        out.varBinds[0].value.type = kOctets;
        out.varBinds[0].value.bytes.assign(1600, 'x');
    }
    std::vector<std::uint8_t> reply = Encode(out);
    // An oversize reply skips this test on purpose of the fault; otherwise it would be turned into
    // tooBig and never be sent. The limit is compared with the SNMP message alone, without the 30
    // IPX bytes.
    if (f.garble != "oversize" && static_cast<int>(reply.size()) > e.printer->MaxReply()) {
        out.varBinds = m.varBinds;
        out.errorStatus = kTooBig;
        out.errorIndex = 0;
        reply = Encode(out);
    }
    // Byte 1 starts the BER length of the outer sequence, so the change makes the stated length
    // disagree with the bytes sent. It is made on the encoded bytes, after the size test, because
    // Encode would write a matching length again.
    if (f.garble == "overrun" && reply.size() > 2) reply[1] = static_cast<std::uint8_t>(reply[1] + 20);
    Log(e, src, m, true, snmp, snmpLength, out.errorStatus ? "error" : "answered");
    if (f.delayMs) std::this_thread::sleep_for(std::chrono::milliseconds(f.delayMs));
    auto send = [&](int fd, const std::vector<std::uint8_t>& bytes) {
        if (!e.ipx) {
            ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&from), sizeof from);
            return;
        }
        // The vector starts zeroed, which fills the two header bytes not set below. The length
        // field is high byte first and counts the header too.
        std::vector<std::uint8_t> p(30 + bytes.size());
        p[0] = p[1] = 0xff;
        p[2] = static_cast<std::uint8_t>(p.size() >> 8);
        p[3] = static_cast<std::uint8_t>(p.size());
        std::memcpy(&p[6], ipxSource, 12);   // back to where it came from
        std::memcpy(&p[18], buf + 6, 12);    // from the node and socket it was sent to
        std::memcpy(&p[30], bytes.data(), bytes.size());
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(0x7f000000u | (ipxSource[7] << 16) | (ipxSource[8] << 8) | ipxSource[9]);
        to.sin_port = htons(static_cast<std::uint16_t>((ipxSource[10] << 8) | ipxSource[11]));
        ::sendto(fd, p.data(), p.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    };
    // The IPX header still names the requested socket here; only the UDP source port differs.
    if (f.otherPortFirst) send(e.other, reply);
    if (f.wrongIdFirst) {
        Message wrong = out;
        wrong.id = m.id + 1000;
        // Encoded afresh from out, so this copy does not carry the overrun change made to reply.
        send(listenFd, Encode(wrong));
    }
    send(listenFd, reply);
    if (f.twice) send(listenFd, reply);
}

}  // namespace

int main(int argc, char** argv) {
    std::string profiles, oidDat, log, ready;
    // Options are read in pairs: an unknown one is skipped with its value, and a last one without
    // a value is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string k = argv[i];
        if (k == "--profiles") profiles = argv[i + 1];
        else if (k == "--oid-dat") oidDat = argv[i + 1];
        else if (k == "--log") log = argv[i + 1];
        else if (k == "--ready") ready = argv[i + 1];
    }
    if (profiles.empty() || log.empty()) {
        std::fprintf(stderr, "usage: psim_printer_responder --profiles FILE --oid-dat FILE --log FILE --ready FILE\n");
        return 2;
    }
    std::signal(SIGTERM, [](int) { g_stop = 1; });
    psim::InitCodec();
    QFile pf(QString::fromStdString(profiles));
    if (!pf.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "psim_printer_responder: cannot read %s\n", profiles.c_str());
        return 1;
    }
    QJsonDocument doc = QJsonDocument::fromJson(pf.readAll());
    std::string oidText;
    {
        // A file that cannot be opened leaves the text empty, so the option may be left out.
        std::ifstream in(oidDat, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        oidText = s.str();
    }
    std::vector<std::unique_ptr<Printer>> printers;
    std::vector<Endpoint> endpoints;
    for (const QJsonValue& v : doc.object().value("printers").toArray()) {
        std::string error;
        auto p = Printer::FromJson(v.toObject(), oidText, &error);
        if (!p) {
            std::fprintf(stderr, "psim_printer_responder: %s\n", error.c_str());
            return 1;
        }
        std::string community = v.toObject().value("community").toString("fernwork").toStdString();
        // Both of a printer's endpoints hold the same community and the same Printer, so faults
        // and settings are shared between UDP and IPX.
        endpoints.push_back({p.get(), false, Bind(p->Ip(), 161), Bind(p->Ip(), 0), community});
        if (!p->IpxNode().empty()) {
            std::string node = p->IpxNode();
            // Takes the last three bytes of a node written as twelve hex digits without
            // separators: 00007f010203 gives 127.1.2.3. A shorter text makes substr or stoi throw.
            std::string ip = "127." + std::to_string(std::stoi(node.substr(6, 2), nullptr, 16)) + "." +
                             std::to_string(std::stoi(node.substr(8, 2), nullptr, 16)) + "." +
                             std::to_string(std::stoi(node.substr(10, 2), nullptr, 16));
            endpoints.push_back({p.get(), true, Bind(ip, 0x900F), Bind(ip, 0), community});
        }
        // Moving the pointer does not move the printer, so the address already stored in the
        // endpoints stays valid.
        printers.push_back(std::move(p));
    }
    g_log.open(log, std::ios::app);
    // Written once all sockets are bound, so a client that waits for this file can send at once
    // and its datagram will be queued.
    if (!ready.empty()) std::ofstream(ready) << "ready\n";
    std::vector<pollfd> fds;
    // Keeps the order of endpoints, because the loop below uses one index for both lists.
    for (const Endpoint& e : endpoints) fds.push_back({e.fd, POLLIN, 0});
    while (!g_stop) {
        // The timeout bounds how long a stop can go unseen: a signal that arrives just before poll
        // is noticed within about 200 ms. An interrupted poll returns -1 and goes straight back to
        // the g_stop test.
        int r = ::poll(fds.data(), fds.size(), 200);
        if (r <= 0) continue;
        for (size_t i = 0; i < fds.size(); ++i)
            if (fds[i].revents & POLLIN) Serve(endpoints[i], fds[i].fd);
    }
    return 0;
}

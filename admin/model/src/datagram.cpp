/*
 * Opens datagram sockets and sends SNMP messages through them. The address object supplies the
 * family, protocol and socket address, so the same code serves each address family.
 */
#include "datagram.h"

namespace quorvel::admin {

using namespace quorvel::net;

bool OpenDatagram(CAsyncSocket& s, NetAddress& address, const char** failure)
{
    if (!s.Socket(WS_SOCK_DGRAM, 0, address.GetSocketProtocol(kSockDgram), address.GetFamily())) {
        *failure = "Could not create SNMP socket.";
        return false;
    }
    SOCKADDR local{};
    int localLength = sizeof local;
    // This clears the caller's own object to get the any-address, so a destination must be set
    // after opening, not before.
    address.Clear();
    if (!address.CopySockAddr(&local, &localLength) || !s.Bind(&local, localLength)) {
        s.Close();
        *failure = "Could not bind SNMP socket.";
        return false;
    }
    if (!s.AsyncSelect(FD_READ)) {
        s.Close();
        *failure = "Could not attach to SNMP socket.";
        return false;
    }
    return true;
}

int SendMessage(CAsyncSocket& s, NetAddress& address, const snmp::SnmpMessage& m)
{
    SOCKADDR to{};
    int toLength = sizeof to;
    if (!m.IsValid() || !address.CopySockAddr(&to, &toLength)) return -1;
    return s.SendTo(m.Data(), static_cast<int>(m.Length()), &to, toLength) == static_cast<int>(m.Length()) ? 1 : 0;
}

}  // namespace quorvel::admin

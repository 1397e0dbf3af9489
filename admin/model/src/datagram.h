// What the conversations share of their datagram sockets.
#pragma once

#include "quorvel/admin/model/net_address.h"
#include "quorvel/net/asyncsocket.h"
#include "quorvel/admin/model/snmp/snmp.h"

#include <cstdint>

namespace quorvel::admin {

// Creates the socket, binds it to the family's any-address and attaches it for reading.
// On failure the socket is closed again and *failure is the text to show.
bool OpenDatagram(net::CAsyncSocket& s, NetAddress& address, const char** failure);

// 1 when the whole message went to the address, 0 when the send fell short,
// -1 when there was nothing valid to send or nowhere to send it.
int SendMessage(net::CAsyncSocket& s, NetAddress& address, const snmp::SnmpMessage& m);

// Hands every waiting datagram to take(from, fromLength, length), read into buffer;
// stops early when take answers false.
template <class Take>
void ReceiveEach(net::CAsyncSocket& s, std::uint8_t* buffer, int size, Take&& take)
{
    for (;;) {
        net::SOCKADDR from{};
        int fromLength = sizeof from;
        const int n = s.ReceiveFrom(buffer, size, &from, &fromLength);
        if (n < 0 || !take(from, fromLength, n)) return;
    }
}

}  // namespace quorvel::admin

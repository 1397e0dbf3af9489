// Dynamic data exchange between cross-process windows (xwindow.h): the message
// numbers and the parameter packing. A command's shared memory block is the
// message's own data: the client posts
//   PostXMessageWithData(server, WM_DDE_EXECUTE, clientHandle, text)
// and the server, reading the text at lParam, acks with
//   PostXMessage(client, WM_DDE_ACK, serverHandle, PackDDElParam(WM_DDE_ACK, status, 0)).
// A conversation starts with
//   BroadcastXMessage(WM_DDE_INITIATE, clientHandle, appAtom | topicAtom << 16)
// and a server that takes it answers PostXMessage(client, WM_DDE_ACK, serverHandle, the same lParam).
#pragma once

#include "quorvel/ui/window.h"

#include <cstdint>

namespace quorvel::ui {

// The DDE conversation's messages.
enum : UINT {
    WM_DDE_INITIATE = 0x03E0,
    WM_DDE_TERMINATE = 0x03E1,
    WM_DDE_ACK = 0x03E4,
    WM_DDE_EXECUTE = 0x03E8,
};

// The positive bit of an acknowledgement's status word.
inline constexpr WORD kDdeAck = 0x8000;

// Two values in one lParam: low in the low 32 bits, high in the high 32.
inline LPARAM PackDDElParam(UINT /*msg*/, UINT_PTR low, UINT_PTR high)
{
    const std::uint64_t v = (std::uint64_t(high) << 32) | (std::uint64_t(low) & 0xFFFFFFFFu);
    return LPARAM(v);
}

// The two values of a packed lParam; always TRUE.
inline BOOL UnpackDDElParam(UINT /*msg*/, LPARAM lParam, UINT_PTR* low, UINT_PTR* high)
{
    const auto v = std::uint64_t(lParam);
    if (low) *low = UINT_PTR(v & 0xFFFFFFFFu);
    if (high) *high = UINT_PTR(v >> 32);
    return TRUE;
}

}  // namespace quorvel::ui

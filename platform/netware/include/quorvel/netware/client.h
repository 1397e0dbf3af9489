// The NetWare client stand-in: a world described by <machine root>/netware/world.json.
// Without that file the client is absent, as on a machine without the NetWare client.
//   { "provider": "NetWare Services", "clientInit": 0 }
#pragma once

#include "quorvel/core/types.h"

namespace quorvel::netware {

// The network type of NetWare in the provider-name query.
inline constexpr DWORD kNetTypeNetware = 0x00030000;

// Codes of the provider-name query beyond the platform's ERROR_ ones.
inline constexpr DWORD kErrorNoNetwork = 1222;

// The name of the network provider of a type, into buf of *size bytes. Answers 0,
// ERROR_MORE_DATA (with *size the size needed), ERROR_NOT_SUPPORTED for another type,
// kErrorNoNetwork when no client is installed, or ERROR_BADDB for a damaged world file.
QUORVEL_EXPORT DWORD GetProviderName(DWORD netType, char* buf, DWORD* size);

// The client library's initialisation entry (ordinal 377 of the client library): 0 when
// the client starts; the world's value otherwise, or 0xFFFF when there is no client.
QUORVEL_EXPORT int ClientInit(void* reserved1, void* reserved2);

}  // namespace quorvel::netware

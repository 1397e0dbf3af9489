// The NetWare client's numbers that its world keeps too: the calls' result
// codes, a bindery name's size and the keys and flags of a directory
// context's settings.
#pragma once

#include "quorvel/core/types.h"

namespace quorvel::netware {

// Result codes of the client calls (0 is success everywhere).
inline constexpr int kNoMoreEntries = 34918;         // a scan ended normally
inline constexpr int kErrInvalidConnection = 34817;  // no such reference or connection handle
inline constexpr int kErrBufferTooSmall = 34830;
inline constexpr int kErrInvalidParameter = 34870;
inline constexpr int kErrNoClient = 35071;      // no world file, or a damaged one
inline constexpr int kErrNoRights = 35270;      // the connection may not manage queues
inline constexpr int kErrMemberExists = 35305;  // already a member of the set
inline constexpr int kErrNotMember = 35306;
inline constexpr int kErrNoSuchSegment = 35308;
inline constexpr int kErrObjectExists = 35310;  // a bindery object of that name and type exists
inline constexpr int kErrIllegalName = 35311;
inline constexpr int kErrNoSuchProperty = 35323;
inline constexpr int kErrNoSuchObject = 35324;  // also the end of a bindery scan
inline constexpr int kErrBadHandle = -319;      // no such directory context or result buffer
inline constexpr int kErrNoSuchEntry = -601;
inline constexpr int kErrNoSuchValue = -602;
inline constexpr int kErrEntryExists = -606;
inline constexpr int kErrIllegalDsName = -610;
inline constexpr int kErrNoSuchTree = -625;
inline constexpr int kErrNoAccess = -672;  // no permission in the directory

inline constexpr DWORD kBinderyNameSize = 48;  // 47 characters and a zero

// Keys of a context's settings.
inline constexpr DWORD kContextFlags = 1;        // DWORD
inline constexpr DWORD kContextNameContext = 3;  // text; "[Root]" for the top
inline constexpr DWORD kContextTreeName = 11;    // text

// Flag word: when set, names passed to calls are read relative to the name context;
// when clear, every name is a full name.
inline constexpr DWORD kContextCanonicalize = 0x10;
inline constexpr DWORD kContextDefaultFlags = kContextCanonicalize;

}  // namespace quorvel::netware

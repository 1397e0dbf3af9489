// The NetWare client stand-in: a world described by <machine root>/netware/world.json.
// Without that file the client is absent, as on a machine without the NetWare client.
//
// The world is read when a call first needs it and again whenever the file's bytes change;
// everything a call changes (new queues, print servers, set members...) lives in this
// process until then and is never written back. The file's layout:
//
// { "provider": "Novell_NetWare", "clientInit": 0,
//   "connections": [ { "reference": 1, "server": "FS1", "value": 17, "manageQueues": true } ],
//   "servers": [ { "name": "FS1",
//       "networks": [ { "network": "0000A1B2", "hops": 1, "ticks": 2 } ],
//       "objects": [ { "id": 16777217, "name": "PS1", "type": "0x0047",
//                      "properties": { "NET_ADDRESS": { "item": "0000a1b2 000000000001 8060" } } },
//                    { "name": "Q1", "type": 3,
//                      "properties": { "Q_SERVERS": { "set": [ "PS1", { "name": "X", "type": 7 } ] } } } ] } ],
//   "defaultTree": "ACME_TREE",
//   "trees": [ { "name": "ACME_TREE", "readOnly": false,
//       "containers": [ { "name": "ACME", "class": "Organization",
//           "containers": [ ... ], "volumes": [ { "name": "FS1_SYS" } ],
//           "queues": [ { "name": "Q1", "volume": "FS1_SYS.ACME" } ],
//           "printServers": [ { "name": "PS1",
//               "printers": [ { "name": "P1", "queues": [ "Q1.ACME", { "queue": "Q2.ACME", "priority": 2 } ] } ] } ] } ] } ],
//   "calls": { "log": true, "fail": [ { "call": "ScanBinderyObjects", "nth": 2, "code": 35324 } ] } }
//
// Bindery object types are written in host order in the file and pass through the calls in
// network byte order (print servers 0x0047 are 0x4700). Directory names are dot-separated,
// typed ("CN=Q1.O=ACME") or typeless ("Q1.ACME"); the client answers typed full names.
// "calls.log" true appends every call to <root>/netware/calls.log; "fail" is the error
// injection of call_log.h.
#pragma once

#include "quorvel/core/types.h"
#include "quorvel/netware/codes.h"

namespace quorvel::netware {

// The network type of NetWare in the provider-name query.
inline constexpr DWORD kNetTypeNetware = 0x00030000;

// Codes of the provider-name query beyond the platform's ERROR_ ones.
inline constexpr DWORD kErrorNoNetwork = 1222;

// ---- Connections ---------------------------------------------------------------------

// Kinds of the connection-information query.
inline constexpr DWORD kConnInfoServerName = 7;  // the server's name, into 50 bytes
inline constexpr DWORD kConnInfoValue = 8;       // a 4-byte value
inline constexpr DWORD kServerNameInfoSize = 50;

// Open states of a connection handle.
inline constexpr DWORD kOpenPublic = 1;
inline constexpr DWORD kOpenPrivate = 2;

// The next connection reference of the client's scan (ordinal 113 of the connection library).
// The iterator starts at 0; kNoMoreEntries after the last reference.
QUORVEL_EXPORT int ScanConnectionReferences(DWORD* iterator, DWORD* reference);

// Information on a connection by kind (ordinal 115): the zero-terminated server name into
// size (at least 50) bytes, or the 4-byte value.
QUORVEL_EXPORT int GetConnectionInfo(DWORD reference, DWORD kind, DWORD size, void* buffer);

// Opens a connection handle by reference (ordinal 102) with an open state (1 or 2) and a
// value that must be 0. Every open gives a handle of its own.
QUORVEL_EXPORT int OpenConnectionByReference(DWORD reference, DWORD openState, DWORD value, DWORD* handle);

// Closes a connection handle (ordinal 103); a second close of one handle fails.
QUORVEL_EXPORT int CloseConnection(DWORD handle);

// ---- Bindery --------------------------------------------------------------------------

// Bindery object types in network byte order, as the calls take and give them.
inline constexpr WORD kObjectTypeAny = 0xFFFF;
inline constexpr WORD kObjectTypePrintQueue = 0x0300;
inline constexpr WORD kObjectTypePrintServer = 0x0700;
inline constexpr WORD kObjectTypeAdvertisingPrintServer = 0x4700;

// A property segment's bytes, and the object id a bindery scan starts from.
inline constexpr DWORD kPropertySegmentSize = 128;
inline constexpr DWORD kScanFromStart = 0xFFFFFFFF;

// Property flags of a read.
inline constexpr BYTE kPropertyItem = 0x00;
inline constexpr BYTE kPropertySet = 0x02;

// The client library's initialisation entry (ordinal 377 of the client library): 0 when
// the client starts; the world's value otherwise, or 0xFFFF when there is no client.
QUORVEL_EXPORT int ClientInit(void* reserved1, void* reserved2);

// The name of the network provider of a type, into buf of *size bytes. Answers 0,
// ERROR_MORE_DATA (with *size the size needed), ERROR_NOT_SUPPORTED for another type,
// kErrorNoNetwork when no client is installed, or ERROR_BADDB for a damaged world file.
QUORVEL_EXPORT DWORD GetProviderName(DWORD netType, char* buf, DWORD* size);

// Scans the bindery for objects whose name matches pattern ('*' and '?', any case) and of
// the type (network order; kObjectTypeAny for all) after *objectId (kScanFromStart at first;
// ordinal 27). Gives the name (48 bytes), the type in network order and 0xFF when the
// object has properties; *objectId becomes the object's id. kErrNoSuchObject at the end.
QUORVEL_EXPORT int ScanBinderyObjects(DWORD connection, const char* pattern, WORD type, DWORD* objectId, char* name,
                                      WORD* foundType, BYTE* hasProperties);

// Reads segment (from 1) of a property (ordinal 19): 128 bytes of an item, or the members'
// ids (4 bytes, network order, 32 to a segment) of a set; *more is 0xFF when another
// segment follows, *flags kPropertyItem or kPropertySet.
QUORVEL_EXPORT int ReadBinderyProperty(DWORD connection, const char* object, WORD type, const char* property,
                                       BYTE segment, BYTE* value, BYTE* more, BYTE* flags);

// One answer of the known-networks query: entries of 12 bytes, each the network number
// (4 bytes), the hops and the ticks (2 bytes each), all in network order, and 4 zeros.
inline constexpr DWORD kKnownNetworkEntrySize = 12;
inline constexpr DWORD kKnownNetworksPerReply = 16;
struct KnownNetworks {
    DWORD count;
    BYTE entries[kKnownNetworksPerReply][kKnownNetworkEntrySize];
};

// The networks known to the server from startIndex on (ordinal 490); kNoMoreEntries when
// startIndex is past the last one.
QUORVEL_EXPORT int GetKnownNetworks(DWORD connection, DWORD startIndex, KnownNetworks* reply);

// 0 when member is in the set property of the object (ordinal 23), else kErrNotMember.
QUORVEL_EXPORT int IsBinderySetMember(DWORD connection, const char* object, WORD type, const char* property,
                                      const char* member, WORD memberType);

// Removes member from the set property (ordinal 22).
QUORVEL_EXPORT int RemoveBinderySetMember(DWORD connection, const char* object, WORD type, const char* property,
                                          const char* member, WORD memberType);

// 0 when the user of the connection may manage queues on its server (ordinal 332).
QUORVEL_EXPORT int CheckQueueRights(DWORD connection);

// ---- Directory ------------------------------------------------------------------------

inline constexpr DWORD kFullNameSize = 514;  // full names: 256 characters at most
inline constexpr DWORD kTreeNameSize = 66;   // tree names: 32 characters at most
inline constexpr DWORD kResultBufferSize = 4096;
inline constexpr DWORD kListFromStart = 0xFFFFFFFF;  // and the iterator after the last part

// Creates a context (ordinal 1160) on the world's default tree, name context "[Root]" and
// the default flags; duplicates one with its settings (1161); frees one (1002).
QUORVEL_EXPORT int CreateContext(DWORD* context);
QUORVEL_EXPORT int DuplicateContext(DWORD source, DWORD* context);
QUORVEL_EXPORT int FreeContext(DWORD context);

// Reads a setting into size bytes (ordinal 1003); writes one (1004: a DWORD* for the
// flags, a text otherwise). A tree must exist (kErrNoSuchTree) and selecting it sets the
// name context to "[Root]"; a name context must name a container of the tree.
QUORVEL_EXPORT int GetContextValue(DWORD context, DWORD key, void* value, DWORD size);
QUORVEL_EXPORT int SetContextValue(DWORD context, DWORD key, const void* value);

// The typed full name of a name (ordinal 1031) into size bytes (kFullNameSize), whether
// the object exists or not.
QUORVEL_EXPORT int CanonicalizeName(DWORD context, const char* name, char* fullName, DWORD size);

// The NDS tree names (ordinal 1167). With *count 0 or no buffers: *count becomes the number
// of trees. Otherwise fills at most *count buffers of kTreeNameSize bytes; *count becomes
// the number filled.
QUORVEL_EXPORT int ScanTreeNames(DWORD context, DWORD* count, char** names);

// A result buffer of size bytes (ordinal 1006); freeing it (1007).
QUORVEL_EXPORT int AllocateResultBuffer(DWORD size, DWORD* buffer);
QUORVEL_EXPORT int FreeResultBuffer(DWORD buffer);

// Lists into the buffer, as many as fit, the containers below the named container (empty:
// the name context itself; ordinal 1146), or its subordinates of one class whose name
// matches subordinate (null or "" for all; 1141). *iterator starts at kListFromStart and is
// kListFromStart again after the last part.
QUORVEL_EXPORT int ListContainers(DWORD context, const char* name, DWORD* iterator, DWORD buffer);
QUORVEL_EXPORT int ListByClass(DWORD context, const char* name, const char* className, const char* subordinate,
                               DWORD* iterator, DWORD buffer);

// The number of entries of the last part in a buffer (ordinal 1011); the next entry's name
// (1014), the object's own name; kNoMoreEntries after the last.
QUORVEL_EXPORT int GetEntryCount(DWORD buffer, DWORD* count);
QUORVEL_EXPORT int GetNextEntryName(DWORD buffer, char* name, DWORD size);

// ---- Print services -------------------------------------------------------------------

// Where a print-service call works: target is a connection handle or a directory context.
inline constexpr DWORD kBindery = 0;
inline constexpr DWORD kDirectory = 1;

// The record kind of a printer's queue entries.
inline constexpr DWORD kPrinterQueueRecord = 26;
struct PrinterQueue {
    char queue[kFullNameSize];  // full name of the queue
    DWORD priority;
    DWORD state;
};

// Creates a print server (ordinal 33): in the bindery (kErrObjectExists when there) or the
// directory by full name (kErrEntryExists, kErrNoAccess).
QUORVEL_EXPORT int CreatePrintServer(DWORD kind, DWORD target, const char* name);

// Creates a printer of a print server in the directory (ordinal 42; reserved is 0):
// kErrEntryExists when it exists, kErrNoAccess without permission.
QUORVEL_EXPORT int CreatePrinter(DWORD kind, DWORD target, const char* printServer, const char* printer,
                                 DWORD reserved);

// First, next printer of a print server (ordinals 121, 122: the printer's full name into
// size bytes; kNoMoreEntries at the end), and the end of that scan (123).
QUORVEL_EXPORT int FindFirstPrinter(DWORD kind, DWORD target, DWORD* iterator, const char* printServer, char* printer,
                                    DWORD size);
QUORVEL_EXPORT int FindNextPrinter(DWORD kind, DWORD target, DWORD* iterator, const char* printServer, char* printer,
                                   DWORD size);
QUORVEL_EXPORT int EndPrinterScan(DWORD kind, DWORD target, DWORD iterator);

// First, next queue of a printer (ordinals 125, 126; printServer may be null).
QUORVEL_EXPORT int FindFirstPrinterQueue(DWORD kind, DWORD target, const char* printServer, const char* printer,
                                         DWORD recordKind, DWORD* iterator, PrinterQueue* record);
QUORVEL_EXPORT int FindNextPrinterQueue(DWORD kind, DWORD target, const char* printServer, const char* printer,
                                        DWORD recordKind, DWORD* iterator, PrinterQueue* record);

// Adds a queue to a printer (ordinal 45; kErrEntryExists when it is there); removes the
// entry of that queue and priority (46; kErrNoSuchValue when there is none).
QUORVEL_EXPORT int AddPrinterQueue(DWORD kind, DWORD target, const char* printServer, const char* printer,
                                   DWORD recordKind, const PrinterQueue* record);
QUORVEL_EXPORT int RemovePrinterQueue(DWORD kind, DWORD target, const char* printServer, const char* printer,
                                      DWORD recordKind, const PrinterQueue* record);

// First, next print queue (ordinals 132, 133): of the name context in the directory, of the
// server in the bindery; the queue's own name into size bytes.
QUORVEL_EXPORT int FindFirstQueue(DWORD kind, DWORD target, DWORD* iterator, char* name, DWORD size);
QUORVEL_EXPORT int FindNextQueue(DWORD kind, DWORD target, DWORD* iterator, char* name, DWORD size);

// Creates a print queue (ordinal 49): in the bindery by name (volume null), in the directory
// by full name on a volume given by full name. Deletes one (50).
QUORVEL_EXPORT int CreateQueue(DWORD kind, DWORD target, const char* name, const char* volume);
QUORVEL_EXPORT int DeleteQueue(DWORD kind, DWORD target, const char* name);

// Adds a bindery print server to a queue's servers (ordinal 52; kErrMemberExists when it is
// there already).
QUORVEL_EXPORT int AttachQueueServer(DWORD kind, DWORD target, const char* queue, DWORD level, const char* printServer);

}  // namespace quorvel::netware

// The names the NetWare pages offer in their drop-down lists, as the NetWare client sees
// them: the advertising print servers of the attached file servers, and the NDS trees.
#pragma once

#include <string>
#include <vector>

namespace quorvel::admin {

// Every advertising print server (bindery type 0x4700) of every attached connection, in
// the order found; a connection that does not open is skipped.
std::vector<std::string> ScanAdvertisingPrintServers();

// The NDS tree names; false when the client could not count them.
bool ScanNdsTrees(std::vector<std::string>& names);

}  // namespace quorvel::admin

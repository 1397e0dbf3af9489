// The loopback guard of test runs (QUORVEL_LOOPBACK_ONLY=1).
#pragma once

#include <netinet/in.h>

namespace quorvel::net {

// Checks a destination before anything is sent or connected. Under the guard
// the limited broadcast becomes 127.255.255.255 (noted once), 127.0.0.0/8 and
// the addresses of QUORVEL_LOOPBACK_EXTRA pass, and any other address ends the
// process with the address on stderr, so the test fails where it went wrong.
bool GuardDestination(sockaddr_in* dest);

}  // namespace quorvel::net

// The two settings the address classes read, without the whole settings holder.
#pragma once

namespace quorvel::admin {

bool GlobalSetSpxHeader();  // the global holder's SetSpxHeader
bool GlobalSetIpxHeader();  // the global holder's SetIpxHeader

}  // namespace quorvel::admin

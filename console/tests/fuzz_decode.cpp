// Fuzzes the SNMP reply decoder with a request of up to 20 var-binds.
#include "quorvel/console/snmp_message.h"

#include <cstring>
#include <memory>

using namespace quorvel::console;

// Decodes arbitrary bytes as the reply to a request whose number of bindings comes from the first
// byte. The peek at the request id runs on every input, also on one the decoder then refuses. Only
// a decoded request has its octets read and is encoded again.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    static std::uint16_t ids[4][12] = {
        {1, 3, 6, 1, 2, 1, 1, 5, 0}, {1, 3, 6, 1, 2, 1, 1, 6, 0}, {1, 3, 6, 1, 4, 1, 2435, 2, 3, 9, 0}, {1, 3}};
    static SnmpOid names[4] = {{9, 12, ids[0]}, {9, 12, ids[1]}, {11, 12, ids[2]}, {2, 12, ids[3]}};
    auto req = std::make_unique<SnmpRequest>();
    // Gives 0 to kSnmpMaxVarBinds, so a request without bindings is tried too.
    int n = size ? data[0] % (kSnmpMaxVarBinds + 1) : 1;
    req->varBindCount = n;  // no profile read per input
    for (int i = 0; i < n; ++i) req->varBinds[i].name = &names[i % 4];
    const std::uint8_t* msg = size ? data + 1 : data;
    int length = size ? static_cast<int>(size - 1) : 0;
    std::int32_t id;
    SnmpPeekRequestId(msg, length, id);
    if (SnmpDecode(*req, msg, length) == SnmpResult::Ok) {
        for (int i = 0; i < req->varBindCount; ++i) {
            const SnmpVarBind& vb = req->varBinds[i];
            if (IsOctetTag(vb.type) && vb.octets && vb.octets->length) {
                // The volatile keeps this read from being optimised away.
                volatile std::uint8_t sink = vb.octets->bytes[vb.octets->length - 1];
                (void)sink;
            }
        }
        std::uint8_t out[kSnmpMaxSend];
        int len;
        SnmpEncode(*req, out, sizeof out, len);
    }
    return 0;
}

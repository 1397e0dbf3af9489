// Any bytes from the network go through the decoder; it must answer without harm.
#include "quorvel/admin/model/snmp/snmp.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    quorvel::admin::snmp::SnmpMessage msg;
    if (msg.Load(data, size)) {
        quorvel::admin::snmp::Pdu pdu;
        quorvel::admin::snmp::OctetStr community;
        if (msg.Unload(pdu, community)) {
            for (const auto& vb : pdu.Vbs()) {
                (void)vb.ToString();
                (void)vb.GetOid().ToString();
            }
            quorvel::admin::snmp::SnmpMessage again;
            (void)again.Load(pdu, community);
        }
    }
    return 0;
}

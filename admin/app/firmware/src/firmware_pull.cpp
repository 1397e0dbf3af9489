// The firmware pull's SET requests.

#include "quorvel/admin/app/firmware/firmware_pull.h"

#include "quorvel/admin/model/device_constants.h"
#include "quorvel/admin/model/zuv_mib.h"

namespace quorvel::admin::app {

namespace {

// Builds the two SNMP SET messages of a pull from its parameters. Scalar looks an object up in the
// MIB table and makes a binding with an empty value, BuildPullMessages fills in the values and
// collects them in a PDU, and Encode turns each PDU into a message or null. The caller must check
// both messages before sending.
snmp::Vb Scalar(int id)
{
    static const ZuvMib mib;
    MibRow row;
    std::string oid;
    if (mib.GetRow(id, row)) mib.MakeOid(oid, row, {0});
    return snmp::Vb(snmp::Oid(oid));
}

std::unique_ptr<snmp::SnmpMessage> Encode(const snmp::Pdu& pdu, const std::string& community)
{
    auto m = std::make_unique<snmp::SnmpMessage>();
    if (!m->Load(pdu, snmp::OctetStr(community))) return nullptr;
    return m;
}

}  // namespace

PullMessages BuildPullMessages(const FirmwareParams& params, int firstHardwareType, const std::string& community)
{
    PullMessages out;
    snmp::Pdu password(snmp::kSetRequest, 0);
    snmp::Vb verify = Scalar(mib::psPasswordVerify);
    verify.Set(snmp::OctetStr(params.ServerPassword.Get()));
    password.AddVb(verify);
    out.password = Encode(password, community);

    snmp::Pdu command(snmp::kSetRequest, 0);
    snmp::Vb server = Scalar(mib::psFirmwareIPAddress);
    // The server address and the host name are both sent, whichever method was chosen.
    params.TftpServer.ToVb(server);
    command.AddVb(server);
    snmp::Vb host = Scalar(mib::psFirmwareHost);
    host.Set(snmp::OctetStr(params.NwHost.Get()));
    command.AddVb(host);
    snmp::Vb file = Scalar(mib::psFirmwareFile);
    file.Set(snmp::OctetStr(params.FileName.Get()));
    command.AddVb(file);
    snmp::Vb reload = Scalar(mib::psFirmwareReload);
    reload.Set(std::int32_t(device::kFirmwareReloadGuard));
    command.AddVb(reload);
    // The reset binding comes last. A first device of type 2184 gives four bindings, another type
    // five.
    if (firstHardwareType != kSelfResettingHardware) {
        snmp::Vb reset = Scalar(mib::psReset);
        reset.Set(std::int32_t(device::kResetGuard));
        command.AddVb(reset);
    }
    out.command = Encode(command, community);
    return out;
}

}  // namespace quorvel::admin::app

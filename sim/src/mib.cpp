/*
 * Answers questions about SNMP objects from one table and a handful of name sets, all fixed once
 * they are built. The table gives each object's number and kind, and the sets give the exceptions
 * to a default. An object in no set is an INTEGER that can be read and written, is not secret, and
 * exists at every private-MIB version above 0.0 unless a rule in RowExists says otherwise. The
 * sets are tied to the table by the spelling of the name alone, so a new or renamed row has to be
 * matched in each set that concerns it.
 */
#include "mib.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <set>

namespace quorvel::sim {

namespace {

using K = Kind;

const std::vector<MibRow> kRows = {
    {"ifPhysAddress", "1.3.6.1.2.1.2.2.1.6", K::Interface},
    {"sysContact", "1.3.6.1.2.1.1.4", K::Scalar},
    {"sysLocation", "1.3.6.1.2.1.1.6", K::Scalar},
    {"psNodeName", "1.3.6.1.4.1.1240.2.3.4.1.1", K::Scalar},
    {"psSerialNumber", "1.3.6.1.4.1.1240.2.3.4.1.2", K::Scalar},
    {"psHardwareType", "1.3.6.1.4.1.1240.2.3.4.1.3", K::Scalar},
    {"psMainRevision", "1.3.6.1.4.1.1240.2.3.4.1.4", K::Scalar},
    {"psBootRevision", "1.3.6.1.4.1.1240.2.3.4.1.5", K::Scalar},
    {"psPasswordVerify", "1.3.6.1.4.1.1240.2.3.4.1.6", K::Scalar},
    {"psPassword", "1.3.6.1.4.1.1240.2.3.4.1.7", K::Scalar},
    {"psMIBVersion", "1.3.6.1.4.1.1240.2.3.4.1.8", K::Scalar},
    {"psOEMString", "1.3.6.1.4.1.1240.2.3.4.1.9", K::Scalar},
    {"psMIBMajor", "1.3.6.1.4.1.1240.2.3.4.1.10", K::Scalar},
    {"psMIBMinor", "1.3.6.1.4.1.1240.2.3.4.1.11", K::Scalar},
    {"psEnetModeSupported", "1.3.6.1.4.1.2435.2.4.3.7.99.1.1", K::Scalar},
    {"psEnetMode", "1.3.6.1.4.1.2435.2.4.3.7.99.1.2", K::Scalar},
    {"psTsikSupported", "1.3.6.1.4.1.2435.2.3.9.4.2.1.5.5.7", K::Scalar},
    {"psSupported", "1.3.6.1.4.1.2435.2.4.3.1.99.1", K::Scalar},
    {"psTestPage", "1.3.6.1.4.1.1240.2.3.4.2.1", K::Scalar},
    {"psSetDefault", "1.3.6.1.4.1.1240.2.3.4.2.2", K::Scalar},
    {"psReset", "1.3.6.1.4.1.1240.2.3.4.2.3", K::Scalar},
    {"psLATSupported", "1.3.6.1.4.1.1240.2.3.4.5.1.1", K::Scalar},
    {"psLATEnable", "1.3.6.1.4.1.1240.2.3.4.5.1.2", K::Scalar},
    {"psLATCircuitTimer", "1.3.6.1.4.1.1240.2.3.4.5.1.3", K::Scalar},
    {"psLATKeepAliveTimer", "1.3.6.1.4.1.1240.2.3.4.5.1.4", K::Scalar},
    {"psTCPIPSupported", "1.3.6.1.4.1.1240.2.3.4.5.2.1", K::Scalar},
    {"psTCPIPEnable", "1.3.6.1.4.1.1240.2.3.4.5.2.2", K::Scalar},
    {"psTCPIPAddress", "1.3.6.1.4.1.1240.2.3.4.5.2.3", K::Scalar},
    {"psTCPIPSubnetMask", "1.3.6.1.4.1.1240.2.3.4.5.2.4", K::Scalar},
    {"psTCPIPGateway", "1.3.6.1.4.1.1240.2.3.4.5.2.5", K::Scalar},
    {"psTCPIPMethod", "1.3.6.1.4.1.1240.2.3.4.5.2.6", K::Scalar},
    {"psTCPIPTimeout", "1.3.6.1.4.1.1240.2.3.4.5.2.7", K::Scalar},
    {"psTCPIPBootTries", "1.3.6.1.4.1.1240.2.3.4.5.2.8", K::Scalar},
    {"psTCPIPMaxWindow", "1.3.6.1.4.1.1240.2.3.4.5.2.9", K::Scalar},
    {"psTCPIPRARPSubnet", "1.3.6.1.4.1.1240.2.3.4.5.2.10", K::Scalar},
    {"psTCPIPRARPGateway", "1.3.6.1.4.1.1240.2.3.4.5.2.11", K::Scalar},
    {"psNetwareSupported", "1.3.6.1.4.1.1240.2.3.4.5.3.1", K::Scalar},
    {"psNetwareEnable", "1.3.6.1.4.1.1240.2.3.4.5.3.2", K::Scalar},
    {"psNetwareFrameType", "1.3.6.1.4.1.1240.2.3.4.5.3.3", K::Scalar},
    {"psNetwarePollFreq", "1.3.6.1.4.1.1240.2.3.4.5.3.4", K::Scalar},
    {"psNetwareAdvFreq", "1.3.6.1.4.1.1240.2.3.4.5.3.5", K::Scalar},
    {"psNetwarePassword", "1.3.6.1.4.1.1240.2.3.4.5.3.6", K::Scalar},
    {"psNetwareRestart", "1.3.6.1.4.1.1240.2.3.4.5.3.7", K::Scalar},
    {"psNetwarePasswordSet", "1.3.6.1.4.1.1240.2.3.4.5.3.9", K::Scalar},
    {"psNDSSupported", "1.3.6.1.4.1.1240.2.3.4.5.3.10", K::Scalar},
    {"psAppleTalkSupported", "1.3.6.1.4.1.1240.2.3.4.5.4.1", K::Scalar},
    {"psAppleTalkEnable", "1.3.6.1.4.1.1240.2.3.4.5.4.2", K::Scalar},
    {"psAppleTalkZone", "1.3.6.1.4.1.1240.2.3.4.5.4.3", K::Scalar},
    {"psBanyanSupported", "1.3.6.1.4.1.1240.2.3.4.5.5.1", K::Scalar},
    {"psBanyanEnable", "1.3.6.1.4.1.1240.2.3.4.5.5.2", K::Scalar},
    {"psBanyanLoginName", "1.3.6.1.4.1.1240.2.3.4.5.5.3", K::Scalar},
    {"psBanyanPassword", "1.3.6.1.4.1.1240.2.3.4.5.5.4", K::Scalar},
    {"psBanyanHopCount", "1.3.6.1.4.1.1240.2.3.4.5.5.5", K::Scalar},
    {"psBanyanTimeout", "1.3.6.1.4.1.1240.2.3.4.5.5.6", K::Scalar},
    {"psBanyanPasswordSet", "1.3.6.1.4.1.1240.2.3.4.5.5.7", K::Scalar},
    {"psEmailSupported", "1.3.6.1.4.1.1240.2.3.4.5.6.1", K::Scalar},
    {"psEmailEnabled", "1.3.6.1.4.1.1240.2.3.4.5.6.2", K::Scalar},
    {"psPOP3Address", "1.3.6.1.4.1.1240.2.3.4.5.6.3", K::Scalar},
    {"psSMTPAddress", "1.3.6.1.4.1.1240.2.3.4.5.6.4", K::Scalar},
    {"psPOP3Name", "1.3.6.1.4.1.1240.2.3.4.5.6.5", K::Scalar},
    {"psPOP3Password", "1.3.6.1.4.1.1240.2.3.4.5.6.6", K::Scalar},
    {"psPOP3PollFreq", "1.3.6.1.4.1.1240.2.3.4.5.6.7", K::Scalar},
    {"psPOP3Timeout", "1.3.6.1.4.1.1240.2.3.4.5.6.8", K::Scalar},
    {"psPOP3PasswordSet", "1.3.6.1.4.1.1240.2.3.4.5.6.9", K::Scalar},
    {"psDLCSupported", "1.3.6.1.4.1.1240.2.3.4.5.7.1", K::Scalar},
    {"psDLCEnable", "1.3.6.1.4.1.1240.2.3.4.5.7.2", K::Scalar},
    {"psNetBEUISupported", "1.3.6.1.4.1.1240.2.3.4.5.8.1", K::Scalar},
    {"psNetBEUIEnable", "1.3.6.1.4.1.1240.2.3.4.5.8.2", K::Scalar},
    {"psNetBEUIDomain", "1.3.6.1.4.1.1240.2.3.4.5.8.3", K::Scalar},
    {"psNetBIOSIPSupported", "1.3.6.1.4.1.1240.2.3.4.5.8.4", K::Scalar},
    {"psNetBIOSIPEnable", "1.3.6.1.4.1.1240.2.3.4.5.8.5", K::Scalar},
    {"psNetBIOSNameServerMethod", "1.3.6.1.4.1.1240.2.3.4.5.8.6", K::Scalar},
    {"psNetBIOSPrimaryNameServer", "1.3.6.1.4.1.1240.2.3.4.5.8.7", K::Scalar},
    {"psNetBIOSSecondaryNameServer", "1.3.6.1.4.1.1240.2.3.4.5.8.8", K::Scalar},
    {"psFirmwareIPAddress", "1.3.6.1.4.1.1240.2.3.4.6.1", K::Scalar},
    {"psFirmwareHost", "1.3.6.1.4.1.1240.2.3.4.6.2", K::Scalar},
    {"psFirmwareFile", "1.3.6.1.4.1.1240.2.3.4.6.3", K::Scalar},
    {"psFirmwareReload", "1.3.6.1.4.1.1240.2.3.4.6.4", K::Scalar},
    {"psFirmwareDescription", "1.3.6.1.4.1.1240.2.3.4.6.5", K::Scalar},
    {"psPortCount", "1.3.6.1.4.1.1240.2.3.4.3.1", K::Scalar},
    {"psServiceCount", "1.3.6.1.4.1.1240.2.3.4.4.1", K::Scalar},
    {"psServiceStringLimit", "1.3.6.1.4.1.1240.2.3.4.4.3", K::Scalar},
    {"psServiceStringCount", "1.3.6.1.4.1.1240.2.3.4.4.5", K::Scalar},
    {"psServiceName", "1.3.6.1.4.1.1240.2.3.4.4.2.1.2", K::Service},
    {"psServicePort", "1.3.6.1.4.1.1240.2.3.4.4.2.1.3", K::Service},
    {"psServiceFilter", "1.3.6.1.4.1.1240.2.3.4.4.2.1.4", K::Service},
    {"psServiceBOT", "1.3.6.1.4.1.1240.2.3.4.4.2.1.5", K::Service},
    {"psServiceEOT", "1.3.6.1.4.1.1240.2.3.4.4.2.1.6", K::Service},
    {"psServiceMatch", "1.3.6.1.4.1.1240.2.3.4.4.2.1.7", K::Service},
    {"psServiceReplace", "1.3.6.1.4.1.1240.2.3.4.4.2.1.8", K::Service},
    {"psServiceTCPPort", "1.3.6.1.4.1.1240.2.3.4.4.2.1.9", K::Service},
    {"psServiceNDSTree", "1.3.6.1.4.1.1240.2.3.4.4.2.1.10", K::Service},
    {"psServiceNDSContext", "1.3.6.1.4.1.1240.2.3.4.4.2.1.11", K::Service},
    {"psServiceVines", "1.3.6.1.4.1.1240.2.3.4.4.2.1.12", K::Service},
    {"psServiceNetwareMode", "1.3.6.1.4.1.1240.2.3.4.4.2.1.13", K::Service},
    {"psServiceNetwareServerCount", "1.3.6.1.4.1.1240.2.3.4.4.2.1.14", K::Service},
    {"psServiceReceiveOnly", "1.3.6.1.4.1.1240.2.3.4.4.2.1.15", K::Service},
    {"psServiceTCPQueued", "1.3.6.1.4.1.1240.2.3.4.4.2.1.16", K::Service},
    {"psServiceProtocolLAT", "1.3.6.1.4.1.1240.2.3.4.4.2.1.17", K::Service},
    {"psServiceProtocolTCPIP", "1.3.6.1.4.1.1240.2.3.4.4.2.1.18", K::Service},
    {"psServiceProtocolNetware", "1.3.6.1.4.1.1240.2.3.4.4.2.1.19", K::Service},
    {"psServiceProtocolAppleTalk", "1.3.6.1.4.1.1240.2.3.4.4.2.1.20", K::Service},
    {"psServiceProtocolBanyan", "1.3.6.1.4.1.1240.2.3.4.4.2.1.21", K::Service},
    {"psServiceProtocolDLC", "1.3.6.1.4.1.1240.2.3.4.4.2.1.22", K::Service},
    {"psServiceProtocolNetBEUI", "1.3.6.1.4.1.1240.2.3.4.4.2.1.23", K::Service},
    {"psServiceNetwareServerMode", "1.3.6.1.4.1.1240.2.3.4.4.2.1.24", K::Service},
    {"psServiceNetwareRemotePrinterNum", "1.3.6.1.4.1.1240.2.3.4.4.2.1.25", K::Service},
    {"psPortName", "1.3.6.1.4.1.1240.2.3.4.3.2.1.2", K::Port},
    {"psPortType", "1.3.6.1.4.1.1240.2.3.4.3.2.1.3", K::Port},
    {"psPortStatus", "1.3.6.1.4.1.1240.2.3.4.3.2.1.4", K::Port},
    {"psPortStatusString", "1.3.6.1.4.1.1240.2.3.4.3.2.1.5", K::Port},
    {"psPortProtocol", "1.3.6.1.4.1.1240.2.3.4.3.2.1.6", K::Port},
    {"psPortQueueSize", "1.3.6.1.4.1.1240.2.3.4.3.2.1.7", K::Port},
    {"psServiceStringIndex", "1.3.6.1.4.1.1240.2.3.4.4.4.1.1", K::ServiceString},
    {"psServiceString", "1.3.6.1.4.1.1240.2.3.4.4.4.1.2", K::ServiceString},
    {"psNetwareServerName", "1.3.6.1.4.1.1240.2.3.4.5.3.8.1.2", K::NetwareServer},
};

// These travel as the IpAddress type, not as text or a number. The set shares no name with kText,
// so the order in which RowType asks the two makes no difference today; a name put in both would
// count as an address.
const std::set<std::string> kIpAddress = {
    "psTCPIPAddress", "psTCPIPGateway", "psTCPIPSubnetMask",          "psFirmwareIPAddress",
    "psPOP3Address",  "psSMTPAddress",  "psNetBIOSPrimaryNameServer", "psNetBIOSSecondaryNameServer"};

// Objects sent as OCTET STRING. ifPhysAddress belongs here as well, because a hardware address is
// a string of raw bytes and need not be printable. A string object left out of this set would be
// announced as an INTEGER, since that is what RowType falls back to.
const std::set<std::string> kText = {
    "sysContact",          "sysLocation",           "ifPhysAddress",     "psNodeName",
    "psSerialNumber",      "psMainRevision",        "psBootRevision",    "psPasswordVerify",
    "psPassword",          "psMIBVersion",          "psOEMString",       "psSupported",
    "psAppleTalkZone",     "psBanyanLoginName",     "psBanyanPassword",  "psPOP3Name",
    "psPOP3Password",      "psNetBEUIDomain",       "psNetwarePassword", "psFirmwareHost",
    "psFirmwareFile",      "psFirmwareDescription", "psServiceName",     "psServiceNDSTree",
    "psServiceNDSContext", "psServiceVines",        "psPortName",        "psPortStatusString",
    "psServiceString",     "psNetwareServerName"};

// Objects a manager may read but not set. All the Port and ServiceString columns are listed,
// whereas no Service column is, so the whole service table can be written. The three PasswordSet
// objects are readable although the passwords beside them are write-only. A name missing here
// becomes writable, because RowAccess falls back to ReadWrite.
const std::set<std::string> kReadOnly = {
    "ifPhysAddress",        "psSerialNumber",        "psHardwareType",     "psMainRevision",
    "psBootRevision",       "psMIBVersion",          "psOEMString",        "psMIBMajor",
    "psMIBMinor",           "psEnetModeSupported",   "psTsikSupported",    "psSupported",
    "psLATSupported",       "psTCPIPSupported",      "psNetwareSupported", "psNetwarePasswordSet",
    "psNDSSupported",       "psAppleTalkSupported",  "psBanyanSupported",  "psBanyanPasswordSet",
    "psEmailSupported",     "psPOP3PasswordSet",     "psDLCSupported",     "psNetBEUISupported",
    "psNetBIOSIPSupported", "psFirmwareDescription", "psPortCount",        "psServiceCount",
    "psServiceStringLimit", "psServiceStringCount",  "psPortName",         "psPortType",
    "psPortStatus",         "psPortStatusString",    "psPortProtocol",     "psPortQueueSize",
    "psServiceStringIndex", "psServiceString"};

// Two groups that can be set but not read: the five passwords, which are also in kSecret, and five
// objects such as psReset and psTestPage, which RowType gives as INTEGER.
const std::set<std::string> kWriteOnly = {"psPasswordVerify",  "psPassword",      "psBanyanPassword", "psPOP3Password",
                                          "psNetwarePassword", "psTestPage",      "psSetDefault",     "psReset",
                                          "psNetwareRestart",  "psFirmwareReload"};

// Each name here is also in kWriteOnly, but the two sets answer different questions: that one
// governs access, this one what may be shown. A new password object needs an entry in both, and
// one in kText for its type.
const std::set<std::string> kSecret = {"psPasswordVerify", "psPassword", "psBanyanPassword", "psPOP3Password",
                                       "psNetwarePassword"};

// Present from private MIB 1.2 on. At 1.1 these five are missing although the other NetBEUI
// objects of the same branch exist.
const std::set<std::string> kFrom12 = {"psNetBIOSIPSupported", "psNetBIOSIPEnable", "psNetBIOSNameServerMethod",
                                       "psNetBIOSPrimaryNameServer", "psNetBIOSSecondaryNameServer"};

// Present from private MIB 1.3 on. Unlike the other private rows, these four are numbered under
// enterprise 2435 and not 1240.
const std::set<std::string> kFrom13 = {"psEnetMode", "psEnetModeSupported", "psTsikSupported", "psSupported"};

}  // namespace

// Hands out the table itself and not a copy, so the reference and the row pointers stay good while
// the program runs. The table is filled during static initialization, which means that another
// file's static initializer must not rely on it.
const std::vector<MibRow>& PrivateRows() { return kRows; }

// The name is not looked up in kRows: an unknown or misspelled one gets INTEGER and no error.
std::uint8_t RowType(const std::string& name)
{
    // With net-snmp's constants this is 0x40, an application tag; the two below are the universal
    // tags 0x04 and 0x02.
    if (kIpAddress.count(name)) return ASN_IPADDRESS;
    if (kText.count(name)) return ASN_OCTET_STR;
    // The default covers counts, switches, timers and modes, which is why no set of integer names
    // exists.
    return ASN_INTEGER;
}

// As with RowType, an unknown name is not refused; it comes out as ReadWrite. psNodeName, for
// example, is in neither set and so can be both read and set.
Access RowAccess(const std::string& name)
{
    // Asked first, so a name that ended up in both sets would be kept from being read.
    if (kWriteOnly.count(name)) return Access::WriteOnly;
    if (kReadOnly.count(name)) return Access::ReadOnly;
    return Access::ReadWrite;
}

// The version is compared as two numbers, major before minor, so 2.0 counts as later than 1.3. The
// name is taken as given: one that is not in kRows still yields true at any version other than
// 0.0.
bool RowExists(const std::string& name, int major, int minor)
{
    // These three are MIB-II objects, which do not depend on the private MIB. They have to be
    // settled before the 0.0 test below, or a server without the private MIB would lose them too.
    if (name == "ifPhysAddress" || name == "sysContact" || name == "sysLocation") return true;
    // A server without the private MIB has none of it.
    if (major == 0 && minor == 0) return false;
    // Exactly 1.0, not "1.0 or later": it picks between two layouts of the service table.
    const bool v10 = major == 1 && minor == 0;
    // For 1.2 the second half holds; for 2.0 the first half does, where testing minor >= 2 alone
    // would fail.
    const bool atLeast12 = major > 1 || (major == 1 && minor >= 2);
    const bool atLeast13 = major > 1 || (major == 1 && minor >= 3);
    // At 1.2 psNetBIOSIPEnable exists and psEnetMode does not; at 1.3 both do.
    if (kFrom12.count(name)) return atLeast12;
    if (kFrom13.count(name)) return atLeast13;
    // The 1.0 service table carries one NetWare mode column where later ones carry two.
    if (name == "psServiceNetwareMode") return v10;
    // The counterpart of the line above: column 13 is there at 1.0 only, columns 24 and 25 at the
    // other versions, so a device never shows both forms.
    if (name == "psServiceNetwareServerMode" || name == "psServiceNetwareRemotePrinterNum") return !v10;
    return true;
}

// Tells only whether the value must be hidden; hiding it is up to the caller, and the access rule
// is a separate question for RowAccess.
bool IsSecret(const std::string& name) { return kSecret.count(name) != 0; }

}  // namespace quorvel::sim

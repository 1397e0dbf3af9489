// Which objects a device carries at which private-MIB version, and the status poll's
// three requests against each.
#include "psim_fixture.h"

using namespace psimtest;

namespace {

// Starts a simulator with four devices that differ in MIB version, asks them over UDP for SNMP
// objects and checks the error status that comes back. One test asks for objects singly and
// compares each answer with a table. The other sends three growing requests, in which one absent
// object fails the whole request, then reads values by their position in the largest. Both wait
// for the answer to one request before sending the next, which is how a reply is matched to its
// question.
const char* kProfile = R"({"devices": [
    {"ip": "127.0.0.6", "mac": "00:80:77:00:00:06", "mib_version": "0.0"},
    {"ip": "127.0.0.7", "mac": "00:80:77:00:00:07", "mib_version": "1.0"},
    {"ip": "127.0.0.8", "mac": "00:80:77:00:00:08", "mib_version": "1.2"},
    {"ip": "127.0.0.9", "mac": "00:80:77:00:00:09", "mib_version": "1.3"}]})";

// Kept in the profile's order: the index picks the expected column in the first test, and in the
// second it tells which devices have the private MIB and gives the last address byte.
const char* kDevices[] = {"127.0.0.6", "127.0.0.7", "127.0.0.8", "127.0.0.9"};

TEST(PsimMib, ObjectsByVersion)
{
    Psim sim(kProfile);
    ASSERT_TRUE(sim.Ready());
    struct Case {
        const char* name;
        const char* oid;
        bool present[4];  // at 0.0, 1.0, 1.2, 1.3
    };
    // Support is not cumulative: psServiceNetwareMode exists at 1.0 only, so a later version
    // cannot be assumed to hold all that an earlier one had.
    const Case cases[] = {
        {"sysContact", "1.3.6.1.2.1.1.4.0", {true, true, true, true}},
        {"ifPhysAddress", "1.3.6.1.2.1.2.2.1.6.1", {true, true, true, true}},
        {"hrDeviceDescr", "1.3.6.1.2.1.25.3.2.1.3.1", {true, true, true, true}},
        {"front panel", "1.3.6.1.4.1.11.2.3.9.1.1.3.0", {true, true, true, true}},
        {"psNodeName", "1.3.6.1.4.1.1240.2.3.4.1.1.0", {false, true, true, true}},
        {"port device-ID", "1.3.6.1.4.1.1240.2.3.4.3.2.1.8.1", {false, true, true, true}},
        {"psServiceNetwareMode", "1.3.6.1.4.1.1240.2.3.4.4.2.1.13.1", {false, true, false, false}},
        {"psServiceNetwareServerMode", "1.3.6.1.4.1.1240.2.3.4.4.2.1.24.1", {false, false, true, true}},
        {"psServiceNetwareRemotePrinterNum", "1.3.6.1.4.1.1240.2.3.4.4.2.1.25.2", {false, false, true, true}},
        {"psServiceName.3 (two services)", "1.3.6.1.4.1.1240.2.3.4.4.2.1.2.3", {false, false, false, false}},
        {"psNetBIOSIPSupported", "1.3.6.1.4.1.1240.2.3.4.5.8.4.0", {false, false, true, true}},
        {"psNetBIOSPrimaryNameServer", "1.3.6.1.4.1.1240.2.3.4.5.8.7.0", {false, false, true, true}},
        {"psEnetMode", "1.3.6.1.4.1.2435.2.4.3.7.99.1.2.0", {false, false, false, true}},
        {"psSupported", "1.3.6.1.4.1.2435.2.4.3.1.99.1.0", {false, false, false, true}},
        {"psTsikSupported", "1.3.6.1.4.1.2435.2.3.9.4.2.1.5.5.7.0", {false, false, false, true}},
    };
    Udp udp;
    for (const Case& c : cases) {
        for (int v = 0; v < 4; ++v) {
            udp.SendTo(quorvel::sim::Encode(Request(0xA0, {c.oid})), kDevices[v], 161);
            auto m = Decoded(udp.Receive());
            ASSERT_TRUE(m);
            // In SNMPv1 status 2 is noSuchName.
            EXPECT_EQ(m->errorStatus, c.present[v] ? 0 : 2) << c.name << " at " << kDevices[v];
        }
    }
}

TEST(PsimMib, StatusPollRequests)
{
    Psim sim(kProfile);
    ASSERT_TRUE(sim.Ready());
    std::vector<std::string> request0 = {"1.3.6.1.2.1.1.4.0", "1.3.6.1.2.1.1.5.0", "1.3.6.1.2.1.1.6.0",
                                         "1.3.6.1.4.1.11.2.3.9.1.1.3.0", "1.3.6.1.2.1.2.2.1.6.1"};
    std::vector<std::string> request1(request0.begin(), request0.end());
    for (const char* o :
         {"1.3.6.1.4.1.1240.2.3.4.1.10.0", "1.3.6.1.4.1.1240.2.3.4.1.11.0", "1.3.6.1.4.1.1240.2.3.4.1.3.0",
          "1.3.6.1.4.1.1240.2.3.4.1.4.0", "1.3.6.1.4.1.1240.2.3.4.5.2.3.0", "1.3.6.1.4.1.1240.2.3.4.3.2.1.8.1"})
        request1.push_back(o);
    // Each list extends the one before, 5 + 6 = 11 names and then 3 more for 14, and the indexes
    // read below depend on this order.
    std::vector<std::string> request2 = request1;
    for (const char* o :
         {"1.3.6.1.4.1.1240.2.3.4.3.2.1.10.1", "1.3.6.1.4.1.11.2.4.3.5.2.0", "1.3.6.1.2.1.25.3.2.1.3.1"})
        request2.push_back(o);
    Udp udp;
    for (int v = 0; v < 4; ++v) {
        const bool privateMib = v > 0;
        for (const std::vector<std::string>* r : {&request0, &request1, &request2}) {
            udp.SendTo(quorvel::sim::Encode(Request(0xA0, *r)), kDevices[v], 161);
            auto m = Decoded(udp.Receive());
            ASSERT_TRUE(m);
            const bool full = r == &request0 || privateMib;
            EXPECT_EQ(m->errorStatus, full ? 0 : 2) << r->size() << " bindings at " << kDevices[v];
            // An SNMPv1 error answer still carries the request's bindings, so the count holds for
            // refused requests too.
            EXPECT_EQ(m->bindings.size(), r->size());
        }
        udp.SendTo(quorvel::sim::Encode(Request(0xA0, request2)), kDevices[v], 161);
        auto m = Decoded(udp.Receive());
        ASSERT_TRUE(m);
        if (privateMib) {
            EXPECT_EQ(m->bindings[5].integer, 1);  // psMIBMajor
            // The explicit length 3 keeps the zero bytes, which would otherwise end the string. At
            // v = 1 the last byte is 7, giving 127.0.0.7.
            EXPECT_EQ(m->bindings[9].octets, std::string("\x7f\x00\x00", 3) + static_cast<char>(6 + v));
            EXPECT_EQ(m->bindings[12].octets, m->bindings[9].octets);  // the home page is the device
        }
    }
}

}  // namespace

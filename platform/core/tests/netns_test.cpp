// Checks the private network namespace the net tests run in: only lo, the
// extra device addresses on lo, and the limited broadcast kept on lo.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdlib>
#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <set>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Both variables must be exactly "1"; unset or any other value counts as outside, and the tests
// then stop at their first assertion.
bool InsideWrapper()
{
    const char* ns = std::getenv("QUORVEL_NETNS");
    const char* only = std::getenv("QUORVEL_LOOPBACK_ONLY");
    return ns && std::string(ns) == "1" && only && std::string(only) == "1";
}

std::set<std::string> Interfaces()
{
    std::set<std::string> names;
    struct if_nameindex* all = if_nameindex();
    // The array ends with an entry of index 0. A null result leaves the set empty, which then
    // fails the comparison with lo.
    for (struct if_nameindex* i = all; all && i->if_index; ++i) names.insert(i->if_name);
    if (all) if_freenameindex(all);
    return names;
}

TEST(CoreNetns, OnlyLoopbackWithTheExtraAddresses)
{
    ASSERT_TRUE(InsideWrapper()) << "run through tools/netns.sh";
    EXPECT_EQ(Interfaces(), std::set<std::string>{"lo"});
    std::set<std::string> onLo;
    struct ifaddrs* list = nullptr;
    ASSERT_EQ(getifaddrs(&list), 0);
    for (struct ifaddrs* a = list; a; a = a->ifa_next) {
        // An entry may have no address at all, and other address families are listed too; the cast
        // below holds for AF_INET alone.
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
        char text[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr, text, sizeof text);
        EXPECT_STREQ(a->ifa_name, "lo") << text;
        onLo.insert(text);
    }
    freeifaddrs(list);
    EXPECT_TRUE(onLo.count("127.0.0.1"));
    std::string extra = std::getenv("QUORVEL_LOOPBACK_EXTRA") ? std::getenv("QUORVEL_LOOPBACK_EXTRA") : "";
    ASSERT_FALSE(extra.empty());
    std::size_t start = 0;
    int count = 0;
    // For "a,b" the first item starts at 0 and the second at 2, where no comma is found and the
    // break ends the loop. With <= a trailing comma gives one more, empty item, which fails the
    // lookup.
    while (start <= extra.size()) {
        std::size_t comma = extra.find(',', start);
        std::string a = extra.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        EXPECT_TRUE(onLo.count(a)) << a;
        ++count;
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    EXPECT_EQ(count, 2);
    EXPECT_TRUE(onLo.count("192.0.0.192") && onLo.count("192.189.207.254"));
}

TEST(CoreNetns, LimitedBroadcastReachesAWildcardSocketOnLo)
{
    // Refuse before any packet leaves when not in the private namespace.
    ASSERT_TRUE(InsideWrapper()) << "run through tools/netns.sh";
    ASSERT_EQ(Interfaces(), std::set<std::string>{"lo"});
    int rx = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int tx = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(rx, 0);
    ASSERT_GE(tx, 0);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    // Port 0 lets the kernel pick a free port; getsockname then writes it back into any, and the
    // datagram is sent to it.
    any.sin_port = 0;
    ASSERT_EQ(bind(rx, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
    socklen_t len = sizeof any;
    ASSERT_EQ(getsockname(rx, reinterpret_cast<sockaddr*>(&any), &len), 0);
    int on = 1;
    // Without SO_BROADCAST the kernel refuses a send to the broadcast address.
    ASSERT_EQ(setsockopt(tx, SOL_SOCKET, SO_BROADCAST, &on, sizeof on), 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    to.sin_port = any.sin_port;
    const char msg[] = "search";
    // sizeof msg is 7, so the closing zero travels too and the received bytes can be compared as a
    // C string.
    ASSERT_EQ(sendto(tx, msg, sizeof msg, 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
              static_cast<ssize_t>(sizeof msg))
        << std::strerror(errno);
    pollfd p{rx, POLLIN, 0};
    // Waiting at most five seconds keeps a lost datagram from blocking recvfrom forever.
    ASSERT_EQ(poll(&p, 1, 5000), 1);
    char buf[64];
    sockaddr_in from{};
    len = sizeof from;
    ssize_t n = recvfrom(rx, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
    ASSERT_EQ(n, static_cast<ssize_t>(sizeof msg));
    EXPECT_STREQ(buf, "search");
    EXPECT_EQ(ntohl(from.sin_addr.s_addr) >> 24, 127u);  // sent from loopback
    close(rx);
    close(tx);
}

}  // namespace

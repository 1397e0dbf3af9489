// What the network benchmarks read of the process and the namespace.
#pragma once

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>

namespace bench {

// User and system time of RUSAGE_SELF or RUSAGE_CHILDREN, in seconds.
inline double CpuSeconds(int who = RUSAGE_SELF)
{
    rusage u{};
    getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The namespace's UDP counters: datagrams dropped for a full receive buffer; -1 when unreadable.
inline long RcvbufErrors()
{
    std::ifstream in("/proc/net/snmp");
    std::string header, values;
    while (std::getline(in, header) && std::getline(in, values)) {
        if (header.rfind("Udp:", 0) != 0) continue;
        std::istringstream h(header), v(values);
        std::string name, value;
        while (h >> name && v >> value)
            if (name == "RcvbufErrors") return std::atol(value.c_str());
    }
    return -1;
}

}  // namespace bench

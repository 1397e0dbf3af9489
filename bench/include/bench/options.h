// The benches' one command-line reader and main: options from a table
// ("--count N", "--quick"), plain arguments (files) after them or between
// them, and a usage line for anything else, so each bench states what it
// takes once.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <variant>
#include <vector>

namespace bench {

struct Option {
    const char* name;  // "--count"
    // Where its value goes; a bool is a switch that takes none and sets it.
    std::variant<int*, long*, double*, std::string*, bool*> target;
};

namespace detail {

inline bool ReadNumber(const char* text, long& out)
{
    char* end = nullptr;
    errno = 0;
    out = std::strtol(text, &end, 10);
    return *text && !*end && errno == 0;
}

}  // namespace detail

// Reads argv into the table's targets; plain arguments go to `rest`. False,
// with the reason on stderr, for an option the table does not name, a missing
// or malformed value, or a plain argument when `rest` is null.
inline bool ReadOptions(int argc, char** argv, std::initializer_list<Option> table,
                        std::vector<std::string>* rest = nullptr)
{
    const char* program = argc > 0 ? argv[0] : "bench";
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        const Option* option = nullptr;
        for (const Option& o : table)
            if (std::strcmp(o.name, a) == 0) option = &o;
        if (!option) {
            if (a[0] == '-' || !rest) {
                std::fprintf(stderr, "%s: unknown argument %s\n", program, a);
                return false;
            }
            rest->push_back(a);
            continue;
        }
        if (auto* flag = std::get_if<bool*>(&option->target)) {
            **flag = true;
            continue;
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "%s: %s needs a value\n", program, a);
            return false;
        }
        const char* value = argv[++i];
        long number = 0;
        if (auto* text = std::get_if<std::string*>(&option->target)) {
            **text = value;
        } else if (auto* real = std::get_if<double*>(&option->target)) {
            char* end = nullptr;
            **real = std::strtod(value, &end);
            if (!*value || *end) {
                std::fprintf(stderr, "%s: %s takes a number, not %s\n", program, a, value);
                return false;
            }
        } else if (!detail::ReadNumber(value, number)) {
            std::fprintf(stderr, "%s: %s takes a whole number, not %s\n", program, a, value);
            return false;
        } else if (auto* l = std::get_if<long*>(&option->target)) {
            **l = number;
        } else {
            *std::get<int*>(option->target) = static_cast<int>(number);
        }
    }
    return true;
}

// Reads the options, then runs the bench; prints `usage` and returns
// `usageCode` when they do not read or when the bench's own check (`valid`,
// called after reading) refuses them.
inline int Main(int argc, char** argv, const char* usage, std::initializer_list<Option> table,
                const std::function<int()>& body, std::vector<std::string>* rest = nullptr,
                const std::function<bool()>& valid = {}, int usageCode = 2)
{
    if (!ReadOptions(argc, argv, table, rest) || (valid && !valid())) {
        std::fprintf(stderr, "usage: %s\n", usage);
        return usageCode;
    }
    return body();
}

// True inside tools/netns.sh (which sets QUORVEL_NETNS=1); else says where the bench must run.
inline bool InNamespace(const char* program)
{
    const char* netns = std::getenv("QUORVEL_NETNS");
    if (netns && std::strcmp(netns, "1") == 0) return true;
    std::fprintf(stderr, "%s: run it inside tools/netns.sh\n", program);
    return false;
}

}  // namespace bench

#pragma once
// The command line of a table benchmark: "--help" (or "-h") prints its usage and ends it with 0;
// an argument it does not take prints what was not understood and the usage to stderr and ends
// it with 2. Numbers are read whole ("12x", "--help" and "" are no numbers).

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace bench
{
inline bool isHelp(const char* arg) { return std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0; }

inline bool askedForHelp(int argc, char** argv)
{
    for (int a = 1; a < argc; ++a)
        if (isHelp(argv[a]))
            return true;
    return false;
}

// The usage on stdout, for a program asked for it; returns the program's status.
inline int showUsage(const char* usage)
{
    std::fputs(usage, stdout);
    return 0;
}

// What was not understood and the usage on stderr; returns the program's status.
inline int rejectArgument(const char* arg, const char* usage, const char* why = "not understood")
{
    std::fprintf(stderr, "%s: %s\n", arg, why);
    std::fputs(usage, stderr);
    return 2;
}

// The whole text as an integer in [min, max].
inline bool readInteger(const char* text, long min, long max, long& value)
{
    if (!text || !*text)
        return false;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || v < min || v > max)
        return false;
    value = v;
    return true;
}

inline bool readInteger(const char* text, int min, int max, int& value)
{
    long v = 0;
    if (!readInteger(text, long(min), long(max), v))
        return false;
    value = int(v);
    return true;
}

// The whole text as a finite number in [min, max].
inline bool readNumber(const char* text, double min, double max, double& value)
{
    if (!text || !*text)
        return false;
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(text, &end);
    if (errno != 0 || *end != '\0' || !std::isfinite(v) || v < min || v > max)
        return false;
    value = v;
    return true;
}
// Where argv[a] is the option: reads the count after it (from 1) into value, moves a past it and
// returns true; else false. An option without a count ends the program with the usage (status 2).
inline bool countOption(int argc, char** argv, int& a, const char* option, int& value, const char* usage)
{
    if (std::strcmp(argv[a], option) != 0)
        return false;
    if (a + 1 == argc || !readInteger(argv[a + 1], 1, 100000000, value))
        std::exit(rejectArgument(option, usage, "takes a count from 1"));
    ++a;
    return true;
}

// The command line "[N ...] [OPTION COUNT]": the sizes N (whole numbers in [min, max]) in the
// order given, and the option's count into count. Anything else ends the program with the usage
// (status 2).
template <typename N>
std::vector<N> sizesAndCount(int argc, char** argv, const char* option, int& count, long min, long max,
                             const char* usage)
{
    std::vector<N> sizes;
    for (int a = 1; a < argc; ++a)
    {
        long n = 0;
        if (countOption(argc, argv, a, option, count, usage))
            continue;
        if (!readInteger(argv[a], min, max, n))
            std::exit(rejectArgument(argv[a], usage));
        sizes.push_back(static_cast<N>(n));
    }
    return sizes;
}
} // namespace bench

#pragma once
// A prefix followed by a number ("v" and 3 give "v3"), for the generated names of tests. Built
// by appending to the prefix: the optimiser of some compilers cannot prove the copies of
// "v" + std::to_string(3) disjoint and warns about them.

#include <string>

namespace testsupport
{
inline std::string numbered(const char* prefix, long long number)
{
    std::string name(prefix);
    name += std::to_string(number);
    return name;
}
}

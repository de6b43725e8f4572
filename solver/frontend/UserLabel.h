#pragma once
// The kinds of user-declared names of a model level. The values index the four symbol maps of a
// level, so their order is fixed; `Last` is the count.

#include <cstdint>

namespace sc
{
enum class UserLabel : std::uint8_t
{
    Var = 0,
    Param = 1,
    Distrib = 2,
    Stat = 3,
    Last = 4
};
}

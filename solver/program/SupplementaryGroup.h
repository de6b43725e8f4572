#pragma once

#include <cstdint>

namespace sl
{
// The supplementary groups by their index in the compile record's group table. Limits has no
// statement vector: the limit groups have their own table.
enum class SupplementaryGroup : std::uint8_t
{
    ReInit = 0,
    PreProc = 1,
    IterPostP = 2,
    BasePostP = 3,
    PostProc = 4,
    Limits = 5,
    Repeat = 6
};
}  // namespace sl

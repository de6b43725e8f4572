#include "foundation/DotPattern.h"

#include <cstring>
#include <iterator>

namespace td
{
namespace
{
// Printed names, indexed by value. "filledSqaure" is the spelling model texts use.
constexpr const char* s_dotPatternNames[] = {"pixel",          "plus",   "x",           "circle",
                                             "filledCircle",   "triangle", "filledTriangle",
                                             "square",         "filledSqaure", "NA"};
static_assert(std::size(s_dotPatternNames) == static_cast<unsigned>(DotPattern::NA) + 1);
} // namespace

const char* toString(DotPattern pattern) noexcept
{
    const unsigned value = static_cast<unsigned>(pattern);
    return value < std::size(s_dotPatternNames) ? s_dotPatternNames[value] : "NA";
}

DotPattern toDotPattern(const char* text) noexcept
{
    if (text == nullptr)
        return DotPattern::plus;
    if (std::strcmp(text, "X") == 0)
        return DotPattern::x;
    for (unsigned i = 0; i < std::size(s_dotPatternNames); ++i)
    {
        if (i != static_cast<unsigned>(DotPattern::x) && std::strcmp(text, s_dotPatternNames[i]) == 0)
            return static_cast<DotPattern>(i);
    }
    return DotPattern::plus;
}

} // namespace td

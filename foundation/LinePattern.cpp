#include "foundation/LinePattern.h"

#include <cstring>
#include <iterator>

namespace td
{
namespace
{
constexpr const char* s_linePatternNames[] = {"solid", "dash", "dot", "dashDot", "dashDotDot", "NA"};
static_assert(std::size(s_linePatternNames) == static_cast<unsigned>(LinePattern::NA) + 1);
} // namespace

const char* toString(LinePattern pattern) noexcept
{
    const unsigned value = static_cast<unsigned>(pattern);
    return value < std::size(s_linePatternNames) ? s_linePatternNames[value] : "NA";
}

LinePattern toLinePattern(const char* text) noexcept
{
    if (text == nullptr)
        return LinePattern::solid;
    for (unsigned i = 0; i < std::size(s_linePatternNames); ++i)
    {
        if (std::strcmp(text, s_linePatternNames[i]) == 0)
            return static_cast<LinePattern>(i);
    }
    return LinePattern::solid;
}

} // namespace td

#include "foundation/DotPattern.h"

#include "foundation/NameTable.h"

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
    return detail::nameAt(s_dotPatternNames, static_cast<unsigned>(pattern), "NA");
}

DotPattern toDotPattern(const char* text) noexcept
{
    // The cross is read from "X" only, though it prints as "x".
    if (text != nullptr && std::strcmp(text, "X") == 0)
        return DotPattern::x;
    const int i = detail::indexOfName(s_dotPatternNames, text);
    if (i < 0 || i == static_cast<int>(DotPattern::x))
        return DotPattern::plus;
    return static_cast<DotPattern>(i);
}

} // namespace td

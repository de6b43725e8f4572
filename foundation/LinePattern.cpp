/*
 * Maps line patterns to and from their names through one table indexed by enum value, so the names
 * must stay in the enum's order.
 */
#include "foundation/LinePattern.h"

#include "foundation/NameTable.h"

#include <iterator>

namespace td
{
namespace
{
constexpr const char* s_linePatternNames[] = {"solid", "dash", "dot", "dashDot", "dashDotDot", "NA"};
// Stops the build when the table and the enum differ in size, e.g. a new value added before NA
// without its name.
static_assert(std::size(s_linePatternNames) == static_cast<unsigned>(LinePattern::NA) + 1);
} // namespace

const char* toString(LinePattern pattern) noexcept
{
    return detail::nameAt(s_linePatternNames, static_cast<unsigned>(pattern), "NA");
}

LinePattern toLinePattern(const char* text) noexcept
{
    const int i = detail::indexOfName(s_linePatternNames, text);
    return i < 0 ? LinePattern::solid : static_cast<LinePattern>(i);
}

} // namespace td

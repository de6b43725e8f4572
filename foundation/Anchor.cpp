/*
 * Converts anchors to and from their names through one table indexed by the enum value.
 */
#include "foundation/Anchor.h"

#include "foundation/NameTable.h"

#include <iterator>

namespace td
{
namespace
{
constexpr const char* s_anchorNames[] = {"fixed",  "center",  "left",     "right",      "top",
                                         "bottom", "topLeft", "topRight", "bottomLeft", "bottomRight"};
// Keeps the table in step with the enum: an anchor added without its name stops compilation.
static_assert(std::size(s_anchorNames) == static_cast<unsigned>(Anchor::bottomRight) + 1);
} // namespace

const char* toString(Anchor anchor) noexcept
{
    return detail::nameAt(s_anchorNames, static_cast<unsigned>(anchor), "NA");
}

Anchor toAnchor(const char* text) noexcept
{
    const int i = detail::indexOfName(s_anchorNames, text);
    // A negative index means no name matched, so any unknown text falls back to fixed.
    return i < 0 ? Anchor::fixed : static_cast<Anchor>(i);
}

} // namespace td

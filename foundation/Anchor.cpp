#include "foundation/Anchor.h"

#include <cstring>
#include <iterator>

namespace td
{
namespace
{
constexpr const char* s_anchorNames[] = {"fixed",  "center",  "left",     "right",      "top",
                                         "bottom", "topLeft", "topRight", "bottomLeft", "bottomRight"};
static_assert(std::size(s_anchorNames) == static_cast<unsigned>(Anchor::bottomRight) + 1);
} // namespace

const char* toString(Anchor anchor) noexcept
{
    const unsigned value = static_cast<unsigned>(anchor);
    return value < std::size(s_anchorNames) ? s_anchorNames[value] : "NA";
}

Anchor toAnchor(const char* text) noexcept
{
    if (text == nullptr)
        return Anchor::fixed;
    for (unsigned i = 0; i < std::size(s_anchorNames); ++i)
    {
        if (std::strcmp(text, s_anchorNames[i]) == 0)
            return static_cast<Anchor>(i);
    }
    return Anchor::fixed;
}

} // namespace td

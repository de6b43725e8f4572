#pragma once
// A span of lines of a model text: the line that opens it and the number of lines it covers,
// counted from that line. The declaration pass records one per declaration group and model level
// so that it can tell where a later line stands.
//
// ~0 in either field means "not set"; for `length` it means the span is still open (it runs to the
// end of the text until its closing line is seen).

#include <cstdint>

namespace td
{
template <typename T>
struct Range
{
    static constexpr T notSet = static_cast<T>(~T(0));

    T location = notSet;
    T length = notSet;

    bool isSet() const noexcept { return location != notSet; }

    // A line lies inside when it comes after the opening line and before location + length; an
    // open span takes every later line. The sum is formed in 64 bits so that a span near the top
    // of the range cannot wrap around.
    bool contains(T line) const noexcept
    {
        if (!(location < line))
            return false;
        if (length == notSet)
            return true;
        return static_cast<std::uint64_t>(line) < static_cast<std::uint64_t>(location) + static_cast<std::uint64_t>(length);
    }
};
} // namespace td

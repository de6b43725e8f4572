#pragma once
// The growth step of the count-prefixed arrays (cnt::PushBackVector, cnt::Stack,
// cnt::SafeFullVector): a new array new'd at the larger size, the elements handed over by move
// assignment, and the old array deleted. The moved-from elements are destroyed empty, so a record
// that owns memory (a shared string, a sample list) is handed over and never released twice.

#include <cstddef>
#include <memory>
#include <utility>

namespace cnt::detail
{

// Replaces `data` (an array new'd with `count` or more elements; null when count is 0) by a new
// array of `capacity` elements whose first `count` take over the old ones. The other elements are
// default-initialised, or value-initialised (plain numbers zero) with VALUE_INIT. Should the
// allocation or a move throw, the new array is freed and `data` keeps the old one (with the
// elements moved so far in their moved-from state), so nothing leaks.
template <bool VALUE_INIT = false, typename T>
void growArray(T*& data, std::size_t count, std::size_t capacity)
{
    std::unique_ptr<T[]> grown;
    if constexpr (VALUE_INIT)
        grown.reset(new T[capacity]());
    else
        grown.reset(new T[capacity]);
    for (std::size_t i = 0; i < count; ++i)
        grown[i] = std::move(data[i]);
    delete[] data;
    data = grown.release();
}

} // namespace cnt::detail

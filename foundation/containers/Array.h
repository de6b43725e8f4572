#pragma once
// N elements inside the object. Destruction runs the elements' destructors from the last to the
// first, as for any built-in array member.

#include "foundation/Assert.h"

#include <cstddef>

namespace cnt
{

template <typename T, int N>
class Array
{
    static_assert(N > 0, "an Array holds at least one element");

public:
    static constexpr int SIZE = N;
    using value_type = T;

    T _data[N] {};

    T& operator[](int pos)
    {
        TQ_ASSERT((pos >=0) && (pos < SIZE));
        return _data[pos];
    }

    const T& operator[](int pos) const
    {
        TQ_ASSERT((pos >=0) && (pos < SIZE));
        return _data[pos];
    }

    static constexpr int size() noexcept { return N; }
    T* data() noexcept { return _data; }
    const T* data() const noexcept { return _data; }
    T* begin() noexcept { return _data; }
    T* end() noexcept { return _data + N; }
    const T* begin() const noexcept { return _data; }
    const T* end() const noexcept { return _data + N; }
};

} // namespace cnt

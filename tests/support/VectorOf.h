#pragma once
// A SafeFullVector holding the listed values, for the value vectors the model API takes.

#include "foundation/containers/SafeFullVector.h"

#include <cstddef>
#include <initializer_list>

namespace testsupport
{
template <typename T>
cnt::SafeFullVector<T> vectorOf(std::initializer_list<T> values)
{
    cnt::SafeFullVector<T> v(values.size());
    std::size_t i = 0;
    for (const T& x : values)
        v[i++] = x;
    return v;
}
}

#pragma once
// A diagonal matrix: only its n diagonal elements are stored. Used for the measurement weights
// of weighted least squares (element k weights measurement row k).

#include "foundation/Assert.h"

#include <cstddef>
#include <vector>

namespace dense
{
template <typename T>
class DiagMatrix
{
public:
    DiagMatrix() = default;

    explicit DiagMatrix(size_t n)
    {
        reserve(n);
    }

    // Resizes to exactly n diagonal elements; every element becomes zero.
    void reserve(size_t n)
    {
        _values.assign(n, T());
        _size = n;
    }

    size_t size() const
    {
        return _size;
    }

    // Diagonal element posDiag. Callers size the matrix before they index it, so an index past
    // the end is a programming error.
    T& operator[](size_t posDiag)
    {
        TQ_ASSERT(_size > posDiag);
        return _values[posDiag];
    }

    const T& operator[](size_t posDiag) const
    {
        TQ_ASSERT(_size > posDiag);
        return _values[posDiag];
    }

    // Divides every diagonal element by divisor, in place.
    DiagMatrix& operator/=(const T& divisor)
    {
        for (T& v : _values)
            v /= divisor;
        return *this;
    }

    T* data()
    {
        return _values.data();
    }

    const T* data() const
    {
        return _values.data();
    }

private:
    std::vector<T> _values;
    size_t _size = 0;
};
}

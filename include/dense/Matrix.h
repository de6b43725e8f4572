#pragma once
// A small dense matrix of T, stored column by column in one contiguous block, so a column
// vector (n x 1) is a plain array of n values that can be handed to code filling T*.

#include "foundation/Assert.h"

#include <cstddef>
#include <limits>
#include <vector>

namespace dense
{
template <typename T>
class Matrix
{
public:
    Matrix() = default;

    Matrix(size_t rows, size_t cols)
    {
        reserve(rows, cols);
    }

    // Resizes to exactly rows x cols; every element becomes zero.
    void reserve(size_t rows, size_t cols)
    {
        TQ_ASSERT(cols == 0 || rows <= std::numeric_limits<size_t>::max() / sizeof(T) / cols);
        _values.assign(rows * cols, T());
        _rows = rows;
        _cols = cols;
    }

    size_t rows() const
    {
        return _rows;
    }

    size_t cols() const
    {
        return _cols;
    }

    // Number of elements, rows x cols.
    size_t size() const
    {
        return _values.size();
    }

    T& operator()(size_t row, size_t col)
    {
        TQ_ASSERT(row < _rows && col < _cols);
        return _values[col * _rows + row];
    }

    const T& operator()(size_t row, size_t col) const
    {
        TQ_ASSERT(row < _rows && col < _cols);
        return _values[col * _rows + row];
    }

    // Element k of the column-major storage; for a column vector, its k-th component.
    T& operator[](size_t pos)
    {
        TQ_ASSERT(pos < _values.size());
        return _values[pos];
    }

    const T& operator[](size_t pos) const
    {
        TQ_ASSERT(pos < _values.size());
        return _values[pos];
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
    size_t _rows = 0;
    size_t _cols = 0;
};
}

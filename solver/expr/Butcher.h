#pragma once
// A Butcher tableau of an implicit Runge-Kutta method with at most N stages: the stage matrix A
// and the vectors b and c, each a fixed array held column by column (element (i, j) of a matrix
// with r rows at j * r + i) followed by its row and column counts.

#include <cstdint>

namespace matrix
{
template <unsigned N>
struct Butcher
{
    template <unsigned SIZE>
    struct Fixed
    {
        double values[SIZE] = {};
        std::uint16_t rows = 0;
        std::uint16_t cols = 0;

        double operator()(unsigned i, unsigned j) const noexcept { return values[j * rows + i]; }
        double& operator()(unsigned i, unsigned j) noexcept { return values[j * rows + i]; }
    };

    Fixed<N * N> A;
    Fixed<N> b;
    Fixed<N> c;
};
}  // namespace matrix

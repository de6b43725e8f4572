/*
 * Checks that reserve sets the shape of a dense or diagonal matrix and zeroes its storage, that
 * elements are stored column-major, that a diagonal divides in place, and that an out-of-range
 * diagonal index stops the program.
 */
#include "dense/DiagMatrix.h"
#include "dense/Matrix.h"

#include <gtest/gtest.h>

#include <complex>

namespace
{
TEST(DenseMatrixTest, ReserveSizesAndZeroesColumnMajor)
{
    dense::Matrix<double> m;
    EXPECT_EQ(m.rows(), 0u);
    EXPECT_EQ(m.size(), 0u);
    m.reserve(2, 3);
    EXPECT_EQ(m.rows(), 2u);
    EXPECT_EQ(m.cols(), 3u);
    EXPECT_EQ(m.size(), 6u);
    m(1, 2) = 5.0;
    m(0, 1) = 7.0;
    // Column-major offset is col * rows + row: (1,2) in two rows is 2*2+1 = 5, and (0,1) is 1*2+0
    // = 2.
    EXPECT_EQ(m.data()[2 * 2 + 1], 5.0);
    EXPECT_EQ(m[2], 7.0);
    // Reserving another shape drops the written values, so every slot reads zero.
    m.reserve(3, 1);
    EXPECT_EQ(m.size(), 3u);
    for (size_t k = 0; k < m.size(); ++k)
        EXPECT_EQ(m[k], 0.0);

    dense::Matrix<std::complex<double>> c(2, 1);
    c[1] = {1.0, -2.0};
    EXPECT_EQ(c(1, 0), std::complex<double>(1.0, -2.0));
}

TEST(DenseMatrixTest, DiagonalAccessAndDivision)
{
    dense::DiagMatrix<double> d;
    EXPECT_EQ(d.size(), 0u);
    d.reserve(2);
    EXPECT_EQ(d.size(), 2u);
    d[0] = 1.0;
    d[1] = 3.0;
    d /= 2.0;
    const dense::DiagMatrix<double>& cd = d;
    EXPECT_EQ(cd[0], 0.5);
    EXPECT_EQ(cd[1], 1.5);
    // Shrinking the diagonal zeroes it too.
    d.reserve(1);
    EXPECT_EQ(d[0], 0.0);
}

TEST(DenseMatrixDeathTest, DiagonalIndexPastTheEndIsAnInvariant)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    dense::DiagMatrix<double> d(2);
    EXPECT_DEATH(d[2] = 1.0, "_size > posDiag");
}
}

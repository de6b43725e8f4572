#pragma once
// Owning handles and factories of the sparse layer for typed tests over double and complex.

#include "sparse/IFillMap.h"
#include "sparse/IMatrix.h"
#include "sparse/ISolver.h"

#include <complex>
#include <memory>

namespace layer
{
struct Release
{
    template <typename Object>
    void operator()(Object* o) const
    {
        o->release();
    }
};

template <typename T>
using Solver = std::unique_ptr<sparse::ISolver<T, int>, Release>;

template <typename T>
using Matrix = std::unique_ptr<sparse::IMatrix<int, T>, Release>;

template <typename T>
using FillMap = std::unique_ptr<sparse::IFillMap<T, int>, Release>;

template <typename T>
struct Make;

// The arguments the solvers pass: Newton-Raphson (0, 0, 3, 0), least squares (1 or 3, 2, 3, 0)
// and in the complex build (4 or 5, 2, 3, 0).
template <>
struct Make<double>
{
    static Solver<double> solver(int n, int nnz = 0, int symmetry = 0, int solverType = 0)
    {
        return Solver<double>(sparse::createDblSolver(n, nnz, symmetry, solverType, 3, 0));
    }

    static Matrix<double> matrix(int rows, int cols, int nnz = 0)
    {
        return Matrix<double>(sparse::createDblMatrix(rows, cols, nnz, 0));
    }
};

template <>
struct Make<std::complex<double>>
{
    using T = std::complex<double>;

    static Solver<T> solver(int n, int nnz = 0, int symmetry = 0, int solverType = 0)
    {
        return Solver<T>(sparse::createCmplxSolver(n, nnz, symmetry, solverType, 3, 0));
    }

    static Matrix<T> matrix(int rows, int cols, int nnz = 0)
    {
        return Matrix<T>(sparse::createCmplxMatrix(rows, cols, nnz, 0));
    }
};
}

// The exported factories of the sparse layer. The descriptive arguments (symmetry, solver type,
// pivoting, ordering, storage format) are accepted with any value: one method serves every
// system the solvers build (see sparse/ISolver.h).

#include "matrix/KluSolver.h"
#include "matrix/SparseMatrix.h"
#include "sparse/IMatrix.h"
#include "sparse/ISolver.h"

#include <complex>
#include <new>

namespace sparse
{
namespace
{
template <typename Made, typename... Args>
Made* make(Args... args)
{
    try
    {
        return new Made(args...);
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
}
}

ISolver<double, int>* createDblSolver(int n, int nnz, int symmetry, int, int, int)
{
    if (n < 0)
        return nullptr;
    return make<KluSolver<double>>(n, nnz, symmetry == 3);
}

ISolver<std::complex<double>, int>* createCmplxSolver(int n, int nnz, int symmetry, int, int, int)
{
    if (n < 0)
        return nullptr;
    return make<KluSolver<std::complex<double>>>(n, nnz, symmetry == 3 || symmetry == 5);
}

IMatrix<int, double>* createDblMatrix(int rows, int cols, int nnz, int)
{
    if (rows < 0 || cols < 0)
        return nullptr;
    return make<SparseMatrix<double>>(rows, cols, nnz);
}

IMatrix<int, std::complex<double>>* createCmplxMatrix(int rows, int cols, int nnz, int)
{
    if (rows < 0 || cols < 0)
        return nullptr;
    return make<SparseMatrix<std::complex<double>>>(rows, cols, nnz);
}
}

#pragma once
// A symmetric factorisation A = L·D·Lᴴ without pivoting (CHOLMOD's simplicial LDLᵀ, for complex
// values LDLᴴ), of the upper triangle of a matrix held in compressed columns, on an order the
// caller gives. It suits a symmetric (Hermitian) quasi-definite system on an order whose pivots
// are known to be on the diagonal: a constrained least-squares system whose constraints each
// follow an unknown they join. D may hold negative entries; the factors hold only L, half the
// entries of an LU of the same order, and take about half its operations.
//
// No pivoting means no protection against a small pivot: a zero or non-finite one fails the
// factorisation, and so does a reciprocal condition estimate (smallest over largest |D|) below
// machine precision. The caller refines the solutions against the whole matrix, which also
// tells it whether the matrix was symmetric enough for its upper triangle to stand for it.

#include <memory>
#include <vector>

namespace sparse
{
// The CHOLMOD objects of one factorisation; defined where CHOLMOD is included.
struct LdlHandles;

template <typename T>
class LdlFactor
{
public:
    LdlFactor();
    ~LdlFactor();
    LdlFactor(const LdlFactor&) = delete;
    LdlFactor& operator=(const LdlFactor&) = delete;

    // The symbolic analysis of the n×n pattern ap/ai (compressed columns, rows sorted within a
    // column; only entries with row <= column are read) on the order perm (perm[k] is the k-th
    // unknown eliminated). Drops any earlier analysis. False when it cannot be made.
    bool analyse(int n, const int* ap, const int* ai, const int* perm);
    // The numeric factorisation of the analysed pattern with the values ax. False (and no
    // factors held) on a zero, tiny or non-finite pivot, or when memory runs out.
    bool factor(const int* ap, const int* ai, const T* ax);
    // b := A⁻¹·b with the held factors. False when no factors are held or CHOLMOD fails.
    bool solve(T* b);
    // Whether an analysis, and factors, are held.
    bool analysed() const;
    bool factored() const;
    // Entries of L (its diagonal holds D), or -1 without factors.
    double entries() const;
    // Drops the factors, or the analysis and the factors.
    void freeNumeric();
    void release();

private:
    std::unique_ptr<LdlHandles> _h;
    // Complex values as factorised: the caller's with a real diagonal.
    std::vector<T> _values;
    int _n = 0;
    bool _factored = false;
};
}

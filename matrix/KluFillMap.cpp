#include "matrix/KluFillMap.h"

#include "matrix/KluSolver.h"
#include "matrix/Scalar.h"

#include <complex>
#include <new>

namespace sparse
{
template <typename T>
KluFillMap<T>::KluFillMap(KluSolver<T>& solver)
    : _solver(&solver)
{
}

template <typename T>
T* KluFillMap<T>::values()
{
    return _values.data();
}

template <typename T>
const int* KluFillMap<T>::places() const
{
    return _otherPlace.data();
}

template <typename T>
bool KluFillMap<T>::write(int slot, const T& value)
{
    if (static_cast<std::size_t>(slot) >= _nnz)
    {
        // Summed, and checked, at factorisation.
        _values[static_cast<std::size_t>(slot)] = value;
        return true;
    }
    // As a put entry is summed from zero.
    const T v = T() + value;
    _values[static_cast<std::size_t>(slot)] = v;
    return scalar::isFinite(v);
}

template <typename T>
bool KluFillMap<T>::setFixed(const T* values)
{
    if (_solver == nullptr || (values == nullptr && _nFixed != 0))
        return false;
    if (_rowOrder)
        return setFixedByRows(values);
    bool finite = true;
    for (std::size_t i = 0; i < _fixedPlace.size(); ++i)
        finite &= write(_fixedPlace[i], values[i]);
    _fixedFinite = finite;
    return true;
}

template <typename T>
bool KluFillMap<T>::setFixedByRows(const T* values)
{
    if (_nFixed == 0)
    {
        _fixedFinite = true;
        return true;
    }
    // The pattern: the analysed one while it is the map's, else the map's own copy.
    const KluSolver<T>& solver = *_solver;
    const bool analysed = _gen == solver._patternGen;
    const int* ap = analysed ? solver._ap.data() : _ap.data();
    const int* ai = analysed ? solver._ai.data() : _ai.data();
    const std::size_t n = static_cast<std::size_t>(solver._n);
    // next[r]: the value of the next fixed entry of row r met column by column. A row's entries
    // are met in column order, the order its triplets were put in, and its first fixed triplet
    // follows those of the rows above it.
    std::vector<int> next;
    try
    {
        next.assign(n + 1, 0);
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
    int* const fixedOf = next.data();
    for (std::size_t p = 0; p < _nnz; ++p)
        fixedOf[static_cast<std::size_t>(ai[p]) + 1] += isFixed(p) ? 1 : 0;
    for (std::size_t r = 0; r < n; ++r)
        fixedOf[r + 1] += fixedOf[r];
    // Every entry is one triplet's, written as write() writes it.
    T* const out = _values.data();
    bool finite = true;
    for (std::size_t j = 0; j < n; ++j)
    {
        const std::size_t end = static_cast<std::size_t>(ap[j + 1]);
        for (std::size_t p = static_cast<std::size_t>(ap[j]); p < end; ++p)
        {
            if (!isFixed(p))
                continue;
            const T v = T() + values[fixedOf[static_cast<std::size_t>(ai[p])]++];
            out[p] = v;
            finite &= scalar::isFinite(v);
        }
    }
    _fixedFinite = finite;
    return true;
}

template <typename T>
bool KluFillMap<T>::fill(bool finite)
{
    if (_solver == nullptr)
        return false;
    _solver->takeMappedFill(finite);
    return true;
}

template <typename T>
void KluFillMap<T>::release()
{
    _released = true;
    if (_solver == nullptr)
        delete this;
}

template <typename T>
bool KluFillMap<T>::sumEntries()
{
    bool finite = true;
    const std::size_t nSummed = _sumEntry.size();
    for (std::size_t s = 0; s < nSummed; ++s)
    {
        T v = T();
        for (int q = _sumStart[s]; q < _sumStart[s + 1]; ++q)
            v += _values[_nnz + static_cast<std::size_t>(q)];
        _values[static_cast<std::size_t>(_sumEntry[s])] = v;
        finite &= scalar::isFinite(v);
    }
    return finite;
}

template class KluFillMap<double>;
template class KluFillMap<std::complex<double>>;
}

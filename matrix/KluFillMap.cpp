#include "matrix/KluFillMap.h"

#include "matrix/KluSolver.h"
#include "matrix/Scalar.h"

#include <bit>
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
std::size_t KluFillMap<T>::fixedBefore(std::size_t k) const
{
    const std::uint64_t below = (std::uint64_t(1) << (k & 63)) - 1;
    return _fixedRank[k >> 6] + static_cast<std::size_t>(std::popcount(_fixedBits[k >> 6] & below));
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
    // next[r]: the triplet of the next entry of row r met column by column. A row's entries
    // are met in column order, the order its triplets were put in, and its first triplet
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
    for (std::size_t p = 0; p < _nnz; ++p)
        ++next[static_cast<std::size_t>(ai[p]) + 1];
    for (std::size_t r = 0; r < n; ++r)
        next[r + 1] += next[r];
    bool finite = true;
    for (std::size_t j = 0; j < n; ++j)
    {
        for (int p = ap[j]; p < ap[j + 1]; ++p)
        {
            const std::size_t k = static_cast<std::size_t>(next[static_cast<std::size_t>(ai[p])]++);
            if (isFixed(k))
                finite &= write(p, values[fixedBefore(k)]);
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

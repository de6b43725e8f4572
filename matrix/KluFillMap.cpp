#include "matrix/KluFillMap.h"

#include "matrix/KluSolver.h"
#include "matrix/Scalar.h"

#include <complex>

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
    if (_solver == nullptr || (values == nullptr && !_fixedPlace.empty()))
        return false;
    bool finite = true;
    for (std::size_t i = 0; i < _fixedPlace.size(); ++i)
        finite &= write(_fixedPlace[i], values[i]);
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

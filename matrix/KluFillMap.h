#pragma once
// The fill map of KluSolver (sparse::IFillMap): the declared positions compressed once, and a
// compressed value array of the map's own with the place in it of every triplet. Its first
// entries are the values handed to KLU, in the order of the compressed pattern; an entry summed
// from several triplets keeps their values behind the entries, and is summed in put order at
// factorisation. Fixed values stay in the array between fills; the others are written into it
// by the caller.
//
// Triplets declared in strictly increasing (row, column) order (a Jacobian filled equation by
// equation, its columns ascending) are the entries of the pattern read row by row, one each:
// their places follow from the pattern itself. Such a map keeps no place of a fixed triplet (a
// Jacobian's constant entries are most of it), only a bit per entry telling whether its
// triplet is fixed; setFixed() finds their places by walking the pattern.
//
// Two hold a map: the caller, until release(), and the solver, while the map is its current one
// (a fill through it may still be factorised). It ends when both have let go. The solver reads
// and keeps the map's pattern and arrays itself; the map offers the caller's side.

#include "sparse/IFillMap.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sparse
{
template <typename T>
class KluSolver;

template <typename T>
class KluFillMap final : public IFillMap<T, int>
{
public:
    KluFillMap(const KluFillMap&) = delete;
    KluFillMap& operator=(const KluFillMap&) = delete;

    T* values() override;
    const int* places() const override;
    bool setFixed(const T* values) override;
    bool fill(bool finite) override;
    void release() override;

private:
    friend class KluSolver<T>;

    explicit KluFillMap(KluSolver<T>& solver);
    ~KluFillMap() override = default;

    // Writes value into place slot of the array; false when it is not finite (a value of a
    // summed entry is checked with its sum, at factorisation).
    bool write(int slot, const T& value);
    // Sums the entries of several triplets into their entries; false when a sum is not finite.
    bool sumEntries();
    // setFixed() of a map in row order; false, storing nothing, when memory runs out.
    bool setFixedByRows(const T* values);
    // Whether entry p of a map in row order comes from a fixed triplet.
    bool isFixed(std::size_t p) const
    {
        return ((_fixedBits[p >> 6] >> (p & 63)) & 1) != 0;
    }

    // The solver whose current map this is; null once it has let go (the map is stale).
    KluSolver<T>* _solver;
    bool _released = false;  // the caller has let go

    // The compressed pattern, empty while it is the one the solver analysed (_gen is then the
    // solver's pattern generation).
    std::vector<int> _ap;
    std::vector<int> _ai;
    unsigned long long _gen = 0;

    // The values: the first _nnz are the entries; summed entry s is entry _sumEntry[s], from
    // _values[_nnz + _sumStart[s]] up to _nnz + _sumStart[s + 1] (not included). The places of
    // the fixed triplets and of the others, each in put order.
    std::vector<T> _values;
    std::size_t _nnz = 0;
    std::vector<int> _sumEntry;
    std::vector<int> _sumStart;
    std::vector<int> _fixedPlace;
    std::vector<int> _otherPlace;
    bool _fixedFinite = true;

    // A map in row order (see above): _fixedPlace stays empty, and bit p of _fixedBits is set
    // when entry p comes from a fixed triplet.
    bool _rowOrder = false;
    std::size_t _nFixed = 0;
    std::vector<std::uint64_t> _fixedBits;
};
}

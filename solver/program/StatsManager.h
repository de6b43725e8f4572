#pragma once
// Named running statistics of a model, by index. math::StatsManager holds the records, which
// the evaluation machine reads; sl::StatsManager adds one list of sample expressions per
// record, which the model's stats statements evaluate into it. Statistics are real numbers in
// both scalar builds; only the sample expressions follow the build's scalar type.

#include "foundation/Assert.h"
#include "foundation/String.h"
#include "solver/program/EvaluatorVect.h"
#include "solver/program/Stats.h"

#include <complex>
#include <cstddef>
#include <cstring>

namespace math
{
// The records of one solver, allocated as one block whose size changes only with reserve.
template <typename T>
class StatsManager
{
public:
    StatsManager() noexcept = default;
    StatsManager(const StatsManager&) = delete;
    StatsManager& operator=(const StatsManager&) = delete;
    ~StatsManager() { delete[] _stats; }

    // n fresh records. The same size as now keeps the records (names and values) as they are.
    void reserve(std::size_t n)
    {
        if (n == _size)
            return;
        delete[] _stats;
        _stats = nullptr;
        _size = 0;
        if (n == 0)
            return;
        _stats = new Stats<T>[n];
        _size = n;
    }

    // Names record i, unless an earlier record already has the same name (same length and
    // bytes; an empty name matches an earlier empty one): then false and nothing changes.
    // Record 0 always takes its name.
    bool setName(std::size_t i, const char* name, std::size_t length)
    {
        TQ_ASSERT(i < _size);
        for (std::size_t k = 0; k < i; ++k)
            if (sameName(_stats[k].name, name, length))
                return false;
        _stats[i].name = td::String(name, length);
        return true;
    }
    bool setName(std::size_t i, const td::PooledString& name) { return setName(i, name.c_str(), name.length()); }
    bool setName(std::size_t i, const td::String& name) { return setName(i, name.c_str(), name.length()); }

    // The index of the first record with exactly this name; -1 for a null or empty name and
    // for a name that no record has.
    int find(const char* name) const
    {
        if (!name || !*name)
            return -1;
        const std::size_t length = std::strlen(name);
        for (std::size_t k = 0; k < _size; ++k)
            if (sameName(_stats[k].name, name, length))
                return static_cast<int>(k);
        return -1;
    }

    std::size_t size() const noexcept { return _size; }
    Stats<T>* getStats() noexcept { return _stats; }
    const Stats<T>* getStats() const noexcept { return _stats; }
    Stats<T>& operator[](std::size_t i)
    {
        TQ_ASSERT(i < _size);
        return _stats[i];
    }
    const Stats<T>& operator[](std::size_t i) const
    {
        TQ_ASSERT(i < _size);
        return _stats[i];
    }

private:
    static bool sameName(const td::String& have, const char* name, std::size_t length) noexcept
    {
        return have.length() == length && (length == 0 || std::memcmp(have.c_str(), name, length) == 0);
    }

    Stats<T>* _stats = nullptr;
    std::size_t _size = 0;
};
}  // namespace math

namespace sl
{
template <typename T>
class CU;

// The records and, per record, the sample expressions of the stats statements that feed it.
// The lists own their pointer arrays only; the evaluators live in the solver's evaluator arena.
template <typename T>
class StatsManager : public math::StatsManager<double>
{
public:
    StatsManager() noexcept = default;
    ~StatsManager() { delete[] _sampleLists; }

    // n sample lists. The same number as now keeps the lists as they are; another number
    // replaces them by n empty lists (none for n = 0).
    void reserveSampleLists(std::size_t n)
    {
        if (n == _nSampleLists)
            return;
        delete[] _sampleLists;
        _sampleLists = nullptr;
        _nSampleLists = 0;
        if (n == 0)
            return;
        _sampleLists = new EvaluatorVect<T>[n];
        _nSampleLists = n;
    }

    std::size_t getNoOfSampleLists() const noexcept { return _nSampleLists; }

    EvaluatorVect<T>& getSampleList(std::size_t i)
    {
        TQ_ASSERT(i < _nSampleLists);
        return _sampleLists[i];
    }
    const EvaluatorVect<T>& getSampleList(std::size_t i) const
    {
        TQ_ASSERT(i < _nSampleLists);
        return _sampleLists[i];
    }

    // Evaluates every sample expression of statistic i and adds each value to its record. The
    // compiler gives out only indices that have both a record and a list.
    void addSamples(CU<T>& cu, std::size_t i)
    {
        TQ_ASSERT(i < size());
        TQ_ASSERT(i < _nSampleLists);
        _sampleLists[i].evaluateAndInsertToStats(cu, (*this)[i]);
    }

private:
    EvaluatorVect<T>* _sampleLists = nullptr;
    std::size_t _nSampleLists = 0;
};
}  // namespace sl

namespace slDbl
{
using StatsManager = sl::StatsManager<double>;
}

namespace slCmplx
{
using StatsManager = sl::StatsManager<std::complex<double>>;
}

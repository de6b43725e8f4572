#pragma once
// Named running statistics of a model. A statistic collects samples from its stats statements;
// expressions read its minimum, maximum, mean, variance and deviation by index ("smin",
// "smax", "avg", "var", "dev"). Statistics are real numbers in both scalar builds.

#include "foundation/Assert.h"
#include "foundation/String.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

namespace math
{
// One statistic. M2 is the sum of squared deviations from the running mean (Welford's update):
// the variance is M2 / count and the sample deviation sqrt(M2 / (count - 1)). An empty record
// has min at the largest value and max at its negative, so the first sample sets both.
template <typename T>
struct Stats
{
    td::String name;
    T M2 = 0;
    T mean = 0;
    T min = std::numeric_limits<T>::max();
    T max = -std::numeric_limits<T>::max();
    std::uint64_t count = 0;
};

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

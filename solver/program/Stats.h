#pragma once
// One named running statistic of a model. Samples come from the model's stats statements;
// expressions read the minimum, maximum, mean, variance and deviation through "smin", "smax",
// "avg", "var" and "dev". Statistics are real numbers in both scalar builds.

#include "foundation/String.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace math
{
// M2 is the sum of squared deviations from the running mean, kept by Welford's update so that
// long runs of close samples lose no precision. An empty record has min at the largest value
// and max at its negative, so the first sample sets both.
template <typename T>
struct Stats
{
    td::String name;
    T M2 = 0;
    T mean = 0;
    T min = std::numeric_limits<T>::max();
    T max = -std::numeric_limits<T>::max();
    std::uint64_t count = 0;

    // Welford's update, in this order: the extremes, the count, the new mean, M2 from the old
    // and the new mean.
    void addSample(T v) noexcept
    {
        if (v < min)
            min = v;
        if (v > max)
            max = v;
        ++count;
        const T newMean = mean + (v - mean) / static_cast<T>(count);
        M2 += (v - newMean) * (v - mean);
        mean = newMean;
    }

    // The population variance M2 / count; 0 without samples.
    T variance() const noexcept { return count == 0 ? T(0) : M2 / static_cast<T>(count); }

    // The sample deviation sqrt(M2 / (count - 1)); sqrt(M2), which is 0, for one sample; 0
    // without samples.
    T deviation() const noexcept
    {
        if (count >= 2)
            return std::sqrt(M2 / static_cast<T>(count - 1));
        if (count == 1)
            return std::sqrt(M2);
        return T(0);
    }
};
}  // namespace math

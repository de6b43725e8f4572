#pragma once
// Random generators of a model. Every declared distribution becomes one generator; the
// evaluation machine's "rnd" instruction draws from it through the solver's generator manager.
//
// rnd::Gen is the common base: each generator owns a 32-bit Mersenne Twister seeded once from
// the system's random device, so runs are not reproducible and two generators never share a
// stream. The ten kinds add one distribution of the standard library each and draw from it
// with their own engine.
//
// The kinds are made only through their create functions, which refuse parameters the
// distribution cannot honour (a null result): a non-finite or non-positive rate, shape, scale,
// deviation or degree of freedom, a non-finite mean, min > max. The model reader turns a null
// result into a load failure, so no bad parameter ever reaches a draw.

#include <cstdint>
#include <memory>
#include <random>

namespace rnd
{
class Gen
{
public:
    Gen(const Gen&) = delete;
    Gen& operator=(const Gen&) = delete;
    virtual ~Gen() = default;

    // Stores the next draw into value; false when the draw could not honour the generator's
    // constraints (the kind says what it stored then).
    virtual bool next(double& value) = 0;

protected:
    // Opens the random device and seeds the engine once with one 32-bit value read from it.
    // Throws what std::random_device throws when the device cannot be opened; the create
    // functions of the kinds turn that into a null result.
    Gen()
        : _device("/dev/urandom")
    {
        _engine.seed(static_cast<std::mt19937::result_type>(_device()));
    }

    std::random_device _device;
    std::mt19937 _engine;
};

// Uniform real in [min, max). min == max always gives min.
class Uniform final : public Gen
{
public:
    // Null unless both bounds are finite, min <= max and max - min is finite.
    static std::unique_ptr<Uniform> create(double min, double max);
    bool next(double& value) override;
    double min() const noexcept { return _dist.a(); }
    double max() const noexcept { return _dist.b(); }

private:
    Uniform(double min, double max) : _dist(min, max) {}
    std::uniform_real_distribution<double> _dist;
};

// Uniform integer in [min, max], both included, returned as a double.
class UniformInt final : public Gen
{
public:
    // The bounds are truncated toward zero first. Null when one is not finite or outside the
    // 32-bit range, or min > max.
    static std::unique_ptr<UniformInt> create(double min, double max);
    bool next(double& value) override;
    std::int32_t min() const noexcept { return _dist.a(); }
    std::int32_t max() const noexcept { return _dist.b(); }

private:
    UniformInt(std::int32_t min, std::int32_t max) : _dist(min, max) {}
    std::uniform_int_distribution<std::int32_t> _dist;
};

// 1.0 when a canonical real u in [0, 1) is below p, else 0.0: p <= 0 always gives 0, p >= 1
// always 1. Every p is accepted (a NaN p compares false and always gives 0).
class Bernoulli final : public Gen
{
public:
    static std::unique_ptr<Bernoulli> create(double p);
    bool next(double& value) override;
    double p() const noexcept { return _p; }

private:
    explicit Bernoulli(double p) : _p(p) {}
    double _p;
};

// Poisson-distributed integer with mean lambda, returned as a double.
class Poisson final : public Gen
{
public:
    // Largest accepted mean: 2^53. Draws are integers carried as doubles, which hold every
    // integer only up to there; far above it the standard rejection algorithm no longer
    // accepts any draw of its integer type and would loop for ever.
    static constexpr double maxLambda = 9007199254740992.0;

    // Null unless 0 < lambda <= maxLambda.
    static std::unique_ptr<Poisson> create(double lambda);
    bool next(double& value) override;
    double lambda() const noexcept { return _dist.mean(); }

private:
    explicit Poisson(double lambda) : _dist(lambda) {}
    std::poisson_distribution<std::int64_t> _dist;
};

// Exponential with rate lambda: -ln(1 - u) / lambda.
class PoissonExponential final : public Gen
{
public:
    // Null unless lambda is finite and > 0.
    static std::unique_ptr<PoissonExponential> create(double lambda);
    bool next(double& value) override;
    double lambda() const noexcept { return _dist.lambda(); }

private:
    explicit PoissonExponential(double lambda) : _dist(lambda) {}
    std::exponential_distribution<double> _dist;
};

// Gamma with shape alpha and scale beta.
class PoissonGamma final : public Gen
{
public:
    // Null unless alpha and beta are finite and > 0.
    static std::unique_ptr<PoissonGamma> create(double alpha, double beta);
    bool next(double& value) override;
    double alpha() const noexcept { return _dist.alpha(); }
    double beta() const noexcept { return _dist.beta(); }

private:
    PoissonGamma(double alpha, double beta) : _dist(alpha, beta) {}
    std::gamma_distribution<double> _dist;
};

// A normal draw with mean and dev kept inside a window [low, high]: the whole double range, or
// mean -/+ width/2 when width > 0. The base of Gauss and LogGauss.
class WindowedNormal : public Gen
{
public:
    // A window the draws cannot reach would make the drawing endless: after this many redraws
    // next stores the last draw clamped to the window and answers false.
    static constexpr int maxRedraws = 10000;

    double mean() const noexcept { return _dist.mean(); }
    double dev() const noexcept { return _dist.stddev(); }
    double low() const noexcept { return _low; }
    double high() const noexcept { return _high; }

protected:
    WindowedNormal(double mean, double dev, double low, double high) : _dist(mean, dev), _low(low), _high(high) {}
    std::normal_distribution<double> _dist;
    double _low;
    double _high;
};

// Normal with mean and dev, drawn again until low <= v <= high.
class Gauss final : public WindowedNormal
{
public:
    // Null unless mean is finite and dev finite and > 0. width <= 0 (or NaN) means no window.
    static std::unique_ptr<Gauss> create(double mean, double dev, double width = 0);
    bool next(double& value) override;

private:
    using WindowedNormal::WindowedNormal;
};

// e^x with x normal(mean, dev), drawn again until low <= e^x <= high. The window is set from
// mean and width as for Gauss and compared with the exponentiated value, so a window entirely
// at or below 0 is never reached (next then answers false with the clamped last draw).
class LogGauss final : public WindowedNormal
{
public:
    // Null unless mean is finite and dev finite and > 0. width <= 0 (or NaN) means no window.
    static std::unique_ptr<LogGauss> create(double mean, double dev, double width = 0);
    bool next(double& value) override;

private:
    using WindowedNormal::WindowedNormal;
};

// Chi-squared with k degrees of freedom (a gamma variate with shape k/2 and scale 2).
class ChiSquared final : public Gen
{
public:
    // Null unless k is finite and > 0.
    static std::unique_ptr<ChiSquared> create(double k);
    bool next(double& value) override;
    double k() const noexcept { return _dist.n(); }

private:
    explicit ChiSquared(double k) : _dist(k) {}
    std::chi_squared_distribution<double> _dist;
};

// Student's t with n degrees of freedom: z * sqrt(n / g), z standard normal, g a gamma
// variate with shape n/2 and scale 2.
class Student final : public Gen
{
public:
    // Null unless n is finite and > 0.
    static std::unique_ptr<Student> create(double n);
    bool next(double& value) override;
    double n() const noexcept { return _dist.n(); }

private:
    explicit Student(double n) : _dist(n) {}
    std::student_t_distribution<double> _dist;
};
}  // namespace rnd

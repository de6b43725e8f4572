#include "solver/program/RndGen.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <new>
#include <type_traits>

namespace rnd
{
namespace
{
// Builds a generator whose parameters have been checked. The only failure left is the random
// device that cannot be opened (or no memory): the generator is then not made either, and the
// caller sees the same null as for a bad parameter: nothing of the solver library throws.
// newGen is a lambda of the kind's create function, which may reach the private constructor.
template <class NewGen>
auto make(NewGen newGen) -> std::unique_ptr<std::remove_pointer_t<decltype(newGen())>>
{
    try
    {
        return std::unique_ptr<std::remove_pointer_t<decltype(newGen())>>(newGen());
    }
    catch (const std::exception&)
    {
        return nullptr;
    }
}

bool isPositive(double v) noexcept
{
    return std::isfinite(v) && v > 0;
}

// The acceptance window of the normal kinds: the whole double range, or mean -/+ width/2.
void window(double mean, double width, double& low, double& high) noexcept
{
    if (width > 0)
    {
        low = mean - width / 2;
        high = mean + width / 2;
    }
    else
    {
        low = -std::numeric_limits<double>::max();
        high = std::numeric_limits<double>::max();
    }
}

// Draws until a value falls inside [low, high], at most 1 + maxRedraws times. Without an accepted draw the last
// one is stored clamped to [low, high] and the answer is false.
template <class Draw>
bool drawInWindow(Draw draw, double low, double high, int maxRedraws, double& value)
{
    double v = draw();
    for (int redraws = 0; !(low <= v && v <= high); ++redraws)
    {
        if (redraws == maxRedraws)
        {
            value = std::clamp(v, low, high);
            return false;
        }
        v = draw();
    }
    value = v;
    return true;
}
}  // namespace

std::unique_ptr<Uniform> Uniform::create(double min, double max)
{
    if (!std::isfinite(min) || !std::isfinite(max) || !(min <= max) || !std::isfinite(max - min))
        return nullptr;
    return make([=] { return new Uniform(min, max); });
}

bool Uniform::next(double& value)
{
    double v = _dist(_engine);
    // min + (max - min) * u can round up to max even though u < 1; the range is half-open.
    if (v >= _dist.b() && _dist.a() < _dist.b())
        v = std::nextafter(_dist.b(), _dist.a());
    value = v;
    return true;
}

std::unique_ptr<UniformInt> UniformInt::create(double min, double max)
{
    if (!std::isfinite(min) || !std::isfinite(max))
        return nullptr;
    min = std::trunc(min);
    max = std::trunc(max);
    constexpr double lowest = std::numeric_limits<std::int32_t>::min();
    constexpr double highest = std::numeric_limits<std::int32_t>::max();
    if (min < lowest || max > highest || min > max)
        return nullptr;
    return make([=] { return new UniformInt(static_cast<std::int32_t>(min), static_cast<std::int32_t>(max)); });
}

bool UniformInt::next(double& value)
{
    value = static_cast<double>(_dist(_engine));
    return true;
}

std::unique_ptr<Bernoulli> Bernoulli::create(double p)
{
    return make([=] { return new Bernoulli(p); });
}

bool Bernoulli::next(double& value)
{
    const double u = std::generate_canonical<double, std::numeric_limits<double>::digits>(_engine);
    value = u < _p ? 1.0 : 0.0;
    return true;
}

std::unique_ptr<Poisson> Poisson::create(double lambda)
{
    if (!(lambda > 0 && lambda <= maxLambda))
        return nullptr;
    return make([=] { return new Poisson(lambda); });
}

bool Poisson::next(double& value)
{
    value = static_cast<double>(_dist(_engine));
    return true;
}

std::unique_ptr<PoissonExponential> PoissonExponential::create(double lambda)
{
    if (!isPositive(lambda))
        return nullptr;
    return make([=] { return new PoissonExponential(lambda); });
}

bool PoissonExponential::next(double& value)
{
    value = _dist(_engine);
    return true;
}

std::unique_ptr<PoissonGamma> PoissonGamma::create(double alpha, double beta)
{
    if (!isPositive(alpha) || !isPositive(beta))
        return nullptr;
    return make([=] { return new PoissonGamma(alpha, beta); });
}

bool PoissonGamma::next(double& value)
{
    value = _dist(_engine);
    return true;
}

namespace
{
// Gauss or LogGauss, made by newGen(mean, dev, low, high) after the check of their parameters,
// with the window of mean and width.
template <class NewGen>
auto createWindowed(double mean, double dev, double width, NewGen newGen)
    -> std::unique_ptr<std::remove_pointer_t<decltype(newGen(0.0, 0.0, 0.0, 0.0))>>
{
    if (!std::isfinite(mean) || !isPositive(dev))
        return nullptr;
    double low = 0;
    double high = 0;
    window(mean, width, low, high);
    return make([=] { return newGen(mean, dev, low, high); });
}
}  // namespace

std::unique_ptr<Gauss> Gauss::create(double mean, double dev, double width)
{
    return createWindowed(mean, dev, width,
                          [](double m, double d, double l, double h) { return new Gauss(m, d, l, h); });
}

bool Gauss::next(double& value)
{
    return drawInWindow([this] { return _dist(_engine); }, _low, _high, maxRedraws, value);
}

std::unique_ptr<LogGauss> LogGauss::create(double mean, double dev, double width)
{
    return createWindowed(mean, dev, width,
                          [](double m, double d, double l, double h) { return new LogGauss(m, d, l, h); });
}

bool LogGauss::next(double& value)
{
    return drawInWindow([this] { return std::exp(_dist(_engine)); }, _low, _high, maxRedraws, value);
}

std::unique_ptr<ChiSquared> ChiSquared::create(double k)
{
    if (!isPositive(k))
        return nullptr;
    return make([=] { return new ChiSquared(k); });
}

bool ChiSquared::next(double& value)
{
    value = _dist(_engine);
    return true;
}

std::unique_ptr<Student> Student::create(double n)
{
    if (!isPositive(n))
        return nullptr;
    return make([=] { return new Student(n); });
}

bool Student::next(double& value)
{
    value = _dist(_engine);
    return true;
}
}  // namespace rnd

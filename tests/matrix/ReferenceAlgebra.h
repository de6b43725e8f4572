#pragma once
// Dense reference algebra for the sparse layer's tests: a tiny Gaussian elimination with partial
// pivoting, products, norms and random values, for double and complex double.

#include <cmath>
#include <complex>
#include <cstddef>
#include <random>
#include <vector>

namespace reference
{
using Cmplx = std::complex<double>;

inline double conjugate(double v)
{
    return v;
}

inline Cmplx conjugate(const Cmplx& v)
{
    return std::conj(v);
}

template <typename T>
T randomValue(std::mt19937& rng, double lo = -1.0, double hi = 1.0);

template <>
inline double randomValue<double>(std::mt19937& rng, double lo, double hi)
{
    return std::uniform_real_distribution<double>(lo, hi)(rng);
}

template <>
inline Cmplx randomValue<Cmplx>(std::mt19937& rng, double lo, double hi)
{
    std::uniform_real_distribution<double> d(lo, hi);
    const double re = d(rng);
    return {re, d(rng)};
}

// Row-major dense matrix.
template <typename T>
struct Dense
{
    size_t rows = 0;
    size_t cols = 0;
    std::vector<T> a;

    Dense(size_t r, size_t c)
        : rows(r)
        , cols(c)
        , a(r * c, T())
    {
    }

    T& operator()(size_t i, size_t j)
    {
        return a[i * cols + j];
    }

    const T& operator()(size_t i, size_t j) const
    {
        return a[i * cols + j];
    }
};

// Solves A·x = b by Gaussian elimination with partial pivoting; false on a zero pivot.
template <typename T>
bool solve(Dense<T> m, std::vector<T> b, std::vector<T>& x)
{
    const size_t n = m.rows;
    for (size_t k = 0; k < n; ++k)
    {
        size_t p = k;
        for (size_t i = k + 1; i < n; ++i)
        {
            if (std::abs(m(i, k)) > std::abs(m(p, k)))
                p = i;
        }
        if (std::abs(m(p, k)) == 0.0)
            return false;
        if (p != k)
        {
            for (size_t j = 0; j < n; ++j)
                std::swap(m(k, j), m(p, j));
            std::swap(b[k], b[p]);
        }
        for (size_t i = k + 1; i < n; ++i)
        {
            const T f = m(i, k) / m(k, k);
            if (f == T())
                continue;
            for (size_t j = k; j < n; ++j)
                m(i, j) -= f * m(k, j);
            b[i] -= f * b[k];
        }
    }
    x.assign(n, T());
    for (size_t k = n; k-- > 0;)
    {
        T s = b[k];
        for (size_t j = k + 1; j < n; ++j)
            s -= m(k, j) * x[j];
        x[k] = s / m(k, k);
    }
    return true;
}

template <typename T>
double maxAbs(const std::vector<T>& v)
{
    double r = 0.0;
    for (const T& x : v)
        r = std::max(r, std::abs(x));
    return r;
}

// max |a_i - b_i| / max |b_i|.
template <typename T>
double relativeDifference(const T* a, const std::vector<T>& b)
{
    double diff = 0.0;
    for (size_t i = 0; i < b.size(); ++i)
        diff = std::max(diff, std::abs(a[i] - b[i]));
    return diff / maxAbs(b);
}

// Triplets as put into a solver: the reference sums them the way the layer must.
template <typename T>
struct Triplets
{
    std::vector<int> rows;
    std::vector<int> cols;
    std::vector<T> values;

    void add(int r, int c, T v)
    {
        rows.push_back(r);
        cols.push_back(c);
        values.push_back(v);
    }

    size_t size() const
    {
        return rows.size();
    }

    // The componentwise backward error of x for A·x = b: max_i |b - A·x|_i / (|A|·|x| + |b|)_i
    // (rows where both are zero count as zero).
    double backwardError(const T* x, const std::vector<T>& b) const
    {
        std::vector<T> r(b);
        std::vector<double> scale(b.size());
        for (size_t i = 0; i < b.size(); ++i)
            scale[i] = std::abs(b[i]);
        for (size_t k = 0; k < rows.size(); ++k)
        {
            const size_t i = static_cast<size_t>(rows[k]);
            const T xk = x[static_cast<size_t>(cols[k])];
            r[i] -= values[k] * xk;
            scale[i] += std::abs(values[k]) * std::abs(xk);
        }
        double e = 0.0;
        for (size_t i = 0; i < b.size(); ++i)
        {
            if (scale[i] > 0)
                e = std::max(e, std::abs(r[i]) / scale[i]);
        }
        return e;
    }

    // y = A·x
    std::vector<T> multiply(const std::vector<T>& x) const
    {
        std::vector<T> y(x.size(), T());
        for (size_t k = 0; k < rows.size(); ++k)
            y[static_cast<size_t>(rows[k])] += values[k] * x[static_cast<size_t>(cols[k])];
        return y;
    }

    Dense<T> toDense(size_t r, size_t c) const
    {
        Dense<T> d(r, c);
        for (size_t k = 0; k < rows.size(); ++k)
            d(static_cast<size_t>(rows[k]), static_cast<size_t>(cols[k])) += values[k];
        return d;
    }
};

// ||A·x - b||_inf / ||b||_inf
template <typename T>
double relativeResidual(const Triplets<T>& a, const T* x, const std::vector<T>& b)
{
    const std::vector<T> xv(x, x + b.size());
    const std::vector<T> ax = a.multiply(xv);
    double r = 0.0;
    for (size_t i = 0; i < b.size(); ++i)
        r = std::max(r, std::abs(ax[i] - b[i]));
    return r / maxAbs(b);
}
}

// The sparse layer against direct KLU calls on large sparse systems, and the gain of reusing
// the symbolic analysis when the pattern is unchanged. Two shapes of about 100 000 unknowns
// (and a 10 000 one of the first):
//   grid      the 5-point System of a g x g grid (arg g), where the numeric factorisation
//             with its fill dominates;
//   network   n nodes each coupled to the nodes 1 and 3 away (arg n), little fill, like the
//             Jacobian of a sparse model, where the analysis is a large share.
//
//   LayerFactoriseSolve        new solver, triplets, analysis + factorisation + solve, release
//   DirectKluFactorise         klu_analyze + klu_factor + klu_solve on a ready compressed matrix
//   DirectKluAssembleFactorise the same, after compressing the triplets into new arrays the
//                              way a caller of KLU holding triplets must (count, place, sum
//                              repeats): the same work as the first
//   LayerRefactorSolve         one solver kept: clear, triplets, factorisation reusing the
//                              analysis and the pivot sequence, solve
//   DirectKluRefactor          klu_refactor + klu_solve on values already in place
//   DirectKluFillRefactor      the same, after moving the triplet values into the compressed
//                              matrix through a map made once: the same work as the layer's
// The layer against the direct calls that do the same work should be close (the layer adds the
// check of the pattern, the finiteness checks and the pivot checks); against the bare calls it
// shows what assembling from triplets costs. Refactorisation against factorisation shows what
// pattern reuse saves per Newton iteration.

#include "sparse/ISolver.h"

#include <benchmark/benchmark.h>
#include <klu.h>

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

namespace
{
struct System
{
    int n = 0;
    // Triplets in row order, as a Jacobian is filled equation by equation.
    std::vector<int> rows;
    std::vector<int> cols;
    std::vector<double> values;
    // The same matrix in compressed-column form for the direct calls.
    std::vector<int> ap;
    std::vector<int> ai;
    std::vector<double> ax;
    std::vector<double> rhs;
};

enum Shape
{
    Grid = 0,
    Network = 1
};

const System& system(int shape, int size)
{
    static std::map<std::pair<int, int>, System> made;
    System& l = made[{shape, size}];
    if (l.n != 0)
        return l;
    l.n = shape == Grid ? size * size : size;
    // Each row's columns in ascending order.
    std::vector<std::pair<int, double>> row;
    for (int r = 0; r < l.n; ++r)
    {
        row.clear();
        if (shape == Grid)
        {
            const int i = r / size;
            const int j = r % size;
            if (i > 0)
                row.emplace_back(r - size, -1.0);
            if (j > 0)
                row.emplace_back(r - 1, -1.0);
            row.emplace_back(r, 4.0);
            if (j + 1 < size)
                row.emplace_back(r + 1, -1.0);
            if (i + 1 < size)
                row.emplace_back(r + size, -1.0);
        }
        else
        {
            for (const int d : {-3, -1, 0, 1, 3})
            {
                if (r + d >= 0 && r + d < l.n)
                    row.emplace_back(r + d, d == 0 ? 5.0 : -1.0);
            }
        }
        for (const auto& [col, v] : row)
        {
            l.rows.push_back(r);
            l.cols.push_back(col);
            l.values.push_back(v);
        }
    }
    // Both matrices are symmetric: their rows in order are their columns in order.
    l.ap.assign(static_cast<size_t>(l.n) + 1, 0);
    for (size_t k = 0; k < l.rows.size(); ++k)
    {
        ++l.ap[static_cast<size_t>(l.rows[k]) + 1];
        l.ai.push_back(l.cols[k]);
        l.ax.push_back(l.values[k]);
    }
    for (int c = 0; c < l.n; ++c)
        l.ap[static_cast<size_t>(c) + 1] += l.ap[static_cast<size_t>(c)];
    l.rhs.assign(static_cast<size_t>(l.n), 1.0);
    return l;
}

void putAll(sparse::ISolver<double, int>& s, const System& l)
{
    for (size_t k = 0; k < l.rows.size(); ++k)
        s.put(l.rows[k], l.cols[k], &l.values[k]);
}

// Compressed-column form of the triplets in new arrays, rows sorted within a column and
// repeated positions summed; slot[k] is where triplet k went.
struct Compressed
{
    std::vector<int> ap;
    std::vector<int> ai;
    std::vector<double> ax;
    std::vector<int> slot;
};

void compress(const System& l, Compressed& c)
{
    const size_t n = static_cast<size_t>(l.n);
    const size_t m = l.rows.size();
    std::vector<int> next(n + 1, 0);
    for (size_t k = 0; k < m; ++k)
        ++next[static_cast<size_t>(l.cols[k]) + 1];
    for (size_t j = 0; j < n; ++j)
        next[j + 1] += next[j];
    // Placed by column; the triplets come row by row, so rows ascend within a column.
    std::vector<int> placedRow(m);
    std::vector<double> placedValue(m);
    std::vector<int> placedAt(m);
    for (size_t k = 0; k < m; ++k)
    {
        const int at = next[static_cast<size_t>(l.cols[k])]++;
        placedRow[static_cast<size_t>(at)] = l.rows[k];
        placedValue[static_cast<size_t>(at)] = l.values[k];
        placedAt[k] = at;
    }
    c.ap.assign(n + 1, 0);
    c.ai.clear();
    c.ax.clear();
    c.ai.reserve(m);
    c.ax.reserve(m);
    std::vector<int> entryOf(m);
    size_t p = 0;
    for (size_t j = 0; j < n; ++j)
    {
        const size_t end = static_cast<size_t>(next[j]);
        for (int prev = -1; p < end; ++p)
        {
            if (placedRow[p] == prev)
                c.ax.back() += placedValue[p];
            else
            {
                c.ai.push_back(placedRow[p]);
                c.ax.push_back(placedValue[p]);
                prev = placedRow[p];
            }
            entryOf[p] = static_cast<int>(c.ai.size() - 1);
        }
        c.ap[j + 1] = static_cast<int>(c.ai.size());
    }
    c.slot.resize(m);
    for (size_t k = 0; k < m; ++k)
        c.slot[k] = entryOf[static_cast<size_t>(placedAt[k])];
}

// The layer pivots with threshold 0.1; the direct calls use the same for a like comparison.
void directDefaults(klu_common& c)
{
    klu_defaults(&c);
    c.tol = 0.1;
}

// KLU's analysis and factorisation of one matrix in compressed columns, freed with the object.
// It keeps the arrays: refactor() reads the values in ax again.
class KluFactors
{
public:
    KluFactors(int n, std::vector<int>& ap, std::vector<int>& ai, std::vector<double>& ax, klu_common& common)
        : _n(n)
        , _ap(ap)
        , _ai(ai)
        , _ax(ax)
        , _common(common)
        , _symbolic(klu_analyze(n, ap.data(), ai.data(), &common))
        , _numeric(klu_factor(ap.data(), ai.data(), ax.data(), _symbolic, &common))
    {
    }
    KluFactors(const KluFactors&) = delete;
    KluFactors& operator=(const KluFactors&) = delete;
    ~KluFactors()
    {
        klu_free_numeric(&_numeric, &_common);
        klu_free_symbolic(&_symbolic, &_common);
    }

    bool refactor() { return klu_refactor(_ap.data(), _ai.data(), _ax.data(), _symbolic, _numeric, &_common); }
    // Solves in place: x holds the right-hand side on entry.
    bool solve(std::vector<double>& x)
    {
        return _numeric != nullptr && klu_solve(_symbolic, _numeric, _n, 1, x.data(), &_common);
    }

private:
    int _n;
    std::vector<int>& _ap;
    std::vector<int>& _ai;
    std::vector<double>& _ax;
    klu_common& _common;
    klu_symbolic* _symbolic;
    klu_numeric* _numeric;
};

void LayerFactoriseSolve(benchmark::State& state)
{
    const System& l = system(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    std::vector<double> x(l.rhs.size());
    for (auto _ : state)
    {
        sparse::ISolver<double, int>* s =
            sparse::createDblSolver(l.n, static_cast<int>(l.values.size() * 3 / 2), 0, 0, 3, 0);
        putAll(*s, l);
        if (!s->factorise() || !s->solve(l.rhs.data(), x.data()))
            state.SkipWithError("layer failed");
        s->release();
        benchmark::DoNotOptimize(x.data());
    }
    state.counters["unknowns"] = l.n;
}

void DirectKluFactorise(benchmark::State& state)
{
    System l = system(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    klu_common common;
    directDefaults(common);
    std::vector<double> x(l.rhs.size());
    for (auto _ : state)
    {
        KluFactors klu(l.n, l.ap, l.ai, l.ax, common);
        x = l.rhs;
        if (!klu.solve(x))
            state.SkipWithError("KLU failed");
        benchmark::DoNotOptimize(x.data());
    }
    state.counters["unknowns"] = l.n;
}

void DirectKluAssembleFactorise(benchmark::State& state)
{
    const System& l = system(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    klu_common common;
    directDefaults(common);
    std::vector<double> x(l.rhs.size());
    for (auto _ : state)
    {
        Compressed c;
        compress(l, c);
        KluFactors klu(l.n, c.ap, c.ai, c.ax, common);
        x = l.rhs;
        if (!klu.solve(x))
            state.SkipWithError("KLU failed");
        benchmark::DoNotOptimize(x.data());
    }
    state.counters["unknowns"] = l.n;
}

void LayerRefactorSolve(benchmark::State& state)
{
    const System& l = system(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    std::vector<double> x(l.rhs.size());
    sparse::ISolver<double, int>* s = sparse::createDblSolver(l.n, static_cast<int>(l.values.size()), 0, 0, 3, 0);
    putAll(*s, l);
    s->factorise();
    for (auto _ : state)
    {
        s->clear();
        putAll(*s, l);
        if (!s->factorise() || !s->solve(l.rhs.data(), x.data()))
            state.SkipWithError("layer failed");
        benchmark::DoNotOptimize(x.data());
    }
    s->release();
    state.counters["unknowns"] = l.n;
}

void DirectKluRefactor(benchmark::State& state)
{
    System l = system(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    klu_common common;
    directDefaults(common);
    KluFactors klu(l.n, l.ap, l.ai, l.ax, common);
    std::vector<double> x(l.rhs.size());
    for (auto _ : state)
    {
        x = l.rhs;
        if (!klu.refactor() || !klu.solve(x))
            state.SkipWithError("KLU failed");
        benchmark::DoNotOptimize(x.data());
    }
    state.counters["unknowns"] = l.n;
}

void DirectKluFillRefactor(benchmark::State& state)
{
    const System& l = system(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    Compressed c;
    compress(l, c);
    klu_common common;
    directDefaults(common);
    KluFactors klu(l.n, c.ap, c.ai, c.ax, common);
    std::vector<double> x(l.rhs.size());
    for (auto _ : state)
    {
        std::fill(c.ax.begin(), c.ax.end(), 0.0);
        for (size_t k = 0; k < l.values.size(); ++k)
            c.ax[static_cast<size_t>(c.slot[k])] += l.values[k];
        x = l.rhs;
        if (!klu.refactor() || !klu.solve(x))
            state.SkipWithError("KLU failed");
        benchmark::DoNotOptimize(x.data());
    }
    state.counters["unknowns"] = l.n;
}

// {shape, size}: grids of 100 x 100 (10 000 unknowns) and 316 x 316 (99 856), a network of
// 100 000.
void shapes(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"shape", "size"});
    b->Args({Grid, 100})->Args({Grid, 316})->Args({Network, 100000});
    b->Unit(benchmark::kMillisecond);
}

BENCHMARK(LayerFactoriseSolve)->Apply(shapes);
BENCHMARK(DirectKluFactorise)->Apply(shapes);
BENCHMARK(DirectKluAssembleFactorise)->Apply(shapes);
BENCHMARK(LayerRefactorSolve)->Apply(shapes);
BENCHMARK(DirectKluRefactor)->Apply(shapes);
BENCHMARK(DirectKluFillRefactor)->Apply(shapes);
}

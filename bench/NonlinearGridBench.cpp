// A large nonlinear model through the whole engine, against the same equations compiled natively
// and solved by a hand-written Newton that calls KLU directly.
//
// The model: u on the inner points of a g x g grid over the unit square (h = 1/(g+1)), zero on
// the boundary, with
//     k*(4*u(i,j) - u(i-1,j) - u(i+1,j) - u(i,j-1) - u(i,j+1)) + u(i,j)^3 = f,   k = 1/h^2,
// the five-point form of -lap(u) + u^3 = f. The operator is monotone, so the solution is unique;
// with f = 25 the cubic term is a moderate perturbation (max u below 2) and Newton from u = 0
// converges quadratically in four steps at every grid size. The residual is of order f,
// so the precision (largest |residual|) means the same thing at every size.
//
// One run, per grid size, reports the columns of the network benchmark for the engine and for
// the natives, then their ratios:
//   load      engine: the front end's load of the text (TokenizedModel::loadFromString);
//             native: building the Jacobian's pattern
//   compile   engine: the solver's init (symbols, equations, symbolic Jacobian, working arrays)
//   F, J      one evaluation of all residuals / of the Jacobian (best of --reps runs), the
//             engine's evaluators against native code of the same expressions (the cube as
//             u*u*u; "F pow" against std::pow as the engine's power instruction computes it).
//             Native J writes the entries that change (the diagonal); the fixed ones (-k) are
//             written once per solve, as the engine's fill writes its fixed entries once.
//   asm       filling the sparse layer: the Jacobian's values put into it entry by entry (the
//             natives write the compressed columns directly: no such step)
//   fact1     the first factorisation with its analysis (engine: the layer's first factorise();
//             native: klu_analyze + klu_factor)
//   fact      one factorisation on the pattern already analysed (engine: the layer's
//             factorise(); native: klu_refactor)
//   solve     one triangular solve (engine: the layer's solve(); native: klu_solve)
//   it, total Newton iterations and the whole solve from u = 0: the engine's solve(), against
//               native/refac   klu_analyze once, klu_factor, then klu_refactor per iteration
//               native/fact    klu_analyze + klu_factor in every iteration
//               native/rule    as native/refac, with the engine's step rule: from the third
//                              iteration on, once the residual falls by less than a factor 10
//                              in an iteration, every later step is halved (the algorithm the
//                              engine's solver runs, with native residuals and Jacobian)
//   peak      the peak resident memory (VmHWM, reset through /proc/self/clear_refs before each
//             half) of the native half (all native solves) and of the engine's half (load,
//             compile, evaluations, solve); both include what the process holds at the reset;
//             beside it the minor page faults of the half (getrusage) and the peak in bytes per
//             equation
// and per-unknown times, so growth with the size shows as a rising column.
//
// Usage: NonlinearGridBench [g ...] [--large] [--reps N] [--no-solve]
//   default grids 100 and 316 (10 000 and 99 856 unknowns); --large (or NRBENCH_LARGE=1 in the
//   environment) adds g = 1000 (1 000 000 unknowns). --reps sets the evaluation repetitions;
//   --no-solve leaves out the three solves (load, compile and evaluations only).
//   The default run takes well under a minute; --large about ten more, nearly all of it in the
//   sparse LU factorisations of the million-unknown Jacobian (tens of seconds each).
// Build it in Release: the numbers of a debug or sanitizer build say nothing.

#include "BenchSupport.h"
#include "Usage.h"
#include "sc/ISolver.h"
#include "sparse/ISolver.h"
#include "solver/frontend/Naming.h"
#include "solver/frontend/SCLib.h"
#include "solver/frontend/TokenizedModel.h"
#include "solver/solvers/NRSolver.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
using bench::bestOf;
using bench::Clock;
using bench::maxAbs;
using bench::ms;
using bench::num;
using bench::perUnit;
using bench::probePoint;
using bench::ratio;
using bench::resetPeakMemory;
using bench::residentMiB;
using bench::secondsSince;
using bench::statusMiB;

constexpr double sourceTerm = 25.0;
constexpr double requiredEps = 1e-8;
constexpr int maxNewtonIterations = 50;

// ---- the model text -----------------------------------------------------------------------

void appendName(std::string& out, int i, int j)
{
    char buf[32];
    const int n = std::snprintf(buf, sizeof buf, "u%d_%d", i, j);
    out.append(buf, static_cast<std::size_t>(n));
}

// Grid points are 1 .. g in both directions; unknown (i, j) has index (i-1)*g + (j-1), which is
// also the declaration order of the variables and the order of the equations.
std::string makeModelText(int g)
{
    const double h = 1.0 / (g + 1);
    char buf[128];
    std::string text;
    text.reserve(static_cast<std::size_t>(g) * g * 70 + 256);
    std::snprintf(buf, sizeof buf, "Header:\n\tmaxIter = %d\nend\nModel [type=NL, domain=real, eps=%g]:\nVars:\n",
                  maxNewtonIterations, requiredEps);
    text += buf;
    for (int i = 1; i <= g; ++i)
        for (int j = 1; j <= g; ++j)
        {
            text += '\t';
            appendName(text, i, j);
            text += '\n';
        }
    std::snprintf(buf, sizeof buf, "Params:\n\tk = %.17g\n\tf = %.17g\nNLEs:\n", 1.0 / (h * h), sourceTerm);
    text += buf;
    for (int i = 1; i <= g; ++i)
        for (int j = 1; j <= g; ++j)
        {
            text += "\tk*(4*";
            appendName(text, i, j);
            const int neighbours[4][2] = {{i - 1, j}, {i + 1, j}, {i, j - 1}, {i, j + 1}};
            for (const auto& nb : neighbours)
            {
                if (nb[0] < 1 || nb[0] > g || nb[1] < 1 || nb[1] > g)
                    continue;
                text += " - ";
                appendName(text, nb[0], nb[1]);
            }
            text += ") + ";
            appendName(text, i, j);
            text += "^3 = f\n";
        }
    text += "end\n";
    return text;
}

// ---- the same equations, native ----------------------------------------------------------------

// The residuals F(u) = k*(4u - neighbours) + u^3 - f and the Jacobian in compressed columns. The
// pattern is symmetric, so column c holds the rows of equation c's unknowns in ascending order.
struct NativeGrid
{
    int g = 0;
    int n = 0;
    double k = 0;
    double f = sourceTerm;
    std::vector<int> ap;
    std::vector<int> ai;
    // Position of the diagonal entry of each column in ai.
    std::vector<int> diag;

    explicit NativeGrid(int grid)
        : g(grid)
        , n(grid * grid)
    {
        const double h = 1.0 / (g + 1);
        k = 1.0 / (h * h);
        ap.reserve(static_cast<std::size_t>(n) + 1);
        ai.reserve(static_cast<std::size_t>(n) * 5);
        diag.resize(static_cast<std::size_t>(n));
        ap.push_back(0);
        for (int c = 0; c < n; ++c)
        {
            const int i = c / g, j = c % g;
            if (i > 0)
                ai.push_back(c - g);
            if (j > 0)
                ai.push_back(c - 1);
            diag[static_cast<std::size_t>(c)] = static_cast<int>(ai.size());
            ai.push_back(c);
            if (j + 1 < g)
                ai.push_back(c + 1);
            if (i + 1 < g)
                ai.push_back(c + g);
            ap.push_back(static_cast<int>(ai.size()));
        }
    }

    int nnz() const { return static_cast<int>(ai.size()); }

    // Cube by multiplication, as one writes it natively; with usePow the cube goes through
    // std::pow as the engine's power instruction does, which isolates the interpretation cost.
    template <bool usePow = false>
    void residuals(const double* u, double* out) const
    {
        for (int i = 0; i < g; ++i)
        {
            const double* row = u + static_cast<std::ptrdiff_t>(i) * g;
            for (int j = 0; j < g; ++j)
            {
                const double c = row[j];
                double s = 4 * c;
                if (i > 0)
                    s -= row[j - g];
                if (i + 1 < g)
                    s -= row[j + g];
                if (j > 0)
                    s -= row[j - 1];
                if (j + 1 < g)
                    s -= row[j + 1];
                const double cube = usePow ? std::pow(c, 3.0) : c * c * c;
                out[static_cast<std::ptrdiff_t>(i) * g + j] = k * s + cube - f;
            }
        }
    }

    // The entries that never change (-k off the diagonal), written once before a solve, as the
    // engine's fill writes its fixed entries once and then only the others.
    void fixedEntries(double* ax) const
    {
        const int m = nnz();
        for (int p = 0; p < m; ++p)
            ax[p] = -k;
    }

    // The entries that change with u: the diagonal.
    void jacobian(const double* u, double* ax) const
    {
        for (int c = 0; c < n; ++c)
            ax[diag[static_cast<std::size_t>(c)]] = 4 * k + 3 * u[c] * u[c];
    }

    // The Jacobian entry (row, col) at u, for checking the engine's entries.
    double entry(const double* u, int row, int col) const
    {
        if (row == col)
            return 4 * k + 3 * u[row] * u[row];
        const int ri = row / g, rj = row % g, ci = col / g, cj = col % g;
        const bool neighbour = (ri == ci && std::abs(rj - cj) == 1) || (rj == cj && std::abs(ri - ci) == 1);
        return neighbour ? -k : 0.0;
    }
};

struct NewtonResult
{
    bool ok = false;
    int iterations = 0;
    double precision = 0;
    // Negative: not run.
    double seconds = -1;
    std::vector<double> u;
    // The precision before the first and after every iteration.
    std::vector<double> history;
};

// Newton from u = 0 until the largest |F| is below the precision. With reanalyse, every
// iteration analyses and factorises anew; otherwise the analysis of the first iteration is kept
// and later iterations refactorise on its pivot order. With engineRule, the engine's step rule:
// from the third iteration on, a residual that fell by less than a factor 10 halves every later
// step.
NewtonResult nativeNewton(const NativeGrid& grid, bool reanalyse, bool engineRule = false)
{
    NewtonResult r;
    const auto start = Clock::now();
    const std::size_t n = static_cast<std::size_t>(grid.n);
    r.u.assign(n, 0.0);
    std::vector<double> F(n), ax(static_cast<std::size_t>(grid.nnz()));
    bench::Klu klu(grid.n, grid.ap.data(), grid.ai.data());

    grid.residuals(r.u.data(), F.data());
    r.precision = maxAbs(F);
    r.history.push_back(r.precision);
    grid.fixedEntries(ax.data());
    bool failed = false;
    bench::StepRule rule{engineRule};
    while (r.precision >= requiredEps && r.iterations < maxNewtonIterations)
    {
        grid.jacobian(r.u.data(), ax.data());
        const bool factorised =
            reanalyse || klu.symbolic == nullptr ? klu.analyse() && klu.factor(ax.data()) : klu.refactor(ax.data());
        if (!factorised)
        {
            failed = true;
            break;
        }
        // dx = J^-1 (-F), in place.
        for (double& v : F)
            v = -v;
        if (!klu.solve(F.data()))
        {
            failed = true;
            break;
        }
        for (std::size_t i = 0; i < n; ++i)
            r.u[i] += rule.factor * F[i];
        ++r.iterations;
        grid.residuals(r.u.data(), F.data());
        r.precision = maxAbs(F);
        r.history.push_back(r.precision);
        rule.update(r.iterations, r.precision);
    }
    // The release is part of the timed run.
    klu.release();
    r.seconds = secondsSince(start);
    r.ok = !failed && r.precision < requiredEps;
    return r;
}

// ---- one size ---------------------------------------------------------------------------------

struct Row
{
    int g = 0;
    int n = 0;
    double textMiB = 0;
    double textSeconds = 0;
    double loadSeconds = 0;
    bool loaded = false;
    double rssAfterLoadMiB = 0;
    // Engine (negative: not measured).
    double compileSeconds = -1;
    double engineF = -1, engineJ = -1, engineSolve = -1;
    int engineIterations = -1;
    int engineStatus = -1;
    double engineVsNative = -1;
    double checkF = -1, checkJ = -1;
    std::size_t engineNnz = 0;
    // One Newton step's linear algebra as the engine's solver runs it through the sparse layer:
    // the first factorisation (with its analysis), a factorisation on the kept analysis, one
    // triangular solve; the puts of the entries' values into a cleared layer (its assembly); the
    // Jacobian evaluated and put in one (evaluateAndInsertToSolver), as the solver calls it.
    double layerFactorFirst = -1, layerFactorise = -1, layerSolve = -1;
    double layerAssembly = -1, layerJandAsm = -1;
    // The same natively: klu_analyze + klu_factor, klu_refactor, klu_solve.
    double kluFactor = -1, kluRefactor = -1, kluSolve = -1;
    // Native: building the pattern (its load), then the evaluations.
    double nativeLoad = -1;
    double nativeF = 0, nativeJ = 0, nativePowF = 0;
    // Native J timed right after a refactorisation (negative: not measured).
    double nativeJAfterFactor = -1;
    NewtonResult refactor, factor, rule;
    // Peak resident memory of the native half and of the engine's half, MiB, and the minor page
    // faults of each half (negative: not measured).
    double nativePeakMiB = -1, enginePeakMiB = -1;
    double nativeFaults = -1, engineFaults = -1;
    std::string note;
};

Row runSize(int g, int reps, bool solve)
{
    Row row;
    row.g = g;
    row.n = g * g;
    const auto gridStart = Clock::now();
    const NativeGrid grid(g);
    row.nativeLoad = secondsSince(gridStart);
    const std::size_t n = static_cast<std::size_t>(grid.n);

    // Native half first: it needs nothing of the engine.
    resetPeakMemory();
    const double nativeFaultsBefore = bench::minorFaults();
    {
        const std::vector<double> u = probePoint(grid.n);
        std::vector<double> F(n), ax(static_cast<std::size_t>(grid.nnz()));
        row.nativeF = bestOf(reps, [&] { grid.residuals(u.data(), F.data()); });
        row.nativePowF = bestOf(reps, [&] { grid.residuals<true>(u.data(), F.data()); });
        grid.fixedEntries(ax.data());
        row.nativeJ = bestOf(reps, [&] { grid.jacobian(u.data(), ax.data()); });
        if (solve)
        {
            {
                bench::Klu klu(grid.n, grid.ap.data(), grid.ai.data());
                grid.jacobian(u.data(), ax.data());
                auto t = Clock::now();
                const bool factored = klu.analyse() && klu.factor(ax.data());
                row.kluFactor = secondsSince(t);
                if (factored)
                {
                    row.kluRefactor = bestOf(reps, [&] { klu.refactor(ax.data()); });
                    // J as the engine's J and assembly are timed: each run right after a
                    // factorisation, which leaves other data in the caches than a loop of J alone.
                    row.nativeJAfterFactor = bench::bestOfAfter(reps, [&] { klu.refactor(ax.data()); },
                                                                [&] { grid.jacobian(u.data(), ax.data()); });
                    grid.residuals(u.data(), F.data());
                    row.kluSolve = bestOf(reps, [&] { klu.solve(F.data()); });
                }
            }

            row.refactor = nativeNewton(grid, false);
            row.factor = nativeNewton(grid, true);
            row.rule = nativeNewton(grid, false, true);
        }
    }
    row.nativePeakMiB = statusMiB("VmHWM");
    row.nativeFaults = bench::minorFaults() - nativeFaultsBefore;
    resetPeakMemory();
    const double engineFaultsBefore = bench::minorFaults();

    auto start = Clock::now();
    const std::string text = makeModelText(g);
    row.textSeconds = secondsSince(start);
    row.textMiB = double(text.size()) / (1024.0 * 1024.0);

    bench::EngineModel engine(text);
    row.loaded = engine.loaded;
    row.loadSeconds = engine.loadSeconds;
    row.rssAfterLoadMiB = residentMiB();
    if (!row.loaded)
    {
        row.note = "the model text does not load";
        return row;
    }

    sc::ISolver<double>* solver = sc::createDblNRSolver(&engine.log, maxNewtonIterations);
    const bool compiled = engine.init(*solver);
    auto* nr = dynamic_cast<sl::NRSolver<double>*>(solver);
    if (!compiled || nr == nullptr || solver->getNumberVariables() != n)
    {
        row.note = compiled ? "the engine's solver is not the NR solver" : "the engine does not compile the model";
        solver->release();
        return row;
    }
    row.compileSeconds = engine.compileSeconds;

    {
        // Residuals and entries at the probe point, timed and checked against the native ones.
        const std::vector<double> u = probePoint(grid.n);
        double* x = solver->getVariablesPtr();
        std::copy(u.begin(), u.end(), x);
        sl::EvaluatorVect<double>& fx = nr->getFx();
        sl::EvaluatorSparseMatrix<double>& jac = nr->getJacobian();
        std::vector<double> F(fx.size()), Fn(n), J(jac.size());
        row.engineNnz = jac.size();
        row.engineF = bestOf(reps, [&] { fx.evaluate(F.data(), 1.0); });
        row.engineJ = bestOf(reps, [&] { jac.evaluate(J.data()); });
        grid.residuals(u.data(), Fn.data());
        // The engine's residual may be lhs - rhs or its negative; compare magnitudes of the
        // difference for both signs and keep the better.
        double plus = 0, minus = 0;
        for (std::size_t i = 0; i < std::min(F.size(), n); ++i)
        {
            plus = std::max(plus, std::abs(F[i] - Fn[i]));
            minus = std::max(minus, std::abs(F[i] + Fn[i]));
        }
        row.checkF = F.size() == n ? std::min(plus, minus) / grid.k : 1e300;
        double dj = 0;
        for (std::size_t e = 0; e < jac.size(); ++e)
        {
            const auto& entry = jac[e];
            if (entry.col < 0)
            {
                dj = 1e300;
                break;
            }
            dj = std::max(dj, std::abs(J[e] - grid.entry(u.data(), entry.row, entry.col)));
        }
        row.checkJ = dj / grid.k;

        // The timing layer below is no part of a solve: the engine's peak and faults are taken
        // without it.
        row.enginePeakMiB = statusMiB("VmHWM");
        row.engineFaults = bench::minorFaults() - engineFaultsBefore;
        if (solve)
        {
            // The linear algebra of one step through the sparse layer, as the solver runs it:
            // the first factorisation analyses, the later ones (clear, put, factorise) find the
            // same pattern and factorise anew on its ordering.
            sparse::ISolver<double, int>* layer =
                sparse::createDblSolver(grid.n, static_cast<int>(jac.getNNZ() * 3 / 2), 0, 0, 3, 0);
            auto putAll = [&] {
                for (std::size_t e = 0; e < jac.size(); ++e)
                    layer->put(jac[e].row, jac[e].col, &J[e]);
            };
            putAll();
            auto t = Clock::now();
            bool factorised = layer->factorise();
            row.layerFactorFirst = secondsSince(t);
            double asmBest = 1e300, factBest = 1e300, jasmBest = 1e300;
            for (int r = 0; r < reps && factorised; ++r)
            {
                layer->clear();
                t = Clock::now();
                putAll();
                asmBest = std::min(asmBest, secondsSince(t));
                t = Clock::now();
                factorised = layer->factorise();
                factBest = std::min(factBest, secondsSince(t));
                // J and its assembly in one, as the solver calls it.
                layer->clear();
                t = Clock::now();
                jac.evaluateAndInsertToSolver(layer);
                jasmBest = std::min(jasmBest, secondsSince(t));
                factorised = factorised && layer->factorise();
            }
            if (factorised)
            {
                row.layerAssembly = asmBest;
                row.layerFactorise = factBest;
                row.layerJandAsm = jasmBest;
            }
            std::vector<double> dx(n);
            for (double& v : F)
                v = -v;
            row.layerSolve = bestOf(reps, [&] { factorised = factorised && layer->solve(F.data(), dx.data()); });
            if (!factorised)
            {
                row.layerSolve = -1;
                row.note = "the sparse layer does not factorise or solve the Jacobian";
            }
            layer->release();
        }
    }
    if (solve)
    {
        const double peakBefore = row.enginePeakMiB;
        resetPeakMemory();
        // The solve from u = 0.
        double* x = solver->getVariablesPtr();
        std::fill(x, x + n, 0.0);
        const double faultsBefore = bench::minorFaults();
        start = Clock::now();
        const sc::Solution status = solver->solve();
        row.engineSolve = secondsSince(start);
        row.enginePeakMiB = std::max(peakBefore, statusMiB("VmHWM"));
        row.engineFaults += bench::minorFaults() - faultsBefore;
        row.engineStatus = static_cast<int>(status);
        // "totIter#" is the fifth result parameter after the variables and parameters.
        const double* values = solver->getSymbolValuesPtr();
        row.engineIterations =
            static_cast<int>(values[solver->getNumberVariables() + solver->getNumberParameters() + 4]);
        double d = 0;
        for (std::size_t i = 0; i < n && i < row.refactor.u.size(); ++i)
            d = std::max(d, std::abs(x[i] - row.refactor.u[i]));
        row.engineVsNative = d;
    }
    solver->release();
    return row;
}

void printRows(const std::vector<Row>& rows)
{
    std::printf("\nModel: k*(4u - neighbours) + u^3 = f on a g x g grid, f = %g, eps = %g, Newton from u = 0\n",
                sourceTerm, requiredEps);
    std::printf("\nTimes in ms; F, J, asm, fact, solve per call (best of the repetitions); total: the whole Newton "
                "solve; peak: VmHWM in MiB (native: of the native half, shared by its three solves)\n");
    std::printf("%6s %9s %-12s | %9s %9s | %8s %8s %8s %8s %8s %8s | %3s %10s | %7s %9s %6s\n", "g", "unknowns",
                "method", "load", "compile", "F", "J", "asm", "fact1", "fact", "solve", "it", "total", "peak", "faults",
                "B/eq");
    for (const Row& r : rows)
    {
        std::printf("%6d %9d %-12s | %9s %9s | %8s %8s %8s %8s %8s %8s | %3s %10s | %7s %9s %6s\n", r.g, r.n,
                    "engine", ms(r.loadSeconds).c_str(), ms(r.compileSeconds).c_str(), ms(r.engineF).c_str(),
                    ms(r.engineJ).c_str(), ms(r.layerAssembly).c_str(), ms(r.layerFactorFirst).c_str(),
                    ms(r.layerFactorise).c_str(), ms(r.layerSolve).c_str(),
                    num(double(r.engineIterations), "%.0f").c_str(), ms(r.engineSolve).c_str(),
                    num(r.enginePeakMiB, "%.0f").c_str(), num(r.engineFaults, "%.0f").c_str(),
                    bench::bytesPer(r.enginePeakMiB, r.n).c_str());
        const NewtonResult* natives[3] = {&r.refactor, &r.factor, &r.rule};
        const char* names[3] = {"native/refac", "native/fact", "native/rule"};
        for (int m = 0; m < 3; ++m)
        {
            const NewtonResult& nr = *natives[m];
            const bool ran = nr.seconds >= 0;
            std::printf("%6d %9d %-12s | %9s %9s | %8s %8s %8s %8s %8s %8s | %3s %10s | %7s %9s %6s%s\n", r.g, r.n,
                        names[m], ms(r.nativeLoad).c_str(), "-", ms(r.nativeF).c_str(), ms(r.nativeJ).c_str(), "-",
                        ms(r.kluFactor).c_str(), ms(r.kluRefactor).c_str(), ms(r.kluSolve).c_str(),
                        ran ? num(double(nr.iterations), "%.0f").c_str() : "-", ms(nr.seconds).c_str(),
                        num(r.nativePeakMiB, "%.0f").c_str(), num(r.nativeFaults, "%.0f").c_str(),
                        bench::bytesPer(r.nativePeakMiB, r.n).c_str(), ran && !nr.ok ? "  FAILED" : "");
        }
    }
    std::printf("(native/refac: klu_analyze once, then klu_refactor, full steps; native/fact: klu_analyze + "
                "klu_factor every iteration; native/rule: as native/refac with the engine's step rule. "
                "Native load: building the Jacobian's pattern; J: native writes the changing diagonal, its fixed "
                "entries once per solve as the engine's fill does; asm: the engine's puts into its sparse layer, "
                "natives write the columns directly; faults: minor page faults of the half; B/eq: peak bytes per "
                "equation, the process's floor included)\n");

    std::printf("\nRatios engine / native (native/rule for it and total, native/refac for total/full, native/fact "
                "for total/fact)\n");
    std::printf("%6s | %6s %6s %8s %9s %6s %6s %6s %9s %10s %10s %9s %6s\n", "g", "F", "F pow", "J+asm",
                "J+asm hot", "fact", "solve", "it", "total", "total/full", "total/fact", "ld+tot", "peak");
    for (const Row& r : rows)
    {
        const double engineLoadTotal =
            r.compileSeconds < 0 || r.engineSolve < 0 ? -1 : r.loadSeconds + r.compileSeconds + r.engineSolve;
        const double nativeLoadTotal = r.rule.seconds < 0 ? -1 : r.nativeLoad + r.rule.seconds;
        std::printf("%6d | %6s %6s %8s %9s %6s %6s %6s %9s %10s %10s %9s %6s\n", r.g,
                    ratio(r.engineF, r.nativeF).c_str(), ratio(r.engineF, r.nativePowF).c_str(),
                    ratio(r.layerJandAsm, r.nativeJAfterFactor).c_str(), ratio(r.layerJandAsm, r.nativeJ).c_str(),
                    ratio(r.layerFactorise, r.kluRefactor).c_str(), ratio(r.layerSolve, r.kluSolve).c_str(),
                    ratio(double(r.engineIterations), r.rule.seconds < 0 ? -1.0 : double(r.rule.iterations)).c_str(),
                    ratio(r.engineSolve, r.rule.seconds).c_str(), ratio(r.engineSolve, r.refactor.seconds).c_str(),
                    ratio(r.engineSolve, r.factor.seconds).c_str(), ratio(engineLoadTotal, nativeLoadTotal).c_str(),
                    ratio(r.enginePeakMiB, r.nativePeakMiB).c_str());
    }
    std::printf("(F pow: against the native residuals with the cube through std::pow, as the engine computes it; "
                "J+asm: the engine's evaluateAndInsertToSolver against native J (the changing diagonal) written "
                "straight into the columns, both timed right after a factorisation; J+asm hot: against native J "
                "timed in a loop of its own; ld+tot: engine load + compile + solve against native pattern + solve "
                "with the same step rule)\n");

    std::printf("\nPer unknown (microseconds): growth with the size shows as a rising column\n");
    std::printf("%6s %9s | %7s %7s %7s %7s %7s %7s | %9s %9s %9s %9s | %9s %8s\n", "g", "unknowns", "text", "load",
                "compile", "F eng", "J eng", "asm eng", "solve eng", "nat/refac", "nat/fact", "nat/rule", "RSS MiB",
                "text MiB");
    for (const Row& r : rows)
        std::printf("%6d %9d | %7s %7s %7s %7s %7s %7s | %9s %9s %9s %9s | %9.0f %8.1f\n", r.g, r.n,
                    perUnit(r.textSeconds, r.n).c_str(), perUnit(r.loadSeconds, r.n).c_str(),
                    perUnit(r.compileSeconds, r.n).c_str(), perUnit(r.engineF, r.n).c_str(),
                    perUnit(r.engineJ, r.n).c_str(), perUnit(r.layerAssembly, r.n).c_str(),
                    perUnit(r.engineSolve, r.n).c_str(), perUnit(r.refactor.seconds, r.n).c_str(),
                    perUnit(r.factor.seconds, r.n).c_str(), perUnit(r.rule.seconds, r.n).c_str(), r.rssAfterLoadMiB,
                    r.textMiB);
    std::printf("(RSS: the engine's resident size after the load; text: generating the model text)\n");

    for (const Row& r : rows)
    {
        if (!r.refactor.history.empty())
        {
            std::printf("g = %d: native precision by iteration:", r.g);
            for (const double p : r.refactor.history)
                std::printf(" %.1e", p);
            std::printf("\n");
        }
        if (!r.refactor.history.empty() && (!r.refactor.ok || !r.factor.ok || !r.rule.ok))
            std::printf("g = %d: the native Newton did not converge (precision %.3g)\n", r.g, r.refactor.precision);
        if (r.checkF >= 0)
            std::printf("g = %d: engine against native at a probe point: max |dF|/k = %.2g, max |dJ|/k = %.2g, "
                        "%zu Jacobian entries (native %d)\n",
                        r.g, r.checkF, r.checkJ, r.engineNnz, 5 * r.n - 4 * r.g);
        if (!r.note.empty())
            std::printf("g = %d: %s\n", r.g, r.note.c_str());
    }
}
}  // namespace

int main(int argc, char** argv)
{
    std::vector<int> grids;
    bool large = false;
    int reps = 5;
    bool solve = true;
    if (const char* env = std::getenv("NRBENCH_LARGE"); env && std::strcmp(env, "0") != 0 && *env)
        large = true;
    const char* const usage = "usage: NonlinearGridBench [g ...] [--large] [--reps N] [--no-solve]\n"
                              "  grids of g x g unknowns (2 <= g <= 3000; default 100 and 316, --large adds 1000);\n"
                              "  --reps: evaluation repetitions (default 5); --no-solve: load, compile and evaluations\n"
                              "  only\n";
    if (bench::askedForHelp(argc, argv))
        return bench::showUsage(usage);
    for (int a = 1; a < argc; ++a)
    {
        int g = 0;
        if (std::strcmp(argv[a], "--large") == 0)
            large = true;
        else if (std::strcmp(argv[a], "--no-solve") == 0)
            solve = false;
        else if (bench::countOption(argc, argv, a, "--reps", reps, usage))
            continue;
        else if (bench::readInteger(argv[a], 2, 3000, g))
            grids.push_back(g);
        else
            return bench::rejectArgument(argv[a], usage);
    }
    if (grids.empty())
    {
        grids = {100, 316};
        if (large)
            grids.push_back(1000);
    }
    else if (large)
        grids.push_back(1000);

    bench::prepareVocabulary();
    std::vector<Row> rows;
    for (const int g : grids)
    {
        std::printf("g = %d (%d unknowns) ...\n", g, g * g);
        std::fflush(stdout);
        rows.push_back(runSize(g, reps, solve));
    }
    printRows(rows);
    return 0;
}

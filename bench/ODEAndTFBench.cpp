// Two dynamic models through the whole engine, in one run:
//
// ODE: a generated chain of N ordinary differential equations
//     x_i' = a (x_{i-1} - x_i) - b_i x_i,   x_{-1} = u = 1,  b_i = 1 + (i mod 7) / 7,
// from x = 0, stepped by the engine's ODE solver (Heun's explicit method) against a hand-written
// native Heun step over the same right-hand sides. Reported: load and compile, the wall time of
// the steps and the time per step, the ratio engine / native and its growth with N (the ratio at
// N over the ratio at the smallest N), and the largest end-state difference (the two compute
// the same arithmetic, so it is at rounding level).
//
// TF: M first-order lags in a chain, y_0 / u = 1/(tau_0 s + 1), y_i / y_{i-1} = 1/(tau_i s + 1),
// stepped by the DAE solver with implicit Euler, against the same dynamics written as
// differential equations, y_i' = (y_{i-1} - y_i) / tau_i, in a DAE model with the same method.
// The transfer functions add one state per lag (2M + 1 unknowns against M + 1). Reported: load,
// compile, time per step, the ratio TF / ODE form with its growth with M, and the largest
// difference of the outputs y (the realisations are equivalent, so it is at Newton precision).
//
// Usage: ODEAndTFBench [N ...] [--steps S]
//   default N = 1000, 10000, 100000 for both models; S = 100 ODE steps of 1e-3 and S / 5 DAE
//   steps. Build it in Release: a debug or sanitizer build's numbers say nothing.

#include "BenchSupport.h"
#include "Usage.h"
#include "tests/solver/frontend/DefaultVocabulary.h"
#include "foundation/String.h"
#include "foundation/Variant.h"
#include "foundation/containers/SafeFullVector.h"
#include "modelapi/ConsoleLog.h"
#include "solver/frontend/Naming.h"
#include "solver/frontend/TokenizedModel.h"
#include "solver/solvers/DAESolver.h"
#include "solver/solvers/ODESolver.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
using bench::Clock;
using bench::maxDiff;
using bench::secondsSince;

constexpr double coupling = 2.0;
constexpr double inputU = 1.0;
constexpr double h = 1e-3;

double decay(int i)
{
    return 1.0 + double(i % 7) / 7.0;
}

double lag(int i, int m)
{
    return m == 1 ? 0.01 : 0.01 * std::pow(10.0, 2.0 * double(i) / double(m - 1));
}

struct Run
{
    bool ok = false;
    double load = -1, compile = -1, wall = 0;
    long steps = 0;
    std::vector<double> values;
};

double ratio(double a, double b)
{
    return b > 0 ? a / b : 0.0;
}

// Loads the text and hands the model to the solver's init; load and compile times into r.
template <typename Solver>
bool loadInto(bench::EngineModel& engine, Solver& solver, Run& r)
{
    r.load = engine.loadSeconds;
    if (!engine.loaded)
        return false;
    const bool compiled = engine.init(solver);
    r.compile = engine.compileSeconds;
    return compiled;
}

// ---- ODE ----------------------------------------------------------------------------------------

std::string odeText(int n)
{
    std::string text;
    text.reserve(std::size_t(n) * 60 + 256);
    char buf[160];
    text += "Header:\nend\nModel [type=ODE, domain=real]:\nVars:\n";
    for (int i = 0; i < n; ++i)
    {
        std::snprintf(buf, sizeof buf, "\tx%d\n", i);
        text += buf;
    }
    std::snprintf(buf, sizeof buf, "Params:\n\tu = %g\n\ta = %g\nODEs:\n", inputU, coupling);
    text += buf;
    for (int i = 0; i < n; ++i)
    {
        if (i == 0)
            std::snprintf(buf, sizeof buf, "\tx0' = a*(u - x0) - %.17g*x0\n", decay(0));
        else
            std::snprintf(buf, sizeof buf, "\tx%d' = a*(x%d - x%d) - %.17g*x%d\n", i, i - 1, i, decay(i), i);
        text += buf;
    }
    text += "end\n";
    return text;
}

Run runEngineODE(int n, int steps)
{
    Run r;
    bench::EngineModel engine(odeText(n));
    sl::ODESolver<double> solver(&engine.log);
    if (!loadInto(engine, solver, r))
        return r;
    solver.setIntegrationStepSize(h);
    const auto start = Clock::now();
    r.ok = solver.reset(0.0) && solver.step(unsigned(steps)) == sc::Solution::OK;
    r.wall = secondsSince(start);
    r.steps = steps;
    r.values.assign(solver.getVariablesPtr(), solver.getVariablesPtr() + n);
    return r;
}

Run runNativeHeun(int n, int steps)
{
    Run r;
    r.load = r.compile = 0;
    std::vector<double> b(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        b[std::size_t(i)] = decay(i);
    std::vector<double> x(static_cast<std::size_t>(n), 0.0), k1(x), k2(x), xp(x);
    auto rhs = [&](const std::vector<double>& v, std::vector<double>& out) {
        for (int i = 0; i < n; ++i)
        {
            const double left = i == 0 ? inputU : v[std::size_t(i - 1)];
            out[std::size_t(i)] = coupling * (left - v[std::size_t(i)]) - b[std::size_t(i)] * v[std::size_t(i)];
        }
    };
    const auto start = Clock::now();
    for (int s = 0; s < steps; ++s)
    {
        rhs(x, k1);
        for (int i = 0; i < n; ++i)
            xp[std::size_t(i)] = x[std::size_t(i)] + h * k1[std::size_t(i)];
        rhs(xp, k2);
        for (int i = 0; i < n; ++i)
            x[std::size_t(i)] += (k1[std::size_t(i)] + k2[std::size_t(i)]) * (h * 0.5);
    }
    r.wall = secondsSince(start);
    r.ok = std::all_of(x.begin(), x.end(), [](double v) { return std::isfinite(v); });
    r.steps = steps;
    r.values = std::move(x);
    return r;
}

// ---- transfer functions ----------------------------------------------------------------------------

std::string lagText(int m, bool transferFunctions)
{
    std::string text;
    text.reserve(std::size_t(m) * 60 + 256);
    char buf[160];
    text += "Header:\n\tmaxIter = 20\nend\nModel [type=DAE, domain=real, eps=1e-12, method=Euler]:\nVars:\n\tu = 1\n";
    for (int i = 0; i < m; ++i)
    {
        std::snprintf(buf, sizeof buf, "\ty%d\n", i);
        text += buf;
    }
    text += transferFunctions ? "TFs:\n" : "ODEs:\n";
    for (int i = 0; i < m; ++i)
    {
        const double tau = lag(i, m);
        if (transferFunctions && i == 0)
            std::snprintf(buf, sizeof buf, "\ty0 / u = 1/(%.17g*s + 1)\n", tau);
        else if (transferFunctions)
            std::snprintf(buf, sizeof buf, "\ty%d / y%d = 1/(%.17g*s + 1)\n", i, i - 1, tau);
        else if (i == 0)
            std::snprintf(buf, sizeof buf, "\ty0' = (u - y0)/%.17g\n", tau);
        else
            std::snprintf(buf, sizeof buf, "\ty%d' = (y%d - y%d)/%.17g\n", i, i - 1, i, tau);
        text += buf;
    }
    text += "NLEs:\n\tu = 1\nend\n";
    return text;
}

Run runLags(int m, bool transferFunctions, int steps)
{
    Run r;
    bench::EngineModel engine(lagText(m, transferFunctions));
    sl::DAESolver<double> solver(&engine.log, 20, 1e-12);
    if (!loadInto(engine, solver, r))
        return r;
    solver.setIntegrationStepSize(h);
    const auto start = Clock::now();
    r.ok = solver.reset(0.0) && solver.step(unsigned(steps)) == sc::Solution::OK;
    r.wall = secondsSince(start);
    r.steps = steps;
    // The outputs y_0 .. y_{m-1} are the declared variables after u.
    r.values.assign(solver.getVariablesPtr() + 1, solver.getVariablesPtr() + 1 + m);
    return r;
}

void printRow(const char* name, const Run& r, double diff)
{
    std::printf("  %-22s %8.3f %8.3f %6ld %9.4f %11.2f %10.1e%s\n", name, r.load, r.compile, r.steps, r.wall,
                1e6 * r.wall / double(std::max(1L, r.steps)), diff, r.ok ? "" : "  FAILED");
}

void printHeader()
{
    std::printf("  %-22s %8s %8s %6s %9s %11s %10s\n", "", "load s", "compile", "steps", "wall s", "us/step", "diff");
}
} // namespace

int main(int argc, char** argv)
{
    const char* const usage = "usage: ODEAndTFBench [N ...] [--steps S]\n"
                              "  chains of N states (default 1000, 10000, 100000): S Heun steps of the ODE chain\n"
                              "  (default 100) and S / 5 implicit Euler steps of the chain of lags\n";
    int steps = 100;
    if (bench::askedForHelp(argc, argv))
        return bench::showUsage(usage);
    std::vector<int> sizes = bench::sizesAndCount<int>(argc, argv, "--steps", steps, 1, 10000000, usage);
    if (sizes.empty())
        sizes = {1000, 10000, 100000};
    std::sort(sizes.begin(), sizes.end());
    sc::test::prepareDefaultVocabulary();
    bool ok = true;

    std::printf("ODE chain, %d Heun steps of %g: engine ODE solver against a native Heun step\n", steps, h);
    double firstRatio = 0;
    for (const int n : sizes)
    {
        std::printf("\nN = %d\n", n);
        printHeader();
        const Run native = runNativeHeun(n, steps);
        const Run engine = runEngineODE(n, steps);
        const double diff = maxDiff(engine.values, native.values);
        printRow("native Heun", native, 0.0);
        printRow("engine ODE solver", engine, diff);
        const double r = ratio(engine.wall, native.wall);
        if (firstRatio == 0)
            firstRatio = r;
        std::printf("  engine / native per step: %.2f (growth from N = %d: %.2f)\n", r, sizes.front(),
                    ratio(r, firstRatio));
        ok = ok && native.ok && engine.ok && diff < 1e-12;
    }

    const int daeSteps = std::max(1, steps / 5);
    std::printf("\nChain of first-order lags, %d implicit Euler steps of %g: transfer functions against the same "
                "dynamics as differential equations\n",
                daeSteps, h);
    firstRatio = 0;
    for (const int m : sizes)
    {
        std::printf("\nM = %d (TF form %d unknowns, ODE form %d)\n", m, 2 * m + 1, m + 1);
        printHeader();
        const Run ode = runLags(m, false, daeSteps);
        const Run tf = runLags(m, true, daeSteps);
        const double diff = maxDiff(tf.values, ode.values);
        printRow("differential equations", ode, 0.0);
        printRow("transfer functions", tf, diff);
        const double r = ratio(tf.wall, ode.wall);
        if (firstRatio == 0)
            firstRatio = r;
        std::printf("  TF / ODE form per step: %.2f (growth from M = %d: %.2f); compile %.2f\n", r, sizes.front(),
                    ratio(r, firstRatio), ratio(tf.compile, ode.compile));
        ok = ok && ode.ok && tf.ok && diff < 1e-8;
    }
    std::printf("\n%s\n", ok ? "all runs succeeded and agree" : "SOME RUNS FAILED OR DISAGREE");
    return ok ? 0 : 1;
}

// A stiff chain of differential-algebraic equations through the whole engine, against the same
// discretisation written natively (Newton with KLU called directly) and against IDA of SUNDIALS
// with its KLU linear solver.
//
// The model: N states x_i and N algebraic variables z_i,
//     x_i' = (x_{i-1} - x_i) / tau_i - z_i,   x_{-1} = u = 1,
//     z_i = x_i^3            (nonlinear variant)
//     z_i = x_i              (linear variant: the Jacobian of a step is constant),
// with tau_i spread logarithmically from 1e-4 to 1 and x = z = 0 at t = 0. The fastest time
// constant is a hundred times below the step, so only implicit methods can take it.
//
// One run, per size and variant, reports for each solver:
//   load, compile   the front end's load of the model text and the solver's init (engine)
//   steps, its, fact  time steps, Newton iterations and factorisations of the Jacobian (IDA:
//                   the setups of its linear solver, each a Jacobian evaluation and a
//                   factorisation)
//   wall            the integration over the span (after load and compile)
//   /step, /it      wall time per step and per Newton iteration
//   err             the largest end-state difference to a reference (the native trapezoidal
//                   rule with a step 16 times smaller)
// and the ratios engine / native (same method) and engine / IDA. The native runs use the same
// discretisation as the engine's implicit Euler and trapezoidal rule (the algebraic variables
// read at the end of the step), so their end states agree with the engine's to the Newton
// precision; that agreement is checked ("agree"). Native J writes the entries that stay with the
// step size once, as the engine's fill writes its fixed entries once.
//
// IDA is compared at equal end error: it runs at the loosest relative tolerance (found over the
// decades, then by bisection) whose end error does not exceed the engine trapezoid's, with the
// absolute tolerance the relative one on the states' scale (the input u = 1; the states start at
// 0, where a relative tolerance alone asks for nothing sensible). The span is long enough for
// IDA's step-size control to pay (a fixed-step method pays for every step): the start's fast
// transient is a small part of it. IDA's Newton is a modified one (a factorisation kept over
// iterations and steps), the engine's a full one (a factorisation per iteration): the ratios per
// iteration and per factorisation are both printed.
//
// Usage: DAEChainBench [N ...] [--steps S]
//        DAEChainBench --stages METHOD N [--steps S] [--document]
//   The second form loads and compiles a Brusselator of N cells (states u_i, v_i, algebraic
//   w_i = u_i^2 v_i; 3N declared unknowns) with one method (Euler, Trapez, RK4, RK6), takes S
//   steps (default 10), and prints the compile time per declared unknown and the peak resident
//   memory (ru_maxrss) in bytes per declared unknown. Run each method in a fresh process: the
//   peak is the process's. The line ends with a digest of the end state's bits, for runs of two
//   builds to be compared. The model text is let go once loaded (the caller's copy of the input
//   is not the engine's). With --document the same model is given as a model document (each state
//   followed by its stage variables), read and compiled by one init, timed as the compile; its
//   end state differs from the text's when the methods have stages (another layout of the
//   unknowns). METHOD IDA runs the same model through IDA with KLU over the span of
//   S steps (its own step sizes, rtol 1e-6, atol 1e-8) for its peak.
//   default N = 1000, 10000, 100000; S = 200 steps of 1e-3 (0.2 time units; the slowest time
//   constant is 1). The engine's two-stage Gauss-Legendre method runs at the smallest N only.
//   The default run takes several minutes, most of it in the reference at N = 100 000.
//   Build it in Release: a debug or sanitizer build's numbers say nothing.

#include "BenchSupport.h"
#include "Usage.h"
#include "solver/frontend/Naming.h"
#include "solver/frontend/TokenizedModel.h"
#include "solver/solvers/DAESolver.h"

#ifdef ENGINE_BENCH_IDA
#include <ida/ida.h>
#include <nvector/nvector_serial.h>
#include <sunlinsol/sunlinsol_klu.h>
#include <sunmatrix/sunmatrix_sparse.h>
#endif

#include <algorithm>
#include <cmath>
#include <sys/resource.h>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
using bench::Clock;
using bench::maxDiff;
using bench::num;
using bench::secondsSince;

constexpr double eps = 1e-10;
constexpr double inputU = 1.0;
constexpr int maxNewton = 50;

double tau(int i, int n)
{
    return n == 1 ? 1e-4 : std::pow(10.0, -4.0 + 4.0 * double(i) / double(n - 1));
}

struct Run
{
    bool ok = false;
    double load = -1, compile = -1, wall = 0;
    long steps = 0, iterations = 0, factorisations = 0;
    std::vector<double> x; // end states
};

// ---- the model text -------------------------------------------------------------------------

// The header and the opening of the variables of a DAE model solved by `method`.
void appendHeader(std::string& text, const char* method)
{
    char buf[160];
    std::snprintf(buf, sizeof buf, "Header:\n\tmaxIter = %d\nend\nModel [type=DAE, domain=real, eps=%g, method=%s]:\nVars:\n",
                  maxNewton, eps, method);
    text += buf;
}

std::string modelText(int n, bool linear, const char* method)
{
    std::string text;
    text.reserve(std::size_t(n) * 80 + 256);
    appendHeader(text, method);
    char buf[160];
    for (int i = 0; i < n; ++i)
    {
        std::snprintf(buf, sizeof buf, "\tx%d\n", i);
        text += buf;
    }
    for (int i = 0; i < n; ++i)
    {
        std::snprintf(buf, sizeof buf, "\tz%d\n", i);
        text += buf;
    }
    std::snprintf(buf, sizeof buf, "Params:\n\tu = %g\nODEs:\n", inputU);
    text += buf;
    for (int i = 0; i < n; ++i)
    {
        if (i == 0)
            std::snprintf(buf, sizeof buf, "\tx0' = (u - x0)/%.17g - z0\n", tau(0, n));
        else
            std::snprintf(buf, sizeof buf, "\tx%d' = (x%d - x%d)/%.17g - z%d\n", i, i - 1, i, tau(i, n), i);
        text += buf;
    }
    text += "NLEs:\n";
    for (int i = 0; i < n; ++i)
    {
        std::snprintf(buf, sizeof buf, linear ? "\tz%d = x%d\n" : "\tz%d = x%d^3\n", i, i);
        text += buf;
    }
    text += "end\n";
    return text;
}

Run runEngine(int n, bool linear, const char* method, double h, int steps)
{
    Run r;
    const std::string text = modelText(n, linear, method);
    bench::EngineModel engine(text);
    r.load = engine.loadSeconds;
    if (!engine.loaded)
        return r;
    sl::DAESolver<double> solver(&engine.log, maxNewton, eps);
    const bool compiled = engine.init(solver);
    r.compile = engine.compileSeconds;
    if (!compiled)
        return r;
    solver.setIntegrationStepSize(h);
    const auto start = Clock::now();
    r.ok = solver.reset(0.0) && solver.step(unsigned(steps)) == sc::Solution::OK;
    r.wall = secondsSince(start);
    r.steps = steps;
    r.iterations = long(solver.getNumberOfNewtonIterations());
    r.factorisations = long(solver.getNumberOfFactorisations());
    r.x.assign(solver.getVariablesPtr(), solver.getVariablesPtr() + n);
    return r;
}

// ---- the same discretisation, native ----------------------------------------------------------

// Unknowns v = (x_0 .. x_{N-1}, z_0 .. z_{N-1}); rows: the step residuals of the x_i, then
// z_i - g(x_i). Jacobian in compressed columns: column x_j holds rows j, j+1, N+j; column z_j
// rows j, N+j.
struct NativeChain
{
    int n;
    bool linear;
    double h = 0;
    bool trapezoid = false;
    std::vector<double> invTau;
    std::vector<int> ap, ai;
    std::vector<double> ax;

    NativeChain(int size, bool lin)
        : n(size)
        , linear(lin)
    {
        invTau.resize(std::size_t(n));
        for (int i = 0; i < n; ++i)
            invTau[std::size_t(i)] = 1.0 / tau(i, n);
        ap.push_back(0);
        for (int j = 0; j < n; ++j)
        {
            ai.push_back(j);
            if (j + 1 < n)
                ai.push_back(j + 1);
            ai.push_back(n + j);
            ap.push_back(int(ai.size()));
        }
        for (int j = 0; j < n; ++j)
        {
            ai.push_back(j);
            ai.push_back(n + j);
            ap.push_back(int(ai.size()));
        }
        ax.resize(ai.size());
    }

    double g(double x) const { return linear ? x : x * x * x; }
    double dg(double x) const { return linear ? 1.0 : 3 * x * x; }
    double f(const double* x, const double* z, int i, double left) const
    {
        return ((i == 0 ? left : x[i - 1]) - x[i]) * invTau[std::size_t(i)] - z[i];
    }

    // out = -R(v) with the start of the step xh; returns max |R|.
    double residual(const std::vector<double>& v, const std::vector<double>& xh, std::vector<double>& out) const
    {
        const double* x = v.data();
        const double* z = v.data() + n;
        double m = 0;
        for (int i = 0; i < n; ++i)
        {
            double quad = trapezoid ? 0.5 * h * (f(xh.data(), z, i, inputU) + f(x, z, i, inputU)) : h * f(x, z, i, inputU);
            const double r = xh[std::size_t(i)] + quad - x[i];
            out[std::size_t(i)] = -r;
            m = std::max(m, std::fabs(r));
        }
        for (int i = 0; i < n; ++i)
        {
            const double r = z[i] - g(x[i]);
            out[std::size_t(n + i)] = -r;
            m = std::max(m, std::fabs(r));
        }
        return m;
    }

    // The entries that stay while the step size does, written once as the engine's fill writes
    // its fixed entries once; jacobian() writes the others.
    void fixedEntries()
    {
        const double he = trapezoid ? 0.5 * h : h;
        std::size_t p = 0;
        for (int j = 0; j < n; ++j)
        {
            ax[p++] = -he * invTau[std::size_t(j)] - 1.0;
            if (j + 1 < n)
                ax[p++] = he * invTau[std::size_t(j + 1)];
            ax[p++] = -dg(0.0);
        }
        for (int j = 0; j < n; ++j)
        {
            ax[p++] = -h;
            ax[p++] = 1.0;
        }
    }

    // The entries that change with the unknowns: -g'(x_j), the last of column x_j (all of them
    // fixed in the linear variant).
    void jacobian(const std::vector<double>& v)
    {
        if (linear)
            return;
        for (int j = 0; j < n; ++j)
            ax[std::size_t(ap[std::size_t(j) + 1] - 1)] = -dg(v[std::size_t(j)]);
    }
};

// Newton per step as the engine runs it: the factorisation of the previous step serves the first
// iteration; a linear chain keeps its one factorisation for the whole run.
Run runNative(int n, bool linear, bool trapezoid, double h, int steps)
{
    Run r;
    NativeChain c(n, linear);
    c.h = h;
    c.trapezoid = trapezoid;
    const std::size_t m = std::size_t(2 * n);
    std::vector<double> v(m, 0.0), xh(static_cast<std::size_t>(n), 0.0), rhs(m, 0.0);
    bench::Klu klu(int(m), c.ap.data(), c.ai.data());
    const bool analysed = klu.analyse();
    const auto start = Clock::now();
    c.fixedEntries();
    auto factor = [&]() {
        c.jacobian(v);
        ++r.factorisations;
        return klu.factorise(c.ax.data());
    };
    bool ok = analysed;
    for (int s = 0; ok && s < steps; ++s)
    {
        std::copy(v.begin(), v.begin() + n, xh.begin());
        c.residual(v, xh, rhs);
        if (!klu.numeric && !factor())
            ok = false;
        for (int it = 0; ok; ++it)
        {
            ++r.iterations;
            klu.solve(rhs.data());
            double step = 0;
            for (std::size_t k = 0; k < m; ++k)
            {
                v[k] += rhs[k];
                step = std::max(step, std::fabs(rhs[k]));
            }
            const double precision = c.residual(v, xh, rhs);
            if (precision < eps && step < 100 * eps)
                break;
            if (it + 1 >= maxNewton || !std::isfinite(precision))
                ok = false;
            else if (!linear && !factor())
                ok = false;
        }
        ++r.steps;
    }
    r.wall = secondsSince(start);
    r.ok = ok;
    r.x.assign(v.begin(), v.begin() + n);
    return r;
}

// ---- IDA ----------------------------------------------------------------------------------------

#ifdef ENGINE_BENCH_IDA
// Frees what one IDA run made.
void releaseIda(void*& mem, SUNLinearSolver LS, SUNMatrix A, N_Vector yy, N_Vector yp, N_Vector id, SUNContext& ctx)
{
    IDAFree(&mem);
    SUNLinSolFree(LS);
    SUNMatDestroy(A);
    N_VDestroy(yy);
    N_VDestroy(yp);
    N_VDestroy(id);
    SUNContext_Free(&ctx);
}

struct IdaData
{
    const NativeChain* chain;
};

int idaResidual(realtype, N_Vector yy, N_Vector yp, N_Vector rr, void* user)
{
    const NativeChain& c = *static_cast<IdaData*>(user)->chain;
    const double* y = N_VGetArrayPointer(yy);
    const double* dy = N_VGetArrayPointer(yp);
    double* r = N_VGetArrayPointer(rr);
    const int n = c.n;
    for (int i = 0; i < n; ++i)
        r[i] = dy[i] - c.f(y, y + n, i, inputU);
    for (int i = 0; i < n; ++i)
        r[n + i] = y[n + i] - c.g(y[i]);
    return 0;
}

int idaJacobian(realtype, realtype cj, N_Vector yy, N_Vector, N_Vector, SUNMatrix J, void* user, N_Vector, N_Vector,
                N_Vector)
{
    const NativeChain& c = *static_cast<IdaData*>(user)->chain;
    const double* y = N_VGetArrayPointer(yy);
    sunindextype* colptrs = SUNSparseMatrix_IndexPointers(J);
    sunindextype* rows = SUNSparseMatrix_IndexValues(J);
    double* data = SUNSparseMatrix_Data(J);
    const int n = c.n;
    sunindextype p = 0;
    for (int j = 0; j < n; ++j)
    {
        colptrs[j] = p;
        rows[p] = j;
        data[p++] = cj + c.invTau[std::size_t(j)];
        if (j + 1 < n)
        {
            rows[p] = j + 1;
            data[p++] = -c.invTau[std::size_t(j + 1)];
        }
        rows[p] = n + j;
        data[p++] = -c.dg(y[j]);
    }
    for (int j = 0; j < n; ++j)
    {
        colptrs[n + j] = p;
        rows[p] = j;
        data[p++] = 1.0;
        rows[p] = n + j;
        data[p++] = 1.0;
    }
    colptrs[2 * n] = p;
    return 0;
}

// The states run from 0 towards the input's size (u = 1): a relative tolerance alone means
// nothing at the start, so the absolute one is the relative one on that scale.
double idaAbsoluteTolerance(double rtol)
{
    return rtol * inputU;
}

Run runIda(int n, bool linear, double t1, double rtol)
{
    Run r;
    NativeChain c(n, linear);
    IdaData data {&c};
    SUNContext ctx = nullptr;
    if (SUNContext_Create(nullptr, &ctx) != 0)
        return r;
    const sunindextype m = 2 * n;
    N_Vector yy = N_VNew_Serial(m, ctx), yp = N_VNew_Serial(m, ctx), id = N_VNew_Serial(m, ctx);
    N_VConst(0.0, yy);
    N_VConst(0.0, yp);
    // Consistent start: only x_0 moves at t = 0.
    N_VGetArrayPointer(yp)[0] = inputU * c.invTau[0];
    for (sunindextype k = 0; k < m; ++k)
        N_VGetArrayPointer(id)[k] = k < n ? 1.0 : 0.0;
    void* mem = IDACreate(ctx);
    SUNMatrix A = SUNSparseMatrix(m, m, sunindextype(c.ai.size()), CSC_MAT, ctx);
    SUNLinearSolver LS = SUNLinSol_KLU(yy, A, ctx);
    bool ok = mem && A && LS && IDAInit(mem, idaResidual, 0.0, yy, yp) == 0 &&
              IDASStolerances(mem, rtol, idaAbsoluteTolerance(rtol)) == 0 && IDASetUserData(mem, &data) == 0 &&
              IDASetId(mem, id) == 0 && IDASetSuppressAlg(mem, SUNTRUE) == 0 &&
              IDASetLinearSolver(mem, LS, A) == 0 && IDASetJacFn(mem, idaJacobian) == 0 &&
              IDASetMaxNumSteps(mem, 1000000) == 0;
    const auto start = Clock::now();
    realtype tret = 0;
    if (ok)
        ok = IDASolve(mem, t1, &tret, yy, yp, IDA_NORMAL) >= 0;
    r.wall = secondsSince(start);
    long v = 0;
    if (ok)
    {
        IDAGetNumSteps(mem, &v);
        r.steps = v;
        IDAGetNumNonlinSolvIters(mem, &v);
        r.iterations = v;
        // Every setup of the linear solver evaluates the Jacobian and factorises it.
        IDAGetNumLinSolvSetups(mem, &v);
        r.factorisations = v;
        r.x.assign(N_VGetArrayPointer(yy), N_VGetArrayPointer(yy) + n);
    }
    r.ok = ok;
    releaseIda(mem, LS, A, yy, yp, id, ctx);
    return r;
}
#endif

void printRow(const char* who, const Run& r, double error)
{
    const double perStep = r.steps ? r.wall / double(r.steps) : 0;
    const double perIt = r.iterations ? r.wall / double(r.iterations) : 0;
    std::printf("  %-16s %-3s %8s %8s %7ld %7ld %7ld %9.4f %10.2f %10.2f %9.2e\n", who, r.ok ? "ok" : "BAD",
                num(r.load, "%.3f").c_str(), num(r.compile, "%.3f").c_str(), r.steps, r.iterations, r.factorisations,
                r.wall, perStep * 1e6, perIt * 1e6, error);
}

double ratio(double a, double b)
{
    return b > 0 ? a / b : 0;
}

bool runSize(int n, bool linear, int steps, bool withRK4)
{
    const double h = 1e-3;
    const double t1 = h * steps;
    std::printf("\nN = %d (%d unknowns), %s, %d steps of %g\n", n, 2 * n, linear ? "linear" : "nonlinear", steps, h);
    std::printf("  %-16s %-3s %8s %8s %7s %7s %7s %9s %10s %10s %9s\n", "solver", "", "load s", "compile", "steps",
                "its", "fact", "wall s", "us/step", "us/it", "err");
    const Run reference = runNative(n, linear, true, h / 16, steps * 16);
    bool ok = reference.ok;

    const Run nativeEuler = runNative(n, linear, false, h, steps);
    const Run nativeTrap = runNative(n, linear, true, h, steps);
    const Run engineEuler = runEngine(n, linear, "Euler", h, steps);
    const Run engineTrap = runEngine(n, linear, "Trapez", h, steps);
    printRow("native Euler", nativeEuler, maxDiff(nativeEuler.x, reference.x));
    printRow("engine Euler", engineEuler, maxDiff(engineEuler.x, reference.x));
    printRow("native trapezoid", nativeTrap, maxDiff(nativeTrap.x, reference.x));
    printRow("engine trapezoid", engineTrap, maxDiff(engineTrap.x, reference.x));
    if (withRK4)
    {
        const Run engineRK4 = runEngine(n, linear, "RK4", h, steps);
        printRow("engine RK4", engineRK4, maxDiff(engineRK4.x, reference.x));
        ok = ok && engineRK4.ok;
    }
    // Same discretisation: the end states agree to the Newton precision.
    const double agreeEuler = maxDiff(engineEuler.x, nativeEuler.x);
    const double agreeTrap = maxDiff(engineTrap.x, nativeTrap.x);
    const double agreeTol = 1e-7;
    std::printf("  agree (engine - native, max |dx|, tolerance %g): Euler %.1e, trapezoid %.1e\n", agreeTol, agreeEuler,
                agreeTrap);
    ok = ok && nativeEuler.ok && nativeTrap.ok && engineEuler.ok && engineTrap.ok && agreeEuler < agreeTol &&
         agreeTrap < agreeTol;
    std::printf("  engine / native:  Euler wall %.2f, per step %.2f, per it %.2f;  trapezoid wall %.2f, per step "
                "%.2f, per it %.2f\n",
                ratio(engineEuler.wall, nativeEuler.wall),
                ratio(engineEuler.wall / double(std::max(1L, engineEuler.steps)),
                      nativeEuler.wall / double(std::max(1L, nativeEuler.steps))),
                ratio(engineEuler.wall / double(std::max(1L, engineEuler.iterations)),
                      nativeEuler.wall / double(std::max(1L, nativeEuler.iterations))),
                ratio(engineTrap.wall, nativeTrap.wall),
                ratio(engineTrap.wall / double(std::max(1L, engineTrap.steps)),
                      nativeTrap.wall / double(std::max(1L, nativeTrap.steps))),
                ratio(engineTrap.wall / double(std::max(1L, engineTrap.iterations)),
                      nativeTrap.wall / double(std::max(1L, nativeTrap.iterations))));
#ifdef ENGINE_BENCH_IDA
    // IDA at the end error of the engine's trapezoid: the first of a decade list of tolerances
    // that reaches it, then a bisection (in the logarithm) between it and the decade above for
    // the loosest one that still does, so that IDA does not pay for an error far below it.
    const double target = maxDiff(engineTrap.x, reference.x);
    Run chosen;
    double chosenTol = 0, chosenErr = INFINITY, missedTol = 0;
    // One IDA run at rtol: kept when it reaches the target, else remembered as missed.
    const auto tryTolerance = [&](double rtol) {
        Run ida = runIda(n, linear, t1, rtol);
        const double err = maxDiff(ida.x, reference.x);
        if (!(ida.ok && err <= target))
        {
            missedTol = rtol;
            return false;
        }
        chosen = std::move(ida);
        chosenTol = rtol;
        chosenErr = err;
        return true;
    };
    for (const double rtol : {1e-1, 1e-2, 1e-3, 1e-4, 1e-5, 1e-6, 1e-7, 1e-8})
        if (tryTolerance(rtol))
            break;
    for (int b = 0; b < 4 && chosenTol > 0 && missedTol > 0; ++b)
        tryTolerance(std::sqrt(chosenTol * missedTol));
    char label[32];
    std::snprintf(label, sizeof label, "IDA rtol %.2g", chosenTol);
    if (chosenTol > 0)
        printRow(label, chosen, chosenErr);
    else
        std::printf("  IDA reaches the trapezoid's end error at no tolerance of the list\n");
    ok = ok && chosen.ok;
    std::printf("  IDA tolerances: rtol %.2g, atol %.2g (rtol on the states' scale u); end error %.1e against the "
                "trapezoid's %.1e\n",
                chosenTol, idaAbsoluteTolerance(chosenTol), chosenErr, target);
    auto per = [](double wall, long count) { return count > 0 ? wall / double(count) : 0.0; };
    std::printf("  engine trapezoid / IDA: wall %.2f, per it %.2f, per fact %.3g (its %ld / %ld, facts %ld / %ld: "
                "the engine's Newton factorises at every iteration of a nonlinear chain and once for a linear "
                "one, IDA's modified Newton keeps a factorisation over iterations and steps)\n",
                ratio(engineTrap.wall, chosen.wall),
                ratio(per(engineTrap.wall, engineTrap.iterations), per(chosen.wall, chosen.iterations)),
                ratio(per(engineTrap.wall, engineTrap.factorisations), per(chosen.wall, chosen.factorisations)),
                engineTrap.iterations, chosen.iterations, engineTrap.factorisations, chosen.factorisations);
#else
    (void)t1;
    std::printf("  (IDA not built in)\n");
#endif
    return ok;
}
// ---- a Brusselator, one method per process -------------------------------------------------

// Cell i of the Brusselator: the initial value of u_i and its three equations, the same in the
// model text and in the document.
struct BrusselatorCell
{
    double u0;
    char u[128];
    char v[128];
    char w[64];
};

BrusselatorCell brusselatorCell(int i, int n)
{
    BrusselatorCell c {};
    c.u0 = 1 + std::sin(6.283185307179586 * (i + 1.0) / (n + 1.0));
    const int l = i == 0 ? 0 : i - 1, r = i + 1 == n ? i : i + 1;
    std::snprintf(c.u, sizeof c.u, "u%d' = a + w%d - (b + 1)*u%d + k*(u%d - 2*u%d + u%d)", i, i, i, l, i, r);
    std::snprintf(c.v, sizeof c.v, "v%d' = b*u%d - w%d + k*(v%d - 2*v%d + v%d)", i, i, i, l, i, r);
    std::snprintf(c.w, sizeof c.w, "w%d = u%d^2*v%d", i, i, i);
    return c;
}

std::string brusselatorText(int n, const char* method)
{
    std::string text;
    text.reserve(std::size_t(n) * 160 + 256);
    appendHeader(text, method);
    char buf[256];
    for (int i = 0; i < n; ++i)
    {
        std::snprintf(buf, sizeof buf, "\tu%d = %.17g\n\tv%d = 3\n\tw%d\n", i, brusselatorCell(i, n).u0, i, i);
        text += buf;
    }
    text += "Params:\n\ta = 1\n\tb = 3\n\tk = 0.02\nODEs:\n";
    for (int i = 0; i < n; ++i)
    {
        const BrusselatorCell c = brusselatorCell(i, n);
        text.append("\t").append(c.u).append("\n\t").append(c.v).append("\n");
    }
    text += "NLEs:\n";
    for (int i = 0; i < n; ++i)
        text.append("\t").append(brusselatorCell(i, n).w).append("\n");
    text += "end\n";
    return text;
}

// The same model as a model document (the document's layout: each state followed by its stage
// variables).
std::string brusselatorDocument(int n, const char* method)
{
    std::string doc;
    doc.reserve(std::size_t(n) * 260 + 256);
    doc += std::string("<?xml version=\"1.0\"?>\n<Model type=\"DAE\" domain=\"real\" method=\"") + method +
           "\"><Vars>";
    char buf[160];
    for (int i = 0; i < n; ++i)
    {
        std::snprintf(buf, sizeof buf, "<Var name=\"u%d\" val=\"%.17g\"/><Var name=\"v%d\" val=\"3\"/><Var name=\"w%d\"/>", i,
                      brusselatorCell(i, n).u0, i, i);
        doc += buf;
    }
    doc += "</Vars><Params><Param name=\"a\" val=\"1\"/><Param name=\"b\" val=\"3\"/><Param name=\"k\" "
           "val=\"0.02\"/></Params><ODEqs>";
    for (int i = 0; i < n; ++i)
    {
        const BrusselatorCell c = brusselatorCell(i, n);
        doc.append("<Eq fx=\"").append(c.u).append("\"/><Eq fx=\"").append(c.v).append("\"/>");
    }
    doc += "</ODEqs><NLEqs>";
    for (int i = 0; i < n; ++i)
        doc.append("<Eq fx=\"").append(brusselatorCell(i, n).w).append("\"/>");
    doc += "</NLEqs></Model>";
    return doc;
}

#ifdef ENGINE_BENCH_IDA
// The same Brusselator through IDA with KLU, for its peak beside the engine's methods: the
// states u (0..N-1) and v (N..2N-1), the algebraic w (2N..3N-1), the residuals in that order.
struct IdaBrusselator
{
    int n;
    static constexpr double a = 1, b = 3, k = 0.02;
    int left(int i) const { return i == 0 ? 0 : i - 1; }
    int right(int i) const { return i + 1 == n ? i : i + 1; }
    // The coefficient of x_j in x_{l(i)} - 2 x_i + x_{r(i)}.
    double lap(int i, int j) const
    {
        return (left(i) == j ? 1.0 : 0.0) - (i == j ? 2.0 : 0.0) + (right(i) == j ? 1.0 : 0.0);
    }
    double fu(const double* y, int i) const
    {
        const double* u = y;
        return a + y[2 * n + i] - (b + 1) * u[i] + k * (u[left(i)] - 2 * u[i] + u[right(i)]);
    }
    double fv(const double* y, int i) const
    {
        const double* v = y + n;
        return b * y[i] - y[2 * n + i] + k * (v[left(i)] - 2 * v[i] + v[right(i)]);
    }
};

int idaBrusselatorResidual(realtype, N_Vector yy, N_Vector yp, N_Vector rr, void* user)
{
    const IdaBrusselator& m = *static_cast<const IdaBrusselator*>(user);
    const double* y = N_VGetArrayPointer(yy);
    const double* dy = N_VGetArrayPointer(yp);
    double* r = N_VGetArrayPointer(rr);
    const int n = m.n;
    for (int i = 0; i < n; ++i)
    {
        r[i] = dy[i] - m.fu(y, i);
        r[n + i] = dy[n + i] - m.fv(y, i);
        r[2 * n + i] = y[2 * n + i] - y[i] * y[i] * y[n + i];
    }
    return 0;
}

// dr/dy + cj dr/dy' in compressed columns, rows ascending in each column.
int idaBrusselatorJacobian(realtype, realtype cj, N_Vector yy, N_Vector, N_Vector, SUNMatrix J, void* user, N_Vector,
                           N_Vector, N_Vector)
{
    const IdaBrusselator& m = *static_cast<const IdaBrusselator*>(user);
    const double* y = N_VGetArrayPointer(yy);
    sunindextype* colptrs = SUNSparseMatrix_IndexPointers(J);
    sunindextype* rows = SUNSparseMatrix_IndexValues(J);
    double* data = SUNSparseMatrix_Data(J);
    const int n = m.n;
    sunindextype p = 0;
    const auto put = [&](int row, double value) {
        rows[p] = row;
        data[p++] = value;
    };
    // Column of u_j or v_j (offset 0 or n): its own residual rows of the neighbours, then the
    // coupling rows.
    for (int part = 0; part < 2; ++part)
        for (int j = 0; j < n; ++j)
        {
            colptrs[part * n + j] = p;
            for (int i = std::max(0, j - 1); i <= std::min(n - 1, j + 1); ++i)
            {
                const double diag = i == j ? cj + (part == 0 ? IdaBrusselator::b + 1 : 0.0) : 0.0;
                const double value = diag - IdaBrusselator::k * m.lap(i, j);
                if (i == j || value != 0.0)
                    put(part * n + i, value);
            }
            if (part == 0)
            {
                put(n + j, -IdaBrusselator::b);
                put(2 * n + j, -2 * y[j] * y[n + j]);
            }
            else
                put(2 * n + j, -y[j] * y[j]);
        }
    for (int j = 0; j < n; ++j)
    {
        colptrs[2 * n + j] = p;
        put(j, -1.0);
        put(n + j, 1.0);
        put(2 * n + j, 1.0);
    }
    colptrs[3 * n] = p;
    return 0;
}

// IDA over the span of the engine's run (its own step sizes), with the peak resident memory.
int runIdaStages(int n, int steps)
{
    IdaBrusselator model {n};
    const sunindextype size = 3 * sunindextype(n);
    SUNContext ctx = nullptr;
    if (SUNContext_Create(nullptr, &ctx) != 0)
        return 1;
    N_Vector yy = N_VNew_Serial(size, ctx), yp = N_VNew_Serial(size, ctx), id = N_VNew_Serial(size, ctx);
    double* y = N_VGetArrayPointer(yy);
    double* dy = N_VGetArrayPointer(yp);
    for (int i = 0; i < n; ++i)
    {
        y[i] = 1 + std::sin(6.283185307179586 * (i + 1.0) / (n + 1.0));
        y[n + i] = 3;
        y[2 * n + i] = y[i] * y[i] * y[n + i];
    }
    for (int i = 0; i < n; ++i)
    {
        dy[i] = model.fu(y, i);
        dy[n + i] = model.fv(y, i);
        dy[2 * n + i] = 0;
    }
    for (sunindextype k = 0; k < size; ++k)
        N_VGetArrayPointer(id)[k] = k < 2 * n ? 1.0 : 0.0;
    // At most five entries in a column of u, four of v, three of w.
    SUNMatrix A = SUNSparseMatrix(size, size, 12 * sunindextype(n), CSC_MAT, ctx);
    SUNLinearSolver LS = SUNLinSol_KLU(yy, A, ctx);
    void* mem = IDACreate(ctx);
    const double t1 = 1e-3 * steps;
    const auto start = Clock::now();
    bool ok = mem && A && LS && IDAInit(mem, idaBrusselatorResidual, 0.0, yy, yp) == 0 &&
              IDASStolerances(mem, 1e-6, 1e-8) == 0 && IDASetUserData(mem, &model) == 0 &&
              IDASetId(mem, id) == 0 && IDASetSuppressAlg(mem, SUNTRUE) == 0 &&
              IDASetLinearSolver(mem, LS, A) == 0 && IDASetJacFn(mem, idaBrusselatorJacobian) == 0 &&
              IDASetMaxNumSteps(mem, 1000000) == 0;
    realtype tret = 0;
    if (ok)
        ok = IDASolve(mem, t1, &tret, yy, yp, IDA_NORMAL) >= 0;
    const double wall = secondsSince(start);
    long its = 0;
    if (ok)
        IDAGetNumNonlinSolvIters(mem, &its);
    releaseIda(mem, LS, A, yy, yp, id, ctx);
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    const double peak = double(usage.ru_maxrss) * 1024.0;
    std::printf("IDA     N=%d unknowns=%d: span %g %.3f s (%ld its), peak %.1f MiB (%.0f B/unknown)%s\n", n, 3 * n, t1,
                wall, its, peak / 1048576.0, peak / (3.0 * n), ok ? "" : "  FAILED");
    return ok ? 0 : 1;
}
#endif

// Steps the compiled solver and folds the end state's bits into digest, for runs of two builds
// to be compared.
struct StagesRun
{
    bool ok = false;
    double wall = 0;
    long its = 0;
    std::uint64_t digest = 14695981039346656037ull;
};

void stepStages(sl::DAESolver<double>& solver, int steps, StagesRun& run)
{
    solver.setIntegrationStepSize(1e-3);
    const auto start = Clock::now();
    run.ok = solver.reset(0.0) && solver.step(unsigned(steps)) == sc::Solution::OK;
    run.wall = secondsSince(start);
    run.its = long(solver.getNumberOfNewtonIterations());
    const double* values = solver.getSymbolValuesPtr();
    for (std::size_t k = 0; values && k < std::size_t(solver.getNumberVariables()); ++k)
    {
        std::uint64_t bits = 0;
        std::memcpy(&bits, values + k, sizeof bits);
        run.digest = (run.digest ^ bits) * 1099511628211ull;
    }
}

int runStages(const char* method, int n, int steps, bool document)
{
    double load = 0, compile = 0;
    StagesRun run;
    if (document)
    {
        // The document is read and compiled in one init (timed as the compile); the caller's
        // copy goes before the steps.
        ConsoleLog log;
        sl::DAESolver<double> solver(&log, maxNewton, eps);
        bool compiled = false;
        {
            const std::string doc = brusselatorDocument(n, method);
            const auto start = Clock::now();
            compiled = solver.init(td::String(doc.c_str(), doc.size()), sc::SourceType::Text);
            compile = secondsSince(start);
        }
        if (compiled)
            stepStages(solver, steps, run);
    }
    else
    {
        // The text goes once loaded: the peak is the engine's, not the caller's copy of its input.
        bench::EngineModel engine(brusselatorText(n, method));
        load = engine.loadSeconds;
        if (engine.loaded)
        {
            sl::DAESolver<double> solver(&engine.log, maxNewton, eps);
            const bool compiled = engine.init(solver);
            compile = engine.compileSeconds;
            if (compiled)
                stepStages(solver, steps, run);
        }
    }
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    const double unknowns = 3.0 * n;
    const double peak = double(usage.ru_maxrss) * 1024.0;
    std::printf("%-7s%s N=%d unknowns=%d: load %.3f s, compile %.3f s (%.2f us/unknown), %d steps %.3f s (%ld its), "
                "peak %.1f MiB (%.0f B/unknown), end state %016llx%s\n",
                method, document ? " (document)" : "", n, 3 * n, load, compile, 1e6 * compile / unknowns, steps,
                run.wall, run.its, peak / 1048576.0, peak / unknowns, static_cast<unsigned long long>(run.digest),
                run.ok ? "" : "  FAILED");
    return run.ok ? 0 : 1;
}
} // namespace

int main(int argc, char** argv)
{
    const char* const usage =
        "usage: DAEChainBench [N ...] [--steps S]\n"
        "       DAEChainBench --stages METHOD N [--steps S] [--document]\n"
        "  the first form runs the stiff chain of N states (default 1000, 10000, 100000) over S steps\n"
        "  (default 200) through the engine, natively and through IDA; the second loads, compiles and\n"
        "  steps a Brusselator of N cells with one METHOD (Euler, Trapez, RK2, RK4, RK6, or IDA) over S steps\n"
        "  (default 10), from a model document with --document\n";
    if (bench::askedForHelp(argc, argv))
        return bench::showUsage(usage);
    if (argc > 1 && std::strcmp(argv[1], "--stages") == 0)
    {
        if (argc < 4)
            return bench::rejectArgument(argv[1], usage, "takes a method and a number of cells");
        const std::string method = argv[2];
        if (method != "Euler" && method.rfind("Trapez", 0) != 0 && method != "RK2" && method != "RK4" &&
            method != "RK6" && method != "IDA")
            return bench::rejectArgument(argv[2], usage, "no method");
        int n = 0;
        if (!bench::readInteger(argv[3], 1, 10000000, n))
            return bench::rejectArgument(argv[3], usage, "the cells are a count from 1");
        int steps = 10;
        bool document = false;
        for (int k = 4; k < argc; ++k)
        {
            if (std::strcmp(argv[k], "--document") == 0)
                document = true;
            else if (!bench::countOption(argc, argv, k, "--steps", steps, usage))
                return bench::rejectArgument(argv[k], usage);
        }
        bench::prepareVocabulary();
        if (method == "IDA")
        {
#ifdef ENGINE_BENCH_IDA
            return runIdaStages(n, steps);
#else
            std::fprintf(stderr, "IDA was not found at configure time\n");
            return 1;
#endif
        }
        return runStages(method.c_str(), n, steps, document);
    }
    int steps = 200;
    std::vector<int> sizes = bench::sizesAndCount<int>(argc, argv, "--steps", steps, 1, 10000000, usage);
    if (sizes.empty())
        sizes = {1000, 10000, 100000};
    std::sort(sizes.begin(), sizes.end());
    bench::prepareVocabulary();
    bool ok = true;
    for (const bool linear : {false, true})
        for (const int n : sizes)
            ok = runSize(n, linear, steps, n == sizes.front()) && ok;
    std::printf("\n%s\n", ok ? "all runs converged and agree" : "SOME RUNS FAILED OR DISAGREE");
    return ok ? 0 : 1;
}

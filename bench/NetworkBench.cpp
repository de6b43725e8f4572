// A circuit-like network through the whole engine, against the same Newton written by hand with
// native residuals and Jacobian and KLU called directly, and against KINSOL with its KLU solver.
//
// The model: a ring of n nodes 0 .. n-1, plus a chord from every fifth node to the node 2 to 49
// places ahead (the distance drawn from a fixed pseudo-random sequence, the same at every run).
// Node 0 is held at 1 by the equation v0 = 1; every other node i has the residual
//     a*(vi^3 - 1) + (vi - vj1) + (vi - vj2) + ...      over its neighbours j (ring, then chords)
// with a = 1, every unknown starting at 0.5, eps = 1e-10 on the largest |residual|. The exact
// solution is v = 1 everywhere; the Jacobian is diagonally dominant by 3a, so a residual below eps
// puts every unknown within eps/3 of it.
//
// Each method runs in its own child process (this program started again with --child), so that
// the peak resident memory (VmHWM) belongs to that method alone:
//   engine       the model text through the front end (TokenizedModel::loadFromString), the NR
//                solver's init (compile), then its solve()
//   native/full  Newton with native F and J (compressed columns), klu_analyze + klu_factor at the
//                first iteration, klu_refactor after, full steps
//   native/rule  the same with the engine's step rule: from the third iteration on, once the
//                residual falls by less than a factor 10 in an iteration, every later step is
//                halved (the factor never returns to 1 within the pass); same convergence test
//   kinsol       KINSOL (if found at configure time): Newton without line search, a new Jacobian
//                every iteration, KLU with AMD ordering (and KLU's default pivot tolerance, where
//                the engine's layer and native/* use 0.1), the same native residual and Jacobian
//
// Columns:
//   load      engine: TokenizedModel::loadFromString of the text (making the text not counted);
//             native and KINSOL: building the graph and the Jacobian's pattern (and, for KINSOL,
//             its vectors, matrix and solvers)
//   compile   engine: the solver's init (symbols, equations, symbolic Jacobian, working arrays)
//   F, J      one evaluation of all residuals / of the Jacobian (best of --reps runs). Native J
//             writes the entries that change (the diagonal): the fixed ones (-1, and 1 for v0)
//             are written once before the solve, as the engine's fill writes its fixed entries
//             once. KINSOL's J is its Jacobian function: KINSOL zeroes the matrix, pattern
//             included, before every call, so the function writes the pattern and every entry.
//   asm       filling the sparse layer: the Jacobian's values put into it entry by entry
//             (native and KINSOL write the compressed columns directly: no such step)
//   fact1     the first factorisation, with the analysis (engine: the layer's first factorise();
//             native: klu_analyze + klu_factor; KINSOL: its linear solver's first setup)
//   fact      one factorisation on the pattern already analysed (engine: the layer's factorise(),
//             which also compresses what was put; native: klu_refactor; KINSOL: its linear
//             solver's setup, a refactorisation with its condition check), best of --reps
//   solve     one triangular solve (engine: the layer's solve(); native: klu_solve; KINSOL: its
//             linear solver's solve), best of --reps
//   it        Newton iterations to convergence
//   total     the whole solve from the start values (engine: solve(); natives: the Newton loop;
//             KINSOL: KINSol())
//   e2e       the method's end-to-end run (below): a fresh process that only solves, from its
//             start to its end (engine: load + compile + solve through the model API)
//   peak      VmHWM of the method's process, MiB (the floor of an idle process is shown apart)
//             at the end of its solve (the engine's asm, fact and J+asm are timed after it, on a
//             second sparse layer that a solve does not have); beside it, in a table of its own,
//             the process's minor page faults at that point and the bytes per equation above the
//             idle floor
// then the ratios engine / native and engine / KINSOL (J with its assembly against native J timed
// the same way, right after a factorisation, and against native J in a loop of its own), per-unknown times (growth with n shows as
// a rising column) and the time split of the solves. Every method's solution is checked against
// v = 1 and against the engine's, and the engine's residuals and entries against the native ones.
//
// End to end: each of these runs once more in a process that does the one solve and nothing else,
// best of --runs processes, timed by the parent from the fork to the end of the process, with the
// process's peak resident size and minor page faults from the kernel (wait4): the engine as a
// program that uses it runs it (the model text written to a file beforehand, then through the
// model API: createRealStaticModel, initFromFile, solve, the values read, release), native/rule
// (the network built and the Newton loop) and KINSOL (set up, KINSol()); beside them an idle
// process (started, nothing done), whose time and memory every process carries.
//
// Usage: NetworkBench [n ...] [--large] [--reps N] [--runs N] [--no-kinsol] [--no-e2e]
//   default n = 10 000 and 100 000; --large (or NRBENCH_LARGE=1 in the environment) adds
//   n = 1 000 000. --reps sets the evaluation repetitions inside a run (default 5); --runs the
//   runs of every method (default 3 below a million unknowns, 1 from there): each figure is the
//   best of the runs, so that a busy machine disturbs it less. --no-kinsol leaves KINSOL out,
//   --no-e2e the end-to-end runs.
//   The default run takes well under a minute; --large a few more, most of it in the engine's
//   load, compile and solve. n must be at least 100.
// Build it in Release: the numbers of a debug or sanitizer build say nothing.

#include "BenchSupport.h"
#include "Usage.h"
#include "sc/IModel.h"
#include "sc/ISolver.h"
#include "sparse/ISolver.h"
#include "solver/frontend/Naming.h"
#include "solver/frontend/SCLib.h"
#include "solver/frontend/TokenizedModel.h"
#include "solver/solvers/NRSolver.h"

#ifdef NETWORK_BENCH_KINSOL
#include <kinsol/kinsol.h>
#include <nvector/nvector_serial.h>
#include <sundials/sundials_context.h>
#include <sunlinsol/sunlinsol_klu.h>
#include <sunmatrix/sunmatrix_sparse.h>
#endif

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
using bench::bestOf;
using bench::Clock;
using bench::maxAbs;
using bench::maxDiff;
using bench::ms;
using bench::num;
using bench::probePoint;
using bench::ratio;
using bench::secondsSince;
using bench::statusMiB;

constexpr double loadFactor = 1.0;
constexpr double startValue = 0.5;
constexpr double requiredEps = 1e-10;
constexpr int maxNewtonIterations = 100;
constexpr int minNodes = 100;
// Every method's solution must lie this close to v = 1 (and so within twice of each other).
constexpr double solutionTolerance = 1e-9;

// ---- the network ------------------------------------------------------------------------------

// The neighbours of every node, in the order of the terms of its equation: the ring's previous
// and next node, then the chords in the order they were drawn.
struct Graph
{
    int n = 0;
    std::vector<int> start;
    std::vector<int> nb;

    explicit Graph(int nodes)
        : n(nodes)
    {
        std::vector<std::pair<int, int>> chords;
        chords.reserve(static_cast<std::size_t>(n) / 5 + 1);
        // A fixed linear congruential sequence: the same network at every run.
        std::uint64_t state = 20251215;
        for (int i = 0; i < n; i += 5)
        {
            state = state * 6364136223846793005ULL + 1442695040888963407ULL;
            const int ahead = 2 + static_cast<int>((state >> 33) % 48);
            chords.emplace_back(i, (i + ahead) % n);
        }
        std::vector<int> count(static_cast<std::size_t>(n), 2);
        for (const auto& [i, j] : chords)
        {
            ++count[static_cast<std::size_t>(i)];
            ++count[static_cast<std::size_t>(j)];
        }
        start.resize(static_cast<std::size_t>(n) + 1);
        start[0] = 0;
        for (int i = 0; i < n; ++i)
            start[static_cast<std::size_t>(i) + 1] = start[static_cast<std::size_t>(i)] + count[static_cast<std::size_t>(i)];
        nb.resize(static_cast<std::size_t>(start.back()));
        std::vector<int> fill(start.begin(), start.end() - 1);
        for (int i = 0; i < n; ++i)
        {
            nb[static_cast<std::size_t>(fill[static_cast<std::size_t>(i)]++)] = (i + n - 1) % n;
            nb[static_cast<std::size_t>(fill[static_cast<std::size_t>(i)]++)] = (i + 1) % n;
        }
        for (const auto& [i, j] : chords)
        {
            nb[static_cast<std::size_t>(fill[static_cast<std::size_t>(i)]++)] = j;
            nb[static_cast<std::size_t>(fill[static_cast<std::size_t>(j)]++)] = i;
        }
    }

    int degree(int i) const { return start[static_cast<std::size_t>(i) + 1] - start[static_cast<std::size_t>(i)]; }

    // Jacobian entries: n diagonal, one per neighbour of every node but node 0.
    long long jacobianEntries() const
    {
        return static_cast<long long>(n) + static_cast<long long>(nb.size()) - degree(0);
    }
};

// ---- the model text -----------------------------------------------------------------------

void appendName(std::string& out, int i)
{
    char buf[16];
    const int len = std::snprintf(buf, sizeof buf, "v%d", i);
    out.append(buf, static_cast<std::size_t>(len));
}

std::string makeModelText(const Graph& graph)
{
    char buf[160];
    std::string text;
    text.reserve(static_cast<std::size_t>(graph.n) * 64 + 256);
    std::snprintf(buf, sizeof buf, "Header:\n\tmaxIter = %d\nend\nModel [type=NL, domain=real, eps=%g]:\nVars:\n",
                  maxNewtonIterations, requiredEps);
    text += buf;
    for (int i = 0; i < graph.n; ++i)
    {
        text += '\t';
        appendName(text, i);
        text += " = 0.5\n";
    }
    std::snprintf(buf, sizeof buf, "Params:\n\ta = %.17g\nNLEs:\n\tv0 = 1\n", loadFactor);
    text += buf;
    for (int i = 1; i < graph.n; ++i)
    {
        text += "\ta*(";
        appendName(text, i);
        text += "^3 - 1)";
        for (int p = graph.start[static_cast<std::size_t>(i)]; p < graph.start[static_cast<std::size_t>(i) + 1]; ++p)
        {
            text += " + (";
            appendName(text, i);
            text += " - ";
            appendName(text, graph.nb[static_cast<std::size_t>(p)]);
            text += ')';
        }
        text += " = 0\n";
    }
    text += "end\n";
    return text;
}

// ---- the same equations, native ----------------------------------------------------------------

// The residuals and the Jacobian in compressed columns. Column c holds row c and the rows of c's
// neighbours (node 0's equation depends on v0 alone), in ascending order.
struct NativeNetwork
{
    const Graph& graph;
    int n = 0;
    double a = loadFactor;
    std::vector<int> ap;
    std::vector<int> ai;
    // Position of the diagonal entry of each column in ai.
    std::vector<int> diag;

    explicit NativeNetwork(const Graph& g)
        : graph(g)
        , n(g.n)
    {
        ap.assign(static_cast<std::size_t>(n) + 1, 0);
        ai.reserve(static_cast<std::size_t>(graph.jacobianEntries()));
        diag.resize(static_cast<std::size_t>(n));
        std::vector<int> rows;
        for (int c = 0; c < n; ++c)
        {
            rows.clear();
            rows.push_back(c);
            // The pattern is symmetric but for row 0: c's neighbours are the rows that hold v_c.
            for (int p = graph.start[static_cast<std::size_t>(c)]; p < graph.start[static_cast<std::size_t>(c) + 1]; ++p)
                if (graph.nb[static_cast<std::size_t>(p)] != 0)
                    rows.push_back(graph.nb[static_cast<std::size_t>(p)]);
            std::sort(rows.begin(), rows.end());
            for (const int r : rows)
            {
                if (r == c)
                    diag[static_cast<std::size_t>(c)] = static_cast<int>(ai.size());
                ai.push_back(r);
            }
            ap[static_cast<std::size_t>(c) + 1] = static_cast<int>(ai.size());
        }
    }

    int nnz() const { return static_cast<int>(ai.size()); }

    // The terms in the order of the model text; the cube by multiplication as one writes it
    // natively, or with usePow through std::pow as the engine's power instruction computes it.
    template <bool usePow = false>
    void residuals(const double* v, double* out) const
    {
        out[0] = v[0] - 1.0;
        const int* start = graph.start.data();
        const int* nb = graph.nb.data();
        for (int i = 1; i < n; ++i)
        {
            const double x = v[i];
            const double cube = usePow ? std::pow(x, 3.0) : x * x * x;
            double s = a * (cube - 1.0);
            for (int p = start[i]; p < start[i + 1]; ++p)
                s += x - v[nb[p]];
            out[i] = s;
        }
    }

    // The entries that never change (-1 off the diagonal, 1 for v0 = 1), written once before a
    // solve, as the engine's fill writes its fixed entries once and then only the others.
    void fixedEntries(double* ax) const
    {
        const int m = nnz();
        for (int p = 0; p < m; ++p)
            ax[p] = -1.0;
        ax[diag[0]] = 1.0;
    }

    // The entries that change with v: the diagonal of every node but node 0.
    void jacobian(const double* v, double* ax) const
    {
        for (int c = 1; c < n; ++c)
            ax[diag[static_cast<std::size_t>(c)]] = 3.0 * a * v[c] * v[c] + graph.degree(c);
    }
};

// ---- what a child reports -------------------------------------------------------------------

// "key value" lines on standard output, read back by the parent.
struct Report
{
    void put(const char* key, double value) { std::printf("%s %.17g\n", key, value); }
};

bool writeSolution(const char* path, const double* v, std::size_t n)
{
    if (path == nullptr || *path == 0)
        return true;
    FILE* f = std::fopen(path, "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(v, sizeof(double), n, f) == n;
    return std::fclose(f) == 0 && ok;
}

// ---- the engine ----------------------------------------------------------------------------------

int runEngine(int n, int reps, const char* outPath)
{
    Report out;
    bench::prepareVocabulary();
    std::string text;
    {
        const Graph graph(n);
        const auto t = Clock::now();
        text = makeModelText(graph);
        out.put("text", secondsSince(t));
        out.put("textMiB", double(text.size()) / (1024.0 * 1024.0));
    }

    // The copy of the text that the engine's string type takes, and the load of that copy, each
    // with its own faults; the copy is not timed.
    const double faultsBefore = bench::minorFaults();
    auto source = std::make_unique<td::String>(text.c_str(), text.size());
    const double faultsCopied = bench::minorFaults();
    bench::EngineModel engine(*source);
    out.put("faultsLoad", bench::minorFaults() - faultsBefore);
    out.put("faultsLoadOnly", bench::minorFaults() - faultsCopied);
    out.put("load", engine.loadSeconds);
    // A model read from a file would not keep its text either.
    source.reset();
    std::string().swap(text);
    out.put("rssLoad", statusMiB("VmRSS"));
    out.put("hwmLoad", statusMiB("VmHWM"));
    if (!engine.loaded)
    {
        std::fprintf(stderr, "the model text does not load\n");
        return 1;
    }

    sc::ISolver<double>* solver = sc::createDblNRSolver(&engine.log, maxNewtonIterations);
    const double faultsCompile = bench::minorFaults();
    const bool compiled = engine.init(*solver);
    out.put("faultsCompile", bench::minorFaults() - faultsCompile);
    out.put("compile", engine.compileSeconds);
    out.put("rssCompile", statusMiB("VmRSS"));
    out.put("hwmCompile", statusMiB("VmHWM"));
    auto* nr = dynamic_cast<sl::NRSolver<double>*>(solver);
    const std::size_t un = static_cast<std::size_t>(n);
    if (!compiled || nr == nullptr || solver->getNumberVariables() != un)
    {
        std::fprintf(stderr, compiled ? "the engine's solver is not the NR solver\n" : "the engine does not compile the model\n");
        solver->release();
        return 1;
    }

    sl::EvaluatorVect<double>& fx = nr->getFx();
    sl::EvaluatorSparseMatrix<double>& jac = nr->getJacobian();
    const std::vector<double> probe = probePoint(n);
    std::vector<double> F(fx.size()), J(jac.size());
    double* x = solver->getVariablesPtr();
    std::copy(probe.begin(), probe.end(), x);
    out.put("nnz", double(jac.size()));
    out.put("F", bestOf(reps, [&] { fx.evaluate(F.data(), 1.0); }));
    out.put("J", bestOf(reps, [&] { jac.evaluate(J.data()); }));

    // The solve from the start values.
    std::fill(x, x + un, startValue);
    const auto start = Clock::now();
    const sc::Solution status = solver->solve();
    out.put("total", secondsSince(start));
    out.put("peak", statusMiB("VmHWM"));
    out.put("faults", bench::minorFaults());
    out.put("status", static_cast<int>(status));
    // "totIter#" is the fifth result parameter after the variables and parameters.
    const double* values = solver->getSymbolValuesPtr();
    const std::size_t results = solver->getNumberVariables() + solver->getNumberParameters();
    out.put("it", values[results + 4]);
    // "obtEps#", the eighth: the largest |residual| at the end.
    out.put("precision", values[results + 7]);
    bool ok = writeSolution(outPath, x, un);
    {
        double d = 0;
        for (std::size_t i = 0; i < un; ++i)
            d = std::max(d, std::abs(x[i] - 1.0));
        out.put("err", d);
    }

    // Timed after the solve, so that the second sparse layer they need is not in the engine's peak.
    std::copy(probe.begin(), probe.end(), x);
    fx.evaluate(F.data(), 1.0);
    jac.evaluate(J.data());
    bool layerOk = true;
    {
        // The linear algebra of a Newton step through the sparse layer, as the solver runs it:
        // the first factorisation analyses, the later ones (clear, put, factorise) find the same
        // pattern and factorise anew on its ordering.
        sparse::ISolver<double, int>* layer =
            sparse::createDblSolver(n, static_cast<int>(jac.getNNZ() * 3 / 2), 0, 0, 3, 0);
        // The positions are read once: the Jacobian keeps its entries packed while its fills go
        // through a map, and reading them between the timed fills would unpack them every time.
        std::vector<int> rows, cols;
        rows.reserve(jac.size());
        cols.reserve(jac.size());
        for (const auto& entry : jac)
        {
            rows.push_back(entry.row);
            cols.push_back(entry.col);
        }
        auto putAll = [&] {
            for (std::size_t e = 0; e < rows.size(); ++e)
                layer->put(rows[e], cols[e], &J[e]);
        };
        auto start = Clock::now();
        putAll();
        out.put("asmFirst", secondsSince(start));
        start = Clock::now();
        layerOk = layer->factorise();
        out.put("factFirst", secondsSince(start));
        double asmBest = 1e300, factBest = 1e300, jasmBest = 1e300;
        for (int r = 0; r < reps && layerOk; ++r)
        {
            layer->clear();
            start = Clock::now();
            putAll();
            asmBest = std::min(asmBest, secondsSince(start));
            start = Clock::now();
            layerOk = layer->factorise();
            factBest = std::min(factBest, secondsSince(start));
            // J and its assembly in one, as the solver calls it.
            layer->clear();
            start = Clock::now();
            jac.evaluateAndInsertToSolver(layer);
            jasmBest = std::min(jasmBest, secondsSince(start));
            layerOk = layerOk && layer->factorise();
        }
        out.put("asm", asmBest);
        out.put("fact", factBest);
        out.put("JandAsm", jasmBest);
        std::vector<double> rhs(un), dx(un);
        for (std::size_t i = 0; i < un; ++i)
            rhs[i] = -F[i];
        out.put("solveLin", bestOf(reps, [&] { layerOk = layer->solve(rhs.data(), dx.data()) && layerOk; }));
        layer->release();
    }
    ok = ok && layerOk;

    // The engine's residuals and entries against the native ones at the probe point.
    {
        const Graph graph(n);
        const NativeNetwork native(graph);
        std::copy(probe.begin(), probe.end(), x);
        fx.evaluate(F.data(), 1.0);
        jac.evaluate(J.data());
        std::vector<double> Fn(un), Jn(static_cast<std::size_t>(native.nnz()));
        native.residuals(probe.data(), Fn.data());
        native.fixedEntries(Jn.data());
        native.jacobian(probe.data(), Jn.data());
        // The engine's residual may be lhs - rhs or its negative: keep the better sign.
        double plus = 0, minus = 0;
        for (std::size_t i = 0; i < un && i < F.size(); ++i)
        {
            plus = std::max(plus, std::abs(F[i] - Fn[i]));
            minus = std::max(minus, std::abs(F[i] + Fn[i]));
        }
        out.put("checkF", F.size() == un ? std::min(plus, minus) : 1e300);
        double dj = jac.size() == static_cast<std::size_t>(native.nnz()) ? 0 : 1e300;
        for (std::size_t e = 0; e < jac.size() && dj < 1e300; ++e)
        {
            const int row = jac[e].row, col = jac[e].col;
            const int* first = native.ai.data() + native.ap[static_cast<std::size_t>(col)];
            const int* last = native.ai.data() + native.ap[static_cast<std::size_t>(col) + 1];
            const int* at = std::lower_bound(first, last, row);
            if (row < 0 || col < 0 || at == last || *at != row)
                dj = 1e300;
            else
                dj = std::max(dj, std::abs(J[e] - Jn[static_cast<std::size_t>(at - native.ai.data())]));
        }
        out.put("checkJ", dj);
    }
    solver->release();
    return ok ? 0 : 1;
}

// ---- the engine end to end --------------------------------------------------------------------

// The model file as a program that uses the engine runs it: a static model through the model API,
// initFromFile (read, load, compile), solve, the values read back, release. Nothing else runs in
// the process.
int runEngineEndToEnd(int n, const char* modelPath, const char* outPath)
{
    Report out;
    if (modelPath == nullptr)
        return 2;
    auto start = Clock::now();
    sc::IModel<double, sc::IStatic>* model =
        sc::createRealStaticModel(sc::IStatic::Problem::NLE, nullptr, maxNewtonIterations);
    bool ok = model != nullptr && model->initFromFile(td::String(modelPath));
    out.put("init", secondsSince(start));
    if (!ok)
    {
        std::fprintf(stderr, "the model file does not load through the model API\n");
        if (model)
            model->release();
        return 1;
    }
    start = Clock::now();
    const sc::Solution status = model->getSolverInterface()->solve();
    out.put("total", secondsSince(start));
    out.put("status", static_cast<int>(status));
    cnt::SafeFullVector<double> values;
    model->getVariableValues(values);
    const std::vector<double> v(values.begin(), values.end());
    model->release();
    ok = status == sc::Solution::OK && v.size() == static_cast<std::size_t>(n);
    double d = ok ? 0 : 1e300;
    for (const double x : v)
        d = std::max(d, std::abs(x - 1.0));
    out.put("err", d);
    return ok && writeSolution(outPath, v.data(), v.size()) ? 0 : 1;
}

// ---- the native Newton --------------------------------------------------------------------------

// With bare (the end-to-end run) the process builds the network and solves it, and times
// nothing else.
int runNative(int n, int reps, bool engineRule, bool bare, const char* outPath)
{
    Report out;
    const std::size_t un = static_cast<std::size_t>(n);
    auto start = Clock::now();
    const Graph graph(n);
    const NativeNetwork net(graph);
    out.put("load", secondsSince(start));
    out.put("nnz", net.nnz());

    std::vector<double> F(un), ax(static_cast<std::size_t>(net.nnz()));
    if (!bare)
    {
        const std::vector<double> probe = probePoint(n);
        out.put("F", bestOf(reps, [&] { net.residuals(probe.data(), F.data()); }));
        out.put("Fpow", bestOf(reps, [&] { net.residuals<true>(probe.data(), F.data()); }));
        net.fixedEntries(ax.data());
        out.put("J", bestOf(reps, [&] { net.jacobian(probe.data(), ax.data()); }));
    }

    bench::Klu klu(n, net.ap.data(), net.ai.data());

    std::vector<double> v(un, startValue);
    double tF = 0, tJ = 0, tFact = 0, tSolve = 0, factFirst = 0;
    int iterations = 0;
    bool failed = false;
    start = Clock::now();
    auto t = Clock::now();
    net.residuals(v.data(), F.data());
    double precision = maxAbs(F);
    tF += secondsSince(t);
    t = Clock::now();
    net.fixedEntries(ax.data());
    tJ += secondsSince(t);
    bench::StepRule rule{engineRule};
    while (precision >= requiredEps && iterations < maxNewtonIterations)
    {
        t = Clock::now();
        net.jacobian(v.data(), ax.data());
        tJ += secondsSince(t);
        t = Clock::now();
        if (klu.symbolic == nullptr)
        {
            failed = !(klu.analyse() && klu.factor(ax.data()));
            factFirst = secondsSince(t);
        }
        else
            failed = !klu.refactor(ax.data());
        tFact += secondsSince(t);
        if (failed)
            break;
        // dx = J^-1 (-F), in place.
        t = Clock::now();
        for (double& f : F)
            f = -f;
        failed = !klu.solve(F.data());
        tSolve += secondsSince(t);
        if (failed)
            break;
        for (std::size_t i = 0; i < un; ++i)
            v[i] += rule.factor * F[i];
        ++iterations;
        t = Clock::now();
        net.residuals(v.data(), F.data());
        precision = maxAbs(F);
        tF += secondsSince(t);
        rule.update(iterations, precision);
    }
    out.put("total", secondsSince(start));
    out.put("peak", statusMiB("VmHWM"));
    out.put("faults", bench::minorFaults());
    out.put("it", iterations);
    out.put("precision", precision);
    out.put("Ftotal", tF);
    out.put("Jtotal", tJ);
    out.put("factTotal", tFact);
    out.put("solveTotal", tSolve);
    out.put("factFirst", factFirst);
    const bool converged = !failed && precision < requiredEps;
    out.put("status", converged ? 0 : 1);

    // One refactorisation and one solve, best of the repetitions, at the solution.
    if (klu.numeric && !bare)
    {
        net.jacobian(v.data(), ax.data());
        out.put("fact", bestOf(reps, [&] { klu.refactor(ax.data()); }));
        // J as the engine's J and assembly are timed: each run right after a factorisation,
        // which leaves other data in the caches than a loop of J alone does.
        out.put("JafterFact", bench::bestOfAfter(reps, [&] { klu.refactor(ax.data()); },
                                                 [&] { net.jacobian(v.data(), ax.data()); }));
        std::vector<double> rhs(un, 1.0);
        out.put("solveLin", bestOf(reps, [&] {
                    std::fill(rhs.begin(), rhs.end(), 1.0);
                    klu.solve(rhs.data());
                }));
    }
    double d = 0;
    for (const double x : v)
        d = std::max(d, std::abs(x - 1.0));
    out.put("err", d);
    return converged && writeSolution(outPath, v.data(), un) ? 0 : 1;
}

// ---- KINSOL ----------------------------------------------------------------------------------------

#ifdef NETWORK_BENCH_KINSOL
struct KinsolData
{
    const NativeNetwork* net = nullptr;
    double tF = 0, tJ = 0, tSetup = 0, tFirstSetup = 0, tSolve = 0;
    long setups = 0, solves = 0;
    int (*setup)(SUNLinearSolver, SUNMatrix) = nullptr;
    int (*solve)(SUNLinearSolver, SUNMatrix, N_Vector, N_Vector, realtype) = nullptr;
};

KinsolData* kinsolData = nullptr;

// KINSOL zeroes the whole matrix, pattern included, before every call of the Jacobian function:
// each call writes the pattern, the fixed entries and the changing ones.
void fillKinsolJacobian(const NativeNetwork& net, const double* v, SUNMatrix J)
{
    sunindextype* cp = SUNSparseMatrix_IndexPointers(J);
    sunindextype* ri = SUNSparseMatrix_IndexValues(J);
    for (std::size_t c = 0; c < net.ap.size(); ++c)
        cp[c] = net.ap[c];
    for (std::size_t p = 0; p < net.ai.size(); ++p)
        ri[p] = net.ai[p];
    double* ax = SUNSparseMatrix_Data(J);
    net.fixedEntries(ax);
    net.jacobian(v, ax);
}

int kinsolResidual(N_Vector u, N_Vector fu, void* user)
{
    auto* d = static_cast<KinsolData*>(user);
    const auto t = Clock::now();
    d->net->residuals(N_VGetArrayPointer(u), N_VGetArrayPointer(fu));
    d->tF += secondsSince(t);
    return 0;
}

int kinsolJacobian(N_Vector u, N_Vector, SUNMatrix J, void* user, N_Vector, N_Vector)
{
    auto* d = static_cast<KinsolData*>(user);
    const auto t = Clock::now();
    const NativeNetwork& net = *d->net;
    fillKinsolJacobian(net, N_VGetArrayPointer(u), J);
    d->tJ += secondsSince(t);
    return 0;
}

int timedSetup(SUNLinearSolver s, SUNMatrix a)
{
    const auto t = Clock::now();
    const int r = kinsolData->setup(s, a);
    const double seconds = secondsSince(t);
    kinsolData->tSetup += seconds;
    if (kinsolData->setups++ == 0)
        kinsolData->tFirstSetup = seconds;
    return r;
}

int timedSolve(SUNLinearSolver s, SUNMatrix a, N_Vector x, N_Vector b, realtype tol)
{
    const auto t = Clock::now();
    const int r = kinsolData->solve(s, a, x, b, tol);
    kinsolData->tSolve += secondsSince(t);
    ++kinsolData->solves;
    return r;
}

// With bare (the end-to-end run) the process sets KINSOL up and solves, and times nothing else.
int runKinsol(int n, int reps, bool bare, const char* outPath)
{
    Report out;
    const std::size_t un = static_cast<std::size_t>(n);
    auto start = Clock::now();
    const Graph graph(n);
    const NativeNetwork net(graph);
    KinsolData data;
    data.net = &net;
    kinsolData = &data;
    SUNContext ctx = nullptr;
    SUNContext_Create(nullptr, &ctx);
    N_Vector u = N_VNew_Serial(n, ctx);
    N_Vector scale = N_VNew_Serial(n, ctx);
    SUNMatrix A = SUNSparseMatrix(n, n, net.nnz(), CSC_MAT, ctx);
    SUNLinearSolver LS = SUNLinSol_KLU(u, A, ctx);
    void* kin = KINCreate(ctx);
    bool ok = u && scale && A && LS && kin;
    if (ok)
    {
        // AMD ordering (KINSOL's KLU default is COLAMD).
        ok = SUNLinSol_KLUSetOrdering(LS, 0) == SUNLS_SUCCESS;
        data.setup = LS->ops->setup;
        data.solve = LS->ops->solve;
        LS->ops->setup = timedSetup;
        LS->ops->solve = timedSolve;
        N_VConst(1.0, scale);
        N_VConst(startValue, u);
        ok = ok && KINInit(kin, kinsolResidual, u) == KIN_SUCCESS && KINSetUserData(kin, &data) == KIN_SUCCESS &&
             KINSetLinearSolver(kin, LS, A) == KINLS_SUCCESS && KINSetJacFn(kin, kinsolJacobian) == KINLS_SUCCESS &&
             KINSetFuncNormTol(kin, requiredEps) == KIN_SUCCESS &&
             KINSetScaledStepTol(kin, 1e-300) == KIN_SUCCESS && KINSetMaxSetupCalls(kin, 1) == KIN_SUCCESS &&
             KINSetNumMaxIters(kin, maxNewtonIterations) == KIN_SUCCESS && KINSetPrintLevel(kin, 0) == KIN_SUCCESS;
    }
    out.put("load", secondsSince(start));
    out.put("nnz", net.nnz());
    if (ok && !bare)
    {
        const std::vector<double> probe = probePoint(n);
        std::vector<double> F(un);
        out.put("F", bestOf(reps, [&] { net.residuals(probe.data(), F.data()); }));
        // J as KINSOL's Jacobian function runs: pattern, fixed and changing entries.
        out.put("J", bestOf(reps, [&] { fillKinsolJacobian(net, probe.data(), A); }));
    }
    int flag = -1;
    if (ok)
    {
        start = Clock::now();
        flag = KINSol(kin, u, KIN_NONE, scale, scale);
        out.put("total", secondsSince(start));
        out.put("peak", statusMiB("VmHWM"));
        out.put("faults", bench::minorFaults());
        long iterations = 0;
        KINGetNumNonlinSolvIters(kin, &iterations);
        out.put("it", double(iterations));
        // The largest |residual| at the end, as the others measure it (KINGetFuncNorm is an L2 norm).
        std::vector<double> F(un);
        net.residuals(N_VGetArrayPointer(u), F.data());
        out.put("precision", maxAbs(F));
        out.put("flag", flag);
        out.put("Ftotal", data.tF);
        out.put("Jtotal", data.tJ);
        out.put("factTotal", data.tSetup);
        out.put("solveTotal", data.tSolve);
        // The first setup analyses; the later ones refactorise on its ordering.
        out.put("factFirst", data.tFirstSetup);
        // One setup and one solve of KINSOL's linear solver, best of the repetitions, at the
        // solution (the matrix holds the last Jacobian), as the natives' are timed.
        if (!bare && flag >= 0 && data.setups > 0)
        {
            out.put("fact", bestOf(reps, [&] { data.setup(LS, A); }));
            N_Vector x = N_VNew_Serial(n, ctx);
            N_Vector b = N_VNew_Serial(n, ctx);
            if (x && b)
            {
                N_VConst(1.0, b);
                out.put("solveLin", bestOf(reps, [&] { data.solve(LS, A, x, b, 0.0); }));
            }
            if (x)
                N_VDestroy(x);
            if (b)
                N_VDestroy(b);
        }
        const double* v = N_VGetArrayPointer(u);
        double d = 0;
        for (std::size_t i = 0; i < un; ++i)
            d = std::max(d, std::abs(v[i] - 1.0));
        out.put("err", d);
        ok = flag >= 0 && writeSolution(outPath, v, un);
        out.put("status", ok ? 0 : 1);
    }
    if (kin)
        KINFree(&kin);
    if (LS)
    {
        LS->ops->setup = data.setup;
        LS->ops->solve = data.solve;
        SUNLinSolFree(LS);
    }
    if (A)
        SUNMatDestroy(A);
    if (scale)
        N_VDestroy(scale);
    if (u)
        N_VDestroy(u);
    SUNContext_Free(&ctx);
    kinsolData = nullptr;
    return ok ? 0 : 1;
}
#endif

// ---- the parent ------------------------------------------------------------------------------------

enum Method
{
    Engine,
    NativeFull,
    NativeRule,
    Kinsol,
    MethodCount
};

const char* const methodNames[MethodCount] = {"engine", "native/full", "native/rule", "kinsol"};
const char* const methodArgs[MethodCount] = {"engine", "native-full", "native-rule", "kinsol"};

// The end-to-end runs: a process that does one solve and nothing else, and the idle process
// (started, nothing done) as the floor of them all.
enum EndToEnd
{
    Idle,
    EngineApi,
    NativeBare,
    KinsolBare,
    EndToEndCount
};

const char* const endToEndNames[EndToEndCount] = {"idle", "engine/api", "native/rule", "kinsol"};
const char* const endToEndArgs[EndToEndCount] = {"idle", "engine-e2e", "native-e2e", "kinsol-e2e"};

struct Run
{
    bool ran = false;
    bool ok = false;
    std::map<std::string, double> v;
    std::vector<double> solution;

    double get(const char* key) const
    {
        const auto it = v.find(key);
        return it == v.end() ? -1 : it->second;
    }
};

struct Row
{
    int n = 0;
    Run runs[MethodCount];
    Run endToEnd[EndToEndCount];
    double idlePeak = -1;
    // Largest difference of each method's solution from the engine's (negative: not compared).
    double vsEngine[MethodCount] = {-1, -1, -1, -1};
};

std::string selfPath(const char* argv0)
{
    char buf[4096];
    const ssize_t len = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (len > 0)
        return std::string(buf, static_cast<std::size_t>(len));
    return argv0;
}

// Several runs of one method: every figure the smallest of the runs (the times their best, the
// counts and results are the same in every run), the solution the last run's.
void mergeRun(Run& best, Run&& next)
{
    if (!best.ran)
    {
        best = std::move(next);
        return;
    }
    best.ok = best.ok && next.ok;
    for (auto& [key, value] : next.v)
    {
        const auto it = best.v.find(key);
        if (it == best.v.end())
            best.v[key] = value;
        else
            it->second = std::min(it->second, value);
    }
    best.solution = std::move(next.solution);
}

// Runs this program again as a child for one method and reads its "key value" lines (and its
// solution, with keepSolution). The process's own figures come from the kernel when it ends
// (wait4): procWall (from the fork to the end, as the parent sees it), procPeak (its peak
// resident size, MiB) and procFaults (its minor page faults).
Run runChild(const std::string& self, const char* method, int n, int reps, bool keepSolution,
             const std::string& modelPath = std::string())
{
    Run run;
    run.ran = true;
    char solutionPath[] = "/tmp/networkbench-XXXXXX";
    const int fd = mkstemp(solutionPath);
    if (fd < 0)
        return run;
    close(fd);
    std::vector<std::string> args = {self, "--child", method, std::to_string(n), "--reps", std::to_string(reps),
                                     "--out", solutionPath};
    if (!modelPath.empty())
    {
        args.emplace_back("--model");
        args.push_back(modelPath);
    }
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    int fds[2];
    if (pipe(fds) != 0)
    {
        std::remove(solutionPath);
        return run;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0)
    {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(fds[1]);
    if (pid > 0)
    {
        const bench::ChildReport child = bench::collectChild(pid, fds[0], start);
        run.v = child.values;
        run.v["procWall"] = child.wall;
        run.v["procPeak"] = child.peakMiB;
        run.v["procFaults"] = child.minorFaults;
        run.ok = child.ok;
    }
    else
        close(fds[0]);
    if (run.ok && keepSolution)
    {
        run.solution.resize(static_cast<std::size_t>(n));
        FILE* f = std::fopen(solutionPath, "rb");
        run.ok = f && std::fread(run.solution.data(), sizeof(double), run.solution.size(), f) == run.solution.size();
        if (f)
            std::fclose(f);
    }
    std::remove(solutionPath);
    return run;
}

// Microseconds per unknown with four decimals: the network's are small.
std::string perUnknown(double seconds, int n) { return bench::perUnit(seconds, n, 4); }

void printRows(const std::vector<Row>& rows, bool withKinsol)
{
    std::printf("\nModel: ring of n nodes + a chord from every fifth node 2..49 ahead, a*(v^3 - 1) + sum(v - v_j) = 0, "
                "v0 = 1, a = %g, start %g, eps = %g\n",
                loadFactor, startValue, requiredEps);
    std::printf("\nTimes in ms; F, J, asm, fact, solve per call (F, J: best of the repetitions); total: the whole "
                "Newton solve; e2e: a fresh process end to end (engine: load + compile + solve through the model "
                "API; see the end-to-end table); peak: VmHWM in MiB\n");
    std::printf("%8s %-11s | %9s %9s | %8s %8s %8s %8s %8s %8s | %3s %10s %10s | %7s\n", "n", "method", "load",
                "compile", "F", "J", "asm", "fact1", "fact", "solve", "it", "total", "e2e", "peak");
    // The end-to-end run of each method (none for native/full).
    const int endToEndOf[MethodCount] = {EngineApi, -1, NativeBare, KinsolBare};
    for (const Row& r : rows)
    {
        for (int m = 0; m < MethodCount; ++m)
        {
            const Run& run = r.runs[m];
            if (!run.ran)
                continue;
            const double e2e = endToEndOf[m] < 0 ? -1 : r.endToEnd[endToEndOf[m]].get("procWall");
            std::printf("%8d %-11s | %9s %9s | %8s %8s %8s %8s %8s %8s | %3s %10s %10s | %7s%s\n", r.n,
                        methodNames[m], ms(run.get("load")).c_str(), ms(run.get("compile")).c_str(),
                        ms(run.get("F")).c_str(), ms(run.get("J")).c_str(), ms(run.get("asm")).c_str(),
                        ms(run.get("factFirst")).c_str(), ms(run.get("fact")).c_str(), ms(run.get("solveLin")).c_str(),
                        num(run.get("it"), "%.0f").c_str(), ms(run.get("total")).c_str(), ms(e2e).c_str(),
                        num(run.get("peak"), "%.0f").c_str(), run.ok ? "" : "  FAILED");
        }
    }
    if (!withKinsol)
        std::printf("(KINSOL: not built in or left out)\n");

    std::printf("\nRatios engine / native (native/rule for it and total, native/full for total/full) and "
                "engine / KINSOL\n");
    std::printf("%8s | %6s %6s %8s %8s %6s %6s %6s %9s %10s %6s | %7s %10s %6s %6s %6s\n", "n", "F", "F pow", "J+asm",
                "J+asm hot", "fact", "solve", "it", "total", "total/full", "peak", "/K tot", "/K ld+tot", "/K F", "/K fct", "/K pk");
    for (const Row& r : rows)
    {
        const Run& e = r.runs[Engine];
        const Run& nf = r.runs[NativeFull];
        const Run& nr = r.runs[NativeRule];
        const Run& k = r.runs[Kinsol];
        const double eJasm = e.get("JandAsm");
        const double engineLoadTotal =
            e.get("load") < 0 ? -1 : e.get("load") + e.get("compile") + e.get("total");
        const double kinsolLoadTotal = k.get("load") < 0 || k.get("total") < 0 ? -1 : k.get("load") + k.get("total");
        std::printf("%8d | %6s %6s %8s %8s %6s %6s %6s %9s %10s %6s | %7s %10s %6s %6s %6s\n", r.n,
                    ratio(e.get("F"), nr.get("F")).c_str(), ratio(e.get("F"), nr.get("Fpow")).c_str(),
                    ratio(eJasm, nr.get("JafterFact")).c_str(), ratio(eJasm, nr.get("J")).c_str(),
                    ratio(e.get("fact"), nr.get("fact")).c_str(),
                    ratio(e.get("solveLin"), nr.get("solveLin")).c_str(), ratio(e.get("it"), nr.get("it")).c_str(),
                    ratio(e.get("total"), nr.get("total")).c_str(), ratio(e.get("total"), nf.get("total")).c_str(),
                    ratio(e.get("peak"), nr.get("peak")).c_str(), ratio(e.get("total"), k.get("total")).c_str(),
                    ratio(engineLoadTotal, kinsolLoadTotal).c_str(), ratio(e.get("F"), k.get("F")).c_str(),
                    ratio(e.get("fact"), k.get("fact")).c_str(), ratio(e.get("peak"), k.get("peak")).c_str());
    }
    std::printf("(F pow: against the native residual with the cube through std::pow; J+asm: the engine's "
                "evaluateAndInsertToSolver against native J (the changing entries) written straight into the columns, "
                "both timed right after a factorisation; J+asm hot: against native J timed in a loop of its own; "
                "/K ld+tot: engine load + compile + solve against KINSOL's setup + solve)\n");

    std::printf("\nPer unknown (microseconds): growth with n shows as a rising column\n");
    std::printf("%8s | %8s %8s %8s %8s %8s %8s %8s | %9s %9s %9s %9s\n", "n", "load", "compile", "F eng", "J eng",
                "asm eng", "fact eng", "F nat", "total eng", "nat/full", "nat/rule", "kinsol");
    for (const Row& r : rows)
    {
        const Run& e = r.runs[Engine];
        std::printf("%8d | %8s %8s %8s %8s %8s %8s %8s | %9s %9s %9s %9s\n", r.n, perUnknown(e.get("load"), r.n).c_str(),
                    perUnknown(e.get("compile"), r.n).c_str(), perUnknown(e.get("F"), r.n).c_str(),
                    perUnknown(e.get("J"), r.n).c_str(), perUnknown(e.get("asm"), r.n).c_str(),
                    perUnknown(e.get("fact"), r.n).c_str(), perUnknown(r.runs[NativeRule].get("F"), r.n).c_str(),
                    perUnknown(e.get("total"), r.n).c_str(), perUnknown(r.runs[NativeFull].get("total"), r.n).c_str(),
                    perUnknown(r.runs[NativeRule].get("total"), r.n).c_str(),
                    perUnknown(r.runs[Kinsol].get("total"), r.n).c_str());
    }

    std::printf("\nWhere the solve's time goes (ms; engine: per-call times x calls, asm as J with its assembly less "
                "J, the rest what the parts do not cover; native and KINSOL: measured in the loop)\n");
    std::printf("%8s %-11s | %10s | %9s %9s %9s %9s %9s | %9s\n", "n", "method", "total", "F", "J", "asm", "fact",
                "solve", "rest");
    for (const Row& r : rows)
    {
        for (int m = 0; m < MethodCount; ++m)
        {
            const Run& run = r.runs[m];
            if (!run.ran || run.get("total") < 0)
                continue;
            double f, j, a, fa, s;
            if (m == Engine)
            {
                // The start evaluates F; J with its assembly and a factorisation come before the
                // first iteration and after every iteration but the last; each iteration solves
                // and evaluates F once.
                const double it = run.get("it");
                f = (it + 1) * run.get("F");
                j = it * run.get("J");
                a = it * std::max(0.0, run.get("JandAsm") - run.get("J"));
                fa = run.get("factFirst") + (it - 1) * run.get("fact");
                s = it * run.get("solveLin");
            }
            else
            {
                f = run.get("Ftotal");
                j = run.get("Jtotal");
                a = -1;
                fa = run.get("factTotal");
                s = run.get("solveTotal");
            }
            const double total = run.get("total");
            const double rest = total - f - j - std::max(0.0, a) - fa - s;
            std::printf("%8d %-11s | %10s | %9s %9s %9s %9s %9s | %9s\n", r.n, methodNames[m], ms(total).c_str(),
                        ms(f).c_str(), ms(j).c_str(), ms(a).c_str(), ms(fa).c_str(), ms(s).c_str(),
                        num(rest * 1e3, "%.3f", true).c_str());
        }
    }

    std::printf("\nMemory (MiB): the idle floor of a child process; the engine's resident size after load and "
                "after compile, and the peak (VmHWM) reached by then (the load's with the text and its copy)\n");
    for (const Row& r : rows)
    {
        const Run& e = r.runs[Engine];
        std::printf("%8d | idle %5s | engine after load %7s (peak %7s), after compile %7s (peak %7s), peak %7s | "
                    "text %6s MiB\n",
                    r.n, num(r.idlePeak, "%.0f").c_str(), num(e.get("rssLoad"), "%.0f").c_str(),
                    num(e.get("hwmLoad"), "%.0f").c_str(), num(e.get("rssCompile"), "%.0f").c_str(),
                    num(e.get("hwmCompile"), "%.0f").c_str(), num(e.get("peak"), "%.0f").c_str(),
                    num(e.get("textMiB"), "%.1f").c_str());
    }
    std::printf("\nPeak memory at the end of the solve: VmHWM (MiB), minor page faults of the process so far, bytes "
                "per equation above the idle floor (the engine's timing layer after the solve not counted)\n");
    std::printf("%8s %-11s | %8s %10s %8s\n", "n", "method", "peak", "faults", "B/eq");
    for (const Row& r : rows)
        for (int m = 0; m < MethodCount; ++m)
        {
            const Run& run = r.runs[m];
            if (!run.ran)
                continue;
            const double above =
                run.get("peak") < 0 || r.idlePeak < 0 ? -1 : std::max(0.0, run.get("peak") - r.idlePeak);
            std::printf("%8d %-11s | %8s %10s %8s\n", r.n, methodNames[m], num(run.get("peak"), "%.0f").c_str(),
                        num(run.get("faults"), "%.0f").c_str(), bench::bytesPer(above, r.n).c_str());
        }

    std::printf("\nEnd to end in a fresh process, best of the processes: engine/api: the model file through the "
                "model API (createRealStaticModel, initFromFile, solve, values read, release); native/rule: the "
                "network built and the Newton loop with the engine's step rule; kinsol: set up and KINSol(); idle: "
                "the process started and ended. wall: fork to exit as the parent sees it (ms); init: the model API's "
                "load and compile; solve: the solve alone; peak: ru_maxrss (MiB); faults: minor page faults; B/eq: "
                "peak above the idle process per equation\n");
    std::printf("%8s %-11s | %9s %9s %9s | %8s %10s %8s | %8s %8s\n", "n", "method", "wall", "init", "solve", "peak",
                "faults", "B/eq", "wall/eng", "peak/eng");
    for (const Row& r : rows)
    {
        const Run& idle = r.endToEnd[Idle];
        const Run& engine = r.endToEnd[EngineApi];
        for (int m = 0; m < EndToEndCount; ++m)
        {
            const Run& run = r.endToEnd[m];
            if (!run.ran)
                continue;
            const double above = run.get("procPeak") < 0 || idle.get("procPeak") < 0
                                     ? -1
                                     : std::max(0.0, run.get("procPeak") - idle.get("procPeak"));
            std::printf("%8d %-11s | %9s %9s %9s | %8s %10s %8s | %8s %8s%s\n", r.n, endToEndNames[m],
                        ms(run.get("procWall")).c_str(), ms(run.get("init")).c_str(), ms(run.get("total")).c_str(),
                        num(run.get("procPeak"), "%.0f").c_str(), num(run.get("procFaults"), "%.0f").c_str(),
                        m == Idle ? "-" : bench::bytesPer(above, r.n).c_str(),
                        m == Idle ? "-" : ratio(engine.get("procWall"), run.get("procWall")).c_str(),
                        m == Idle ? "-" : ratio(engine.get("procPeak"), run.get("procPeak")).c_str(),
                        run.ok ? "" : "  FAILED");
        }
    }
    std::printf("(wall/eng, peak/eng: engine/api against the method of the row)\n");
    std::printf("\nPer equation: minor page faults in the load (with the copy of the text it is given; beside it "
                "the load alone) and in the compile; peak resident bytes\n");
    for (const Row& r : rows)
    {
        const Run& e = r.runs[Engine];
        const double n = r.n;
        std::printf("%8d | faults load %7s (load alone %7s), compile %7s | peak %6s B\n", r.n,
                    num(e.get("faultsLoad") / n, "%.4f").c_str(), num(e.get("faultsLoadOnly") / n, "%.4f").c_str(),
                    num(e.get("faultsCompile") / n, "%.4f").c_str(), num(e.get("peak") * 1048576.0 / n, "%.0f").c_str());
    }

    std::printf("\nChecks (solutions against v = 1 and against the engine's, tolerance %g; engine against native "
                "at a probe point)\n",
                solutionTolerance);
    for (const Row& r : rows)
    {
        for (int m = 0; m < MethodCount; ++m)
        {
            const Run& run = r.runs[m];
            if (!run.ran)
                continue;
            std::printf("%8d %-11s | max|v-1| %9s | max|v-v_engine| %9s | precision %9s\n", r.n, methodNames[m],
                        num(run.get("err"), "%.2e").c_str(), num(r.vsEngine[m], "%.2e").c_str(),
                        num(run.get("precision"), "%.2e").c_str());
        }
        const Run& e = r.runs[Engine];
        std::printf("%8d engine      | status %s, max|dF| %s, max|dJ| %s, %s Jacobian entries (native %s)\n", r.n,
                    num(e.get("status"), "%.0f").c_str(), num(e.get("checkF"), "%.2g").c_str(),
                    num(e.get("checkJ"), "%.2g").c_str(), num(e.get("nnz"), "%.0f").c_str(),
                    num(r.runs[NativeFull].get("nnz"), "%.0f").c_str());
    }
}

int childMain(int argc, char** argv)
{
    // --child METHOD n --reps N --out PATH [--model PATH]
    if (argc < 4)
        return 2;
    const std::string method = argv[2];
    const int n = std::atoi(argv[3]);
    int reps = 5;
    const char* outPath = nullptr;
    const char* modelPath = nullptr;
    for (int a = 4; a < argc; ++a)
    {
        if (std::strcmp(argv[a], "--reps") == 0 && a + 1 < argc)
            reps = std::max(1, std::atoi(argv[++a]));
        else if (std::strcmp(argv[a], "--out") == 0 && a + 1 < argc)
            outPath = argv[++a];
        else if (std::strcmp(argv[a], "--model") == 0 && a + 1 < argc)
            modelPath = argv[++a];
    }
    if (n < minNodes)
        return 2;
    if (method == "idle")
    {
        Report().put("peak", statusMiB("VmHWM"));
        return 0;
    }
    if (method == "engine")
        return runEngine(n, reps, outPath);
    if (method == "engine-e2e")
        return runEngineEndToEnd(n, modelPath, outPath);
    if (method == "native-full")
        return runNative(n, reps, false, false, outPath);
    if (method == "native-rule")
        return runNative(n, reps, true, false, outPath);
    if (method == "native-e2e")
        return runNative(n, reps, true, true, outPath);
#ifdef NETWORK_BENCH_KINSOL
    if (method == "kinsol")
        return runKinsol(n, reps, false, outPath);
    if (method == "kinsol-e2e")
        return runKinsol(n, reps, true, outPath);
#endif
    return 2;
}
}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--child") == 0)
        return childMain(argc, argv);

    std::vector<int> sizes;
    bool large = false;
    int reps = 5;
    int runs = 0;
#ifdef NETWORK_BENCH_KINSOL
    bool withKinsol = true;
#else
    bool withKinsol = false;
#endif
    bool withEndToEnd = true;
    if (const char* env = std::getenv("NRBENCH_LARGE"); env && std::strcmp(env, "0") != 0 && *env)
        large = true;
    const std::string usageText =
        "usage: NetworkBench [n ...] [--large] [--reps N] [--runs N] [--no-kinsol] [--no-e2e]\n"
        "  networks of n nodes (" + std::to_string(minNodes) + " <= n <= 20000000; default 10000 and 100000, "
        "--large adds 1000000);\n"
        "  --reps: evaluation repetitions in a run (default 5); --runs: runs of every method, best taken;\n"
        "  --no-kinsol, --no-e2e: leave KINSOL, the end-to-end runs out\n";
    const char* const usage = usageText.c_str();
    if (bench::askedForHelp(argc, argv))
        return bench::showUsage(usage);
    for (int a = 1; a < argc; ++a)
    {
        int n = 0;
        if (std::strcmp(argv[a], "--large") == 0)
            large = true;
        else if (std::strcmp(argv[a], "--no-kinsol") == 0)
            withKinsol = false;
        else if (std::strcmp(argv[a], "--no-e2e") == 0)
            withEndToEnd = false;
        else if (bench::countOption(argc, argv, a, "--reps", reps, usage) ||
                 bench::countOption(argc, argv, a, "--runs", runs, usage))
            continue;
        else if (bench::readInteger(argv[a], minNodes, 20000000, n))
            sizes.push_back(n);
        else
            return bench::rejectArgument(argv[a], usage);
    }
    if (sizes.empty())
        sizes = {10000, 100000};
    if (large)
        sizes.push_back(1000000);

    const std::string self = selfPath(argv[0]);
    std::vector<Row> rows;
    bool allOk = true;
    for (const int n : sizes)
    {
        Row row;
        row.n = n;
        const int runsHere = runs > 0 ? runs : (n < 1000000 ? 3 : 1);
        for (int k = 0; k < runsHere; ++k)
            mergeRun(row.endToEnd[Idle], runChild(self, "idle", n, 1, false));
        row.idlePeak = row.endToEnd[Idle].get("peak");
        for (int m = 0; m < MethodCount; ++m)
        {
            if (m == Kinsol && !withKinsol)
                continue;
            std::printf("n = %d: %s (%d run%s) ...\n", n, methodNames[m], runsHere, runsHere > 1 ? "s" : "");
            Run run;
            for (int k = 0; k < runsHere; ++k)
                mergeRun(run, runChild(self, methodArgs[m], n, reps, true));
            if (!run.ok)
                std::printf("n = %d: %s failed\n", n, methodNames[m]);
            row.runs[m] = std::move(run);
        }
        if (withEndToEnd)
        {
            // The model file is written before the processes start, as a user's file would be.
            char modelPath[] = "/tmp/networkbench-model-XXXXXX";
            const int fd = mkstemp(modelPath);
            bool written = fd >= 0;
            if (written)
            {
                const std::string text = makeModelText(Graph(n));
                written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
                written = close(fd) == 0 && written;
            }
            for (int m = EngineApi; m < EndToEndCount && written; ++m)
            {
                if (m == KinsolBare && !withKinsol)
                    continue;
                std::printf("n = %d: end to end, %s (%d process%s) ...\n", n, endToEndNames[m], runsHere,
                            runsHere > 1 ? "es" : "");
                for (int k = 0; k < runsHere; ++k)
                    mergeRun(row.endToEnd[m], runChild(self, endToEndArgs[m], n, reps, true, modelPath));
            }
            if (fd >= 0)
                std::remove(modelPath);
            if (!written)
            {
                std::printf("n = %d: the model file could not be written\n", n);
                allOk = false;
            }
        }
        const Run& engine = row.runs[Engine];
        auto check = [&](const Run& run, const char* name) {
            if (!run.ran)
                return -1.0;
            double vsEngine = -1;
            bool ok = run.ok && run.get("err") >= 0 && run.get("err") <= solutionTolerance;
            if (ok && engine.ok && run.solution.size() == engine.solution.size())
            {
                vsEngine = maxDiff(run.solution, engine.solution);
                ok = vsEngine <= 2 * solutionTolerance;
            }
            if (!ok)
                std::printf("n = %d: %s did not reach the solution\n", n, name);
            allOk = allOk && ok;
            return vsEngine;
        };
        for (int m = 0; m < MethodCount; ++m)
            row.vsEngine[m] = check(row.runs[m], methodNames[m]);
        for (int m = EngineApi; m < EndToEndCount; ++m)
            check(row.endToEnd[m], (std::string("end to end ") + endToEndNames[m]).c_str());
        allOk = allOk && row.endToEnd[Idle].ok;
        for (Run& run : row.runs)
            run.solution = {};
        for (Run& run : row.endToEnd)
            run.solution = {};
        // The engine's residuals and entries must be the native ones.
        allOk = allOk && engine.get("checkF") >= 0 && engine.get("checkF") <= 1e-12 && engine.get("checkJ") >= 0 &&
                engine.get("checkJ") <= 1e-12;
        rows.push_back(std::move(row));
    }
    printRows(rows, withKinsol);
    return allOk ? 0 : 1;
}

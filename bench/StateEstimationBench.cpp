// A network state estimation through the whole engine's least-squares solver, against the same
// problem written natively: hand-coded residuals and Jacobian, the same normal equations with
// the same constraint block formed by hand, solved with the best factorisation found for each
// system, with KLU as the engine's layer factorised constrained systems before, and with
// UMFPACK of SuiteSparse (a factorisation that is none of the engine's, so that the constrained
// figures stand against more than its own).
//
// The network: n buses in rows of 100 on a meshed grid (links to the right and below, and a
// diagonal from every fifth bus), every link with its own susceptance b in [5, 15]. The state
// is the bus angles a1 .. a(n-1); bus 0 is the reference (the parameter a0 = 0). Measurements:
//     flow of every link          b*sin(ai - aj) = P       weight 1/0.005^2
//     injection at every other    sum over the bus's links of b*sin(ai - aj) = P   weight 1/0.01^2
//     bus that has one
// about 2.6 n measurements, taken from a true state with deterministic noise; the buses with
// (row + column) % 7 == 3 inject nothing (their true angles are set so), and their zero
// injection is an equality constraint ("ECs"), about n/7 of them. Both solvers start from the
// flat state (all angles 0) and stop when the largest step is below eps and the constraint
// residuals sum to less than 10 eps. Every size runs twice: constrained, and unconstrained (the
// same measurements without the ECs; the flows alone make the state observable), so that the
// constrained system's cost shows against the unconstrained one of the same network.
//
// The native Gauss-Newton runs with (its analysis once, a factorisation and a solve per
// iteration):
//   best      the best factorisation found. The constrained system: each constraint paired with
//             an unknown it joins and eliminated right after it, the pairs ordered by AMD (the
//             engine's order, from its matrix library), CHOLMOD's simplicial LDLᵀ of the upper
//             triangle on that order without pivoting, every solution refined against the matrix
//             (as the engine's layer does). The unconstrained system: KLU with its
//             refactorisation, as the engine's layer.
//   KLU       KLU with its general analysis (BTF + AMD, pivot threshold 0.1): the engine's former
//             constrained factorisation, whose off-diagonal pivots in the constraint columns spoil
//             the fill-reducing order (at 10 000 buses 3.5 times the entries of the factors of
//             the unconstrained system, twelve times its time). Above 30 000 buses the constrained
//             run takes minutes and runs only with --former.
//   UMFPACK   its symbolic analysis once (its own strategy and ordering), a numeric
//             factorisation with its own pivoting per iteration, default control.
//
// One run, per size and system, reports:
//   text, load, compile   generating the model text, the front end's load, the solver's init
//   solve                 the whole solve of the engine and of the three native runs, their
//                         iterations, the largest differences of the estimates relative to the
//                         largest angle (engine against best and against KLU, UMFPACK against
//                         best), and the error against the true state
//   factorise + solve     at the estimate, for both systems, with the entries of the factors
//                         (LDLᵀ: L with D on its diagonal; LU: L + U), the constrained to
//                         unconstrained ratios and the engine's constrained figures against the
//                         best native and UMFPACK's
//   per iteration         the whole solve divided by the iterations, and its parts measured
//                         one by one at the estimate: evaluation (residuals, Jacobian entries,
//                         constraints and their Jacobian), forming (H and E filled, HᵀWH, HᵀW·r
//                         and the constraint block assembled into the linear system), and
//                         factorise + solve (the engine's layer on a repeated pattern; the best
//                         native factorisation and solve)
// with the engine-to-native ratios and per-bus times, so growth with n shows as a rising column.
//
// Usage: StateEstimationBench [n ...] [--reps N] [--former] [--kkt DIR]
//   default sizes 10 000, 30 000 and 100 000 buses; --reps sets the repetitions of the timed
//   evaluations, formings and the engine's factorise + solve (best of them); --former runs the
//   constrained system with KLU's general analysis at every size; --kkt DIR writes each
//   constrained system the native Gauss-Newton solves (DIR/kkt_<buses>_<iteration>.bin: n, entries,
//   column starts, rows, values, right-hand side) and the engine's estimate
//   (DIR/estimate_<buses>.bin), for bench/kkt_scipy_check.py to solve the same systems with SciPy
//   and compare the estimates. The default run takes about a minute. UMFPACK is used when it was found at configure time. Build it in Release: the
//   numbers of a debug or sanitizer build say nothing.

#include "BenchSupport.h"
#include "Usage.h"
#include "matrix/ConstrainedOrder.h"
#include "sc/ISolver.h"
#include "solver/frontend/Naming.h"
#include "solver/frontend/SCLib.h"
#include "solver/frontend/TokenizedModel.h"
#include "solver/solvers/WLSSolver.h"
#include "sparse/IMatrix.h"
#include "sparse/ISolver.h"

#include <cholmod.h>
#ifdef ENGINE_BENCH_UMFPACK
#include <umfpack.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace
{
using bench::bestOf;
using bench::Clock;
using bench::num;
using bench::perUnit;
using bench::ratio;
using bench::secondsSince;

constexpr int width = 100;
constexpr double requiredEps = 1e-9;
constexpr int maxIterations = 50;
// Where the constrained systems and the engine's estimates are written (--kkt), or null.
const char* kktDir = nullptr;

// Writes count values of type V to f; false when the write fails.
template <typename V>
bool writeValues(std::FILE* f, const V* values, std::size_t count)
{
    return std::fwrite(values, sizeof(V), count, f) == count;
}

// The system of one iteration into DIR/kkt_<buses>_<iteration>.bin (see the usage note).
void writeSystem(int buses, int iteration, int n, const std::vector<int>& ap, const std::vector<int>& ai,
                 const std::vector<double>& ax, const std::vector<double>& rhs)
{
    std::string path(kktDir);
    path += "/kkt_";
    path += std::to_string(buses);
    path += '_';
    path += std::to_string(iteration);
    path += ".bin";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    const int header[2] = {n, ap[static_cast<std::size_t>(n)]};
    const bool ok = f && writeValues(f, header, 2) && writeValues(f, ap.data(), ap.size()) &&
                    writeValues(f, ai.data(), static_cast<std::size_t>(header[1])) &&
                    writeValues(f, ax.data(), static_cast<std::size_t>(header[1])) &&
                    writeValues(f, rhs.data(), static_cast<std::size_t>(n));
    if (f)
        std::fclose(f);
    if (!ok)
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
}
constexpr double flowSigma = 0.005;
constexpr double injectionSigma = 0.01;
// Above this many buses the constrained system's factorisation with KLU's general analysis (the
// engine's former one, ten times the unconstrained cost and more) runs only with --former.
constexpr int formerUpTo = 30000;

// A deterministic generator: uniform in [0, 1) and a roughly normal draw (sum of twelve).
struct Rng
{
    std::uint64_t state;
    double uniform()
    {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return double(state >> 11) * (1.0 / 9007199254740992.0);
    }
    double normal()
    {
        double s = 0;
        for (int i = 0; i < 12; ++i)
            s += uniform();
        return s - 6.0;
    }
};

// ---- the network and its measurements ------------------------------------------------------------

struct Link
{
    int from;
    int to;
    double b;
};

// One measurement: a flow (link index) or an injection (bus index), its reading and weight.
struct Measurement
{
    bool injection;
    int index;
    double value;
    double weight;
};

struct Network
{
    int n = 0;
    std::vector<Link> links;
    // Links at each bus (indices into links).
    std::vector<std::vector<int>> at;
    std::vector<double> truth;
    std::vector<int> zeroBuses;
    std::vector<Measurement> measurements;

    bool isZero(int bus) const
    {
        const int r = bus / width, c = bus % width;
        return bus != 0 && (r + c) % 7 == 3;
    }
    // The flow of a link from its first bus, and the injection of a bus, at the angles a.
    double flow(const Link& l, const double* a) const { return l.b * std::sin(a[l.from] - a[l.to]); }
    double injection(int bus, const double* a) const
    {
        double s = 0;
        for (const int k : at[static_cast<std::size_t>(bus)])
        {
            const Link& l = links[static_cast<std::size_t>(k)];
            s += l.from == bus ? flow(l, a) : -flow(l, a);
        }
        return s;
    }

    explicit Network(int buses)
        : n(buses)
    {
        Rng rng{0x5eed5eedull + std::uint64_t(buses)};
        const int rows = (n + width - 1) / width;
        at.resize(static_cast<std::size_t>(n));
        auto link = [&](int i, int j) {
            if (j >= n)
                return;
            links.push_back({i, j, 5.0 + 10.0 * rng.uniform()});
            at[static_cast<std::size_t>(i)].push_back(int(links.size()) - 1);
            at[static_cast<std::size_t>(j)].push_back(int(links.size()) - 1);
        };
        for (int i = 0; i < n; ++i)
        {
            const int r = i / width, c = i % width;
            if (c + 1 < width)
                link(i, i + 1);
            if (r + 1 < rows)
                link(i, i + width);
            if (i % 5 == 0 && c + 1 < width && r + 1 < rows)
                link(i, i + width + 1);
        }

        // A smooth angle field with some roughness; angle differences of a few hundredths to
        // tenths of a radian, where sin is visibly nonlinear.
        truth.resize(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i)
        {
            const int r = i / width, c = i % width;
            truth[static_cast<std::size_t>(i)] =
                0.4 * std::sin(0.05 * r) * std::cos(0.07 * c) + 0.02 * rng.normal();
        }
        truth[0] = 0;
        // The zero-injection buses are never neighbours, so each one's angle is set from its
        // neighbours' alone (Newton on its injection, monotone for these differences).
        for (int i = 0; i < n; ++i)
        {
            if (!isZero(i))
                continue;
            zeroBuses.push_back(i);
            double& a = truth[static_cast<std::size_t>(i)];
            for (int it = 0; it < 50; ++it)
            {
                double f = 0, d = 0;
                for (const int k : at[static_cast<std::size_t>(i)])
                {
                    const Link& l = links[static_cast<std::size_t>(k)];
                    const int other = l.from == i ? l.to : l.from;
                    const double diff = a - truth[static_cast<std::size_t>(other)];
                    f += l.b * std::sin(diff);
                    d += l.b * std::cos(diff);
                }
                a -= f / d;
                if (std::abs(f) < 1e-15)
                    break;
            }
        }

        const double* a = truth.data();
        for (std::size_t k = 0; k < links.size(); ++k)
            measurements.push_back(
                {false, int(k), flow(links[k], a) + flowSigma * rng.normal(), 1.0 / (flowSigma * flowSigma)});
        for (int i = 0; i < n; i += 2)
            if (!isZero(i) && !at[static_cast<std::size_t>(i)].empty())
                measurements.push_back(
                    {true, i, injection(i, a) + injectionSigma * rng.normal(), 1.0 / (injectionSigma * injectionSigma)});
    }
};

// ---- the model text ------------------------------------------------------------------------------

void appendBus(std::string& out, int bus)
{
    char buf[16];
    const int len = std::snprintf(buf, sizeof buf, "a%d", bus);
    out.append(buf, static_cast<std::size_t>(len));
}

void appendNumber(std::string& out, double v)
{
    char buf[32];
    const int len = std::snprintf(buf, sizeof buf, "%.17g", v);
    out.append(buf, static_cast<std::size_t>(len));
}

void appendFlow(std::string& out, const Link& l, bool negated)
{
    out += negated ? " - " : "";
    appendNumber(out, l.b);
    out += "*sin(";
    appendBus(out, l.from);
    out += " - ";
    appendBus(out, l.to);
    out += ")";
}

void appendInjection(std::string& out, const Network& net, int bus)
{
    bool first = true;
    for (const int k : net.at[static_cast<std::size_t>(bus)])
    {
        const Link& l = net.links[static_cast<std::size_t>(k)];
        if (!first && l.from == bus)
            out += " + ";
        appendFlow(out, l, l.from != bus);
        first = false;
    }
}

// With constrained false the zero injections are left out (no equality constraints at all).
std::string makeModelText(const Network& net, bool constrained)
{
    std::string text;
    text.reserve(net.measurements.size() * 80 + std::size_t(net.n) * 20);
    char buf[128];
    std::snprintf(buf, sizeof buf, "Header:\n\tmaxIter = %d\nend\nModel [type=WLS, domain=real, eps=%g]:\nVars:\n",
                  maxIterations, requiredEps);
    text += buf;
    for (int i = 1; i < net.n; ++i)
    {
        text += '\t';
        appendBus(text, i);
        text += " = 0\n";
    }
    text += "Params:\n\ta0 = 0\nWLSEs:\n";
    for (const Measurement& m : net.measurements)
    {
        text += '\t';
        if (m.injection)
            appendInjection(text, net, m.index);
        else
            appendFlow(text, net.links[static_cast<std::size_t>(m.index)], false);
        text += " = ";
        appendNumber(text, m.value);
        text += " [w=";
        appendNumber(text, m.weight);
        text += "]\n";
    }
    if (constrained)
    {
        text += "ECs:\n";
        for (const int bus : net.zeroBuses)
        {
            text += '\t';
            appendInjection(text, net, bus);
            text += " = 0\n";
        }
    }
    text += "end\n";
    return text;
}

// ---- the native Gauss-Newton ----------------------------------------------------------------------

// The state estimation by hand: variables 0 .. n-2 are the angles of buses 1 .. n-1.
struct NativeEstimator
{
    const Network& net;
    int nv = 0;  // variables
    int m = 0;   // measurements
    int p = 0;   // constraints
    int size = 0;
    std::vector<double> w;  // normalised weights, as the engine normalises them

    // Measurement Jacobian H and constraint Jacobian E by rows: entries (column, value slot).
    std::vector<int> hPtr, hCol, ePtr, eCol;
    std::vector<double> hVal, eVal;
    std::vector<double> r, e;

    // The system [HᵀWH Eᵀ; E 0] in compressed columns, and where each product term goes.
    std::vector<int> ap, ai;
    std::vector<double> ax, rhs;
    // For measurement row k, its pairs (a, b) of H entries: ax[pairPos[q]] += w_k h_a h_b.
    std::vector<int> pairPtr, pairA, pairB, pairPos;
    // For constraint entry q: its positions in E and in Eᵀ.
    std::vector<int> ePos, eTPos;

    // With constrained false, without the constraint rows (the system is HᵀWH alone).
    NativeEstimator(const Network& network, bool constrained)
        : net(network)
    {
        nv = net.n - 1;
        m = int(net.measurements.size());
        p = constrained ? int(net.zeroBuses.size()) : 0;
        size = nv + p;
        double largest = 0, smallest = 1e100;
        for (const Measurement& mm : net.measurements)
        {
            largest = std::max(largest, mm.weight);
            smallest = std::min(smallest, mm.weight);
        }
        const double mean = (largest + smallest) * 0.5;
        for (const Measurement& mm : net.measurements)
            w.push_back(mm.weight / mean);

        // Rows of H and E: the variables each row touches, in ascending order.
        auto rowOf = [&](bool injection, int index, std::vector<int>& cols) {
            cols.clear();
            auto add = [&](int bus) {
                if (bus != 0)
                    cols.push_back(bus - 1);
            };
            if (!injection)
            {
                const Link& l = net.links[static_cast<std::size_t>(index)];
                add(l.from);
                add(l.to);
            }
            else
            {
                add(index);
                for (const int k : net.at[static_cast<std::size_t>(index)])
                {
                    const Link& l = net.links[static_cast<std::size_t>(k)];
                    add(l.from == index ? l.to : l.from);
                }
            }
            std::sort(cols.begin(), cols.end());
            cols.erase(std::unique(cols.begin(), cols.end()), cols.end());
        };
        std::vector<int> cols;
        hPtr.push_back(0);
        for (const Measurement& mm : net.measurements)
        {
            rowOf(mm.injection, mm.index, cols);
            hCol.insert(hCol.end(), cols.begin(), cols.end());
            hPtr.push_back(int(hCol.size()));
        }
        ePtr.push_back(0);
        for (int j = 0; j < p; ++j)
        {
            rowOf(true, net.zeroBuses[static_cast<std::size_t>(j)], cols);
            eCol.insert(eCol.end(), cols.begin(), cols.end());
            ePtr.push_back(int(eCol.size()));
        }
        hVal.resize(hCol.size());
        eVal.resize(eCol.size());
        r.resize(static_cast<std::size_t>(m));
        e.resize(static_cast<std::size_t>(p));

        // The pattern of the system: every (i, j) of a pair in a measurement row, E and Eᵀ.
        std::vector<std::vector<int>> columns(static_cast<std::size_t>(size));
        for (int k = 0; k < m; ++k)
            for (int a = hPtr[k]; a < hPtr[k + 1]; ++a)
                for (int b = hPtr[k]; b < hPtr[k + 1]; ++b)
                    columns[static_cast<std::size_t>(hCol[b])].push_back(hCol[a]);
        for (int j = 0; j < p; ++j)
            for (int q = ePtr[j]; q < ePtr[j + 1]; ++q)
            {
                columns[static_cast<std::size_t>(eCol[q])].push_back(nv + j);
                columns[static_cast<std::size_t>(nv + j)].push_back(eCol[q]);
            }
        ap.push_back(0);
        for (auto& c : columns)
        {
            std::sort(c.begin(), c.end());
            c.erase(std::unique(c.begin(), c.end()), c.end());
            ai.insert(ai.end(), c.begin(), c.end());
            ap.push_back(int(ai.size()));
        }
        ax.resize(ai.size());
        rhs.resize(static_cast<std::size_t>(size));
        auto position = [&](int row, int col) {
            const auto first = ai.begin() + ap[static_cast<std::size_t>(col)];
            const auto last = ai.begin() + ap[static_cast<std::size_t>(col) + 1];
            return int(std::lower_bound(first, last, row) - ai.begin());
        };
        pairPtr.push_back(0);
        for (int k = 0; k < m; ++k)
        {
            for (int a = hPtr[k]; a < hPtr[k + 1]; ++a)
                for (int b = hPtr[k]; b < hPtr[k + 1]; ++b)
                {
                    pairA.push_back(a);
                    pairB.push_back(b);
                    pairPos.push_back(position(hCol[a], hCol[b]));
                }
            pairPtr.push_back(int(pairA.size()));
        }
        for (int j = 0; j < p; ++j)
            for (int q = ePtr[j]; q < ePtr[j + 1]; ++q)
            {
                ePos.push_back(position(nv + j, eCol[q]));
                eTPos.push_back(position(eCol[q], nv + j));
            }
    }

    double angle(const double* x, int bus) const { return bus == 0 ? 0.0 : x[bus - 1]; }

    // The residual and Jacobian row of one flow or injection measurement (or constraint).
    double evalRow(bool injection, int index, const double* x, const int* col, double* val, int count) const
    {
        for (int q = 0; q < count; ++q)
            val[q] = 0;
        auto addDerivative = [&](int bus, double d) {
            if (bus == 0)
                return;
            const int c = bus - 1;
            for (int q = 0; q < count; ++q)
                if (col[q] == c)
                {
                    val[q] += d;
                    return;
                }
        };
        auto flowTerm = [&](const Link& l, double sign) {
            const double diff = angle(x, l.from) - angle(x, l.to);
            const double c = sign * l.b * std::cos(diff);
            addDerivative(l.from, c);
            addDerivative(l.to, -c);
            return sign * l.b * std::sin(diff);
        };
        if (!injection)
            return flowTerm(net.links[static_cast<std::size_t>(index)], 1.0);
        double s = 0;
        for (const int k : net.at[static_cast<std::size_t>(index)])
        {
            const Link& l = net.links[static_cast<std::size_t>(k)];
            s += flowTerm(l, l.from == index ? 1.0 : -1.0);
        }
        return s;
    }

    // r = z - h(x) with H, and e = -g(x) with E.
    void evaluate(const double* x)
    {
        for (int k = 0; k < m; ++k)
        {
            const Measurement& mm = net.measurements[static_cast<std::size_t>(k)];
            const double h = evalRow(mm.injection, mm.index, x, &hCol[hPtr[k]], &hVal[hPtr[k]], hPtr[k + 1] - hPtr[k]);
            r[static_cast<std::size_t>(k)] = mm.value - h;
        }
        for (int j = 0; j < p; ++j)
            e[static_cast<std::size_t>(j)] =
                -evalRow(true, net.zeroBuses[static_cast<std::size_t>(j)], x, &eCol[ePtr[j]], &eVal[ePtr[j]],
                         ePtr[j + 1] - ePtr[j]);
    }

    // ax and rhs: HᵀWH, HᵀW·r, E, Eᵀ and e.
    void form()
    {
        std::fill(ax.begin(), ax.end(), 0.0);
        std::fill(rhs.begin(), rhs.end(), 0.0);
        for (int k = 0; k < m; ++k)
        {
            const double wk = w[static_cast<std::size_t>(k)];
            for (int q = pairPtr[k]; q < pairPtr[k + 1]; ++q)
                ax[static_cast<std::size_t>(pairPos[q])] += wk * hVal[pairA[q]] * hVal[pairB[q]];
            const double wr = wk * r[static_cast<std::size_t>(k)];
            for (int a = hPtr[k]; a < hPtr[k + 1]; ++a)
                rhs[static_cast<std::size_t>(hCol[a])] += hVal[a] * wr;
        }
        for (std::size_t q = 0; q < eVal.size(); ++q)
        {
            ax[static_cast<std::size_t>(ePos[q])] = eVal[q];
            ax[static_cast<std::size_t>(eTPos[q])] = eVal[q];
        }
        for (int j = 0; j < p; ++j)
            rhs[static_cast<std::size_t>(nv + j)] = e[static_cast<std::size_t>(j)];
    }

    double l1() const
    {
        double s = 0;
        for (const double v : e)
            s += std::abs(v);
        return s;
    }
};

struct NativeResult
{
    bool ran = false;
    bool ok = false;
    int iterations = 0;
    double seconds = -1;
    std::vector<double> x;
    double eval = -1, form = -1, factorSolve = -1;
    // Entries of the factors L and U (diagonals counted in both), after the last factorisation.
    double factorEntries = -1;
};

// KLU as the engine's layer runs an unconstrained system: the analysis once, a full factorisation
// at the first call (pivot threshold 0.1), refactorisations on its pivot order after.
struct KluSide
{
    bench::Klu klu;

    KluSide(int n, const int* ap, const int* ai)
        : klu(n, ap, ai)
    {
    }
    bool analyse(const double*) { return klu.analyse(); }
    bool factorise(double* ax) { return klu.factorise(ax); }
    bool solve(double* b) { return klu.solve(b); }
    double factorEntries() const { return klu.numeric ? double(klu.numeric->lnz) + double(klu.numeric->unz) : -1; }
};

// The best factorisation found for the constrained system, by hand: the order that pairs each
// constraint with an unknown and orders the pairs by AMD (the engine's, from its matrix library),
// CHOLMOD's simplicial LDLᵀ of the upper triangle on it at every call, and each solution refined
// against the matrix as the engine's layer refines it (while the componentwise backward error is
// above rounding level and halves, three steps at most).
struct LdlSide
{
    int n = 0;
    const int* ap = nullptr;
    const int* ai = nullptr;
    const double* ax = nullptr;
    cholmod_common common;
    cholmod_factor* factor = nullptr;
    cholmod_dense* x = nullptr;
    cholmod_dense* y = nullptr;
    cholmod_dense* e = nullptr;
    std::vector<double> b0, r, scale;

    LdlSide(int size, const int* columnStarts, const int* rowIndices)
        : n(size)
        , ap(columnStarts)
        , ai(rowIndices)
    {
        cholmod_start(&common);
        common.print = 0;
        common.nmethods = 1;
        common.method[0].ordering = CHOLMOD_GIVEN;
        common.postorder = 1;
        common.supernodal = CHOLMOD_SIMPLICIAL;
        common.final_ll = 0;
        common.final_asis = 1;
    }
    LdlSide(const LdlSide&) = delete;
    LdlSide& operator=(const LdlSide&) = delete;
    ~LdlSide()
    {
        cholmod_free_factor(&factor, &common);
        cholmod_free_dense(&x, &common);
        cholmod_free_dense(&y, &common);
        cholmod_free_dense(&e, &common);
        cholmod_finish(&common);
    }

    cholmod_sparse matrix(const double* values) const
    {
        cholmod_sparse a{};
        a.nrow = a.ncol = static_cast<std::size_t>(n);
        a.nzmax = static_cast<std::size_t>(ap[n]);
        a.p = const_cast<int*>(ap);
        a.i = const_cast<int*>(ai);
        a.x = const_cast<double*>(values);
        a.stype = 1;
        a.itype = CHOLMOD_INT;
        a.xtype = values ? CHOLMOD_REAL : CHOLMOD_PATTERN;
        a.dtype = CHOLMOD_DOUBLE;
        a.sorted = a.packed = 1;
        return a;
    }
    bool analyse(const double* values)
    {
        std::vector<int> perm;
        if (!sparse::constrainedOrder(n, ap, ai, values, perm))
            return false;
        cholmod_sparse a = matrix(nullptr);
        factor = cholmod_analyze_p(&a, perm.data(), nullptr, 0, &common);
        return factor != nullptr;
    }
    bool factorise(double* values)
    {
        ax = values;
        cholmod_sparse a = matrix(values);
        return cholmod_factorize(&a, factor, &common) && factor->minor == static_cast<std::size_t>(n);
    }
    bool solveOnce(double* b)
    {
        cholmod_dense rhs{};
        rhs.nrow = rhs.nzmax = rhs.d = static_cast<std::size_t>(n);
        rhs.ncol = 1;
        rhs.x = b;
        rhs.xtype = CHOLMOD_REAL;
        rhs.dtype = CHOLMOD_DOUBLE;
        if (!cholmod_solve2(CHOLMOD_A, factor, &rhs, nullptr, &x, nullptr, &y, &e, &common))
            return false;
        std::copy_n(static_cast<const double*>(x->x), n, b);
        return true;
    }
    bool solve(double* b)
    {
        const std::size_t size = static_cast<std::size_t>(n);
        b0.assign(b, b + n);
        r.resize(size);
        scale.resize(size);
        if (!solveOnce(b))
            return false;
        double last = 1e300;
        for (int step = 0;; ++step)
        {
            for (std::size_t i = 0; i < size; ++i)
            {
                r[i] = b0[i];
                scale[i] = std::abs(b0[i]);
            }
            for (std::size_t j = 0; j < size; ++j)
                for (int q = ap[j]; q < ap[j + 1]; ++q)
                {
                    const std::size_t i = static_cast<std::size_t>(ai[q]);
                    r[i] -= ax[q] * b[j];
                    scale[i] += std::abs(ax[q]) * std::abs(b[j]);
                }
            double error = 0;
            for (std::size_t i = 0; i < size; ++i)
                if (r[i] != 0)
                    error = std::max(error, scale[i] > 0 ? std::abs(r[i]) / scale[i] : 1e300);
            if (!(error > 2.220446049250313e-16) || error > 0.5 * last || step == 3)
                return true;
            if (!solveOnce(r.data()))
                return false;
            for (std::size_t i = 0; i < size; ++i)
                b[i] += r[i];
            last = error;
        }
    }
    double factorEntries() const
    {
        if (!factor || !factor->nz)
            return -1;
        double sum = 0;
        for (int j = 0; j < n; ++j)
            sum += static_cast<const int*>(factor->nz)[j];
        return sum;
    }
};

#ifdef ENGINE_BENCH_UMFPACK
// UMFPACK of SuiteSparse, a factorisation that is none of the engine's: its symbolic analysis
// once (its own choice of strategy and ordering), a numeric factorisation with its own pivoting
// at every call, the solve into a second vector.
struct UmfpackSide
{
    int n = 0;
    const int* ap = nullptr;
    const int* ai = nullptr;
    const double* ax = nullptr;
    void* symbolic = nullptr;
    void* numeric = nullptr;
    double control[UMFPACK_CONTROL];
    double info[UMFPACK_INFO];
    double entries = -1;
    std::vector<double> x;

    UmfpackSide(int size, const int* columnStarts, const int* rowIndices)
        : n(size)
        , ap(columnStarts)
        , ai(rowIndices)
        , x(static_cast<std::size_t>(size))
    {
        umfpack_di_defaults(control);
    }
    UmfpackSide(const UmfpackSide&) = delete;
    UmfpackSide& operator=(const UmfpackSide&) = delete;
    ~UmfpackSide()
    {
        if (numeric)
            umfpack_di_free_numeric(&numeric);
        if (symbolic)
            umfpack_di_free_symbolic(&symbolic);
    }

    bool analyse(const double* values)
    {
        return umfpack_di_symbolic(n, n, ap, ai, values, &symbolic, control, info) == UMFPACK_OK;
    }
    bool factorise(double* values)
    {
        if (numeric)
            umfpack_di_free_numeric(&numeric);
        ax = values;
        const bool ok = umfpack_di_numeric(ap, ai, ax, symbolic, &numeric, control, info) == UMFPACK_OK;
        entries = ok ? info[UMFPACK_LNZ] + info[UMFPACK_UNZ] : -1;
        return ok;
    }
    bool solve(double* b)
    {
        if (umfpack_di_solve(UMFPACK_A, ap, ai, ax, x.data(), b, numeric, control, info) != UMFPACK_OK)
            return false;
        std::copy(x.begin(), x.end(), b);
        return true;
    }
    double factorEntries() const { return entries; }
};
#endif

// The Gauss-Newton iteration of the engine's solver, natively, with the linear solver Lin: its
// analysis once, then a factorisation and a solve per iteration. The parts of an iteration are
// timed as they run: evaluation and forming at their best, factorise + solve at the best of the
// iterations after the first (KLU's first carries its pivoting search).
template <typename Lin>
NativeResult nativeSolve(NativeEstimator& est, int exportBuses = 0)
{
    NativeResult res;
    res.ran = true;
    const auto start = Clock::now();
    res.x.assign(static_cast<std::size_t>(est.nv), 0.0);
    Lin lin(est.size, est.ap.data(), est.ai.data());
    double eval = 1e300, form = 1e300, factorSolve = 1e300;
    auto t = Clock::now();
    est.evaluate(res.x.data());
    eval = secondsSince(t);
    est.form();
    bool failed = !lin.analyse(est.ax.data());
    while (!failed && res.iterations < maxIterations)
    {
        t = Clock::now();
        est.form();
        form = std::min(form, secondsSince(t));
        if (exportBuses > 0)
            writeSystem(exportBuses, res.iterations, est.size, est.ap, est.ai, est.ax, est.rhs);
        t = Clock::now();
        if (!lin.factorise(est.ax.data()) || !lin.solve(est.rhs.data()))
        {
            failed = true;
            break;
        }
        if (res.iterations > 0)
            factorSolve = std::min(factorSolve, secondsSince(t));
        ++res.iterations;
        double precision = 0;
        for (int i = 0; i < est.nv; ++i)
        {
            res.x[static_cast<std::size_t>(i)] += est.rhs[static_cast<std::size_t>(i)];
            precision = std::max(precision, std::abs(est.rhs[static_cast<std::size_t>(i)]));
        }
        t = Clock::now();
        est.evaluate(res.x.data());
        eval = std::min(eval, secondsSince(t));
        if (precision < requiredEps && est.l1() < 10 * requiredEps)
        {
            res.ok = true;
            break;
        }
    }
    res.factorEntries = lin.factorEntries();
    res.seconds = secondsSince(start);
    if (res.ok)
    {
        res.eval = eval;
        res.form = form;
        res.factorSolve = factorSolve < 1e300 ? factorSolve : -1;
    }
    return res;
}

// ---- one size ------------------------------------------------------------------------------------

// The network estimated once with its zero injections as constraints and once without them.
struct Variant
{
    bool constrained = true;
    int constraints = 0;
    double textMiB = 0;
    double textSeconds = 0, loadSeconds = -1, compileSeconds = -1;
    double engineSolve = -1;
    int engineIterations = -1;
    int engineStatus = -1;
    double engineEval = -1, engineForm = -1, engineFactorSolve = -1;
    // The native Gauss-Newton with the best factorisation found (the constrained system: LDLᵀ on
    // the paired order; the unconstrained one: KLU, as the engine's layer), with KLU's general
    // analysis (the engine's former constrained factorisation; the unconstrained: the same run as
    // best), and with UMFPACK.
    NativeResult best, native, reference;
    // Largest differences over the angles, relative to the largest angle: engine against best,
    // engine against KLU, UMFPACK against best.
    double difference = -1, nativeDifference = -1, referenceDifference = -1;
    double truthError = -1;  // largest |best - truth|
    std::string note;
};

struct Row
{
    int n = 0;
    int measurements = 0;
    Variant variants[2];
};

const char* systemName(const Variant& v) { return v.constrained ? "constrained" : "unconstrained"; }

double largestDifference(const std::vector<double>& a, const double* b, int count)
{
    double d = 0, size = 0;
    for (int i = 0; i < count; ++i)
    {
        d = std::max(d, std::abs(a[static_cast<std::size_t>(i)] - b[i]));
        size = std::max(size, std::abs(a[static_cast<std::size_t>(i)]));
    }
    return size > 0 ? d / size : d;
}

Variant runVariant(const Network& net, bool constrained, int reps, bool former)
{
    Variant v;
    v.constrained = constrained;
    const int n = net.n;
    v.constraints = constrained ? int(net.zeroBuses.size()) : 0;

    NativeEstimator est(net, constrained);
    if (constrained)
    {
        v.best = nativeSolve<LdlSide>(est, kktDir ? n : 0);
        if (former)
            v.native = nativeSolve<KluSide>(est);
    }
    else
    {
        v.native = nativeSolve<KluSide>(est);
        v.best = v.native;
    }
    if (v.best.ok)
    {
        double d = 0;
        for (int i = 1; i < n; ++i)
            d = std::max(d, std::abs(v.best.x[static_cast<std::size_t>(i - 1)] -
                                     net.truth[static_cast<std::size_t>(i)]));
        v.truthError = d;
    }
#ifdef ENGINE_BENCH_UMFPACK
    v.reference = nativeSolve<UmfpackSide>(est);
    if (v.reference.ok && v.best.ok)
        v.referenceDifference = largestDifference(v.best.x, v.reference.x.data(), n - 1);
#endif

    auto start = Clock::now();
    const std::string text = makeModelText(net, constrained);
    v.textSeconds = secondsSince(start);
    v.textMiB = double(text.size()) / (1024.0 * 1024.0);

    bench::EngineModel engine(text);
    v.loadSeconds = engine.loadSeconds;
    if (!engine.loaded)
    {
        v.note = "the model text does not load";
        return v;
    }
    sc::ISolver<double>* solver = sc::createDblWLSSolver(&engine.log, maxIterations);
    solver->setPrecision(requiredEps);
    const bool compiled = engine.init(*solver);
    v.compileSeconds = engine.compileSeconds;
    auto* wls = dynamic_cast<sl::WLSSolver<double>*>(solver);
    if (!compiled || !wls || solver->getNumberVariables() != unsigned(n - 1))
    {
        v.note = "the engine does not compile the model";
        solver->release();
        return v;
    }

    start = Clock::now();
    v.engineStatus = int(solver->solve());
    v.engineSolve = secondsSince(start);
    const double* values = solver->getSymbolValuesPtr();
    // One pass: its iterations are all the iterations of the solve.
    v.engineIterations = int(solver->getIterationsNo());
    if (v.best.ok)
        v.difference = largestDifference(v.best.x, values, n - 1);
    if (kktDir && constrained)
    {
        std::string path(kktDir);
        path += "/estimate_";
        path += std::to_string(n);
        path += ".bin";
        std::FILE* f = std::fopen(path.c_str(), "wb");
        const int nv = n - 1;
        if (!f || !writeValues(f, &nv, 1) || !writeValues(f, values, static_cast<std::size_t>(nv)))
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
        if (f)
            std::fclose(f);
    }
    if (v.native.ok)
        v.nativeDifference = largestDifference(v.native.x, values, n - 1);

    // The parts of one engine iteration at the estimate, as the solver runs them: evaluations
    // through the evaluators, H and E filled and the system formed by the matrix layer, the
    // layer's factorisation and solve on a pattern it has seen.
    {
        sl::EvaluatorVect<double>& fx = wls->getFx();
        sl::EvaluatorSparseMatrix<double>& jac = wls->getJacobian();
        sl::EvaluatorVect<double>& ec = wls->getConstraints();
        sl::EvaluatorSparseMatrix<double>& ecJac = wls->getConstraintJacobian();
        const int nv = n - 1, m = int(net.measurements.size()), p = v.constraints;
        dense::Matrix<double> r(static_cast<std::size_t>(m), 1), e(static_cast<std::size_t>(std::max(p, 1)), 1);
        std::vector<double> J(jac.size()), EJ(ecJac.size());
        v.engineEval = bestOf(reps, [&] {
            fx.evaluate(r.data(), -1.0);
            jac.evaluate(J.data());
            if (p > 0)
            {
                ec.evaluate(e.data(), -1.0);
                ecJac.evaluate(EJ.data());
            }
        });
        sparse::IMatrix<int, double>* H = sparse::createDblMatrix(m, nv, int(jac.getNNZ()), 0);
        sparse::IMatrix<int, double>* E = p > 0 ? sparse::createDblMatrix(p, nv, int(ecJac.getNNZ()), 0) : nullptr;
        sparse::ISolver<double, int>* layer =
            sparse::createDblSolver(nv + p, int(double(jac.getNNZ()) * 1.5), 3, 2, 3, 0);
        auto fill = [&] {
            layer->clear();
            H->clearValues();
            std::size_t k = 0;
            for (const auto& entry : jac)
                H->put(entry.row, entry.col, &J[k++]);
            H->formWeightedSystem(wls->getWeights(), r, layer);
            if (E)
            {
                E->clearValues();
                k = 0;
                for (const auto& entry : ecJac)
                    E->put(entry.row, entry.col, &EJ[k++]);
                E->addConstraintBlock(nv, e, layer);
            }
        };
        v.engineForm = bestOf(reps, fill);
        // The first factorisation analyses the pattern; the timed ones find it again.
        fill();
        if (!layer->factoriseAndSolve())
            v.note = "the layer does not solve the system at the estimate";
        v.engineFactorSolve = bench::bestOfAfter(reps, fill, [&] { layer->factoriseAndSolve(); });
        layer->release();
        H->release();
        if (E)
            E->release();
    }
    solver->release();
    return v;
}

// Milliseconds with two decimals in these tables.
std::string ms(double seconds) { return bench::ms(seconds, 2); }

void printRows(const std::vector<Row>& rows)
{
    std::printf("\nState estimation: flows and injections b*sin(ai - aj), zero injections as constraints "
                "(constrained) or left out (unconstrained), eps = %g, flat start\n",
                requiredEps);
    std::printf("\nSizes and set-up (ms)\n");
    std::printf("%8s %-13s %8s %6s %8s | %9s %9s %9s\n", "buses", "system", "meas", "ECs", "text MiB", "text", "load",
                "compile");
    for (const Row& r : rows)
        for (const Variant& v : r.variants)
            std::printf("%8d %-13s %8d %6d %8.1f | %9s %9s %9s\n", r.n, systemName(v), r.measurements, v.constraints,
                        v.textMiB, ms(v.textSeconds).c_str(), ms(v.loadSeconds).c_str(), ms(v.compileSeconds).c_str());

    std::printf("\nSolve from the flat state (ms): engine against the native Gauss-Newton with the best factorisation "
                "(constrained: LDL' on the paired order; unconstrained: KLU), with KLU's general analysis (the "
                "engine's former constrained factorisation) and with UMFPACK; differences relative to the largest "
                "angle\n");
    std::printf("%8s %-13s | %9s %4s %6s | %9s %4s | %9s %4s | %9s %4s | %7s %7s | %9s %9s %9s %9s\n", "buses",
                "system", "engine", "it", "status", "best", "it", "KLU", "it", "UMFPACK", "it", "e/best", "e/UMF",
                "e-best", "e-KLU", "UMF-best", "|x-truth|");
    for (const Row& r : rows)
        for (const Variant& v : r.variants)
            std::printf("%8d %-13s | %9s %4d %6d | %9s %4d | %9s %4s | %9s %4s | %7s %7s | %9s %9s %9s %9s\n", r.n,
                        systemName(v), ms(v.engineSolve).c_str(), v.engineIterations, v.engineStatus,
                        ms(v.best.seconds).c_str(), v.best.iterations, ms(v.native.seconds).c_str(),
                        v.native.ran ? std::to_string(v.native.iterations).c_str() : "-",
                        ms(v.reference.seconds).c_str(),
                        v.reference.ran ? std::to_string(v.reference.iterations).c_str() : "-",
                        ratio(v.engineSolve, v.best.seconds).c_str(), ratio(v.engineSolve, v.reference.seconds).c_str(),
                        num(v.difference, "%.1e").c_str(), num(v.nativeDifference, "%.1e").c_str(),
                        num(v.referenceDifference, "%.1e").c_str(), num(v.truthError, "%.1e").c_str());
#ifndef ENGINE_BENCH_UMFPACK
    std::printf("(UMFPACK: not found at configure time)\n");
#endif

    std::printf("\nFactorise + solve at the estimate (ms; engine: its layer, best of the repetitions; native: the "
                "best iteration after the first), constrained against unconstrained, and the factors' entries (LDL': "
                "L; LU: L + U)\n");
    std::printf("%8s | %9s %9s %6s | %9s %9s %6s | %9s %6s | %9s %9s %6s | %10s %10s %10s %10s %10s\n", "buses",
                "eng c", "eng u", "c/u", "best c", "best u", "c/u", "KLU c", "c/u", "UMF c", "UMF u", "c/u", "L LDL c",
                "LU KLU u", "LU KLU c", "LU UMF c", "LU UMF u");
    for (const Row& r : rows)
    {
        const Variant& c = r.variants[0];
        const Variant& u = r.variants[1];
        std::printf("%8d | %9s %9s %6s | %9s %9s %6s | %9s %6s | %9s %9s %6s | %10s %10s %10s %10s %10s\n", r.n,
                    ms(c.engineFactorSolve).c_str(), ms(u.engineFactorSolve).c_str(),
                    ratio(c.engineFactorSolve, u.engineFactorSolve).c_str(), ms(c.best.factorSolve).c_str(),
                    ms(u.best.factorSolve).c_str(), ratio(c.best.factorSolve, u.best.factorSolve).c_str(),
                    ms(c.native.factorSolve).c_str(), ratio(c.native.factorSolve, u.best.factorSolve).c_str(),
                    ms(c.reference.factorSolve).c_str(), ms(u.reference.factorSolve).c_str(),
                    ratio(c.reference.factorSolve, u.reference.factorSolve).c_str(),
                    num(c.best.factorEntries, "%.0f").c_str(), num(u.best.factorEntries, "%.0f").c_str(),
                    num(c.native.factorEntries, "%.0f").c_str(), num(c.reference.factorEntries, "%.0f").c_str(),
                    num(u.reference.factorEntries, "%.0f").c_str());
        std::printf("%8s | engine constrained against best constrained: f+s %s, whole solve %s; against UMFPACK "
                    "constrained: f+s %s, whole solve %s\n",
                    "", ratio(c.engineFactorSolve, c.best.factorSolve).c_str(),
                    ratio(c.engineSolve, c.best.seconds).c_str(),
                    ratio(c.engineFactorSolve, c.reference.factorSolve).c_str(),
                    ratio(c.engineSolve, c.reference.seconds).c_str());
    }

    std::printf("\nOne iteration (ms): whole (solve / iterations), evaluation, forming the system, factorise + "
                "solve; engine / native with the best factorisation / ratio\n");
    std::printf("%8s %-13s | %8s %8s %6s | %8s %8s %6s | %8s %8s %6s | %8s %8s %6s\n", "buses", "system", "iter e",
                "iter n", "ratio", "eval e", "eval n", "ratio", "form e", "form n", "ratio", "f+s e", "f+s n", "ratio");
    for (const Row& r : rows)
        for (const Variant& v : r.variants)
        {
            const double ie = v.engineIterations > 0 ? v.engineSolve / v.engineIterations : -1;
            const double in = v.best.iterations > 0 ? v.best.seconds / v.best.iterations : -1;
            std::printf("%8d %-13s | %8s %8s %6s | %8s %8s %6s | %8s %8s %6s | %8s %8s %6s\n", r.n, systemName(v),
                        ms(ie).c_str(), ms(in).c_str(), ratio(ie, in).c_str(), ms(v.engineEval).c_str(),
                        ms(v.best.eval).c_str(), ratio(v.engineEval, v.best.eval).c_str(), ms(v.engineForm).c_str(),
                        ms(v.best.form).c_str(), ratio(v.engineForm, v.best.form).c_str(),
                        ms(v.engineFactorSolve).c_str(), ms(v.best.factorSolve).c_str(),
                        ratio(v.engineFactorSolve, v.best.factorSolve).c_str());
        }

    std::printf("\nPer bus (microseconds): growth with n shows as a rising column\n");
    std::printf("%8s %-13s | %7s %7s | %8s %8s %8s | %7s %7s %7s | %7s %7s %7s\n", "buses", "system", "load",
                "compile", "solve e", "solve n", "solve U", "eval e", "form e", "f+s e", "eval n", "form n", "f+s n");
    for (const Row& r : rows)
        for (const Variant& v : r.variants)
            std::printf("%8d %-13s | %7s %7s | %8s %8s %8s | %7s %7s %7s | %7s %7s %7s\n", r.n, systemName(v),
                        perUnit(v.loadSeconds, r.n).c_str(), perUnit(v.compileSeconds, r.n).c_str(),
                        perUnit(v.engineSolve, r.n).c_str(), perUnit(v.best.seconds, r.n).c_str(),
                        perUnit(v.reference.seconds, r.n).c_str(), perUnit(v.engineEval, r.n).c_str(),
                        perUnit(v.engineForm, r.n).c_str(), perUnit(v.engineFactorSolve, r.n).c_str(),
                        perUnit(v.best.eval, r.n).c_str(), perUnit(v.best.form, r.n).c_str(),
                        perUnit(v.best.factorSolve, r.n).c_str());

    for (const Row& r : rows)
        for (const Variant& v : r.variants)
        {
            if (!v.best.ok)
                std::printf("n = %d, %s: the native Gauss-Newton with the best factorisation did not converge\n", r.n,
                            systemName(v));
            if (v.native.ran && !v.native.ok)
                std::printf("n = %d, %s: the native Gauss-Newton with KLU did not converge\n", r.n, systemName(v));
            if (v.reference.ran && !v.reference.ok)
                std::printf("n = %d, %s: the native Gauss-Newton with UMFPACK did not converge\n", r.n, systemName(v));
            if (v.engineStatus != 0)
                std::printf("n = %d, %s: the engine's solve ended with status %d\n", r.n, systemName(v),
                            v.engineStatus);
            if (!v.note.empty())
                std::printf("n = %d, %s: %s\n", r.n, systemName(v), v.note.c_str());
        }
}
}  // namespace

int main(int argc, char** argv)
{
    std::vector<int> sizes;
    int reps = 3;
    bool former = false;
    const std::string usageText =
        "usage: StateEstimationBench [n ...] [--reps N] [--former] [--kkt DIR]\n"
        "  networks of n buses (" + std::to_string(2 * width) + " <= n <= 2000000; default 10000, 30000, 100000);\n"
        "  --reps: repetitions of the timed parts (default 3); --former: the constrained system with KLU's\n"
        "  general analysis at every size; --kkt DIR: the native systems and the engine's estimate into DIR\n";
    const char* const usage = usageText.c_str();
    if (bench::askedForHelp(argc, argv))
        return bench::showUsage(usage);
    for (int a = 1; a < argc; ++a)
    {
        int n = 0;
        if (bench::countOption(argc, argv, a, "--reps", reps, usage))
            continue;
        if (std::strcmp(argv[a], "--former") == 0)
            former = true;
        else if (std::strcmp(argv[a], "--kkt") == 0)
        {
            if (a + 1 == argc)
                return bench::rejectArgument(argv[a], usage, "takes a folder");
            kktDir = argv[++a];
        }
        else if (bench::readInteger(argv[a], 2 * width, 2000000, n))
            sizes.push_back(n);
        else
            return bench::rejectArgument(argv[a], usage);
    }
    if (sizes.empty())
        sizes = {10000, 30000, 100000};

    bench::prepareVocabulary();
    std::vector<Row> rows;
    bool allOk = true;
    for (const int n : sizes)
    {
        std::printf("n = %d buses ...\n", n);
        std::fflush(stdout);
        Row row;
        row.n = n;
        const Network net(n);
        row.measurements = int(net.measurements.size());
        row.variants[0] = runVariant(net, true, reps, former || n <= formerUpTo);
        row.variants[1] = runVariant(net, false, reps, true);
        // The estimates of one system are the same least-squares point.
        for (const Variant& v : row.variants)
            allOk = allOk && v.best.ok && v.engineStatus == 0 && v.difference >= 0 && v.difference < 1e-10 &&
                    v.note.empty() && (!v.native.ran || (v.native.ok && v.nativeDifference < 1e-10)) &&
                    (!v.reference.ran || (v.reference.ok && v.referenceDifference < 1e-10));
        rows.push_back(std::move(row));
    }
    printRows(rows);
    return allOk ? 0 : 1;
}

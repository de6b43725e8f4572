#pragma once
// What the table benchmarks share: timing, memory readings (resident sizes, page faults), the
// text formats of their tables, the engine's load and init of a model text, and KLU on one
// pattern for the native Newton runs.

#include "foundation/String.h"
#include "foundation/Variant.h"
#include "foundation/containers/SafeFullVector.h"
#include "modelapi/ConsoleLog.h"
#include "solver/frontend/Naming.h"
#include "solver/frontend/TokenizedModel.h"
#include "tests/solver/frontend/DefaultVocabulary.h"

#include <klu.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace bench
{
using Clock = std::chrono::steady_clock;

inline double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// What a measuring child process reported: the "key value" lines it wrote to its pipe, and
// from the kernel its wall time since `start`, its peak resident size (MiB) and minor faults.
struct ChildReport
{
    bool ok = false;
    std::map<std::string, double> values;
    double wall = -1;
    double peakMiB = -1;
    double minorFaults = -1;
};

// Reads the child's lines from readFd (closed here) until it ends, then waits for it.
inline ChildReport collectChild(pid_t pid, int readFd, Clock::time_point start)
{
    ChildReport report;
    if (std::FILE* in = fdopen(readFd, "r"))
    {
        char line[256];
        while (std::fgets(line, sizeof line, in))
        {
            char key[128];
            double value = 0;
            if (std::sscanf(line, "%127s %lf", key, &value) == 2)
                report.values[key] = value;
        }
        std::fclose(in);
    }
    else
        close(readFd);
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) == pid)
    {
        report.wall = secondsSince(start);
        report.peakMiB = double(usage.ru_maxrss) / 1024.0;
        report.minorFaults = double(usage.ru_minflt);
        report.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    return report;
}

// The shortest of reps runs of fn, in seconds.
template <typename Fn>
double bestOf(int reps, Fn&& fn)
{
    double best = 1e300;
    for (int r = 0; r < reps; ++r)
    {
        const auto start = Clock::now();
        fn();
        best = std::min(best, secondsSince(start));
    }
    return best;
}

// The shortest of reps runs of fn, each timed right after an untimed run of before (which sets
// the caches as the code under test finds them in its own loop), in seconds.
template <typename Before, typename Fn>
double bestOfAfter(int reps, Before&& before, Fn&& fn)
{
    double best = 1e300;
    for (int r = 0; r < reps; ++r)
    {
        before();
        const auto start = Clock::now();
        fn();
        best = std::min(best, secondsSince(start));
    }
    return best;
}

// ---- memory ---------------------------------------------------------------------------------------

// Resident memory now, in MiB (0 when /proc is not there).
inline double residentMiB()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    if (!(statm >> pages >> resident))
        return 0;
    return double(resident) * 4096.0 / (1024.0 * 1024.0);
}

// A line "Name:   value kB" of /proc/self/status, in MiB (0 when /proc is not there).
inline double statusMiB(const char* name)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::size_t len = std::strlen(name);
    while (std::getline(status, line))
        if (line.compare(0, len, name) == 0 && line.size() > len && line[len] == ':')
            return std::atof(line.c_str() + len + 1) / 1024.0;
    return 0;
}

// Sets the peak resident memory (VmHWM) back to the resident memory now.
inline void resetPeakMemory()
{
    if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w"))
    {
        std::fputs("5", f);
        std::fclose(f);
    }
}

// Minor page faults of this process so far (getrusage; 0 when it answers nothing). Each one is a
// page touched for the first time, so their growth tells the memory a phase sets up.
inline double minorFaults()
{
    rusage usage{};
    return getrusage(RUSAGE_SELF, &usage) == 0 ? double(usage.ru_minflt) : 0;
}

// ---- table cells: a negative figure is one not measured and prints as "-" --------------------------

// x in a printf format; with allowNegative a negative x prints too.
inline std::string num(double x, const char* format, bool allowNegative = false)
{
    char buf[32];
    if (x < 0 && !allowNegative)
        return "-";
    std::snprintf(buf, sizeof buf, format, x);
    return buf;
}

// Seconds as milliseconds with the given decimals.
inline std::string ms(double seconds, int decimals = 3)
{
    char buf[32];
    if (seconds < 0)
        return "-";
    std::snprintf(buf, sizeof buf, "%.*f", decimals, seconds * 1e3);
    return buf;
}

// a / b with two decimals ("-" when b is not positive).
inline std::string ratio(double a, double b)
{
    char buf[32];
    if (a < 0 || b <= 0)
        return "-";
    std::snprintf(buf, sizeof buf, "%.2f", a / b);
    return buf;
}

// Seconds as microseconds per unit (unknown, bus) of a size n, with the given decimals.
inline std::string perUnit(double seconds, int n, int decimals = 3)
{
    char buf[32];
    if (seconds < 0)
        return "-";
    std::snprintf(buf, sizeof buf, "%.*f", decimals, seconds * 1e6 / n);
    return buf;
}

// MiB as bytes per unit (equation, unknown) of a size n, without decimals.
inline std::string bytesPer(double mib, long long n)
{
    char buf[32];
    if (mib < 0 || n <= 0)
        return "-";
    std::snprintf(buf, sizeof buf, "%.0f", mib * 1024.0 * 1024.0 / double(n));
    return buf;
}

// ---- vectors --------------------------------------------------------------------------------------

inline double maxAbs(std::span<const double> v)
{
    double m = 0;
    for (const double x : v)
        m = std::max(m, std::abs(x));
    return m;
}

// The largest |a[k] - b[k]|; infinite when the sizes differ or both are empty.
inline double maxDiff(const std::vector<double>& a, const std::vector<double>& b)
{
    if (a.size() != b.size() || a.empty())
        return INFINITY;
    double m = 0;
    for (std::size_t k = 0; k < a.size(); ++k)
        m = std::max(m, std::fabs(a[k] - b[k]));
    return m;
}

// A point with every unknown nonzero and different, where the engine's residuals and entries are
// checked against the native ones.
inline std::vector<double> probePoint(int n)
{
    std::vector<double> u(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        u[static_cast<std::size_t>(i)] = 0.3 + 0.5 * std::sin(0.37 * i);
    return u;
}

// ---- the engine -----------------------------------------------------------------------------------

// The vocabulary as the model API prepares it; once per process, before the first load.
inline void prepareVocabulary() { sc::test::prepareDefaultVocabulary(); }

// A model text loaded through the front end (TokenizedModel::loadFromString), and a solver's init
// on it. The log and the names stay for the solver's life; the loaded model goes after the init.
struct EngineModel
{
    ConsoleLog log;
    cnt::SafeFullVector<td::Variant> header;
    sc::Naming naming;
    std::unique_ptr<sc::TokenizedModel> model;
    bool loaded = false;
    // The load alone (not the making of the model object).
    double loadSeconds = -1;
    double compileSeconds = -1;

    explicit EngineModel(const std::string& text)
        : model(std::make_unique<sc::TokenizedModel>(&log, header, nullptr, naming, 0))
    {
        // Compiled once by init, as through the model API.
        model->allowTokenRelease();
        const auto start = Clock::now();
        {
            const td::String source(text.c_str(), text.size());
            loaded = model->loadFromString(source);
        }
        loadSeconds = secondsSince(start);
    }

    // The load of a text the caller has in the engine's string already: no copy is made.
    explicit EngineModel(const td::String& source)
        : model(std::make_unique<sc::TokenizedModel>(&log, header, nullptr, naming, 0))
    {
        model->allowTokenRelease();
        const auto start = Clock::now();
        loaded = model->loadFromString(source);
        loadSeconds = secondsSince(start);
    }

    // solver.init on the loaded model, timed in compileSeconds.
    template <typename Solver>
    bool init(Solver& solver)
    {
        const auto start = Clock::now();
        const bool compiled = solver.init(&naming, model.get(), true);
        compileSeconds = secondsSince(start);
        model.reset();
        return compiled;
    }
};

// ---- the native Newton ------------------------------------------------------------------------------

// KLU on one pattern in compressed columns, with the pivot threshold of the engine's sparse layer
// (0.1). Every call is KLU's own, so that the native runs time nothing else.
struct Klu
{
    klu_common common;
    klu_symbolic* symbolic = nullptr;
    klu_numeric* numeric = nullptr;
    int n = 0;
    int* ap = nullptr;
    int* ai = nullptr;

    Klu(int size, const int* columnStarts, const int* rowIndices)
        : n(size), ap(const_cast<int*>(columnStarts)), ai(const_cast<int*>(rowIndices))
    {
        klu_defaults(&common);
        common.tol = 0.1;
    }
    Klu(const Klu&) = delete;
    Klu& operator=(const Klu&) = delete;
    ~Klu() { release(); }

    void release()
    {
        klu_free_numeric(&numeric, &common);
        klu_free_symbolic(&symbolic, &common);
    }

    // A new analysis (the factorisation of an earlier one goes with it).
    bool analyse()
    {
        release();
        symbolic = klu_analyze(n, ap, ai, &common);
        return symbolic != nullptr;
    }
    // A full factorisation on the analysis.
    bool factor(double* ax)
    {
        klu_free_numeric(&numeric, &common);
        numeric = klu_factor(ap, ai, ax, symbolic, &common);
        return numeric != nullptr;
    }
    // A factorisation on the pivot order of the last full one.
    bool refactor(double* ax) { return klu_refactor(ap, ai, ax, symbolic, numeric, &common) != 0; }
    // The full factorisation the first time, a refactorisation after.
    bool factorise(double* ax) { return numeric == nullptr ? factor(ax) : refactor(ax); }
    // b = A^-1 b, in place.
    bool solve(double* b) { return klu_solve(symbolic, numeric, n, 1, b, &common) != 0; }
};

// The engine's step rule, for the native Newton that follows it: from the third iteration on, once
// the residual falls by less than a factor 10 in an iteration, every later step is halved.
struct StepRule
{
    bool on = false;
    double factor = 1.0;
    double previous = 1e300;

    // After an iteration, with the iterations so far and the largest |residual| now.
    void update(int iterations, double precision)
    {
        if (!on)
            return;
        if (iterations >= 3 && precision > 0 && previous / precision < 10.0)
            factor = 0.5;
        previous = precision;
    }
};
} // namespace bench

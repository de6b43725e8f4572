// One equation that reads every variable of the model: exp of their sum, the square of their sum
// and their product, each with N variables (the other N - 1 equations fix one variable each).
// Every run is a fresh process (fork), so that its peak resident size (the kernel's, wait4) is its
// own: the load of the text, the compile (the Newton solver's init), one F and one J evaluation
// (best of --reps), and, with --copies, the same compile with every Jacobian entry carrying its
// own copies of the shared subtrees (the factors off).
//
//   DenseEquationBench [N ...] [--reps R] [--copies] [--limits]
//
// Without sizes: N = 100, 1000, 10000. --limits searches, per form, the largest N that compiles
// (a bisection between the last size that compiles and the first that does not, within 2 %).

#include "BenchSupport.h"
#include "Usage.h"
#include "sc/ISolver.h"
#include "solver/program/EvaluatorSparseMatrix.h"
#include "solver/program/EvaluatorVect.h"
#include "solver/solvers/NRSolver.h"
#include "tests/support/NumberedName.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace
{
using bench::bestOf;
using bench::Clock;
using bench::secondsSince;

// Benchmarks how the Newton solver compiles and evaluates one equation that reads all N variables,
// in three forms, with each measurement taken in its own forked process. modelText builds the
// model text, measure runs in the child and writes "key value" lines to a pipe, and runChild
// forks, then gathers those lines, the wall time and the peak resident size into a Run. printRow
// prints a Run, with ratios against the previous size of the same form. main runs every form at
// each size, optionally again with factor sharing off, and with --limits doubles N until a compile
// fails, then bisects. The exit status is 1 only when an exp(sum) or (sum)^2 run fails.
enum class Form
{
    ExpOfSum,
    SquaredSum,
    Product
};
// Indexed by int(Form), so the order must match the enum's.
const char* const formNames[] = {"exp(sum)", "(sum)^2", "product"};

std::string modelText(Form form, int n)
{
    // Every variable starts at 1.
    std::string text = "Header:\nend\nModel [type=NL, domain=real]:\nVars:\n";
    for (int i = 0; i < n; ++i)
        text += testsupport::numbered("v", i) + " = 1\n";
    std::string joined;
    // Product terms are joined without spaces and sum terms with " + ". The first name gets no
    // operator, so for n = 3 the text is three names with two operators.
    const char* op = form == Form::Product ? "*" : " + ";
    for (int i = 0; i < n; ++i)
        joined += (i ? op : "") + testsupport::numbered("v", i);
    text += "NLEs:\n";
    switch (form)
    {
        case Form::ExpOfSum:
            // Dividing by n keeps the exponent near 1. With every variable at 1 the left side is e
            // ≈ 2.718, so the target 3 is not already met.
            text += "exp((" + joined + ")/" + std::to_string(n) + ") = 3\n";
            break;
        case Form::SquaredSum:
            // With every variable at 1 the square is n², and the target is 10 % above it, e.g.
            // 11000 for n = 100.
            text += "(" + joined + ")^2 = " + std::to_string(double(n) * n * 1.1) + "\n";
            break;
        case Form::Product:
            text += joined + " = 2\n";
            break;
    }
    // Starts at 1, so v0 appears only in the dense equation and is the one unknown those N - 1
    // equations leave free.
    for (int i = 1; i < n; ++i)
        text += testsupport::numbered("v", i) + " = 1\n";
    return text + "end\n";
}

// The child's work: writes "key value" lines to out.
int measure(Form form, int n, int reps, bool share, std::FILE* out)
{
    const std::string text = modelText(form, n);
    bench::EngineModel engine(text);
    // Written before the check, so the parent gets the load time even when loading fails.
    std::fprintf(out, "load %.9g\n", engine.loadSeconds);
    if (!engine.loaded)
        return 1;
    sc::ISolver<double>* solver = sc::createDblNRSolver(&engine.log, 20);
    // The factor-sharing switch and the evaluator accessors belong to NRSolver. If the created
    // solver is of another type, the child fails.
    auto* nr = dynamic_cast<sl::NRSolver<double>*>(solver);
    if (!nr)
        return 1;
    // Must come before init, which does the compile that the switch affects.
    nr->setFactorSharing(share);
    const bool compiled = engine.init(*solver);
    std::fprintf(out, "compile %.9g\n", engine.compileSeconds);
    if (!compiled)
    {
        solver->release();
        return 1;
    }
    // These evaluators come from the compiled solver, so they are read only after a successful
    // init.
    sl::EvaluatorVect<double>& fx = nr->getFx();
    sl::EvaluatorSparseMatrix<double>& jac = nr->getJacobian();
    double* x = solver->getVariablesPtr();
    // Gives each variable a distinct value near 1, e.g. v100 = 1.01.
    for (int i = 0; i < n; ++i)
        x[i] = 1.0 + 1e-4 * i;
    std::vector<double> F(fx.size()), J(jac.size());
    std::fprintf(out, "F %.9g\n", bestOf(reps, [&] { fx.evaluate(F.data(), 1.0); }));
    std::fprintf(out, "J %.9g\n", bestOf(reps, [&] { jac.evaluate(J.data()); }));
    // With sharing off the Jacobian compiles without the factors, so this count separates the two
    // modes.
    std::fprintf(out, "factors %u\n", jac.getNoOfFactorSlots());
    std::fprintf(out, "nnz %zu\n", jac.size());
    solver->release();
    return 0;
}

// Holds the child's values plus "wall" and "peak". get returns -1 for any key the child never
// wrote, e.g. "F" after a failed compile.
struct Run
{
    bool ok = false;
    std::map<std::string, double> v;
    double get(const char* key) const
    {
        const auto it = v.find(key);
        return it == v.end() ? -1 : it->second;
    }
};

Run runChild(Form form, int n, int reps, bool share)
{
    Run run;
    int fds[2];
    // If the pipe fails, the Run stays at ok = false.
    if (pipe(fds) != 0)
        return run;
    // Flushed so that output still buffered in the parent is not duplicated into the child's copy
    // of the buffers.
    std::fflush(stdout);
    std::fflush(stderr);
    // Taken before fork, so the wall time includes the fork.
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0)
    {
        close(fds[0]);
        std::FILE* out = fdopen(fds[1], "w");
        const int rc = out ? measure(form, n, reps, share, out) : 1;
        if (out)
            std::fclose(out);
        // _exit skips the atexit handlers and static destructors that the child inherited from the
        // parent.
        _exit(rc);
    }
    // Closed on both paths, so the parent's reads can reach end of file once the child closes its
    // copy.
    close(fds[1]);
    if (pid < 0)
    {
        close(fds[0]);
        return run;
    }
    // Per the header, the peak comes from wait4's accounting of this child alone.
    const bench::ChildReport child = bench::collectChild(pid, fds[0], start);
    run.v = child.values;
    run.v["wall"] = child.wall;
    run.v["peak"] = child.peakMiB;
    run.ok = child.ok;
    return run;
}

void printRow(Form form, int n, const char* mode, const Run& r, const Run* base)
{
    using bench::ms;
    using bench::num;
    using bench::ratio;
    std::printf("%-9s %7d %-7s | %9s %10s %9s %9s %8s %8s | %s\n", formNames[int(form)], n, mode,
                ms(r.get("load")).c_str(), ms(r.get("compile")).c_str(), ms(r.get("F"), 4).c_str(),
                ms(r.get("J"), 4).c_str(), num(r.get("peak"), "%.1f").c_str(), num(r.get("factors"), "%.0f").c_str(),
                r.ok ? "" : "does not compile");
    // A ratio row is printed only when there is a previous size and both runs succeeded.
    if (base && r.ok && base->ok)
        std::printf("%-9s %7s %-7s | %9s %10s %9s %9s %8s\n", "", "ratio", "",
                    ratio(r.get("load"), base->get("load")).c_str(),
                    ratio(r.get("compile"), base->get("compile")).c_str(), ratio(r.get("F"), base->get("F")).c_str(),
                    ratio(r.get("J"), base->get("J")).c_str(), ratio(r.get("peak"), base->get("peak")).c_str());
}

// The largest N that compiles, between a size that does and one that does not.
int largestThatCompiles(Form form, int good, int bad)
{
    // Stops once the gap is within 2 % of good, or at 1. E.g. good = 16000, bad = 32000 stops when
    // bad - good ≤ 320.
    while (bad - good > std::max(1, good / 50))
    {
        const int mid = good + (bad - good) / 2;
        // One repetition is enough because only whether the compile succeeds matters here.
        if (runChild(form, mid, 1, true).ok)
            good = mid;
        else
            bad = mid;
    }
    return good;
}
} // namespace

int main(int argc, char** argv)
{
    std::vector<int> sizes;
    int reps = 5;
    bool copies = false;
    bool limits = false;
    const char* const usage = "usage: DenseEquationBench [N ...] [--reps R] [--copies] [--limits]\n"
                              "  one dense equation over N variables (2 <= N <= 1000000; default 100, 1000, 10000);\n"
                              "  --reps: evaluation repetitions (default 5); --copies: also compiled with every\n"
                              "  Jacobian entry holding its own copies of the shared subtrees; --limits: the largest N\n"
                              "  that compiles, per form\n";
    if (bench::askedForHelp(argc, argv))
        return bench::showUsage(usage);
    for (int a = 1; a < argc; ++a)
    {
        int n = 0;
        if (bench::countOption(argc, argv, a, "--reps", reps, usage))
            continue;
        if (std::strcmp(argv[a], "--copies") == 0)
            copies = true;
        else if (std::strcmp(argv[a], "--limits") == 0)
            limits = true;
        else if (bench::readInteger(argv[a], 2, 1000000, n))
            sizes.push_back(n);
        else
            return bench::rejectArgument(argv[a], usage);
    }
    if (sizes.empty())
        sizes = {100, 1000, 10000};
    bench::prepareVocabulary();

    std::printf("One equation over N variables (exp of the sum / N, the squared sum, the product) and N - 1 that fix "
                "one variable each.\nload, compile in ms; F, J in ms per evaluation (best of %d); peak: the process's "
                "peak resident size, MiB; factors: the Jacobian's factor slots.\nratio: against the size before.\n\n",
                reps);
    std::printf("%-9s %7s %-7s | %9s %10s %9s %9s %8s %8s |\n", "form", "N", "mode", "load", "compile", "F", "J",
                "peak", "factors");
    bool allOk = true;
    for (const Form form : {Form::ExpOfSum, Form::SquaredSum, Form::Product})
    {
        // Reset for each form, so ratios compare sizes within the same form.
        Run previous;
        for (std::size_t k = 0; k < sizes.size(); ++k)
        {
            const Run r = runChild(form, sizes[k], reps, true);
            printRow(form, sizes[k], "shared", r, k > 0 ? &previous : nullptr);
            if (copies)
                printRow(form, sizes[k], "copies", runChild(form, sizes[k], reps, false), nullptr);
            // A failed product run does not fail the exit status.
            allOk = allOk && (r.ok || form == Form::Product);
            previous = r;
        }
    }
    if (limits)
    {
        std::printf("\nLargest N that compiles (within 2 %%):\n");
        for (const Form form : {Form::ExpOfSum, Form::SquaredSum, Form::Product})
        {
            // If 1000 already fails, the bisection runs between 2 and 1000.
            int good = 2;
            int bad = 0;
            // Tries 1000, 2000, and so on up to 64000. If all of them compile, the result is
            // reported as "more than 64000".
            for (int n = 1000; n <= 64000; n *= 2)
            {
                if (!runChild(form, n, 1, true).ok)
                {
                    bad = n;
                    break;
                }
                good = n;
            }
            if (bad == 0)
                std::printf("%-9s more than %d\n", formNames[int(form)], good);
            else
                std::printf("%-9s %d\n", formNames[int(form)], largestThatCompiles(form, good, bad));
        }
    }
    return allOk ? 0 : 1;
}

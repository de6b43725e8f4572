// The evaluation machine against natively compiled code on residual-like statements.
//
// A model text of 100 000 equations over 1000 variables and 100 parameters is generated, each
// equation one of eight shapes that residuals of network and process models take (products of
// parameters and variables, trigonometric couplings, quotients, powers, exponentials, roots,
// logarithms) with random symbols and constants. The text is loaded by the front end, every
// equation converted by the expression parser, built into a tree and compiled into an
// evaluator program, as the model compiler does (outside the timing). The same equations are
// also compiled natively: a switch over the shape whose cases the compiler inlines, reading the
// same symbols and constants.
//
//   MachineResiduals/<scalar>   every evaluator on one machine, each value into a residual array
//                               (what a solver's residual loop does per iteration)
//   FlatResiduals/<scalar>      the same evaluators as one residual list: their flat program,
//                               as the solvers run it
//   NativeResiduals/<scalar>    the same equations, natively compiled
//   MachineDispatch             a long program of additions: the cost of one instruction
//
// The ratio of the first two is the interpretation overhead per solver iteration.

#include "tests/solver/frontend/DefaultVocabulary.h"
#include "foundation/Variant.h"
#include "modelapi/ConsoleLog.h"
#include "foundation/containers/SafeFullVector.h"
#include "solver/program/CU.h"
#include "solver/expr/ExpressionTree.h"
#include "solver/program/FnLimits.h"
#include "solver/expr/RPNParser.h"
#include "solver/frontend/Naming.h"
#include "solver/frontend/SCLib.h"
#include "solver/frontend/TokenizedModel.h"
#include "solver/program/Evaluator.h"
#include "solver/program/EvaluatorVect.h"
#include "solver/program/SolverData.h"
#include "solver/solvers/Solver.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace
{
constexpr unsigned nStatements = 100000;
constexpr unsigned nVars = 1000;
constexpr unsigned nParams = 100;

// The vocabulary as the model API prepares it, once per process.
void prepareVocabulary()
{
    sc::test::prepareDefaultVocabulary();
}

struct Statement
{
    unsigned shape;
    std::uint32_t x[3];
    std::uint32_t p[2];
    double c;
};

std::string number(double v)
{
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

// Builds a text from pieces (appending only).
template <typename... Parts>
std::string cat(const Parts&... parts)
{
    std::string out;
    (out.append(parts), ...);
    return out;
}

std::string name(char prefix, std::uint32_t index)
{
    std::string out(1, prefix);
    out.append(std::to_string(index));
    return out;
}

std::string text(const Statement& s)
{
    const std::string x0 = name('x', s.x[0]), x1 = name('x', s.x[1]), x2 = name('x', s.x[2]);
    const std::string p0 = name('p', s.p[0]), p1 = name('p', s.p[1]);
    const std::string c = number(s.c);
    switch (s.shape)
    {
        case 0:
            return cat(p0, "*", x0, " - ", p1, "*", x1, " + ", c, " = 0");
        case 1:
            return cat(x0, "*", x1, " - ", c, "*sin(", x2, ") = 0");
        case 2:
            return cat("(", x0, " - ", x1, ")/(", p0, " + ", x2, "*", x2, ") = 0");
        case 3:
            return cat("exp(-", c, "*", x0, ") - ", x1, "*", p0, " = 0");
        case 4:
            return cat(x0, "^2 + ", x1, "^2 - ", p0, "^2 = 0");
        case 5:
            return cat("sqrt(", x0, "*", x0, " + ", c, ") - ", x1, " = 0");
        case 6:
            return cat(x0, "*cos(", x1, ") + ", x2, "*sin(", x1, ") - ", p0, " = 0");
        default:
            return cat("ln(", x0, " + ", c, ")*", p0, " - ", x1, "/", x2, " = 0");
    }
}

// The same equations compiled natively.
template <typename T>
T native(const Statement& s, const T* xv, const T* pv)
{
    const T c(s.c);
    switch (s.shape)
    {
        case 0:
            return pv[s.p[0]] * xv[s.x[0]] - pv[s.p[1]] * xv[s.x[1]] + c;
        case 1:
            return xv[s.x[0]] * xv[s.x[1]] - c * std::sin(xv[s.x[2]]);
        case 2:
            return (xv[s.x[0]] - xv[s.x[1]]) / (pv[s.p[0]] + xv[s.x[2]] * xv[s.x[2]]);
        case 3:
            return std::exp(-c * xv[s.x[0]]) - xv[s.x[1]] * pv[s.p[0]];
        case 4:
            return std::pow(xv[s.x[0]], T(2.0)) + std::pow(xv[s.x[1]], T(2.0)) - std::pow(pv[s.p[0]], T(2.0));
        case 5:
            return std::sqrt(xv[s.x[0]] * xv[s.x[0]] + c) - xv[s.x[1]];
        case 6:
            return xv[s.x[0]] * std::cos(xv[s.x[1]]) + xv[s.x[2]] * std::sin(xv[s.x[1]]) - pv[s.p[0]];
        default:
            return std::log(xv[s.x[0]] + c) * pv[s.p[0]] - xv[s.x[1]] / xv[s.x[2]];
    }
}

// One load: the model text through the front end, the parser, the tree builder and the
// post-fix compiler into the solver's evaluators.
template <typename T>
struct Load
{
    using Tree = sl::ExpressionTree<T>;

    std::vector<Statement> statements;
    cnt::SafeFullVector<td::Variant> header;
    sc::Naming naming;
    ConsoleLog log;
    sc::TokenizedModel model {&log, header, nullptr, naming, 0};
    sl::Solver<T> solver {&log};
    sl::SolverData<T> data;
    sl::RPNParser<T> parser {&solver.getStringPool(), &solver.getInitialValues()};
    typename Tree::NodePool nodes;
    typename Tree::FnStackPool bracketEntries;
    std::vector<sl::Evaluator<T>*> evaluators;
    const char* error = nullptr;

    Load()
    {
        prepareVocabulary();
        std::mt19937 gen(12345);
        std::uniform_int_distribution<std::uint32_t> var(0, nVars - 1);
        std::uniform_int_distribution<std::uint32_t> par(0, nParams - 1);
        std::uniform_real_distribution<double> val(0.5, 2.0);
        std::uniform_int_distribution<unsigned> shape(0, 7);

        std::string src = sl::isComplex<T> ? "Header:\nend\nModel [type=NL, domain=cmplx]:\nVars:\n"
                                            : "Header:\nend\nModel [type=NL, domain=real]:\nVars:\n";
        for (unsigned k = 0; k < nVars; ++k)
            src.append(name('x', k)).append("\n");
        src += "Params:\n";
        for (unsigned k = 0; k < nParams; ++k)
            src.append(name('p', k)).append("\n");
        src += "NLEs:\n";
        statements.resize(nStatements);
        for (Statement& s : statements)
        {
            s.shape = shape(gen);
            for (auto& i : s.x)
                i = var(gen);
            for (auto& i : s.p)
                i = par(gen);
            s.c = val(gen);
            src.append(text(s)).append("\n");
        }
        src += "end\n";
        if (!model.loadFromString(td::String(src.c_str(), src.size())))
        {
            error = "the model text does not load";
            return;
        }

        solver.linkSolverData(data);
        parser.setSolverData(&data);
        parser.initSolverData(&data);
        data.pMemMgrETN = &nodes;
        data.pMemMgrFnStack = &bracketEntries;
        for (unsigned k = 0; k < nVars; ++k)
            parser.findOrAddSymbol(name('x', k).c_str());
        parser.setAppendSymbols(true);
        for (unsigned k = 0; k < nParams; ++k)
            parser.findOrAddSymbol(name('p', k).c_str());
        parser.setNumberOfParameters(int(nParams));
        // The model declares no conjugate variables: each variable takes one index.
        parser.setConjugateMode(false);
        solver.allocInitialValues(nVars, nParams);
        T* v = solver.getSymbolValuesPtr();
        for (unsigned k = 0; k < nVars + nParams; ++k)
        {
            if constexpr (sl::isComplex<T>)
                v[k] = T(val(gen), val(gen) - 1.25);
            else
                v[k] = val(gen);
        }

        evaluators.reserve(nStatements);
        for (auto it = model.getIterator(sc::Group::NLEs, sc::ModelLevel::MainModel); it.isValid(); ++it)
        {
            parser.clearTokenList();
            sc::ExpressionType type = sc::ExpressionType::NA;
            Tree tree(&data, &solver.getFnLimits(), parser.getNumberOfVariables(), false);
            sl::Evaluator<T>* e = data.pMemMgrEvaluators->getEntries(1);
            if (!parser.createTokenList(model.getExpressionTokens(), it, 0, type, 1000) ||
                !tree.makeExpressionTree(&parser.getTokenList(), type) || !tree.createPostFix(e))
            {
                error = "an equation does not compile";
                return;
            }
            evaluators.push_back(e);
        }
        if (evaluators.size() != nStatements)
            error = "the load has another number of equations";
    }
};

template <typename T>
Load<T>& load()
{
    static Load<T> l;
    return l;
}

template <typename T>
void MachineResiduals(benchmark::State& state)
{
    Load<T>& l = load<T>();
    if (l.error)
    {
        state.SkipWithError(l.error);
        return;
    }
    std::vector<T> residuals(nStatements);
    sl::CU<T> cu(&l.solver);
    for (auto _ : state)
    {
        for (unsigned i = 0; i < nStatements; ++i)
            residuals[i] = l.evaluators[i]->evaluate(cu);
        benchmark::DoNotOptimize(residuals.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * nStatements);

    // The compiled equations give the native values.
    const T* xv = l.solver.getSymbolValuesPtr();
    for (unsigned i = 0; i < nStatements; ++i)
    {
        const T want = native(l.statements[i], xv, xv + nVars);
        if (!(std::abs(residuals[i] - want) <= 1e-12 * (1 + std::abs(want))))
        {
            state.SkipWithError("machine and native values differ");
            break;
        }
    }
}

template <typename T>
void FlatResiduals(benchmark::State& state)
{
    Load<T>& l = load<T>();
    if (l.error)
    {
        state.SkipWithError(l.error);
        return;
    }
    sl::EvaluatorVect<T> list(static_cast<int>(nStatements));
    for (sl::Evaluator<T>* e : l.evaluators)
        list.addEvaluator(e);
    list.setSolver(&l.solver);
    std::vector<T> residuals(nStatements);
    for (auto _ : state)
    {
        list.evaluate(residuals.data(), T(1.0));
        benchmark::DoNotOptimize(residuals.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * nStatements);

    // The same values as the evaluators give one by one.
    sl::CU<T> cu(&l.solver);
    for (unsigned i = 0; i < nStatements; ++i)
    {
        const T want = l.evaluators[i]->evaluate(cu);
        if (!(residuals[i] == want) && !(std::isnan(std::real(want)) || std::isnan(std::imag(want))))
        {
            state.SkipWithError("flat and machine values differ");
            break;
        }
    }
}

template <typename T>
void NativeResiduals(benchmark::State& state)
{
    Load<T>& l = load<T>();
    std::vector<T> residuals(nStatements);
    const T* xv = l.solver.getSymbolValuesPtr();
    const T* pv = xv + nVars;
    for (auto _ : state)
    {
        for (unsigned i = 0; i < nStatements; ++i)
            residuals[i] = native(l.statements[i], xv, pv);
        benchmark::DoNotOptimize(residuals.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * nStatements);
}

void MachineDispatch(benchmark::State& state)
{
    using M = sl::CU<double>;
    // 1 + 1 + ...: push, then push and add in turn, so the depth stays at 2.
    std::vector<M::Instruction> program {&M::PushF};
    std::vector<double> constants {1.0};
    for (int i = 0; i < 1000; ++i)
    {
        program.push_back(&M::PushF);
        program.push_back(&M::Plus);
        constants.push_back(1.0);
    }
    M cu(nullptr, nullptr, nullptr);
    for (auto _ : state)
    {
        double v = cu.evaluate(program.data(), std::uint32_t(program.size()), constants.data(), nullptr, nullptr);
        benchmark::DoNotOptimize(v);
    }
    state.SetItemsProcessed(state.iterations() * program.size());
}
} // namespace

BENCHMARK_TEMPLATE(MachineResiduals, double)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(FlatResiduals, double)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(NativeResiduals, double)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(MachineResiduals, std::complex<double>)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(FlatResiduals, std::complex<double>)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(NativeResiduals, std::complex<double>)->Unit(benchmark::kMillisecond);
BENCHMARK(MachineDispatch);

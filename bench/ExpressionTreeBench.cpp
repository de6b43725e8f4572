// Building and compiling expression trees: one load's worth of residual-like statements is
// turned into token lists (outside the timing), then every statement is built into a tree and
// compiled into an evaluator program, as the model compiler does. The cost must grow linearly
// with the number of statements; the benchmark reports the fitted complexity.

#include "foundation/containers/ListManager.h"
#include "foundation/containers/ListSL.h"
#include "solver/expr/ExpressionTree.h"
#include "solver/program/FnLimits.h"
#include "solver/program/Evaluator.h"
#include "solver/program/SolverData.h"
#include "solver/solvers/Solver.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace
{
using T = double;
using Tok = sl::Token<T>;
using Tree = sl::ExpressionTree<T>;
using List = cnt::ListSL<Tok, true>;

// Builds, per benchmark size, token lists shaped like a parsed residual statement, then times
// turning each list into an expression tree and compiling it into an evaluator. Load owns the
// solver, its data and every pool, and wires the pools into the data before any list is made, so
// trees and token lists draw from them. Each timed pass creates a fresh Load and tree deque while
// paused, so only tree building and post-fix compilation are measured. Every statement has the
// same 25 tokens; only its symbol indices change.
constexpr unsigned nVars = 1000;
constexpr unsigned nParams = 100;

struct Load
{
    sl::Solver<T> solver {nullptr};
    sl::SolverData<T> data;
    Tree::NodePool nodes;
    Tree::TokenPool tokens;
    Tree::NodeStackPool stackEntries;
    Tree::FnStackPool bracketEntries;
    mem::ListManager<List, 65536> listNodes;
    sl::FnLimits<T> limits {&solver};
    std::vector<List> lists;

    explicit Load(unsigned nStatements)
    {
        solver.allocInitialValues(nVars, nParams);
        solver.linkSolverData(data);
        data.pMemMgrETN = &nodes;
        data.pMemMgrToken = &tokens;
        data.pMemMgrNodeStack = &stackEntries;
        // The node-stack and ETN-stack managers are both given the one stackEntries pool.
        data.pMemMgrStackETN = &stackEntries;
        data.pMemMgrFnStack = &bracketEntries;
        data.pFnLimits = &limits;
        lists.resize(nStatements);
        for (unsigned k = 0; k < nStatements; ++k)
            makeStatement(lists[k], k);
    }

    void add(List& list, std::uint8_t type, T value = 0, std::uint32_t index = 0)
    {
        Tok t;
        t.type = static_cast<Tok::Type>(type);
        t.value = value;
        t.index = index;
        listNodes.push_back(list, t);
    }

    // x[a] - (x[b] * p[c] + sin(x[d]) / 2) * x[e] - max(x[a], p[c] ^ 2), as the parser writes
    // an equation "x[a] = ...".
    void makeStatement(List& list, unsigned k)
    {
        // Variables take indices 0 to nVars-1 and parameters follow from nVars; e.g. k = 5 gives a
        // = 5, b = 36, d = 70, e = 158 and c = 1005.
        const std::uint32_t a = k % nVars, b = (k * 7 + 1) % nVars, d = (k * 13 + 5) % nVars, e = (k * 31 + 3) % nVars;
        const std::uint32_t c = nVars + k % nParams;
        add(list, Tok::Symbol, 0, a);
        add(list, Tok::Sub);
        add(list, Tok::OPEN_PARENTHESIS);
        add(list, Tok::Symbol, 0, b);
        add(list, Tok::Mult);
        add(list, Tok::Symbol, 0, c);
        add(list, Tok::Add);
        // A function token carries its function code in the index field, with value 0.
        add(list, Tok::Function, 0, Tok::FnSin);
        add(list, Tok::OPEN_PARENTHESIS);
        add(list, Tok::Symbol, 0, d);
        add(list, Tok::CLOSE_PARENTHESIS);
        add(list, Tok::Div);
        // A constant token carries its number in the value field.
        add(list, Tok::IntConst, 2);
        add(list, Tok::CLOSE_PARENTHESIS);
        add(list, Tok::Mult);
        add(list, Tok::Symbol, 0, e);
        add(list, Tok::Sub);
        add(list, Tok::Function, 0, Tok::FnMax);
        add(list, Tok::OPEN_PARENTHESIS);
        add(list, Tok::Symbol, 0, a);
        add(list, Tok::Comma);
        add(list, Tok::Symbol, 0, c);
        add(list, Tok::Pow);
        add(list, Tok::IntConst, 2);
        add(list, Tok::CLOSE_PARENTHESIS);
    }
};

void BM_BuildAndCompileStatements(benchmark::State& state)
{
    const unsigned n = static_cast<unsigned>(state.range(0));
    for (auto _ : state)
    {
        state.PauseTiming();
        auto load = std::make_unique<Load>(n);
        // emplace_back on a deque leaves earlier trees in place, so every tree built in this pass
        // stays alive and unmoved until the paused clear.
        std::deque<Tree> trees;
        state.ResumeTiming();
        for (unsigned k = 0; k < n; ++k)
        {
            // The tree is told of nVars variables; the parameter indices in the lists lie above
            // that range.
            Tree& tree = trees.emplace_back(&load->data, &load->limits, int(nVars), false);
            if (!tree.makeExpressionTree(&load->lists[k], sc::ExpressionType::Ordinary))
            {
                state.SkipWithError("statement does not build");
                return;
            }
            // One evaluator is taken per statement from the evaluator pool held by the solver
            // data.
            sl::Evaluator<T>* e = load->data.pMemMgrEvaluators->getEntries(1);
            if (!tree.createPostFix(e))
            {
                state.SkipWithError("statement does not compile");
                return;
            }
            benchmark::DoNotOptimize(e);
        }
        // Trees are cleared before the Load whose data and pools they were built with, both
        // outside the timing.
        state.PauseTiming();
        trees.clear();
        load.reset();
        state.ResumeTiming();
    }
    // N is the statement count, so the oN fit gives the cost per statement.
    state.SetComplexityN(state.range(0));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BuildAndCompileStatements)
    ->RangeMultiplier(2)
    ->Range(12500, 200000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
} // namespace

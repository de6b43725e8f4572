#pragma once
// Test support for the model compiler: one model text loaded by the front end and compiled
// into a plain solver the way a solver's model reader does it, with the tools to read back
// names, values, symbol information, residuals and Jacobian entries.

#include "solver/compiler/RPNDerivParser.h"

#include "sc/SymbolInfo.h"
#include "solver/program/CU.h"
#include "solver/frontend/LoadedText.h"
#include "solver/program/EvaluatorSparseMatrix.h"
#include "solver/program/EvaluatorVect.h"
#include "solver/program/SolverData.h"
#include "solver/solvers/Solver.h"
#include "support/RecordingLog.h"

#include <gtest/gtest.h>

#include <complex>
#include <string>
#include <tuple>
#include <vector>

namespace compilertest
{
using testsupport::RecordingLog;

template <typename T, typename TSolver = sl::Solver<T>>
struct CompileRig : sc::test::LoadedText
{
    RecordingLog log;
    TSolver solver{&log};
    sl::RPNDerivParser<T> compiler{&solver.getStringPool(), &solver.getInitialValues()};
    sl::SolverData<T> data{};
    sl::EvaluatorSparseMatrix<T> jacobian;

    // Loads "Header: end" and the model body.
    bool load(const std::string& body)
    {
        const bool ok = loadBody(body);
        if (!ok)
            for (const auto& e : loadLog.entries)
                ADD_FAILURE() << "load: " << e;
        return ok;
    }

    bool compile(sc::ModelLevel level = sc::ModelLevel::MainModel)
    {
        solver.initSolverData(data, compiler, &model, level);
        data.pJacobian = &jacobian;
        solver.loadModelAttribs(&model, level);
        return compiler.getFxAndJacEvaluators(&naming, &model, &data, level);
    }

    bool loadAndCompile(const std::string& body) { return load(body) && compile(); }

    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        const sc::StringPool& pool = const_cast<TSolver&>(solver).getStringPool();
        for (std::uint32_t i = 0; i < pool.size(); ++i)
            out.emplace_back(pool.getString(int(i)).c_str());
        return out;
    }

    std::vector<std::string> keys() const { return log.texts(); }

    // The residuals at the solver's current values.
    std::vector<T> residuals()
    {
        std::vector<T> out(solver.getFx().size());
        sl::CU<T> cu(&solver);
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = solver.getFx()[i]->evaluate(cu);
        return out;
    }

    // The Jacobian entries {row, column, value} at the solver's current values.
    struct Entry
    {
        int row;
        int col;
        T value;
    };
    std::vector<Entry> entries()
    {
        std::vector<Entry> out;
        sl::CU<T> cu(&solver);
        jacobian.evaluateFactors(cu);
        for (const auto& e : jacobian)
            out.push_back({e.row, e.col, e.col >= 0 ? e.pEvaluator->evaluate(cu) : T(0.0)});
        return out;
    }
    std::vector<std::pair<int, int>> pattern() const
    {
        std::vector<std::pair<int, int>> out;
        for (const auto& e : jacobian)
            out.emplace_back(e.row, e.col);
        return out;
    }
};

using Builds = ::testing::Types<double, std::complex<double>>;
} // namespace compilertest

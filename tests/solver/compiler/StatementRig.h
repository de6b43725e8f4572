#pragma once
// A model text loaded by the front end and prepared for the statement and group compile steps
// as a compile entry prepares it: the solver record linked, the declared symbols entered in
// index order, the values allocated, the used-variable sets lent to the record.

#include "solver/compiler/RPNDerivParser.h"
#include "solver/program/CU.h"
#include "solver/frontend/LoadedText.h"
#include "solver/program/SolverData.h"
#include "solver/solvers/Solver.h"

#include <gtest/gtest.h>

#include <complex>
#include <string>
#include <vector>

namespace compiletest
{
using Entry = testsupport::RecordingLog::Entry;

template <typename T>
struct StatementRig : sc::test::LoadedText
{
    testsupport::RecordingLog& log = loadLog; // one log for the load and the compile
    sl::Solver<T> solver{&log};
    sl::RPNDerivParser<T> compiler{&solver.getStringPool(), &solver.getInitialValues()};
    sl::SolverData<T> data{};
    sc::ModelLevel level = sc::ModelLevel::MainModel;

    // Loads "Header:\nend\n" + text (so the text's first line is line 3) and prepares the
    // compile of the main model; false when the front end refused the text.
    bool load(const std::string& text)
    {
        if (!loadBody(text))
            return false;
        solver.initSolverData(data, compiler, &model, level);
        compiler.setSolverData(&data);
        data.pTokenizedModel = &model;
        compiler.setConjugateMode(false);
        const unsigned nVars = naming.getNumberOfVars(level);
        const unsigned nParams = naming.getNumberOfParams(level);
        for (unsigned i = 0; i < nVars; ++i)
            compiler.findOrAddSymbol(naming.getVarName(i, level));
        compiler.setAppendSymbols(true);
        for (unsigned i = 0; i < nParams; ++i)
            compiler.findOrAddSymbol(naming.getParamName(i, level));
        compiler.setNumberOfParameters(int(nParams));
        solver.allocInitialValues(nVars, nParams);
        compiler.setFnLimits(&solver.getFnLimits());
        compiler.reserveLastUsedVars(int(nVars));
        data.pLastUsedVars = &compiler.getLastUsedVars();
        data.pLastUsedVarsForLimits = &compiler.getLastUsedVarsForLimits();
        log.entries.clear();
        return true;
    }

    // The declarations and the groups, in the order of a compile entry.
    bool compile()
    {
        return compiler.loadDistributions(&naming, &model, level) && compiler.loadStats(&naming, &model, level) &&
               compiler.parseSupplementaryGroups(&naming, &model, level);
    }

    T& value(const char* name)
    {
        const int i = solver.getVariableIndex(name);
        EXPECT_GE(i, 0) << name;
        return solver.getSymbolValuesPtr()[i < 0 ? 0 : i];
    }
    double real(const char* name) { return std::real(value(name)); }
};

using Builds = ::testing::Types<double, std::complex<double>>;
}  // namespace compiletest

// The compile of an ODE model level: one right-hand-side evaluator per differential equation
// (group "ODEs", in statement order) and the map from equation to state variable. No Jacobian
// is made, and no limit functions are attached: lim() is refused in the differential equations
// ("@SC.ODEWithLim") and, through the expression engine, in the statement groups.

#include "solver/compiler/RPNDerivParser.h"

#include "solver/expr/ExpressionTree.h"
#include "solver/frontend/Naming.h"
#include "solver/frontend/TokenizedModel.h"
#include "solver/program/EvaluatorVect.h"
#include "solver/program/SolverData.h"

#include <complex>
#include <vector>

namespace sl
{
template <typename T>
bool RPNDerivParser<T>::getFxEvaluatorsForODE(const sc::Naming* naming, const sc::TokenizedModel* model,
                                              SolverData<T>* data, sc::ModelLevel level)
{
    TQ_ASSERT(naming && model && data);
    // The ODE solver never refreshes limit functions: none are attached.
    data->pFnLimits = nullptr;
    attachSolverData(data, model, level);
    data->modelKind = 1;

    const unsigned nODE = model->getNumberOfExpressions(sc::Group::ODEs, level);
    if (nODE == 0)
        return this->logError("@SC.NoODEEqs", 0, 0);
    if (!parseVarsAndParams(naming, model, level))
        return false;
    if (std::uint64_t(this->_nVars) != nODE)
        return this->logError("@SC.#Vars!=#ODEs", 0, 0);
    if (!loadDistributions(naming, model, level))
        return false;
    loadStats(naming, model, level);
    // The loader declares t and dT in every time-domain model; a model of another type that is
    // loaded into this solver has neither.
    if (data->indexOfTParam < 0 || data->indexOfDeltaTParam < 0)
        return this->logError("@SC.NoDeltaTSpecified", 0, 0);

    TQ_ASSERT(data->pFx && data->pMemMgrEvaluators && data->pODEVarIndices);
    data->pODEVarIndices->reserve(std::size_t(this->_nVars));
    this->setNumberOfEquations(nODE);
    data->pFx->reserve(nODE);
    data->location = SolutionLocation::ODEqs;

    const auto& tokens = model->getExpressionTokens();
    std::vector<char> hasEquation(std::size_t(this->_nVars), 0);
    sc::TokenizedModel::iterator it = model->getIterator(sc::Group::ODEs, level);
    for (unsigned k = 0; k < nODE; ++k, ++it)
    {
        if (!it.isValid())
            return this->logError("@SC.DAEEqError", 0, 0);
        const unsigned line = it.getLine().line;
        ExpressionTree<T> tree(data, nullptr, this->_nVars, data->simplify != 0);
        const ExpTreeNode<T>* intNode = nullptr;
        const int x = parseDifferentialEquation(tokens, it, tree, intNode, k, true);
        if (x < 0)
            return this->logError("@SC.DAEEqError", 0, 0);
        // Every variable has exactly one equation.
        if (hasEquation[std::size_t(x)])
        {
            this->logError("@SC.ODEDuplicateState", line, 1);
            return this->logError("@SC.DAEEqError", 0, 0);
        }
        hasEquation[std::size_t(x)] = 1;
        Evaluator<T>* f = data->pMemMgrEvaluators->getEntries(1);
        if (!tree.createPostFix(f))
            return this->logError("@SC.DAEEqError", 0, 0);
        data->pFx->addEvaluator(f);
        data->pFx->setLineOfLast(line);
    }

    data->location = SolutionLocation::Other;
    return parseSupplementaryGroups(naming, model, level);
}

template bool RPNDerivParser<double>::getFxEvaluatorsForODE(const sc::Naming*, const sc::TokenizedModel*,
                                                            SolverData<double>*, sc::ModelLevel);
template bool RPNDerivParser<std::complex<double>>::getFxEvaluatorsForODE(const sc::Naming*,
                                                                          const sc::TokenizedModel*,
                                                                          SolverData<std::complex<double>>*,
                                                                          sc::ModelLevel);
} // namespace sl

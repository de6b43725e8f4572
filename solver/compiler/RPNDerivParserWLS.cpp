// The compile of a least-squares model level: measurement functions with their weights and
// Jacobian (group "WLSEs"), equality constraints with their own vector and Jacobian (group
// "ECs").
//
// Measurement row k and constraint row j each count from 0 in their own Jacobian. Every
// statement compiles as a nonlinear equation does (residual, then one entry per used variable
// whose derivative is not identically zero), with the record's place set to the group being
// compiled, so that lim() calls get their derivatives and every message its position.

#include "solver/compiler/RPNDerivParser.h"

#include "dense/DiagMatrix.h"
#include "solver/frontend/Naming.h"
#include "solver/frontend/SCLib.h"
#include "solver/frontend/TokenizedModel.h"
#include "solver/program/EvaluatorSparseMatrix.h"
#include "solver/program/EvaluatorVect.h"
#include "solver/program/SolverBuilder.h"
#include "solver/program/SolverData.h"

#include <cmath>
#include <complex>

namespace sl
{
template <typename T>
bool RPNDerivParser<T>::readMeasurementWeight(const sc::Naming* naming, const sc::TokenizedModel::iterator& it,
                                              sc::ModelLevel level, double& weight) const
{
    double value = 1.0;
    if (it.getAttribValue<double>(sc::AttribID::W, value))
    {
        // A negative weight would turn the minimisation into a maximisation, an infinite or NaN
        // one poisons every normalised weight. Zero switches the measurement off.
        if (!std::isfinite(value) || value < 0)
            return false;
        weight = value;
        return true;
    }
    const td::PooledString* name = it.getAttribValueStrPtr(sc::AttribID::W);
    if (!name)
    {
        weight = 1.0;
        return true;
    }
    const std::vector<T>& values = *this->_pValues;
    std::size_t slot = values.size();
    const unsigned param = naming->getParamPos(name, level);
    if (param != sc::Naming::NotFound && param < static_cast<unsigned>(this->_nParams))
        slot = std::size_t(this->_nVars) + param;
    else
    {
        const unsigned var = naming->getVarPos(name, level);
        if (var != sc::Naming::NotFound && var < static_cast<unsigned>(_nDeclaredVars))
            slot = this->isConjugateMode() && isComplex<T> ? 2 * std::size_t(var) : var;
    }
    if (slot >= values.size())
        return false;
    // The magnitude (complex: the modulus) of the value the symbol has now; later changes of
    // the symbol do not change the weight.
    value = std::abs(values[slot]);
    if (!std::isfinite(value))
        return false;
    weight = value;
    return true;
}

template <typename T>
bool RPNDerivParser<T>::getWLSEvaluators(const sc::Naming* naming, const sc::TokenizedModel* model,
                                         SolverData<T>* data, sc::ModelLevel level)
{
    TQ_ASSERT(naming && model && data);
    attachSolverData(data, model, level);
    if (!parseVarsAndParams(naming, model, level))
        return false;

    const unsigned nMeas = model->getNumberOfExpressions(sc::Group::WLSEs, level);
    this->setNumberOfEquations(nMeas);
    if (nMeas == 0)
        return this->logError("@SC.WLSNoWLSEs", 0, 0);

    // As in the nonlinear entry: a statistic that is not compiled must not be left for the
    // equations to read.
    if (!loadDistributions(naming, model, level))
        return false;
    if (!loadStats(naming, model, level))
        return false;

    TQ_ASSERT(data->pFx && data->pJacobian && data->pWeights && data->pMemMgrEvaluators);
    const unsigned nEC = model->getNumberOfExpressions(sc::Group::ECs, level);
    if (nEC > 0)
    {
        TQ_ASSERT(data->pECFx && data->pECJacobian);
        data->pECFx->reserve(nEC);
        data->pECJacobian->reserve(std::size_t(5) * nEC);
    }
    const bool derivTest = data->pSolver && data->pSolver->builder().isDerivTestMode();
    if (!derivTest && std::uint64_t(nMeas) + nEC < std::uint64_t(this->_nVars))
        return this->logError("@SC.WLSNotEnoughEQs", 0, 0);

    data->pWeights->reserve(nMeas);
    data->pFx->reserve(std::size_t(nMeas) + nEC);
    data->pJacobian->reserve(std::size_t(5) * (std::size_t(nMeas) + nEC));

    const auto& tokens = model->getExpressionTokens();
    unsigned nEntries = 0;

    data->location = SolutionLocation::MeasEqs;
    sc::TokenizedModel::iterator it = model->getIterator(sc::Group::WLSEs, level);
    for (unsigned row = 0; row < nMeas; ++row, ++it)
    {
        if (!it.isValid())
        {
            // The group's statement count promised more lines than it holds.
            clearPosition();
            return this->logError("@CS.WLSEsError", 0, 0);
        }
        const unsigned line = it.getLine().line;
        double weight = 1.0;
        if (!readMeasurementWeight(naming, it, level, weight))
        {
            this->logError("@SC.WLSWrongWeight", line, 1);
            clearPosition();
            return this->logError("@CS.WLSEsError", line, 1);
        }
        (*data->pWeights)[row] = weight;
        setPosition(line);
        if (!parseNLEquation(tokens, it, row, nEntries, 'H'))
        {
            clearPosition();
            return this->logError("@CS.WLSEsError", line, 1);
        }
    }

    data->location = SolutionLocation::ECs;
    it = model->getIterator(sc::Group::ECs, level);
    for (unsigned row = 0; row < nEC; ++row, ++it)
    {
        if (!it.isValid())
        {
            clearPosition();
            return this->logError("@CS.WLSECError", 0, 0);
        }
        const unsigned line = it.getLine().line;
        setPosition(line);
        if (!parseNLEquation(tokens, it, row, nEntries, 'E'))
        {
            clearPosition();
            return this->logError("@CS.WLSECError", line, 1);
        }
    }
    clearPosition();
    data->location = SolutionLocation::Other;
    return parseSupplementaryGroups(naming, model, level);
}

#define SL_INSTANTIATE(T)                                                                                         \
    template bool RPNDerivParser<T>::getWLSEvaluators(const sc::Naming*, const sc::TokenizedModel*,              \
                                                      SolverData<T>*, sc::ModelLevel);                            \
    template bool RPNDerivParser<T>::readMeasurementWeight(const sc::Naming*, const sc::TokenizedModel::iterator&, \
                                                           sc::ModelLevel, double&) const;

SL_INSTANTIATE(double)
SL_INSTANTIATE(std::complex<double>)
#undef SL_INSTANTIATE
} // namespace sl

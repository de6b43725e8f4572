/*
 * A weighted least-squares solver built on the Newton-Raphson solver. Loading compiles the model
 * into measurement residual and Jacobian evaluators, weights and optional equality constraints.
 * prepare then sizes the residual arrays and sparse matrices. Each iteration evaluates the
 * measurements, assembles the weighted system (plus the constraint block) into one sparse solver,
 * factorises it and applies the step. It stops when the step and the constraint residuals are
 * small enough, or fails on oscillation, the iteration limit or a non-finite value. RepetitionLoop
 * drives the solve through openSolve, openRepetition, openPasses and iterate, so init must succeed
 * before solve.
 */
#include "solver/solvers/WLSSolver.h"

#include "solver/solvers/RepetitionLoop.h"

#include "sc/ISolutionBuffer.h"
#include "solver/compiler/RPNDerivParser.h"
#include "solver/frontend/TokenizedModel.h"
#include "sparse/IMatrix.h"
#include "sparse/ISolver.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace sl
{
namespace
{
// Returns null when a dimension does not fit the matrix's int indices. The nonzero count is only a
// hint, so it is clipped to INT_MAX rather than refused.
template <typename T>
sparse::IMatrix<int, T>* createMatrix(std::uint32_t rows, std::uint32_t cols, std::uint32_t nnz)
{
    if (rows > std::uint32_t(INT_MAX) || cols > std::uint32_t(INT_MAX))
        return nullptr;
    const int hint = int(std::min<std::uint32_t>(nnz, INT_MAX));
    if constexpr (isComplex<T>)
        return sparse::createCmplxMatrix(int(rows), int(cols), hint, 0);
    else
        return sparse::createDblMatrix(int(rows), int(cols), hint, 0);
}
}  // namespace

// ---- construction ----------------------------------------------------------------------------------

template <typename T>
WLSSolver<T>::WLSSolver(sc::ILog* pLog)
    : NRSolver<T>(pLog)
{
    // The base constructor has run by now, so this assignment decides the reported solver type.
    this->_attribs.type = sc::SolverType::WLS;
}

template <typename T>
WLSSolver<T>::WLSSolver(sc::ILog* pLog, long long maxIter, double eps)
    : NRSolver<T>(pLog, maxIter, eps)
{
    this->_attribs.type = sc::SolverType::WLS;
}

template <typename T>
WLSSolver<T>::~WLSSolver()
{
    // Both matrices came from the sparse library and go back through release; either may be null
    // after a failed or skipped load.
    if (_pMeasJacobian)
        _pMeasJacobian->release();
    if (_pECJacobian)
        _pECJacobian->release();
}

// ---- loading -----------------------------------------------------------------------------------------

template <typename T>
bool WLSSolver<T>::init(const sc::Naming* naming, const sc::TokenizedModel* model, bool mainModel)
{
    // A solver accepts one model; a second init fails before anything is compiled.
    if (this->refuseSecondLoad())
        return false;
    const sc::ModelLevel level = mainModel ? sc::ModelLevel::MainModel : sc::ModelLevel::SubModel;
    // prepare runs only after readModel succeeded, because it sizes everything from the compiled
    // counts.
    if (!readModel(naming, model, level) || !prepare())
    {
        this->translateAndAddLog("@SC.WLSReadFail");
        return false;
    }
    return true;
}

template <typename T>
bool WLSSolver<T>::init(const td::String& source, sc::SourceType type)
{
    if (this->refuseSecondLoad())
        return false;
    this->_sourceKind = type;
    if (!readModel(source) || !prepare())
    {
        this->_errorStr.writeIntro(this->_modelNo, SolutionLocation::Other);
        this->_errorStr.put("Cannot read the data..");
        return false;
    }
    return true;
}

template <typename T>
bool WLSSolver<T>::readModel(const td::String& source)
{
    RPNDerivParser<T> compiler(&this->_stringPool, &this->_initialValues);
    SolverData<T> data{};
    this->initSolverData(data, compiler, nullptr, sc::ModelLevel::MainModel);
    // The compiler writes the Jacobian, weights and constraint evaluators straight into this
    // solver's members through these pointers.
    data.pJacobian = &this->_jacobian;
    data.pWeights = &_weights;
    data.pECJacobian = &_ecJacEvaluators;
    data.pECFx = &_ecEvaluators;
    if (!compiler.getFxAndMeasJacEvaluators(source, &data))
        return false;

    this->adoptDocumentCompile(data, compiler);
    // The Jacobian's nonzero count is kept for the matrix and solver size hints in prepare and
    // solveStep.
    this->_nnz = this->_jacobian.getNNZ();
    _nMeasEqs = compiler.getNumberOfEquations();
    return true;
}

template <typename T>
bool WLSSolver<T>::readModel(const sc::Naming* naming, const sc::TokenizedModel* model, sc::ModelLevel level)
{
    // Fails before the compiler is created, so nothing is loaded from a missing model.
    if (!naming || !model)
        return false;
    RPNDerivParser<T> compiler(&this->_stringPool, &this->_initialValues);
    SolverData<T> data{};
    this->initSolverData(data, compiler, model, level);
    data.pJacobian = &this->_jacobian;
    data.pWeights = &_weights;
    data.pECJacobian = &_ecJacEvaluators;
    data.pECFx = &_ecEvaluators;

    // The model's attributes are loaded before compiling.
    this->loadModelAttribs(model, level);
    if (!compiler.getWLSEvaluators(naming, model, &data, level))
        return false;

    this->adoptCompile(data, compiler, model, level);
    _nMeasEqs = compiler.getNumberOfEquations();
    return true;
}

// Any sparse solver left from an earlier prepare is released here, so solveStep builds a new one
// sized for the current variable and constraint counts.
template <typename T>
bool WLSSolver<T>::prepare()
{
    // The residual and step arrays of the Newton-Raphson base are not used here.
    delete[] this->_f;
    this->_f = nullptr;
    delete[] this->_dx;
    this->_dx = nullptr;

    const bool bound = this->bindInitialValues();
    TQ_ASSERT(bound);
    this->_fx.setSolver(this);
    this->_jacobian.setSolver(this);
    _ecEvaluators.setSolver(this);
    _ecJacEvaluators.setSolver(this);
    this->_fnLimits.setOwner(this);
    this->_iter.passIterations = 0;

    _measResidual.reserve(_nMeasEqs, 1);
    if (this->_pSparseSolver)
    {
        this->_pSparseSolver->release();
        this->_pSparseSolver = nullptr;
    }
    if (_pMeasJacobian)
        _pMeasJacobian->release();
    _pMeasJacobian = createMatrix<T>(_nMeasEqs, this->_nVars, this->_nnz);

    // The constraint matrix is created only when there are constraints; otherwise it stays null,
    // and openSolve checks it the same way.
    const std::uint32_t nEC = getNumberOfConstraints();
    if (_pECJacobian)
        _pECJacobian->release();
    _pECJacobian = nullptr;
    if (nEC > 0)
        _pECJacobian = createMatrix<T>(nEC, this->_nVars, _ecJacEvaluators.getNNZ());
    _ecResidual.reserve(nEC, 1);

    normaliseWeights();
    // False when a matrix could not be created, for example when a dimension exceeds INT_MAX.
    return _pMeasJacobian && (nEC == 0 || _pECJacobian);
}

// Divides every weight by the midpoint of the largest and smallest, which keeps their ratios.
// Weights 1 and 3 give a midpoint of 2 and become 0.5 and 1.5.
template <typename T>
void WLSSolver<T>::normaliseWeights()
{
    double largest = 0.0;
    double smallest = 1e100;
    for (std::uint32_t k = 0; k < _nMeasEqs; ++k)
    {
        largest = std::max(largest, _weights[k]);
        smallest = std::min(smallest, _weights[k]);
    }
    const double mean = (largest + smallest) * 0.5;
    if (mean > 0)
        _weights /= mean;
}

// ---- pieces of a solve ---------------------------------------------------------------------------------

template <typename T>
void WLSSolver<T>::publishAll()
{
    using S = Solver<T>;
    // Repetition and pass numbers exist only when there is a result record; the counters are
    // published either way.
    if (const typename S::_ri* rec = this->_results.record)
    {
        this->setResultParam(S::Repeat, rec->repetition);
        this->setResultParam(S::OutIter, rec->pass);
    }
    this->setResultParam(S::SuccRep, this->_reps.succRepetitions);
    this->setResultParam(S::BaseIter, this->_iter.passIterations);
    this->setResultParam(S::TotIter, this->_iter.iterations);
    this->publish();
}

template <typename T>
bool WLSSolver<T>::evaluateMeasurements()
{
    this->_fx.evaluate(_measResidual.data(), T(-1.0));
    // False when any measurement residual is NaN or infinite.
    return allFinite(_measResidual.data(), _measResidual.size());
}

template <typename T>
bool WLSSolver<T>::evaluateConstraints(double& l1)
{
    _ecEvaluators.evaluate(_ecResidual.data(), T(-1.0));
    // l1 is the sum of the constraint residuals' magnitudes, which iterate compares against
    // 10·eps.
    l1 = 0;
    for (std::size_t k = 0; k < _ecResidual.size(); ++k)
        l1 += std::abs(_ecResidual[k]);
    return allFinite(_ecResidual.data(), _ecResidual.size());
}

template <typename T>
sc::Solution WLSSolver<T>::failNonFiniteResidual()
{
    // Names the first non-finite residual among the measurements, and looks at the constraints
    // only when none is found there.
    std::string place = this->nonFiniteResidualPlace(this->_fx, _measResidual.data(), _measResidual.size());
    if (place.empty())
        place = this->nonFiniteResidualPlace(_ecEvaluators, _ecResidual.data(), _ecResidual.size());
    return this->fail(Solution::SolutionError, this->key("@SC.NonFiniteValue", "@SC.NonFiniteValueSubModel"), place,
                      true);
}

template <typename T>
const T* WLSSolver<T>::solveStep()
{
    const std::uint32_t nEC = getNumberOfConstraints();
    sparse::ISolver<T, int>*& solver = this->_pSparseSolver;
    if (!solver)
    {
        // The system has one unknown per variable plus one per constraint, and must fit int
        // indices.
        const std::uint64_t n = std::uint64_t(this->_nVars) + nEC;
        if (n > std::uint64_t(INT_MAX))
            return nullptr;
        // The nonzero hint is 1.5 times the Jacobian's count, clipped to INT_MAX.
        const int hint = int(std::min(double(this->_nnz) * 1.5, double(INT_MAX)));
        // Symmetric (Hermitian) normal equations, with or without the constraint block.
        if constexpr (isComplex<T>)
            solver = sparse::createCmplxSolver(int(n), hint, nEC ? 5 : 4, 2, 3, 0);
        else
            solver = sparse::createDblSolver(int(n), hint, nEC ? 3 : 1, 2, 3, 0);
        if (!solver)
            return nullptr;
    }
    else
        solver->clear();
    // A system that H or E rejects leaves the solver invalid, so the factorisation below fails.
    this->_jacobian.evaluateWLSAndInsertToSolver(_pMeasJacobian, _weights, _measResidual, solver);
    if (nEC > 0)
        _ecJacEvaluators.evaluateECAndAddToSolver(int(this->_nVars), _pECJacobian, _ecResidual, solver);
    // iterate treats a null result as a failed solve.
    return solver->factoriseAndSolve();
}

template <typename T>
double WLSSolver<T>::applyStep(const T* dx)
{
    T* const x = this->_x;
    double precision = 0;
    for (std::uint32_t i = 0; i < this->_nVars; ++i)
    {
        if constexpr (isComplex<T>)
        {
            // Conjugate mode: slot 2j + 1 follows its variable 2j and its step does not count.
            if (this->_conjugateVars && (i & 1u))
            {
                // Odd slot i takes the conjugate of slot i - 1: x[0] = (2, 3) gives x[1] = (2,
                // -3). A zero imaginary part is kept as is rather than negated.
                const T v = x[i - 1];
                x[i] = T(v.real(), v.imag() == 0 ? v.imag() : -v.imag());
                continue;
            }
        }
        x[i] += dx[i];
        // The precision is the largest step magnitude over the variables that moved.
        precision = std::max(precision, magnitude(dx[i]));
    }
    return precision;
}

// ---- solve -------------------------------------------------------------------------------------------------

template <typename T>
sc::Solution WLSSolver<T>::iterate(std::uint32_t p)
{
    // p is the pass number. From pass 2 on, the record and status show NewPass.
    typename Solver<T>::_ri* rec = this->_results.record;
    sc::ISolutionBuffer* consumer = this->_results.consumer;
    const double eps = this->_iter.eps;
    const bool reporting = this->_results.reportRate != sc::ReportRate::None;
    const bool constrained = getNumberOfConstraints() > 0;
    // The oscillation reference: the best precision from the tenth iteration of the pass on.
    double best = this->_iter.precision;

    for (;;)
    {
        if (rec)
        {
            // The record's field is 16 bits, so the count is capped at 0xFFFF.
            rec->passIterations = static_cast<std::uint16_t>(std::min<std::uint32_t>(this->_iter.passIterations, 0xFFFF));
            rec->iterations = this->_iter.iterations;
            rec->precision = this->_iter.precision;
            if (p >= 2)
            {
                this->_results.status = Solution::NewPass;
                rec->status = Solution::NewPass;
            }
        }
        publishAll();

        if (!evaluateMeasurements())
            return failNonFiniteResidual();
        // The first pass reports its starting state once, before its first step.
        if (p == 1 && this->_iter.passIterations == 0 && reporting)
        {
            if (rec)
                rec->precision = this->_iter.precision;
            if (consumer)
                consumer->put();
        }
        // k counts the iterations of this pass, while _iter.iterations keeps counting across
        // passes.
        const std::uint32_t k = ++this->_iter.passIterations;
        ++this->_iter.iterations;
        if (rec)
        {
            rec->passIterations = static_cast<std::uint16_t>(std::min<std::uint32_t>(k, 0xFFFF));
            rec->iterations = this->_iter.iterations;
        }

        const T* dx = solveStep();
        if (!dx)
            return this->fail(Solution::SolutionError, "@CE.WLSEErrorSolve", true);
        this->_iter.precision = applyStep(dx);
        // The limit transition is kept for the convergence test below.
        const int transition = this->refreshLimits();

        // The iteration group runs on the first pass only, unless iterPostProcAlwaysOn is set.
        if (p == 1 || this->_reps.iterPostProcAlwaysOn)
            this->evalIterationProcGroup();

        // Early iterations are left out of the reference; from the tenth on it keeps the smallest
        // precision seen.
        if (k == 10)
            best = this->_iter.precision;
        else if (k > 10)
            best = std::min(best, this->_iter.precision);

        // Converged when the step is below eps, no lim() function crossed a bound and the
        // constraints hold.
        bool converged = this->_iter.precision < eps && transition <= FnLimit<T>::StayedAtMax;
        if (constrained)
        {
            double l1 = 0;
            if (!evaluateConstraints(l1))
                return failNonFiniteResidual();
            // With eps = 1e-6, the constraints must sum below 1e-5 in magnitude.
            converged = converged && l1 < 10.0 * eps;
        }
        if (converged)
        {
            this->_results.status = Solution::BaseOK;
            this->publish();
            if (rec)
                rec->status = Solution::BaseOK;
            if (consumer)
                consumer->finish(sc::ISolutionBuffer::RepetitionConverged);
            return Solution::BaseOK;
        }
        // Oscillation: after 10000 iterations of the pass, a step more than five times the best.
        // With best 1e-4, a step of 6e-4 ends the solve.
        if (this->_iter.precision >= eps && k > 10000 && this->_iter.precision > 5.0 * best)
            return this->fail(Solution::Oscillation, "@SC.Oscillation", reporting);
        if (k >= this->_iter.maxIter)
            return this->fail(Solution::MaxIters, this->key("@SC.MaxIterLimit", "@SC.MaxIterLimitSubModel"), reporting);
        if (this->_results.reportRate == sc::ReportRate::EveryIteration && consumer)
            consumer->put();
    }
}

template <typename T>
bool WLSSolver<T>::openSolve()
{
    this->_reps.succRepetitions = 0;
    if (this->_results.record)
        this->_results.record->requiredEps = this->_iter.eps;
    // Nothing loaded (or a load that failed): there is nothing to solve.
    if (!_pMeasJacobian || !this->_x || (getNumberOfConstraints() > 0 && !_pECJacobian))
    {
        this->fail(Solution::SolutionError, nullptr, true);
        return false;
    }
    return true;
}

template <typename T>
bool WLSSolver<T>::openRepetition(std::uint32_t k)
{
    // The ReInit group runs before the counters are published.
    this->_results.status = Solution::IterBase;
    this->restoreStartValues(k);
    this->publishRepetitionStart();
    return true;
}

template <typename T>
sc::Solution WLSSolver<T>::openPasses()
{
    // A large starting precision, so the published state before the first step does not look
    // converged.
    this->_iter.precision = 100.0;
    this->publish();
    this->refreshLimits();
    if (getNumberOfConstraints() > 0)
    {
        double l1 = 0;
        if (!evaluateConstraints(l1))
            return failNonFiniteResidual();
    }
    return Solution::OK;
}

template <typename T>
sc::Solution WLSSolver<T>::solve()
{
    // RepetitionLoop calls back into openSolve, openRepetition, openPasses and iterate in its own
    // order.
    return RepetitionLoop<T, WLSSolver>(*this).solve();
}

// The members are defined only here, so the real and complex solvers are instantiated explicitly.
template class WLSSolver<double>;
template class WLSSolver<std::complex<double>>;
}  // namespace sl

/*
 * Integrates an ODE system with Heun's method, one fixed step per call, for single solves, for
 * model API stepping (reset, then step) and for TimeRun time runs. Each step runs through
 * advance(): slopes k1 at t go into the base's residual array _f, the Euler predictor goes into
 * _xPredicted, slopes k2 at t + h go into _k2, and the averaged slopes correct x in place.
 * Equation i drives the state variable _odeVarIndices[i], so slopes are indexed by equation and
 * values by variable. The model parameter t is left at t + h after a step. _resetFailed and
 * _stepSize are shared state: a failed reset blocks every later step, and every step uses the
 * current h.
 */
#include "solver/solvers/ODESolver.h"

#include "sc/ISolutionBuffer.h"
#include "solver/compiler/RPNDerivParser.h"
#include "solver/frontend/TokenizedModel.h"
#include "solver/program/Scalar.h"

#include <limits>
#include <string>

namespace sl
{
// ---- construction ----------------------------------------------------------------------------------

template <typename T>
ODESolver<T>::ODESolver(sc::ILog* pLog)
    : Solver<T>(pLog)
{
    this->_attribs.type = sc::SolverType::ODE;
}

template <typename T>
ODESolver<T>::~ODESolver()
{
    // The arrays are freed with delete[], since allocAfterLoad makes them with new[]; both
    // pointers start as nullptr, so a solver that never loaded frees nothing.
    delete[] _xPredicted;
    delete[] _k2;
}

// ---- loading -----------------------------------------------------------------------------------------

template <typename T>
bool ODESolver<T>::readModel(const sc::Naming* naming, const sc::TokenizedModel* model, sc::ModelLevel level)
{
    if (!naming || !model)
        return false;
    RPNDerivParser<T> compiler(&this->_stringPool, &this->_initialValues);
    // The record is filled with the solver's current step and time indices before the compile, so
    // the compile can overwrite them and the values that remain are adopted afterwards.
    SolverData<T> data {};
    this->initSolverData(data, compiler, model, level);
    data.pODEVarIndices = &_odeVarIndices;
    data.deltaT = _stepSize;
    data.indexOfTParam = this->_time.indexOfTParam;
    data.indexOfDeltaTParam = this->_time.indexOfDeltaTParam;
    this->loadModelAttribs(model, level);
    if (!compiler.getFxEvaluatorsForODE(naming, model, &data, level))
        return false;

    this->readCommonModelAttribs(model, level);
    // Only a sub-model takes the parent parameters it copies, by count and offset from the
    // tokenized model.
    if (level == sc::ModelLevel::SubModel)
        this->setCopyPars(model->getCopyParsCount(), model->getCopyParsOffset());
    this->_time.indexOfTParam = data.indexOfTParam;
    this->_time.indexOfDeltaTParam = data.indexOfDeltaTParam;
    // A step of 0 or less from the model keeps the current h (0.0001 by default or the value set
    // earlier); NaN also keeps it, because the comparison is false.
    if (data.deltaT > 0)
        _stepSize = data.deltaT;
    TQ_ASSERT(this->_nVars == std::uint32_t(compiler.getNumberOfVariables()));
    TQ_ASSERT(this->_nParams == std::uint32_t(compiler.getNumberOfParameters()));
    return true;
}

template <typename T>
bool ODESolver<T>::init(const sc::Naming* naming, const sc::TokenizedModel* model, bool mainModel)
{
    if (this->refuseSecondLoad())
        return false;
    const sc::ModelLevel level = mainModel ? sc::ModelLevel::MainModel : sc::ModelLevel::SubModel;
    if (!readModel(naming, model, level))
    {
        this->translateAndAddLog("@SC.ODEReadModelError");
        return false;
    }
    return allocAfterLoad();
}

template <typename T>
bool ODESolver<T>::allocAfterLoad()
{
    // Every state variable needs an equation: a map with fewer entries than _nVars is refused,
    // because the step would leave some variables without a slope.
    if (!this->bindInitialValues() || _odeVarIndices.size() < this->_nVars)
    {
        this->_errorStr.writeIntro(this->_modelNo, SolutionLocation::ReadModel);
        this->_errorStr.put("Missing initial values..");
        return false;
    }
    const std::size_t n = this->_nVars;
    // Old arrays from an earlier load are freed before the new ones of size _nVars are made; the
    // trailing () zero-initialises them.
    delete[] this->_f;
    delete[] _k2;
    delete[] _xPredicted;
    this->_f = new T[n]();
    _k2 = new T[n]();
    _xPredicted = new T[n]();
    this->_fx.setSolver(this);
    this->_fnLimits.setOwner(this);
    // The step counter of the load starts at 0; advance() increments it once per step.
    this->_iter.passIterations = 0;
    return true;
}

template <typename T>
bool ODESolver<T>::init(const td::String& source, sc::SourceType type)
{
    if (this->refuseSecondLoad())
        return false;
    this->_sourceKind = type;
    if (!readModel(source))
    {
        this->_errorStr.writeIntro(this->_modelNo, SolutionLocation::ReadModel);
        this->_errorStr.put("ODESolver cannot read the data..");
        return false;
    }
    return allocAfterLoad();
}

template <typename T>
bool ODESolver<T>::readModel(const td::String& source)
{
    RPNDerivParser<T> compiler(&this->_stringPool, &this->_initialValues);
    SolverData<T> data {};
    this->initSolverData(data, compiler, nullptr, sc::ModelLevel::MainModel);
    data.pODEVarIndices = &_odeVarIndices;
    data.deltaT = _stepSize;
    if (!compiler.getFxEvaluatorsForODE(source, &data))
        return false;
    this->adoptCompiledSymbols(data, compiler);
    if (data.deltaT > 0)
        _stepSize = data.deltaT;
    return true;
}

// ---- time parameters ---------------------------------------------------------------------------------

template <typename T>
void ODESolver<T>::setTimes(double t, double dT)
{
    this->setTimeParam(this->_time.indexOfTParam, t);
    this->setTimeParam(this->_time.indexOfDeltaTParam, dT);
}

template <typename T>
void ODESolver<T>::setTimeMethod(math::IntMethod)
{
    // Heun's method is the only one.
    this->translateAndAddLog("@SC.WrongTimeMethod");
}

// ---- one step --------------------------------------------------------------------------------------------

template <typename T>
sc::Solution ODESolver<T>::failNonFinite(const T* slopes)
{
    // The place names the first slope that is not finite; its index is the equation line, not the
    // variable.
    const std::string place = this->nonFiniteResidualPlace(this->_fx, slopes, this->_fx.size());
    this->translateAndAddLog(this->_parentSolver ? "@SC.NonFiniteValueSubModel" : "@SC.NonFiniteValue",
                             place.c_str());
    this->_results.status = Solution::SolutionError;
    // The status is published into the SolState result parameter as its numeric value, so the
    // model's result parameters show the failure.
    this->setResultParam(Solver<T>::SolState, double(static_cast<unsigned>(this->_results.status)));
    return this->_results.status;
}

template <typename T>
bool ODESolver<T>::canStep()
{
    // No loaded model (no working arrays), or a reset that failed: the load or the reset has
    // said why.
    if (!this->_f || !_k2 || !_xPredicted || !this->_x || _resetFailed)
    {
        // No log entry is written here: the failed load or reset has already logged its own.
        this->_results.status = Solution::SolutionError;
        return false;
    }
    return true;
}

template <typename T>
bool ODESolver<T>::hasPositiveStep()
{
    // NaN is refused with the non-positive sizes.
    if (_stepSize > 0)
        return true;
    this->translateAndAddLog("@SC.ZeroOrNegDeltaT");
    this->_results.status = Solution::SolutionError;
    return false;
}

template <typename T>
sc::Solution ODESolver<T>::solve()
{
    // The model check comes before the step check, so an unloaded solver reports SolutionError
    // without the "@SC.ZeroOrNegDeltaT" entry.
    if (!canStep() || !hasPositiveStep())
        return this->_results.status;
    return advance();
}

template <typename T>
sc::Solution ODESolver<T>::advance()
{
    this->_results.status = Solution::OK;
    const std::uint32_t n = this->_nVars;
    // A load that failed (or none) left no working arrays.
    if (!this->_f || !_k2 || !_xPredicted || !this->_x || n == 0)
    {
        // n == 0 is refused too: a model without state variables has nothing to integrate.
        this->_results.status = Solution::SolutionError;
        return this->_results.status;
    }
    // The flag is still set after a load, so the first step solves the sub-models as the initial
    // problem; a failure returns the status that solveInitialProblem set.
    if (this->_reps.solveSubModels && !this->solveInitialProblem())
        return this->_results.status;

    const double h = _stepSize;
    const double tn = this->getTime();
    T* const x = this->_x;
    T* const k1 = this->_f;
    this->evaluatePreProcEquations();
    this->evaluatePreProcEquations();

    // k1 are the slopes at (x, tn), written into the base's residual array; the second argument is
    // the factor the evaluators apply.
    this->_fx.evaluate(k1, T(1.0));
    if (!allFinite(k1, n))
        return failNonFinite(k1);
    // The consumer gets the state before the step whenever output is not filtered off.
    if (this->_results.outFilter != sc::OutFilter::Off && this->_results.consumer)
        this->_results.consumer->put();

    // Predictor, and the slopes there one step later.
    for (std::uint32_t i = 0; i < n; ++i)
        _xPredicted[i] = x[i];
    for (std::uint32_t i = 0; i < n; ++i)
    {
        const std::uint32_t v = _odeVarIndices[i];
        TQ_ASSERT(v < n);
        // Example with h = 0.1, x = 1 and x' = x: k1 = 1, so the predictor is 1.1.
        _xPredicted[v] = x[v] + T(h) * k1[i];
    }
    this->setTimeParam(this->_time.indexOfTParam, tn + h);
    // The evaluators read _xPredicted only while k2 is computed; setting null afterwards points
    // them back to the solver's own values.
    this->_fx.setVariableValues(_xPredicted);
    this->_fx.evaluate(_k2, T(1.0));
    this->_fx.setVariableValues(nullptr);
    if (!allFinite(_k2, n))
    {
        // t goes back to tn, so a failed step changes neither x nor the time.
        this->setTimeParam(this->_time.indexOfTParam, tn);
        return failNonFinite(_k2);
    }

    // Corrector.
    const T half = T(h * 0.5);
    for (std::uint32_t i = 0; i < n; ++i)
        x[_odeVarIndices[i]] += (k1[i] + _k2[i]) * half;

    this->evaluatePostProcEquations();
    ++this->_iter.passIterations;
    ++this->_iter.iterations;
    this->setResultParam(Solver<T>::TotIter, this->_iter.iterations);
    // A SolState of 0 overwrites a failure status published by an earlier step.
    this->setResultParam(Solver<T>::SolState, 0.0);
    return Solution::OK;
}

// ---- stepping and time runs ---------------------------------------------------------------------------

template <typename T>
bool ODESolver<T>::reset(double t0)
{
    // Until a reset succeeds, no step runs.
    _resetFailed = 1;
    // The check on h and on the dT parameter, and its log entry, are left to the base's
    // admitReset.
    if (!this->admitReset(_stepSize, "@SC.NoDeltaT"))
        return false;
    this->setTimeParam(this->_time.indexOfTParam, t0);
    this->setTimeParam(this->_time.indexOfDeltaTParam, _stepSize);
    this->_iter.iterations = 0;
    this->_iter.passIterations = 0;
    this->_reps.succRepetitions = 0;
    this->setResultParam(Solver<T>::StartT, t0);
    // A stepped run has no end time, so EndT is given the largest double.
    this->setResultParam(Solver<T>::EndT, std::numeric_limits<double>::max());
    this->setResultParam(Solver<T>::TotIter, 0.0);
    this->_results.status = Solution::OK;
    if (!this->solveInitialProblem())
        return false;
    _resetFailed = 0;
    return true;
}

template <typename T>
sc::Solution ODESolver<T>::step(unsigned nSteps)
{
    if (!canStep())
        return this->_results.status;
    // A request for zero steps succeeds before h is checked, so it cannot fail on a bad step size.
    if (nSteps == 0)
        return Solution::OK;
    if (!hasPositiveStep())
        return this->_results.status;
    for (unsigned k = 0; k < nSteps; ++k)
        if (advance() != Solution::OK)
            return Solution::SolutionError;
    return Solution::OK;
}

template <typename T>
void ODESolver<T>::stop()
{
    // Clearing the flag ends an open-ended time run (t0 >= t1), which otherwise runs until this
    // call.
    this->_time.run = 0;
}

template <typename T>
bool ODESolver<T>::solve(double t0, double dT, double t1, sc::ISolutionBuffer* consumer, int reportEvery)
{
    // The run loop lives in TimeRun and calls this solver's openRun, openRunRepetition, advanceRun
    // and closeRunRepetition steps.
    return TimeRun<T, ODESolver>(*this).run(t0, dT, t1, consumer, reportEvery);
}

template <typename T>
void ODESolver<T>::openRun()
{
    this->_reps.succRepetitions = 0;
    this->setResultParam(Solver<T>::SuccRep, 0.0);
}

template <typename T>
TimeRunStart ODESolver<T>::openRunRepetition(std::uint32_t k, double t0, double dT, sc::ISolutionBuffer* consumer,
                                             bool open)
{
    this->_results.consumer = consumer;
    if (this->_time.indexOfDeltaTParam < 0)
    {
        this->translateAndAddLog("@SC.NoDeltaT");
        return TimeRunStart::Refused;
    }
    // The run's dT replaces h for this and all later steps, including single solves and step()
    // calls after the run.
    _stepSize = dT;
    this->setTimeParam(this->_time.indexOfDeltaTParam, dT);
    // A model without a t parameter is refused without a log entry.
    if (this->_time.indexOfTParam < 0)
        return TimeRunStart::Refused;
    // Without a consumer nothing can stop a run without end: it makes no step.
    this->_time.run = open && consumer ? 1 : 0;
    if (typename Solver<T>::_ri* rec = this->_results.record)
    {
        rec->currentTime = t0;
        rec->repetition = k;
    }
    this->setResultParam(Solver<T>::Repeat, k);
    this->setTimeParam(this->_time.indexOfTParam, t0);
    // The initial problem is solved only while the sub-model flag is still set, for example on the
    // first run after a load.
    if (this->_reps.solveSubModels && !this->solveInitialProblem())
        return TimeRunStart::Failed;
    if (consumer)
        consumer->put();
    return TimeRunStart::Go;
}

template <typename T>
sc::Solution ODESolver<T>::advanceRun(double, double next, bool)
{
    typename Solver<T>::_ri* rec = this->_results.record;
    if (rec)
        rec->currentTime = next;
    const Solution status = advance();
    if (rec)
        rec->status = status;
    // On success, t is set to the run's next time, overwriting the tn + h that advance() left; on
    // failure, advance() has already restored tn or never moved it.
    if (status == Solution::OK)
        this->setTimeParam(this->_time.indexOfTParam, next);
    return status;
}

template <typename T>
bool ODESolver<T>::closeRunRepetition(double, double, bool open)
{
    // An open run (t0 >= t1) is never repeated; otherwise the Repeat group decides.
    if (open || !this->evalueateRepeats())
        return false;
    ++this->_reps.succRepetitions;
    this->setResultParam(Solver<T>::SuccRep, this->_reps.succRepetitions);
    return true;
}

// Explicit instantiations for double and complex values, matching the extern declarations in the
// header.
template class ODESolver<double>;
template class ODESolver<std::complex<double>>;
}  // namespace sl

/*
 * Steps a differential-algebraic model through time with the Newton machinery of NRSolver. A load
 * compiles the model's residuals and Jacobian with RPNDerivParser, either from a tokenized model
 * or from a source text, and records the integration method and whether the Jacobian is constant.
 * reset solves the initial problem and seeds the history parameters and stage variables. Each step
 * sets the time parameter and runs solve(first), which evaluates the residuals and decides whether
 * the factorisation can be kept. iteratePasses then runs Newton iterations, and a new pass
 * whenever the solution limits ask for one; time runs go through TimeRun and the run hooks at the
 * end.
 */
#include "solver/solvers/DAESolver.h"

#include "sc/ISolutionBuffer.h"
#include "sc/SymbolInfo.h"
#include "solver/compiler/RPNDerivParser.h"
#include "solver/frontend/TokenizedModel.h"
#include "sparse/ISolver.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace sl
{
namespace
{
// The number of stage variables each state variable carries: 2 for RK2, 3 for RK3, 0 for any other
// method.
unsigned stagesOf(math::IntMethod method) noexcept
{
    return method == math::IntMethod::RK2 ? 2u : (method == math::IntMethod::RK3 ? 3u : 0u);
}

// The precision of a run before its first solve.
constexpr double unsolvedPrecision = 1.7976931348623156e306;
}  // namespace

// ---- construction ----------------------------------------------------------------------------------

template <typename T>
DAESolver<T>::DAESolver(sc::ILog* pLog)
    : NRSolver<T>(pLog)
{
    // copyInitialValues asserts this kind.
    this->_attribs.type = sc::SolverType::DAE;
}

// The same, with the Newton iteration limit and tolerance passed on to NRSolver.
template <typename T>
DAESolver<T>::DAESolver(sc::ILog* pLog, long long maxIter, double eps)
    : NRSolver<T>(pLog, maxIter, eps)
{
    this->_attribs.type = sc::SolverType::DAE;
}

template <typename T>
DAESolver<T>::~DAESolver() = default;

// ---- loading -----------------------------------------------------------------------------------------

template <typename T>
bool DAESolver<T>::init(const sc::Naming* naming, const sc::TokenizedModel* model, bool mainModel)
{
    // A solver loads one model only; a second load is refused before anything changes.
    if (this->refuseSecondLoad())
        return false;
    if (!naming || !model)
        return false;
    // With stageLayout set, copyInitialValues places a variable's stage copies at its map entry's
    // firstStageVar when that is positive.
    this->_time.stageLayout = 1;
    const sc::ModelLevel level = mainModel ? sc::ModelLevel::MainModel : sc::ModelLevel::SubModel;
    RPNDerivParser<T> compiler(&this->_stringPool, &this->_initialValues);
    SolverData<T> data {};
    this->initSolverData(data, compiler, model, level);
    data.modelKind = 2;
    data.pJacobian = &this->_jacobian;
    // On a failed compile, nothing of the compile is adopted and the solver stays without working
    // arrays.
    if (!compiler.getFxAndJacEvaluatorsForDAE(naming, model, &data, level))
    {
        this->translateAndAddLog("@SC.ErrorDAEInit");
        return false;
    }

    this->adoptCompile(data, compiler, model, level);
    _intMethod = static_cast<math::IntMethod>(data.daeMethod);
    // A constant Jacobian is factorised once per pass; otherwise iteratePasses refactorises after
    // every Newton iteration.
    this->_constJacobian = this->_jacobian.isConstant() ? 1 : 0;
    if (!this->allocAfterLoad())
        return false;
    // An empty held copy makes constantJacobianChanged report a change for any non-empty Jacobian
    // until factorise fills it.
    _heldJacobian.clear();
    return true;
}

template <typename T>
bool DAESolver<T>::init(const td::String& source, sc::SourceType type)
{
    if (this->refuseSecondLoad())
        return false;
    this->_sourceKind = type;
    if (!readDAEModel(source))
    {
        this->_errorStr.writeIntro(this->_modelNo, SolutionLocation::Other);
        this->_errorStr.put("Cannot read the data..");
        return false;
    }
    return true;
}

template <typename T>
bool DAESolver<T>::readDAEModel(const td::String& source)
{
    this->_time.stageLayout = 1;
    RPNDerivParser<T> compiler(&this->_stringPool, &this->_initialValues);
    SolverData<T> data {};
    this->initSolverData(data, compiler, nullptr, sc::ModelLevel::MainModel);
    data.modelKind = 2;
    data.pJacobian = &this->_jacobian;
    // The current step size goes into the compile; a positive deltaT from the source replaces it
    // below, while zero or less keeps it.
    data.deltaT = _stepSize;
    if (!compiler.getFxAndJacEvaluatorsForDAE(source, &data))
        return false;

    this->adoptDocumentCompile(data, compiler);
    this->_nnz = this->_jacobian.getNNZ();
    _intMethod = static_cast<math::IntMethod>(data.daeMethod);
    if (data.deltaT > 0)
        _stepSize = data.deltaT;
    this->_constJacobian = this->_jacobian.isConstant() ? 1 : 0;
    if (!this->allocAfterLoad())
        return false;
    _heldJacobian.clear();
    return true;
}

// ---- time parameters and copies ----------------------------------------------------------------------

template <typename T>
void DAESolver<T>::setIntegrationStepSize(double h)
{
    // Keeps the step that step() uses and the model's delta-t parameter equal.
    _stepSize = h;
    this->setTimeParam(this->_time.indexOfDeltaTParam, h);
}

// Only the model parameters change; _stepSize stays, so step() still advances by the old size.
template <typename T>
void DAESolver<T>::setTimes(double t, double dT)
{
    this->setTimeParam(this->_time.indexOfTParam, t);
    this->setTimeParam(this->_time.indexOfDeltaTParam, dT);
}

// The check compares stage counts: a model loaded for RK2 accepts only RK2, and one loaded for a
// method with no stages accepts only known methods that also have none.
template <typename T>
void DAESolver<T>::setTimeMethod(math::IntMethod method)
{
    // The residuals were made for the loaded method: only a method with its stage layout fits.
    const bool known = static_cast<std::uint8_t>(method) <= static_cast<std::uint8_t>(math::IntMethod::RK3);
    if (!known || stagesOf(method) != stagesOf(_intMethod))
    {
        this->translateAndAddLog("@SC.WrongTimeMethod");
        return;
    }
    _intMethod = method;
}

// Counts the variables whose symbol type is State or any type ordered after it in sc::SymbolType.
template <typename T>
unsigned DAESolver<T>::getNumberOfStateSpaceVariables() const
{
    TQ_ASSERT(this->_symbolInfo.size() >= this->_nVars);
    unsigned n = 0;
    for (std::uint32_t i = 0; i < this->_nVars; ++i)
        if (this->_symbolInfo[i].symbolType >= sc::SymbolType::State)
            ++n;
    return n;
}

// For each variable with a history parameter, the current value becomes the previous-step value
// and the start of every stage variable. Example: RK3, variable 4 with firstStageVar 0 under
// stageLayout: the stages are x[5], x[6] and x[7], all set to x[4], and copies that would reach
// nVars or beyond are dropped.
template <typename T>
void DAESolver<T>::copyInitialValues()
{
    TQ_ASSERT(this->_attribs.type == sc::SolverType::DAE);
    TQ_ASSERT(_daeVarMap.size() >= this->_nVars);
    const unsigned nStages = stagesOf(_intMethod);
    T* const x = this->_x;
    for (std::uint32_t i = 0; i < this->_nVars; ++i)
    {
        const _DAEVM& entry = _daeVarMap[i];
        if (entry.historyParam < 0)
            continue;
        TQ_ASSERT(std::uint32_t(entry.historyParam) < this->_nParams);
        this->_pParams[entry.historyParam] = x[i];
        const std::uint32_t first =
            this->_time.stageLayout && entry.firstStageVar > 0 ? std::uint32_t(entry.firstStageVar) : i + 1;
        for (unsigned j = 0; j < nStages && first + j < this->_nVars; ++j)
            x[first + j] = x[i];
    }
}

// Copies each variable into the slot its map entry names as firstTFState; entries with zero,
// negative or out-of-range slots are skipped, and only variables that have a map entry are
// visited.
template <typename T>
void DAESolver<T>::copyShadowInitialValues()
{
    T* const x = this->_x;
    const std::uint32_t n = std::min<std::uint32_t>(this->_nVars, std::uint32_t(_daeVarMap.size()));
    for (std::uint32_t i = 0; i < n; ++i)
    {
        const std::int32_t s = _daeVarMap[i].firstTFState;
        if (s > 0 && std::uint32_t(s) < this->_nVars)
            x[s] = x[i];
    }
}

// ---- factorisation -------------------------------------------------------------------------------------

template <typename T>
bool DAESolver<T>::factorise()
{
    // Counts attempts, including failed ones.
    ++_nFactorisations;
    if (!this->factoriseJacobian())
        return false;
    if (this->_constJacobian)
    {
        // The snapshot of the constant Jacobian's values is what constantJacobianChanged compares
        // against before reusing this factorisation.
        _heldJacobian.resize(this->_jacobian.size());
        if (!_heldJacobian.empty())
            this->_jacobian.evaluate(_heldJacobian.data());
    }
    return true;
}

// True when the values of a Jacobian marked constant differ from the snapshot taken at the last
// factorisation. An empty Jacobian never counts as changed, and a snapshot of another size always
// does.
template <typename T>
bool DAESolver<T>::constantJacobianChanged()
{
    const std::size_t n = this->_jacobian.size();
    if (n == 0)
        return false;
    if (_heldJacobian.size() != n)
        return true;
    _scratchJacobian.resize(n);
    this->_jacobian.evaluate(_scratchJacobian.data());
    // The negated equality makes a NaN in either copy count as a change.
    for (std::size_t k = 0; k < n; ++k)
        if (!(_scratchJacobian[k] == _heldJacobian[k]))
            return true;
    return false;
}

// ---- one step --------------------------------------------------------------------------------------------

template <typename T>
bool DAESolver<T>::canStep()
{
    // No loaded model (no working arrays), or a reset that failed: the load or the reset has
    // said why.
    if (!this->_f || !this->_dx || !this->_x || _resetFailed)
    {
        this->_results.status = Solution::SolutionError;
        return false;
    }
    return true;
}

template <typename T>
sc::Solution DAESolver<T>::solve()
{
    if (!canStep())
        return this->_results.status;
    return solve(false);
}

template <typename T>
sc::Solution DAESolver<T>::solve(bool first)
{
    // Clears the status a refused or failed step may have left.
    this->_results.status = Solution::OK;
    this->_results.reportRate = sc::ReportRate::None;
    // A load that failed (or none) left no working arrays.
    if (!this->_f || !this->_dx || !this->_x || this->_nVars == 0)
        return this->fail(Solution::SolutionError, nullptr, false);

    const double h = _stepSize;
    // After a reset the initial problem is solved once more and reported before the first step.
    if (this->_reps.solveSubModels)
    {
        if (!this->solveInitialProblem())
            return this->fail(Solution::SubmodelFailed, nullptr, false);
        reportInitialProblem();
    }

    // The history parameters take the values at the start of the step before the pre-processing
    // equations run.
    copyInitialValues();
    this->evaluatePreProcEquations();
    if (first)
    {
        // The first step of a run sends the state at its start to the consumer, then moves t one
        // step on.
        if (this->_results.consumer)
            this->_results.consumer->put();
        this->setTimeParam(this->_time.indexOfTParam, this->getTime() + h);
    }

    this->refreshLimits();
    // The residuals go into _f negated, so that the sparse solve gives the Newton correction
    // directly; the same call measures the precision.
    this->_fx.evaluateScale(this->_f, T(-1.0), this->_iter.precision);
    if (!std::isfinite(this->_iter.precision))
        return this->failNonFinite(nullptr, false);
    // Values changed from outside invalidate the factorisation; otherwise a constant Jacobian is
    // still checked for changed values.
    if (this->_iter.valuesChanged)
    {
        this->releaseFactorisation();
        this->_iter.valuesChanged = 0;
    }
    else if (this->_constJacobian && this->_factorised && constantJacobianChanged())
        this->releaseFactorisation();
    // The oscillation bound is 50 times the precision at the start of the step.
    return iteratePasses(this->_iter.precision * 10.0 * 5.0);
}

template <typename T>
sc::Solution DAESolver<T>::iteratePasses(double theta)
{
    typename Solver<T>::_ri* rec = this->_results.record;
    const double eps = this->_iter.eps;
    const std::uint32_t nVars = this->_nVars;
    const std::uint32_t maxIter = this->_iter.maxIter;
    T* const x = this->_x;
    // The iteration count runs across all passes of this step, so every pass uses the same budget
    // of maxIter.
    std::uint32_t iterations = 0;
    std::uint32_t passes = 1;
    for (;;)
    {
        this->clearSignalCounters();
        if (!this->_factorised && !factorise())
            return this->fail(Solution::FactorizationError, "@SC.DAEFactorizationError", false);
        ++iterations;
        for (;;)
        {
            ++this->_iter.iterations;
            ++_nNewtonIterations;
            this->_iter.passIterations = iterations;
            // The sparse solver solves the factorised Jacobian against _f into _dx.
            if (!this->_pSparseSolver->solve(this->_f, this->_dx))
            {
                if (!allFinite(this->_dx, nVars))
                    return this->failNonFinite(this->_dx, false);
                return this->fail(Solution::SolutionError, nullptr, false);
            }
            double m = 0;
            for (std::uint32_t i = 0; i < nVars; ++i)
            {
                x[i] += this->_dx[i];
                m = std::max(m, magnitude(this->_dx[i]));
            }
            if (!std::isfinite(m))
                return this->failNonFinite(this->_dx, false);
            // refreshLimits runs after each correction, and its result takes part in the
            // convergence test.
            const int w = this->refreshLimits();
            this->_fx.evaluateScale(this->_f, T(-1.0), this->_iter.precision);
            if (rec)
            {
                rec->iterations = this->_iter.iterations;
                rec->precision = this->_iter.precision;
            }
            if (!std::isfinite(this->_iter.precision))
                return this->failNonFinite(nullptr, false);
            // Convergence needs a small residual, a largest correction below 100 eps and a
            // refreshLimits result below 3. Example: eps 1e-6 needs precision under 1e-6 and every
            // |dx| under 1e-4.
            if (this->_iter.precision < eps && m < 100.0 * eps && w < 3)
                break;
            // Example: with maxIter 50, from the 11th iteration on, a precision still above the
            // bound ends the step as oscillation.
            if (iterations > maxIter / 5 && this->_iter.precision > theta)
                return this->fail(Solution::Oscillation, "@SC.Oscillation", false);
            if (iterations >= maxIter)
                return this->fail(Solution::MaxIters, this->key("@SC.MaxIterLimit", "@SC.MaxIterLimitSubModel"), false);
            if (!this->_constJacobian && !factorise())
                return this->fail(Solution::FactorizationError, "@SC.DAEFactorizationError", false);
            ++iterations;
        }

        this->_results.status = Solution::OK;
        // A nonzero result from evalLimits, or having no solution limits, ends the step.
        if (this->_solutionLimits.isEmpty() || this->evalLimits() != 0)
            break;
        // A limit group signalled: a new pass with a fresh factorisation. A group that signals
        // after every pass would never let the step end.
        if (passes >= maxIter)
            return this->fail(Solution::MaxIters, this->key("@SC.MaxIterLimit", "@SC.MaxIterLimitSubModel"), false);
        ++passes;
        // The next pass starts with a fresh factorisation.
        this->_iter.precision = 2.0 * eps;
        this->releaseFactorisation();
    }
    // Only a converged step runs the post-processing equations and publishes its results.
    this->evaluatePostProcEquations();
    this->publish();
    return Solution::OK;
}

// ---- stepping and time runs ---------------------------------------------------------------------------

template <typename T>
void DAESolver<T>::publishRunStart(double t0, std::uint32_t repetition)
{
    // Publishes the start time and the repetition number of a run to the result record, when there
    // is one.
    if (typename Solver<T>::_ri* rec = this->_results.record)
    {
        rec->currentTime = t0;
        rec->repetition = repetition;
    }
    this->publishRepetitionStart();
}

template <typename T>
void DAESolver<T>::reportInitialProblem()
{
    // The initial state is stamped one step before the current time and t is restored afterwards.
    // Example: t 0 and step 0.1 report the initial state at -0.1.
    if (this->_results.outFilter == sc::OutFilter::Off || !this->_results.consumer)
        return;
    const double t = this->getTime();
    this->setTimeParam(this->_time.indexOfTParam, t - _stepSize);
    this->_results.consumer->put();
    this->setTimeParam(this->_time.indexOfTParam, t);
}

template <typename T>
void DAESolver<T>::stop()
{
    this->_time.run = 0;
}

template <typename T>
bool DAESolver<T>::reset(double t0)
{
    // Until a reset succeeds, no step runs.
    _resetFailed = 1;
    // A missing delta-t parameter or an unusable step size ends the reset here, with _resetFailed
    // still set.
    if (!this->admitReset(_stepSize, "@SC.NoDeltaTSpecified"))
        return false;
    this->_iter.precision = unsolvedPrecision;
    this->setTimeParam(this->_time.indexOfTParam, t0);
    this->_reps.solveSubModels = 1;
    this->setResultParam(Solver<T>::StartT, t0);
    // The end time stays open at the largest double.
    this->setResultParam(Solver<T>::EndT, std::numeric_limits<double>::max());
    this->_reps.succRepetitions = 0;
    this->_iter.iterations = 0;
    this->_iter.passIterations = 0;
    copyShadowInitialValues();
    publishRunStart(t0, 0);
    this->_results.reportRate = sc::ReportRate::None;

    // A failed initial problem leaves _resetFailed set, so canStep refuses every step until a
    // reset succeeds.
    if (!this->solveInitialProblem())
        return false;
    reportInitialProblem();
    // The history parameters and stage variables start from the initial solution.
    copyInitialValues();
    _resetFailed = 0;
    return true;
}

template <typename T>
sc::Solution DAESolver<T>::step(unsigned nSteps)
{
    if (!canStep())
        return this->_results.status;
    // Zero steps succeed without touching the time.
    if (nSteps == 0)
        return Solution::OK;
    // NaN is refused with the non-positive sizes: time would run backwards or stand still.
    if (!(_stepSize > 0))
    {
        this->translateAndAddLog("@SC.ZeroOrNegDeltaT");
        this->_results.status = Solution::SolutionError;
        return this->_results.status;
    }
    // Example: t 1, step 0.5 and nSteps 2 solve at t 1.5 and then at t 2.0. The first failed step
    // stops the loop, and _results.status keeps its reason.
    double tau = this->getTime();
    for (unsigned k = 0; k < nSteps; ++k)
    {
        tau += _stepSize;
        this->setTimeParam(this->_time.indexOfTParam, tau);
        if (solve(false) != Solution::OK)
            return Solution::SolutionError;
    }
    return Solution::OK;
}

template <typename T>
bool DAESolver<T>::solve(double t0, double dT, double t1, sc::ISolutionBuffer* consumer, int reportEvery)
{
    // TimeRun calls the run hooks below.
    return TimeRun<T, DAESolver>(*this).run(t0, dT, t1, consumer, reportEvery);
}

template <typename T>
void DAESolver<T>::openRun()
{
    this->_iter.precision = unsolvedPrecision;
    this->_reps.succRepetitions = 0;
}

template <typename T>
bool DAESolver<T>::admitRun()
{
    // A time run needs the model to have a delta-t parameter to receive dT.
    if (this->_time.indexOfDeltaTParam >= 0)
        return true;
    this->translateAndAddLog("@SC.NoDeltaTSpecified");
    return false;
}

template <typename T>
TimeRunStart DAESolver<T>::openRunRepetition(std::uint32_t k, double t0, double dT, sc::ISolutionBuffer* consumer,
                                             bool open)
{
    copyShadowInitialValues();
    publishRunStart(t0, k);
    this->_results.reportRate = sc::ReportRate::None;
    this->_results.consumer = consumer;
    // The repetition's dT becomes both the model's delta-t and the size the steps use.
    this->setTimeParam(this->_time.indexOfDeltaTParam, dT);
    this->_time.run = open ? 1 : 0;
    _stepSize = dT;
    return TimeRunStart::Go;
}

template <typename T>
sc::Solution DAESolver<T>::advanceRun(double tau, double next, bool first)
{
    // The first step reports the state at its start and moves t on itself.
    this->setTimeParam(this->_time.indexOfTParam, first ? tau : next);
    // The result record gets this step's end time and status, whether or not the step succeeded.
    const Solution status = solve(first);
    if (typename Solver<T>::_ri* rec = this->_results.record)
    {
        rec->currentTime = next;
        rec->status = status;
    }
    return status;
}

template <typename T>
bool DAESolver<T>::closeRunRepetition(double t0, double t1, bool)
{
    // evalueateRepeats is called only when the run spans forward time, t0 below t1.
    return t0 < t1 && this->evalueateRepeats();
}

// Instantiated for the real and the complex scalar builds.
template class DAESolver<double>;
template class DAESolver<std::complex<double>>;
}  // namespace sl

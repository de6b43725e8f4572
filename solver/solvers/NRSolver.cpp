/*
 * Newton–Raphson solver for systems of nonlinear equations. A load compiles residual and
 * sparse-Jacobian evaluators, from a tokenized model or from a source text, then allocates the
 * residual array _f and the step array _dx. _f always holds −F(x), because evaluateScale is called
 * with −1. solve hands the work to RepetitionLoop. The open* methods prepare limits, residual,
 * records and start values. iterate runs Newton steps within one pass: it factorises the Jacobian
 * through a sparse solver, solves J·dx = −F, updates x, and checks convergence and the pass-ending
 * rules. The _factorised flag and the sparse solver object are shared between factoriseJacobian,
 * allocSpace and iterate.
 */
#include "solver/solvers/NRSolver.h"

#include "solver/solvers/RepetitionLoop.h"

#include "sc/ISolutionBuffer.h"
#include "solver/compiler/RPNDerivParser.h"
#include "solver/program/CU.h"
#include "solver/frontend/SCLib.h"
#include "solver/frontend/TokenizedModel.h"
#include "sparse/ISolver.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <limits>

namespace sl
{
namespace
{
// The pass rules of the iteration: from this iteration on, a residual above oscillationFactor
// times the best one since the tenth ends the pass as an oscillation; two rises in a row that
// leave the residual above noImprovementPrecision end it as no improvement.
constexpr std::uint32_t oscillationCheckFrom = 10001;
// For example, if the best residual since the tenth iteration is 1e-3, a residual of 6e-3 at
// iteration 10001 or later ends the pass as an oscillation.
constexpr double oscillationFactor = 5.0;
// Example: two rises in a row ending at 2e5 end the pass as no improvement, while two rises ending
// at 50 do not.
constexpr double noImprovementPrecision = 100000.0;
}  // namespace

// ---- construction ----------------------------------------------------------------------------------

template <typename T>
NRSolver<T>::NRSolver(sc::ILog* pLog)
    : Solver<T>(pLog)
{
    this->_attribs.type = sc::SolverType::NR;
    // A child model read from a model document is compiled by its parent's reader, which
    // then hands the solver its counts and work space through these.
    this->_pCompileJacobian = &_jacobian;
    // The callback casts back to NRSolver. That holds because it is installed only by this
    // constructor.
    this->_finishCompile = [](Solver<T>& solver, const SolverData<T>& data, RPNDerivParser<T>& compiler) {
        return static_cast<NRSolver&>(solver).allocFromParser(data, compiler);
    };
}

template <typename T>
NRSolver<T>::NRSolver(sc::ILog* pLog, long long maxIter, double eps)
    : NRSolver(pLog)
{
    // The base class clamps the iteration limit. An eps it finds unusable leaves the default in
    // place.
    this->_iter.maxIter = Solver<T>::clampMaxIter(maxIter);
    if (Solver<T>::isUsableEps(eps))
        this->_iter.eps = eps;
}

template <typename T>
NRSolver<T>::~NRSolver()
{
    delete[] _dx;
    delete[] _reserved;
    // The sparse solver is handed back through its own release call, not deleted.
    if (_pSparseSolver)
        _pSparseSolver->release();
}

// ---- loading -----------------------------------------------------------------------------------------

template <typename T>
bool NRSolver<T>::init(const sc::Naming* naming, const sc::TokenizedModel* model, bool mainModel)
{
    // A refused second load returns false before any state changes.
    if (this->refuseSecondLoad())
        return false;
    const sc::ModelLevel level = mainModel ? sc::ModelLevel::MainModel : sc::ModelLevel::SubModel;
    if (!readModel(naming, model, level))
    {
        this->translateAndAddLog("@SC.NLReadFail");
        return false;
    }
    // Newton steps need a square system: the count of nonlinear equations at this level must equal
    // the variable count.
    if (model->getNumberOfExpressions(sc::Group::NLEs, level) != this->_nVars)
    {
        this->translateAndAddLog("@SC.NLNvars!=NEQsl");
        return false;
    }
    // A derivative test only compiles: it needs no working arrays.
    if (this->_derivTestMode)
        return true;
    return allocAfterLoad();
}

template <typename T>
bool NRSolver<T>::allocAfterLoad()
{
    // allocSpace fails only when there are no initial values, which is reported as missing initial
    // values.
    if (allocSpace())
        return true;
    this->_errorStr.writeIntro(this->_modelNo, SolutionLocation::ReadModel);
    this->_errorStr.put("Missing initial values..");
    return false;
}

template <typename T>
bool NRSolver<T>::init(const td::String& source, sc::SourceType type)
{
    if (this->refuseSecondLoad())
        return false;
    this->_sourceKind = type;
    if (!readModel(source))
    {
        this->_errorStr.writeIntro(this->_modelNo, SolutionLocation::ReadModel);
        this->_errorStr.put("Cannot read the data..");
        return false;
    }
    // A derivative test only compiles: it needs no working arrays.
    if (this->_derivTestMode)
        return true;
    return allocAfterLoad();
}

template <typename T>
bool NRSolver<T>::readModel(const td::String& source)
{
    // A source-text compile has no tokenized model, so nullptr is passed as the model.
    RPNDerivParser<T> compiler(&this->_stringPool, &this->_initialValues);
    SolverData<T> data{};
    this->initSolverData(data, compiler, nullptr, sc::ModelLevel::MainModel);
    data.pJacobian = &_jacobian;
    if (!compiler.getFxAndJacEvaluators(source, &data))
        return false;

    this->adoptDocumentCompile(data, compiler);
    _nnz = _jacobian.getNNZ();
    return true;
}

template <typename T>
bool NRSolver<T>::readModel(const sc::Naming* naming, const sc::TokenizedModel* model, sc::ModelLevel level)
{
    if (!naming || !model)
        return false;
    RPNDerivParser<T> compiler(&this->_stringPool, &this->_initialValues);
    SolverData<T> data{};
    this->initSolverData(data, compiler, model, level);
    data.pJacobian = &_jacobian;

    this->loadModelAttribs(model, level);
    if (!compiler.getFxAndJacEvaluators(naming, model, &data, level))
        return false;

    adoptCompile(data, compiler, model, level);
    // A model's eps replaces the current one only when it is nonzero and finite. 0, NaN or
    // infinity keep the previous value.
    if (data.eps != 0 && !std::isnan(data.eps) && !std::isinf(data.eps))
        this->_iter.eps = data.eps;
    return true;
}

template <typename T>
void NRSolver<T>::adoptCompile(const SolverData<T>& data, const RPNDerivParser<T>& compiler,
                               const sc::TokenizedModel* model, sc::ModelLevel level)
{
    this->readCommonModelAttribs(model, level);
    // Only a submodel receives the model's count and offset of copied parameters.
    if (level == sc::ModelLevel::SubModel)
        this->setCopyPars(model->getCopyParsCount(), model->getCopyParsOffset());
    this->_reps.iterPostProcAlwaysOn = data.iterPostProcAlwaysOn;
    this->_reps.basePostProcAlwaysOn = data.basePostProcAlwaysOn;
    this->adoptCompiledSymbols(data, compiler);
    _nnz = _jacobian.getNNZ();
}

template <typename T>
bool NRSolver<T>::allocFromParser(const SolverData<T>& data, RPNDerivParser<T>& compiler)
{
    this->_time.indexOfTParam = data.indexOfTParam;
    this->_time.indexOfDeltaTParam = data.indexOfDeltaTParam;
    // Negative counts from the compiler are clamped to 0 before the unsigned cast.
    const unsigned nVars = unsigned(std::max(0, compiler.getNumberOfVariables()));
    const unsigned nParams = unsigned(std::max(0, compiler.getNumberOfParameters()));
    // A solver that holds no model gets its initial-value storage allocated here. Otherwise only
    // the counts are updated.
    if (!this->holdsModel())
        this->allocInitialValues(nVars, nParams);
    else
    {
        this->_nVars = nVars;
        this->_nParams = nParams;
    }
    if (Solver<T>::isUsableEps(data.eps))
        this->_iter.eps = data.eps;
    if constexpr (isComplex<T>)
        this->setConjugateVars(data.useConjugateVars != 0);
    _nnz = _jacobian.getNNZ();
    allocSpace();
    return true;
}

// Without initial values nothing is freed or allocated.
template <typename T>
bool NRSolver<T>::allocSpace()
{
    if (this->_initialValues.empty())
        return false;
    const std::size_t n = this->_nVars;
    delete[] this->_f;
    this->_f = nullptr;
    delete[] _dx;
    _dx = nullptr;
    // Both arrays are reallocated zeroed at the current variable count.
    this->_f = new T[n]();
    _dx = new T[n]();
    this->bindInitialValues();
    this->_fx.setSolver(this);
    this->_fnLimits.setOwner(this);
    _jacobian.setSolver(this);
    this->_iter.passIterations = 0;
    // The sparse solver was created for the old variable count. Dropping it, along with any
    // factorisation, makes the next factorise build one of the new size.
    releaseFactorisation();
    if (_pSparseSolver)
    {
        _pSparseSolver->release();
        _pSparseSolver = nullptr;
    }
    return true;
}

// ---- pieces of a solve ---------------------------------------------------------------------------------

template <typename T>
void NRSolver<T>::publish()
{
    // Writes status, required eps and obtained precision into the result parameters.
    this->setResultParam(Solver<T>::SolState, double(static_cast<unsigned>(this->_results.status)));
    this->setResultParam(Solver<T>::ReqEps, this->_iter.eps);
    this->setResultParam(Solver<T>::ObtEps, this->_iter.precision);
}

template <typename T>
bool NRSolver<T>::factoriseJacobian()
{
    // Cleared first, so a failed factorisation leaves the flag at 0 and the next iterate tries
    // again.
    _factorised = 0;
    if (!_pSparseSolver)
    {
        // The sparse layer takes an int size, so larger systems are refused.
        if (this->_nVars > std::uint32_t(INT_MAX))
            return false;
        // Room for half as many entries again as the load counted: conditional rows may put
        // more than their counted share.
        const double hint = std::min(double(_nnz) * 1.5, double(INT_MAX));
        const int n = int(this->_nVars);
        if constexpr (isComplex<T>)
            _pSparseSolver = sparse::createCmplxSolver(n, int(hint), 0, 0, 3, 0);
        else
            _pSparseSolver = sparse::createDblSolver(n, int(hint), 0, 0, 3, 0);
        if (!_pSparseSolver)
            return false;
    }
    else
        _pSparseSolver->clear();
    // The Jacobian is evaluated at the current x and its entries are inserted into the cleared or
    // new solver.
    _jacobian.evaluateAndInsertToSolver(_pSparseSolver);
    if (!_pSparseSolver->factorise())
        return false;
    _factorised = 1;
    return true;
}

template <typename T>
int NRSolver<T>::refreshLimits()
{
    FnLimits<T>& limits = this->_fnLimits;
    const unsigned n = limits.size();
    if (n == 0)
        return 0;
    CU<T> cu(this);
    cu.setParentSolver(this->_parentSolver);
    int largest = 0;
    // Limit ids run from 1 to n. Entries without an evaluator are skipped. The result is the
    // largest transition code, or 0 when there are no limits.
    for (unsigned id = 1; id <= n; ++id)
    {
        FnLimit<T>& limit = limits.getFnLimit(id);
        if (!limit.getFnEvaluator())
            continue;
        largest = std::max(largest, limit.evaluate(cu));
    }
    return largest;
}

template <typename T>
sc::Solution NRSolver<T>::fail(Solution status, const char* key, bool finish)
{
    return fail(status, key, std::string(), finish);
}

template <typename T>
sc::Solution NRSolver<T>::fail(Solution status, const char* key, const std::string& arg, bool finish)
{
    // Sets the status, publishes it, logs the key (with arg when one is given) and mirrors the
    // status into the record. A null key logs nothing. The consumer is finished with Failure only
    // when finish is true.
    this->_results.status = status;
    publish();
    if (key && arg.empty())
        this->translateAndAddLog(key);
    else if (key)
        this->translateAndAddLog(key, arg.c_str());
    if (this->_results.record)
        this->_results.record->status = status;
    if (finish && this->_results.consumer)
        this->_results.consumer->finish(sc::ISolutionBuffer::Failure);
    return status;
}

template <typename T>
sc::Solution NRSolver<T>::failNonFinite(const T* step, bool finish)
{
    const std::uint32_t n = static_cast<std::uint32_t>(this->_nVars);
    // The first non-finite residual is reported. The step is searched only when every residual is
    // finite and a step is given.
    std::string place = this->nonFiniteResidualPlace(this->_fx, this->_f, this->_fx.size());
    if (place.empty() && step)
        place = this->nonFiniteStepPlace(step, n);
    return fail(Solution::SolutionError, key("@SC.NonFiniteValue", "@SC.NonFiniteValueSubModel"), place, finish);
}

template <typename T>
bool NRSolver<T>::solveSubModels(std::uint32_t r)
{
    for (Solver<T>* child : this->_children)
    {
        Solution childStatus;
        // In the first repetition every child solves. In later ones only alwaysOn children solve,
        // after copying their parameters from this parent. The first failing child stops the loop
        // and marks the whole solve SubmodelFailed.
        if (r == 0)
            childStatus = child->solve();
        else if (child->getAttribs().alwaysOn)
        {
            child->copyParamsFromParent();
            childStatus = child->solve();
        }
        else
            continue;
        if (childStatus == Solution::OK)
            continue;
        this->_results.status = Solution::SubmodelFailed;
        publish();
        this->translateAndAddLog("@SC.CannotSolveSubModel");
        if (typename Solver<T>::_ri* rec = this->_results.record)
        {
            rec->precision = 0;
            rec->status = Solution::SubmodelFailed;
        }
        if (this->_results.consumer)
            this->_results.consumer->finish(sc::ISolutionBuffer::Failure);
        return false;
    }
    return true;
}

// ---- solve -------------------------------------------------------------------------------------------------

template <typename T>
sc::Solution NRSolver<T>::iterate(std::uint32_t p)
{
    typename Solver<T>::_ri* rec = this->_results.record;
    const double eps = this->_iter.eps;
    const bool reporting = this->_results.reportRate != sc::ReportRate::None;

    // The Jacobian is factorised here only when no factorisation is kept from before, for example
    // after openPasses released it or after a constant Jacobian was factorised once.
    if (!_factorised && !factoriseJacobian())
    {
        // A point that already solves the model needs no step: a singular Jacobian there (x*x
        // at its root 0) must not turn a solved model into a failure.
        if (this->_iter.precision < eps)
        {
            this->_results.status = Solution::OK;
            publish();
            return Solution::OK;
        }
        return fail(Solution::FactorizationError, key("@SC.ErrFactorize", "@SC.ErrFactorizeSub"), true);
    }

    // best starts at the entry precision and is replaced by the value at the tenth iteration.
    double best = this->_iter.precision;
    if (this->_iter.precision < eps)
        this->_results.status = Solution::OK;
    publish();
    if (this->_iter.precision < eps)
        return Solution::OK;

    const std::uint32_t nVars = this->_nVars;
    T* const x = this->_x;
    std::uint32_t noImprove = 0;
    double factor = 1.0;
    // Starting at the largest double means the first iteration never counts as a rise.
    double previous = std::numeric_limits<double>::max();
    for (;;)
    {
        ++this->_iter.iterations;
        // passIterations counts within this pass, while iterations counts across passes. The
        // record keeps the pass count in 16 bits.
        const std::uint32_t k = ++this->_iter.passIterations;
        if (rec)
        {
            rec->passIterations = static_cast<std::uint16_t>(k);
            rec->iterations = this->_iter.iterations;
            rec->precision = this->_iter.precision;
        }
        if (p >= 2)
        {
            this->_results.status = Solution::NewPass;
            if (rec)
                rec->status = Solution::NewPass;
        }
        this->setResultParam(Solver<T>::TotIter, this->_iter.iterations);
        this->setResultParam(Solver<T>::BaseIter, k);
        this->setResultParam(Solver<T>::SuccRep, this->_reps.succRepetitions);
        this->setResultParam(Solver<T>::SolState, double(static_cast<unsigned>(this->_results.status)));
        if (rec)
        {
            this->setResultParam(Solver<T>::Repeat, rec->repetition);
            this->setResultParam(Solver<T>::OutIter, rec->pass);
        }

        // dx = J^-1 · (-F(x)); the layer answers false for a step that is not finite.
        if (!_pSparseSolver->solve(this->_f, _dx))
        {
            if (!allFinite(_dx, nVars))
                return failNonFinite(_dx);
            return fail(Solution::SolutionError, key("@SC.LUSolveError", "@SC.LUSolveErrorSubModel"), true);
        }
        for (std::uint32_t i = 0; i < nVars; ++i)
            x[i] += factor * _dx[i];

        // Limits are refreshed after the step and before the residual, so the lim() functions see
        // the new x.
        const int transition = refreshLimits();
        this->_fx.evaluateScale(this->_f, T(-1.0), this->_iter.precision);
        if (rec)
            rec->precision = this->_iter.precision;
        if (!std::isfinite(this->_iter.precision))
            return failNonFinite(nullptr);

        // Step control: halve the step for the rest of the pass once the residual falls by
        // less than a factor of ten per iteration.
        if (k == 10)
            best = this->_iter.precision;
        else if (k > 10)
            best = std::min(best, this->_iter.precision);
        noImprove = this->_iter.precision > previous ? noImprove + 1 : 0;
        // From the third iteration on, a fall by less than ten halves every later step of this
        // call. Example: 1e-2 to 2e-3 is a ratio of 5, so factor becomes 0.5. A precision of 0
        // skips the division.
        if (k >= 3 && this->_iter.precision > 0 && previous / this->_iter.precision < 10.0)
            factor = 0.5;
        previous = this->_iter.precision;

        if (p == 1 || this->_reps.iterPostProcAlwaysOn)
            this->evalIterationProcGroup();

        // Converged only when no lim() function crossed a bound in this step.
        if (this->_iter.precision < eps && transition <= FnLimit<T>::StayedAtMax)
        {
            this->_results.status = Solution::BaseOK;
            publish();
            if (rec)
                rec->status = Solution::BaseOK;
            if (this->_results.consumer)
                this->_results.consumer->finish(sc::ISolutionBuffer::RepetitionConverged);
            return Solution::BaseOK;
        }
        if (k >= oscillationCheckFrom && this->_iter.precision > oscillationFactor * best)
            return fail(Solution::Oscillation, nullptr, reporting);
        if (k >= this->_iter.maxIter)
            return fail(Solution::MaxIters, key("@SC.MaxIterLimit", "@SC.MaxIterLimitSubModel"), reporting);
        if (noImprove >= 2 && this->_iter.precision > noImprovementPrecision)
            return fail(Solution::NoImprovement, nullptr, reporting);

        publish();
        if (this->_results.reportRate == sc::ReportRate::EveryIteration && this->_results.consumer)
            this->_results.consumer->put();

        // A constant Jacobian keeps its first factorisation. Otherwise each step refactorises at
        // the new x.
        if (!_constJacobian && !factoriseJacobian())
            return fail(Solution::FactorizationError, key("@SC.FactorizationError", "@SC.FactorErrorSubModel"),
                        reporting);
    }
}

template <typename T>
bool NRSolver<T>::openSolve()
{
    // Nothing loaded (no load, a load that failed, or one that only compiled for a derivative
    // test) leaves no working arrays and nothing to solve: a model without variables converges
    // at once, but no model is no solution.
    if (!this->_f || !_dx || !this->_x)
    {
        fail(Solution::SolutionError, nullptr, true);
        return false;
    }
    // The record receives the eps required for this solve.
    if (this->_results.record)
        this->_results.record->requiredEps = this->_iter.eps;
    return true;
}

template <typename T>
bool NRSolver<T>::openRepetition(std::uint32_t r)
{
    // The previous status is published before the repetition's own.
    this->publishRepetitionStart();
    this->_results.status = Solution::IterBase;
    // A model without variables returns false with the status left at IterBase, before start
    // values are restored.
    if (this->_nVars == 0)
        return false;
    this->restoreStartValues(r);
    return true;
}

template <typename T>
sc::Solution NRSolver<T>::openPasses()
{
    // Limits are evaluated at the start values before the first residual, for the same reason as
    // in iterate.
    refreshLimits();
    this->_fx.evaluateScale(this->_f, T(-1.0), this->_iter.precision);
    publish();
    if (this->_iter.valuesChanged)
    {
        // Changed values make the kept factorisation stale, so the next iterate refactorises.
        releaseFactorisation();
        this->_iter.valuesChanged = 0;
    }
    if (this->_results.record)
        this->_results.record->precision = this->_iter.precision;
    this->_iter.passIterations = 0;
    if (this->_results.reportRate != sc::ReportRate::None && this->_results.consumer)
        this->_results.consumer->put();

    if (!std::isfinite(this->_iter.precision))
        return failNonFinite(nullptr);
    // A Jacobian with no non-zeros cannot be factorised, so it fails here, after the finiteness
    // check.
    if (_nnz == 0)
        return fail(Solution::EmptyMatrix, key("@SC.EmptyJacobian", "@SC.EmptyJacSubModel"), true);
    return Solution::OK;
}

template <typename T>
sc::Solution NRSolver<T>::solve()
{
    return RepetitionLoop<T, NRSolver>(*this).solve();
}

// ---- descriptions ---------------------------------------------------------------------------------------

template <typename T>
void NRSolver<T>::getDerDescription(char* buffer, std::size_t size, int eq, int var)
{
    // A missing variable name prints as empty. snprintf truncates to size, so equation 3 and
    // variable x give "d(Eq3)/d(x)=" when it fits.
    if (!buffer || size == 0)
        return;
    const char* name = this->getVariableName(var);
    std::snprintf(buffer, size, "d(Eq%d)/d(%s)=", eq, name ? name : "");
}

// Explicit instantiations for the real and complex builds.
template class NRSolver<double>;
template class NRSolver<std::complex<double>>;
}  // namespace sl

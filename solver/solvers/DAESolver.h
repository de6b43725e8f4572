#pragma once
// The DAE solver: a model of differential and algebraic equations integrated in time with a
// fixed step h and an implicit method (implicit Euler, the trapezoidal rule, two- and
// three-stage Gauss-Legendre). The compiler turns every differential equation into residuals
// of one step; each step is one Newton solve of that system at the time t of its end.
//
// Before a step the value of every state variable goes into its history parameter (its value
// at the start of the step) and into its stage variables (their start values). A factorisation
// stays in use as long as it may serve: from the last iteration of a step into the first of the
// next, and across iterations and steps when the Jacobian is constant. A constant Jacobian is
// still re-evaluated at the start of every step, and refactorised when a value changed (a new
// step size, a parameter written from outside).
//
// Time runs (TimeRun, with this solver's steps) report to a consumer: the state at the start,
// then after every reportEvery steps. The model API steps with reset and step.

#include "sc/ITime.h"
#include "solver/solvers/NRSolver.h"
#include "solver/solvers/TimeRun.h"

#include <complex>
#include <cstdint>
#include <vector>

namespace sl
{
template <typename T>
class DAESolver : public NRSolver<T>, public sc::ITime
{
public:
    explicit DAESolver(sc::ILog* pLog);
    DAESolver(sc::ILog* pLog, long long maxIter, double eps);
    ~DAESolver() override;

    bool init(const sc::Naming* naming, const sc::TokenizedModel* model, bool mainModel) override;
    // Loads a model document of type "DAE" (File: the file that source names, Text: the
    // document in source). A failed load ends with the entry "Cannot read the data.." (Other)
    // after the reader's own entries. The document's step becomes the solver's.
    bool init(const td::String& source, sc::SourceType type) override;
    // The compile of a model document (the source kind is already stored).
    bool readDAEModel(const td::String& source);
    // The Newton-Raphson document of one implicit-Euler step of the DAE document in the file
    // (x' = f becomes (x - _x)/dT = f, with a parameter "_x" holding x's previous value); an
    // empty text after an error-text entry. Writes no file.
    td::String convertDAEToNL(const td::String& fileName);
    // One Newton solve at the current time, without reports. Refused (status 7, nothing
    // changes) without a loaded model and after a reset that failed.
    sc::Solution solve() override;
    // Integrates from t0 to t1 with step dT (until stop() when t0 >= t1), reporting to the
    // consumer (none when it is null). False when a step fails or dT is unusable.
    bool solve(double t0, double dT, double t1, sc::ISolutionBuffer* consumer, int reportEvery) override;
    double getIntegrationStepSize() const override { return _stepSize; }
    // Stores h and writes it into the model's dT.
    void setIntegrationStepSize(double h) override;
    void stop() override;
    // Sets t to t0 and solves the sub-models (the initial problem). False without dT
    // ("@SC.NoDeltaTSpecified"), with h <= 0 ("@SC.ZeroOrNegDeltaT") or when a sub-model fails;
    // then every step and single solve is refused until a reset succeeds.
    bool reset(double t0) override;
    // n steps from the current time: 0 when all converge (n = 0: at once), 7 at the first that
    // fails. Refused with 7, nothing changed, without a loaded model, after a failed reset, and
    // for n > 0 with h <= 0 ("@SC.ZeroOrNegDeltaT").
    sc::Solution step(unsigned nSteps) override;
    sc::ITime* getITime() override { return this; }
    unsigned getNumberOfStateSpaceVariables() const override;
    cnt::SafeFullVector<_DAEVM>* getDAEVarMap() override { return &_daeVarMap; }
    // Accepts only a method with the stage count of the loaded model; the residuals stay those
    // of the loaded method.
    void setTimeMethod(math::IntMethod method) override;
    // Writes t and dT into the model's parameters (those it has).
    void setTimes(double t, double dT) override;

    // One time step ending at the current t (with first: starting at it, after reporting it).
    sc::Solution solve(bool first);
    // The history parameters and stage variables of every state take its current value.
    void copyInitialValues();
    // The first transfer-function state of a variable takes the variable's value.
    void copyShadowInitialValues();
    math::IntMethod getTimeMethod() const noexcept { return _intMethod; }
    // Factorisations of the Jacobian and Newton iterations since the load.
    std::uint64_t getNumberOfFactorisations() const noexcept { return _nFactorisations; }
    std::uint64_t getNumberOfNewtonIterations() const noexcept { return _nNewtonIterations; }

private:
    using Solution = sc::Solution;

    // Factorises the Jacobian at the current values (counted); a constant Jacobian keeps the
    // values it was factorised with.
    bool factorise();
    // With a constant Jacobian: the values it was factorised with differ from the current ones.
    bool constantJacobianChanged();
    // The step's Newton passes after the start residual (limit groups may ask for more).
    Solution iteratePasses(double theta);
    // The result parameters at the start of a run, a repetition or a reset.
    void publishRunStart(double t0, std::uint32_t repetition);
    // After the initial problem, with the output filter on and a consumer: the state reported
    // at t - h.
    void reportInitialProblem();

    // The time run (see TimeRun), its constants and steps.
    static constexpr const char* wrongStepKey = "@SC.WrongDTForDAE";
    // The first step of a repetition runs whatever it moves the time.
    static constexpr bool checksFirstStep = false;
    friend class TimeRun<T, DAESolver>;
    // Before the step is checked: the unsolved precision and the success count 0.
    void openRun();
    // The model has a dT parameter; else "@SC.NoDeltaTSpecified".
    bool admitRun();
    // Repetition k: the transfer-function start copy, the start published, per-iteration reports
    // off, the consumer, dT and h, the run flag.
    TimeRunStart openRunRepetition(std::uint32_t k, double t0, double dT, sc::ISolutionBuffer* consumer, bool open);
    // The step ending at next: the first from t = tau (it reports its start), the others from
    // t = next; its time and status into the results record.
    Solution advanceRun(double tau, double next, bool first);
    // Another repetition when the run went forward (t0 < t1) and the Repeat group asks for it.
    bool closeRunRepetition(double t0, double t1, bool open);
    // Whether steps may run: false with status 7 without a loaded model and after a reset that
    // failed.
    bool canStep();

    cnt::SafeFullVector<_DAEVM> _daeVarMap;
    math::IntMethod _intMethod = math::IntMethod::Trapezoidal;
    double _stepSize = 0;
    std::vector<T> _heldJacobian;
    std::vector<T> _scratchJacobian;
    std::uint64_t _nFactorisations = 0;
    std::uint64_t _nNewtonIterations = 0;
    // The last reset failed: steps are refused until one succeeds.
    std::uint8_t _resetFailed = 0;
};

extern template class DAESolver<double>;
extern template class DAESolver<std::complex<double>>;
}  // namespace sl

namespace slDbl
{
using DAESolver = sl::DAESolver<double>;
}

namespace slCmplx
{
using DAESolver = sl::DAESolver<std::complex<double>>;
}

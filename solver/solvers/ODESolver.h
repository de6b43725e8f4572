#pragma once
// The ODE solver: a system of ordinary differential equations x' = F(x, t), one right-hand
// side per state variable, integrated with a fixed step h by Heun's explicit method: an Euler
// predictor, then the average of the slopes at the start (time t) and at the predictor
// (time t + h). It needs no Jacobian and no sparse solver.
//
// solve() is one step; a time run (TimeRun, with this solver's steps) integrates from t0 to t1
// and reports to a consumer; the model API steps with reset and step, on the DAE solver's
// pattern. The sub-models are the initial problem: reset solves them, and so does the first step
// after the load.
//
// A slope that is not finite ends the step with status 7 before any variable changes.

#include "sc/ITime.h"
#include "solver/solvers/Solver.h"
#include "solver/solvers/TimeRun.h"

#include <complex>
#include <cstdint>

namespace sl
{
template <typename T>
class ODESolver : public Solver<T>, public sc::ITime
{
public:
    explicit ODESolver(sc::ILog* pLog);
    ~ODESolver() override;

    bool init(const sc::Naming* naming, const sc::TokenizedModel* model, bool mainModel) override;
    // Loads a model document of type "ODE": type File reads the file that source names, Text
    // the document in source. A failed load ends with the entry "ODESolver cannot read the
    // data.." (ReadModel) after the reader's own entries.
    bool init(const td::String& source, sc::SourceType type) override;
    // One step from the current time t to t + h; t is t + h afterwards. Refused as step is.
    sc::Solution solve() override;
    // Integrates from t0 with step dT while t stays below t1 (until stop() when t0 >= t1),
    // reporting the start state and then every reportEvery steps to the consumer (none when it
    // is null). False when dT is unusable, the model has no dT or t, or a step fails.
    bool solve(double t0, double dT, double t1, sc::ISolutionBuffer* consumer, int reportEvery) override;
    double getIntegrationStepSize() const override { return _stepSize; }
    // Stores h; the parameter dT is written by reset and by time runs.
    void setIntegrationStepSize(double h) override { _stepSize = h; }
    void stop() override;
    // t = t0 and dT = h, the step counters 0, the sub-models solved. False without dT
    // ("@SC.NoDeltaT"), with h <= 0 ("@SC.ZeroOrNegDeltaT") or when a sub-model fails; then
    // every step and single solve is refused until a reset succeeds.
    bool reset(double t0) override;
    // n steps: 0 when all succeed (n = 0: at once), 7 at the first that fails. Refused with 7,
    // nothing changed, without a loaded model, after a failed reset, and for n > 0 with h <= 0
    // ("@SC.ZeroOrNegDeltaT").
    sc::Solution step(unsigned nSteps) override;
    // The ODE solver has no precision and no iteration limit.
    void setPrecision(double) override {}
    double getSolvedPrecision() const override { return 0.0; }
    void setMaxIterations(int) override {}
    unsigned getMaxIterations() const override { return 0; }
    void getDerDescription(char*, std::size_t, int, int) override {}
    sc::ITime* getITime() override { return this; }
    // The method is fixed: "@SC.WrongTimeMethod", nothing changes.
    void setTimeMethod(math::IntMethod method) override;
    // Writes t and dT into the model's parameters (those it has).
    void setTimes(double t, double dT) override;

    // The state variable of each equation.
    const cnt::SafeFullVector<std::uint32_t>& getODEVarIndices() const noexcept { return _odeVarIndices; }

private:
    using Solution = sc::Solution;

    bool readModel(const sc::Naming* naming, const sc::TokenizedModel* model, sc::ModelLevel level);
    // The compile of a model document (the source kind is already stored); the document's step
    // becomes the solver's.
    bool readModel(const td::String& source);
    // The working arrays after a compile; false with "Missing initial values.." when the
    // values or the equation-to-state map are short.
    bool allocAfterLoad();
    // Status 7 with "@SC.NonFiniteValue" naming the line of the first slope that is not finite.
    Solution failNonFinite(const T* slopes);
    // Whether steps may run: false with status 7 without a loaded model and after a reset that
    // failed.
    bool canStep();
    // Whether h is positive: false with status 7 and "@SC.ZeroOrNegDeltaT" otherwise (time
    // would run backwards or stand still).
    bool hasPositiveStep();
    // One step, unchecked: the body of solve(), and the step of time runs, which set h
    // themselves.
    Solution advance();

    // The steps of the time run (see TimeRun). Before the step is checked: the success count
    // and "succRep#" 0.
    void openRun();
    // The model is checked per repetition.
    bool admitRun() const noexcept { return true; }
    // Repetition k: the consumer; dT and h (refused without dT: "@SC.NoDeltaT"; without t,
    // silently); the run flag (only with a consumer); the record, "repeat#" and t at t0; the
    // initial problem when it is still to be solved (Failed when a sub-model fails); the start
    // state reported.
    TimeRunStart openRunRepetition(std::uint32_t k, double t0, double dT, sc::ISolutionBuffer* consumer, bool open);
    // One step, with the results record's time (next) and status; t = next after a step that
    // succeeded.
    Solution advanceRun(double tau, double next, bool first);
    // Another repetition unless the run was open (t0 >= t1) or the Repeat group does not ask
    // for one; counts the completed repetition in "succRep#".
    bool closeRunRepetition(double t0, double t1, bool open);
    static constexpr const char* wrongStepKey = "@SC.WrongDTForODE";
    static constexpr bool checksFirstStep = true;
    friend class TimeRun<T, ODESolver>;

    T* _xPredicted = nullptr;
    T* _k2 = nullptr;
    cnt::SafeFullVector<std::uint32_t> _odeVarIndices;
    double _stepSize = 0.0001;
    // The last reset failed: steps are refused until one succeeds.
    std::uint8_t _resetFailed = 0;
};

extern template class ODESolver<double>;
extern template class ODESolver<std::complex<double>>;
}  // namespace sl

namespace slDbl
{
using ODESolver = sl::ODESolver<double>;
}

namespace slCmplx
{
using ODESolver = sl::ODESolver<std::complex<double>>;
}

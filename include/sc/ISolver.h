#pragma once
// The solver interface: how the model API and the solver library itself drive a solver of
// either scalar build (T is double or std::complex<double>): loading a model, solving, time
// runs, symbol values by index and by name, options, logger and status.
//
// Binary contract: every library calls a solver through this vtable, so the virtual operations
// keep exactly this declaration order (the slot numbers in the comments; g++ lays overloads
// out in declaration order too). The destructor takes slots 68 and 69 (complete and deleting).
// The interface has no data. A solver is created by a factory and ended with release(), never
// deleted by the caller.
//
// Symbol indices: variables first (0 .. nVars-1), then the parameters (nVars + k). The value
// array holds them in that order, followed by the ten result parameters.

#include "foundation/String.h"
#include "foundation/containers/SafeFullVector.h"
#include "sc/ILog.h"
#include "sc/Solution.h"
#include "sc/SymbolInfo.h"

#include <complex>
#include <cstddef>
#include <cstdint>

namespace math
{
template <typename T>
class StatsManager;
}

namespace sc
{
class Naming;
class TokenizedModel;
class ISignal;
class ITime;
class ISolutionBuffer;
struct so;

// The attribute record of a solver.
struct _SolverAttribs
{
    // 0 main model, 1 sub-model, 2 sub-model whose model line sets "initMain" false.
    std::uint8_t subModelKind = 0;
    SolverType type = SolverType::Base;
    // The model line's "alwaysOn": a sub-model solved in every repetition of its parent.
    std::uint8_t alwaysOn = 0;
};
static_assert(sizeof(_SolverAttribs) == 3);

template <typename T>
class ISolver
{
public:
    // The results record a caller may hand to setResultsInfo (the caller owns it). The solver
    // fills the static part there and keeps the rest current while it runs.
    struct _ri
    {
        T* values = nullptr;
        const cnt::SafeFullVector<_SI>* symbolInfo = nullptr;
        cnt::SafeFullVector<unsigned> outSymbols;
        double requiredEps = 0;
        double precision = 0;
        // Written by the time runs (and the DAE solver's reset).
        double currentTime = 0;
        // The name of the limit group that caused a new pass; null when none or unnamed.
        const td::String* groupName = nullptr;
        std::uint64_t nVars = 0;
        std::uint32_t repetition = 0;
        std::uint32_t reserved = 0;
        std::uint32_t iterations = 0;
        std::uint16_t pass = 0;
        std::uint16_t passIterations = 0;
        SolverType solverType = SolverType::Base;
        Solution status = Solution::OK;
        ReportRate reportRate = ReportRate::None;
    };

    using Attribs = _SolverAttribs;

    // ---- values and names ----------------------------------------------------------------
    virtual void setResultsInfo(_ri* pResults) = 0;                          // 0
    virtual unsigned getNumberVariables() const = 0;                         // 1
    virtual unsigned getNumberParameters() const = 0;                        // 2
    virtual unsigned getResults(T* out) const = 0;                           // 3
    virtual unsigned getParams(T* out) const = 0;                            // 4
    virtual T* getSymbolValuesPtr() const = 0;                               // 5
    virtual T* getVariablesPtr() const = 0;                                  // 6
    virtual T* getParamsPtr() const = 0;                                     // 7
    virtual const char* getSymbolName(int index) const = 0;                  // 8
    virtual const char* getParameterName(int index) const = 0;               // 9
    virtual const char* getVariableName(int index) const = 0;                // 10
    virtual int getVariableIndex(const char* name) const = 0;                // 11
    virtual bool setVariableValue(int index, T value) = 0;                   // 12
    virtual bool setVariableValue(const char* name, T value) = 0;            // 13
    virtual bool getVariableValue(int index, T& value) const = 0;            // 14
    virtual bool getVariableValue(const char* name, T& value) const = 0;     // 15
    virtual int getParamIndex(const char* name) const = 0;                   // 16
    virtual bool setParamValue(int index, T value) = 0;                      // 17
    virtual bool setParamValue(const char* name, T value) = 0;               // 18
    virtual bool getSymbolValue(int index, T& value) const = 0;              // 19
    virtual bool getParamValue(int index, T& value) const = 0;               // 20
    virtual bool getParamValue(const char* name, T& value) const = 0;        // 21

    // ---- loading and solving ---------------------------------------------------------------
    virtual bool init(const Naming* naming, const TokenizedModel* model, bool mainModel) = 0; // 22
    virtual bool init(const td::String& source, SourceType type) = 0;                         // 23
    virtual Solution solve() = 0;                                                             // 24
    virtual Solution getSolutionStatus() const = 0;                                           // 25
    virtual const char* getSolutionStatusStr() const = 0;                                     // 26
    // Time run from t0 to t1 with step dT, reporting to consumer every reportEvery steps.
    virtual bool solve(double t0, double dT, double t1, ISolutionBuffer* consumer, int reportEvery) = 0; // 27
    virtual double getIntegrationStepSize() const = 0;                                        // 28
    virtual void setIntegrationStepSize(double dT) = 0;                                       // 29
    virtual void stop() = 0;                                                                  // 30
    virtual bool reset(double t0) = 0;                                                        // 31
    virtual Solution step(unsigned nSteps) = 0;                                               // 32
    virtual void setPrecision(double eps) = 0;                                                // 33
    virtual double getSolvedPrecision() const = 0;                                            // 34
    virtual unsigned getIterationsNo() const = 0;                                             // 35
    virtual void setMaxIterations(int maxIter) = 0;                                           // 36
    virtual void setOptions(const so& options) = 0;                                           // 37
    virtual unsigned getMaxIterations() const = 0;                                            // 38
    virtual const char* getDerivationStr(int index, int& eq, int& var) = 0;                   // 39
    virtual unsigned getNumberOfDerivations() const = 0;                                      // 40
    virtual void getDerDescription(char* buffer, std::size_t size, int eq, int var) = 0;      // 41
    virtual td::String getLastErrorStr() const = 0;                                           // 42
    virtual unsigned getNumberOfModels() const = 0;                                           // 43
    virtual const td::String& getModelName(unsigned model) const = 0;                         // 44

    // ---- callbacks, options and logging ------------------------------------------------------
    virtual void setSignalHandler(ISignal* pHandler) = 0;                                     // 45
    virtual void setDerivTestMode() = 0;                                                      // 46
    virtual void setConsumer(ISolutionBuffer* pConsumer) = 0;                                 // 47
    virtual void setReportResultsPerNRIteration(ReportRate rate) = 0;                         // 48
    virtual ReportRate getReportResultsPerNRIteration() const = 0;                            // 49
    virtual bool requiresConjugateVars() const = 0;                                           // 50
    virtual void setLogInfo(bool flag1, bool flag2, bool flag3) = 0;                          // 51
    virtual ITime* getITime() = 0;                                                            // 52
    virtual unsigned getNoOfOutSymbols() const = 0;                                           // 53
    virtual bool getOutSymbols(cnt::SafeFullVector<unsigned>& out) const = 0;                 // 54
    virtual const math::StatsManager<double>& getStatsManager() const = 0;                    // 55
    virtual cnt::SafeFullVector<td::String> getFunctionNames() const = 0;                     // 56
    virtual cnt::SafeFullVector<td::String> getLogicOperators() const = 0;                    // 57
    virtual const cnt::SafeFullVector<_SI>& getSymbolInfo() const = 0;                        // 58
    virtual const cnt::SafeFullVector<_SI>* getSymbolInfoPtr() const = 0;                     // 59
    virtual ILog* getLogger() const = 0;                                                      // 60
    virtual void setLogger(ILog* pLog) = 0;                                                   // 61
    virtual void addLog(const ILog::LE& entry, ILog::Type type) = 0;                          // 62
    virtual SolverType getType() const = 0;                                                   // 63
    virtual const Attribs& getAttribs() const = 0;                                            // 64
    virtual void setMaxRepetitions(int maxReps) = 0;                                          // 65
    virtual void setOutFilter(OutFilter filter) = 0;                                          // 66
    virtual void release() = 0;                                                               // 67
    virtual ~ISolver() = default;                                                             // 68, 69
    virtual unsigned getNumberOfStateSpaceVariables() const = 0;                              // 70

protected:
    ISolver() = default;
    ISolver(const ISolver&) = default;
    ISolver& operator=(const ISolver&) = default;
};

// The solver factories, exported from the solver library. Each returns a new solver that the
// caller ends with release(). maxIter is clamped to 1 .. 65535, 0 giving the default 100.
ISolver<double>* createDblNRSolver(ILog* log, int maxIter);
ISolver<double>* createDblWLSSolver(ILog* log, int maxIter);
ISolver<double>* createDblDAESolver(ILog* log, int maxIter);
ISolver<double>* createDblODESolver(ILog* log);
ISolver<std::complex<double>>* createCmplxNRSolver(ILog* log, int maxIter);
ISolver<std::complex<double>>* createCmplxWLSSolver(ILog* log, int maxIter);
ISolver<std::complex<double>>* createCmplxDAESolver(ILog* log, int maxIter);
ISolver<std::complex<double>>* createCmplxODESolver(ILog* log);
}  // namespace sc

/*
 * Implements every ISolver<double> override as a one-line forward to dflt<R>, where R is that
 * member's return type, so no argument is read and the struct holds no data members. dflt chooses
 * at compile time between returning nothing, returning a reference to a function-local static, and
 * returning a brace-initialized R. As a result every pointer it hands out is null, every count,
 * index and flag is zero or false, and every string result is a default one. The only state is the
 * statics behind reference results, one per referenced type and shared by all instances. No call
 * order is required.
 */
#pragma once
// A solver of another class than the library's: every operation answers with a default value.
// The plot evaluator must refuse it.

#include "sc/ISolver.h"
#include "solver/program/StatsManager.h"

#include <type_traits>

namespace sc::foreign
{
// Yields the default result for return type R; R must be void, a reference, or a type that can be
// initialized with empty braces.
template <typename R>
R dflt()
{
    // The void branch lets members returning void keep the same return dflt<...>() form, which is
    // legal because the call's type is void.
    if constexpr (std::is_void_v<R>)
        return;
    else if constexpr (std::is_reference_v<R>)
    {
        // A returned reference cannot bind to a temporary made here, so it binds to one static per
        // decayed type, created once and living until program end; getModelName and getSymbolInfo,
        // for example, each get their own such object, shared by all callers.
        static std::remove_cvref_t<R> value{};
        return value;
    }
    else
        return R{};
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
// Final and derived from ISolver<double> only, so it can stand in only where a double solver is
// expected; the diagnostic push around it silences the warnings for parameters that no member
// uses.
struct ForeignSolver final : ISolver<double>
{
    void setResultsInfo(_ri* pResults) override { return dflt<void>(); }
    unsigned getNumberVariables() const override { return dflt<unsigned>(); }
    unsigned getNumberParameters() const override { return dflt<unsigned>(); }
    unsigned getResults(double* out) const override { return dflt<unsigned>(); }
    unsigned getParams(double* out) const override { return dflt<unsigned>(); }
    // All three value pointers are null and the counts above are zero, so no symbol storage can be
    // reached through this solver.
    double* getSymbolValuesPtr() const override { return dflt<double*>(); }
    double* getVariablesPtr() const override { return dflt<double*>(); }
    double* getParamsPtr() const override { return dflt<double*>(); }
    const char* getSymbolName(int index) const override { return dflt<const char*>(); }
    const char* getParameterName(int index) const override { return dflt<const char*>(); }
    const char* getVariableName(int index) const override { return dflt<const char*>(); }
    int getVariableIndex(const char* name) const override { return dflt<int>(); }
    bool setVariableValue(int index, double value) override { return dflt<bool>(); }
    bool setVariableValue(const char* name, double value) override { return dflt<bool>(); }
    bool getVariableValue(int index, double& value) const override { return dflt<bool>(); }
    bool getVariableValue(const char* name, double& value) const override { return dflt<bool>(); }
    int getParamIndex(const char* name) const override { return dflt<int>(); }
    bool setParamValue(int index, double value) override { return dflt<bool>(); }
    bool setParamValue(const char* name, double value) override { return dflt<bool>(); }
    bool getSymbolValue(int index, double& value) const override { return dflt<bool>(); }
    bool getParamValue(int index, double& value) const override { return dflt<bool>(); }
    bool getParamValue(const char* name, double& value) const override { return dflt<bool>(); }
    bool init(const Naming* naming, const TokenizedModel* model, bool mainModel) override { return dflt<bool>(); }
    bool init(const td::String& source, SourceType type) override { return dflt<bool>(); }
    // Solution and the other enum results come back as R{}, the zero value of the type.
    Solution solve() override { return dflt<Solution>(); }
    Solution getSolutionStatus() const override { return dflt<Solution>(); }
    const char* getSolutionStatusStr() const override { return dflt<const char*>(); }
    bool solve(double t0, double dT, double t1, ISolutionBuffer* consumer, int reportEvery) override { return dflt<bool>(); }
    double getIntegrationStepSize() const override { return dflt<double>(); }
    void setIntegrationStepSize(double dT) override { return dflt<void>(); }
    void stop() override { return dflt<void>(); }
    bool reset(double t0) override { return dflt<bool>(); }
    Solution step(unsigned nSteps) override { return dflt<Solution>(); }
    void setPrecision(double eps) override { return dflt<void>(); }
    double getSolvedPrecision() const override { return dflt<double>(); }
    unsigned getIterationsNo() const override { return dflt<unsigned>(); }
    void setMaxIterations(int maxIter) override { return dflt<void>(); }
    void setOptions(const so& options) override { return dflt<void>(); }
    unsigned getMaxIterations() const override { return dflt<unsigned>(); }
    const char* getDerivationStr(int index, int& eq, int& var) override { return dflt<const char*>(); }
    unsigned getNumberOfDerivations() const override { return dflt<unsigned>(); }
    void getDerDescription(char* buffer, std::size_t size, int eq, int var) override { return dflt<void>(); }
    td::String getLastErrorStr() const override { return dflt<td::String>(); }
    unsigned getNumberOfModels() const override { return dflt<unsigned>(); }
    // Returns the shared static td::String, the same default string for every model index.
    const td::String& getModelName(unsigned model) const override { return dflt<const td::String&>(); }
    void setSignalHandler(ISignal* pHandler) override { return dflt<void>(); }
    void setDerivTestMode() override { return dflt<void>(); }
    void setConsumer(ISolutionBuffer* pConsumer) override { return dflt<void>(); }
    void setReportResultsPerNRIteration(ReportRate rate) override { return dflt<void>(); }
    ReportRate getReportResultsPerNRIteration() const override { return dflt<ReportRate>(); }
    bool requiresConjugateVars() const override { return dflt<bool>(); }
    void setLogInfo(bool flag1, bool flag2, bool flag3) override { return dflt<void>(); }
    ITime* getITime() override { return dflt<ITime*>(); }
    unsigned getNoOfOutSymbols() const override { return dflt<unsigned>(); }
    bool getOutSymbols(cnt::SafeFullVector<unsigned>& out) const override { return dflt<bool>(); }
    // Refers to a static StatsManager<double>, which is why StatsManager.h is included here.
    const math::StatsManager<double>& getStatsManager() const override { return dflt<const math::StatsManager<double>&>(); }
    cnt::SafeFullVector<td::String> getFunctionNames() const override { return dflt<cnt::SafeFullVector<td::String>>(); }
    cnt::SafeFullVector<td::String> getLogicOperators() const override { return dflt<cnt::SafeFullVector<td::String>>(); }
    const cnt::SafeFullVector<_SI>& getSymbolInfo() const override { return dflt<const cnt::SafeFullVector<_SI>&>(); }
    const cnt::SafeFullVector<_SI>* getSymbolInfoPtr() const override { return dflt<const cnt::SafeFullVector<_SI>*>(); }
    ILog* getLogger() const override { return dflt<ILog*>(); }
    void setLogger(ILog* pLog) override { return dflt<void>(); }
    void addLog(const ILog::LE& entry, ILog::Type type) override { return dflt<void>(); }
    SolverType getType() const override { return dflt<SolverType>(); }
    const Attribs& getAttribs() const override { return dflt<const Attribs&>(); }
    void setMaxRepetitions(int maxReps) override { return dflt<void>(); }
    void setOutFilter(OutFilter filter) override { return dflt<void>(); }
    // release does nothing, so an instance may live on the stack and needs no Releaser.
    void release() override { return dflt<void>(); }
    // Zero, like every other count of this solver.
    unsigned getNumberOfStateSpaceVariables() const override { return dflt<unsigned>(); }};
#pragma GCC diagnostic pop
}  // namespace sc::foreign

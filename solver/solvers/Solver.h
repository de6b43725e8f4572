#pragma once
// The base of every solver: it implements the solver interface as far as it does not depend on
// the solution method and holds what every solver shares: the symbol values, the compiled model
// (evaluators in the solver's arenas, statement groups, limit groups, limit functions, random
// generators, statistics), the name pool, the error text and the sub-model solvers.
//
// The symbol index space: variables first (0 .. nVars-1), then the parameters (nVars + k),
// then the ten result parameters. The value array follows it; the parameters start at nVars.
//
// The solution-method operations (loading, solving, time runs, precision and iteration limit)
// have bodies here that serve a solver kind without its own: a load is refused with an
// error-text entry, a solve answers SolutionError, a time run does nothing. The solver kinds
// override them.
//
// Binary contract: the primary vtable is the solver interface's (slots 0 to 70), followed by
// handle (71, the ISignal operation) and getDAEVarMap (72).
//
// The state of solves is kept in four records by concern, so that each solver kind reads what it
// owns: _iter (precision, limit and counters of the iterations), _reps (repetitions and passes:
// their limit, reInit, the sub-model and always-on flags, the signal counters), _time (the time
// parameters and the run flag) and _results (the status, the results record, the consumer and
// how to report to it).
//
// The layers below see a solver through its SolverView base, which has no virtual function, and
// through its builder, a member; so neither adds a slot.

#include "foundation/containers/MemoryManager.h"
#include "foundation/containers/SafeFullVector.h"
#include "sc/ILog.h"
#include "sc/ISignal.h"
#include "sc/ISolver.h"
#include "sc/SymbolInfo.h"
#include "solver/program/FnLimits.h"
#include "solver/expr/StringPool.h"
#include "solver/frontend/ModelLevel.h"
#include "solver/program/ErrorStr.h"
#include "solver/program/Evaluator.h"
#include "solver/program/EvaluatorVect.h"
#include "solver/program/InitVarEvaluator.h"
#include "solver/program/RndGenManager.h"
#include "solver/program/SolutionLimits.h"
#include "solver/program/SolverBuilder.h"
#include "solver/program/SolverData.h"
#include "solver/program/SolverView.h"
#include "solver/program/StatsManager.h"
#include "solver/program/SupplementaryGroup.h"

#include <complex>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace sl
{
template <typename T>
class RPNDerivParser;

template <typename T>
class Solver : public sc::ISolver<T>, public sc::ISignal, public SolverView<T>
{
public:
    using Interface = sc::ISolver<T>;
    using _ri = typename Interface::_ri;
    using Attribs = sc::_SolverAttribs;

    // The number of result parameters that follow the parameters in the value array.
    static constexpr unsigned nResultParams = 10;
    // The result parameters by their position after the parameters.
    enum ResultParam : unsigned
    {
        Repeat = 0,
        SuccRep = 1,
        OutIter = 2,
        BaseIter = 3,
        TotIter = 4,
        SolState = 5,
        ReqEps = 6,
        ObtEps = 7,
        StartT = 8,
        EndT = 9
    };
    static constexpr unsigned defaultMaxIter = 100;
    static constexpr double defaultEps = SolverBuilder<T>::defaultEps;
    // The signal types that are counted: TooLow .. Rounding.
    static constexpr unsigned nSignalTypes = 6;

    // A precision the solver takes: positive and finite. An infinite one (eps=1e999 reads as
    // infinity) would report every solve as converged, a NaN one none.
    static bool isUsableEps(double eps) noexcept { return eps > 0 && eps <= 1.7976931348623157e308; }

    // The iteration limit as it is stored: 0 gives the default 100, a negative value 1, a value
    // above 65535 gives 65535.
    static std::uint16_t clampMaxIter(long long maxIter) noexcept;
    // The same for a real number, truncated toward zero first (NaN gives the default).
    static std::uint16_t clampMaxIter(double maxIter) noexcept;

    explicit Solver(sc::ILog* pLog);
    Solver(const Solver&) = delete;
    Solver& operator=(const Solver&) = delete;
    ~Solver() override;

    // ---- sc::ISolver: values and names ---------------------------------------------------------
    void setResultsInfo(_ri* pResults) override;
    unsigned getNumberVariables() const override { return _nVars; }
    unsigned getNumberParameters() const override { return _nParams; }
    unsigned getResults(T* out) const override;
    unsigned getParams(T* out) const override;
    T* getSymbolValuesPtr() const override { return _x; }
    T* getVariablesPtr() const override { return _x; }
    T* getParamsPtr() const override { return _pParams; }
    // Null for an empty name and for an index outside 0 .. nVars + nParams - 1.
    const char* getSymbolName(int index) const override;
    // The name ("" for an unnamed slot); null for an index outside 0 .. nParams - 1.
    const char* getParameterName(int index) const override;
    // The name ("" for an unnamed slot); null for an index outside 0 .. nVars - 1.
    const char* getVariableName(int index) const override;
    // The symbol index of the name (a parameter's is nVars or more); -1 when absent.
    int getVariableIndex(const char* name) const override;
    bool setVariableValue(int index, T value) override;
    bool setVariableValue(const char* name, T value) override;
    bool getVariableValue(int index, T& value) const override;
    bool getVariableValue(const char* name, T& value) const override;
    // The symbol index minus nVars: negative for a variable's name, -1 - nVars when absent.
    int getParamIndex(const char* name) const override;
    bool setParamValue(int index, T value) override;
    bool setParamValue(const char* name, T value) override;
    bool getSymbolValue(int index, T& value) const override;
    bool getParamValue(int index, T& value) const override;
    bool getParamValue(const char* name, T& value) const override;

    // ---- sc::ISolver: loading and solving --------------------------------------------------------
    bool init(const sc::Naming* naming, const sc::TokenizedModel* model, bool mainModel) override;
    bool init(const td::String& source, sc::SourceType type) override;
    sc::Solution solve() override;
    sc::Solution getSolutionStatus() const override { return _results.status; }
    const char* getSolutionStatusStr() const override { return sc::getSolutionStatusStr(_results.status); }
    bool solve(double t0, double dT, double t1, sc::ISolutionBuffer* consumer, int reportEvery) override;
    double getIntegrationStepSize() const override { return 0.0; }
    void setIntegrationStepSize(double) override {}
    void stop() override;
    bool reset(double t0) override;
    sc::Solution step(unsigned nSteps) override;
    void setPrecision(double eps) override;
    double getSolvedPrecision() const override { return _iter.precision; }
    unsigned getIterationsNo() const override { return _iter.passIterations; }
    void setMaxIterations(int maxIter) override { _iter.maxIter = clampMaxIter(static_cast<long long>(maxIter)); }
    void setOptions(const sc::so&) override {}
    unsigned getMaxIterations() const override { return _iter.maxIter; }
    const char* getDerivationStr(int, int&, int&) override { return nullptr; }
    unsigned getNumberOfDerivations() const override { return 0; }
    void getDerDescription(char* buffer, std::size_t size, int eq, int var) override;
    // The error texts of the sub-model solvers, then this solver's own, joined by newlines.
    td::String getLastErrorStr() const override;
    unsigned getNumberOfModels() const override { return 1; }
    const td::String& getModelName(unsigned) const override { return _modelName; }

    // ---- sc::ISolver: callbacks, options and logging -----------------------------------------------
    void setSignalHandler(sc::ISignal* pHandler) override { _pSignalHandler = pHandler; }
    void setDerivTestMode() override { _derivTestMode = 1; }
    bool isDerivTestMode() const noexcept { return _derivTestMode != 0; }
    // Whether this solver's compiles make an equation whose shape they compiled before from
    // that shape (on by construction). Off, every equation is compiled in full: the two give
    // the same evaluators, which the tests compare.
    void setShapeMemo(bool on) noexcept { _shapeMemo = on ? 1 : 0; }
    bool isShapeMemoOn() const noexcept { return _shapeMemo != 0; }
    // Whether the Jacobian entries of an equation share its large subtrees as factors evaluated
    // once per Jacobian (on by construction). Off, every entry carries its own copies: the
    // values are the same, which the tests compare.
    void setFactorSharing(bool on) noexcept { _factorSharing = on ? 1 : 0; }
    // The equations of the last compile made from a shape compiled before.
    std::uint32_t getShapeHits() const noexcept { return _shapeHits; }
    void setConsumer(sc::ISolutionBuffer* pConsumer) override { _results.consumer = pConsumer; }
    void setReportResultsPerNRIteration(sc::ReportRate rate) override { _results.reportRate = rate; }
    sc::ReportRate getReportResultsPerNRIteration() const override { return _results.reportRate; }
    bool requiresConjugateVars() const override;
    void setLogInfo(bool flag1, bool flag2, bool flag3) override;
    sc::ITime* getITime() override { return nullptr; }
    unsigned getNoOfOutSymbols() const override;
    bool getOutSymbols(cnt::SafeFullVector<unsigned>& out) const override;
    const math::StatsManager<double>& getStatsManager() const override { return _statsManager; }
    cnt::SafeFullVector<td::String> getFunctionNames() const override;
    cnt::SafeFullVector<td::String> getLogicOperators() const override;
    const cnt::SafeFullVector<sc::_SI>& getSymbolInfo() const override { return _symbolInfo; }
    const cnt::SafeFullVector<sc::_SI>* getSymbolInfoPtr() const override { return &_symbolInfo; }
    sc::ILog* getLogger() const override { return _pLog; }
    void setLogger(sc::ILog* pLog) override { _pLog = pLog; }
    void addLog(const sc::ILog::LE& entry, sc::ILog::Type type) override;
    sc::SolverType getType() const override { return _attribs.type; }
    const Attribs& getAttribs() const override { return _attribs; }
    void setMaxRepetitions(int maxReps) override { _reps.maxReps = maxReps; }
    void setOutFilter(sc::OutFilter filter) override { _results.outFilter = filter; }
    void release() override;
    unsigned getNumberOfStateSpaceVariables() const override { return 0; }

    // ---- sc::ISignal (slot 71) ---------------------------------------------------------------------
    // Counts the signal and forwards it to the signal handler when one is set. A type outside
    // TooLow .. Rounding is neither counted nor forwarded.
    void handle(sc::ISignal::Type type) override;

    // ---- slot 72 -------------------------------------------------------------------------------------
    // The DAE solver's variable map; null for every other solver.
    virtual cnt::SafeFullVector<_DAEVM>* getDAEVarMap() { return nullptr; }

    // ---- symbols -------------------------------------------------------------------------------------
    // Gives the solver its symbol counts (once; they must still be 0) and a value for every
    // symbol: the initial values grow to nVars + nParams + the result parameters (new values
    // are 0, values already there are kept, nothing shrinks), and the value array points at
    // them. The compiler writes the initial values into them in place.
    void allocInitialValues(unsigned nVars, unsigned nParams);
    // Whether the solver has been given its symbol counts (a model is, or was being, loaded).
    bool holdsModel() const noexcept { return _countsGiven != 0; }
    // Points the value array at the initial values again (after they were grown): false when
    // there are none; they must hold a value for every variable and parameter.
    bool bindInitialValues();
    std::vector<T>& getInitialValues() noexcept { return _initialValues; }
    cnt::SafeFullVector<sc::_SI>& getSymbolInfo() noexcept { return _symbolInfo; }
    // setSymbolValue (applying an assignment operator to a symbol) comes with the view.

    // The name list of every variable (parameter) in index order.
    void getVariableNames(std::vector<td::String>& names) const;
    void getParameterNames(std::vector<td::String>& names) const;
    // The name pool's slots, index -> name: slot i holds the name of symbol i (a null string
    // when the symbol has none) for every i below getStringPool().size(), which is at least
    // nVars + nParams once a model is loaded, stage variables and history parameters included.
    // Null while the pool has no slot. The slots stay where they are until the solver names a
    // new symbol (a load) or is destroyed.
    const td::PooledString* getVarAndParsPtr() const;
    // The symbol index of the name, -1 when absent.
    int getVariableIndex(const td::String& name) const;
    int getSymbolIndex(const char* name) const { return getVariableIndex(name); }

    // ---- compiled model -----------------------------------------------------------------------------
    Solver* getParentSolver() const noexcept { return static_cast<Solver*>(_parentSolver); }
    // The solver behind a view (every view is a solver); null for null.
    static Solver* of(SolverView<T>* pView) noexcept { return static_cast<Solver*>(pView); }
    void setParentSolver(Solver* pParent) noexcept { _parentSolver = pParent; }
    // The lim(expr, min, max) functions of the model; their owner is this solver.
    FnLimits<T>& getFnLimits() noexcept { return _fnLimits; }
    const FnLimits<T>& getFnLimits() const noexcept { return _fnLimits; }
    RndGenManager<T>& getRndGenManager() noexcept { return _rndGenManager; }
    StatsManager<T>& getStatsManager() noexcept { return _statsManager; }
    sc::StringPool& getStringPool() noexcept { return _stringPool; }
    const sc::StringPool& getStringPool() const noexcept { return _stringPool; }
    ErrorStr<T>& getErrorStr() noexcept { return _errorStr; }
    const ErrorStr<T>& getErrorStr() const noexcept { return _errorStr; }
    td::String& getModelName() noexcept { return _modelName; }
    // The model's functions: residuals, right-hand sides or measurement functions.
    EvaluatorVect<T>& getFx() noexcept { return _fx; }
    // The statement vector of a supplementary group; Limits has none (a broken invariant).
    EvaluatorVect<T>& getGroup(SupplementaryGroup group);
    SolutionLimits<T>& getSolutionLimits() noexcept { return _solutionLimits; }
    const SolutionLimits<T>& getSolutionLimits() const noexcept { return _solutionLimits; }
    cnt::SafeFullVector<InitVarEvaluator<T>>& getInitVarEvaluators() noexcept { return _initVarEvaluators; }

    // ---- compile record -----------------------------------------------------------------------------
    // Points the record at this solver's parts: the solver itself, its four arenas, its limit
    // functions, error text, logger, name pool, initial values, random generators and
    // statistics, and its model number.
    void linkSolverData(SolverData<T>& data);
    // Links a record for one load of model level `level` (0 the main model, 1 the sub-model):
    // the compiler's pools, this solver's parts and flags, and from the loaded model (when
    // there is one) the limit-function table's size and the "simplify" and "pivot" attributes
    // of the model line.
    void initSolverData(SolverData<T>& data, RPNDerivParser<T>& compiler, const sc::TokenizedModel* model,
                        sc::ModelLevel level);
    // After a compile: the time symbols and the conjugation the compiler chose, and the counts
    // it gave the solver when it laid out the symbols (they must agree).
    void adoptCompiledSymbols(const SolverData<T>& data, const RPNDerivParser<T>& compiler);
    // After the compile of a model document: the compiled symbols and the document's "eps" when
    // it is usable.
    void adoptDocumentCompile(const SolverData<T>& data, const RPNDerivParser<T>& compiler);
    // Before a compile: the model line's "reInit".
    void loadModelAttribs(const sc::TokenizedModel* model, sc::ModelLevel level);
    // After a compile: the model line's "eps", "maxIter", "alwaysOn" and "initMain".
    void readCommonModelAttribs(const sc::TokenizedModel* model, sc::ModelLevel level);
    // Logs the key as an error through the logger, when there is one.
    void translateAndAddLog(const char* key) const;
    // The same with one argument for the key.
    void translateAndAddLog(const char* key, const char* arg) const;
    // Writes result parameter k (when the value array holds the result parameters).
    void setResultParam(unsigned k, double value);
    // Writes the parameter k (t or dT) when the model has it.
    void setTimeParam(std::int32_t k, double value);
    // The value of the time parameter t; 0 when the model has none.
    double getTime() const;
    // The checks of a reset of a time-domain solver with step h: false, after the message,
    // when the model has no dT parameter (noDeltaTKey) or h is not positive
    // ("@SC.ZeroOrNegDeltaT"; NaN with it).
    bool admitReset(double h, const char* noDeltaTKey) const;
    // Where a value that is not finite was found, as the argument of "@SC.NonFiniteValue".
    // Residuals f of the functions fx: "line L" of the statement of the first residual that is
    // not finite, or "equation k" (its place in its group, from 1) when its line is not known.
    // A step dx: the name of the first variable whose step is not finite ("variable k" when it
    // has none). Empty when every value is finite.
    std::string nonFiniteResidualPlace(const EvaluatorVect<T>& fx, const T* f, std::size_t n) const;
    std::string nonFiniteStepPlace(const T* dx, std::size_t n) const;

    // ---- sub-models -----------------------------------------------------------------------------------
    // A new solver for a sub-model of kind type ("NR" or "NL", "ODE", "DAE", "WLS"; exact case),
    // with this solver as its parent and the model number modelNo; null for any other type.
    // The domain text is not used. The caller (the compiler) makes it a child.
    Solver* createSolver(sc::ILog* pLog, const td::String* type, const td::String* domain, unsigned maxIter,
                         double eps, std::uint16_t modelNo);
    // Takes ownership of a sub-model solver.
    void addChild(Solver* pChild);
    unsigned getNumberOfChildren() const noexcept { return static_cast<unsigned>(_children.size()); }
    Solver* getChild(unsigned i) const;
    // Copies the parent's first copyPars-count parameters into this solver's parameters from
    // the copyPars offset on.
    void copyParamsFromParent();
    void setCopyPars(unsigned count, unsigned offset) noexcept
    {
        _copyParsCount = count;
        _copyParsOffset = offset;
    }

    // ---- statement groups, limit groups and signals ------------------------------------------------------
    // One walk over the limit groups on a machine whose signal handler is this solver: the
    // enabled, non-empty groups run in order until one leaves a signal counted. 0 when a group
    // signalled (pSignalled, when given, receives it), -1 otherwise. The counters are not
    // cleared here.
    int evalLimits(const typename SolutionLimits<T>::Group** pSignalled = nullptr);
    // Runs the ReInit group: true when the group is not empty and a statement failed.
    bool evaluateReInitAssignments();
    void evaluatePreProcEquations();
    void evaluatePostProcEquations();
    void evalIterationProcGroup();
    void evalBaseCaseProcGroup();
    // Runs the Repeat group: true ("repeat") when the group is not empty and its run stopped
    // early, at a repeat line or at a statement that reported false.
    bool evalueateRepeats();
    // Saves the current variable values as the start values of later repetitions.
    void backupInitialValues();
    // Copies the saved start values back into the variables (at least nVars must be saved).
    void copyInitialBackupedValues();
    void clearSignalCounters() noexcept;
    std::uint32_t getSignalCount(sc::ISignal::Type type) const noexcept;
    bool hasSignals() const noexcept;

    // ---- repetitions ----------------------------------------------------------------------------------
    // The repetitions of one solve or time run when no limit is set (maxReps -1): the Repeat
    // group cannot ask for more.
    static constexpr std::uint32_t maxUnlimitedRepetitions = 1000000;
    // Moves to the next repetition, k + 1: true when it may run. With maxReps >= 0 the index
    // may reach maxReps; without a limit the run ends at maxUnlimitedRepetitions with the warning
    // "@SC.MaxRepetitionsReached".
    bool admitRepetition(std::uint32_t& k);
    // At the start of repetition r > 0 with reInit: the saved start values back into the
    // variables, then the ReInit group.
    void restoreStartValues(std::uint32_t r);
    // The result parameters at the start of a repetition: "baseIter#" and "totIter#" 0,
    // "succRep#", "solState#" (the current status), and with a results record its "repeat#"
    // and "outIter#".
    void publishRepetitionStart();
    // Solves the sub-models in order, the initial problem of a time-domain model, and then
    // clears the solve-sub-models flag. At the first that fails: status 11, the error-text entry
    // "Cannot solve initial problem!" (RTSolution), and false (the flag stays set).
    bool solveInitialProblem();

    // ---- attributes and flags -------------------------------------------------------------------------
    std::uint16_t getModelNumber() const noexcept { return _modelNo; }
    void setModelNumber(std::uint16_t modelNo) noexcept { _modelNo = modelNo; }
    double getEps() const noexcept { return _iter.eps; }
    bool isReInit() const noexcept { return _reps.reInit != 0; }
    bool isSolveSubModels() const noexcept { return _reps.solveSubModels != 0; }
    int getMaxRepetitions() const noexcept { return _reps.maxReps; }
    std::int32_t getIndexOfTParam() const noexcept { return _time.indexOfTParam; }
    std::int32_t getIndexOfDeltaTParam() const noexcept { return _time.indexOfDeltaTParam; }
    sc::SourceType getSourceKind() const noexcept { return _sourceKind; }
    bool isIterPostProcAlwaysOn() const noexcept { return _reps.iterPostProcAlwaysOn != 0; }
    bool isBasePostProcAlwaysOn() const noexcept { return _reps.basePostProcAlwaysOn != 0; }
    void setConjugateVars(bool on) noexcept { _conjugateVars = on ? 1 : 0; }

protected:
    // A second load is refused: when the solver already holds symbol counts, an error-text
    // entry (ReadModel) "Solver already holds a model" and true.
    bool refuseSecondLoad();
    // The entry of a solver kind that has no model reader: ReadModel, "Solver kind not
    // available".
    void appendKindNotAvailable();
    // Runs a statement group; true when it is not empty and a statement failed.
    bool runGroup(EvaluatorVect<T>& group);

    // ---- the state of solves, by concern ---------------------------------------------------------------
    // Iteration: the precision a solve aims at, the iteration limit, and how far it got.
    struct Iteration
    {
        // The precision required.
        double eps = defaultEps;
        // The precision of the last iteration (before a first one: a value that no eps passes).
        double precision = std::numeric_limits<double>::max();
        // Iterations of the current repetition (time runs: since the run's repetition began).
        std::uint32_t iterations = 0;
        // Iterations of the current pass (ODE: steps of the current repetition).
        std::uint32_t passIterations = 0;
        std::uint16_t maxIter = defaultMaxIter;
        // A single-value setter changed a value: a held factorisation no longer serves.
        std::uint8_t valuesChanged = 0;
    };
    // Repetitions and passes: how a solve repeats, what it runs around its passes, and the
    // signals that the limit groups leave in a pass.
    struct Repetitions
    {
        // Repetitions that completed (time runs of the ODE solver; 0 in the others).
        std::uint32_t succRepetitions = 0;
        // The largest repetition index (-1: no limit but the repetition cap).
        std::int32_t maxReps = -1;
        // The model line's "reInit": every repetition starts from the saved start values.
        std::uint8_t reInit = 0;
        // The sub-models are (still) to be solved.
        std::uint8_t solveSubModels = 1;
        // The IterPostP (BasePostP) group runs in every pass (repetition), not only the first.
        std::uint8_t iterPostProcAlwaysOn = 0;
        std::uint8_t basePostProcAlwaysOn = 0;
        // The signals counted by handle, TooLow .. Rounding; cleared at the start of a pass.
        std::uint32_t signalCounters[nSignalTypes] = {};
    };
    // Time: the time parameters of a time-domain model and the run flag of a time run.
    struct Time
    {
        // The parameter indices of t and dT (-1 when the model has none).
        std::int32_t indexOfTParam = -1;
        std::int32_t indexOfDeltaTParam = -1;
        // A time run without end goes on while set; stop() clears it.
        std::uint8_t run = 0;
        // DAE: the stage variables follow the map's stage index (tokenized loads).
        std::uint8_t stageLayout = 0;
    };
    // Results: the status and where a solve reports it.
    struct Results
    {
        // The status of the last solve.
        sc::Solution status = sc::Solution::OK;
        // The caller's results record and consumer (null when none is set).
        typename Interface::_ri* record = nullptr;
        sc::ISolutionBuffer* consumer = nullptr;
        // How often a static solve reports its iterations to the consumer.
        sc::ReportRate reportRate = sc::ReportRate::None;
        // The output filter: a time-domain solver reports more states to the consumer when it
        // is not Off.
        sc::OutFilter outFilter = sc::OutFilter::Off;
    };

    sc::ILog* _pLog = nullptr;
    using SolverView<T>::_x;
    T* _pParams = nullptr;
    // Working array of nVars residuals (the solver kinds allocate it).
    T* _f = nullptr;
    std::vector<T> _initialValues;
    // The start values that repetitions restore (reInit).
    cnt::SafeFullVector<T> _startValues;
    cnt::SafeFullVector<sc::_SI> _symbolInfo;
    FnLimits<T> _fnLimits{this};
    sc::ISignal* _pSignalHandler = nullptr;
    using SolverView<T>::_parentSolver;
    std::vector<Solver*> _children;
    EvaluatorVect<T> _reInitGroup;
    EvaluatorVect<T> _preProcGroup;
    EvaluatorVect<T> _iterPostProcGroup;
    EvaluatorVect<T> _basePostProcGroup;
    EvaluatorVect<T> _postProcGroup;
    EvaluatorVect<T> _repeatGroup;
    SolutionLimits<T> _solutionLimits;
    EvaluatorVect<T> _fx;
    cnt::SafeFullVector<InitVarEvaluator<T>> _initVarEvaluators;
    typename SolverData<T>::EvaluatorArena _memMgrEvaluators;
    typename SolverData<T>::ConstArena _memMgrConsts;
    typename SolverData<T>::IndexArena _memMgrIndices;
    typename SolverData<T>::InstructionArena _memMgrInstructions;
    typename SolverData<T>::CodeArena _memMgrCodes;
    sc::StringPool _stringPool;
    ErrorStr<T> _errorStr;
    td::String _modelName;
    RndGenManager<T> _rndGenManager;
    StatsManager<T> _statsManager;
    Iteration _iter;
    Repetitions _reps;
    Time _time;
    Results _results;
    using SolverView<T>::_nVars;
    using SolverView<T>::_nParams;
    std::uint32_t _copyParsCount = 0;
    std::uint32_t _copyParsOffset = 0;
    std::uint16_t _modelNo = 0;
    sc::SourceType _sourceKind = sc::SourceType::File;
    Attribs _attribs;
    std::uint8_t _derivTestMode = 0;
    std::uint8_t _shapeMemo = 1;
    std::uint8_t _factorSharing = 1;
    std::uint32_t _shapeHits = 0;
    std::uint8_t _logFlags[3] = {};
    // Complex build: the model declares conjugate variables. Never set in the real build.
    std::uint8_t _conjugateVars = 0;
    // Set once allocInitialValues gave the solver its counts.
    std::uint8_t _countsGiven = 0;
    // Linked by the Newton-Raphson solver kinds (not a virtual function, so the vtable keeps its
    // slots): the Jacobian that a compile fills and the step that finishes the solver after a
    // compile through a record of its own. Null in the other kinds.
    using FinishCompileFn = bool (*)(Solver&, const SolverData<T>&, RPNDerivParser<T>&);
    EvaluatorSparseMatrix<T>* _pCompileJacobian = nullptr;
    FinishCompileFn _finishCompile = nullptr;

private:
    // The model compiler's side of this solver.
    class Builder final : public SolverBuilder<T>
    {
    public:
        explicit Builder(Solver& solver) noexcept
            : _solver(solver)
        {
        }
        bool isDerivTestMode() const override { return _solver.isDerivTestMode(); }
        void setConjugateVars(bool on) override { _solver.setConjugateVars(on); }
        bool holdsModel() const override { return _solver.holdsModel(); }
        void allocInitialValues(unsigned nVars, unsigned nParams) override
        {
            _solver.allocInitialValues(nVars, nParams);
        }
        bool bindInitialValues() override { return _solver.bindInitialValues(); }
        unsigned getNumberOfChildren() const override { return _solver.getNumberOfChildren(); }
        SolverView<T>* createSolver(sc::ILog* pLog, const td::String* type, const td::String* domain, unsigned maxIter,
                                    double eps, std::uint16_t modelNo) override
        {
            return _solver.createSolver(pLog, type, domain, maxIter, eps, modelNo);
        }
        void addChild(SolverView<T>* pChild) override { _solver.addChild(of(pChild)); }
        void setCopyPars(unsigned count, unsigned offset) override { _solver.setCopyPars(count, offset); }
        void initSolverData(SolverData<T>& data, RPNDerivParser<T>& compiler, const sc::TokenizedModel* model,
                            sc::ModelLevel level) override
        {
            _solver.initSolverData(data, compiler, model, level);
        }
        sc::StringPool& namePool() override { return _solver._stringPool; }
        std::vector<T>& initialValues() override { return _solver._initialValues; }
        EvaluatorSparseMatrix<T>* jacobianTarget() override { return _solver._pCompileJacobian; }
        bool finishCompile(const SolverData<T>& data, RPNDerivParser<T>& compiler) override
        {
            return _solver._finishCompile && _solver._finishCompile(_solver, data, compiler);
        }

    private:
        Solver& _solver;
    };
    Builder _builder{*this};
};

// The factories behind the exported sc:: functions.
template <typename T>
Solver<T>* createNRSolver(sc::ILog* pLog, long long maxIter, double eps = Solver<T>::defaultEps);
template <typename T>
Solver<T>* createWLSSolver(sc::ILog* pLog, long long maxIter, double eps = Solver<T>::defaultEps);
template <typename T>
Solver<T>* createDAESolver(sc::ILog* pLog, long long maxIter, double eps = Solver<T>::defaultEps);
template <typename T>
Solver<T>* createODESolver(sc::ILog* pLog);
}  // namespace sl

namespace slDbl
{
using _DAEVM = sl::_DAEVM;
using Solver = sl::Solver<double>;
}  // namespace slDbl

namespace slCmplx
{
using _DAEVM = sl::_DAEVM;
using Solver = sl::Solver<std::complex<double>>;
}  // namespace slCmplx

/*
 * Implements the solver base's shared operations: symbol access, the fallback bodies of the
 * solution-method operations, error text and logging, the output-symbol list, the compile record,
 * model-line attributes, signal counting and repetition helpers. allocInitialValues sizes
 * _initialValues, and bindInitialValues points _x (variables) and _pParams (parameters) into it.
 * Every value getter and setter goes through those two pointers and answers false or 0 while they
 * are still null. A load links a SolverData record to this solver's members through
 * initSolverData, and the adopt and read methods take back what the compiler decided. Repetitions
 * need backupInitialValues to have saved the start values before restoreStartValues copies them
 * back.
 */
#include "solver/solvers/Solver.h"

#include "solver/compiler/RPNDerivParser.h"
#include "solver/program/ProcessAssignment.h"
#include "solver/expr/RPNParser.h"
#include "solver/frontend/TokenizedModel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace sl
{
// ---- iteration limit ---------------------------------------------------------------------------

template <typename T>
std::uint16_t Solver<T>::clampMaxIter(long long maxIter) noexcept
{
    // Stored in 16 bits: truncating would turn 65536 into 0 and stop every solve after one
    // iteration, so the value is clamped instead.
    if (maxIter == 0)
        return defaultMaxIter;
    // Any negative limit, e.g. -5, becomes 1 iteration rather than the default.
    if (maxIter < 0)
        return 1;
    // For example 70000 is stored as 65535, not as 70000 mod 65536 = 4464.
    if (maxIter > 65535)
        return 65535;
    return static_cast<std::uint16_t>(maxIter);
}

template <typename T>
std::uint16_t Solver<T>::clampMaxIter(double maxIter) noexcept
{
    // NaN is tested first: every comparison with it is false, and casting it to long long is
    // undefined.
    if (std::isnan(maxIter))
        return defaultMaxIter;
    // Truncates toward zero, so 2.9 gives 2 and -0.5 gives -0.0; the latter passes both checks
    // below, reaches the integer overload as 0 and yields the default 100.
    const double truncated = std::trunc(maxIter);
    // Checked in double before the cast, so +infinity and values beyond long long's range never
    // reach the conversion.
    if (truncated >= 65535.0)
        return 65535;
    // -infinity and every value at or below -1 give 1 without a cast.
    if (truncated <= -1.0)
        return 1;
    // Only values in (-1, 65535) get here, and each converts exactly; 0.7 truncates to 0 and so
    // also gives the default.
    return clampMaxIter(static_cast<long long>(truncated));
}

// ---- construction --------------------------------------------------------------------------------

template <typename T>
Solver<T>::Solver(sc::ILog* pLog)
    : _pLog(pLog)
{
    // The groups that the XML reader fills, and the model functions, know their solver from
    // the start; the others are bound on their first run.
    _preProcGroup.setSolver(this);
    _postProcGroup.setSolver(this);
    _repeatGroup.setSolver(this);
    _fx.setSolver(this);
    // The view gets this solver's builder, statistics, random generators and limit functions. The
    // lambda casts the view back to the Solver so the view can reach the virtual getDAEVarMap
    // without a virtual function of its own.
    this->linkView(this, &_builder, &_statsManager, &_rndGenManager, &_fnLimits, [](SolverView<T>& view) {
        return static_cast<Solver&>(view).getDAEVarMap();
    });
}

template <typename T>
Solver<T>::~Solver()
{
    // Children arrive through addChild, which takes ownership, so each is destroyed with its
    // parent.
    for (Solver* pChild : _children)
        delete pChild;
    // delete[] on a null pointer does nothing, so kinds that never allocate the residual array are
    // covered.
    delete[] _f;
}

template <typename T>
void Solver<T>::release()
{
    // Destroys through the virtual destructor, so the solver must have been created with new and
    // must not be used after this call.
    delete this;
}

// ---- symbols -------------------------------------------------------------------------------------

template <typename T>
void Solver<T>::allocInitialValues(unsigned nVars, unsigned nParams)
{
    // The three assertions make this a one-time call: counts already given mean a second load.
    TQ_ASSERT(_nVars == 0);
    TQ_ASSERT(_nParams == 0);
    TQ_ASSERT(_countsGiven == 0);
    _countsGiven = 1;
    _nVars = nVars;
    _nParams = nParams;
    // For example nVars = 3 and nParams = 2 give n = 15: variables 0..2, parameters 3..4, result
    // parameters 5..14.
    const std::size_t n = std::size_t(nVars) + nParams + nResultParams;
    // Only grows: values the compiler already wrote stay, and a larger array is not shrunk.
    if (_initialValues.size() < n)
        _initialValues.resize(n);
    // resize may have reallocated, so _x and _pParams are rebound to the current data.
    bindInitialValues();
}

template <typename T>
bool Solver<T>::bindInitialValues()
{
    // With no initial values the pointers are left as they were.
    if (_initialValues.empty())
        return false;
    TQ_ASSERT(_initialValues.size() >= std::size_t(_nVars) + _nParams);
    _x = _initialValues.data();
    _pParams = _x + _nVars;
    return true;
}

template <typename T>
unsigned Solver<T>::getResults(T* out) const
{
    // Before the values are bound nothing is copied and 0 is returned.
    if (!out || !_x)
        return 0;
    std::copy(_x, _x + _nVars, out);
    return _nVars;
}

template <typename T>
unsigned Solver<T>::getParams(T* out) const
{
    if (!out || !_pParams)
        return 0;
    std::copy(_pParams, _pParams + _nParams, out);
    return _nParams;
}

template <typename T>
const char* Solver<T>::getSymbolName(int index) const
{
    // Slots beyond the pool's (a name pool not filled yet) have no name either.
    if (index < 0 || std::uint64_t(index) >= std::uint64_t(_nVars) + _nParams ||
        std::uint32_t(index) >= _stringPool.size())
        return nullptr;
    // The 64-bit sum in the check above keeps nVars + nParams from wrapping; an empty pooled name
    // maps to null as well.
    const td::PooledString& name = _stringPool.getString(index);
    return name.isEmpty() ? nullptr : name.c_str();
}

template <typename T>
const char* Solver<T>::getParameterName(int index) const
{
    if (index < 0 || std::uint32_t(index) >= _nParams)
        return nullptr;
    // The parameter's symbol index; a slot the pool does not reach yet gives "" rather than null,
    // unlike getSymbolName.
    const std::uint32_t slot = _nVars + std::uint32_t(index);
    if (slot >= _stringPool.size())
        return "";
    return _stringPool.getString(int(slot)).c_str();
}

template <typename T>
const char* Solver<T>::getVariableName(int index) const
{
    if (index < 0 || std::uint32_t(index) >= _nVars)
        return nullptr;
    if (std::uint32_t(index) >= _stringPool.size())
        return "";
    return _stringPool.getString(index).c_str();
}

template <typename T>
int Solver<T>::getVariableIndex(const char* name) const
{
    // A null or empty name is answered -1 without searching the pool.
    if (!name || !*name)
        return -1;
    // The index is a symbol index, so a parameter's name comes back as nVars or more.
    return _stringPool.getIndex(name);
}

template <typename T>
int Solver<T>::getVariableIndex(const td::String& name) const
{
    if (name.isEmpty())
        return -1;
    return _stringPool.getIndex(name);
}

template <typename T>
const td::PooledString* Solver<T>::getVarAndParsPtr() const
{
    // Stage variables and history parameters are named by a rule and hold no name until asked:
    // the pool hands out an array with every name made.
    return _stringPool.namedSlots();
}

template <typename T>
void Solver<T>::getVariableNames(std::vector<td::String>& names) const
{
    names.clear();
    names.reserve(_nVars);
    // Each i is below nVars, so getVariableName returns a name or "", never null, to build the
    // string from.
    for (unsigned i = 0; i < _nVars; ++i)
        names.emplace_back(getVariableName(int(i)));
}

template <typename T>
void Solver<T>::getParameterNames(std::vector<td::String>& names) const
{
    names.clear();
    names.reserve(_nParams);
    for (unsigned i = 0; i < _nParams; ++i)
        names.emplace_back(getParameterName(int(i)));
}

template <typename T>
bool Solver<T>::setVariableValue(int index, T value)
{
    // Also refuses before bindInitialValues has run, since _x is still null then.
    if (index < 0 || std::uint32_t(index) >= _nVars || !_x)
        return false;
    _x[index] = value;
    // Raised by every successful single-value setter, so a solver kind can see that a value
    // changed since its last use of them.
    _iter.valuesChanged = 1;
    return true;
}

template <typename T>
bool Solver<T>::setVariableValue(const char* name, T value)
{
    // An absent name gives index -1 and so false.
    return setVariableValue(getVariableIndex(name), value);
}

template <typename T>
bool Solver<T>::getVariableValue(int index, T& value) const
{
    if (index < 0 || std::uint32_t(index) >= _nVars || !_x)
        return false;
    value = _x[index];
    return true;
}

template <typename T>
bool Solver<T>::getVariableValue(const char* name, T& value) const
{
    return getVariableValue(getVariableIndex(name), value);
}

template <typename T>
int Solver<T>::getParamIndex(const char* name) const
{
    // With nVars = 3: a parameter at symbol 4 gives 1, a variable at 0 gives -3, an absent name -1
    // - 3 = -4.
    return getVariableIndex(name) - int(_nVars);
}

template <typename T>
bool Solver<T>::setParamValue(int index, T value)
{
    if (index < 0 || std::uint32_t(index) >= _nParams || !_pParams)
        return false;
    _pParams[index] = value;
    _iter.valuesChanged = 1;
    return true;
}

template <typename T>
bool Solver<T>::setParamValue(const char* name, T value)
{
    const int symbol = getVariableIndex(name);
    // A variable's index and the absent -1 are both below nVars, so neither can reach a parameter
    // slot.
    if (symbol < int(_nVars))
        return false;
    return setParamValue(symbol - int(_nVars), value);
}

template <typename T>
bool Solver<T>::getSymbolValue(int index, T& value) const
{
    // Only _x is checked because bindInitialValues sets _pParams together with it.
    if (index < 0 || !_x)
        return false;
    if (std::uint32_t(index) < _nVars)
    {
        value = _x[index];
        return true;
    }
    // 64-bit, as in getSymbolName, so the sum cannot wrap.
    if (std::uint64_t(index) < std::uint64_t(_nVars) + _nParams)
    {
        value = _pParams[index - int(_nVars)];
        return true;
    }
    return false;
}

template <typename T>
bool Solver<T>::getParamValue(int index, T& value) const
{
    if (index < 0 || std::uint32_t(index) >= _nParams || !_pParams)
        return false;
    value = _pParams[index];
    return true;
}

template <typename T>
bool Solver<T>::getParamValue(const char* name, T& value) const
{
    const int symbol = getVariableIndex(name);
    if (symbol < int(_nVars))
        return false;
    return getParamValue(symbol - int(_nVars), value);
}

// ---- loading and solving: what a solver kind without its own method does ------------------------

template <typename T>
bool Solver<T>::refuseSecondLoad()
{
    // A solver without counts gets no entry and may load.
    if (!_countsGiven)
        return false;
    // The symbol counts are given once: a solver serves one model.
    _errorStr.writeIntro(_modelNo, SolutionLocation::ReadModel);
    _errorStr.put("Solver already holds a model");
    return true;
}

template <typename T>
void Solver<T>::appendKindNotAvailable()
{
    _errorStr.writeIntro(_modelNo, SolutionLocation::ReadModel);
    _errorStr.put("Solver kind not available");
}

template <typename T>
bool Solver<T>::init(const sc::Naming*, const sc::TokenizedModel*, bool)
{
    // Either way false: a second load writes only the "already holds" entry, a first load only
    // "not available".
    if (!refuseSecondLoad())
        appendKindNotAvailable();
    return false;
}

template <typename T>
bool Solver<T>::init(const td::String&, sc::SourceType type)
{
    // The source kind is recorded only for a first load.
    if (refuseSecondLoad())
        return false;
    _sourceKind = type;
    appendKindNotAvailable();
    return false;
}

template <typename T>
sc::Solution Solver<T>::solve()
{
    // Stored so that getSolutionStatus reports the failure as well.
    _results.status = sc::Solution::SolutionError;
    return _results.status;
}

template <typename T>
bool Solver<T>::solve(double, double, double, sc::ISolutionBuffer*, int)
{
    return false;
}

template <typename T>
void Solver<T>::stop()
{
    // Clears the run flag that a time run without end checks.
    _time.run = 0;
}

template <typename T>
bool Solver<T>::reset(double)
{
    // Only the iteration counters are cleared; t0 is not used here and the answer is always true.
    _iter.iterations = 0;
    _iter.passIterations = 0;
    return true;
}

template <typename T>
sc::Solution Solver<T>::step(unsigned)
{
    return sc::Solution::SolutionError;
}

template <typename T>
void Solver<T>::setPrecision(double eps)
{
    // An unusable eps (zero, negative, infinite or NaN) is ignored and the previous precision
    // kept.
    if (isUsableEps(eps))
        _iter.eps = eps;
}

template <typename T>
void Solver<T>::getDerDescription(char*, std::size_t, int, int)
{
}

// ---- status, error text and logging --------------------------------------------------------------

template <typename T>
td::String Solver<T>::getLastErrorStr() const
{
    // Children come first, in order, and each child's text already contains its own children's;
    // empty texts add no separator. Example: child texts "a" and "" with own text "b" give "a\nb".
    cnt::StringBuilder<td::String, 1024> text;
    for (const Solver* pChild : _children)
    {
        const td::String childText = pChild->getLastErrorStr();
        if (childText.isEmpty())
            continue;
        if (!text.isEmpty())
            text.put('\n');
        text.put(childText.c_str(), childText.length());
    }
    if (!_errorStr.isEmpty())
    {
        if (!text.isEmpty())
            text.put('\n');
        const td::String own = _errorStr.toString();
        text.put(own.c_str(), own.length());
    }
    return text.toString();
}

template <typename T>
void Solver<T>::translateAndAddLog(const char* key) const
{
    if (_pLog)
        _pLog->translateAndAdd(key, sc::ILog::Error);
}

template <typename T>
void Solver<T>::setResultParam(unsigned k, double value)
{
    // For nVars = 3, nParams = 2 and k = SolState (5) the slot is 10. The bound is the size of the
    // initial values, the array that bindInitialValues points _x at.
    const std::size_t at = std::size_t(_nVars) + _nParams + k;
    if (_x && at < _initialValues.size())
        _x[at] = T(value);
}

template <typename T>
void Solver<T>::setTimeParam(std::int32_t k, double value)
{
    // k is a parameter index such as indexOfTParam; -1 (the model has no such parameter) writes
    // nothing.
    if (k >= 0 && std::uint32_t(k) < _nParams && _pParams)
        _pParams[k] = T(value);
}

template <typename T>
bool Solver<T>::admitReset(double h, const char* noDeltaTKey) const
{
    // A missing dT parameter is reported before the step is looked at, so only one message is
    // logged.
    if (_time.indexOfDeltaTParam < 0)
    {
        translateAndAddLog(noDeltaTKey);
        return false;
    }
    // Written as !(h > 0) so that NaN is refused together with zero and negatives.
    if (!(h > 0))
    {
        translateAndAddLog("@SC.ZeroOrNegDeltaT");
        return false;
    }
    return true;
}

template <typename T>
double Solver<T>::getTime() const
{
    const std::int32_t k = _time.indexOfTParam;
    // A model without t (index -1) or values not yet bound give 0.0.
    if (k < 0 || std::uint32_t(k) >= _nParams || !_pParams)
        return 0.0;
    return realOf(_pParams[k]);
}

template <typename T>
void Solver<T>::translateAndAddLog(const char* key, const char* arg) const
{
    // A null argument is passed on as "".
    if (_pLog)
        _pLog->translateAndAdd(key, 0, 0, sc::ILog::Error, arg ? arg : "", static_cast<const char*>(nullptr));
}

template <typename T>
std::string Solver<T>::nonFiniteResidualPlace(const EvaluatorVect<T>& fx, const T* f, std::size_t n) const
{
    const std::size_t i = firstNonFinite(f, n);
    // firstNonFinite returns n when every value is finite, which gives the empty string.
    if (i == n)
        return std::string();
    const std::uint32_t line = fx.getLine(i);
    if (line != 0)
        return "line " + std::to_string(line);
    // A line of 0 means unknown; the place counts from 1, so i = 2 gives "equation 3".
    return "equation " + std::to_string(i + 1);
}

template <typename T>
std::string Solver<T>::nonFiniteStepPlace(const T* dx, std::size_t n) const
{
    const std::size_t i = firstNonFinite(dx, n);
    if (i == n)
        return std::string();
    // Falls back to a 1-based number, e.g. i = 0 without a name gives "variable 1".
    if (const char* name = getSymbolName(static_cast<int>(i)))
        return name;
    return "variable " + std::to_string(i + 1);
}

template <typename T>
void Solver<T>::addLog(const sc::ILog::LE& entry, sc::ILog::Type type)
{
    if (_pLog)
        _pLog->add(entry, type);
}

template <typename T>
bool Solver<T>::requiresConjugateVars() const
{
    // Only the complex build reads the flag; the real build always answers false.
    if constexpr (isComplex<T>)
        return _conjugateVars != 0;
    else
        return false;
}

template <typename T>
void Solver<T>::setLogInfo(bool flag1, bool flag2, bool flag3)
{
    _logFlags[0] = flag1 ? 1 : 0;
    _logFlags[1] = flag2 ? 1 : 0;
    _logFlags[2] = flag3 ? 1 : 0;
}

template <typename T>
cnt::SafeFullVector<td::String> Solver<T>::getFunctionNames() const
{
    return RPNParser<T>::getFunctionNames();
}

template <typename T>
cnt::SafeFullVector<td::String> Solver<T>::getLogicOperators() const
{
    return RPNParser<T>::getLogicOperators();
}

// ---- output symbols and the results record ------------------------------------------------------

template <typename T>
unsigned Solver<T>::getNoOfOutSymbols() const
{
    // Counts the symbols whose out flag is outFlagOut, in symbol order.
    unsigned n = 0;
    for (std::size_t i = 0; i < _symbolInfo.size(); ++i)
        if (_symbolInfo[i].outFlag == sc::_SI::outFlagOut)
            ++n;
    return n;
}

template <typename T>
bool Solver<T>::getOutSymbols(cnt::SafeFullVector<unsigned>& out) const
{
    const unsigned n = getNoOfOutSymbols();
    if (n == 0)
        return true;
    bool changed = false;
    if (out.size() != n)
    {
        out.reserve(n);
        changed = true;
    }
    std::size_t k = 0;
    for (std::size_t i = 0; i < _symbolInfo.size(); ++i)
    {
        if (_symbolInfo[i].outFlag != sc::_SI::outFlagOut)
            continue;
        const unsigned index = static_cast<unsigned>(i);
        // Only differing slots are written, so the answer tells the caller whether the list
        // changed in size or content.
        if (out[k] != index)
        {
            out[k] = index;
            changed = true;
        }
        ++k;
    }
    return changed;
}

template <typename T>
void Solver<T>::setResultsInfo(_ri* pResults)
{
    // Stored even when null, so passing null detaches the solver from a record.
    _results.record = pResults;
    if (!pResults)
        return;
    _results.reportRate = pResults->reportRate;
    pResults->nVars = _nVars;
    getOutSymbols(pResults->outSymbols);
    pResults->solverType = _attribs.type;
    pResults->symbolInfo = &_symbolInfo;
    // The record takes the value pointer as it is now; a later rebind of _x is not reflected in
    // it.
    pResults->values = _x;
}

// ---- compile record and model-line attributes ----------------------------------------------------

namespace
{
// Whether the model of `level` has the line that opens it (its first line, headed by the Model
// or SubModel group).
bool hasModelLine(const sc::TokenizedModel* model, sc::ModelLevel level)
{
    // The model's first line counts only when its first token is the Model group (main model) or
    // the SubModel group (sub-model).
    if (!model)
        return false;
    const sc::TokenizedModel::Lines& lines = model->getLines(level);
    if (lines.size() == 0)
        return false;
    const sc::_tl line = lines[0];
    const sc::TokenizedModel::ExpressionTokens& tokens = model->getExpressionTokens();
    // An empty line or a token index past the token table counts as no model line.
    if (line.nTokens == 0 || line.firstToken >= tokens.size())
        return false;
    const sc::_TokV head = tokens[line.firstToken];
    const std::uint32_t group = level == sc::ModelLevel::MainModel ? std::uint32_t(sc::Group::Model)
                                                                   : std::uint32_t(sc::Group::SubModel);
    return head.kind == sc::Token::Group && head.id == group;
}

// The model line of `level` as an iterator of the tokenized model, whose attribute readers then
// read it; an empty iterator (nothing to read) when the level has no model line.
sc::TokenizedModel::iterator modelLine(const sc::TokenizedModel* model, sc::ModelLevel level)
{
    if (!hasModelLine(model, level))
        return sc::TokenizedModel::iterator();
    return sc::TokenizedModel::iterator(&model->getLines(level), &model->getExpressionTokens(),
                                        &model->getAttribTokens(), 0, 1);
}
}  // namespace

template <typename T>
void Solver<T>::linkSolverData(SolverData<T>& data)
{
    // Every pointer refers to a member of this solver, so the record stays valid only while the
    // solver lives.
    data.pSolver = this;
    data.pMemMgrEvaluators = &_memMgrEvaluators;
    data.pMemMgrConsts = &_memMgrConsts;
    data.pMemMgrIndices = &_memMgrIndices;
    data.pMemMgrInstructions = &_memMgrInstructions;
    data.pMemMgrCodes = &_memMgrCodes;
    data.pFnLimits = &_fnLimits;
    data.pLog = _pLog;
    data.pErrorStr = &_errorStr;
    data.pStringPool = &_stringPool;
    data.pInitialValues = &_initialValues;
    data.pRndGenManager = &_rndGenManager;
    data.pStatsManager = &_statsManager;
    data.modelNo = _modelNo;
}

template <typename T>
void Solver<T>::adoptCompiledSymbols(const SolverData<T>& data, const RPNDerivParser<T>& compiler)
{
    // The compiler may have found t and dT, so their parameter indices are taken back.
    _time.indexOfTParam = data.indexOfTParam;
    _time.indexOfDeltaTParam = data.indexOfDeltaTParam;
    _shapeHits = compiler.getShapeHits();
    if constexpr (isComplex<T>)
        setConjugateVars(data.useConjugateVars != 0);
    // The counts allocInitialValues received must match what the compiler laid out.
    TQ_ASSERT(_nVars == std::uint32_t(compiler.getNumberOfVariables()));
    TQ_ASSERT(_nParams == std::uint32_t(compiler.getNumberOfParameters()));
}

template <typename T>
void Solver<T>::adoptDocumentCompile(const SolverData<T>& data, const RPNDerivParser<T>& compiler)
{
    adoptCompiledSymbols(data, compiler);
    // A document eps overrides the current precision only when it is usable.
    if (isUsableEps(data.eps))
        _iter.eps = data.eps;
}

template <typename T>
void Solver<T>::initSolverData(SolverData<T>& data, RPNDerivParser<T>& compiler, const sc::TokenizedModel* model,
                               sc::ModelLevel level)
{
    TQ_ASSERT(level == sc::ModelLevel::MainModel || level == sc::ModelLevel::SubModel);
    // The compiler fills its part of the record first; the solver's links and flags follow.
    compiler.initSolverData(&data);

    linkSolverData(data);
    data.pSymbolInfo = &_symbolInfo;
    data.pFx = &_fx;
    data.pInitVarEvaluators = &_initVarEvaluators;
    data.pGroups[0] = &_reInitGroup;
    data.pGroups[1] = &_preProcGroup;
    data.pGroups[2] = &_iterPostProcGroup;
    data.pGroups[3] = &_basePostProcGroup;
    data.pGroups[4] = &_postProcGroup;
    data.pGroups[5] = nullptr;
    data.pGroups[6] = &_repeatGroup;
    // The same three groups the constructor bound to this solver, for the XML reader.
    data.pXMLGroups[0] = &_preProcGroup;
    data.pXMLGroups[1] = &_postProcGroup;
    data.pXMLGroups[2] = &_repeatGroup;
    data.pSolutionLimits = &_solutionLimits;
    data.pModelDesc = &_modelName;
    data.pODEVarIndices = nullptr;
    data.sourceKind = static_cast<std::uint8_t>(_sourceKind);
    data.logFlag1 = _logFlags[0];
    data.logFlag2 = _logFlags[1];
    data.indexOfTParam = _time.indexOfTParam;
    data.indexOfDeltaTParam = _time.indexOfDeltaTParam;
    // Diagonal pivoting unless the model line's pivot attribute says otherwise.
    data.nonDiagPivoting = 0;
    data.shapeMemo = _shapeMemo;
    data.factorSharing = _factorSharing;

    if (!model)
    {
        // Without a tokenized model, simplification stays on.
        data.simplify = 1;
        return;
    }

    // Reserves one entry per lim call of this level before the compile adds them.
    const unsigned nLims = model->getNumberOfLimCalls(level);
    if (nLims > 0)
        _fnLimits.reserve(nLims);

    // Only an explicit zero or false turns simplification off.
    const sc::TokenizedModel::iterator line = modelLine(model, level);
    bool simplify = true;
    line.getAttribValue<bool>(sc::AttribID::Simplify, simplify);
    data.simplify = simplify ? 1 : 0;
    if (const td::PooledString* text = line.getAttribValueStrPtr(sc::AttribID::Pivot))
    {
        // Exact, case-sensitive match of the 8 bytes: "Diagonal" keeps diagonal pivoting, any
        // other text such as "diagonal" turns it off.
        const bool diagonal = text->length() == 8 && std::memcmp(text->c_str(), "Diagonal", 8) == 0;
        data.nonDiagPivoting = diagonal ? 0 : 1;
    }
}

template <typename T>
void Solver<T>::loadModelAttribs(const sc::TokenizedModel* model, sc::ModelLevel level)
{
    // An absent attribute leaves reInit off.
    bool reInit = false;
    modelLine(model, level).getAttribValue<bool>(sc::AttribID::ReInit, reInit);
    _reps.reInit = reInit ? 1 : 0;
}

template <typename T>
void Solver<T>::readCommonModelAttribs(const sc::TokenizedModel* model, sc::ModelLevel level)
{
    const sc::TokenizedModel::iterator line = modelLine(model, level);
    line.getAttribValue<double>(sc::AttribID::Eps, _iter.eps);
    // For example eps = 0 or a NaN read here is replaced by defaultEps.
    if (!isUsableEps(_iter.eps))
        _iter.eps = defaultEps;

    // An integer is exact as a double, and clamps as it would as an integer.
    double maxIter = 0.0;
    // Read as a double, so 1e6 gives 65535, -3 gives 1 and 0 gives the default 100.
    if (line.getAttribValue<double>(sc::AttribID::MaxIter, maxIter))
        _iter.maxIter = clampMaxIter(maxIter);
    // Covers a stored 0, which the setter and the clamps never produce but would stop every solve.
    if (_iter.maxIter == 0)
        _iter.maxIter = defaultMaxIter;

    const bool subModel = level == sc::ModelLevel::SubModel;
    // Without a model line a sub-model is still marked kind 1, and alwaysOn keeps its value.
    if (!hasModelLine(model, level))
    {
        if (subModel)
            _attribs.subModelKind = 1;
        return;
    }
    bool alwaysOn = false;
    if (line.getAttribValue<bool>(sc::AttribID::AlwaysOn, alwaysOn))
        _attribs.alwaysOn = alwaysOn ? 1 : 0;
    if (subModel)
    {
        _attribs.subModelKind = 1;
        // initMain defaults to true; only an explicit false selects kind 2.
        bool initMain = true;
        line.getAttribValue<bool>(sc::AttribID::InitMain, initMain);
        if (!initMain)
            _attribs.subModelKind = 2;
    }
}

// ---- signals -------------------------------------------------------------------------------------

template <typename T>
void Solver<T>::handle(sc::ISignal::Type type)
{
    // Only TooLow .. Rounding are signals; "none" and anything beyond is not counted.
    if (static_cast<unsigned>(type) >= nSignalTypes)
        return;
    // Counted before it is forwarded, so the count holds even when no handler is set.
    ++_reps.signalCounters[type];
    // A handler that is this solver itself would call back here without end.
    if (_pSignalHandler && _pSignalHandler != static_cast<sc::ISignal*>(this))
        _pSignalHandler->handle(type);
}

template <typename T>
void Solver<T>::clearSignalCounters() noexcept
{
    std::fill(std::begin(_reps.signalCounters), std::end(_reps.signalCounters), 0u);
}

template <typename T>
std::uint32_t Solver<T>::getSignalCount(sc::ISignal::Type type) const noexcept
{
    // A type outside the counted range reads as 0 instead of indexing past the array.
    return static_cast<unsigned>(type) < nSignalTypes ? _reps.signalCounters[type] : 0;
}

template <typename T>
bool Solver<T>::hasSignals() const noexcept
{
    return std::any_of(std::begin(_reps.signalCounters), std::end(_reps.signalCounters), [](std::uint32_t n) { return n != 0; });
}

// ---- statement group vectors --------------------------------------------------------------------

template <typename T>
EvaluatorVect<T>& Solver<T>::getGroup(SupplementaryGroup group)
{
    switch (group)
    {
        case SupplementaryGroup::ReInit:
            return _reInitGroup;
        case SupplementaryGroup::PreProc:
            return _preProcGroup;
        case SupplementaryGroup::IterPostP:
            return _iterPostProcGroup;
        case SupplementaryGroup::BasePostP:
            return _basePostProcGroup;
        case SupplementaryGroup::PostProc:
            return _postProcGroup;
        case SupplementaryGroup::Repeat:
            return _repeatGroup;
        default:
            break;
    }
    // The limit groups have their own table.
    TQ_ASSERT(group != SupplementaryGroup::Limits);
    // When the assertion lets a Limits or unknown group through, the ReInit group is returned.
    return _reInitGroup;
}

// ---- start values of repetitions ---------------------------------------------------------------------

template <typename T>
void Solver<T>::backupInitialValues()
{
    _startValues.reserve(_nVars);
    // Nothing is copied while there are no variables or the values are not bound yet.
    if (_nVars > 0 && _x)
        std::copy(_x, _x + _nVars, _startValues.getData());
}

template <typename T>
void Solver<T>::copyInitialBackupedValues()
{
    // backupInitialValues must have run after the variables were counted.
    TQ_ASSERT(_startValues.size() >= _nVars);
    if (_nVars > 0)
    {
        TQ_ASSERT(_x);
        std::copy(_startValues.getData(), _startValues.getData() + _nVars, _x);
    }
}

// ---- repetitions -----------------------------------------------------------------------------------------

template <typename T>
bool Solver<T>::admitRepetition(std::uint32_t& k)
{
    // k is advanced first. With maxReps = 2 and k starting at 0, calls admit k = 1 and 2 and
    // refuse 3.
    ++k;
    if (_reps.maxReps >= 0)
        return k <= std::uint32_t(_reps.maxReps);
    // Without a limit, k = 999999 still runs; at 1000000 the warning is logged and the run ends.
    if (k < maxUnlimitedRepetitions)
        return true;
    if (_pLog)
        _pLog->translateAndAdd("@SC.MaxRepetitionsReached", sc::ILog::Warning);
    return false;
}

template <typename T>
void Solver<T>::restoreStartValues(std::uint32_t r)
{
    // Repetition 0 keeps the current values; the saved values go back first so that the ReInit
    // statements see them.
    if (r == 0 || !_reps.reInit)
        return;
    copyInitialBackupedValues();
    evaluateReInitAssignments();
}

template <typename T>
void Solver<T>::publishRepetitionStart()
{
    if (const _ri* rec = _results.record)
    {
        // Only with a results record are its repetition and pass published.
        setResultParam(Repeat, rec->repetition);
        setResultParam(OutIter, rec->pass);
    }
    setResultParam(SuccRep, _reps.succRepetitions);
    setResultParam(BaseIter, 0);
    setResultParam(TotIter, 0);
    // The status enum is published as its numeric value.
    setResultParam(SolState, double(static_cast<unsigned>(_results.status)));
}

// The real and complex instantiations, the two types that the slDbl and slCmplx aliases name.
template class Solver<double>;
template class Solver<std::complex<double>>;
}  // namespace sl

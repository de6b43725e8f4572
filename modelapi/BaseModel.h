#pragma once
// The common part of every model object: it owns a solver and the name tables of the loaded
// model, loads model text through the front end, starts the solver on it and answers the name
// and value operations of sc::IModel from the solver. It is also the model's solver interface
// (Kind: sc::IStatic or sc::IDynamic), whose operations StaticSolver and DynamicSolver add.
//
// Loading more than once: a solver takes its symbol counts once, so every load after the first
// (also after a failed one) runs on a fresh solver of the same kind, made with the current logger
// and the factory's iteration limit; the old solver is released first. A load that fails once the
// solver's own init has run leaves a fresh solver behind as well, so a failed load never leaves
// symbols visible, and the solver, holding no model, answers every solve and step with a failure
// (SolutionError) instead of an OK over nothing.

#include "foundation/Assert.h"
#include "foundation/String.h"
#include "foundation/Variant.h"
#include "foundation/containers/SafeFullVector.h"
#include "modelapi/Globals.h"
#include "sc/ILog.h"
#include "sc/IModel.h"
#include "sc/ISolver.h"
#include "sc/So.h"
#include "solver/frontend/ModelLevel.h"
#include "solver/frontend/Naming.h"
#include "solver/frontend/SCLib.h"
#include "solver/frontend/TokenizedModel.h"

#include <climits>
#include <complex>
#include <type_traits>

template <typename T, typename Kind, typename TSolver>
class BaseModel : public sc::IModel<T, Kind>, public Kind
{
public:
    // Makes a new solver of the model's kind: (logger, iteration limit).
    using SolverFactory = TSolver* (*)(sc::ILog* log, unsigned maxIter);

    // Takes the solver over. Public so that the model objects can inherit it; the class itself
    // stays abstract (the operations of Kind).
    BaseModel(TSolver* solver, SolverFactory factory, unsigned maxIter)
        : _pSolver(solver)
        , _factory(factory)
        , _maxIter(maxIter)
    {
        TQ_ASSERT(_pSolver && _factory);
    }

    BaseModel(const BaseModel&) = delete;
    BaseModel& operator=(const BaseModel&) = delete;

    Kind* getSolverInterface() override { return this; }

    void setSolutionOptions(const sc::so& options) override { _pSolver->setOptions(options); }
    void setLogger(sc::ILog* pLog) override { _pSolver->setLogger(pLog); }
    bool initFromFile(const td::String& path) override { return load(path, true); }
    bool initFromString(const td::String& text) override { return load(text, false); }

    unsigned getNumberOfVariables() const override { return _pSolver->getNumberVariables(); }
    unsigned getNumberOfParameters() const override { return _pSolver->getNumberParameters(); }

    int getVariableIndex(const td::String& name) const override
    {
        if (name.isEmpty())
            return -1;
        return _pSolver->getVariableIndex(name.c_str());
    }

    int getParameterIndex(const td::String& name) const override
    {
        if (name.isEmpty())
            return -1;
        return _pSolver->getParamIndex(name.c_str());
    }

    cnt::SafeFullVector<td::String> getVariableNames() const override
    {
        const unsigned n = getNumberOfVariables();
        cnt::SafeFullVector<td::String> names(n);
        for (unsigned i = 0; i < n; ++i)
            names[i] = td::String(_pSolver->getVariableName(int(i)));
        return names;
    }

    cnt::SafeFullVector<td::String> getParameterNames() const override
    {
        const unsigned n = getNumberOfParameters();
        cnt::SafeFullVector<td::String> names(n);
        for (unsigned i = 0; i < n; ++i)
            names[i] = td::String(_pSolver->getParameterName(int(i)));
        return names;
    }

    cnt::SafeFullVector<unsigned> getOutputSymbolIndices() const override
    {
        const unsigned n = _pSolver->getNoOfOutSymbols();
        cnt::SafeFullVector<unsigned> indices;
        if (n == 0)
            return indices;
        indices.reserve(n);
        // Its bool only tells whether the vector changed.
        (void)_pSolver->getOutSymbols(indices);
        return indices;
    }

    cnt::SafeFullVector<td::String> getOutputSymbolNames(const cnt::SafeFullVector<unsigned>& indices) const override
    {
        cnt::SafeFullVector<td::String> names;
        const unsigned n = _pSolver->getNoOfOutSymbols();
        if (n == 0 || indices.size() != n)
            return names;
        const unsigned nSymbols = symbolCount();
        names.reserve(n);
        for (unsigned i = 0; i < n; ++i)
        {
            const unsigned index = indices[i];
            const char* name = index < nSymbols ? _pSolver->getSymbolName(int(index)) : nullptr;
            if (!name)
            {
                names.clean();
                reportKey("SC.SymbNames", sc::ILog::Error);
                return names;
            }
            names[i] = td::String(name);
        }
        return names;
    }

    void getParameterValues(cnt::SafeFullVector<T>& values) const override
    {
        copyOut(_pSolver->getParamsPtr(), getNumberOfParameters(), values);
    }

    bool getParameterValues(const cnt::SafeFullVector<unsigned>& indices, cnt::SafeFullVector<T>& values) const override
    {
        if (indices.isEmpty())
            return true;
        const unsigned nParams = getNumberOfParameters();
        const T* params = _pSolver->getParamsPtr();
        values.reserve(indices.size());
        bool ok = true;
        for (size_t i = 0; i < indices.size(); ++i)
        {
            if (indices[i] < nParams)
                values[i] = params[indices[i]];
            else
            {
                values[i] = T(0);
                reportKey("SC.ParamValues", sc::ILog::Error);
                ok = false;
            }
        }
        return ok;
    }

    void getVariableValues(cnt::SafeFullVector<T>& values) const override
    {
        copyOut(_pSolver->getVariablesPtr(), getNumberOfVariables(), values);
    }

    bool getOutputSymbolValues(const cnt::SafeFullVector<unsigned>& indices, cnt::SafeFullVector<T>& values) const override
    {
        const unsigned n = _pSolver->getNoOfOutSymbols();
        if (indices.size() != n)
        {
            values.clean();
            return false;
        }
        values.reserve(n);
        for (unsigned i = 0; i < n; ++i)
        {
            // Indices beyond int's range name no symbol; the solver refuses negative ones.
            const int index = indices[i] > unsigned(INT_MAX) ? -1 : int(indices[i]);
            if (!_pSolver->getSymbolValue(index, values[i]))
            {
                values.clean();
                reportKey("SC.SymbValues", sc::ILog::Error);
                return false;
            }
        }
        return true;
    }

    bool setVariableValues(const cnt::SafeFullVector<T>& values) override
    {
        const unsigned n = getNumberOfVariables();
        if (values.size() < n)
        {
            reportKey("SC.WrongValueCount", sc::ILog::Error);
            return false;
        }
        // Straight into the value array: the solver's values-changed flag stays as it is, so a
        // Newton-Raphson solver keeps the factorisation it holds.
        T* vars = _pSolver->getVariablesPtr();
        for (unsigned i = 0; i < n; ++i)
            vars[i] = values[i];
        return true;
    }

    bool setParameterValues(const cnt::SafeFullVector<unsigned>& indices, const cnt::SafeFullVector<T>& values) override
    {
        if (indices.isEmpty())
            return true;
        if (values.size() < indices.size())
        {
            reportKey("SC.WrongValueCount", sc::ILog::Error);
            return false;
        }
        const unsigned nParams = getNumberOfParameters();
        T* params = _pSolver->getParamsPtr();
        bool ok = true;
        for (size_t i = 0; i < indices.size(); ++i)
        {
            if (indices[i] < nParams)
                params[indices[i]] = values[i];
            else
            {
                reportKey("SC.WrongParamIndex", sc::ILog::Error);
                ok = false;
            }
        }
        return ok;
    }

    // The solver's release() frees the solver and all it owns; the naming goes with the object.
    void release() override { delete this; }

protected:
    virtual ~BaseModel()
    {
        if (_pSolver)
            _pSolver->release();
    }

    TSolver* solver() const noexcept { return _pSolver; }

private:
    static constexpr bool realDomain = std::is_same_v<T, double>;

    unsigned symbolCount() const { return getNumberOfVariables() + getNumberOfParameters(); }

    // `values` sized to n (re-created only when its size differs) and filled from `src`.
    static void copyOut(const T* src, unsigned n, cnt::SafeFullVector<T>& values)
    {
        values.reserve(n);
        for (unsigned i = 0; i < n; ++i)
            values[i] = src[i];
    }

    void reportKey(const char* key, sc::ILog::Type type) const
    {
        if (sc::ILog* log = _pSolver->getLogger())
            log->translateAndAdd(key, type);
    }

    void reportText(const char* text, sc::ILog::Type type) const
    {
        if (sc::ILog* log = _pSolver->getLogger())
            log->addWoTranslation(td::String(text), type);
    }

    // Replaces the solver by a new one of the same kind with the current logger.
    void renewSolver()
    {
        TSolver* fresh = _factory(_pSolver->getLogger(), _maxIter);
        TQ_ASSERT(fresh);
        _pSolver->release();
        _pSolver = fresh;
    }

    bool load(const td::String& source, bool fromFile)
    {
        if (_loadStarted)
            renewSolver();
        _loadStarted = true;
        // The old solver is gone, so nothing refers to the old names any more.
        _naming.clean();

        bool solverInitRan = false;
        bool ok;
        {
            cnt::SafeFullVector<td::Variant> headerValues;
            sc::TokenizedModel model(_pSolver->getLogger(), headerValues, globals::translate, _naming, 0);
            // The model is compiled once, by the init below, and goes with this scope.
            model.allowTokenRelease();
            ok = fromFile ? model.loadFromFile(source) : model.loadFromString(source);
            if (ok)
                ok = init(model, solverInitRan);
        }
        // The compiled solver keeps handles on the names but looks nothing up in the naming
        // again: its maps and index arrays go before the first solve.
        if (ok)
            _naming.releaseLookups();
        if (!ok)
        {
            // Whatever the failed init left in the solver (counts, names into the naming) goes;
            // the model is back in its created state.
            if (solverInitRan)
                renewSolver();
            _naming.clean();
        }
        return ok;
    }

    bool init(sc::TokenizedModel& model, bool& solverInitRan)
    {
        const sc::_MI& info = model.getModelInfo(sc::ModelLevel::MainModel);
        if (info.modelType == sc::ModelTypeNone)
        {
            reportKey("QV.UndefindeModelType", sc::ILog::Error);
            return false;
        }

        int limit = 0;
        bool takeLimit = false;
        if (info.modelType != sc::ModelTypeODE)
        {
            const int found = model.getHeaderParamValue(sc::HeaderParam::MaxIter, limit);
            if (found == 0)
                reportText("Maxiter model attrib not specified in header! Using default value for maxIter!",
                           sc::ILog::Warning);
            else if (found < 0)
                reportText("Maxiter model attrib not specified as integer! Using default value for maxIter!",
                           sc::ILog::Warning);
            else if (limit <= 1)
                reportText("Too small value for maxIter! Using default value for maxIter!", sc::ILog::Warning);
            else
                takeLimit = true;
        }

        double stepSize = 0;
        (void)model.getHeaderParamValue(sc::HeaderParam::DTime, stepSize);

        if (realDomain && info.complex)
        {
            reportText("Cannot use complex domain model with real domain solver!", sc::ILog::Error);
            return false;
        }

        solverInitRan = true;
        if (!_pSolver->init(&_naming, &model, true))
        {
            reportText("Cannot init the solver!", sc::ILog::Error);
            return false;
        }

        // These run after the solver's own load, so they replace what it read from the model.
        _pSolver->setPrecision(info.eps > 0 ? info.eps : 1e-6);
        if (stepSize > 0)
            _pSolver->setIntegrationStepSize(stepSize);
        if (takeLimit)
            _pSolver->setMaxIterations(limit);
        // A repetition limit given in the header as an integer; -1 (the default) or a value of
        // another kind leaves the solver's own.
        int maxReps = -1;
        if (model.getHeaderParamValue(sc::HeaderParam::MaxReps, maxReps) == 1 && maxReps >= 0)
            _pSolver->setMaxRepetitions(maxReps);
        return true;
    }

    TSolver* _pSolver;
    sc::Naming _naming;
    SolverFactory _factory;
    unsigned _maxIter;
    bool _loadStarted = false;
};

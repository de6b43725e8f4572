#pragma once
// The model interface of the model API library and the library's exported functions.
//
// A model object loads one model text (from a file or a string), starts its solver on it and
// then gives access to the model's names and values by index, its output symbols and its solver
// interface (IStatic or IDynamic, by Kind). T is double or std::complex<double>; the library
// provides <double, IStatic>, <std::complex<double>, IStatic> and <double, IDynamic>.
//
// Binary contract: callers in other libraries reach a model through its vtable, so the
// operations keep this declaration order (slot numbers in the comments; g++ lays overloads out
// in declaration order). No data, no base and no virtual destructor: a model is created by a
// factory below and ended with release(), never deleted by the caller.
//
// Indices: variables are 0 .. nVars-1 and parameters 0 .. nParams-1 in their own lists; output
// symbols and getVariableIndex use symbol indices (variables first, then nVars + parameter).

#include "foundation/String.h"
#include "foundation/containers/SafeFullVector.h"
#include "sc/IDynamic.h"
#include "sc/ILog.h"
#include "sc/IStatic.h"
#include "sc/So.h"

#include <complex>
#include <cstdint>

namespace sc
{
template <typename T, typename Kind>
class IModel
{
public:
    // The three model kinds (the library itself never reads it).
    enum class Type : std::uint8_t
    {
        StaticReal = 0,
        StaticComplex = 1,
        DynamicReal = 2
    };

    // slot 0: handed to the solver, which takes its settings from the model text instead.
    virtual void setSolutionOptions(const so& options) = 0;
    // slot 1: the solver's logger from now on; null means no logging.
    virtual void setLogger(ILog* pLog) = 0;
    // slot 2, 3: load a model; false (reported through the logger) when it cannot be loaded,
    // and the model then has no symbols.
    virtual bool initFromFile(const td::String& path) = 0;
    virtual bool initFromString(const td::String& text) = 0;
    // slot 4, 5
    virtual unsigned getNumberOfVariables() const = 0;
    virtual unsigned getNumberOfParameters() const = 0;
    // slot 6: -1 for an empty name. A parameter's name gives nVars + its index.
    virtual int getVariableIndex(const td::String& name) const = 0;
    // slot 7: -1 for an empty name. A name that is no parameter gives a negative number.
    virtual int getParameterIndex(const td::String& name) const = 0;
    // slot 8, 9: one entry per variable (parameter); an unnamed one gives the empty string.
    virtual cnt::SafeFullVector<td::String> getVariableNames() const = 0;
    virtual cnt::SafeFullVector<td::String> getParameterNames() const = 0;
    // slot 10: the symbol indices of the out-marked symbols.
    virtual cnt::SafeFullVector<unsigned> getOutputSymbolIndices() const = 0;
    // slot 11: the names of the given symbols; empty unless the count equals the number of
    // output symbols and every index names a symbol.
    virtual cnt::SafeFullVector<td::String> getOutputSymbolNames(const cnt::SafeFullVector<unsigned>& indices) const = 0;
    // slot 12: every parameter value.
    virtual void getParameterValues(cnt::SafeFullVector<T>& values) const = 0;
    // slot 13: the values of the given parameters; an index out of range gives 0 and false.
    virtual bool getParameterValues(const cnt::SafeFullVector<unsigned>& indices, cnt::SafeFullVector<T>& values) const = 0;
    // slot 14: every variable value.
    virtual void getVariableValues(cnt::SafeFullVector<T>& values) const = 0;
    // slot 15: the values of the given symbols; the count must equal the number of output
    // symbols, else false and empty values.
    virtual bool getOutputSymbolValues(const cnt::SafeFullVector<unsigned>& indices, cnt::SafeFullVector<T>& values) const = 0;
    // slot 16: the first nVars values become the variable values; fewer values write nothing and
    // give false.
    virtual bool setVariableValues(const cnt::SafeFullVector<T>& values) = 0;
    // slot 17: values[i] becomes the value of parameter indices[i]; fewer values than indices
    // write nothing and give false; an index out of range is skipped and gives false.
    virtual bool setParameterValues(const cnt::SafeFullVector<unsigned>& indices, const cnt::SafeFullVector<T>& values) = 0;
    // slot 18: the solver interface; part of the model, valid as long as the model.
    virtual Kind* getSolverInterface() = 0;
    // slot 19: ends the model and its solver; every pointer taken from it becomes invalid.
    virtual void release() = 0;

protected:
    IModel() = default;
    IModel(const IModel&) = default;
    IModel& operator=(const IModel&) = default;
    ~IModel() = default;
};

// ---- the model API library's exported functions ------------------------------------------------

// The process-wide console logger; never null, never freed by the caller.
ILog* getConsoleLogger();

// New model objects around a new solver of the problem kind (log may be null: no logging). The
// caller ends them with release(). A problem kind other than the enumeration's two gives null.
// maxIter is the solver's iteration limit until a loaded model's header replaces it; the ODE
// solver takes none.
IModel<double, IStatic>* createRealStaticModel(IStatic::Problem problem, ILog* log, unsigned maxIter);
IModel<std::complex<double>, IStatic>* createCmplxStaticModel(IStatic::Problem problem, ILog* log, unsigned maxIter);
IModel<double, IDynamic>* createRealDynamicModel(IDynamic::Problem problem, ILog* log, unsigned maxIter);
} // namespace sc

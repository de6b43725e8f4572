#pragma once
// What the model compiler does to the solver it compiles into, beyond reading it through its
// view: the derivative-test flag, the conjugate-variables flag, the symbol counts and initial
// values, the sub-model solver (made by the solver, owned by it after addChild) and the link of
// a compile record for a sub-model's load.
//
// Every solver has one, reached through its view; it answers for the solver, which keeps all
// the state. It is a member of the solver, not a base, so the solver's vtable keeps its slots.

#include "foundation/String.h"
#include "sc/ILog.h"
#include "solver/frontend/ModelLevel.h"
#include "solver/program/SolverView.h"

#include <complex>
#include <cstdint>
#include <vector>

namespace sc
{
class TokenizedModel;
class StringPool;
}

namespace sl
{
template <typename T>
class RPNDerivParser;
template <typename T>
struct SolverData;
template <typename T>
class EvaluatorSparseMatrix;

template <typename T>
class SolverBuilder
{
public:
    // The precision of a solver that no model or caller has set.
    static constexpr double defaultEps = 1e-6;

    virtual bool isDerivTestMode() const = 0;
    virtual void setConjugateVars(bool on) = 0;
    // Whether the solver has been given its symbol counts.
    virtual bool holdsModel() const = 0;
    virtual void allocInitialValues(unsigned nVars, unsigned nParams) = 0;
    virtual bool bindInitialValues() = 0;
    virtual unsigned getNumberOfChildren() const = 0;
    // A new solver for a sub-model with this solver as its parent; null for an unknown type.
    virtual SolverView<T>* createSolver(sc::ILog* pLog, const td::String* type, const td::String* domain,
                                        unsigned maxIter, double eps, std::uint16_t modelNo) = 0;
    // Takes ownership of a sub-model solver that createSolver made.
    virtual void addChild(SolverView<T>* pChild) = 0;
    virtual void setCopyPars(unsigned count, unsigned offset) = 0;
    // Links a compile record for one load of the solver (Solver::initSolverData).
    virtual void initSolverData(SolverData<T>& data, RPNDerivParser<T>& compiler, const sc::TokenizedModel* model,
                                sc::ModelLevel level) = 0;
    // The name pool and the initial-value vector that a compiler of this solver's model works on.
    virtual sc::StringPool& namePool() = 0;
    virtual std::vector<T>& initialValues() = 0;
    // Newton-Raphson solvers: the Jacobian that a compile fills, and the step that finishes the
    // solver after a compile through a record of its own (counts, time indices, eps, working
    // arrays). Null and false for the other kinds.
    virtual EvaluatorSparseMatrix<T>* jacobianTarget() = 0;
    virtual bool finishCompile(const SolverData<T>& data, RPNDerivParser<T>& compiler) = 0;

protected:
    SolverBuilder() = default;
    SolverBuilder(const SolverBuilder&) = delete;
    SolverBuilder& operator=(const SolverBuilder&) = delete;
    ~SolverBuilder() = default;
};
}  // namespace sl

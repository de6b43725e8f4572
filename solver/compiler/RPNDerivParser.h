#pragma once
// The model compiler: an expression parser that builds, differentiates and compiles every
// expression of one model load into the solver's evaluators.
//
// This file holds the compiler object itself and the services the expression parser calls on
// it: the used-variable sets (the variables that the expression being compiled refers to, which
// drive the symbolic Jacobian) and the switches it sets on the parser around the phases of a
// compile (append after the declarations, accept unknown names around transfer functions, the
// Laplace operator "s" before the transfer functions of a DAE model).

#include "foundation/containers/FixNumSet.h"
#include "solver/expr/RPNParser.h"

#include "solver/frontend/ModelLevel.h"

#include <complex>
#include <cstdint>
#include <vector>

namespace sc
{
class Naming;
class TokenizedModel;
}  // namespace sc

namespace sl
{
template <typename T>
class FnLimits;
template <typename T>
struct SolverData;
template <typename T>
class ExpressionTree;

template <typename T>
class RPNDerivParser : public RPNParser<T>
{
    using Base = RPNParser<T>;

public:
    using Tok = typename Base::Tok;

    // The solver's name pool and the vector that receives the initial values.
    RPNDerivParser(sc::StringPool* pStringPool, std::vector<T>* pValues);
    RPNDerivParser(const RPNDerivParser&) = delete;
    RPNDerivParser& operator=(const RPNDerivParser&) = delete;

    // Whether the variables of the expression being parsed are collected. No side effect.
    bool isClearLastUsed() override;
    // Records a variable index in the used-variable set; false when the index is not a variable
    // (negative or not below the number of variables). A present index changes nothing.
    bool addLastUsedVar(int index) override;

    // false: stop collecting and keep the set; true: collect from now on, starting empty.
    void clearLastUsed(bool collect);

    // The set of variables used by the equation being compiled, in ascending order, and the
    // second set that the tree builder fills while it compiles limit functions. Both are lent
    // to the SolverData of the compile.
    cnt::FixNumSet<int>& getLastUsedVars() noexcept { return _lastUsedVars; }
    cnt::FixNumSet<int>& getLastUsedVarsForLimits() noexcept { return _lastUsedVarsForLimits; }
    // Sizes both sets for the variables 0 .. nVars-1 and empties them.
    void reserveLastUsedVars(int nVars);

    // The solver's limit functions, copied from the SolverData at the start of a compile.
    void setFnLimits(FnLimits<T>* pFnLimits) noexcept { _pFnLimits = pFnLimits; }
    FnLimits<T>* getFnLimits() const noexcept { return _pFnLimits; }

    // Enters "s" as the Laplace operator in the parser's special-name table (DAE models, before
    // the transfer functions are parsed).
    void registerLaplaceOperator() { this->setSpecialName("s", Tok::Laplace); }

    // ---- compile of a nonlinear model level: symbols, initial values, equations, Jacobian ----
    // Compiles one level of a loaded nonlinear model into the record: symbols and initial
    // values, the residual of every equation with its Jacobian entries, then the groups around
    // the equations. False after its own messages.
    bool getFxAndJacEvaluators(const sc::Naming* naming, const sc::TokenizedModel* model, SolverData<T>* data,
                               sc::ModelLevel level);

    // ---- statements, conditionals, switch, groups, limits, sub-models, distributions ----------
    // The random distributions and the statistics declared at the level.
    bool loadDistributions(const sc::Naming* naming, const sc::TokenizedModel* model, sc::ModelLevel level);
    bool loadStats(const sc::Naming* naming, const sc::TokenizedModel* model, sc::ModelLevel level);
    // The groups around the equations (ReInit, PreProc, IterPostP, BasePostP, PostProc), the
    // limit groups, the Repeats group and, for the main model, the sub-model.
    bool parseSupplementaryGroups(const sc::Naming* naming, const sc::TokenizedModel* model, sc::ModelLevel level);
    // A conditional (if/else) or switch equation of the group, into the tree.
    bool parseIfEquation(sc::TokenizedModel::iterator& it, const typename Base::FrontEndTokens& tokens,
                         ExpressionTree<T>& result, sc::Group group);
    bool parseSwitch(sc::TokenizedModel::iterator& it, const typename Base::FrontEndTokens& tokens,
                     ExpressionTree<T>& result, sc::Group group);

protected:
    cnt::FixNumSet<int> _lastUsedVars;
    cnt::FixNumSet<int> _lastUsedVarsForLimits;
    FnLimits<T>* _pFnLimits = nullptr;
    std::uint8_t _clearLastUsed = 1;
};

extern template class RPNDerivParser<double>;
extern template class RPNDerivParser<std::complex<double>>;
} // namespace sl

namespace slDbl
{
using RPNDerivParser = sl::RPNDerivParser<double>;
}

namespace slCmplx
{
using RPNDerivParser = sl::RPNDerivParser<std::complex<double>>;
}

// Sub-model solvers: creation by kind, ownership by the parent, the parameters a sub-model
// shares with its parent, and the sub-models as the initial problem of a time-domain model.

#include "solver/solvers/Solver.h"

#include <cstring>

namespace sl
{
namespace
{
// An exact match: the length must equal the word's and the bytes must agree, so "NRX" or "N" does
// not match "NR".
bool isText(const td::String& text, const char* word) noexcept
{
    const std::size_t n = std::strlen(word);
    return text.length() == n && std::memcmp(text.c_str(), word, n) == 0;
}
}  // namespace

// The second string parameter is unnamed and not read. A null or empty type, or one that is none
// of the four kinds, yields null. The new solver gets the model number and this solver as its
// parent, but it is not added to _children; addChild does that.
template <typename T>
Solver<T>* Solver<T>::createSolver(sc::ILog* pLog, const td::String* type, const td::String*, unsigned maxIter,
                                   double eps, std::uint16_t modelNo)
{
    if (!type || type->isEmpty())
        return nullptr;
    // An unsigned value always fits in long long, so the limit reaches the factories unchanged.
    const long long limit = static_cast<long long>(maxIter);
    Solver* pSolver = nullptr;
    // "NR" and "NL" both build the Newton-Raphson solver. The ODE solver receives neither the
    // limit nor eps.
    if (isText(*type, "NR") || isText(*type, "NL"))
        pSolver = createNRSolver<T>(pLog, limit, eps);
    else if (isText(*type, "ODE"))
        pSolver = createODESolver<T>(pLog);
    else if (isText(*type, "DAE"))
        pSolver = createDAESolver<T>(pLog, limit, eps);
    else if (isText(*type, "WLS"))
        pSolver = createWLSSolver<T>(pLog, limit, eps);
    if (!pSolver)
        return nullptr;
    pSolver->_modelNo = modelNo;
    pSolver->_parentSolver = this;
    return pSolver;
}

template <typename T>
void Solver<T>::addChild(Solver* pChild)
{
    TQ_ASSERT(pChild && pChild != this);
    _children.push_back(pChild);
}

template <typename T>
Solver<T>* Solver<T>::getChild(unsigned i) const
{
    // An index past the end gives null instead of failing.
    return i < _children.size() ? _children[i] : nullptr;
}

template <typename T>
bool Solver<T>::solveInitialProblem()
{
    // Children are solved in the order they were added. The first one that does not return OK ends
    // the loop, so later children are not solved.
    for (Solver* child : _children)
    {
        if (child->solve() == sc::Solution::OK)
            continue;
        _results.status = sc::Solution::SubmodelFailed;
        _errorStr.writeIntro(_modelNo, SolutionLocation::RTSolution);
        _errorStr.put("Cannot solve initial problem!");
        return false;
    }
    // Reached only when every child solved.
    _reps.solveSubModels = 0;
    return true;
}

template <typename T>
void Solver<T>::copyParamsFromParent()
{
    const Solver* parent = getParentSolver();
    if (!parent || _copyParsCount == 0 || !_pParams || !parent->_pParams)
        return;
    // The counts come from the loaded model; a share that does not fit either side is cut
    // rather than written past the parameters.
    for (std::uint32_t k = 0; k < _copyParsCount; ++k)
    {
        // The sum is formed in 64 bits so a large offset plus k cannot wrap. With offset 3, count
        // 4 and _nParams 5, k = 0 and 1 write slots 3 and 4, and k = 2 stops at slot 5.
        const std::uint64_t target = std::uint64_t(_copyParsOffset) + k;
        if (target >= _nParams || k >= parent->_nParams)
            break;
        _pParams[target] = parent->_pParams[k];
    }
}

// Explicit instantiation for both scalar types, since these members are defined only in this file.
#define SL_SUBMODEL_MEMBERS(T)                                                                                     \
    template Solver<T>* Solver<T>::createSolver(sc::ILog*, const td::String*, const td::String*, unsigned, double,  \
                                                std::uint16_t);                                                    \
    template void Solver<T>::addChild(Solver<T>*);                                                                 \
    template Solver<T>* Solver<T>::getChild(unsigned) const;                                                       \
    template void Solver<T>::copyParamsFromParent();                                                               \
    template bool Solver<T>::solveInitialProblem();

SL_SUBMODEL_MEMBERS(double)
SL_SUBMODEL_MEMBERS(std::complex<double>)
#undef SL_SUBMODEL_MEMBERS
}  // namespace sl

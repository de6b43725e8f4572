/*
 * Implements the compile record's out-of-line members for both builds. Messages reach the solver's
 * logger through its interface, and each error-text entry begins with the model number and the
 * current place. Error entries are written only when the record points at error text. The explicit
 * instantiations at the end give the real and the complex build these definitions.
 */
#include "solver/program/SolverData.h"

#include "sc/ISolver.h"

namespace sl
{
template <typename T>
sc::ILog* SolverData<T>::getLogger() const
{
    // The count rises before the solver check, so a request without a solver still counts.
    ++nLoggerRequests;
    return pSolver ? pSolver->solverInterface().getLogger() : nullptr;
}

template <typename T>
void SolverData<T>::translateAndAdd(const char* key) const
{
    if (sc::ILog* pLogger = getLogger())
        pLogger->translateAndAdd(key, sc::ILog::Error);
}

template <typename T>
void SolverData<T>::appendError(const char* text)
{
    // Without error text the entry is dropped, intro included.
    if (!pErrorStr)
        return;
    pErrorStr->writeIntro(modelNo, location);
    pErrorStr->put(text);
}

template <typename T>
const char* SolverData<T>::getItemKindWord(SolutionLocation loc) noexcept
{
    switch (loc)
    {
    case SolutionLocation::RndGens:
        return "RndGen";
    case SolutionLocation::Vars:
        return "Var";
    case SolutionLocation::Params:
        return "Par";
    default:
        return "Eq";
    }
}

template <typename T>
void SolverData<T>::setEqErrorNo(unsigned eqNo, SolutionLocation loc)
{
    if (!pErrorStr)
        return;
    if constexpr (isComplex<T>)
    {
        // In conjugate mode every declared variable takes two indices; the message names the
        // declared one.
        if (location == SolutionLocation::Vars && useConjugateVars)
            eqNo >>= 1;
    }
    const SolutionLocation intro = static_cast<unsigned>(loc) == 16 ? location : loc;
    pErrorStr->writeIntro(modelNo, intro);
    // With location Vars in conjugate mode, loc 16 and eqNo 5, the entry gets the Vars
    // introduction and then "Var#: 2".
    pErrorStr->appendFormat("@#: @", getItemKindWord(location), eqNo);
}

template <typename T>
const char* SolverData<T>::getSymbolNameForLog(int index) const
{
    if (!pSolver)
        return "-";
    return pSolver->solverInterface().getSymbolName(index);
}

// These members are defined only here, so both builds need these instantiations to link.
template struct SolverData<double>;
template struct SolverData<std::complex<double>>;
}  // namespace sl

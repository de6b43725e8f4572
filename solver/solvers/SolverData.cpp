/*
 * Fills a SolverData from a tokenized model and reports errors for it. initFromModel resets the
 * pivoting and simplify flags to their defaults, then reads overrides from the attributes on the
 * line that opens the main model or a submodel. The logging helpers reach the logger through
 * pSolver, and the error helpers write to pErrorStr, prefixed by modelNo and a location. Each
 * helper does nothing when its target pointer is null.
 */
#include "solver/solvers/SolverData.h"

#include "solver/expr/FnLimits.h"
#include "solver/frontend/SCLib.h"
#include "solver/frontend/TokenizedModel.h"
#include "solver/solvers/Solver.h"

#include <cstring>

namespace sl
{
template <typename T>
void SolverData<T>::initFromModel(const sc::TokenizedModel* pModel, sc::ModelLevel level)
{
    TQ_ASSERT(static_cast<unsigned>(level) <= 1);
    // Defaults are set before any early return, so a null model, or a level without an opening
    // line, still leaves diagonal pivoting and simplification on.
    nonDiagPivoting = 0;
    simplify = 1;
    if (!pModel)
        return;

    const unsigned nLimits = pModel->getNumberOfLimCalls(level);
    if (nLimits > 0 && pFnLimits)
        pFnLimits->reserve(nLimits);

    // The attributes of the line that opens this level's model; the first token of an
    // attribute decides.
    const sc::Group group = level == sc::ModelLevel::MainModel ? sc::Group::Model : sc::Group::SubModel;
    const sc::TokenizedModel::iterator it = pModel->getGroupLineIterator(group, level);
    if (!it.isValid())
        return;
    const sc::_tl& line = it.getLine();
    const auto& attribs = pModel->getAttribTokens();
    bool simplifySeen = false;
    bool pivotSeen = false;
    // Summed in 64 bits so that a large firstAttrib plus nAttribs cannot wrap around.
    const std::uint64_t end = std::uint64_t(line.firstAttrib) + line.nAttribs;
    // The loop also stops at the end of the attribute table and once both attributes are found; a
    // repeated attribute is ignored after its first occurrence.
    for (std::uint64_t k = line.firstAttrib; k < end && k < attribs.size() && !(simplifySeen && pivotSeen); ++k)
    {
        const sc::_TokV& tok = attribs[k];
        if (tok.attrib == static_cast<std::uint8_t>(sc::AttribID::Simplify) && !simplifySeen)
        {
            simplifySeen = true;
            switch (tok.kind)
            {
                case sc::Token::Integer:
                    simplify = tok.getInt() != 0;
                    break;
                case sc::Token::Real:
                case sc::Token::Imaginary:
                case sc::Token::SpecialConst:
                    // A NaN is not 0.
                    simplify = !(tok.getDouble() == 0.0);
                    break;
                case sc::Token::False:
                    simplify = 0;
                    break;
                // Any other token kind turns simplification on.
                default:
                    simplify = 1;
                    break;
            }
        }
        else if (tok.attrib == static_cast<std::uint8_t>(sc::AttribID::Pivot) && !pivotSeen)
        {
            pivotSeen = true;
            // A pivot value that is not text leaves nonDiagPivoting at 0.
            if (tok.kind == sc::Token::String || tok.kind == sc::Token::LabelValue)
            {
                const td::PooledString* pText = tok.getStr();
                const char* text = pText ? pText->c_str() : "";
                // Only the exact text Diagonal keeps diagonal pivoting; a missing string compares
                // as empty and so selects non-diagonal pivoting.
                nonDiagPivoting = std::strcmp(text, "Diagonal") != 0;
            }
        }
    }
}

template <typename T>
sc::ILog* SolverData<T>::getLogger() const
{
    return pSolver ? pSolver->getLogger() : nullptr;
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
    if (!pErrorStr)
        return;
    pErrorStr->writeIntro(modelNo, location);
    pErrorStr->put(text);
}

template <typename T>
void SolverData<T>::setEqErrorNo(unsigned eqNo, SolutionLocation loc)
{
    if (!pErrorStr)
        return;
    // Applies only when T is complex; for example, variable index 7 in conjugate mode is reported
    // as Var 3.
    if constexpr (isComplex<T>)
    {
        // In conjugate mode every declared variable takes two indices; the message names the
        // declared one.
        if (location == SolutionLocation::Vars && useConjugateVars)
            eqNo >>= 1;
    }
    // The intro uses loc unless its value is 16, while the label below always follows the stored
    // location.
    const SolutionLocation intro = static_cast<unsigned>(loc) == 16 ? location : loc;
    const char* kind = "Eq";
    switch (location)
    {
    case SolutionLocation::RndGens:
        kind = "RndGen";
        break;
    case SolutionLocation::Vars:
        kind = "Var";
        break;
    case SolutionLocation::Params:
        kind = "Par";
        break;
    default:
        break;
    }
    pErrorStr->writeIntro(modelNo, intro);
    pErrorStr->appendFormat("@#: @", kind, eqNo);
}

template <typename T>
const char* SolverData<T>::getSymbolNameForLog(int index) const
{
    // Without a solver there are no symbol names, so a dash is logged instead.
    if (!pSolver)
        return "-";
    return pSolver->getSymbolName(index);
}

// Explicit instantiations let the definitions live in this file; only these two element types are
// available to other units.
template struct SolverData<double>;
template struct SolverData<std::complex<double>>;
}  // namespace sl

// Steps of a compile whose compilers are not in this build yet. Each one refuses what it
// cannot compile, so that a model is never run with part of it silently dropped, and accepts a
// level that has nothing for it.

#include "solver/compiler/RPNDerivParser.h"

#include "solver/frontend/Naming.h"
#include "solver/frontend/SCLib.h"
#include "solver/frontend/TokenizedModel.h"
#include "solver/solvers/SolverData.h"

namespace sl
{
namespace
{
// Every refusal in this file logs this one key.
constexpr const char* NotSupported = "@SC.NotSupportedYet";

// The line of the statement that names the group; 0 when the group is absent.
unsigned groupLine(const sc::TokenizedModel* model, sc::Group group, sc::ModelLevel level)
{
    // The group's heading line, when the group is present.
    const sc::TokenizedModel::iterator it = model->getGroupLineIterator(group, level);
    return it.isValid() ? it.getLine().line : 0;
}

bool hasGroup(const sc::TokenizedModel* model, sc::Group group, sc::ModelLevel level)
{
    // A group counts as present if it has a heading line or any expressions, so a heading with no
    // statements is refused too.
    return model->getGroupLineIterator(group, level).isValid() || model->getNumberOfExpressions(group, level) > 0;
}
} // namespace

template <typename T>
bool RPNDerivParser<T>::loadDistributions(const sc::Naming* naming, const sc::TokenizedModel* model,
                                          sc::ModelLevel level)
{
    TQ_ASSERT(naming && model);
    // With no distribution labels at this level there is nothing to compile, and the level is
    // accepted.
    if (naming->getNumberOfUserLabels(sc::UserLabel::Distrib, level) == 0)
        return true;
    return this->logError(NotSupported, groupLine(model, sc::Group::Distribs, level), 1);
}

template <typename T>
bool RPNDerivParser<T>::loadStats(const sc::Naming* naming, const sc::TokenizedModel* model, sc::ModelLevel level)
{
    TQ_ASSERT(naming && model);
    // Statistics follow the same rule as distributions, reported at the Stats heading.
    if (naming->getNumberOfUserLabels(sc::UserLabel::Stat, level) == 0)
        return true;
    return this->logError(NotSupported, groupLine(model, sc::Group::Stats, level), 1);
}

template <typename T>
bool RPNDerivParser<T>::parseSupplementaryGroups(const sc::Naming*, const sc::TokenizedModel* model,
                                                 sc::ModelLevel level)
{
    TQ_ASSERT(model);
    // The first of these groups found present stops the compile. The order fixes which group is
    // the one reported.
    static constexpr sc::Group groups[] = {sc::Group::ReInit,   sc::Group::PreProc, sc::Group::IterPostP,
                                           sc::Group::BasePostP, sc::Group::PostProc, sc::Group::Limits,
                                           sc::Group::Repeats};
    for (sc::Group group : groups)
        if (hasGroup(model, group, level))
            return this->logError(NotSupported, groupLine(model, group, level), 1);
    if (level == sc::ModelLevel::MainModel &&
        (model->getModelInfo(sc::ModelLevel::SubModel).modelType != sc::ModelTypeNone ||
         model->getLines(sc::ModelLevel::SubModel).size() > 0))
    {
        const auto& lines = model->getLines(sc::ModelLevel::SubModel);
        return this->logError(NotSupported, lines.size() > 0 ? lines[0].line : 0, 1);
    }
    return true;
}

template <typename T>
bool RPNDerivParser<T>::parseIfEquation(sc::TokenizedModel::iterator&, const typename Base::FrontEndTokens&,
                                        ExpressionTree<T>&, sc::Group)
{
    // These arguments are unused. The line is taken from the solver data's current line, or 0 when
    // no solver data is attached.
    const unsigned line = this->_pSolverData ? this->_pSolverData->lineNo : 0;
    return this->logError(NotSupported, line, 1);
}

template <typename T>
bool RPNDerivParser<T>::parseSwitch(sc::TokenizedModel::iterator&, const typename Base::FrontEndTokens&,
                                    ExpressionTree<T>&, sc::Group)
{
    // This behaves the same way as parseIfEquation.
    const unsigned line = this->_pSolverData ? this->_pSolverData->lineNo : 0;
    return this->logError(NotSupported, line, 1);
}

// Explicit instantiations of these members for the real and complex builds.
#define SL_INSTANTIATE(T)                                                                                          \
    template bool RPNDerivParser<T>::loadDistributions(const sc::Naming*, const sc::TokenizedModel*, sc::ModelLevel); \
    template bool RPNDerivParser<T>::loadStats(const sc::Naming*, const sc::TokenizedModel*, sc::ModelLevel);      \
    template bool RPNDerivParser<T>::parseSupplementaryGroups(const sc::Naming*, const sc::TokenizedModel*,        \
                                                              sc::ModelLevel);                                     \
    template bool RPNDerivParser<T>::parseIfEquation(sc::TokenizedModel::iterator&,                                \
                                                     const typename RPNParser<T>::FrontEndTokens&,                 \
                                                     ExpressionTree<T>&, sc::Group);                               \
    template bool RPNDerivParser<T>::parseSwitch(sc::TokenizedModel::iterator&,                                    \
                                                 const typename RPNParser<T>::FrontEndTokens&, ExpressionTree<T>&, \
                                                 sc::Group);

SL_INSTANTIATE(double)
SL_INSTANTIATE(std::complex<double>)
#undef SL_INSTANTIATE
} // namespace sl

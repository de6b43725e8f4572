// The groups that the solver runs around its iterations (ReInit, PreProc, IterPostP, BasePostP,
// PostProc, Repeats) and the limit groups, compiled after the equations of a level; for the main
// model the sub-model follows (RPNDerivParserSubModel.cpp).

#include "solver/compiler/RPNDerivParser.h"

#include "solver/program/Evaluator.h"
#include "solver/program/SolutionLimits.h"
#include "solver/program/SolverData.h"
#include "solver/program/SupplementaryGroup.h"

namespace sl
{
namespace
{
using Iterator = sc::TokenizedModel::iterator;

// Limits maps to its group even though parseSupplementaryGroup sends it to parseLimits. NA covers
// values outside the listed enumerators.
sc::Group statementGroupOf(SupplementaryGroup g) noexcept
{
    switch (g)
    {
        case SupplementaryGroup::ReInit:
            return sc::Group::ReInit;
        case SupplementaryGroup::PreProc:
            return sc::Group::PreProc;
        case SupplementaryGroup::IterPostP:
            return sc::Group::IterPostP;
        case SupplementaryGroup::BasePostP:
            return sc::Group::BasePostP;
        case SupplementaryGroup::PostProc:
            return sc::Group::PostProc;
        case SupplementaryGroup::Limits:
            return sc::Group::Limits;
        case SupplementaryGroup::Repeat:
            return sc::Group::Repeats;
    }
    return sc::Group::NA;
}

// A token is a given reserved word only when both its kind and its id agree.
bool isReservedWord(const sc::_TokV& t, sc::ReservedID id) noexcept
{
    return t.kind == sc::Token::Reserved && t.id == static_cast<std::uint32_t>(id);
}
}  // namespace

// Runs ReInit, PreProc, IterPostP, BasePostP and PostProc in table order, then the limits, then
// Repeat, and for the main model the sub-model last. The first failure stops the remaining steps
// and logs that step's key without a position.
template <typename T>
bool RPNDerivParser<T>::parseSupplementaryGroups(const sc::Naming* naming, const sc::TokenizedModel* model,
                                                 sc::ModelLevel level)
{
    _pModel = model;
    static constexpr struct
    {
        SupplementaryGroup group;
        const char* failure;
    } steps[] = {
        {SupplementaryGroup::ReInit, "@SC.ErrInReInit"},
        {SupplementaryGroup::PreProc, "@SC.ErrInPreProc"},
        {SupplementaryGroup::IterPostP, "@SC.ErrInIterPostProc"},
        {SupplementaryGroup::BasePostP, "@SC.ErrInBasePostProc"},
        {SupplementaryGroup::PostProc, "@SC.ErrInPostProc"},
    };
    for (const auto& step : steps)
        if (!parseSupplementaryGroup(model, step.group, level))
            return logErr(step.failure, 0, 0);
    // Limits are compiled through their own parser, which expects Group/End blocks.
    if (!parseLimits(model, level))
        return logErr("@SC.ErrInLimits", 0, 0);
    if (!parseSupplementaryGroup(model, SupplementaryGroup::Repeat, level))
        return logErr("@SC.ErrorInRepeat", 0, 0);
    if (level == sc::ModelLevel::MainModel)
        return parseSubModel(naming, model);
    return true;
}

// Compiles each statement of one group into one slot of that group's evaluator vector, with slots
// in statement order. Null slots mark Repeat lines.
template <typename T>
bool RPNDerivParser<T>::parseSupplementaryGroup(const sc::TokenizedModel* model, SupplementaryGroup g,
                                                sc::ModelLevel level)
{
    SolverData<T>* d = this->_pSolverData;
    const sc::Group group = statementGroupOf(g);
    if (g == SupplementaryGroup::Limits)
        return parseLimits(model, level);
    const unsigned n = model->getNumberOfExpressions(group, level);
    if (n == 0)
        return true;

    // AlwaysOn is read from the group's header line. A present and true attribute sets the flag;
    // nothing here ever clears it.
    if (g == SupplementaryGroup::IterPostP || g == SupplementaryGroup::BasePostP)
    {
        bool alwaysOn = false;
        const Iterator header = model->getGroupLineIterator(group, level);
        if (header.isValid() && header.getAttribValue<bool>(sc::AttribID::AlwaysOn, alwaysOn) && alwaysOn)
        {
            if (g == SupplementaryGroup::IterPostP)
                d->iterPostProcAlwaysOn = 1;
            else
                d->basePostProcAlwaysOn = 1;
        }
    }

    // pGroups is indexed by the SupplementaryGroup value.
    EvaluatorVect<T>* vect = d->pGroups[static_cast<unsigned>(g)];
    TQ_ASSERT(vect);
    vect->reserve(n);
    const auto& tokens = model->getExpressionTokens();
    Iterator it = model->getIterator(group, level);
    for (unsigned i = 0; i < n; ++i, ++it)
    {
        if (!it.isValid())
            return logErr("@SC.PrematureEnd", 0, 0);
        const sc::_tl& line = it.getLine();
        // A line made of the single reserved word Repeat takes a null slot without compiling
        // anything.
        if (g == SupplementaryGroup::Repeat && line.nTokens == 1 && line.firstToken < tokens.size() &&
            isReservedWord(tokens[line.firstToken], sc::ReservedID::Repeat))
        {
            vect->addEvaluator(nullptr);
            continue;
        }
        Evaluator<T>* e = d->pMemMgrEvaluators->getEntries(1);
        // StatementFailed ends the group with false, and nothing is logged here. RepeatMarker also
        // yields a null slot, and the evaluator taken above stays unused.
        const std::uint32_t r = parseAssignmentEq(it, model, e, group);
        if (r == StatementFailed)
            return false;
        vect->addEvaluator(r == RepeatMarker ? nullptr : e);
    }
    return true;
}

// Loops on the iterator's validity, not on n. k counts top-level blocks, and any block beyond the
// promised n is an error.
template <typename T>
bool RPNDerivParser<T>::parseLimits(const sc::TokenizedModel* model, sc::ModelLevel level)
{
    SolverData<T>* d = this->_pSolverData;
    const unsigned n = model->getNumberOfExpressions(sc::Group::Limits, level);
    if (n == 0)
        return true;
    SolutionLimits<T>* limits = d->pSolutionLimits;
    TQ_ASSERT(limits);
    limits->reserve(n);

    const auto& tokens = model->getExpressionTokens();
    Iterator it = model->getIterator(sc::Group::Limits, level);
    unsigned k = 0;
    while (it.isValid())
    {
        const sc::_tl& line = it.getLine();
        // An empty or out-of-range line returns false without logging a key.
        if (line.nTokens == 0 || line.firstToken >= tokens.size())
            return false;
        if (k >= n)
            return logErr("@SC.ErrorInLimits0", line.line, 1);
        const sc::_TokV& head = tokens[line.firstToken];
        if (head.kind != sc::Token::Reserved)
            return logErr("@SC.LinitsMustBeGrouped", line.line, 1);
        if (!isReservedWord(head, sc::ReservedID::Group))
        {
            // Another block at the top of the group: its record stays empty (disabled).
            ++k;
            ++it;
            continue;
        }

        // m children share one contiguous block of evaluators. When m is 0, no block is taken and
        // the record holds null with count 0.
        const std::uint32_t m = model->countChildren(it, 0, sc::Group::Limits, sc::ExpressionType::Group);
        bool enabled = true;
        // Enabled defaults to true when the attribute is absent.
        it.getAttribValue<bool>(sc::AttribID::Enabled, enabled);
        typename SolutionLimits<T>::Group& record = (*limits)[k];
        record.evaluators = m ? d->pMemMgrEvaluators->getEntries(static_cast<int>(m)) : nullptr;
        record.count = m;
        record.enabled = enabled ? 1 : 0;
        // The name is optional. When present, it is copied into the record's own string.
        if (const td::PooledString* name = it.getAttribValueStrPtr(sc::AttribID::Name))
            record.name = td::String(*name);

        // Each child is read after advancing past the previous line, so the Group line itself is
        // never compiled.
        for (std::uint32_t j = 0; j < m; ++j)
        {
            const unsigned prev = it.getLine().line;
            ++it;
            if (!it.isValid())
                return logErr("@SC.ErrorInLimits1", prev, 1);
            if (parseAssignmentEq(it, model, &record.evaluators[j], sc::Group::Limits) == StatementFailed)
                return logErr("@SC.ErrorInLimits1", it.getLine().line, 1);
        }
        // After the children the next line must be End. For example, a block with 2 children spans
        // 4 lines: Group, two statements, End; the iterator then stands past End.
        const unsigned last = it.getLine().line;
        ++it;
        if (!it.isValid())
            return logErr("@SC.LimitGroupEndMismatch", last, 1);
        const sc::_tl& endLine = it.getLine();
        if (endLine.nTokens == 0 || endLine.firstToken >= tokens.size() ||
            !isReservedWord(tokens[endLine.firstToken], sc::ReservedID::End))
            return logErr("@SC.LimitGroupEndMismatch", endLine.line, 1);
        ++it;
        ++k;
    }
    return true;
}

// Sets the flag only when the attribute is present and true, the same test parseSupplementaryGroup
// applies to the IterPostP header.
template <typename T>
void RPNDerivParser<T>::extractIterPostProcAttribs(const sc::TokenizedModel::iterator& it)
{
    bool alwaysOn = false;
    if (this->_pSolverData && it.isValid() && it.getAttribValue<bool>(sc::AttribID::AlwaysOn, alwaysOn) && alwaysOn)
        this->_pSolverData->iterPostProcAlwaysOn = 1;
}

template <typename T>
void RPNDerivParser<T>::extractBasePostProcAttribs(const sc::TokenizedModel::iterator& it)
{
    bool alwaysOn = false;
    if (this->_pSolverData && it.isValid() && it.getAttribValue<bool>(sc::AttribID::AlwaysOn, alwaysOn) && alwaysOn)
        this->_pSolverData->basePostProcAlwaysOn = 1;
}

// Explicit instantiations of the group compilers for the real and the complex solver.
#define SL_GROUP_COMPILE_MEMBERS(T)                                                                                \
    template void RPNDerivParser<T>::extractIterPostProcAttribs(const sc::TokenizedModel::iterator&);              \
    template void RPNDerivParser<T>::extractBasePostProcAttribs(const sc::TokenizedModel::iterator&);              \
    template bool RPNDerivParser<T>::parseSupplementaryGroups(const sc::Naming*, const sc::TokenizedModel*,        \
                                                              sc::ModelLevel);                                     \
    template bool RPNDerivParser<T>::parseSupplementaryGroup(const sc::TokenizedModel*, SupplementaryGroup,        \
                                                             sc::ModelLevel);                                      \
    template bool RPNDerivParser<T>::parseLimits(const sc::TokenizedModel*, sc::ModelLevel);

SL_GROUP_COMPILE_MEMBERS(double)
SL_GROUP_COMPILE_MEMBERS(std::complex<double>)
#undef SL_GROUP_COMPILE_MEMBERS
}  // namespace sl

#pragma once
// Test access to the stores of sc::TokenizedModel, which the load fills: tests that check the
// queries fill them by hand through this door (the model names it as a friend).

#include "solver/frontend/TokenizedModel.h"

#include <cstdint>
#include <initializer_list>

namespace sc::test
{
struct TokenizedModelAccess
{
    static TokenizedModel::ExpressionTokens& tokens(TokenizedModel& m) { return m._expressionTokens; }
    static TokenizedModel::AttribTokens& attribs(TokenizedModel& m) { return m._attribTokens; }
    static TokenizedModel::Lines& lines(TokenizedModel& m, ModelLevel level)
    {
        return level == ModelLevel::MainModel ? m._lines : m._subModelLines;
    }
    static TokenizedModel::GroupCounters& counters(TokenizedModel& m, ModelLevel level)
    {
        return level == ModelLevel::MainModel ? m._counters : m._subModelCounters;
    }
    static _MI& info(TokenizedModel& m, ModelLevel level)
    {
        return level == ModelLevel::MainModel ? m._mainModelInfo : m._subModelInfo;
    }
    static cnt::Array<int, 2>& timeIndex(TokenizedModel& m) { return m._indexOfTimeParam; }
    static cnt::Array<int, 2>& deltaTimeIndex(TokenizedModel& m) { return m._indexOfDeltaTimeParam; }
    static cnt::Array<unsigned, 2>& limCalls(TokenizedModel& m) { return m._nLimCalls; }
    static void setCopyPars(TokenizedModel& m, unsigned copied, unsigned own)
    {
        m._nCopiedParams = copied;
        m._nOwnSubModelParams = own;
    }
    static void setComplex(TokenizedModel& m, bool complex) { m._complex = complex ? 1 : 0; }

    // Appends a statement record to a level, its line and position as given in rec: its tokens
    // and attribute tokens go to the end of the two stores. Returns the record's index.
    static std::uint32_t appendLine(TokenizedModel& m, ModelLevel level, _tl rec, std::initializer_list<_TokV> tokens,
                                    std::initializer_list<_TokV> attribTokens)
    {
        auto& toks = m._expressionTokens;
        auto& atts = m._attribTokens;
        auto& recs = lines(m, level);
        rec.firstToken = toks.size();
        rec.nTokens = static_cast<std::uint32_t>(tokens.size());
        rec.firstAttrib = atts.size();
        rec.nAttribs = static_cast<std::uint32_t>(attribTokens.size());
        for (const _TokV& t : tokens)
            toks.push_back(t);
        for (const _TokV& t : attribTokens)
            atts.push_back(t);
        recs.push_back(rec);
        return recs.size() - 1;
    }
};
} // namespace sc::test

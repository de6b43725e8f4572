// Pass 2 of a load: the model body read a second time, after the declaration pass has entered
// every name, and cut into statements whose tokens the model compiler reads.
//
// One statement gives one line record (`_tl`) in the line store of its level and a contiguous
// run of token records in the statement store; the values written in square brackets go to the
// attribute store, one record per attribute (its value, tagged with the attribute id). The line
// record of a group name is that group's `first`; the records counted after it are its `lines`.
//
// What the pass checks is only what the loader itself relies on: every name resolves, brackets
// pair up inside one statement, `end` stands alone, a group name begins its statement and only
// ':' follows it on its line (the rest of that line is counted for no group), case labels end
// before the next label, the main-model reference is well formed, a statement holds more than
// bracket contents, and every counted statement belongs to a group. The first
// fault is reported through the loader's error gate and ends the pass; the stores keep what was
// appended so far (the driver fails the load).
//
// Cost: one lexer pass over each line, one hash probe per name, appends to block vectors (which
// never move their elements) and one pooled copy per label value or string: linear in the text.

#include "solver/frontend/ModelLoader.h"

#include "foundation/Assert.h"
#include "foundation/LeadingInt.h"
#include "foundation/NumberParser.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace sc
{
namespace
{
constexpr std::uint32_t LimFunctionNumber = 29;
constexpr std::uint8_t NoPendingAttrib = static_cast<std::uint8_t>(AttribID::NA);
constexpr std::uint8_t MainReferenceOrigin = 1;

constexpr std::uint32_t reservedId(ReservedID id) noexcept { return static_cast<std::uint32_t>(id); }

// A token column for a record: 1-based, 0 when it does not fit.
std::uint16_t recordColumn(std::uint32_t lexerColumn) noexcept
{
    const std::uint64_t column = std::uint64_t(lexerColumn) + 1;
    return column > 0xFFFF ? 0 : static_cast<std::uint16_t>(column);
}

// The lexer gives integers only for values that fit in 32 bits (a larger literal is a real), so
// the clamp never changes a value; it only keeps a foreign text from overflowing.
std::int32_t integerValue(const TokenizerBase<true>& lexer)
{
    // The token's sign and digits are read where they stand; anything else (a reading that does
    // not end with the token) is read by strtoll from the token's text.
    const std::string_view text = lexer.getTokenView();
    const char* p = text.data();
    int value = 0;
    if (!text.empty() && td::detail::readLeadingInt(p, value) && p == text.data() + text.size())
        return value;
    long long v = std::strtoll(lexer.getTokenChars(), nullptr, 10);
    if (v > INT_MAX)
        v = INT_MAX;
    if (v < INT_MIN)
        v = INT_MIN;
    return static_cast<std::int32_t>(v);
}
} // namespace

struct ModelLoader::StatementPass
{
    enum class Step : std::uint8_t
    {
        NextToken,
        LineDone,
        Failed
    };

    StatementPass(ModelLoader& owner, AttribTokens& attribs, ExpressionTokens& tokens, Lines& subModelLines,
                  Lines& mainModelLines, GroupCounters& subModelCounters, GroupCounters& mainModelCounters,
                  Domain domain)
        : loader(owner)
        , attribTokens(attribs)
        , expressionTokens(tokens)
        , lines{&mainModelLines, &subModelLines}
        , counters{&mainModelCounters, &subModelCounters}
        , maps{{loader._mainVars, loader._mainParams, loader._mainDistribs, loader._mainStats},
               {loader._subVars, loader._subParams, loader._subDistribs, loader._subStats}}
    {
        // The maps do not change during this pass: the stamps of the recent names and whether
        // the name index holds every main-model name are fixed for the whole pass. The index
        // learns its names in pass 1 and is made searchable here, at its final size.
        loader._mainNames.index();
        for (unsigned l = 0; l < 2; ++l)
            stamps[l] = 2 * (maps[l][0]->size() + maps[l][1]->size() + maps[l][2]->size() + maps[l][3]->size()) + l;
        mainIndexComplete = loader._mainNames.size() == stamps[0] / 2;
        lexer.setDictionaries(loader._realFunctions, loader._complexFunctions, loader._reservedWords, loader._groups,
                              loader._attributes, loader._specialConstants);
        lexer.setAttribBrackets(true);
        lexer.setBlockComments(false);
        lexer.setComplex(domain == Domain::Complex);
        lexer.setFixedDictionaries(true);
    }

    bool run(tq::LineLoader& lineLoader, td::MutableString& line)
    {
        lineNo = loader.getLineOffset();
        bool atEnd = false;
        while (ModelLoader::nextLine(lineLoader, line, atEnd))
        {
            ++lineNo;
            if (line.length() == 0)
                continue;
            linePos = lineLoader.getPreviousPosition();
            lexer.setLine(ModelLoader::lineStart(line, lineLoader));
            startLine();
            for (;;)
            {
                const Step step = onToken(lexer.getNextToken());
                if (step == Step::Failed)
                    return false;
                if (step == Step::LineDone)
                    break;
            }
        }
        return true;
    }

private:
    // ---- messages -------------------------------------------------------------------------------

    std::uint32_t messageColumn() const noexcept { return lexer.getTokenColumn() + 1; }

    Step fail(const char* key)
    {
        loader.addError(key, lineNo, messageColumn());
        return Step::Failed;
    }

    Step failWithText(const char* key)
    {
        loader.addErrorWithText(key, lexer.getTokenChars(), lineNo, messageColumn());
        return Step::Failed;
    }

    // A name that none of the level's maps holds.
    Step unknownName() { return failWithText(level == 0 ? "@ML.UnknownLbl" : "@ML.UnknownLblSM"); }

    // ---- state ----------------------------------------------------------------------------------

    void startLine() noexcept
    {
        countFlag = true;
        caseFlag = false;
        refState = 0;
        attribState = 0;
        pendingAttrib = NoPendingAttrib;
        insideBrackets = false;
        lineHasStatementToken = false;
        afterGroupName = false;
        startStatement();
    }

    void startStatement() noexcept
    {
        statementStart = expressionTokens.size();
        statementHasTokens = false;
        statementHasStatementToken = false;
        attribStartSeen = false;
        attribEndSeen = false;
        attribStart = 0;
        attribEnd = 0;
    }

    Lines& levelLines() noexcept { return *lines[level]; }
    GroupCounters& levelCounters() noexcept { return *counters[level]; }

    // ---- one token --------------------------------------------------------------------------------

    // The kinds that take more than storing: a lim() call is counted, errors, reserved words,
    // statement and line ends, case-label commas and brackets have rules of their own.
    static constexpr bool hasRules(Token kind) noexcept
    {
        switch (kind)
        {
            case Token::Function:
            case Token::Error:
            case Token::Reserved:
            case Token::EndOfLine:
            case Token::LineComment:
            case Token::Semicolon:
            case Token::Comma:
            case Token::LBracket:
            case Token::RBracket:
                return true;
            default:
                return false;
        }
    }

    // Most tokens (names, numbers, operators) are stored as they come; the others, and every
    // token of a main-model reference, go through the rules.
    Step onToken(Token kind)
    {
        if (refState == 0 && !hasRules(kind))
        {
            if (!insideBrackets && !afterGroupName)
            {
                // An operator in a statement is appended as it is, a name once it is resolved, an
                // integer with its value.
                if (!hasValueOrRole(kind))
                {
                    statementHasTokens = true;
                    appendStatementToken(newToken(kind));
                    return Step::NextToken;
                }
                if (kind == Token::Label || kind == Token::Integer)
                {
                    statementHasTokens = true;
                    _TokV tok = newToken(kind);
                    if (kind == Token::Integer)
                        tok.setInt(integerValue(lexer));
                    else if (!resolveName(tok))
                        return unknownName();
                    appendStatementToken(tok);
                    return Step::NextToken;
                }
            }
            return storeToken(kind);
        }
        return applyRules(kind);
    }

    Step applyRules(Token kind)
    {
        if (kind == Token::Function && lexer.getID() == LimFunctionNumber)
            ++loader._nLimCalls[static_cast<int>(level)];

        if (kind == Token::Error)
            return failWithText("@ML.UnexpectedToken");

        // References to the main model: "@main" "." name, in the submodel only.
        if (kind == Token::Reserved && lexer.getID() == reservedId(ReservedID::Main) && refState == 0)
        {
            if (level == 0)
                return fail("@ML.MainRefInMainModel");
            refState = 1;
            return Step::NextToken;
        }
        if (refState == 1)
        {
            if (kind != Token::Dot)
                return fail("@ML.NoDotAfterBase");
            refState = 2;
            return Step::NextToken;
        }
        if (refState == 2)
            return mainReference(kind);

        if (kind == Token::Reserved &&
            (lexer.getID() == reservedId(ReservedID::Case) || lexer.getID() == reservedId(ReservedID::Default)))
        {
            if (caseFlag)
                return fail("@ML.ConsecCase");
            caseFlag = true;
        }

        switch (kind)
        {
            case Token::EndOfLine:
            case Token::LineComment:
                return endOfLine();
            case Token::Semicolon:
                return endOfStatement(true);
            case Token::Comma:
                if (caseFlag)
                {
                    caseFlag = false;
                    return endOfStatement(false);
                }
                break;
            case Token::LBracket:
                return openBracket();
            case Token::RBracket:
                return closeBracket();
            case Token::Reserved:
                if (lexer.getID() == reservedId(ReservedID::End))
                    return endLine();
                break;
            default:
                break;
        }
        return storeToken(kind);
    }

    Step mainReference(Token kind)
    {
        if (kind != Token::Label)
            return fail("@ML.NoDotAfterBase");
        const std::string_view name = lexer.getTokenView();
        _TokV tok;
        tok.value = 0;
        tok.column = recordColumn(lexer.getTokenColumn());
        tok.attrib = MainReferenceOrigin;
        if (const auto it = loader._mainVars->find(name); it != loader._mainVars->end())
        {
            tok.kind = Token::Var;
            tok.id = it->second;
        }
        else if (const auto it = loader._mainParams->find(name); it != loader._mainParams->end())
        {
            tok.kind = Token::Param;
            tok.id = it->second;
        }
        else
        {
            return failWithText("@ML.UnknownLblBase");
        }
        statementHasTokens = true;
        if (afterGroupName)
            return failWithText("@ML.UnexpectedToken");
        appendStatementToken(tok);
        refState = 0;
        return Step::NextToken;
    }

    // ---- statement ends -----------------------------------------------------------------------------

    // The record of the statement that ends here, counted for the current group.
    Step pushStatement()
    {
        _tl rec;
        rec.line = lineNo;
        rec.position = linePos;
        rec.firstToken = statementStart;
        rec.nTokens = expressionTokens.size() - statementStart;
        rec.firstAttrib = attribStartSeen ? attribStart : 0;
        rec.nAttribs = attribStartSeen && attribEndSeen && attribEnd > attribStart ? attribEnd - attribStart : 0;
        levelLines().push_back(rec);
        if (!countFlag)
            return Step::NextToken;
        if (currentGroup < 0)
            return fail("@ML.WrongCurrentGroup");
        ++levelCounters()[currentGroup].lines;
        return Step::NextToken;
    }

    // ';', or the ',' that ends a case label.
    Step endOfStatement(bool semicolon)
    {
        if (semicolon && caseFlag)
            return fail("@ML.;InCaseCond");
        if (statementHasTokens)
        {
            // Bracket contents alone make no statement.
            if (!statementHasStatementToken)
                return fail("@ML.SemiColNoExpr");
            if (pushStatement() == Step::Failed)
                return Step::Failed;
        }
        if (attribStartSeen && !attribEndSeen)
            return fail("@ML.AttribStartEndMismatch");
        startStatement();
        return Step::NextToken;
    }

    // End of line or a line comment: the line's last statement ends.
    Step endOfLine()
    {
        if (!statementHasTokens)
            return Step::LineDone;
        if (!statementHasStatementToken)
            return fail("@ML.EmptyExpression");
        if (attribStartSeen && !attribEndSeen)
            return fail("@ML.AttribStartEndMismatch");
        return pushStatement() == Step::Failed ? Step::Failed : Step::LineDone;
    }

    // `end`: alone on its line (a comment may follow); closes a block, the submodel or the model.
    Step endLine()
    {
        if (lineHasStatementToken || statementHasTokens || attribStartSeen)
            return fail("@ML.ExprAfterEnd");
        const int newDepth = depth - 1;
        _TokV endTok;
        endTok.id = static_cast<std::uint32_t>(lexer.getSignedID());
        endTok.column = recordColumn(lexer.getTokenColumn());
        endTok.kind = Token::Reserved;
        endTok.attrib = 0;

        _tl rec;
        rec.line = lineNo;
        rec.position = linePos;
        rec.firstToken = expressionTokens.size();
        rec.nTokens = 1;
        levelLines().push_back(rec);

        int group = currentGroup;
        if (level == 0 && newDepth == 0)
            group = static_cast<int>(Group::Model);
        else if (level == 1 && newDepth == 1)
            group = static_cast<int>(Group::SubModel);
        if (group < 0)
            return fail("@ML.WrongCurrentGroup");
        ++levelCounters()[group].lines;

        // The submodel's own end takes the following lines back to the main model.
        if (level == 1 && depth < 3)
            level = 0;

        const Token next = lexer.getNextToken();
        if (next != Token::EndOfLine && next != Token::LineComment)
            return fail("@ML.ExprAfterEnd");
        expressionTokens.push_back(endTok);
        countFlag = false;
        depth = newDepth;
        return Step::LineDone;
    }

    // ---- brackets -----------------------------------------------------------------------------------

    Step openBracket()
    {
        if (currentGroup < 0)
            return fail("@ML.AttribStartGr");
        if (attribStartSeen)
            return fail("@ML.ConsAttribStartToken");
        attribStartSeen = true;
        attribStart = attribTokens.size();
        insideBrackets = true;
        return Step::NextToken;
    }

    Step closeBracket()
    {
        if (currentGroup < 0)
            return fail("@ML.AttribEndGr");
        if (attribEndSeen)
            return fail("@ML.ConsAttribEndToken");
        attribEndSeen = true;
        attribEnd = attribTokens.size();
        insideBrackets = false;
        return Step::NextToken;
    }

    // ---- storing ------------------------------------------------------------------------------------

    void appendStatementToken(const _TokV& tok)
    {
        if (!statementHasStatementToken)
        {
            statementStart = expressionTokens.size();
            statementHasStatementToken = true;
        }
        lineHasStatementToken = true;
        expressionTokens.push_back(tok);
    }

    // Resolves a name in the maps of the current level: variables, parameters, distributions,
    // statistics. False when it is none of them.
    // A name's kind, index and key: first from the table of recently resolved names, else from
    // the level's maps (variables, parameters, distributions, statistics, in that order), which
    // for the main model the loader's index of their names answers when it holds them all. The
    // table answers what the maps answer: an entry counts only at the level and the maps' total
    // size it was made with (the maps only grow during a load), and a hit compares the whole
    // name.
    bool resolveName(_TokV& tok)
    {
        const std::string_view name = lexer.getTokenView();
        static constexpr Token kinds[4] = {Token::Var, Token::Param, Token::Distrib, Token::Stat};

        // Entries made at another level or before a map grew do not count.
        const std::size_t stamp = stamps[level];
        const std::uint32_t hash = td::stringHash(name.data(), name.size());
        RecentName& slot = recentNames[hash & (RecentNames - 1)];
        if (slot.key && slot.stamp == stamp && slot.name.length() == name.size() &&
            NameIndex::sameBytes(slot.name.c_str(), name.data(), name.size()))
        {
            tok.kind = slot.kind;
            tok.id = slot.id;
            tok.setStr(slot.key);
            return true;
        }

        // The main model's names in declaration order, when they are all that its maps hold.
        if (level == 0 && mainIndexComplete)
        {
            const NameIndex::Entry* hit =
                loader._mainNames.find(name.data(), static_cast<std::uint32_t>(name.size()), hash);
            if (!hit)
                return false;
            tok.kind = hit->kind;
            tok.id = hit->id;
            tok.setStr(hit->key);
            slot = RecentName{hit->key, *hit->key, stamp, hit->id, hit->kind};
            return true;
        }
        for (int k = 0; k < 4; ++k)
        {
            Naming::SymbolMap& map = *maps[level][k];
            const auto it = map.find(name);
            if (it == map.end())
                continue;
            tok.kind = kinds[k];
            tok.id = it->second;
            tok.setStr(&it->first);
            slot = RecentName{&it->first, it->first, stamp, it->second, kinds[k]};
            return true;
        }
        return false;
    }

    // The record of the lexer's token as it comes: no value yet.
    _TokV newToken(Token kind) const noexcept
    {
        _TokV tok;
        tok.value = 0;
        tok.id = static_cast<std::uint32_t>(lexer.getSignedID());
        tok.column = recordColumn(lexer.getTokenColumn());
        tok.kind = kind;
        tok.attrib = 0;
        return tok;
    }

    // The kinds whose record takes a value or that open, name or end something: every other
    // kind (operators, parentheses, ...) is stored as it comes.
    static constexpr bool hasValueOrRole(Token kind) noexcept
    {
        switch (kind)
        {
            case Token::Label:
            case Token::LabelValue:
            case Token::String:
            case Token::Integer:
            case Token::SpecialConst:
            case Token::Real:
            case Token::Imaginary:
            case Token::Color:
            case Token::LinePattern:
            case Token::Group:
            case Token::Reserved:
                return true;
            default:
                return false;
        }
    }

    Step storeToken(Token kind)
    {
        statementHasTokens = true;
        _TokV tok = newToken(kind);

        bool namesGroup = false;
        switch (kind)
        {
            case Token::Label:
                if (!resolveName(tok))
                    return unknownName();
                break;
            case Token::LabelValue:
            case Token::String:
            {
                const std::string_view text = lexer.getTokenView();
                tok.setStr(loader._stringMemory->allocName(text.data(), static_cast<std::uint32_t>(text.size())));
                break;
            }
            case Token::Integer:
                tok.setInt(integerValue(lexer));
                break;
            case Token::SpecialConst:
                tok.setDouble(lexer.getID() < 3 ? SpecialConstantValues[lexer.getID()] : 0.0);
                break;
            case Token::Real:
            case Token::Imaginary:
                tok.setDouble(tq::toDouble(lexer.getTokenChars(), lexer.getTokenTextLength()));
                break;
            case Token::Color:
            case Token::LinePattern:
                tok.setByte(static_cast<std::uint8_t>(lexer.getID() & 0xFF));
                break;
            case Token::Group:
                if (!insideBrackets)
                {
                    // A group name begins its statement: anything in front of it would end up
                    // in the record the group's counters point at.
                    if (statementHasStatementToken)
                        return failWithText("@ML.UnexpectedToken");
                    const std::uint32_t group = lexer.getID();
                    TQ_ASSERT(group < NumberOfGroups);
                    if (group == static_cast<std::uint32_t>(Group::Model))
                        ++depth;
                    else if (group == static_cast<std::uint32_t>(Group::SubModel))
                    {
                        ++depth;
                        level = 1;
                    }
                    levelCounters()[static_cast<int>(group)].first = levelLines().size();
                    countFlag = false;
                    namesGroup = true;
                }
                break;
            case Token::Reserved:
                if (!insideBrackets)
                {
                    const std::uint32_t id = lexer.getID();
                    // Blocks open at group, if, switch and the plot words; the plot's element
                    // words are stored like else or case and leave the depth alone.
                    if (id == reservedId(ReservedID::Group) || id == reservedId(ReservedID::If) ||
                        id == reservedId(ReservedID::Switch) ||
                        (id >= reservedId(ReservedID::LinePlot) && id <= reservedId(ReservedID::PiePlot)))
                        ++depth;
                }
                break;
            default:
                break;
        }

        if (!insideBrackets)
        {
            if (namesGroup)
            {
                appendStatementToken(tok);
                currentGroup = static_cast<int>(tok.id);
                afterGroupName = true;
                return Step::NextToken;
            }
            // The rest of a group's line is not counted for any group, so a statement there
            // would be lost: only ':' (and bracketed attributes) may follow the group name.
            if (afterGroupName && kind != Token::Colon)
                return failWithText("@ML.UnexpectedToken");
            appendStatementToken(tok);
            return Step::NextToken;
        }

        // Inside brackets: name '=' value, separated by ','. Only the value is stored.
        switch (attribState)
        {
            case 0:
                if (kind == Token::Attrib)
                {
                    if (lexer.getID() >= NumberOfAttribs)
                        return fail("@ML.UnknownAttName");
                    pendingAttrib = static_cast<std::uint8_t>(lexer.getID());
                    attribState = 1;
                    return Step::NextToken;
                }
                if (kind == Token::Comma)
                    return Step::NextToken;
                return fail("@ML.ExpectedAttName");
            case 1:
                if (kind != Token::Assign)
                    return fail("@ML.Expected=InAttDef");
                attribState = 2;
                return Step::NextToken;
            default:
                tok.attrib = pendingAttrib;
                attribTokens.push_back(tok);
                pendingAttrib = NoPendingAttrib;
                attribState = 0;
                return Step::NextToken;
        }
    }

    ModelLoader& loader;
    AttribTokens& attribTokens;
    ExpressionTokens& expressionTokens;
    Lines* const lines[2];
    GroupCounters* const counters[2];
    // The symbol maps of each level: variables, parameters, distributions, statistics.
    Naming::SymbolMap* const maps[2][4];
    // Per level: twice the total size of its maps, plus the level.
    std::size_t stamps[2] = {0, 0};
    // The loader's index of main-model names holds every name of the main model's maps.
    bool mainIndexComplete = false;
    TokenizerBase<true> lexer{1024};

    // Over the whole text.
    unsigned level = 0;
    int currentGroup = -1;
    int depth = 0;
    std::uint32_t lineNo = 0;
    std::uint32_t linePos = 0;

    // Per line.
    bool countFlag = true;
    bool caseFlag = false;
    std::uint8_t refState = 0;
    std::uint8_t attribState = 0;
    std::uint8_t pendingAttrib = NoPendingAttrib;
    bool insideBrackets = false;
    bool lineHasStatementToken = false;
    // A group name was stored on this line.
    bool afterGroupName = false;

    // Per statement. A bracket seen is kept apart from its store index, which may be 0.
    std::uint32_t statementStart = 0;
    bool statementHasTokens = false;
    bool statementHasStatementToken = false;
    bool attribStartSeen = false;
    bool attribEndSeen = false;
    std::uint32_t attribStart = 0;
    std::uint32_t attribEnd = 0;

    // Recently resolved names, by the low bits of their hash: a statement names the same few
    // symbols again and again, and so do neighbouring statements, while a map look-up in a large
    // model misses the cache on its bucket, its node and the name's bytes.
    struct RecentName
    {
        const td::PooledString* key = nullptr;
        // A copy of the key's handle: the name's bytes without going through the key.
        td::PooledString name;
        std::size_t stamp = 0;
        std::uint32_t id = 0;
        Token kind = Token::Var;
    };
    static constexpr std::size_t RecentNames = 512;
    std::vector<RecentName> recentNames = std::vector<RecentName>(RecentNames);
};

bool ModelLoader::createTokenLists(tq::LineLoader& lineLoader, td::MutableString& line, AttribTokens& attribTokens,
                                   ExpressionTokens& expressionTokens, Lines& subModelLines, Lines& mainModelLines,
                                   GroupCounters& subModelCounters, GroupCounters& mainModelCounters, Domain domain)
{
    for (int g = 0; g < static_cast<int>(NumberOfGroups); ++g)
    {
        subModelCounters[g] = _CP{};
        mainModelCounters[g] = _CP{};
    }
    StatementPass pass(*this, attribTokens, expressionTokens, subModelLines, mainModelLines, subModelCounters,
                       mainModelCounters, domain);
    return pass.run(lineLoader, line);
}

} // namespace sc

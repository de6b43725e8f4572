#include "solver/frontend/TokenizedModel.h"

#include "DefaultVocabulary.h"
#include "TokenizedModelAccess.h"
#include "support/RecordingLog.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace
{
using sc::AttribID;
using sc::ExpressionType;
using sc::Group;
using sc::ModelLevel;
using sc::ReservedID;
using sc::Token;
using sc::TokenizedModel;
using sc::_TokV;
using sc::_tl;
using Access = sc::test::TokenizedModelAccess;
using Entry = testsupport::RecordingLog::Entry;
using testsupport::RecordingLog;

// Every record in these tests goes to the main level. The submodel level is never used.
constexpr ModelLevel Main = ModelLevel::MainModel;

// Translation callback given to the fixture's model. It prefixes each key with "T:", so
// "@CE.ElseWoEnd" becomes "T:@CE.ElseWoEnd". error() builds the same form, so expected entries can
// be compared directly.
td::String translated(const char* key)
{
    return td::String((std::string("T:") + key).c_str());
}

// The default id has all bits set. Token kinds whose id is never read use it.
_TokV tok(Token kind, std::uint32_t id = ~0u)
{
    _TokV t;
    t.kind = kind;
    t.id = id;
    return t;
}

_TokV word(ReservedID id) { return tok(Token::Reserved, static_cast<std::uint32_t>(id)); }
// A variable token with id 0 serves as the first token of an ordinary statement.
_TokV ordinary() { return tok(Token::Var, 0); }

// The value is taken by copy. Writing the AttribID into its attrib byte marks which attribute the
// value token belongs to.
_TokV attr(AttribID id, _TokV value)
{
    value.attrib = static_cast<std::uint8_t>(id);
    return value;
}

_TokV intVal(std::int32_t v)
{
    _TokV t = tok(Token::Integer);
    t.setInt(v);
    return t;
}

// The kind parameter lets the same helper build Imaginary values, such as the -2.0 used for Dev
// below.
_TokV realVal(double v, Token kind = Token::Real)
{
    _TokV t = tok(kind);
    t.setDouble(v);
    return t;
}

// The members are declared in the order log, header, naming, model. The model is constructed last,
// so the log, header and naming whose address and references it receives already exist.
class QueriesTest : public ::testing::Test
{
protected:
    QueriesTest()
        : header(sc::NumberOfHeaderParams)
        , model(&log, header, &translated, naming, 0)
    {
        sc::test::prepareDefaultVocabulary();
    }

    // Appends a record to the main level with its tokens and attribute tokens; its line number
    // is 10 + its index, so that messages show which record they name.
    std::uint32_t addLine(std::initializer_list<_TokV> tokens, std::initializer_list<_TokV> attribs = {})
    {
        _tl rec;
        rec.line = 10 + Access::lines(model, Main).size();
        return Access::appendLine(model, Main, rec, tokens, attribs);
    }

    // One record per first token (the block's opening line first); the iterator stands on it.
    TokenizedModel::iterator block(std::initializer_list<_TokV> firstTokens)
    {
        // The index of the opening record. The loop then adds one record per token, each closed by
        // a semicolon.
        const std::uint32_t start = Access::lines(model, Main).size();
        for (const _TokV& t : firstTokens)
            addLine({t, tok(Token::Semicolon)});
        // The cursor's end is the record count at this moment. Records appended later by another
        // block() call lie beyond it, so blocks built earlier in a test are not disturbed.
        return iteratorAt(start);
    }

    TokenizedModel::iterator iteratorAt(std::uint32_t current)
    {
        const auto& lines = Access::lines(model, Main);
        // The cursor carries the main level's records and the model's two token stores. current is
        // the given index and end is the number of records, so reads go through the same stores
        // the model owns.
        return TokenizedModel::iterator(&lines, &model.getExpressionTokens(), &model.getAttribTokens(), current,
                                        lines.size());
    }

    // Expected entry for a block error: the translated key, the record's line, column 1 and Error
    // severity.
    Entry error(const char* key, std::uint32_t line) { return Entry{std::string("T:") + key, line, 1, sc::ILog::Error}; }

    RecordingLog log;
    // Holds NumberOfHeaderParams default Variants. None of the queries in this file read it.
    cnt::SafeFullVector<td::Variant> header;
    sc::Naming naming;
    TokenizedModel model;
};

// ---- statement kind ---------------------------------------------------------------------------

TEST_F(QueriesTest, ExpressionTypeFollowsTheFirstToken)
{
    // One case: a statement's first token and the kind getExpressionType should report for it.
    struct Row
    {
        _TokV first;
        ExpressionType expected;
    };
    // Only the reserved words If, Else, Group, Repeat and End map to their own kind. Main, S,
    // Switch, Case, Default, LinePlot and Y give NA, and the three non-reserved first tokens give
    // Ordinary.
    const std::vector<Row> rows = {
        {ordinary(), ExpressionType::Ordinary},
        {tok(Token::Group, 8), ExpressionType::Ordinary},
        {tok(Token::Minus), ExpressionType::Ordinary},
        {word(ReservedID::Main), ExpressionType::NA},
        {word(ReservedID::Repeat), ExpressionType::Repeat},
        {word(ReservedID::S), ExpressionType::NA},
        {word(ReservedID::Group), ExpressionType::Group},
        {word(ReservedID::If), ExpressionType::If},
        {word(ReservedID::Else), ExpressionType::Else},
        {word(ReservedID::Switch), ExpressionType::NA},
        {word(ReservedID::Case), ExpressionType::NA},
        {word(ReservedID::Default), ExpressionType::NA},
        {word(ReservedID::End), ExpressionType::End},
        {word(ReservedID::LinePlot), ExpressionType::NA},
        {word(ReservedID::Y), ExpressionType::NA},
    };
    for (const Row& row : rows)
    {
        // Each row becomes a new record, the row's token followed by a colon. The returned index
        // places the cursor on it.
        const std::uint32_t index = addLine({row.first, tok(Token::Colon)});
        // The streamed kind and id identify which row failed.
        EXPECT_EQ(model.getExpressionType(iteratorAt(index), 0), row.expected)
            << "kind " << unsigned(row.first.kind) << " id " << row.first.id;
    }
    // A record without statement tokens, and a cursor past its end.
    const std::uint32_t empty = addLine({});
    EXPECT_EQ(model.getExpressionType(iteratorAt(empty), 0), ExpressionType::NA);
    // Setting current to end makes the cursor invalid. The query must then answer NA rather than
    // read a record.
    TokenizedModel::iterator past = iteratorAt(0);
    past.current = past.end;
    EXPECT_EQ(model.getExpressionType(past, 0), ExpressionType::NA);
    // getExpressionType reports nothing, even when it answers NA.
    EXPECT_TRUE(log.entries.empty());
}

// ---- attribute readers ------------------------------------------------------------------------

TEST_F(QueriesTest, AttributeReadersConvertTheFirstValueOfTheirAttribute)
{
    // String memory owned by naming. allocName is given the exact lengths, 5 for "Gauss" and 6 for
    // "a name".
    sc::Naming::StringMemory& memory = naming.getStringMemManager();
    _TokV label = tok(Token::LabelValue);
    label.setStr(memory.allocName("Gauss", 5));
    _TokV text = tok(Token::String);
    text.setStr(memory.allocName("a name", 6));

    // Max is given twice, integer 0 then real 3.0. Mean is given twice, label then string. Min is
    // a SpecialConst with id 0 and no value set. The readers must use the first occurrence of each
    // attribute.
    const std::uint32_t line = addLine({tok(Token::Group, 2)},
                                       {attr(AttribID::Eps, intVal(7)), attr(AttribID::Out, tok(Token::True)),
                                        attr(AttribID::Enabled, tok(Token::False)), attr(AttribID::W, realVal(0.25)),
                                        attr(AttribID::Dev, realVal(-2.0, Token::Imaginary)),
                                        attr(AttribID::Method, label), attr(AttribID::Name, text),
                                        attr(AttribID::Min, tok(Token::SpecialConst, 0)),
                                        attr(AttribID::Max, intVal(0)), attr(AttribID::Max, realVal(3.0)),
                                        attr(AttribID::Mean, label), attr(AttribID::Mean, text),
                                        attr(AttribID::BackColor, label)});
    const TokenizedModel::iterator it = iteratorAt(line);

    // -1.0 is a sentinel that shows whether a reader wrote its output.
    double d = -1.0;
    EXPECT_TRUE(it.getAttribValue(AttribID::Eps, d));
    // The integer 7 converts to 7.0. Below, True gives 1.0, False gives 0.0 and the Imaginary
    // token gives its stored -2.0.
    EXPECT_EQ(d, 7.0);
    EXPECT_TRUE(it.getAttribValue(AttribID::Out, d));
    EXPECT_EQ(d, 1.0);
    EXPECT_TRUE(it.getAttribValue(AttribID::Enabled, d));
    EXPECT_EQ(d, 0.0);
    EXPECT_TRUE(it.getAttribValue(AttribID::Dev, d));
    EXPECT_EQ(d, -2.0);
    // Reset, so the four failing reads below can be checked as leaving the sentinel unchanged.
    d = -1.0;
    // A label, a string, a special constant and a missing attribute leave the output alone.
    EXPECT_FALSE(it.getAttribValue(AttribID::Method, d));
    EXPECT_FALSE(it.getAttribValue(AttribID::Name, d));
    EXPECT_FALSE(it.getAttribValue(AttribID::Min, d));
    EXPECT_FALSE(it.getAttribValue(AttribID::Alpha, d));
    EXPECT_EQ(d, -1.0);

    // A truth value is true for any nonzero number. Eps 7 and W 0.25 give true, and the integer 0
    // of the first Max gives false.
    bool b = true;
    EXPECT_TRUE(it.getAttribValue(AttribID::Enabled, b));
    EXPECT_FALSE(b);
    EXPECT_TRUE(it.getAttribValue(AttribID::Eps, b));
    EXPECT_TRUE(b);
    EXPECT_TRUE(it.getAttribValue(AttribID::Max, b)); // the first "max" is the integer 0
    EXPECT_FALSE(b);
    EXPECT_TRUE(it.getAttribValue(AttribID::W, b));
    EXPECT_TRUE(b);

    float f = 0.0f;
    EXPECT_TRUE(it.getAttribValue(AttribID::W, f));
    // 0.25 is exact in float, so an exact comparison is valid here.
    EXPECT_EQ(f, 0.25f);
    EXPECT_TRUE(it.getAttribValue(AttribID::Out, f));
    EXPECT_EQ(f, 1.0f);

    // ASSERT stops the test before c_str() is called through a null pointer.
    ASSERT_NE(it.getAttribValueStrPtr(AttribID::Method), nullptr);
    EXPECT_STREQ(it.getAttribValueStrPtr(AttribID::Method)->c_str(), "Gauss");
    ASSERT_NE(it.getAttribValueStrPtr(AttribID::Name), nullptr);
    EXPECT_STREQ(it.getAttribValueStrPtr(AttribID::Name)->c_str(), "a name");
    // A colour attribute may be read as a string pointer; only the numeric readers reject it (see
    // the next test).
    EXPECT_NE(it.getAttribValueStrPtr(AttribID::BackColor), nullptr);
    // Comparing pointers shows the reader returns the pooled string stored in the first Mean token
    // itself.
    EXPECT_EQ(it.getAttribValueStrPtr(AttribID::Mean), label.getStr()); // the first "mean" only
    EXPECT_EQ(it.getAttribValueStrPtr(AttribID::Max), nullptr);        // its first value is a number
    EXPECT_EQ(it.getAttribValueStrPtr(AttribID::Eps), nullptr);
    EXPECT_EQ(it.getAttribValueStrPtr(AttribID::Alpha), nullptr);

    // Only the current line counts; a cursor at its end reads nothing.
    const std::uint32_t other = addLine({ordinary()}, {attr(AttribID::Eps, realVal(9.0))});
    d = 0.0;
    EXPECT_TRUE(iteratorAt(other).getAttribValue(AttribID::Eps, d));
    EXPECT_EQ(d, 9.0);
    // Out was attached to the earlier record. Attributes of other records are never searched.
    EXPECT_FALSE(iteratorAt(other).getAttribValue(AttribID::Out, d));
    TokenizedModel::iterator past = iteratorAt(line);
    // With end equal to current the cursor is invalid, so both readers fail.
    past.end = line;
    EXPECT_FALSE(past.getAttribValue(AttribID::Eps, d));
    EXPECT_EQ(past.getAttribValueStrPtr(AttribID::Method), nullptr);
}

TEST_F(QueriesTest, ColourAttributesCannotBeReadAsNumbers)
{
    const TokenizedModel::iterator it = iteratorAt(addLine({ordinary()}, {attr(AttribID::BackColor, intVal(1))}));
    bool b = false;
    double d = 0.0;
    float f = 0.0f;
    // Each numeric overload asserts that the attribute is not a colour. The three calls cover the
    // bool, double and float readers with three colour IDs; the regex escapes the parentheses of
    // the assertion text.
    EXPECT_DEATH(it.getAttribValue(AttribID::BackColor, b), "!sc::isColor\\(attID\\)");
    EXPECT_DEATH(it.getAttribValue(AttribID::ColorL, d), "!sc::isColor\\(attID\\)");
    EXPECT_DEATH(it.getAttribValue(AttribID::ColorD, f), "!sc::isColor\\(attID\\)");
}

// ---- block counters ---------------------------------------------------------------------------

TEST_F(QueriesTest, CountChildrenCountsTheDirectStatementsOfABlock)
{
    // if; x; group; x; end; else; x; end
    const TokenizedModel::iterator ifBlock =
        block({word(ReservedID::If), ordinary(), word(ReservedID::Group), ordinary(), word(ReservedID::End),
               word(ReservedID::Else), ordinary(), word(ReservedID::End)});
    // Records: 0 if, 1 x, 2 group, 3 x, 4 end, 5 else, 6 x, 7 end. The if branch counts x at 1 and
    // the whole group block at 2, skipping 3 and 4, and stops at the else on 5, giving 2.
    EXPECT_EQ(model.countChildren(ifBlock, 0, Group::NLEs, ExpressionType::If), 2u);
    EXPECT_TRUE(log.entries.empty());

    // The else branch counts up to its end; else inside a nested block is skipped.
    TokenizedModel::iterator elseBranch = ifBlock;
    // Moves the cursor to the else at record 5. Its branch counts x at 6 and stops at the end on
    // 7.
    elseBranch.current += 5;
    EXPECT_EQ(model.countChildren(elseBranch, 0, Group::NLEs, ExpressionType::Else), 1u);

    // group; if; x; else; x; end; switch; case; x; end; case; end
    const TokenizedModel::iterator nested =
        block({word(ReservedID::Group), word(ReservedID::If), ordinary(), word(ReservedID::Else), ordinary(),
               word(ReservedID::End), word(ReservedID::Switch), word(ReservedID::Case), ordinary(),
               word(ReservedID::End), word(ReservedID::Case), word(ReservedID::End)});
    EXPECT_EQ(model.countChildren(nested, 0, Group::NLEs, ExpressionType::Group), 2u);

    // A case label ends the statements of the case before it.
    const TokenizedModel::iterator caseBody =
        block({word(ReservedID::Case), ordinary(), ordinary(), word(ReservedID::Default), ordinary()});
    // For a case label the block type passed is NA. The two ordinary records count, and the
    // default label stops the count.
    EXPECT_EQ(model.countChildren(caseBody, 0, Group::NLEs, ExpressionType::NA), 2u);

    // Repeat lines count in the Repeats group.
    const TokenizedModel::iterator repeats = block({word(ReservedID::Group), word(ReservedID::Repeat), ordinary(),
                                                    word(ReservedID::End)});
    // In the Repeats group the repeat line is an allowed child. With x it gives 2, and no message
    // is logged.
    EXPECT_EQ(model.countChildren(repeats, 0, Group::Repeats, ExpressionType::Group), 2u);
    EXPECT_TRUE(log.entries.empty());

    // No end before the cursor's end, or nothing after the current line: 0 without a message.
    const TokenizedModel::iterator open = block({word(ReservedID::If), ordinary(), ordinary()});
    EXPECT_EQ(model.countChildren(open, 0, Group::NLEs, ExpressionType::If), 0u);
    // The last record of the open block. No record follows it, so both counters have nothing to
    // scan.
    TokenizedModel::iterator last = iteratorAt(Access::lines(model, Main).size() - 1);
    EXPECT_EQ(model.countChildren(last, 0, Group::NLEs, ExpressionType::If), 0u);
    // Started as true to show that countSwitchCases clears the flag when it finds no default.
    bool hasDefault = true;
    EXPECT_EQ(model.countSwitchCases(last, 0, Group::NLEs, hasDefault), 0u);
    EXPECT_FALSE(hasDefault);
    EXPECT_TRUE(log.entries.empty());
}

TEST_F(QueriesTest, CountSwitchCasesCountsTheLabels)
{
    bool hasDefault = false;
    const TokenizedModel::iterator full = block({word(ReservedID::Switch), word(ReservedID::Case), ordinary(),
                                                 word(ReservedID::Case), ordinary(), ordinary(),
                                                 word(ReservedID::Default), ordinary(), word(ReservedID::End)});
    // Two case labels and one default make 3. The ordinary records between labels are not counted.
    EXPECT_EQ(model.countSwitchCases(full, 0, Group::NLEs, hasDefault), 3u);
    EXPECT_TRUE(hasDefault);

    const TokenizedModel::iterator noDefault =
        block({word(ReservedID::Switch), word(ReservedID::Case), ordinary(), word(ReservedID::End)});
    // hasDefault was true from the previous call, so this checks that the call resets it.
    EXPECT_EQ(model.countSwitchCases(noDefault, 0, Group::NLEs, hasDefault), 1u);
    EXPECT_FALSE(hasDefault);

    const TokenizedModel::iterator repeats = block({word(ReservedID::Switch), word(ReservedID::Case),
                                                    word(ReservedID::Repeat), word(ReservedID::End)});
    // A repeat under a case is accepted because the caller names the Repeats group.
    EXPECT_EQ(model.countSwitchCases(repeats, 0, Group::Repeats, hasDefault), 1u);
    EXPECT_TRUE(log.entries.empty());
}

// Every structure fault, with the line of the offending record and column 1.
TEST_F(QueriesTest, BlockFaultsAreReportedAtTheirRecord)
{
    struct Row
    {
        const char* name;
        // Error is used only as a marker in this table. Such a row becomes a record with no
        // tokens.
        std::vector<_TokV> firstTokens; // the opening line first; an Error kind stands for an empty record
        bool switchCases;
        Group group;
        ExpressionType blockType;
        const char* key;
        std::uint32_t offendingIndex; // index of the offending record in the block
    };
    const _TokV none = tok(Token::Error);
    const std::vector<Row> rows = {
        {"else in a group block", {word(ReservedID::Group), ordinary(), word(ReservedID::Else)}, false, Group::NLEs,
         ExpressionType::Group, "@CE.ElseWoEnd", 2},
        {"record without tokens", {word(ReservedID::If), ordinary(), none}, false, Group::NLEs, ExpressionType::If,
         "@CE.NoTokensInExpr", 2},
        {"repeat outside Repeats", {word(ReservedID::Group), word(ReservedID::Repeat)}, false, Group::PostProc,
         ExpressionType::Group, "@CE.RepeatWrongPos", 1},
        {"s starts a statement", {word(ReservedID::If), ordinary(), word(ReservedID::S)}, false, Group::NLEs,
         ExpressionType::If, "@CE.EqStartWReservedKW", 2},
        {"main reference starts a statement", {word(ReservedID::Group), word(ReservedID::Main)}, false, Group::NLEs,
         ExpressionType::Group, "@CE.EqStartWReservedKW", 1},
        {"case after default", {word(ReservedID::Switch), word(ReservedID::Case), word(ReservedID::Default),
                                word(ReservedID::Case)}, true, Group::NLEs, ExpressionType::Switch,
         "@CE.CaseAfterDefault", 3},
        {"default twice", {word(ReservedID::Switch), word(ReservedID::Default), ordinary(), word(ReservedID::Default)},
         true, Group::NLEs, ExpressionType::Switch, "@CE.DblDefaultInCase", 3},
        {"if inside a switch", {word(ReservedID::Switch), word(ReservedID::Case), word(ReservedID::If)}, true,
         Group::NLEs, ExpressionType::Switch, "@CE.EqStartWReservedKW", 2},
        {"repeat in a switch outside Repeats", {word(ReservedID::Switch), word(ReservedID::Case),
                                                word(ReservedID::Repeat)}, true, Group::NLEs,
         ExpressionType::Switch, "@CE.RepeatWrongPos", 2},
        {"switch record without tokens", {word(ReservedID::Switch), none}, true, Group::NLEs, ExpressionType::Switch,
         "@CE.NoTokensInExpr", 1},
    };
    for (const Row& row : rows)
    {
        // Cleared per row, so each expectation sees only the entries of its own block.
        log.entries.clear();
        // Records pile up across rows. Each block starts after the earlier rows' records, and its
        // cursor begins at its own opening line.
        const std::uint32_t start = Access::lines(model, Main).size();
        for (const _TokV& t : row.firstTokens)
        {
            if (t.kind == Token::Error)
                addLine({});
            else
                addLine({t});
        }
        // Every block is closed by an end record, so the reported error is the one the row sets
        // up.
        addLine({word(ReservedID::End)});
        const TokenizedModel::iterator it = iteratorAt(start);
        bool hasDefault = false;
        const unsigned n = row.switchCases ? model.countSwitchCases(it, 0, row.group, hasDefault)
                                           : model.countChildren(it, 0, row.group, row.blockType);
        EXPECT_EQ(n, 0u) << row.name;
        // Exactly one entry is expected. A second report for the same block would fail the
        // comparison.
        EXPECT_EQ(log.entries, std::vector<Entry>{error(row.key, 10 + start + row.offendingIndex)}) << row.name;
    }
}

TEST(QueriesNoLogTest, FaultsWithoutALogAreSilent)
{
    sc::test::prepareDefaultVocabulary();
    cnt::SafeFullVector<td::Variant> header(sc::NumberOfHeaderParams);
    sc::Naming naming;
    // The model has no log and no translation callback. The error found below has nowhere to go.
    TokenizedModel model(nullptr, header, nullptr, naming, 0);
    auto& lines = Access::lines(model, Main);
    auto& toks = Access::tokens(model);
    toks.push_back(word(ReservedID::Group));
    toks.push_back(word(ReservedID::Else));
    lines.push_back(_tl{1, 0, 0, 1, 0, 0});
    lines.push_back(_tl{2, 0, 1, 1, 0, 0});
    // The cursor spans both hand-pushed records, the group line and the else after it.
    const TokenizedModel::iterator it(&lines, &toks, &model.getAttribTokens(), 0, 2);
    // An else in a group block still yields 0. The test passes only if reporting it with a null
    // log and null callback completes.
    EXPECT_EQ(model.countChildren(it, 0, Group::NLEs, ExpressionType::Group), 0u);
}
} // namespace

// ---- the queries on loaded texts ----------------------------------------------------------------

namespace
{
// Its model is built with a null translation callback, so logged keys arrive untranslated. The
// expected entries of the last test carry no "T:" prefix for that reason. Its header vector is
// left empty.
struct Loaded
{
    RecordingLog log;
    cnt::SafeFullVector<td::Variant> header;
    sc::Naming naming;
    TokenizedModel model;

    Loaded() : model(&log, header, nullptr, naming, 0) { sc::test::prepareDefaultVocabulary(); }

    // A model whose NLEs group (its statements from line 10 of the text on) is `statements`.
    bool load(const std::vector<std::string>& statements, const std::string& moreGroups = "")
    {
        std::string text = "Header:\nend\nModel [type=NL, eps=5]:\nVars:\nx = 1 [out=true, w=2, signal=TooLow]\n"
                           "y = 0 [out=1, out=false]\nParams:\np = 2\nNLEs:\n";
        for (const std::string& s : statements)
            text += s + "\n";
        // Extra groups go after the NLEs statements and before the closing end, so their lines
        // follow on from the statements.
        text += moreGroups + "end\n";
        return model.loadFromString(td::String(text.c_str(), text.size()));
    }

    // A cursor on statement i of the NLEs group.
    TokenizedModel::iterator statement(std::uint32_t i, Group group = Group::NLEs) const
    {
        TokenizedModel::iterator it = model.getIterator(group, Main);
        // Advances i records from the group's first statement without a bounds check. Callers pick
        // i inside the group.
        it.current += i;
        return it;
    }
};

TEST(QueriesOnLoadedText, AttributeValuesOfGroupAndStatementLines)
{
    Loaded m;
    ASSERT_TRUE(m.load({"x = p"}));
    const TokenizedModel::iterator modelLine = m.model.getGroupLineIterator(Group::Model, Main);
    double d = 0.0;
    // The integer 5 written in the text reads back as 5.0. The label NL reads only as a string.
    EXPECT_TRUE(modelLine.getAttribValue(AttribID::Eps, d)); // written as an integer
    EXPECT_EQ(d, 5.0);
    EXPECT_FALSE(modelLine.getAttribValue(AttribID::Type, d)); // a label
    ASSERT_NE(modelLine.getAttribValueStrPtr(AttribID::Type), nullptr);
    EXPECT_STREQ(modelLine.getAttribValueStrPtr(AttribID::Type)->c_str(), "NL");

    TokenizedModel::iterator vars = m.model.getIterator(Group::Vars, Main);
    EXPECT_TRUE(vars.getAttribValue(AttribID::Out, d)); // "true"
    EXPECT_EQ(d, 1.0);
    float f = 0.0f;
    EXPECT_TRUE(vars.getAttribValue(AttribID::W, f));
    EXPECT_EQ(f, 2.0f);
    EXPECT_STREQ(vars.getAttribValueStrPtr(AttribID::Signal)->c_str(), "TooLow");
    // Moves from x to y, the second Vars statement.
    ++vars;
    bool b = false;
    // The first out of y is 1, so the reader returns true and never consults the later out=false.
    EXPECT_TRUE(vars.getAttribValue(AttribID::Out, b)); // the first of two
    EXPECT_TRUE(b);
    EXPECT_EQ(vars.getAttribValueStrPtr(AttribID::Out), nullptr);
    ++vars;
    // Vars holds two statements, so after y the cursor is past its end and reads fail.
    EXPECT_FALSE(vars.isValid());
    EXPECT_FALSE(vars.getAttribValue(AttribID::Out, b));

    EXPECT_EQ(m.model.getExpressionType(m.statement(0), 0), ExpressionType::Ordinary);
    // The Model line starts with a group token, which counts as Ordinary, as in the first test's
    // table.
    EXPECT_EQ(m.model.getExpressionType(modelLine, 0), ExpressionType::Ordinary);
}

TEST(QueriesOnLoadedText, BlocksOfALoadedGroup)
{
    Loaded m;
    // Statement indices: 0 if, 1–4 x=p and a group with y=p, 5 else, 6 x=1, 7 end, 8 switch, 9
    // case 1, 10 x=2, 11 case 2, 12 default, 13 end.
    ASSERT_TRUE(m.load({"if p > 0", "x = p", "group", "y = p", "end", "else", "x = 1", "end", "switch p",
                        "case 1, y = 1", "x = 2", "case 2", "default, y = 3", "end"}));
    EXPECT_EQ(m.model.getExpressionType(m.statement(0), 0), ExpressionType::If);
    EXPECT_EQ(m.model.getExpressionType(m.statement(2), 0), ExpressionType::Group);
    EXPECT_EQ(m.model.getExpressionType(m.statement(4), 0), ExpressionType::End);
    EXPECT_EQ(m.model.getExpressionType(m.statement(5), 0), ExpressionType::Else);
    EXPECT_EQ(m.model.getExpressionType(m.statement(8), 0), ExpressionType::NA);
    EXPECT_EQ(m.model.getExpressionType(m.statement(9), 0), ExpressionType::NA);

    // x=p and the group block make 2. Below, the else counts x=1, the group counts y=p and the
    // switch finds two cases and a default.
    EXPECT_EQ(m.model.countChildren(m.statement(0), 0, Group::NLEs, ExpressionType::If), 2u);
    EXPECT_EQ(m.model.countChildren(m.statement(5), 0, Group::NLEs, ExpressionType::Else), 1u);
    EXPECT_EQ(m.model.countChildren(m.statement(2), 0, Group::NLEs, ExpressionType::Group), 1u);
    bool hasDefault = false;
    EXPECT_EQ(m.model.countSwitchCases(m.statement(8), 0, Group::NLEs, hasDefault), 3u);
    EXPECT_TRUE(hasDefault);
    // The statements of the first case: "y = 1" and "x = 2".
    EXPECT_EQ(m.model.countChildren(m.statement(9), 0, Group::NLEs, ExpressionType::Ordinary), 2u);
    // The count of 2 equals the group's two top-level blocks, if…end and switch…end.
    EXPECT_EQ(m.model.getNumberOfExpressions(Group::NLEs, Main), 2u);
    EXPECT_TRUE(m.log.entries.empty());
}

// The faults the block counters find in a loaded model: at the offending line of the text,
// column 1. (A record without statement tokens cannot come out of a load: every record holds its
// group name, its "end" or a statement token.)
TEST(QueriesOnLoadedText, StructureFaultsAtTheirLine)
{
    // group is where the block stands in the text; askedFor is what the caller names. They differ
    // only for the repeat row, which stands in Repeats but is counted as PostProc.
    struct Row
    {
        const char* name;
        std::vector<std::string> statements; // from line 10 on
        std::string moreGroups;
        Group group;    // where the block stands
        Group askedFor; // the group the caller names
        bool switchCases;
        ExpressionType blockType;
        Entry expected;
    };
    const std::vector<Row> rows = {
        {"else in a group block", {"group", "x = p", "else", "y = p", "end"}, "", Group::NLEs, Group::NLEs, false,
         ExpressionType::Group, {"@CE.ElseWoEnd", 12, 1, sc::ILog::Error}},
        {"statement beginning with s", {"if p > 0", "s x = p", "end"}, "", Group::NLEs, Group::NLEs, false,
         ExpressionType::If, {"@CE.EqStartWReservedKW", 11, 1, sc::ILog::Error}},
        {"repeat outside the Repeats group", {"x = p"}, "Repeats:\ngroup\nrepeat\nend\n", Group::Repeats,
         Group::PostProc, false, ExpressionType::Group, {"@CE.RepeatWrongPos", 13, 1, sc::ILog::Error}},
        {"case after default", {"switch p", "default, x = 1", "case 1, x = 2", "end"}, "", Group::NLEs,
         Group::NLEs, true, ExpressionType::Switch, {"@CE.CaseAfterDefault", 12, 1, sc::ILog::Error}},
        {"second default", {"switch p", "default, x = 1", "default", "end"}, "", Group::NLEs, Group::NLEs, true,
         ExpressionType::Switch, {"@CE.DblDefaultInCase", 12, 1, sc::ILog::Error}},
        {"block inside a switch", {"switch p", "case 1", "if p > 1", "x = 1", "end", "end"}, "", Group::NLEs,
         Group::NLEs, true, ExpressionType::Switch, {"@CE.EqStartWReservedKW", 12, 1, sc::ILog::Error}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        Loaded m;
        ASSERT_TRUE(m.load(row.statements, row.moreGroups));
        // The load itself reports nothing, so the single expected entry can only come from the
        // counter.
        ASSERT_TRUE(m.log.entries.empty());
        // The cursor stands on the block's opening statement within the group where the block was
        // written.
        const TokenizedModel::iterator it = m.statement(0, row.group);
        bool hasDefault = false;
        const unsigned n = row.switchCases ? m.model.countSwitchCases(it, 0, row.askedFor, hasDefault)
                                           : m.model.countChildren(it, 0, row.askedFor, row.blockType);
        EXPECT_EQ(n, 0u);
        EXPECT_EQ(m.log.entries, std::vector<Entry>{row.expected});
    }
}
} // namespace

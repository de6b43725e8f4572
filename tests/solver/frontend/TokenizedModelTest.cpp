#include "solver/frontend/TokenizedModel.h"

#include "DefaultVocabulary.h"
#include "TokenizedModelAccess.h"
#include "support/NumberedName.h"
#include "support/RecordingLog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace
{
using sc::AttribID;
using sc::Group;
using sc::HeaderParam;
using sc::ModelLevel;
using sc::Token;
using sc::TokenizedModel;
using sc::_TokV;
using sc::_tl;
using Access = sc::test::TokenizedModelAccess;
using testsupport::RecordingLog;

constexpr ModelLevel Main = ModelLevel::MainModel;
constexpr ModelLevel Sub = ModelLevel::SubModel;

_TokV tok(Token kind, std::uint32_t id = ~0u, std::uint8_t attrib = 0)
{
    _TokV t;
    t.kind = kind;
    t.id = id;
    t.attrib = attrib;
    return t;
}

_TokV groupTok(Group g) { return tok(Token::Group, static_cast<std::uint32_t>(g)); }

_TokV intTok(std::int32_t v, std::uint8_t attrib = 0)
{
    _TokV t = tok(Token::Integer, ~0u, attrib);
    t.setInt(v);
    return t;
}

_TokV realTok(double v, Token kind = Token::Real, std::uint8_t attrib = 0)
{
    _TokV t = tok(kind, ~0u, attrib);
    t.setDouble(v);
    return t;
}

_TokV attr(AttribID id, _TokV value)
{
    value.attrib = static_cast<std::uint8_t>(id);
    return value;
}

// A model with a header vector holding the ten defaults, as a header pass leaves it.
class TokenizedModelTest : public ::testing::Test
{
protected:
    TokenizedModelTest()
        : header(sc::NumberOfHeaderParams)
        , model(&log, header, nullptr, naming, 0)
    {
        sc::test::prepareDefaultVocabulary();
        for (unsigned i = 0; i < sc::NumberOfHeaderParams; ++i)
            header[i] = sc::HeaderDefaultValues[i];
    }

    // Appends one statement record to a level: its tokens and attribute tokens go to the end of
    // the two stores. Returns the record's index.
    std::uint32_t addLine(ModelLevel level, std::uint32_t lineNo, std::initializer_list<_TokV> tokens,
                          std::initializer_list<_TokV> attribs = {})
    {
        _tl rec;
        rec.line = lineNo;
        rec.position = lineNo * 10;
        return Access::appendLine(model, level, rec, tokens, attribs);
    }

    sc::_CP& counter(Group g, ModelLevel level = Main) { return Access::counters(model, level)[static_cast<int>(g)]; }

    // The main model of eight body lines:
    //   0 Model [type=NL, domain=real]:   1 Vars:   2 x = 1   3 Params:   4 p = 2
    //   5 NLEs:   6 x - p = 0   7 end
    void fillSmallModel()
    {
        addLine(Main, 1, {groupTok(Group::Model), tok(Token::Colon)},
                {attr(AttribID::Type, tok(Token::LabelValue)), attr(AttribID::Domain, tok(Token::LabelValue))});
        counter(Group::Model).first = 0;
        addLine(Main, 2, {groupTok(Group::Vars), tok(Token::Colon)});
        counter(Group::Vars).first = 1;
        addLine(Main, 3, {tok(Token::Var, 0), tok(Token::Assign), intTok(1)});
        counter(Group::Vars).lines = 1;
        addLine(Main, 4, {groupTok(Group::Params), tok(Token::Colon)});
        counter(Group::Params).first = 3;
        addLine(Main, 5, {tok(Token::Param, 0), tok(Token::Assign), intTok(2)});
        counter(Group::Params).lines = 1;
        addLine(Main, 6, {groupTok(Group::NLEs), tok(Token::Colon)});
        counter(Group::NLEs).first = 5;
        addLine(Main, 7, {tok(Token::Var, 0), tok(Token::Minus), tok(Token::Param, 0), tok(Token::Assign), intTok(0)});
        counter(Group::NLEs).lines = 1;
        addLine(Main, 8, {tok(Token::Reserved, static_cast<std::uint32_t>(sc::ReservedID::End))});
        counter(Group::Model).lines = 1;
        for (Group g : {Group::Vars, Group::Params, Group::NLEs})
            counter(g).statements = counter(g).lines;
    }

    // Declares a main-model name the way the declaration pass does.
    void declare(sc::UserLabel label, std::string_view text)
    {
        auto& map = naming.getUserSymbolMap(label);
        td::PooledString* name =
            naming.getStringMemManager().allocName(text.data(), static_cast<std::uint32_t>(text.size()));
        map.emplace(*name, static_cast<unsigned>(map.size()));
    }

    RecordingLog log;
    sc::Naming naming;
    cnt::SafeFullVector<td::Variant> header;
    TokenizedModel model;
};

// ---- records ----------------------------------------------------------------------------------

TEST(TokVTest, ValueBitsAndNumericValue)
{
    // An integer lives in the low half only; the high half stays 0 even for a negative number.
    _TokV t = intTok(-7);
    EXPECT_EQ(t.value, 0xFFFFFFF9ull);
    EXPECT_EQ(t.getInt(), -7);

    td::String text("abc");
    td::PooledString pooled = td::PooledString::fromBlock(const_cast<char*>(text.getBlock()));
    _TokV s = tok(Token::String);
    s.setStr(&pooled);
    EXPECT_EQ(s.getStr(), &pooled);
    s.setStr(nullptr);
    EXPECT_EQ(s.value, 0u);

    _TokV c = tok(Token::Color);
    c.setByte(0xAB);
    EXPECT_EQ(c.value, 0xABu);
    EXPECT_EQ(c.getByte(), 0xAB);

    struct Case
    {
        _TokV token;
        bool found;
        double value;
    };
    const Case cases[] = {
        {intTok(-7), true, -7.0},
        {intTok(std::numeric_limits<std::int32_t>::min()), true, -2147483648.0},
        {realTok(3.141592653589793, Token::SpecialConst), true, 3.141592653589793},
        {realTok(2.5), true, 2.5},
        {realTok(-0.25, Token::Imaginary), true, -0.25},
        {tok(Token::True), true, 1.0},
        {tok(Token::False), true, 0.0},
        {tok(Token::String), false, 99.0},
        {tok(Token::LabelValue), false, 99.0},
        {tok(Token::Var, 3), false, 99.0},
        {tok(Token::Boolean), false, 99.0},
    };
    for (const Case& c : cases)
    {
        double out = 99.0;
        EXPECT_EQ(c.token.getValue(out), c.found) << unsigned(c.token.kind);
        EXPECT_EQ(out, c.value) << unsigned(c.token.kind);
    }
}

// ---- construction and plain queries ---------------------------------------------------------

TEST_F(TokenizedModelTest, StartsEmpty)
{
    EXPECT_EQ(model.getExpressionTokens().size(), 0u);
    EXPECT_EQ(model.getAttribTokens().size(), 0u);
    for (ModelLevel level : {Main, Sub})
    {
        EXPECT_EQ(model.getLines(level).size(), 0u);
        EXPECT_EQ(model.getNumberOfLimCalls(level), 0u);
        for (const sc::_CP& cp : model.getGroupCounters(level))
            EXPECT_TRUE(cp.lines == 0 && cp.first == 0 && cp.statements == 0);
        const sc::_MI& info = model.getModelInfo(level);
        EXPECT_EQ(info.eps, 0.0);
        EXPECT_EQ(info.pName, nullptr);
        EXPECT_EQ(info.pMethod, nullptr);
        EXPECT_EQ(info.modelType, sc::ModelTypeNone);
        EXPECT_EQ(info.complex, 0);
        EXPECT_EQ(model.getIndexOfTimeParam(level), -1);
        EXPECT_EQ(model.getIndexOfDeltaTimeParam(level), -1);
        EXPECT_FALSE(model.getIterator(Group::NLEs, level).isValid());
        EXPECT_FALSE(model.getGroupLineIterator(Group::Model, level).isValid());
    }
    EXPECT_FALSE(model.isComplex());
    EXPECT_FALSE(model.hasRepetitions());
    EXPECT_EQ(model.getCopyParsCount(), 0u);
    EXPECT_EQ(model.getCopyParsOffset(), 0u);
    EXPECT_EQ(model.getNumberOfOutVars(), 0u);
    EXPECT_EQ(model.getNumberOfOutParams(), 0u);
    // Counting over empty stores finds nothing and touches nothing out of range.
    model.countOutSymbols();
    EXPECT_EQ(model.getNumberOfOutVars(), 0u);
}

TEST_F(TokenizedModelTest, ModelInfoCountersAndIndicesPerLevel)
{
    sc::_MI& main = Access::info(model, Main);
    main.eps = 1e-9;
    main.modelType = sc::ModelTypeODE;
    main.complex = 1;
    Access::info(model, Sub).modelType = sc::ModelTypeNL;
    Access::setComplex(model, true);
    EXPECT_EQ(model.getModelInfo(Main).eps, 1e-9);
    EXPECT_EQ(model.getModelInfo(Main).modelType, sc::ModelTypeODE);
    EXPECT_EQ(model.getModelInfo(Main).complex, 1);
    EXPECT_EQ(model.getModelInfo(Sub).modelType, sc::ModelTypeNL);
    EXPECT_TRUE(model.isComplex());

    counter(Group::NLEs).statements = 4;
    counter(Group::PreProc, Sub).statements = 2;
    EXPECT_EQ(model.getNumberOfExpressions(Group::NLEs, Main), 4u);
    EXPECT_EQ(model.getNumberOfExpressions(Group::NLEs, Sub), 0u);
    EXPECT_EQ(model.getNumberOfExpressions(Group::PreProc, Sub), 2u);
    EXPECT_EQ(model.getNumberOfExpressions(Group::Plots, Main), 0u);

    // Only the main model's Repeats group counts.
    counter(Group::Repeats, Sub).statements = 3;
    EXPECT_FALSE(model.hasRepetitions());
    counter(Group::Repeats).statements = 1;
    EXPECT_TRUE(model.hasRepetitions());

    // The time indices are always the main model's.
    Access::timeIndex(model)[0] = 5;
    Access::timeIndex(model)[1] = 9;
    Access::deltaTimeIndex(model)[0] = 4;
    Access::deltaTimeIndex(model)[1] = 8;
    EXPECT_EQ(model.getIndexOfTimeParam(Main), 5);
    EXPECT_EQ(model.getIndexOfTimeParam(Sub), 5);
    EXPECT_EQ(model.getIndexOfDeltaTimeParam(Main), 4);
    EXPECT_EQ(model.getIndexOfDeltaTimeParam(Sub), 4);

    Access::limCalls(model)[0] = 3;
    Access::limCalls(model)[1] = 1;
    EXPECT_EQ(model.getNumberOfLimCalls(Main), 3u);
    EXPECT_EQ(model.getNumberOfLimCalls(Sub), 1u);

    Access::setCopyPars(model, 2, 3);
    EXPECT_EQ(model.getCopyParsCount(), 2u);
    EXPECT_EQ(model.getCopyParsOffset(), 3u);

    EXPECT_DEATH(model.getNumberOfExpressions(Group::NA, Main), "\\(pos >=0\\) && \\(pos < SIZE\\)");
}

// ---- header values ------------------------------------------------------------------------------

TEST_F(TokenizedModelTest, HeaderParamValueByType)
{
    header[static_cast<unsigned>(HeaderParam::MaxReps)] = td::Variant(7);
    header[static_cast<unsigned>(HeaderParam::EndTime)] = td::Variant(12.5);

    struct Case
    {
        HeaderParam param;
        int intResult;
        int intValue;
        int doubleResult;
        double doubleValue;
    };
    // Outputs start at -3 / -3.5 and must stay so unless the result is 1.
    const Case cases[] = {
        {HeaderParam::MaxIter, 1, 200, -1, -3.5},
        {HeaderParam::StartTime, -1, -3, 1, 0.0},
        {HeaderParam::DTime, -1, -3, 1, 0.001},
        {HeaderParam::EndTime, -1, -3, 1, 12.5},
        {HeaderParam::Report, 1, 2, -1, -3.5},
        {HeaderParam::MaxReps, 1, 7, -1, -3.5},
        {HeaderParam::OutToTxt, -1, -3, -1, -3.5},
        {HeaderParam::TxtFile, -1, -3, -1, -3.5},
        {HeaderParam::DrawPlots, -1, -3, -1, -3.5},
        {HeaderParam::NA, 0, -3, 0, -3.5},
        {static_cast<HeaderParam>(200), 0, -3, 0, -3.5},
    };
    for (const Case& c : cases)
    {
        int i = -3;
        double d = -3.5;
        EXPECT_EQ(model.getHeaderParamValue(c.param, i), c.intResult) << unsigned(c.param);
        EXPECT_EQ(i, c.intValue) << unsigned(c.param);
        EXPECT_EQ(model.getHeaderParamValue(c.param, d), c.doubleResult) << unsigned(c.param);
        EXPECT_EQ(d, c.doubleValue) << unsigned(c.param);
    }
}

TEST_F(TokenizedModelTest, HeaderVariantAndStringValues)
{
    header[static_cast<unsigned>(HeaderParam::TxtFile)] = td::Variant(td::String("out.txt"));
    const td::String& stored = header[static_cast<unsigned>(HeaderParam::TxtFile)].strVal();

    td::Variant v(1.5);
    ASSERT_TRUE(model.getHeaderVariantValue(HeaderParam::TxtFile, v));
    ASSERT_EQ(v.getType(), td::string8);
    // The copy shares the header's block.
    EXPECT_EQ(v.strVal().getBlock(), stored.getBlock());
    EXPECT_EQ(stored.sharerCount(), 1u);

    ASSERT_TRUE(model.getHeaderVariantValue(HeaderParam::NewTab, v));
    EXPECT_EQ(v.getType(), td::boolean);
    EXPECT_FALSE(v.boolVal());
    EXPECT_EQ(stored.sharerCount(), 0u);
    EXPECT_FALSE(model.getHeaderVariantValue(HeaderParam::NA, v));
    EXPECT_EQ(v.getType(), td::boolean);

    const td::String file = model.getHeaderParamString(HeaderParam::TxtFile);
    EXPECT_STREQ(file.c_str(), "out.txt");
    EXPECT_EQ(file.getBlock(), stored.getBlock());
    EXPECT_TRUE(model.getHeaderParamString(HeaderParam::MaxIter).isEmpty());
    EXPECT_TRUE(model.getHeaderParamString(HeaderParam::NA).isEmpty());
}

TEST_F(TokenizedModelTest, ReportingTypeIsTheLowByteOfAnInteger)
{
    EXPECT_EQ(model.getReportingType(), 2);
    header[static_cast<unsigned>(HeaderParam::Report)] = td::Variant(0x101);
    EXPECT_EQ(model.getReportingType(), 1);
    header[static_cast<unsigned>(HeaderParam::Report)] = td::Variant(1.0);
    EXPECT_DEATH(model.getReportingType(), "getType\\(\\) == td::int4");
}

TEST(TokenizedModelHeaderTest, ValuesBeyondTheHeaderVectorAreABrokenInvariant)
{
    cnt::SafeFullVector<td::Variant> header;
    sc::Naming naming;
    TokenizedModel model(nullptr, header, nullptr, naming, 0);
    int i = 0;
    EXPECT_DEATH(model.getHeaderParamValue(HeaderParam::MaxIter, i), "index < _headerValues.size\\(\\)");
    // A parameter above 9 is answered before the vector is looked at.
    EXPECT_EQ(model.getHeaderParamValue(HeaderParam::NA, i), 0);
}

// ---- iterator over a group ---------------------------------------------------------------------

TEST_F(TokenizedModelTest, IteratorWalksTheStatementsOfAGroup)
{
    fillSmallModel();

    struct Case
    {
        Group group;
        std::vector<std::uint32_t> lineNumbers; // body line numbers of the statements walked
    };
    const Case cases[] = {
        {Group::Vars, {3}},
        {Group::Params, {5}},
        {Group::NLEs, {7}},
        {Group::PreProc, {}},
        {Group::Model, {}}, // its "end" record is not a statement following the Model line
    };
    for (const Case& c : cases)
    {
        std::vector<std::uint32_t> seen;
        for (TokenizedModel::iterator it = model.getIterator(c.group, Main); it.isValid(); ++it)
            seen.push_back(it.getLine().line);
        EXPECT_EQ(seen, c.lineNumbers) << unsigned(c.group);
    }

    // The cursor carries the stores: the statement's tokens are read through it.
    const TokenizedModel::iterator it = model.getIterator(Group::NLEs, Main);
    EXPECT_EQ(it.pLines, &model.getLines(Main));
    EXPECT_EQ(it.pExpressionTokens, &model.getExpressionTokens());
    EXPECT_EQ(it.pAttribTokens, &model.getAttribTokens());
    EXPECT_EQ(it.current, 6u);
    EXPECT_EQ(it.end, 7u);
    const _tl& rec = it.getLine();
    ASSERT_EQ(rec.nTokens, 5u);
    EXPECT_EQ((*it.pExpressionTokens)[rec.firstToken + 2].kind, Token::Param);
    EXPECT_EQ((*it.pExpressionTokens)[rec.firstToken + 4].getInt(), 0);

    // Starting on the naming line: the Model line with its two attributes.
    TokenizedModel::iterator modelLine = model.getGroupLineIterator(Group::Model, Main);
    ASSERT_TRUE(modelLine.isValid());
    EXPECT_EQ(modelLine.current, 0u);
    EXPECT_EQ(modelLine.end, 1u);
    EXPECT_EQ(modelLine.getLine().nAttribs, 2u);
    EXPECT_EQ((*modelLine.pAttribTokens)[modelLine.getLine().firstAttrib].attrib,
              static_cast<std::uint8_t>(AttribID::Type));
    TokenizedModel::iterator varsLine = model.getGroupLineIterator(Group::Vars, Main);
    EXPECT_EQ(varsLine.current, 1u);
    EXPECT_EQ(varsLine.end, 3u);
    EXPECT_FALSE(model.getGroupLineIterator(Group::PreProc, Main).isValid());

    // The submodel's groups come from its own store and counters.
    EXPECT_FALSE(model.getIterator(Group::Vars, Sub).isValid());
}

TEST_F(TokenizedModelTest, IteratorInSubModelAndPastTheStore)
{
    // Submodel: 0 SubModel [type=NL, domain=real]:  1 Vars:  2 y = 1  3 y2 = 2  4 end
    addLine(Sub, 1, {groupTok(Group::SubModel), tok(Token::Colon)});
    addLine(Sub, 2, {groupTok(Group::Vars), tok(Token::Colon)});
    counter(Group::Vars, Sub).first = 1;
    addLine(Sub, 3, {tok(Token::Var, 0), tok(Token::Assign), intTok(1)});
    addLine(Sub, 4, {tok(Token::Var, 1), tok(Token::Assign), intTok(2)});
    counter(Group::Vars, Sub).lines = 2;
    addLine(Sub, 5, {tok(Token::Reserved, static_cast<std::uint32_t>(sc::ReservedID::End))});
    counter(Group::SubModel, Sub).lines = 1;

    TokenizedModel::iterator it = model.getIterator(Group::Vars, Sub);
    EXPECT_EQ(it.pLines, &model.getLines(Sub));
    EXPECT_EQ(it.current, 2u);
    EXPECT_EQ(it.end, 4u);
    EXPECT_TRUE(model.getGroupLineIterator(Group::SubModel, Sub).isValid());
    EXPECT_FALSE(model.getIterator(Group::SubModel, Sub).isValid());

    // A group named twice adds both runs of statements to its count while its first line moves
    // to the second naming line: main 0 Model  1 NLEs:  2 e  3 PreProc:  4 a  5 NLEs:  6 e  7 end.
    addLine(Main, 1, {groupTok(Group::Model)});
    addLine(Main, 2, {groupTok(Group::NLEs)});
    addLine(Main, 3, {tok(Token::Var, 0)});
    addLine(Main, 4, {groupTok(Group::PreProc)});
    counter(Group::PreProc).first = 3;
    addLine(Main, 5, {tok(Token::Var, 0)});
    counter(Group::PreProc).lines = 1;
    addLine(Main, 6, {groupTok(Group::NLEs)});
    counter(Group::NLEs).first = 5;
    addLine(Main, 7, {tok(Token::Var, 0)});
    counter(Group::NLEs).lines = 2;
    addLine(Main, 8, {tok(Token::Reserved, static_cast<std::uint32_t>(sc::ReservedID::End))});
    counter(Group::NLEs).lines = 3; // as if the second run went on to the end of the text

    // The cursor ends with the store, never past it.
    it = model.getIterator(Group::NLEs, Main);
    EXPECT_EQ(it.current, 6u);
    EXPECT_EQ(it.end, 8u);
    unsigned walked = 0;
    for (; it.isValid(); ++it)
    {
        (void)it.getLine();
        ++walked;
    }
    EXPECT_EQ(walked, 2u);
}

// ---- out-marked symbols -------------------------------------------------------------------------

TEST_F(TokenizedModelTest, CountOutSymbolsReadsTheFirstOutAttributeOfEachLine)
{
    for (const char* name : {"a", "b", "c", "d", "e", "f", "g", "h", "i"})
        declare(sc::UserLabel::Var, name);
    for (const char* name : {"p", "q", "r"})
        declare(sc::UserLabel::Param, name);

    const auto out = [](_TokV value) { return attr(AttribID::Out, value); };
    // The Model line itself carries out=true: it must not count for a group.
    addLine(Main, 1, {groupTok(Group::Model)}, {out(tok(Token::True)), attr(AttribID::Type, tok(Token::LabelValue))});
    addLine(Main, 2, {groupTok(Group::Vars), tok(Token::Colon)});
    counter(Group::Vars).first = 1;
    // Each record declares one variable; the comment gives whether it is marked out.
    addLine(Main, 3, {tok(Token::Var, 0)}, {out(intTok(2))});                         // yes
    addLine(Main, 4, {tok(Token::Var, 1)}, {out(intTok(0))});                         // no
    addLine(Main, 5, {tok(Token::Var, 2)}, {out(realTok(0.5))});                      // yes
    addLine(Main, 6, {tok(Token::Var, 3)}, {out(realTok(0.0))});                      // no
    addLine(Main, 7, {tok(Token::Var, 4)}, {out(realTok(-1.0, Token::Imaginary))});   // yes
    addLine(Main, 8, {tok(Token::Var, 5)}, {out(tok(Token::False))});                 // no
    addLine(Main, 9, {tok(Token::Var, 6)}, {out(tok(Token::LabelValue))});            // no: not a truth value
    addLine(Main, 10, {tok(Token::Var, 7)}, {attr(AttribID::Min, intTok(1)), out(intTok(0)), out(intTok(1))}); // no: the first out
    addLine(Main, 11, {tok(Token::Var, 8)}, {attr(AttribID::Min, tok(Token::True))}); // no out at all
    counter(Group::Vars).lines = 9;
    // Params is marked out on its group line: every parameter is out.
    addLine(Main, 12, {groupTok(Group::Params), tok(Token::Colon)}, {out(tok(Token::True))});
    counter(Group::Params).first = 11;
    addLine(Main, 13, {tok(Token::Param, 0)}, {out(intTok(0))});
    counter(Group::Params).lines = 1;

    model.countOutSymbols();
    EXPECT_EQ(model.getNumberOfOutVars(), 3u);
    EXPECT_EQ(model.getNumberOfOutParams(), 3u);

    // Without a Params group, its counters point at record 0, the Model line, whose out=true
    // marks no parameter.
    counter(Group::Params) = sc::_CP{};
    model.countOutSymbols();
    EXPECT_EQ(model.getNumberOfOutParams(), 0u);
    EXPECT_EQ(model.getNumberOfOutVars(), 3u);
}

TEST_F(TokenizedModelTest, CountOutSymbolsNeverExceedsTheDeclaredNames)
{
    declare(sc::UserLabel::Var, "x");
    addLine(Main, 1, {groupTok(Group::Model)});
    addLine(Main, 2, {groupTok(Group::Vars)});
    counter(Group::Vars).first = 1;
    addLine(Main, 3, {tok(Token::Var, 0)}, {attr(AttribID::Out, tok(Token::True))});
    addLine(Main, 4, {tok(Token::Var, 0)}, {attr(AttribID::Out, tok(Token::True))});
    // A count that runs past the store is cut at its end.
    counter(Group::Vars).lines = 7;
    model.countOutSymbols();
    EXPECT_EQ(model.getNumberOfOutVars(), 1u);
}

// ---- messages and unavailable operations --------------------------------------------------------

// ---- giving back statement tokens -------------------------------------------------------------

// A ring of n equations over n variables, in a model text; `between` is put before equation
// `split` and `trailer` after the last.
std::string chainModel(int n, const std::string& between = "", int split = 0, const std::string& trailer = "")
{
    std::string text = "Header:\nmaxIter = 100\nend\nModel [type=NL]:\nVars:\n";
    for (int i = 0; i < n; ++i)
    {
        text += testsupport::numbered("x", i);
        text += " = 0.5\n";
    }
    text += "Params:\na = 2\nNLEs:\n";
    for (int i = 0; i < n; ++i)
    {
        if (i == split)
            text += between;
        text += "a*x" + std::to_string(i) + "^2 - x" + std::to_string((i + 1) % n) + " = 1\n";
    }
    return text + trailer + "end\n";
}

struct ReleaseFixture
{
    RecordingLog log;
    cnt::SafeFullVector<td::Variant> header;
    sc::Naming naming;
    TokenizedModel model{&log, header, nullptr, naming, 0};

    ReleaseFixture() { sc::test::prepareDefaultVocabulary(); }

    // The records of a group, from its naming line on.
    std::pair<std::uint32_t, std::uint32_t> records(Group group, ModelLevel level = Main) const
    {
        const TokenizedModel::iterator it = model.getGroupLineIterator(group, level);
        return {it.current, it.end};
    }

    // Every statement token of the records [begin, end) of the main model, by value.
    std::vector<std::uint64_t> tokens(std::uint32_t begin, std::uint32_t end) const
    {
        std::vector<std::uint64_t> out;
        const auto& lines = model.getLines(Main);
        for (std::uint32_t i = begin; i < end; ++i)
            for (std::uint32_t k = 0; k < lines[i].nTokens; ++k)
            {
                const _TokV& t = model.getExpressionTokens()[lines[i].firstToken + k];
                out.push_back(t.value ^ (std::uint64_t(t.id) << 8) ^ std::uint64_t(t.kind) ^
                              (std::uint64_t(t.column) << 40));
            }
        return out;
    }
};

// The compile of a group gives back whole blocks of the statements before the one it names, and
// at the group's end all of its blocks; the records after the named one, the other groups and
// the model line keep every token, and a given-back token cannot be read.
TEST(TokenizedModelReleaseTest, GivesBackTheBlocksOfTheStatementsDone)
{
    ReleaseFixture f;
    ASSERT_TRUE(f.model.loadFromString(td::String(chainModel(12000)))) << ::testing::PrintToString(f.log.entries);
    f.model.allowTokenRelease();
    const auto [nlFirst, nlEnd] = f.records(Group::NLEs);
    const std::uint32_t middle = nlFirst + 1 + (nlEnd - nlFirst - 1) * 3 / 4;
    const std::vector<std::uint64_t> before = f.tokens(0, nlFirst + 1);
    const std::vector<std::uint64_t> after = f.tokens(middle, nlEnd);
    const auto& store = f.model.getExpressionTokens();

    f.model.giveBackStatementTokens(Group::NLEs, Main, middle);
    const std::uint32_t releasedEarly = store.releasedBlocks();
    EXPECT_GT(releasedEarly, 0u);
    EXPECT_EQ(f.tokens(middle, nlEnd), after);
    // Asking again for as much, or for less, gives back nothing more.
    f.model.giveBackStatementTokens(Group::NLEs, Main, middle);
    f.model.giveBackStatementTokens(Group::NLEs, Main, nlFirst + 2);
    EXPECT_EQ(store.releasedBlocks(), releasedEarly);

    f.model.giveBackStatementTokens(Group::NLEs, Main, nlEnd);
    EXPECT_GT(store.releasedBlocks(), releasedEarly);
    EXPECT_EQ(f.tokens(0, nlFirst + 1), before);
    const std::uint32_t firstEquationToken = f.model.getLines(Main)[nlFirst + 1].firstToken;
    std::uint32_t given = firstEquationToken;
    while (given < store.size() && !store.isGivenBack(given))
        ++given;
    ASSERT_LT(given, store.size());
    EXPECT_DEATH((void)store[given], "pBlock");
}

// Nothing goes when the owner did not allow it, when the group's token range is shared with
// another group's records (a group named twice counts over what lies between), or for a group
// the model does not have.
TEST(TokenizedModelReleaseTest, KeepsEverythingAnotherReaderCouldReach)
{
    struct Case
    {
        const char* name;
        std::string text;
        bool allow;
        Group group;
    };
    const std::vector<Case> cases = {
        {"not allowed", chainModel(12000), false, Group::NLEs},
        // The group's count covers its statements after the second naming line, and so the
        // pre-processing group's two records after them.
        {"named twice", chainModel(12000, "PostProc:\na = 3\nNLEs:\n", 2, "PreProc:\na = 4\n"), true, Group::NLEs},
        {"absent group", chainModel(12000), true, Group::PostProc},
    };
    for (const Case& c : cases)
    {
        ReleaseFixture f;
        ASSERT_TRUE(f.model.loadFromString(td::String(c.text))) << c.name << ::testing::PrintToString(f.log.entries);
        if (c.allow)
            f.model.allowTokenRelease();
        EXPECT_EQ(f.model.isTokenReleaseAllowed(), c.allow) << c.name;
        const std::uint32_t lines = f.model.getLines(Main).size();
        const std::vector<std::uint64_t> all = f.tokens(0, lines);
        f.model.giveBackStatementTokens(c.group, Main, lines);
        EXPECT_EQ(f.model.getExpressionTokens().releasedBlocks(), 0u) << c.name;
        EXPECT_EQ(f.tokens(0, lines), all) << c.name;
    }
}

TEST_F(TokenizedModelTest, AddLogEntryPassesTheEntryOn)
{
    model.addLogEntry(sc::ILog::LE{td::String("text"), 3, 4}, sc::ILog::Warning);
    ASSERT_EQ(log.entries.size(), 1u);
    EXPECT_EQ(log.entries[0], (RecordingLog::Entry{"text", 3, 4, sc::ILog::Warning}));

    TokenizedModel silent(nullptr, header, nullptr, naming, 0);
    silent.addLogEntry(sc::ILog::LE{td::String("dropped"), 1, 1}, sc::ILog::Error);
    EXPECT_EQ(log.entries.size(), 1u);
}

TEST_F(TokenizedModelTest, PopulatingOutSymbolsIsNotAvailable)
{
    int indices[4] = {};
    EXPECT_DEATH(model.populateOutVars(indices), "false");
    EXPECT_DEATH(model.populateOutParams(indices, 4), "false");
}

} // namespace

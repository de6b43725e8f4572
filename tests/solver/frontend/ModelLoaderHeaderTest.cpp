/*
 * Exercises the model loader's header pass, its error gate and its reading of model information
 * from a model line's attributes. Rig, built on LoaderRig, runs the header in one of two ways. One
 * is loadHeaders<true> over a whole string, which returns 0 on failure and otherwise the byte
 * position after the header. The other is loadHeader alone, whose 64-bit result packs the end line
 * and that position. Checks compare the ten-entry header vector with HeaderDefaultValues or with
 * expected values, and compare the log's entries as {text, line, column, severity}. InfoRig builds
 * token records by hand, so getSolverType runs without any text being tokenized.
 */
#include "solver/frontend/ModelLoader.h"

#include "LineEditor.h"
#include "LoaderRig.h"
#include "support/RecordingLog.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
using sc::AttribID;
using sc::HeaderParam;
using sc::Token;
using testsupport::RecordingLog;
using Entry = RecordingLog::Entry;
using Entries = std::vector<Entry>;

using sc::test::tr;
using sc::test::translateKey;

struct Rig : sc::test::LoaderRig
{
    using LoaderRig::LoaderRig;

    // String form of the header pass. The tests below show it returns 0 on any failure and
    // otherwise the body's start, e.g. 12 for "Header:\nend\n" (8 bytes plus 4), and that it
    // empties the log before reading.
    unsigned load(const char* text)
    {
        const td::String source(text);
        return loader.loadHeaders<true>(line, sc::s_tokenizer, source, header);
    }

    // The header alone: {end line, position after it}.
    std::pair<std::uint32_t, std::uint32_t> header1(const char* text)
    {
        const td::String source(text);
        tq::LineLoader lineLoader(0, tq::LineLoader::Source::String);
        lineLoader.setSource(&source);
        const std::uint64_t r = loader.loadHeader(header, line, lineLoader);
        // The low 32 bits are the line on which the header ends and the high 32 the byte position
        // after it: "Header:\nend\nModel:\n" gives 2 and 12.
        return {static_cast<std::uint32_t>(r), static_cast<std::uint32_t>(r >> 32)};
    }
};

// Header entries are indexed by the HeaderParam value, so the enum's order is the vector's layout.
const td::Variant& value(const Rig& rig, HeaderParam p)
{
    return rig.header[static_cast<std::size_t>(p)];
}

// Checks all ten entries against HeaderDefaultValues one by one, first by type and then by the
// value that type carries; the index is streamed so a failure names the entry.
void expectDefaults(const Rig& rig)
{
    ASSERT_EQ(rig.header.size(), 10u);
    for (unsigned i = 0; i < 10; ++i)
    {
        const td::Variant& def = sc::HeaderDefaultValues[i];
        const td::Variant& got = rig.header[i];
        ASSERT_EQ(got.getType(), def.getType()) << i;
        switch (def.getType())
        {
            case td::int4:
                EXPECT_EQ(got.i4Val(), def.i4Val()) << i;
                break;
            case td::real8:
                EXPECT_EQ(got.r8Val(), def.r8Val()) << i;
                break;
            case td::boolean:
                EXPECT_EQ(got.boolVal(), def.boolVal()) << i;
                break;
            default:
                // Every type other than int4, real8 and boolean is compared as text through
                // std::string, so contents are compared rather than pointers.
                EXPECT_EQ(std::string(got.strVal().c_str()), std::string(def.strVal().c_str())) << i;
        }
    }
}

// ---- header values ------------------------------------------------------------------------------

TEST(ModelLoaderHeader, HeaderThenEndGivesTheDefaultsAndTheBodyStart)
{
    Rig rig;
    // A vector of the wrong size, with a value that must not survive.
    rig.header.reserve(3);
    rig.header[0] = td::Variant(7.5);
    const auto [endLine, bodyStart] = rig.header1("Header:\nend\nModel:\n");
    EXPECT_EQ(endLine, 2u);
    EXPECT_EQ(bodyStart, 12u);
    // The stale 7.5 and the short vector do not survive: the header comes back as the full ten
    // defaults.
    expectDefaults(rig);
    EXPECT_TRUE(rig.log.entries.empty());
}

TEST(ModelLoaderHeader, EditorsLastLineEndsTheHeaderLikeAnyOther)
{
    // An editor hands over its last line together with the end of the text.
    sc::test::LineEditor editor({"Header:", "maxIter = 5", "end"});
    Rig rig;
    tq::LineLoader lineLoader(0, tq::LineLoader::Source::TextEdit);
    lineLoader.setSource(&editor);
    // An editor source counts lines like the string one: the end line is 3, the last of the three,
    // though no line end follows it.
    const std::uint64_t r = rig.loader.loadHeader(rig.header, rig.line, lineLoader);
    EXPECT_EQ(static_cast<std::uint32_t>(r), 3u);
    ASSERT_EQ(rig.header.size(), 10u);
    EXPECT_EQ(value(rig, HeaderParam::MaxIter).i4Val(), 5);
    EXPECT_TRUE(rig.log.entries.empty());
}

TEST(ModelLoaderHeader, BlankAndCommentLinesMayPrecedeTheHeaderAndAreCounted)
{
    Rig rig;
    const char* text = "\n   \n// a model\n\tHeader: // comment\n"
                       "maxIter = 150.7 dTime = 1 // two on one line\n"
                       "\n"
                       "report = All; outToTxt = true txtFile = \"out file.txt\"\n"
                       "startTime = -1.5 endTime = 1e1 maxReps = 1e3 newTab = false drawPlots = false\n"
                       "end // done\n";
    const auto [endLine, bodyStart] = rig.header1(text);
    EXPECT_EQ(endLine, 9u);
    EXPECT_EQ(bodyStart, std::string(text).size());
    // 150.7 for the integer maxIter is cut to 150, while the real dTime takes the integer text 1
    // as 1.0; likewise endTime 1e1 reads as 10.0 and maxReps 1e3 as the integer 1000.
    ASSERT_EQ(value(rig, HeaderParam::MaxIter).getType(), td::int4);
    EXPECT_EQ(value(rig, HeaderParam::MaxIter).i4Val(), 150);
    ASSERT_EQ(value(rig, HeaderParam::DTime).getType(), td::real8);
    EXPECT_EQ(value(rig, HeaderParam::DTime).r8Val(), 1.0);
    EXPECT_EQ(value(rig, HeaderParam::Report).i4Val(), 1);
    EXPECT_TRUE(value(rig, HeaderParam::OutToTxt).boolVal());
    EXPECT_STREQ(value(rig, HeaderParam::TxtFile).strVal().c_str(), "out file.txt");
    EXPECT_EQ(value(rig, HeaderParam::StartTime).r8Val(), -1.5);
    EXPECT_EQ(value(rig, HeaderParam::EndTime).r8Val(), 10.0);
    EXPECT_EQ(value(rig, HeaderParam::MaxReps).i4Val(), 1000);
    EXPECT_FALSE(value(rig, HeaderParam::NewTab).boolVal());
    EXPECT_FALSE(value(rig, HeaderParam::DrawPlots).boolVal());
    // The ';' is no header token: a warning, and the line reads on.
    EXPECT_EQ(rig.log.entries, (Entries{{tr("@ML.HeaderUnknownParamType"), 7, 13, sc::ILog::Warning}}));
    EXPECT_EQ(rig.loader.getNumberOfErrors(), 0u);
}

TEST(ModelLoaderHeader, ReportLabelsAndIntegerTruncation)
{
    struct Case
    {
        const char* line;
        HeaderParam param;
        int expected;
    };
    // Report labels map Solved, All and Other to 0, 1 and 2; reals given for integer parameters
    // are cut toward zero, so -7.9 gives -7 and 0.5 gives 0, and the largest int32 is kept as is.
    const Case cases[] = {
        {"report = Solved", HeaderParam::Report, 0},   {"report = All", HeaderParam::Report, 1},
        {"report = Other", HeaderParam::Report, 2},    {"maxIter = -7.9", HeaderParam::MaxIter, -7},
        {"maxIter = 2147483647", HeaderParam::MaxIter, 2147483647},
        {"maxReps = 0.5", HeaderParam::MaxReps, 0},
    };
    for (const Case& c : cases)
    {
        Rig rig;
        const std::string text = std::string("Header:\n") + c.line + "\nend\n";
        EXPECT_EQ(rig.header1(text.c_str()).first, 3u) << c.line;
        ASSERT_EQ(value(rig, c.param).getType(), td::int4) << c.line;
        EXPECT_EQ(value(rig, c.param).i4Val(), c.expected) << c.line;
    }
}

TEST(ModelLoaderHeader, ByteOrderMarkIsSkippedForColumns)
{
    Rig ok;
    // The three mark bytes count in the byte position (3 + 8 + 4 = 15) but not in columns.
    EXPECT_EQ(ok.header1("\xEF\xBB\xBFHeader:\nend\n"), std::make_pair(2u, 15u));
    EXPECT_TRUE(ok.log.entries.empty());

    Rig bad;
    EXPECT_EQ(bad.load("\xEF\xBB\xBFHeader x\nend\n"), 0u);
    EXPECT_EQ(bad.log.entries, (Entries{{tr("@ML.HeaderWithout:"), 1, 8, sc::ILog::Error},
                                        {tr("@ML.HeaderIncorrectOrMissing"), 0, 0, sc::ILog::Error}}));
}

// ---- header errors ------------------------------------------------------------------------------

TEST(ModelLoaderHeader, EveryErrorGivesItsKeyAtItsPlaceThenIncorrectOrMissing)
{
    struct Case
    {
        const char* text;
        const char* key;
        unsigned line;
        unsigned column;
    };
    const Case cases[] = {
        {"header:\nend\n", "@ML.HeaderFirstTokenErr", 1, 1},
        {"\n  Model:\n", "@ML.HeaderFirstTokenErr", 2, 3},
        {"$\n", "@ML.HeaderTokError", 1, 1},
        {"Header\nend\n", "@ML.HeaderWithout:", 1, 7},
        {"Header: x\nend\n", "@ML.HeaderTokenAfter:", 1, 9},
        {"Header:\n  ?\nend\n", "@ML.HeaderTokError", 2, 3},
        {"Header:\nend x\n", "@ML.HeaderEndAfter", 2, 5},
        {"Header:\nmaxiter = 5\nend\n", "@ML.HeaderParamUnknown", 2, 1},
        {"Header:\nmaxIter maxReps\nend\n", "@ML.HeaderParamExp=", 2, 9},
        {"Header:\nmaxIter = = 5\nend\n", "@ML.HeaderWrong=Pos", 2, 11},
        {"Header:\n= 5\nend\n", "@ML.HeaderWrong=Pos", 2, 1},
        {"Header:\nmaxIter =\nend\n", "@ML.HeaderParamIncomplete", 2, 10},
        {"Header:\nmaxIter // no value\nend\n", "@ML.HeaderParamIncomplete", 2, 9},
        {"Header:\nmaxIter = All\nend\n", "@ML.HeaderReportExp", 2, 11},
        {"Header:\noutToTxt = True\nend\n", "@ML.HeaderReportExp", 2, 12},
        {"Header:\ntxtFile = out\nend\n", "@ML.HeaderReportExp", 2, 11},
        {"Header:\n5\nend\n", "@ML.HeaderWrongConstPos", 2, 1},
        {"Header:\nmaxIter 5\nend\n", "@ML.HeaderWrongConstPos", 2, 9},
        {"Header:\ntrue\nend\n", "@ML.HeaderWrongConstPos", 2, 1},
        {"Header:\n\"a\"\nend\n", "@ML.HeaderWrongConstPos", 2, 2},
        {"Header:\nreport = 1\nend\n", "@ML.HeaderWrongParamType", 2, 10},
        {"Header:\noutToTxt = 1\nend\n", "@ML.HeaderWrongParamType", 2, 12},
        {"Header:\nmaxIter = 1e10\nend\n", "@ML.HeaderWrongParamType", 2, 11},
        {"Header:\nmaxIter = true\nend\n", "@ML.HeaderWrongParamType", 2, 11},
        {"Header:\nstartTime = \"x\"\nend\n", "@ML.HeaderWrongParamType", 2, 14},
    };
    for (const Case& c : cases)
    {
        Rig rig;
        // Each case uses a fresh Rig so logs and counts don't carry over; the pass stops at the
        // first fault, which gives exactly two errors, and leaves the line offset at 0.
        EXPECT_EQ(rig.load(c.text), 0u) << c.text;
        EXPECT_EQ(rig.log.entries, (Entries{{tr(c.key), c.line, c.column, sc::ILog::Error},
                                            {tr("@ML.HeaderIncorrectOrMissing"), 0, 0, sc::ILog::Error}}))
            << c.text;
        EXPECT_EQ(rig.loader.getNumberOfErrors(), 2u) << c.text;
        EXPECT_EQ(rig.loader.getLineOffset(), 0u);
        // The header vector always comes back with its ten values.
        EXPECT_EQ(rig.header.size(), 10u);
    }
}

TEST(ModelLoaderHeader, WarningThenIncompleteAndTextEndingInsideTheHeader)
{
    Rig rig;
    // The ';' only warns; the value is then still missing at column 12, just past "maxIter = ;".
    EXPECT_EQ(rig.load("Header:\nmaxIter = ;\n"), 0u);
    EXPECT_EQ(rig.log.entries, (Entries{{tr("@ML.HeaderUnknownParamType"), 2, 11, sc::ILog::Warning},
                                        {tr("@ML.HeaderParamIncomplete"), 2, 12, sc::ILog::Error},
                                        {tr("@ML.HeaderIncorrectOrMissing"), 0, 0, sc::ILog::Error}}));

    Rig noEnd;
    // A text ending without "end" gives only the closing error.
    EXPECT_EQ(noEnd.load("Header:\nmaxIter = 5\n"), 0u);
    EXPECT_EQ(noEnd.log.entries, (Entries{{tr("@ML.HeaderIncorrectOrMissing"), 0, 0, sc::ILog::Error}}));

    Rig empty;
    // An empty text counts one error.
    EXPECT_EQ(empty.load(""), 0u);
    EXPECT_EQ(empty.loader.getNumberOfErrors(), 1u);
}

TEST(ModelLoaderHeader, WithoutLogErrorsAreCountedSilently)
{
    // Rig(false) gives the loader no log: both errors are counted but nothing is recorded.
    Rig rig(false);
    EXPECT_EQ(rig.load("Header:\nreport = 1\nend\n"), 0u);
    EXPECT_EQ(rig.loader.getNumberOfErrors(), 2u);
    EXPECT_TRUE(rig.log.entries.empty());
}

TEST(ModelLoaderHeader, StringFormCleansTheLogFirst)
{
    Rig rig;
    rig.log.add({td::String("old"), 1, 1}, sc::ILog::Error);
    // The string form empties the stale log, returns the body start 12 and sets the line offset to
    // 2, the number of header lines.
    EXPECT_EQ(rig.load("Header:\nend\n"), 12u);
    EXPECT_TRUE(rig.log.entries.empty());
    EXPECT_EQ(rig.loader.getLineOffset(), 2u);
}

TEST(ModelLoaderHeader, NameLookupIsExact)
{
    // The lookup takes a pointer and a length and matches the whole name exactly: a longer name, a
    // different case and a three-character prefix ("dTi") all give NA.
    EXPECT_EQ(sc::ModelLoader::getHeaderParam("maxIter", 7), HeaderParam::MaxIter);
    EXPECT_EQ(sc::ModelLoader::getHeaderParam("drawPlots", 9), HeaderParam::DrawPlots);
    EXPECT_EQ(sc::ModelLoader::getHeaderParam("maxIterX", 8), HeaderParam::NA);
    EXPECT_EQ(sc::ModelLoader::getHeaderParam("maxiter", 7), HeaderParam::NA);
    EXPECT_EQ(sc::ModelLoader::getHeaderParam("dTime", 3), HeaderParam::NA);
}

// ---- the error gate -----------------------------------------------------------------------------

TEST(ModelLoaderGate, ErrorsPassBelowTheLimitWarningsAlwaysAndAllAreCounted)
{
    Rig rig;
    // The 31 errors go through the loader's own entry point, so the log's count and the loader's
    // count both reach 31.
    for (int i = 0; i < 31; ++i)
        rig.loader.addLogEntry({td::String("e"), 1, 1}, sc::ILog::Error);
    EXPECT_EQ(rig.log.getNoOfErrors(), 31u);
    rig.loader.addError("@ML.UnexpectedToken", 4, 2); // the 32nd passes
    rig.loader.addError("@ML.UnexpectedToken", 5, 2); // dropped
    rig.loader.addErrorWithText("@ML.UnknownLbl", "q", 6, 3); // dropped
    rig.loader.addLogEntry({td::String("w"), 7, 1}, sc::ILog::Warning);
    rig.loader.addLogEntry({td::String("m"), 8, 1}, sc::ILog::Message);
    // The log holds 32 errors. The two dropped errors still count in the loader, whose total of 34
    // leaves out the warning and the message, while the log's 34 entries include those two.
    EXPECT_EQ(rig.log.getNoOfErrors(), 32u);
    EXPECT_EQ(rig.log.entries[31], (Entry{tr("@ML.UnexpectedToken"), 4, 2, sc::ILog::Error}));
    EXPECT_EQ(rig.log.entries.size(), 34u);
    EXPECT_EQ(rig.log.entries[32].text, "w");
    EXPECT_EQ(rig.log.entries[33].text, "m");
    EXPECT_EQ(rig.loader.getNumberOfErrors(), 34u);

    // The header pass reports without the gate.
    EXPECT_EQ(rig.header1("Header\n").first, 0u);
    // Even past the limit, the header's error is appended to the log.
    EXPECT_EQ(rig.log.entries.back(), (Entry{tr("@ML.HeaderWithout:"), 1, 7, sc::ILog::Error}));
}

TEST(ModelLoaderGate, TextFormJoinsWithAColonAndNoBlank)
{
    Rig rig;
    // The translated key and the text are joined as "key:q"; with no log, both forms still add to
    // the error count.
    rig.loader.addErrorWithText("@ML.UnknownLbl", "q", 6, 3);
    EXPECT_EQ(rig.log.entries, (Entries{{tr("@ML.UnknownLbl") + ":q", 6, 3, sc::ILog::Error}}));
    Rig silent(false);
    silent.loader.addErrorWithText("@ML.UnknownLbl", "q", 6, 3);
    silent.loader.addError("@ML.UnknownLbl", 6, 3);
    EXPECT_EQ(silent.loader.getNumberOfErrors(), 2u);
}

// ---- model information --------------------------------------------------------------------------

// Builds the first line record of a level by hand: a group token and attribute tokens.
struct InfoRig : Rig
{
    // The records, expression tokens and attribute tokens that getSolverType reads.
    sc::ModelLoader::Lines lines;
    sc::ModelLoader::ExpressionTokens tokens;
    sc::ModelLoader::AttribTokens attribTokens;
    // Model information that getSolverType fills.
    sc::_MI info;
    // The record of the model line, pushed when the rig runs (after its attributes).
    sc::_tl first;
    // Set by modelLine; run pushes the record only when it is set.
    bool hasFirst = false;

    explicit InfoRig(bool withLog = true) : Rig(withLog) {}

    // Starts a fresh model-line record: one group token whose id is the group, at token 0, with no
    // attributes yet. Call it before attrib, since each attrib counts itself into this record and
    // the record's attributes start at index 0.
    void modelLine(sc::Group group, std::uint32_t lineNo = 3)
    {
        sc::_TokV g;
        g.kind = Token::Group;
        g.id = static_cast<std::uint32_t>(group);
        tokens.push_back(g);
        first = sc::_tl{};
        first.line = lineNo;
        first.firstToken = 0;
        first.nTokens = 1;
        first.firstAttrib = 0;
        first.nAttribs = 0;
        hasFirst = true;
    }

    // Appends one attribute token and counts it in the model line's record. Text is pooled in the
    // Naming only for LabelValue and String, so those kinds need a non-null text. Integer takes
    // number cut by the cast and Real takes it as is; kinds such as True carry no value.
    void attrib(AttribID id, Token kind, const char* text, double number = 0.0, std::uint16_t column = 9)
    {
        sc::_TokV t;
        t.kind = kind;
        t.attrib = static_cast<std::uint8_t>(id);
        t.column = column;
        if (kind == Token::LabelValue || kind == Token::String)
            t.setStr(naming.getStringMemManager().allocName(text, static_cast<std::uint32_t>(std::strlen(text))));
        else if (kind == Token::Integer)
            t.setInt(static_cast<std::int32_t>(number));
        else if (kind == Token::Real)
            t.setDouble(number);
        attribTokens.push_back(t);
        first.nAttribs++;
    }

    bool run()
    {
        // The record is pushed once, after all attributes, so it carries its final nAttribs; a
        // second run leaves the lines as they are.
        if (hasFirst && lines.isEmpty())
            lines.push_back(first);
        // Returns false when an attribute is in error.
        return loader.getSolverType(lines, tokens, attribTokens, info, 0);
    }
};

TEST(ModelLoaderInfo, TypeDomainMethodEpsAndName)
{
    InfoRig rig;
    rig.modelLine(sc::Group::Model);
    rig.attrib(AttribID::Type, Token::LabelValue, "NL");
    rig.attrib(AttribID::Domain, Token::LabelValue, "cmplx");
    rig.attrib(AttribID::Method, Token::LabelValue, "Newton");
    rig.attrib(AttribID::Eps, Token::Integer, nullptr, 2);
    rig.attrib(AttribID::Name, Token::String, "the model");
    rig.attrib(AttribID::Out, Token::Integer, nullptr, 1); // not model information
    const td::PooledString* oldName = rig.info.pName;
    EXPECT_EQ(oldName, nullptr);
    ASSERT_TRUE(rig.run());
    // The integer eps 2 reads as 2.0 and domain "cmplx" sets complex to 1; Out is passed over
    // without an error.
    EXPECT_EQ(rig.info.modelType, sc::ModelTypeNL);
    EXPECT_EQ(rig.info.complex, 1);
    ASSERT_NE(rig.info.pMethod, nullptr);
    EXPECT_STREQ(rig.info.pMethod->c_str(), "Newton");
    EXPECT_EQ(rig.info.eps, 2.0);
    ASSERT_NE(rig.info.pName, nullptr);
    EXPECT_STREQ(rig.info.pName->c_str(), "the model");
    EXPECT_TRUE(rig.log.entries.empty());

    // Types by exact text; a real eps; a negative eps falls back to 1e-6 with a warning.
    const std::pair<const char*, std::uint8_t> types[] = {{"WLS", 1}, {"ODE", 2}, {"DAE", 3}};
    // Each case runs on a SubModel line, read like a Model line; the type values 1 to 3 follow the
    // exact text.
    for (const auto& [text, type] : types)
    {
        InfoRig r;
        r.modelLine(sc::Group::SubModel);
        r.attrib(AttribID::Type, Token::LabelValue, text);
        r.attrib(AttribID::Eps, Token::Real, nullptr, -0.5, 20);
        ASSERT_TRUE(r.run());
        EXPECT_EQ(r.info.modelType, type);
        EXPECT_EQ(r.info.eps, 1e-6);
        // A negative eps is only a warning at its line and column, and does not count as an error.
        EXPECT_EQ(r.log.entries, (Entries{{tr("@ML.NegativeEpsUseDefault"), 3, 20, sc::ILog::Warning}}));
        EXPECT_EQ(r.loader.getNumberOfErrors(), 0u);
    }
}

TEST(ModelLoaderInfo, LinesThatAreNotReadLeaveTheResetRecord)
{
    // No line; a first token that is no Model group.
    InfoRig none;
    // Values set before the run are reset even though no line is read: eps goes to 0 and the type
    // to none.
    none.info.eps = 5;
    none.info.modelType = 0;
    ASSERT_TRUE(none.run());
    EXPECT_EQ(none.info.eps, 0.0);
    EXPECT_EQ(none.info.modelType, sc::ModelTypeNone);

    InfoRig vars;
    // With a Vars line as the first record the information stays reset, so its Type and Domain
    // attributes are not read.
    vars.modelLine(sc::Group::Vars);
    vars.attrib(AttribID::Type, Token::LabelValue, "NL");
    vars.attrib(AttribID::Domain, Token::LabelValue, "cmplx");
    ASSERT_TRUE(vars.run());
    EXPECT_EQ(vars.info.modelType, sc::ModelTypeNone);
    EXPECT_EQ(vars.info.complex, 0);
}

// A Model or SubModel line with one attribute is read like one with several.
TEST(ModelLoaderInfo, ASingleAttributeIsRead)
{
    InfoRig type;
    type.modelLine(sc::Group::Model);
    type.attrib(AttribID::Type, Token::LabelValue, "NL");
    ASSERT_TRUE(type.run());
    EXPECT_EQ(type.info.modelType, sc::ModelTypeNL);

    InfoRig eps;
    eps.modelLine(sc::Group::SubModel);
    eps.attrib(AttribID::Eps, Token::Real, nullptr, 1e-12, 8);
    ASSERT_TRUE(eps.run());
    EXPECT_EQ(eps.info.eps, 1e-12);
    EXPECT_EQ(eps.info.modelType, sc::ModelTypeNone);

    InfoRig wrong;
    wrong.modelLine(sc::Group::Model);
    wrong.attrib(AttribID::Type, Token::LabelValue, "XY", 0, 14);
    EXPECT_FALSE(wrong.run());
    EXPECT_EQ(wrong.log.entries, (Entries{{tr("@ML.WrongModelType"), 3, 14, sc::ILog::Error}}));
}

TEST(ModelLoaderInfo, WrongValueKindsAreErrorsAtTheAttributeColumn)
{
    struct Case
    {
        AttribID id;
        Token kind;
        const char* text;
        const char* key;
    };
    // Each case gives an attribute a value of the wrong kind or, for the type, the wrong text;
    // "nl" fails because the type is matched with its case.
    const Case cases[] = {
        {AttribID::Domain, Token::String, "cmplx", "@ML.MissDomainEn"},
        {AttribID::Type, Token::Integer, nullptr, "@ML.MissModelTypeEn"},
        {AttribID::Type, Token::LabelValue, "nl", "@ML.WrongModelType"},
        {AttribID::Method, Token::String, "x", "@ML.WrongMethodType"},
        {AttribID::Eps, Token::LabelValue, "small", "@ML.WrongEpsType"},
        {AttribID::Name, Token::LabelValue, "m", "@ML.WrongModelNameType"},
    };
    for (const Case& c : cases)
    {
        InfoRig rig;
        rig.modelLine(sc::Group::Model, 7);
        rig.attrib(AttribID::Out, Token::True, nullptr);
        rig.attrib(c.id, c.kind, c.text, 0.0, 17);
        EXPECT_FALSE(rig.run()) << c.key;
        EXPECT_EQ(rig.log.entries, (Entries{{tr(c.key), 7, 17, sc::ILog::Error}}));
        EXPECT_EQ(rig.loader.getNumberOfErrors(), 1u);

        // Without a log the run still fails.
        InfoRig silent(false);
        silent.modelLine(sc::Group::Model, 7);
        silent.attrib(AttribID::Out, Token::True, nullptr);
        silent.attrib(c.id, c.kind, c.text, 0.0, 17);
        EXPECT_FALSE(silent.run()) << c.key;
    }
}

} // namespace

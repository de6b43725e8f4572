#include "solver/frontend/ModelLoader.h"

#include "LineEditor.h"
#include "LoaderRig.h"
#include "support/RecordingLog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using sc::AttribID;
using sc::Location;
using sc::ModelLevel;
using sc::UserLabel;
using testsupport::RecordingLog;
using Entry = RecordingLog::Entry;
using Entries = std::vector<Entry>;

using sc::test::LineEditor;
using sc::test::tr;
using sc::test::translateKey;

// A range field keeps this value when the pass never set it: a group kind that never appears, a
// level with no submodel, or a length left open because the text ends first, as the main model's
// length does here.
constexpr unsigned NotSet = td::Range<unsigned>::notSet;

// Each test builds its own Rig, whose LoaderRig base resets the shared tokenizer's complex flag,
// so a complex domain set by one test does not leak into the next.
struct Rig : sc::test::LoaderRig
{
    using LoaderRig::LoaderRig;

    // Header (two lines), then pass 1 over the body.
    unsigned load(const std::string& body)
    {
        const td::String source("Header:\nend\n" + body);
        return loader.loadHeaders<true>(line, sc::s_tokenizer, source, header);
    }

    // Pass 1 alone over a text, numbering its lines from 1 (as the editor load does).
    void declare(const std::string& body)
    {
        const td::String source(body);
        tq::LineLoader lineLoader(0, tq::LineLoader::Source::String);
        lineLoader.setSource(&source);
        EXPECT_TRUE(loader.loadVarsAndParams(lineLoader, line));
    }

    // Gives -1 when the map lacks the name, so tests can assert that a word was not declared.
    int index(ModelLevel level, UserLabel label, const char* name)
    {
        const auto& map = loader.symbolMap(level, label);
        const auto it = map.find(std::string_view(name));
        return it == map.end() ? -1 : static_cast<int>(it->second);
    }
    // Counting the whole map catches extra entries that single lookups would miss, such as a
    // duplicate or a group word declared by mistake.
    std::size_t count(ModelLevel level, UserLabel label) { return loader.symbolMap(level, label).size(); }
};

// The attribute id a model attribute element carries.
AttribID idOf(const td::Variant& v)
{
    return static_cast<AttribID>(v.getAttribID());
}

// Level 0 is the main model and level 1 the submodel; the pair is the first line and the length.
std::pair<unsigned, unsigned> range(const sc::ModelLoader::LineRanges& r, int level)
{
    return {r[level].location, r[level].length};
}

// ---- the worked example -------------------------------------------------------------------------

TEST(ModelLoaderDeclarations, WorkedExampleWithWholeTextLines)
{
    Rig rig;
    const std::string body = "Model [type=NL, domain=real]:\n"
                             "Vars:\n"
                             "x = 1\n"
                             "Params:\n"
                             "p = 2\n"
                             "NLEs:\n"
                             "x - p = 0\n"
                             "end\n";
    EXPECT_EQ(rig.load(body), 12u);
    // The loader records the two header lines as the offset between text lines and body lines.
    EXPECT_EQ(rig.loader.getLineOffset(), 2u);
    EXPECT_EQ(range(rig.models, 0), std::make_pair(3u, NotSet));
    EXPECT_EQ(range(rig.vars, 0), std::make_pair(4u, 2u));
    EXPECT_EQ(range(rig.params, 0), std::make_pair(6u, 2u));
    // Groups that never appear, and every group at level 1 when there is no submodel, keep both
    // fields NotSet.
    for (const auto* r : {&rig.distribs, &rig.stats})
        EXPECT_EQ(range(*r, 0), std::make_pair(NotSet, NotSet));
    for (const auto* r : {&rig.vars, &rig.params, &rig.distribs, &rig.stats, &rig.models})
        EXPECT_EQ(range(*r, 1), std::make_pair(NotSet, NotSet));

    // Attributes keep the order they were written in, each tagged with its id; type and domain
    // values stay strings.
    const auto& a = rig.attribs[0];
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(idOf(a[0]), AttribID::Type);
    EXPECT_STREQ(a[0].strVal().c_str(), "NL");
    EXPECT_EQ(idOf(a[1]), AttribID::Domain);
    EXPECT_STREQ(a[1].strVal().c_str(), "real");
    EXPECT_FALSE(rig.loader.isTimeDomain());
    EXPECT_FALSE(rig.loader.isComplex());

    EXPECT_EQ(rig.index(ModelLevel::MainModel, UserLabel::Var, "x"), 0);
    EXPECT_EQ(rig.index(ModelLevel::MainModel, UserLabel::Param, "p"), 0);
    EXPECT_EQ(rig.count(ModelLevel::MainModel, UserLabel::Var), 1u);
    EXPECT_EQ(rig.count(ModelLevel::MainModel, UserLabel::Param), 1u);
    // An NL model gets no dT or t parameter, so both indices stay -1.
    EXPECT_EQ(rig.deltaT[0], -1);
    EXPECT_EQ(rig.t[0], -1);
    EXPECT_TRUE(rig.log.entries.empty());
    EXPECT_EQ(rig.loader.getNumberOfErrors(), 0u);
}

TEST(ModelLoaderDeclarations, ModelWithSubModelRangesAndNames)
{
    Rig rig;
    rig.declare("Model [type=DAE, domain=real, eps=1e-8]:\n" // 1
                "Vars:\n"                                    // 2
                "x = 1; y = 2 // two on a line\n"            // 3
                "z = 3 w\n"                                  // 4: w is no declaration
                "Params:\n"                                  // 5
                "p = 1 [out=true]\n"                         // 6
                "\n"                                         // 7
                "q\n"                                        // 8
                "Distribs:\n"                                // 9
                "d1\n"                                       // 10
                "Stats:\n"                                   // 11
                "s1\n"                                       // 12
                "SubModel [type=NL, copyPars=2.9, name=\"sub\", conj=false]:\n" // 13
                "Vars:\n"                                    // 14
                "u\n"                                        // 15
                "Params:\n"                                  // 16
                "k; x\n"                                     // 17: a submodel parameter may share a main variable's name
                "Distribs:\n"                                // 18
                "sd\n"                                       // 19
                "Stats:\n"                                   // 20
                "ss\n"                                       // 21
                "NLEs:\n"                                    // 22
                "u = k\n"                                    // 23
                "end\n"                                      // 24
                "ODEs:\n"                                    // 25
                "x' = p\n"                                   // 26
                "end\n");                                    // 27
    EXPECT_EQ(range(rig.models, 0), std::make_pair(1u, NotSet));
    EXPECT_EQ(range(rig.vars, 0), std::make_pair(2u, 3u));
    EXPECT_EQ(range(rig.params, 0), std::make_pair(5u, 4u));
    EXPECT_EQ(range(rig.distribs, 0), std::make_pair(9u, 2u));
    EXPECT_EQ(range(rig.stats, 0), std::make_pair(11u, 2u));
    EXPECT_EQ(range(rig.models, 1), std::make_pair(13u, 11u));
    EXPECT_EQ(range(rig.vars, 1), std::make_pair(14u, 2u));
    EXPECT_EQ(range(rig.params, 1), std::make_pair(16u, 2u));
    EXPECT_EQ(range(rig.distribs, 1), std::make_pair(18u, 2u));
    EXPECT_EQ(range(rig.stats, 1), std::make_pair(20u, 2u));

    EXPECT_EQ(rig.index(ModelLevel::MainModel, UserLabel::Var, "x"), 0);
    EXPECT_EQ(rig.index(ModelLevel::MainModel, UserLabel::Var, "y"), 1);
    EXPECT_EQ(rig.index(ModelLevel::MainModel, UserLabel::Var, "z"), 2);
    EXPECT_EQ(rig.index(ModelLevel::MainModel, UserLabel::Var, "w"), -1);
    EXPECT_EQ(rig.index(ModelLevel::MainModel, UserLabel::Param, "p"), 0);
    EXPECT_EQ(rig.index(ModelLevel::MainModel, UserLabel::Param, "q"), 1);
    // A time-domain model gets dT and t after its own parameters.
    EXPECT_EQ(rig.index(ModelLevel::MainModel, UserLabel::Param, "dT"), 2);
    EXPECT_EQ(rig.index(ModelLevel::MainModel, UserLabel::Param, "t"), 3);
    // deltaT and t hold the indices that dT and t got, 2 and 3; the NL submodel gets neither, so
    // level 1 stays -1.
    EXPECT_EQ(rig.deltaT[0], 2);
    EXPECT_EQ(rig.t[0], 3);
    EXPECT_EQ(rig.deltaT[1], -1);
    EXPECT_EQ(rig.t[1], -1);
    EXPECT_EQ(rig.index(ModelLevel::MainModel, UserLabel::Distrib, "d1"), 0);
    EXPECT_EQ(rig.index(ModelLevel::MainModel, UserLabel::Stat, "s1"), 0);
    EXPECT_EQ(rig.index(ModelLevel::SubModel, UserLabel::Var, "u"), 0);
    EXPECT_EQ(rig.index(ModelLevel::SubModel, UserLabel::Param, "k"), 0);
    // A submodel parameter named x does not clash with the main variable x: no error is logged,
    // and it takes index 1 in its own map.
    EXPECT_EQ(rig.index(ModelLevel::SubModel, UserLabel::Param, "x"), 1);
    EXPECT_EQ(rig.index(ModelLevel::SubModel, UserLabel::Distrib, "sd"), 0);
    EXPECT_EQ(rig.index(ModelLevel::SubModel, UserLabel::Stat, "ss"), 0);

    EXPECT_TRUE(rig.loader.isTimeDomain());
    // getCopyPars returns 2 for copyPars 2.9 on the submodel, while the attribute keeps the real
    // 2.9.
    EXPECT_EQ(rig.loader.getCopyPars(), 2);
    const auto& main = rig.attribs[0];
    ASSERT_EQ(main.size(), 3u);
    EXPECT_EQ(idOf(main[2]), AttribID::Eps);
    // eps is stored as a real number, not as text.
    ASSERT_EQ(main[2].getType(), td::real8);
    EXPECT_EQ(main[2].r8Val(), 1e-8);
    const auto& sub = rig.attribs[1];
    ASSERT_EQ(sub.size(), 4u);
    EXPECT_EQ(idOf(sub[1]), AttribID::CopyPars);
    EXPECT_EQ(sub[1].r8Val(), 2.9);
    EXPECT_EQ(idOf(sub[2]), AttribID::Name);
    EXPECT_STREQ(sub[2].strVal().c_str(), "sub");
    EXPECT_EQ(idOf(sub[3]), AttribID::Conj);
    ASSERT_EQ(sub[3].getType(), td::boolean);
    EXPECT_FALSE(sub[3].boolVal());
    EXPECT_TRUE(rig.log.entries.empty());

    // Places of lines.
    const std::pair<unsigned, Location> places[] = {
        {0, Location::BeforeModel},       {1, Location::ModelLine},         {2, Location::MainBeforeDecl},
        {3, Location::MainVars},          {6, Location::MainParams},        {10, Location::MainBeforeDecl},
        {12, Location::MainBeforeDecl},   {15, Location::SubModelVars},     {17, Location::SubModelParams},
        {19, Location::SubModelDistribs}, {21, Location::SubModelStats},    {22, Location::SubModelElsewhere},
        {24, Location::MainElsewhere},    {26, Location::MainElsewhere},
    };
    for (const auto& [line, place] : places)
        EXPECT_EQ(rig.loader.getLocation(line), place) << line;
}

TEST(ModelLoaderDeclarations, TimeParametersKeepDeclaredIndices)
{
    Rig rig;
    // t is declared by the user and keeps its index 1, b takes 2, and only dT is added, at 3.
    rig.declare("Model [type=ODE]:\nVars:\nx\nParams:\na\nt\nb\nODEs:\nx' = a\nend\n");
    EXPECT_EQ(rig.index(ModelLevel::MainModel, UserLabel::Param, "t"), 1);
    EXPECT_EQ(rig.index(ModelLevel::MainModel, UserLabel::Param, "dT"), 3);
    EXPECT_EQ(rig.t[0], 1);
    EXPECT_EQ(rig.deltaT[0], 3);

    // A model that ends with no statement group gets them as well; an NL model does not.
    Rig open;
    // A DAE model whose text ends after Vars: still gets dT at 0 and t at 1, since it has no
    // parameters of its own.
    open.declare("Model [type=DAE]:\nVars:\nx\n");
    EXPECT_EQ(open.deltaT[0], 0);
    EXPECT_EQ(open.t[0], 1);
    Rig nl;
    // In an NL model a parameter named t is ordinary: it is counted once, and the t index stays
    // -1.
    nl.declare("Model [type=NL]:\nVars:\nx\nParams:\nt\nNLEs:\nx=t\nend\n");
    EXPECT_EQ(nl.t[0], -1);
    EXPECT_EQ(nl.count(ModelLevel::MainModel, UserLabel::Param), 1u);
}

TEST(ModelLoaderDeclarations, DomainCopyParsAndNamesBeforeTheModel)
{
    Rig rig;
    // A name before the Model line is not declared. The main model asks for a complex domain and
    // copyPars 3, and the submodel asks for copyPars -1.7.
    rig.declare("early\nModel [domain=cmplx, copyPars=3]:\nVars:\nx\n"
                "SubModel [domain=cmplx, copyPars=-1.7]:\nVars:\nv\nend\n");
    EXPECT_TRUE(rig.loader.isComplex());
    // The main model's complex domain also switches the shared tokenizer into complex mode.
    EXPECT_TRUE(sc::s_tokenizer.isComplex());
    // getCopyPars returns the submodel's value cut toward zero, so -1.7 gives -1, not the main
    // model's 3.
    EXPECT_EQ(rig.loader.getCopyPars(), -1);
    EXPECT_EQ(rig.count(ModelLevel::MainModel, UserLabel::Var), 1u);
    EXPECT_EQ(rig.index(ModelLevel::MainModel, UserLabel::Var, "early"), -1);
    ASSERT_EQ(rig.attribs[0].size(), 2u);
    // The main model's copyPars stays in its attributes as the real 3.0.
    EXPECT_EQ(rig.attribs[0][1].r8Val(), 3.0);

    // The submodel's domain does not make the model complex; a huge copyPars is clamped.
    Rig sub;
    sub.declare("Model [domain=real]:\nVars:\nx\nSubModel [domain=cmplx, copyPars=1e30]:\nVars:\nv\nend\n");
    EXPECT_FALSE(sub.loader.isComplex());
    EXPECT_FALSE(sc::s_tokenizer.isComplex());
    // 1e30 does not fit in an int and comes back as INT32_MAX.
    EXPECT_EQ(sub.loader.getCopyPars(), INT32_MAX);
    EXPECT_EQ(sub.index(ModelLevel::SubModel, UserLabel::Var, "v"), 0);
}

TEST(ModelLoaderDeclarations, SubModelAfterDistribsOrStatsDeclaresAtLevelOne)
{
    for (const char* group : {"Distribs", "Stats", "Params"})
    {
        Rig rig;
        // Whichever declaration group comes before SubModel, the submodel's declarations go to
        // level 1.
        rig.declare(std::string("Model:\nVars:\nx\n") + group + ":\nd\nSubModel [copyPars=1]:\nVars:\nv\nParams:\nk\nend\n");
        EXPECT_EQ(rig.index(ModelLevel::SubModel, UserLabel::Var, "v"), 0) << group;
        EXPECT_EQ(rig.index(ModelLevel::SubModel, UserLabel::Param, "k"), 0) << group;
        EXPECT_EQ(rig.loader.getCopyPars(), 1) << group;
        EXPECT_EQ(rig.models[1].length, 5u) << group;
        EXPECT_TRUE(rig.log.entries.empty()) << group;
    }
}

TEST(ModelLoaderDeclarations, AttributeIdsTravelWithEveryCopyOfTheElements)
{
    Rig rig;
    rig.declare("Model [type=NL, domain=real, eps=1e-6, name=\"m\"]:\nVars:\nx\n");
    const cnt::PushBackVector<td::Variant>& a = rig.attribs[0];
    ASSERT_EQ(a.size(), 4u);
    const AttribID ids[] = {AttribID::Type, AttribID::Domain, AttribID::Eps, AttribID::Name};

    // A copy of the vector, a grown copy, single copies and assignments over other elements.
    cnt::PushBackVector<td::Variant> copy(a);
    cnt::PushBackVector<td::Variant> grown;
    for (const td::Variant& v : a)
        grown.push_back(v);
    for (std::size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(idOf(copy[i]), ids[i]) << i;
        EXPECT_EQ(idOf(grown[i]), ids[i]) << i;
        const td::Variant single(a[i]);
        EXPECT_EQ(idOf(single), ids[i]) << i;
        // Starting from a string value checks that assignment replaces the id as well as the
        // value.
        td::Variant assigned(std::string("other").c_str());
        assigned = a[i];
        EXPECT_EQ(idOf(assigned), ids[i]) << i;
        td::Variant moved(std::move(assigned));
        EXPECT_EQ(idOf(moved), ids[i]) << i;
    }
    EXPECT_STREQ(copy[3].strVal().c_str(), "m");
}

TEST(ModelLoaderDeclarations, AttributeWithoutValueKeepsItsIdWhenTheVectorGrows)
{
    Rig rig;
    rig.declare("Model [type=NL, domain, eps]:\nVars:\nx\n");
    const auto& a = rig.attribs[0];
    // Of the three attributes written, two come back: type with its value, and domain, which has
    // no value.
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(idOf(a[0]), AttribID::Type);
    EXPECT_STREQ(a[0].strVal().c_str(), "NL");
    EXPECT_EQ(idOf(a[1]), AttribID::Domain);
    // An attribute without a value is stored as the integer 0, with its id kept.
    ASSERT_EQ(a[1].getType(), td::int4);
    EXPECT_EQ(a[1].i4Val(), 0);

    Rig none;
    // With no '=' between them, type and NL give a single Type entry holding 0; NL is not taken as
    // its value.
    none.declare("Model [type NL]:\nVars:\nx\n");
    ASSERT_EQ(none.attribs[0].size(), 1u);
    EXPECT_EQ(idOf(none.attribs[0][0]), AttribID::Type);
    EXPECT_EQ(none.attribs[0][0].i4Val(), 0);
}

TEST(ModelLoaderDeclarations, VariableAfterParameterOfTheSameNameIsAccepted)
{
    Rig rig;
    // A parameter followed by a variable of the same name is accepted with no log entry; the
    // reverse order reports ParDDInVars in the cases below.
    rig.declare("Model:\nParams:\na\nVars:\na\nb\nNLEs:\n");
    EXPECT_EQ(rig.index(ModelLevel::MainModel, UserLabel::Param, "a"), 0);
    EXPECT_EQ(rig.index(ModelLevel::MainModel, UserLabel::Var, "a"), 0);
    EXPECT_EQ(rig.index(ModelLevel::MainModel, UserLabel::Var, "b"), 1);
    EXPECT_TRUE(rig.log.entries.empty());
}

// ---- errors -------------------------------------------------------------------------------------

TEST(ModelLoaderDeclarations, DuplicateKeepsTheFirstIndexAndGoesToItsSet)
{
    Rig rig;
    rig.load("Model:\nVars:\nx\ny; x = 2\nz\nNLEs:\n");
    EXPECT_EQ(rig.log.entries, (Entries{{tr("@ML.VarDDVars") + " (x)", 6, 4, sc::ILog::Error}}));
    EXPECT_EQ(rig.index(ModelLevel::MainModel, UserLabel::Var, "x"), 0);
    EXPECT_EQ(rig.index(ModelLevel::MainModel, UserLabel::Var, "y"), 1);
    // The duplicate takes no index, so z follows y at 2 with no gap.
    EXPECT_EQ(rig.index(ModelLevel::MainModel, UserLabel::Var, "z"), 2);
    const sc::Naming::DuplicateSet* sets = rig.naming.getDuplicatedVarsAndParams();
    EXPECT_EQ(sets[0].size(), 1u);
    EXPECT_EQ(sets[0].count(std::string_view("x")), 1u);
    EXPECT_EQ(rig.loader.getNumberOfErrors(), 1u);
}

TEST(ModelLoaderDeclarations, EveryKeyOfThePassAtItsPlace)
{
    struct Case
    {
        const char* body; // after a two-line header
        std::string text;
        unsigned line;
        unsigned column;
        unsigned duplicateSet; // 9: none
    };
    const std::string sub = "Model:\nVars:\nx\nParams:\np\nSubModel:\n";
    const Case cases[] = {
        {"Model:\nVars:\nx\nx\n", tr("@ML.VarDDVars") + " (x)", 6, 1, 0},
        {"Model:\nParams:\np\n  p\n", tr("@ML.ParDDInPars") + " (p)", 6, 3, 1},
        {"Model:\nVars:\nx\nParams:\nx\n", tr("@ML.ParDDInVars") + " (x)", 7, 1, 1},
        {"Model:\nParams:\np\nDistribs:\np\n", tr("@ML.DistDDInPars") + " (p)", 7, 1, 1},
        {"Model:\nVars:\nx\nStats:\nx\n", tr("@ML.DistDDInVars") + " (x)", 7, 1, 1},
        {"Model:\nVars:\nx\nDistribs:\nd\nStats:\nd\n", tr("@ML.DistDDInDists") + " (d)", 9, 1, 1},
        {"Model:\nVars:\nx\nStats:\nst\nDistribs:\nst\n", tr("@ML.DistDDInDists") + " (st)", 9, 1, 1},
        {"Model:\nVars:\nx\nSubModel:\nVars:\nv;v\n", tr("@ML.SubVarDDSubVars") + " (v)", 8, 3, 2},
        {"Model:\nVars:\nx\nSubModel:\nVars:\nv\nParams:\nv\n", tr("@ML.SubParDDSubVars") + " (v)", 10, 1, 3},
        {"Model:\nVars:\nx\nSubModel:\nParams:\nk\nk\n", tr("@ML.SubParDDSubPars") + " (k)", 9, 1, 3},
        {"Model:\nVars:\nx\nParams:\np\nSubModel:\nParams:\np\n", tr("@ML.SubParDDInPars") + " (p)", 10, 1, 3},
        {"Model:\nVars:\nx\nSubModel:\nVars:\nv\nDistribs:\nv\n", tr("@ML.DistDDInVars") + " (v)", 10, 1, 1},
        {"Model:\nVars:\nx\nSubModel:\nParams:\nk\nStats:\nk\n", tr("@ML.DistDDInPars") + " (k)", 10, 1, 1},
        {"Model:\nVars:\nx\nSubModel:\nDistribs:\nd\nStats:\nd\n", tr("@ML.DistDDInDists") + " (d)", 10, 1, 1},
        {"Model:\nVars:\nx $ y\n", tr("@ML.UnexpectedToken"), 5, 3, 9},
        {"Model:\nVars:\nModel:\n", tr("@ML.WrongModelPos"), 5, 1, 9},
        {"Model:\nSubModel:\n", tr("@ML.WrongSubModelPos"), 4, 1, 9},
        {"SubModel:\n", tr("@ML.WrongSubModelPos"), 3, 1, 9},
        {"Model:\nVars:\nx\nSubModel:\nVars:\nSubModel:\n", tr("@ML.WrongSubModelPos"), 8, 1, 9},
        {"Model:\nVars: Params:\n", tr("@ML.WrongGroupPos"), 4, 7, 9},
        {"Model [type=NL] Vars:\n", tr("@ML.WrongGroupPos"), 3, 17, 9},
    };
    for (const Case& c : cases)
    {
        Rig rig;
        rig.load(c.body);
        // Every case must produce exactly one error, logged first and counted once.
        ASSERT_FALSE(rig.log.entries.empty()) << c.body;
        EXPECT_EQ(rig.log.entries[0], (Entry{c.text, c.line, c.column, sc::ILog::Error})) << c.body;
        EXPECT_EQ(rig.log.entries.size(), 1u) << c.body;
        EXPECT_EQ(rig.loader.getNumberOfErrors(), 1u) << c.body;
        // The cases put main variables in set 0, submodel variables in 2, submodel parameters in
        // 3, and the other duplicates, including submodel distributions and statistics, in 1. A
        // value of 9 marks an error that is not a duplicate and skips the check.
        if (c.duplicateSet < 4)
        {
            const sc::Naming::DuplicateSet* sets = rig.naming.getDuplicatedVarsAndParams();
            EXPECT_EQ(sets[c.duplicateSet].size(), 1u) << c.body;
        }

        // Without a log the same errors are counted.
        Rig silent(false);
        silent.load(c.body);
        EXPECT_EQ(silent.loader.getNumberOfErrors(), 1u) << c.body;
    }
}

// A name followed by ':' stands where a group name stands: a group word the vocabulary does not
// know. It declares nothing and ends the declarations as a statement group does, so the lines
// after it are not declared again (the statement pass reports the word).
TEST(ModelLoaderDeclarations, UnknownGroupWordDeclaresNothingAndEndsTheDeclarations)
{
    Rig rig;
    rig.load("Model:\nVars:\nx\nParams:\np\nNLE:\nx = p\nParams:\nq\n");
    EXPECT_TRUE(rig.log.entries.empty());
    EXPECT_EQ(rig.loader.getNumberOfErrors(), 0u);
    EXPECT_EQ(rig.count(ModelLevel::MainModel, UserLabel::Var), 1u);
    EXPECT_EQ(rig.count(ModelLevel::MainModel, UserLabel::Param), 1u);
    EXPECT_EQ(rig.index(ModelLevel::MainModel, UserLabel::Param, "NLE"), -1);
    EXPECT_EQ(range(rig.params, 0), (std::pair<unsigned, unsigned>{6, 2}));

    // In the submodel the pass reads on: a later declaration group still declares.
    Rig sub;
    sub.load("Model:\nVars:\nx\nSubModel:\nVars:\nz\nNLE :\nz = 1\nParams:\nk\nend\n");
    EXPECT_TRUE(sub.log.entries.empty());
    EXPECT_EQ(sub.count(ModelLevel::SubModel, UserLabel::Var), 1u);
    EXPECT_EQ(sub.index(ModelLevel::SubModel, UserLabel::Param, "k"), 0);
    EXPECT_EQ(range(sub.vars, 1), (std::pair<unsigned, unsigned>{7, 2}));

    // A name with a value, an attribute or nothing after it is still declared.
    Rig names;
    // A value, an attribute or a ';' separator after a name does not stop it from being declared,
    // so all five names come back.
    names.load("Model:\nVars:\na = 1 [out=true]\nb [out=true]\nc\nd;f\n");
    EXPECT_EQ(names.count(ModelLevel::MainModel, UserLabel::Var), 5u);
    for (const char* n : {"a", "b", "c", "d", "f"})
        EXPECT_GE(names.index(ModelLevel::MainModel, UserLabel::Var, n), 0) << n;
}

TEST(ModelLoaderDeclarations, PassGoesOnAfterAnErrorTokenAndMoreThan32ErrorsAreCounted)
{
    Rig rig;
    std::string body = "Model:\nVars:\n";
    for (int i = 0; i < 40; ++i)
        body += "x\n";
    // Forty x lines: the first declares x and the other 39 are duplicates; the unexpected $ after
    // y makes 40 errors.
    body += "y $\nz\n";
    rig.load(body);
    // The log keeps the first 32 entries, the error limit LoaderRig sets, while the loader counts
    // all 40.
    EXPECT_EQ(rig.log.getNoOfErrors(), 32u);
    EXPECT_EQ(rig.loader.getNumberOfErrors(), 40u);
    // The bad token does not stop the pass: y still gets index 1, and z on the next line gets
    // index 2.
    EXPECT_EQ(rig.index(ModelLevel::MainModel, UserLabel::Var, "y"), 1);
    EXPECT_EQ(rig.index(ModelLevel::MainModel, UserLabel::Var, "z"), 2);
}

TEST(ModelLoaderDeclarations, EditorsLastLineIsDeclaredLikeAnyOther)
{
    Rig rig;
    // The editor hands over its last line p together with next position 0, and the pass must still
    // declare it.
    LineEditor editor({"Model:", "Vars:", "x", "Params:", "p"});
    tq::LineLoader lineLoader(0, tq::LineLoader::Source::TextEdit);
    lineLoader.setSource(&editor);
    EXPECT_TRUE(rig.loader.loadVarsAndParams(lineLoader, rig.line));
    EXPECT_EQ(rig.index(ModelLevel::MainModel, UserLabel::Var, "x"), 0);
    EXPECT_EQ(rig.index(ModelLevel::MainModel, UserLabel::Param, "p"), 0);
    EXPECT_EQ(range(rig.params, 0), std::make_pair(4u, NotSet));

    // A duplicate on the last line is found like one elsewhere.
    Rig dup;
    LineEditor twice({"Model:", "Vars:", "x", "x"});
    tq::LineLoader again(0, tq::LineLoader::Source::TextEdit);
    again.setSource(&twice);
    // The second x arrives together with the end of the text and still counts as a duplicate.
    dup.loader.loadVarsAndParams(again, dup.line);
    EXPECT_EQ(dup.loader.getNumberOfErrors(), 1u);
}

} // namespace

// The solver's reading of the model line ("eps", "maxIter", "reInit", "alwaysOn", "initMain",
// "simplify", "pivot") and the compile record it links, on model texts loaded by the front end.
#include "solver/solvers/Solver.h"

#include "solver/compiler/RPNDerivParser.h"
#include "solver/frontend/DefaultVocabulary.h"
#include "solver/frontend/Naming.h"
#include "solver/frontend/TokenizedModel.h"
#include "solver/program/SolverData.h"

#include <gtest/gtest.h>

#include <complex>
#include <string>

namespace
{
using sc::ModelLevel;

// One loaded model text.
struct Loaded
{
    // The model below takes references to this vector and to the naming member, so both must be
    // declared before it: members are built in declaration order.
    cnt::SafeFullVector<td::Variant> header;
    sc::Naming naming;
    sc::TokenizedModel model{nullptr, header, nullptr, naming, 0};
    bool ok = false;

    // The attribute texts are pasted straight after "domain=real" and "type=NL", so each must
    // begin with a comma. For example, ", eps=1e-9" gives "Model [type=NL, domain=real,
    // eps=1e-9]:".
    Loaded(const std::string& mainAttribs, const std::string& subModel = std::string())
    {
        // Runs before every load, so each test can build a Loaded without setting up the
        // vocabulary first.
        sc::test::prepareDefaultVocabulary();
        std::string text = "Header:\nend\nModel [type=NL, domain=real" + mainAttribs + "]:\nVars:\nx\nParams:\nc\n";
        // Puts the sub-model between the main model's parameters and its equations. The sub-model
        // has its own variable and equation, so its attribute line can be told apart from the main
        // one.
        if (!subModel.empty())
            text += "SubModel [type=NL" + subModel + "]:\nVars:\nv\nNLEs:\nv = 1\nend\n";
        text += "NLEs:\nx = c\nend\n";
        // Keeps whether the front end accepted the text; every test asserts this before handing
        // the model to a solver.
        ok = model.loadFromString(td::String(text));
    }
};

template <typename T>
class SolverModelAttribsTest : public ::testing::Test
{
};

using Scalars = ::testing::Types<double, std::complex<double>>;
// Runs each typed test twice, once with double and once with std::complex<double>.
TYPED_TEST_SUITE(SolverModelAttribsTest, Scalars);

TYPED_TEST(SolverModelAttribsTest, EpsAndMaxIter)
{
    struct Case
    {
        const char* attribs;
        double eps;
        unsigned maxIter;
    };
    // The defaults are eps 1e-6 and maxIter 100. A zero or infinite eps keeps the default. maxIter
    // is truncated (2.9 gives 2), held at 65535 at the top and at 1 below zero. Zero keeps the
    // default 100. The word true reads as 1, and false reads as 0, which keeps the default.
    const Case cases[] = {
        {"", 1e-6, 100},
        {", eps=1e-9, maxIter=40", 1e-9, 40},
        {", eps=0", 1e-6, 100},
        // Infinity would call every solve converged.
        {", eps=1e999", 1e-6, 100},
        {", maxIter=0", 1e-6, 100},
        {", maxIter=2.9", 1e-6, 2},
        {", maxIter=70000", 1e-6, 65535},
        {", maxIter=65536", 1e-6, 65535},
        {", maxIter=-3", 1e-6, 1},
        // The front end accepts only numbers for "eps".
        {", maxIter=true", 1e-6, 1},
        {", maxIter=false", 1e-6, 100},
    };
    for (const Case& c : cases)
    {
        Loaded load(c.attribs);
        ASSERT_TRUE(load.ok) << c.attribs;
        sl::Solver<TypeParam> s(nullptr);
        // Reads only the main model's line, because the level is MainModel.
        s.readCommonModelAttribs(&load.model, ModelLevel::MainModel);
        EXPECT_DOUBLE_EQ(s.getEps(), c.eps) << c.attribs;
        EXPECT_EQ(s.getMaxIterations(), c.maxIter) << c.attribs;
        // At the main-model level the sub-model kind stays 0 whatever the line holds.
        EXPECT_EQ(s.getAttribs().subModelKind, 0);
    }
}

TYPED_TEST(SolverModelAttribsTest, ReInitAndAlwaysOn)
{
    struct Case
    {
        const char* attribs;
        bool reInit;
    };
    // Any nonzero number turns reInit on, 0.5 included; 0 and false leave it off.
    const Case cases[] = {{"", false}, {", reInit=1", true}, {", reInit=0", false}, {", reInit=true", true},
                          {", reInit=false", false}, {", reInit=0.5", true}};
    for (const Case& c : cases)
    {
        Loaded load(c.attribs);
        ASSERT_TRUE(load.ok) << c.attribs;
        sl::Solver<TypeParam> s(nullptr);
        // reInit is checked through loadModelAttribs, not through readCommonModelAttribs.
        s.loadModelAttribs(&load.model, ModelLevel::MainModel);
        EXPECT_EQ(s.isReInit(), c.reInit) << c.attribs;
    }

    // The main line is left empty, so alwaysOn and initMain appear only on the sub-model's line.
    Loaded sub("", ", alwaysOn=true, initMain=false");
    ASSERT_TRUE(sub.ok);
    sl::Solver<TypeParam> child(nullptr);
    // At the SubModel level the sub-model's line is read: alwaysOn=true gives 1, and
    // initMain=false gives kind 2.
    child.readCommonModelAttribs(&sub.model, ModelLevel::SubModel);
    EXPECT_EQ(child.getAttribs().alwaysOn, 1);
    EXPECT_EQ(child.getAttribs().subModelKind, 2);

    Loaded plain("", ", alwaysOn=0");
    ASSERT_TRUE(plain.ok);
    sl::Solver<TypeParam> other(nullptr);
    // With alwaysOn=0 and no initMain, the kind is 1 rather than 2.
    other.readCommonModelAttribs(&plain.model, ModelLevel::SubModel);
    EXPECT_EQ(other.getAttribs().alwaysOn, 0);
    EXPECT_EQ(other.getAttribs().subModelKind, 1);
    // The sub-model's attributes are read from its own line, not the main model's.
    sl::Solver<TypeParam> main(nullptr);
    // The same loaded text is read at the main level, where the main line carries neither
    // attribute.
    main.readCommonModelAttribs(&sub.model, ModelLevel::MainModel);
    EXPECT_EQ(main.getAttribs().alwaysOn, 0);
    EXPECT_EQ(main.getAttribs().subModelKind, 0);
}

TYPED_TEST(SolverModelAttribsTest, InitSolverDataLinksTheRecord)
{
    using T = TypeParam;
    struct Case
    {
        const char* attribs;
        bool simplify, nonDiag;
    };
    // simplify is on by default. 0, false and 0.0 turn it off; 2 and the quoted text "no" leave it
    // on. Only pivot="Full" turns on non-diagonal pivoting; "Diagonal" and the number 3 do not.
    const Case cases[] = {{"", true, false},
                          {", simplify=0, pivot=\"Diagonal\"", false, false},
                          {", simplify=false, pivot=\"Full\"", false, true},
                          {", simplify=2, pivot=3", true, false},
                          {", simplify=\"no\"", true, false},
                          {", simplify=0.0", false, false}};
    for (const Case& c : cases)
    {
        Loaded load(c.attribs);
        ASSERT_TRUE(load.ok) << c.attribs;
        sl::Solver<T> s(nullptr);
        // The compiler is given the solver's own string pool and initial values, so both work on
        // the same tables.
        sl::RPNDerivParser<T> compiler(&s.getStringPool(), &s.getInitialValues());
        sl::SolverData<T> data;
        // Fills the record with the model's flags and with pointers into the solver; the checks
        // below compare addresses, not copies.
        s.initSolverData(data, compiler, &load.model, ModelLevel::MainModel);
        EXPECT_EQ(data.simplify != 0, c.simplify) << c.attribs;
        EXPECT_EQ(data.nonDiagPivoting != 0, c.nonDiag) << c.attribs;
        EXPECT_EQ(data.pSolver, &s);
        EXPECT_EQ(data.pFx, &s.getFx());
        // Group slot 5 stays null while slot 6 points to the Repeat group, so the slot numbers are
        // fixed.
        EXPECT_EQ(data.pGroups[5], nullptr);
        EXPECT_EQ(data.pGroups[6], &s.getGroup(sl::SupplementaryGroup::Repeat));
        EXPECT_EQ(data.pXMLGroups[1], &s.getGroup(sl::SupplementaryGroup::PostProc));
        EXPECT_EQ(data.pSolutionLimits, &s.getSolutionLimits());
        EXPECT_EQ(data.pModelDesc, &s.getModelName());
        EXPECT_EQ(data.pStringPool, &s.getStringPool());
        EXPECT_EQ(data.pInitialValues, &s.getInitialValues());
        // The model declares no time parameter, so the index stays at -1.
        EXPECT_EQ(data.indexOfTParam, -1);
    }

    // Without a loaded model (an XML document) simplification is on.
    sl::Solver<T> s(nullptr);
    sl::RPNDerivParser<T> compiler(&s.getStringPool(), &s.getInitialValues());
    sl::SolverData<T> data;
    // Preset to 0 so the check below shows that a null model sets simplify to 1, rather than
    // leaving it unchanged.
    data.simplify = 0;
    s.setLogInfo(true, false, true);
    s.initSolverData(data, compiler, nullptr, ModelLevel::MainModel);
    EXPECT_EQ(data.simplify, 1);
    EXPECT_EQ(data.logFlag1, 1);
    EXPECT_EQ(data.logFlag2, 0);
}
}  // namespace

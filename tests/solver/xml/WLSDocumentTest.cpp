// Least-squares model documents given to the real and the complex WLS solver, as text and as
// files: weights, equality constraints, every message of the body and of the statistics and
// random-generator readers, and solutions compared with the same models written as text.

#include "DocumentSupport.h"

#include "solver/frontend/LoadedText.h"
#include "solver/program/RndGenManager.h"
#include "solver/program/StatsManager.h"
#include "solver/solvers/WLSSolver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>

namespace
{
using namespace doctest;

// Typed fixture: each test runs with double and with std::complex<double>.
template <typename T>
class WLSDocument : public ::testing::Test
{
};
using Builds = ::testing::Types<double, std::complex<double>>;
TYPED_TEST_SUITE(WLSDocument, Builds);

// Wraps a body in a WLS document with no extra model attributes.
template <typename T>
std::string wls(const std::string& body)
{
    return document<T>("WLS", body);
}

// The final line of every failed WLS load, after the specific messages.
const std::string Failed = "(0,Other):Cannot read the data..";

TYPED_TEST(WLSDocument, WeightsAndEqualityConstraints)
{
    using T = TypeParam;
    // x = 1 with weight a and x = 2 with weight b: x = (a + 2b)/(a + b).
    const std::string params = "<Params><Param name=\"sigma\" val=\"-3\"/><Param name=\"zero\" val=\"0\"/>"
                               "<Param name=\"1e-3\" val=\"4\"/></Params>";
    // w is the raw weight attribute of the first equation, or nullptr for none; weight is the
    // value it must act as.
    const struct
    {
        const char* w;
        double weight;
    } cases[] = {
        {nullptr, 1.0}, {"2.5", 2.5}, {" 2.5 ", 2.5}, {"1e-3", 1e-3}, {"sigma", 3.0}, {"x", 1.0}, {"0", 0.0},
    };
    // Surrounding blanks are ignored. "1e-3" is read as a number, not as the parameter named
    // "1e-3" with value 4. sigma = -3 weighs 3, so a symbol counts by magnitude. The variable x
    // acts as weight 1, and weight 0 drops the first equation, giving x = 2.
    for (const auto& c : cases)
    {
        // Builds the attribute text, or nothing for the default-weight case.
        const std::string w = c.w ? std::string(" w=\"") + c.w + "\"" : "";
        Load<T> l = load<T>(Kind::WLS, wls<T>("<Vars conj=\"false\"><Var name=\"x\" val=\"1\"/></Vars>" + params +
                                              "<MeasEqs><Eq fx=\"x = 1\"" + w + "/><Eq fx=\"x = 2\"/></MeasEqs>"));
        ASSERT_TRUE(l.ok) << l.error;
        ASSERT_EQ(l.solver->solve(), sc::Solution::OK) << (c.w ? c.w : "");
        // For example, weight 2.5 gives x = 4.5/3.5 ≈ 1.286, and weight 0 gives x = 2/1 = 2.
        EXPECT_NEAR(re(value(*l.solver, "x")), (c.weight + 2) / (c.weight + 1), 1e-9) << (c.w ? c.w : "");
    }

    // The complex build weighs by the modulus of a symbol's value.
    if constexpr (sl::isComplex<T>)
    {
        // q = 3+4i has modulus 5, so x = (5*1 + 1*2)/(5 + 1) = 7/6.
        Load<T> c = load<T>(Kind::WLS, wls<T>("<Vars conj=\"false\"><Var name=\"x\" val=\"1\"/></Vars><Params>"
                                              "<Param name=\"q\" val=\"3+4i\"/></Params><MeasEqs>"
                                              "<Eq fx=\"x = 1\" w=\"q\"/><Eq fx=\"x = 2\"/></MeasEqs>"));
        ASSERT_TRUE(c.ok) << c.error;
        ASSERT_EQ(c.solver->solve(), sc::Solution::OK);
        EXPECT_NEAR(re(value(*c.solver, "x")), 7.0 / 6, 1e-9);
    }

    // Two unknowns, three measurements and a constraint that the solution keeps.
    Load<T> l = load<T>(Kind::WLS, wls<T>("<Vars conj=\"false\"><Var name=\"a\" val=\"1\"/><Var name=\"b\" val=\"1\"/>"
                                          "</Vars><MeasEqs><Eq fx=\"a = 1\"/><Eq fx=\"b = 1\"/><Eq fx=\"a + b = 3\"/>"
                                          "</MeasEqs><ECs><Eq fx=\"a - 2*b = 0\"/></ECs>"));
    ASSERT_TRUE(l.ok) << l.error;
    // The counts belong to WLSSolver, so the pointer is cast down; a failed cast stops the test.
    auto* solver = dynamic_cast<sl::WLSSolver<T>*>(l.solver.get());
    ASSERT_NE(solver, nullptr);
    // Only MeasEqs count as measurements; the ECs equation counts as a constraint.
    EXPECT_EQ(solver->getNumberOfMeasurements(), 3u);
    EXPECT_EQ(solver->getNumberOfConstraints(), 1u);
    ASSERT_EQ(l.solver->solve(), sc::Solution::OK);
    // Substituting a = 2b gives residuals 2b - 1, b - 1 and 3b - 3. Setting the derivative 28b -
    // 24 of their squared sum to zero gives b = 12/14 and a = 12/7.
    const double a = re(value(*l.solver, "a"));
    const double b = re(value(*l.solver, "b"));
    EXPECT_NEAR(a - 2 * b, 0.0, 1e-9);
    // Minimum of (2b - 1)^2 + (b - 1)^2 + (3b - 3)^2: b = 12/14.
    EXPECT_NEAR(b, 12.0 / 14, 1e-9);
}

TYPED_TEST(WLSDocument, OnlyVariablesAreOutputSymbols)
{
    using T = TypeParam;
    // A static document does not read a parameter's "out".
    Load<T> l = load<T>(Kind::WLS, wls<T>("<Vars conj=\"false\"><Var name=\"x\" val=\"1\" out=\"true\"/>"
                                          "<Var name=\"y\"/></Vars><Params><Param name=\"k\" val=\"2\" out=\"true\"/>"
                                          "</Params><MeasEqs><Eq fx=\"x = k\"/><Eq fx=\"y = 1\"/></MeasEqs>"));
    ASSERT_TRUE(l.ok) << l.error;
    // Only x is reported. The parameter k, although marked out="true", is not, and neither is the
    // unmarked y.
    EXPECT_EQ(outSymbolsOf(*l.solver), (OutSymbols<T>{{"x", T(1)}}));
}

TYPED_TEST(WLSDocument, EveryMessage)
{
    using T = TypeParam;
    // p = 1e308*10 overflows double to infinity, which the weight reader rejects below. With two
    // unknowns, every body needs at least two measurements.
    const std::string xy = "<Vars conj=\"false\"><Var name=\"x\"/><Var name=\"y\"/></Vars>"
                           "<Params><Param name=\"p\" val=\"1e308*10\"/></Params>";
    // Cases in order: a missing MeasEqs, an empty one, too few equations, then weights that are
    // negative, undeclared ("sigma" is not declared here), beyond double range, or infinite, and
    // finally equations with neither fx nor cond. The weight and equation cases also report the
    // index of the failing equation.
    const std::pair<std::string, std::string> cases[] = {
        {xy, "(0,Other):MeasEqs node is not specified! Missing MeasEqs tag!\n"},
        {xy + "<MeasEqs/>", "(0,Other):No measurement equations\n"},
        {xy + "<MeasEqs><Eq fx=\"x = 1\"/></MeasEqs>", "(0,Other):Number of equations < number of variables\n"},
        {xy + "<MeasEqs><Eq fx=\"x = 1\"/><Eq fx=\"y = 1\" w=\"-3\"/></MeasEqs>",
         "(0,MeasEqs):Wrong weight in measurement equation: -3\n(0,MeasEqs):Eq#: 1\n"},
        {xy + "<MeasEqs><Eq fx=\"x = 1\" w=\"sigma\"/><Eq fx=\"y = 1\"/></MeasEqs>",
         "(0,MeasEqs):Wrong weight in measurement equation: sigma\n(0,MeasEqs):Eq#: 0\n"},
        {xy + "<MeasEqs><Eq fx=\"x = 1\" w=\"1e999\"/><Eq fx=\"y = 1\"/></MeasEqs>",
         "(0,MeasEqs):Wrong weight in measurement equation: 1e999\n(0,MeasEqs):Eq#: 0\n"},
        {xy + "<MeasEqs><Eq fx=\"x = 1\" w=\"p\"/><Eq fx=\"y = 1\"/></MeasEqs>",
         "(0,MeasEqs):Wrong weight in measurement equation: p\n(0,MeasEqs):Eq#: 0\n"},
        {xy + "<MeasEqs><Eq fx=\"x = 1\"/><Eq/></MeasEqs>",
         "(0,MeasEqs):Equation is neither condition (missing cond) nor normal (missing fx)\n(0,MeasEqs):Eq#: 1\n"},
        {xy + "<MeasEqs><Eq fx=\"x = 1\"/><Eq fx=\"y = 1\"/></MeasEqs><ECs><Eq fx=\"x = y\"/><Eq a=\"\"/></ECs>",
         "(0,ECs):Equation is neither condition (missing cond) nor normal (missing fx)\n(0,ECs):Eq#: 1\n"},
    };
    // Each case must fail with exactly its message followed by Failed.
    for (const auto& [body, error] : cases)
    {
        Load<T> l = load<T>(Kind::WLS, wls<T>(body));
        EXPECT_FALSE(l.ok);
        EXPECT_EQ(l.error, error + Failed) << body;
    }
}

// Statistics and random generators: the readers of the DAE and WLS documents.
TYPED_TEST(WLSDocument, StatisticsAndGenerators)
{
    using T = TypeParam;
    // Stats names are split at commas with blanks trimmed. The generators are a Gauss with mean 5,
    // a real Uniform on [1.9, 5.7) and an integer Uniform on 1..5. In PostProc, "a << x << 2*x"
    // records 1 and 2 in a, "b << x" records 1, and c gets nothing; r draws from g and m averages
    // a. "&lt;&lt;" is the XML escape for "<<".
    const std::string body = "<Vars conj=\"false\"><Var name=\"x\" val=\"1\"/></Vars>"
                             "<Stats names=\" a, b ,c\"/><RndGens><RndGen name=\"g\" type=\"Gauss\" mean=\"5\" "
                             "dev=\"1\" width=\"2\"/><RndGen name=\"u\" type=\"Uniform\" real=\"True\" min=\"1.9\" "
                             "max=\"5.7\"/><RndGen name=\"n\" type=\"Uniform\" min=\"1\" max=\"5\"/></RndGens>"
                             "<Params><Param name=\"r\"/><Param name=\"m\"/></Params>"
                             "<MeasEqs><Eq fx=\"x = 1\"/></MeasEqs>"
                             "<PostProc><Eq fx=\"a &lt;&lt; x &lt;&lt; 2*x\"/><Eq fx=\"b &lt;&lt; x\"/>"
                             "<Eq fx=\"r = rnd(g)\"/><Eq fx=\"m = avg(a)\"/></PostProc>";
    Load<T> l = load<T>(Kind::WLS, wls<T>(body));
    ASSERT_TRUE(l.ok) << l.error;
    auto* solver = dynamic_cast<sl::WLSSolver<T>*>(l.solver.get());
    ASSERT_NE(solver, nullptr);
    // Statistics keep the order of the names attribute and are found by name.
    sl::StatsManager<T>& stats = solver->getStatsManager();
    ASSERT_EQ(stats.size(), 3u);
    EXPECT_EQ(stats.find("a"), 0);
    EXPECT_EQ(stats.find("b"), 1);
    EXPECT_EQ(stats.find("c"), 2);
    // Generators keep declaration order: g is 0, u is 1 and n is 2.
    sl::RndGenManager<T>& gens = solver->getRndGenManager();
    ASSERT_EQ(gens.size(), 3u);
    EXPECT_EQ(gens.find("u"), 1);
    // 200 draws from each generator must stay in the range checked below, and the integer Uniform
    // must also yield whole numbers.
    for (int k = 0; k < 200; ++k)
    {
        double g = 0, u = 0, n = 0;
        ASSERT_TRUE(gens.next(0, g));
        ASSERT_TRUE(gens.next(1, u));
        ASSERT_TRUE(gens.next(2, n));
        EXPECT_TRUE(g >= 4 && g <= 6) << g;
        EXPECT_TRUE(u >= 1.9 && u < 5.7) << u;
        EXPECT_TRUE(n >= 1 && n <= 5 && n == std::floor(n)) << n;
    }
    // Solving also runs the post-processing, which fills the statistics and sets r and m.
    ASSERT_EQ(l.solver->solve(), sc::Solution::OK);
    // Each sample statement keeps its own samples; the post-processing draws and reads them.
    EXPECT_EQ(stats[0].count, 2u);
    EXPECT_DOUBLE_EQ(stats[0].mean, 1.5);
    EXPECT_EQ(stats[1].count, 1u);
    EXPECT_EQ(stats[2].count, 0u);
    const double r = re(value(*l.solver, "r"));
    // r is a single draw from g, so it must lie in the same [4, 6] range as the direct draws.
    EXPECT_TRUE(r >= 4 && r <= 6) << r;
    EXPECT_DOUBLE_EQ(re(value(*l.solver, "m")), 1.5);
}

TYPED_TEST(WLSDocument, EveryMessageOfTheDeclarationReaders)
{
    using T = TypeParam;
    // A single variable. Each case adds only its declarations and the equations that complete the
    // document.
    const std::string vars = "<Vars conj=\"false\"><Var name=\"x\"/></Vars>";
    // A valid Poisson generator named "ok" comes before the tested entry, so the tested entry is
    // always RndGen#: 1 and can clash with the name "ok".
    auto gen = [](const std::string& attrs) { return "<RndGens><RndGen name=\"ok\" type=\"Poisson\" lambda=\"1\"/>"
                                                     "<RndGen " + attrs + "/></RndGens>"; };
    // The lowercase type "gauss" is unknown, so type names are case-sensitive. min = 1.5 in an
    // integer Uniform and probTrue = "half" are reported as missing values, while dev = 0 is a
    // value that is present but wrong.
    const std::pair<std::string, std::string> cases[] = {
        {"<Stats/>", "(0,Stats):Stats needs attribute name or names!\n"},
        {"<Stats names=\"a, b, a\"/>", "(0,Stats):Stats name a entered two times! Second time on pos 2!\n"},
        {gen("type=\"Gauss\""), "(0,RndGens):Missing name in RndGen entry!\n(0,RndGens):RndGen#: 1\n"},
        {gen("name=\"ok\" type=\"Gauss\""),
         "(0,RndGens):RndGen entry with name=ok defined twice. First position=0!\n(0,RndGens):RndGen#: 1\n"},
        {gen("name=\"g\""), "(0,RndGens):Missing type in RndGen entry!\n(0,RndGens):RndGen#: 1\n"},
        {gen("name=\"g\" type=\"gauss\""), "(0,RndGens):Unnown type=gauss in RndGen with name=g!\n(0,RndGens):RndGen#: 1\n"},
        {gen("name=\"g\" type=\"Uniform\" real=\"true\" max=\"1\""),
         "(0,RndGens):Missing min value in Uniform real RndGen entry with name=g!\n(0,RndGens):RndGen#: 1\n"},
        {gen("name=\"g\" type=\"Uniform\" real=\"true\" min=\"1\""),
         "(0,RndGens):Missing max value in Uniform real RndGen entry with name=g!\n(0,RndGens):RndGen#: 1\n"},
        {gen("name=\"g\" type=\"Uniform\" min=\"1.5\" max=\"3\""),
         "(0,RndGens):Missing min value in Uniform int RndGen entry with name=g!\n(0,RndGens):RndGen#: 1\n"},
        {gen("name=\"g\" type=\"Uniform\" min=\"1\""),
         "(0,RndGens):Missing max value in Uniform int RndGen entry with name=g!\n(0,RndGens):RndGen#: 1\n"},
        {gen("name=\"g\" type=\"Bernoulli\" probTrue=\"half\""),
         "(0,RndGens):Missing probTrue value in Bernoulli RndGen entry with name=g!\n(0,RndGens):RndGen#: 1\n"},
        {gen("name=\"g\" type=\"Poisson\""),
         "(0,RndGens):Missing lambda value in Poisson RndGen entry with name=g!\n(0,RndGens):RndGen#: 1\n"},
        {gen("name=\"g\" type=\"Expo\""),
         "(0,RndGens):Missing lambda value in Exponential RndGen entry with name=g!\n(0,RndGens):RndGen#: 1\n"},
        {gen("name=\"g\" type=\"Gamma\" beta=\"1\""),
         "(0,RndGens):Missing alpha value in Gamma RndGen entry with name=g!\n(0,RndGens):RndGen#: 1\n"},
        {gen("name=\"g\" type=\"Gamma\" alpha=\"1\""),
         "(0,RndGens):Missing beta value in Gamma RndGen entry with name=g!\n(0,RndGens):RndGen#: 1\n"},
        {gen("name=\"g\" type=\"Gauss\" dev=\"1\""),
         "(0,RndGens):Missing mean value in Gauss RndGen entry with name=g!\n(0,RndGens):RndGen#: 1\n"},
        {gen("name=\"g\" type=\"Gauss\" mean=\"1\""),
         "(0,RndGens):Missing dev value in Gauss RndGen entry with name=g!\n(0,RndGens):RndGen#: 1\n"},
        {gen("name=\"g\" type=\"LogGauss\" dev=\"1\""),
         "(0,RndGens):Missing mean value in LogGauss RndGen entry with name=g!\n(0,RndGens):RndGen#: 1\n"},
        {gen("name=\"g\" type=\"LogGauss\" mean=\"1\""),
         "(0,RndGens):Missing dev value in Gauss LogGauss entry with name=g!\n(0,RndGens):RndGen#: 1\n"},
        {gen("name=\"g\" type=\"ChiSqr\""),
         "(0,RndGens):Missing k value in ChiSquared RndGen entry with name=g!\n(0,RndGens):RndGen#: 1\n"},
        {gen("name=\"g\" type=\"Student\""),
         "(0,RndGens):Missing n value in ChiSquared RndGen entry with name=g!\n(0,RndGens):RndGen#: 1\n"},
        {gen("name=\"g\" type=\"Gauss\" mean=\"1\" dev=\"0\""),
         "(0,RndGens):Wrong parameter value in RndGen entry with name=g!\n(0,RndGens):RndGen#: 1\n"},
    };
    for (const auto& [declarations, error] : cases)
    {
        // The same readers in both kinds that read them.
        Load<T> w = load<T>(Kind::WLS, wls<T>(vars + declarations + "<MeasEqs><Eq fx=\"x = 1\"/></MeasEqs>"));
        // One measurement completes the WLS document, so only the declarations can fail.
        EXPECT_EQ(w.error, error + Failed) << declarations;
        // A DAE document with x' = 1 reaches the same readers and must give the same message and
        // the same final suffix.
        Load<T> d = load<T>(Kind::DAE, document<T>("DAE", vars + declarations + "<ODEqs><Eq fx=\"x' = 1\"/></ODEqs>"));
        EXPECT_EQ(d.error, error + Failed) << declarations;
    }
}

// The same least-squares model as model text.
template <typename T>
struct TextWLS : VocabularyThroughTheApi, sc::test::LoadedText
{
    // Collects the solver's messages so that a failed load can print them next to the loader's
    // log.
    testsupport::RecordingLog log;
    sl::WLSSolver<T> solver{&log, 50, 1e-10};
    // Prefixes the WLS model header, parses the text and initialises the solver from its naming
    // and model. If either step fails, the function returns false.
    bool load(const std::string& body)
    {
        return loadBody("Model [type=WLS]:\n" + body) && solver.init(&naming, &model, true);
    }
};

TYPED_TEST(WLSDocument, SolutionsAsInTheTextModel)
{
    using T = TypeParam;
    // Each pair states one model twice. A [w=...] in the text corresponds to the w attribute, and
    // the second model adds the equality constraint z - y = 1 in both forms.
    const std::pair<std::string, std::string> models[] = {
        {"Vars [conj=false]:\nx = 1\ny = 1\nParams:\nsw = 0.5\nWLSEs:\nx*y = 2\nx + y = 3.1 [w=sw]\nx - y = 0.9 [w=4]\n"
         "exp(-x) = 0.3\nend\n",
         "<Vars conj=\"false\"><Var name=\"x\" val=\"1\"/><Var name=\"y\" val=\"1\"/></Vars><Params><Param name=\"sw\" "
         "val=\"0.5\"/></Params><MeasEqs><Eq fx=\"x*y = 2\"/><Eq fx=\"x + y = 3.1\" w=\"sw\"/><Eq fx=\"x - y = 0.9\" "
         "w=\"4\"/><Eq fx=\"exp(-x) = 0.3\"/></MeasEqs>"},
        {"Vars [conj=false]:\nx = 1\ny\nz\nWLSEs:\nx*y = 2\nz = 3 [w=2]\ny + x = 3\nECs:\nz - y = 1\nend\n",
         "<Vars conj=\"false\"><Var name=\"x\" val=\"1\"/><Var name=\"y\"/><Var name=\"z\"/></Vars><MeasEqs>"
         "<Eq fx=\"x*y = 2\"/><Eq fx=\"z = 3\" w=\"2\"/><Eq fx=\"y + x = 3\"/></MeasEqs><ECs><Eq fx=\"z - y = 1\"/>"
         "</ECs>"},
    };
    for (const auto& [text, body] : models)
    {
        TextWLS<T> m;
        ASSERT_TRUE(m.load(text)) << text << ::testing::PrintToString(m.loadLog.entries)
                                  << ::testing::PrintToString(m.log.entries);
        // Whatever status the text solver reaches, the document solver must reach the same one.
        const sc::Solution status = m.solver.solve();
        // eps="1e-10" is set on the document's Model element.
        Load<T> l = load<T>(Kind::WLS, document<T>("WLS", body, "eps=\"1e-10\""));
        ASSERT_TRUE(l.ok) << l.error;
        EXPECT_EQ(l.solver->solve(), status) << text;
        // Variables are compared by index within 1e-10, so both loads must order them alike.
        for (unsigned i = 0; i < l.solver->getNumberVariables(); ++i)
            EXPECT_NEAR(std::abs(l.solver->getVariablesPtr()[i] - m.solver.getVariablesPtr()[i]), 0.0, 1e-10) << text;
    }
}
} // namespace

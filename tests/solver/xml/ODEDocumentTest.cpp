// ODE model documents given to the real and the complex ODE solver, as text and as files: the
// time parameters and the step, both forms of a differential equation, every message of the
// equation reader, and states compared with the same models written as text.

#include "DocumentSupport.h"

#include "solver/frontend/LoadedText.h"
#include "solver/solvers/ODESolver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>

namespace
{
using namespace doctest;

// Empty typed fixture. With the type list below, every TYPED_TEST in this file runs once with
// double and once with std::complex<double>, so each expectation must hold in both the real and
// the complex solver.
template <typename T>
class ODEDocument : public ::testing::Test
{
};
using Builds = ::testing::Types<double, std::complex<double>>;
TYPED_TEST_SUITE(ODEDocument, Builds);

// Forwards the body and any extra model-element attributes to document<T>, with the model type
// "ODE".
template <typename T>
std::string ode(const std::string& body, const std::string& attrs = "")
{
    return document<T>("ODE", body, attrs);
}

// A single non-conjugate state x that starts at 1. Most cases append parameters and equations to
// it, so x is variable 0 in every such document.
const std::string VarX = "<Vars conj=\"false\"><Var name=\"x\" val=\"1\"/></Vars>";

// Loads x' = -k*x with k = 1 and a step of 0.1, checks the generated symbols, then takes one step.
TYPED_TEST(ODEDocument, DecayStepsWithTheDocumentsStep)
{
    using T = TypeParam;
    Load<T> l = load<T>(Kind::ODE, ode<T>(VarX + "<Params dT=\"0.1\"><Param name=\"k\" val=\"1\"/></Params>"
                                                 "<ODEqs><Eq fx=\"x' = -k*x\"/></ODEqs>"));
    ASSERT_TRUE(l.ok) << l.error;
    sc::ISolver<T>& s = *l.solver;
    EXPECT_EQ(l.error, "");
    EXPECT_EQ(s.getNumberVariables(), 1u);
    // Three parameters: the declared k plus the generated dT and t.
    EXPECT_EQ(s.getNumberParameters(), 3u);
    // "dT" and then "t" follow the declared parameters.
    EXPECT_EQ(namesOf(s), (std::vector<std::string>{"x", "k", "dT", "t"}));
    EXPECT_EQ(re(value(s, "dT")), 0.1);
    EXPECT_EQ(re(value(s, "t")), 0.0);
    // The integrator's step is the Params dT, which is the same 0.1 that the dT parameter holds.
    EXPECT_EQ(s.getIntegrationStepSize(), 0.1);
    // One solve advances exactly one step of h = 0.1.
    EXPECT_EQ(s.solve(), sc::Solution::OK);
    // Heun: 1 + h/2 (-1 - 0.9).
    EXPECT_NEAR(re(value(s, "x")), 0.905, 1e-12);
}

TYPED_TEST(ODEDocument, OneStepForEquationsAndIntegrator)
{
    using T = TypeParam;
    // The "dT" of "Params" when above 0, else a declared dT's value when above 0, else the
    // solver's step (0.0001); the dT parameter then holds that step.
    const struct
    {
        // A raw Params element spliced after VarX. An empty string means the document has no
        // Params at all.
        const char* params;
        // The expected step, checked both as the integrator's step and as the value of the dT
        // parameter.
        double step;
        // The expected symbol order. A declared t or dT keeps its declared position and the
        // missing generated one follows, as in the third case, where t comes before dT.
        std::vector<std::string> names;
    } cases[] = {
        {"<Params dT=\"0.5\"><Param name=\"dT\" val=\"0.25\"/></Params>", 0.5, {"x", "dT", "t"}},
        {"<Params dT=\"0\"><Param name=\"dT\" val=\"0.25\"/></Params>", 0.25, {"x", "dT", "t"}},
        {"<Params dT=\"abc\"><Param name=\"t\" val=\"2\"/><Param name=\"dT\" val=\"-1\"/></Params>", 0.0001,
         {"x", "t", "dT"}},
        {"", 0.0001, {"x", "dT", "t"}},
        {"<Params><Param name=\"h\" val=\"0.2\"/><Param name=\"dT\" val=\"2*h\"/></Params>", 0.4, {"x", "h", "dT", "t"}},
    };
    // In the third case, "abc" is not a number above 0 and the declared dT is -1, so the step
    // falls back to 0.0001. In the fifth case, dT = 2*h = 0.4 counts as a declared value above 0.
    for (const auto& c : cases)
    {
        Load<T> l = load<T>(Kind::ODE, ode<T>(VarX + c.params + "<ODEqs><Eq fx=\"x' = 1\"/></ODEqs>"));
        ASSERT_TRUE(l.ok) << c.params << l.error;
        sc::ISolver<T>& s = *l.solver;
        EXPECT_EQ(namesOf(s), c.names) << c.params;
        EXPECT_EQ(s.getIntegrationStepSize(), c.step) << c.params;
        EXPECT_EQ(re(value(s, "dT")), c.step) << c.params;
        // t0 is read rather than assumed to be 0, because the third case declares t = 2.
        const double t0 = re(value(s, "t"));
        EXPECT_EQ(s.solve(), sc::Solution::OK);
        // With x' = 1 the derivative is constant, so one step gives exactly x = 1 + step whatever
        // the method.
        EXPECT_NEAR(re(value(s, "x")), 1 + c.step, 1e-12) << c.params;
        EXPECT_NEAR(re(value(s, "t")), t0 + c.step, 1e-12) << c.params;
    }
    // A dependent value reads the step the load settled on.
    Load<T> l = load<T>(Kind::ODE, ode<T>(VarX + "<Params dT=\"0.5\"><Param name=\"h\" val=\"2*dT + t\"/></Params>"
                                                 "<ODEqs><Eq fx=\"x' = h\"/></ODEqs>"));
    ASSERT_TRUE(l.ok) << l.error;
    // h = 2*dT + t = 2*0.5 + 0 = 1, so dependent values are evaluated after dT is settled and t
    // has been created with 0.
    EXPECT_EQ(re(value(*l.solver, "h")), 1.0);
}

TYPED_TEST(ODEDocument, ParametersMarkedOutAreOutputSymbols)
{
    using T = TypeParam;
    // Each case pairs a Vars/Params body with the output symbols expected from it and their values
    // after the load.
    const struct
    {
        std::string body;
        // In case two, out="True" counts while "false" and "1" do not, and k reports 6 = 2*c
        // rather than its text.
        OutSymbols<T> out;
    } cases[] = {
        {VarX + "<Params dT=\"0.1\"><Param name=\"k\" val=\"2\" out=\"true\"/><Param name=\"c\" val=\"3\"/>"
                "</Params>",
         {{"k", T(2)}}},
        // Variables first; a dependent value is the value after the load; "out" other than
        // true marks nothing.
        {"<Vars conj=\"false\"><Var name=\"x\" val=\"1\" out=\"true\"/></Vars><Params>"
         "<Param name=\"c\" val=\"3\" out=\"false\"/><Param name=\"k\" val=\"2*c\" out=\"True\"/>"
         "<Param name=\"m\" val=\"4\" out=\"1\"/></Params>",
         {{"x", T(1)}, {"k", T(6)}}},
        // Every member of a structured parameter; a declared time parameter.
        {VarX + "<Params><Param name=\"p{a=1, b=4}\" out=\"true\"/><Param name=\"t\" val=\"5\" out=\"true\"/>"
                "</Params>",
         {{"p.a", T(1)}, {"p.b", T(4)}, {"t", T(5)}}},
        {VarX + "<Params><Param name=\"k\" val=\"2\"/></Params>", {}},
    };
    for (const auto& c : cases)
    {
        // Every body gets the same single equation x' = 1, so only the declarations differ between
        // cases.
        Load<T> l = load<T>(Kind::ODE, ode<T>(c.body + "<ODEqs><Eq fx=\"x' = 1\"/></ODEqs>"));
        ASSERT_TRUE(l.ok) << c.body << l.error;
        EXPECT_EQ(outSymbolsOf(*l.solver), c.out) << c.body;
    }
}

TYPED_TEST(ODEDocument, BothFormsOfADifferentialEquation)
{
    using T = TypeParam;
    // x = 2*int(v) is x' = 2*v; the one-letter x = int(v) is x' = v; "\n" and tabs are blanks.
    Load<T> l = load<T>(Kind::ODE, ode<T>("<Vars conj=\"false\"><Var name=\"x\" val=\"1\"/><Var name=\"v\" val=\"0\"/>"
                                          "<Var name=\"w\" val=\"3\"/></Vars><Params dT=\"0.1\"><Param name=\"k\" "
                                          "val=\"2\"/></Params><ODEqs><Eq fx=\"x = 2*int(v)\"/>"
                                          "<Eq fx=\"&#10;\tv'\t= -k*x\"/><Eq fx=\"w = int(v)/k\"/></ODEqs>"));
    ASSERT_TRUE(l.ok) << l.error;
    // The index map belongs to ODESolver, so the generic pointer is cast down; a failed cast stops
    // the test.
    auto* solver = dynamic_cast<sl::ODESolver<T>*>(l.solver.get());
    ASSERT_NE(solver, nullptr);
    // Maps each equation, in document order, to the index of its state variable. Here equation i
    // drives variable i, even though the first and third equations use the int() form.
    const auto& map = solver->getODEVarIndices();
    ASSERT_EQ(map.size(), 3u);
    EXPECT_EQ(map[0], 0u);
    EXPECT_EQ(map[1], 1u);
    EXPECT_EQ(map[2], 2u);
    // One Heun step with the document's step of 0.1.
    EXPECT_EQ(l.solver->solve(), sc::Solution::OK);
    // k1 = (0, -2, 0); predictor (1, -0.2, 3); k2 = (-0.4, -2, -0.1).
    EXPECT_NEAR(re(value(*l.solver, "x")), 1 - 0.02, 1e-12);
    EXPECT_NEAR(re(value(*l.solver, "v")), -0.2, 1e-12);
    EXPECT_NEAR(re(value(*l.solver, "w")), 3 - 0.005, 1e-12);
}

TYPED_TEST(ODEDocument, EveryMessage)
{
    using T = TypeParam;
    // Two states, x and v, and a parameter k, but no dT, so every message below comes from the
    // equation reader.
    const std::string xv = "<Vars conj=\"false\"><Var name=\"x\" val=\"1\"/><Var name=\"v\"/></Vars>"
                           "<Params><Param name=\"k\"/></Params>";
    // The valid equation v' = 1 comes first, so the equation under test is number 1, as the tail's
    // "Eq#: 1" reports.
    auto eqs = [&](const std::string& first) {
        return xv + "<ODEqs><Eq fx=\"v' = 1\"/><Eq " + first + "/></ODEqs>";
    };
    // Appended to every message of the first list: the failing equation's index, then the final
    // read failure.
    const std::string tail = "(0,ODEqs):Eq#: 1\n(0,ReadModel):ODESolver cannot read the data..";
    // A 33-character name, which the reader refuses as too long.
    const std::string long33(33, 'a');
    const struct
    {
        std::string body;
        std::string error;
    } cases[] = {
        {eqs("a=\"b\""), "(0,ODEqs):Missing fx in ODE equation!\n"},
        {eqs("fx=\"x' -x\""), "(0,ODEqs):Missing equation sign in ODE equation: x' -x\n"},
        {eqs("fx=\"= -x\""), "(0,ODEqs):Missing equation sign in ODE equation: = -x\n"},
        {eqs("fx=\" ' = -x\""), "(0,ODEqs):Missing state variable name in ODE equation:  ' = -x\n"},
        {eqs("fx=\" \t= -x\""), "(0,ODEqs):Missing state variable name in ODE equation:  \t= -x\n"},
        {eqs("fx=\"" + long33 + "' = 1\""), "(0,ODEqs):Variable name in ODE equation too long. Eq=" + long33 + "' = 1\n"},
        {eqs("fx=\"x'' = v\""), "(0,ODEqs):Undeclared state variable:x', found in ODE equation:x'' = v\n"},
        {eqs("fx=\"k' = v\""),
         "(0,ODEqs):State variable cannot be declared as a parameter! Variable name=k in ODEeq=k' = v\n"},
        {eqs("fx=\"x' =  \""), "(0,ODEqs):Right hand side of ODE equation x' =   is empty\n"},
        {eqs("fx=\"x' = (v\""), "(0,ODEqs):Brackets mismatch\n(0,ODEqs):Someting wrong in equation: x' = (v\n"},
        {eqs("fx=\"x' = int(v)\""),
         "(0,ODEqs):Cannot combine integrate with differentiate in a single ODE. Error in ODE eq:x' = int(v)\n"},
        {eqs("fx=\"x = 2*v\""), "(0,ODEqs):Missing ' or 'int' in ODE equation:x = 2*v\n"},
        {eqs("fx=\"x = int(v) + int(v)\""),
         "(0,ODEqs):More than one 'int' specified in ODE equation:x = int(v) + int(v)\n"},
        {eqs("fx=\"x = 1 + int(v)\""),
         "(0,ODEqs):The integration (int) function can only be multiplied or divided by time-invariant variables. "
         "Error in eq:x = 1 + int(v)\n"},
        // The tree builder refuses an int() without argument before the empty-int check.
        {eqs("fx=\"x = int()\""), "(0,ODEqs):Cannot make expression for eq: x = int()\n"},
        {eqs("fx=\"x = int(v)*t\""),
         "(0,ODEqs):Detected int (integrate) with time or state variables outside of 'int' function in ODE "
         "equation:x = int(v)*t\n"},
        {eqs("fx=\"x = x*int(v)\""),
         "(0,ODEqs):Detected int (integrate) with time or state variables outside of 'int' function in ODE "
         "equation:x = x*int(v)\n"},
        {eqs("fx=\"x' = lim(v, 0, 1)\""), "(0,ODEqs):lim() is not allowed in a differential equation: x' = lim(v, 0, 1)\n"},
        {eqs("fx=\"v' = 2\""), "(0,ODEqs):State variable already used!\n"},
    };
    // Every case must fail with exactly its message plus the tail. For example, "x'' = v" names
    // the undeclared x', and "v' = 2" repeats the state v already used by the first equation.
    for (const auto& c : cases)
    {
        Load<T> l = load<T>(Kind::ODE, ode<T>(c.body));
        EXPECT_FALSE(l.ok);
        EXPECT_EQ(l.error, c.error + tail) << c.body;
    }

    // Messages of the body's own counts and of the time parameters.
    const std::string failed = "(0,ReadModel):ODESolver cannot read the data..";
    // These fail on counts or declarations rather than on one equation, so their messages carry no
    // "Eq#" line. The first two declare two states with one equation or none, the next two use the
    // reserved generated names as variables, and the last leaves a parameter unnamed.
    const std::pair<std::string, std::string> bodies[] = {
        {xv + "<ODEqs><Eq fx=\"x' = 1\"/></ODEqs>", "(0,Other):Number of unknows and number of equations do not match\n"},
        {xv, "(0,Other):Number of unknows and number of equations do not match\n"},
        {"<Vars conj=\"false\"><Var name=\"t\"/></Vars><ODEqs><Eq fx=\"t' = 1\"/></ODEqs>",
         "(0,Params):Name t is reserved for a generated symbol!\n"},
        {"<Vars conj=\"false\"><Var name=\"dT\"/></Vars><ODEqs><Eq fx=\"dT' = 1\"/></ODEqs>",
         "(0,Params):Name dT is reserved for a generated symbol!\n"},
        {VarX + "<Params><Param val=\"1\"/></Params><ODEqs><Eq fx=\"x' = 1\"/></ODEqs>",
         "(0,Params):Empty name\n(0,Params):Par#: 0\n"},
    };
    for (const auto& [body, error] : bodies)
    {
        Load<T> l = load<T>(Kind::ODE, ode<T>(body));
        EXPECT_FALSE(l.ok);
        EXPECT_EQ(l.error, error + failed) << body;
    }
    // An ODE document reads neither statistics, generators, limits nor child models.
    Load<T> unread = load<T>(Kind::ODE, ode<T>(VarX + "<Stats/><RndGens><RndGen/></RndGens><Limits><Group><Eq "
                                                      "fx=\"x = (\"/></Group></Limits><Init><Model/></Init>"
                                                      "<ODEqs><Eq fx=\"x' = 1\"/></ODEqs>"));
    // The Limits equation "x = (" would fail bracket matching if it were parsed, so a successful
    // load shows that these sections are skipped.
    EXPECT_TRUE(unread.ok) << unread.error;
    Load<T> wrongType = load<T>(Kind::ODE, document<T>("DAE", VarX));
    // A DAE document given to the ODE solver fails on the model type alone.
    EXPECT_EQ(wrongType.error, "(0,Other):Model type is not ODE\n" + failed);
}

// The same model as model text, in the ODE solver.
template <typename T>
struct TextODE : VocabularyThroughTheApi, sc::test::LoadedText
{
    // The solver under comparison, initialised in load from the naming and model of the loaded
    // text.
    sl::ODESolver<T> solver{nullptr};
    // Prefixes the ODE model header to the text, parses it, then initialises the solver. The step
    // is set only after init succeeds, since the text bodies here declare none. If either the
    // parse or the init fails, the function returns false before the step is set.
    bool load(const std::string& body, double h)
    {
        if (!loadBody("Model [type=ODE]:\n" + body) || !solver.init(&naming, &model, true))
            return false;
        solver.setIntegrationStepSize(h);
        return true;
    }
};

TYPED_TEST(ODEDocument, StatesAsInTheTextModel)
{
    using T = TypeParam;
    // Each pair states one model twice: as model text, and as a document body with dT = 0.05 to
    // match the text's step. The second model uses the int() form y = int(-y^2)*0.5, which is y' =
    // -0.5*y^2.
    const std::pair<std::string, std::string> models[] = {
        {"Vars [conj=false]:\nx = 1\nv = 0\nParams:\nk = 4\nc = 0.3\nODEs:\nx' = v\nv' = -k*x - c*v + sin(t)\nend\n",
         "<Vars conj=\"false\"><Var name=\"x\" val=\"1\"/><Var name=\"v\" val=\"0\"/></Vars><Params dT=\"0.05\">"
         "<Param name=\"k\" val=\"4\"/><Param name=\"c\" val=\"0.3\"/></Params>"
         "<ODEqs><Eq fx=\"x' = v\"/><Eq fx=\"v' = -k*x - c*v + sin(t)\"/></ODEqs>"},
        {"Vars [conj=false]:\ny = 2\nODEs:\ny = int(-y^2)*0.5\nend\n",
         "<Vars conj=\"false\"><Var name=\"y\" val=\"2\"/></Vars><Params dT=\"0.05\"/>"
         "<ODEqs><Eq fx=\"y = int(-y^2)*0.5\"/></ODEqs>"},
    };
    for (const auto& [text, body] : models)
    {
        TextODE<T> m;
        ASSERT_TRUE(m.load(text, 0.05)) << text;
        // Both solvers start from t = 0 before stepping.
        ASSERT_TRUE(m.solver.reset(0.0));
        Load<T> l = load<T>(Kind::ODE, ode<T>(body));
        ASSERT_TRUE(l.ok) << l.error;
        ASSERT_TRUE(l.solver->reset(0.0));
        // Five steps of 0.05 each, so t ends at 0.25.
        for (int k = 0; k < 5; ++k)
        {
            ASSERT_EQ(m.solver.solve(), sc::Solution::OK);
            ASSERT_EQ(l.solver->solve(), sc::Solution::OK);
        }
        // Variables are compared by index, so both loads must order them alike; the 1e-14
        // tolerance leaves room for rounding only.
        for (unsigned i = 0; i < l.solver->getNumberVariables(); ++i)
            EXPECT_NEAR(std::abs(l.solver->getVariablesPtr()[i] - m.solver.getVariablesPtr()[i]), 0.0, 1e-14) << text;
        EXPECT_NEAR(re(value(*l.solver, "t")), 0.25, 1e-12);
    }
}
} // namespace

namespace
{
// The frame of the three kinds: unreadable files and texts, type and domain.
TYPED_TEST(ODEDocument, DocumentFrameOfEveryKind)
{
    using T = TypeParam;
    // For each kind: its type name, the message for an unreadable file, and the final failure
    // suffix. The ODE solver has its own suffix, while DAE and WLS share one.
    const struct
    {
        Kind kind;
        const char* type;
        const char* file;
        const char* failed;
    } kinds[] = {
        {Kind::ODE, "ODE", "(0,Other):Cannot parse the file!\n", "(0,ReadModel):ODESolver cannot read the data.."},
        {Kind::DAE, "DAE", "(0,Other):Cannot parse the file!\n", "(0,Other):Cannot read the data.."},
        {Kind::WLS, "WLS", "(0,Other):Cannot parse the xml file\n", "(0,Other):Cannot read the data.."},
    };
    for (const auto& k : kinds)
    {
        // A fresh solver for the file check, because a solver that already holds a loaded document
        // refuses a second init.
        SolverPtr<T> missing = make<T>(k.kind);
        EXPECT_FALSE(missing->init(td::String("/nonexistent/model.xml"), sc::SourceType::File));
        EXPECT_EQ(std::string(missing->getLastErrorStr().c_str()), std::string(k.file) + k.failed);

        // XML cut off inside an attribute, so parsing fails before any model check.
        Load<T> broken = loadText<T>(k.kind, "<?xml version=\"1.0\"?>\n<Model type=");
        EXPECT_EQ(broken.error, std::string("(0,Other):Cannot parse xml input data\n") + k.failed);

        // An NR document is the wrong type for all three kinds.
        Load<T> other = load<T>(k.kind, document<T>("NR", VarX));
        EXPECT_EQ(other.error, std::string("(0,Other):Model type is not ") + k.type + "\n" + k.failed);

        // The domain opposite to the build's, so every kind reports the numeric type it expects.
        const char* wrongDomain = sl::isComplex<T> ? "real" : "cmplx";
        Load<T> domainless = load<T>(k.kind, std::string("<?xml version=\"1.0\"?>\n<Model type=\"") + k.type +
                                                 "\" domain=\"" + wrongDomain + "\">" + VarX + "</Model>");
        EXPECT_EQ(domainless.error, std::string(sl::isComplex<T> ? "(0,Other):Numeric type is not 'cmplx'\n"
                                                                 : "(0,Other):Numeric type is not 'real'\n") +
                                        k.failed);

        // A second load is refused.
        Load<T> twice = load<T>(k.kind, document<T>(k.type, VarX));
        // The solver already holds a loaded document, so the same text given a second time is
        // refused.
        EXPECT_FALSE(twice.solver->init(td::String(document<T>(k.type, VarX).c_str()), sc::SourceType::Text));
    }
}
} // namespace

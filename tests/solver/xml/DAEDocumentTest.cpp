// DAE model documents given to the real and the complex DAE solver, as text and as files: the
// methods and their steps, the layout of stage variables, transfer-function variables and
// history parameters, every message of the body, the conversion into a Newton-Raphson
// document, and states compared with the same models written as text.

#include "DocumentSupport.h"

#include "solver/frontend/LoadedText.h"
#include "solver/solvers/DAESolver.h"
#include "support/RecordingLog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <string>

namespace
{
using namespace doctest;

// Empty fixture: every TYPED_TEST(DAEDocument, ...) runs once for each type in Builds, the real
// double build and the complex std::complex<double> build, while cases that hold for one build
// only use plain TEST with their own suite names further down.
template <typename T>
class DAEDocument : public ::testing::Test
{
};
using Builds = ::testing::Types<double, std::complex<double>>;
// Instantiates each typed case in this file for both Builds types, so every expectation written
// with T must hold for real and complex scalars alike.
TYPED_TEST_SUITE(DAEDocument, Builds);

// Builds a whole document of kind "DAE" for the scalar type T around the given body through
// document<T>; attrs goes onto the model element, and that is how the cases choose a time method.
template <typename T>
std::string dae(const std::string& body, const std::string& attrs = "")
{
    // An empty attrs string leaves the method attribute out, which gives the same results as the
    // trapezoidal rule in the cases below.
    return document<T>("DAE", body, attrs);
}

// One decaying state, x' = -x from x = 1, with step dT = 0.1. Its one-step results are known in
// closed form: the trapezoidal rule gives (1 - 0.05) / (1 + 0.05) = 0.95 / 1.05 = 0.9047619...
const std::string Decay = "<Vars conj=\"false\"><Var name=\"x\" val=\"1\"/></Vars><Params dT=\"0.1\"/>"
                          "<ODEqs><Eq fx=\"x' = -x\"/></ODEqs>";

TYPED_TEST(DAEDocument, OneStepOfEveryMethod)
{
    using T = TypeParam;
    // The values of the same model text.
    const struct
    {
        // Attribute text that picks the method; an empty string adds no attribute.
        const char* method;
        // x after one step: 0.9090909 = 1 / (1 + 0.1) is the implicit Euler value. The RK4 and RK6
        // values lie close to e^-0.1 = 0.904837418..., and the remaining rows carry the
        // trapezoidal value.
        double x1;
        // Variable count including stage variables: RK4 adds two stage variables to x (3 in all)
        // and RK6 adds three (4). The trapezoidal rule and Euler add none.
        unsigned nVars;
    } cases[] = {
        {"", 0.9047619047619048, 1},       {"method=\"Trapezoidal\"", 0.9047619047619048, 1},
        {"method=\"RK2\"", 0.9047619047619048, 1}, {"method=\"Euler\"", 0.9090909090909091, 1},
        {"method=\"RK4\"", 0.9048374306106265, 3}, {"method=\"RK6\"", 0.9048374180350615, 4},
        {"method=\"rk4\"", 0.9047619047619048, 1}, {"method=\"\"", 0.9047619047619048, 1},
    };
    // The lowercase "rk4" and the empty method expect the trapezoidal value and a single variable.
    // A method that is no known label falls back to the trapezoidal rule, as
    // AMethodThatIsNoLabelIsLogged checks.
    for (const auto& c : cases)
    {
        // load<T> parses the document and hands back ok, the error text and the solver it owns.
        Load<T> l = load<T>(Kind::DAE, dae<T>(Decay, c.method));
        ASSERT_TRUE(l.ok) << c.method << l.error;
        sc::ISolver<T>& s = *l.solver;
        EXPECT_EQ(s.getNumberVariables(), c.nVars) << c.method;
        // Stage variables count as variables but not as state-space variables, so this count stays
        // 1 under every method.
        EXPECT_EQ(s.getNumberOfStateSpaceVariables(), 1u);
        EXPECT_EQ(s.getIntegrationStepSize(), 0.1);
        // reset(0.0) has to come before step; it fails when the step size is not positive.
        ASSERT_TRUE(s.reset(0.0));
        ASSERT_EQ(s.step(1), sc::Solution::OK) << c.method;
        EXPECT_NEAR(re(value(s, "x")), c.x1, 1e-9) << c.method;
        // t is a symbol of the model and advances by dT on each step, so after step(1) it reads
        // 0.1.
        EXPECT_NEAR(re(value(s, "t")), 0.1, 1e-12) << c.method;
    }
}
} // namespace

namespace
{
TYPED_TEST(DAEDocument, WithoutAStepResetRefuses)
{
    using T = TypeParam;
    testsupport::RecordingLog log;
    Load<T> l = loadText<T>(Kind::DAE, dae<T>("<Vars conj=\"false\"><Var name=\"x\" val=\"1\"/></Vars>"
                                              "<ODEqs><Eq fx=\"x' = -x\"/></ODEqs>"),
                            &log);
    ASSERT_TRUE(l.ok) << l.error;
    // The document has no Params element and so no dT. The step size reads 0.0, and reset refuses
    // and logs @SC.ZeroOrNegDeltaT as its last entry.
    EXPECT_EQ(l.solver->getIntegrationStepSize(), 0.0);
    EXPECT_FALSE(l.solver->reset(0.0));
    ASSERT_FALSE(log.entries.empty());
    EXPECT_EQ(log.entries.back().text, "@SC.ZeroOrNegDeltaT");
    // Setting the step after the load is enough. reset then succeeds, and one step of 0.1 gives
    // the trapezoidal value 0.9047619.
    l.solver->setIntegrationStepSize(0.1);
    ASSERT_TRUE(l.solver->reset(0.0));
    ASSERT_EQ(l.solver->step(1), sc::Solution::OK);
    EXPECT_NEAR(re(value(*l.solver, "x")), 0.9047619047619048, 1e-9);
}

TYPED_TEST(DAEDocument, AMethodThatIsNoLabelIsLogged)
{
    using T = TypeParam;
    // None of these is a method label: a lowercase label, an empty one and a prefix of "Euler".
    for (const char* method : {"rk4", "", "Eul"})
    {
        testsupport::RecordingLog log;
        Load<T> l = loadText<T>(Kind::DAE, dae<T>(Decay, std::string("method=\"") + method + "\""), &log);
        ASSERT_TRUE(l.ok) << l.error;
        // An unknown method does not fail the load. The error text stays empty, and the single log
        // entry is a warning at position 0,0.
        EXPECT_EQ(l.error, "");
        EXPECT_EQ(log.entries, (std::vector<testsupport::RecordingLog::Entry>{
                                   {"@SC.WrongDAEMethod", 0, 0, sc::ILog::Warning}}))
            << method;
        auto* solver = dynamic_cast<sl::DAESolver<T>*>(l.solver.get());
        ASSERT_NE(solver, nullptr);
        // In each case the method the solver keeps is the trapezoidal rule.
        EXPECT_EQ(solver->getTimeMethod(), math::IntMethod::Trapezoidal);
    }
}

TYPED_TEST(DAEDocument, ParametersMarkedOutAreOutputSymbols)
{
    using T = TypeParam;
    // The parameter's slot follows the stage variables; the history parameters are no output
    // symbols.
    const std::string body = "<Vars conj=\"false\"><Var name=\"x\" val=\"1\" out=\"true\"/><Var name=\"z\"/>"
                             "</Vars><Params dT=\"0.1\"><Param name=\"k\" val=\"2\" out=\"true\"/>"
                             "<Param name=\"c\" val=\"k/4\"/><Param name=\"p{a, b=3}\" val=\"7\" out=\"true\"/>"
                             "</Params><ODEqs><Eq fx=\"x' = -k*x\"/></ODEqs><NLEqs><Eq fx=\"z = c*x\"/></NLEqs>";
    for (const char* method : {"method=\"Euler\"", "method=\"RK4\""})
    {
        Load<T> l = load<T>(Kind::DAE, dae<T>(body, method));
        ASSERT_TRUE(l.ok) << method << l.error;
        sc::ISolver<T>& s = *l.solver;
        // Output symbols in slot order: x, then k. The parameter written as p{a, b=3} appears as
        // two members, p.a = 7 from val and p.b = 3. c, z and the history parameters are not
        // marked, so they are absent.
        const OutSymbols<T> expected{{"x", T(1)}, {"k", T(2)}, {"p.a", T(7)}, {"p.b", T(3)}};
        EXPECT_EQ(outSymbolsOf(s), expected) << method;
        cnt::SafeFullVector<unsigned> out;
        ASSERT_TRUE(s.getOutSymbols(out));
        // k is the second output symbol and sits right after every variable, stage variables
        // included. Its slot therefore equals the variable count: 2 under Euler (x, z) and 4 under
        // RK4 (x, x#k1, x#k2, z).
        EXPECT_EQ(out[1], s.getNumberVariables()) << method;
        // A step moves the state and leaves the parameters.
        ASSERT_TRUE(s.reset(0.0));
        ASSERT_EQ(s.step(1), sc::Solution::OK) << method;
        const OutSymbols<T> after = outSymbolsOf(s);
        ASSERT_EQ(after.size(), 4u);
        // x' = -2x from x = 1 drops below 1 after one step, while the parameter k keeps its value
        // of 2.
        EXPECT_LT(re(after[0].second), 1.0) << method;
        EXPECT_EQ(after[1], expected[1]) << method;
    }
}

TYPED_TEST(DAEDocument, StateLayoutWithStagesAndHistoryParameters)
{
    using T = TypeParam;
    // x is a state through x = int(z) and y through y' = -k*y + z; z is algebraic. y's start value
    // 3*k is evaluated with k = 1, giving 3.
    const std::string body = "<Vars conj=\"false\"><Var name=\"x\" val=\"1\"/><Var name=\"z\" val=\"2\"/>"
                             "<Var name=\"y\" val=\"3*k\"/></Vars><Params dT=\"0.1\"><Param name=\"k\" "
                             "val=\"1\"/></Params><ODEqs><Eq fx=\"y' = -k*y + z\"/>"
                             "<Eq fx=\"x = int(z)\"/></ODEqs><NLEqs><Eq fx=\"z = x + 1\"/></NLEqs>";
    Load<T> l = load<T>(Kind::DAE, dae<T>(body, "method=\"RK4\""));
    ASSERT_TRUE(l.ok) << l.error;
    sc::ISolver<T>& s = *l.solver;
    // The declared variables in document order, each state followed by its stage variables,
    // which start at the state's value; the history parameters follow dT and t.
    EXPECT_EQ(namesOf(s), (std::vector<std::string>{"x", "x#k1", "x#k2", "z", "y", "y#k1", "y#k2", "k", "dT", "t",
                                                    "x@_", "y@_"}));
    // x and y are the two states; z and the stage variables are not counted.
    EXPECT_EQ(s.getNumberOfStateSpaceVariables(), 2u);
    EXPECT_EQ(re(value(s, "x")), 1.0);
    // Stage variables start at their state's value: x#k2 = 1 here, and y#k1 = 3 below.
    EXPECT_EQ(re(value(s, "x#k2")), 1.0);
    EXPECT_EQ(re(value(s, "z")), 2.0);
    EXPECT_EQ(re(value(s, "y")), 3.0);
    EXPECT_EQ(re(value(s, "y#k1")), 3.0);
    // A history parameter starts at 0, not at its state's value of 1.
    EXPECT_EQ(re(value(s, "x@_")), 0.0);
    // The stage variables' names follow from their states' names: the name index holds no more
    // names than that of the same document with the trapezoidal rule.
    Load<T> trapezoid = load<T>(Kind::DAE, dae<T>(body, "method=\"Trapez\""));
    ASSERT_TRUE(trapezoid.ok) << trapezoid.error;
    const auto indexed = [](const Load<T>& loaded) {
        // Size of the string pool's hash map. Since it is equal for RK4 and the trapezoidal rule,
        // the stage names such as x#k1 are not added to the pool.
        return dynamic_cast<sl::Solver<T>&>(*loaded.solver).getStringPool().getHashMap().size();
    };
    EXPECT_EQ(indexed(l), indexed(trapezoid));
    ASSERT_TRUE(s.reset(0.0));
    // Two RK4 steps complete on the coupled model with its algebraic equation.
    ASSERT_EQ(s.step(2), sc::Solution::OK);
}
} // namespace

namespace
{
// The real build: transfer functions.
TEST(DAEDocumentReal, TransferFunctionsWithRK4AndTheEquationCount)
{
    using T = double;
    // One differential equation, one transfer function with one state, two algebraic
    // equations: (1 + 1)*3 + 1 + 2 = 9 equations for the 9 variables.
    Load<T> l = load<T>(Kind::DAE, dae<T>("<Vars><Var name=\"x\" val=\"1\"/><Var name=\"y\"/><Var name=\"u\"/>"
                                          "<Var name=\"z\"/></Vars><Params dT=\"0.1\"><Param name=\"K\" val=\"2\"/>"
                                          "</Params><ODEqs><Eq fx=\"x' = -x\"/></ODEqs><TFs><Eq fx=\" y / u = "
                                          "K/(s + 1)\"/></TFs><NLEqs><Eq fx=\"u = 1\"/><Eq fx=\"z = x + y\"/></NLEqs>",
                                          "method=\"RK4\""));
    ASSERT_TRUE(l.ok) << l.error;
    sc::ISolver<T>& s = *l.solver;
    // 9 = x with two stages (3) + y, u and z (3) + the transfer function's generated state y'x1
    // with two stages (3). Each state counts (1 + 2) under RK4.
    EXPECT_EQ(s.getNumberVariables(), 9u);
    // The generated state y'x1 and its stages follow the declared variables. The history
    // parameters x@_ and y'x1@_ come after dT and t.
    EXPECT_EQ(namesOf(s), (std::vector<std::string>{"x", "x#k1", "x#k2", "y", "u", "z", "y'x1", "y'x1#k1", "y'x1#k2",
                                                    "K", "dT", "t", "x@_", "y'x1@_"}));
    // Two states: the declared x and the transfer function's y'x1.
    EXPECT_EQ(s.getNumberOfStateSpaceVariables(), 2u);
    // A transfer function's stage variables are found by their names too.
    for (const char* stage : {"x#k2", "y'x1#k1", "y'x1#k2"})
    {
        // Only the return value of getVariableValue is checked. The starting value -1 is never
        // compared.
        double v = -1;
        EXPECT_TRUE(s.getVariableValue(stage, v)) << stage;
    }
    ASSERT_TRUE(s.reset(0.0));
    // 30 steps of 0.1 reach t = 3.
    ASSERT_EQ(s.step(30), sc::Solution::OK);
    // y' = K u - y from 0: y(3) = 2 (1 - e^-3).
    EXPECT_NEAR(value(s, "y"), 2 * (1 - std::exp(-3.0)), 1e-6);
    // z = x + y, where x = e^-3 ≈ 0.049787 and y = 2(1 - e^-3) ≈ 1.900426, so z ≈ 1.950213.
    EXPECT_NEAR(value(s, "z"), std::exp(-3.0) + 2 * (1 - std::exp(-3.0)), 1e-6);
}

// The same DAE model as model text, in the DAE solver.
template <typename T>
struct TextDAE : VocabularyThroughTheApi, sc::test::LoadedText
{
    // Log for the solver's init, kept apart from loadLog of LoadedText, which records the parse of
    // the text.
    testsupport::RecordingLog log;
    sl::DAESolver<T> solver{&log, 50, 1e-10};
    // line is the model header that names the method. The text bodies declare no dT, so h supplies
    // the step, and it is set only after a successful init.
    bool load(const std::string& line, const std::string& body, double h)
    {
        // A failed parse or a failed init returns false before the step size is touched.
        if (!loadBody(line + body) || !solver.init(&naming, &model, true))
            return false;
        solver.setIntegrationStepSize(h);
        return true;
    }
};

TEST(DAEDocumentReal, StatesAsInTheTextModel)
{
    using T = double;
    const struct
    {
        const char* method;
        std::string text;
        std::string body;
    } models[] = {
        {"Euler",
         "Vars:\nx = 1\ny\nu\nw\nParams:\nK = 2\nODEs:\nx' = -x + 0.5*w\nTFs:\ny / u = K/(s^2 + 3*s + 2)\n"
         "w / x = (s^2 + 1)/(s + 2)\nNLEs:\nu = cos(t)\nend\n",
         "<Vars><Var name=\"x\" val=\"1\"/><Var name=\"y\"/><Var name=\"u\"/><Var name=\"w\"/></Vars>"
         "<Params dT=\"0.05\"><Param name=\"K\" val=\"2\"/></Params><ODEqs><Eq fx=\"x' = -x + 0.5*w\"/></ODEqs>"
         "<TFs><Eq fx=\"y/u = K/(s^2 + 3*s + 2)\"/><Eq fx=\"w/x = (s^2 + 1)/(s + 2)\"/></TFs>"
         "<NLEqs><Eq fx=\"u = cos(t)\"/></NLEqs>"},
        {"RK6",
         "Vars:\nx = 1\nv = 0\nz\nParams:\nk = 3\nODEs:\nx' = v\nv = int(-k*x - z)\nTFs:\nz / v = 2*s + 1\nend\n",
         "<Vars><Var name=\"x\" val=\"1\"/><Var name=\"v\" val=\"0\"/><Var name=\"z\"/></Vars><Params dT=\"0.05\">"
         "<Param name=\"k\" val=\"3\"/></Params><ODEqs><Eq fx=\"x' = v\"/><Eq fx=\"v = int(-k*x - z)\"/></ODEqs>"
         "<TFs><Eq fx=\"z/v = 2*s + 1\"/></TFs>"},
        {"Trapez",
         "Vars:\nx = 0\ny = 1\nODEs:\nx' = y\nNLEs:\ny = 1 - x/2\nend\n",
         "<Vars><Var name=\"x\" val=\"0\"/><Var name=\"y\" val=\"1\"/></Vars><Params dT=\"0.05\"/>"
         "<ODEqs><Eq fx=\"x' = y\"/></ODEqs><NLEqs><Eq fx=\"y = 1 - x/2\"/></NLEqs>"},
    };
    // For each model the text and the document must agree on the variable count, on the set of
    // symbol names, and on every variable after 8 steps of 0.05 (t = 0.4).
    for (const auto& m : models)
    {
        TextDAE<T> text;
        ASSERT_TRUE(text.load(std::string("Model [type=DAE, method=") + m.method + "]:\n", m.text, 0.05))
            << m.text << ::testing::PrintToString(text.loadLog.entries) << ::testing::PrintToString(text.log.entries);
        Load<T> l = load<T>(Kind::DAE, dae<T>(m.body, std::string("method=\"") + m.method + "\""));
        ASSERT_TRUE(l.ok) << l.error;
        ASSERT_EQ(l.solver->getNumberVariables(), text.solver.getNumberVariables()) << m.text;
        // The same symbols, laid out differently: compared by name.
        std::vector<std::string> names = namesOf(*l.solver);
        std::vector<std::string> textNames = namesOf<T>(text.solver);
        // The two layouts order the symbols differently, so the names are compared as sorted
        // lists.
        std::sort(names.begin(), names.end());
        std::sort(textNames.begin(), textNames.end());
        ASSERT_EQ(names, textNames) << m.text;
        ASSERT_TRUE(text.solver.reset(0.0));
        ASSERT_TRUE(l.solver->reset(0.0));
        // Both solvers take the same 8 steps from reset(0.0), so their variables can be compared
        // one to one by name.
        ASSERT_EQ(text.solver.step(8), sc::Solution::OK);
        ASSERT_EQ(l.solver->step(8), sc::Solution::OK);
        for (unsigned i = 0; i < l.solver->getNumberVariables(); ++i)
        {
            // Each variable of the document solver, stage variables included, is looked up by name
            // in the text solver, within 1e-12.
            const char* name = l.solver->getSymbolName(int(i));
            EXPECT_NEAR(l.solver->getVariablesPtr()[i], value<T>(text.solver, name), 1e-12) << m.text << name;
        }
    }
    // The document's layout: each state followed by its stage variables, then the transfer
    // function's chain.
    Load<T> rk6 = load<T>(Kind::DAE, dae<T>(models[1].body, "method=\"RK6\""));
    ASSERT_TRUE(rk6.ok) << rk6.error;
    // Under RK6 each state is followed by three stage variables. The transfer function z / v = 2*s
    // + 1 yields the generated state v'x1 with its own three stages after z. The history
    // parameters follow dT and t.
    EXPECT_EQ(namesOf(*rk6.solver),
              (std::vector<std::string>{"x", "x#k1", "x#k2", "x#k3", "v", "v#k1", "v#k2", "v#k3", "z", "v'x1",
                                        "v'x1#k1", "v'x1#k2", "v'x1#k3", "k", "dT", "t", "x@_", "v@_", "v'x1@_"}));
}

TEST(DAEDocumentReal, TransferFunctionMessages)
{
    using T = double;
    // x is a state, y and u are variables, and p is a parameter with no value, used to provoke the
    // parameter messages.
    const std::string vars = "<Vars><Var name=\"x\" val=\"1\"/><Var name=\"y\"/><Var name=\"u\"/></Vars>"
                             "<Params><Param name=\"p\"/></Params><ODEqs><Eq fx=\"x' = -x\"/></ODEqs>";
    // The first transfer function is valid and only the second is varied, so every expected error
    // carries "Eq#: 1".
    auto tfs = [&](const std::string& second) {
        return vars + "<TFs><Eq fx=\"y/u = 1/(s+1)\"/><Eq " + second + "/></TFs><NLEqs><Eq fx=\"u = 1\"/></NLEqs>";
    };
    // Closing line of every failed load in this file, appended after the specific messages.
    const std::string failed = "(0,Other):Cannot read the data..";
    const std::pair<std::string, std::string> cases[] = {
        {tfs("a=\"\""), "(0,TFs):Missing fx in TF Equation!\n"},
        {tfs("fx=\"y/u 1/(s+1)\""),
         "(0,TFs):Missing equaity sign '=' in fx part of TF Equation! TF must be in form y/=f(s)\n"},
        {tfs("fx=\"y u = 2\""),
         "(0,TFs):Missing division sign '/' in fx part of TF Equation! TF must be in form y/=f(s)\n"},
        {tfs("fx=\"y u = 1/(s+1)\""),
         "(0,TFs):Missing division sign '/' in left part of TF Equation! TF must be in form y/=f(s)\n"},
        {tfs("fx=\"y = u/(s+1)\""),
         "(0,TFs):Missing division sign '/' in left part of TF Equation! TF must be in form y/=f(s)\n"},
        {tfs("fx=\"y/u = (1/(s+1)\""),
         "(0,TFs):Brackets mismatch\n(0,TFs):Something wrong with TF expression: (1/(s+1)\n"},
        {tfs("fx=\"y/u = 2\""), "(0,TFs):Badly formatted transfer function: 2\n"},
        {tfs("fx=\"y/u = exp(s)\""), "(0,TFs):Badly formatted transfer function: exp(s)\n"},
        // Two transfer functions of the same output would name the same states.
        {tfs("fx=\"y/u = 1/(s+1)\""), "(0,TFs):Name y'x1 is reserved for a generated symbol!\n"},
        {tfs("fx=\"q/u = 1/(s+1)\""), "(0,TFs):TF output 'q' was not declared! It must be declared as a variable!\n"},
        {tfs("fx=\"p/u = 1/(s+1)\""),
         "(0,TFs):TF output 'p' was declared as a parameter! It must be declared as a variable!\n"},
        {tfs("fx=\"x/q = 1/(s+1)\""), "(0,TFs):TF input 'q' was not declared! It must be declared as a variable!\n"},
        {tfs("fx=\"x/p = 1/(s+1)\""),
         "(0,TFs):TF input 'p' was declared as a parameter! It must be declared as a variable!\n"},
    };
    for (const auto& [body, error] : cases)
    {
        Load<T> l = load<T>(Kind::DAE, dae<T>(body));
        EXPECT_FALSE(l.ok);
        // Expected text: the case's message, then the equation index line, then the general
        // failure line.
        EXPECT_EQ(l.error, error + "(0,TFs):Eq#: 1\n" + failed) << body;
    }
    // Coefficients that do not split.
    Load<T> split = load<T>(Kind::DAE, dae<T>("<Vars><Var name=\"x\"/><Var name=\"y\"/><Var name=\"u\"/></Vars>"
                                              "<TFs><Eq fx=\"y/u = 1/(s+1)\"/><Eq fx=\"x/u = 1/(s-s)\"/></TFs>"
                                              "<NLEqs><Eq fx=\"u = 1\"/></NLEqs>"));
    // 1/(s-s) passes the form checks, but its coefficients do not split, so the message names
    // output, input and expression.
    EXPECT_EQ(split.error, "(0,TFs):TF with output=x, input=u, and tf=1/(s-s) is not formatted properly!\n"
                           "(0,TFs):Eq#: 1\n" + failed);
    // A generated name that is declared.
    Load<T> taken = load<T>(Kind::DAE, dae<T>("<Vars><Var name=\"x\" val=\"1\"/><Var name=\"y\"/><Var name=\"u\"/>"
                                              "<Var name=\"y'x1\"/></Vars><TFs><Eq fx=\"y/u = 1/(s+1)\"/></TFs>"
                                              "<NLEqs><Eq fx=\"u = 1\"/><Eq fx=\"x = 1\"/></NLEqs>"));
    // This error has no Eq# line: the declared variable y'x1 collides with the name the first
    // transfer function generates.
    EXPECT_EQ(taken.error, "(0,TFs):Name y'x1 is reserved for a generated symbol!\n" + failed);
    // High orders: the coefficient arithmetic of one load has one budget. One function of order
    // 1200 fits it, a second one does not.
    auto highOrders = [](int count) {
        // For each i it declares w_i and v_i, adds w_i / v_i = s^1200/(s+2), and fixes the input
        // with v_i = 1.
        std::string vars = "<Vars><Var name=\"x\" val=\"1\"/>", tfs, nl;
        for (int i = 0; i < count; ++i)
        {
            const std::string k = std::to_string(i);
            vars += "<Var name=\"w" + k + "\"/><Var name=\"v" + k + "\"/>";
            tfs += "<Eq fx=\"w" + k + "/v" + k + " = s^1200/(s+2)\"/>";
            nl += "<Eq fx=\"v" + k + " = 1\"/>";
        }
        return vars + "</Vars><ODEqs><Eq fx=\"x' = -x\"/></ODEqs><TFs>" + tfs + "</TFs><NLEqs>" + nl + "</NLEqs>";
    };
    // One order-1200 function fits within the coefficient budget of a single load.
    EXPECT_TRUE(load<T>(Kind::DAE, dae<T>(highOrders(1))).ok);
    // With two functions the second one (index 1, output w1) exceeds the budget the whole load
    // shares.
    EXPECT_EQ(load<T>(Kind::DAE, dae<T>(highOrders(2))).error,
              "(0,TFs):Cannot create state space model for TF with output=w1, input=v1, and tf=s^1200/(s+2)!\n"
              "(0,TFs):Eq#: 1\n" + failed);
}
} // namespace

namespace
{
TYPED_TEST(DAEDocument, EveryMessageOfTheBody)
{
    using T = TypeParam;
    const std::string failed = "(0,Other):Cannot read the data..";
    const std::string xy = "<Vars conj=\"false\"><Var name=\"x\" val=\"1\"/><Var name=\"y\"/></Vars>";
    // Each body is loaded under Euler, and the whole error text must be the listed messages
    // followed by the failure line.
    const std::pair<std::string, std::string> cases[] = {
        {xy + "<ODEqs/>", "(0,Other):Missing both ODE and TF equaitons in DAE model!\n"},
        {xy + "<ODEqs><Eq fx=\"x' = -x\"/><Eq fx=\"x = int(y)\"/></ODEqs>",
         "(0,ODEqs):State variable already used!\n(0,ODEqs):Eq#: 1\n"},
        {xy + "<ODEqs><Eq fx=\"x' = -x\"/><Eq fx=\" ' = y\"/></ODEqs>",
         "(0,ODEqs):Missing state variable name in ODE equation:  ' = y\n(0,ODEqs):Eq#: 1\n"},
        {xy + "<ODEqs><Eq fx=\"x' = -x\"/></ODEqs>",
         "(0,Other):Number of unknows and number of equations do not match\n"},
        {xy + "<ODEqs><Eq fx=\"x' = -x\"/><Eq fx=\"q' = 1\"/></ODEqs>",
         "(0,ODEqs):Undeclared state variable:q, found in ODE equation:q' = 1\n(0,ODEqs):Eq#: 1\n"},
        {xy + "<ODEqs><Eq fx=\"x' = lim(y, 0, 1)\"/></ODEqs><NLEqs><Eq fx=\"y = 1\"/></NLEqs>",
         "(0,ODEqs):lim() is not allowed in a differential equation: x' = lim(y, 0, 1)\n(0,ODEqs):Eq#: 0\n"},
        {xy + "<ODEqs><Eq fx=\"x' = -x\"/></ODEqs><NLEqs><Eq fx=\"y = (1\"/></NLEqs>",
         "(0,NLEqs):Brackets mismatch\n(0,NLEqs):Syntax error in equation: y = (1\n"
         "(0,NLEqs):Cannot parse equation: y = (1\n(0,NLEqs):Eq#: 0\n"},
        {"<Vars conj=\"false\"><Var name=\"x\"/><Var name=\"x@_\"/></Vars><ODEqs><Eq fx=\"x' = 1\"/></ODEqs>"
         "<NLEqs><Eq fx=\"x@_ = 1\"/></NLEqs>",
         "(0,ODEqs):Name x@_ is reserved for a generated symbol!\n"},
    };
    for (const auto& [body, error] : cases)
    {
        Load<T> l = load<T>(Kind::DAE, dae<T>(body, "method=\"Euler\""));
        EXPECT_FALSE(l.ok);
        EXPECT_EQ(l.error, error + failed) << body;
    }
    // Two equations for one state fail with every method.
    for (const char* method : {"Euler", "Trapez", "RK4", "RK6"})
    {
        // Two ODEs both claim y as their state. The second one (index 1) is rejected under every
        // method.
        Load<T> l = load<T>(Kind::DAE, dae<T>(xy + "<ODEqs><Eq fx=\"y' = 1\"/><Eq fx=\"y' = 2\"/></ODEqs>",
                                              std::string("method=\"") + method + "\""));
        EXPECT_EQ(l.error, "(0,ODEqs):State variable already used!\n(0,ODEqs):Eq#: 1\n" + failed) << method;
    }
    // A right side the expression parser stops short of (at a carriage return) leaves no
    // expression to expand, with every method.
    for (const char* method : {"Euler", "Trapez", "RK4", "RK6"})
    {
        // The carriage returns inside fx stop the expression parser early, so the equation at
        // index 0 yields no expression.
        Load<T> l = load<T>(Kind::DAE, dae<T>(xy + "<ODEqs><Eq fx=\"x' = \r+\r-x + y\"/></ODEqs>"
                                                   "<NLEqs><Eq fx=\"y = 1\"/></NLEqs>",
                                              std::string("method=\"") + method + "\""));
        EXPECT_EQ(l.error, "(0,ODEqs):Cannot make expression for eq: x' = \r+\r-x + y\n(0,ODEqs):Eq#: 0\n" + failed)
            << method;
    }
    // A declared variable that takes the name of a stage variable, before or after its state.
    for (const char* vars : {"<Var name=\"x#k1\"/><Var name=\"x\"/>", "<Var name=\"x\"/><Var name=\"x#k1\"/>"})
    {
        // Under RK4, x#k1 is a generated stage name, and declaring it fails whether it comes
        // before or after x.
        Load<T> l = load<T>(Kind::DAE, dae<T>(std::string("<Vars conj=\"false\">") + vars +
                                                  "</Vars><ODEqs><Eq fx=\"x' = 1\"/></ODEqs>",
                                              "method=\"RK4\""));
        EXPECT_EQ(l.error, "(0,ODEqs):Name x#k1 is reserved for a generated symbol!\n" + failed) << vars;
    }
}

TYPED_TEST(DAEDocument, ARowWithoutDerivativeNamesItsEquation)
{
    // min() has no derivative: the row fails once the residual is made, with a method without
    // stages (Euler) and with stages (RK4), and the entry names the equation.
    using T = TypeParam;
    const std::string xy = "<Vars conj=\"false\"><Var name=\"x\" val=\"1\"/><Var name=\"y\"/></Vars>";
    for (const char* method : {"Euler", "RK4"})
    {
        // y' = 1 at index 0 is fine; x' = min(x, 2) at index 1 fails, and the entry carries that
        // index.
        Load<T> l = load<T>(Kind::DAE, dae<T>(xy + "<ODEqs><Eq fx=\"y' = 1\"/><Eq fx=\"x' = min(x, 2)\"/></ODEqs>",
                                              std::string("method=\"") + method + "\""));
        EXPECT_FALSE(l.ok) << method;
        EXPECT_EQ(l.error, "(0,ODEqs):Function min cannot be differentiated and thus cannot be used as part of NLEqs!\n"
                           "(0,ODEqs):Eq#: 1\n(0,Other):Cannot read the data..")
            << method;
    }
}

TEST(DAEDocumentComplex, NoTransferFunctionsAndNoConjugateVariables)
{
    using T = std::complex<double>;
    const std::string failed = "(0,Other):Cannot read the data..";
    // The complex build refuses any transfer function.
    Load<T> tf = load<T>(Kind::DAE, dae<T>("<Vars conj=\"false\"><Var name=\"y\"/><Var name=\"u\"/></Vars>"
                                           "<TFs><Eq fx=\"y/u = 1/(s+1)\"/></TFs><NLEqs><Eq fx=\"u = 1\"/></NLEqs>"));
    EXPECT_EQ(tf.error, "(0,TFs):Transfer functions are not supported in complex models!\n" + failed);
    // After the failed load the returned solver holds no variables.
    EXPECT_EQ(tf.solver->getNumberVariables(), 0u);
    // Conjugate mode doubles the unknowns, not the equations.
    const std::string body = "<Vars><Var name=\"x\" val=\"1\"/></Vars><Params dT=\"0.1\"/>"
                             "<ODEqs><Eq fx=\"x' = -x\"/></ODEqs>";
    // Without conj="false", x is doubled in conjugate mode: 2 unknowns against 1 equation.
    Load<T> conj = load<T>(Kind::DAE, dae<T>(body));
    EXPECT_EQ(conj.error, "(0,Other):Number of unknows and number of equations do not match\n" + failed);
    Load<T> plain = load<T>(Kind::DAE, dae<T>("<Vars conj=\"false\"><Var name=\"x\" val=\"1+1i\"/></Vars>"
                                              "<Params dT=\"0.1\"/><ODEqs><Eq fx=\"x' = -x\"/></ODEqs>"));
    ASSERT_TRUE(plain.ok) << plain.error;
    ASSERT_TRUE(plain.solver->reset(0.0));
    ASSERT_EQ(plain.solver->step(1), sc::Solution::OK);
    // With conj="false" the trapezoidal factor 0.95 / 1.05 scales the complex start 1+1i in both
    // parts.
    EXPECT_NEAR(std::abs(value(*plain.solver, "x") - T(1, 1) * 0.9047619047619048), 0.0, 1e-9);
}

TYPED_TEST(DAEDocument, ConversionIntoAnNRDocumentIsOneEulerStep)
{
    using T = TypeParam;
    const std::string body = "<Vars conj=\"false\"><Var name=\"x\" val=\"1\"/><Var name=\"y\" val=\"0.5\"/></Vars>"
                             "<Params dT=\"0.1\"><Param name=\"dT\" val=\"0.1\"/><Param name=\"k\" val=\"2\"/></Params>"
                             "<ODEqs><Eq fx=\"x' = -k*x + y\"/></ODEqs><NLEqs><Eq fx=\"y = x/2\"/></NLEqs>";
    // The same document is written to a file whose path convertDAEToNL reads. The solver that
    // converts it is loaded from the same text.
    TempFile file(dae<T>(body, "method=\"Euler\""));
    Load<T> l = load<T>(Kind::DAE, dae<T>(body, "method=\"Euler\""));
    ASSERT_TRUE(l.ok) << l.error;
    auto* solver = dynamic_cast<sl::DAESolver<T>*>(l.solver.get());
    ASSERT_NE(solver, nullptr);
    // An empty result means the conversion failed, and the reason is then read from
    // getLastErrorStr.
    const td::String converted = solver->convertDAEToNL(file.path());
    ASSERT_FALSE(converted.isEmpty()) << l.solver->getLastErrorStr().c_str();

    SolverPtr<T> nr;
    // Picks the complex or the real Newton-Raphson factory at compile time, to match T.
    if constexpr (sl::isComplex<T>)
        nr.reset(sc::createCmplxNRSolver(nullptr, 50));
    else
        nr.reset(sc::createDblNRSolver(nullptr, 50));
    // The conversion produces model text, so init reads it with SourceType::Text.
    ASSERT_TRUE(nr->init(converted, sc::SourceType::Text)) << nr->getLastErrorStr().c_str() << converted.c_str();
    // The converted model keeps x, y, dT, k and t and adds the symbol _x.
    EXPECT_EQ(namesOf(*nr), (std::vector<std::string>{"x", "y", "dT", "k", "t", "_x"}));
    EXPECT_EQ(nr->solve(), sc::Solution::OK);
    ASSERT_TRUE(l.solver->reset(0.0));
    ASSERT_EQ(l.solver->step(1), sc::Solution::OK);
    // One NR solve matches one Euler step. From x = 1 with y = x/2, x = 1 + 0.1(-2x + 0.5x) gives
    // x = 1/1.15 ≈ 0.8696 and y ≈ 0.4348.
    EXPECT_NEAR(std::abs(value(*nr, "x") - value(*l.solver, "x")), 0.0, 1e-10);
    EXPECT_NEAR(std::abs(value(*nr, "y") - value(*l.solver, "y")), 0.0, 1e-10);

    // Failures go into the error text.
    EXPECT_TRUE(solver->convertDAEToNL(td::String("/nonexistent/m.xml")).isEmpty());
    TempFile nrFile(document<T>("NR", "<Vars><Var name=\"x\"/></Vars>"));
    // A file that holds an NR document is refused as "Model is not DAE".
    EXPECT_TRUE(solver->convertDAEToNL(nrFile.path()).isEmpty());
    // The error text holds both failures in call order: first the missing file, then the wrong
    // model type.
    EXPECT_EQ(std::string(l.solver->getLastErrorStr().c_str()),
              "(0,Other):Cannot parse the file:/nonexistent/m.xml\n(0,Other):Model is not DAE");
}
} // namespace

namespace
{
TYPED_TEST(DAEDocument, ChildModelsTakeTheParametersWithoutHistory)
{
    using T = TypeParam;
    // The child solves first (the initial problem) and writes the parent's rate.
    const std::string doc = dae<T>("<Vars conj=\"false\"><Var name=\"x\" val=\"1\"/></Vars><Params dT=\"0.1\">"
                                   "<Param name=\"k\" val=\"5\"/></Params><ODEqs><Eq fx=\"x' = -k*x\"/></ODEqs>"
                                   "<Init><Model name=\"c\" type=\"NR\" domain=\"real\"><Vars conj=\"false\"><Var name=\"r\"/></Vars>"
                                   "<NLEqs><Eq fx=\"r = 1 + 0*k\"/></NLEqs><PostProc><Eq fx=\"base.k = r\"/>"
                                   "</PostProc></Model></Init>",
                                   "method=\"Euler\"");
    Load<T> l = load<T>(Kind::DAE, doc);
    ASSERT_TRUE(l.ok) << l.error;
    auto* parent = dynamic_cast<sl::Solver<T>*>(l.solver.get());
    ASSERT_NE(parent, nullptr);
    ASSERT_EQ(parent->getNumberOfChildren(), 1u);
    sl::Solver<T>* child = parent->getChild(0);
    // k, dT and t, not the history parameter x@_.
    ASSERT_EQ(child->getNumberParameters(), 3u);
    EXPECT_STREQ(child->getParameterName(0), "k");
    EXPECT_STREQ(child->getParameterName(2), "t");
    ASSERT_TRUE(l.solver->reset(0.0));
    ASSERT_EQ(l.solver->step(1), sc::Solution::OK);
    // The child's PostProc writes base.k = r = 1, replacing the start value of 5 before the step.
    EXPECT_NEAR(re(value(*l.solver, "k")), 1.0, 1e-12);
    // Implicit Euler with the rewritten k = 1 gives x = 1 / (1 + 0.1 * 1) = 1/1.1. With the
    // original k = 5 it would be 1/1.5.
    EXPECT_NEAR(re(value(*l.solver, "x")), 1 / 1.1, 1e-9);
}
} // namespace

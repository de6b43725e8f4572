// Newton-Raphson model documents given to the real and the complex solver, as text and as files:
// what a load puts into the solver (counts, names, values, flags, groups, child models), every
// message a document can reach, and solutions compared with the same models written as text.

#include "DocumentSupport.h"

#include "sc/IModel.h"
#include "sc/ISignal.h"
#include "sc/ISolver.h"
#include "solver/solvers/NRSolver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Prefix of every generated document; the "no declaration" case shows that a document without it
// is refused by the reader with "Cannot parse xml input data".
const std::string Decl = "<?xml version=\"1.0\"?>\n";

using doctest::domain;
using doctest::Load;
using doctest::re;
using doctest::Release;
using doctest::SolverPtr;
using doctest::TempFile;
using doctest::value;
using doctest::parametersOf;
using doctest::variablesOf;

// Builds an NR solver for the test's number type, with no log. The default of 100 iterations also
// matches the header the TextModel rig writes, so both routes solve under the same iteration
// limit.
template <typename T>
SolverPtr<T> makeNR(int maxIter = 100)
{
    // Because of if constexpr, each instantiation compiles only the factory of its own build:
    // complex for std::complex<double>, double otherwise.
    if constexpr (sl::isComplex<T>)
        return SolverPtr<T>(sc::createCmplxNRSolver(nullptr, maxIter));
    else
        return SolverPtr<T>(sc::createDblNRSolver(nullptr, maxIter));
}

// Each call makes a fresh solver, because a solver takes only one model; DocumentFrame shows a
// second init being refused.
template <typename T>
Load<T> loadText(const std::string& doc, int maxIter = 100)
{
    Load<T> l;
    l.solver = makeNR<T>(maxIter);
    // SourceType::Text makes init read the string itself as the document; with File it reads the
    // string as a path.
    l.ok = l.solver->init(td::String(doc.c_str()), sc::SourceType::Text);
    // The error text is read on success too. A clean load leaves it empty, which
    // LoadsSymbolsValuesAndFlagsAndSolves checks.
    l.error = l.solver->getLastErrorStr().c_str();
    return l;
}

// Loads the document as text and from a file; both must agree. The text load is returned.
template <typename T>
Load<T> load(const std::string& doc, int maxIter = 100)
{
    // The text load runs first and is the one handed back, so callers inspect and solve the
    // text-loaded solver.
    Load<T> text = loadText<T>(doc, maxIter);
    // The temporary file holds the same bytes and lives until the end of this function, so it
    // still exists during the file init below.
    TempFile file(doc);
    // This is a second solver rather than a second init on the first one, since a loaded solver
    // refuses another model.
    SolverPtr<T> s = makeNR<T>(maxIter);
    const bool ok = s->init(file.path(), sc::SourceType::File);
    EXPECT_EQ(ok, text.ok) << doc;
    // The error is copied into a std::string here, so the comparisons below work on plain strings.
    const std::string fileError = s->getLastErrorStr().c_str();
    // A document the reader refuses: the file entry names the reader's error instead.
    if (text.error.rfind("(0,Other):Cannot parse xml input data\n", 0) == 0)
        EXPECT_EQ(fileError.rfind("(0,Other):Cannot parse the file\n", 0), 0u) << fileError;
    else
        EXPECT_EQ(fileError, text.error) << doc;
    // Only the text load is returned; the file-loaded solver is released when this function ends.
    return text;
}

// An NR document of the build with the given root attributes and body.
template <typename T>
std::string nr(const std::string& body, const std::string& attrs = "")
{
    // For example, nr<double>("B", "eps=\"1\"") gives the declaration line, then <Model type="NR"
    // domain="real" eps="1">B</Model>. With empty attrs, no extra space is added after the domain.
    return Decl + "<Model type=\"NR\" domain=\"" + domain<T>() + "\"" + (attrs.empty() ? "" : " " + attrs) + ">" +
           body + "</Model>";
}

// Counts the signals a solve raises.
struct SignalCounter final : sc::ISignal
{
    // One counter per signal kind, indexed by the Type value the solver passes and zeroed for each
    // instance. LimitGroupsAndSignals reads the TooHigh slot.
    unsigned counts[7] = {};
    // Counts only; it does not change how the solve goes on.
    void handle(Type type) override { ++counts[type]; }
};

// Empty fixture; it exists only so that TYPED_TEST can run every test below once per build listed
// in Builds.
template <typename T>
class NRDocument : public ::testing::Test
{
};
using Builds = ::testing::Types<double, std::complex<double>>;
// Each TYPED_TEST in this file therefore runs twice, once with double and once with
// std::complex<double>.
TYPED_TEST_SUITE(NRDocument, Builds);

// The conjugate mode of the complex build doubles the variables: most documents switch it off.
const std::string Vars1 = "<Vars conj=\"false\"><Var name=\"x\" val=\"1\"/></Vars>";
// A single equation to pair with Vars1's single variable; a load fails when the variable and
// equation counts differ (see "counts differ").
const std::string Eq1 = "<NLEqs><Eq fx=\"x = 2\"/></NLEqs>";

// ---- loading and solving -------------------------------------------------------------------

TYPED_TEST(NRDocument, LoadsSymbolsValuesAndFlagsAndSolves)
{
    using T = TypeParam;
    // Two parameters and two variables, with conjugate mode off so the complex build also has
    // exactly two variable slots; desc and eps sit on the root.
    const std::string doc = nr<T>("<Params><Param name=\"r\" val=\"2\" out=\"true\"/><Param name=\"k\" val=\"0.5\"/>"
                                  "</Params>"
                                  "<Vars conj=\"false\"><Var name=\"x\" val=\"1\" out=\"true\"/><Var name=\"y\" val=\"-.5\"/>"
                                  "</Vars>"
                                  "<NLEqs><Eq fx=\"x^2 + y^2 = r^2\"/><Eq fx=\"y = k*x\"/></NLEqs>",
                                  "desc=\"circle\" eps=\"1e-9\"");
    // The load goes through both the text and the file routes, so the checks below also hold for a
    // file load.
    Load<T> l = load<T>(doc);
    ASSERT_TRUE(l.ok) << l.error;
    sc::ISolver<T>& s = *l.solver;
    EXPECT_EQ(l.error, "");
    // Two variables because conj="false"; without it the complex build would hold four.
    EXPECT_EQ(s.getNumberVariables(), 2u);
    EXPECT_EQ(s.getNumberParameters(), 2u);
    EXPECT_STREQ(s.getVariableName(0), "x");
    EXPECT_STREQ(s.getVariableName(1), "y");
    EXPECT_STREQ(s.getParameterName(0), "r");
    EXPECT_STREQ(s.getParameterName(1), "k");
    // "-.5" is read as -0.5; the value helper finds y among the variables before trying the
    // parameters.
    EXPECT_EQ(value(s, "y"), T(-0.5));
    // The root's desc attribute becomes the name of model 0.
    EXPECT_EQ(std::string(s.getModelName(0).c_str()), "circle");
    // Only variables are output symbols in an NR document; a parameter's "out" is not read.
    cnt::SafeFullVector<unsigned> out;
    // Only x carries out="true" among the variables, so its index 0 is the only entry.
    ASSERT_TRUE(s.getOutSymbols(out));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], 0u);
    // The ten result parameters follow the parameters, unnamed.
    EXPECT_EQ(s.getSymbolName(4), nullptr);

    // With y = 0.5x, the circle gives 1.25x^2 = 4, so x^2 = 3.2. Starting from x = 1, the solve
    // reaches the positive root x = 4/sqrt(5), about 1.789.
    EXPECT_EQ(s.solve(), sc::Solution::OK);
    EXPECT_NEAR(re(value(s, "x")), 4 / std::sqrt(5.0), 1e-9);
    EXPECT_NEAR(re(value(s, "y")), 2 / std::sqrt(5.0), 1e-9);
    // The solve has to meet the root's eps="1e-9", not the default precision.
    EXPECT_LT(s.getSolvedPrecision(), 1e-9);
}

// The root's eps attribute is taken only when it reads as a positive finite number; every other
// form leaves the default of 1e-6.
TYPED_TEST(NRDocument, PrecisionFromTheRoot)
{
    using T = TypeParam;
    // The cases cover zero, negative, nan, text, empty, and "1e999", which overflows a double to
    // infinity; all of these fall back to 1e-6.
    const std::pair<const char*, double> cases[] = {
        {"", 1e-6},          {"eps=\"1e-3\"", 1e-3}, {"eps=\"0\"", 1e-6},   {"eps=\"-1\"", 1e-6},
        {"eps=\"nan\"", 1e-6}, {"eps=\"abc\"", 1e-6}, {"eps=\"\"", 1e-6}, {"eps=\"1e999\"", 1e-6},
    };
    for (const auto& [attrs, eps] : cases)
    {
        // Only the text load is used here; file agreement is covered elsewhere.
        Load<T> l = loadText<T>(nr<T>(Vars1 + Eq1, attrs));
        ASSERT_TRUE(l.ok) << attrs << l.error;
        // getEps is reached through the concrete NR solver class, so the interface pointer is
        // downcast; a null result means the factory built another class.
        auto* nrSolver = dynamic_cast<sl::NRSolver<T>*>(l.solver.get());
        ASSERT_NE(nrSolver, nullptr);
        // Exact equality, because the value is either parsed or the default constant, never
        // computed.
        EXPECT_EQ(nrSolver->getEps(), eps) << attrs;
    }
}

TYPED_TEST(NRDocument, DocumentFrame)
{
    using T = TypeParam;
    // Any root name; children in any order; the first "Vars" counts; other children and the
    // elements an NR document does not read are ignored, however malformed.
    const std::string doc = Decl + "<Anything domain=\"" + domain<T>() +
                            "\" type=\"NR\"><NLEqs><Eq fx=\"x - 3\"/></NLEqs><Junk a=\"1\"/>"
                            "<RndGens><RndGen/></RndGens><Stats name=\"\"/>" +
                            Vars1 + "<Vars><Var name=\"a\"/><Var name=\"b\"/></Vars></Anything>";
    // The root is named Anything and type comes after domain; the load still succeeds, so neither
    // the root name nor the order of attributes is checked.
    Load<T> l = load<T>(doc);
    ASSERT_TRUE(l.ok) << l.error;
    // One variable, because only the first Vars element (holding x) is read and the later one with
    // a and b is skipped.
    EXPECT_EQ(l.solver->getNumberVariables(), 1u);
    EXPECT_EQ(l.solver->solve(), sc::Solution::OK);
    // The equation "x - 3" has no '=' and still solves to x = 3, so an equation without '=' is
    // treated as an expression set to zero.
    EXPECT_NEAR(re(value(*l.solver, "x")), 3, 1e-12);

    // desc="" sets an empty description.
    Load<T> empty = loadText<T>(nr<T>(Vars1 + Eq1, "desc=\"\""));
    ASSERT_TRUE(empty.ok);
    // An empty desc gives an empty model name rather than a missing one.
    EXPECT_TRUE(empty.solver->getModelName(0).isEmpty());

    // A file that does not exist; source kinds without a reader.
    SolverPtr<T> s = makeNR<T>();
    // A missing file yields three entries: the file entry, the reader's own line with the path,
    // then the solver's final entry.
    EXPECT_FALSE(s->init(td::String("/nonexistent/m.xml"), sc::SourceType::File));
    EXPECT_EQ(std::string(s->getLastErrorStr().c_str()),
              "(0,Other):Cannot parse the file\n(0,Other):Line no=0: Cannot open xml file: /nonexistent/m.xml\n"
              "(0,ReadModel):Cannot read the data..");
    // Source kinds other than Text and File are refused without any reader entry; 255 checks a
    // value outside the named ones.
    for (unsigned kind : {2u, 3u, 255u})
    {
        SolverPtr<T> k = makeNR<T>();
        // The document itself is valid, so the refusal comes only from the source kind.
        EXPECT_FALSE(k->init(td::String(nr<T>(Vars1 + Eq1).c_str()), static_cast<sc::SourceType>(kind)));
        EXPECT_EQ(std::string(k->getLastErrorStr().c_str()), "(0,ReadModel):Cannot read the data..");
    }
    // A solver loads once.
    Load<T> twice = loadText<T>(nr<T>(Vars1 + Eq1));
    ASSERT_TRUE(twice.ok);
    // A second init on a loaded solver fails even with a valid document.
    EXPECT_FALSE(twice.solver->init(td::String(nr<T>(Vars1 + Eq1).c_str()), sc::SourceType::Text));
    // This error has no trailing newline and no "Cannot read the data.." entry, unlike a failed
    // read.
    EXPECT_EQ(std::string(twice.solver->getLastErrorStr().c_str()), "(0,ReadModel):Solver already holds a model");

    // Deeper than the reader's 256 open elements: an unreadable document.
    std::string deep = Vars1 + Eq1 + "<PostProc><Eq cond=\"x > 0\">";
    // Each pass opens two elements, Then and Eq. With Model, PostProc and the first Eq, that makes
    // 263 open elements, above the reader's limit of 256.
    for (int i = 0; i < 130; ++i)
        deep += "<Then><Eq cond=\"x > 0\">";
    // Closes the elements in reverse order, so the document is well formed and only its depth is
    // at fault.
    for (int i = 0; i < 130; ++i)
        deep += "</Eq></Then>";
    deep += "</Eq></PostProc>";
    // load also checks the file route; for this refused document, its helper expects the file
    // entry "Cannot parse the file" in place of the text entry.
    Load<T> tooDeep = load<T>(nr<T>(deep));
    EXPECT_FALSE(tooDeep.ok);
    EXPECT_EQ(tooDeep.error, "(0,Other):Cannot parse xml input data\n(0,ReadModel):Cannot read the data..");
}

// ---- messages ----------------------------------------------------------------------------------

struct Case
{
    // Shown by SCOPED_TRACE, so a failing assertion names its case.
    const char* name;
    // The complete document text, declaration included where the case needs it.
    std::string doc;
    std::string error; // without the solver's final "Cannot read the data.." entry
};

// Documents of both builds (conjugate mode off), each with the entries it leaves.
template <typename T>
std::vector<Case> messageCases()
{
    // Single-variable body for cases that need no parameter.
    const std::string vx = Vars1;
    // Adds parameter p. The PreProc, Limits and Init cases need a declared non-variable target,
    // and the child bodies read p from the parent.
    const std::string vxp = "<Vars conj=\"false\"><Var name=\"x\" val=\"1\"/></Vars><Params><Param name=\"p\" val=\"1\"/>"
                            "</Params>";
    auto doc = [](const std::string& body) { return nr<T>(body); };
    // The statements come after a valid variable and equation section, so loading reaches them and
    // their errors are the first ones raised.
    auto pre = [&](const std::string& eqs) { return doc(vxp + Eq1 + "<PreProc>" + eqs + "</PreProc>"); };
    // Same valid base as pre, with the groups placed under Limits.
    auto lim = [&](const std::string& groups) { return doc(vxp + Eq1 + "<Limits>" + groups + "</Limits>"); };
    // The equation under test replaces Eq1, so its entries are the only ones produced.
    auto cond = [&](const std::string& eq) { return doc(vx + "<NLEqs>" + eq + "</NLEqs>"); };
    auto init = [&](const std::string& models) { return doc(vxp + Eq1 + "<Init>" + models + "</Init>"); };
    // The child reads p, which it does not declare; the load succeeds only because children see
    // the parent's parameters.
    const std::string childBody = "<Vars conj=\"false\"><Var name=\"c\"/></Vars><NLEqs><Eq fx=\"c = p\"/></NLEqs>";
    // Several equation cases open with this entry, raised by the tokenizer before the
    // equation-level ones.
    const std::string unknownZ = "(0,NLEqs):Unknown variable or parameter: z\n";
    // The expected texts are compared exactly, entry by entry, so each must match the solver's
    // wording and its newlines character for character.
    return {
        // Frame.
        {"no declaration", "<Model type=\"NR\"/>", "(0,Other):Cannot parse xml input data"},
        {"no type", Decl + "<Model/>", "(0,Other):Undefined model type!"},
        {"type nr", Decl + "<Model type=\"nr\"/>", "(0,Other):Model type is not NR"},
        {"type NL", Decl + "<Model type=\"NL\"/>", "(0,Other):Model type is not NR"},
        {"type WLS", Decl + "<Model type=\"WLS\"/>", "(0,Other):Model type is not NR"},
        {"domain empty", Decl + "<Model type=\"NR\" domain=\"\"/>",
         sl::isComplex<T> ? "(0,Other):Numeric type is not 'cmplx'" : "(0,Other):Numeric type is not 'real'"},
        {"domain Real", Decl + "<Model type=\"NR\" domain=\"Real\"/>",
         sl::isComplex<T> ? "(0,Other):Numeric type is not 'cmplx'" : "(0,Other):Numeric type is not 'real'"},
        // Variables and parameters.
        {"no Vars", doc(Eq1), "(0,Other):Missing declation of variables!"},
        {"no Var", doc("<Vars><X/></Vars>" + Eq1), "(0,Other):There is no any variable declared!"},
        {"var without name", doc("<Vars><Var val=\"1\"/></Vars>" + Eq1), "(0,Vars):Empty variable name!"},
        {"var empty name", doc("<Vars><Var name=\"\"/></Vars>" + Eq1), "(0,Vars):Empty variable name!"},
        {"var twice", doc("<Vars conj=\"false\"><Var name=\"x\"/><Var name=\"x\"/></Vars>" + Eq1),
         "(0,Vars):Variable declared twice: x"},
        {"var 33 bytes", doc("<Vars><Var name=\"" + std::string(33, 'v') + "\"/></Vars>" + Eq1),
         "(0,Vars):Variable name is too long! Maximum allowed variable name length is 32 chars! Var name=" +
             std::string(33, 'v')},
        {"var 17 two-byte characters", doc("<Vars><Var name=\"" + [] {
                                              // The name is 17 copies of a two-byte sequence, 34
                                              // bytes in all, so the case shows that the limit of
                                              // 32 counts bytes, not characters.
                                              std::string s;
                                              for (int i = 0; i < 17; ++i)
                                                  s += "\xC3\xA9";
                                              return s;
                                          }() + "\"/></Vars>" + Eq1),
         "(0,Vars):Variable name is too long! Maximum allowed variable name length is 32 chars! Var name=" + [] {
             // The message echoes the whole name, so the same 34 bytes are rebuilt for the
             // expected text.
             std::string s;
             for (int i = 0; i < 17; ++i)
                 s += "\xC3\xA9";
             return s;
         }()},
        {"param without name", doc(vx + "<Params><Param name=\"a\"/><Param val=\"1\"/></Params>" + Eq1),
         "(0,Params):Empty parameter name!\n(0,Params):Par#: 1"},
        {"param empty name", doc(vx + "<Params><Param name=\"\"/></Params>" + Eq1), "(0,Params):Empty parameter name!"},
        {"param named like a var", doc(vx + "<Params><Param name=\"x\"/></Params>" + Eq1),
         "(0,Params):Parameter declared twice: x\n(0,Params):Par#: 0"},
        {"param 33 bytes", doc(vx + "<Params><Param name=\"" + std::string(33, 'p') + "\"/></Params>" + Eq1),
         "(0,Params):Parameter name is too long! Maximum allowed parameter name length is 32 chars! Par name=" +
             std::string(33, 'p')},
        {"struct without }", doc(vx + "<Params><Param name=\"p{a\"/></Params>" + Eq1),
         "(0,Params):Parameter name is not formatted properly! Par name=p{a"},
        {"struct prefix 33 bytes",
         doc(vx + "<Params><Param name=\"" + std::string(33, 'p') + "{a}\"/></Params>" + Eq1),
         "(0,Params):Parameter name is too long! Maximum allowed parameter name length is 32 chars! Par name=" +
             std::string(33, 'p') + "{a}"},
        {"struct joined 80 bytes",
         doc(vx + "<Params><Param name=\"" + std::string(30, 'p') + "{" + std::string(49, 'm') + "}\"/></Params>" + Eq1),
         "(0,Params):Parameter name is too long! Maximum allowed parameter name length is 79 chars! Par name=" +
             std::string(30, 'p') + "." + std::string(49, 'm')},
        {"struct member twice", doc(vx + "<Params><Param name=\"q\"/><Param name=\"p{a, a=2}\"/></Params>" + Eq1),
         "(0,Params):Parameter declared twice: p.a\n(0,Params):Par#: 1"},
        {"struct member like a param", doc(vx + "<Params><Param name=\"p.a\"/><Param name=\"p{a}\"/></Params>" + Eq1),
         "(0,Params):Parameter declared twice: p.a\n(0,Params):Par#: 1"},
        {"value does not tokenize", doc("<Vars conj=\"false\"><Var name=\"x\"/><Var name=\"y\" val=\"2*(x\"/></Vars>"
                                        "<NLEqs><Eq fx=\"x\"/><Eq fx=\"y\"/></NLEqs>"),
         "(0,Vars):Brackets mismatch\n(0,Vars):Error in initial value expression: 2*(x\n(0,Vars):Var#: 1"},
        {"unknown name in value", doc(vx + "<Params><Param name=\"a\" val=\"2*z\"/></Params>" + Eq1),
         "(0,Params):Unknown variable or parameter: z\n(0,Params):Error in initial value expression: 2*z\n"
         "(0,Params):Par#: 0"},
        {"constant value tree", doc(vx + "<Params><Param name=\"a\" val=\"2*\"/></Params>" + Eq1),
         "(0,Params):Cannot make expression for initial value: 2*\n(0,Params):Par#: 0"},
        {"dependent value tree",
         doc(vx + "<Params><Param name=\"a\" val=\"1\"/><Param name=\"b\" val=\"a*\"/></Params>" + Eq1),
         "(0,Params):Cannot make expression for initial value: a*\n(0,Params):Par#: 1"},
        {"cycle", doc(vx + "<Params><Param name=\"a\" val=\"b+1\"/><Param name=\"b\" val=\"2*a\"/></Params>" + Eq1),
         "(0,Params):Circular dependency in initial value expression: b+1\n(0,Params):Par#: 0"},
        {"self reference", doc("<Vars conj=\"false\"><Var name=\"x\" val=\"1\"/><Var name=\"y\" val=\"y+1\"/></Vars>"
                               "<NLEqs><Eq fx=\"x\"/><Eq fx=\"y\"/></NLEqs>"),
         "(0,Vars):Circular dependency in initial value expression: y+1\n(0,Vars):Var#: 1"},
        // Equations.
        {"no NLEqs", doc(vx), "(0,Other):Missing NLEqs node!"},
        {"no Eq", doc(vx + "<NLEqs><X/></NLEqs>"), "(0,Other):Missing Eq node in NLEqs!"},
        {"counts differ", doc("<Vars conj=\"false\"><Var name=\"x\"/><Var name=\"y\"/><Var name=\"z\"/></Vars>"
                              "<NLEqs><Eq fx=\"x\"/><Eq fx=\"y\"/></NLEqs>"),
         "(0,Other):Detected 3 variables and 2 equations!"},
        {"equation does not tokenize", cond("<Eq fx=\"x = z\"/>"),
         unknownZ + "(0,NLEqs):Syntax error in equation: x = z\n(0,NLEqs):Cannot parse equation: x = z\n"
                    "(0,NLEqs):Eq#: 0"},
        {"equation tree", cond("<Eq fx=\"x = 2*\"/>"),
         "(0,NLEqs):Cannot make expression for: x = 2*\n(0,NLEqs):Cannot parse equation: x = 2*\n(0,NLEqs):Eq#: 0"},
        {"neither fx nor cond", cond("<Eq f=\"x\"/>"),
         "(0,NLEqs):Equation is neither condition (missing cond) nor normal (missing fx)\n(0,NLEqs):Eq#: 0"},
        {"third equation fails",
         doc("<Vars conj=\"false\"><Var name=\"x\"/><Var name=\"y\"/><Var name=\"w\"/></Vars>"
             "<NLEqs><Eq fx=\"x\"/><Eq fx=\"y\"/><Eq/></NLEqs>"),
         "(0,NLEqs):Equation is neither condition (missing cond) nor normal (missing fx)\n(0,NLEqs):Eq#: 2"},
        {"no Then", cond("<Eq cond=\"x > 1\"><Else fx=\"x\"/></Eq>"),
         "(0,NLEqs):Missing Then statement in conditional equation!\n"
         "(0,NLEqs):Cannot parse if-then-else equation with condition: x > 1\n(0,NLEqs):Eq#: 0"},
        {"no Else in an equation", cond("<Eq cond=\"x > 1\"><Then fx=\"x\"/></Eq>"),
         "(0,NLEqs):Missing Else statement in conditional equation!\n"
         "(0,NLEqs):Cannot parse if-then-else equation with condition: x > 1\n(0,NLEqs):Eq#: 0"},
        {"stray bracket in the condition", cond("<Eq cond=\"x > 1)\"><Then fx=\"x\"/><Else fx=\"x\"/></Eq>"),
         "(0,NLEqs):Brackets mismatch\n(0,NLEqs):Syntax error in equation: x > 1)\n"
         "(0,NLEqs):Syntax error in conditition statement: x > 1)\n"
         "(0,NLEqs):Cannot parse if-then-else equation with condition: x > 1)\n(0,NLEqs):Eq#: 0"},
        {"condition tree", cond("<Eq cond=\"x >\"><Then fx=\"x\"/><Else fx=\"x\"/></Eq>"),
         "(0,NLEqs):Cannot make expression for: x >\n(0,NLEqs):Syntax error in conditition statement: x >\n"
         "(0,NLEqs):Cannot parse if-then-else equation with condition: x >\n(0,NLEqs):Eq#: 0"},
        {"empty Then", cond("<Eq cond=\"x > 1\"><Then/><Else fx=\"x\"/></Eq>"),
         "(0,NLEqs):Missing Then Equation for condition!\n"
         "(0,NLEqs):Cannot parse if-then-else equation with condition: x > 1\n(0,NLEqs):Eq#: 0"},
        {"empty Else", cond("<Eq cond=\"x > 1\"><Then fx=\"x\"/><Else/></Eq>"),
         "(0,NLEqs):Missing Else Equation for condition!\n"
         "(0,NLEqs):Cannot parse if-then-else equation with condition: x > 1\n(0,NLEqs):Eq#: 0"},
        {"Then text", cond("<Eq cond=\"x > 1\"><Then fx=\"x = z\"/><Else fx=\"x\"/></Eq>"),
         unknownZ + "(0,NLEqs):Syntax error in equation: x = z\n(0,NLEqs):Syntax error in Then statement:x = z\n"
                    "(0,NLEqs):Cannot parse if-then-else equation with condition: x > 1\n(0,NLEqs):Eq#: 0"},
        {"Else text", cond("<Eq cond=\"x > 1\"><Then fx=\"x\"/><Else fx=\"x = z\"/></Eq>"),
         unknownZ + "(0,NLEqs):Syntax error in equation: x = z\n(0,NLEqs):Syntax error in Else statement:x = z\n"
                    "(0,NLEqs):Cannot parse if-then-else equation with condition: x > 1\n(0,NLEqs):Eq#: 0"},
        {"branch Eq without fx or cond", cond("<Eq cond=\"x > 1\"><Then><Eq/></Then><Else fx=\"x\"/></Eq>"),
         "(0,NLEqs):Cannot parse if-then-else equation with condition: x > 1\n(0,NLEqs):Eq#: 0"},
        // Pre- and post-processing.
        {"statement without fx or cond", pre("<Eq/>"),
         "(0,PreProc):Empty Equation (missing fx and cond)! Assignment equation requires either fx or cond "
         "attribute!\n(0,PreProc):Eq#: 0"},
        {"no operator", pre("<Eq fx=\"x = 1\"/><Eq fx=\"x 2\"/>"),
         "(0,PreProc):Missing missing '=' for numeric assignment eq or '<<' for stats assignment equation. Eq:\n"
         "(0,PreProc):Eq#: 1"},
        {"undeclared target", pre("<Eq fx=\"z = 1\"/>"),
         "(0,PreProc):Variable was not declared:z\n(0,PreProc):Eq#: 0"},
        {"base. without parent", pre("<Eq fx=\"base.x = 1\"/>"),
         std::string(sl::isComplex<T> ? "(0,PreProc):Unknown complex assignmet part x (can be real or imag) in base.x\n"
                                      : "") +
             "(0,PreProc):Variable was not declared:base.x\n(0,PreProc):Eq#: 0"},
        {"expression does not tokenize", pre("<Eq fx=\"x = (1\"/>"),
         "(0,PreProc):Brackets mismatch\n(0,PreProc):Error in assignment part: (1\n(0,PreProc):Eq#: 0"},
        {"expression tree", pre("<Eq fx=\"x = 1 +\"/>"),
         "(0,PreProc):Cannot make expression for assignment part: 1 +\n(0,PreProc):Eq#: 0"},
        {"statistics sample", pre("<Eq fx=\"s &lt;&lt; x\"/>"),
         "(0,PreProc):Cannot find stats object with name=s\n"
         "(0,PreProc):Canot parse stats assignment to stats object name=s\n(0,PreProc):Eq#: 0"},
        {"fourth post statement", doc(vxp + Eq1 + "<PostProc><Eq fx=\"x = 1\"/><Eq fx=\"p = 1\"/><Eq fx=\"x += p\"/>"
                                             "<Eq fx=\"q = 1\"/></PostProc>"),
         "(0,PostProc):Variable was not declared:q\n(0,PostProc):Eq#: 3"},
        {"unknown branch target", pre("<Eq cond=\"x > 1\"><Then fx=\"z += 1\"/></Eq>"),
         "(0,PreProc):Unknown variable or parameter=z\n(0,PreProc):Syntax error in Then statement:z += 1\n"
         "(0,PreProc):Eq#: 0"},
        {"branch without operator", pre("<Eq cond=\"x > 1\"><Then fx=\"x\"/></Eq>"),
         "(0,PreProc):Missing missing '=' for numeric assignment eq or '<<' for stats assignment equation. Eq:\n"
         "(0,PreProc):Eq#: 4294967295\n(0,Other):Syntax error in Then statement:x\n(0,Other):Eq#: 0"},
        {"branch text ending in a line end", pre("<Eq cond=\"x > 1\"><Then fx=\"x = +&#13; 1\"/></Eq>"),
         "(0,PreProc):Cannot make expression for equation part: +\r 1\n(0,PreProc):Syntax error in Then statement:x = +\r 1\n"
         "(0,PreProc):Eq#: 0"},
        {"statistics in an Else", pre("<Eq cond=\"x > 1\"><Then fx=\"x = 1\"/><Else fx=\"s &lt;&lt; x\"/></Eq>"),
         "(0,PreProc):Statistics sample is not allowed in a conditional branch: s << x\n"
         "(0,PreProc):Syntax error in Else statement:s << x\n(0,PreProc):Eq#: 0"},
        // Limits.
        {"limits without group", lim("<Eq fx=\"x = 1\"/>"),
         "(0,Limits):Limits have to be grouped! Missing Group node in Limits section!"},
        {"limit statement without attributes", lim("<Group><Eq/></Group>"),
         "(0,Limits):Empty Equation (fx) in assignment part\n(0,Limits):Group#: 0; Eq#: 0"},
        {"limit statement without fx", lim("<Group><Eq f=\"1\"/></Group>"),
         "(0,Limits):Empty Equation (fx) in assignment part\n(0,Limits):Group#: 0; Eq#: 0"},
        {"limit without operator", lim("<Group><Eq fx=\"x\"/></Group>"),
         "(0,Limits):Missing missing '=' for numeric assignment eq or '<<' for stats assignment equation. Eq:\n"
         "(0,Limits):Eq#: 4294967295\n(0,Other):Group#: 0; Eq#: 0"},
        {"limit target undeclared", lim("<Group/><Group/><Group><Eq fx=\"x = 1\"/><Eq fx=\"z = 2\"/></Group>"),
         "(0,Limits):Assignment parameter name wasn't declared:z, fx=2\n(0,Limits):Group#: 2; Eq#: 1"},
        {"limit expression", lim("<Group><Eq fx=\"x = 2*\"/></Group>"),
         "(0,Limits):Cannot make expression for eq: 2*\n(0,Limits):Cannot init assignment evaluator for fx=2*\n"
         "(0,Limits):Group#: 0; Eq#: 0"},
        {"limit no Then", lim("<Group><Eq cond=\"x > 1\"/></Group>"),
         "(0,Limits):Missing Then in condition eq: x > 1\n(0,Limits):Group#: 0; Eq#: 0"},
        {"limit condition", lim("<Group><Eq cond=\"x >\"><Then fx=\"x = 1\"/></Eq></Group>"),
         "(0,Limits):Cannot make expression for eq: x >\n(0,Limits):Cannot create evaluator for condition eq: x >\n"
         "(0,Limits):Group#: 0; Eq#: 0"},
        {"limit signal", lim("<Group><Eq cond=\"x > 1\"><Then signal=\"toohigh\" fx=\"x = 1\"/></Eq></Group>"),
         "(0,Limits):Wrong signal for Then equations for condition: x > 1. Signal=toohigh\n"
         "(0,Limits):Group#: 0; Eq#: 0"},
        {"limit else signal", lim("<Group><Eq cond=\"x > 1\"><Then fx=\"x = 1\"/><Else signal=\"No\" fx=\"x = 1\"/>"
                                  "</Eq></Group>"),
         "(0,Limits):Wrong signal for Then equations for condition: x > 1. Signal=No\n(0,Limits):Group#: 0; Eq#: 0"},
        {"limit fx and Eq in Then",
         lim("<Group><Eq cond=\"x > 1\"><Then fx=\"x = 1\"><Eq fx=\"x = 2\"/></Then></Eq></Group>"),
         "(0,Limits):If-then equation for condition: x > 1 has specified fx in Then and Eq as child of Then!!\n"
         "(0,Limits):Group#: 0; Eq#: 0"},
        {"limit fx and Eq in Else",
         lim("<Group><Eq cond=\"x > 1\"><Then fx=\"x = 1\"/><Else fx=\"x = 1\"><Eq fx=\"x = 2\"/></Else></Eq></Group>"),
         "(0,Limits):If-then equation for condition: x > 1 has specified fx in Else and Eq as child of Else!!\n"
         "(0,Limits):Group#: 0; Eq#: 0"},
        {"limit empty Then", lim("<Group><Eq cond=\"x > 1\"><Then/></Eq></Group>"),
         "(0,Limits):Missing Then equations for condition: x > 1\n(0,Limits):Group#: 0; Eq#: 0"},
        {"limit empty Else", lim("<Group><Eq cond=\"x > 1\"><Then fx=\"x = 1\"/><Else/></Eq></Group>"),
         "(0,Limits):Missing Else equations for condition: x > 1\n(0,Limits):Group#: 0; Eq#: 0"},
        // Child models.
        {"child without name", init("<Model type=\"NR\" domain=\"real\"/>"),
         "(0,Init):Init (child) model without name"},
        {"child without type", init("<Model name=\"m\" domain=\"real\"/>"),
         "(0,Init):Missing type for init (child) model with name= 'm'"},
        {"child without domain", init("<Model name=\"m\" type=\"NR\"/>"),
         "(0,Init):Missing domain for init (child) model with type='NR' and name= 'm'"},
        {"child of no kind", init("<Model name=\"m\" type=\"nr\" domain=\"real\"/>"),
         "(0,Init):Cannot create solver of type='nr' for model name= 'm'"},
        {"ODE child", init("<Model name=\"m\" type=\"ODE\" domain=\"real\">" + childBody + "</Model>"),
         "(0,Init):Cannot initialize child solver of type='ODE' for model name= 'm'"},
        {"second child fails",
         init("<Model name=\"a\" type=\"NR\" domain=\"real\">" + childBody + "</Model><Model name=\"b\" type=\"NL\" "
              "domain=\"x\"><Vars conj=\"false\"><Var name=\"c\"/></Vars><NLEqs><Eq fx=\"c = z\"/></NLEqs></Model>"),
         "(2,NLEqs):Unknown variable or parameter: z\n(2,NLEqs):Syntax error in equation: c = z\n"
         "(2,NLEqs):Cannot parse equation: c = z\n(2,NLEqs):Eq#: 0\n"
         "(0,Init):Cannot initialize child solver of type='NL' for model name= 'b'"},
        {"child var named like a shared parameter",
         init("<Model name=\"a\" type=\"NR\" domain=\"real\"><Vars conj=\"false\"><Var name=\"p\"/></Vars>" + Eq1 +
              "</Model>"),
         "(1,Vars):Variable declared twice: p\n(0,Init):Cannot initialize child solver of type='NR' for model name= "
         "'a'"},
    };
}

// Every case must fail the same way through both the text and the file loads, and the file
// comparison is done inside load.
TYPED_TEST(NRDocument, EveryMessage)
{
    using T = TypeParam;
    for (const Case& c : messageCases<T>())
    {
        // Adds the case name to every failure reported in this loop pass.
        SCOPED_TRACE(c.name);
        Load<T> l = load<T>(c.doc);
        EXPECT_FALSE(l.ok);
        // Each failed read ends with the solver's own final entry, appended here so the case table
        // can leave it out.
        EXPECT_EQ(l.error, c.error + "\n(0,ReadModel):Cannot read the data..");
    }
}

TYPED_TEST(NRDocument, DerivativeTestModeAcceptsOtherCounts)
{
    using T = TypeParam;
    // A fresh solver is used because the mode has to be set before init.
    SolverPtr<T> s = makeNR<T>();
    // This mode lets three variables pair with two equations, which "counts differ" shows is
    // refused otherwise.
    s->setDerivTestMode();
    const std::string doc = nr<T>("<Vars conj=\"false\"><Var name=\"x\"/><Var name=\"y\"/><Var name=\"z\"/></Vars>"
                                  "<NLEqs><Eq fx=\"x*y\"/><Eq fx=\"y\"/></NLEqs>");
    // The error string is printed only if the load fails.
    EXPECT_TRUE(s->init(td::String(doc.c_str()), sc::SourceType::Text)) << s->getLastErrorStr().c_str();
}

// ---- values ------------------------------------------------------------------------------------

// The same model written as model text: its values after the load (and the solve, when asked).
template <typename T>
struct TextModel
{
    // Owned through Release, whose templated operator() calls release() on any pointee type, so
    // the static model is freed like the solvers.
    std::unique_ptr<sc::IModel<T, sc::IStatic>, Release> model;
    bool ok = false;
    // Stays SolutionError when the text fails to load or when no solve is requested.
    sc::Solution status = sc::Solution::SolutionError;

    TextModel(const std::string& body, bool solve)
    {
        // An NLE static model with 100 iterations, matching makeNR's default so that both routes
        // iterate alike.
        if constexpr (sl::isComplex<T>)
            model.reset(sc::createCmplxStaticModel(sc::IStatic::Problem::NLE, nullptr, 100));
        else
            model.reset(sc::createRealStaticModel(sc::IStatic::Problem::NLE, nullptr, 100));
        // For the double build, the text is "Header:\nmaxIter = 100\nend\nModel [type=NL,
        // domain=real]:\n", then the body, then "end\n".
        const std::string text =
            std::string("Header:\nmaxIter = 100\nend\nModel [type=NL, domain=") + domain<T>() + "]:\n" + body + "end\n";
        // On failure, ok stays false and no solve is tried.
        ok = model->initFromString(td::String(text.c_str()));
        // The status is stored so that tests can require the document solve to return the same
        // one.
        if (ok && solve)
            status = model->getSolverInterface()->solve();
    }
    // Copies the values into a std::vector so expectNear can compare them with variablesOf
    // results.
    std::vector<T> variables() const
    {
        cnt::SafeFullVector<T> v;
        model->getVariableValues(v);
        return std::vector<T>(v.begin(), v.end());
    }
    std::vector<T> parameters() const
    {
        cnt::SafeFullVector<T> v;
        model->getParameterValues(v);
        return std::vector<T>(v.begin(), v.end());
    }
};

template <typename T>
void expectNear(const std::vector<T>& a, const std::vector<T>& b, double tolerance, const char* what)
{
    // ASSERT ends this helper on a size mismatch before any index is read.
    ASSERT_EQ(a.size(), b.size()) << what;
    // Compares the magnitude of each difference, so one check serves real and complex values; a
    // tolerance of 0 demands exact equality.
    for (std::size_t i = 0; i < a.size(); ++i)
        EXPECT_NEAR(std::abs(a[i] - b[i]), 0.0, tolerance) << what << " " << i;
}

TYPED_TEST(NRDocument, PlainNumbersExpressionsAndStructuredParameters)
{
    using T = TypeParam;
    // Spaces around " 2.5e1 " are trimmed, giving 25; e = 2*pi; f = 2*k = 14, where k is declared
    // after f; g has no val and starts at 0.
    const std::string doc =
        nr<T>("<Vars conj=\"false\"><Var name=\"a\" val=\" 2.5e1 \"/><Var name=\"b\" val=\"-.5\"/><Var name=\"c\" val=\".5\"/>"
              "<Var name=\"d\" val=\"+3\"/><Var name=\"e\" val=\"2*pi\"/><Var name=\"f\" val=\"2*k\"/><Var name=\"g\"/>"
              "</Vars><Params><Param name=\"t\" val=\"true\"/><Param name=\"q{a=1, b=a2*3 , c}\" val=\"4\"/>"
              "<Param name=\"a2\" val=\"1E-1\"/><Param name=\"k\" val=\"7\"/><Param name=\"{u}\" val=\"1\"/></Params>"
              "<NLEqs><Eq fx=\"a\"/><Eq fx=\"b\"/><Eq fx=\"c\"/><Eq fx=\"d\"/><Eq fx=\"e\"/><Eq fx=\"f\"/><Eq fx=\"g\"/>"
              "</NLEqs>");
    // Both routes must agree on every one of these values.
    Load<T> l = load<T>(doc);
    ASSERT_TRUE(l.ok) << l.error;
    const sc::ISolver<T>& s = *l.solver;
    // Tolerance 1e-15 because pi and the products are computed, not written out.
    const std::vector<T> vars = {T(25), T(-0.5), T(0.5), T(3), T(2 * M_PI), T(14), T(0)};
    expectNear(variablesOf(s), vars, 1e-15, "variables");
    // Every member of a structured parameter is a parameter of its own; a member without a
    // value takes the element's.
    ASSERT_EQ(s.getNumberParameters(), 7u);
    // The structured parameter q expands into q.a, q.b and q.c in place, while "{u}", with nothing
    // before the brace, keeps its name as written.
    const char* params[] = {"t", "q.a", "q.b", "q.c", "a2", "k", "{u}"};
    for (unsigned i = 0; i < 7; ++i)
        EXPECT_STREQ(s.getParameterName(int(i)), params[i]);
    // t = true gives 1; q.b = a2*3 = 0.3, reading a2 declared later; q.c has no value of its own
    // and takes the element's 4.
    expectNear(parametersOf(s), std::vector<T>{T(1), T(1), T(0.3), T(4), T(0.1), T(7), T(1)}, 1e-15, "parameters");
    // true and false make the symbol bool; every other symbol keeps the build's number type.
    const auto& info = s.getSymbolInfo();
    // Symbol 7 is t, the first parameter after the seven variables.
    EXPECT_EQ(info[7].numericType, 0);
    // Symbol 8 is q.a, a plain number, so it keeps the build's type code.
    EXPECT_EQ(info[8].numericType, sl::isComplex<T> ? 3 : 2);
    EXPECT_EQ(info[0].symbolType, sc::SymbolType::Variable);
    EXPECT_EQ(info[7].symbolType, sc::SymbolType::Parameter);
}

TYPED_TEST(NRDocument, DependentValuesAsInTheTextModel)
{
    using T = TypeParam;
    // A forward chain: x reads y, which reads k, which reads the later m.
    const std::string forwardText = "Vars [conj=false]:\nx = y + k\ny = 2*k\nParams:\nk = m*2\nm = 1.5\nNLEs:\nx = x\ny = y\n";
    // Here m = 1.5, so k = 3, y = 6 and x = y + k = 9. The equations x = x and y = y leave the
    // values untouched.
    const std::string forwardDoc =
        nr<T>("<Vars conj=\"false\"><Var name=\"x\" val=\"y + k\"/><Var name=\"y\" val=\"2*k\"/></Vars>"
              "<Params><Param name=\"k\" val=\"m*2\"/><Param name=\"m\" val=\"1.5\"/></Params>"
              "<NLEqs><Eq fx=\"x = x\"/><Eq fx=\"y = y\"/></NLEqs>");
    Load<T> forward = load<T>(forwardDoc);
    ASSERT_TRUE(forward.ok) << forward.error;
    TextModel<T> forwardModel(forwardText, false);
    ASSERT_TRUE(forwardModel.ok);
    // The values must be bit-for-bit equal to the text model's, not just close.
    expectNear(variablesOf(*forward.solver), forwardModel.variables(), 0, "forward variables");
    expectNear(variablesOf(*forward.solver), std::vector<T>{T(9), T(6)}, 0, "forward values");
    expectNear(parametersOf(*forward.solver), forwardModel.parameters(), 0, "forward parameters");

    // A parameter chain that changes the solution: x = k with k read from the later m.
    const std::string chainText = "Vars [conj=false]:\nx = 0\nParams:\nk = 2*m + 1\nm = p\np = 4\nNLEs:\nx^2 = k\n";
    // Here p = 4, so m = 4, k = 9, and x^2 = 9.
    const std::string chainDoc =
        nr<T>("<Vars conj=\"false\"><Var name=\"x\" val=\"1\"/></Vars><Params><Param name=\"k\" val=\"2*m + 1\"/>"
              "<Param name=\"m\" val=\"p\"/><Param name=\"p\" val=\"4\"/></Params><NLEqs><Eq fx=\"x^2 = k\"/></NLEqs>");
    Load<T> chain = load<T>(chainDoc);
    ASSERT_TRUE(chain.ok) << chain.error;
    EXPECT_EQ(chain.solver->solve(), sc::Solution::OK);
    EXPECT_NEAR(re(value(*chain.solver, "x")), 3.0, 1e-6);
    // The text's start "x = 0" is swapped for "x = 1", so both routes start at 1 and converge to
    // the same root, x = 3 rather than -3.
    TextModel<T> chainModel(std::string(chainText).replace(chainText.find("x = 0"), 5, "x = 1"), true);
    ASSERT_EQ(chainModel.status, sc::Solution::OK);
    // The full variable vector is compared with the text model after both have solved.
    expectNear(variablesOf(*chain.solver), chainModel.variables(), 1e-12, "chain solution");

    // A cycle and a value that reads itself fail on both roads.
    for (const auto& [text, doc] :
         {std::pair<std::string, std::string>{"Vars [conj=false]:\nx = 1\nParams:\na = b + 1\nb = 2*a\nNLEs:\nx = 2\n",
                                              nr<T>(Vars1 + "<Params><Param name=\"a\" val=\"b + 1\"/>"
                                                            "<Param name=\"b\" val=\"2*a\"/></Params>" + Eq1)},
          {"Vars [conj=false]:\nx = x + 1\nNLEs:\nx = 2\n",
           nr<T>("<Vars conj=\"false\"><Var name=\"x\" val=\"x + 1\"/></Vars>" + Eq1)}})
    {
        // The text route must refuse the same cycle, so both readers keep the same rule.
        EXPECT_FALSE(TextModel<T>(text, false).ok) << text;
        Load<T> l = load<T>(doc);
        EXPECT_FALSE(l.ok);
        // Only the shared message is searched for, since EveryMessage already checks the full
        // entry lists.
        EXPECT_NE(l.error.find("Circular dependency in initial value expression: "), std::string::npos) << l.error;
    }
}

// ---- conditional equations, statements, limits -------------------------------------------------

TYPED_TEST(NRDocument, ConditionalEquationsTwoLevelsDeep)
{
    using T = TypeParam;
    // '@' marks the start value of x, replaced in each pass below.
    const std::string text = "Vars [conj=false]:\nx = @\ny\nNLEs:\nif x > 2\nx = 2 - 0.5*(x - 2)\nelse\nif x + 1 < 0\n"
                             "x = -1\nelse\nx^2 = 2\nend\nend\ny = 3*x\n";
    // The first "Eq" carries fx and cond: fx wins. "Then" with fx ignores its "Eq" children.
    const std::string body = "<Vars conj=\"false\"><Var name=\"x\" val=\"@\"/><Var name=\"y\"/></Vars><NLEqs>"
                             "<Eq cond=\"x > 2\"><Then fx=\"x = 2 - 0.5*(x - 2)\"><Eq fx=\"x = 100\"/></Then>"
                             "<Else><Eq cond=\"x + 1 &lt; 0\"><Then><Eq fx=\"x = -1\"/><Eq fx=\"x = 7\"/></Then>"
                             "<Else fx=\"x^2 = 2\"/></Eq></Else></Eq>"
                             "<Eq fx=\"y = 3*x\" cond=\"x\"/></NLEqs>";
    // The starts 5, -3 and 1 land in the outer Then, the inner Then and the inner Else
    // respectively.
    for (const char* start : {"5", "-3", "1"})
    {
        // Replaces the first '@' only; each text holds exactly one.
        auto put = [start](std::string s) { return s.replace(s.find('@'), 1, start); };
        Load<T> l = load<T>(nr<T>(put(body)));
        ASSERT_TRUE(l.ok) << l.error;
        TextModel<T> m(put(text), true);
        ASSERT_TRUE(m.ok) << start;
        // The statuses are compared rather than required to be OK, so both routes must also agree
        // when a branch does not converge.
        EXPECT_EQ(l.solver->solve(), m.status) << start;
        // The solved values must match the text model's to 1e-9.
        expectNear(variablesOf(*l.solver), m.variables(), 1e-9, start);
    }
}

TYPED_TEST(NRDocument, PreAndPostProcessing)
{
    using T = TypeParam;
    // The fourth statement has a leading space and a tab before "*=" and still applies. The
    // element named X is not a statement, so p = 100 is never applied. m = - 2 accepts a space
    // after the sign.
    const std::string doc = nr<T>(
        "<Vars conj=\"false\"><Var name=\"x\" val=\"1\"/></Vars><Params><Param name=\"p\" val=\"2\"/>"
        "<Param name=\"n\"/><Param name=\"m\"/><Param name=\"b\" val=\"2\"/></Params><NLEqs><Eq fx=\"x = p\"/></NLEqs>"
        "<PreProc><Eq fx=\"p = b\"/><Eq fx=\"p += 1\"/><Eq fx=\"p -= 0.5\"/><Eq fx=\" p\t*= 2\"/><Eq fx=\"p /= 4\"/><Eq fx=\"p ^= 2\"/>"
        "<Eq fx=\"n = -p\"/><Eq fx=\"m = - 2\"/><X fx=\"p = 100\"/></PreProc>"
        "<PostProc><Eq cond=\"x > 2\"><Then fx=\"n = 1\"/><Else><Eq cond=\"x &lt; 0\"><Then fx=\"n = 2\"/>"
        "<Else fx=\"n += 10\"/></Eq></Else></Eq><Eq cond=\"x > 100\"><Then fx=\"m = 5\"/></Eq></PostProc>");
    Load<T> l = load<T>(doc);
    ASSERT_TRUE(l.ok) << l.error;
    // Solving also runs the PostProc section, so n and m below show its effect.
    ASSERT_EQ(l.solver->solve(), sc::Solution::OK);
    // The group runs before and after the sub-models: p = ((b + 1 - 0.5) * 2 / 4)^2 = 1.5625 both
    // times; n = -1.5625, then the nested else adds 10.
    EXPECT_NEAR(re(value(*l.solver, "x")), 1.5625, 1e-12);
    // p holds the same value after the solve, since the sequence starts again from b = 2.
    EXPECT_NEAR(re(value(*l.solver, "p")), 1.5625, 1e-12);
    EXPECT_NEAR(re(value(*l.solver, "n")), 8.4375, 1e-12);
    // x is not above 100 and that statement has no Else, so m keeps the -2 set by PreProc.
    EXPECT_NEAR(re(value(*l.solver, "m")), -2, 1e-12);
}

TYPED_TEST(NRDocument, LimitGroupsAndSignals)
{
    using T = TypeParam;
    // Group 0 caps a at 5 and signals TooHigh; group 1 is disabled unless its flag is True.
    auto doc = [](const char* enabled) {
        // b = 50 sits directly under Limits and not in a group. b stays 0 when group 1 is off, so
        // that loose statement is not applied. The third group is empty.
        return nr<T>(std::string("<Vars conj=\"false\"><Var name=\"x\"/><Var name=\"y\"/></Vars><Params>"
                                 "<Param name=\"a\" val=\"10\"/><Param name=\"hits\"/><Param name=\"b\"/></Params>"
                                 "<NLEqs><Eq fx=\"x = a\"/><Eq fx=\"y = 2*x\"/></NLEqs><Limits><Eq fx=\"b = 50\"/>"
                                 "<Group><Eq cond=\"x > 5\"><Then signal=\"TooHigh\"><Eq fx=\"a = 5\"/>"
                                 "<Eq fx=\"hits += 1\"/></Then><Else fx=\"hits += 0\"/></Eq></Group>"
                                 "<Group enabled=\"") +
                     enabled + "\"><Eq fx=\"b = 100\"/></Group><Group/></Limits>");
    };
    // Only "True" and "true" enable group 1; "TRUE" and "1" leave it disabled, like "false".
    for (const auto& [enabled, b] : {std::pair<const char*, double>{"True", 100}, {"true", 100}, {"false", 0},
                                     {"TRUE", 0}, {"1", 0}})
    {
        Load<T> l = load<T>(doc(enabled));
        ASSERT_TRUE(l.ok) << l.error;
        // The counter is set after the load and lives to the end of the pass, so it sees only this
        // solve's signals.
        SignalCounter counter;
        l.solver->setSignalHandler(&counter);
        // x = a would give 10. The first group catches x > 5 and sets a = 5, so the solution ends
        // at x = 5.
        ASSERT_EQ(l.solver->solve(), sc::Solution::OK) << enabled;
        EXPECT_NEAR(re(value(*l.solver, "x")), 5, 1e-12);
        // hits is 1, so group 0's Then branch ran exactly once.
        EXPECT_NEAR(re(value(*l.solver, "hits")), 1, 0);
        EXPECT_NEAR(re(value(*l.solver, "b")), b, 0) << enabled;
        // The TooHigh signal on that Then is raised exactly once, matching hits.
        EXPECT_EQ(counter.counts[sc::ISignal::TooHigh], 1u) << enabled;
        // The limit bookkeeping is reached through the shared solver class, not the interface.
        auto* solver = dynamic_cast<sl::Solver<T>*>(l.solver.get());
        ASSERT_NE(solver, nullptr);
        // Three groups, the empty one included.
        ASSERT_EQ(solver->getSolutionLimits().size(), 3u);
        // Group 0's count equals the one pass its Then took; the empty group 2 stays at 0.
        EXPECT_EQ(solver->getSolutionLimits()[0].count, 1u);
        EXPECT_EQ(solver->getSolutionLimits()[2].count, 0u);
        // The stored enabled flag is 1 exactly for the spellings that set b to 100.
        EXPECT_EQ(solver->getSolutionLimits()[1].enabled, b != 0 ? 1 : 0);
    }
}

// ---- child models -------------------------------------------------------------------------------

TYPED_TEST(NRDocument, ChildModelsShareTheParentsParameters)
{
    using T = TypeParam;
    // The first child computes d = p*2 = 6 and c = d + p = 9, then writes base.p and adds to
    // base.x. Its domain "whatever" and the grandchild's empty domain still load in both builds.
    const std::string doc = nr<T>(
        "<Vars conj=\"false\"><Var name=\"x\"/></Vars><Params><Param name=\"p\" val=\"3\"/></Params>"
        "<NLEqs><Eq fx=\"x = p\"/></NLEqs><Init>"
        "<Model name=\"first\" type=\"NR\" domain=\"whatever\" eps=\"1\"><Vars conj=\"false\"><Var name=\"c\"/></Vars>"
        "<Params><Param name=\"d\" val=\"p*2\"/></Params><NLEqs><Eq fx=\"c = d + p\"/></NLEqs>"
        "<PostProc><Eq fx=\"base.p = c\"/><Eq fx=\"base.x += 1\"/></PostProc>"
        "<Init><Model name=\"grand\" type=\"NL\" domain=\"\"><Vars conj=\"false\"><Var name=\"g\"/></Vars>"
        "<NLEqs><Eq fx=\"g = d\"/></NLEqs></Model></Init></Model>"
        "<Model name=\"second\" type=\"NL\" domain=\"cmplx\"><Vars conj=\"false\"><Var name=\"s2\" val=\"1\"/></Vars>"
        "<NLEqs><Eq fx=\"s2^2 = p\"/></NLEqs></Model></Init>");
    Load<T> l = load<T>(doc);
    ASSERT_TRUE(l.ok) << l.error;
    auto* parent = dynamic_cast<sl::Solver<T>*>(l.solver.get());
    ASSERT_NE(parent, nullptr);
    // Two direct children. The grandchild belongs to first, not to the parent.
    ASSERT_EQ(parent->getNumberOfChildren(), 2u);
    sl::Solver<T>* first = parent->getChild(0);
    sl::Solver<T>* second = parent->getChild(1);
    // These numbers open the children's error entries, as in "(2,NLEqs)" of the "second child
    // fails" case.
    EXPECT_EQ(first->getModelNumber(), 1);
    EXPECT_EQ(second->getModelNumber(), 2);
    ASSERT_EQ(first->getNumberOfChildren(), 1u);
    EXPECT_EQ(first->getChild(0)->getModelNumber(), 2);
    // A child's "eps" is not read.
    EXPECT_EQ(first->getEps(), 1e-6);
    // The parent's parameters come first, with the parent's values; a dependent value of the
    // child's own lands in its slot. The grandchild takes both of its parent's parameters.
    ASSERT_EQ(first->getNumberParameters(), 2u);
    EXPECT_STREQ(first->getParameterName(0), "p");
    EXPECT_STREQ(first->getParameterName(1), "d");
    // p is copied from the parent's 3, and d = p*2 = 6 is computed in the child's slot.
    expectNear(parametersOf<T>(*first), std::vector<T>{T(3), T(6)}, 0, "first child's parameters");
    // The grandchild's second parameter is d, taken from first, after first's p.
    EXPECT_STREQ(first->getChild(0)->getParameterName(1), "d");

    // The children solve first: the first one writes c = 9 into the parent's p and adds 1 to x.
    ASSERT_EQ(l.solver->solve(), sc::Solution::OK);
    EXPECT_NEAR(re(value(*first, "c")), 9, 1e-12);
    EXPECT_NEAR(re(value(*first->getChild(0), "g")), 6, 1e-12);
    // The square is compared because s2 can settle on either root of 3.
    EXPECT_NEAR(std::abs(value(*second, "s2") * value(*second, "s2") - T(3)), 0, 1e-6);
    EXPECT_NEAR(re(value(*l.solver, "p")), 9, 1e-12);
    // x ends at 9, not 10: the parent's own x = p solve runs after the child added 1.
    EXPECT_NEAR(re(value(*l.solver, "x")), 9, 1e-12);

    // A failing grandchild: its text, its parent's, then the main model's.
    const std::string bad = nr<T>(
        "<Vars conj=\"false\"><Var name=\"x\"/></Vars><NLEqs><Eq fx=\"x\"/></NLEqs><Init>"
        "<Model name=\"a\" type=\"NR\" domain=\"real\"><Vars conj=\"false\"><Var name=\"c\"/></Vars>"
        "<NLEqs><Eq fx=\"c\"/></NLEqs><Init><Model name=\"g\" type=\"NR\" domain=\"real\"/></Init></Model></Init>");
    // The grandchild has no Vars, so the failure travels up through both Init levels.
    Load<T> failed = load<T>(bad);
    EXPECT_FALSE(failed.ok);
    // Entries run from the innermost model outward, each prefixed with its model's number.
    EXPECT_EQ(failed.error, "(2,Other):Missing declation of variables!\n"
                            "(1,Init):Cannot initialize child solver of type='NR' for model name= 'g'\n"
                            "(0,Init):Cannot initialize child solver of type='NR' for model name= 'a'\n"
                            "(0,ReadModel):Cannot read the data..");
}

// ---- complex build -------------------------------------------------------------------------------

TEST(NRDocumentComplex, ConjugateLayoutAndValueParts)
{
    using T = std::complex<double>;
    // Vars has no conj attribute, so conjugate mode is on; out="true" is set on Vars itself, and b
    // also carries out="false".
    Load<T> l = load<T>(nr<T>("<Vars out=\"true\"><Var name=\"a\" val=\"1+2i\"/><Var name=\"b\" val=\" -3i \" out=\"false\"/></Vars>"
                              "<Params><Param name=\"k\" val=\"2\"/><Param name=\"w\" val=\"a*k\"/></Params>"
                              "<NLEqs><Eq fx=\"a = 1\"/><Eq fx=\"conj(a) = 1\"/><Eq fx=\"b = 1\"/><Eq fx=\"conj(b) = 1\"/></NLEqs>"));
    ASSERT_TRUE(l.ok) << l.error;
    const sc::ISolver<T>& s = *l.solver;
    // Four slots: each variable is followed by its generated conjugate.
    ASSERT_EQ(s.getNumberVariables(), 4u);
    const char* names[] = {"a", "#a", "b", "#b"};
    for (unsigned i = 0; i < 4; ++i)
        EXPECT_STREQ(s.getVariableName(int(i)), names[i]);
    // Each conjugate starts as the conjugate of its variable: a = 1+2i gives 1-2i, and " -3i "
    // gives -3i and 3i.
    expectNear(variablesOf(s), std::vector<T>{T(1, 2), T(1, -2), T(0, -3), T(0, 3)}, 0, "conjugate values");
    // w = a*k = (1+2i)*2 = 2+4i, computed from the variable's start value.
    EXPECT_EQ(value(s, "w"), T(2, 4));
    // Output marks on the variables only, not on their conjugates.
    cnt::SafeFullVector<unsigned> out;
    ASSERT_TRUE(s.getOutSymbols(out));
    // Index 2 is b, so b is listed despite its own out="false".
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], 0u);
    EXPECT_EQ(out[1], 2u);

    // conj="false": one slot per variable; ".real" and ".imag" targets.
    Load<T> parts = load<T>(nr<T>("<Vars conj=\"false\"><Var name=\"z\" val=\"1\"/></Vars><NLEqs><Eq fx=\"z = 2+3i\"/>"
                                  "</NLEqs><PostProc><Eq fx=\"z.imag = 7\"/><Eq fx=\"z.real += 1\"/></PostProc>"));
    // conj="false" gives one slot for z, so the PostProc targets can name its parts.
    ASSERT_TRUE(parts.ok) << parts.error;
    ASSERT_EQ(parts.solver->solve(), sc::Solution::OK);
    // The solve gives z = 2+3i, then imag = 7 and real + 1 lead to 3+7i.
    EXPECT_NEAR(std::abs(value(*parts.solver, "z") - T(3, 7)), 0, 1e-12);

    // A generated conjugate name that a declaration already holds; another part suffix.
    Load<T> reserved = load<T>(nr<T>("<Vars><Var name=\"#b\"/><Var name=\"b\"/></Vars>" + Eq1));
    EXPECT_EQ(reserved.error, "(0,Vars):Name #b is reserved for a generated symbol!\n"
                              "(0,ReadModel):Cannot read the data..");
    // Only real and imag are known parts, so x.abs is refused and then reported as an undeclared
    // name.
    Load<T> abs = load<T>(nr<T>(Vars1 + Eq1 + "<PreProc><Eq fx=\"x.abs = 1\"/></PreProc>"));
    EXPECT_EQ(abs.error, "(0,PreProc):Unknown complex assignmet part abs (can be real or imag) in x.abs\n"
                         "(0,PreProc):Variable was not declared:x.abs\n(0,PreProc):Eq#: 0\n"
                         "(0,ReadModel):Cannot read the data..");
    // The complex build requires the domain.
    Load<T> noDomain = load<T>(Decl + "<Model type=\"NR\">" + Vars1 + Eq1 + "</Model>");
    EXPECT_EQ(noDomain.error, "(0,Other):Numeric domain is not specified!\n(0,ReadModel):Cannot read the data..");
    // The real build accepts the same document without a domain.
    Load<double> real = load<double>(Decl + "<Model type=\"NR\">" + Vars1 + Eq1 + "</Model>");
    // The real build loads the identical document.
    EXPECT_TRUE(real.ok) << real.error;
}

// ---- the same models as text ---------------------------------------------------------------------

TYPED_TEST(NRDocument, ModelsSolveAsTheirTextForm)
{
    using T = TypeParam;
    // Each pair is the same model written as text and as a document body: two intersecting
    // circles, a conditional with lim, and a three-variable system with exp.
    const std::pair<std::string, std::string> models[] = {
        {"Vars [conj=false]:\nx = 1\ny = 0.5\nParams:\nr1 = 2\nr2 = 1.5\nNLEs:\nx^2 + y^2 = r1^2\n"
         "(x - 1)^2 + y^2 = r2^2\n",
         "<Vars conj=\"false\"><Var name=\"x\" val=\"1\"/><Var name=\"y\" val=\"0.5\"/></Vars><Params>"
         "<Param name=\"r1\" val=\"2\"/><Param name=\"r2\" val=\"1.5\"/></Params><NLEqs>"
         "<Eq fx=\"x^2 + y^2 = r1^2\"/><Eq fx=\"(x - 1)^2 + y^2 = r2^2\"/></NLEqs>"},
        {"Vars [conj=false]:\nx = 5\ny\nParams:\ncap = 3.6\nNLEs:\nif x > 2\nx = 2 - 0.5*(x - 2)\nelse\nx^2 = 2\nend\n"
         "y = lim(3*x, 0, cap)\n",
         "<Vars conj=\"false\"><Var name=\"x\" val=\"5\"/><Var name=\"y\"/></Vars><Params><Param name=\"cap\" "
         "val=\"3.6\"/></Params><NLEqs><Eq cond=\"x > 2\"><Then fx=\"x = 2 - 0.5*(x - 2)\"/><Else fx=\"x^2 = 2\"/>"
         "</Eq><Eq fx=\"y = lim(3*x, 0, cap)\"/></NLEqs>"},
        {"Vars [conj=false]:\nu = 1\nv = 1\nw = 1\nParams:\nk = 0.25\nNLEs:\nu*v - w = 1\nexp(-k*u) - v = 0\n"
         "u + v + w = 3\n",
         "<Vars conj=\"false\"><Var name=\"u\" val=\"1\"/><Var name=\"v\" val=\"1\"/><Var name=\"w\" val=\"1\"/></Vars>"
         "<Params><Param name=\"k\" val=\"0.25\"/></Params><NLEqs><Eq fx=\"u*v - w = 1\"/>"
         "<Eq fx=\"exp(-k*u) - v = 0\"/><Eq fx=\"u + v + w = 3\"/></NLEqs>"},
    };
    for (const auto& [text, body] : models)
    {
        TextModel<T> m(text, true);
        // The text model must load, so a mismatch below points at the document route.
        ASSERT_TRUE(m.ok) << text;
        Load<T> l = load<T>(nr<T>(body));
        ASSERT_TRUE(l.ok) << l.error;
        // Statuses are compared before values, so a failed solve is reported as such.
        EXPECT_EQ(l.solver->solve(), m.status) << text;
        // Both routes must also succeed, not merely fail alike.
        EXPECT_EQ(m.status, sc::Solution::OK) << text;
        // The solved values must match to 1e-10.
        expectNear(variablesOf(*l.solver), m.variables(), 1e-10, text.c_str());
    }
}
} // namespace

// Newton-Raphson model documents given to the real and the complex solver, as text and as files:
// what a load puts into the solver (counts, names, values, flags, groups, child models), every
// message a document can reach, and solutions compared with the same models written as text.

#include "sc/IModel.h"
#include "sc/ISignal.h"
#include "sc/ISolver.h"
#include "solver/solvers/NRSolver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
const std::string Decl = "<?xml version=\"1.0\"?>\n";

struct Release
{
    template <typename S>
    void operator()(S* s) const
    {
        s->release();
    }
};
template <typename T>
using SolverPtr = std::unique_ptr<sc::ISolver<T>, Release>;

template <typename T>
SolverPtr<T> makeNR(int maxIter = 100)
{
    if constexpr (sl::isComplex<T>)
        return SolverPtr<T>(sc::createCmplxNRSolver(nullptr, maxIter));
    else
        return SolverPtr<T>(sc::createDblNRSolver(nullptr, maxIter));
}

// A file in the temporary folder, removed at the end of its scope.
class TempFile
{
public:
    explicit TempFile(const std::string& bytes)
        : _path(std::filesystem::temp_directory_path() /
                ("nrdoc_" + std::to_string(::getpid()) + "_" + std::to_string(_counter++) + ".xml"))
    {
        std::ofstream(_path, std::ios::binary) << bytes;
    }
    ~TempFile() { std::filesystem::remove(_path); }
    td::String path() const { return td::String(_path); }

private:
    static inline int _counter = 0;
    std::filesystem::path _path;
};

template <typename T>
struct Load
{
    SolverPtr<T> solver;
    bool ok = false;
    std::string error;
};

template <typename T>
Load<T> loadText(const std::string& doc, int maxIter = 100)
{
    Load<T> l;
    l.solver = makeNR<T>(maxIter);
    l.ok = l.solver->init(td::String(doc.c_str()), sc::SourceType::Text);
    l.error = l.solver->getLastErrorStr().c_str();
    return l;
}

// Loads the document as text and from a file; both must agree. The text load is returned.
template <typename T>
Load<T> load(const std::string& doc, int maxIter = 100)
{
    Load<T> text = loadText<T>(doc, maxIter);
    TempFile file(doc);
    SolverPtr<T> s = makeNR<T>(maxIter);
    const bool ok = s->init(file.path(), sc::SourceType::File);
    EXPECT_EQ(ok, text.ok) << doc;
    const std::string fileError = s->getLastErrorStr().c_str();
    // A document the reader refuses: the file entry names the reader's error instead.
    if (text.error.rfind("(0,Other):Cannot parse xml input data\n", 0) == 0)
        EXPECT_EQ(fileError.rfind("(0,Other):Cannot parse the file\n", 0), 0u) << fileError;
    else
        EXPECT_EQ(fileError, text.error) << doc;
    return text;
}

template <typename T>
const char* domain()
{
    return sl::isComplex<T> ? "cmplx" : "real";
}

// An NR document of the build with the given root attributes and body.
template <typename T>
std::string nr(const std::string& body, const std::string& attrs = "")
{
    return Decl + "<Model type=\"NR\" domain=\"" + domain<T>() + "\"" + (attrs.empty() ? "" : " " + attrs) + ">" +
           body + "</Model>";
}

template <typename T>
T value(const sc::ISolver<T>& s, const char* name)
{
    T v{};
    EXPECT_TRUE(s.getVariableValue(name, v) || s.getParamValue(name, v)) << name;
    return v;
}

template <typename T>
double re(const T& v)
{
    return std::real(v);
}

// Counts the signals a solve raises.
struct SignalCounter final : sc::ISignal
{
    unsigned counts[7] = {};
    void handle(Type type) override { ++counts[type]; }
};

template <typename T>
class NRDocument : public ::testing::Test
{
};
using Builds = ::testing::Types<double, std::complex<double>>;
TYPED_TEST_SUITE(NRDocument, Builds);

// The conjugate mode of the complex build doubles the variables: most documents switch it off.
const std::string Vars1 = "<Vars conj=\"false\"><Var name=\"x\" val=\"1\"/></Vars>";
const std::string Eq1 = "<NLEqs><Eq fx=\"x = 2\"/></NLEqs>";

// ---- loading and solving -------------------------------------------------------------------

TYPED_TEST(NRDocument, LoadsSymbolsValuesAndFlagsAndSolves)
{
    using T = TypeParam;
    const std::string doc = nr<T>("<Params><Param name=\"r\" val=\"2\" out=\"true\"/><Param name=\"k\" val=\"0.5\"/>"
                                  "</Params>"
                                  "<Vars conj=\"false\"><Var name=\"x\" val=\"1\" out=\"true\"/><Var name=\"y\" val=\"-.5\"/>"
                                  "</Vars>"
                                  "<NLEqs><Eq fx=\"x^2 + y^2 = r^2\"/><Eq fx=\"y = k*x\"/></NLEqs>",
                                  "desc=\"circle\" eps=\"1e-9\"");
    Load<T> l = load<T>(doc);
    ASSERT_TRUE(l.ok) << l.error;
    sc::ISolver<T>& s = *l.solver;
    EXPECT_EQ(l.error, "");
    EXPECT_EQ(s.getNumberVariables(), 2u);
    EXPECT_EQ(s.getNumberParameters(), 2u);
    EXPECT_STREQ(s.getVariableName(0), "x");
    EXPECT_STREQ(s.getVariableName(1), "y");
    EXPECT_STREQ(s.getParameterName(0), "r");
    EXPECT_STREQ(s.getParameterName(1), "k");
    EXPECT_EQ(value(s, "y"), T(-0.5));
    EXPECT_EQ(std::string(s.getModelName(0).c_str()), "circle");
    // Only variables are output symbols in an NR document; a parameter's "out" is not read.
    cnt::SafeFullVector<unsigned> out;
    ASSERT_TRUE(s.getOutSymbols(out));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], 0u);
    // The ten result parameters follow the parameters, unnamed.
    EXPECT_EQ(s.getSymbolName(4), nullptr);

    EXPECT_EQ(s.solve(), sc::Solution::OK);
    EXPECT_NEAR(re(value(s, "x")), 4 / std::sqrt(5.0), 1e-9);
    EXPECT_NEAR(re(value(s, "y")), 2 / std::sqrt(5.0), 1e-9);
    EXPECT_LT(s.getSolvedPrecision(), 1e-9);
}

TYPED_TEST(NRDocument, PrecisionFromTheRoot)
{
    using T = TypeParam;
    const std::pair<const char*, double> cases[] = {
        {"", 1e-6},          {"eps=\"1e-3\"", 1e-3}, {"eps=\"0\"", 1e-6},   {"eps=\"-1\"", 1e-6},
        {"eps=\"nan\"", 1e-6}, {"eps=\"abc\"", 1e-6}, {"eps=\"\"", 1e-6}, {"eps=\"1e999\"", 1e-6},
    };
    for (const auto& [attrs, eps] : cases)
    {
        Load<T> l = loadText<T>(nr<T>(Vars1 + Eq1, attrs));
        ASSERT_TRUE(l.ok) << attrs << l.error;
        auto* nrSolver = dynamic_cast<sl::NRSolver<T>*>(l.solver.get());
        ASSERT_NE(nrSolver, nullptr);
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
    Load<T> l = load<T>(doc);
    ASSERT_TRUE(l.ok) << l.error;
    EXPECT_EQ(l.solver->getNumberVariables(), 1u);
    EXPECT_EQ(l.solver->solve(), sc::Solution::OK);
    EXPECT_NEAR(re(value(*l.solver, "x")), 3, 1e-12);

    // desc="" sets an empty description.
    Load<T> empty = loadText<T>(nr<T>(Vars1 + Eq1, "desc=\"\""));
    ASSERT_TRUE(empty.ok);
    EXPECT_TRUE(empty.solver->getModelName(0).isEmpty());

    // A file that does not exist; source kinds without a reader.
    SolverPtr<T> s = makeNR<T>();
    EXPECT_FALSE(s->init(td::String("/nonexistent/m.xml"), sc::SourceType::File));
    EXPECT_EQ(std::string(s->getLastErrorStr().c_str()),
              "(0,Other):Cannot parse the file\n(0,Other):Line no=0: Cannot open xml file: /nonexistent/m.xml\n"
              "(0,ReadModel):Cannot read the data..");
    for (unsigned kind : {2u, 3u, 255u})
    {
        SolverPtr<T> k = makeNR<T>();
        EXPECT_FALSE(k->init(td::String(nr<T>(Vars1 + Eq1).c_str()), static_cast<sc::SourceType>(kind)));
        EXPECT_EQ(std::string(k->getLastErrorStr().c_str()), "(0,ReadModel):Cannot read the data..");
    }
    // A solver loads once.
    Load<T> twice = loadText<T>(nr<T>(Vars1 + Eq1));
    ASSERT_TRUE(twice.ok);
    EXPECT_FALSE(twice.solver->init(td::String(nr<T>(Vars1 + Eq1).c_str()), sc::SourceType::Text));
    EXPECT_EQ(std::string(twice.solver->getLastErrorStr().c_str()), "(0,ReadModel):Solver already holds a model");

    // Deeper than the reader's 256 open elements: an unreadable document.
    std::string deep = Vars1 + Eq1 + "<PostProc><Eq cond=\"x > 0\">";
    for (int i = 0; i < 130; ++i)
        deep += "<Then><Eq cond=\"x > 0\">";
    for (int i = 0; i < 130; ++i)
        deep += "</Eq></Then>";
    deep += "</Eq></PostProc>";
    Load<T> tooDeep = load<T>(nr<T>(deep));
    EXPECT_FALSE(tooDeep.ok);
    EXPECT_EQ(tooDeep.error, "(0,Other):Cannot parse xml input data\n(0,ReadModel):Cannot read the data..");
}

// ---- messages ----------------------------------------------------------------------------------

struct Case
{
    const char* name;
    std::string doc;
    std::string error; // without the solver's final "Cannot read the data.." entry
};

// Documents of both builds (conjugate mode off), each with the entries it leaves.
template <typename T>
std::vector<Case> messageCases()
{
    const std::string vx = Vars1;
    const std::string vxp = "<Vars conj=\"false\"><Var name=\"x\" val=\"1\"/></Vars><Params><Param name=\"p\" val=\"1\"/>"
                            "</Params>";
    auto doc = [](const std::string& body) { return nr<T>(body); };
    auto pre = [&](const std::string& eqs) { return doc(vxp + Eq1 + "<PreProc>" + eqs + "</PreProc>"); };
    auto lim = [&](const std::string& groups) { return doc(vxp + Eq1 + "<Limits>" + groups + "</Limits>"); };
    auto cond = [&](const std::string& eq) { return doc(vx + "<NLEqs>" + eq + "</NLEqs>"); };
    auto init = [&](const std::string& models) { return doc(vxp + Eq1 + "<Init>" + models + "</Init>"); };
    const std::string childBody = "<Vars conj=\"false\"><Var name=\"c\"/></Vars><NLEqs><Eq fx=\"c = p\"/></NLEqs>";
    const std::string unknownZ = "(0,NLEqs):Unknown variable or parameter: z\n";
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
                                              std::string s;
                                              for (int i = 0; i < 17; ++i)
                                                  s += "\xC3\xA9";
                                              return s;
                                          }() + "\"/></Vars>" + Eq1),
         "(0,Vars):Variable name is too long! Maximum allowed variable name length is 32 chars! Var name=" + [] {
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

TYPED_TEST(NRDocument, EveryMessage)
{
    using T = TypeParam;
    for (const Case& c : messageCases<T>())
    {
        SCOPED_TRACE(c.name);
        Load<T> l = load<T>(c.doc);
        EXPECT_FALSE(l.ok);
        EXPECT_EQ(l.error, c.error + "\n(0,ReadModel):Cannot read the data..");
    }
}

TYPED_TEST(NRDocument, DerivativeTestModeAcceptsOtherCounts)
{
    using T = TypeParam;
    SolverPtr<T> s = makeNR<T>();
    s->setDerivTestMode();
    const std::string doc = nr<T>("<Vars conj=\"false\"><Var name=\"x\"/><Var name=\"y\"/><Var name=\"z\"/></Vars>"
                                  "<NLEqs><Eq fx=\"x*y\"/><Eq fx=\"y\"/></NLEqs>");
    EXPECT_TRUE(s->init(td::String(doc.c_str()), sc::SourceType::Text)) << s->getLastErrorStr().c_str();
}
} // namespace

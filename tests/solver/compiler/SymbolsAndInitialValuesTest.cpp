// The symbol step of a compile: index space, names, symbol information and initial values.
#include "CompileRig.h"
#include "support/NumberedName.h"

#include <cmath>

namespace
{
using compilertest::CompileRig;
using RecordingLog = testsupport::RecordingLog;

// Each test builds its own CompileRig, so no compile state passes from one test to the next.
template <typename T>
class SymbolsTest : public ::testing::Test
{
};
TYPED_TEST_SUITE(SymbolsTest, compilertest::Builds);

// The flag value set on symbols declared with out true.
constexpr std::uint8_t Out = sc::_SI::outFlagOut;

TYPED_TEST(SymbolsTest, IndexSpaceNamesAndCounts)
{
    CompileRig<TypeParam> rig;
    ASSERT_TRUE(rig.loadAndCompile("Model [type=NL]:\n"
                                   "Vars [conj=false]:\n"
                                   "x; y\n"
                                   "Params:\n"
                                   "a; b; c\n"
                                   "NLEs:\n"
                                   "x = a\n"
                                   "y = b + c\n"
                                   "end\n"))
        << ::testing::PrintToString(rig.keys());
    const auto names = rig.names();
    // Five declared symbols, then ten built-in names from "repeat#" to "endT#", make 15 names in
    // one index space.
    ASSERT_EQ(names.size(), 15u);
    EXPECT_EQ(names[0], "x");
    EXPECT_EQ(names[1], "y");
    EXPECT_EQ(names[2], "a");
    EXPECT_EQ(names[4], "c");
    EXPECT_EQ(names[5], "repeat#");
    EXPECT_EQ(names[14], "endT#");
    EXPECT_EQ(rig.solver.getNumberVariables(), 2u);
    EXPECT_EQ(rig.solver.getNumberParameters(), 3u);
    EXPECT_EQ(rig.compiler.getNumberOfVariables(), 2);
    EXPECT_EQ(rig.compiler.getNumberOfParameters(), 3);
    EXPECT_EQ(rig.compiler.getNumberOfEquations(), 2u);
    // One initial value per name, including the built-in names. All are 0, because nothing is
    // assigned.
    ASSERT_EQ(rig.solver.getInitialValues().size(), 15u);
    for (const TypeParam& v : rig.solver.getInitialValues())
        EXPECT_EQ(v, TypeParam(0.0));
    // The solver's value array is the compiled one.
    EXPECT_EQ(rig.solver.getSymbolValuesPtr(), rig.solver.getInitialValues().data());
    // Indices run variables first, then parameters, so b after x, y, a sits at 3.
    EXPECT_EQ(rig.solver.getVariableIndex("b"), 3);

    const auto& info = rig.solver.getSymbolInfo();
    // Symbol information covers only the five declared symbols, not the built-in names.
    ASSERT_EQ(info.size(), 5u);
    // The expected numeric code differs between the complex and the real build.
    const std::uint8_t numeric = sl::isComplex<TypeParam> ? 3 : 2;
    for (std::size_t i = 0; i < info.size(); ++i)
    {
        EXPECT_EQ(info[i].symbolType, i < 2 ? sc::SymbolType::Variable : sc::SymbolType::Parameter) << i;
        EXPECT_EQ(info[i].numericType, numeric) << i;
        EXPECT_EQ(info[i].outFlag, 0) << i;
    }
    EXPECT_EQ(rig.data.location, sl::SolutionLocation::NLEqs);
    // A successful compile leaves the recorded line number at 0.
    EXPECT_EQ(rig.data.lineNo, 0u);
    EXPECT_EQ(rig.data.useConjugateVars, 0);
}

TYPED_TEST(SymbolsTest, NoVariables)
{
    CompileRig<TypeParam> rig;
    ASSERT_TRUE(rig.load("Model [type=NL]:\nParams:\na = 1\n"));
    EXPECT_FALSE(rig.compile());
    EXPECT_EQ(rig.log.entries, (std::vector<RecordingLog::Entry>{{"@SC.NoVarsDeclared", 0, 0, sc::ILog::Error}}));
}

TYPED_TEST(SymbolsTest, OutMarks)
{
    CompileRig<TypeParam> rig;
    ASSERT_TRUE(rig.loadAndCompile("Model [type=NL]:\n"
                                   "Vars [out=true, conj=false]:\n"
                                   "x; y\n"
                                   "Params [out=0]:\n"
                                   "a [out=true]\n" // a one-token declaration takes its attributes
                                   "b = 2 [type=int]\n"
                                   "c\n"
                                   "NLEs:\n"
                                   "x = a\n"
                                   "y = b\n"
                                   "end\n"))
        << ::testing::PrintToString(rig.keys());
    const auto& info = rig.solver.getSymbolInfo();
    ASSERT_EQ(info.size(), 5u);
    EXPECT_EQ(info[0].outFlag, Out);
    EXPECT_EQ(info[1].outFlag, Out);
    EXPECT_EQ(info[2].outFlag, Out);
    // Params [out=0] clears the mark for the group, while a's own [out=true] sets it again. b
    // keeps 0 and takes the int code 1 from [type=int].
    EXPECT_EQ(info[3].outFlag, 0);
    EXPECT_EQ(info[3].numericType, 1);
    EXPECT_EQ(info[4].outFlag, 0);
}

TYPED_TEST(SymbolsTest, InitialValues)
{
    CompileRig<TypeParam> rig;
    ASSERT_TRUE(rig.loadAndCompile("Model [type=NL]:\n"
                                   "Vars [conj=false]:\n"
                                   "u\n"
                                   "v = 2\n"
                                   "w = true\n"
                                   "x = 2*pi\n"
                                   "y = 2*p\n"    // dependent: the final value of p
                                   "z = y2 + 1\n" // reads a later dependent variable: after it
                                   "y2 = y + q\n"
                                   "Params:\n"
                                   "p = 1.5\n"
                                   "q = p * 10\n"
                                   "f = false\n"
                                   "t = true\n"
                                   "NLEs:\n"
                                   "u = 0\nv = 0\nw = 0\nx = 0\ny = 0\nz = 0\ny2 = 0\n"
                                   "end\n"))
        << ::testing::PrintToString(rig.keys());
    const auto& v = rig.solver.getInitialValues();
    // Trace: u 0, v 2, w true = 1, x 2*pi, then p 1.5 and q = 1.5*10 = 15. From these, y = 2*1.5 =
    // 3, y2 = 3 + 15 = 18, z = 18 + 1 = 19. Then f 0 and t 1 follow.
    const std::vector<double> expected = {0, 2, 1, 2 * M_PI, 3, 19, 18, 1.5, 15, 0, 1};
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(v[i], TypeParam(expected[i])) << i;
    const auto& info = rig.solver.getSymbolInfo();
    const std::uint8_t numeric = sl::isComplex<TypeParam> ? 3 : 2;
    // A boolean literal in Vars keeps the build's numeric type, while in Params it gives code 0.
    EXPECT_EQ(info[2].numericType, numeric); // true in Vars leaves the type
    EXPECT_EQ(info[9].numericType, 0);       // true and false in Params make it bool
    EXPECT_EQ(info[10].numericType, 0);
    EXPECT_EQ(info[7].numericType, numeric);
}

// One broken Vars group, with the error keys expected in log order and the line they all carry.
struct FaultCase
{
    const char* declarations; // the "Vars" group, from line 5 on
    std::vector<std::string> keys;
    unsigned line;
};

TYPED_TEST(SymbolsTest, FaultyDeclarations)
{
    // Only the immediate path follows its expression error with "@SC.InitValErr". The dependent
    // case in the last row logs only the two expression keys.
    const FaultCase cases[] = {
        {"x + 5\n", {"@SC.Mising=InAssign"}, 5},
        {"x 5\n", {"@SC.AssignWith2Tokens"}, 5},
        {"x = 1\n5 = x\n", {"@SC.WrongType"}, 6},
        {"x = 1\ny = 1 / (2 +)\n", {"@ET.)_AfterOper", "@ET.ErrInitValueExp", "@SC.InitValErr"}, 6},
        {"x = sin(\n", {"@ET.FnParamOr()MM", "@ET.ErrInitValueExp", "@SC.InitValErr"}, 5},
        // A dependent value fails when it is evaluated, after every declaration.
        {"x = y + (\ny\n", {"@ET.FnParamOr()MM", "@ET.ErrInitValueExp"}, 5},
    };
    for (const FaultCase& c : cases)
    {
        CompileRig<TypeParam> rig;
        ASSERT_TRUE(rig.load(std::string("Model [type=NL]:\nVars [conj=false]:\n") + c.declarations +
                             "NLEs:\nx = 1\nend\n"));
        EXPECT_FALSE(rig.compile()) << c.declarations;
        EXPECT_EQ(rig.keys(), c.keys) << c.declarations;
        for (const auto& e : rig.log.entries)
        {
            EXPECT_EQ(e.line, c.line) << c.declarations;
            // Every error is reported at column 1 of its declaration line.
            EXPECT_EQ(e.column, 1u) << c.declarations;
        }
        // A failed compile also leaves lineNo and colNo at 0.
        EXPECT_EQ(rig.data.lineNo, 0u);
        EXPECT_EQ(rig.data.colNo, 0u);
    }
}

// A value that would read a generator or a statistic before they exist is refused, in both
// the immediate and the dependent path.
TYPED_TEST(SymbolsTest, ValuesCannotReadGeneratorsOrStatistics)
{
    // The third value reads the parameter a, so it takes the dependent path and lacks the trailing
    // "@SC.InitValErr".
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"x = rnd(g) + 1\n", {"@ET.ErrInitValueExp", "@SC.InitValErr"}},
        {"x = avg(st)\n", {"@ET.ErrInitValueExp", "@SC.InitValErr"}},
        {"x = a * avg(st)\n", {"@ET.ErrInitValueExp"}},
    };
    for (const auto& [declaration, keys] : cases)
    {
        CompileRig<TypeParam> rig;
        ASSERT_TRUE(rig.load(std::string("Model [type=NL]:\nVars [conj=false]:\n") + declaration +
                             "Params:\na = 1\nDistribs:\ng\nStats:\nst\nNLEs:\nx = 1\nend\n"));
        EXPECT_FALSE(rig.compile()) << declaration;
        EXPECT_EQ(rig.keys(), keys) << declaration;
        for (const auto& e : rig.log.entries)
            EXPECT_EQ(e.line, 5u) << declaration;
        EXPECT_EQ(rig.data.lineNo, 0u);
    }
}

TYPED_TEST(SymbolsTest, ConjugateSlots)
{
    CompileRig<TypeParam> rig;
    if constexpr (!sl::isComplex<TypeParam>)
    {
        // The real build has no conjugate variables, whatever the header says.
        ASSERT_TRUE(rig.loadAndCompile("Model [type=NL]:\nVars:\na; b\nNLEs:\na = 1\nb = 2\nend\n"));
        EXPECT_EQ(rig.names()[1], "b");
        EXPECT_FALSE(rig.solver.requiresConjugateVars());
    }
    else
    {
        ASSERT_TRUE(rig.load("Model [type=NL, domain=cmplx]:\n"
                             "Vars [out=true]:\n"
                             "a = 1 + 2i\n"
                             "b = 3i\n"
                             "Params:\n"
                             "p = 2 - 1i\n"
                             "q = a * p\n"
                             "NLEs:\n"
                             "a - p = 0\nconj(a) - conj(p) = 0\nb = 0\nconj(b) = 0\n"
                             "end\n"));
        ASSERT_TRUE(rig.compile()) << ::testing::PrintToString(rig.keys());
        const auto names = rig.names();
        ASSERT_GE(names.size(), 7u);
        EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 7),
                  (std::vector<std::string>{"a", "#a", "b", "#b", "p", "q", "repeat#"}));
        EXPECT_EQ(rig.solver.getNumberVariables(), 4u);
        EXPECT_TRUE(rig.solver.requiresConjugateVars());
        EXPECT_EQ(rig.data.useConjugateVars, 1);
        using C = std::complex<double>;
        const auto& v = rig.solver.getInitialValues();
        EXPECT_EQ(v[0], C(1, 2));
        // A conjugate slot starts from the conjugate of its variable's value: 1+2i gives 1-2i.
        EXPECT_EQ(v[1], C(1, -2));
        EXPECT_EQ(v[2], C(0, 3));
        EXPECT_EQ(v[3], C(0, -3));
        EXPECT_EQ(v[4], C(2, -1));
        // Worked value: (1+2i)(2-i) = 2 - i + 4i + 2 = 4+3i.
        EXPECT_EQ(v[5], C(1, 2) * C(2, -1)); // a dependent parameter reads the variable slot
        const auto& info = rig.solver.getSymbolInfo();
        EXPECT_EQ(info[0].outFlag, Out);
        // The out mark of a variable is not given to its conjugate slot.
        EXPECT_EQ(info[1].outFlag, 0);
        EXPECT_EQ(info[2].outFlag, Out);
        EXPECT_EQ(info[3].outFlag, 0);
        EXPECT_EQ(info[1].symbolType, sc::SymbolType::Variable);

        // Each row has the entries of both slots of its variable whose derivative is not zero.
        EXPECT_EQ(rig.pattern(), (std::vector<std::pair<int, int>>{{0, 0}, {1, 1}, {2, 2}, {3, 3}}));
        for (const auto& e : rig.entries())
            EXPECT_EQ(e.value, C(1, 0));
        // Row 1 is conj(a) - conj(p) at the initial values: (1-2i) - (2+i).
        EXPECT_EQ(rig.residuals()[1], C(1, -2) - C(2, 1));
    }
}

TYPED_TEST(SymbolsTest, ConjugateModeCountsBothSlots)
{
    if constexpr (sl::isComplex<TypeParam>)
    {
        CompileRig<TypeParam> rig;
        ASSERT_TRUE(rig.load("Model [type=NL, domain=cmplx]:\nVars:\nz\nNLEs:\nz = 1 + 2i\nend\n"));
        EXPECT_FALSE(rig.compile());
        // Without conj=false, z and #z make two variables against one equation, so the count check
        // fails.
        EXPECT_EQ(rig.log.entries, (std::vector<RecordingLog::Entry>{{"@CS.#Vars!=#Eqs", 0, 0, sc::ILog::Error}}));
        // The slot name exists even though the compile failed.
        EXPECT_EQ(rig.names()[1], "#z");
    }
}

TYPED_TEST(SymbolsTest, ComplexValuesWithoutConjugates)
{
    if constexpr (sl::isComplex<TypeParam>)
    {
        CompileRig<TypeParam> rig;
        ASSERT_TRUE(rig.loadAndCompile("Model [type=NL, domain=cmplx]:\n"
                                       "Vars [conj=false]:\n"
                                       "z = 2 - 3i\n"
                                       "w = z * 1i\n"
                                       "Params:\n"
                                       "k = 1i ^ 2\n"
                                       "NLEs:\n"
                                       "z - (1 + 2i) = 0\n"
                                       "w = k\n"
                                       "end\n"))
            << ::testing::PrintToString(rig.keys());
        using C = std::complex<double>;
        const auto& v = rig.solver.getInitialValues();
        EXPECT_EQ(v[0], C(2, -3));
        // (2-3i)*i = 3+2i. No conjugate slots exist, so w sits at index 1.
        EXPECT_EQ(v[1], C(3, 2));
        // i^2 is only checked to within 1e-15 of -1, not exactly.
        EXPECT_NEAR(std::abs(v[2] - C(-1, 0)), 0.0, 1e-15);
        EXPECT_EQ(rig.names()[1], "w");
        const auto r = rig.residuals();
        // (2-3i) - (1+2i) = 1-5i.
        EXPECT_EQ(r[0], C(1, -5));
        EXPECT_EQ(rig.pattern(), (std::vector<std::pair<int, int>>{{0, 0}, {1, 1}}));
    }
}
// "v = 0" for every declaration line "v ..." of `vars`: the equations of a model whose values
// are all that matters.
std::string oneEquationPerVariable(const std::string& vars)
{
    std::string out;
    // Takes each line's text before its first space as the name. For example, "a = b + 1\n" gives
    // "a = 0\n".
    for (std::size_t start = 0, end; (end = vars.find('\n', start)) != std::string::npos; start = end + 1)
        out += vars.substr(start, vars.find(' ', start) - start) + " = 0\n";
    return out;
}

// Dependent values are evaluated after the dependent values they read; among those free to go,
// parameters first, then variables, each in declaration order.
TYPED_TEST(SymbolsTest, DependentValuesInDependencyOrder)
{
    struct Case
    {
        const char* name;
        const char* vars;
        const char* params;
        std::vector<double> values; // variables, then parameters
    };
    // Values are listed variables first, then parameters. For example, in the third case k = 3
    // goes first, then x = 6, then p = x + 1 = 7.
    const Case cases[] = {
        {"a variable reads a later variable", "a = b + 1\nb = 2*k\n", "k = 3\n", {7, 6, 3}},
        {"a chain of parameters read backwards", "x = p\n", "p = q + 1\nq = 2*r\nr = 5\n", {11, 11, 10, 5}},
        {"a parameter reads a dependent variable", "x = 2*k\n", "p = x + 1\nk = 3\n", {6, 7, 3}},
        {"literals are no dependency", "a = b\nb = 4\n", "p = a + b\n", {4, 4, 8}},
        {"no forward reads keep their order", "a = p\nb = a + p\n", "p = 2\nq = p * 3\n", {2, 4, 2, 6}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CompileRig<TypeParam> rig;
        const std::string equations = oneEquationPerVariable(c.vars);
        ASSERT_TRUE(rig.loadAndCompile(std::string("Model [type=NL]:\nVars [conj=false]:\n") + c.vars + "Params:\n" +
                                       c.params + "NLEs:\n" + equations + "end\n"))
            << ::testing::PrintToString(rig.keys());
        const auto& v = rig.solver.getInitialValues();
        for (std::size_t i = 0; i < c.values.size(); ++i)
            EXPECT_EQ(v[i], TypeParam(c.values[i])) << i;
    }
}

// A chain of many values declared in the opposite order of their reads: the order is found
// without recursion, in time linear in the chain.
TYPED_TEST(SymbolsTest, LongChainDeclaredBackwards)
{
    // v(n-1) takes k = 1, and each earlier value adds 1, so v0 ends at 1 + 19999 = n.
    constexpr int n = 20000;
    std::string vars, equations;
    for (int i = 0; i < n - 1; ++i)
    {
        vars += testsupport::numbered("v", i) + " = v" + std::to_string(i + 1) + " + 1\n";
        equations += testsupport::numbered("v", i) + " = 0\n";
    }
    vars += testsupport::numbered("v", n - 1) + " = k\n";
    equations += testsupport::numbered("v", n - 1) + " = 0\n";
    CompileRig<TypeParam> rig;
    ASSERT_TRUE(rig.loadAndCompile("Model [type=NL]:\nVars [conj=false]:\n" + vars + "Params:\nk = 1\nNLEs:\n" +
                                   equations + "end\n"))
        << ::testing::PrintToString(rig.keys());
    // Only v0 is checked, because it can be right only after all 19999 links were evaluated in
    // order.
    EXPECT_EQ(rig.solver.getInitialValues()[0], TypeParam(double(n)));
}

// A cycle of reads fails before any dependent value is evaluated, naming its first member in
// evaluation preference (parameters first, then variables, in declaration order) at its line.
TYPED_TEST(SymbolsTest, CyclesOfDependentValues)
{
    struct Case
    {
        const char* name;
        const char* vars;
        const char* params;
        const char* message;
        unsigned line;
    };
    // Lines: Model 3, Vars 4, then the variables, "Params:", the parameters.
    const Case cases[] = {
        {"two parameters", "x = p\n", "p = q + 1\nq = p + 1\n", "@SC.InitValCycle (p)", 7},
        {"a value reads itself", "x = 1\ny = y + 1\n", "", "@SC.InitValCycle (y)", 6},
        {"a parameter that only reads a cycle is no member", "a = b\nb = c\nc = b\n", "p = a\n",
         "@SC.InitValCycle (b)", 6},
        {"parameters go first", "a = q\n", "p = 1\nq = a\n", "@SC.InitValCycle (q)", 8},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CompileRig<TypeParam> rig;
        const std::string equations = oneEquationPerVariable(c.vars);
        ASSERT_TRUE(rig.load(std::string("Model [type=NL]:\nVars [conj=false]:\n") + c.vars + "Params:\n" + c.params +
                             "NLEs:\n" + equations + "end\n"));
        EXPECT_FALSE(rig.compile());
        EXPECT_EQ(rig.log.entries,
                  (std::vector<RecordingLog::Entry>{{c.message, c.line, 1, sc::ILog::Error}}));
        EXPECT_EQ(rig.data.lineNo, 0u);
    }
}
} // namespace

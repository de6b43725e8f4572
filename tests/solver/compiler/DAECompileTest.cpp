// Compiles DAE model texts: the method label, the layout of stage variables and history
// parameters with the variable map, the rows of every method, and the messages of the entry and
// of the differential-equation reader with their lines and columns.
#include "CompileRig.h"

#include <cmath>

namespace
{
using RecordingLog = testsupport::RecordingLog;

// Returns the real part in the complex build and the value itself in the double build, so one
// EXPECT_NEAR against a double expectation serves both types.
template <typename T>
double treetest_re(const T& v)
{
    // Because of if constexpr, the branch not taken is never instantiated, so v.real() is never
    // compiled for double.
    if constexpr (sl::isComplex<T>)
        return v.real();
    else
        return v;
}

// A solver that lends a DAE variable map, as the DAE solver does.
template <typename T>
struct MapSolver : sl::Solver<T>
{
    using sl::Solver<T>::Solver;
    // Hands the compile its own map member; the tests then read the filled entries directly
    // through rig.solver.map.
    cnt::SafeFullVector<sl::_DAEVM>* getDAEVarMap() override { return &map; }
    cnt::SafeFullVector<sl::_DAEVM> map;
};

// The members of the base (solver, data, compiler, model, naming, jacobian, log) are reached
// through this-> because the base depends on T.
template <typename T>
struct DAERig : compilertest::CompileRig<T, MapSolver<T>>
{
    // Follows CompileRig::compile but calls the DAE entry and sets modelKind first;
    // loadModelAttribs is not called here. The Jacobian pointer is set after initSolverData, so it
    // is in place when the evaluators are built.
    bool compileDAE()
    {
        this->solver.initSolverData(this->data, this->compiler, &this->model, sc::ModelLevel::MainModel);
        this->data.pJacobian = &this->jacobian;
        this->data.modelKind = 2;
        return this->compiler.getFxAndJacEvaluatorsForDAE(&this->naming, &this->model, &this->data,
                                                          sc::ModelLevel::MainModel);
    }
    bool loadAndCompileDAE(const std::string& body) { return this->load(body) && compileDAE(); }

    // Names in variable-index order, so a vector comparison also checks the layout: declared
    // variables first, then stage variables and transfer-function variables.
    std::vector<std::string> variableNames() const
    {
        std::vector<std::string> out;
        for (unsigned i = 0; i < this->solver.getNumberVariables(); ++i)
            out.emplace_back(this->solver.getVariableName(int(i)));
        return out;
    }
    // Parameter names in index order; the history parameters come after the declared ones and
    // after dT and t.
    std::vector<std::string> parameterNames() const
    {
        std::vector<std::string> out;
        for (unsigned i = 0; i < this->solver.getNumberParameters(); ++i)
            out.emplace_back(this->solver.getParameterName(int(i)));
        return out;
    }
    // Formats each entry as "key line:column", e.g. "@SC.WrongDAEMethod 3:1"; keys that carry no
    // place show up as "0:0".
    std::vector<std::string> messages() const
    {
        std::vector<std::string> out;
        for (const auto& e : this->log.entries)
            out.push_back(e.text + " " + std::to_string(e.line) + ":" + std::to_string(e.column));
        return out;
    }
};

template <typename T>
class DAECompileTest : public ::testing::Test
{
};
// Every TYPED_TEST below runs once with double and once with std::complex<double>.
TYPED_TEST_SUITE(DAECompileTest, compilertest::Builds);

// a is algebraic, x and y have differential equations (y's first).
std::string threeVariableModel(const std::string& modelLine)
{
    // The Vars order a, x, y fixes indices 0, 1, 2, while the ODE section lists y first. The tests
    // use this to show that states are numbered by variable index and not by equation order.
    return modelLine +
           "\nVars [conj=false]:\na = 1; x = 2; y = 3\nParams:\nk = 0.5\nODEs:\ny' = -k*y + a\nx' = -x*y\n"
           "NLEs:\na = x + 1\nend\n";
}

TYPED_TEST(DAECompileTest, LayoutOfEveryMethod)
{
    using Names = std::vector<std::string>;
    // Expected daeMethod codes: no label and RK2 give 1, like Trapezoidal; Euler gives 0, RK4 2
    // and RK6 3. RK4 adds two stage variables per state and RK6 three, so the row count always
    // equals the variable count.
    const struct
    {
        const char* modelLine;
        std::uint8_t method;
        Names variables;
        std::size_t rows;
    } cases[] = {
        {"Model [type=DAE]:", 1, {"a", "x", "y"}, 3},
        {"Model [type=DAE, method=Euler]:", 0, {"a", "x", "y"}, 3},
        {"Model [type=DAE, method=RK2]:", 1, {"a", "x", "y"}, 3},
        {"Model [type=DAE, method=Trapezoidal]:", 1, {"a", "x", "y"}, 3},
        {"Model [type=DAE, method=RK4]:", 2, {"a", "x", "y", "x#k1", "x#k2", "y#k1", "y#k2"}, 7},
        {"Model [type=DAE, method=RK6]:", 3,
         {"a", "x", "y", "x#k1", "x#k2", "x#k3", "y#k1", "y#k2", "y#k3"}, 9},
    };
    // A fresh rig per case, so no log entry or map entry carries over from an earlier method.
    for (const auto& c : cases)
    {
        DAERig<TypeParam> rig;
        // On failure the formatted log is printed next to the model line.
        ASSERT_TRUE(rig.loadAndCompileDAE(threeVariableModel(c.modelLine))) << c.modelLine << " "
                                                                           << ::testing::PrintToString(rig.messages());
        EXPECT_TRUE(rig.log.entries.empty()) << c.modelLine;
        EXPECT_EQ(rig.data.daeMethod, c.method) << c.modelLine;
        EXPECT_EQ(rig.variableNames(), c.variables) << c.modelLine;
        // The declared parameters (the loader adds dT and t), then the history parameters in
        // ascending state index.
        EXPECT_EQ(rig.parameterNames(), (Names {"k", "dT", "t", "x@_", "y@_"})) << c.modelLine;
        // Every listed name is found by name where it is listed; names of no symbol are not.
        for (std::size_t i = 0; i < c.variables.size(); ++i)
            EXPECT_EQ(rig.solver.getVariableIndex(c.variables[i].c_str()), int(i)) << c.variables[i];
        // The history parameters follow k, dT and t, so x's is index 3 and y's is 4 for every
        // method.
        EXPECT_EQ(rig.solver.getParamIndex("x@_"), 3) << c.modelLine;
        EXPECT_EQ(rig.solver.getParamIndex("y@_"), 4) << c.modelLine;
        // None of these names may resolve: a is algebraic and has no history, k is a parameter,
        // x#k4 lies beyond any stage count, and the rest are partial or malformed suffixes.
        for (const char* none : {"a@_", "k@_", "x#k4", "a#k1", "#k1", "@_", "x#k", "y@"})
            EXPECT_LT(rig.solver.getVariableIndex(none), 0) << c.modelLine << " " << none;
        EXPECT_EQ(rig.solver.getFx().size(), c.rows) << c.modelLine;
        EXPECT_EQ(rig.data.nDiffEquations, 2u);
        const auto& map = rig.solver.map;
        ASSERT_EQ(map.size(), c.variables.size());
        // Stage count per state: 2 for RK4, 3 for RK6, 0 otherwise. With RK4, x's block starts at
        // 3 (after a, x, y) and y's at 3 + 2 = 5; with RK6, at 3 and 6.
        const int stages = c.method == 2 ? 2 : (c.method == 3 ? 3 : 0);
        EXPECT_EQ(map[1].historyParam, 3);
        EXPECT_EQ(map[2].historyParam, 4);
        // The algebraic variable a gets -1 as its history parameter.
        EXPECT_EQ(map[0].historyParam, -1);
        EXPECT_EQ(map[1].firstStageVar, stages ? 3 : -1) << c.modelLine;
        EXPECT_EQ(map[2].firstStageVar, stages ? 3 + stages : -1) << c.modelLine;
        // No TFs section in this model, so no variable owns a transfer-function state.
        EXPECT_EQ(map[1].firstTFState, -1);
        const auto& info = rig.solver.getSymbolInfo();
        EXPECT_EQ(info[0].symbolType, sc::SymbolType::Variable);
        EXPECT_EQ(info[1].symbolType, sc::SymbolType::State);
        EXPECT_EQ(info[2].symbolType, sc::SymbolType::State);
        // Stage variables are typed Variable, not State.
        if (stages)
        {
            EXPECT_EQ(info[3].symbolType, sc::SymbolType::Variable);
        }
    }
}

// The matching is case-sensitive: lower-case, shortened or extended labels are all rejected.
TYPED_TEST(DAECompileTest, MethodLabelsThatAreNotMethodsWarnAndKeepTheTrapezoid)
{
    for (const char* label : {"rk4", "trapez", "Trap", "RK44"})
    {
        DAERig<TypeParam> rig;
        ASSERT_TRUE(rig.loadAndCompileDAE(threeVariableModel(std::string("Model [type=DAE, method=") + label + "]:")))
            << label;
        EXPECT_EQ(rig.messages(), (std::vector<std::string> {"@SC.WrongDAEMethod 3:1"})) << label;
        // Only a Warning, so the compile still succeeds and daeMethod takes the value 1 that an
        // absent label gives.
        EXPECT_EQ(rig.log.entries[0].type, sc::ILog::Warning);
        EXPECT_EQ(rig.data.daeMethod, 1);
    }
}

TYPED_TEST(DAECompileTest, ResidualsOfOneStep)
{
    // x' = -k*x read at x = 2, its history 1.5, k = 0.5, dT = 0.1, t = 1.
    const struct
    {
        const char* method;
        std::vector<double> residuals;
    } cases[] = {
        {"Euler", {1.5 + 0.1 * (-0.5 * 2) - 2, 0}},
        {"Trapez", {1.5 + 0.05 * (-0.5 * 1.5 - 0.5 * 2) - 2, 0}},
        // Stage values (y#k1, y#k2) = (1.75, 1.25) for the state x.
        {"RK4", {0, 0, 0, 0}},
    };
    for (const auto& c : cases)
    {
        DAERig<TypeParam> rig;
        ASSERT_TRUE(rig.loadAndCompileDAE(std::string("Model [type=DAE, method=") + c.method +
                                          "]:\nVars [conj=false]:\nx = 2; z = 4\nParams:\nk = 0.5\nODEs:\n"
                                          "x = int(-k*x)\nNLEs:\nz = 2*x\nend\n"))
            << c.method;
        // Parameters sit after the variables in this array, so a parameter index is offset by
        // nVars.
        TypeParam* v = rig.solver.getSymbolValuesPtr();
        const unsigned nVars = rig.solver.getNumberVariables();
        const int dT = rig.model.getIndexOfDeltaTimeParam(sc::ModelLevel::MainModel);
        const int t = rig.model.getIndexOfTimeParam(sc::ModelLevel::MainModel);
        v[nVars + dT] = 0.1;
        v[nVars + t] = 1;
        // x has variable index 0, so map[0] holds its history parameter.
        v[nVars + rig.solver.map[0].historyParam] = 1.5;
        const auto r = rig.residuals();
        // RK4 has four rows: x's step row, its two stage rows and z's row.
        if (std::string(c.method) == "RK4")
        {
            ASSERT_EQ(r.size(), 4u);
            // The stage variables x#k1 and x#k2 sit at indices 2 and 3, after x and z.
            v[2] = 1.75;
            v[3] = 1.25;
            const auto s = rig.residuals();
            const double k1 = -0.5 * 1.75, k2 = -0.5 * 1.25;
            // These are the two-stage Gauss–Legendre coefficients. With k1 = -0.875 and k2 =
            // -0.625, the step row gives 1.5 + 0.1*(-0.75) - 2 = -0.575.
            const double a = 0.25, b = 0.25 - std::sqrt(3.0) / 6, c2 = 0.25 + std::sqrt(3.0) / 6;
            EXPECT_NEAR(treetest_re(s[0]), 1.5 + 0.1 * (0.5 * k1 + 0.5 * k2) - 2, 1e-14);
            EXPECT_NEAR(treetest_re(s[1]), 1.5 + 0.1 * (a * k1 + b * k2) - 1.75, 1e-14);
            EXPECT_NEAR(treetest_re(s[2]), 1.5 + 0.1 * (c2 * k1 + a * k2) - 1.25, 1e-14);
            // z's row is z - 2x, and x is still 2, so 4 - 4 = 0.
            EXPECT_NEAR(treetest_re(s[3]), 4.0 - 2 * 2, 1e-14);
            continue;
        }
        // Euler and the trapezoid add no stage rows: only x's step row and z's row.
        ASSERT_EQ(r.size(), 2u);
        EXPECT_NEAR(treetest_re(r[0]), c.residuals[0], 1e-14) << c.method;
    }
}

TYPED_TEST(DAECompileTest, MessagesWithTheirPlaces)
{
    // Lines: the model line is 3, "Vars" 4, declarations 5, "Params" 6, p 7, "ODEs" 8, the
    // first differential equation 9.
    const struct
    {
        const char* odes;
        const char* nles;
        std::vector<std::string> messages;
    } cases[] = {
        {"", "x = 1\ny = 2\n", {"@SC.NoDAEorTFEqs 0:0"}},
        {"x' = -x\n", "y = 2\ny = 3\n", {"@SC.Vars!=#Eqs 0:0"}},
        // The left side, while the states are collected.
        {"p' = 1\n", "y = 1\n", {"@SC.ODEExpectedVariable 9:1", "@SC.ODENotOK 9:1"}},
        {"x + 1 = 2\n", "y = 1\n", {"@SC.ODEExpected'or= 9:3", "@SC.ODENotOK 9:1"}},
        {"x' + 1\n", "y = 1\n", {"@SC.ODEExpected=Token 9:4", "@SC.ODENotOK 9:1"}},
        {"x = 2*y\n", "y = 1\n", {"@SC.NoDerivNoInt 9:3", "@SC.ODENotOK 9:1"}},
        {"x' = int(y)\n", "y = 1\n", {"@SC.DerivAndIntAvailable 9:6", "@SC.ODENotOK 9:1"}},
        {"x' = y\nx' = 2\n", "", {"@SC.ODEDuplicateState 10:1"}},
        // The right side, while the residuals are made.
        {"x = int(y) + int(p)\n", "y = 1\n", {"@SC.ODEHasMultInts 9:1", "@SC.DAEEqError 0:0"}},
        {"x' = lim(y, 0, 1)\n", "y = 1\n", {"@SC.ODEWithLim 9:1", "@SC.DAEEqError 0:0"}},
        {"x = 1 + int(y)\n", "y = 1\n", {"@SC.ODEIntWrongOperators 9:1", "@SC.DAEEqError 0:0"}},
        {"x = y*int(y)\n", "y = 1\n", {"@SC.ODEIntWithSS 9:1", "@SC.DAEEqError 0:0"}},
        {"x = t*int(y)\n", "y = 1\n", {"@SC.ODEIntWithSS 9:1", "@SC.DAEEqError 0:0"}},
        {"x' = (y +)\n", "y = 1\n", {"@ET.)_AfterOper 9:1", "@SC.CannotCrODEExpTree 9:1", "@SC.DAEEqError 0:0"}},
        {"x' = y\n", "y = (1 +)\n", {"@ET.)_AfterOper 11:1", "@SC.CannotMakeExpressionTree 11:1", "@CS.NLEsError 11:1"}},
    };
    for (const auto& c : cases)
    {
        DAERig<TypeParam> rig;
        std::string text = "Model [type=DAE]:\nVars [conj=false]:\nx; y\nParams:\np = 1\n";
        // An empty odes entry leaves out the ODE section; a PreProc section takes its place in the
        // text.
        if (*c.odes)
            text += std::string("ODEs:\n") + c.odes;
        else
            text += "PreProc:\np = 1\n";
        if (*c.nles)
            text += std::string("NLEs:\n") + c.nles;
        ASSERT_TRUE(rig.load(text + "end\n")) << c.odes;
        // Every case must fail; the load succeeded, so each key comes from the DAE compile.
        EXPECT_FALSE(rig.compileDAE()) << c.odes;
        EXPECT_EQ(rig.messages(), c.messages) << c.odes << c.nles;
        // lineNo is 0 after each of these failures.
        EXPECT_EQ(rig.data.lineNo, 0u);
    }
}

// The last key differs by method: DAEEqExp0DiffError for Euler and DAEEqExpDiffError for RK4. None
// of these keys carries a place.
TYPED_TEST(DAECompileTest, ARowWithoutDerivativeNamesItsMethodsRows)
{
    // min() has no derivative: the row fails once the residual is made, with the key of a
    // method without stages (Euler) or with stages (RK4).
    const struct
    {
        const char* method;
        std::vector<std::string> messages;
    } cases[] = {
        {"Euler", {"@ET.CantDiff 0:0", "@ET.ErrDifEqua 0:0", "@SC.DAEEqExp0DiffError 0:0"}},
        {"RK4", {"@ET.CantDiff 0:0", "@ET.ErrDifEqua 0:0", "@SC.DAEEqExpDiffError 0:0"}},
    };
    for (const auto& c : cases)
    {
        DAERig<TypeParam> rig;
        ASSERT_TRUE(rig.load(std::string("Model [type=DAE, method=") + c.method +
                             "]:\nVars [conj=false]:\nx; y\nODEs:\nx' = min(x, 2)\nNLEs:\ny = 1\nend\n"));
        EXPECT_FALSE(rig.compileDAE()) << c.method;
        EXPECT_EQ(rig.messages(), c.messages) << c.method;
    }
}

// With RK4, x (index 1) takes history parameter 3 and stages 3..4, and y takes stages 5..6.
TYPED_TEST(DAECompileTest, StatesAreNumberedByVariableIndex)
{
    // y's equation comes first; x still gets the first history parameter and stage block, and
    // each state's stage residuals read its own stage variables.
    DAERig<TypeParam> rig;
    ASSERT_TRUE(rig.loadAndCompileDAE(threeVariableModel("Model [type=DAE, method=RK4]:")));
    EXPECT_EQ(rig.solver.map[1].historyParam, 3);
    EXPECT_EQ(rig.solver.map[1].firstStageVar, 3);
    EXPECT_EQ(rig.solver.map[2].firstStageVar, 5);
    // Rows 0..2 are y's step and stage residuals: y' = -k*y + a reads a, y and y's stages.
    std::vector<std::pair<int, int>> rowsOfY;
    // Row 0 is y's step row and reads a (0), y (2) and y's stages (5, 6). The stage rows 1 and 2
    // read a and the stages but not y itself.
    for (const auto& e : rig.pattern())
        if (e.first < 3)
            rowsOfY.push_back(e);
    EXPECT_EQ(rowsOfY, (std::vector<std::pair<int, int>> {{0, 0}, {0, 2}, {0, 5}, {0, 6}, {1, 0}, {1, 5}, {1, 6},
                                                           {2, 0}, {2, 5}, {2, 6}}));
}

// Only the complex build refuses; the double build must compile the same TF model.
TYPED_TEST(DAECompileTest, TransferFunctionsInComplexModelsAndConjugateVariablesAreRefused)
{
    DAERig<TypeParam> tf;
    ASSERT_TRUE(tf.load("Model [type=DAE]:\nVars [conj=false]:\nx; y\nODEs:\nx' = -x\nTFs:\ny / x = 1/(s+1)\nend\n"));
    if constexpr (sl::isComplex<TypeParam>)
    {
        // Before any variable is made.
        EXPECT_FALSE(tf.compileDAE());
        EXPECT_EQ(tf.messages(), (std::vector<std::string> {"@SC.TFsInCmplxModel 0:0"}));
        // No variable exists after the refusal, so the check runs before any variable is made.
        EXPECT_EQ(tf.solver.getNumberVariables(), 0u);

        DAERig<TypeParam> conj;
        // Vars here has no conj=false in a complex domain, and the compile is refused with the
        // equation-count key.
        ASSERT_TRUE(conj.load("Model [type=DAE, domain=cmplx]:\nVars:\nx = 1\nODEs:\nx' = -x\nend\n"));
        EXPECT_FALSE(conj.compileDAE());
        EXPECT_EQ(conj.messages(), (std::vector<std::string> {"@SC.DAE#Eq!=#Vars 0:0"}));
    }
    else
    {
        EXPECT_TRUE(tf.compileDAE()) << ::testing::PrintToString(tf.messages());
    }
}

// Runs only with double, since transfer functions are refused in complex models.
TEST(DAECompileTFTest, LayoutKindsHistoryParametersAndRows)
{
    using Names = std::vector<std::string>;
    // tfVariables and tfParams are what the transfer function appends. first is the index of its
    // first state without stages, and yChain and uChain are the owners' first-state indices (-1
    // for none).
    const struct
    {
        const char* method;
        const char* g;
        Names tfVariables;
        Names tfParams;
        std::size_t tfRows;
        // The first state, and the owners' first states (y, u).
        int first;
        int yChain;
        int uChain;
    } cases[] = {
        {"Trapez", "1/(s + 1)", {"y'x1"}, {"y'x1@_"}, 2, 3, 3, -1},
        {"RK4", "1/(s + 1)", {"y'x1", "y'x1#k1", "y'x1#k2"}, {"y'x1@_"}, 4, 3, 3, -1},
        {"Euler", "2*s + 1", {"u'x1"}, {"u'x1@_"}, 2, 3, -1, 3},
        {"Euler", "(s^2 + 1)/(s + 2)", {"y'x1", "u'x1", "y#div"}, {"y'x1@_", "u'x1@_"}, 4, 3, 3, 4},
        {"RK4", "(s^2 + 3*s + 5)/(s + 1)",
         {"y'x1", "y'x1#k1", "y'x1#k2", "u'x1", "u'x1#k1", "u'x1#k2", "y#div"}, {"y'x1@_", "u'x1@_"}, 8, 3, 3, 6},
    };
    for (const auto& c : cases)
    {
        // Vars y, u, z give indices 0, 1, 2; z's stages (with RK4) come next, then the
        // transfer-function variables.
        DAERig<double> rig;
        const std::string text = std::string("Model [type=DAE, method=") + c.method +
                                 "]:\nVars:\ny = 0; u = 1; z = 1\nParams:\nk = 2\nTFs:\ny / u = " + c.g +
                                 "\nODEs:\nz' = -k*z\nNLEs:\nu = 1\nend\n";
        ASSERT_TRUE(rig.loadAndCompileDAE(text)) << c.g << " " << ::testing::PrintToString(rig.messages());
        Names variables {"y", "u", "z"};
        const bool rk = std::string(c.method) == "RK4";
        if (rk)
        {
            variables.push_back("z#k1");
            variables.push_back("z#k2");
        }
        variables.insert(variables.end(), c.tfVariables.begin(), c.tfVariables.end());
        EXPECT_EQ(rig.variableNames(), variables) << c.g;
        Names params {"k", "dT", "t", "z@_"};
        params.insert(params.end(), c.tfParams.begin(), c.tfParams.end());
        EXPECT_EQ(rig.parameterNames(), params) << c.g;
        // Every variable has its row: the transfer function's, z's (1 + S) and u's.
        EXPECT_EQ(rig.solver.getFx().size(), variables.size()) << c.g;
        // Example: RK4 with 1/(s + 1) gives 4 + 3 + 1 = 8 rows, matching the eight variables y, u,
        // z, z#k1, z#k2, y'x1, y'x1#k1, y'x1#k2.
        EXPECT_EQ(rig.solver.getFx().size(), c.tfRows + (rk ? 3u : 1u) + 1u) << c.g;
        // z's two RK4 stage variables come before the transfer-function variables, so every
        // expected index moves by 2.
        const int shift = rk ? 2 : 0;
        const auto& map = rig.solver.map;
        const auto& info = rig.solver.getSymbolInfo();
        // Example: RK4 with (s^2 + 3*s + 5)/(s + 1) puts y'x1 at 3 + 2 = 5 and u'x1 at 6 + 2 = 8.
        EXPECT_EQ(map[0].firstTFState, c.yChain < 0 ? -1 : c.yChain + shift) << c.g;
        EXPECT_EQ(map[1].firstTFState, c.uChain < 0 ? -1 : c.uChain + shift) << c.g;
        const int first = c.first + shift;
        EXPECT_EQ(info[std::size_t(first)].symbolType, sc::SymbolType::TFState) << c.g;
        // The first transfer-function state takes history index 4, right after z@_.
        EXPECT_EQ(map[std::size_t(first)].historyParam, 4) << c.g;
        EXPECT_EQ(map[std::size_t(first)].firstStageVar, rk ? first + 1 : -1) << c.g;
        // A case ending in y#div expects that last variable to be Auxiliary, without a history
        // parameter.
        if (c.tfVariables.back() == "y#div")
        {
            EXPECT_EQ(info[variables.size() - 1].symbolType, sc::SymbolType::Auxiliary) << c.g;
            EXPECT_EQ(map[variables.size() - 1].historyParam, -1) << c.g;
        }
        // The transfer function's rows come first, from its statement's line.
        EXPECT_EQ(rig.solver.getFx().getLine(0), 9u) << c.g;
    }
}
} // namespace

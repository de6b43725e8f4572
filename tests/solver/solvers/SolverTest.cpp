/*
 * Tests the solver base and the DAE solver through their public interface: defaults after
 * construction, symbol names, indices and values with range checks, and the layout of the virtual
 * table. ModelSolver gives most tests a fixed model of five symbol values and a six-entry string
 * pool. The virtual-table tests read slot numbers out of member-function pointers and so pin the
 * declaration order of sc::ISolver and its extensions. Further tests cover the iteration limit
 * clamp, error texts joined across child solvers, creating solvers from a type text, copying
 * parameters from a parent, output symbols, signal counting, start-value backups and forwarding to
 * a logger.
 */
#include "solver/solvers/DAESolver.h"
#include "solver/solvers/Solver.h"

#include "sc/ISignal.h"
#include "sc/ISolver.h"
#include "sc/So.h"
#include "sc/Solution.h"
#include "solver/frontend/LoadedText.h"
#include "solver/program/Scalar.h"
#include "support/RecordingLog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace
{
// A solver with a model of two variables "x", "y" and three parameters "a", "b" and an unnamed
// one, values 1 .. 5, and the first result parameter "repeat#" named after them.
template <typename T>
struct ModelSolver : sl::Solver<T>
{
    // allocInitialValues(2, 3) gives five symbol values: variables at 0 and 1, parameters at 2 to
    // 4. The pool has six entries. Entry 4 is left unset, which gives the unnamed parameter, and
    // entry 5, one past the symbols, holds "repeat#".
    explicit ModelSolver(sc::ILog* log = nullptr)
        : sl::Solver<T>(log)
    {
        this->allocInitialValues(2, 3);
        sc::StringPool& pool = this->getStringPool();
        pool.resize(6);
        pool.setString("x", 0);
        pool.setString("y", 1);
        pool.setString("a", 2);
        pool.setString("b", 3);
        pool.setString("repeat#", 5);
        // Symbol i holds i + 1, so for example parameter "b" (symbol 3) holds 4; the value tests
        // rely on this.
        for (unsigned i = 0; i < 5; ++i)
            this->getInitialValues()[i] = T(double(i + 1));
    }
    using sl::Solver<T>::_symbolInfo;
    using sl::Solver<T>::_children;
    using sl::Solver<T>::_startValues;
};

template <typename T>
class SolverTest : public ::testing::Test
{
};

using Scalars = ::testing::Types<double, std::complex<double>>;
TYPED_TEST_SUITE(SolverTest, Scalars);

// The vtable slot of a virtual member function: the Itanium C++ ABI stores 1 + the slot's byte
// offset in the pointer word of a pointer to a virtual member.
template <typename F>
long slotOf(F f)
{
    // Mirrors the two-word member-pointer layout; the static_assert stops compilation where a
    // member pointer has another size.
    struct Rep
    {
        std::uintptr_t ptr;
        std::ptrdiff_t adj;
    } rep;
    static_assert(sizeof(F) == sizeof(Rep));
    std::memcpy(&rep, &f, sizeof(rep));
    // On a 64-bit target, slot 72 is stored as 1 + 576 = 577, and (577 - 1) / 8 gives 72.
    return static_cast<long>((rep.ptr - 1) / sizeof(void*));
}

// The DAE solver's time operations follow the base's own slots (handle 71, getDAEVarMap 72).
TYPED_TEST(SolverTest, TimeOperationsFollowTheBaseSlots)
{
    using D = sl::DAESolver<TypeParam>;
    // The DAE solver's first new virtuals must come straight after the base's last slot.
    EXPECT_EQ(slotOf(&sl::Solver<TypeParam>::getDAEVarMap), 72);
    EXPECT_EQ(slotOf(&D::setTimeMethod), 73);
    EXPECT_EQ(slotOf(&D::setTimes), 74);
}

TYPED_TEST(SolverTest, InterfaceSlotOrder)
{
    using T = TypeParam;
    using I = sc::ISolver<T>;
    // Each number fixes a member's place in the declaration order, so adding, removing or
    // reordering a virtual member of the interface makes these checks fail.
    EXPECT_EQ(slotOf(&I::setResultsInfo), 0);
    EXPECT_EQ(slotOf(&I::getNumberVariables), 1);
    EXPECT_EQ(slotOf(&I::getNumberParameters), 2);
    EXPECT_EQ(slotOf(&I::getResults), 3);
    EXPECT_EQ(slotOf(&I::getParams), 4);
    EXPECT_EQ(slotOf(&I::getSymbolValuesPtr), 5);
    EXPECT_EQ(slotOf(&I::getVariablesPtr), 6);
    EXPECT_EQ(slotOf(&I::getParamsPtr), 7);
    EXPECT_EQ(slotOf(&I::getSymbolName), 8);
    EXPECT_EQ(slotOf(&I::getParameterName), 9);
    EXPECT_EQ(slotOf(&I::getVariableName), 10);
    EXPECT_EQ(slotOf(&I::getVariableIndex), 11);
    // The overloads need a cast to pick one signature before the address can be taken.
    EXPECT_EQ(slotOf(static_cast<bool (I::*)(int, T)>(&I::setVariableValue)), 12);
    EXPECT_EQ(slotOf(static_cast<bool (I::*)(const char*, T)>(&I::setVariableValue)), 13);
    EXPECT_EQ(slotOf(static_cast<bool (I::*)(int, T&) const>(&I::getVariableValue)), 14);
    EXPECT_EQ(slotOf(static_cast<bool (I::*)(const char*, T&) const>(&I::getVariableValue)), 15);
    EXPECT_EQ(slotOf(&I::getParamIndex), 16);
    EXPECT_EQ(slotOf(static_cast<bool (I::*)(int, T)>(&I::setParamValue)), 17);
    EXPECT_EQ(slotOf(static_cast<bool (I::*)(const char*, T)>(&I::setParamValue)), 18);
    EXPECT_EQ(slotOf(&I::getSymbolValue), 19);
    EXPECT_EQ(slotOf(static_cast<bool (I::*)(int, T&) const>(&I::getParamValue)), 20);
    EXPECT_EQ(slotOf(static_cast<bool (I::*)(const char*, T&) const>(&I::getParamValue)), 21);
    EXPECT_EQ(slotOf(static_cast<bool (I::*)(const sc::Naming*, const sc::TokenizedModel*, bool)>(&I::init)), 22);
    EXPECT_EQ(slotOf(static_cast<bool (I::*)(const td::String&, sc::SourceType)>(&I::init)), 23);
    EXPECT_EQ(slotOf(static_cast<sc::Solution (I::*)()>(&I::solve)), 24);
    EXPECT_EQ(slotOf(&I::getSolutionStatus), 25);
    EXPECT_EQ(slotOf(&I::getSolutionStatusStr), 26);
    EXPECT_EQ(slotOf(static_cast<bool (I::*)(double, double, double, sc::ISolutionBuffer*, int)>(&I::solve)), 27);
    EXPECT_EQ(slotOf(&I::getIntegrationStepSize), 28);
    EXPECT_EQ(slotOf(&I::setIntegrationStepSize), 29);
    EXPECT_EQ(slotOf(&I::stop), 30);
    EXPECT_EQ(slotOf(&I::reset), 31);
    EXPECT_EQ(slotOf(&I::step), 32);
    EXPECT_EQ(slotOf(&I::setPrecision), 33);
    EXPECT_EQ(slotOf(&I::getSolvedPrecision), 34);
    EXPECT_EQ(slotOf(&I::getIterationsNo), 35);
    EXPECT_EQ(slotOf(&I::setMaxIterations), 36);
    EXPECT_EQ(slotOf(&I::setOptions), 37);
    EXPECT_EQ(slotOf(&I::getMaxIterations), 38);
    EXPECT_EQ(slotOf(&I::getDerivationStr), 39);
    EXPECT_EQ(slotOf(&I::getNumberOfDerivations), 40);
    EXPECT_EQ(slotOf(&I::getDerDescription), 41);
    EXPECT_EQ(slotOf(&I::getLastErrorStr), 42);
    EXPECT_EQ(slotOf(&I::getNumberOfModels), 43);
    EXPECT_EQ(slotOf(&I::getModelName), 44);
    EXPECT_EQ(slotOf(&I::setSignalHandler), 45);
    EXPECT_EQ(slotOf(&I::setDerivTestMode), 46);
    EXPECT_EQ(slotOf(&I::setConsumer), 47);
    EXPECT_EQ(slotOf(&I::setReportResultsPerNRIteration), 48);
    EXPECT_EQ(slotOf(&I::getReportResultsPerNRIteration), 49);
    EXPECT_EQ(slotOf(&I::requiresConjugateVars), 50);
    EXPECT_EQ(slotOf(&I::setLogInfo), 51);
    EXPECT_EQ(slotOf(&I::getITime), 52);
    EXPECT_EQ(slotOf(&I::getNoOfOutSymbols), 53);
    EXPECT_EQ(slotOf(&I::getOutSymbols), 54);
    EXPECT_EQ(slotOf(&I::getStatsManager), 55);
    EXPECT_EQ(slotOf(&I::getFunctionNames), 56);
    EXPECT_EQ(slotOf(&I::getLogicOperators), 57);
    EXPECT_EQ(slotOf(&I::getSymbolInfo), 58);
    EXPECT_EQ(slotOf(&I::getSymbolInfoPtr), 59);
    EXPECT_EQ(slotOf(&I::getLogger), 60);
    EXPECT_EQ(slotOf(&I::setLogger), 61);
    EXPECT_EQ(slotOf(&I::addLog), 62);
    EXPECT_EQ(slotOf(&I::getType), 63);
    EXPECT_EQ(slotOf(&I::getAttribs), 64);
    EXPECT_EQ(slotOf(&I::setMaxRepetitions), 65);
    EXPECT_EQ(slotOf(&I::setOutFilter), 66);
    EXPECT_EQ(slotOf(&I::release), 67);
    // 68 and 69: the destructor pair.
    EXPECT_EQ(slotOf(&I::getNumberOfStateSpaceVariables), 70);
    // The solver base continues the same table.
    EXPECT_EQ(slotOf(&sl::Solver<T>::handle), 71);
    EXPECT_EQ(slotOf(&sl::Solver<T>::getDAEVarMap), 72);
}

TYPED_TEST(SolverTest, DefaultsAfterConstruction)
{
    sl::Solver<TypeParam> s(nullptr);
    EXPECT_EQ(s.getNumberVariables(), 0u);
    EXPECT_EQ(s.getSymbolValuesPtr(), nullptr);
    EXPECT_EQ(s.getType(), sc::SolverType::Base);
    EXPECT_EQ(s.getSolutionStatus(), sc::Solution::OK);
    EXPECT_STREQ(s.getSolutionStatusStr(), "OK");
    EXPECT_EQ(s.getMaxIterations(), 100u);
    EXPECT_DOUBLE_EQ(s.getEps(), 1e-6);
    // Precision starts at the largest double, so a solver that has never solved does not count as
    // converged.
    EXPECT_EQ(s.getSolvedPrecision(), std::numeric_limits<double>::max());
    EXPECT_EQ(s.getMaxRepetitions(), -1);
    EXPECT_TRUE(s.isSolveSubModels());
    EXPECT_EQ(s.getIndexOfTParam(), -1);
    EXPECT_EQ(s.getIndexOfDeltaTParam(), -1);
    EXPECT_EQ(s.getITime(), nullptr);
    EXPECT_EQ(s.getDAEVarMap(), nullptr);
    // One model is reported even when none is loaded.
    EXPECT_EQ(s.getNumberOfModels(), 1u);
    EXPECT_EQ(s.getNumberOfStateSpaceVariables(), 0u);
    EXPECT_TRUE(s.getLastErrorStr().isEmpty());
    EXPECT_TRUE(s.getModelName(7).isEmpty());
    EXPECT_FALSE(s.requiresConjugateVars());
    EXPECT_EQ(s.getReportResultsPerNRIteration(), sc::ReportRate::None);
    int eq = 0, var = 0;
    EXPECT_EQ(s.getDerivationStr(0, eq, var), nullptr);
    EXPECT_EQ(s.getNumberOfDerivations(), 0u);
    // Logic words of the expression language, in table order.
    const cnt::SafeFullVector<td::String> words = s.getLogicOperators();
    // Four logic words: "or" comes first and "not" last.
    ASSERT_EQ(words.size(), 4u);
    EXPECT_STREQ(words[0].c_str(), "or");
    EXPECT_STREQ(words[3].c_str(), "not");
    EXPECT_GT(s.getFunctionNames().size(), 10u);
}

TYPED_TEST(SolverTest, NamesByIndexInAndOutOfRange)
{
    ModelSolver<TypeParam> s;
    EXPECT_STREQ(s.getSymbolName(0), "x");
    EXPECT_STREQ(s.getSymbolName(3), "b");
    // The unnamed parameter: no name for the symbol getter, the empty text for the others.
    EXPECT_EQ(s.getSymbolName(4), nullptr);
    EXPECT_STREQ(s.getParameterName(2), "");
    // Out of range: the result parameter after the parameters, negative, far beyond.
    for (int i : {5, -1, 1000})
        EXPECT_EQ(s.getSymbolName(i), nullptr) << i;
    EXPECT_STREQ(s.getVariableName(1), "y");
    EXPECT_EQ(s.getVariableName(2), nullptr);
    EXPECT_EQ(s.getVariableName(-1), nullptr);
    EXPECT_STREQ(s.getParameterName(0), "a");
    EXPECT_EQ(s.getParameterName(3), nullptr);
    EXPECT_EQ(s.getParameterName(-1), nullptr);

    std::vector<td::String> names;
    s.getVariableNames(names);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_STREQ(names[1].c_str(), "y");
    // The list is replaced, not appended to: it has 3 entries after holding 2.
    s.getParameterNames(names);
    ASSERT_EQ(names.size(), 3u);
    EXPECT_STREQ(names[1].c_str(), "b");
    EXPECT_TRUE(names[2].isEmpty());

    // The name slots by index: every symbol's name, the unnamed ones null, the result parameter
    // after the parameters.
    const td::PooledString* slots = s.getVarAndParsPtr();
    ASSERT_NE(slots, nullptr);
    const char* expected[] = {"x", "y", "a", "b", nullptr, "repeat#"};
    ASSERT_EQ(s.getStringPool().size(), 6u);
    for (int i = 0; i < 6; ++i)
    {
        if (expected[i])
            EXPECT_STREQ(slots[i].c_str(), expected[i]) << i;
        else
            EXPECT_TRUE(slots[i].isEmpty()) << i;
        // The empty slot gives -1, but "repeat#" is found at index 5, so the name lookup searches
        // pool entries beyond the symbols.
        EXPECT_EQ(s.getVariableIndex(slots[i].c_str()), expected[i] ? i : -1) << i;
    }
    // Nothing derived: the pool's own slots, not a copy.
    EXPECT_EQ(slots, &s.getStringPool().getString(0));
    // A solver without a model has no slots.
    sl::Solver<TypeParam>* empty = sl::createNRSolver<TypeParam>(nullptr, 10);
    EXPECT_EQ(empty->getVarAndParsPtr(), nullptr);
    empty->release();
}

// Every slot of getVarAndParsPtr() holds the name the getters give for its index, stage
// variables and history parameters included (named by a rule in the pool), for every time
// method, on the model text and on a model document, with transfer functions in the real build.
TYPED_TEST(SolverTest, NameSlotsOfTimeModelsHoldEveryName)
{
    using T = TypeParam;
    // Transfer functions are used only for real scalars, so y, u and the TFs block are added only
    // then.
    constexpr bool real = !sl::isComplex<T>;
    // For every variable and parameter, the slot must hold the same non-empty name the getter
    // returns, and that name must lead back to the same index through getVariableIndex.
    const auto expectSlotsAsGetters = [](const sl::Solver<T>& s, const std::string& what) {
        const td::PooledString* slots = s.getVarAndParsPtr();
        ASSERT_NE(slots, nullptr) << what;
        const unsigned nVars = s.getNumberVariables();
        const unsigned nParams = s.getNumberParameters();
        // The pool may hold more names than variables plus parameters, so only a lower bound is
        // checked.
        ASSERT_GE(s.getStringPool().size(), nVars + nParams) << what;
        for (unsigned i = 0; i < nVars + nParams; ++i)
        {
            const char* name = i < nVars ? s.getVariableName(int(i)) : s.getParameterName(int(i - nVars));
            ASSERT_NE(name, nullptr) << what << " " << i;
            EXPECT_NE(*name, '\0') << what << " " << i;
            EXPECT_STREQ(slots[i].c_str(), name) << what << " " << i;
            EXPECT_EQ(s.getVariableIndex(slots[i].c_str()), int(i)) << what << " " << name;
        }
    };

    const std::string text = std::string("Vars [conj=false]:\nx = 1\nz\n") + (real ? "y\nu\n" : "") +
                             "Params:\nk = 2\nODEs:\nx' = -k*x + z\n" + (real ? "TFs:\ny / u = k/(s + 1)\n" : "") +
                             "NLEs:\nz = 0.5*x\n" + (real ? "u = 1\n" : "") + "end\n";
    // The same model written as a document; dT on Params supplies the step size there.
    const std::string body =
        std::string("<Vars conj=\"false\"><Var name=\"x\" val=\"1\"/><Var name=\"z\"/>") +
        (real ? "<Var name=\"y\"/><Var name=\"u\"/>" : "") +
        "</Vars><Params dT=\"0.1\"><Param name=\"k\" val=\"2\"/></Params><ODEqs><Eq fx=\"x' = -k*x + z\"/></ODEqs>" +
        (real ? "<TFs><Eq fx=\"y/u = k/(s + 1)\"/></TFs>" : "") + "<NLEqs><Eq fx=\"z = 0.5*x\"/>" +
        (real ? "<Eq fx=\"u = 1\"/>" : "") + "</NLEqs>";
    // Each time method may add stage variables and history parameters of its own, so the counts
    // differ from one method to the next.
    for (const char* method : {"Euler", "Trapez", "RK4", "RK6"})
    {
        {
            sc::test::LoadedText loaded;
            testsupport::RecordingLog log;
            sl::DAESolver<T> solver(&log, 50, 1e-10);
            ASSERT_TRUE(loaded.loadBody(std::string("Model [type=DAE, method=") + method + "]:\n" + text));
            ASSERT_TRUE(solver.init(&loaded.naming, &loaded.model, true)) << method;
            expectSlotsAsGetters(solver, std::string("text ") + method);
            // The step size is set and the solver reset at time 0 before the step; the second
            // check shows that the slots still hold every name after a step.
            solver.setIntegrationStepSize(0.1);
            ASSERT_TRUE(solver.reset(0.0));
            ASSERT_EQ(solver.step(1), sc::Solution::OK) << method;
            expectSlotsAsGetters(solver, std::string("text after a step ") + method);
        }
        const std::string doc = std::string("<?xml version=\"1.0\"?>\n<Model type=\"DAE\" domain=\"") +
                                (real ? "real" : "cmplx") + "\" method=\"" + method + "\">" + body + "</Model>";
        testsupport::RecordingLog log;
        sl::DAESolver<T> solver(&log, 50, 1e-10);
        // The last error text is streamed into the failure message, so a refused document shows
        // why.
        ASSERT_TRUE(solver.init(td::String(doc.c_str()), sc::SourceType::Text))
            << method << solver.getLastErrorStr().c_str();
        expectSlotsAsGetters(solver, std::string("document ") + method);
    }
}

TYPED_TEST(SolverTest, IndicesAndValuesByName)
{
    using T = TypeParam;
    ModelSolver<T> s;
    // Any symbol kind has its symbol index; a parameter's lies at nVars or above.
    EXPECT_EQ(s.getVariableIndex("y"), 1);
    EXPECT_EQ(s.getVariableIndex("a"), 2);
    EXPECT_EQ(s.getVariableIndex("zz"), -1);
    EXPECT_EQ(s.getVariableIndex(static_cast<const char*>(nullptr)), -1);
    EXPECT_EQ(s.getVariableIndex(""), -1);
    // getParamIndex answers -2 for a variable's name and -3 for an unknown name, so callers can
    // tell the two cases apart.
    EXPECT_EQ(s.getParamIndex("b"), 1);
    EXPECT_EQ(s.getParamIndex("x"), -2);
    EXPECT_EQ(s.getParamIndex("zz"), -3);

    T v{};
    EXPECT_TRUE(s.getVariableValue("y", v));
    EXPECT_EQ(v, T(2.0));
    // A parameter's name is no variable, and the other way round.
    EXPECT_FALSE(s.getVariableValue("a", v));
    EXPECT_FALSE(s.setVariableValue("a", T(9.0)));
    EXPECT_FALSE(s.getParamValue("x", v));
    EXPECT_FALSE(s.setParamValue("x", T(9.0)));
    EXPECT_FALSE(s.getParamValue("zz", v));
    EXPECT_FALSE(s.getParamValue(static_cast<const char*>(nullptr), v));
    // The result parameter has a name but is no parameter.
    EXPECT_FALSE(s.setParamValue("repeat#", T(9.0)));
    EXPECT_TRUE(s.getParamValue("b", v));
    EXPECT_EQ(v, T(4.0));
    EXPECT_TRUE(s.setParamValue("b", T(40.0)));
    EXPECT_EQ(s.getParamsPtr()[1], T(40.0));
    EXPECT_TRUE(s.setVariableValue("x", T(10.0)));
    EXPECT_EQ(s.getVariablesPtr()[0], T(10.0));
    // Parameters follow the variables in one array, starting nVars (here 2) values after its
    // start.
    EXPECT_EQ(s.getParamsPtr(), s.getSymbolValuesPtr() + 2);
}

TYPED_TEST(SolverTest, ValuesByIndexInAndOutOfRange)
{
    using T = TypeParam;
    ModelSolver<T> s;
    T v{};
    struct Case
    {
        int index;
        bool var, param, symbol;
        double value; // of the symbol getter
    };
    // Variables 0..1, parameters 0..2 (symbols 2..4), then the first result parameter.
    const Case cases[] = {{-1, false, false, false, 0},  {0, true, true, true, 1},     {1, true, true, true, 2},
                          {2, false, true, true, 3},     {3, false, false, true, 4},   {4, false, false, true, 5},
                          {5, false, false, false, 0},   {1 << 30, false, false, false, 0}};
    for (const Case& c : cases)
    {
        EXPECT_EQ(s.getVariableValue(c.index, v), c.var) << c.index;
        EXPECT_EQ(s.getParamValue(c.index, v), c.param) << c.index;
        const bool symbol = s.getSymbolValue(c.index, v);
        EXPECT_EQ(symbol, c.symbol) << c.index;
        if (symbol)
        {
            EXPECT_EQ(v, T(c.value)) << c.index;
        }
    }
    // Index 2 is a parameter's symbol, so the variable setter refuses it. Parameter 2 is symbol 4,
    // which the last check reads back.
    EXPECT_FALSE(s.setVariableValue(2, T(7.0)));
    EXPECT_FALSE(s.setVariableValue(-1, T(7.0)));
    EXPECT_FALSE(s.setParamValue(3, T(7.0)));
    EXPECT_TRUE(s.setParamValue(2, T(7.0)));
    EXPECT_EQ(s.getSymbolValuesPtr()[4], T(7.0));

    std::vector<T> out(5, T(-1.0));
    // getResults copies only the two variables and leaves out[2] untouched. getParams then writes
    // the three parameters, so out[2] becomes parameter 2, now 7. A null buffer gives 0.
    EXPECT_EQ(s.getResults(out.data()), 2u);
    EXPECT_EQ(out[1], T(2.0));
    EXPECT_EQ(out[2], T(-1.0));
    EXPECT_EQ(s.getParams(out.data()), 3u);
    EXPECT_EQ(out[2], T(7.0));
    EXPECT_EQ(s.getResults(nullptr), 0u);

    // A solver without a model answers every value access with false.
    sl::Solver<T> empty(nullptr);
    EXPECT_FALSE(empty.getSymbolValue(0, v));
    EXPECT_FALSE(empty.setParamValue(0, v));
    EXPECT_EQ(empty.getVariableName(0), nullptr);
    EXPECT_EQ(empty.getVariableIndex("x"), -1);
}

TYPED_TEST(SolverTest, SetSymbolValueAppliesTheOperator)
{
    using T = TypeParam;
    ModelSolver<T> s;
    // '+' adds to the current value: y is 2 + 3 = 5. '^' raises it: b is 4^2 = 16, checked with a
    // tolerance because complex pow may round.
    s.setSymbolValue(T(3.0), 1, '+');
    EXPECT_EQ(s.getVariablesPtr()[1], T(5.0));
    s.setSymbolValue(T(2.0), 3, '^');
    EXPECT_NEAR(std::abs(s.getParamsPtr()[1] - T(16.0)), 0.0, 1e-12);
    s.setSymbolValue(T(6.0), 0, '=');
    EXPECT_EQ(s.getVariablesPtr()[0], T(6.0));
    // Index 5 lies past the symbols and -1 is negative; both end in the assertion on the index.
    EXPECT_DEATH(s.setSymbolValue(T(1.0), 5, '='), "index >= 0");
    EXPECT_DEATH(s.setSymbolValue(T(1.0), -1, '='), "index >= 0");

    using AT = typename sl::Evaluator<T>::AssignmentType;
    // ParentSymbol writes the whole value. For complex values, ParentReal keeps only the given
    // value's real part, so 8 becomes 1.5 + 0i. ParentImag puts the given value's real part, 2.5,
    // into the imaginary part.
    s.setSymbolValue(T(8.0), 2, AT::ParentSymbol, '=');
    EXPECT_EQ(s.getParamsPtr()[0], T(8.0));
    if constexpr (sl::isComplex<T>)
    {
        s.setSymbolValue(T(1.5, 9.0), 2, AT::ParentReal, '=');
        EXPECT_EQ(s.getParamsPtr()[0], T(1.5, 0.0));
        s.setSymbolValue(T(2.5, 9.0), 2, AT::ParentImag, '=');
        EXPECT_EQ(s.getParamsPtr()[0], T(1.5, 2.5));
    }
}

TEST(SolutionStatus, Texts)
{
    // The texts follow the enum's order from 0 to 11; any value from 12 on reads "Unknown".
    const char* texts[] = {"OK",          "BaseOK",        "IterBase", "LimitFix",      "NewPass",
                           "EmptyMatrix", "FactorizationError", "SolutionError", "Oscillation",
                           "NoImprovement", "MaxIters",    "SubmodelFailed"};
    for (unsigned i = 0; i < 12; ++i)
        EXPECT_STREQ(sc::getSolutionStatusStr(static_cast<sc::Solution>(i)), texts[i]) << i;
    EXPECT_STREQ(sc::getSolutionStatusStr(static_cast<sc::Solution>(12)), "Unknown");
}

TYPED_TEST(SolverTest, IterationLimitIsClamped)
{
    using S = sl::Solver<TypeParam>;
    struct Case
    {
        long long in;
        unsigned out;
    };
    // 0 keeps the default 100. Any negative value becomes 1, and values above 65535 are held
    // there. The setter and both factory functions apply the same rule.
    const Case ints[] = {{0, 100}, {-1, 1}, {-70000, 1}, {1, 1}, {2, 2}, {65535, 65535}, {65536, 65535}, {70000, 65535}};
    for (const Case& c : ints)
    {
        EXPECT_EQ(S::clampMaxIter(c.in), c.out) << c.in;
        S s(nullptr);
        s.setMaxIterations(static_cast<int>(c.in));
        EXPECT_EQ(s.getMaxIterations(), c.out) << c.in;
        sc::ISolver<TypeParam>* made = nullptr;
        if constexpr (sl::isComplex<TypeParam>)
            made = sc::createCmplxNRSolver(nullptr, static_cast<int>(c.in));
        else
            made = sc::createDblNRSolver(nullptr, static_cast<int>(c.in));
        EXPECT_EQ(made->getMaxIterations(), c.out) << c.in;
        made->release();
    }
    // Reals are truncated toward zero first.
    const std::pair<double, unsigned> reals[] = {{2.9, 2},       {0.5, 100},  {-0.5, 100}, {-1.5, 1},
                                                 {70000.0, 65535}, {1e300, 65535}, {-1e300, 1}, {std::nan(""), 100}};
    for (const auto& [in, out] : reals)
        EXPECT_EQ(S::clampMaxIter(in), out) << in;
}

TYPED_TEST(SolverTest, SecondLoadIsRefused)
{
    using T = TypeParam;
    sl::Solver<T>* s = sl::createNRSolver<T>(nullptr, 10);
    // A first load that got as far as the symbol counts.
    s->allocInitialValues(2, 1);
    s->getInitialValues()[0] = T(4.0);
    // Both init overloads are refused, and each appends the same line to the error text.
    EXPECT_FALSE(s->init(nullptr, nullptr, true));
    EXPECT_FALSE(s->init(td::String("m.xml"), sc::SourceType::File));
    EXPECT_STREQ(s->getLastErrorStr().c_str(),
                 "(0,ReadModel):Solver already holds a model\n(0,ReadModel):Solver already holds a model");
    // The solver is as it was.
    EXPECT_TRUE(s->holdsModel());
    EXPECT_EQ(s->getNumberVariables(), 2u);
    EXPECT_EQ(s->getNumberParameters(), 1u);
    EXPECT_EQ(s->getVariablesPtr()[0], T(4.0));
    EXPECT_EQ(s->getSourceKind(), sc::SourceType::File);
    s->release();
}

TYPED_TEST(SolverTest, PrecisionAndOptions)
{
    sl::Solver<TypeParam> s(nullptr);
    // Zero, negative and NaN precisions are ignored, so the last valid value, 1e-9, stays.
    s.setPrecision(1e-9);
    EXPECT_DOUBLE_EQ(s.getEps(), 1e-9);
    s.setPrecision(0.0);
    s.setPrecision(-1.0);
    s.setPrecision(std::nan(""));
    EXPECT_DOUBLE_EQ(s.getEps(), 1e-9);
    s.setMaxRepetitions(4);
    EXPECT_EQ(s.getMaxRepetitions(), 4);
    s.setReportResultsPerNRIteration(sc::ReportRate::EveryIteration);
    EXPECT_EQ(s.getReportResultsPerNRIteration(), sc::ReportRate::EveryIteration);
    s.setOptions(sc::so{});
    s.setIntegrationStepSize(0.5);
    // The base solver reports a step size of 0 whatever is set.
    EXPECT_EQ(s.getIntegrationStepSize(), 0.0);
}

TYPED_TEST(SolverTest, ErrorTextJoinsChildrenFirst)
{
    using T = TypeParam;
    sl::Solver<T> parent(nullptr);
    // Least-squares children: a document without a declaration fails with two entries.
    const td::String nr("WLS");
    for (std::uint16_t k = 0; k < 3; ++k)
    {
        // The model numbers are 1 + k, that is 1 to 3, and they appear as the leading number of
        // each error line.
        sl::Solver<T>* child = parent.createSolver(nullptr, &nr, nullptr, 100, 1e-6, std::uint16_t(1 + k));
        ASSERT_NE(child, nullptr);
        parent.addChild(child);
    }
    // Children 0 and 2 fail to load; child 1 has nothing to say and is skipped.
    parent.getChild(0)->init(td::String("<Model/>"), sc::SourceType::Text);
    parent.getChild(2)->init(td::String("<Model/>"), sc::SourceType::Text);
    const std::string refused1 = "(1,Other):Cannot parse xml input data\n(1,Other):Cannot read the data..";
    const std::string refused3 = "(3,Other):Cannot parse xml input data\n(3,Other):Cannot read the data..";
    // The parent's text joins the non-empty child texts in child order with newlines and adds its
    // own text last.
    EXPECT_EQ(std::string(parent.getLastErrorStr().c_str()), refused1 + "\n" + refused3);
    parent.getErrorStr().writeIntro(0, sl::SolutionLocation::Other);
    parent.getErrorStr().put("own");
    EXPECT_EQ(std::string(parent.getLastErrorStr().c_str()), refused1 + "\n" + refused3 + "\n(0,Other):own");
    // A grandchild's text comes before its parent's.
    sl::Solver<T>* child = parent.getChild(1);
    // Model number 9 becomes the prefix of the grandchild's lines.
    sl::Solver<T>* grandChild = child->createSolver(nullptr, &nr, nullptr, 100, 1e-6, 9);
    child->addChild(grandChild);
    grandChild->init(td::String("<Model/>"), sc::SourceType::Text);
    child->getErrorStr().put("x");
    EXPECT_STREQ(child->getLastErrorStr().c_str(),
                 "(9,Other):Cannot parse xml input data\n(9,Other):Cannot read the data..\nx");
    // Only three children were added, so index 3 gives null.
    EXPECT_EQ(parent.getChild(3), nullptr);
}

TYPED_TEST(SolverTest, CreateSolverByKindText)
{
    using T = TypeParam;
    sl::Solver<T> parent(nullptr);
    struct Case
    {
        const char* type;
        bool made;
        sc::SolverType kind;
    };
    // The type text is matched with case: "NL" is another name for NR, while "nr", "NLE", "N" and
    // the empty text make nothing.
    const Case cases[] = {{"NR", true, sc::SolverType::NR},   {"NL", true, sc::SolverType::NR},
                          {"ODE", true, sc::SolverType::ODE}, {"DAE", true, sc::SolverType::DAE},
                          {"WLS", true, sc::SolverType::WLS}, {"nr", false, {}},
                          {"NLE", false, {}},                 {"N", false, {}},
                          {"", false, {}}};
    for (const Case& c : cases)
    {
        const td::String type(c.type);
        // 70000 iterations are clamped to 65535, which the checks below expect for every kind but
        // ODE.
        sl::Solver<T>* s = parent.createSolver(nullptr, &type, nullptr, 70000, 1e-3, 4);
        ASSERT_EQ(s != nullptr, c.made) << c.type;
        if (!s)
            continue;
        EXPECT_EQ(s->getType(), c.kind) << c.type;
        EXPECT_EQ(s->getParentSolver(), &parent);
        EXPECT_EQ(s->getModelNumber(), 4u);
        if (c.kind != sc::SolverType::ODE)
        {
            EXPECT_EQ(s->getMaxIterations(), 65535u);
            EXPECT_DOUBLE_EQ(s->getEps(), 1e-3);
        }
        s->release();
    }
    // A null type text makes no solver.
    EXPECT_EQ(parent.createSolver(nullptr, nullptr, nullptr, 10, 1e-6, 1), nullptr);
}

TYPED_TEST(SolverTest, SubModelCopiesParentParameters)
{
    using T = TypeParam;
    ModelSolver<T> parent;
    sl::Solver<T> child(nullptr);
    child.allocInitialValues(1, 5);
    child.setParentSolver(&parent);
    // Copies 2 parent parameters into the child's parameters from index 3, so p[3] = 3 and p[4] =
    // 4 while the rest stay 0.
    child.setCopyPars(2, 3);
    child.copyParamsFromParent();
    const T* p = child.getParamsPtr();
    EXPECT_EQ(p[0], T(0.0));
    EXPECT_EQ(p[2], T(0.0));
    EXPECT_EQ(p[3], T(3.0)); // parent parameter 0
    EXPECT_EQ(p[4], T(4.0)); // parent parameter 1
    // A share that does not fit is cut at the last parameter.
    child.setCopyPars(3, 4);
    child.copyParamsFromParent();
    EXPECT_EQ(p[4], T(3.0));
    EXPECT_EQ(child.getResults(nullptr), 0u);
    // Without a parent nothing happens.
    sl::Solver<T> orphan(nullptr);
    orphan.allocInitialValues(0, 2);
    // Without a parent the copy does nothing and the parameters keep 0.
    orphan.setCopyPars(2, 0);
    orphan.copyParamsFromParent();
    EXPECT_EQ(orphan.getParamsPtr()[0], T(0.0));
}

TYPED_TEST(SolverTest, OutSymbolsAndResultsRecord)
{
    using T = TypeParam;
    ModelSolver<T> s;
    cnt::SafeFullVector<unsigned> out;
    // Without symbol information: true, nothing written.
    EXPECT_EQ(s.getNoOfOutSymbols(), 0u);
    EXPECT_TRUE(s.getOutSymbols(out));
    EXPECT_EQ(out.size(), 0u);

    // Entries 0 to 4 are written after reserve(5), one per symbol.
    s._symbolInfo.reserve(5);
    s._symbolInfo[1].outFlag = sc::_SI::outFlagOut;
    s._symbolInfo[3].outFlag = sc::_SI::outFlagOut;
    // Only outFlagOut marks an output; the value 1 on symbol 4 does not count.
    s._symbolInfo[4].outFlag = 1; // not an output mark
    EXPECT_EQ(s.getNoOfOutSymbols(), 2u);
    EXPECT_TRUE(s.getOutSymbols(out));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], 1u);
    EXPECT_EQ(out[1], 3u);
    // Called again: nothing changed.
    EXPECT_FALSE(s.getOutSymbols(out));
    out[1] = 0;
    EXPECT_TRUE(s.getOutSymbols(out));
    EXPECT_EQ(out[1], 3u);

    typename sc::ISolver<T>::_ri rec;
    rec.reportRate = sc::ReportRate::FirstIteration;
    // setResultsInfo takes the report rate from the record and fills in the counts, the values
    // pointer, the symbol information and the solver type.
    s.setResultsInfo(&rec);
    EXPECT_EQ(s.getReportResultsPerNRIteration(), sc::ReportRate::FirstIteration);
    EXPECT_EQ(rec.nVars, 2u);
    EXPECT_EQ(rec.outSymbols.size(), 2u);
    EXPECT_EQ(rec.values, s.getSymbolValuesPtr());
    EXPECT_EQ(rec.symbolInfo, s.getSymbolInfoPtr());
    EXPECT_EQ(rec.solverType, sc::SolverType::Base);
    s.setResultsInfo(nullptr);
}

struct CountingSignal : sc::ISignal
{
    std::vector<int> seen;
    // Keeps every signal type it receives, in order.
    void handle(Type type) override { seen.push_back(type); }
};

TYPED_TEST(SolverTest, SignalsAreCountedAndForwarded)
{
    sl::Solver<TypeParam> s(nullptr);
    EXPECT_FALSE(s.hasSignals());
    s.handle(sc::ISignal::TooHigh);
    s.handle(sc::ISignal::TooHigh);
    s.handle(sc::ISignal::TooLow);
    // "No signal" and values beyond it are not signals.
    s.handle(sc::ISignal::None);
    s.handle(static_cast<sc::ISignal::Type>(200));
    EXPECT_EQ(s.getSignalCount(sc::ISignal::TooHigh), 2u);
    EXPECT_EQ(s.getSignalCount(sc::ISignal::TooLow), 1u);
    EXPECT_EQ(s.getSignalCount(sc::ISignal::Rounding), 0u);
    EXPECT_TRUE(s.hasSignals());

    CountingSignal handler;
    // With a handler set, signals are passed on to it; clearSignalCounters() then resets the
    // counts.
    s.setSignalHandler(&handler);
    s.handle(sc::ISignal::Rounding);
    ASSERT_EQ(handler.seen.size(), 1u);
    EXPECT_EQ(handler.seen[0], sc::ISignal::Rounding);
    s.clearSignalCounters();
    EXPECT_FALSE(s.hasSignals());
    // A solver made its own handler counts once and does not call itself back.
    s.setSignalHandler(&s);
    s.handle(sc::ISignal::MedLow);
    EXPECT_EQ(s.getSignalCount(sc::ISignal::MedLow), 1u);
}

TYPED_TEST(SolverTest, StartValuesOfRepetitions)
{
    using T = TypeParam;
    ModelSolver<T> s;
    // Saves the variables so that copyInitialBackupedValues() can restore them after the changes
    // below.
    s.backupInitialValues();
    s.getVariablesPtr()[0] = T(10.0);
    s.getVariablesPtr()[1] = T(20.0);
    s.getParamsPtr()[0] = T(30.0);
    s.copyInitialBackupedValues();
    EXPECT_EQ(s.getVariablesPtr()[0], T(1.0));
    EXPECT_EQ(s.getVariablesPtr()[1], T(2.0));
    // Parameters are not part of the start values.
    EXPECT_EQ(s.getParamsPtr()[0], T(30.0));

    ModelSolver<T> unsaved;
    // Restoring without a backup fails the size assertion.
    EXPECT_DEATH(unsaved.copyInitialBackupedValues(), "_startValues.size\\(\\) >= _nVars");
}

TYPED_TEST(SolverTest, LoggerPassesEntriesOn)
{
    // Counts only add() and the one-argument translateAndAdd(); every other member does nothing.
    struct Log : sc::ILog
    {
        int adds = 0, keys = 0;
        void clean() override {}
        void setModulePosition(unsigned short) override {}
        void enableCollecting(bool) override {}
        void add(const LE&, Type) override { ++adds; }
        void setTranslationFn(TranslationFn) override {}
        void addWoTranslation(const td::String&, Type) override {}
        void translateAndAdd(const char*, Type) override { ++keys; }
        void translateAndAdd(const char*, unsigned, unsigned, Type) override {}
        void translateAndAdd(const char*, unsigned, unsigned, Type, const char*, ...) override {}
        void refresh() override {}
        unsigned getNoOfErrors() const override { return 0; }
    } log;
    sl::Solver<TypeParam> s(nullptr);
    // Without a logger nothing is reported and nothing fails.
    s.addLog(sc::ILog::LE{}, sc::ILog::Error);
    s.translateAndAddLog("@SC.Key");
    s.setLogger(&log);
    EXPECT_EQ(s.getLogger(), &log);
    s.addLog(sc::ILog::LE{}, sc::ILog::Warning);
    s.translateAndAddLog("@SC.Key");
    // One call each shows that only the calls made after setLogger reach the logger.
    EXPECT_EQ(log.adds, 1);
    EXPECT_EQ(log.keys, 1);
}
}  // namespace

/*
 * Typed tests, run for double and complex scalars, check the SolverData record that a solver fills
 * in when the two are linked. They cover its defaults, the error text it builds in the solver's
 * error string, the messages it sends to the solver's logger, symbol names taken from the solver's
 * string pool, and the solver's value array. Each fixture links one SolverData to one Solver that
 * logs into a RecordingLog, so every check reads its effect back through the solver. New error
 * entries are appended on their own line, so tests that reuse the error string reset it first.
 */
#include "solver/program/SolverData.h"

#include "solver/solvers/Solver.h"
#include "support/RecordingLog.h"

#include <gtest/gtest.h>

#include <complex>
#include <string>

namespace
{
using sl::SolutionLocation;
using testsupport::RecordingLog;

template <typename T>
class SolverDataTest : public ::testing::Test
{
protected:
    // Linking here means every test starts with data already tied to this solver, its error string
    // and its memory managers.
    SolverDataTest() { solver.linkSolverData(data); }

    std::string text() const
    {
        // The error text is copied by its length rather than up to a terminator.
        const td::String s = solver.getErrorStr().toString();
        return std::string(s.c_str(), s.length());
    }

    // Declared before solver because members are built in declaration order and the solver takes
    // the log's address when it is constructed.
    RecordingLog log;
    sl::Solver<T> solver{&log};
    sl::SolverData<T> data;
};

using Scalars = ::testing::Types<double, std::complex<double>>;
TYPED_TEST_SUITE(SolverDataTest, Scalars);

TYPED_TEST(SolverDataTest, StartsAsALoadStarts)
{
    // An unlinked record shows the defaults, while the fixture's linked record shows the pointers
    // that linkSolverData takes from the solver.
    const sl::SolverData<TypeParam> fresh;
    EXPECT_EQ(fresh.pSolver, nullptr);
    EXPECT_EQ(fresh.indexOfTParam, -1);
    EXPECT_EQ(fresh.indexOfDeltaTParam, -1);
    EXPECT_EQ(fresh.simplify, 1);
    EXPECT_EQ(fresh.daeMethod, 1);
    EXPECT_EQ(fresh.location, SolutionLocation::Other);
    EXPECT_EQ(fresh.modelNo, 0);
    for (auto* g : fresh.pGroups)
        EXPECT_EQ(g, nullptr);

    EXPECT_EQ(this->data.pSolver, &this->solver);
    EXPECT_EQ(this->data.pErrorStr, &this->solver.getErrorStr());
    EXPECT_NE(this->data.pMemMgrEvaluators, nullptr);
    EXPECT_NE(this->data.pMemMgrInstructions, nullptr);
}

TYPED_TEST(SolverDataTest, EqErrorNoNamesKindByCurrentPlace)
{
    struct Case
    {
        SolutionLocation current;
        unsigned eqNo;
        unsigned loc;
        const char* expected;
    };
    const Case cases[] = {
        {SolutionLocation::Vars, 4, 16, "(0,Vars):Var#: 4"},
        // The word follows the current place, the introduction the given one.
        {SolutionLocation::Params, 7, 9, "(0,NLEqs):Par#: 7"},
        {SolutionLocation::RndGens, 0, 16, "(0,RndGens):RndGen#: 0"},
        {SolutionLocation::Stats, 2, 16, "(0,Stats):Eq#: 2"},
        {SolutionLocation::NLEqs, 12, 16, "(0,NLEqs):Eq#: 12"},
        {SolutionLocation::ReadModel, 1, 20, "(0,NDEF):Eq#: 1"},
    };
    for (const Case& c : cases)
    {
        // Each case starts from an empty error string, so the expected text holds only that case's
        // entry.
        this->solver.getErrorStr().reset();
        this->data.location = c.current;
        this->data.setEqErrorNo(c.eqNo, static_cast<SolutionLocation>(c.loc));
        EXPECT_EQ(this->text(), c.expected) << c.expected;
    }

    // A second entry starts on a new line and carries the model number.
    this->data.modelNo = 2;
    this->data.location = SolutionLocation::Vars;
    // There is no reset here, so this entry follows the last case's text after a newline.
    this->data.setEqErrorNo(5, static_cast<SolutionLocation>(16));
    EXPECT_EQ(this->text(), "(0,NDEF):Eq#: 1\n(2,Vars):Var#: 5");
}

TYPED_TEST(SolverDataTest, ConjugateModeHalvesVariableNumbers)
{
    this->data.location = SolutionLocation::Vars;
    this->data.useConjugateVars = 1;
    // In the complex build variable number 7 is reported as 3, its integer half.
    this->data.setEqErrorNo(7, SolutionLocation::Vars);
    this->data.location = SolutionLocation::Params;
    this->data.setEqErrorNo(7, SolutionLocation::Params);
    // Only the complex build has conjugate variables; parameters are never halved.
    if constexpr (sl::isComplex<TypeParam>)
        EXPECT_EQ(this->text(), "(0,Vars):Var#: 3\n(0,Params):Par#: 7");
    else
        EXPECT_EQ(this->text(), "(0,Vars):Var#: 7\n(0,Params):Par#: 7");
}

TYPED_TEST(SolverDataTest, AppendErrorWritesIntroThenMessage)
{
    this->data.modelNo = 1;
    this->data.location = SolutionLocation::ReadModel;
    // Each @ in the message is replaced by the next argument, after the (model,place)
    // introduction.
    this->data.appendError("Unknown variable or parameter: @", "xy");
    // A null or empty message still writes the introduction as an entry of its own.
    this->data.appendError(static_cast<const char*>(nullptr));
    this->data.appendError("");
    this->data.location = SolutionLocation::Limits;
    // With no arguments, the @ stays in the text as written.
    this->data.appendError("plain @ text");
    // Arguments of different kinds fill the @ marks in order.
    this->data.appendError("@ in @ at @", "bad", td::String("group"), 3);
    // The expression parser's text path passes its 256-character buffer.
    char buffer[256] = "a+*b";
    this->data.appendError("Unexpected token: @", buffer);
    EXPECT_EQ(this->text(), "(1,ReadModel):Unknown variable or parameter: xy\n(1,ReadModel):\n(1,ReadModel):\n"
                            "(1,Limits):plain @ text\n(1,Limits):bad in group at 3\n(1,Limits):Unexpected token: a+*b");
}

TYPED_TEST(SolverDataTest, LoggingGoesThroughTheSolversLogger)
{
    EXPECT_EQ(this->data.getLogger(), &this->log);
    // The key reaches the logger unchanged, recorded with two zeros and the Error level.
    this->data.translateAndAdd("@ET.LimitFnFormatNotOk");
    ASSERT_EQ(this->log.entries.size(), 1u);
    EXPECT_EQ(this->log.entries[0], (RecordingLog::Entry{"@ET.LimitFnFormatNotOk", 0, 0, sc::ILog::Error}));

    // Without a logger, or without a solver, nothing happens.
    this->solver.setLogger(nullptr);
    // The data reads the logger through its solver, so clearing the solver's logger clears it here
    // as well.
    EXPECT_EQ(this->data.getLogger(), nullptr);
    this->data.translateAndAdd("@ET.X");
    // An unlinked record has no solver, so none of these calls reaches the log, whose count stays
    // at one, and the name for the log falls back to "-".
    sl::SolverData<TypeParam> bare;
    EXPECT_EQ(bare.getLogger(), nullptr);
    bare.translateAndAdd("@ET.Y");
    bare.appendError("no error text");
    bare.setEqErrorNo(1, SolutionLocation::Vars);
    EXPECT_EQ(this->log.entries.size(), 1u);
    EXPECT_STREQ(bare.getSymbolNameForLog(0), "-");
}

TYPED_TEST(SolverDataTest, SymbolNamesForMessages)
{
    auto& solver = this->solver;
    // Allocation links the solver's string pool into the data, but the pool holds no names yet.
    solver.allocInitialValues(2, 1);
    sc::StringPool& pool = solver.getStringPool();
    EXPECT_EQ(this->data.pStringPool, &pool);
    // Before the compiler names the slots there are no names.
    EXPECT_EQ(this->data.getSymbolNameForLog(0), nullptr);
    pool.resize(3 + 10);
    pool.setString("x", 0);
    pool.setString("p", 2);
    pool.setString("repeat#", 3);
    EXPECT_STREQ(this->data.getSymbolNameForLog(0), "x");
    EXPECT_STREQ(solver.getSymbolName(2), "p");
    // An empty slot and an index outside the variables and parameters have no name.
    EXPECT_EQ(this->data.getSymbolNameForLog(1), nullptr);
    // Slot 3 holds a string but lies past the two variables and one parameter, so it has no name.
    EXPECT_EQ(this->data.getSymbolNameForLog(3), nullptr);
    EXPECT_EQ(this->data.getSymbolNameForLog(-1), nullptr);
}

TYPED_TEST(SolverDataTest, ValueArrayFollowsTheInitialValues)
{
    auto& solver = this->solver;
    // With no initial values there is nothing to bind and no value pointer.
    EXPECT_FALSE(solver.bindInitialValues());
    EXPECT_EQ(solver.getSymbolValuesPtr(), nullptr);
    // Values already there are kept; the rest are zeros.
    solver.getInitialValues().assign(3, TypeParam(5));
    // The three fives stay in front. Variables take slots 0 and 1, so the first parameter is slot
    // 2 and keeps its 5, while the second parameter, slot 3, is a new zero.
    solver.allocInitialValues(2, 3);
    EXPECT_EQ(this->data.pInitialValues, &solver.getInitialValues());
    ASSERT_EQ(solver.getInitialValues().size(), 15u);
    EXPECT_EQ(solver.getNumberVariables(), 2u);
    EXPECT_EQ(solver.getNumberParameters(), 3u);
    EXPECT_EQ(solver.getVariablesPtr(), solver.getInitialValues().data());
    EXPECT_EQ(solver.getParamsPtr(), solver.getInitialValues().data() + 2);
    EXPECT_EQ(solver.getParamsPtr()[0], TypeParam(5));
    EXPECT_EQ(solver.getParamsPtr()[1], TypeParam(0));

    // Grown initial values are bound again.
    solver.getInitialValues().resize(1000);
    // Growing the vector can move its storage, so binding again points the variable and parameter
    // pointers at the new data and returns true.
    ASSERT_TRUE(solver.bindInitialValues());
    EXPECT_EQ(solver.getParamsPtr(), solver.getInitialValues().data() + 2);
    // Allocation is allowed only once, and a second call fails the assertion on the variable
    // count.
    EXPECT_DEATH(solver.allocInitialValues(2, 3), "_nVars == 0");
}

TYPED_TEST(SolverDataTest, LimitVariableSetMustBeSet)
{
    cnt::FixNumSet<int> set;
    this->data.pLastUsedVarsForLimits = &set;
    EXPECT_EQ(&this->data.getLastUsedVarsForLimits(), &set);
    this->data.pLastUsedVarsForLimits = nullptr;
    // The getter asserts that the set pointer was given.
    EXPECT_DEATH(this->data.getLastUsedVarsForLimits(), "pLastUsedVarsForLimits");
}
}  // namespace

/*
 * Typed tests, run once for double and once for std::complex<double>, that check sl::Evaluator's
 * size, its default state, how alocateSpace picks a kind and takes its arrays, the statement-node
 * setters, and EvaluatorVect's growth and solver binding. Every evaluator comes from the fixture's
 * SolverData arena through fresh(), and arrays are handed out back to back in allocation order.
 * Because of that, the pointer arithmetic between evaluators in one test depends on the order of
 * its alocateSpace calls. The death tests expect the process to stop with the quoted condition
 * text.
 */
#include "solver/solvers/Evaluator.h"

#include "solver/solvers/EvaluatorVect.h"
#include "solver/solvers/Solver.h"
#include "solver/solvers/SolverData.h"

#include <gtest/gtest.h>

#include <complex>

namespace
{
template <typename T>
class EvaluatorTest : public ::testing::Test
{
protected:
    using Ev = sl::Evaluator<T>;
    using Type = typename Ev::Type;
    using Data = sl::SolverData<T>;

    // Links the solver to the fixture's data before any test body runs; data is declared after
    // solver but is already constructed here, since all member initialisers finish before the
    // constructor body.
    EvaluatorTest() { solver.linkSolverData(data); }

    // Each call returns the next single entry of the evaluator arena, in the default-constructed
    // state the first test checks.
    Ev* fresh() { return data.pMemMgrEvaluators->getEntries(1); }

    sl::Solver<T> solver{nullptr};
    sl::SolverData<T> data;
};

using Scalars = ::testing::Types<double, std::complex<double>>;
TYPED_TEST_SUITE(EvaluatorTest, Scalars);

TYPED_TEST(EvaluatorTest, RecordLayoutAndFreshState)
{
    using Ev = typename TestFixture::Ev;
    // 4 pointers, 4 counts, the target index and five bytes: 1023 evaluators fill an arena
    // buffer.
    EXPECT_EQ(sizeof(Ev), 64u);
    EXPECT_EQ(sizeof(typename Ev::Instruction), 16u);
    // 1023 entries of 64 bytes take 65472 bytes.
    EXPECT_EQ(TestFixture::Data::EvaluatorArena::defaultEntriesPerBuffer(), 1023u);

    // The arena default-constructs its elements: every evaluator starts as a fresh one.
    Ev* e = this->fresh();
    EXPECT_EQ(e->getType(), TestFixture::Type::Program);
    EXPECT_EQ(e->getConstants(), nullptr);
    EXPECT_EQ(e->getVarIndices(), nullptr);
    EXPECT_EQ(e->getParamIndices(), nullptr);
    EXPECT_EQ(e->getInstructions(), nullptr);
    EXPECT_EQ(e->getNoOfInstructions(), 0u);
    EXPECT_EQ(e->getVarIndex(), -1);
    EXPECT_EQ(e->getAssignmentType(), Ev::AssignmentType::Parameter);
    EXPECT_EQ(e->getSignal(), Ev::noSignal);
    EXPECT_TRUE(e->getListFlag());
    EXPECT_EQ(e->getOpChar(), '=');
    // The enumerator value of Repeat differs by scalar: 9 in the complex build and 3 in the real
    // one.
    EXPECT_EQ(static_cast<unsigned>(Ev::AssignmentType::Repeat), sl::isComplex<TypeParam> ? 9u : 3u);
}

TYPED_TEST(EvaluatorTest, AlocateSpaceChoosesTheKind)
{
    using Type = typename TestFixture::Type;
    // The four counts passed to alocateSpace, the kind expected, and whether the constants,
    // variable, parameter and instruction arrays should then be non-null.
    struct Case
    {
        unsigned nInstr, nConsts, nVars, nParams;
        Type kind;
        bool consts, vars, params, instr;
    };
    const Case cases[] = {
        // One instruction: a direct evaluator without arrays.
        {1, 1, 0, 0, Type::Constant, false, false, false, false},
        {1, 0, 1, 0, Type::Variable, false, false, false, false},
        {1, 0, 0, 0, Type::Variable, false, false, false, false},
        // A lone parameter keeps room for a parent-model push (see alocateSpace).
        {1, 0, 0, 1, Type::Parameter, false, false, true, true},
        // Anything else is a program; a count of 0 takes no array.
        {3, 2, 0, 0, Type::Program, true, false, false, true},
        {5, 1, 2, 1, Type::Program, true, true, true, true},
        {3, 0, 1, 1, Type::Program, false, true, true, true},
        {0, 0, 0, 0, Type::Program, false, false, false, false},
    };
    for (const Case& c : cases)
    {
        auto* e = this->fresh();
        e->alocateSpace(&this->data, c.nInstr, c.nConsts, c.nVars, c.nParams);
        // Labels any failure with the counts, e.g. "5,1,2,1", since the loop runs one body for all
        // cases.
        SCOPED_TRACE(testing::Message() << c.nInstr << "," << c.nConsts << "," << c.nVars << "," << c.nParams);
        EXPECT_EQ(e->getType(), c.kind);
        // The constants pointer of a Parameter evaluator is not checked, so its value there is not
        // part of what is tested.
        if (c.kind != Type::Parameter)
        {
            EXPECT_EQ(e->getConstants() != nullptr, c.consts);
        }
        EXPECT_EQ(e->getVarIndices() != nullptr, c.vars);
        EXPECT_EQ(e->getParamIndices() != nullptr, c.params);
        EXPECT_EQ(e->getInstructions() != nullptr, c.instr);
        // Nothing has been emitted yet.
        EXPECT_EQ(e->getNoOfConsts() + e->getNoOfVarIndices() + e->getNoOfParamIndices() + e->getNoOfInstructions(),
                  0u);
    }
}

// Worked layout: a takes constants 0-1, so b's single constant starts at a+2. Variable and
// parameter indices share one arena: a's variable, a's parameter, then b's two parameters, then
// c's variable at b's parameters + 2. Instructions: a takes 4, so b starts at a+4.
TYPED_TEST(EvaluatorTest, ProgramArraysComeFromTheSolversArenas)
{
    auto* a = this->fresh();
    a->alocateSpace(&this->data, 4, 2, 1, 1);
    auto* b = this->fresh();
    b->alocateSpace(&this->data, 3, 1, 0, 2);
    // Runs are contiguous, one after the other in each arena.
    EXPECT_EQ(b->getConstants(), a->getConstants() + 2);
    EXPECT_EQ(a->getParamIndices(), a->getVarIndices() + 1);
    EXPECT_EQ(b->getParamIndices(), a->getParamIndices() + 1);
    EXPECT_EQ(b->getInstructions(), a->getInstructions() + 4);
    // Fresh arena elements are zero: no constant, no instruction yet.
    EXPECT_EQ(a->getConstants()[0], TypeParam(0));
    EXPECT_EQ(a->getInstructions()[3], nullptr);

    // The constructor form takes its arrays at once.
    sl::Evaluator<TypeParam> c(&this->data, 2, 1, 1, 0);
    EXPECT_EQ(c.getType(), TestFixture::Type::Program);
    EXPECT_EQ(c.getConstants(), b->getConstants() + 1);
    EXPECT_EQ(c.getVarIndices(), b->getParamIndices() + 2);
}

// One case per array: the first call fills the pointer, and a second call with the same counts
// stops on the assertion that names that pointer.
TYPED_TEST(EvaluatorTest, ArraysAreTakenOnce)
{
    auto* e = this->fresh();
    e->alocateSpace(&this->data, 2, 1, 0, 0);
    EXPECT_DEATH(e->alocateSpace(&this->data, 2, 1, 0, 0), "_pConstData == nullptr");
    auto* v = this->fresh();
    v->alocateSpace(&this->data, 2, 0, 1, 0);
    EXPECT_DEATH(v->alocateSpace(&this->data, 2, 0, 1, 0), "_pIndVars == nullptr");
    auto* p = this->fresh();
    p->alocateSpace(&this->data, 2, 0, 0, 1);
    EXPECT_DEATH(p->alocateSpace(&this->data, 2, 0, 0, 1), "_pIndParams == nullptr");
    auto* i = this->fresh();
    i->alocateSpace(&this->data, 2, 0, 0, 0);
    EXPECT_DEATH(i->alocateSpace(&this->data, 2, 0, 0, 0), "_pInstructionLst == nullptr");
}

TYPED_TEST(EvaluatorTest, StatementNodes)
{
    using Type = typename TestFixture::Type;
    auto* cond = this->fresh();
    // Three contiguous evaluators: the then branch uses the first two and the else branch the
    // third.
    auto* branches = this->data.pMemMgrEvaluators->getEntries(3);

    auto* ite = this->fresh();
    ite->setType(Type::IfThenElse);
    ite->setIfThenElseEvaluators(cond, branches, 2, branches + 2, 1);
    EXPECT_EQ(ite->getCondition(), cond);
    EXPECT_EQ(ite->getThenEvaluators(), branches);
    EXPECT_EQ(ite->getThenCount(), 2u);
    EXPECT_EQ(ite->getElseEvaluators(), branches + 2);
    EXPECT_EQ(ite->getElseCount(), 1u);
    // Replaces only the else part; the then list and its count stay as they were.
    ite->setElseEvaluators(nullptr, 0);
    EXPECT_EQ(ite->getElseEvaluators(), nullptr);
    EXPECT_EQ(ite->getThenCount(), 2u);

    // A switch: two cases, the second the default (no condition).
    auto* first = this->fresh();
    auto* second = this->fresh();
    first->setType(Type::Switch);
    second->setType(Type::Switch);
    first->setSwitchCaseEvaluators(cond, branches, 1);
    // A null condition marks the default case, and the chain runs through setNextCaseEvaluator;
    // the last case's next pointer stays null.
    second->setSwitchCaseEvaluators(nullptr, branches + 1, 2);
    first->setNextCaseEvaluator(second);
    first->setSwitchMaxNZEntries(2);
    EXPECT_EQ(first->getNextCase(), second);
    EXPECT_EQ(first->getSwitchMaxNZEntries(), 2u);
    EXPECT_EQ(first->getCaseCount(), 1u);
    EXPECT_EQ(second->getCondition(), nullptr);
    EXPECT_EQ(second->getCaseEvaluators(), branches + 1);
    EXPECT_EQ(second->getNextCase(), nullptr);

    // Each setter requires its kind.
    auto* plain = this->fresh();
    // An evaluator that is still of kind Program is refused by the Switch and IfThenElse setters
    // alike.
    EXPECT_DEATH(plain->setNextCaseEvaluator(second), "_type == Type::Switch");
    EXPECT_DEATH(plain->setSwitchMaxNZEntries(1), "_type == Type::Switch");
    EXPECT_DEATH(plain->setIfThenElseEvaluators(cond, branches, 1, nullptr, 0), "_type == Type::IfThenElse");
    EXPECT_DEATH(ite->setSwitchCaseEvaluators(cond, branches, 1), "_type == Type::Switch");
    EXPECT_DEATH(first->setThenEvaluators(branches, 1), "_type == Type::IfThenElse");
}

TYPED_TEST(EvaluatorTest, AssignmentTarget)
{
    using Ev = typename TestFixture::Ev;
    auto* e = this->fresh();
    e->setAssignment(2, Ev::AssignmentType::Variable, '+');
    EXPECT_EQ(e->getVarIndex(), 2);
    EXPECT_EQ(e->getAssignmentType(), Ev::AssignmentType::Variable);
    EXPECT_EQ(e->getOpChar(), '+');
    e->setSignal(3);
    EXPECT_EQ(e->getSignal(), 3);
}

// After five adds the capacity is 8. reserve then empties the vector and sets the capacity to
// exactly the count given, so reserve(3) also shrinks it.
TYPED_TEST(EvaluatorTest, VectorGrowsAndBindsOnce)
{
    sl::EvaluatorVect<TypeParam> v;
    EXPECT_EQ(v.capacity(), 0u);
    auto* e = this->data.pMemMgrEvaluators->getEntries(5);
    for (int i = 0; i < 5; ++i)
        v.addEvaluator(e + i);
    EXPECT_EQ(v.size(), 5u);
    EXPECT_EQ(v.capacity(), 8u);
    EXPECT_EQ(v[4], e + 4);

    v.reserve(8);
    EXPECT_TRUE(v.isEmpty());
    EXPECT_EQ(v.capacity(), 8u);
    v.reserve(3);
    EXPECT_EQ(v.capacity(), 3u);
    sl::EvaluatorVect<TypeParam> sized(4);
    EXPECT_EQ(sized.capacity(), 4u);

    // Binding the same solver twice is accepted; binding a different solver afterwards stops on
    // the assertion.
    v.setSolver(&this->solver);
    v.setSolver(&this->solver);
    EXPECT_EQ(v.getSolver(), &this->solver);
    sl::Solver<TypeParam> other(nullptr);
    EXPECT_DEATH(v.setSolver(&other), "_pSolver == nullptr");
}
}  // namespace

#include "solver/program/Evaluator.h"

#include "solver/program/CU.h"
#include "solver/program/Token.h"
#include "solver/program/EvaluatorVect.h"
#include "solver/program/SolverData.h"
#include "solver/solvers/Solver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <initializer_list>

namespace
{
template <typename T>
class EvaluatorTest : public ::testing::Test
{
protected:
    using Ev = sl::Evaluator<T>;
    using Type = typename Ev::Type;
    using Data = sl::SolverData<T>;

    EvaluatorTest() { solver.linkSolverData(data); }

    Ev* fresh() { return data.pMemMgrEvaluators->getEntries(1); }

    sl::Solver<T> solver{nullptr};
    sl::SolverData<T> data;
};

using Scalars = ::testing::Types<double, std::complex<double>>;
TYPED_TEST_SUITE(EvaluatorTest, Scalars);

TYPED_TEST(EvaluatorTest, RecordLayoutAndFreshState)
{
    using Ev = typename TestFixture::Ev;
    // 4 pointers, 4 counts, the target index and four bytes: 1170 evaluators fill an arena
    // buffer.
    EXPECT_EQ(sizeof(Ev), 56u);
    EXPECT_EQ(sizeof(typename Ev::Instruction), 16u);
    EXPECT_EQ(TestFixture::Data::EvaluatorArena::defaultEntriesPerBuffer(), 1170u);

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
    EXPECT_EQ(static_cast<unsigned>(Ev::AssignmentType::Repeat), sl::isComplex<TypeParam> ? 9u : 3u);
}

TYPED_TEST(EvaluatorTest, AlocateSpaceChoosesTheKind)
{
    using Type = typename TestFixture::Type;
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
        SCOPED_TRACE(testing::Message() << c.nInstr << "," << c.nConsts << "," << c.nVars << "," << c.nParams);
        EXPECT_EQ(e->getType(), c.kind);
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
    auto* branches = this->data.pMemMgrEvaluators->getEntries(3);

    auto* ite = this->fresh();
    ite->setType(Type::IfThenElse);
    ite->setIfThenElseEvaluators(cond, branches, 2, branches + 2, 1);
    EXPECT_EQ(ite->getCondition(), cond);
    EXPECT_EQ(ite->getThenEvaluators(), branches);
    EXPECT_EQ(ite->getThenCount(), 2u);
    EXPECT_EQ(ite->getElseEvaluators(), branches + 2);
    EXPECT_EQ(ite->getElseCount(), 1u);
    ite->setElseEvaluators(nullptr, 0);
    EXPECT_EQ(ite->getElseEvaluators(), nullptr);
    EXPECT_EQ(ite->getThenCount(), 2u);

    // A switch: two cases, the second the default (no condition).
    auto* first = this->fresh();
    auto* second = this->fresh();
    first->setType(Type::Switch);
    second->setType(Type::Switch);
    first->setSwitchCaseEvaluators(cond, branches, 1);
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

    // The target's kind, the signal and the flags share two bytes: none of them changes another.
    const unsigned kinds = sl::isComplex<TypeParam> ? 10u : 4u;
    for (unsigned kind = 0; kind < kinds; ++kind)
        for (std::uint8_t signal = 0; signal <= Ev::noSignal; ++signal)
            for (const bool list : {false, true})
            {
                auto* f = this->fresh();
                f->setListFlag(list);
                f->setAssignment(-7, static_cast<typename Ev::AssignmentType>(kind), '/');
                f->setSignal(signal);
                EXPECT_EQ(static_cast<unsigned>(f->getAssignmentType()), kind);
                EXPECT_EQ(f->getSignal(), signal);
                EXPECT_EQ(f->getListFlag(), list);
                EXPECT_EQ(f->getVarIndex(), -7);
                EXPECT_EQ(f->getOpChar(), '/');
                EXPECT_FALSE(f->isPacked());
                EXPECT_FALSE(f->readsSharedFactors());
            }
}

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

    v.setSolver(&this->solver);
    v.setSolver(&this->solver);
    EXPECT_EQ(v.getSolver(), &this->solver);
    sl::Solver<TypeParam> other(nullptr);
    EXPECT_DEATH(v.setSolver(&other), "_pSolver == nullptr");
}
}  // namespace

// ---- programs emitted token by token -------------------------------------------------------

namespace
{
template <typename T>
struct ParentedSolver : sl::Solver<T>
{
    ParentedSolver(unsigned nVars, unsigned nParams, sl::Solver<T>* parent = nullptr)
        : sl::Solver<T>(nullptr)
    {
        this->allocInitialValues(nVars, nParams);
        this->_parentSolver = parent;
    }
};

template <typename T>
sl::Token<T> tok(typename sl::Token<T>::Type type, std::uint32_t index = 0, T value = T(0), std::uint8_t origin = 0)
{
    sl::Token<T> t;
    t.type = type;
    t.index = index;
    t.value = value;
    t.symbolOrigin = origin;
    return t;
}

template <typename T>
class EvaluatorProgramTest : public ::testing::Test
{
protected:
    using Tok = sl::Token<T>;
    using Ev = sl::Evaluator<T>;
    using M = sl::CU<T>;

    EvaluatorProgramTest()
    {
        solver.linkSolverData(data);
        T* p = parent.getSymbolValuesPtr();
        p[0] = T(100);
        p[1] = T(200);
        p[2] = T(300);
        T* v = solver.getSymbolValuesPtr();
        v[0] = T(2); // x0
        v[1] = T(3); // x1
        v[2] = T(5); // x2
        v[3] = T(7); // p0 (symbol 3)
        v[4] = T(11); // p1 (symbol 4)
    }

    // Compiles the tokens (post-fix order) into a fresh evaluator sized by the given counts (the
    // instruction count defaults to one per token).
    Ev* compile(std::initializer_list<Tok> tokens, unsigned nConsts, unsigned nVars, unsigned nParams,
                unsigned nInstructions = 0)
    {
        Ev* e = data.pMemMgrEvaluators->getEntries(1);
        e->alocateSpace(&data, nInstructions ? nInstructions : static_cast<unsigned>(tokens.size()), nConsts, nVars,
                        nParams);
        for (const Tok& t : tokens)
            e->addToken(&t, 3);
        return e;
    }

    T run(const Ev* e)
    {
        M cu(&solver);
        return e->evaluate(cu);
    }

    ParentedSolver<T> parent{2, 1};
    ParentedSolver<T> solver{3, 2, &parent};
    sl::SolverData<T> data;
};
TYPED_TEST_SUITE(EvaluatorProgramTest, Scalars);

TYPED_TEST(EvaluatorProgramTest, OperandsAndOperatorsInPostFixOrder)
{
    using T = TypeParam;
    using Tok = typename TestFixture::Tok;
    using M = typename TestFixture::M;

    // x0 - x1*x2 with the heavier right side first: x1 x2 * x0 -'
    auto* e = this->compile({tok<T>(Tok::Symbol, 1), tok<T>(Tok::Symbol, 2), tok<T>(Tok::Mult), tok<T>(Tok::Symbol, 0),
                             tok<T>(Tok::RevSub)},
                            0, 3, 0);
    EXPECT_EQ(e->getType(), TestFixture::Ev::Type::Program);
    ASSERT_EQ(e->getNoOfInstructions(), 5u);
    const typename M::Instruction expected[] = {&M::PushVar, &M::PushVar, &M::Puta, &M::PushVar, &M::MinusRev};
    for (unsigned i = 0; i < 5; ++i)
        EXPECT_TRUE(e->getInstructions()[i] == expected[i]) << i;
    EXPECT_EQ(e->getNoOfVarIndices(), 3u);
    EXPECT_EQ(e->getVarIndices()[2], 0u);
    EXPECT_EQ(this->run(e), T(2 - 3 * 5));

    // (x0 + p1) * 2.5 - main0, where main0 is symbol 0 of the parent model (its index is kept).
    e = this->compile({tok<T>(Tok::Symbol, 0), tok<T>(Tok::Symbol, 4), tok<T>(Tok::Add), tok<T>(Tok::RealConst, 0, T(2.5)),
                       tok<T>(Tok::Mult), tok<T>(Tok::Symbol, 0, T(0), 1), tok<T>(Tok::Sub)},
                      1, 1, 2);
    EXPECT_EQ(e->getNoOfConsts(), 1u);
    EXPECT_EQ(e->getConstants()[0], T(2.5));
    ASSERT_EQ(e->getNoOfParamIndices(), 2u);
    EXPECT_EQ(e->getParamIndices()[0], 1u);
    EXPECT_EQ(e->getParamIndices()[1], 0u);
    EXPECT_TRUE(e->getInstructions()[1] == &M::PushParam);
    EXPECT_TRUE(e->getInstructions()[3] == &M::PushF);
    EXPECT_TRUE(e->getInstructions()[5] == &M::PushParentValue);
    EXPECT_EQ(this->run(e), T((2 + 11) * 2.5 - 100));
}

TYPED_TEST(EvaluatorProgramTest, InstanceReadsTheShapesParameterRunUnlessGivenItsOwn)
{
    using T = TypeParam;
    using Tok = typename TestFixture::Tok;

    // (x0 - p0) * x1 + p1
    auto* shape = this->compile({tok<T>(Tok::Symbol, 0), tok<T>(Tok::Symbol, 3), tok<T>(Tok::Sub),
                                 tok<T>(Tok::Symbol, 1), tok<T>(Tok::Mult), tok<T>(Tok::Symbol, 4), tok<T>(Tok::Add)},
                                0, 2, 2);
    ASSERT_EQ(this->run(shape), T((2 - 7) * 3 + 11));

    // The same expression on x2 and x0: the parameter run is the shape's, the variables its own.
    auto* plain = this->data.pMemMgrEvaluators->getEntries(1);
    const std::uint32_t vars[] = {2, 0};
    plain->instantiate(*shape, &this->data, vars, nullptr, nullptr);
    EXPECT_EQ(plain->getParamIndices(), shape->getParamIndices());
    EXPECT_EQ(plain->getNoOfParamIndices(), 2u);
    ASSERT_NE(plain->getVarIndices(), vars);
    EXPECT_EQ(this->run(plain), T((5 - 7) * 2 + 11));

    // Parameters of its own (the history parameters of its states) are copied into the arena.
    auto* own = this->data.pMemMgrEvaluators->getEntries(1);
    std::uint32_t params[] = {1, 0};
    own->instantiate(*shape, &this->data, vars, nullptr, nullptr, params);
    ASSERT_NE(own->getParamIndices(), shape->getParamIndices());
    ASSERT_NE(own->getParamIndices(), params);
    params[0] = params[1] = 0;
    EXPECT_EQ(this->run(own), T((5 - 11) * 2 + 7));
    // The shape and the instance reading its run keep their values.
    EXPECT_EQ(this->run(shape), T((2 - 7) * 3 + 11));
    EXPECT_EQ(this->run(plain), T((5 - 7) * 2 + 11));
}

TYPED_TEST(EvaluatorProgramTest, FunctionsPushTheirReferenceFirst)
{
    using T = TypeParam;
    using Tok = typename TestFixture::Tok;
    using M = typename TestFixture::M;

    // sqr(x1) + atg2(x0, x2)
    auto* e = this->compile({tok<T>(Tok::Symbol, 1), tok<T>(Tok::Function, Tok::FnSqr), tok<T>(Tok::Symbol, 0),
                             tok<T>(Tok::Symbol, 2), tok<T>(Tok::Function, Tok::FnAtg2), tok<T>(Tok::Add)},
                            0, 3, 0);
    EXPECT_EQ(e->getNoOfInstructions(), 6u);
    EXPECT_TRUE(e->getInstructions()[1] == &M::Sqr);
    EXPECT_TRUE(e->getInstructions()[4] == &M::ATg2);
    const double want = 9 + std::atan2(2.0, 5.0);
    EXPECT_NEAR(std::real(this->run(e)), want, 1e-15);

    // avg(S1): the statistic's index is pushed as a constant before the instruction (the tree
    // counts two instructions and one constant for it).
    math::StatsManager<double>& stats = this->solver.getStatsManager();
    stats.reserve(2);
    stats[1].mean = 4.5;
    e = this->compile({tok<T>(Tok::Function, Tok::FnAvg, T(1))}, 1, 0, 0, 2);
    ASSERT_EQ(e->getNoOfInstructions(), 2u);
    EXPECT_TRUE(e->getInstructions()[0] == &M::PushF);
    EXPECT_TRUE(e->getInstructions()[1] == &M::Avg);
    EXPECT_EQ(e->getConstants()[0], T(1));
    EXPECT_EQ(this->run(e), T(4.5));

    // A function or operator without an instruction is a broken invariant.
    auto* bad = this->data.pMemMgrEvaluators->getEntries(1);
    bad->alocateSpace(&this->data, 3, 0, 2, 0);
    const auto diff = tok<T>(Tok::Function, Tok::FnDiff);
    EXPECT_DEATH(bad->addToken(&diff, 3), "pInstr");
    const auto mod = tok<T>(Tok::Mod);
    EXPECT_DEATH(bad->addToken(&mod, 3), "pInstr");
}

TYPED_TEST(EvaluatorProgramTest, SingleTokensNeedNoProgram)
{
    using T = TypeParam;
    using Tok = typename TestFixture::Tok;
    using Ev = typename TestFixture::Ev;

    T value(1.5);
    if constexpr (sl::isComplex<T>)
        value = T(1.5, -2);
    auto* c = this->compile({tok<T>(Tok::RealConst, 0, value)}, 1, 0, 0);
    EXPECT_EQ(c->getType(), Ev::Type::Constant);
    EXPECT_EQ(c->getConstantValue(), value);
    EXPECT_EQ(c->getInstructions(), nullptr);
    EXPECT_EQ(this->run(c), value);

    auto* v = this->compile({tok<T>(Tok::Symbol, 2)}, 0, 1, 0);
    EXPECT_EQ(v->getType(), Ev::Type::Variable);
    EXPECT_EQ(v->getSymbolIndex(), 2u);
    EXPECT_EQ(this->run(v), T(5));

    auto* p = this->compile({tok<T>(Tok::Symbol, 4)}, 0, 0, 1);
    EXPECT_EQ(p->getType(), Ev::Type::Parameter);
    EXPECT_EQ(p->getSymbolIndex(), 1u);
    EXPECT_EQ(this->run(p), T(11));

    // A lone symbol of the parent model reads the parent's value through a one-instruction
    // program: a direct parameter would read this model's parameter of the same index.
    auto* m = this->compile({tok<T>(Tok::Symbol, 2, T(0), 1)}, 0, 0, 1);
    EXPECT_EQ(m->getType(), Ev::Type::Program);
    EXPECT_EQ(m->getNoOfInstructions(), 1u);
    EXPECT_TRUE(m->getInstructions()[0] == &TestFixture::M::PushParentValue);
    EXPECT_EQ(m->getParamIndices()[0], 2u);
    EXPECT_EQ(this->run(m), T(300));
}
}  // namespace

// ---- statements: assignments, conditionals, switches, lists -----------------------------------

#include "sc/ISignal.h"
#include "solver/expr/TreeTestSupport.h"

#include <string>
#include <vector>

namespace
{
// Counts the signals a machine reports.
struct SignalLog : sc::ISignal
{
    void handle(sc::ISignal::Type type) override { seen.push_back(int(type)); }
    std::vector<int> seen;
};

// Programs compiled from expression texts over the variables x, y, z, w (0 to 3) and the
// parameters p, q, r (4 to 6) of a small model.
template <typename T>
class EvaluatorStatementTest : public ::testing::Test
{
protected:
    using Ev = sl::Evaluator<T>;
    using Type = typename Ev::Type;
    using AT = typename Ev::AssignmentType;
    using Tree = sl::ExpressionTree<T>;

    EvaluatorStatementTest() { reset(); }

    void reset() { env.setSampleValues(); }

    T* x() { return env.solver.getVariablesPtr(); }
    T* p() { return env.solver.getParamsPtr(); }

    Tree* tree(const std::string& text) { return env.tree(text); }
    Ev* fresh(int n = 1) { return env.fresh(n); }
    Ev* expr(const std::string& text, Ev* e = nullptr) { return env.compile(text, e); }
    // target op= text, the target a symbol index of this model (parameters from 4 on).
    Ev* stmt(int target, char op, const std::string& text, Ev* e = nullptr)
    {
        return env.compileStatement(target, op, text, e);
    }

    bool run(const Ev* e)
    {
        sl::CU<T> cu(&env.solver);
        cu.setSignalHandler(&signals);
        return e->evaluateAssignment(cu);
    }

    T value(const Ev* e)
    {
        sl::CU<T> cu(&env.solver);
        return e->evaluate(cu);
    }

    treetest::TreeEnv<T> env;
    SignalLog signals;
};
TYPED_TEST_SUITE(EvaluatorStatementTest, Scalars);

TYPED_TEST(EvaluatorStatementTest, AssignmentOperators)
{
    using T = TypeParam;
    struct Case
    {
        int target;
        char op;
        const char* text;
        int symbol;
        T expected;
    };
    // x=2, y=3, z=5, w=7, p=0.5, q=4, r=-1
    const Case cases[] = {
        {0, '=', "y*z", 0, T(15)},
        {0, '+', "y", 0, T(5)},
        {1, '-', "w", 1, T(-4)},  // target - value
        {2, '*', "q", 2, T(20)},
        {3, '/', "2", 3, T(3.5)}, // target / value
        {0, '^', "2", 0, T(4)},   // target squared
        {4, '=', "x + 1", 4, T(3)}, // a parameter
        {6, '+', "q", 6, T(3)},
        {5, '^', "p", 5, T(2)},
    };
    for (const Case& c : cases)
    {
        this->reset();
        auto* e = this->stmt(c.target, c.op, c.text);
        SCOPED_TRACE(testing::Message() << c.target << " " << c.op << "= " << c.text);
        EXPECT_EQ(e->getOpChar(), c.op);
        EXPECT_TRUE(this->run(e));
        EXPECT_EQ(this->env.solver.getSymbolValuesPtr()[c.symbol], c.expected);
    }

    // A division by zero gives the IEEE value and the statement goes on.
    this->reset();
    EXPECT_TRUE(this->run(this->stmt(1, '/', "x - 2")));
    EXPECT_TRUE(std::isinf(std::real(this->x()[1])));
    // A direct constant, variable or parameter is assigned as well.
    this->reset();
    EXPECT_TRUE(this->run(this->stmt(0, '=', "9")));
    EXPECT_TRUE(this->run(this->stmt(1, '=', "w")));
    EXPECT_TRUE(this->run(this->stmt(2, '+', "q")));
    EXPECT_EQ(this->x()[0], T(9));
    EXPECT_EQ(this->x()[1], T(7));
    EXPECT_EQ(this->x()[2], T(9));
}

TYPED_TEST(EvaluatorStatementTest, RepeatMarkerAndBrokenTargets)
{
    using T = TypeParam;
    using AT = typename TestFixture::AT;
    auto* e = this->stmt(0, '=', "y + 1");
    e->setAssignment(0, AT::Repeat, '=');
    EXPECT_FALSE(this->run(e));
    EXPECT_EQ(this->x()[0], T(2));

    auto* n = this->expr("y + 1");
    n->setAssignment(-1, AT::Variable, '=');
    EXPECT_DEATH(this->run(n), "_varIndex >= 0");
    n->setAssignment(0, AT::Variable, '%');
    EXPECT_DEATH(this->run(n), "_opChar == '='");
    // A parent-model target needs a parent solver in the machine.
    n->setAssignment(0, AT::ParentSymbol, '=');
    EXPECT_DEATH(this->run(n), "parentSolver");
}

TYPED_TEST(EvaluatorStatementTest, IfThenElseRunsTheTakenBranch)
{
    using T = TypeParam;
    using Type = typename TestFixture::Type;
    // if x > c then { z = 10; w += 1 } else { z = 20 }
    auto* ite = this->fresh();
    auto* thenArr = this->fresh(2);
    auto* elseArr = this->fresh(1);
    auto* cond = this->expr("x > p");
    this->stmt(2, '=', "10", thenArr);
    this->stmt(3, '+', "1", thenArr + 1);
    this->stmt(2, '=', "20", elseArr);
    thenArr->setSignal(4);
    elseArr->setSignal(0);
    ite->setType(Type::IfThenElse);
    ite->setIfThenElseEvaluators(cond, thenArr, 2, elseArr, 1);

    EXPECT_TRUE(this->run(ite));
    EXPECT_EQ(this->x()[2], T(10));
    EXPECT_EQ(this->x()[3], T(8));
    this->p()[0] = T(100);
    EXPECT_TRUE(this->run(ite));
    EXPECT_EQ(this->x()[2], T(20));
    EXPECT_EQ(this->x()[3], T(8));
    // Each taken branch reported its signal.
    EXPECT_EQ(this->signals.seen, (std::vector<int>{4, 0}));

    // A NaN condition takes the then branch.
    this->p()[0] = T(std::nan(""));
    auto* nanCond = this->expr("p");
    ite->setIfThenElseEvaluators(nanCond, thenArr, 2, elseArr, 1);
    EXPECT_TRUE(this->run(ite));
    EXPECT_EQ(this->x()[2], T(10));
    EXPECT_NE(this->value(ite), T(20));

    // Without an else part a false condition does nothing, succeeds and evaluates to 0.
    this->p()[0] = T(0);
    ite->setIfThenElseEvaluators(nanCond, thenArr, 2, nullptr, 0);
    this->x()[2] = T(-3);
    EXPECT_TRUE(this->run(ite));
    EXPECT_EQ(this->x()[2], T(-3));
    EXPECT_EQ(this->value(ite), T(0));

    // A failing member stops the branch with false: the repeat marker in the then branch.
    this->p()[0] = T(1);
    thenArr[0].setAssignment(2, TestFixture::AT::Repeat, '=');
    this->x()[3] = T(0);
    EXPECT_FALSE(this->run(ite));
    EXPECT_EQ(this->x()[3], T(0));

    // A missing condition is a broken invariant.
    ite->setIfThenElseEvaluators(nullptr, thenArr, 2, nullptr, 0);
    EXPECT_DEATH(this->run(ite), "pCondition");
}

TYPED_TEST(EvaluatorStatementTest, ElseIfChainsAndSignals)
{
    using T = TypeParam;
    using Type = typename TestFixture::Type;
    // if x > 10 then y = 1 else if x > 1 then y = 2 else y = 3, built as the compiler builds it.
    auto* t = this->tree("x > 10");
    auto* outer = this->env.newTree();
    auto* inner = this->env.newTree();
    auto* a = this->tree("1");
    auto* b = this->tree("2");
    auto* c = this->tree("3");
    for (auto* leaf : {a, b, c})
        leaf->setTarget(1, false, '=');
    inner->setIfThenElse(this->tree("x > 1"), b, c);
    outer->setIfThenElse(t, a, inner);
    auto* e = this->fresh();
    ASSERT_TRUE(outer->createPostFix(e));
    ASSERT_EQ(e->getType(), Type::IfThenElse);
    ASSERT_EQ(e->getElseEvaluators()->getType(), Type::IfThenElse);

    const struct
    {
        double x;
        double y;
    } cases[] = {{20, 1}, {5, 2}, {0, 3}};
    for (const auto& c0 : cases)
    {
        this->x()[0] = T(c0.x);
        EXPECT_TRUE(this->run(e));
        EXPECT_EQ(this->x()[1], T(c0.y)) << c0.x;
        EXPECT_EQ(this->value(e), T(c0.y));
    }
    // The else-if node's own signal is raised before its branch's.
    e->getElseEvaluators()->setSignal(1);
    e->getElseEvaluators()->getElseEvaluators()->setSignal(5);
    this->signals.seen.clear();
    EXPECT_TRUE(this->run(e));
    EXPECT_EQ(this->signals.seen, (std::vector<int>{1, 5}));
    // Without a handler nothing is reported.
    sl::CU<T> quiet(&this->env.solver);
    EXPECT_TRUE(e->evaluateAssignment(quiet));
    EXPECT_EQ(this->signals.seen.size(), 2u);
}

TYPED_TEST(EvaluatorStatementTest, SwitchRunsTheFirstTrueCase)
{
    using T = TypeParam;
    using Type = typename TestFixture::Type;
    // switch: case x > 5: z = 1; w = 1 | case x > 1: z = 2 | default: z = 3
    auto* cases = this->fresh(3);
    auto* first = this->fresh(2);
    auto* second = this->fresh(1);
    auto* third = this->fresh(1);
    this->stmt(2, '=', "1", first);
    this->stmt(3, '=', "1", first + 1);
    this->stmt(2, '=', "2", second);
    this->stmt(2, '=', "3", third);
    for (int k = 0; k < 3; ++k)
        cases[k].setType(Type::Switch);
    cases[0].setSwitchCaseEvaluators(this->expr("x > 5"), first, 2);
    cases[1].setSwitchCaseEvaluators(this->expr("x > 1"), second, 1);
    cases[2].setSwitchCaseEvaluators(nullptr, third, 1);
    cases[0].setNextCaseEvaluator(&cases[1]);
    cases[1].setNextCaseEvaluator(&cases[2]);
    // The case node's own signal is raised, not its first evaluator's.
    cases[1].setSignal(3);
    second->setSignal(2);

    const struct
    {
        double x;
        double z;
        double w;
    } table[] = {{9, 1, 1}, {3, 2, 7}, {0, 3, 7}};
    for (const auto& c : table)
    {
        this->reset();
        this->x()[0] = T(c.x);
        EXPECT_TRUE(this->run(&cases[0]));
        EXPECT_EQ(this->x()[2], T(c.z)) << c.x;
        EXPECT_EQ(this->x()[3], T(c.w)) << c.x;
    }
    EXPECT_EQ(this->signals.seen, (std::vector<int>{3}));

    // Without a default and with every case false: value 0, the statement does nothing.
    cases[1].setNextCaseEvaluator(nullptr);
    this->reset();
    this->x()[0] = T(0);
    EXPECT_TRUE(this->run(&cases[0]));
    EXPECT_EQ(this->x()[2], T(5));
    EXPECT_EQ(this->value(&cases[0]), T(0));
    // A failing case member gives false.
    this->x()[0] = T(9);
    first[1].setAssignment(0, TestFixture::AT::Repeat, '=');
    EXPECT_FALSE(this->run(&cases[0]));
}

TYPED_TEST(EvaluatorStatementTest, ListsEvaluateWithoutAssigning)
{
    using T = TypeParam;
    using Type = typename TestFixture::Type;
    // A list evaluates its members for their effects (here a statistic's draws are not needed:
    // a member that would assign must leave its target alone).
    auto* members = this->fresh(2);
    this->stmt(0, '=', "99", members);
    this->stmt(1, '=', "y * 2", members + 1);
    auto* list = this->fresh();
    list->setType(Type::List);
    list->setListEvaluators(members, 2);
    EXPECT_TRUE(this->run(list));
    EXPECT_EQ(this->x()[0], T(2));
    EXPECT_EQ(this->x()[1], T(3));
    list->setListFlag(false);
    EXPECT_TRUE(this->run(list));
}

TYPED_TEST(EvaluatorStatementTest, ParentTargetsGoThroughTheParent)
{
    using T = TypeParam;
    using AT = typename TestFixture::AT;
    ParentedSolver<T> parent(2, 2);
    T* pv = parent.getSymbolValuesPtr();
    pv[0] = T(1);
    pv[3] = T(10);
    auto* e = this->stmt(3, '+', "x * 2");
    e->setAssignment(3, AT::ParentSymbol, '+');
    sl::CU<T> cu(&this->env.solver);
    cu.setParentSolver(&parent);
    EXPECT_TRUE(e->evaluateAssignment(cu));
    EXPECT_EQ(pv[3], T(14));
    // This model's own symbol 3 is untouched.
    EXPECT_EQ(this->x()[3], T(7));
}

TYPED_TEST(EvaluatorStatementTest, ConstantEvaluators)
{
    using Type = typename TestFixture::Type;
    EXPECT_TRUE(this->expr("2 * 3")->isConstant());
    EXPECT_TRUE(this->expr("p * q")->isConstant());
    EXPECT_TRUE(this->expr("q")->isConstant());
    EXPECT_FALSE(this->expr("x")->isConstant());
    EXPECT_FALSE(this->expr("p * y")->isConstant());

    // A conditional is constant when its condition and branches are.
    auto* ite = this->fresh();
    ite->setType(Type::IfThenElse);
    auto* constBranch = this->fresh(2);
    this->expr("p", constBranch);
    this->expr("2", constBranch + 1);
    auto* varBranch = this->fresh(2);
    this->expr("2", varBranch);
    this->expr("x", varBranch + 1);
    ite->setIfThenElseEvaluators(this->expr("p > 1"), constBranch, 2, nullptr, 0);
    EXPECT_TRUE(ite->isConstant());
    // A later entry of a branch that depends on a variable makes the row variable.
    ite->setIfThenElseEvaluators(this->expr("p > 1"), varBranch, 2, nullptr, 0);
    EXPECT_FALSE(ite->isConstant());
    ite->setIfThenElseEvaluators(this->expr("p > 1"), constBranch, 2, varBranch, 2);
    EXPECT_FALSE(ite->isConstant());
    // So does a condition on a variable: the row changes with the branch taken.
    ite->setIfThenElseEvaluators(this->expr("x > 1"), constBranch, 2, constBranch, 2);
    EXPECT_FALSE(ite->isConstant());

    auto* sw = this->fresh(2);
    sw[0].setType(Type::Switch);
    sw[1].setType(Type::Switch);
    sw[0].setSwitchCaseEvaluators(this->expr("q > 1"), constBranch, 2);
    sw[1].setSwitchCaseEvaluators(nullptr, constBranch, 1);
    sw[0].setNextCaseEvaluator(&sw[1]);
    EXPECT_TRUE(sw[0].isConstant());
    sw[1].setSwitchCaseEvaluators(nullptr, varBranch, 2);
    EXPECT_FALSE(sw[0].isConstant());
}

TYPED_TEST(EvaluatorStatementTest, BranchEntryCounts)
{
    using Type = typename TestFixture::Type;
    auto* leaves = this->fresh(4);
    for (int k = 0; k < 4; ++k)
        this->expr("2", leaves + k);
    auto* nested = this->fresh(2);
    // else if: then 3 entries, else if: then 1, else 4.
    nested[0].setType(Type::IfThenElse);
    nested[1].setType(Type::IfThenElse);
    nested[1].setIfThenElseEvaluators(this->expr("x"), leaves, 1, leaves, 4);
    nested[0].setIfThenElseEvaluators(this->expr("x"), leaves, 3, &nested[1], 1);
    EXPECT_EQ(nested[0].getNoOfThenEvaluators(), 3u);
    EXPECT_EQ(nested[0].getNoOfElseEvaluators(), 4u);
    nested[1].setIfThenElseEvaluators(this->expr("x"), leaves, 4, leaves, 2);
    EXPECT_EQ(nested[0].getNoOfElseEvaluators(), 4u);
    nested[1].setIfThenElseEvaluators(this->expr("x"), leaves, 2, leaves, 1);
    EXPECT_EQ(nested[0].getNoOfElseEvaluators(), 2u);

    // A nested if/then/else as the first then-evaluator counts with its larger branch.
    auto* outer = this->fresh();
    outer->setType(Type::IfThenElse);
    nested[1].setIfThenElseEvaluators(this->expr("x"), leaves, 1, leaves, 3);
    outer->setIfThenElseEvaluators(this->expr("x"), &nested[1], 1, leaves, 2);
    EXPECT_EQ(outer->getNoOfThenEvaluators(), 3u);
    EXPECT_EQ(outer->getNoOfElseEvaluators(), 2u);

    EXPECT_DEATH(leaves->getNoOfThenEvaluators(), "_type == Type::IfThenElse");
}
}  // namespace

namespace
{
using CmplxStatementTest = EvaluatorStatementTest<std::complex<double>>;
using C = std::complex<double>;

TEST_F(CmplxStatementTest, PartTargetsAndTheirFlags)
{
    using AT = Ev::AssignmentType;
    struct Case
    {
        std::uint8_t isVariable, part, isParent;
        AT expected;
    };
    const Case flags[] = {
        {1, 0, 0, AT::Variable},  {1, 1, 0, AT::VariableReal},  {1, 2, 0, AT::VariableImag},
        {0, 0, 0, AT::Parameter}, {0, 1, 0, AT::ParameterReal}, {0, 2, 0, AT::ParameterImag},
        {0, 0, 1, AT::ParentSymbol}, {1, 1, 1, AT::ParentReal}, {0, 2, 1, AT::ParentImag},
    };
    for (const Case& c : flags)
    {
        Ev e;
        e.setVariableIndex(3, c.isVariable, c.part, c.isParent, '*');
        EXPECT_EQ(e.getAssignmentType(), c.expected);
        EXPECT_EQ(e.getVarIndex(), 3);
        EXPECT_EQ(e.getOpChar(), '*');
    }

    // The part targets change one part with the value's real part.
    x()[0] = C(2, 3);
    p()[1] = C(4, -1);
    auto* re = stmt(0, '+', "y");
    re->setVariableIndex(0, 1, 1, 0, '+');
    EXPECT_TRUE(run(re));
    EXPECT_EQ(x()[0], C(5, 3));
    auto* im = expr("q * 2");
    im->setVariableIndex(0, 1, 2, 0, '=');
    EXPECT_TRUE(run(im));
    EXPECT_EQ(x()[0], C(5, 8));
    auto* pim = expr("x");
    pim->setVariableIndex(1, 0, 2, 0, '-');
    EXPECT_TRUE(run(pim));
    EXPECT_EQ(p()[1], C(4, -6));

    // A parent symbol's parts go through the parent.
    ParentedSolver<C> parent(1, 1);
    parent.getSymbolValuesPtr()[1] = C(1, 1);
    auto* pp = expr("y");
    pp->setVariableIndex(1, 0, 2, 1, '=');
    sl::CU<C> cu(&env.solver);
    cu.setParentSolver(&parent);
    EXPECT_TRUE(pp->evaluateAssignment(cu));
    EXPECT_EQ(parent.getSymbolValuesPtr()[1], C(1, 3));

    // The repeat marker is 9 in this build.
    auto* rep = expr("1");
    rep->setAssignment(0, AT::Repeat, '=');
    EXPECT_FALSE(run(rep));
}
}  // namespace

namespace
{
TEST_F(CmplxStatementTest, ConjugateVariablesStayConjugates)
{
    // x (0) and x# (1), y (2) and y# (3) in conjugate mode.
    env.solver.setConjugateVars(true);
    auto* whole = expr("p + 2");
    whole->setVariableIndex(2, 1, 0, 0, '=');
    p()[0] = C(-1, 2);
    EXPECT_TRUE(run(whole));
    EXPECT_EQ(x()[2], C(1, 2));
    EXPECT_EQ(x()[3], C(1, -2));
    // Changing one part keeps the pair in step (the conjugate's imaginary part is negated).
    auto* im = expr("5");
    im->setVariableIndex(2, 1, 2, 0, '+');
    EXPECT_TRUE(run(im));
    EXPECT_EQ(x()[2], C(1, 7));
    EXPECT_EQ(x()[3], C(1, -7));

    // A parent in conjugate mode: declared variable k lives at 2k, its conjugate at 2k + 1.
    ParentedSolver<C> parent(4, 1);
    parent.setConjugateVars(true);
    auto* toParent = expr("p");
    toParent->setVariableIndex(1, 0, 0, 1, '=');
    sl::CU<C> cu(&env.solver);
    cu.setParentSolver(&parent);
    EXPECT_TRUE(toParent->evaluateAssignment(cu));
    EXPECT_EQ(parent.getSymbolValuesPtr()[2], C(-1, 2));
    EXPECT_EQ(parent.getSymbolValuesPtr()[3], C(-1, -2));
    // Without conjugate mode the index is used as it is.
    env.solver.setConjugateVars(false);
    parent.setConjugateVars(false);
    EXPECT_TRUE(toParent->evaluateAssignment(cu));
    EXPECT_EQ(parent.getSymbolValuesPtr()[1], C(-1, 2));
    EXPECT_TRUE(run(whole));
    EXPECT_EQ(x()[3], C(1, -7));
}
}  // namespace

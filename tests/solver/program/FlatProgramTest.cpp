// Flat programs: expressions compiled from texts over the variables x, y, z, w, the parameters
// p, q, r and a parent model's symbols, run through the flat loop of residual lists and Jacobian
// entries, against the same evaluators run one by one on the machine's member operations. The
// flat loop must give the same bits: its fused instructions do the same operations in the same
// order as the sequences they replace.

#include "solver/program/FlatProgram.h"

#include "solver/expr/TreeTestSupport.h"
#include "solver/program/EvaluatorSparseMatrix.h"
#include "solver/program/EvaluatorVect.h"
#include "solver/program/StatsManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace
{
// The same bits, except that any NaN equals any NaN: the compiler may swap the operands of a
// commutative operation, and with two NaN operands that picks the sign and payload.
inline bool sameBits(double a, double b)
{
    if (std::isnan(a) || std::isnan(b))
        return std::isnan(a) && std::isnan(b);
    return std::memcmp(&a, &b, sizeof a) == 0;
}

inline bool sameBits(const std::complex<double>& a, const std::complex<double>& b)
{
    return sameBits(a.real(), b.real()) && sameBits(a.imag(), b.imag());
}

template <typename T>
class FlatProgramTest : public ::testing::Test
{
protected:
    using Ev = sl::Evaluator<T>;
    using Type = typename Ev::Type;
    using Op = typename sl::FlatProgram<T>::Op;

    FlatProgramTest()
    {
        env.setSampleValues();
        // base.a is the parent's variable 0, base.k its symbol 9.
        parent.allocInitialValues(2, 8);
        for (unsigned k = 0; k < 10; ++k)
            parent.getSymbolValuesPtr()[k] = T(1.5 + k);
        env.solver.setParentSolver(&parent);
        // Statistics S1 and S2.
        auto& stats = env.solver.getStatsManager();
        stats.reserve(2);
        stats[0].min = -2;
        stats[0].max = 9;
        stats[0].mean = 1.25;
        stats[0].count = 4;
        stats[0].M2 = 6;
        stats[1].min = 0.5;
        stats[1].max = 3;
        stats[1].mean = 2;
        stats[1].count = 1;
        stats[1].M2 = 0;
    }

    T* x() { return env.solver.getVariablesPtr(); }
    T* p() { return env.solver.getParamsPtr(); }

    // The text compiled with the solver's own limit functions, so that lim() resolves at run
    // time through the solver.
    Ev* expr(const std::string& text, Ev* e = nullptr)
    {
        auto& tree = env.trees.emplace_back(&env.data, &env.solver.getFnLimits(), int(env.nVars), false);
        auto* list = env.lex(text);
        if (!e)
            e = env.fresh();
        EXPECT_TRUE(list && tree.makeExpressionTree(list, sc::ExpressionType::Ordinary) && tree.createPostFix(e))
            << text;
        return e;
    }

    // Every evaluator of the list run on its own: the reference values.
    std::vector<T> oneByOne(const std::vector<Ev*>& evaluators)
    {
        sl::CU<T> cu(&env.solver);
        std::vector<T> values;
        for (const Ev* e : evaluators)
            values.push_back(e->evaluate(cu));
        return values;
    }

    // The list as residuals and as Jacobian entries (row i, column i % 4), flat, against the
    // evaluators one by one.
    void expectSameBits(const std::vector<Ev*>& evaluators, const std::vector<std::string>& names,
                        const char* where)
    {
        sl::EvaluatorVect<T> residuals;
        sl::EvaluatorSparseMatrix<T> jacobian;
        for (std::size_t i = 0; i < evaluators.size(); ++i)
        {
            residuals.addEvaluator(evaluators[i]);
            if (evaluators[i]->getType() == Type::IfThenElse)
                jacobian.addIfThenEvaluator(int(i), evaluators[i]);
            else if (evaluators[i]->getType() == Type::Switch)
                jacobian.addSwitchEvaluator(int(i), evaluators[i]);
            else
                jacobian.addEvaluator(int(i), int(i % 4), evaluators[i]);
        }
        residuals.setSolver(&env.solver);
        jacobian.setSolver(&env.solver);
        const std::vector<T> want = oneByOne(evaluators);
        std::vector<T> f(evaluators.size()), j(evaluators.size());
        residuals.evaluate(f.data(), T(1.0));
        ASSERT_EQ(jacobian.size(), evaluators.size());
        jacobian.evaluate(j.data());
        for (std::size_t i = 0; i < evaluators.size(); ++i)
        {
            EXPECT_TRUE(sameBits(f[i], want[i])) << where << ": " << names[i] << " = " << f[i] << ", want " << want[i];
            EXPECT_TRUE(sameBits(j[i], want[i])) << where << ": " << names[i] << " = " << j[i] << ", want " << want[i];
        }
    }

    treetest::TreeEnv<T> env;
    sl::Solver<T> parent {&env.log};
};

using Scalars = ::testing::Types<double, std::complex<double>>;
TYPED_TEST_SUITE(FlatProgramTest, Scalars);

TYPED_TEST(FlatProgramTest, EveryInstructionGivesTheMachinesBits)
{
    using T = TypeParam;
    std::vector<std::string> texts = {
        // direct kinds and pushes
        "3", "x", "p", "base.a", "base.a * x + base.k", "-2.5",
        // arithmetic, the reversed forms (heavier right side) and powers
        "x + y", "x - y", "x * y", "x / y", "x ^ y", "p - x*y", "p / (x + y)", "2 ^ (x + 1)",
        // fused forms: operand instructions, differences, powers
        "x - y + (z - w)", "x*p + (y - z) + (w - x) + (z - y)", "(x + y) + z", "(x + y) - z", "z - (x + y)",
        "(x + y) * z", "(x + y) / z", "z / (x + y)", "(x + y) + 3", "(x + y) - 3", "3 - (x + y)", "(x + y) * 3",
        "(x + y) / 3", "3 / (x + y)", "(x + y) + p", "(x + y) - p", "p - (x * y)", "(x + y) * p", "(x + y) / p",
        "p / (x * y)", "x^2", "x^3", "x^(-3)", "x^0", "x^64", "x^65", "x^2.5", "(x + y)^2", "(x + y)^(-1)",
        "(x + y)^0.5", "p^3", "r^0.5",
        // comparisons and logic
        "x > y", "x >= 2", "x < y", "x <= 2", "x == 2", "x != 2", "x > y and z < w", "x > y or z < w",
        "x xor 0", "not (x > y)", "not r",
        // functions, also below other values on the stack
        "abs(x - 3*y)", "acos(p)", "asin(p)", "atg(x)", "cos(x)", "exp(p)", "sqrt(x)", "ln(x)", "log(x)",
        "sin(x)", "tg(x)", "sqr(x)", "atan2(y, x)", "min(x, y)", "max(x, y)", "sign(r)", "sinh(p)", "cosh(p)",
        "tgh(p)", "asnh(x)", "acsh(x)", "atgh(p)", "round(x / 7, 2)", "x*y + sin(z)",
        "atan2(x*y, z + w) - p*q", "(x + y)*(z + w) + (x - y)*(z - w)",
        // statistics and limits
        "smin(S1) + smax(S1)*avg(S2) - var(S1) + dev(S2) + dev(S1)", "lim(x*2, p, 1) * y",
    };
    if constexpr (sl::isComplex<T>)
    {
        for (const char* t : {"conj(x)", "cabs(x)", "rtop(x)", "ptor(x)", "real(x)", "imag(x)", "x*y + conj(z)",
                              "(x + 2i)^3", "(x + 2i)^(1 + 1i)"})
            texts.push_back(t);
    }
    else
        texts.push_back("disc(x, 0, 0.5)");

    std::vector<typename TestFixture::Ev*> evaluators;
    for (const std::string& t : texts)
        evaluators.push_back(this->expr(t));

    // The sample point, one of inexact values (where a changed order of operations shows), one
    // with negatives, zeros and values outside the functions' domains, one
    // with a NaN and an infinity; the limit follows each point.
    const std::vector<std::vector<T>> points = {
        {},
        {T(0.1), T(0.7), T(1.0 / 3), T(1.4142135623730951), T(0.3), T(1.7), T(-0.9)},
        {T(-0.5), T(3), T(-2), T(0.25), T(-0.75), T(0.5), T(2)},
        {T(0), T(0), T(1e308), T(-1e-310), T(0), T(1), T(0)},
        {T(std::numeric_limits<double>::quiet_NaN()), T(1), T(std::numeric_limits<double>::infinity()), T(2),
         T(0.5), T(-1), T(3)},
    };
    for (std::size_t k = 0; k < points.size(); ++k)
    {
        for (std::size_t i = 0; i < points[k].size(); ++i)
            this->env.solver.getSymbolValuesPtr()[i] = points[k][i];
        sl::CU<T> cu(&this->env.solver);
        this->env.solver.getFnLimits().getFnLimit(1).evaluate(cu);
        this->expectSameBits(evaluators, texts, ("point " + std::to_string(k)).c_str());
    }
}

// Entries of one shape with other operands run as groups when the whole list is evaluated;
// an entry that calls a function or is a statement splits the list, and the groups never
// move an entry across it.
TYPED_TEST(FlatProgramTest, EntriesOfOneShapeRunAsGroups)
{
    using T = TypeParam;
    using Ev = typename TestFixture::Ev;
    using Type = typename TestFixture::Type;
    const std::vector<std::string> shapes = {
        "A + B", "A - B + (C - D)", "A*p + (B - C) + (D - A)", "A^3 - 1", "(A + B)^(-2)", "(A + B)^0.5",
        "3 / (A * B) + 3 * (C - 0.5)", "p - A*B", "A ^ B", "2.5", "(A + B) * q", "q / (A + B)", "C - (A + B)",
        "A^2*3*p + 4", "A / B - B / A", "2 ^ (A + 1)"};
    const std::string names = "xyzw";
    std::vector<Ev*> evaluators;
    std::vector<std::string> texts;
    for (int round = 0; round < 8; ++round)
    {
        if (round == 4)
        {
            // A call and a statement between the rounds.
            texts.push_back("sin(x) + y");
            evaluators.push_back(this->expr(texts.back()));
            Ev* then = this->env.fresh();
            this->expr("z * w", then);
            Ev* cond = this->env.fresh();
            cond->setType(Type::IfThenElse);
            cond->setIfThenElseEvaluators(this->expr("x > y"), then, 1, nullptr, 0);
            texts.push_back("if x > y then z * w");
            evaluators.push_back(cond);
        }
        for (std::string text : shapes)
        {
            for (char& ch : text)
                if (ch >= 'A' && ch <= 'D')
                    ch = names[static_cast<std::size_t>(ch - 'A' + round) % names.size()];
            texts.push_back(text);
            evaluators.push_back(this->expr(text));
        }
    }
    // After another call: groups of consecutive entries, whose columns hold one operand for
    // all entries (all of the first group, the first of the difference in the second), and
    // consecutive constants.
    for (int k = 0; k < 18; ++k)
    {
        texts.push_back(k == 0   ? "sin(x) + y"
                        : k < 7  ? "z^2 + (x - y)"
                        : k < 13 ? std::string("x - y + (z - ") + names[static_cast<std::size_t>(k) % names.size()] + ")"
                                 : std::to_string(k) + ".5");
        evaluators.push_back(this->expr(texts.back()));
    }

    sl::FlatProgram<T> flat;
    for (const Ev* e : evaluators)
        flat.append(e);
    flat.setBuilt();
    const sl::FlatBatches<T>& batches = flat.batches();
    ASSERT_TRUE(batches.isUsable());
    // Two stretches of one group per shape, around the two entries that run where they stand
    // (in the complex build the two constant powers are one shape), then the call and three
    // groups.
    EXPECT_EQ(batches.groups().size(), 2 * (shapes.size() - (sl::isComplex<T> ? 1 : 0)) + 3);
    EXPECT_EQ(batches.steps().size(), 5u);
    // The groups of the rounds read x, y, z, w in turn where a shape has A: such a column, and
    // that of the consecutive constants, counts up from its first operand.
    std::size_t counting = 0;
    for (const typename sl::FlatBatches<T>::Group& g : batches.groups())
        counting += g.sequential != 0 ? 1 : 0;
    EXPECT_GE(counting, shapes.size());

    const std::vector<std::vector<T>> points = {
        {T(0.1), T(0.7), T(1.0 / 3), T(1.4142135623730951), T(0.3), T(1.7), T(-0.9)},
        {T(-0.5), T(3), T(-2), T(0.25), T(-0.75), T(0.5), T(2)},
        {T(std::numeric_limits<double>::quiet_NaN()), T(0), T(std::numeric_limits<double>::infinity()), T(2),
         T(0.5), T(-1), T(3)},
    };
    for (std::size_t k = 0; k < points.size(); ++k)
    {
        for (std::size_t i = 0; i < points[k].size(); ++i)
            this->env.solver.getSymbolValuesPtr()[i] = points[k][i];
        this->expectSameBits(evaluators, texts, ("point " + std::to_string(k)).c_str());
        std::vector<T> out(evaluators.size());
        sl::CU<T> cu(&this->env.solver);
        cu.runAllFlat(flat, out.data());
        const std::vector<T> want = this->oneByOne(evaluators);
        for (std::size_t i = 0; i < out.size(); ++i)
        {
            EXPECT_TRUE(sameBits(out[i], want[i])) << k << ": " << texts[i] << " = " << out[i] << ", want " << want[i];
        }
    }
}

// A shape with more operand columns than the group's uniform-column mask holds: the columns
// past it are laid out per entry, and the groups still give the entries' own values.
TYPED_TEST(FlatProgramTest, ShapesWithManyOperandsRunAsGroups)
{
    using T = TypeParam;
    using Ev = typename TestFixture::Ev;
    const std::string names = "xyzw";
    std::vector<Ev*> evaluators;
    std::vector<std::string> texts;
    for (int k = 0; k < 8; ++k)
    {
        std::string text;
        for (int c = 0; c < 40; ++c)
        {
            // Columns 0-29 and 34-39 are the same in every entry; 30-33 change with k.
            const int shift = (c >= 30 && c < 34) ? k : 0;
            text += std::string(c ? " + " : "") + names[static_cast<std::size_t>(c + shift) % names.size()];
        }
        texts.push_back(text);
        evaluators.push_back(this->expr(text));
    }
    sl::FlatProgram<T> flat;
    for (const Ev* e : evaluators)
        flat.append(e);
    flat.setBuilt();
    ASSERT_TRUE(flat.batches().isUsable());
    ASSERT_EQ(flat.batches().groups().size(), 1u);
    for (std::size_t i = 0; i < 4; ++i)
        this->env.solver.getSymbolValuesPtr()[i] = T(0.1 + 1.7 * double(i));
    std::vector<T> out(evaluators.size());
    sl::CU<T> cu(&this->env.solver);
    cu.runAllFlat(flat, out.data());
    const std::vector<T> want = this->oneByOne(evaluators);
    for (std::size_t i = 0; i < out.size(); ++i)
        EXPECT_TRUE(sameBits(out[i], want[i])) << texts[i] << " = " << out[i] << ", want " << want[i];
    this->expectSameBits(evaluators, texts, "many operands");
}

// A list that asks for it lets its words go once the batches run every entry, and keeps them
// while an entry runs where it stands; the batches give the same bits either way. A residual
// list run whole releases its words, and has them made again for a caller that runs its
// entries one by one.
TYPED_TEST(FlatProgramTest, WordsOfAFullyGroupedListAreLetGo)
{
    using T = TypeParam;
    using Ev = typename TestFixture::Ev;
    const char* grouped[] = {"x^2*3*p + 1", "y^2*3*p + 2", "z^2*3*p + 3", "w^2*3*p + 4"};
    struct Case
    {
        const char* name;
        bool ask;         // releaseCodeWhenBatched()
        bool callInside;  // an entry with a machine call in the middle of the list
        bool released;
    };
    const Case cases[] = {
        {"asked, every entry grouped", true, false, true},
        {"asked, a call in the list", true, true, false},
        {"not asked", false, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<Ev*> evaluators;
        for (int k = 0; k < 16; ++k)
        {
            evaluators.push_back(this->expr(grouped[k % 4]));
            if (c.callInside && k == 7)
                evaluators.push_back(this->expr("sin(x) + y"));
        }
        sl::FlatProgram<T> flat;
        for (const Ev* e : evaluators)
            flat.append(e);
        flat.setBuilt();
        if (c.ask)
            flat.releaseCodeWhenBatched();
        ASSERT_TRUE(flat.batches().isUsable());
        EXPECT_EQ(flat.codeReleased(), c.released);
        EXPECT_EQ(flat.codeWords() == 0, c.released);
        for (int round = 0; round < 2; ++round)
        {
            std::vector<T> out(evaluators.size());
            sl::CU<T> cu(&this->env.solver);
            cu.runAllFlat(flat, out.data());
            const std::vector<T> want = this->oneByOne(evaluators);
            for (std::size_t i = 0; i < out.size(); ++i)
                EXPECT_TRUE(sameBits(out[i], want[i])) << i << ": " << out[i] << ", want " << want[i];
            this->x()[1] = T(-2.5);
        }
    }

    sl::EvaluatorVect<T> residuals;
    std::vector<Ev*> evaluators;
    for (int k = 0; k < 16; ++k)
    {
        evaluators.push_back(this->expr(grouped[k % 4]));
        residuals.addEvaluator(evaluators.back());
    }
    residuals.setSolver(&this->env.solver);
    const std::vector<T> want = this->oneByOne(evaluators);
    std::vector<T> whole(evaluators.size()), single(evaluators.size());
    residuals.evaluate(whole.data(), T(1.0));
    residuals.evaluate(whole.data(), T(1.0));
    EXPECT_GT(residuals.flatProgram().codeWords(), 0u);
    std::function<void(int)> done = [](int) {};
    residuals.evaluate(single.data(), done);
    residuals.evaluate(whole.data(), T(1.0));
    for (std::size_t i = 0; i < want.size(); ++i)
    {
        EXPECT_TRUE(sameBits(whole[i], want[i])) << i;
        EXPECT_TRUE(sameBits(single[i], want[i])) << i;
    }
}

// A list whose entries share no shape runs through the flat loop alone.
TEST(FlatBatches, FewSharedShapesAreNotGrouped)
{
    treetest::TreeEnv<double> env;
    sl::FlatProgram<double> flat;
    for (const char* text : {"x + y", "x * y", "x - y", "x / y", "x + y"})
        flat.append(env.compile(text));
    flat.setBuilt();
    EXPECT_FALSE(flat.batches().isUsable());
}

TYPED_TEST(FlatProgramTest, LimitTransitionsReachTheFlatValue)
{
    using T = TypeParam;
    using Ev = typename TestFixture::Ev;
    Ev* e = this->expr("lim(x*2, p, 1) * y");
    sl::EvaluatorVect<T> residuals;
    residuals.addEvaluator(e);
    residuals.setSolver(&this->env.solver);
    auto& limit = this->env.solver.getFnLimits().getFnLimit(1);
    this->p()[0] = T(-1.0);
    // inside, at the upper bound, at the parameter bound, back inside
    const struct
    {
        double x;
        double want;
    } steps[] = {{0.25, 0.5 * 3}, {3, 1 * 3}, {-3, -1 * 3}, {0.1, 0.2 * 3}};
    for (const auto& s : steps)
    {
        this->x()[0] = T(s.x);
        sl::CU<T> cu(&this->env.solver);
        limit.evaluate(cu);
        T out;
        residuals.evaluate(&out, T(1.0));
        EXPECT_EQ(out, T(s.want)) << s.x;
    }
}

TYPED_TEST(FlatProgramTest, ConditionalAndSwitchEntries)
{
    using T = TypeParam;
    using Ev = typename TestFixture::Ev;
    using Type = typename TestFixture::Type;
    auto branch = [&](std::initializer_list<const char*> texts) {
        Ev* arr = this->env.fresh(int(texts.size()));
        int k = 0;
        for (const char* t : texts)
            this->expr(t, arr + k++);
        return arr;
    };
    // if x > q then z*z else if y > 3 then w - x else p*(x + y)
    Ev* inner = this->env.fresh();
    inner->setType(Type::IfThenElse);
    inner->setIfThenElseEvaluators(this->expr("y > 3"), branch({"w - x"}), 1, branch({"p*(x + y)"}), 1);
    Ev* chain = this->env.fresh();
    chain->setType(Type::IfThenElse);
    chain->setIfThenElseEvaluators(this->expr("x > q"), branch({"z*z", "x"}), 2, inner, 1);
    // if without else: 0 when not taken
    Ev* lone = this->env.fresh();
    lone->setType(Type::IfThenElse);
    lone->setIfThenElseEvaluators(this->expr("x < 0"), branch({"x^3"}), 1, nullptr, 0);
    // switch: case p > 1: y*z | case q > 1: x - 2 | default: w^2
    Ev* cases = this->env.fresh(3);
    for (int k = 0; k < 3; ++k)
        cases[k].setType(Type::Switch);
    cases[0].setSwitchCaseEvaluators(this->expr("p > 1"), branch({"y*z"}), 1);
    cases[1].setSwitchCaseEvaluators(this->expr("q > 1"), branch({"x - 2"}), 1);
    cases[2].setSwitchCaseEvaluators(nullptr, branch({"w^2"}), 1);
    cases[0].setNextCaseEvaluator(&cases[1]);
    cases[1].setNextCaseEvaluator(&cases[2]);
    cases[0].setSwitchMaxNZEntries(1);

    const std::vector<Ev*> evaluators = {this->expr("x + 1"), chain, lone, cases, this->expr("y*p")};
    const std::vector<std::string> names = {"x + 1", "if/else if", "if", "switch", "y*p"};
    // Each branch and case in turn.
    const struct
    {
        double x, y, p, q;
    } points[] = {{2, 3, 0.5, 1}, {0.5, 4, 0.5, 2}, {0.5, 2, 2, 1}, {-1, 2, 0.5, 0.5}};
    for (const auto& pt : points)
    {
        this->x()[0] = T(pt.x);
        this->x()[1] = T(pt.y);
        this->p()[0] = T(pt.p);
        this->p()[1] = T(pt.q);
        this->expectSameBits(evaluators, names, ("x = " + std::to_string(pt.x)).c_str());
    }
}

TYPED_TEST(FlatProgramTest, ListChangesRebuildTheProgram)
{
    using T = TypeParam;
    sl::EvaluatorVect<T> a, b;
    a.addEvaluator(this->expr("x + y"));
    a.setSolver(&this->env.solver);
    T out[2];
    a.evaluate(out, T(1.0));
    EXPECT_EQ(out[0], T(5));
    // An evaluator added after an evaluation is in the next one.
    a.addEvaluator(this->expr("x * y"));
    a.evaluate(out, T(1.0));
    EXPECT_EQ(out[0], T(5));
    EXPECT_EQ(out[1], T(6));
    EXPECT_EQ(a.flatProgram().size(), 2u);
    // A swap hands the programs over with the evaluators.
    b.addEvaluator(this->expr("w"));
    b.setSolver(&this->env.solver);
    b.evaluate(out, T(1.0));
    a.swap(b);
    a.evaluate(out, T(1.0));
    EXPECT_EQ(out[0], T(7));
    b.evaluate(out, T(1.0));
    EXPECT_EQ(out[1], T(6));
    // A reserved (emptied) list has an empty program.
    b.reserve(4);
    EXPECT_EQ(b.flatProgram().size(), 0u);
}

// A packed program (its instructions one byte each) runs the instructions of the program it was
// made from: the same machine operations, the same flat words, the same bits, alone, in lists,
// as a branch or case of a conditional and as a statement.
TYPED_TEST(FlatProgramTest, PackedProgramsRunAsTheyWereCompiled)
{
    using T = TypeParam;
    using Ev = typename TestFixture::Ev;
    using Type = typename TestFixture::Type;
    std::vector<std::string> texts = {
        "3", "x", "p", "base.a", "base.a * x + base.k", "x - y + (z - w)", "x^3 - 1", "(x + y)^0.5",
        "p / (x * y) + r", "atan2(x*y, z + w) - p*q", "x > y and z < w", "round(x / 7, 2)",
        "smin(S1) + smax(S1)*avg(S2) - dev(S1)", "lim(x*2, p, 1) * y",
    };
    if constexpr (sl::isComplex<T>)
        texts.push_back("x*y + conj(z)");
    std::vector<Ev*> plain, packed;
    for (const std::string& t : texts)
    {
        plain.push_back(this->expr(t));
        Ev* e = this->expr(t);
        const bool isProgram = e->getType() == Type::Program && e->getNoOfInstructions() > 0;
        EXPECT_EQ(e->pack(&this->env.data), isProgram) << t;
        EXPECT_FALSE(e->pack(&this->env.data)) << t; // once only
        packed.push_back(e);
        if (!isProgram)
            continue;
        EXPECT_TRUE(e->isPacked());
        EXPECT_EQ(e->getInstructions(), nullptr);
        ASSERT_NE(e->getInstructionCodes(), nullptr);
        for (std::uint32_t k = 0; k < e->getNoOfInstructions(); ++k)
            EXPECT_TRUE(e->getInstruction(k) == plain.back()->getInstructions()[k]) << t << " #" << k;
    }
    // A program whose instructions are not the last run is left as it is.
    Ev* notLast = this->expr("x * y + z");
    this->expr("w - 1");
    EXPECT_FALSE(notLast->pack(&this->env.data));
    EXPECT_FALSE(notLast->isPacked());

    // The same flat words.
    sl::FlatProgram<T> flatPlain, flatPacked;
    for (std::size_t i = 0; i < texts.size(); ++i)
    {
        flatPlain.append(plain[i]);
        flatPacked.append(packed[i]);
    }
    flatPlain.setBuilt();
    flatPacked.setBuilt();
    ASSERT_EQ(flatPacked.codeWords(), flatPlain.codeWords());
    EXPECT_TRUE(std::equal(flatPlain.code(), flatPlain.code() + flatPlain.codeWords(), flatPacked.code()));

    // The same values, one by one and in lists, at inexact values and at a NaN.
    const std::vector<std::vector<T>> points = {
        {T(0.1), T(0.7), T(1.0 / 3), T(1.4142135623730951), T(0.3), T(1.7), T(-0.9)},
        {T(std::numeric_limits<double>::quiet_NaN()), T(1), T(-2), T(2), T(0.5), T(-1), T(3)},
    };
    for (const auto& point : points)
    {
        for (std::size_t i = 0; i < point.size(); ++i)
            this->env.solver.getSymbolValuesPtr()[i] = point[i];
        // Each copy of the lim() text has its own limit function (1 and 2).
        sl::CU<T> cu(&this->env.solver);
        this->env.solver.getFnLimits().getFnLimit(1).evaluate(cu);
        this->env.solver.getFnLimits().getFnLimit(2).evaluate(cu);
        const std::vector<T> want = this->oneByOne(plain);
        const std::vector<T> got = this->oneByOne(packed);
        for (std::size_t i = 0; i < texts.size(); ++i)
            EXPECT_TRUE(sameBits(got[i], want[i])) << texts[i] << " = " << got[i] << ", want " << want[i];
        this->expectSameBits(packed, texts, "packed");
    }

    // Packed branches and cases: if x > q then (z*z, x) else w - x; switch p > 1: y*z | default: x^2.
    auto branch = [&](std::initializer_list<const char*> list, bool pack) {
        Ev* arr = this->env.fresh(int(list.size()));
        int k = 0;
        for (const char* t : list)
        {
            Ev* e = this->expr(t, arr + k++);
            if (pack)
            {
                EXPECT_TRUE(e->pack(&this->env.data)) << t;
            }
        }
        return arr;
    };
    std::vector<Ev*> conditionals;
    for (const bool pack : {false, true})
    {
        Ev* chain = this->env.fresh();
        chain->setType(Type::IfThenElse);
        Ev* condition = branch({"x > q"}, pack);
        chain->setIfThenElseEvaluators(condition, branch({"z*z", "x*z"}, pack), 2, branch({"w - x"}, pack), 1);
        Ev* cases = this->env.fresh(2);
        cases[0].setType(Type::Switch);
        cases[1].setType(Type::Switch);
        Ev* caseCondition = branch({"p > 1"}, pack);
        cases[0].setSwitchCaseEvaluators(caseCondition, branch({"y*z"}, pack), 1);
        cases[1].setSwitchCaseEvaluators(nullptr, branch({"x^2"}, pack), 1);
        cases[0].setNextCaseEvaluator(&cases[1]);
        cases[0].setSwitchMaxNZEntries(1);
        conditionals.push_back(chain);
        conditionals.push_back(cases);
    }
    const std::vector<Ev*> plainRows = {conditionals[0], conditionals[1]};
    const std::vector<Ev*> packedRows = {conditionals[2], conditionals[3]};
    const std::vector<std::string> names = {"if/else", "switch"};
    for (const double xv : {2.0, 0.5})
    {
        this->x()[0] = T(xv);
        this->p()[0] = T(xv);
        this->p()[1] = T(1);
        const std::vector<T> want = this->oneByOne(plainRows);
        const std::vector<T> got = this->oneByOne(packedRows);
        for (std::size_t i = 0; i < names.size(); ++i)
            EXPECT_TRUE(sameBits(got[i], want[i])) << names[i] << " at x = " << xv;
        this->expectSameBits(packedRows, names, "packed rows");
    }

    // As a statement: the value goes to its target.
    Ev* statement = this->expr("x*y - p");
    ASSERT_TRUE(statement->pack(&this->env.data));
    statement->setAssignment(2, Ev::AssignmentType::Variable, '=');
    sl::CU<T> cu(&this->env.solver);
    const T value = this->x()[0] * this->x()[1] - this->p()[0];
    EXPECT_TRUE(statement->evaluateAssignment(cu));
    EXPECT_TRUE(sameBits(this->x()[2], value));
}

// The encoding of the fused forms: the opcode in the low 6 bits, the first operand above it
// (a constant by its place in the pool, where each value is kept once).
TEST(FlatProgramEncoding, FrequentSequencesAreFused)
{
    using Flat = sl::FlatProgram<double>;
    using Op = Flat::Op;
    treetest::TreeEnv<double> env;
    auto w = [](Op op, std::uint32_t a = 0) { return static_cast<std::uint32_t>(op) | (a << Flat::opBits); };
    const struct
    {
        const char* text;
        std::vector<std::uint32_t> code;
        std::vector<double> constants;
    } cases[] = {
        {"x - y + (z - w)", {w(Op::Var, 0), w(Op::VarMinus, 1), w(Op::AddDiff, 2), 3, w(Op::End)}, {}},
        {"x^3 - 1", {w(Op::VarPowInt, 0), 3, w(Op::ConstMinus, 0), w(Op::End)}, {1}},
        {"(x + y)^(-2)", {w(Op::Var, 0), w(Op::VarPlus, 1), w(Op::PowInt, 64 - 2), w(Op::End)}, {}},
        {"(x + y)^0.5", {w(Op::Var, 0), w(Op::VarPlus, 1), w(Op::PowConst, 0), w(Op::End)}, {0.5}},
        {"(x + y) * p", {w(Op::Var, 0), w(Op::VarPlus, 1), w(Op::ParamPuta, 0), w(Op::End)}, {}},
        {"3 / (x * y) + 3 * (z - 0.5)",
         {w(Op::Var, 0), w(Op::VarPuta, 1), w(Op::ConstKrozRev, 0), w(Op::Var, 2), w(Op::ConstMinus, 1),
          w(Op::ConstPuta, 0), w(Op::Plus), w(Op::End)},
         {3, 0.5}},
        {"2.5", {w(Op::ConstEntry, 0)}, {2.5}},
    };
    for (const auto& cs : cases)
    {
        Flat flat;
        flat.append(env.compile(cs.text));
        flat.setBuilt();
        const std::vector<std::uint32_t> code(flat.code(), flat.code() + flat.codeWords());
        EXPECT_EQ(code, cs.code) << cs.text;
        const std::vector<double> constants(flat.constants(), flat.constants() + flat.constantCount());
        EXPECT_EQ(constants, cs.constants) << cs.text;
    }

    // An index beyond the operand field follows in its own word.
    constexpr std::uint32_t far = Flat::maxOperand + 5;
    sl::Evaluator<double> e;
    e.alocateSpace(nullptr, 1, 0, 1, 0);
    sl::Token<double> t;
    t.type = sl::Token<double>::Symbol;
    t.index = far;
    e.addToken(&t, far + 1);
    Flat flat;
    flat.append(&e);
    flat.setBuilt();
    const std::vector<std::uint32_t> code(flat.code(), flat.code() + flat.codeWords());
    EXPECT_EQ(code, (std::vector<std::uint32_t>{w(Op::VarWide), far, w(Op::End)}));
    // Left uninitialised: only the page of the last value is touched.
    auto values = std::make_unique_for_overwrite<double[]>(far + 1);
    values[far] = 4.25;
    sl::CU<double> cu(values.get(), nullptr, nullptr);
    const std::uint32_t* p = flat.code();
    EXPECT_EQ(cu.runFlat(p, flat.constants()), 4.25);
    EXPECT_EQ(p, flat.code() + flat.codeWords());
}
}  // namespace

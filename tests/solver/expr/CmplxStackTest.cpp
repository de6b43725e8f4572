#include "solver/expr/CmplxStack.h"

#include <gtest/gtest.h>

#include <complex>
#include <cstdio>
#include <string>

namespace
{
// The stack's own operations, driven the way a conversion drives them; the tokens it emits are
// printed as space-separated words: constants by value ("(re,im)" for a joined constant),
// operators by their text.
template <typename T>
class CmplxStackTest : public ::testing::Test
{
protected:
    using Tok = sl::Token<T>;

    CmplxStackTest() { stack.reset(); }

    std::string emitted() const
    {
        std::string out;
        for (const Tok& t : list)
        {
            if (!out.empty())
                out += ' ';
            char buf[64];
            if (t.isConstant())
            {
                if constexpr (Tok::Cmplx)
                {
                    if (t.type == Tok::CmplxConst)
                        std::snprintf(buf, sizeof buf, "(%g,%g)", t.value.real(), t.value.imag());
                    else if (t.type == Tok::ImagConst)
                        std::snprintf(buf, sizeof buf, "%gi", t.value.imag());
                    else
                        std::snprintf(buf, sizeof buf, "%g", t.value.real());
                }
                else
                    std::snprintf(buf, sizeof buf, "%g", t.value);
                out += buf;
            }
            else
                out += sl::g_cOperNames[t.type - Tok::FirstOperator];
        }
        return out;
    }

    typename sl::CmplxStack<T>::TokenList list;
    typename sl::CmplxStack<T>::NodePool pool;
    sl::CmplxStack<T> stack{&pool, &list};
};

using Builds = ::testing::Types<double, std::complex<double>>;
TYPED_TEST_SUITE(CmplxStackTest, Builds);

TYPED_TEST(CmplxStackTest, RealLiteralsNeverJoin)
{
    using Tok = sl::Token<TypeParam>;
    auto& s = this->stack;
    bool two = false;
    // "2 + 3 + pi": the second real literal sends the first out with its operator and takes its
    // place, keeping the "+" as the sign before it.
    EXPECT_TRUE(s.addValuePart(Tok::IntConst, 2));
    EXPECT_TRUE(s.addOperator(Tok::Add, two));
    EXPECT_TRUE(s.addValuePart(Tok::RealConst, 3));
    EXPECT_EQ(this->emitted(), "2 +");
    EXPECT_EQ(s.count(), 1);
    EXPECT_EQ(s.signBefore(), Tok::Add);
    EXPECT_TRUE(s.addOperator(Tok::Add, two));
    EXPECT_TRUE(s.addValuePart(Tok::Pi, 3.5));
    EXPECT_TRUE(s.transferToTokenList(true));
    EXPECT_EQ(this->emitted(), "2 + 3 + 3.5");
    EXPECT_FALSE(two);
    // The literals keep their own types.
    auto it = this->list.begin();
    EXPECT_EQ(it->type, Tok::IntConst);
    ++it, ++it;
    EXPECT_EQ(it->type, Tok::RealConst);
    ++it, ++it;
    EXPECT_EQ(it->type, Tok::Pi);

    // Nothing held: nothing emitted, false.
    EXPECT_FALSE(s.transferToTokenList(true));
    EXPECT_EQ(this->emitted(), "2 + 3 + 3.5");
}

TYPED_TEST(CmplxStackTest, WhatStandsBeforeDecidesWhetherALiteralIsHeld)
{
    using Tok = sl::Token<TypeParam>;
    auto& s = this->stack;
    bool two = false;
    // After "*" (or a symbol) nothing joins: 2 in "x * 2 + 3i" is not held.
    EXPECT_FALSE(s.addOperator(Tok::Mult, two));
    EXPECT_EQ(s.signBefore(), 0);
    EXPECT_FALSE(s.addValuePart(Tok::IntConst, 2));
    // "(", "+" and "-" allow it.
    for (auto type : {Tok::OPEN_PARENTHESIS, Tok::Add, Tok::Sub})
    {
        EXPECT_FALSE(s.addOperator(type, two));
        EXPECT_EQ(s.signBefore(), type);
    }
    EXPECT_TRUE(s.addValuePart(Tok::IntConst, 2));
    // Two literals in a row: the second is not held (the tree builder reports the pair).
    EXPECT_FALSE(s.addValuePart(Tok::IntConst, 4));
    // A held literal before an operator other than "+"/"-" goes out on its own.
    EXPECT_FALSE(s.addOperator(Tok::Pow, two));
    EXPECT_EQ(this->emitted(), "2");
    EXPECT_EQ(s.count(), 0);
    // A second "+"/"-" after a held literal and its operator raises the flag.
    s.reset();
    EXPECT_TRUE(s.addValuePart(Tok::IntConst, 2));
    EXPECT_TRUE(s.addOperator(Tok::Add, two));
    EXPECT_FALSE(two);
    EXPECT_FALSE(s.addOperator(Tok::Sub, two));
    EXPECT_TRUE(two);
}

TYPED_TEST(CmplxStackTest, ARealAndAnImaginaryLiteralJoin)
{
    using Tok = sl::Token<TypeParam>;
    if constexpr (Tok::Cmplx)
    {
        auto& s = this->stack;
        bool two = false;
        struct Case
        {
            std::uint8_t signBefore; // 0: start of the expression
            double a;
            bool aImaginary;
            typename Tok::Type oper;
            double b;
            typename Tok::Type after; // the token that ends the pair
            const char* emitted;
        };
        const Case cases[] = {
            {0, 2, false, Tok::Add, 3, Tok::CLOSE_PARENTHESIS, "(2,3)"},
            {0, 2, false, Tok::Sub, 3, Tok::EndOfLine, "(2,-3)"},
            {0, 3, true, Tok::Add, 2, Tok::Semicolon, "(2,3)"},
            {0, 3, true, Tok::Sub, 2, Tok::Add, "(-2,3)"},
            // A "-" before the pair stays in the list: the second part takes the sign that keeps
            // the value of "- 2 + 3i" and "- 2 - 3i".
            {Tok::Sub, 2, false, Tok::Add, 3, Tok::Sub, "(2,-3)"},
            {Tok::Sub, 2, false, Tok::Sub, 3, Tok::EndOfLine, "(2,3)"},
            {Tok::Add, 2, false, Tok::Sub, 3, Tok::EndOfLine, "(2,-3)"},
            {Tok::OPEN_PARENTHESIS, -1.5, false, Tok::Sub, 0.5, Tok::CLOSE_PARENTHESIS, "(-1.5,-0.5)"},
            // A tighter operator after the pair keeps the parts apart.
            {0, 2, false, Tok::Add, 3, Tok::Mult, "2 + 3i"},
            {0, 2, false, Tok::Add, 3, Tok::Pow, "2 + 3i"},
            {0, 2, false, Tok::Add, 3, Tok::Comma, "2 + 3i"},
        };
        for (const Case& c : cases)
        {
            this->list.clean();
            s.reset();
            if (c.signBefore)
                s.addOperator(static_cast<typename Tok::Type>(c.signBefore), two);
            ASSERT_TRUE(s.addValuePart(c.aImaginary ? Tok::ImagConst : Tok::IntConst, c.a));
            ASSERT_TRUE(s.addOperator(c.oper, two));
            ASSERT_TRUE(s.addValuePart(c.aImaginary ? Tok::RealConst : Tok::ImagConst, c.b));
            EXPECT_EQ(s.count(), 2);
            EXPECT_FALSE(s.addOperator(c.after, two));
            EXPECT_FALSE(two);
            EXPECT_EQ(this->emitted(), c.emitted) << c.a << " " << unsigned(c.oper) << " " << unsigned(c.after);
            EXPECT_EQ(s.count(), 0);
            // After a "+" or "-" a new pair may start.
            const bool signs = c.after == Tok::Add || c.after == Tok::Sub;
            EXPECT_EQ(s.signBefore(), signs ? std::uint8_t(c.after) : 0);
        }

        // transferToTokenList: joined only when asked to.
        this->list.clean();
        s.reset();
        s.addValuePart(Tok::IntConst, 2);
        s.addOperator(Tok::Add, two);
        s.addValuePart(Tok::ImagConst, 3);
        EXPECT_TRUE(s.transferToTokenList(false));
        EXPECT_EQ(this->emitted(), "2 + 3i");
        s.reset();
        s.addValuePart(Tok::IntConst, 2);
        s.addOperator(Tok::Add, two);
        s.addValuePart(Tok::ImagConst, 3);
        EXPECT_TRUE(s.transferToTokenList(true));
        EXPECT_EQ(this->emitted(), "2 + 3i (2,3)");
        auto it = this->list.begin();
        ++it, ++it, ++it;
        const Tok& joined = *it;
        EXPECT_EQ(joined.type, Tok::CmplxConst);
        EXPECT_EQ(joined.index, 0u);
        EXPECT_EQ(joined.symbolOrigin, 0u);

        // Three parts: two imaginary literals never join; the later one pairs with what follows.
        this->list.clean();
        s.reset();
        s.addValuePart(Tok::ImagConst, 1);
        s.addOperator(Tok::Add, two);
        s.addValuePart(Tok::ImagConst, 2);
        s.addOperator(Tok::Sub, two);
        s.addValuePart(Tok::IntConst, 3);
        s.transferToTokenList(true);
        EXPECT_EQ(this->emitted(), "1i + (-3,2)");
    }
}
} // namespace

/*
 * Typed tests pin the numbering of the real and complex Token types, which the tests treat as a
 * binary contract. They also check the tables built on that numbering: function names, the mapping
 * from front-end token kinds, operator priorities and names, and the reverse operator tokens.
 * Operator and LIMIT numbers are the same in both builds, while the complex build's push values
 * and instruction count sit six above the real build's.
 */
#include "solver/program/Token.h"
#include "solver/frontend/SCLib.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
template <typename TTok>
class TokenTypes : public ::testing::Test
{
};
using Builds = ::testing::Types<slDbl::Token, slCmplx::Token>;
TYPED_TEST_SUITE(TokenTypes, Builds);

TYPED_TEST(TokenTypes, FreshTokenAndConstantRange)
{
    using Tok = TypeParam;
    constexpr bool cmplx = Tok::Cmplx;
    Tok t;
    EXPECT_EQ(t.index, 0u);
    EXPECT_EQ(t.symbolOrigin, 0u);
    // A fresh token's type is one above PushF in each build.
    EXPECT_EQ(unsigned(t.type), cmplx ? 99u : 93u);
    EXPECT_EQ(unsigned(Tok::PushI), cmplx ? 97u : 91u);
    EXPECT_EQ(unsigned(Tok::PushF), cmplx ? 98u : 92u);
    EXPECT_EQ(Tok::NumberOfInstructions, cmplx ? 69u : 63u);
    // Only types 8 to 15 inclusive count as constants, checked over the first hundred values.
    for (unsigned ty = 0; ty < 100; ++ty)
        EXPECT_EQ(Tok::isConstantType(std::uint8_t(ty)), ty >= 8 && ty <= 15) << ty;
    t.type = Tok::Function;
    // functionID ignores the extra high bits set in index, so 0x1200 | LIMIT still reads as LIMIT.
    t.index = 0x1200u | Tok::LIMIT;
    EXPECT_EQ(t.functionID(), Tok::LIMIT);
}

TYPED_TEST(TokenTypes, NumberingIsTheBinaryContract)
{
    using Tok = TypeParam;
    EXPECT_EQ(unsigned(Tok::CLOSE_PARENTHESIS), 17u);
    EXPECT_EQ(unsigned(Tok::Comma), 22u);
    EXPECT_EQ(unsigned(Tok::Add), 31u);
    EXPECT_EQ(unsigned(Tok::Not), 47u);
    EXPECT_EQ(unsigned(Tok::PowAssign), 56u);
    EXPECT_EQ(unsigned(Tok::LIMIT), 86u);
    EXPECT_EQ(unsigned(Tok::FnRound), 90u);
    // Function ID = 57 + position in the vocabulary's real function table; printing names agree
    // except atg2, which prints as atan2.
    const auto& names = sl::FuncNameTable<decltype(Tok::value)>::names;
    // Entry i of the name table belongs to function ID i + 57, and only atg2's entry differs from
    // the vocabulary's name.
    for (unsigned i = 0; i < sc::NumberOfRealFunctions; ++i)
    {
        if (i + 57 == Tok::FnAtg2)
            EXPECT_STREQ(names[i], "atan2");
        else
            EXPECT_STREQ(names[i], sc::RealFunctionNames[i]) << i;
    }
    if constexpr (Tok::Cmplx)
    {
        EXPECT_EQ(unsigned(Tok::FnConj), 91u);
        EXPECT_EQ(unsigned(Tok::FnImag), 96u);
        // Complex function names follow the real ones, starting at entry 34.
        for (unsigned j = 0; j < sc::NumberOfComplexFunctions; ++j)
            EXPECT_STREQ(names[34 + j], sc::ComplexFunctionNames[j]);
        EXPECT_STREQ(names[Tok::None - 57], "NA");
    }
    else
    {
        // In the real build the push instruction also has a name entry, at PushI - 57.
        EXPECT_STREQ(names[Tok::PushI - 57], "pshi");
        EXPECT_STREQ(names[Tok::None - 57], "NA");
    }
}

TEST(TokenTables, FrontEndKindsAndPriorities)
{
    using Tok = slDbl::Token;
    // Backslash maps to division, and every shift, arrow and plain assignment maps to Assign.
    EXPECT_EQ(sl::tokenTypeOf<double>(sc::Token::Backslash), Tok::Div);
    for (auto k : {sc::Token::ShiftLeft, sc::Token::ShiftRight, sc::Token::LeftArrow,
                   sc::Token::RightArrow, sc::Token::Assign})
        EXPECT_EQ(sl::tokenTypeOf<double>(k), Tok::Assign);
    EXPECT_EQ(sl::tokenTypeOf<double>(sc::Token::AddAssign), Tok::AddAssign);
    EXPECT_EQ(sl::tokenTypeOf<double>(sc::Token::MultAssign), Tok::MultAssign);
    EXPECT_EQ(sl::tokenTypeOf<double>(sc::Token::Less), Tok::Less);
    EXPECT_EQ(sl::tokenTypeOf<double>(sc::Token::Greater), Tok::Greater);
    EXPECT_EQ(sl::tokenTypeOf<double>(sc::Token::Semicolon), Tok::Semicolon);
    EXPECT_EQ(sl::tokenTypeOf<double>(sc::Token::Stat), Tok::Stat);
    // Kinds with no expression token map to NoToken.
    EXPECT_EQ(sl::tokenTypeOf<double>(sc::Token::EndOfLine), Tok::NoToken);
    EXPECT_EQ(sl::tokenTypeOf<double>(sc::Token::Error), Tok::NoToken);

    // The priority and name tables start at Add, so they are indexed by type - 31. Mult ranks
    // above Add and Pow above Mult.
    EXPECT_LT(slDbl::g_cOperPriority[Tok::Or - 31], slDbl::g_cOperPriority[Tok::And - 31]);
    EXPECT_LT(slDbl::g_cOperPriority[Tok::Equal - 31], slDbl::g_cOperPriority[Tok::Less - 31]);
    EXPECT_LT(slDbl::g_cOperPriority[Tok::Add - 31], slDbl::g_cOperPriority[Tok::Mult - 31]);
    EXPECT_LT(slDbl::g_cOperPriority[Tok::Mult - 31], slDbl::g_cOperPriority[Tok::Pow - 31]);
    EXPECT_EQ(slDbl::g_cOperPriority[Tok::Not - 31], 20);
    EXPECT_EQ(slDbl::g_cOperPriority[Tok::RevPow - 31], 1);
    EXPECT_STREQ(slDbl::g_cOperNames[Tok::RevSub - 31], "-'");
    EXPECT_STREQ(slDbl::g_cOperNames[Tok::PowAssign - 31], "^=");

    // The reverse token table starts one past Add and is indexed by type - 32. Operators with a
    // reverse form point to it, and Mult has none.
    EXPECT_EQ(slDbl::g_cReverseTokens[Tok::Sub - 32]->type, Tok::RevSub);
    EXPECT_EQ(slDbl::g_cReverseTokens[Tok::Div - 32]->type, Tok::RevDiv);
    EXPECT_EQ(slDbl::g_cReverseTokens[Tok::Pow - 32]->type, Tok::RevPow);
    EXPECT_EQ(slDbl::g_cReverseTokens[Tok::Mult - 32], nullptr);
    // The complex build keeps its reverse tokens in a plain array whose third entry is RevPow.
    EXPECT_EQ(slCmplx::ReverseToken[2].type, slCmplx::Token::RevPow);
}
} // namespace

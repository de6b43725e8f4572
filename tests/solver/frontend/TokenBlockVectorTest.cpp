#include "solver/frontend/TokenBlockVector.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

namespace
{
using Store = cnt::BlockVector<sc::_TokV, 4096>;

sc::_TokV token(sc::Token kind, std::uint32_t id, std::uint64_t value, std::uint16_t column = 7,
                std::uint8_t attrib = 0)
{
    sc::_TokV t;
    t.kind = kind;
    t.id = id;
    t.value = value;
    t.column = column;
    t.attrib = attrib;
    return t;
}

bool sameToken(const sc::_TokV& a, const sc::_TokV& b)
{
    return a.value == b.value && a.id == b.id && a.column == b.column && a.kind == b.kind && a.attrib == b.attrib;
}

std::uint64_t bitsOf(double d) { return std::bit_cast<std::uint64_t>(d); }

// Every shape of token a load writes, and the ones only a foreign writer could: each reads back
// exactly as pushed, whatever room its record takes.
TEST(TokenBlockVectorTest, EveryTokenReadsBackAsPushed)
{
    static const char name1[] = "x";
    static const char name2[] = "y";
    const auto p1 = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(name1));
    const auto p2 = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(name2));
    const std::vector<sc::_TokV> cases = {
        token(sc::Token::Plus, ~0u, 0),                               // operator
        token(sc::Token::Function, 28, 0, 65535),                     // vocabulary word, widest column
        token(sc::Token::Integer, ~0u, static_cast<std::uint32_t>(-5)), // integer in the low half
        token(sc::Token::Real, ~0u, bitsOf(0.5)),                     // double with a zero low half
        token(sc::Token::Real, ~0u, bitsOf(0.1)),                     // any other double
        token(sc::Token::Real, ~0u, bitsOf(-0.0)),
        token(sc::Token::Imaginary, ~0u, bitsOf(1e300)),
        token(sc::Token::String, ~0u, p1),                            // text pointer
        token(sc::Token::Var, 3, p1),                                 // resolved name
        token(sc::Token::Var, 3, p1, 9),                              // the same name again
        token(sc::Token::Var, 3, p2),                                 // same id, another name (other level)
        token(sc::Token::Var, 4, 0, 2, 1),                            // main-model reference
        token(sc::Token::Param, 3, p2),                               // same id, other kind
        token(sc::Token::SpecialConst, 0, bitsOf(3.141592653589793)),
        token(sc::Token::LabelValue, 5, p2),                          // id and pointer
        token(sc::Token::Color, 17, 17),                              // id and byte
        token(sc::Token::Var, 0xFFFFFFF0u, p1),                       // an id far beyond the store
        token(sc::Token::Comma, ~0u, 0, 3, 42),                       // an attribute byte of the other store
        token(static_cast<sc::Token>(200), 1, 0xFFFFFFFFFFFFFFFFull, 0, 255)};
    Store store;
    for (const sc::_TokV& t : cases)
        store.push_back(t);
    ASSERT_EQ(store.size(), cases.size());
    for (std::uint32_t i = 0; i < cases.size(); ++i)
        EXPECT_TRUE(sameToken(store[i], cases[i])) << "case " << i;

    // The iterator hands out the same copies, in order.
    std::uint32_t i = 0;
    for (auto it = store.begin(); it != store.end(); ++it, ++i)
    {
        EXPECT_TRUE(sameToken(*it, cases[i])) << "case " << i;
        EXPECT_EQ(it->column, cases[i].column);
        EXPECT_EQ(it.position(), i);
    }
    EXPECT_EQ(i, cases.size());

    // A token replaced in place reads back as the new one, the others unchanged.
    store.set(2, cases[4]);
    EXPECT_TRUE(sameToken(store[2], cases[4]));
    EXPECT_TRUE(sameToken(store[3], cases[3]));
}

// Records are a block vector's: 8 bytes each, blocks of BlockLength, whole blocks given back,
// reserve empties; a moved store reads the same tokens.
TEST(TokenBlockVectorTest, BlocksReserveReleaseAndMove)
{
    constexpr std::uint32_t block = Store::BlockLength;
    Store store;
    for (std::uint32_t i = 0; i < 3 * block + 5; ++i)
        store.push_back(token(sc::Token::Real, ~0u, bitsOf(double(i) + 0.1), static_cast<std::uint16_t>(i)));
    EXPECT_EQ(store.capacity(), 4 * block);
    EXPECT_EQ(store.recordBytes(), std::uint64_t(4) * block * 8);

    EXPECT_EQ(store.releaseBlocks(0, 2 * block), 2u);
    EXPECT_EQ(store.releasedBlocks(), 2u);
    EXPECT_EQ(store[2 * block].getDouble(), 2.0 * block + 0.1);

    Store moved(std::move(store));
    EXPECT_EQ(store.size(), 0u);
    ASSERT_EQ(moved.size(), 3 * block + 5);
    EXPECT_EQ(moved[3 * block + 4].getDouble(), 3.0 * block + 4 + 0.1);
    EXPECT_EQ(moved[3 * block + 4].column, static_cast<std::uint16_t>(3 * block + 4));

    moved.reserve(10);
    EXPECT_EQ(moved.size(), 0u);
    EXPECT_EQ(moved.capacity(), block);
    moved.push_back(token(sc::Token::Real, ~0u, bitsOf(0.25)));
    EXPECT_EQ(moved[0].getDouble(), 0.25);
}

TEST(TokenBlockVectorDeathTest, GivenBackAndOutOfRangeTokensCannotBeRead)
{
    constexpr std::uint32_t block = Store::BlockLength;
    Store store;
    for (std::uint32_t i = 0; i < block + 1; ++i)
        store.push_back(token(sc::Token::Plus, ~0u, 0));
    store.releaseBlocks(0, block);
    EXPECT_DEATH((void)store[5], "pBlock");
    EXPECT_DEATH((void)store[block + 1], "pos < _size");
}

} // namespace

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

// Every token of the list reads back as pushed: in order, from the last to the first, and one by
// one after a token far away (the three ways a reader reaches a record).
void expectReadsBack(const Store& store, const std::vector<sc::_TokV>& cases)
{
    ASSERT_EQ(store.size(), cases.size());
    for (std::uint32_t i = 0; i < cases.size(); ++i)
        EXPECT_TRUE(sameToken(store[i], cases[i])) << "in order, case " << i;
    for (std::uint32_t i = static_cast<std::uint32_t>(cases.size()); i-- > 0;)
        EXPECT_TRUE(sameToken(store[i], cases[i])) << "backwards, case " << i;
    for (std::uint32_t i = 0; i < cases.size(); ++i)
    {
        (void)store[static_cast<std::uint32_t>((i + cases.size() / 2) % cases.size())];
        EXPECT_TRUE(sameToken(store[i], cases[i])) << "after a jump, case " << i;
    }
}

// Every shape of token a load writes, and the ones only a foreign writer could, with the edges of
// the short and narrow records on both sides: each reads back exactly as pushed, whatever room
// its record takes.
TEST(TokenBlockVectorTest, EveryTokenReadsBackAsPushed)
{
    static const char name1[] = "x";
    static const char name2[] = "y";
    const auto p1 = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(name1));
    const auto p2 = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(name2));
    const std::vector<sc::_TokV> cases = {
        token(sc::Token::Plus, ~0u, 0),                               // operator
        token(sc::Token::Plus, ~0u, 0, 255),                          // widest short column
        token(sc::Token::Plus, ~0u, 0, 256),                          // a column past it
        token(sc::Token::Comma, ~0u, 0, 3, 1),                        // attribute byte 1
        token(sc::Token::Function, 28, 0, 65535),                     // vocabulary word, widest column
        token(sc::Token::Function, 8189, 0),                          // largest narrow id
        token(sc::Token::Function, 8190, 0),
        token(sc::Token::Integer, ~0u, 0),
        token(sc::Token::Integer, ~0u, 8191),                         // largest narrow integer
        token(sc::Token::Integer, ~0u, 8192),
        token(sc::Token::Integer, 5, 3),                              // an integer with an id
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
        token(sc::Token::Var, 6, p1, 2, 1),                           // a name with attribute byte 1
        token(sc::Token::Param, 3, p2),                               // same id, other kind
        token(sc::Token::Param, (1u << 20) - 1, p1),                  // largest narrow symbol index
        token(sc::Token::Param, 1u << 20, p2),
        token(sc::Token::SpecialConst, 0, bitsOf(3.141592653589793)),
        token(sc::Token::LabelValue, 5, p2),                          // id and pointer
        token(sc::Token::Color, 17, 17),                              // id and byte
        token(sc::Token::Var, 0xFFFFFFF0u, p1),                       // an id far beyond the store
        token(sc::Token::Comma, ~0u, 0, 3, 7),                        // largest attribute byte of a wide record
        token(sc::Token::Real, ~0u, bitsOf(2.5), 300, 8),
        token(sc::Token::Comma, ~0u, 0, 3, 42),                       // an attribute byte of the other store
        token(static_cast<sc::Token>(127), ~0u, 0),                   // the kinds past the lexer's
        token(static_cast<sc::Token>(128), ~0u, 0),
        token(static_cast<sc::Token>(200), 1, 0xFFFFFFFFFFFFFFFFull, 0, 255)};
    Store store;
    for (const sc::_TokV& t : cases)
        store.push_back(t);
    expectReadsBack(store, cases);

    // The iterator hands out the same copies, in order.
    std::uint32_t i = 0;
    for (auto it = store.begin(); it != store.end(); ++it, ++i)
    {
        EXPECT_TRUE(sameToken(*it, cases[i])) << "case " << i;
        EXPECT_EQ(it->column, cases[i].column);
        EXPECT_EQ(it.position(), i);
    }
    EXPECT_EQ(i, cases.size());
}

// Records of one, two and five units in a pattern that does not repeat every run of 32, over
// several blocks, so that records of every size start at a block's last units and go on in the
// next: all read back; a store of operators takes 2 bytes a token and its run table.
TEST(TokenBlockVectorTest, RecordsThatCrossBlocksReadBack)
{
    static const char name[] = "v";
    const auto p = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(name));
    std::vector<sc::_TokV> cases;
    for (std::uint32_t i = 0; i < 3 * Store::BlockUnits; ++i)
    {
        switch (i % 7)
        {
            case 0:
            case 3:
                cases.push_back(token(sc::Token::Var, i % 1000, p + i % 1000, static_cast<std::uint16_t>(i % 200)));
                break;
            case 5:
                cases.push_back(token(sc::Token::Real, ~0u, bitsOf(double(i) + 0.25)));
                break;
            default:
                cases.push_back(token(sc::Token::Minus, ~0u, 0, static_cast<std::uint16_t>(i % 250)));
                break;
        }
    }
    Store store;
    for (const sc::_TokV& t : cases)
        store.push_back(t);
    expectReadsBack(store, cases);

    Store operators;
    for (std::uint32_t i = 0; i < Store::BlockUnits; ++i)
        operators.push_back(token(sc::Token::Plus, ~0u, 0));
    // One block of units and one of the run table: under half the 8 bytes a token took.
    EXPECT_LT(operators.recordBytes(), std::uint64_t(Store::BlockUnits) * 4);
}

// Whole blocks within a range of positions go back and nothing else; a moved store reads the
// same tokens and the moved-from one is empty; clear empties.
TEST(TokenBlockVectorTest, ReleaseMoveAndClear)
{
    std::vector<sc::_TokV> cases;
    for (std::uint32_t i = 0; i < 3 * Store::BlockUnits; ++i)
        cases.push_back(i % 3 == 0 ? token(sc::Token::Real, ~0u, bitsOf(double(i) + 0.1), static_cast<std::uint16_t>(i))
                                   : token(sc::Token::Plus, ~0u, 0, static_cast<std::uint16_t>(i % 256)));
    Store store;
    for (const sc::_TokV& t : cases)
        store.push_back(t);
    const std::uint32_t n = store.size();

    EXPECT_EQ(store.releaseBlocks(0, 10), 0u);
    const std::uint32_t middle = n / 2;
    const std::uint32_t released = store.releaseBlocks(0, middle);
    EXPECT_GT(released, 0u);
    EXPECT_EQ(store.releasedBlocks(), released);
    // Again, or from a later start: nothing more.
    EXPECT_EQ(store.releaseBlocks(0, middle), 0u);
    EXPECT_EQ(store.releaseBlocks(middle / 2, middle), 0u);
    EXPECT_TRUE(store.isGivenBack(0));
    EXPECT_FALSE(store.isGivenBack(middle));
    for (std::uint32_t i = 0; i < n; ++i)
    {
        if (!store.isGivenBack(i))
        {
            EXPECT_TRUE(sameToken(store[i], cases[i])) << i;
        }
    }

    Store moved(std::move(store));
    EXPECT_EQ(store.size(), 0u);
    EXPECT_EQ(store.recordBytes(), 0u);
    ASSERT_EQ(moved.size(), n);
    EXPECT_TRUE(sameToken(moved[n - 1], cases[n - 1]));
    moved.push_back(token(sc::Token::Minus, ~0u, 0));
    EXPECT_EQ(moved[n].kind, sc::Token::Minus);

    // Every block up to the end, the full tail included, then a push into a new block.
    Store whole;
    for (std::uint32_t i = 0; i < Store::BlockUnits; ++i)
        whole.push_back(token(sc::Token::Plus, ~0u, 0));
    EXPECT_EQ(whole.releaseBlocks(0, whole.size()), 1u);
    whole.push_back(token(sc::Token::Real, ~0u, bitsOf(0.25)));
    EXPECT_EQ(whole[Store::BlockUnits].getDouble(), 0.25);

    moved.clear();
    EXPECT_EQ(moved.size(), 0u);
    EXPECT_EQ(moved.releasedBlocks(), 0u);
    moved.push_back(token(sc::Token::Real, ~0u, bitsOf(0.25)));
    EXPECT_EQ(moved[0].getDouble(), 0.25);
}

TEST(TokenBlockVectorDeathTest, GivenBackAndOutOfRangeTokensCannotBeRead)
{
    Store store;
    for (std::uint32_t i = 0; i < Store::BlockUnits + 1; ++i)
        store.push_back(token(sc::Token::Plus, ~0u, 0));
    store.releaseBlocks(0, Store::BlockUnits);
    EXPECT_DEATH((void)store[5], "pBlock");
    EXPECT_DEATH((void)store[Store::BlockUnits + 1], "pos < _size");
}

} // namespace

/*
 * Checks td::MutableString, a growable string whose block header gets its top four bits (the
 * sharer count, as StringTest shows) set to 15 as soon as a block exists. Because of that, any
 * td::String copy or assignment made from it gets a private block, and the mutable string keeps
 * sole ownership. The tests trace capacity through reserve and exact growth (new length plus one),
 * in-place appends while the new length stays below capacity, and appends and assigns whose source
 * lies in the string's own text. They also cover line splitting with getLine and appendFormat's
 * local and measured paths up to the 65535-byte limit.
 */
#include "foundation/MutableString.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// An explicit instantiation compiles every non-template member with these arguments, so a member
// no test calls still has to build.
template class td::MutableStringBase<char, td::EncodingUTF8, 4>;

TEST(MutableString, EveryBlockCarriesFifteenSharers)
{
    td::MutableString m;
    // With no block, capacity is 0 and c_str returns the shared tq::__zeroBuffer rather than null,
    // so reading it yields an empty text without a null check.
    EXPECT_EQ(m.capacity(), 0u);
    EXPECT_EQ(m.c_str(), tq::__zeroBuffer);

    m.append("abc");
    // Top nibble 0xF means 15 sharers and the low bits hold length 3; growth from nothing
    // allocates exactly 3 + 1.
    EXPECT_EQ(m.header(), 0xF0000003u);
    EXPECT_EQ(m.capacity(), 4u); // exact: new length + 1

    td::MutableString r;
    r.reserve(512);
    EXPECT_EQ(r.header(), 0xF0000000u); // from allocation, before any text
    EXPECT_EQ(r.capacity(), 512u);
    EXPECT_STREQ(r.c_str(), "");

    // Copies of the block are always private: the block stays owned by the mutable string.
    const td::String& view = m;
    // Copying through a const td::String& uses String's own copy rule, which finds 15 sharers and
    // makes a private block.
    td::String copy(view);
    td::String assigned;
    assigned = m.getString();
    EXPECT_NE(copy.getBlock(), view.getBlock());
    EXPECT_NE(assigned.getBlock(), view.getBlock());
    // The private copy starts with no sharers, and the source header below is unchanged by the
    // copy.
    EXPECT_EQ(copy.header(), 3u);
    EXPECT_EQ(m.header(), 0xF0000003u);

    // An emptied block (length 0) copies as the null string.
    r.clear();
    // After clear the block and its capacity stay but the length is 0, and a copy of a zero-length
    // block comes out as the null string, like td::String("").
    td::String fromEmpty(r.getString());
    EXPECT_EQ(fromEmpty.getBlock(), nullptr);
}

TEST(MutableString, AppendInPlaceBelowCapacityElseExactGrowth)
{
    td::MutableString m;
    m.reserve(8);
    // The block address is kept so the checks below can tell an in-place append from a
    // reallocation.
    const char* block = m.getString().getBlock();
    m.append("abcd", 4);
    m.append("efg", 0); // 0 means strlen
    // 4 + 3 = 7 stays below capacity 8, so both appends wrote into the reserved block.
    EXPECT_EQ(m.getString().getBlock(), block);
    EXPECT_EQ(m.header(), 0xF0000007u);
    EXPECT_STREQ(m.c_str(), "abcdefg");

    m.append("h", 1); // 8 is not below the capacity 8
    EXPECT_NE(m.getString().getBlock(), block);
    // Growth is exact with no spare room: length 8 plus the NUL gives 9.
    EXPECT_EQ(m.capacity(), 9u);
    EXPECT_EQ(m.header(), 0xF0000008u);
    EXPECT_STREQ(m.c_str(), "abcdefgh");

    // A null pointer with 0 and an empty text both measure 0 bytes and leave the length at 8.
    m.append(nullptr, 0);
    m.append("", 0);
    EXPECT_EQ(m.length(), 8u);

    m.append(m.c_str(), 3); // own bytes across a regrowth
    EXPECT_STREQ(m.c_str(), "abcdefghabc");
    // Reserving 64 makes the next appends fit, so the self-append below runs without reallocation.
    m.reserve(64);
    m.append(m.c_str() + 8, 3); // own bytes in place
    EXPECT_STREQ(m.c_str(), "abcdefghabcabc");
    m.append('!');
    EXPECT_STREQ(m.c_str(), "abcdefghabcabc!");
    // Length 15 shows in the low bits next to the 15 sharers: 0xF000000F.
    EXPECT_EQ(m.header(), 0xF000000Fu);

    // Clearing keeps the 64-byte block and its sharer bits; only the length drops to 0.
    m.clear();
    EXPECT_EQ(m.length(), 0u);
    EXPECT_EQ(m.capacity(), 64u);
    EXPECT_STREQ(m.c_str(), "");
    EXPECT_EQ(m.header(), 0xF0000000u);
}

TEST(MutableString, CopyMoveAssign)
{
    td::MutableString a("text");
    // A mutable copy allocates its own block, and its header again carries the 15 sharers.
    td::MutableString b(a);
    EXPECT_NE(b.getString().getBlock(), a.getString().getBlock());
    EXPECT_STREQ(b.c_str(), "text");
    EXPECT_EQ(b.header(), 0xF0000004u);

    // The moved-from string is left with no block, reading as the zero buffer.
    td::MutableString c(std::move(a));
    EXPECT_EQ(a.capacity(), 0u);
    EXPECT_EQ(a.c_str(), tq::__zeroBuffer);
    EXPECT_STREQ(c.c_str(), "text");

    c = "longer text than before";
    EXPECT_STREQ(c.c_str(), "longer text than before");
    // Offset 7 of "longer text than before" starts "text"; the source bytes lie in the block being
    // rewritten.
    c.assign(c.c_str() + 7, 4); // from its own text
    EXPECT_STREQ(c.c_str(), "text");
    c = b;
    EXPECT_STREQ(c.c_str(), "text");
    b = std::move(c);
    EXPECT_STREQ(b.c_str(), "text");
    // release drops the block, leaving capacity and length 0.
    b.release();
    EXPECT_EQ(b.capacity(), 0u);
    EXPECT_EQ(b.length(), 0u);
}

TEST(MutableString, GetLineSplitsAtLfCrLfAndLoneCr)
{
    struct Case
    {
        const char* text;
        bool addNewLine;
        std::vector<std::string> lines;
        std::vector<std::uint32_t> positions;
    };
    // Positions are read after each call: in "a\r\n\r\nb\r\n" each CRLF is consumed as one break
    // (3, 5, 8) and the final break adds no empty line. A lone CR also ends a line. With
    // addNewLine every line, including the last one without a break, gets "\n". The empty text
    // yields no line.
    const Case cases[] = {
        {"a\n\nb", false, {"a", "", "b"}, {2, 3, 4}},
        {"a\r\n\r\nb\r\n", false, {"a", "", "b"}, {3, 5, 8}},
        {"a\rb", false, {"a", "b"}, {2, 3}},
        {"\r", false, {""}, {1}},
        {"a\n\nb", true, {"a\n", "\n", "b\n"}, {2, 3, 4}},
        {"", false, {}, {}},
    };
    for (const Case& c : cases)
    {
        td::String text(c.text);
        td::MutableString line;
        std::uint32_t pos = 0;
        std::vector<std::string> lines;
        std::vector<std::uint32_t> positions;
        while (line.getLine(text, pos, c.addNewLine))
        {
            lines.emplace_back(line.c_str());
            positions.push_back(pos);
        }
        EXPECT_EQ(lines, c.lines) << c.text;
        EXPECT_EQ(positions, c.positions) << c.text;
        // Once the last line is read, pos has reached the end of the text.
        EXPECT_EQ(pos, text.length());
    }

    td::String text("one\ntwo");
    td::MutableString line("keep");
    std::uint32_t pos = 99;
    // A start position beyond the text returns false.
    EXPECT_FALSE(line.getLine(text, pos, false));
    EXPECT_STREQ(line.c_str(), "keep"); // unchanged on false
    // Position 4 is just past "one\n", so the next line is "two".
    pos = 4;
    EXPECT_TRUE(line.getLine(text, pos, false));
    EXPECT_STREQ(line.c_str(), "two");

    // The buffer's own text as the source.
    td::MutableString self("x\ny");
    pos = 0;
    // The source is the buffer's own block, yet the line "x\n" is read correctly and pos moves to
    // 2.
    EXPECT_TRUE(self.getLine(self.getString(), pos, true));
    EXPECT_STREQ(self.c_str(), "x\n");
    EXPECT_EQ(pos, 2u);
}

TEST(MutableString, AppendFormat)
{
    td::MutableString m;
    m.appendFormat("%s=%d", "x", 5);
    m.appendFormat("%s", ""); // empty output appends nothing
    m.appendFormat(",%.1f", 0.25);
    // 0.25 under %.1f prints as 0.2, printf's rounding of that exact tie.
    EXPECT_STREQ(m.c_str(), "x=5,0.2");

    // 1023 bytes fit the local buffer; 3000 and 65535 take the measured second pass.
    for (const std::size_t n : {std::size_t(1023), std::size_t(1024), std::size_t(3000), std::size_t(65535)})
    {
        // The leading "<" checks that the formatted text lands after the existing text.
        td::MutableString big("<");
        const std::string body(n, 'a');
        big.appendFormat("%s", body.c_str());
        EXPECT_EQ(big.length(), n + 1) << n;
        EXPECT_EQ(std::string(big.c_str()), "<" + body) << n;
    }
    // Output above 65535 bytes is refused whole.
    td::MutableString refused("keep");
    const std::string tooLong(65536, 'b');
    refused.appendFormat("%s", tooLong.c_str());
    EXPECT_STREQ(refused.c_str(), "keep");

    // An argument may be the string's own text, also on the long path where the block grows.
    td::MutableString self;
    self.append(std::string(2000, 'c').c_str());
    // The %s argument points into the block, and the 4003-byte result needs a larger one.
    self.appendFormat("|%s|%d", self.c_str(), 7);
    EXPECT_EQ(std::string(self.c_str()), std::string(2000, 'c') + "|" + std::string(2000, 'c') + "|7");
}

/*
 * Checks cnt::StringBuilder over td::String with fixed-size chunks. put copies text into the
 * current chunk and spills the rest into new ones, so capacity grows in whole chunks. reset keeps
 * the chunks for reuse, and toString joins the pieces into one td::String whose header is just the
 * length.
 */
#include "foundation/StringBuilder.h"
#include "foundation/String.h"

#include <gtest/gtest.h>

#include <string>

template class cnt::StringBuilder<td::String, 1024>;

namespace
{
// Builds letters from position and seed, so a byte placed at the wrong offset across a chunk
// boundary changes the comparison.
std::string pattern(std::size_t n, std::size_t seed)
{
    std::string s(n, ' ');
    for (std::size_t i = 0; i < n; ++i)
        s[i] = char('a' + (i * 7 + seed) % 26);
    return s;
}
}

TEST(StringBuilder, PutAcrossChunkBoundaries)
{
    // Lengths: filling the rest exactly, spilling a remainder, several whole chunks with a
    // remainder of 0, and whole chunks plus a remainder.
    for (const std::vector<std::size_t>& lengths : std::vector<std::vector<std::size_t>>{
             {1024}, {1000, 24, 1}, {1000, 100}, {10, 2048 - 10 + 3072}, {1, 3 * 1024 - 1}, {5000, 7, 1024 * 4}})
    {
        // Example: {10, 5110} totals 5120, exactly five chunks, so capacity is 5120.
        cnt::StringBuilder<td::String, 1024> b;
        std::string expected;
        for (std::size_t n : lengths)
        {
            const std::string piece = pattern(n, expected.size());
            b.put(piece.data(), std::uint32_t(n));
            expected += piece;
        }
        EXPECT_EQ(b.length(), expected.size());
        EXPECT_EQ(b.capacity() % 1024, 0u);
        EXPECT_GE(b.capacity(), expected.size());
        // Capacity stays below total + 1024, with one more allowed when the total is a whole
        // number of chunks: 1024 bytes may leave a capacity of 2048.
        EXPECT_LT(b.capacity(), expected.size() + 1024 + (expected.size() % 1024 == 0 ? 1 : 0));
        const td::String s = b.toString();
        EXPECT_EQ(std::string(s.c_str(), s.length()), expected);
        // The joined string owns a fresh block: the header holds only the length, with no sharer
        // bits.
        EXPECT_EQ(s.header(), std::uint32_t(expected.size()));
    }
}

TEST(StringBuilder, ResetReusesChunks)
{
    cnt::StringBuilder<td::String, 1024> b;
    // A new builder already holds one chunk, and its empty content converts to the null string.
    EXPECT_EQ(b.capacity(), 1024u);
    EXPECT_EQ(b.toString().getBlock(), nullptr);

    const std::string first = pattern(3000, 1);
    b.put(first.data(), std::uint32_t(first.size()));
    // 3000 bytes fill three chunks of 1024: 3072.
    EXPECT_EQ(b.capacity(), 3072u);

    b.reset();
    EXPECT_TRUE(b.isEmpty());
    const std::string second = pattern(2500, 2);
    b.put(second.c_str());
    b.put('!');
    // The 2501 bytes fit in the three chunks kept by reset.
    EXPECT_EQ(b.capacity(), 3072u); // no new chunk
    td::String s("previous");
    // toString(s) replaces the previous text of s.
    b.toString(s);
    EXPECT_EQ(std::string(s.c_str()), second + "!");

    b.put(first.data(), std::uint32_t(first.size()));
    // 2501 + 3000 = 5501 bytes need six chunks: 6144.
    EXPECT_EQ(b.capacity(), 6144u); // chunks appended after the reused ones
    EXPECT_EQ(std::string(b.toString().c_str()), second + "!" + first);
}

TEST(StringBuilder, LargeChunks)
{
    cnt::StringBuilder<td::String, 65536> b;
    const std::string piece = pattern(70000, 3);
    b.put(piece.data(), std::uint32_t(piece.size()));
    b.put(piece.data(), std::uint32_t(piece.size()));
    // 140000 bytes need three chunks of 65536.
    EXPECT_EQ(b.capacity(), 3u * 65536u);
    EXPECT_EQ(std::string(b.toString().c_str()), piece + piece);
}

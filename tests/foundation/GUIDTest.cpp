/*
 * Checks that tq::getGUID writes exactly 16 random bytes with the version-4 and RFC 4122 variant
 * bits set, and that it ignores a null pointer.
 */
#include "foundation/GUID.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

TEST(GUIDTest, RandomVersion4WithTheRFC4122Variant)
{
    std::set<std::string> seen;
    for (int i = 0; i < 64; ++i)
    {
        char g[18];
        // The 0x5A filler shows which bytes the call wrote.
        std::memset(g, 0x5A, sizeof(g));
        tq::getGUID(g);
        // The high nibble of byte 6 must be 4, and the top two bits of byte 8 must be 10.
        EXPECT_EQ(static_cast<unsigned char>(g[6]) & 0xF0, 0x40);
        EXPECT_EQ(static_cast<unsigned char>(g[8]) & 0xC0, 0x80);
        EXPECT_EQ(g[16], 0x5A); // exactly 16 bytes are written
        EXPECT_EQ(g[17], 0x5A);
        seen.insert(std::string(g, 16));
    }
    // 64 calls must give 64 different values.
    EXPECT_EQ(seen.size(), 64u);
    tq::getGUID(nullptr); // nothing to write into: nothing happens
}

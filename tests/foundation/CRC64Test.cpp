/*
 * Checks tq::calcHash over a given length or up to the NUL, and a tq::CRC64 whose register is
 * narrower than 64 bits.
 */
#include "foundation/CRC64.h"

#include <gtest/gtest.h>

TEST(CRC64, CalcHash)
{
    EXPECT_EQ(tq::calcHash("abc", 3), 0x6C0A8B689CFCCC5Cull);
    // -1 reads up to the NUL, and a shorter length hashes only that prefix. Empty, zero-length and
    // null input all give 0.
    EXPECT_EQ(tq::calcHash("abc", -1), 0x6C0A8B689CFCCC5Cull);
    EXPECT_EQ(tq::calcHash("abcdef", 3), 0x6C0A8B689CFCCC5Cull);
    EXPECT_EQ(tq::calcHash("", -1), 0u);
    EXPECT_EQ(tq::calcHash("abc", 0), 0u);
    EXPECT_EQ(tq::calcHash(nullptr, 5), 0u);
    EXPECT_NE(tq::calcHash("abd", 3), tq::calcHash("abc", 3));
}

TEST(CRC64, NarrowRegisterIsMaskedToItsWidth)
{
    // CRC-8 with polynomial 0x07, start 0, no reflection, no final XOR: check value 0xF4.
    tq::CRC64 crc(0x07, 8, 0);
    for (const char* p = "123456789"; *p; ++p)
        crc.updateForward(static_cast<std::uint8_t>(*p));
    EXPECT_EQ(crc.getValue(), 0xF4u);
    EXPECT_EQ(crc.getWidth(), 8u);
}

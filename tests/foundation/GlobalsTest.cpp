#include "foundation/Globals.h"

#include <gtest/gtest.h>

TEST(Globals, EmptyTexts)
{
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(tq::__zeroBuffer[i], 0);
    EXPECT_EQ(tq::__emptyString.getBlock(), nullptr);
    EXPECT_EQ(tq::__emptyString.c_str(), tq::__zeroBuffer);
    EXPECT_EQ(tq::__globalMutableString.length(), 0u);
    EXPECT_STREQ(tq::__globalMutableString.c_str(), "");
}

#include "foundation/String.h"

#include <gtest/gtest.h>

template class td::StringBase<char, td::EncodingUTF8, 4, false>;
template class td::StringBase<char, td::EncodingUTF8, 4, true>;

TEST(String, IsOnePointer)
{
    EXPECT_EQ(sizeof(td::String), 8u);
    td::String s;
    EXPECT_STREQ(s.c_str(), "");
    td::String a("abc"), b = a;
    EXPECT_EQ(a.header(), 0x10000003u);
    b.appendString("de", 2);
    b.format("%s-%d", a.c_str(), 5);
    EXPECT_EQ(b, "abc-5");
    EXPECT_TRUE(a < b);
    char blk[16];
    td::PooledString* p = td::PooledString::placeName(blk, "abc", 3);
    EXPECT_TRUE(*p == a);
    td::String c(*p);
    c = *p;
    EXPECT_EQ(c, a);
    static_assert(std::is_trivially_copyable_v<td::PooledString>);
}

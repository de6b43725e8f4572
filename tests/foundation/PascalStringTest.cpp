/*
 * Checks td::PascalString, whose object begins with a pointer to a heap buffer. With parameter 1
 * the buffer starts with a length byte (the length modulo 256) before the text and NUL; with 0 it
 * holds only the text. Empty and null texts store no buffer, copies and assignments allocate their
 * own, and a text above 0xFFFF bytes fails an assertion.
 */
#include "foundation/PascalString.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

template class td::PascalString<0>;
template class td::PascalString<1>;

namespace
{
// Reads the object's leading pointer through memcpy, so the raw buffer can be inspected without
// casting the object's type.
const char* rawBuffer(const void* object)
{
    const char* p;
    std::memcpy(&p, object, sizeof p);
    return p;
}
}

TEST(PascalString, LengthByteKeepsLengthModulo256)
{
    const std::string text(300, 'w');
    td::PascalString<1> p(text.c_str());
    // 300 mod 256 = 44; length() still reports 300, so the byte alone does not limit the text.
    EXPECT_EQ(p.lengthByte(), 44);
    EXPECT_EQ(static_cast<unsigned char>(rawBuffer(&p)[0]), 44);
    EXPECT_EQ(p.length(), 300u);
    EXPECT_EQ(std::string(p.c_str()), text);
    EXPECT_EQ(p.c_str(), rawBuffer(&p) + 1);

    td::PascalString<1> shortText("en-US");
    EXPECT_EQ(shortText.lengthByte(), 5);
    // Seven bytes: the length byte 5, the five characters and the NUL.
    EXPECT_EQ(std::memcmp(rawBuffer(&shortText), "\x05" "en-US", 7), 0);

    td::PascalString<0> plain("dd");
    EXPECT_EQ(plain.c_str(), rawBuffer(&plain));
    EXPECT_STREQ(plain.c_str(), "dd");
}

TEST(PascalString, EmptyIsNullAndCopiesAreDeep)
{
    td::PascalString<1> empty(""), none(nullptr);
    EXPECT_EQ(rawBuffer(&empty), nullptr);
    EXPECT_EQ(rawBuffer(&none), nullptr);
    EXPECT_STREQ(empty.c_str(), "");
    EXPECT_EQ(empty.lengthByte(), 0);

    const std::string text(300, 'm');
    td::PascalString<1> a(text.c_str());
    td::PascalString<1> b(a);
    EXPECT_NE(rawBuffer(&b), rawBuffer(&a));
    EXPECT_EQ(b.lengthByte(), 44);
    EXPECT_EQ(b.length(), 300u);
    td::PascalString<1> c("x");
    c = a;
    EXPECT_TRUE(c == a);
    c = empty;
    EXPECT_EQ(rawBuffer(&c), nullptr);

    td::PascalString<0> d("January"), e;
    e = d;
    EXPECT_NE(rawBuffer(&e), rawBuffer(&d));
    EXPECT_TRUE(e == "January");
    e = td::PascalString<0>();
    EXPECT_EQ(rawBuffer(&e), nullptr);
    // The source starts 3 bytes into d's own buffer, so "uary" has to be read before that buffer
    // goes.
    d = d.c_str() + 3; // from its own buffer
    EXPECT_STREQ(d.c_str(), "uary");
    d = d;
    EXPECT_STREQ(d.c_str(), "uary");
}

TEST(PascalString, LongestTextAndBeyond)
{
    const std::string longest(0xFFFF, 'a');
    td::PascalString<1> p(longest.c_str());
    EXPECT_EQ(p.length(), 0xFFFFu);
    EXPECT_EQ(p.lengthByte(), 0xFF);

    const std::string tooLong(0x10000, 'a');
    // 0x10000 is one past the longest allowed text, so construction dies on the size assertion.
    EXPECT_DEATH(td::PascalString<0> q(tooLong.c_str()), "size <= 0x0000FFFF");
}

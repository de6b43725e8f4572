#include "foundation/containers/Stack.h"
#include "foundation/String.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace
{

// A text owned by one heap block; each block is registered while alive, so a block released
// twice or never is seen (besides the address sanitizer's own check).
struct Text
{
    static inline std::multiset<const char*> alive;
    static inline int copies = 0;

    char* p = nullptr;

    Text() = default;
    explicit Text(const char* s) { assign(s); }
    Text(const Text& o) { assign(o.p); ++copies; }
    Text& operator=(const Text& o)
    {
        if (this != &o)
        {
            release();
            assign(o.p);
            ++copies;
        }
        return *this;
    }
    Text& operator=(Text&& o) noexcept
    {
        if (this != &o)
        {
            release();
            p = o.p;
            o.p = nullptr;
        }
        return *this;
    }
    ~Text() { release(); }

    void assign(const char* s)
    {
        if (!s)
            return;
        p = new char[std::strlen(s) + 1];
        std::strcpy(p, s);
        alive.insert(p);
    }
    void release()
    {
        if (!p)
            return;
        auto it = alive.find(p);
        ASSERT_NE(it, alive.end()) << "released twice";
        alive.erase(it);
        delete[] p;
        p = nullptr;
    }
};

TEST(Stack, LayoutIsArrayCapacityTop)
{
    static_assert(sizeof(cnt::Stack<int>) == 16);
    cnt::Stack<int> s;
    EXPECT_TRUE(s.isEmpty());
    EXPECT_EQ(s.size(), 0);
    EXPECT_EQ(s.capacity(), 0);
}

TEST(Stack, SeventeenTextsSurviveGrowthAndAreReleasedOnce)
{
    Text::alive.clear();
    Text::copies = 0;
    {
        cnt::Stack<Text, 16> s;
        char name[8];
        for (int i = 0; i < 17; ++i)
        {
            std::snprintf(name, sizeof name, "t%d", i);
            s.push() = Text(name);
            EXPECT_EQ(s.capacity(), i < 16 ? 16 : 32);
        }
        EXPECT_EQ(Text::alive.size(), 17u);
        EXPECT_EQ(Text::copies, 0); // growth moved the texts over
        for (int i = 16; i >= 0; --i)
        {
            std::snprintf(name, sizeof name, "t%d", i);
            EXPECT_STREQ(s.top().p, name);
            s.pop();
        }
        EXPECT_TRUE(s.isEmpty());
    }
    EXPECT_TRUE(Text::alive.empty());
}

TEST(Stack, SeventeenSharedStringsKeepTheirSharesAcrossGrowth)
{
    // Each text is also held outside the stack: the stack's copy is one extra sharer. Growth
    // must hand the share over (still one), and the stack's release must give it back once.
    std::vector<td::String> outside;
    for (int i = 0; i < 17; ++i)
        outside.push_back(td::String(std::string(20 + i, char('a' + i))));
    {
        cnt::Stack<td::String, 16> s;
        for (const td::String& t : outside)
        {
            s.push() = t;
            EXPECT_EQ(t.sharerCount(), 1u);
        }
        EXPECT_EQ(s.capacity(), 32);
        for (const td::String& t : outside)
            EXPECT_EQ(t.sharerCount(), 1u);
        for (int i = 16; i >= 0; --i)
        {
            EXPECT_EQ(s.top(), outside[i]);
            EXPECT_EQ(s.top().getBlock(), outside[i].getBlock());
            s.pop();
        }
    }
    for (const td::String& t : outside)
        EXPECT_EQ(t.sharerCount(), 0u);

    // Strings owned by the stack alone are freed when it goes (a leak or a second release
    // would be reported by the address sanitizer).
    cnt::Stack<td::String, 16> own;
    for (int i = 0; i < 17; ++i)
        own.push() = td::String(std::string(30, char('A' + i)));
    EXPECT_EQ(own.top(), td::String(std::string(30, 'Q')));
}

TEST(Stack, PushReturnsTheNewTopSlot)
{
    cnt::Stack<int, 4> s;
    s.push() = 1;
    s.push() = 2;
    EXPECT_EQ(s.top(), 2);
    s.pop();
    EXPECT_EQ(s.top(), 1);
    // A popped slot is handed out again as it was left.
    EXPECT_EQ(s.push(), 2);
    s.clear();
    EXPECT_TRUE(s.isEmpty());
    EXPECT_EQ(s.capacity(), 4);
}

TEST(Stack, CapacityStopsAtTheSixteenBitLimit)
{
    cnt::Stack<char, 4096> s;
    for (int i = 0; i < cnt::Stack<char, 4096>::MAX_SIZE; ++i)
        s.push() = 'x';
    EXPECT_EQ(s.size(), 32767);
    EXPECT_EQ(s.capacity(), 32767);
    EXPECT_TRUE(s.isFull());
}

} // namespace

/*
 * Tests cnt::SafeFullVector, a fixed-size array, using Tracked elements whose counters record
 * copies, moves and frees, and td::String elements whose sharer counts show copies and releases.
 * The tests cover the empty layout, default-initialised elements, deep copy and move, reserve, the
 * grow-only resize, the fill helpers, and share counting for strings.
 */
#include "foundation/containers/SafeFullVector.h"
#include "foundation/String.h"
#include "support/Tracked.h"

#include <gtest/gtest.h>

#include <complex>
#include <utility>

namespace
{

using testsupport::Tracked;

using Vec = cnt::SafeFullVector<Tracked>;

// Sizes the vector first, then move-assigns each temporary into its slot, so building it never
// copies an element.
Vec make(std::initializer_list<int> values)
{
    Vec v(values.size());
    size_t i = 0;
    for (int x : values)
        v[i++] = Tracked(x);
    return v;
}

std::vector<int> values(const Vec& v)
{
    std::vector<int> out;
    for (const Tracked& t : v)
        out.push_back(t.value());
    return out;
}

TEST(SafeFullVector, LayoutIsDataPointerThenSize)
{
    // Sixteen bytes hold one data pointer and one size.
    static_assert(sizeof(cnt::SafeFullVector<double>) == 16);
    cnt::SafeFullVector<double> v;
    EXPECT_TRUE(v.isEmpty());
    EXPECT_EQ(v.getData(), nullptr);
    cnt::SafeFullVector<double> zero(0);
    EXPECT_EQ(zero.getData(), nullptr);
}

TEST(SafeFullVector, SizedConstructorDefaultInitialisesClassElements)
{
    cnt::SafeFullVector<std::complex<double>> c(3);
    ASSERT_EQ(c.size(), 3u);
    for (const auto& x : c)
        EXPECT_EQ(x, std::complex<double>(0, 0));
    Vec t(2);
    // A default Tracked holds a null pointer, so the sized constructor did build each element.
    EXPECT_EQ(t[0].p, nullptr);
    EXPECT_EQ(t[1].p, nullptr);
}

TEST(SafeFullVector, CopyIsDeepAndMoveLeavesSourceEmpty)
{
    Tracked::reset();
    {
        Vec a = make({1, 2, 3});
        Vec b(a);
        ASSERT_NE(a.getData(), b.getData());
        EXPECT_EQ(values(b), (std::vector<int> {1, 2, 3}));
        *b[0].p = 10;
        EXPECT_EQ(a[0].value(), 1);

        Vec c(std::move(a));
        EXPECT_TRUE(a.isEmpty());
        EXPECT_EQ(a.getData(), nullptr);
        EXPECT_EQ(values(c), (std::vector<int> {1, 2, 3}));

        Vec d = make({7});
        d = std::move(c); // d's own element is released, c's array changes owner
        EXPECT_TRUE(c.isEmpty());
        EXPECT_EQ(values(d), (std::vector<int> {1, 2, 3}));

        Vec e;
        e = b; // reserve to the other's size, then element-wise assignment
        EXPECT_EQ(values(e), (std::vector<int> {10, 2, 3}));
        // Self-assignment must leave the contents as they were.
        e = e;
        EXPECT_EQ(values(e), (std::vector<int> {10, 2, 3}));
    }
    // make: 3 + 1 temporaries handed over by move; everything alive was released exactly once.
    EXPECT_EQ(Tracked::frees, 3 /*b*/ + 3 /*d*/ + 1 /*d's old*/ + 3 /*e*/);
}

TEST(SafeFullVector, ReserveKeepsOnSameSizeAndDiscardsOtherwise)
{
    Vec v = make({1, 2, 3});
    Tracked* data = v.getData();
    // Reserving the current size keeps both the array and its values; another size gives default
    // elements that read -1.
    v.reserve(3);
    EXPECT_EQ(v.getData(), data);
    EXPECT_EQ(values(v), (std::vector<int> {1, 2, 3}));

    v.reserve(2);
    EXPECT_EQ(v.size(), 2u);
    EXPECT_EQ(values(v), (std::vector<int> {-1, -1}));

    v.reserve(0);
    EXPECT_TRUE(v.isEmpty());
    EXPECT_EQ(v.getData(), nullptr);
}

TEST(SafeFullVector, ResizeGrowsByMovingAndNeverShrinks)
{
    Vec v = make({1, 2, 3});
    // A smaller size than the current one changes nothing.
    v.resize(2);
    EXPECT_EQ(values(v), (std::vector<int> {1, 2, 3}));

    Tracked::reset();
    v.resize(5);
    EXPECT_EQ(Tracked::copies, 0);
    // Growing from 3 to 5 moves the 3 old elements over; nothing is freed because the moved-from
    // originals hold null.
    EXPECT_EQ(Tracked::moves, 3);
    EXPECT_EQ(Tracked::frees, 0); // the moved-from originals were destroyed empty
    EXPECT_EQ(values(v), (std::vector<int> {1, 2, 3, -1, -1}));

    cnt::SafeFullVector<unsigned> u;
    u.resize(4);
    EXPECT_EQ(u.size(), 4u);
}

TEST(SafeFullVector, ZerosSetAllTakeDataFromAndClean)
{
    cnt::SafeFullVector<double> d(4);
    d.setAll(2.5);
    for (double x : d)
        EXPECT_EQ(x, 2.5);
    d.zeros();
    for (double x : d)
        EXPECT_EQ(x, 0.0);

    Vec a = make({1, 2});
    // For class elements zeros resets each one to a default Tracked, which reads -1.
    a.zeros();
    EXPECT_EQ(values(a), (std::vector<int> {-1, -1}));
    a.setAll(Tracked(9));
    EXPECT_EQ(values(a), (std::vector<int> {9, 9}));

    Vec b = make({4, 5});
    a.takeDataFrom(b);
    EXPECT_EQ(values(a), (std::vector<int> {4, 5}));
    // takeDataFrom copies the elements, so a's pointers differ from b's.
    EXPECT_NE(a[0].p, b[0].p);

    a.clean();
    EXPECT_TRUE(a.isEmpty());
    EXPECT_EQ(a.getData(), nullptr);
}

TEST(SafeFullVector, OfStringsSharesAndReleasesEachTextOnce)
{
    const td::String text("a text long enough to live on the heap");
    {
        cnt::SafeFullVector<td::String> v(3);
        for (const td::String& s : v)
            EXPECT_TRUE(s.isEmpty());
        v.setAll(text);
        // The text's own object is not counted, so three copies in v give three sharers.
        EXPECT_EQ(text.sharerCount(), 3u);

        v.resize(5); // moved: no share gained or lost
        EXPECT_EQ(text.sharerCount(), 3u);
        EXPECT_TRUE(v[4].isEmpty());

        cnt::SafeFullVector<td::String> copy(v);
        // The copy adds three more sharers; moving the copy hands them over without any change.
        EXPECT_EQ(text.sharerCount(), 6u);
        cnt::SafeFullVector<td::String> moved(std::move(copy));
        EXPECT_EQ(text.sharerCount(), 6u);

        v.zeros();
        // Zeroing v releases its three shares, while moved still holds three.
        EXPECT_EQ(text.sharerCount(), 3u);
        for (const td::String& s : v)
            EXPECT_TRUE(s.isEmpty());
        EXPECT_EQ(moved[2], text);
    }
    EXPECT_EQ(text.sharerCount(), 0u);
}

} // namespace

#include "foundation/containers/HashList.h"
#include "foundation/containers/StringMemoryManager.h"
#include "foundation/String.h"
#include "foundation/StringHash.h"
#include "support/NumberedName.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{

using Entry = cnt::HashEntry<td::PooledString>;
using Names = cnt::HashList<cnt::HashBucket<Entry>, td::PooledString, 1023>;
using Pool = mem::StringMemoryManager<td::PooledString>;

uint32_t nameHash(const char* s) { return td::stringHash(s); }

TEST(HashList, EntryLayout)
{
    static_assert(sizeof(Entry) == 24);
    static_assert(offsetof(Entry, hash) == 4);
    static_assert(offsetof(Entry, str) == 8);
    static_assert(offsetof(Entry, next) == 16);
    static_assert(Names::BUCKETS == 1024);
    EXPECT_EQ(nameHash("item"), 3497165u);
}

TEST(HashList, InternsEachNameOnce)
{
    Pool pool;
    Names names;
    const uint32_t h = nameHash("item");
    Entry* a = names.add(h, 4, "item", pool);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->useCount, 1u);
    EXPECT_EQ(a->hash, h);
    EXPECT_EQ(a->str->length(), 4u);
    EXPECT_STREQ(a->str->c_str(), "item");

    char buffer[] = "items";
    Entry* b = names.add(h, 4, buffer, pool); // same bytes from another place
    EXPECT_EQ(b, a);
    EXPECT_EQ(a->useCount, 2u);
    EXPECT_EQ(names.size(), 1u);
    EXPECT_EQ(names.find(h, 4, "item"), a);
    EXPECT_EQ(names.find(h, 3, "ite"), nullptr);
    EXPECT_EQ(names.find(nameHash("other"), 5, "other"), nullptr);

    // The pooled copy is the name block layout: self pointer, header, bytes, NUL.
    const char* block = reinterpret_cast<const char*>(a->str);
    EXPECT_EQ(a->str->getBlock(), block + 8);
}

TEST(HashList, SharedBucketAndSharedHashKeepNamesApart)
{
    Pool pool;
    Names names;
    Entry* x = names.add(5, 1, "x", pool);
    Entry* y = names.add(5 + 1024, 1, "y", pool); // same bucket, other hash
    Entry* z = names.add(5, 2, "zz", pool);       // same hash, other length
    Entry* w = names.add(5, 2, "ww", pool);       // same hash and length, other bytes
    EXPECT_EQ(names.size(), 4u);
    EXPECT_NE(x, y);
    EXPECT_NE(z, w);
    // Newest first in the chain.
    EXPECT_EQ(names.getBucket(5).first, w);
    EXPECT_EQ(names.add(5, 2, "zz", pool), z);
    EXPECT_EQ(z->useCount, 2u);
    EXPECT_EQ(names.find(5 + 1024, 1, "y"), y);
    EXPECT_EQ(names.find(5, 1, "y"), nullptr);
}

TEST(HashList, ManyNamesSpanEntryBlocksAndClearForgetsThem)
{
    Pool pool;
    Names names;
    std::vector<Entry*> entries;
    for (int i = 0; i < 300; ++i)
    {
        const std::string name = testsupport::numbered("n", i);
        entries.push_back(names.add(nameHash(name.c_str()), int(name.size()), name.c_str(), pool));
    }
    EXPECT_EQ(names.size(), 300u);
    for (int i = 0; i < 300; ++i)
    {
        const std::string name = testsupport::numbered("n", i);
        EXPECT_EQ(names.find(nameHash(name.c_str()), int(name.size()), name.c_str()), entries[i]);
    }
    names.clear();
    EXPECT_EQ(names.size(), 0u);
    EXPECT_EQ(names.find(nameHash("n1"), 2, "n1"), nullptr);
    Entry* again = names.add(nameHash("n1"), 2, "n1", pool);
    EXPECT_EQ(again->useCount, 1u);
}

} // namespace

// Runs of every length up to five words, each in a block of exactly its size (so that a read
// past either end is caught), compared equal and with each byte changed in turn.
TEST(HashList, SameBytesReadsOnlyTheRun)
{
    for (std::size_t n = 0; n <= 40; ++n)
    {
        std::unique_ptr<char[]> a(new char[n]);
        std::unique_ptr<char[]> b(new char[n]);
        for (std::size_t i = 0; i < n; ++i)
            a[i] = b[i] = char('a' + i % 26);
        EXPECT_TRUE(Names::sameBytes(a.get(), b.get(), n)) << n;
        for (std::size_t i = 0; i < n; ++i)
        {
            b[i] ^= 1;
            EXPECT_FALSE(Names::sameBytes(a.get(), b.get(), n)) << n << " at " << i;
            b[i] ^= 1;
        }
    }
}

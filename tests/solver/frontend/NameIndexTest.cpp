#include "solver/frontend/NameIndex.h"

#include "foundation/StringHash.h"
#include "foundation/containers/StringMemoryManager.h"
#include "support/NumberedName.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
using sc::NameIndex;
using sc::Token;

// Pooled names for the index to refer to, kept for the test's length.
class Names
{
public:
    const td::PooledString* make(const std::string& text)
    {
        return _memory.allocName(text.data(), static_cast<std::uint32_t>(text.size()));
    }

private:
    mem::StringMemoryManager<td::PooledString, 65536> _memory;
};

const NameIndex::Entry* find(const NameIndex& index, const std::string& name)
{
    return index.find(name.data(), static_cast<std::uint32_t>(name.size()),
                      td::stringHash(name.data(), name.size()));
}

TEST(NameIndexTest, FindsEveryNameThroughGrowthAndNoOther)
{
    // Names declared one after the other, as a large model does: indexed once after all of
    // them (the loader's way), before any (every add links and the buckets grow many times), or
    // part way; the entries span many blocks.
    const std::uint32_t n = 100000;
    for (const std::uint32_t indexAt : {n, 0u, n / 3})
    {
        SCOPED_TRACE(indexAt);
        Names names;
        NameIndex index;
        EXPECT_EQ(find(index, "x"), nullptr);
        std::vector<const td::PooledString*> keys;
        for (std::uint32_t i = 0; i < n; ++i)
        {
            if (i == indexAt)
                index.index();
            keys.push_back(names.make(testsupport::numbered("v", i)));
            index.add(keys.back(), i, Token::Var, 0);
        }
        index.index();
        ASSERT_EQ(index.size(), n);
        for (std::uint32_t i = 0; i < n; ++i)
        {
            EXPECT_EQ(index[i].key, keys[i]) << i;
            const NameIndex::Entry* hit = find(index, testsupport::numbered("v", i));
            ASSERT_NE(hit, nullptr) << i;
            EXPECT_EQ(hit->id, i);
            EXPECT_EQ(hit->key, keys[i]);
            EXPECT_EQ(hit->kind, Token::Var);
        }
        for (const char* absent : {"v", "v100000", "V1", "v01", "v1 ", "w1"})
            EXPECT_EQ(find(index, absent), nullptr) << absent;
    }
}

TEST(NameIndexTest, EqualHashesCaseAndPrefixesStayApart)
{
    // "ab" and "`B" hash alike (rotl(a, 5) ^ b == rotl(`, 5) ^ B).
    ASSERT_EQ(td::stringHash("ab"), td::stringHash("`B"));
    Names names;
    NameIndex index;
    const char* texts[] = {"ab", "`B", "AB", "Ab", "a", "abc"};
    for (std::uint32_t i = 0; i < 6; ++i)
        index.add(names.make(texts[i]), i, Token::Param, 1);
    index.index();
    for (std::uint32_t i = 0; i < 6; ++i)
    {
        const NameIndex::Entry* hit = find(index, texts[i]);
        ASSERT_NE(hit, nullptr) << texts[i];
        EXPECT_EQ(hit->id, i) << texts[i];
    }
    EXPECT_EQ(find(index, "aB"), nullptr);
    EXPECT_EQ(find(index, "abcd"), nullptr);
}

TEST(NameIndexTest, TheLowestRankAnswersWhateverTheOrderOfAdding)
{
    Names names;
    NameIndex index;
    // "p" as a statistic, then a parameter, then a variable: the variable answers.
    index.add(names.make("p"), 7, Token::Stat, 3);
    index.add(names.make("p"), 4, Token::Param, 1);
    index.add(names.make("q"), 2, Token::Distrib, 2);
    index.add(names.make("p"), 9, Token::Var, 0);
    index.index();
    const NameIndex::Entry* p = find(index, "p");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->kind, Token::Var);
    EXPECT_EQ(p->id, 9u);
    const NameIndex::Entry* q = find(index, "q");
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->kind, Token::Distrib);

    index.clear();
    EXPECT_EQ(index.size(), 0u);
    EXPECT_EQ(find(index, "p"), nullptr);
}
} // namespace

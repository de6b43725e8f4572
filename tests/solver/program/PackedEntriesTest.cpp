#include "solver/program/PackedEntries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

namespace
{
using RowRun = sl::PackedEntries::RowRun;
using Word = sl::PackedEntries::Word;

// Entries as the matrix keeps them: places, columns and row runs.
struct Entries
{
    std::vector<std::uint32_t> places;
    std::vector<std::int32_t> cols;
    std::vector<RowRun> runs;
    std::uint32_t nPlaces = 0;

    void add(std::int32_t row, std::uint32_t place, std::int32_t col)
    {
        if (runs.empty() || runs.back().row != row)
            runs.push_back(RowRun{std::uint32_t(places.size()), row});
        places.push_back(place);
        cols.push_back(col);
        if (place >= nPlaces)
            nPlaces = place + 1;
    }
    std::vector<Word> words() const
    {
        std::vector<Word> out;
        for (std::size_t i = 0; i < places.size(); ++i)
            out.push_back(Word{places[i], cols[i]});
        return out;
    }
    // A place never used yet, as the matrix gives one to a new evaluator.
    std::uint32_t fresh() const { return nPlaces; }
};

// A deterministic sequence for the irregular entries.
struct Sequence
{
    std::uint64_t state;
    std::uint32_t next(std::uint32_t below)
    {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return std::uint32_t(state >> 33) % below;
    }
};

void expectRoundTrip(const Entries& e, const std::string& what)
{
    SCOPED_TRACE(what);
    sl::PackedEntries packed;
    const std::vector<Word> words = e.words();
    packed.pack(words.data(), words.size(), e.runs.data(), e.runs.size());
    EXPECT_EQ(packed.size(), e.places.size());
    std::vector<Word> out(words.size(), Word{0xDEADu, -7});
    std::vector<RowRun> runs(3, RowRun{9, 9});
    packed.unpack(out.data(), runs);
    for (std::size_t i = 0; i < out.size(); ++i)
    {
        EXPECT_EQ(out[i].place, e.places[i]) << i;
        EXPECT_EQ(out[i].col, e.cols[i]) << i;
    }
    ASSERT_EQ(runs.size(), e.runs.size());
    for (std::size_t r = 0; r < runs.size(); ++r)
    {
        EXPECT_EQ(runs[r].first, e.runs[r].first) << r;
        EXPECT_EQ(runs[r].row, e.runs[r].row) << r;
    }
    std::vector<std::uint32_t> seen;
    packed.forEachPlace([&](std::size_t i, std::uint32_t place) {
        EXPECT_EQ(i, seen.size());
        seen.push_back(place);
    });
    EXPECT_EQ(seen, e.places);
}

TEST(PackedEntriesTest, RowsOfOneShapeTakeAByteAnEntry)
{
    // A network's rows: an own diagonal program, a shared "-1" to both neighbours; a step's
    // rows: the same shared programs at columns a block apart.
    Entries network;
    const std::int32_t n = 5000;
    for (std::int32_t i = 0; i < n; ++i)
    {
        network.add(i, network.fresh(), i);
        if (i > 0)
            network.add(i, 0, i - 1);
        if (i + 1 < n)
            network.add(i, i == 0 ? network.fresh() : 1, i + 1);
    }
    expectRoundTrip(network, "network");
    sl::PackedEntries packed;
    const std::vector<Word> networkWords = network.words();
    packed.pack(networkWords.data(), networkWords.size(), network.runs.data(), network.runs.size());
    EXPECT_LE(packed.bytes(), network.places.size() + 2 * network.runs.size() + 16);

    Entries steps;
    for (std::int32_t i = 0; i < n; ++i)
        for (std::int32_t stage = 0; stage < 3; ++stage)
            steps.add(i, std::uint32_t(stage), i + stage * n);
    expectRoundTrip(steps, "stages");
    const std::vector<Word> stepWords = steps.words();
    packed.pack(stepWords.data(), stepWords.size(), steps.runs.data(), steps.runs.size());
    EXPECT_LE(packed.bytes(), steps.places.size() + 2 * steps.runs.size() + 16);
    packed.clear();
    EXPECT_TRUE(packed.isEmpty());
}

TEST(PackedEntriesTest, IrregularEntriesComeBackAsTheyWere)
{
    // Every code: new places, predicted ones, places a few and many back, places past the next
    // new one; columns near and far from their prediction, conditional rows (-1), the extremes;
    // rows that come back, runs of one and of many entries.
    Sequence seq{42};
    Entries e;
    std::int32_t row = 0;
    for (int run = 0; run < 3000; ++run)
    {
        const std::uint32_t length = 1 + seq.next(run % 50 == 0 ? 40 : 6);
        const std::uint32_t pick = seq.next(20);
        row = pick < 2 ? std::int32_t(seq.next(100)) : pick == 2 ? INT_MIN + 3 : row + 1;
        for (std::uint32_t k = 0; k < length; ++k)
        {
            std::uint32_t place = 0;
            switch (seq.next(6))
            {
                case 0: place = e.fresh(); break;
                case 1: place = e.nPlaces > 0 ? e.nPlaces - 1 - seq.next(std::min<std::uint32_t>(e.nPlaces, 13)) : 0; break;
                case 2: place = e.nPlaces > 0 ? seq.next(e.nPlaces) : 0; break;
                case 3: place = e.fresh() + 1 + seq.next(1000); break;
                default: place = e.nPlaces > 0 ? std::uint32_t(k) % e.nPlaces : 0; break;
            }
            // A column this far from the row, within the ints.
            auto near = [&](std::int64_t d) {
                return std::int32_t(std::clamp<std::int64_t>(std::int64_t(row) + d, INT_MIN, INT_MAX));
            };
            std::int32_t col = 0;
            switch (seq.next(7))
            {
                case 0: col = -1; break;
                case 1: col = INT_MAX; break;
                case 2: col = INT_MIN; break;
                case 3: col = near(std::int64_t(seq.next(40)) - 20); break;
                case 4: col = std::int32_t(seq.next(2000000000)); break;
                default: col = near(k); break;
            }
            e.add(row, place, col);
        }
    }
    e.add(INT_MAX, e.fresh(), INT_MIN);
    expectRoundTrip(e, "irregular");

    Entries one;
    one.add(-5, 0, -1);
    expectRoundTrip(one, "a single conditional row");
    Entries none;
    expectRoundTrip(none, "no entry");
}
}  // namespace

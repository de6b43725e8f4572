#pragma once
// The entries of a Jacobian packed into bytes while nothing reads them one by one.
//
// Once the sparse solver holds a fill map, a fill evaluates the entries' programs into the map's
// places and reads no entry: the two words an entry keeps (the place of its evaluator in the
// matrix's table and its column) can be packed, and unpacked when something reads entries again.
// Rows of one shape repeat: each entry is predicted from the entry at its place in the run of the
// row before (the same evaluator; its column moved by the rows between), and most entries take
// one byte. The row runs are packed beside them: each its length and its row's difference from
// the row after the run before, two bytes for rows that follow one another.
//
// One byte per entry: its high four bits say where the evaluator's place comes from (0: a new
// place, the next one; 1: the predicted one; 2 to 14: that many places back from the next new
// one, less one; 15: that distance follows as a variable-length number), its low four bits the
// column's difference from the prediction (zig-zag: 0 to 14, or 15 with the number following).
// A variable-length number is seven bits a byte, lowest first, the high bit set on every byte
// but the last.

#include "foundation/Assert.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sl
{
class PackedEntries
{
public:
    // An entry as the matrix keeps it: the place of its evaluator and its column.
    struct Word
    {
        std::uint32_t place;
        std::int32_t col;
    };
    // A run of entries of one row, from entry `first` to the next run's first.
    struct RowRun
    {
        std::uint32_t first;
        std::int32_t row;
    };

    // Packs the n entries (their places and columns) with their row runs (every entry in one,
    // the first from entry 0); the packed bytes replace those packed before.
    void pack(const Word* entries, std::size_t n, const RowRun* runs, std::size_t nRuns);
    // Unpacks the entries (as many as were packed) and their row runs.
    void unpack(Word* entries, std::vector<RowRun>& runs) const;
    // Calls f(i, place) for every entry in order, without unpacking the columns into an array.
    template <typename F>
    void forEachPlace(F&& f) const
    {
        const std::vector<RowRun> runs = unpackRuns();
        Reader reader(_bytes.data(), runs.data(), runs.size());
        std::uint32_t place = 0;
        std::int32_t col = 0;
        for (std::size_t i = 0; i < _n; ++i)
        {
            reader.next(i, place, col);
            f(i, place);
        }
    }

    // The number of entries packed.
    std::size_t size() const noexcept { return _n; }
    std::size_t bytes() const noexcept { return _bytes.size() + _runBytes.size(); }
    bool isEmpty() const noexcept { return _n == 0; }
    // Lets the bytes go.
    void clear() noexcept
    {
        std::vector<std::uint8_t>().swap(_bytes);
        std::vector<std::uint8_t>().swap(_runBytes);
        _n = 0;
        _nRuns = 0;
    }

private:
    // The codes of the four-bit fields.
    static constexpr unsigned newPlace = 0;
    static constexpr unsigned predictedPlace = 1;
    static constexpr unsigned escape = 15;

    static std::uint64_t zigzag(std::int64_t v) noexcept
    {
        return v < 0 ? (std::uint64_t(-(v + 1)) << 1) | 1u : std::uint64_t(v) << 1;
    }
    static std::int64_t unzigzag(std::uint64_t u) noexcept
    {
        return (u & 1u) ? -std::int64_t(u >> 1) - 1 : std::int64_t(u >> 1);
    }

    // The entries' predictions: the run before the current one, as decoded or encoded.
    class Predictor
    {
    public:
        Predictor(const RowRun* runs, std::size_t nRuns) : _runs(runs), _nRuns(nRuns) {}
        // Moves to entry i (the entries come in order) and gives its row, the predicted place
        // and column (false: there is no entry at its place in the run before).
        bool at(std::size_t i, std::int32_t& row, std::uint32_t& place, std::int64_t& col);
        // The entry i's place and column, for the runs after.
        void note(std::uint32_t place, std::int32_t col);

    private:
        const RowRun* _runs;
        std::size_t _nRuns;
        std::size_t _run = 0;  // the run of the current entry
        std::size_t _k = 0;    // the current entry's index in its run
        bool _started = false;
        std::int32_t _prevRow = 0;
        std::vector<std::uint32_t> _prevPlaces, _places;
        std::vector<std::int32_t> _prevCols, _cols;
    };

    // Decodes the entries one after the other.
    class Reader
    {
    public:
        Reader(const std::uint8_t* p, const RowRun* runs, std::size_t nRuns) : _p(p), _predictor(runs, nRuns) {}
        void next(std::size_t i, std::uint32_t& place, std::int32_t& col);

    private:
        std::uint64_t number() { return takeNumber(_p); }

        const std::uint8_t* _p;
        Predictor _predictor;
        std::uint32_t _nPlaces = 0;  // the next new place
    };

    static void putNumber(std::vector<std::uint8_t>& to, std::uint64_t v)
    {
        while (v >= 0x80u)
        {
            to.push_back(std::uint8_t(v | 0x80u));
            v >>= 7;
        }
        to.push_back(std::uint8_t(v));
    }
    static std::uint64_t takeNumber(const std::uint8_t*& p)
    {
        std::uint64_t v = 0;
        for (unsigned shift = 0;; shift += 7)
        {
            const std::uint8_t b = *p++;
            v |= std::uint64_t(b & 0x7Fu) << shift;
            if (!(b & 0x80u))
                return v;
        }
    }
    std::vector<RowRun> unpackRuns() const;

    std::vector<std::uint8_t> _bytes;
    std::vector<std::uint8_t> _runBytes;
    std::size_t _n = 0;
    std::size_t _nRuns = 0;
};
}  // namespace sl

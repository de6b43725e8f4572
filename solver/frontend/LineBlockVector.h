#pragma once
// The line store of one level of a loaded model, `cnt::BlockVector<sc::_tl, 1024>`, kept in
// 8-byte records instead of the 24-byte statement records it hands out.
//
// A large model has a record per statement and per declaration, two or more per equation, and
// at a million equations their pages are a large part of what a load touches. Neighbouring
// records differ little: the lines follow each other, a line starts a few dozen bytes after the
// one before, the statements' tokens follow each other, and most statements have no attribute.
// So the records go in runs of 32: the first record of each run is kept whole, and each record
// of the run (the first too) is kept as its distance from it in line, position and first token,
// and its token count:
//   bits 52-62 the line's distance (below 2048), bits 30-51 the position's (below 4 MiB),
//   bits 13-29 the first token's (below 131072), bits 0-12 the token count (below 8192);
// a record that does not fit (a line, position or first token before the run's first, a
// distance or count too large, or any attribute token) sets bit 63 and is kept whole in a side
// table at the index in its low bits.
// Reading gives back exactly the record that was pushed, so no reader can tell the forms apart;
// `operator[]` and the iterator return it by value, and a reader that keeps one keeps a copy.
// Records are written only by `push_back`, at the end.

#include "foundation/Assert.h"
#include "foundation/containers/BlockVector.h"
#include "solver/frontend/ChunkTable.h"
#include "solver/frontend/CopyingIterator.h"
#include "solver/frontend/Tl.h"

#include <cstdint>

namespace cnt
{

template <>
class BlockVector<sc::_tl, 1024>
{
    static constexpr unsigned c_runShift = 5;
    static constexpr std::uint64_t c_wholeBit = std::uint64_t(1) << 63;
    static constexpr std::uint32_t c_lineLimit = 1u << 11;
    static constexpr std::uint32_t c_positionLimit = 1u << 22;
    static constexpr std::uint32_t c_tokenLimit = 1u << 17;
    static constexpr std::uint32_t c_countLimit = 1u << 13;

    ChunkTable<std::uint64_t, 13> _records;
    ChunkTable<sc::_tl, 10> _runs;
    ChunkTable<sc::_tl, 10> _whole;

    std::uint64_t encode(const sc::_tl& rec)
    {
        const sc::_tl& base = _runs[_records.size() >> c_runShift];
        if (rec.firstAttrib == 0 && rec.nAttribs == 0 && rec.line >= base.line && rec.position >= base.position &&
            rec.firstToken >= base.firstToken && rec.line - base.line < c_lineLimit &&
            rec.position - base.position < c_positionLimit && rec.firstToken - base.firstToken < c_tokenLimit &&
            rec.nTokens < c_countLimit)
        {
            return std::uint64_t(rec.line - base.line) << 52 | std::uint64_t(rec.position - base.position) << 30 |
                   std::uint64_t(rec.firstToken - base.firstToken) << 13 | rec.nTokens;
        }
        const std::uint32_t index = _whole.size();
        const bool stored = _whole.push_back(rec);
        TQ_ASSERT(stored);
        return c_wholeBit | index;
    }

public:
    // Forward iterator handing out copies.
    using const_iterator = CopyingIterator<BlockVector, sc::_tl>;
    using iterator = const_iterator;

    BlockVector() = default;
    BlockVector(const BlockVector&) = delete;
    BlockVector& operator=(const BlockVector&) = delete;
    BlockVector(BlockVector&&) noexcept = default;
    BlockVector& operator=(BlockVector&&) noexcept = default;
    ~BlockVector() = default;

    std::uint32_t size() const { return _records.size(); }
    bool isEmpty() const { return _records.size() == 0; }

    // The record at pos (below the size), by value.
    sc::_tl operator[](std::uint32_t pos) const
    {
        TQ_ASSERT(pos < _records.size());
        const std::uint64_t word = _records[pos];
        if (word & c_wholeBit)
            return _whole[static_cast<std::uint32_t>(word)];
        const sc::_tl& base = _runs[pos >> c_runShift];
        sc::_tl rec;
        rec.line = base.line + static_cast<std::uint32_t>(word >> 52 & (c_lineLimit - 1));
        rec.position = base.position + static_cast<std::uint32_t>(word >> 30 & (c_positionLimit - 1));
        rec.firstToken = base.firstToken + static_cast<std::uint32_t>(word >> 13 & (c_tokenLimit - 1));
        rec.nTokens = static_cast<std::uint32_t>(word & (c_countLimit - 1));
        rec.firstAttrib = 0;
        rec.nAttribs = 0;
        return rec;
    }

    // Appends a record; the store holds at most 2^32 - 2 of them.
    void push_back(const sc::_tl& rec)
    {
        TQ_ASSERT(_records.size() < ~0u - 1);
        if ((_records.size() & ((1u << c_runShift) - 1)) == 0)
        {
            const bool opened = _runs.push_back(rec);
            TQ_ASSERT(opened);
        }
        const bool stored = _records.push_back(encode(rec));
        TQ_ASSERT(stored);
    }

    // Empties the store and gives back all of its memory.
    void clear() noexcept
    {
        _records.clear();
        _runs.clear();
        _whole.clear();
    }

    // The bytes of the records' chunks and of the runs' (the side table not counted).
    std::uint64_t recordBytes() const
    {
        return std::uint64_t(_records.chunks()) * decltype(_records)::ChunkLength * sizeof(std::uint64_t) +
               std::uint64_t(_runs.chunks()) * decltype(_runs)::ChunkLength * sizeof(sc::_tl);
    }

    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, size()); }
};

} // namespace cnt

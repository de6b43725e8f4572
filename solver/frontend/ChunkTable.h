#pragma once
// A table that grows by whole chunks of 2^SHIFT elements and never moves an element: O(1) access
// by index, and no copy of what it holds when it grows, so a large table touches each of its
// pages once. The compact stores of a loaded model keep their side records in these.

#include "foundation/Assert.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace cnt
{

template <typename T, unsigned SHIFT>
class ChunkTable
{
    static constexpr std::uint32_t c_chunk = 1u << SHIFT;
    std::vector<std::unique_ptr<T[]>> _chunks;
    std::uint32_t _size = 0;

public:
    static constexpr std::uint32_t ChunkLength = c_chunk;

    ChunkTable() = default;
    ChunkTable(const ChunkTable&) = delete;
    ChunkTable& operator=(const ChunkTable&) = delete;
    // Moving hands the chunks over and leaves the other table empty.
    ChunkTable(ChunkTable&& other) noexcept
        : _chunks(std::move(other._chunks))
        , _size(std::exchange(other._size, 0))
    {
        other._chunks.clear();
    }
    ChunkTable& operator=(ChunkTable&& other) noexcept
    {
        if (this != &other)
        {
            _chunks = std::move(other._chunks);
            _size = std::exchange(other._size, 0);
            other._chunks.clear();
        }
        return *this;
    }
    ~ChunkTable() = default;

    std::uint32_t size() const noexcept { return _size; }
    // Chunks taken so far.
    std::size_t chunks() const noexcept { return _chunks.size(); }

    // Appends a copy of value; false (and nothing appended) when the table holds 2^32 - 1
    // elements already.
    bool push_back(const T& value)
    {
        if (_size == ~0u)
            return false;
        if ((_size & (c_chunk - 1)) == 0 && (_size >> SHIFT) == _chunks.size())
            _chunks.emplace_back(new T[c_chunk]);
        _chunks[_size >> SHIFT][_size & (c_chunk - 1)] = value;
        ++_size;
        return true;
    }

    // The element at i (below the size).
    const T& operator[](std::uint32_t i) const
    {
        TQ_ASSERT(i < _size);
        return _chunks[i >> SHIFT][i & (c_chunk - 1)];
    }

    // Empties the table and frees its chunks.
    void clear() noexcept
    {
        _chunks.clear();
        _size = 0;
    }
};

} // namespace cnt

#pragma once
// Pool of N-element chunks, each {T slots[N]; next chunk}, handed out in address order. A full
// chunk is followed by a new chunk appended at the end of the chunk list: value-initialised
// (ZEROED), or, for a caller that writes every slot it is given before it reads it, left as the
// allocator hands it out (T then trivially copyable and destructible; no pass over the chunk's
// memory before its slots are used).
//
// Runs: a caller that keeps a group of slots contiguous (the attributes of one XML element) asks
// for each further slot with `appendToRun`. When the run and its new slot do not fit in the rest
// of the current chunk, the run is copied to the start of a fresh chunk and the caller's run
// pointer follows it; the slots it leaves behind are abandoned until the pool goes. A run of
// SINGLEBUFFLEN (N) or more slots cannot move and is a broken invariant: callers that build runs
// from input check `canAppendToRun` first and report the input instead.
//
// Nothing is given back one by one; the destructor destroys every slot of every chunk and frees
// the chunks.

#include "foundation/Assert.h"

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

namespace mem
{

template <typename T, size_t N, bool ZEROED = true>
class CntMemoryManager
{
public:
    static constexpr size_t SINGLEBUFFLEN = N;
    static_assert(N > 0, "a chunk holds at least one slot");
    static_assert(ZEROED || (std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>),
                  "slots handed out unwritten are plain memory");

private:
    struct Chunk
    {
        T slots[N];
        Chunk* next;
    };

    Chunk* _first = nullptr;
    Chunk* _current = nullptr;
    // Unwritten slots are fetched for writing this many bytes ahead of the one handed out (a
    // hint only: the chunk's last slots fetch past it, which loads nothing).
    static constexpr size_t PREFETCH_AHEAD = 512;
    size_t _used = N; // slots handed out from the current chunk (N without one: a new one is due)

    [[gnu::noinline]] void appendChunk()
    {
        Chunk* chunk;
        if constexpr (ZEROED)
            chunk = new Chunk();
        else
        {
            // The slots are objects of an implicit-lifetime type, created by the allocation.
            chunk = static_cast<Chunk*>(::operator new(sizeof(Chunk)));
            chunk->next = nullptr;
        }
        if (_current)
            _current->next = chunk;
        else
            _first = chunk;
        _current = chunk;
        _used = 0;
    }

public:
    constexpr CntMemoryManager() noexcept = default;
    CntMemoryManager(const CntMemoryManager&) = delete;
    CntMemoryManager& operator=(const CntMemoryManager&) = delete;

    ~CntMemoryManager()
    {
        Chunk* it = _first;
        while (it)
        {
            Chunk* next = it->next;
            if constexpr (ZEROED)
                delete it;
            else
                ::operator delete(it);
            it = next;
        }
        _first = _current = nullptr;
        _used = N;
    }

    // The next slot in address order (unwritten without ZEROED).
    T* allocate()
    {
        if (_used == N)
            appendChunk();
        T* slot = &_current->slots[_used++];
        if constexpr (!ZEROED)
            __builtin_prefetch(reinterpret_cast<const char*>(slot) + PREFETCH_AHEAD, 1);
        return slot;
    }

    // Whether a run of nInRun slots can still take one more.
    static constexpr bool canAppendToRun(size_t nInRun) noexcept { return nInRun < N; }

    // The slot that extends the run of nToCopy slots starting at runStart. The run must be the
    // last slots handed out (an empty run may start anywhere; runStart is then set to the new
    // slot). When the current chunk is full the run moves to the start of a new chunk.
    T* appendToRun(T*& runStart, size_t nToCopy)
    {
        if (nToCopy == 0)
        {
            runStart = allocate();
            return runStart;
        }
        TQ_ASSERT(_current && runStart + nToCopy == &_current->slots[_used]);
        if (_used < N)
            return &_current->slots[_used++];

        TQ_ASSERT(nToCopy < SINGLEBUFFLEN);
        T* from = runStart;
        appendChunk();
        for (size_t i = 0; i < nToCopy; ++i)
            _current->slots[i] = from[i];
        _used = nToCopy;
        runStart = _current->slots;
        return &_current->slots[_used++];
    }
};

} // namespace mem

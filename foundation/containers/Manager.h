#pragma once
// Object pool of fixed-size entries. Fields in order: chunk list head (nodes {chunk; next}, the
// newest chunk first); reuse cursor (the node whose chunk is handed out again next, after a
// rewind); free-list head; u32 number of chunks.
//
// A chunk is an array of floor(BYTES / sizeof(T)) entries. Free entries are threaded through
// their first 8 bytes, so an entry's own bytes are only meaningful once it has been handed out:
// `allocate` initialises every entry as it hands it out (T's default constructor, or zeroes for a
// type without one), which is the state a fresh chunk's entries have and also the state of an
// entry handed out again after `release` or `rewind`.
//
// Entries are never destroyed: neither the pool's destructor nor a rewind runs an element
// destructor, so T must not own anything that needs one. The only single-entry return is
// `release`, which pushes the entry on the free list (the linked stacks give their entries back
// this way).
//
// `rewind()` makes every entry available again without freeing or allocating anything: the free
// list is emptied and the cursor set to the first chunk; `allocate` then hands the chunks out again
// in list order as it needs them and allocates a new chunk only once every old one is in use
// again. Every pointer into a rewound pool is dead.
//
// A chunk is threaded lazily: taking it links only its first entry (with a null link), and the
// count of entries behind it that have not been handed out yet is kept in the word after the chunk
// count. Handing out the entry with the null link while that count is not 0 links the next entry
// of the chunk in the same way. So the order is the one full threading gives, and a pool that is
// rewound for every small job (the compiler rewinds its pools for every equation) pays for the
// entries it uses, not for a whole chunk each time. Released entries always link to a non-null
// entry while a chunk is being handed out, so the null link marks that chunk's cursor alone.

#include "foundation/Assert.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

namespace mem
{

template <typename T, size_t BYTES>
class Manager
{
public:
    static constexpr size_t ENTRIES_PER_CHUNK = BYTES / sizeof(T);
    static_assert(ENTRIES_PER_CHUNK > 0, "a chunk must hold at least one entry");
    static_assert(sizeof(T) >= sizeof(void*), "free entries hold the free-list link");

private:
    struct Node
    {
        T* chunk;
        Node* next;
    };

    Node* _chunks = nullptr;
    Node* _reuse = nullptr;
    T* _current = nullptr;
    uint32_t _nChunks = 0;
    // Entries of the chunk taken last behind the one that _current's null link marks.
    uint32_t _untaken = 0;

    static T* nextFree(T* entry) noexcept
    {
        T* next;
        std::memcpy(&next, static_cast<void*>(entry), sizeof(next));
        return next;
    }

    static void setNextFree(T* entry, T* next) noexcept
    {
        std::memcpy(static_cast<void*>(entry), &next, sizeof(next));
    }

    // The chunk's entries in address order in front of the current free list: lazily when the
    // list is empty (the normal case), else linked at once in front of it.
    void thread(T* chunk) noexcept
    {
        if (!_current)
        {
            setNextFree(chunk, nullptr);
            _current = chunk;
            _untaken = static_cast<uint32_t>(ENTRIES_PER_CHUNK - 1);
            return;
        }
        T* next = _current;
        for (size_t i = ENTRIES_PER_CHUNK; i-- > 0;)
        {
            setNextFree(chunk + i, next);
            next = chunk + i;
        }
        _current = chunk;
    }

public:
    constexpr Manager() noexcept = default;
    Manager(const Manager&) = delete;
    Manager& operator=(const Manager&) = delete;

    ~Manager()
    {
        std::allocator<T> alloc;
        Node* it = _chunks;
        while (it)
        {
            Node* next = it->next;
            alloc.deallocate(it->chunk, ENTRIES_PER_CHUNK);
            delete it;
            it = next;
        }
        _chunks = _reuse = nullptr;
        _current = nullptr;
        _nChunks = 0;
        _untaken = 0;
    }

    // Makes entries available: the chunk under the reuse cursor when one is set (the cursor moves
    // on), otherwise a new chunk linked first in the chunk list.
    void allocateChunk()
    {
        if (_reuse)
        {
            thread(_reuse->chunk);
            _reuse = _reuse->next;
            return;
        }
        T* chunk = std::allocator<T>().allocate(ENTRIES_PER_CHUNK);
        _chunks = new Node {chunk, _chunks};
        ++_nChunks;
        thread(chunk);
    }

    T* allocate()
    {
        if (!_current)
            allocateChunk();
        TQ_ASSERT(_current);
        T* entry = _current;
        T* next = nextFree(entry);
        if (!next && _untaken)
        {
            next = entry + 1;
            setNextFree(next, nullptr);
            --_untaken;
        }
        _current = next;
        return ::new (static_cast<void*>(entry)) T();
    }

    // Returns one entry, handed out by this pool, to the head of the free list.
    void release(T* entry) noexcept
    {
        TQ_ASSERT(entry);
        setNextFree(entry, _current);
        _current = entry;
    }

    void rewind() noexcept
    {
        _current = nullptr;
        _untaken = 0;
        _reuse = _chunks;
    }

    uint32_t getNumberOfChunks() const noexcept { return _nChunks; }
};

} // namespace mem

#pragma once
// The allocator of byte-buffer chunks: CHUNK-byte data chunks from one pool (DATA_POOL-byte pool
// chunks) and chain entries from another (ENTRY_POOL-byte pool chunks). Nothing is given back to
// the system before the allocator is destroyed; returned chunks and entries are reused.

#include "foundation/Buffer.h"
#include "foundation/containers/Manager.h"

#include <cstddef>
#include <mutex>

namespace mem
{
template <unsigned CHUNK>
struct BuffChunk
{
    char data[CHUNK];
    // Handed out uninitialised: a chunk's bytes are meaningful only once written.
    BuffChunk() noexcept {}
};

template <unsigned CHUNK = 1024, std::size_t DATA_POOL = 65536, std::size_t ENTRY_POOL = 2048>
class BufferAllocator final : public IBufferAllocator
{
public:
    constexpr BufferAllocator() noexcept = default;
    BufferAllocator(const BufferAllocator&) = delete;
    BufferAllocator& operator=(const BufferAllocator&) = delete;
    ~BufferAllocator() = default;

    // One entry and one chunk per CHUNK bytes (rounded up), linked after `after` (at the end of
    // the list when after is null). False for 0 bytes.
    bool allocate(Buffer::List& list, Buffer::Entry* after, std::size_t bytes) override
    {
        if (bytes == 0)
            return false;
        if (!after)
            for (Buffer::Entry* e = list.first(); e; e = e->next)
                after = e;
        for (std::size_t n = (bytes + CHUNK - 1) / CHUNK; n > 0; --n)
        {
            Buffer::Entry* entry = _entries.allocate();
            entry->value = Buffer::Desc {_chunks.allocate()->data, CHUNK, 0, 0, 1};
            if (after)
                list.linkAfter(after, entry);
            else
                list.linkFront(entry);
            after = entry;
        }
        return true;
    }

    bool allocateFromStringArray(Buffer::List& list, const td::String* strings, std::size_t count) override
    {
        Buffer::Entry* after = nullptr;
        for (Buffer::Entry* e = list.first(); e; e = e->next)
            after = e;
        for (std::size_t i = 0; i < count; ++i)
        {
            Buffer::Entry* entry = _entries.allocate();
            const td::String& s = strings[i];
            entry->value = Buffer::Desc {const_cast<char*>(s.isEmpty() ? nullptr : s.c_str()), s.length(), s.length(), 0, 0};
            if (after)
                list.linkAfter(after, entry);
            else
                list.linkFront(entry);
            after = entry;
        }
        return true;
    }

    void release(Buffer::List& list) override
    {
        Buffer::Entry* e = list.detach();
        while (e)
        {
            Buffer::Entry* next = e->next;
            giveBack(e);
            e = next;
        }
    }

    void releaseFirstEntry(Buffer::List& list) override
    {
        if (Buffer::Entry* e = list.unlinkFirst())
            giveBack(e);
    }

    void releasBeforeEntry(Buffer::List& list, Buffer::Entry* entry) override
    {
        Buffer::Entry* first = list.first();
        if (!first || first == entry)
            return;
        const std::int32_t sharers = first->value.sharers;
        while (list.first() && list.first() != entry)
            releaseFirstEntry(list);
        if (entry)
            entry->value.sharers = sharers;
    }

    void releasAfterEntry(Buffer::Entry* entry) override
    {
        if (!entry)
            return;
        Buffer::Entry* e = entry->next;
        entry->next = nullptr;
        while (e)
        {
            Buffer::Entry* next = e->next;
            giveBack(e);
            e = next;
        }
    }

    unsigned getUnitChunkSize() const override { return CHUNK; }

private:
    void giveBack(Buffer::Entry* e) noexcept
    {
        if (e->value.ownsData)
            _chunks.release(reinterpret_cast<BuffChunk<CHUNK>*>(e->value.data));
        e->next = nullptr;
        _entries.release(e);
    }

    mem::Manager<Buffer::Entry, ENTRY_POOL> _entries;
    mem::Manager<BuffChunk<CHUNK>, DATA_POOL> _chunks;
};
}

namespace tq
{
// The main thread's allocator.
extern mem::BufferAllocator<> g_sMTAllocator;
// Guards the counts of buffers shared across threads (those of other allocators).
extern std::mutex _hGlobalBufferMutex;
}

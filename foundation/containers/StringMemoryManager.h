#pragma once
// First-fit pool of string bodies for the pool-backed string flavour S. Fields in order: head
// and tail of the chunk list (records {memory; u32 size; next}, new chunks appended at the
// tail); the first available block (head of the free list). A free block begins with
// {8-byte pointer to the next free block; u32 size in bytes}.
//
// Chunks are CHUNK bytes, or the request's size when that is larger. Blocks are multiples of 8
// bytes and start 8-byte aligned. A taken block whose remainder would be below 32 bytes keeps the
// remainder. Memory goes back only when the pool is destroyed.
//
// Block layouts handed out (the binary contract of pooled strings, laid down by the pool-backed
// string flavour S itself):
// - pooled name: [8-byte pointer to the header that follows][u32 header][bytes][NUL], rounded up
//   to a multiple of 8; the block begins with a ready pool-backed string object;
// - pooled text: [u32 header][bytes][NUL], rounded up to a multiple of 8; a string handle
//   points at the header.
// Pooled blocks are never shared by count and never released one by one.

#include "foundation/Assert.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace mem
{

template <typename S, uint32_t CHUNK = 65536>
class StringMemoryManager
{
    static_assert(S::isPooled, "the pool holds bodies of the pool-backed string flavour");
    static_assert(sizeof(S) == sizeof(void*), "a pooled name begins with the string object itself");
    static_assert(CHUNK % 8 == 0 && CHUNK >= 32, "chunk size must be a multiple of 8");

public:
    static constexpr uint32_t MAX_LENGTH = 0x0FFFFFFF;
    static constexpr uint32_t MIN_FREE_BLOCK = 32;

private:
    struct ChunkRec
    {
        char* memory;
        uint32_t size;
        ChunkRec* next;
    };

    ChunkRec* _head = nullptr;
    ChunkRec* _tail = nullptr;
    char* _firstAvailableChunk = nullptr;

    static char* freeNext(const char* block) noexcept
    {
        char* next;
        std::memcpy(&next, block, sizeof(next));
        return next;
    }

    static uint32_t freeSize(const char* block) noexcept
    {
        uint32_t size;
        std::memcpy(&size, block + sizeof(char*), sizeof(size));
        return size;
    }

    static void setFree(char* block, char* next, uint32_t size) noexcept
    {
        std::memcpy(block, &next, sizeof(next));
        std::memcpy(block + sizeof(char*), &size, sizeof(size));
    }

    static void setFreeNext(char* block, char* next) noexcept { std::memcpy(block, &next, sizeof(next)); }

    char* newChunk(uint32_t size)
    {
        char* memory = static_cast<char*>(::operator new(size));
        ChunkRec* rec = new ChunkRec {memory, size, nullptr};
        if (_tail)
            _tail->next = rec;
        else
            _head = rec;
        _tail = rec;
        return memory;
    }

public:
    constexpr StringMemoryManager() noexcept = default;
    StringMemoryManager(const StringMemoryManager&) = delete;
    StringMemoryManager& operator=(const StringMemoryManager&) = delete;

    ~StringMemoryManager()
    {
        for (ChunkRec* it = _head; it; it = it->next)
            ::operator delete(it->memory);
        ChunkRec* it = _head;
        while (it)
        {
            ChunkRec* next = it->next;
            delete it;
            it = next;
        }
        _head = _tail = nullptr;
        _firstAvailableChunk = nullptr;
    }

    // Sizes of pooled blocks.
    static constexpr uint32_t nameBlockSize(uint32_t len) noexcept
    {
        return static_cast<uint32_t>(S::nameBlockSize(len));
    }
    static constexpr uint32_t textBlockSize(uint32_t len) noexcept
    {
        return static_cast<uint32_t>(S::textBlockSize(len));
    }

    // First fit: the first free block of at least size bytes (size a multiple of 8). Without one, a
    // new chunk of max(CHUNK, size) bytes is taken and its remainder appended at the end of the
    // free list.
    char* findFirstSuitableChunk(uint32_t size)
    {
        TQ_ASSERT(size > 0 && size % 8 == 0);
        const uint32_t chunkSize = std::max(CHUNK, size);
        if (!_firstAvailableChunk)
        {
            char* memory = newChunk(chunkSize);
            setFree(memory, nullptr, chunkSize);
            _firstAvailableChunk = memory;
        }

        char* prev = nullptr;
        char* pChunk = _firstAvailableChunk;
        while (pChunk && freeSize(pChunk) < size)
        {
            prev = pChunk;
            pChunk = freeNext(pChunk);
        }

        if (!pChunk)
        {
            // prev is the last free block: the new chunk's remainder goes after it.
            char* memory = newChunk(chunkSize);
            const uint32_t rest = chunkSize - size;
            if (rest >= MIN_FREE_BLOCK)
            {
                char* remainder = memory + size;
                setFree(remainder, nullptr, rest);
                setFreeNext(prev, remainder);
            }
            return memory;
        }

        const uint32_t rest = freeSize(pChunk) - size;
        char* replacement = freeNext(pChunk);
        if (rest >= MIN_FREE_BLOCK)
        {
            char* remainder = pChunk + size;
            setFree(remainder, replacement, rest);
            replacement = remainder;
        }
        if (prev)
            setFreeNext(prev, replacement);
        else
        {
            TQ_ASSERT(_firstAvailableChunk == pChunk);
            _firstAvailableChunk = replacement;
        }
        return pChunk;
    }

    // A pooled name holding a copy of len bytes of text; null for an empty text. The result is a
    // pool-backed string object that lives as long as the pool.
    S* allocName(const char* text, uint32_t len)
    {
        if (len == 0 || !text)
            return nullptr;
        TQ_ASSERT(len <= MAX_LENGTH);
        return S::placeName(findFirstSuitableChunk(nameBlockSize(len)), text, len);
    }

    // The pooled name of a string (anything with length() and c_str(), a td::String in
    // practice); null for an empty one.
    template <typename STR>
    S* alloc(const STR& str)
    {
        return allocName(str.c_str(), static_cast<uint32_t>(str.length()));
    }

    // A pooled text body ([header][bytes][NUL]) holding a copy of len bytes; the null string for
    // an empty text.
    S allocText(const char* text, uint32_t len)
    {
        if (len == 0 || !text)
            return S();
        TQ_ASSERT(len <= MAX_LENGTH);
        return S::placeText(findFirstSuitableChunk(textBlockSize(len)), text, len);
    }

    uint32_t getNumberOfChunks() const noexcept
    {
        uint32_t n = 0;
        for (const ChunkRec* it = _head; it; it = it->next)
            ++n;
        return n;
    }

    // Bytes held in chunks.
    uint64_t getTotalSize() const noexcept
    {
        uint64_t n = 0;
        for (const ChunkRec* it = _head; it; it = it->next)
            n += it->size;
        return n;
    }

    // Bytes in the free list.
    uint64_t getFreeSize() const noexcept
    {
        uint64_t n = 0;
        for (const char* it = _firstAvailableChunk; it; it = freeNext(it))
            n += freeSize(it);
        return n;
    }
};

} // namespace mem

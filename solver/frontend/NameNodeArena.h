#pragma once
// Memory for the nodes of a Naming's symbol maps.
//
// A symbol map keeps one node per name: the link, the pooled name, the index and the name's
// hash, 32 bytes. Taken from the heap one by one, each node costs a 48-byte block (the heap's
// header and rounding), so a model of a million names touches half again the pages its map nodes
// need. The arena hands out slots of exactly `SlotBytes` from 64 KiB chunks, and takes freed
// slots back into a free list for the next node.
//
// `NameNodeAllocator` is the maps' allocator: a single object of at most `SlotBytes` (a map node)
// comes from the arena it points to; anything else (the bucket arrays), and everything when it
// points to no arena, comes from the heap. The choice depends only on the type, the count and
// the arena, so an object is always given back the way it was taken. Allocators compare equal
// when they point to the same arena, and a map moved or swapped carries its allocator along.
//
// The arena must outlive every map that uses it; `release` gives every chunk back and may be
// called only when no slot is in use (every map using it empty).

#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

namespace sc
{
class NameNodeArena
{
public:
    static constexpr std::size_t SlotBytes = 32;
    static constexpr std::size_t SlotsPerChunk = 65536 / SlotBytes;

    NameNodeArena() = default;
    NameNodeArena(const NameNodeArena&) = delete;
    NameNodeArena& operator=(const NameNodeArena&) = delete;
    ~NameNodeArena() = default;

    // A slot of SlotBytes, aligned for any object of that size.
    void* take()
    {
        if (_free)
        {
            FreeSlot* slot = _free;
            _free = slot->next;
            return slot;
        }
        if (_used == SlotsPerChunk || _chunks.empty())
        {
            _chunks.push_back(std::make_unique_for_overwrite<Slot[]>(SlotsPerChunk));
            _used = 0;
        }
        return &_chunks.back()[_used++];
    }

    // Gives a slot from `take` back for the next one.
    void give(void* p) noexcept
    {
        FreeSlot* slot = ::new (p) FreeSlot{_free};
        _free = slot;
    }

    // Gives every chunk back (no slot may be in use).
    void release() noexcept
    {
        _chunks.clear();
        _free = nullptr;
        _used = 0;
    }

    // Chunks held (for the tests).
    std::size_t chunks() const noexcept { return _chunks.size(); }

private:
    struct alignas(std::max_align_t) Slot
    {
        std::byte bytes[SlotBytes];
    };
    struct FreeSlot
    {
        FreeSlot* next;
    };
    static_assert(sizeof(Slot) == SlotBytes, "a slot is exactly one node");

    std::vector<std::unique_ptr<Slot[]>> _chunks;
    FreeSlot* _free = nullptr;
    // Slots handed out from the last chunk.
    std::size_t _used = 0;
};

template <typename T>
class NameNodeAllocator
{
public:
    using value_type = T;
    using propagate_on_container_move_assignment = std::true_type;
    using propagate_on_container_copy_assignment = std::true_type;
    using propagate_on_container_swap = std::true_type;
    using is_always_equal = std::false_type;

    NameNodeAllocator() noexcept = default;
    explicit NameNodeAllocator(NameNodeArena* arena) noexcept
        : _arena(arena)
    {
    }
    template <typename U>
    NameNodeAllocator(const NameNodeAllocator<U>& other) noexcept
        : _arena(other.arena())
    {
    }

    T* allocate(std::size_t n)
    {
        if (fromArena(n))
            return static_cast<T*>(_arena->take());
        return std::allocator<T>().allocate(n);
    }

    void deallocate(T* p, std::size_t n) noexcept
    {
        if (fromArena(n))
            _arena->give(p);
        else
            std::allocator<T>().deallocate(p, n);
    }

    NameNodeArena* arena() const noexcept { return _arena; }

    template <typename U>
    bool operator==(const NameNodeAllocator<U>& other) const noexcept
    {
        return _arena == other.arena();
    }

private:
    bool fromArena(std::size_t n) const noexcept
    {
        return _arena && n == 1 && sizeof(T) <= NameNodeArena::SlotBytes &&
               alignof(T) <= alignof(std::max_align_t);
    }

    NameNodeArena* _arena = nullptr;
};
} // namespace sc

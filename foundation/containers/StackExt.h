#pragma once
// A linked stack whose entries come from a caller's pool.
//
// The tree builder keeps its operator, operand and bracket stacks here. Entries are taken from a
// mem::Manager owned by the caller, so once the pool has chunks a push costs no heap call; a pop
// hands the entry straight back to the head of the pool's free list, so the next push (of any
// stack sharing the pool) gets that same entry again.
//
// Fields in order: the pool pointer; the top entry (null when empty).

#include "foundation/Assert.h"
#include "foundation/containers/Manager.h"

#include <cstddef>

namespace cnt
{

template <typename T, size_t BYTES>
class StackExt
{
public:
    struct _tEntry
    {
        T value;
        _tEntry* next;
    };

    using Pool = mem::Manager<_tEntry, BYTES>;

private:
    Pool* _pool = nullptr;
    _tEntry* _top = nullptr;

public:
    explicit StackExt(Pool* pool = nullptr) noexcept
        : _pool(pool)
    {
    }

    // Entries belong to the pool; a stack is never copied, so no entry has two stacks.
    StackExt(const StackExt&) = delete;
    StackExt& operator=(const StackExt&) = delete;

    // Forgets the entries without touching the pool (they come back with the pool's rewind or
    // destruction). Handing them back one by one instead would be wrong after a rewind, when
    // every pointer into the pool is dead and its chunks are re-threaded from scratch.
    void clear() noexcept { _top = nullptr; }

    // Attaches the stack to a pool and empties it (see clear).
    void setPool(Pool* pool) noexcept
    {
        _pool = pool;
        _top = nullptr;
    }

    Pool* getPool() const noexcept { return _pool; }

    bool isEmpty() const noexcept { return _top == nullptr; }

    void push(const T& value)
    {
        TQ_ASSERT(_pool);
        _tEntry* entry = _pool->allocate();
        entry->value = value;
        entry->next = _top;
        _top = entry;
    }

    // Drops the top value; read it with top() first.
    void pop()
    {
        TQ_ASSERT(_top);
        _tEntry* entry = _top;
        _top = entry->next;
        _pool->release(entry);
    }

    T& top()
    {
        TQ_ASSERT(_top);
        return _top->value;
    }

    const T& top() const
    {
        TQ_ASSERT(_top);
        return _top->value;
    }
};

} // namespace cnt

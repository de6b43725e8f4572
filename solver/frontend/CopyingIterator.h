#pragma once
// A forward iterator over a store that keeps its records compact and hands each one out as a
// copy (the token and line stores of a loaded model): it holds the store and a position, reads
// through the store's operator[], and `->` points into a copy that lives as long as the
// expression.

#include "foundation/Assert.h"

#include <cstdint>

namespace cnt
{

template <typename Store, typename T>
class CopyingIterator
{
    const Store* _owner = nullptr;
    std::uint32_t _pos = 0;

public:
    // What `->` points at.
    struct Arrow
    {
        T rec;
        const T* operator->() const noexcept { return &rec; }
    };

    CopyingIterator() = default;
    CopyingIterator(const Store* owner, std::uint32_t pos)
        : _owner(owner)
        , _pos(pos)
    {
    }

    T operator*() const { return (*_owner)[_pos]; }
    Arrow operator->() const { return Arrow{**this}; }
    CopyingIterator& operator++()
    {
        TQ_ASSERT(_owner && _pos < _owner->size());
        ++_pos;
        return *this;
    }
    CopyingIterator operator++(int)
    {
        const CopyingIterator before(*this);
        ++*this;
        return before;
    }
    std::uint32_t position() const { return _pos; }
    bool operator==(const CopyingIterator& other) const { return _pos == other._pos; }
};

}  // namespace cnt

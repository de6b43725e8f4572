#pragma once
// Set of the integers 0 .. size - 1 in ascending order, as a singly linked list threaded
// through an array of one link per possible member:
//   - links[v] = w + 1 when member v has the successor w; 0 for the last member and for
//     non-members;
//   - first and last hold the smallest and the largest member plus 1 (0 when empty).
// Membership is one or two comparisons and one array read; walking the members in order and
// emptying the set cost time in proportion to the number of members, never to the size, and
// neither allocates.

#include "foundation/Assert.h"

#include <cstdlib>
#include <new>
#include <type_traits>

namespace cnt
{
template <typename T = int>
class FixNumSet
{
    static_assert(std::is_integral_v<T> && std::is_signed_v<T>, "members are signed integers");

public:
    class iterator
    {
    public:
        iterator(const FixNumSet* pFixSet, T pos) noexcept
            : _pFixSet(pFixSet)
            , _pos(pos)
        {
        }

        // The current member.
        T operator*() const
        {
            TQ_ASSERT(_pos > 0);
            return _pos - 1;
        }

        iterator& operator++()
        {
            TQ_ASSERT(_pos > 0);
            _pos = _pFixSet->_links[_pos - 1];
            return *this;
        }

        bool operator==(const iterator& it) const
        {
            TQ_ASSERT(it._pFixSet == _pFixSet);
            return it._pos == _pos;
        }

    private:
        const FixNumSet* _pFixSet;
        T _pos; // current member + 1, 0 past the last
    };

    FixNumSet() noexcept = default;
    FixNumSet(const FixNumSet&) = delete;
    FixNumSet& operator=(const FixNumSet&) = delete;
    ~FixNumSet() { std::free(_links); }

    // Makes room for the members 0 .. n - 1 and empties the set, even when n is the current
    // size. n below 1 does nothing.
    void reserve(T n)
    {
        if (n < 1)
            return;
        std::free(_links);
        _links = nullptr;
        _first = _last = _size = 0;
        _links = static_cast<T*>(std::calloc(static_cast<std::size_t>(n), sizeof(T)));
        if (!_links)
            throw std::bad_alloc();
        _size = n;
    }

    void insert(T val)
    {
        TQ_ASSERT(val >= 0);
        TQ_ASSERT(val < _size);
        const T k = val + 1;
        if (_first == 0)
        {
            _first = _last = k;
            _links[val] = 0;
            return;
        }
        if (k == _first || k == _last || _links[val] != 0)
            return; // already a member
        if (k < _first)
        {
            _links[val] = _first;
            _first = k;
            return;
        }
        if (k > _last)
        {
            _links[_last - 1] = k;
            _links[val] = 0;
            _last = k;
            return;
        }
        // Strictly between first and last: the member before val exists, and so does its
        // successor, because last lies above val.
        TQ_ASSERT(_first > 0);
        T cur = _first - 1;
        while (_links[cur] - 1 < val)
            cur = _links[cur] - 1;
        _links[val] = _links[cur];
        _links[cur] = k;
    }

    bool contains(T pos) const
    {
        TQ_ASSERT(pos >= 0);
        TQ_ASSERT(pos < _size);
        return _first == pos + 1 || _last == pos + 1 || _links[pos] != 0;
    }

    // Empties the set by resetting the links of its members only.
    void clear() noexcept
    {
        T pos = _first;
        while (pos != 0)
        {
            const T next = _links[pos - 1];
            _links[pos - 1] = 0;
            pos = next;
        }
        _first = _last = 0;
    }

    bool isEmpty() const noexcept { return _first == 0; }

    // Number of possible members (the reserved range), not the number of members.
    T getSize() const noexcept { return _size; }
    // Smallest and largest member plus 1; 0 when the set is empty.
    T getFirst() const noexcept { return _first; }
    T getLast() const noexcept { return _last; }

    iterator begin() const noexcept { return iterator(this, _first); }
    iterator end() const noexcept { return iterator(this, 0); }

private:
    T* _links = nullptr;
    T _first = 0;
    T _last = 0;
    T _size = 0;
};
} // namespace cnt

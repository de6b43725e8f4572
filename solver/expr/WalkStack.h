#pragma once
// The explicit stack of a tree walk, on storage the thread keeps between walks.
//
// The compiler walks every equation's tree several times (colouring, heights, derivatives); a
// fresh std::vector per walk would allocate and grow on every one of them. A WalkStack borrows
// the thread's vector for its element type instead, empty, and gives it back when it goes. A walk
// started while another walk of the same element type holds the vector (a visitor that walks
// again) gets a vector of its own. A vector grown past keptCapacity by a very deep tree is
// released on return, so that one large model does not pin its largest stack.

#include <cstddef>
#include <vector>

namespace sl
{
template <typename E>
class WalkStack
{
public:
    static constexpr std::size_t keptCapacity = 4096;

    WalkStack() noexcept
        : _shared(&shared())
    {
        if (!_shared->busy)
        {
            _shared->busy = true;
            _v = &_shared->v;
            _v->clear();
        }
        else
            _v = &_own;
    }
    WalkStack(const WalkStack&) = delete;
    WalkStack& operator=(const WalkStack&) = delete;
    ~WalkStack()
    {
        if (_v != &_own)
        {
            if (_v->capacity() > keptCapacity)
                std::vector<E>().swap(*_v);
            else
                _v->clear();
            _shared->busy = false;
        }
    }

    std::vector<E>& operator*() noexcept { return *_v; }
    std::vector<E>* operator->() noexcept { return _v; }

private:
    struct Shared
    {
        std::vector<E> v;
        bool busy = false;
    };
    static Shared& shared() noexcept
    {
        static thread_local Shared s;
        return s;
    }

    // The thread's storage, looked up once per walk.
    Shared* _shared;
    std::vector<E>* _v;
    std::vector<E> _own;
};
} // namespace sl

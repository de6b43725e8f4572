#pragma once
// A singly linked chain of element buffers {T* buffer; next}, each buffer an array new'd on its
// own: the storage of the containers whose elements never move (cnt::BlockVector's blocks,
// mem::MemoryManager's arena buffers).
//
// A chain holds either constructed arrays (newBufferNode / deleteBufferChain) or raw storage for
// elements that need no destructor (newRawBufferNode / deleteRawBufferChain), whose owner
// constructs each element when it is first written; the two kinds are never mixed in one chain.

#include <cstddef>
#include <new>
#include <type_traits>

namespace cnt::detail
{

template <typename T>
struct BufferNode
{
    T* buffer = nullptr;
    BufferNode* next = nullptr;
};

// A new, unlinked node with a buffer of n elements, default-initialised or (VALUE_INIT)
// value-initialised. Nothing leaks when either allocation throws.
template <bool VALUE_INIT, typename T>
BufferNode<T>* newBufferNode(std::size_t n)
{
    T* buffer;
    if constexpr (VALUE_INIT)
        buffer = new T[n]();
    else
        buffer = new T[n];
    try
    {
        return new BufferNode<T>{buffer, nullptr};
    }
    catch (...)
    {
        delete[] buffer;
        throw;
    }
}

// A new, unlinked node with uninitialised storage for n elements: nothing is written before the
// owner places an element. Only for elements without a destructor to run.
template <typename T>
BufferNode<T>* newRawBufferNode(std::size_t n)
{
    static_assert(std::is_trivially_destructible_v<T>, "raw buffers never run destructors");
    static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__, "raw buffers use the default alignment");
    void* storage = ::operator new(n * sizeof(T));
    try
    {
        return new BufferNode<T>{static_cast<T*>(storage), nullptr};
    }
    catch (...)
    {
        ::operator delete(storage);
        throw;
    }
}

// Deletes every node of a chain made by newRawBufferNode and its storage.
template <typename T>
void deleteRawBufferChain(BufferNode<T>* node) noexcept
{
    while (node)
    {
        BufferNode<T>* next = node->next;
        ::operator delete(static_cast<void*>(node->buffer));
        delete node;
        node = next;
    }
}

// Deletes every node of the chain and its buffer (running every element's destructor).
template <typename T>
void deleteBufferChain(BufferNode<T>* node) noexcept
{
    while (node)
    {
        BufferNode<T>* next = node->next;
        delete[] node->buffer;
        delete node;
        node = next;
    }
}

} // namespace cnt::detail

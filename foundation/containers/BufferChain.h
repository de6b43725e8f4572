#pragma once
// A singly linked chain of element buffers {T* buffer; next}, each buffer an array new'd on its
// own: the storage of the containers whose elements never move (cnt::BlockVector's blocks,
// mem::MemoryManager's arena buffers).

#include <cstddef>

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

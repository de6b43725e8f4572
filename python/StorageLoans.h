#pragma once
// Book-keeping of the Python objects that point into a vector's element storage.
//
// A "String" handed out from a "StringVector" (by indexing, iteration or data()) wraps the
// td::String inside the vector's array, and an iterator walks that array. Such an object must
// never outlive the array it points into, so while any of them is alive the members that free
// or replace the array (clean, a reserve to another size, a growing resize) refuse to run.
// Every such object lends the vector once and gives it back exactly once; the vector's Python
// object is kept alive by the borrower, so its address cannot be reused while it is lent.
//
// All calls run with the interpreter lock held, which serialises them.

namespace vx
{
class StorageLoans
{
public:
    // One more live borrower of the vector at `vector` (may throw std::bad_alloc).
    static void lend(const void* vector);
    // One borrower less; the vector's entry goes when the last one is gone.
    static void giveBack(const void* vector) noexcept;
    static bool isLent(const void* vector) noexcept;
};
}

#pragma once
// What the sorted-array containers (cnt::Dictionary, cnt::DictionaryNonDyn, cnt::Set) share:
// the fill-once scheme (an insert sorts at once, unless a bulk update is open, which sorts once
// when it ends), the sort and the halving search, which ask only the keys' less-than, and the
// growth policy of the two that grow.

#include <algorithm>
#include <cstdint>

namespace cnt::detail
{

// The two flag bytes of the fill-once scheme, in this order: bulk update open; something was
// appended since the last sort. Each container sorts when `appended` or `close` says so, and
// calls `markSorted` once nothing is out of order (after a sort, or when it was emptied).
struct BulkUpdate
{
    std::uint8_t open = 0;
    std::uint8_t unsorted = 0;

    void start() noexcept { open = 1; }
    bool isOpen() const noexcept { return open != 0; }
    // An element was appended: true when it must be sorted in now (no bulk update is open).
    bool appended() noexcept
    {
        unsorted = 1;
        return !open;
    }
    // Closes an open bulk update: true when something was appended during it and wants sorting.
    bool close() noexcept
    {
        if (!open)
            return false;
        open = 0;
        return unsorted != 0;
    }
    void markSorted() noexcept { unsorted = 0; }
};

static_assert(sizeof(BulkUpdate) == 2, "two flag bytes inside the containers' layouts");

// Sorts data[0 .. count) into ascending order of keyOf(element) (not stable: the order of
// equivalent elements is unspecified).
template <typename E, typename KEY_OF>
void sortByKey(E* data, std::uint32_t count, KEY_OF keyOf)
{
    std::sort(data, data + count, [keyOf](const E& a, const E& b) { return keyOf(a) < keyOf(b); });
}

// The element of data[0 .. count) whose key is equivalent to `key` (neither is less), or null.
// The elements are in ascending order of keyOf(element); a key below the first or above the last
// is refused before the search starts. With equivalent elements, whichever the halving reaches
// first is returned. `key` may be of any type ordered against the keys both ways.
template <typename E, typename KEY, typename KEY_OF>
E* halvingSearch(E* data, std::uint32_t count, const KEY& key, KEY_OF keyOf)
{
    if (count == 0)
        return nullptr;
    if (key < keyOf(data[0]) || keyOf(data[count - 1]) < key)
        return nullptr;
    std::uint32_t lo = 0;
    std::uint32_t hi = count - 1;
    for (;;)
    {
        const std::uint32_t mid = lo + (hi - lo) / 2;
        const auto& midKey = keyOf(data[mid]);
        if (midKey < key)
        {
            if (mid >= hi)
                return nullptr;
            lo = mid + 1;
        }
        else if (key < midKey)
        {
            if (lo >= mid)
                return nullptr;
            hi = mid - 1;
        }
        else
            return data + mid;
    }
}

// The capacity after growing a full array of `capacity` elements by the growth policy: 0 doubles
// (an empty array gets 1), 1 adds 1, 255 adds 65536, any other value v adds v. The result may lie
// beyond 32 bits; each container decides what it does with that.
constexpr std::uint64_t grownCapacity(std::uint32_t capacity, std::uint8_t growthPolicy) noexcept
{
    switch (growthPolicy)
    {
    case 0:
        return capacity ? std::uint64_t(capacity) * 2 : 1;
    case 255:
        return std::uint64_t(capacity) + 65536;
    default:
        return std::uint64_t(capacity) + growthPolicy;
    }
}

} // namespace cnt::detail

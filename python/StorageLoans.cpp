#include "python/StorageLoans.h"

#include "foundation/Assert.h"

#include <cstddef>
#include <unordered_map>

namespace vx
{
namespace
{
// Vector address -> number of live borrowers; only vectors with borrowers have an entry.
// Deliberately leaked: borrowers may be destroyed during interpreter shutdown, after static
// destructors of this library would have run.
std::unordered_map<const void*, std::size_t>& loans()
{
    static auto* table = new std::unordered_map<const void*, std::size_t>();
    return *table;
}
}

void StorageLoans::lend(const void* vector) { ++loans()[vector]; }

void StorageLoans::giveBack(const void* vector) noexcept
{
    auto& table = loans();
    const auto it = table.find(vector);
    TQ_ASSERT(it != table.end() && it->second > 0);
    if (--it->second == 0)
        table.erase(it);
}

bool StorageLoans::isLent(const void* vector) noexcept { return loans().contains(vector); }
}

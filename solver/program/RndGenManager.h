#pragma once
// The random generators of a solver, in declaration order, each under its name. Each
// distribution declared by a model becomes one generator (rnd::Gen, solver/program/RndGen.h);
// the evaluation machine's "rnd" instruction draws from it by index. One body serves the real
// and the complex build: draws are always real.

#include "foundation/Assert.h"
#include "foundation/String.h"
#include "foundation/containers/StringMemoryManager.h"
#include "solver/program/RndGen.h"

#include <complex>
#include <cstddef>
#include <cstring>

namespace sl
{
// Owns its generators: emptying the manager and its destructor delete every one of them. The
// names given as pooled strings are not owned: they live in the solver's name pool, as long as
// the manager; names given as text (model documents) are copied into the manager's own pool.
template <typename T>
class RndGenManager
{
public:
    struct Entry
    {
        const td::PooledString* name;
        rnd::Gen* gen;
    };

    RndGenManager() noexcept = default;
    RndGenManager(const RndGenManager&) = delete;
    RndGenManager& operator=(const RndGenManager&) = delete;

    ~RndGenManager()
    {
        deleteGenerators();
        delete[] _begin;
    }

    // Empties the list (its generators are deleted) and makes room for exactly n entries; the
    // list still grows past n.
    void reserve(std::size_t n)
    {
        deleteGenerators();
        if (n != _capacity)
        {
            delete[] _begin;
            _begin = n ? new Entry[n] : nullptr;
            _capacity = n;
        }
        _end = _begin;
    }

    // Appends a generator under its name and returns its index. A non-empty name that an entry
    // already has (same length, same bytes) gives -1 and stores nothing: the caller keeps the
    // generator. An empty or missing name always appends. A full list doubles its capacity
    // (1 when it has none).
    int addGen(const td::PooledString* name, rnd::Gen* gen)
    {
        TQ_ASSERT(gen != nullptr);
        if (name && find(name->c_str(), name->length()) >= 0)
            return -1;
        if (_end == _begin + _capacity)
        {
            const std::size_t capacity = _capacity ? _capacity * 2 : 1;
            Entry* data = new Entry[capacity];
            std::size_t n = 0;
            for (const Entry* e = _begin; e != _end; ++e)
                data[n++] = *e;
            delete[] _begin;
            _begin = data;
            _end = data + n;
            _capacity = capacity;
        }
        const int index = static_cast<int>(_end - _begin);
        *_end++ = Entry{name, gen};
        return index;
    }

    // As above, with a copy of the name kept by the manager for its lifetime.
    int addGen(const char* name, std::size_t length, rnd::Gen* gen)
    {
        if (!name || length == 0 || length > 0xFFFFu)
            return addGen(static_cast<const td::PooledString*>(nullptr), gen);
        if (find(name, length) >= 0)
            return -1;
        return addGen(_ownNames.allocName(name, static_cast<std::uint32_t>(length)), gen);
    }

    // The index of the first generator with exactly this name (same length, same bytes); -1
    // for a null or empty name, which never matches, and for a name that no entry has.
    int find(const char* name, std::size_t length) const
    {
        if (!name || length == 0)
            return -1;
        for (const Entry* e = _begin; e != _end; ++e)
            if (e->name && e->name->length() == length && std::memcmp(e->name->c_str(), name, length) == 0)
                return static_cast<int>(e - _begin);
        return -1;
    }
    int find(const char* name) const { return name ? find(name, std::strlen(name)) : -1; }

    // Writes the next value of generator `index` into value; the generator's answer (false when
    // a bounded kind gave up drawing). The evaluation machine passes only indices that the
    // compiler gave out.
    virtual bool next(unsigned long index, double& value)
    {
        const std::size_t pos = index;
        const std::size_t sz = size();
        TQ_ASSERT(pos < sz);
        return _begin[pos].gen->next(value);
    }

    std::size_t size() const noexcept { return static_cast<std::size_t>(_end - _begin); }
    std::size_t capacity() const noexcept { return _capacity; }
    const Entry& operator[](std::size_t pos) const
    {
        TQ_ASSERT(pos < size());
        return _begin[pos];
    }

private:
    void deleteGenerators() noexcept
    {
        for (Entry* e = _begin; e != _end; ++e)
            delete e->gen;
        _end = _begin;
    }

    Entry* _begin = nullptr;
    Entry* _end = nullptr;
    std::size_t _capacity = 0;
    mem::StringMemoryManager<td::PooledString, 1024> _ownNames;
};
}  // namespace sl

namespace slDbl
{
using RndGenManager = sl::RndGenManager<double>;
}

namespace slCmplx
{
using RndGenManager = sl::RndGenManager<std::complex<double>>;
}

#pragma once
// The random generators of a solver. Each distribution declared by a model becomes one
// generator; the evaluation machine's "rnd" instruction draws from it by index.
//
// rnd::Gen is the common base of the generator kinds: every generator has its own 32-bit
// Mersenne Twister, seeded once from the system's random device, so two generators never share
// a stream. The kinds themselves (uniform, Gauss, ...) derive from it and implement next.

#include "foundation/Assert.h"
#include "foundation/String.h"

#include <complex>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>

namespace rnd
{
class Gen
{
public:
    Gen()
        : _device("/dev/urandom")
    {
        _engine.seed(static_cast<std::mt19937::result_type>(_device()));
    }
    Gen(const Gen&) = delete;
    Gen& operator=(const Gen&) = delete;
    virtual ~Gen() = default;

    // Stores the next draw into value; false when the draw could not honour the generator's
    // constraints (the kind says what it stored then).
    virtual bool next(double& value) = 0;

protected:
    std::random_device _device;
    std::mt19937 _engine;
};
}  // namespace rnd

namespace sl
{
// Owns its generators: the destructor deletes every one of them.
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
        for (Entry* e = _begin; e != _end; ++e)
            delete e->gen;
        delete[] _begin;
    }

    // Appends a generator under its name and returns its index. A non-empty name that an entry
    // already has (same length, same bytes) gives -1 and stores nothing: the caller keeps the
    // generator. An empty or missing name always appends.
    int addGen(const td::PooledString* name, rnd::Gen* gen)
    {
        if (name && !name->isEmpty())
        {
            for (const Entry* e = _begin; e != _end; ++e)
                if (e->name && e->name->length() == name->length() &&
                    std::memcmp(e->name->c_str(), name->c_str(), name->length()) == 0)
                    return -1;
        }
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

    // Writes the next value of generator `index` into value. The evaluation machine passes
    // only indices that the compiler gave out.
    virtual bool next(unsigned long index, double& value)
    {
        const std::size_t pos = index;
        const std::size_t sz = size();
        TQ_ASSERT(pos < sz);
        return _begin[pos].gen->next(value);
    }

    std::size_t size() const noexcept { return static_cast<std::size_t>(_end - _begin); }
    const Entry& operator[](std::size_t pos) const
    {
        TQ_ASSERT(pos < size());
        return _begin[pos];
    }

private:
    Entry* _begin = nullptr;
    Entry* _end = nullptr;
    std::size_t _capacity = 0;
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

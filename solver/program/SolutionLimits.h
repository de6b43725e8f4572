#pragma once
// The limit groups of a solver. A limit group is a named run of statements that checks the
// solution against limits; a statement whose taken branch carries a signal word makes the
// solver count a signal, and the first group that signalled forces a new pass of the solve.
//
// The statements of a group are one contiguous run of evaluators in the solver's evaluator
// arena; the table only points at them.

#include "foundation/Assert.h"
#include "foundation/String.h"
#include "solver/program/Evaluator.h"

#include <complex>
#include <cstddef>
#include <cstdint>

namespace sl
{
template <typename T>
class SolutionLimits
{
public:
    struct Group
    {
        // The group's statements, `count` of them.
        Evaluator<T>* evaluators = nullptr;
        // Empty when the group has no name.
        td::String name;
        std::uint32_t count = 0;
        std::uint8_t enabled = 0;
    };

    SolutionLimits() noexcept = default;
    SolutionLimits(const SolutionLimits&) = delete;
    SolutionLimits& operator=(const SolutionLimits&) = delete;
    ~SolutionLimits() { delete[] _groups; }

    // Exactly n zeroed groups: the same count zeroes the groups in place, another count
    // replaces the array (none for 0).
    void reserve(std::size_t n)
    {
        if (n == _size)
        {
            for (std::size_t i = 0; i < _size; ++i)
                _groups[i] = Group{};
            return;
        }
        delete[] _groups;
        _groups = nullptr;
        _size = 0;
        if (n == 0)
            return;
        _groups = new Group[n];
        _size = n;
    }

    std::size_t size() const noexcept { return _size; }
    bool isEmpty() const noexcept { return _size == 0; }
    Group& operator[](std::size_t i)
    {
        TQ_ASSERT(i < _size);
        return _groups[i];
    }
    const Group& operator[](std::size_t i) const
    {
        TQ_ASSERT(i < _size);
        return _groups[i];
    }

private:
    Group* _groups = nullptr;
    std::size_t _size = 0;
};
}  // namespace sl

namespace slDbl
{
using SolutionLimits = sl::SolutionLimits<double>;
}

namespace slCmplx
{
using SolutionLimits = sl::SolutionLimits<std::complex<double>>;
}

#pragma once
// One copy of each repeated instruction-code run and constant run among the programs of a
// compile.
//
// The equations of a large model are mostly a few shapes: the residuals of nodes of one degree
// have the same packed instructions and the same constants, only their variable indices differ.
// Both runs are read only once compiled, so programs with equal runs can read one copy. A
// program's run that equals one seen before is given back to its arena (when it is still the
// last run handed out) and the program reads the first copy. The number of runs remembered and
// their length are bounded; a run past the bounds keeps its own copy.

#include "solver/program/Evaluator.h"
#include "solver/program/SolverData.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_map>

namespace sl
{
template <typename T>
class SharedPrograms
{
public:
    // The most runs remembered of each kind, and the longest run (in elements) shared.
    static constexpr std::size_t maxRuns = 4096;
    static constexpr std::uint32_t maxRunLength = 256;

    // Lets the compiled program e read the copies of its runs seen before. True when it does
    // for at least one of them.
    bool share(Evaluator<T>* e, SolverData<T>* pData)
    {
        if (!e || !pData || e->getType() != Evaluator<T>::Type::Program)
            return false;
        if (pData->pMemMgrCodes != _pCodeArena || pData->pMemMgrConsts != _pConstArena)
        {
            // The runs shared belong to the arenas of one solver: a compile into another starts
            // afresh.
            _codes.clear();
            _constants.clear();
            _pCodeArena = pData->pMemMgrCodes;
            _pConstArena = pData->pMemMgrConsts;
        }
        bool shared = false;
        if (const std::uint8_t* codes = e->getInstructionCodes(); codes && _pCodeArena)
        {
            const std::uint32_t n = e->getNoOfInstructions();
            const std::uint8_t* copy = find(_codes, codes, n);
            if (copy && _pCodeArena->giveBackLast(const_cast<std::uint8_t*>(codes), n))
            {
                e->useInstructionCodes(copy);
                shared = true;
            }
        }
        if (T* constants = const_cast<T*>(e->getConstants()); constants && _pConstArena)
        {
            const std::uint32_t n = e->getNoOfConsts();
            T* copy = find(_constants, constants, n);
            if (copy && _pConstArena->giveBackLast(constants, n))
            {
                e->useConstants(copy);
                shared = true;
            }
        }
        return shared;
    }

    // The copies that a program with the runs of the compiled program e reads (its own
    // runs, or the first copies of equal runs seen before), when compiled into the same arenas
    // now: null for a run that is kept by no copy (a program with such a run keeps a run of its
    // own). Changes nothing.
    const std::uint8_t* codesCopyOf(const Evaluator<T>* e) const
    {
        const std::uint8_t* codes = e ? e->getInstructionCodes() : nullptr;
        return codes ? lookUp(_codes, codes, e->getNoOfInstructions()) : nullptr;
    }
    T* constantsCopyOf(const Evaluator<T>* e) const
    {
        const T* constants = e && e->getType() == Evaluator<T>::Type::Program ? e->getConstants() : nullptr;
        return constants ? lookUp(_constants, constants, e->getNoOfConsts()) : nullptr;
    }

private:
    template <typename E, typename R>
    static E* lookUp(const std::unordered_map<std::string_view, E*>& seen, const R* run, std::uint32_t n)
    {
        if (n == 0 || n > maxRunLength)
            return nullptr;
        const auto found = seen.find(std::string_view(reinterpret_cast<const char*>(run), std::size_t(n) * sizeof(R)));
        return found == seen.end() ? nullptr : found->second;
    }

    // The copy of the run of n elements at `run` seen before; null when there is none, and then
    // the run is remembered (while there is room) as the copy of later equal runs.
    template <typename E>
    static E* find(std::unordered_map<std::string_view, E*>& seen, E* run, std::uint32_t n)
    {
        if (n == 0 || n > maxRunLength)
            return nullptr;
        const std::string_view bytes(reinterpret_cast<const char*>(run), std::size_t(n) * sizeof(E));
        const auto found = seen.find(bytes);
        if (found != seen.end())
            return found->second;
        if (seen.size() < maxRuns)
            seen.emplace(bytes, run);
        return nullptr;
    }

    typename SolverData<T>::CodeArena* _pCodeArena = nullptr;
    typename SolverData<T>::ConstArena* _pConstArena = nullptr;
    // Keyed by the bytes of the first copy, which stays in its arena.
    std::unordered_map<std::string_view, const std::uint8_t*> _codes;
    std::unordered_map<std::string_view, T*> _constants;
};
}  // namespace sl

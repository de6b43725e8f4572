#pragma once
// One evaluator per program that reads no variable among the Jacobian entries of a compile.
//
// A derivative of a term linear in its variables reads parameters and constants only, and the
// equations of one shape have the same such derivatives: in the step rows of a differential
// equation most entries are of this kind (a step size times a coefficient of the method). Such a
// program is read only once compiled, and two with the same fields, constants, parameter indices
// and packed instructions give the same value, so the entries can share one evaluator, as the
// entries of one constant share one (SharedConstants). An entry's program equal to one seen
// before is taken back by the evaluator arena (when it is still the last one handed out), with
// its parameter indices, and the entry refers to the first evaluator. The number of programs remembered and their length are bounded; a program past the
// bounds keeps its own evaluator.

#include "solver/program/Evaluator.h"
#include "solver/program/SolverData.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>

namespace sl
{
template <typename T>
class SharedFixedPrograms
{
public:
    // The most programs remembered, and the longest run (in elements) of one of them.
    static constexpr std::size_t maxPrograms = 4096;
    static constexpr std::uint32_t maxRunLength = 256;

    // The evaluator an entry compiled into `e` should use: e itself, or the evaluator of the
    // equal program seen before (e is then given back to the record's evaluator arena).
    Evaluator<T>* share(Evaluator<T>* e, SolverData<T>* pData)
    {
        if (!pData || !pData->pMemMgrEvaluators || !keyOf(e, _key))
            return e;
        // The evaluators shared belong to one arena: a compile into another starts afresh.
        if (pData->pMemMgrEvaluators != _pArena)
        {
            _programs.clear();
            _pArena = pData->pMemMgrEvaluators;
        }
        const auto found = _programs.find(_key);
        if (found == _programs.end())
        {
            if (_programs.size() < maxPrograms)
                _programs.emplace(_key, e);
            return e;
        }
        if (!pData->pMemMgrEvaluators->giveBackLast(e, 1))
            return e;
        // Its parameter indices are its own and go back with it when they are still the last
        // run handed out; its instruction codes and constants are the copies SharedPrograms
        // gave it, or runs it may have kept for later programs, and stay.
        if (pData->pMemMgrIndices && e->getNoOfParamIndices() != 0)
            pData->pMemMgrIndices->giveBackLast(const_cast<std::uint32_t*>(e->getParamIndices()),
                                                e->getNoOfParamIndices());
        return found->second;
    }

    // The evaluator that an entry with the program of `e` shares now: the first evaluator of an
    // equal program; null when there is none or the program is not of the kind shared.
    Evaluator<T>* find(const Evaluator<T>* e) const
    {
        std::string key;
        if (!keyOf(e, key))
            return nullptr;
        const auto found = _programs.find(key);
        return found == _programs.end() ? nullptr : found->second;
    }

private:
    template <typename V>
    static void put(std::string& key, const V* values, std::size_t n)
    {
        key.append(reinterpret_cast<const char*>(values), n * sizeof(V));
    }

    // The bytes that tell two shared programs apart, into key; false when e is not a packed
    // program that reads no variable, within the bounds.
    static bool keyOf(const Evaluator<T>* e, std::string& key)
    {
        // A program reading factors shared within its equation reads slots of its own matrix.
        if (!e || e->getType() != Evaluator<T>::Type::Program || !e->isPacked() || e->getNoOfVarIndices() != 0 ||
            e->readsSharedFactors())
            return false;
        const std::uint32_t counts[4] = {e->getNoOfConsts(), e->getNoOfVarIndices(), e->getNoOfParamIndices(),
                                         e->getNoOfInstructions()};
        if (counts[3] == 0 || counts[3] > maxRunLength || counts[0] > maxRunLength || counts[2] > maxRunLength)
            return false;
        const std::int32_t target = e->getVarIndex();
        const char fields[5] = {char(e->getAssignmentType()), e->getOpChar(), char(e->getSignal()),
                                char(e->getListFlag()), 0};
        key.clear();
        put(key, counts, 4);
        put(key, &target, 1);
        put(key, fields, 5);
        put(key, e->getParamIndices(), counts[2]);
        put(key, e->getInstructionCodes(), counts[3]);
        put(key, e->getConstants(), counts[0]);
        return true;
    }

    const typename SolverData<T>::EvaluatorArena* _pArena = nullptr;
    std::unordered_map<std::string, Evaluator<T>*> _programs;
    // The key of the program being shared.
    std::string _key;
};
}  // namespace sl

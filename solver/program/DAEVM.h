#pragma once

#include <cstdint>

namespace sl
{
// One entry of the DAE solver's variable map, all -1 at first: the variable's history
// parameter (a parameter index, not a symbol index; the DAE solver copies the variable's value
// into it when a step starts), its first stage variable, and for the output or input variable
// of a transfer function the first state variable made from it.
struct _DAEVM
{
    std::int32_t historyParam = -1;
    std::int32_t firstStageVar = -1;
    std::int32_t firstTFState = -1;
};
}  // namespace sl

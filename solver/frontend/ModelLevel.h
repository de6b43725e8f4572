#pragma once
// The two levels of a loaded model: the main model and the submodel that it may contain. Every
// per-level table of the front end (symbol maps, line stores, group counters, model information)
// is indexed by this value.

#include <cstdint>

namespace sc
{
enum class ModelLevel : std::uint8_t
{
    MainModel = 0,
    SubModel = 1
};
}

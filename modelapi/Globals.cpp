/*
 * Defines the model API's process-wide console log and its untranslating key function.
 */
#include "modelapi/Globals.h"

#include <type_traits>

static_assert(std::is_trivially_destructible_v<ConsoleLog>, "the process-wide log outlives every static destructor");

namespace globals
{
// Constant-initialised, so it is usable before any dynamic initialiser runs.
constinit ConsoleLog s_consoleLog{0, nullptr};

td::String translate(const char* key) { return td::String(key); }
}

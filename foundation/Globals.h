#pragma once
// Process-wide objects of the foundation library. Both strings are constant-initialised
// (null), so they are usable from any static initialiser of any library.

#include "foundation/MutableString.h"
#include "foundation/String.h"

namespace tq
{
// A string that stays null: what functions returning a string by reference return when they
// have nothing.
extern const td::String __emptyString;
// A shared scratch line buffer, empty at start.
extern td::MutableString __globalMutableString;
}

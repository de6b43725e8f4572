#pragma once
// Process-wide objects of the model API library.

#include "foundation/String.h"
#include "modelapi/ConsoleLog.h"

namespace globals
{
// The console log handed out by sc::getConsoleLogger(). Constant-initialised, so it exists
// from the moment the library is loaded; it is never destroyed by anyone (its destructor is
// trivial). No line offset and no translation function: message keys print as they are.
extern ConsoleLog s_consoleLog;

// The translation function handed to every tokenized model: keys stay untranslated. Returns
// a copy of the key; a null or empty key gives the empty string.
td::String translate(const char* key);
}

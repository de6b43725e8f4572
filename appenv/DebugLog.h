#pragma once
// The platform debug log: standard error, written only when an application object of
// environment 1 exists.

#include <cstdarg>

namespace kav
{
// The printf-style text and a line feed.
void dbgLog(const char* format, va_list args);
// The text and a line feed.
void dbgLog(const char* text);
} // namespace kav

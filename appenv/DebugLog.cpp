/*
 * Writes to standard error only while an application object exists and its getEnvironment()
 * returns 1; otherwise both dbgLog forms return without output, and a null format prints nothing.
 */
#include "appenv/DebugLog.h"

#include "appenv/Application.h"
#include "appenv/IApplication.h"

#include <cstdio>

namespace kav
{
namespace
{
bool isDebugLogOn() { return tq::pApp() != nullptr && tq::pApp()->getEnvironment() == 1; }
} // namespace

void dbgLog(const char* format, va_list args)
{
    if (!isDebugLogOn() || !format)
        return;
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
}

void dbgLog(const char* text)
{
    if (!isDebugLogOn())
        return;
    std::fprintf(stderr, "%s\n", text ? text : "");
}
} // namespace kav

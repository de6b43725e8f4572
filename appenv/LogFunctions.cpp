/*
 * Filters messages by level before handing them to the application object's logger; setLogLevel(2)
 * lets levels 0 and 1 pass.
 */
#include "appenv/LogFunctions.h"

#include "appenv/Application.h"
#include "foundation/ILogger.h"

namespace tq
{
std::uint32_t s_logLevel = 0;

void setLogLevel(std::uint32_t level) { s_logLevel = level; }

namespace
{
// A level at or above the threshold yields null, and the callers then do nothing, as they also do
// when no logger is set.
const ILogger* loggerFor(std::uint32_t level) { return level < s_logLevel ? getLogger() : nullptr; }
} // namespace

void logInfo(const char* source, const char* message, std::uint32_t level)
{
    if (const ILogger* logger = loggerFor(level))
        logger->showInfo(source, message);
}

void logWarning(const char* source, const char* message, std::uint32_t level)
{
    if (const ILogger* logger = loggerFor(level))
        logger->showWarning(source, message);
}

void logError(const char* source, const char* message, std::uint32_t level)
{
    if (const ILogger* logger = loggerFor(level))
        logger->showError(source, message);
}
} // namespace tq

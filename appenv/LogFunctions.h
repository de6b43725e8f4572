#pragma once
// Messages to the application object's logger, passed on only when their level is below the
// process-wide threshold (0 at start: nothing passes).

#include <cstdint>

namespace tq
{
extern std::uint32_t s_logLevel;

void setLogLevel(std::uint32_t level);

// When level < s_logLevel and the application object has a logger: its showInfo, showWarning or
// showError with the two texts. Otherwise nothing happens.
void logInfo(const char* source, const char* message, std::uint32_t level);
void logWarning(const char* source, const char* message, std::uint32_t level);
void logError(const char* source, const char* message, std::uint32_t level);
} // namespace tq

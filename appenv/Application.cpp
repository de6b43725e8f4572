#include "appenv/Application.h"

namespace tq
{
IApplication* pApp() noexcept { return nullptr; }

AppSettings* getApplicationSettings() noexcept { return nullptr; }

const ILogger* getLogger() noexcept { return nullptr; }

const ILogger* getLoggerC() noexcept { return nullptr; }

unsigned char getAppEnvironment() noexcept { return 0; }
} // namespace tq

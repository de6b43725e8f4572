#pragma once
// Reaching the process's application object. No component of this system creates one, so every
// function here answers null (or 0); callers work without it.

namespace tq
{
class IApplication;
class AppSettings;
class ILogger;

// The process-wide application object, null when none exists.
IApplication* pApp() noexcept;
// The application object's settings, null without an application object.
AppSettings* getApplicationSettings() noexcept;
// The application object's logger, null without an application object.
const ILogger* getLogger() noexcept;
const ILogger* getLoggerC() noexcept;
// The application object's environment value (1 switches the platform debug log on); 0 without
// an application object.
unsigned char getAppEnvironment() noexcept;
} // namespace tq

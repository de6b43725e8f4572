#pragma once
// Reaching the process's application object (see IApplication) and what it holds. Every function
// answers null while no application object exists.

#include "appenv/TxtOutFile.h"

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
// The application object's tracer log, null without an application object or tracer.
TxtOutFile* getTracer() noexcept;
TxtOutFile* getTracerPtr() noexcept;
} // namespace tq

/*
 * Free accessors to the process-wide application object g_pApp and what it holds; each checks
 * g_pApp for null first, so every call answers null while no application object exists.
 */
#include "appenv/Application.h"

#include "appenv/IApplication.h"

namespace tq
{
IApplication* pApp() noexcept { return g_pApp; }

AppSettings* getApplicationSettings() noexcept { return g_pApp != nullptr ? g_pApp->getSettings() : nullptr; }

const ILogger* getLogger() noexcept { return g_pApp != nullptr ? g_pApp->getLogger() : nullptr; }

const ILogger* getLoggerC() noexcept { return g_pApp != nullptr ? g_pApp->getLogger() : nullptr; }

TxtOutFile* getTracer() noexcept { return g_pApp != nullptr ? g_pApp->getTracer() : nullptr; }

TxtOutFile* getTracerPtr() noexcept { return g_pApp != nullptr ? g_pApp->getTracer() : nullptr; }
} // namespace tq

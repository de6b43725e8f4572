/*
 * Hands callers the one process-wide console log as an sc::ILog.
 */
#include "modelapi/ConsoleLogger.h"

#include "modelapi/Globals.h"

namespace sc
{
ILog* getConsoleLogger() { return &globals::s_consoleLog; }
}

#pragma once
// Exported accessor of the process-wide console log.

#include "sc/ILog.h"

namespace sc
{
// The model API's console log; never null, never freed by the caller.
ILog* getConsoleLogger();
}

#include "appenv/IAppSettings.h"

namespace tq
{
// No component of this system creates an application object, so there are never settings to
// hand out; callers fall back to working without an application logger.
IAppSettings* getAppSettings() noexcept
{
    return nullptr;
}

} // namespace tq

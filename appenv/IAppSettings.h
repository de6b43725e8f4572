#pragma once
// Settings of the application object. Libraries reach them through tq::getAppSettings() and must
// cope with a null answer: a process that creates no application object has no settings, and
// then there is no application logger either.

namespace tq
{
class ILogger;

class IAppSettings
{
public:
    virtual ~IAppSettings() = default;

    // The application's logger, null when it has none. Not owned by the caller.
    virtual const ILogger* getLogger() const = 0;
};

// The settings of the process's application object, null when no application object exists.
IAppSettings* getAppSettings() noexcept;

} // namespace tq

#pragma once
// A sink for messages of the libraries (for example a failed XML parse). The libraries only
// call it; the application supplies the implementation.
//
// The foundation reports to the logger its caller gives; where the caller gives none, it asks
// getSettingsLogger(), which the application environment (the layer above) defines: the logger
// of the application's settings. The foundation so never includes the application environment.

#include "foundation/String.h"

namespace tq
{
class ILogger
{
public:
    virtual ~ILogger() = default;

    // Reports one message of the given type (0 information, 1 warning, 2 error) from source.
    virtual void show(int type, const td::String& source, const td::String& message) const = 0;

    // show with type 0 (information), 1 (warning) and 2 (error); null texts are empty.
    void showInfo(const char* source, const char* message) const { show(0, td::String(source), td::String(message)); }
    void showWarning(const char* source, const char* message) const { show(1, td::String(source), td::String(message)); }
    void showError(const char* source, const char* message) const { show(2, td::String(source), td::String(message)); }
};

// The logger of the application's settings, for library parts whose caller gives none; null
// when no application object exists or its settings have no logger.
const ILogger* getSettingsLogger() noexcept;

} // namespace tq

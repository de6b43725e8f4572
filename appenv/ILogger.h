#pragma once
// A sink for messages of the libraries (for example a failed XML parse). The libraries only
// call it; the application supplies the implementation.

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

} // namespace tq

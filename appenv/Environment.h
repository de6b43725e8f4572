#pragma once
// The user's home folder, the working folder, the SDK folder and environment variables.

#include "foundation/String.h"

#include <filesystem>

namespace tq
{
// The value of the environment variable, empty when it is not set (or name is null).
td::String getEnvironmentVariable(const char* name);
// The value of HOME, empty when it is not set.
td::String getHomeFolderName();

// The home folder: the application settings' home folder when an application object exists and
// it is not empty; else the value of HOME when it is set and not empty; otherwise out is left as
// it was (the returning form gives an empty path).
void getHomePath(std::filesystem::path& out);
std::filesystem::path getHomePath();

// The home folder joined with "Kavro.SDK".
std::filesystem::path getKavroSDKPath();

// out becomes the current working folder (empty when it cannot be read).
void getWorkingFolderPath(std::filesystem::path& out);
} // namespace tq

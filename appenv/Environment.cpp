#include "appenv/Environment.h"

#include "appenv/LinuxSystem.h"

#include <cstdlib>

namespace tq
{
td::String getEnvironmentVariable(const char* name)
{
    if (!name)
        return td::String();
    return td::String(std::getenv(name));
}

td::String getHomeFolderName() { return getEnvironmentVariable("HOME"); }

void getHomePath(std::filesystem::path& out)
{
    // An application object's settings would name the home folder first; without one (always
    // so in this system) HOME decides.
    const char* home = std::getenv("HOME");
    if (home && *home)
        out = home;
}

std::filesystem::path getHomePath()
{
    std::filesystem::path home;
    getHomePath(home);
    return home;
}

std::filesystem::path getKavroSDKPath() { return getHomePath() / "Kavro.SDK"; }

void getWorkingFolderPath(std::filesystem::path& out) { out = kav::getWorkingFolder().c_str(); }
} // namespace tq

/*
 * Reads paths and variables from the process environment; the home folder prefers the application
 * settings over HOME, the SDK path is built on it, and the working folder comes from
 * kav::getWorkingFolder.
 */
#include "appenv/Environment.h"

#include "appenv/AppSettings.h"
#include "appenv/Application.h"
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
    const AppSettings* settings = getApplicationSettings();
    if (settings != nullptr && !settings->getHomeFolder().isEmpty())
    {
        out = settings->getHomeFolder().c_str();
        return;
    }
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

// With no home folder found this yields the relative path "Kavro.SDK".
std::filesystem::path getKavroSDKPath() { return getHomePath() / "Kavro.SDK"; }

void getWorkingFolderPath(std::filesystem::path& out) { out = kav::getWorkingFolder().c_str(); }
} // namespace tq

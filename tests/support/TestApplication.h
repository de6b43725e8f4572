#pragma once
// A small application for tests, and the surroundings it runs in: a temporary folder holding the
// home folder ("home", made HOME), the temporary folder ("tmp", made TMPDIR) and the folder of the
// executable ("bin"; the executable itself need not exist). Each test makes and destroys its own
// application, so the process-wide application pointer never outlives a test.

#include "appenv/ColorNames.h"
#include "appenv/IApplication.h"
#include "support/EnvVar.h"
#include "support/RecordingLogger.h"
#include "support/TempFolder.h"

#include <filesystem>
#include <string>

namespace testsupport
{
class AppSurroundings
{
public:
    explicit AppSurroundings(const std::string& tag)
        : root(tag), home(made(root / "home")), tmp(made(root / "tmp")), bin(made(root / "bin")),
          executable(bin / "calc"), _home("HOME", home.c_str()), _tmp("TMPDIR", tmp.c_str())
    {
    }

    TempFolder root;
    const std::filesystem::path home;
    const std::filesystem::path tmp;
    const std::filesystem::path bin;
    const std::filesystem::path executable;

private:
    static std::filesystem::path made(const std::filesystem::path& folder)
    {
        std::filesystem::create_directories(folder);
        return folder;
    }

    EnvVar _home;
    EnvVar _tmp;
};

class TestApplication final : public tq::IApplication
{
public:
    TestApplication(int argc, const char** argv, const char* vendor = "Kavo", const char* tracerSpec = nullptr)
        : tq::IApplication(argc, argv, vendor, tracerSpec, false)
    {
    }

    const tq::ILogger* getLogger() const override { return &logger; }
    const tq::ILogger* getDebugLogger() const override { return &debugLogger; }
    const char* getMainToolBarStrID() const override { return toolBarID; }

    void setResourcesFolder(const std::filesystem::path& folder) { _resFolderPath = folder; }
    void setEnvironment(unsigned char environment) { _environment = environment; }
    // Takes the colour names over.
    void setColorNames(tq::ColorNames* names)
    {
        delete _colorNames;
        _colorNames = names;
    }

    RecordingLogger logger;
    RecordingLogger debugLogger;
    const char* toolBarID = nullptr;
};

} // namespace testsupport

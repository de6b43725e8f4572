#pragma once
// A fresh folder under the system's temporary folder, named after the process and a tag (test
// shards run at the same time), removed with everything in it when the object goes.

#include <filesystem>
#include <string>
#include <unistd.h>

namespace testsupport
{
class TempFolder
{
public:
    explicit TempFolder(const std::string& tag)
        : _path(std::filesystem::temp_directory_path() / ("engine_" + tag + "_" + std::to_string(::getpid())))
    {
        std::filesystem::remove_all(_path);
        std::filesystem::create_directories(_path);
    }
    ~TempFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(_path, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return _path; }
    std::filesystem::path operator/(const std::string& name) const { return _path / name; }

private:
    std::filesystem::path _path;
};
}

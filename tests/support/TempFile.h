#pragma once
// A file in the system's temporary folder holding the given bytes, named after a tag, the process
// and a counter (test shards run at the same time), removed at the end of its scope.

#include "foundation/String.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace testsupport
{
class TempFile
{
public:
    TempFile(const std::string& tag, const std::string& bytes)
        : _path(std::filesystem::temp_directory_path() /
                (tag + "_" + std::to_string(::getpid()) + "_" + std::to_string(_counter++) + ".xml"))
    {
        std::ofstream(_path, std::ios::binary) << bytes;
    }
    ~TempFile() { std::filesystem::remove(_path); }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    td::String path() const { return td::String(_path); }

private:
    static inline int _counter = 0;
    std::filesystem::path _path;
};
}

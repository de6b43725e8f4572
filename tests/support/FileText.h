#pragma once
// A file's whole content as bytes, and a file written with the given bytes (its folders made).

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace testsupport
{
inline std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void writeFile(const std::filesystem::path& path, const std::string& text)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}
}

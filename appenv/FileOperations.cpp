#include "appenv/FileOperations.h"

#include <cstring>
#include <system_error>

namespace fs = std::filesystem;

namespace fo
{
bool fileExists(const td::String& path)
{
    // The throwing form reports a missing path as "not found" and throws for anything else.
    return fs::is_regular_file(fs::path(path.c_str()));
}

bool folderExists(const td::String& path) noexcept
{
    try
    {
        std::error_code ec;
        return fs::is_directory(fs::path(path.c_str()), ec);
    }
    catch (...)
    {
        return false;
    }
}

bool createFolder(const td::String& path) noexcept
{
    if (folderExists(path))
        return true;
    try
    {
        std::error_code ec;
        return fs::create_directory(fs::path(path.c_str()), ec);
    }
    catch (...)
    {
        return false;
    }
}

bool createFolder(const fs::path& path) noexcept
{
    try
    {
        return createFolder(td::String(path));
    }
    catch (...)
    {
        return false;
    }
}

bool deleteFile(const fs::path& path) noexcept
{
    try
    {
        std::error_code ec;
        return fs::remove(path, ec);
    }
    catch (...)
    {
        return false;
    }
}

namespace
{
bool isSymlink(const fs::path& path)
{
    std::error_code ec;
    return fs::is_symlink(fs::symlink_status(path, ec));
}
} // namespace

bool deleteFolder(fs::path folder, bool recursive) noexcept
{
    try
    {
        // A link is removed itself; following it would empty its target.
        if (recursive && !isSymlink(folder))
        {
            cnt::ListSL<_FileDesc> list;
            createFolderContentList(folder, list);
            for (const _FileDesc& entry : list)
            {
                if (isSymlink(entry.name))
                    deleteFile(entry.name);
                else if (entry.kind == _FileDesc::File)
                    deleteFile(entry.name);
                else if (entry.kind == _FileDesc::Folder)
                    deleteFolder(entry.name, true);
            }
        }
        std::error_code ec;
        return fs::remove(folder, ec);
    }
    catch (...)
    {
        return false;
    }
}

bool deleteFolder(const td::String& folder, bool recursive) noexcept
{
    try
    {
        return deleteFolder(fs::path(folder.c_str()), recursive);
    }
    catch (...)
    {
        return false;
    }
}

void deleteFilesInFolder(const fs::path& folder, const char* prefix)
{
    if (!prefix)
        prefix = "";
    const std::size_t prefixLength = std::strlen(prefix);
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
    {
        if (!entry.is_regular_file())
            continue;
        const std::string name = entry.path().filename().native();
        if (name.size() >= prefixLength && name.compare(0, prefixLength, prefix) == 0)
            fs::remove(entry.path());
    }
}

unsigned createFolderContentList(const fs::path& folder, cnt::ListSL<_FileDesc>& list)
{
    {
        std::error_code ec;
        if (!fs::is_directory(folder, ec))
            return 0;
    }
    unsigned skipped = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
    {
        std::error_code ec;
        const fs::file_status status = entry.status(ec);
        std::uint32_t kind = _FileDesc::Other;
        if (!ec)
        {
            if (fs::is_directory(status))
                kind = _FileDesc::Folder;
            else if (fs::is_regular_file(status))
                kind = _FileDesc::File;
        }
        else
        {
            // A link whose target is missing is still an entry of its own kind.
            std::error_code linkError;
            if (!entry.is_symlink(linkError) || linkError)
            {
                ++skipped;
                continue;
            }
        }
        _FileDesc& desc = list.push_back();
        desc.name = entry.path();
        desc.kind = kind;
    }
    return skipped;
}

template <class LIST>
void getFileNamesInFolder(LIST& list, const fs::path& folder, const char* extension)
{
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
    {
        if (entry.is_directory())
            continue;
        if (extension && entry.path().extension().native() != extension)
            continue;
        list.push_back(td::String(entry.path()));
    }
}

template void getFileNamesInFolder<cnt::ListSL<td::String>>(cnt::ListSL<td::String>&, const fs::path&, const char*);
} // namespace fo

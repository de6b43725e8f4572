#include "appenv/FileOperations.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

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
// Folders nested deeper than this below the deleted folder are left (with the folders that hold
// them); each level keeps one folder handle open.
constexpr unsigned MAX_DELETE_DEPTH = 256;

// Entries of a folder that go without a look inside: links (never followed) and regular files.
// Anything else that is not a folder (a pipe, a socket, a device) is left.
bool isPlainEntry(mode_t mode) noexcept { return S_ISLNK(mode) || S_ISREG(mode); }

bool removeFolderEntry(int parent, const char* name, bool recursive, unsigned depth, bool given);

// Removes everything inside the open folder (and closes the handle): links and regular files
// directly, folders with their contents. Every step is taken relative to a folder handle, so a
// folder swapped for a link meanwhile is never entered: the link is removed itself.
void emptyFolder(int folder, unsigned depth)
{
    if (depth > MAX_DELETE_DEPTH)
    {
        ::close(folder);
        return;
    }
    DIR* dir = ::fdopendir(folder);
    if (dir == nullptr)
    {
        ::close(folder);
        return;
    }
    // The names first: a folder's listing is not stable while entries are removed.
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir))
    {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    }
    const int fd = ::dirfd(dir);
    for (const std::string& name : names)
        removeFolderEntry(fd, name.c_str(), true, depth, false);
    ::closedir(dir);
}

// Removes the entry name of the open folder parent. A link is removed itself; a folder is
// removed after its contents when recursive. Inside a tree (given false) entries other than
// links, regular files and folders are left; the entry given to deleteFolder is removed whatever
// it is. An entry swapped for another kind while it is removed is looked at once more.
bool removeFolderEntry(int parent, const char* name, bool recursive, unsigned depth, bool given)
{
    for (int look = 0; look < 2; ++look)
    {
        struct stat info;
        if (::fstatat(parent, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
            return false;
        if (!S_ISDIR(info.st_mode))
            return (given || isPlainEntry(info.st_mode)) && ::unlinkat(parent, name, 0) == 0;
        if (recursive && look == 0)
        {
            const int folder = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (folder >= 0)
                emptyFolder(folder, depth + 1);
            else if (errno == ELOOP || errno == ENOTDIR)
                continue;
        }
        if (::unlinkat(parent, name, AT_REMOVEDIR) == 0)
            return true;
        if (errno != ENOTDIR)
            return false;
    }
    return false;
}
} // namespace

bool deleteFolder(fs::path folder, bool recursive) noexcept
{
    try
    {
        std::string text = folder.native();
        while (text.size() > 1 && text.back() == '/')
            text.pop_back();
        const fs::path path(text);
        const std::string name = path.filename().native();
        // "." and ".." cannot be removed, and the folders they name are not emptied.
        if (name.empty() || name == "." || name == "..")
            return false;
        const fs::path parentPath = path.has_parent_path() ? path.parent_path() : fs::path(".");
        const int parent = ::open(parentPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (parent < 0)
            return false;
        const bool removed = removeFolderEntry(parent, name.c_str(), recursive, 0, true);
        ::close(parent);
        return removed;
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

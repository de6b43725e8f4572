#pragma once
// Small file-system operations of the application environment, thin wrappers over
// std::filesystem taking a td::String or a path.
//
// Exceptions: folderExists, createFolder, deleteFile and deleteFolder catch every error and
// report it as false. deleteFilesInFolder, createFolderContentList (once it has found a folder) and
// getFileNamesInFolder let std::filesystem::filesystem_error pass when the folder cannot be read
// or a file cannot be removed; fileExists lets it pass when the path's status cannot be read for
// another reason than the path being missing. Callers inside the library catch it.

#include "foundation/String.h"
#include "foundation/containers/ListSL.h"

#include <cstdint>
#include <filesystem>

namespace fo
{
// One entry of a folder listing.
struct _FileDesc
{
    enum Kind : std::uint32_t
    {
        File = 0,
        Folder = 1,
        Other = 2
    };

    std::filesystem::path name; // the listed folder joined with the entry's name
    std::uint32_t kind = Other;
};

// True when the path exists and is a regular file (a link is followed).
bool fileExists(const td::String& path);
// True when the path exists and is a folder; false on any error.
bool folderExists(const td::String& path) noexcept;

// True when the folder exists already or was created. Only the last level is created: its
// parent must exist. False on any error.
bool createFolder(const td::String& path) noexcept;
bool createFolder(const std::filesystem::path& path) noexcept;

// True when a file was removed; false when there was none or on any error.
bool deleteFile(const std::filesystem::path& path) noexcept;

// True when the folder was removed; false when it did not exist, was not empty (without
// recursive) or on any error. Recursive deletion removes files and sub-folders first, leaves
// entries that are neither, and never follows a symbolic link: a link given as the folder or met
// inside it is removed itself. The tree is walked by open folder handles, so a sub-folder swapped
// for a link while the deletion runs is removed as a link and nothing outside the tree is
// touched. Folders more than 256 levels below the given one are left (and with them the folders
// that hold them: the result is false). A path whose last part is "." or ".." is false and
// removes nothing.
bool deleteFolder(std::filesystem::path folder, bool recursive) noexcept;
bool deleteFolder(const td::String& folder, bool recursive) noexcept;

// Removes every regular file directly in the folder whose name begins with the prefix (a null
// prefix matches every name). Sub-folders are left alone.
void deleteFilesInFolder(const std::filesystem::path& folder, const char* prefix);

// Appends one entry per member of the folder, in the order the folder yields them; the kind is
// decided folder first, then regular file, else other. Nothing is appended when the path is not
// a folder. Returns the count of entries whose type could not be determined (they are skipped).
unsigned createFolderContentList(const std::filesystem::path& folder, cnt::ListSL<_FileDesc>& list);

// Appends the paths of the folder's members that are not folders; with a non-null extension
// (for example ".log") only those whose path extension equals it exactly.
template <class LIST>
void getFileNamesInFolder(LIST& list, const std::filesystem::path& folder, const char* extension);

extern template void getFileNamesInFolder<cnt::ListSL<td::String>>(cnt::ListSL<td::String>&,
                                                                    const std::filesystem::path&, const char*);
} // namespace fo

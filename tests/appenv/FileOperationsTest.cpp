/*
 * Exercises the fo:: file helpers on real folders, each test working under its own TempFolder. The
 * helpers covered are existence checks, creating and deleting files and folders, deleting files by
 * name prefix, listing files by suffix, and building folder content lists. Paths are passed both
 * as std::filesystem::path and, through text(), as td::String. The recursive-delete tests build
 * trees with symbolic links, a sub-folder swapped for a link while the delete runs, and directory
 * chains around the 256-level bound. Afterwards they use std::filesystem to check what is left,
 * above all outside the tree.
 */
#include "appenv/FileOperations.h"
#include "support/NumberedName.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using testsupport::TempFolder;

// Creates or truncates a file holding "x"; the temporary stream closes at the end of the
// statement.
void touch(const fs::path& path) { std::ofstream(path) << "x"; }

// Converts a path to td::String so the fo calls are also tried with String arguments.
td::String text(const fs::path& path) { return td::String(path); }

// Reduces each listed full path to its file name and sorts the names, so comparisons do not depend
// on listing order.
std::vector<std::string> fileNames(const cnt::ListSL<td::String>& list)
{
    std::vector<std::string> names;
    for (const td::String& s : list)
        names.push_back(fs::path(s.c_str()).filename().native());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(FileOperations, ExistenceTellsFilesFromFolders)
{
    TempFolder tmp("fo_exist");
    touch(tmp / "f");
    EXPECT_TRUE(fo::fileExists(text(tmp / "f")));
    // fileExists is false for a folder and folderExists is false for a file. Neither is true for a
    // missing path, and an empty String is not a folder.
    EXPECT_FALSE(fo::fileExists(text(tmp.path())));
    EXPECT_FALSE(fo::fileExists(text(tmp / "missing")));
    EXPECT_TRUE(fo::folderExists(text(tmp.path())));
    EXPECT_FALSE(fo::folderExists(text(tmp / "f")));
    EXPECT_FALSE(fo::folderExists(text(tmp / "missing")));
    EXPECT_FALSE(fo::folderExists(td::String()));
}

TEST(FileOperations, CreateFolderMakesOneLevelOnly)
{
    TempFolder tmp("fo_create");
    EXPECT_TRUE(fo::createFolder(tmp / "a"));
    EXPECT_TRUE(fs::is_directory(tmp / "a"));
    // createFolder reports success for a folder that already exists.
    EXPECT_TRUE(fo::createFolder(text(tmp / "a"))) << "an existing folder";
    // Only the last level is created. With "x" missing nothing is made, as the next check shows.
    EXPECT_FALSE(fo::createFolder(tmp / "x" / "y")) << "parent missing";
    EXPECT_FALSE(fs::exists(tmp / "x"));
    touch(tmp / "f");
    EXPECT_FALSE(fo::createFolder(tmp / "f")) << "a file is in the way";
}

TEST(FileOperations, DeleteFileAndFolder)
{
    TempFolder tmp("fo_delete");
    touch(tmp / "f");
    EXPECT_TRUE(fo::deleteFile(tmp / "f"));
    // Deleting a file that is already gone returns false.
    EXPECT_FALSE(fo::deleteFile(tmp / "f"));

    fs::create_directories(tmp / "d" / "sub" / "deeper");
    touch(tmp / "d" / "f1");
    touch(tmp / "d" / "sub" / "f2");
    touch(tmp / "d" / "sub" / "deeper" / "f3");
    // Without the recursive flag, a non-empty folder is kept whole and false is returned; an empty
    // folder is removed, as the check at the end of this test shows.
    EXPECT_FALSE(fo::deleteFolder(tmp / "d", false));
    EXPECT_TRUE(fs::exists(tmp / "d" / "sub" / "f2"));
    EXPECT_TRUE(fo::deleteFolder(text(tmp / "d"), true));
    EXPECT_FALSE(fs::exists(tmp / "d"));
    EXPECT_FALSE(fo::deleteFolder(tmp / "d", true)) << "no longer there";

    fs::create_directory(tmp / "empty");
    EXPECT_TRUE(fo::deleteFolder(tmp / "empty", false));
}

TEST(FileOperations, RecursiveDeleteNeverFollowsLinks)
{
    TempFolder tmp("fo_links");
    const fs::path outside = tmp / "outside";
    fs::create_directories(outside / "inner");
    touch(outside / "keep.txt");
    touch(outside / "inner" / "keep2.txt");

    const fs::path tree = tmp / "tree";
    fs::create_directories(tree / "sub");
    touch(tree / "sub" / "f");
    fs::create_directory_symlink(outside, tree / "linkToOutside");
    fs::create_directory_symlink(outside, tree / "sub" / "deepLink");
    fs::create_symlink(outside / "keep.txt", tree / "fileLink");
    fs::create_symlink(tmp / "nowhere", tree / "brokenLink");

    // Links inside the tree are removed as links, the broken one included. The folder and files
    // they point to outside stay.
    EXPECT_TRUE(fo::deleteFolder(tree, true));
    // symlink_status does not follow links, so this check requires that nothing at all remains at
    // the path, neither a link nor a folder.
    EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
    EXPECT_TRUE(fs::exists(outside / "keep.txt"));
    EXPECT_TRUE(fs::exists(outside / "inner" / "keep2.txt"));

    // A link given as the folder is removed itself.
    fs::create_directory_symlink(outside, tmp / "link");
    EXPECT_TRUE(fo::deleteFolder(tmp / "link", true));
    EXPECT_FALSE(fs::exists(fs::symlink_status(tmp / "link")));
    EXPECT_TRUE(fs::exists(outside / "inner" / "keep2.txt"));
}

// A sub-folder swapped for a link to a folder outside while the deletion runs is removed as a link,
// and nothing outside is touched. A second thread swaps the sub-folder and the link back and forth
// during each of many deletions.
TEST(FileOperations, RecursiveDeleteOfATreeChangingUnderfootStaysInside)
{
    TempFolder tmp("fo_race");
    const fs::path outside = tmp / "outside";
    fs::create_directories(outside);
    std::vector<std::string> names;
    // 64 marker files outside: if any one is missing after a trial, the deletion reached through
    // the link.
    for (int i = 0; i < 64; ++i)
        names.push_back(testsupport::numbered("f", i));
    for (const std::string& name : names)
        touch(outside / name);

    const fs::path tree = tmp / "tree";
    const fs::path sub = tree / "sub";
    const fs::path parked = tmp / "parked"; // the real sub-folder while the link stands in its place
    const fs::path link = tmp / "link";
    for (int trial = 0; trial < 20; ++trial)
    {
        // Each trial starts clean, removing whatever the previous trial or its swapper left at any
        // of the three places.
        for (const fs::path& p : {tree, parked, link})
            fs::remove_all(p);
        fs::create_directories(sub);
        for (const std::string& name : names)
            touch(sub / name);
        fs::create_directory_symlink(outside, link);

        std::atomic<bool> stop {false};
        // The swapper repeats four renames: the real sub out to parked, the link into sub's place,
        // the link back out, and the real sub back. Meanwhile sub is the real folder, a link to
        // outside, or absent. Rename failures are ignored, since the deletion may already have
        // removed sub.
        std::thread swapper([&] {
            while (!stop)
            {
                ::rename(sub.c_str(), parked.c_str());
                ::rename(link.c_str(), sub.c_str());
                ::rename(sub.c_str(), link.c_str());
                ::rename(parked.c_str(), sub.c_str());
            }
        });
        // The result is not checked: with sub swapped or missing, the deletion may stop partway.
        // Only the files outside matter here.
        fo::deleteFolder(tree, true);
        // stop is set only after the deletion ends, and join waits for the last rename before the
        // files are checked.
        stop = true;
        swapper.join();
        for (const std::string& name : names)
            ASSERT_TRUE(fs::exists(outside / name)) << "trial " << trial << ": " << name;
    }
}

// The walk goes at most 256 levels below the given folder: a deeper tree is emptied down to there
// and reported as not removed; a tree within the bound goes whole.
TEST(FileOperations, RecursiveDeleteIsBoundedInDepth)
{
    TempFolder tmp("fo_deep");
    // Builds name/d/d/... for the given number of levels, with a file "f" at the bottom. Each step
    // uses mkdirat and openat relative to the previous level's descriptor, which is closed once
    // the next is open. The loop stops if an open fails, and the assertion reports that failure.
    auto makeChain = [&](const char* name, int levels) {
        fs::create_directory(tmp / name);
        int fd = ::open((tmp / name).c_str(), O_RDONLY | O_DIRECTORY);
        for (int i = 0; i < levels && fd >= 0; ++i)
        {
            ::mkdirat(fd, "d", 0700);
            const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY);
            ::close(fd);
            fd = next;
        }
        ASSERT_GE(fd, 0);
        ::close(::openat(fd, "f", O_WRONLY | O_CREAT, 0600));
        ::close(fd);
    };
    // 300 levels is past the 256-level bound, so the call returns false and the top of the chain,
    // deep/d included, stays. The 250-level chain is within the bound and goes whole.
    makeChain("deep", 300);
    EXPECT_FALSE(fo::deleteFolder(tmp / "deep", true));
    EXPECT_TRUE(fs::is_directory(tmp / "deep" / "d"));
    makeChain("shallow", 250);
    EXPECT_TRUE(fo::deleteFolder(tmp / "shallow", true));
    EXPECT_FALSE(fs::exists(tmp / "shallow"));
}

TEST(FileOperations, DeleteFilesInFolderByPrefix)
{
    TempFolder tmp("fo_prefix");
    // Only files whose names start with "trace" are deleted. "mytrace.log" only contains it and
    // "tra" is shorter than it, so both stay. "traceFolder" matches the prefix but is a folder, so
    // it stays too.
    for (const char* name : {"trace.log", "trace_1.txt", "mytrace.log", "tra"})
        touch(tmp / name);
    fs::create_directory(tmp / "traceFolder");
    fo::deleteFilesInFolder(tmp.path(), "trace");
    EXPECT_FALSE(fs::exists(tmp / "trace.log"));
    EXPECT_FALSE(fs::exists(tmp / "trace_1.txt"));
    EXPECT_TRUE(fs::exists(tmp / "mytrace.log"));
    EXPECT_TRUE(fs::exists(tmp / "tra"));
    EXPECT_TRUE(fs::is_directory(tmp / "traceFolder"));

    // A missing folder raises std::filesystem::filesystem_error rather than being ignored.
    EXPECT_THROW(fo::deleteFilesInFolder(tmp / "missing", "x"), fs::filesystem_error);
}

TEST(FileOperations, ListingsAndFileNames)
{
    TempFolder tmp("fo_list");
    touch(tmp / "a.log");
    touch(tmp / "a.log.bak");
    touch(tmp / "c.txt");
    fs::create_directory(tmp / "b.log");

    cnt::ListSL<td::String> logs;
    // The ".log" filter matches the end of the name, so "a.log.bak" is left out. The folder
    // "b.log" is not listed either, since only files are.
    fo::getFileNamesInFolder(logs, tmp.path(), ".log");
    EXPECT_EQ(fileNames(logs), std::vector<std::string>({"a.log"}));
    cnt::ListSL<td::String> all;
    // A null filter lists every file but still no folders.
    fo::getFileNamesInFolder(all, tmp.path(), nullptr);
    EXPECT_EQ(fileNames(all), std::vector<std::string>({"a.log", "a.log.bak", "c.txt"}));
    EXPECT_THROW(fo::getFileNamesInFolder(all, tmp / "missing", nullptr), fs::filesystem_error);

    cnt::ListSL<fo::_FileDesc> list;
    // createFolderContentList returns 0 here. It fills the list with the full paths of files and
    // folders alike, each tagged File or Folder.
    EXPECT_EQ(fo::createFolderContentList(tmp.path(), list), 0u);
    std::vector<std::pair<std::string, std::uint32_t>> kinds;
    for (const fo::_FileDesc& d : list)
    {
        EXPECT_EQ(d.name.parent_path(), tmp.path());
        kinds.emplace_back(d.name.filename().native(), d.kind);
    }
    std::sort(kinds.begin(), kinds.end());
    const std::vector<std::pair<std::string, std::uint32_t>> expected = {
        {"a.log", fo::_FileDesc::File}, {"a.log.bak", fo::_FileDesc::File}, {"b.log", fo::_FileDesc::Folder}, {"c.txt", fo::_FileDesc::File}};
    EXPECT_EQ(kinds, expected);

    cnt::ListSL<fo::_FileDesc> none;
    // Given a file instead of a folder, it also returns 0 and adds nothing to the list.
    EXPECT_EQ(fo::createFolderContentList(tmp / "c.txt", none), 0u);
    EXPECT_TRUE(none.isEmpty());
}
} // namespace

/*
 * Exercises tq::AppSettings on its own, with no application object. It reads the user's identity
 * and home folder from HOME, USER or the password entry, and resolves resource folders from flags.
 * It creates folders and unique temporary files with private modes and removes registered files,
 * folders and its private temporary folder when released. Each test makes settings through
 * makeSettings and ends them through Release, so cleanup checks come right after settings.reset().
 * Environment changes are scoped to EnvVar objects and disk changes to TempFolder, and several
 * tests rely on a value read when the settings were made staying fixed afterwards.
 */
#include "appenv/AppSettings.h"
#include "foundation/ILogger.h"
#include "appenv/TxtOutFile.h"
#include "support/EnvVar.h"
#include "support/FileText.h"
#include "support/RecordingLogger.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <pwd.h>
#include <regex>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
namespace fs = std::filesystem;
using testsupport::EnvVar;
using testsupport::TempFolder;

// AppSettings is ended by release() rather than delete, so the unique_ptr calls it when it leaves
// scope or is reset; tests that check removal on disk reset the pointer first so the removal has
// happened before their checks.
struct Release
{
    void operator()(tq::AppSettings* settings) const { settings->release(); }
};
using Settings = std::unique_ptr<tq::AppSettings, Release>;

// Paths checked below are built from these two names, e.g. createFolder on Home lands in
// <home>/<vendor>/<app>.
Settings makeSettings(const char* vendor = "Kavo", const char* app = "calc")
{
    return Settings(new tq::AppSettings(vendor, app));
}

// Comparisons go through fs::path so they use path equality rather than string text.
fs::path path(const td::String& text) { return fs::path(text.c_str()); }

// No application object exists in this test, so the process-wide accessor gives null.
TEST(AppSettingsTest, NoApplicationObjectMeansNoSettings) { EXPECT_EQ(tq::getAppSettings(), nullptr); }

TEST(AppSettingsTest, LoggersAreReachedThroughTheInterface)
{
    testsupport::RecordingLogger logger;
    testsupport::RecordingLogger debugLogger;
    Settings settings = makeSettings();
    // The setters are on the concrete class while the reads go through the const interface, so
    // this checks that both reach the same stored pointers, starting from null.
    const tq::IAppSettings& asInterface = *settings;
    EXPECT_EQ(asInterface.getLogger(), nullptr);
    settings->setLogger(&logger);
    settings->setDebugLogger(&debugLogger);
    EXPECT_EQ(asInterface.getLogger(), &logger);
    EXPECT_EQ(asInterface.getDebugLogger(), &debugLogger);
}

TEST(AppSettingsTest, IdentityFromTheEnvironment)
{
    TempFolder home("settings_home");
    {
        // While these are set, HOME and USER win over the password entry.
        EnvVar setHome("HOME", home.path().c_str());
        EnvVar setUser("USER", "someone");
        Settings settings = makeSettings();
        EXPECT_EQ(path(settings->getHomeFolder()), home.path());
        // With only HOME known, the local data folder is the home folder itself.
        EXPECT_EQ(settings->getHomeLocalDataFolder(), settings->getHomeFolder());
        EXPECT_EQ(settings->getFSPath(fo::FolderType::Home), home.path());
        EXPECT_EQ(settings->getUserName(), "someone");
        EXPECT_EQ(settings->getAppName(), "calc");
        EXPECT_EQ(settings->getProgID(), std::uint32_t(::getpid()));
        // Before any init call, the version is 0, the OS and common data folders are empty and no
        // log path exists.
        EXPECT_EQ(settings->getVersionNo(), 0);
        EXPECT_TRUE(settings->getOSFolder().isEmpty());
        EXPECT_TRUE(settings->getCommonAppDataFolder().isEmpty());
        EXPECT_TRUE(settings->getLogPath().empty());
    }
    // Without HOME and USER the user's password entry gives both; a user without one (a bare user
    // id, as containers often run) gets neither.
    const passwd* entry = ::getpwuid(::getuid());
    // When getpwuid finds no entry, both expected values become the empty string, matching the
    // "gets neither" case.
    const std::string entryHome = entry ? entry->pw_dir : "";
    const std::string entryName = entry ? entry->pw_name : "";
    // HOME unset and USER set to an empty string both count as missing, so both fall back to the
    // password entry.
    EnvVar noHome("HOME", nullptr);
    EnvVar noUser("USER", "");
    Settings settings = makeSettings();
    EXPECT_EQ(settings->getHomeFolder().c_str(), entryHome);
    EXPECT_EQ(settings->getUserName().c_str(), entryName);

    // A temporary folder the system refuses gives /tmp.
    EnvVar badTmp("TMPDIR", "/nonexistent/tmp");
    // A fresh settings object is made here so the changed TMPDIR is the one it sees.
    EXPECT_EQ(makeSettings()->getTmpFolder(), "/tmp");
}

TEST(AppSettingsTest, FoldersOfTheFlags)
{
    TempFolder root("settings_folders");
    // A GUI folder exists beside the executable, yet with these flags only the DP path is filled
    // and the GUI path stays empty.
    fs::create_directories(root / "bin" / "GUI");
    EnvVar home("HOME", (root / "home").c_str());
    Settings settings = makeSettings();
    // The name comes from the executable's file name: calc.bin gives calc, and
    // getAppNameWithExtension keeps calc.bin.
    settings->initApplicationRootFolder(td::String((root / "bin" / "calc.bin").string()), td::String("Kavo"), 0x02);
    EXPECT_EQ(settings->getAppName(), "calc");
    EXPECT_EQ(settings->getAppNameWithExtension(), "calc.bin");
    EXPECT_EQ(settings->getDPConfigPath(), root / "bin" / "DP");
    EXPECT_TRUE(settings->getGUIPath().empty());
    // No home folder on disk yet: the data folder needs its parent.
    EXPECT_FALSE(fs::exists(root / "home"));

    // Folders whose flags are clear keep their values; 0x01 takes the working folder.
    settings->initAppFolders(0x01 | 0x04);
    EXPECT_EQ(settings->getDPConfigPath(), root / "bin" / "DP");
    EXPECT_EQ(settings->getResPath(), fs::current_path() / "Res");
    // initRecordsetConfigPath changes only what getDPConfigPath returns; getPath(DP) still reports
    // the folder under bin, so the two values are stored apart.
    settings->initRecordsetConfigPath("/records");
    EXPECT_EQ(settings->getDPConfigPath(), "/records");
    EXPECT_EQ(path(settings->getPath(fo::FolderType::DP)), root / "bin" / "DP");

    // Type 0 and values past the known types (11, 1000) give no folder in either form, text or
    // filesystem path, rather than failing.
    for (std::uint32_t type : {0u, 11u, 1000u})
    {
        EXPECT_TRUE(settings->getPath(fo::FolderType(type)).isEmpty()) << type;
        EXPECT_TRUE(settings->getFSPath(fo::FolderType(type)).empty()) << type;
    }

    // getFileNameInAppFolder joins the name onto the executable's folder; the home-folder variant
    // uses HOME as read when the settings were made, even though that folder is absent on disk.
    td::String out;
    settings->getFileNameInAppFolder(td::String("x.txt"), out);
    EXPECT_EQ(path(out), root / "bin" / "x.txt");
    settings->getFileNameInHomeFolder(td::String("x.txt"), out);
    EXPECT_EQ(path(out), root / "home" / "x.txt");
}

TEST(AppSettingsTest, CreateFolderAndFileExists)
{
    TempFolder root("settings_files");
    EnvVar home("HOME", root.path().c_str());
    Settings settings = makeSettings();
    td::String created;
    // The missing vendor and application levels are created on the way, giving
    // <home>/Kavo/calc/data.
    EXPECT_TRUE(settings->createFolder(fo::FolderType::Home, td::String("data"), created));
    EXPECT_EQ(path(created), root / "Kavo" / "calc" / "data");
    EXPECT_TRUE(fs::is_directory(root / "Kavo" / "calc" / "data"));
    // A folder type without a folder creates nothing.
    EXPECT_FALSE(settings->createFolder(fo::FolderType::Help, td::String("data"), created));
    // A relative path is checked here, in the working folder, so an empty base folder was not
    // taken as the current folder.
    EXPECT_FALSE(fs::exists("Kavo"));

    std::ofstream(root / "Kavo" / "calc" / "file.txt") << "x";
    td::String found;
    // Return codes as traced here: 2 for a regular file, with found set to its full path; 0 when
    // the name is a folder; 1 when nothing is there.
    EXPECT_EQ(settings->fileExists(fo::FolderType::Home, td::String("file.txt"), found), 2);
    EXPECT_EQ(path(found), root / "Kavo" / "calc" / "file.txt");
    EXPECT_EQ(settings->fileExists(fo::FolderType::Home, td::String("data"), found), 0);
    EXPECT_EQ(settings->fileExists(fo::FolderType::Home, td::String("missing"), found), 1);
}

TEST(AppSettingsTest, DateTimeStampsAndNamesInTheTemporaryFolder)
{
    char buffer[32];
    // The stamp is written into the caller's buffer, and that same buffer is returned.
    EXPECT_EQ(tq::AppSettings::getCurrentDT(buffer, nullptr), buffer);
    // 32 bytes fit the longest form: 8 + 1 + 10 digits, a dot and a ten-letter extension make 30
    // characters, plus the terminator.
    EXPECT_TRUE(std::regex_match(buffer, std::regex("\\d{8}-\\d{10}"))) << buffer;
    const struct
    {
        const char* extension;
        const char* pattern;
    } cases[] = {{"xml", "\\d{8}-\\d{10}\\.xml"},
                 {"", "\\d{8}-\\d{10}"},
                 {"abcdefghij", "\\d{8}-\\d{10}\\.abcdefghij"},
                 {"abcdefghijk", "\\d{8}-\\d{10}"}};
    for (const auto& c : cases)
    {
        tq::AppSettings::getCurrentDT(buffer, c.extension);
        EXPECT_TRUE(std::regex_match(buffer, std::regex(c.pattern))) << c.extension << ": " << buffer;
    }

    Settings settings = makeSettings();
    // setTmpFolder replaces the folder outright, and getFileNameInTmpFolder joins names onto it
    // without checking that it exists.
    settings->setTmpFolder(td::String("/some/tmp"));
    EXPECT_EQ(settings->getFSPath(fo::FolderType::Tmp), "/some/tmp");
    EXPECT_EQ(path(settings->getFileNameInTmpFolder(td::String("a.txt"))), "/some/tmp/a.txt");
}

// The type and permission bits of a path itself (a link is not followed); 0 when it is missing.
unsigned modeOf(const fs::path& p)
{
    struct stat info;
    return ::lstat(p.c_str(), &info) == 0 ? unsigned(info.st_mode) : 0u;
}

// A unique temporary file is created, never only named: with the date-and-time name, or with six
// random characters added when that name is taken; in the system's shared temporary folder only
// inside a new folder of the user's own.
TEST(AppSettingsTest, UniqueTemporaryFilesAreCreatedExclusively)
{
    TempFolder root("settings_unique");
    {
        Settings settings = makeSettings();
        // With the folder set explicitly, files go straight into it and no private subfolder is
        // made.
        settings->setTmpFolder(td::String(root.path().string()));
        // Many names within the same ten-thousandth of a second take the random form.
        std::set<std::string> names;
        for (int i = 0; i < 50; ++i)
        {
            const fs::path unique = path(settings->getUniqueFileNameInTmp("run-", "csv"));
            EXPECT_EQ(unique.parent_path(), root.path());
            EXPECT_TRUE(std::regex_match(unique.filename().string(),
                                         std::regex("run-\\d{8}-\\d{10}(-[A-Za-z0-9]{6})?\\.csv")))
                << unique;
            // Each call leaves a real regular file of mode 0600 behind, so the name is reserved on
            // disk.
            EXPECT_EQ(modeOf(unique), unsigned(S_IFREG | 0600)) << unique;
            names.insert(unique.filename().string());
        }
        // Fifty distinct names show that collisions on the stamp are resolved by the random
        // suffix.
        EXPECT_EQ(names.size(), 50u);
        // A prefix or extension containing a slash gives an empty result, so no name can point
        // outside the folder.
        EXPECT_TRUE(settings->getUniqueFileNameInTmp("../run", nullptr).isEmpty());
        EXPECT_TRUE(settings->getUniqueFileNameInTmp("run", "x/y").isEmpty());
    }

    const fs::path shared = root / "shared";
    fs::create_directories(shared);
    // The settings are made after TMPDIR is set, so the shared folder is their temporary folder.
    EnvVar tmp("TMPDIR", shared.c_str());
    Settings settings = makeSettings();
    EXPECT_EQ(settings->getFSPath(fo::FolderType::Tmp), shared);
    // The first unique name in a shared folder first makes a private 0700 folder, named with the
    // stamp and six characters, and puts the file inside it.
    const fs::path unique = path(settings->getUniqueFileNameInTmp("run-", nullptr));
    const fs::path folder = unique.parent_path();
    EXPECT_EQ(folder.parent_path(), shared);
    EXPECT_TRUE(std::regex_match(folder.filename().string(), std::regex("\\d{8}-\\d{10}-[A-Za-z0-9]{6}"))) << folder;
    EXPECT_EQ(modeOf(folder), unsigned(S_IFDIR | 0700));
    EXPECT_EQ(modeOf(unique), unsigned(S_IFREG | 0600));
    // After that, the temporary folder reported is the private one, so later names share it.
    EXPECT_EQ(settings->getFSPath(fo::FolderType::Tmp), folder);
    settings.reset();
    EXPECT_TRUE(fs::is_empty(shared)) << "the private folder goes with the settings";
}

TEST(AppSettingsTest, RegisteredFilesAndFoldersAreRemovedOnRelease)
{
    TempFolder root("settings_delete");
    std::ofstream(root / "a.txt") << "a";
    std::ofstream(root / "b.txt") << "b";
    fs::create_directories(root / "folder" / "inner");
    std::ofstream(root / "folder" / "inner" / "c.txt") << "c";
    std::ofstream(root / "kept.txt") << "k";
    Settings settings = makeSettings();
    settings->addFileForDeletion(td::String((root / "a.txt").string()));
    // A registered path that does not exist does not stop the removal of the ones registered after
    // it.
    settings->addFileForDeletion(td::String((root / "missing.txt").string()));
    settings->addFileForDeletion(td::String((root / "b.txt").string()));
    // A registered folder is removed with everything inside it; kept.txt, never registered,
    // survives.
    settings->addFolderForDeletion(td::String((root / "folder").string()));
    settings.reset();
    EXPECT_FALSE(fs::exists(root / "a.txt"));
    EXPECT_FALSE(fs::exists(root / "b.txt"));
    EXPECT_FALSE(fs::exists(root / "folder"));
    EXPECT_TRUE(fs::exists(root / "kept.txt"));
}

TEST(AppSettingsTest, TemporaryFoldersNeedUsableNames)
{
    TempFolder root("settings_names");
    // None of these names can form a single folder name, so creation gives an empty result and the
    // matching delete removes nothing; the root stays and stays empty.
    for (const char* app : {"..", ".", "", "a/b"})
    {
        Settings settings = makeSettings("Kavo", app);
        settings->setTmpFolder(td::String(root.path().string()));
        EXPECT_TRUE(settings->createAppFolderInTmp(true, true).isEmpty()) << app;
        settings->deleteAppFoldersInTmp();
    }
    EXPECT_TRUE(fs::is_directory(root.path()));
    EXPECT_TRUE(fs::is_empty(root.path()));

    // Without a vendor the application's folder lies directly in the temporary folder.
    Settings settings = makeSettings("", "calc");
    settings->setTmpFolder(td::String(root.path().string()));
    // With an empty vendor there is no vendor level, and deleteAppFoldersInTmp removes the
    // application's folder.
    EXPECT_EQ(path(settings->createAppFolderInTmp(false, false)), root / "calc");
    settings->deleteAppFoldersInTmp();
    EXPECT_FALSE(fs::exists(root / "calc"));
}

TEST(AppSettingsTest, TracerWithoutHomeFolderMakesNoFile)
{
    TempFolder root("settings_tracer");
    Settings settings = makeSettings();
    tq::TxtOutFile* tracer = nullptr;
    {
        EnvVar home("HOME", root.path().c_str());
        // With HOME set, a tracer object is handed back and success is reported.
        ASSERT_TRUE(settings->createTracer(tracer, "Log", nullptr));
        ASSERT_NE(tracer, nullptr);
    }
    // The settings' home folder is read when they are made; the tracer's folder from the
    // home folder at the time (HOME, without an application object).
    EnvVar noHome("HOME", "");
    // On failure the out-parameter is set back to null and no log path is recorded.
    EXPECT_FALSE(settings->createTracer(tracer, "Log", nullptr));
    EXPECT_EQ(tracer, nullptr);
    EXPECT_TRUE(settings->getLogPath().empty());
}

// The tracer's log stays under the home folder, in folders of the user's own that are not links,
// and a link planted at the log's name is not followed.
TEST(AppSettingsTest, TracerLogStaysInTheUsersOwnFolders)
{
    TempFolder root("settings_tracer_own");
    const fs::path home = root / "home";
    const fs::path outside = root / "outside";
    fs::create_directories(home);
    EnvVar setHome("HOME", home.c_str());
    Settings settings = makeSettings();
    tq::TxtOutFile* tracer = nullptr;
    // The log file is named <app>_<process id>.log.
    const std::string log = "calc_" + std::to_string(::getpid()) + ".log";

    const std::string absolute = outside.string();
    // An absolute folder, a leading "..", a path that climbs out after normalising
    // ("a/../../outside") and a bare ".." are all refused before anything is created.
    for (const char* spec : {absolute.c_str(), "../outside", "a/../../outside", ".."})
    {
        EXPECT_FALSE(settings->createTracer(tracer, "Log", spec)) << spec;
        EXPECT_EQ(tracer, nullptr) << spec;
        EXPECT_TRUE(settings->getLogPath().empty()) << spec;
    }
    EXPECT_FALSE(fs::exists(outside));
    EXPECT_TRUE(fs::is_empty(home));

    // A level below the home folder that is a link.
    fs::create_directories(outside);
    fs::create_directory_symlink(outside, home / "Kavo");
    // Each level is checked as it is walked, so a link one level below home is refused and nothing
    // lands in its target.
    EXPECT_FALSE(settings->createTracer(tracer, "Log", nullptr));
    EXPECT_EQ(tracer, nullptr);
    EXPECT_TRUE(fs::is_empty(outside));
    fs::remove(home / "Kavo");

    // A link at the log's name: not opened, its target untouched.
    ASSERT_TRUE(settings->createTracer(tracer, "Log", nullptr));
    const fs::path logs = home / "Kavo" / "calc" / "Log";
    // Once the link is gone, the folders are created as 0700 and the log as 0600.
    EXPECT_EQ(modeOf(home / "Kavo"), unsigned(S_IFDIR | 0700));
    EXPECT_EQ(modeOf(logs), unsigned(S_IFDIR | 0700));
    EXPECT_EQ(modeOf(logs / log), unsigned(S_IFREG | 0600));
    // The caller owns the tracer and deletes it.
    delete tracer;
    tracer = nullptr;
    fs::remove(logs / log);
    testsupport::writeFile(outside / "target", "precious");
    fs::create_symlink(outside / "target", logs / log);
    // With a link at the log's name, failure is reported but a tracer is still handed back,
    // unopened; text written to it goes nowhere, and both the link and its target stay as they
    // were.
    EXPECT_FALSE(settings->createTracer(tracer, "Log", nullptr));
    ASSERT_NE(tracer, nullptr);
    EXPECT_FALSE(tracer->isOpen());
    *tracer << "lost";
    delete tracer;
    EXPECT_EQ(testsupport::readFile(outside / "target"), "precious");
    EXPECT_EQ(modeOf(logs / log), unsigned(S_IFLNK | 0777));
}

} // namespace

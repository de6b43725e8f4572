/*
 * Exercises tq::Application through TestApplication, set up in an AppSurroundings layout of root,
 * bin, home and tmp folders. While an App exists it is the process-wide application, and its
 * settings, loggers, tracer, regionals, translation managers and property store are reached both
 * through it and through free functions in tq. Construction reads argv[0], the vendor and an
 * optional tracer folder argument. init sets the language, lays out resource folders from flags
 * and creates the data and private temporary folders. When the App leaves scope the globals read
 * null again, the property store is written, and registered paths and the private temporary
 * folders are removed.
 */
#include "appenv/Application.h"
#include "appenv/AppSettings.h"
#include "appenv/DebugLog.h"
#include "appenv/Environment.h"
#include "appenv/IAppProperties.h"
#include "appenv/LogFunctions.h"
#include "appenv/Regionals.h"
#include "appenv/Translations.h"
#include "support/FileText.h"
#include "support/TestApplication.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using testsupport::AppSurroundings;
using testsupport::readFile;
using testsupport::TestApplication;
using testsupport::writeFile;

// Comparisons go through fs::path so they use path equality rather than string text.
fs::path path(const td::String& text) { return fs::path(text.c_str()); }

// The process id of a child that has ended.
pid_t finishedProcessId()
{
    // The child exits at once and waitpid reaps it, so the id names a process that no longer runs;
    // the tracer test uses it for a log it may remove.
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

// The application of a test: argv[0] is the absolute path of <bin>/calc.
struct App
{
    // exe and argv are declared before app, so they are initialised before the application reads
    // them, and argv[0] points into exe for as long as app lives.
    explicit App(const AppSurroundings& where, const char* vendor = "Kavo", const char* tracerSpec = nullptr)
        : exe(where.executable.string()), argv{exe.c_str(), nullptr}, app(1, argv, vendor, tracerSpec)
    {
    }
    // Lets tests call the application as app->method while app.argv and app.app stay reachable.
    TestApplication* operator->() { return &app; }

    std::string exe;
    const char* argv[2];
    TestApplication app;
};

TEST(Application, NameFoldersAndTheProcessWideAccessors)
{
    AppSurroundings where("app_names");
    {
        App app(where);
        EXPECT_EQ(tq::pApp(), &app.app);
        EXPECT_EQ(app->getName(), "calc");
        EXPECT_EQ(app->getFolderPath(), where.bin);
        int argc = 0;
        const char** argv = nullptr;
        app->getMainArgs(argc, argv);
        EXPECT_EQ(argc, 1);
        // The stored pointer is the array the App passed in, not a copy.
        EXPECT_EQ(argv, app.argv);
        EXPECT_EQ(app->getID(), std::uint32_t(::getpid()));

        // One settings object is reached through the application and through both global
        // accessors.
        tq::AppSettings* settings = app->getSettings();
        ASSERT_NE(settings, nullptr);
        EXPECT_EQ(tq::getApplicationSettings(), settings);
        EXPECT_EQ(tq::getAppSettings(), settings);
        EXPECT_EQ(settings->getHomeFolder().c_str(), where.home.string());
        EXPECT_EQ(settings->getHomeLocalDataFolder().c_str(), where.home.string());
        EXPECT_EQ(path(settings->getTmpFolder()), where.tmp);

        // No "GUI" folder beside the executable: the resource folders lie in the working folder.
        app->init(td::String("en"), 0x12);
        EXPECT_EQ(settings->getAppName(), "calc");
        // argv[0] has no extension, so both name forms are plain calc.
        EXPECT_EQ(settings->getAppNameWithExtension(), "calc");
        EXPECT_EQ(path(settings->getApplicationFolder()), where.bin);
        EXPECT_EQ(app->getFSPath(fo::FolderType::Application), where.bin);
        EXPECT_EQ(app->getFSPath(fo::FolderType::DP), fs::current_path() / "DP");
        EXPECT_EQ(path(app->getPath(fo::FolderType::GUI)), fs::current_path() / "GUI");
        EXPECT_EQ(settings->getGUIPath(), fs::current_path() / "GUI");
        EXPECT_TRUE(app->getPath(fo::FolderType::Translation).isEmpty());
        EXPECT_TRUE(settings->getResPath().empty());
        // The DP path is only named, not created.
        EXPECT_FALSE(fs::exists(fs::current_path() / "DP"));
        // The per-application data folder.
        EXPECT_TRUE(fs::is_directory(where.home / "Kavo" / "calc"));
        td::String local;
        // getLocalDataAppPath reports the same <home>/<vendor>/<app> folder that init created.
        settings->getLocalDataAppPath(local);
        EXPECT_EQ(path(local), where.home / "Kavo" / "calc");

        EXPECT_EQ(app->getLanguage(), "en");
        EXPECT_EQ(settings->getLogger(), &app->logger);
        EXPECT_EQ(settings->getDebugLogger(), &app->debugLogger);
        EXPECT_EQ(tq::getLogger(), &app->logger);
        EXPECT_EQ(tq::getLoggerC(), &app->logger);
        // No tracer argument was given, so there is no tracer.
        EXPECT_EQ(tq::getTracer(), nullptr);
        EXPECT_EQ(app->getMainWnd(), nullptr);
        // A null pointer is accepted by both releaser calls.
        app->addToGlobalReleaser(nullptr);
        app->removeFromGlobalReleaser(nullptr);
    }
    // Once the App is gone, every process-wide accessor reads null again, regionals included.
    EXPECT_EQ(tq::pApp(), nullptr);
    EXPECT_EQ(tq::getAppSettings(), nullptr);
    EXPECT_EQ(tq::getApplicationSettings(), nullptr);
    EXPECT_EQ(tq::getLogger(), nullptr);
    EXPECT_EQ(tq::getMainThreadRegionals(), nullptr);
}

TEST(Application, ResourceFoldersBesideAnExecutableWithGUIFolder)
{
    AppSurroundings where("app_gui");
    fs::create_directories(where.bin / "GUI");
    App app(where);
    // With a GUI folder beside the executable, all six resource folders resolve under bin by their
    // short names (Rep, TR and so on).
    app->init(td::String("en"), 0x7E);
    const struct
    {
        fo::FolderType type;
        const char* name;
    } folders[] = {{fo::FolderType::DP, "DP"},   {fo::FolderType::Report, "Rep"}, {fo::FolderType::Translation, "TR"},
                   {fo::FolderType::Res, "Res"}, {fo::FolderType::GUI, "GUI"},    {fo::FolderType::Help, "Help"}};
    for (const auto& folder : folders)
    {
        EXPECT_EQ(app->getFSPath(folder.type), where.bin / folder.name) << folder.name;
        EXPECT_EQ(path(app->getPath(folder.type)), where.bin / folder.name) << folder.name;
    }

    // A later setLanguage keeps the folders.
    app->setLanguage("BA");
    EXPECT_EQ(app->getFSPath(fo::FolderType::Help), where.bin / "Help");
    EXPECT_EQ(app->getLanguage(), "BA");
}

TEST(Application, ExecutableFromTheSystemUnlessArgvZeroIsAnAbsoluteFileName)
{
    AppSurroundings where("app_exe");
    const fs::path self = fs::canonical("/proc/self/exe");
    const std::string relative = "calc";
    const std::string parent = (where.bin / "..").string();
    const std::string folder = where.bin.string() + "/";
    const std::string dot = (where.bin / ".").string();
    // None of these names an executable file by an absolute path: a relative name, a folder
    // written three ways, empty and null; each falls back to /proc/self/exe, the test binary
    // itself.
    const char* cases[] = {relative.c_str(), parent.c_str(), folder.c_str(), dot.c_str(), "", nullptr};
    for (const char* argv0 : cases)
    {
        const char* argv[] = {argv0, nullptr};
        TestApplication app(1, argv);
        EXPECT_EQ(app.getName().c_str(), self.stem().string()) << (argv0 ? argv0 : "(null)");
        EXPECT_EQ(app.getFolderPath(), self.parent_path());
    }
    // argc 0 with a null argv takes the same fallback.
    TestApplication noArguments(0, nullptr);
    EXPECT_EQ(noArguments.getName().c_str(), self.stem().string());
}

TEST(Application, TracerRemovesOnlyItsOwnLogsOfEndedProcesses)
{
    AppSurroundings where("app_tracer");
    const fs::path logs = where.home / "Kavo" / "calc" / "Log";
    const std::string ended = std::to_string(finishedProcessId());
    const std::string running = std::to_string(::getppid());
    // Kept: a log of the running parent, names that are not <app>_<digits>.log, a zero-padded id,
    // another prefix and another extension; only the exact name of the ended process is removed.
    const std::vector<std::string> kept = {
        "calc_" + running + ".log", "notes.log", "calc_x1.log", "calc_0" + ended + ".log", "other_" + ended + ".log",
        "calc_" + ended + ".txt"};
    for (const std::string& name : kept)
        writeFile(logs / name, "x");
    writeFile(logs / ("calc_" + ended + ".log"), "old");

    const fs::path log = logs / ("calc_" + std::to_string(::getpid()) + ".log");
    {
        // With "+" the tracer is created in the default Log folder and the cleanup runs at
        // construction.
        App app(where, "Kavo", "+");
        ASSERT_NE(app->getTracer(), nullptr);
        EXPECT_EQ(tq::getTracer(), app->getTracer());
        EXPECT_EQ(tq::getTracerPtr(), app->getTracer());
        // The log path, the tracer path and the log folder all report the same folder.
        EXPECT_EQ(app->getSettings()->getLogPath(), logs);
        td::String text;
        app->getSettings()->getTracerPath(text);
        EXPECT_EQ(path(text), logs);
        app->getSettings()->getLogFolder(text);
        EXPECT_EQ(path(text), logs);

        EXPECT_FALSE(fs::exists(logs / ("calc_" + ended + ".log")));
        for (const std::string& name : kept)
            EXPECT_TRUE(fs::exists(logs / name)) << name;

        *app->getTracer() << "more\n";
    }
    // Read after the App ends: the leading bytes in the pattern, the start entry with a four-digit
    // fraction of a second, and then the text written here, so all of it is on disk once the App
    // is destroyed.
    const std::string content = readFile(log);
    EXPECT_TRUE(std::regex_match(content, std::regex("\xEF\xBB\xBF"
                                                     "Info \\[\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{4}\\]"
                                                     "\\[main\\] Msg: Application start\nmore\n")))
        << content;
}

TEST(Application, TracerFolderArgument)
{
    AppSurroundings where("app_tracer_spec");
    const std::string pidLog = "calc_" + std::to_string(::getpid()) + ".log";
    {
        // With "-x" no tracer is made and no log path is kept.
        App app(where, "Kavo", "-x");
        EXPECT_EQ(app->getTracer(), nullptr);
        EXPECT_TRUE(app->getSettings()->getLogPath().empty());
    }
    {
        // A relative folder argument is placed under home, before the <vendor>/<app>/Log levels.
        App app(where, "Kavo", "Logs/Here");
        ASSERT_NE(app->getTracer(), nullptr);
        EXPECT_TRUE(fs::is_regular_file(where.home / "Logs/Here/Kavo/calc/Log" / pidLog));
        // The settings' log folder ignores the tracer's folder argument.
        td::String folder;
        app->getSettings()->getLogFolder(folder);
        EXPECT_EQ(path(folder), where.home / "Kavo/calc/Log");
    }
    // Neither argument created the default Log folder.
    EXPECT_FALSE(fs::exists(where.home / "Kavo" / "calc" / "Log"));
}

TEST(Application, PrivateTemporaryFoldersAndRegisteredFilesGoAtTheEnd)
{
    AppSurroundings where("app_tmp");
    const fs::path registered = where.root / "registered.txt";
    const fs::path registeredFolder = where.root / "registered";
    fs::path stamped;
    fs::path second;
    {
        App app(where);
        // init with flags 0 still makes the private temporary folder, inside <tmp>/<vendor>/<app>,
        // with 0700 on that folder and on the vendor level.
        app->init(td::String("en"), 0);
        tq::AppSettings* settings = app->getSettings();
        stamped = path(settings->getTmpFolder());
        EXPECT_EQ(stamped.parent_path(), where.tmp / "Kavo" / "calc");
        EXPECT_TRUE(std::regex_match(stamped.filename().string(), std::regex("\\d{8}-\\d{10}-[A-Za-z0-9]{6}")))
            << stamped;
        struct stat info;
        ASSERT_EQ(::stat(stamped.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        ASSERT_EQ(::stat((where.tmp / "Kavo").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);

        // Later temporary names lie in the stamped folder; a new language makes a new one there.
        EXPECT_EQ(path(settings->getFileNameInTmpFolder(td::String("a.txt"))), stamped / "a.txt");
        // The new application folder is made inside the current temporary folder, so it nests
        // under the stamped one.
        app->setLanguage("de");
        second = path(settings->getTmpFolder());
        EXPECT_EQ(second.parent_path(), stamped / "Kavo" / "calc");

        writeFile(registered, "x");
        writeFile(registeredFolder / "inner" / "file.txt", "x");
        settings->addFileForDeletion(td::String(registered));
        settings->addFolderForDeletion(td::String(registeredFolder));
    }
    EXPECT_FALSE(fs::exists(registered));
    EXPECT_FALSE(fs::exists(registeredFolder));
    // The stamped folder goes, with the nested one, while the shared <tmp>/<vendor>/<app> levels
    // stay.
    EXPECT_FALSE(fs::exists(stamped));
    EXPECT_TRUE(fs::is_directory(where.tmp / "Kavo" / "calc"));
}

TEST(Application, TemporaryFolderThatIsNotTheUsersOwnIsNotUsed)
{
    AppSurroundings where("app_tmp_link");
    const fs::path elsewhere = where.root / "elsewhere";
    fs::create_directories(elsewhere / "calc");
    writeFile(elsewhere / "calc" / "keep.txt", "x");
    // The vendor level of the temporary folder is a link to a folder elsewhere.
    fs::create_directory_symlink(elsewhere, where.tmp / "Kavo");
    fs::path fallback;
    {
        App app(where);
        app->init(td::String("en"), 0);
        tq::AppSettings* settings = app->getSettings();
        // A new private folder directly in the temporary folder serves instead; never the shared
        // folder itself.
        fallback = path(settings->getTmpFolder());
        EXPECT_EQ(fallback.parent_path(), where.tmp);
        EXPECT_TRUE(std::regex_match(fallback.filename().string(), std::regex("\\d{8}-\\d{10}-[A-Za-z0-9]{6}")))
            << fallback;
        struct stat info;
        // lstat shows a real folder, not a link, and its mode is 0700.
        ASSERT_EQ(::lstat(fallback.c_str(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        // Unique names then go into the fallback folder.
        EXPECT_EQ(path(settings->getUniqueFileNameInTmp("x", nullptr)).parent_path(), fallback);
        settings->deleteAppFoldersInTmp();
    }
    EXPECT_FALSE(fs::exists(fallback));
    EXPECT_TRUE(fs::exists(elsewhere / "calc" / "keep.txt"));
    // Nothing was created or removed through the link: keep.txt is the only entry.
    EXPECT_EQ(std::distance(fs::directory_iterator(elsewhere / "calc"), fs::directory_iterator()), 1);
}

TEST(Application, PropertyStoreIsSavedAtTheEnd)
{
    AppSurroundings where("app_props");
    // The store is written under home in Library/Application Support/<vendor>/<app>.plist.
    const fs::path plist = where.home / "Library/Application Support/Kavo/calc.plist";
    {
        App app(where);
        tq::IAppProperties* store = app->getProperties();
        ASSERT_NE(store, nullptr);
        store->setValue<bool>("visible", true);

        // The main toolbar's label setting lives in the application's store under its identifier.
        EXPECT_TRUE(store->getTBLabelVisibility(tq::IAppProperties::MainToolBar, true));
        store->setTBLabelVisibility(tq::IAppProperties::MainToolBar, false);
        // Without a toolbar identifier the setting is not stored; only "visible" is in the store.
        EXPECT_EQ(store->getNoOfKeys(), 1u);
        app->toolBarID = "Main";
        // With identifier "Main" the setting goes in under "@Main.showLabel".
        store->setTBLabelVisibility(tq::IAppProperties::MainToolBar, false);
        EXPECT_FALSE(store->getTBLabelVisibility(tq::IAppProperties::MainToolBar, true));
        EXPECT_FALSE(store->getValue<bool>("@Main.showLabel", true));
        // Nothing is written to disk while the App lives.
        EXPECT_FALSE(fs::exists(plist));
    }
    const std::string saved = readFile(plist);
    EXPECT_NE(saved.find("<key>visible</key>"), std::string::npos) << saved;
    EXPECT_NE(saved.find("<key>@Main.showLabel</key>"), std::string::npos) << saved;
}

TEST(Application, HomeFolderOfTheSettingsComesFirst)
{
    AppSurroundings where("app_home");
    App app(where);
    testsupport::EnvVar otherHome("HOME", "/nonexistent/other");
    // The settings' home, read when the App was made, wins over a HOME changed afterwards; the SDK
    // folder is a fixed name under it.
    EXPECT_EQ(tq::getHomePath(), where.home);
    EXPECT_EQ(tq::getKavroSDKPath(), where.home / "Kavro.SDK");
}

TEST(Application, RegionalSettingsOfTheLanguage)
{
    AppSurroundings where("app_regionals");
    App app(where);
    // Regionals exist only after init.
    EXPECT_EQ(tq::getMainThreadRegionals(), nullptr);
    app->init(td::String("BA"), 0);
    ASSERT_NE(tq::getMainThreadRegionals(), nullptr);
    EXPECT_EQ(tq::getMainThreadRegionals(), app->getMainThreadRegionals());
    EXPECT_STREQ(tq::getMainThreadRegionals()->getName(), "bs-Latn-BA");

    // A minimal regional file with seven days and twelve months; @ID@ is replaced so each copy
    // shows where it was read from.
    const std::string file = "<?xml version=\"1.0\"?><regional id=\"@ID@\">"
                             "<Numeric decSeparator=\",\" thSeparator=\" \"/>"
                             "<Date separator=\".\" winShort=\"dd.mm.YYYY\" winLong=\"dddd d. mmmm YYYY\"/>"
                             "<Time separator=\":\" winShort=\"HH:mm\" winLong=\"HH:mm:ss\"/>"
                             "<Days><Day/><Day/><Day/><Day/><Day/><Day/><Day/></Days>"
                             "<Months><Month/><Month/><Month/><Month/><Month/><Month/>"
                             "<Month/><Month/><Month/><Month/><Month/><Month/></Months></regional>";
    auto withId = [&](const char* id) { return std::regex_replace(file, std::regex("@ID@"), id); };
    const fs::path resources = where.root / "res";
    writeFile(resources / "regionals" / "hr.xml", withId("hr-HR"));
    writeFile(where.home / "Kavro.SDK" / "Common" / "Regionals" / "hr.xml", withId("hr-SDK"));

    app->setResourcesFolder(resources);
    // A language change reads <resources>/regionals/<language>.xml.
    app->setLanguage("hr");
    EXPECT_STREQ(tq::getMainThreadRegionals()->getName(), "hr-HR");
    app->setEnvironment(1);
    // After setEnvironment(1), createRegionalsFromRes takes the copy under the SDK folder in home
    // instead.
    app->createRegionalsFromRes("hr");
    EXPECT_STREQ(tq::getMainThreadRegionals()->getName(), "hr-SDK");
    // With no file for "de" in either place, en-US is used.
    app->createRegionalsFromRes("de");
    EXPECT_STREQ(tq::getMainThreadRegionals()->getName(), "en-US");
    // createRegionals gives the regionals that "BA" had from init, without any file.
    app->createRegionals("BA");
    EXPECT_STREQ(tq::getMainThreadRegionals()->getName(), "bs-Latn-BA");
}

TEST(Application, TranslationsThroughTheApplication)
{
    AppSurroundings where("app_translations");
    fs::create_directories(where.bin / "GUI");
    App app(where);
    app->init(td::String("de"), 0x20);
    // The files are written after init, which shows they are read when a table is loaded.
    writeFile(where.bin / "TR" / "de" / "main.xml",
              "<?xml version=\"1.0\"?><texts><item id=\"Open\" tr=\"Öffnen\"/></texts>");
    writeFile(where.bin / "TR" / "de" / "broken.xml", "<?xml version=\"1.0\"?><texts><item id=\"a\" tr=\"b\">");

    // Without a language the application's language is used.
    const unsigned key = tq::loadTranslation("main", nullptr);
    EXPECT_EQ(key, tq::TranslationMgrBase<tq::_NTR>::tableKey("de", "main"));
    std::size_t length = 0;
    EXPECT_STREQ(tq::trc(key, "Open", length), "Öffnen");
    // length is the byte length of the UTF-8 text; Ö takes two bytes, so 7.
    EXPECT_EQ(length, std::strlen("Öffnen"));
    const char* other = "Close";
    // An id without a translation returns the very pointer passed in.
    EXPECT_EQ(tq::trc(key, other, length), other);

    // A file that cannot be parsed is reported to the settings' logger.
    app->logger.entries.clear();
    // A file that fails to parse still yields the table's key; the report has type 2 and the full
    // file path.
    EXPECT_EQ(tq::loadTranslation("broken", "de"), tq::TranslationMgrBase<tq::_NTR>::tableKey("de", "broken"));
    ASSERT_FALSE(app->logger.entries.empty());
    const auto& report = app->logger.entries.back();
    EXPECT_EQ(report.type, 2);
    EXPECT_EQ(report.source, "TranslationMgr::loadTranslation");
    EXPECT_EQ(report.message, "Cannot parse translation file: " + (where.bin / "TR" / "de" / "broken.xml").string());

    // The other managers look in their own folders, which were not set up here.
    EXPECT_EQ(tq::loadDPTranslation("main", "de"), tq::TranslationMgrBase<tq::_DPTR>::tableKey("de", "main"));
    // The DP manager's key is computed, but no table exists under it.
    EXPECT_EQ(app->getTranslationMgrDP()->getTable(tq::TranslationMgrBase<tq::_DPTR>::tableKey("de", "main")), nullptr);
    td::String label("l");
    td::String toolTip("t");
    // With no table, trcMenu returns the id and clears the label.
    EXPECT_STREQ(tq::trcMenu(key, "Open", length, label, toolTip), "Open");
    EXPECT_TRUE(label.isEmpty());
    const td::String open("Open");
    // trsDP returns a reference to the input string itself, not a copy.
    EXPECT_EQ(&tq::trsDP(key, open, label, toolTip), &open);
}

TEST(Application, LogFunctionsAndDebugLogReachTheApplication)
{
    AppSurroundings where("app_log");
    App app(where);
    // At level 1 the error is recorded with type 2 and the warning is dropped.
    tq::setLogLevel(1);
    tq::logError("src", "passes", 0);
    tq::logWarning("src", "held back", 1);
    tq::setLogLevel(0);
    ASSERT_EQ(app->logger.entries.size(), 1u);
    EXPECT_EQ(app->logger.entries[0].type, 2);
    EXPECT_EQ(app->logger.entries[0].message, "passes");

    // Before setEnvironment(1), dbgLog writes nothing; afterwards it writes the text and a newline
    // to stderr.
    testing::internal::CaptureStderr();
    kav::dbgLog("not yet");
    app->setEnvironment(1);
    kav::dbgLog("debug text");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "debug text\n");
}

TEST(Application, KnownColoursAndResourceNames)
{
    AppSurroundings where("app_colours");
    App app(where);
    // An empty or unknown name gives 0xFF000000; "#ff" and "#0000FF" are both read as the number
    // 0xFF.
    EXPECT_EQ(app->getKnownColor(td::String("")), 0xFF000000u);
    EXPECT_EQ(app->getKnownColor(td::String("#ff")), 0x000000FFu);
    EXPECT_EQ(app->getKnownColor(td::String("#0000FF")), 0x000000FFu);
    EXPECT_EQ(app->getKnownColor(td::String("red")), 0xFF000000u);
    // Without colour names, a value is named as # and eight lower-case hex digits.
    EXPECT_EQ(app->getKnownColorName(0x00FF0000u), "#00ff0000");
    auto* names = new tq::ColorNames;
    names->setValue("red", 0x00FF0000u);
    names->setName(0x00FF0000u, "red");
    app->setColorNames(names);
    // Once names are set, lookups go both ways; values without a name still get the hex form.
    EXPECT_EQ(app->getKnownColor(td::String("red")), 0x00FF0000u);
    EXPECT_EQ(app->getKnownColorName(0x00FF0000u), "red");
    EXPECT_EQ(app->getKnownColorName(0x00000001u), "#00000001");

    const fs::path resources = where.root / "res";
    app->setResourcesFolder(resources);
    const fs::path base = "/base";
    // A leading ":" is resolved against the resources folder, with or without a slash after it;
    // "~/" against home; plain names against the base; an empty base gives the SDK folder under
    // home; an empty or null name gives an empty result.
    EXPECT_EQ(path(app->expandResFileName(base, td::String(":img/a.png"))), resources / "img/a.png");
    EXPECT_EQ(path(app->expandResFileName(base, td::String("img/a.png"))), base / "img/a.png");
    EXPECT_TRUE(app->expandResFileName(base, td::String()).isEmpty());
    EXPECT_EQ(path(app->expandResFileName(base, "~/notes.txt")), where.home / "notes.txt");
    EXPECT_EQ(path(app->expandResFileName(base, ":/a.png")), resources / "a.png");
    EXPECT_EQ(path(app->expandResFileName(base, "a.png")), base / "a.png");
    EXPECT_EQ(path(app->expandResFileName(fs::path(), "a.png")), where.home / "Kavro.SDK" / "a.png");
    EXPECT_TRUE(app->expandResFileName(base, "").isEmpty());
    EXPECT_TRUE(app->expandResFileName(base, static_cast<const char*>(nullptr)).isEmpty());
}

} // namespace

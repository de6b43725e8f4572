#pragma once
// The application's settings and folders (see IAppSettings), and the tracer log: a text file
// "<application>_<process id>.log" in home / [folder spec] / vendor / application / [sub-folder].
//
// The folders of types 5-10 ("DP", "Rep", "TR", "Res", "GUI", "Help") lie under a root: the
// current working folder with flag 0x01, else the application folder. Flags: 0x01 root in the
// working folder, 0x02 "DP", 0x04 "Res", 0x08 "Help", 0x10 "GUI", 0x20 "TR", 0x40 "Rep".
//
// Without a home folder (HOME and USER missing and no password entry for the user) nothing is
// created relative to the working folder: no per-application data folder and no tracer.

#include "appenv/IAppSettings.h"
#include "foundation/String.h"
#include "foundation/containers/ListSL.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace tq
{
class AppSettings : public IAppSettings
{
public:
    // Flags of initApplicationRootFolder and initAppFolders.
    enum Flags : unsigned
    {
        InWorkingFolder = 0x01,
        DPFolder = 0x02,
        ResFolder = 0x04,
        HelpFolder = 0x08,
        GUIFolder = 0x10,
        TranslationFolder = 0x20,
        ReportFolder = 0x40
    };

    // Keeps vendor and application name (null: empty); takes the home folder and the user name
    // from HOME and USER (the user's password entry for a missing or empty one), the temporary
    // folder from the system (/tmp when it refuses) and the process id.
    AppSettings(const char* vendor, const char* applicationName);

    // The application name (the path's stem), the application folder (its parent) and the name
    // with extension from the executable's path; creates local data folder / vendor /
    // application where missing; then initAppFolders, with flag 0x01 added when the application
    // folder has no "GUI" folder.
    void initApplicationRootFolder(const td::String& executablePath, const td::String& vendor, unsigned flags);
    // Sets the folders whose flags are given to root / their name; the others keep their values.
    // Nothing is created on disk.
    void initAppFolders(unsigned flags);

    // The current local date and time as "YYYYMMDD-hhmmssffff" (ten-thousandths of a second),
    // followed by "." and the extension when that has 1 to 10 characters; returns buffer.
    static const char* getCurrentDT(char (&buffer)[32], const char* extension);

    // (Re)creates the tracer: destroys the file object tracer points at, makes the log folder
    // (home, the folder spec when not null, vendor, application name, the sub-folder when not
    // null) with its missing parents, removes the logs there of this application's processes
    // that no longer run, and opens a new "<application>_<process id>.log" there (stored in
    // tracer whether or not it opened) with the UTF-8 byte-order mark and the start line. True
    // when the file opened. The log folder stays under the home folder: every level below the
    // home folder must be a folder of the user's own and not a link (missing levels are made
    // with mode 0700). False, with no file object, without a home folder, for a folder spec
    // that is absolute or holds "..", and for a level that is not usable. A link at the log's
    // name is not followed: the file does not open (false).
    template <class TFILE>
    bool createTracer(TFILE*& tracer, const char* subFolder, const char* folderSpec);

    std::uint32_t getProgID() const override { return _progID; }
    const td::String& getPath(fo::FolderType type) const override;
    const std::filesystem::path& getFSPath(fo::FolderType type) const override;
    void getTracerPath(td::String& out) const override { out = _tracerPath; }
    void getLocalDataAppPath(td::String& out) const override;
    td::String getLocalDataAppPath(bool) const override;
    bool createFolder(fo::FolderType type, const td::String& name, td::String& path) const override;
    void deleteAppFoldersInTmp() override;
    td::String createAppFolderInTmp(bool stamped, bool forDeletion) override;
    td::String getUniqueFileNameInTmp(const char* prefix, const char* extension) override;
    // A new folder of the user's own (mode 0700, made by mkdtemp) directly in the temporary
    // folder, named by the current date and time and six random characters
    // ("YYYYMMDD-hhmmssffff-XXXXXX"); registered for deletion when asked. Empty when it cannot be
    // made.
    td::String createPrivateFolderInTmp(bool forDeletion);
    int fileExists(fo::FolderType type, const td::String& name, td::String& path) const override;
    void addFileForDeletion(const td::String& path) override { _filesToDelete.push_front(path); }
    void addFolderForDeletion(const td::String& path) override { _foldersToDelete.push_front(path); }
    td::String getFileNameInTmpFolder(const td::String& name) const override;
    void getFileNameInAppFolder(const td::String& name, td::String& out) const override;
    void getFileNameInHomeFolder(const td::String& name, td::String& out) const override;
    const td::String& getApplicationFolder() const override { return _appFolder; }
    void setTmpFolder(const td::String& folder) override;
    const td::String& getTmpFolder() const override { return _tmpFolder; }
    const td::String& getOSFolder() const override { return _osFolder; }
    const td::String& getCommonAppDataFolder() const override { return _commonAppDataFolder; }
    void setAppName(const td::String& name) override { _appName = name; }
    const td::String& getAppName() const override { return _appName; }
    const td::String& getHomeFolder() const override { return _homeFolder; }
    void setAppUserName(const td::String& name) override { _appUserName = name; }
    const td::String& getAppUserName() const override { return _appUserName; }
    const td::String& getAppNameWithExtension() const override { return _appNameWithExtension; }
    const td::String& getUserName() const override { return _userName; }
    void setVersionNo(int version, int subVersion) override;
    int getVersionNo() const override { return _versionNo; }
    int getSubVersionNo() const override { return _subVersionNo; }
    const td::String& getHomeLocalDataFolder() const override { return _homeLocalDataFolder; }
    void getLogFolder(td::String& out) const override;
    void setLogger(const ILogger* logger) override { _logger = logger; }
    const ILogger* getLogger() const override { return _logger; }
    void setDebugLogger(const ILogger* logger) override { _debugLogger = logger; }
    const ILogger* getDebugLogger() const override { return _debugLogger; }
    void setTranslationExtension(const td::String& language) override { _translationExtension = language; }
    const td::String& getTranslationExtension() const override { return _translationExtension; }
    void initRecordsetConfigPath(const char* path) override;
    const std::filesystem::path& getDPConfigPath() const override { return _dpPath; }
    const std::filesystem::path& getReportConfigPath() const override { return _repPath; }
    const std::filesystem::path& getResPath() const override { return _resPath; }
    const std::filesystem::path& getGUIPath() const override { return _guiPath; }
    const std::filesystem::path& getTranslationPath() const override { return _trPath; }
    const std::filesystem::path& getHelpPath() const override { return _helpPath; }
    const std::filesystem::path& getLogPath() const override { return _logPath; }
    void release() override;

protected:
    // Removes the registered files, then the registered folders with everything in them, each
    // list newest first; failures are skipped.
    ~AppSettings() override;

private:
    // The log folder of createTracer; empty without a home folder. Removes the old logs there.
    std::filesystem::path prepareLogFolder(const char* subFolder, const char* folderSpec);
    // "<application>_<process id>.log".
    std::string tracerFileName() const;
    // The tracer's first line: "Info [<local date and time>][main] Msg: Application start".
    static std::string tracerStartLine();
    // temporary folder / vendor / application name when each level is (or, with create, was
    // made as) a folder of the user's own; empty otherwise.
    std::filesystem::path privateAppFolderInTmp(bool create) const;

    td::String _appFolder;
    td::String _tmpFolder;
    td::String _appName;
    td::String _appNameWithExtension;
    td::String _homeFolder;
    td::String _homeLocalDataFolder;
    td::String _tracerPath;
    td::String _userName;
    td::String _appUserName;
    td::String _vendor;
    const char* _logFolderName = nullptr;
    td::String _osFolder;
    td::String _commonAppDataFolder;
    cnt::ListSL<td::String> _filesToDelete;
    cnt::ListSL<td::String> _foldersToDelete;
    std::filesystem::path _appFolderPath;
    std::filesystem::path _homePath;
    std::filesystem::path _homeLocalDataPath;
    std::filesystem::path _tmpPath;
    std::filesystem::path _dpPath;
    td::String _dpFolder;
    std::filesystem::path _repPath;
    td::String _repFolder;
    std::filesystem::path _resPath;
    td::String _resFolder;
    std::filesystem::path _guiPath;
    td::String _guiFolder;
    std::filesystem::path _trPath;
    td::String _trFolder;
    std::filesystem::path _helpPath;
    td::String _helpFolder;
    td::String _emptyText;
    std::filesystem::path _emptyPath;
    std::filesystem::path _logPath;
    td::String _translationExtension;
    const ILogger* _logger = nullptr;
    const ILogger* _debugLogger = nullptr;
    std::uint32_t _progID = 0;
    // False while the temporary folder is the system's shared one (until setTmpFolder).
    bool _tmpIsPrivate = false;
    int _versionNo = 0;
    int _subVersionNo = 0;
};

template <class TFILE>
bool AppSettings::createTracer(TFILE*& tracer, const char* subFolder, const char* folderSpec)
{
    if (tracer != nullptr)
    {
        tracer->close();
        delete tracer;
        tracer = nullptr;
    }
    const std::filesystem::path folder = prepareLogFolder(subFolder, folderSpec);
    if (folder.empty())
        return false;
    tracer = new TFILE(td::String(folder / tracerFileName()));
    if (!tracer->isOpen())
        return false;
    const std::string start = tracerStartLine();
    tracer->write("\xEF\xBB\xBF", 3);
    tracer->write(start.data(), start.size());
    tracer->flush();
    return true;
}

} // namespace tq

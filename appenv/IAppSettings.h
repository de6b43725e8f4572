#pragma once
// Settings of the application object: the application's identity (vendor, name, user, process
// id, version), its folders and temporary files, the tracer's folder, the loggers and the
// translation language. Libraries reach them through tq::getAppSettings() and must cope with a
// null answer: a process that creates no application object has no settings, and then there is
// no application logger either.

#include "appenv/FolderType.h"
#include "foundation/String.h"

#include <cstdint>
#include <filesystem>

namespace tq
{
class ILogger;

class IAppSettings
{
public:
    // The process id.
    virtual std::uint32_t getProgID() const = 0;
    // The folder of the type as text and as path; the empty text or path for a type outside 1-10
    // and for a folder that was not set up.
    virtual const td::String& getPath(fo::FolderType type) const = 0;
    virtual const std::filesystem::path& getFSPath(fo::FolderType type) const = 0;
    // out becomes the tracer's folder (empty before a tracer was created).
    virtual void getTracerPath(td::String& out) const = 0;
    // The local data folder / vendor / application name.
    virtual void getLocalDataAppPath(td::String& out) const = 0;
    virtual td::String getLocalDataAppPath(bool) const = 0;
    // Creates folder(type) / vendor / application name / name level by level where missing; path
    // receives it. True when it exists as a folder afterwards; false for a folder type whose
    // folder is empty.
    virtual bool createFolder(fo::FolderType type, const td::String& name, td::String& path) const = 0;
    // Deletes temporary folder / vendor / application name with everything in it, when those
    // are the user's own folders (not links).
    virtual void deleteAppFoldersInTmp() = 0;
    // Makes temporary folder / vendor / application name (mode 0700, or the user's own folders
    // that exist, not links) and, when stamped, a fresh folder in it named by the current date
    // and time; returns the folder made (the stamped one when stamped), registered for deletion
    // when asked. The empty text, with nothing registered, when a folder could not be made or is
    // not the user's own.
    virtual td::String createAppFolderInTmp(bool stamped, bool forDeletion) = 0;
    // Creates a new empty file (mode 0600) temporary folder / prefix and the current date and
    // time (and "." extension), exclusively: when that name is taken, six random characters
    // follow the date and time. While the temporary folder is the system's shared one (no
    // setTmpFolder yet), a new private folder is made there first (createPrivateFolderInTmp,
    // registered for deletion) and becomes the temporary folder. Returns the file's path; empty
    // when nothing could be created, or when the prefix or extension holds a "/".
    virtual td::String getUniqueFileNameInTmp(const char* prefix, const char* extension) = 0;
    // path receives folder(type) / vendor / application name / name; 1 when nothing is there, 2
    // for a regular file, 0 for anything else (a folder).
    virtual int fileExists(fo::FolderType type, const td::String& name, td::String& path) const = 0;
    // Files and folders removed when the settings are released, newest first.
    virtual void addFileForDeletion(const td::String& path) = 0;
    virtual void addFolderForDeletion(const td::String& path) = 0;
    // Temporary, application and home folder / name.
    virtual td::String getFileNameInTmpFolder(const td::String& name) const = 0;
    virtual void getFileNameInAppFolder(const td::String& name, td::String& out) const = 0;
    virtual void getFileNameInHomeFolder(const td::String& name, td::String& out) const = 0;
    virtual const td::String& getApplicationFolder() const = 0;
    // Later temporary folders and names are made under this folder.
    virtual void setTmpFolder(const td::String& folder) = 0;
    virtual const td::String& getTmpFolder() const = 0;
    // Empty: nothing sets them.
    virtual const td::String& getOSFolder() const = 0;
    virtual const td::String& getCommonAppDataFolder() const = 0;
    virtual void setAppName(const td::String& name) = 0;
    virtual const td::String& getAppName() const = 0;
    virtual const td::String& getHomeFolder() const = 0;
    virtual void setAppUserName(const td::String& name) = 0;
    virtual const td::String& getAppUserName() const = 0;
    virtual const td::String& getAppNameWithExtension() const = 0;
    virtual const td::String& getUserName() const = 0;
    virtual void setVersionNo(int version, int subVersion) = 0;
    virtual int getVersionNo() const = 0;
    virtual int getSubVersionNo() const = 0;
    virtual const td::String& getHomeLocalDataFolder() const = 0;
    // out becomes the local data folder / vendor / application name, and the tracer's
    // sub-folder when one was given.
    virtual void getLogFolder(td::String& out) const = 0;
    // The application's loggers, null when it has none. Not owned.
    virtual void setLogger(const ILogger* logger) = 0;
    virtual const ILogger* getLogger() const = 0;
    virtual void setDebugLogger(const ILogger* logger) = 0;
    virtual const ILogger* getDebugLogger() const = 0;
    // The language whose translation and regional files are used.
    virtual void setTranslationExtension(const td::String& language) = 0;
    virtual const td::String& getTranslationExtension() const = 0;
    // The "DP" folder's path (its text stays).
    virtual void initRecordsetConfigPath(const char* path) = 0;
    // The paths of the "DP", "Rep", "Res", "GUI", "TR" and "Help" folders.
    virtual const std::filesystem::path& getDPConfigPath() const = 0;
    virtual const std::filesystem::path& getReportConfigPath() const = 0;
    virtual const std::filesystem::path& getResPath() const = 0;
    virtual const std::filesystem::path& getGUIPath() const = 0;
    virtual const std::filesystem::path& getTranslationPath() const = 0;
    virtual const std::filesystem::path& getHelpPath() const = 0;
    // The tracer's folder (empty before a tracer was created).
    virtual const std::filesystem::path& getLogPath() const = 0;
    // Removes the registered files and folders and destroys the settings.
    virtual void release() = 0;

protected:
    virtual ~IAppSettings() = default;
};

// The settings of the process's application object, null when no application object exists.
IAppSettings* getAppSettings() noexcept;

} // namespace tq

/*
 * Resolves the application's folders and the user's identity on a Unix system, and creates
 * temporary files, private temporary folders and the tracer's log folder. The constructor takes
 * the home folder, user name, temporary folder and process id from the environment.
 * initApplicationRootFolder then derives the application name and folder from the executable's
 * path and calls initAppFolders, which fills the resource folders. Each folder is kept both as
 * text and as a std::filesystem::path, and getPath and getFSPath choose by folder type. Folders
 * made in the temporary or home folder are checked with lstat to be the user's own and not links.
 * Files and folders registered for deletion are removed by the destructor.
 */
#include "appenv/AppSettings.h"

#include "appenv/Application.h"
#include "appenv/Environment.h"
#include "appenv/FileOperations.h"
#include "foundation/Time.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace tq
{
namespace
{
// Null for null or empty text, so an empty HOME or USER counts as missing.
const char* nonEmpty(const char* text) noexcept { return (text != nullptr && *text != '\0') ? text : nullptr; }

// A name usable as one folder level: not empty, not "." or "..", without a separator.
bool isPlainName(const td::String& name) noexcept
{
    const char* text = name.c_str();
    return !name.isEmpty() && std::strcmp(text, ".") != 0 && std::strcmp(text, "..") != 0 &&
           std::strchr(text, '/') == nullptr;
}

// True when the path is a folder (not a link) owned by the user; with create, the folder is first
// made with mode 0700 when it does not exist.
bool isOwnFolder(const fs::path& folder, bool create) noexcept
{
    // mkdir failing with EEXIST is accepted because the check below still decides. lstat describes
    // a link itself, so a link to a folder fails S_ISDIR. Ownership is compared against the real
    // user id.
    if (create && ::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat info;
    if (::lstat(folder.c_str(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::getuid();
}

// The process id in a tracer's file stem "<application>_<id>", written as the tracer writes it
// (decimal digits without a leading zero); 0 for any other stem.
pid_t tracerProcessId(const std::string& stem, const std::string& prefix) noexcept
{
    // Examples with prefix "tool_": "tool_4321" gives 4321, while "tool_0123", "tool_12a", "tool_"
    // and "other_5" give 0. The length test also keeps digits non-empty before digits[0] is read.
    // Ten digits fit a long long, and ids above INT_MAX give 0.
    if (stem.size() <= prefix.size() || stem.compare(0, prefix.size(), prefix) != 0)
        return 0;
    const std::string digits = stem.substr(prefix.size());
    if (digits[0] == '0' || digits.size() > 10)
        return 0;
    long long id = 0;
    for (char c : digits)
    {
        if (c < '0' || c > '9')
            return 0;
        id = id * 10 + (c - '0');
    }
    return id <= INT_MAX ? static_cast<pid_t>(id) : 0;
}

// Signal 0 sends nothing and only checks the id. EPERM means the process exists under another
// user, so it counts as running and its log is kept.
bool processRuns(pid_t id) noexcept { return ::kill(id, 0) == 0 || errno == EPERM; }

// The folder below base along a relative path, each level made with mode 0700 where missing and
// required to be a folder of the user's own that is not a link. Empty for an absolute path, a
// ".." level or a level that is not usable.
fs::path ownFolderBelow(const fs::path& base, const fs::path& relative)
{
    if (relative.has_root_path())
        return fs::path();
    // Every level is checked for ".." before anything is made, so a rejected path creates no
    // folders.
    for (const fs::path& level : relative)
        if (level == "..")
            return fs::path();
    fs::path folder = base;
    // Example: base /home/u with relative "logs/acme/tool" makes or checks /home/u/logs, then
    // .../acme, then .../tool. The base itself is not checked, and empty and "." levels add
    // nothing.
    for (const fs::path& level : relative)
    {
        if (level.empty() || level == ".")
            continue;
        folder /= level;
        if (!isOwnFolder(folder, true))
            return fs::path();
    }
    return folder;
}

// A new folder "<stamp>-XXXXXX" (mode 0700, the X random) in the folder; empty when it cannot be
// made.
std::string makeStampedFolder(const fs::path& in)
{
    // mkdtemp replaces the trailing XXXXXX in the string's own buffer and creates the folder with
    // mode 0700, so on success name holds the final path.
    char stamp[32];
    AppSettings::getCurrentDT(stamp, nullptr);
    std::string name = (in / stamp).string() + "-XXXXXX";
    return ::mkdtemp(name.data()) != nullptr ? name : std::string();
}

// A name without a folder separator (null counts as empty).
bool isSeparatorFree(const char* text) noexcept { return text == nullptr || std::strchr(text, '/') == nullptr; }

} // namespace

AppSettings::AppSettings(const char* vendor, const char* applicationName) : _appName(applicationName), _vendor(vendor)
{
    // HOME and USER fall back to the password entry independently; when getpwuid finds no entry,
    // nothing replaces the missing value.
    const char* home = nonEmpty(std::getenv("HOME"));
    const char* user = nonEmpty(std::getenv("USER"));
    _homeFolder = home;
    _userName = user;
    if (home == nullptr || user == nullptr)
    {
        if (const passwd* entry = ::getpwuid(::getuid()))
        {
            if (home == nullptr)
                _homeFolder = entry->pw_dir;
            if (user == nullptr)
                _userName = entry->pw_name;
        }
    }
    // Local data lives directly in the home folder.
    _homeLocalDataFolder = _homeFolder;

    std::error_code ec;
    // The error-code overload keeps a missing or invalid temporary folder from throwing.
    fs::path tmp = fs::temp_directory_path(ec);
    if (ec || tmp.empty())
        tmp = "/tmp";
    _tmpFolder = td::String(tmp);
    // The process id names the tracer's log file.
    _progID = static_cast<std::uint32_t>(::getpid());

    // These lines give the path fields the same folders as the text fields above.
    _tmpPath = tmp;
    _homePath = _homeFolder.c_str();
    _homeLocalDataPath = _homeLocalDataFolder.c_str();
}

AppSettings::~AppSettings()
{
    // Errors are absorbed by the error code, so fs::remove does not throw out of the destructor.
    for (const td::String& file : _filesToDelete)
    {
        std::error_code ec;
        fs::remove(fs::path(file.c_str()), ec);
    }
    for (const td::String& folder : _foldersToDelete)
        fo::deleteFolder(folder, true);
}

void AppSettings::release() { delete this; }

void AppSettings::initApplicationRootFolder(const td::String& executablePath, const td::String& vendor, unsigned flags)
{
    const fs::path executable(executablePath.c_str());
    std::string folder = executable.parent_path().string();
    // A leading quote left on the folder by a quoted executable path is dropped.
    if (!folder.empty() && folder[0] == '"')
        folder.erase(0, 1);
    // Example: "/opt/tool/bin/tool.bin" gives application name "tool", folder "/opt/tool/bin" and
    // name with extension "tool.bin".
    _appName = td::String(executable.stem());
    _appFolder = folder;
    _vendor = vendor;
    _appNameWithExtension = td::String(executable.filename());

    // The per-application data folder is made only when a home folder is known; createFolder's
    // results are not checked.
    if (!_homeLocalDataFolder.isEmpty())
    {
        const fs::path vendorFolder = _homeLocalDataPath / _vendor.c_str();
        fo::createFolder(vendorFolder);
        fo::createFolder(vendorFolder / _appName.c_str());
    }
    _appFolderPath = folder;

    // Without a "GUI" folder beside the executable, or when its existence cannot be checked, the
    // resource folders are looked up under the working folder instead.
    if ((flags & InWorkingFolder) == 0)
    {
        std::error_code ec;
        if (!fs::exists(_appFolderPath / "GUI", ec))
            flags |= InWorkingFolder;
    }
    initAppFolders(flags);
}

void AppSettings::initAppFolders(unsigned flags)
{
    fs::path root;
    if ((flags & InWorkingFolder) != 0)
        getWorkingFolderPath(root);
    else
        root = _appFolderPath;

    // Folder binds each flag and name to the path and text members it fills, so one loop sets both
    // forms.
    struct Folder
    {
        unsigned flag;
        const char* name;
        fs::path& path;
        td::String& text;
    };
    const Folder folders[] = {
        {DPFolder, "DP", _dpPath, _dpFolder},         {TranslationFolder, "TR", _trPath, _trFolder},
        {HelpFolder, "Help", _helpPath, _helpFolder}, {ReportFolder, "Rep", _repPath, _repFolder},
        {ResFolder, "Res", _resPath, _resFolder},     {GUIFolder, "GUI", _guiPath, _guiFolder},
    };
    // Example: flags 0x12 (DP and GUI) with root /opt/tool give /opt/tool/DP and /opt/tool/GUI;
    // every other folder keeps its value.
    for (const Folder& folder : folders)
    {
        if ((flags & folder.flag) == 0)
            continue;
        folder.path = root / folder.name;
        folder.text = td::String(folder.path);
    }
}

const char* AppSettings::getCurrentDT(char (&buffer)[32], const char* extension)
{
    td::_BaseDate date;
    td::_BaseTime time;
    getCurrentDateTime(date, time, false);
    // Regular values give 19 characters: 8 for the date, a dash, 6 for the time and 4 for
    // microseconds / 100. Truncated output is cut at the buffer's end and returned without an
    // extension.
    const int length =
        std::snprintf(buffer, sizeof buffer, "%04d%02d%02d-%02d%02d%02d%04d", int(date.year), int(date.month),
                      int(date.day), int(time.hour), int(time.minute), int(time.second), int(time.microseconds / 100));
    if (length < 0 || length >= int(sizeof buffer))
    {
        buffer[sizeof buffer - 1] = '\0';
        return buffer;
    }
    if (extension != nullptr && *extension != '\0')
    {
        const std::size_t extLength = std::strlen(extension);
        // With 19 characters this is extLength + 1 < 12, so at most 10 extension characters fit:
        // 19 + dot + 10 + terminator uses 31 of the 32 bytes. A longer extension is silently left
        // off.
        if (extLength + 1 < std::size_t(31 - length))
        {
            buffer[length] = '.';
            std::memcpy(buffer + length + 1, extension, extLength + 1);
        }
    }
    return buffer;
}

// An unknown type returns an empty member, so the reference stays valid as long as the object.
const td::String& AppSettings::getPath(fo::FolderType type) const
{
    switch (type)
    {
        case fo::FolderType::Application:
            return _appFolder;
        case fo::FolderType::Home:
            return _homeFolder;
        case fo::FolderType::HomeLocalData:
            return _homeLocalDataFolder;
        case fo::FolderType::Tmp:
            return _tmpFolder;
        case fo::FolderType::DP:
            return _dpFolder;
        case fo::FolderType::Report:
            return _repFolder;
        case fo::FolderType::Translation:
            return _trFolder;
        case fo::FolderType::Res:
            return _resFolder;
        case fo::FolderType::GUI:
            return _guiFolder;
        case fo::FolderType::Help:
            return _helpFolder;
    }
    return _emptyText;
}

const fs::path& AppSettings::getFSPath(fo::FolderType type) const
{
    switch (type)
    {
        case fo::FolderType::Application:
            return _appFolderPath;
        case fo::FolderType::Home:
            return _homePath;
        case fo::FolderType::HomeLocalData:
            return _homeLocalDataPath;
        case fo::FolderType::Tmp:
            return _tmpPath;
        case fo::FolderType::DP:
            return _dpPath;
        case fo::FolderType::Report:
            return _repPath;
        case fo::FolderType::Translation:
            return _trPath;
        case fo::FolderType::Res:
            return _resPath;
        case fo::FolderType::GUI:
            return _guiPath;
        case fo::FolderType::Help:
            return _helpPath;
    }
    return _emptyPath;
}

void AppSettings::getLocalDataAppPath(td::String& out) const
{
    out = td::String(_homeLocalDataPath / _vendor.c_str() / _appName.c_str());
}

td::String AppSettings::getLocalDataAppPath(bool) const
{
    td::String path;
    getLocalDataAppPath(path);
    return path;
}

// Example: Home, vendor "acme", application "tool" and name "cache" give home/acme/tool/cache,
// made level by level. Each level's creation result is ignored; success depends only on whether
// the last folder exists. An empty base clears path.
bool AppSettings::createFolder(fo::FolderType type, const td::String& name, td::String& path) const
{
    const fs::path& base = getFSPath(type);
    if (base.empty())
    {
        path = td::String();
        return false;
    }
    fs::path folder = base / _vendor.c_str();
    fo::createFolder(folder);
    folder /= _appName.c_str();
    fo::createFolder(folder);
    folder /= name.c_str();
    fo::createFolder(folder);
    path = td::String(folder);
    return fo::folderExists(path);
}

fs::path AppSettings::privateAppFolderInTmp(bool create) const
{
    // The names are checked first so that neither vendor nor application can be ".." or carry a
    // separator out of the temporary folder. With an empty vendor the application folder sits
    // directly in the temporary folder.
    if (!isPlainName(_appName) || (!_vendor.isEmpty() && !isPlainName(_vendor)) || _tmpPath.empty())
        return fs::path();
    fs::path folder = _tmpPath;
    if (!_vendor.isEmpty())
    {
        folder /= _vendor.c_str();
        if (!isOwnFolder(folder, create))
            return fs::path();
    }
    folder /= _appName.c_str();
    return isOwnFolder(folder, create) ? folder : fs::path();
}

void AppSettings::deleteAppFoldersInTmp()
{
    // Nothing is created; only a folder that passes the ownership check is deleted.
    const fs::path folder = privateAppFolderInTmp(false);
    if (!folder.empty())
        fo::deleteFolder(folder, true);
}

td::String AppSettings::createAppFolderInTmp(bool stamped, bool forDeletion)
{
    const fs::path folder = privateAppFolderInTmp(true);
    if (folder.empty())
        return td::String();
    td::String result;
    // A stamped call gets a fresh folder inside the application's folder each time. Otherwise the
    // application folder itself is returned and, when asked, registered for deletion.
    if (stamped)
    {
        const std::string made = makeStampedFolder(folder);
        if (made.empty())
            return td::String();
        result = made;
    }
    else
        result = td::String(folder);
    if (forDeletion)
        addFolderForDeletion(result);
    return result;
}

td::String AppSettings::createPrivateFolderInTmp(bool forDeletion)
{
    // Unlike createAppFolderInTmp, the folder goes straight into the temporary folder, without a
    // vendor or application level.
    if (_tmpPath.empty())
        return td::String();
    const std::string made = makeStampedFolder(_tmpPath);
    if (made.empty())
        return td::String();
    const td::String result(made);
    if (forDeletion)
        addFolderForDeletion(result);
    return result;
}

td::String AppSettings::getUniqueFileNameInTmp(const char* prefix, const char* extension)
{
    // Separators in the prefix or extension are refused so the file stays in the temporary folder.
    if (!isSeparatorFree(prefix) || !isSeparatorFree(extension))
        return td::String();
    if (!_tmpIsPrivate)
    {
        // The system's temporary folder is shared: the file goes into a new folder of our own.
        const td::String folder = createPrivateFolderInTmp(true);
        if (folder.isEmpty())
            return td::String();
        // Later calls find _tmpIsPrivate set and reuse this folder, which the destructor removes
        // with its files.
        setTmpFolder(folder);
    }
    char stamp[32];
    getCurrentDT(stamp, extension);
    const std::string stem = std::string(prefix != nullptr ? prefix : "");
    std::string name = (_tmpPath / (stem + stamp)).string();
    // O_EXCL and O_NOFOLLOW make the call fail instead of reusing an existing file or following a
    // link at the name.
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST)
    {
        // The name is taken (the same moment, or planted): six random characters make it unique.
        const char* dot = std::strchr(stamp, '.');
        const std::size_t stampLength = dot != nullptr ? std::size_t(dot - stamp) : std::strlen(stamp);
        const std::string suffix = dot != nullptr ? std::string(dot) : std::string();
        // Example: prefix "pre" and stamp "<time>.log" become "pre<time>-XXXXXX.log"; the suffix
        // length tells mkostemps to leave ".log" alone and fill in only the six X.
        name = (_tmpPath / (stem + std::string(stamp, stampLength))).string() + "-XXXXXX" + suffix;
        fd = ::mkostemps(name.data(), int(suffix.size()), O_CLOEXEC);
    }
    if (fd < 0)
        return td::String();
    ::close(fd);
    return td::String(name);
}

// Returns 1 when nothing is at vendor/application/name under the folder or its status cannot be
// read, 2 for a regular file, and 0 for anything else such as a folder. path is set in every case.
int AppSettings::fileExists(fo::FolderType type, const td::String& name, td::String& path) const
{
    const fs::path file = getFSPath(type) / _vendor.c_str() / _appName.c_str() / name.c_str();
    path = td::String(file);
    std::error_code ec;
    const fs::file_status status = fs::status(file, ec);
    if (!fs::exists(status))
        return 1;
    return fs::is_regular_file(status) ? 2 : 0;
}

td::String AppSettings::getFileNameInTmpFolder(const td::String& name) const
{
    // These three joins neither check nor create anything.
    return td::String(_tmpPath / name.c_str());
}

void AppSettings::getFileNameInAppFolder(const td::String& name, td::String& out) const
{
    out = td::String(_appFolderPath / name.c_str());
}

void AppSettings::getFileNameInHomeFolder(const td::String& name, td::String& out) const
{
    out = td::String(_homePath / name.c_str());
}

void AppSettings::setTmpFolder(const td::String& folder)
{
    // Marks the temporary folder as private, so getUniqueFileNameInTmp creates files directly in
    // it.
    _tmpFolder = folder;
    _tmpPath = folder.c_str();
    _tmpIsPrivate = true;
}

void AppSettings::setVersionNo(int version, int subVersion)
{
    _versionNo = version;
    _subVersionNo = subVersion;
}

void AppSettings::getLogFolder(td::String& out) const
{
    // Built from the local data folder and the sub-folder last given to prepareLogFolder; nothing
    // is created.
    fs::path folder = _homeLocalDataPath / _vendor.c_str() / _appName.c_str();
    if (_logFolderName != nullptr)
        folder /= _logFolderName;
    out = td::String(folder);
}

// Sets only the path form, leaving the text form from initAppFolders as it is; null gives an empty
// path.
void AppSettings::initRecordsetConfigPath(const char* path) { _dpPath = path != nullptr ? path : ""; }

std::string AppSettings::tracerFileName() const
{
    char number[32];
    // Example: application "tool" with process id 4321 gives "tool_4321.log", whose stem
    // tracerProcessId reads back with prefix "tool_".
    std::snprintf(number, sizeof number, "_%d.log", static_cast<int>(_progID));
    return std::string(_appName.c_str()) + number;
}

std::string AppSettings::tracerStartLine()
{
    td::_BaseDate date;
    td::_BaseTime time;
    getCurrentDateTime(date, time, false);
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d.%04d", int(date.year), int(date.month),
                  int(date.day), int(time.hour), int(time.minute), int(time.second), int(time.microseconds / 100));
    return std::string("Info [") + stamp + "][main] Msg: Application start\n";
}

fs::path AppSettings::prepareLogFolder(const char* subFolder, const char* folderSpec)
{
    // Only the pointer is kept, not a copy, so the caller's text must outlive its later use in
    // getLogFolder.
    if (subFolder != nullptr)
        _logFolderName = subFolder;
    fs::path folder;
    getHomePath(folder);
    if (folder.empty())
    {
        // Clearing both forms keeps getLogPath and getTracerPath from reporting an earlier folder.
        _logPath.clear();
        _tracerPath = td::String();
        return fs::path();
    }
    fs::path relative;
    if (folderSpec != nullptr)
        relative /= folderSpec;
    // A vendor or application name holding "/" splits into more levels, and ownFolderBelow checks
    // each one.
    relative /= _vendor.c_str();
    relative /= _appName.c_str();
    if (subFolder != nullptr)
        relative /= subFolder;
    // The log folder lies under the home folder, and every level below the home folder is a
    // folder of the user's own, not a link (made with mode 0700 where missing).
    folder = ownFolderBelow(folder, relative);
    if (folder.empty())
    {
        _logPath.clear();
        _tracerPath = td::String();
        return fs::path();
    }
    _logPath = folder;
    _tracerPath = td::String(folder);

    // Only this application's logs of processes that have ended go; other files stay.
    cnt::ListSL<td::String> logs;
    try
    {
        // If the folder cannot be listed it is still returned, and the old logs stay.
        fo::getFileNamesInFolder(logs, folder, ".log");
    }
    catch (const fs::filesystem_error&)
    {
        return folder;
    }
    const std::string prefix = std::string(_appName.c_str()) + "_";
    // Example: "tool_4321.log" is removed once process 4321 has ended. "tool_0.log", "tool.log",
    // other applications' logs and logs of running processes, including this one, stay.
    for (const td::String& log : logs)
    {
        const fs::path file(log.c_str());
        const pid_t id = tracerProcessId(file.stem().string(), prefix);
        if (id > 0 && !processRuns(id))
            fo::deleteFile(file);
    }
    return folder;
}

IAppSettings* getAppSettings() noexcept { return getApplicationSettings(); }

const ILogger* getSettingsLogger() noexcept
{
    // Null when no settings object is available.
    const IAppSettings* settings = getAppSettings();
    return settings ? settings->getLogger() : nullptr;
}

} // namespace tq

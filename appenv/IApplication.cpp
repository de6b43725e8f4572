/*
 * Sets up the process's application object. The constructor finds the executable, takes the
 * application name and folder from it, and creates the property store, the settings, four
 * translation managers and, if asked, a tracer. init or setLanguage then sets up the settings'
 * folders and runs setUpRegionals, which installs a stamped temporary folder, the main-thread
 * regionals, the loggers and the translation language. Most accessors forward to the settings
 * object, which lives from construction until the destructor releases it.
 */
#include "appenv/IApplication.h"

#include "appenv/AppSettings.h"
#include "appenv/ColorNames.h"
#include "appenv/Environment.h"
#include "appenv/IAppProperties.h"
#include "appenv/Regionals.h"
#include "appenv/RegionalsLoader.h"
#include "foundation/Assert.h"
#include "foundation/Globals.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace fs = std::filesystem;

namespace tq
{
IApplication* g_pApp = nullptr;
std::uint32_t TraceLevel = 0;

namespace
{
// argv[0] when it is absolute and names a file, else the resolved /proc/self/exe. The program
// stops when that cannot be read.
td::String findExecutable(int argc, const char** argv)
{
    if (argc > 0 && argv != nullptr && argv[0] != nullptr && argv[0][0] == '/')
    {
        // A path like "/" has an empty stem and falls through to /proc/self/exe; "/opt/x/app" has
        // the stem "app" and is taken as given.
        const std::string stem = fs::path(argv[0]).stem().string();
        if (!stem.empty() && stem != "." && stem != "..")
            return td::String(argv[0]);
    }
    char link[PATH_MAX + 1];
    // readlink writes no terminator, so one byte is held back for it: a result of PATH_MAX bytes
    // still puts the '\0' inside the buffer at link[PATH_MAX].
    const ssize_t length = ::readlink("/proc/self/exe", link, sizeof link - 1);
    if (length < 0)
        std::perror("Error in _NSGetExecutablePath");
    TQ_ASSERT(length >= 0);
    link[length] = '\0';
    char resolved[PATH_MAX + 1];
    const char* path = ::realpath(link, resolved);
    if (path == nullptr)
        std::perror("Error resolving realpath");
    TQ_ASSERT(path != nullptr);
    return td::String(path);
}

// The rest of a name after its marker character, without leading separators.
const char* restOfName(const char* rest) noexcept
{
    // Dropping the leading separators keeps the rest relative: appending an absolute path with
    // std::filesystem's operator/ would replace the base folder entirely.
    while (*rest == '/')
        ++rest;
    return rest;
}

} // namespace

IApplication::IApplication(int argc, const char** argv, const char* vendor, const char* tracerSpec, bool)
    : _argv(argv), _vendor(vendor), _tracerSpec(tracerSpec), _argc(argc)
{
    // The object becomes the application object before anything else is built, and stays so until
    // the destructor.
    g_pApp = this;
    _executablePath = findExecutable(argc, argv);
    const fs::path executable(_executablePath.c_str());
    // For "/opt/x/app.bin" the name is "app" and the folder "/opt/x".
    _name = td::String(executable.stem());
    _appFolderPath = executable.parent_path();
    TQ_ASSERT(!_appFolderPath.empty());

    _properties = IAppProperties::getProperties(td::String(vendor), _name);
    initWithTdCheck(vendor, _name.c_str());

    // Only the first character is checked: "+anything" acts like "+" and passes a null sub-folder,
    // while "-x" makes no tracer.
    if (tracerSpec != nullptr && tracerSpec[0] != '-')
        _settings->createTracer(_tracer, "Log", tracerSpec[0] == '+' ? nullptr : tracerSpec);
}

IApplication::~IApplication()
{
    // The derived application, and with it its loggers, is gone already.
    if (_settings != nullptr)
    {
        _settings->setLogger(nullptr);
        _settings->setDebugLogger(nullptr);
    }
    // The property store is saved while the settings still exist, so it is saved before the
    // registered temporary files and folders are removed.
    if (_properties != nullptr)
    {
        _properties->save();
        _properties->release();
        _properties = nullptr;
    }
    if (_settings != nullptr)
    {
        _settings->release();
        _settings = nullptr;
    }
    delete _regionals;
    _regionals = nullptr;

    delete _translationMgr;
    delete _translationMgrRep;
    delete _translationMgrDP;
    delete _translationMgrMenu;
    _translationMgr = nullptr;
    _translationMgrRep = nullptr;
    _translationMgrDP = nullptr;
    _translationMgrMenu = nullptr;

    if (_tracer != nullptr)
    {
        _tracer->flush();
        delete _tracer;
        _tracer = nullptr;
    }
    delete _colorNames;
    _colorNames = nullptr;

    // The global is cleared only while it still points here, so an application object created
    // later stays registered.
    if (g_pApp == this)
        g_pApp = nullptr;
}

void IApplication::initWithTdCheck(const char* vendor, const char* applicationName)
{
    _settings = new AppSettings(vendor, applicationName);
    // Each manager is given its folder type's number: _NTR managers for translation and reports,
    // _DPTR managers for DP and GUI.
    _translationMgr = new TranslationMgrBase<_NTR>(std::uint32_t(fo::FolderType::Translation));
    _translationMgrDP = new TranslationMgrBase<_DPTR>(std::uint32_t(fo::FolderType::DP));
    _translationMgrRep = new TranslationMgrBase<_NTR>(std::uint32_t(fo::FolderType::Report));
    _translationMgrMenu = new TranslationMgrBase<_DPTR>(std::uint32_t(fo::FolderType::GUI));
}

const char* IApplication::getMainToolBarStrID() const { return nullptr; }

void IApplication::addToGlobalReleaser(IRelease*) {}

void IApplication::removeFromGlobalReleaser(IRelease*) {}

void* IApplication::getMainWnd() { return nullptr; }

void IApplication::setMainWnd(void*) {}

void IApplication::setHelpWnd(web::IView* view) { _helpWnd = view; }

web::IView* IApplication::getHelpWnd() { return _helpWnd; }

void IApplication::closeFreeWnds() {}

void IApplication::init(const td::String& language, unsigned flags)
{
    initEnvironment(flags);
    initRegionals(language);
}

void IApplication::initEnvironment(unsigned flags)
{
    _settings->initApplicationRootFolder(_executablePath, td::String(_vendor), flags);
}

void IApplication::initRegionals(const td::String& language) { setUpRegionals(language); }

void IApplication::setLanguage(const char* language) { setLanguage(td::String(language)); }

void IApplication::setLanguage(const td::String& language)
{
    // Flags 0 are passed whatever init was given, so a change of language builds the folders
    // without the flags.
    initEnvironment(0);
    setUpRegionals(language);
}

void IApplication::setUpRegionals(const td::String& language)
{
    // When the application's folder in the temporary folder cannot be used (not the user's own),
    // a new private folder in the temporary folder serves: never the shared folder itself.
    td::String tmp = _settings->createAppFolderInTmp(true, true);
    // createAppFolderInTmp gives the empty text when the folder is not the user's own; if the
    // private folder also fails, the earlier temporary folder stays in use.
    if (tmp.isEmpty())
        tmp = _settings->createPrivateFolderInTmp(true);
    if (!tmp.isEmpty())
        _settings->setTmpFolder(tmp);
    createRegionalsFromRes(language.c_str());
    _settings->setLogger(getLogger());
    _settings->setTranslationExtension(language);
    _settings->setDebugLogger(getDebugLogger());
    // Each call resets the process-wide trace level, so a level set before a language change is
    // lost.
    TraceLevel = 0;
}

const td::String& IApplication::getLanguage() const
{
    // Gives the empty text, and getID gives 0, once the destructor has released the settings.
    return _settings != nullptr ? _settings->getTranslationExtension() : __emptyString;
}

std::uint32_t IApplication::getID() const { return _settings != nullptr ? _settings->getProgID() : 0; }

void IApplication::createRegionals(const char* language)
{
    delete _regionals;
    _regionals = createBuiltInRegionals(language).release();
}

void IApplication::createRegionalsFromRes(const char* language)
{
    std::unique_ptr<Regionals> regionals;
    // With environment 1 the regional file is looked up as SDK folder / "Common/Regionals" / the
    // language's file name; otherwise the resources folder is searched.
    if (_environment == 1)
        regionals = createRegionalsFromFile(
            getKavroSDKPath() / "Common/Regionals" / regionalsFileName(language).c_str(), language);
    else
        regionals = tq::createRegionalsFromRes(_resFolderPath, language);
    // The old regionals are deleted only after the new set has been built.
    delete _regionals;
    _regionals = regionals.release();
}

void IApplication::getMainArgs(int& argc, const char**& argv) const noexcept
{
    argc = _argc;
    argv = _argv;
}

const td::String& IApplication::getPath(fo::FolderType type) const { return _settings->getPath(type); }

const fs::path& IApplication::getFSPath(fo::FolderType type) const { return _settings->getFSPath(type); }

bool IApplication::createFolder(fo::FolderType type, const td::String& name, td::String& path) const
{
    return _settings->createFolder(type, name, path);
}

std::uint32_t IApplication::getKnownColor(const td::String& name) const
{
    return ColorNames::getKnownColor(_colorNames, name);
}

td::String IApplication::getKnownColorName(std::uint32_t color) const
{
    return ColorNames::getKnownColorName(_colorNames, color);
}

td::String IApplication::expandResFileName(const fs::path& base, const td::String& name) const
{
    if (name.isEmpty())
        return td::String();
    const char* text = name.c_str();
    // Unlike the char overload, this one treats '~' as an ordinary character and does not fall
    // back to the SDK folder when base is empty.
    if (text[0] == ':')
        return td::String(_resFolderPath / restOfName(text + 1));
    return td::String(base / text);
}

td::String IApplication::expandResFileName(const fs::path& base, const char* name) const
{
    if (name == nullptr || name[0] == '\0')
        return td::String();
    // For example "~/cfg.xml" becomes home folder / "cfg.xml".
    if (name[0] == '~')
        return td::String(getHomePath() / restOfName(name + 1));
    if (name[0] == ':')
        return td::String(_resFolderPath / restOfName(name + 1));
    // With an empty base, "a.txt" becomes SDK folder / "a.txt".
    if (base.empty())
        return td::String(getKavroSDKPath() / name);
    return td::String(base / name);
}

} // namespace tq

#pragma once
// The base of an application built on this library. It finds its executable, creates the
// settings, the property store, the four translation managers and optionally the tracer log, and
// makes itself the process's application object (tq::pApp()) until it is destroyed. init (or
// setLanguage) then sets up the folders, a private time-stamped temporary folder, the main-thread
// regional settings and the loggers. The destructor saves the property store and removes the
// registered temporary files and folders.
//
// A derived application supplies the two loggers, and may set the resources folder, the
// environment value (1 takes the regional files from the SDK folder and switches the platform
// debug log on) and the colour names.

#include "appenv/FolderType.h"
#include "appenv/TranslationMgrBase.h"
#include "appenv/TxtOutFile.h"
#include "foundation/String.h"

#include <cstdint>
#include <filesystem>

namespace web
{
class IView;
}

namespace tq
{
class AppSettings;
class ColorNames;
class IAppProperties;
class ILogger;
class IRelease;
class Regionals;

class IApplication
{
public:
    // The executable is argv[0] when that is absolute and names a file (its stem is not empty,
    // "." or ".."), otherwise /proc/self/exe; the program stops only when that cannot be read.
    // The tracer argument: null or starting with '-' makes no tracer, "+" one in
    // home / vendor / name / "Log", any other text one in home / text / vendor / name / "Log".
    IApplication(int argc, const char** argv, const char* vendor, const char* tracerSpec, bool = false);
    // Not virtual: a derived application's destructor runs this one. Saves and releases the
    // property store, releases the settings (removing the registered temporary files and
    // folders), deletes the regional settings, the translation managers, the tracer and the
    // colour names, and ends this object's time as the process's application object.
    ~IApplication();
    IApplication(const IApplication&) = delete;
    IApplication& operator=(const IApplication&) = delete;

    // The identifier of the main toolbar for its label-visibility property; null: no toolbar.
    virtual const char* getMainToolBarStrID() const;
    virtual const ILogger* getLogger() const = 0;
    virtual const ILogger* getDebugLogger() const = 0;
    // Not supported: they do nothing.
    virtual void addToGlobalReleaser(IRelease* object);
    virtual void removeFromGlobalReleaser(IRelease* object);
    // No windows: null, and setting does nothing.
    virtual void* getMainWnd();
    virtual void setMainWnd(void* window);
    virtual void setHelpWnd(web::IView* view);
    virtual web::IView* getHelpWnd();
    virtual void closeFreeWnds();

    // initEnvironment(flags), then initRegionals(language).
    void init(const td::String& language, unsigned flags);
    // The settings' folders for the executable, the vendor and the flags (see AppSettings).
    void initEnvironment(unsigned flags);
    // A fresh stamped temporary folder (registered for deletion) becomes the settings' temporary
    // folder: in the application's folder there, or, when that is not the user's own, a new
    // private folder directly in the temporary folder (the previous one stays when neither
    // could be made); then the main-thread regional
    // settings of the language, the loggers and the translation language of the settings, and
    // a trace level of 0.
    void initRegionals(const td::String& language);
    // initEnvironment(0), then as initRegionals.
    void setLanguage(const char* language);
    void setLanguage(const td::String& language);
    // The settings' translation language.
    const td::String& getLanguage() const;
    // The process id.
    std::uint32_t getID() const;
    void initGUI() {}

    // The main-thread regional settings: the built-in set of the language, or those read from
    // the language's regional file (resources folder / "regionals", or with environment 1 the
    // SDK folder / "Common/Regionals") with the built-in set as fall-back.
    void createRegionals(const char* language);
    void createRegionalsFromRes(const char* language);

    AppSettings* getSettings() const noexcept { return _settings; }
    IAppProperties* getProperties() const noexcept { return _properties; }
    Regionals* getMainThreadRegionals() const noexcept { return _regionals; }
    TxtOutFile* getTracer() const noexcept { return _tracer; }
    TranslationMgrBase<_NTR>* getTranslationMgr() const noexcept { return _translationMgr; }
    TranslationMgrBase<_NTR>* getTranslationMgrRep() const noexcept { return _translationMgrRep; }
    TranslationMgrBase<_DPTR>* getTranslationMgrDP() const noexcept { return _translationMgrDP; }
    TranslationMgrBase<_DPTR>* getTranslationMgrMenu() const noexcept { return _translationMgrMenu; }
    unsigned char getEnvironment() const noexcept { return _environment; }
    const td::String& getName() const noexcept { return _name; }
    // The application folder.
    const std::filesystem::path& getFolderPath() const noexcept { return _appFolderPath; }
    void getMainArgs(int& argc, const char**& argv) const noexcept;
    void setMainWndHelpFile(const char* file) noexcept { _mainWndHelpFile = file; }
    const char* getMainWndHelpFile() const noexcept { return _mainWndHelpFile; }

    // The settings' folders (see AppSettings).
    const td::String& getPath(fo::FolderType type) const;
    const std::filesystem::path& getFSPath(fo::FolderType type) const;
    bool createFolder(fo::FolderType type, const td::String& name, td::String& path) const;

    // The colour of a name: 0xFF000000 for the empty name, the value of the hexadecimal digits
    // after a '#', else the name's value in the colour names (0xFF000000 without).
    std::uint32_t getKnownColor(const td::String& name) const;
    // The colour's name, or "#" and its 8 lower-case hexadecimal digits.
    td::String getKnownColorName(std::uint32_t color) const;

    // An empty name gives the empty text; ":rest" the resources folder / rest; any other name
    // base / name.
    td::String expandResFileName(const std::filesystem::path& base, const td::String& name) const;
    // "~rest" gives the home folder / rest, ":rest" the resources folder / rest, an empty (or
    // null) name the empty text; with an empty base the SDK folder / name, else base / name.
    // Separators at the start of rest are dropped.
    td::String expandResFileName(const std::filesystem::path& base, const char* name) const;

protected:
    // Set by a derived application: the root of names starting with ':' and of the regional
    // files, the environment value and the colour names (owned).
    std::filesystem::path _resFolderPath;
    unsigned char _environment = 0;
    ColorNames* _colorNames = nullptr;

private:
    void initWithTdCheck(const char* vendor, const char* applicationName);
    // Steps of initRegionals after the settings' folders.
    void setUpRegionals(const td::String& language);

    IAppProperties* _properties = nullptr;
    td::String _name;
    std::filesystem::path _appFolderPath;
    td::String _executablePath;
    Regionals* _regionals = nullptr;
    AppSettings* _settings = nullptr;
    TranslationMgrBase<_NTR>* _translationMgr = nullptr;
    TranslationMgrBase<_NTR>* _translationMgrRep = nullptr;
    TranslationMgrBase<_DPTR>* _translationMgrDP = nullptr;
    TranslationMgrBase<_DPTR>* _translationMgrMenu = nullptr;
    TxtOutFile* _tracer = nullptr;
    web::IView* _helpWnd = nullptr;
    const char* _mainWndHelpFile = nullptr;
    const char** _argv = nullptr;
    const char* _vendor = nullptr;
    const char* _tracerSpec = nullptr;
    int _argc = 0;
};

// The process's application object.
extern IApplication* g_pApp;

// The process-wide trace level; the application object sets it to 0.
extern std::uint32_t TraceLevel;

} // namespace tq

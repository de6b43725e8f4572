#pragma once
// The property store of an application: a sorted map from key names to typed values, kept in a
// property-list file under the user's home folder. A "/" in a key splits it into groups, which
// become nested dictionaries in the file. Reading a key names a default value, whose type is the
// type of the result.

#include "foundation/String.h"
#include "foundation/Variant.h"

#include <concepts>
#include <filesystem>

namespace tq
{
class IAppProperties
{
public:
    enum ToolBarType : int
    {
        MainToolBar = 0,
        ReportToolBar = 1
    };

    // A store for the vendor and the application, loaded from its file when that exists. The
    // caller frees it with release.
    static IAppProperties* getProperties(const td::String& vendor, const td::String& application);

    // The stored value converted to the default's type; a copy of the default when the key is
    // missing or deleted, when the stored type does not convert, and for a default of a type the
    // store does not read.
    virtual td::Variant getKeyValue(const td::String& key, const td::Variant& defaultValue) const = 0;
    // Stores the value and marks the entry modified and not deleted. An invalid (tag 0) value is
    // ignored.
    virtual void setKeyValue(const td::String& key, const td::Variant& value) = 0;
    // Marks the key deleted; when there is no such key, every key of the group of that name
    // ("name/..."). True when anything was marked.
    virtual bool deleteKey(const td::String& key) = 0;
    // Writes the file when something changed (always while nothing was loaded); creates the
    // missing folders. False without a home folder or when the file cannot be written; the
    // changes then stay marked for the next save.
    virtual bool save() = 0;
    // Writes the file into folder / vendor (no sub-folder for an empty vendor), creating the
    // missing folders. The modified marks stay.
    virtual bool exportTo(const std::filesystem::path& folder) const = 0;
    // "key:value\n" per entry in key order, deleted entries included.
    virtual td::String toString() const = 0;
    // The number of keys not marked deleted.
    virtual unsigned getNoOfKeys() const = 0;
    // Whether a toolbar shows text labels. The report toolbar's setting lives in this store; the
    // main toolbar's in the application object's store under "@<identifier>.showLabel" (without
    // an application object or a toolbar identifier the getter gives the default and the setter
    // does nothing). Any other type gives the default or does nothing.
    virtual bool getTBLabelVisibility(ToolBarType type, bool defaultValue) const = 0;
    virtual void setTBLabelVisibility(ToolBarType type, bool visible) = 0;
    // Destroys the store.
    virtual void release() = 0;

    template <typename T>
        requires std::same_as<T, bool>
    T getValue(const char* key, T defaultValue) const
    {
        return getKeyValue(td::String(key), td::Variant(defaultValue)).boolVal();
    }
    template <typename T>
        requires std::same_as<T, bool>
    void setValue(const char* key, T value)
    {
        setKeyValue(td::String(key), td::Variant(value));
    }
    template <typename T>
        requires std::same_as<T, bool>
    void setValue(const td::String& key, T value)
    {
        setKeyValue(key, td::Variant(value));
    }

protected:
    virtual ~IAppProperties() = default;
};
} // namespace tq

#pragma once
// The property store's map and its property-list writer. Loading and saving to the user's
// folder belong to the platform's store (tq::UnixAppProperties).

#include "appenv/IAppProperties.h"

#include <filesystem>
#include <map>

namespace tq
{
class AppProperties : public IAppProperties
{
public:
    struct Entry
    {
        td::Variant value;
        bool modified = false;
        bool deleted = false;
    };

    // The key of the report toolbar's label visibility.
    static constexpr const char* reportToolBarKey = "@com.kavro.Report.showLabel";

    AppProperties(const td::String& vendor, const td::String& application);

    td::Variant getKeyValue(const td::String& key, const td::Variant& defaultValue) const override;
    void setKeyValue(const td::String& key, const td::Variant& value) override;
    bool deleteKey(const td::String& key) override;
    bool exportTo(const std::filesystem::path& folder) const override;
    td::String toString() const override;
    unsigned getNoOfKeys() const override;
    bool getTBLabelVisibility(ToolBarType type, bool defaultValue) const override;
    void setTBLabelVisibility(ToolBarType type, bool visible) override;
    void release() override;

    // The stored value as the default's type:
    //   boolean, word, uint4, int4, real4, real8, string8, date, time: the stored value of the
    //   same type; byte also from a stored byte;
    //   byte from word, uint4 or int4 (low 8 bits); word from int4 (low 16 bits); uint4 from int4
    //   and int4 from uint4 (the same 32 bits); real4 from real8 (rounded to single precision);
    //   real8 from real4; date from string8 ("year-month-day"); time from string8
    //   ("hours:minutes:seconds.fraction");
    //   the default for every other stored type, and a copy of the default for a default of any
    //   other type.
    static td::Variant convertValue(const td::Variant& stored, const td::Variant& defaultValue);

    // The text of a real in a property file: "%g" when it reads back (by tq::toDouble, rounded to
    // single precision for a real4) as the same value, otherwise the fewest digits up to 17 that
    // do; always with a decimal point.
    static std::string realText(double value, bool singlePrecision);

protected:
    ~AppProperties() override;

    // Writes the entries that are not deleted as a property-list file (tab indentation). False,
    // with nothing written, when the file cannot be opened; false also when a write fails.
    bool saveToPlist(const std::filesystem::path& path) const;

    std::map<td::String, Entry> _entries;
    td::String _vendor;
    td::String _application;
    bool _loaded = false;
};
} // namespace tq

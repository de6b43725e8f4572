/*
 * Keeps application properties in an ordered map from slash-separated keys to typed values, and
 * writes them out as an XML property list whose nested dictionaries follow each key's groups.
 * Setting and deleting only flag entries as modified or deleted instead of erasing them, so
 * getKeyValue and getNoOfKeys skip deleted entries while toString still lists them. Reads convert
 * the stored value to the type of the caller's default through convertValue, falling back to the
 * default. The report toolbar's label setting lives in this store, the main toolbar's in the
 * application's store.
 */
#include "appenv/AppProperties.h"

#include "appenv/Application.h"
#include "appenv/IApplication.h"
#include "appenv/UnixAppProperties.h"
#include "foundation/NumberParser.h"
#include "foundation/NumericLocale.h"
#include "foundation/VariantVisitors.h"
#include "foundation/Writer.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <system_error>
#include <vector>

namespace tq
{
namespace
{
// Written right after the XML declaration by saveToPlist, before the root element.
const char* const docTypeLine = "\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                                "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">";

// Groups nested deeper than this could not be read back (the reader's element limit: "plist",
// the top "dict", the groups' dictionaries and the value element).
constexpr std::size_t maxGroupDepth = xml::FileDOMParser::MAX_DEPTH - 3;

// Decides which stored values saveToPlist writes; an entry of any type not listed here, such as
// td::none, stays in the map but is left out of the file.
bool isWrittenType(td::_tDataType type)
{
    switch (type)
    {
    case td::boolean:
    case td::byte:
    case td::word:
    case td::int2:
    case td::uint4:
    case td::int4:
    case td::lint8:
    case td::luint8:
    case td::decimal0:
    case td::smallDecimal0:
    case td::real4:
    case td::real8:
    case td::string8:
    case td::date:
    case td::time:
        return true;
    default:
        return false;
    }
}

// Text of any variant through td::ToStringVisitor; used for dates, times and integers in the file
// and for every value in toString.
td::String valueText(const td::Variant& value) { return value.applyConstVisitor(td::ToStringVisitor(), value.getType()); }

void writeTextElement(xml::Writer& writer, const char* name, const char* text)
{
    writer.startElement(name);
    writer.elementText(text);
    writer.endElement();
}

// Writes one entry as a key element followed by a value element named after its type. Booleans
// become empty true or false elements, and reals go through realText, in single precision for
// real4. Every other type that isWrittenType accepts falls to the integer element.
void writeKey(xml::Writer& writer, const std::string& name, const td::Variant& value)
{
    writeTextElement(writer, "key", name.c_str());
    switch (value.getType())
    {
    case td::boolean:
        writer.startElement(value.boolVal() ? "true" : "false");
        writer.endElement();
        break;
    case td::real4:
        writeTextElement(writer, "real", AppProperties::realText(value.r4Val(), true).c_str());
        break;
    case td::real8:
        writeTextElement(writer, "real", AppProperties::realText(value.r8Val(), false).c_str());
        break;
    case td::string8:
        writeTextElement(writer, "string", value.strVal().c_str());
        break;
    case td::date:
        writeTextElement(writer, "date", valueText(value).c_str());
        break;
    case td::time:
        writeTextElement(writer, "time", valueText(value).c_str());
        break;
    default: // the integer kinds
        writeTextElement(writer, "integer", valueText(value).c_str());
        break;
    }
}

// The key split at every "/": the groups from the outermost inward, then the entry's own name.
std::vector<std::string> splitKey(const td::String& key)
{
    // Example: "a/b/c" gives {"a", "b", "c"}, "x" gives {"x"}, and "a//b" gives an empty middle
    // group. The last push runs even for an empty tail, so there is always at least one part and
    // saveToPlist's parts.size() - 1 cannot wrap.
    std::vector<std::string> parts;
    const char* text = key.c_str();
    const char* end = text + key.length();
    const char* start = text;
    for (const char* p = text; p != end; ++p)
    {
        if (*p == '/')
        {
            parts.emplace_back(start, p);
            start = p + 1;
        }
    }
    parts.emplace_back(start, end);
    return parts;
}

// A double rounded to single precision; magnitudes beyond the float range become infinite (a
// plain conversion of such a value is undefined).
float toSingle(double value)
{
    // Example: 1e39 exceeds the float maximum of about 3.4e38 and gives +infinity, and -1e39 gives
    // -infinity; NaN and infinities fail isfinite and pass through the plain cast.
    if (std::isfinite(value) && std::fabs(value) > static_cast<double>(std::numeric_limits<float>::max()))
        return std::copysign(std::numeric_limits<float>::infinity(), static_cast<float>(value > 0 ? 1 : -1));
    return static_cast<float>(value);
}

// For single precision both sides are rounded to float first, so text that matches only after
// rounding counts as reading back.
bool readsBack(const char* text, double value, bool singlePrecision)
{
    const double back = tq::toDouble(text);
    if (singlePrecision)
        return toSingle(back) == toSingle(value);
    return back == value;
}
} // namespace

// The object is made with new and ended through release, which deletes it; the destructor is
// protected, so callers cannot delete it directly.
IAppProperties* IAppProperties::getProperties(const td::String& vendor, const td::String& application)
{
    return new UnixAppProperties(vendor, application);
}

AppProperties::AppProperties(const td::String& vendor, const td::String& application)
    : _vendor(vendor)
    , _application(application)
{
}

AppProperties::~AppProperties() = default;

void AppProperties::release() { delete this; }

// Examples: a stored int4 of -1 read with a byte default gives 255 (0xFFFFFFFF & 0xFF), 70000 read
// as word gives 4464 (70000 & 0xFFFF), and a stored uint4 of 4294967295 read as int4 gives -1. A
// stored string read with an int4 default gives the default.
td::Variant AppProperties::convertValue(const td::Variant& stored, const td::Variant& defaultValue)
{
    const td::_tDataType s = stored.getType();
    switch (defaultValue.getType())
    {
    case td::boolean:
        return s == td::boolean ? stored : defaultValue;
    case td::byte:
        if (s == td::byte)
            return stored;
        if (s == td::word)
            return td::Variant(static_cast<unsigned char>(stored.wordVal() & 0xFFu));
        if (s == td::uint4)
            return td::Variant(static_cast<unsigned char>(stored.u4Val() & 0xFFu));
        if (s == td::int4)
            return td::Variant(static_cast<unsigned char>(static_cast<std::uint32_t>(stored.i4Val()) & 0xFFu));
        return defaultValue;
    case td::word:
        if (s == td::word)
            return stored;
        if (s == td::int4)
            return td::Variant(static_cast<unsigned short>(static_cast<std::uint32_t>(stored.i4Val()) & 0xFFFFu));
        return defaultValue;
    case td::uint4:
        if (s == td::uint4)
            return stored;
        if (s == td::int4)
            return td::Variant(static_cast<unsigned int>(stored.i4Val()));
        return defaultValue;
    case td::int4:
        if (s == td::int4)
            return stored;
        if (s == td::uint4)
            return td::Variant(static_cast<int>(stored.u4Val()));
        return defaultValue;
    case td::real4:
        if (s == td::real4)
            return stored;
        if (s == td::real8)
            return td::Variant(toSingle(stored.r8Val()));
        return defaultValue;
    case td::real8:
        if (s == td::real8)
            return stored;
        if (s == td::real4)
            return td::Variant(static_cast<double>(stored.r4Val()));
        return defaultValue;
    case td::string8:
        return s == td::string8 ? stored : defaultValue;
    case td::date:
        if (s == td::date)
            return stored;
        if (s == td::string8)
            return td::Variant(td::Date().fromString(stored.strVal().c_str()));
        return defaultValue;
    case td::time:
        if (s == td::time)
            return stored;
        if (s == td::string8)
            return td::Variant(td::Time().fromString(stored.strVal().c_str()));
        return defaultValue;
    default:
        return defaultValue;
    }
}

// Example: 0.1 prints as "0.1" with %g and reads back, so it is kept. 1.0/3 prints as "0.333333",
// which does not, so the loop tries 1, 2, ... digits until 16 give "0.3333333333333333". NaN
// returns at once because it never compares equal to itself.
std::string AppProperties::realText(double value, bool singlePrecision)
{
    CNumericLocaleScope cLocale;
    char text[64];
    std::snprintf(text, sizeof text, "%g", value);
    if (std::isnan(value) || readsBack(text, value, singlePrecision))
        return text;
    // When no count up to 17 reads back, text keeps the 17-digit form from the last pass.
    for (int digits = 1; digits <= 17; ++digits)
    {
        std::snprintf(text, sizeof text, "%.*g", digits, value);
        if (readsBack(text, value, singlePrecision))
            break;
    }
    return text;
}

// A deleted entry stays in the map but reads as absent, so the default comes back unchanged.
td::Variant AppProperties::getKeyValue(const td::String& key, const td::Variant& defaultValue) const
{
    const auto it = _entries.find(key);
    if (it == _entries.end() || it->second.deleted)
        return defaultValue;
    return convertValue(it->second.value, defaultValue);
}

void AppProperties::setKeyValue(const td::String& key, const td::Variant& value)
{
    // A value without a type is ignored. Otherwise the entry is created or overwritten, restored
    // if it was deleted, and marked modified.
    if (value.getType() == td::none)
        return;
    Entry& entry = _entries[key];
    entry.value = value;
    entry.modified = true;
    entry.deleted = false;
}

// An exact key is flagged as deleted; otherwise the key is taken as a group. Example: "window"
// becomes "window/", so "window/x" and "window/y/z" are flagged while "windows" is not. Nothing is
// erased, and the result tells whether anything was flagged.
bool AppProperties::deleteKey(const td::String& key)
{
    const auto found = _entries.find(key);
    if (found != _entries.end())
    {
        found->second.modified = true;
        found->second.deleted = true;
        return true;
    }
    td::String group(key);
    if (group.isEmpty() || group.c_str()[group.length() - 1] != '/')
        group.appendString("/", 1);
    bool any = false;
    // Starts at the first key not below the prefix and stops at the first one lacking it, so only
    // the run of keys right after lower_bound is flagged.
    for (auto it = _entries.lower_bound(group); it != _entries.end(); ++it)
    {
        if (it->first.length() < group.length() || std::memcmp(it->first.c_str(), group.c_str(), group.length()) != 0)
            break;
        it->second.modified = true;
        it->second.deleted = true;
        any = true;
    }
    return any;
}

// One "key:value" line per entry in map order, including entries flagged as deleted.
td::String AppProperties::toString() const
{
    std::string text;
    for (const auto& [key, entry] : _entries)
    {
        text.append(key.c_str(), key.length());
        text += ':';
        const td::String value = valueText(entry.value);
        text.append(value.c_str(), value.length());
        text += '\n';
    }
    return td::String(text);
}

// Counts only entries not flagged as deleted, so the count can be less than the map's size.
unsigned AppProperties::getNoOfKeys() const
{
    unsigned count = 0;
    for (const auto& item : _entries)
        if (!item.second.deleted)
            ++count;
    return count;
}

namespace
{
// The main toolbar's setting lives in the application object's store under "@<identifier>.showLabel";
// null without an application object, its store or a toolbar identifier.
IAppProperties* mainToolBarStore(td::String& key)
{
    // The store returned can be a different object from this one; key is filled only after an
    // identifier is found.
    const IApplication* application = pApp();
    if (application == nullptr)
        return nullptr;
    const char* id = application->getMainToolBarStrID();
    if (id == nullptr || *id == '\0')
        return nullptr;
    key.format("@%s.showLabel", id);
    return application->getProperties();
}
} // namespace

// Any type other than the report or main toolbar, or a missing application store, gives the
// default.
bool AppProperties::getTBLabelVisibility(ToolBarType type, bool defaultValue) const
{
    if (type == ReportToolBar)
        return getValue<bool>(reportToolBarKey, defaultValue);
    td::String key;
    if (type == MainToolBar)
        if (const IAppProperties* store = mainToolBarStore(key))
            return store->getValue<bool>(key.c_str(), defaultValue);
    return defaultValue;
}

void AppProperties::setTBLabelVisibility(ToolBarType type, bool visible)
{
    if (type == ReportToolBar)
        setValue<bool>(reportToolBarKey, visible);
    td::String key;
    if (type == MainToolBar)
        if (IAppProperties* store = mainToolBarStore(key))
            store->setValue<bool>(key, visible);
}

// Writes folder/vendor/application.plist, leaving out the vendor level when the vendor is empty.
bool AppProperties::exportTo(const std::filesystem::path& folder) const
{
    try
    {
        std::filesystem::path target = folder;
        if (!_vendor.isEmpty())
            target /= _vendor.c_str();
        std::error_code ec;
        // The error code keeps a failure to make the folders from throwing; whether the export
        // worked is left to saveToPlist.
        std::filesystem::create_directories(target, ec);
        return saveToPlist(target / (std::string(_application.c_str()) + ".plist"));
    }
    catch (...)
    {
        // Any exception from building the path or writing becomes false.
        return false;
    }
}

// Example: for keys "a/b/x", "a/b/y", "a/c" in that order, "a/b/x" opens dictionaries a and b
// (openCount 2) and writes x. "a/b/y" finds both groups in openedGroups and writes y. "a/c" needs
// one level, so closeDeeperThan(1) closes b and c is written inside a.
bool AppProperties::saveToPlist(const std::filesystem::path& path) const
{
    xml::Writer writer(td::String(path), true, 2);
    if (!writer.isOpen())
        return false;
    writer.startDocument();
    writer.writeString(docTypeLine);
    writer.startElement("plist");
    writer.attribute("version", "1.0");
    writer.startElement("dict");

    // openedGroups holds every group path already given a dictionary; openCount is how many group
    // dictionaries are open now beneath the top dict.
    std::set<std::string> openedGroups;
    std::size_t openCount = 0;
    auto closeDeeperThan = [&](std::size_t level) {
        for (; openCount > level; --openCount)
            writer.endElement();
    };
    for (const auto& [key, entry] : _entries)
    {
        if (entry.deleted || !isWrittenType(entry.value.getType()))
            continue;
        const std::vector<std::string> parts = splitKey(key);
        const std::size_t groups = parts.size() - 1;
        // Keys with more groups than the reader can nest are skipped.
        if (groups > maxGroupDepth)
            continue;
        std::string groupPath;
        for (std::size_t level = 0; level < groups; ++level)
        {
            if (level)
                groupPath += '/';
            groupPath += parts[level];
            // A group path seen before gets no new dictionary.
            if (!openedGroups.insert(groupPath).second)
                continue;
            // Dictionaries deeper than this level close first, so the new group becomes a sibling
            // of the group before it.
            closeDeeperThan(level);
            writeTextElement(writer, "key", parts[level].c_str());
            writer.startElement("dict");
            ++openCount;
        }
        // Closes groups deeper than this entry's own, so the entry lands in its innermost group's
        // dictionary.
        closeDeeperThan(groups);
        writeKey(writer, parts.back(), entry.value);
    }
    return writer.close();
}
} // namespace tq

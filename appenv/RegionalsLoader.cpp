/*
 * Builds a Regionals object for a language, either from one of two compiled-in tables or from an
 * XML regional file. createRegionalsFromRes composes the file path and hands it to
 * createRegionalsFromFile. That function checks every value it needs before constructing anything,
 * and at the first missing piece it returns createBuiltInRegionals for the same language instead.
 * The anonymous helpers read attributes and counted child groups through the parser's node
 * iterators. No function here returns null for a bad file, because every failure path ends in a
 * built-in set.
 */
#include "appenv/RegionalsLoader.h"

#include "foundation/DOMParser.h"

#include <cstdio>
#include <cstring>
#include <system_error>

namespace tq
{
namespace
{
// Compiled-in regional settings. In both sets the day arrays start with Sunday and the month
// arrays with January.
struct BuiltInSet
{
    const char* name;
    char decimalSeparator;
    char thousandsSeparator;
    const char* shortDate;
    const char* longDate;
    const char* dateSeparator;
    const char* shortTime;
    const char* longTime;
    const char* timeSeparator;
    const char* days[7];
    const char* shortDays[7];
    const char* months[12];
    const char* shortMonths[12];
};

constexpr BuiltInSet bosnian = {
    "bs-Latn-BA",
    ',',
    '.',
    "dd.mm.YYYY",
    "dddd d. mmm YYYY",
    ".",
    "H:m:s",
    "h:mm:ss u",
    ":",
    {"nedjelja", "ponedjeljak", "utorak", "srijeda", "četvrtak", "petak", "subota"},
    {"ned", "pon", "uto", "sri", "čet", "pet", "sub"},
    {"januar", "februar", "mart", "april", "maj", "juni", "juli", "avgust", "septembar", "oktobar", "novembar",
     "decembar"},
    {"jan", "feb", "mar", "apr", "maj", "jun", "jul", "avg", "sep", "okt", "nov", "dec"},
};

constexpr BuiltInSet english = {
    "en-US",
    '.',
    ',',
    "YY/MM/DD",
    "YYYY/MM/DD",
    "/",
    "hh:mm:ss",
    "hh:mm:ss.u",
    ":",
    {"sunday", "monday", "tuesday", "wednesday", "thursday", "friday", "saturday"},
    {"sun", "mon", "tue", "wed", "thu", "fri", "sat"},
    {"january", "february", "march", "april", "may", "june", "july", "august", "september", "october", "november",
     "december"},
    {"jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"},
};

using Node = xml::FileDOMParser::node_iterator;

// The attribute's text, null when the element has no such attribute.
const char* attribute(const Node& node, const char* name)
{
    const td::PooledString* value = node.getAttribValueStrPtr(name);
    return value != nullptr ? value->c_str() : nullptr;
}

// Day and month names fall back to the text "NA" rather than null, so a file with an unnamed Day
// or Month still loads.
const char* nameOrNA(const Node& node, const char* name)
{
    const char* text = attribute(node, name);
    return text != nullptr ? text : "NA";
}

// The children named `name` of the element `parent` when there are exactly `count` of them.
Node childrenIfCount(const Node& root, const char* parent, const char* name, int count)
{
    // An absent parent yields an empty Node, just as a wrong count does, and either way the caller
    // falls back to the built-in set.
    const Node group = root.getChildNode(parent);
    if (!group)
        return Node();
    Node first = group.getChildNode(name);
    return first.getCounter() == count ? first : Node();
}

} // namespace

std::unique_ptr<Regionals> createBuiltInRegionals(const char* language)
{
    // The comparison is exact and case-sensitive: "BA" picks the Bosnian set, while "ba", "bs-BA"
    // and null all get English.
    const BuiltInSet& set = (language != nullptr && std::strcmp(language, "BA") == 0) ? bosnian : english;
    auto regionals = std::make_unique<Regionals>(set.name, 512, set.decimalSeparator, set.thousandsSeparator,
                                                 set.shortDate, set.longDate, set.dateSeparator, set.shortTime,
                                                 set.longTime, set.timeSeparator, '.', "dmy");
    // Both tables are filled from fixed-size arrays, so all seven days and all twelve months are
    // always set.
    for (int i = 0; i < 7; ++i)
    {
        regionals->setDayName(i, set.days[i]);
        regionals->setDayShortName(i, set.shortDays[i]);
    }
    for (int i = 0; i < 12; ++i)
    {
        regionals->setMonthName(i, set.months[i]);
        regionals->setMonthShortName(i, set.shortMonths[i]);
    }
    return regionals;
}

td::String regionalsFileName(const char* language)
{
    // snprintf truncates and always NUL-terminates. "BA" gives "BA.xml", a null language gives
    // ".xml", and a 70-character language keeps only its first 63 characters with no ".xml" at
    // all.
    char name[64];
    std::snprintf(name, sizeof name, "%s.xml", language != nullptr ? language : "");
    return td::String(name);
}

std::unique_ptr<Regionals> createRegionalsFromFile(const std::filesystem::path& file, const char* language)
{
    // The error_code overload keeps a filesystem error from throwing, so such an error simply
    // counts as not a regular file.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec))
        return createBuiltInRegionals(language);
    xml::FileDOMParser dom;
    // No logger is passed, so a parse failure is silent and only leads to the built-in fall-back.
    if (!dom.parseFile(file, nullptr))
        return createBuiltInRegionals(language);

    const Node root = dom.getRootNode();
    const char* id = attribute(root, "id");
    const Node numeric = root.getChildNode("Numeric");
    const Node date = root.getChildNode("Date");
    const Node time = root.getChildNode("Time");
    if (id == nullptr || !numeric || !date || !time)
        return createBuiltInRegionals(language);
    const char* decSeparator = attribute(numeric, "decSeparator");
    const char* thSeparator = attribute(numeric, "thSeparator");
    const char* dateSeparator = attribute(date, "separator");
    const char* shortDate = attribute(date, "winShort");
    const char* longDate = attribute(date, "winLong");
    const char* timeSeparator = attribute(time, "separator");
    const char* shortTime = attribute(time, "winShort");
    const char* longTime = attribute(time, "winLong");
    // Only the two numeric separators must be non-empty, because only their first byte is used
    // below (",." would give ','). The date and time formats and their separators may be empty
    // text.
    if (decSeparator == nullptr || *decSeparator == '\0' || thSeparator == nullptr || *thSeparator == '\0' ||
        dateSeparator == nullptr || shortDate == nullptr || longDate == nullptr || timeSeparator == nullptr ||
        shortTime == nullptr || longTime == nullptr)
        return createBuiltInRegionals(language);

    // The loops below step these iterators exactly seven and twelve times, relying on the counts
    // checked here.
    Node day = childrenIfCount(root, "Days", "Day", 7);
    Node month = childrenIfCount(root, "Months", "Month", 12);
    if (!day || !month)
        return createBuiltInRegionals(language);

    auto regionals = std::make_unique<Regionals>(id, 1024, decSeparator[0], thSeparator[0], shortDate, longDate,
                                                 dateSeparator, shortTime, longTime, timeSeparator, '.', "dmy");
    // If Regionals refuses a format, the whole file is discarded for the built-in set, even though
    // every attribute was present.
    if (regionals->hasRefusedFormat())
        return createBuiltInRegionals(language);
    for (int i = 0; i < 7; ++i, ++day)
    {
        regionals->setDayName(i, nameOrNA(day, "name"));
        regionals->setDayShortName(i, nameOrNA(day, "shortName"));
    }
    for (int i = 0; i < 12; ++i, ++month)
    {
        regionals->setMonthName(i, nameOrNA(month, "name"));
        regionals->setMonthShortName(i, nameOrNA(month, "shortName"));
    }
    return regionals;
}

std::unique_ptr<Regionals> createRegionalsFromRes(const std::filesystem::path& resourcesFolder, const char* language)
{
    // The language chooses both the file name and, on failure, the built-in set, so "BA" reads
    // <resourcesFolder>/regionals/BA.xml.
    return createRegionalsFromFile(resourcesFolder / "regionals" / regionalsFileName(language).c_str(), language);
}

} // namespace tq

#pragma once
// Making the regional settings for a language: one of the two built-in sets, or a regional file
// of the language with the built-in set as its fall-back.
//
// A regional file is XML: a root element of any name with the attribute "id" (the name of the
// settings) and the children
//   <Numeric decSeparator="," thSeparator="."/>
//   <Date separator="." winShort="dd.mm.YYYY" winLong="dddd d. mmm YYYY"/>
//   <Time separator=":" winShort="H:m:s" winLong="h:mm:ss u"/>
//   <Days> seven <Day name="..." shortName="..."/>, Sunday first </Days>
//   <Months> twelve <Month name="..." shortName="..."/> </Months>
// A missing element or attribute, another number of days or months, an empty decimal or
// thousands separator or a time format with a second hour field make the file unusable. A
// missing name attribute of a day or month reads as "NA".

#include "appenv/Regionals.h"
#include "foundation/String.h"

#include <filesystem>
#include <memory>

namespace tq
{
// The built-in set: "bs-Latn-BA" for the language "BA" exactly, "en-US" for any other (a null
// language included). Buffer length 512.
std::unique_ptr<Regionals> createBuiltInRegionals(const char* language);

// The name of a language's regional file: the language and ".xml", cut to 63 characters.
td::String regionalsFileName(const char* language);

// The regional settings read from the file (buffer length 1024); the built-in set for the
// language when the path is not a regular file, the XML cannot be read or the file is incomplete.
std::unique_ptr<Regionals> createRegionalsFromFile(const std::filesystem::path& file, const char* language);

// The regional settings of the language from resources folder / "regionals" / file name, with
// the fall-back of createRegionalsFromFile.
std::unique_ptr<Regionals> createRegionalsFromRes(const std::filesystem::path& resourcesFolder, const char* language);

} // namespace tq

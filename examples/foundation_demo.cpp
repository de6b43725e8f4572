// A short tour of the foundation library: reads a model text line by line, reads the numbers of
// its header in the "C" locale and shows the value types the header values travel as.
#include "foundation/LineLoader.h"
#include "foundation/MutableString.h"
#include "foundation/NumberParser.h"
#include "foundation/String.h"
#include "foundation/Time.h"
#include "foundation/Variant.h"
#include "foundation/VariantVisitors.h"

#include <clocale>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace
{
void showValue(const char* label, const td::Variant& v)
{
    td::String text = v.applyConstVisitor(td::ToStringVisitor(), v.getType());
    std::printf("  %-10s %s\n", label, text.c_str());
}
}  // namespace

int main(int argc, char** argv)
{
    // Numbers in model texts are read in the "C" locale whatever the user's locale is.
    std::setlocale(LC_ALL, "");

    std::string path = argc > 1 ? std::string(argv[1]) + "/nonlinear.model" : "examples/nonlinear.model";
    std::ifstream file(path, std::ios::binary);
    if (!file)
    {
        std::fprintf(stderr, "Cannot open %s\n", path.c_str());
        return 1;
    }

    tq::LineLoader loader(0, tq::LineLoader::Source::File);
    loader.setSource(&file);
    td::MutableString line;
    unsigned lineNo = 0;
    std::printf("Lines of %s:\n", path.c_str());
    while (loader.getLine(line))
    {
        ++lineNo;
        td::String text(line.c_str());
        std::printf("%3u @%-5u %s\n", lineNo, loader.getPreviousPosition(), text.c_str());
        if (const char* eps = std::strstr(text.c_str(), "eps="))
            std::printf("            eps read in the C locale: %g\n", tq::toDouble(eps + 4));
    }

    std::printf("Header values as variants:\n");
    showValue("maxIter", td::Variant(200));
    showValue("dTime", td::Variant(0.001));
    showValue("outToTxt", td::Variant(false));
    td::Date date;
    date.fromString("2026-12-14");
    showValue("date", td::Variant(date));
    return 0;
}

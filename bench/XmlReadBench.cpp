// Reading a large XML document into a tree: the engine's two readers against pugixml and libxml2
// on the same bytes.
//
// The documents (generated, deterministic) are made of two parts: a flat part (groups of 200
// sibling elements with several attributes, entity references and text, and a CDATA section)
// and a deep part (chains of 200 nested elements with an attribute each), with comments. Three
// documents of the requested size are read: the two parts mixed (a group, then a chain, until
// the size is reached), the flat part alone and the deep part alone, so that a reader's cost on
// wide documents shows apart from its cost on deep nesting.
//
// One run reads each document in rounds, every reader once per round (so that a slower or faster
// stretch of a shared machine falls on all of them), and reports for each reader the best time of
// a read (parse into the reader's tree and release of the tree), the throughput and the fewest
// minor page faults of one read (getrusage); for the comparison libraries also the ratio
// ours / theirs of the times (above 1: ours is slower):
//   memory    xml::MemoryDOMParser::parseMemory over the text
//   file      xml::FileDOMParser::parseFile over the same bytes in a temporary file
//   pugixml   pugi::xml_document::load_buffer (default options)
//   libxml2   xmlReadMemory (default options) and xmlFreeDoc
// The comparison libraries are used when they were found at configure time (tools/bench.sh
// installs them); without them only the engine's figures are printed.
//
// Usage: XmlReadBench [MB] [--reps N]     default 20 MB per document, 5 rounds.
// Build it in Release: the numbers of a debug or sanitizer build say nothing.

#include "Usage.h"
#include "foundation/DOMParser.h"

#ifdef ENGINE_BENCH_PUGIXML
#include <pugixml.hpp>
#endif
#ifdef ENGINE_BENCH_LIBXML2
#include <libxml/parser.h>
#include <libxml/tree.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace
{
using Clock = std::chrono::steady_clock;

enum class Parts
{
    Mixed,
    Flat,
    Deep
};

const char* partsName(Parts parts)
{
    switch (parts)
    {
        case Parts::Flat:
            return "flat";
        case Parts::Deep:
            return "deep";
        default:
            return "mixed";
    }
}

// The first child element of the root: "items" in a document with a flat part, "d" otherwise.
const char* firstChildName(Parts parts) { return parts == Parts::Deep ? "d" : "items"; }

std::string makeDocument(std::size_t bytes, Parts parts)
{
    std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- generated -->\n<data version=\"3\">\n";
    doc.reserve(bytes + 4096);
    unsigned n = 0;
    while (doc.size() < bytes)
    {
        if (parts != Parts::Deep)
        {
            doc += "  <items group=\"" + std::to_string(n) + "\">\n";
            for (int i = 0; i < 200; ++i, ++n)
            {
                doc += "    <item id=\"" + std::to_string(n) + "\" name=\"n&amp;" + std::to_string(n % 997) +
                       "\" value='" + std::to_string(n * 0.001) + "' unit=\"m/s\">text &lt;" + std::to_string(n) +
                       "&gt; with &quot;entities&quot; and more words</item>\n";
            }
            doc += "    <note><![CDATA[raw <text> & more]]></note>\n  </items>\n";
        }
        if (parts != Parts::Flat)
        {
            doc += "  <!-- a chain -->\n";
            for (int d = 0; d < 200; ++d)
                doc += "<d level=\"" + std::to_string(d) + "\">";
            doc += "bottom &#9999;";
            for (int d = 0; d < 200; ++d)
                doc += "</d>";
            doc += "\n";
        }
    }
    doc += "</data>\n";
    return doc;
}

// A reader's figures over the rounds: the best time in seconds and the fewest minor page faults
// of one read.
struct Figures
{
    double time = 1e30;
    long faults = -1;
};

long minorFaults()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// One read by fn (which answers whether it succeeded) into the reader's figures.
void measure(Figures& figures, const std::function<bool()>& fn)
{
    const long faults0 = minorFaults();
    const auto t0 = Clock::now();
    const bool ok = fn();
    const double t = std::chrono::duration<double>(Clock::now() - t0).count();
    const long faults = minorFaults() - faults0;
    if (!ok)
    {
        std::fprintf(stderr, "read failed\n");
        std::exit(1);
    }
    figures.time = std::min(figures.time, t);
    figures.faults = figures.faults < 0 ? faults : std::min(figures.faults, faults);
}

}

int main(int argc, char** argv)
{
    const char* const usage = "usage: XmlReadBench [MB] [--reps N]\n"
                              "  reads three generated documents of MB megabytes each (default 20, from 0.01 to 4096)\n"
                              "  with each reader once per round, N rounds (default 5)\n";
    double megabytes = 20;
    int reps = 5;
    if (bench::askedForHelp(argc, argv))
        return bench::showUsage(usage);
    for (int i = 1; i < argc; ++i)
        if (!bench::countOption(argc, argv, i, "--reps", reps, usage) &&
            !bench::readNumber(argv[i], 0.01, 4096, megabytes))
            return bench::rejectArgument(argv[i], usage);
    std::printf("%d rounds, each reader once per round (best time, fewest minor page faults of a read); the "
                "ratios: ours / theirs (above 1: ours is slower)\n\n",
                reps);
    std::printf("%-8s %8s %-10s %10s %10s %10s %22s %22s\n", "document", "MB", "reader", "ms", "MB/s", "faults",
                "memory / this (time)", "file / this (time)");
    for (const Parts parts : {Parts::Mixed, Parts::Flat, Parts::Deep})
    {
        const std::string doc = makeDocument(std::size_t(megabytes * 1024 * 1024), parts);
        const double mb = double(doc.size()) / (1024.0 * 1024.0);
        const auto path =
            std::filesystem::temp_directory_path() / ("xmlreadbench_" + std::to_string(::getpid()) + ".xml");
        std::ofstream(path, std::ios::binary) << doc;
        const char* child = firstChildName(parts);
        const char* name = partsName(parts);

        Figures mem, file;
#ifdef ENGINE_BENCH_PUGIXML
        Figures pugi;
#endif
#ifdef ENGINE_BENCH_LIBXML2
        Figures libxml;
#endif
        // The readers take turns, so that a slower or faster stretch of the machine falls on all.
        for (int r = 0; r < reps; ++r)
        {
            measure(mem, [&] {
                xml::MemoryDOMParser dom;
                return dom.parseMemory(doc.c_str(), nullptr, true) &&
                       dom.getRootNode().getChildNode(child).getCounter() > 0;
            });
            measure(file, [&] {
                xml::FileDOMParser dom;
                return dom.parseFile(td::String(path), nullptr) &&
                       dom.getRootNode().getChildNode(child).getCounter() > 0;
            });
#ifdef ENGINE_BENCH_PUGIXML
            measure(pugi, [&] {
                pugi::xml_document d;
                return bool(d.load_buffer(doc.data(), doc.size()));
            });
#endif
#ifdef ENGINE_BENCH_LIBXML2
            measure(libxml, [&] {
                xmlDocPtr d = xmlReadMemory(doc.data(), int(doc.size()), "bench.xml", nullptr, 0);
                if (!d)
                    return false;
                xmlFreeDoc(d);
                return true;
            });
#endif
        }
        const auto row = [&](const char* reader, const Figures& f, bool ratios) {
            std::printf("%-8s %8.1f %-10s %10.1f %10.1f %10ld", name, mb, reader, f.time * 1e3, mb / f.time, f.faults);
            if (ratios)
                std::printf(" %22.2f %22.2f", mem.time / f.time, file.time / f.time);
            std::printf("\n");
        };
        row("memory", mem, false);
        row("file", file, false);
#ifdef ENGINE_BENCH_PUGIXML
        row("pugixml", pugi, true);
#else
        std::printf("%-8s %8.1f pugixml    not found at configure time\n", name, mb);
#endif
#ifdef ENGINE_BENCH_LIBXML2
        row("libxml2", libxml, true);
#else
        std::printf("%-8s %8.1f libxml2    not found at configure time\n", name, mb);
#endif
        std::filesystem::remove(path);
    }
    return 0;
}

// Reading a large XML document into a tree: the engine's two readers against pugixml and libxml2
// on the same bytes.
//
// The document (generated, deterministic) has a flat part (many sibling elements with several
// attributes, entity references and text), a deep part (chains of 200 nested elements with an
// attribute each), comments and CDATA sections, in that mix until it reaches the requested size.
//
// One run reports, for each reader, the best time of several reads (parse into the reader's tree
// and release of the tree) and the throughput; for the comparison libraries also the ratio
// ours / theirs of the times (above 1: ours is slower):
//   memory    xml::MemoryDOMParser::parseMemory over the text
//   file      xml::FileDOMParser::parseFile over the same bytes in a temporary file
//   pugixml   pugi::xml_document::load_buffer (default options)
//   libxml2   xmlReadMemory (default options) and xmlFreeDoc
// The comparison libraries are used when they were found at configure time (tools/bench.sh
// installs them); without them only the engine's figures are printed.
//
// Usage: XmlReadBench [MB] [--reps N]     default 20 MB, 5 reads each.
// Build it in Release: the numbers of a debug or sanitizer build say nothing.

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
#include <unistd.h>

namespace
{
using Clock = std::chrono::steady_clock;

std::string makeDocument(std::size_t bytes)
{
    std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- generated -->\n<data version=\"3\">\n";
    doc.reserve(bytes + 4096);
    unsigned n = 0;
    while (doc.size() < bytes)
    {
        // Flat part.
        doc += "  <items group=\"" + std::to_string(n) + "\">\n";
        for (int i = 0; i < 200; ++i, ++n)
        {
            doc += "    <item id=\"" + std::to_string(n) + "\" name=\"n&amp;" + std::to_string(n % 997) +
                   "\" value='" + std::to_string(n * 0.001) + "' unit=\"m/s\">text &lt;" + std::to_string(n) +
                   "&gt; with &quot;entities&quot; and more words</item>\n";
        }
        doc += "    <note><![CDATA[raw <text> & more]]></note>\n  </items>\n";
        // Deep part.
        doc += "  <!-- a chain -->\n";
        for (int d = 0; d < 200; ++d)
            doc += "<d level=\"" + std::to_string(d) + "\">";
        doc += "bottom &#9999;";
        for (int d = 0; d < 200; ++d)
            doc += "</d>";
        doc += "\n";
    }
    doc += "</data>\n";
    return doc;
}

// Best time in seconds of reps runs of fn; fn answers whether it succeeded.
double best(int reps, const std::function<bool()>& fn)
{
    double bestTime = 1e30;
    for (int r = 0; r < reps; ++r)
    {
        const auto t0 = Clock::now();
        const bool ok = fn();
        const double t = std::chrono::duration<double>(Clock::now() - t0).count();
        if (!ok)
        {
            std::fprintf(stderr, "read failed\n");
            std::exit(1);
        }
        bestTime = std::min(bestTime, t);
    }
    return bestTime;
}

}

int main(int argc, char** argv)
{
    double megabytes = 20;
    int reps = 5;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "--reps") == 0 && i + 1 < argc)
            reps = std::max(1, std::atoi(argv[++i]));
        else
            megabytes = std::max(0.01, std::atof(argv[i]));
    }
    const std::string doc = makeDocument(std::size_t(megabytes * 1024 * 1024));
    const double mb = double(doc.size()) / (1024.0 * 1024.0);
    const auto path = std::filesystem::temp_directory_path() / ("xmlreadbench_" + std::to_string(::getpid()) + ".xml");
    std::ofstream(path, std::ios::binary) << doc;
    std::printf("document: %.1f MB, %d reads each (best time)\n\n", mb, reps);

    const double tMem = best(reps, [&] {
        xml::MemoryDOMParser dom;
        return dom.parseMemory(doc.c_str(), nullptr, true) && dom.getRootNode().getChildNode("items").getCounter() > 0;
    });
    const double tFile = best(reps, [&] {
        xml::FileDOMParser dom;
        return dom.parseFile(td::String(path), nullptr) && dom.getRootNode().getChildNode("items").getCounter() > 0;
    });
    std::printf("%-10s %10s %10s %22s %22s\n", "reader", "ms", "MB/s", "memory / this (time)", "file / this (time)");
    std::printf("%-10s %10.1f %10.1f\n", "memory", tMem * 1e3, mb / tMem);
    std::printf("%-10s %10.1f %10.1f\n", "file", tFile * 1e3, mb / tFile);
#ifdef ENGINE_BENCH_PUGIXML
    {
        const double t = best(reps, [&] {
            pugi::xml_document d;
            return bool(d.load_buffer(doc.data(), doc.size()));
        });
        std::printf("%-10s %10.1f %10.1f %22.2f %22.2f\n", "pugixml", t * 1e3, mb / t, tMem / t, tFile / t);
    }
#else
    std::printf("pugixml    not found at configure time\n");
#endif
#ifdef ENGINE_BENCH_LIBXML2
    {
        const double t = best(reps, [&] {
            xmlDocPtr d = xmlReadMemory(doc.data(), int(doc.size()), "bench.xml", nullptr, 0);
            if (!d)
                return false;
            xmlFreeDoc(d);
            return true;
        });
        std::printf("%-10s %10.1f %10.1f %22.2f %22.2f\n", "libxml2", t * 1e3, mb / t, tMem / t, tFile / t);
    }
#else
    std::printf("libxml2    not found at configure time\n");
#endif
    std::filesystem::remove(path);
    return 0;
}

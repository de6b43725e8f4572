// Fuzz target: an XML file (the input's bytes, NULs included) read by the file reader, written
// back to a file and read again.

#include "XmlRoundTrip.h"

#include "foundation/Writer.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace
{
// The process id in the file name gives each fuzzing process its own scratch files, so parallel
// runs cannot overwrite each other's input.
td::String scratchPath(const char* name)
{
    const auto path = std::filesystem::temp_directory_path() / ("xmlfilefuzz_" + std::to_string(::getpid()) + name);
    return td::String(path);
}
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace fuzzxml;
    // Both paths are built once per process; every input reuses the same two files and removes
    // them before returning.
    static const td::String input = scratchPath(".in.xml");
    static const td::String output = scratchPath(".out.xml");
    {
        // Truncation drops the bytes of a longer earlier input, and closing the stream at the end
        // of this scope flushes the file before parseFile reads it.
        std::ofstream out(input.c_str(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    xml::FileDOMParser dom;
    CountingLogger log;
    const bool ok = dom.parseFile(input, &log);
    checkOutcome(dom, ok, log);
    if (ok)
    {
        walk(dom.getRootNode());
        {
            // The input length's parity picks the writer's second argument, so inputs exercise
            // both settings; the scope closes the writer before its file is read back.
            xml::Writer writer(output, size % 2 == 0, 1);
            check(writer.isOpen());
            writer.startDocument();
            dom.getRootNode()->toWriter(writer);
            check(writer.close());
        }
        xml::FileDOMParser again;
        CountingLogger log2;
        check(again.parseFile(output, &log2));
        checkSameTree(dom.getRootNode().getNode(), again.getRootNode().getNode());
    }
    // Both files are removed whether or not the parse succeeded.
    std::remove(input.c_str());
    std::remove(output.c_str());
    return 0;
}

// Fuzz target: an XML document with its declaration read by the in-memory reader, written back
// and read again.

#include "XmlRoundTrip.h"

#include "foundation/Writer.h"

#include <cstddef>
#include <cstdint>
#include <string>

#ifndef XML_FUZZ_WITH_HEADER
// The no-header target defines this as false before including this file, so one source serves both
// targets.
#define XML_FUZZ_WITH_HEADER true
#endif

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace fuzzxml;
    // The copy gives the bytes a terminating NUL for c_str, since parseMemory is passed no length.
    const std::string text(reinterpret_cast<const char*>(data), size);
    xml::MemoryDOMParser dom;
    CountingLogger log;
    const bool ok = dom.parseMemory(text.c_str(), &log, XML_FUZZ_WITH_HEADER);
    checkOutcome(dom, ok, log);
    if (!ok)
        return 0;
    walk(dom.getRootNode());

    // The input length's parity picks the writer's first argument, so inputs exercise both
    // settings.
    xml::Writer writer(size % 2 == 0, 2);
    writer.startDocument();
    dom.getRootNode()->toWriter(writer);
    check(writer.close());
    const td::String written = writer.toString();

    xml::MemoryDOMParser again;
    CountingLogger log2;
    // The output begins with startDocument, so it is read back with true in both targets.
    check(again.parseMemory(written.c_str(), &log2, true));
    checkSameTree(dom.getRootNode().getNode(), again.getRootNode().getNode());
    return 0;
}

// Fuzz target: XML content without declaration read by the in-memory reader, written back and
// read again.

#define XML_FUZZ_WITH_HEADER false
#include "XmlMemoryFuzz.cpp"

#pragma once
// Creation of globally unique identifiers.

namespace tq
{
// Writes the 16 bytes of a new random (version 4, RFC 4122 variant) UUID into out, in the byte
// order of the UUID's text form: byte 6 carries the version in its high nibble (0x4_), byte 8 the
// variant in its two high bits (10__). The 122 other bits come from the system's random source.
// A null out writes nothing.
void getGUID(char* out);
} // namespace tq

#pragma once
// The processor record from the x86 CPUID instruction. Reading the registers and decoding them
// are apart, so the decoding can be fed fixed register values.

#include "appenv/SystemInfo.h"

#include <cstdint>

namespace kav
{
struct CPUIDRegisters
{
    struct Leaf
    {
        std::uint32_t eax = 0;
        std::uint32_t ebx = 0;
        std::uint32_t ecx = 0;
        std::uint32_t edx = 0;
    };

    Leaf leaf0;     // highest standard leaf, vendor text in EBX, EDX, ECX
    Leaf leaf1;     // feature bits, logical processor count
    Leaf leaf4;     // cache and core topology (sub-leaf 0), Intel
    Leaf leaf7;     // extended features (sub-leaf 0)
    Leaf leafD;     // processor state components (sub-leaf 0)
    Leaf leaf16;    // frequencies, when the highest standard leaf reaches it
    Leaf brand[3];  // leaves 0x80000002 to 0x80000004
    Leaf ext8;      // leaf 0x80000008: core count, AMD
    std::uint64_t xcr0 = 0; // read with XGETBV only when OSXSAVE is set
};

// Fills the record from the registers: name, vendor, cores, hyper-threading, frequencies,
// architecture and the low four bits of the vector level.
void decodeCPUInfo(const CPUIDRegisters& regs, syst::Info::CPU& cpu);

// Reads the registers of this processor. False (regs untouched) on a processor without CPUID.
bool readCPUIDRegisters(CPUIDRegisters& regs);
} // namespace kav

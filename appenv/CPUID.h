#pragma once
// The processor record from the x86 CPUID instruction. Reading the registers and decoding them
// are apart, so the decoding can be fed fixed register values. A leaf above the highest one the
// processor offers is never read or decoded, and a core count the registers cannot give
// plausibly (virtual machines often report topology that does not match what they run) is taken
// from the operating system's counts instead.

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

    Leaf leaf0;     // highest standard leaf in EAX, vendor text in EBX, EDX, ECX
    Leaf leaf1;     // feature bits, logical processor count
    Leaf leaf4;     // cache and core topology (sub-leaf 0), Intel
    Leaf leaf7;     // extended features (sub-leaf 0)
    Leaf leafD;     // processor state components (sub-leaf 0)
    Leaf leaf16;    // frequencies
    Leaf ext0;      // leaf 0x80000000: highest extended leaf in EAX
    Leaf brand[3];  // leaves 0x80000002 to 0x80000004
    Leaf ext8;      // leaf 0x80000008: core count, AMD
    std::uint64_t xcr0 = 0; // read with XGETBV only when OSXSAVE is set
};

// The processors the operating system runs; 0 where it could not tell.
struct OSProcessorCounts
{
    std::uint32_t online = 0; // logical processors online
    std::uint32_t cores = 0;  // distinct physical cores among them
};

// Fills the record from the registers: name, vendor, cores, hyper-threading, frequencies,
// architecture and the low four bits of the vector level. Fields of leaves above the highest
// standard or extended leaf count as absent (no name, frequencies 0, no vector feature of the
// leaf). The core count and hyper-threading are the registers' when the count they give is at
// least 1 and at most os.online (when known); otherwise the cores are os.cores with
// hyper-threading when os.online exceeds them, else os.online without hyper-threading, else 1.
void decodeCPUInfo(const CPUIDRegisters& regs, const OSProcessorCounts& os, syst::Info::CPU& cpu);

// Reads the registers of this processor, each leaf only when the processor offers it (the others
// stay 0). False (regs untouched) on a processor without CPUID.
bool readCPUIDRegisters(CPUIDRegisters& regs);
} // namespace kav

/*
 * Turns CPUID register values into the processor record in two steps: readCPUIDRegisters runs
 * CPUID and XGETBV into a CPUIDRegisters snapshot, and decodeCPUInfo decodes such a snapshot
 * together with the operating system's processor counts. Both steps treat a leaf above the highest
 * one reported (by leaf 0, or by 0x80000000 for extended leaves) as absent.
 */
#include "appenv/CPUID.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
// Set only on x86 targets, where cpuid.h supplies __get_cpuid and __cpuid_count; elsewhere
// readCPUIDRegisters compiles to its failing branch.
#define KAV_HAS_CPUID 1
#endif

namespace kav
{
namespace
{
constexpr std::uint32_t brandLastLeaf = 0x80000004u;
constexpr std::uint32_t coreCountLeaf = 0x80000008u;

bool hasAll(std::uint32_t value, std::uint32_t bits) { return (value & bits) == bits; }

// The highest extended leaf; 0 when leaf 0x80000000 does not answer with one (a processor
// without extended leaves may answer with other data).
std::uint32_t highestExtendedLeaf(const CPUIDRegisters& r)
{
    // Only an EAX whose upper 16 bits are 0x8000 counts: 0x80000008 gives 0x80000008 while
    // 0x00000001 gives 0, so the brand and core checks fail.
    return (r.ext0.eax & 0xFFFF0000u) == 0x80000000u ? r.ext0.eax : 0;
}

// The low four bits of the vector level.
std::uint8_t vectorLevel(const CPUIDRegisters& r)
{
    constexpr std::uint32_t sse3 = 1u << 0;
    constexpr std::uint32_t baseEdx = 0x7808001u; // FPU, CMOV, MMX, FXSR, SSE, SSE2
    constexpr std::uint32_t sse4Ecx = 0x8980200u; // SSSE3, SSE4.1, SSE4.2, POPCNT, OSXSAVE
    constexpr std::uint32_t avx = 1u << 28;
    constexpr std::uint64_t sseAvxState = 0x6u; // XCR0 bits 1 and 2
    constexpr std::uint32_t avx2 = 1u << 5;
    constexpr std::uint32_t avx512State = 0x60u; // leaf 0xD EAX bits 5 and 6

    // Each step needs the one before it, so the level climbs 0, 1, 3, 7, 15 and the first missing
    // group stops the climb; AVX also needs XCR0 to show SSE and AVX state.
    const std::uint32_t highest = r.leaf0.eax;
    if (highest == 0 || !(r.leaf1.ecx & sse3) || !hasAll(r.leaf1.edx, baseEdx))
        return 0;
    if (!hasAll(r.leaf1.ecx, sse4Ecx))
        return 1;
    if (!(r.leaf1.ecx & avx) || (r.xcr0 & sseAvxState) != sseAvxState)
        return 1;
    if (highest < 7 || !(r.leaf7.ebx & avx2))
        return 3;
    return highest >= 0xD && hasAll(r.leafD.eax, avx512State) ? 15 : 7;
}

// The core count the registers give (0 when they give none) and whether they show
// hyper-threading.
std::uint32_t decodedCores(const CPUIDRegisters& r, std::uint8_t vendor, bool& hyperThreading)
{
    hyperThreading = false;
    // Leaf 1 EBX bits 16 to 23, 0 without leaf 1; for example EBX 0x00100800 gives 16 logical
    // processors.
    const std::uint32_t logical = r.leaf0.eax >= 1 ? (r.leaf1.ebx >> 16) & 0xFFu : 0;
    std::uint32_t cores = 0;
    if (vendor == syst::Info::CPU::Intel)
    {
        if (r.leaf0.eax < 4)
            return 0;
        // Leaf 4 EAX bits 26 to 31 hold the count minus one: 0x1C000000 >> 26 is 7, giving 8
        // cores.
        cores = ((r.leaf4.eax >> 26) & 0x3Fu) + 1;
    }
    else if (vendor == syst::Info::CPU::AMD)
    {
        if (highestExtendedLeaf(r) < coreCountLeaf)
            return 0;
        cores = (r.ext8.ecx & 0xFFu) + 1;
    }
    else
        return logical;
    // More logical processors than cores counts as hyper-threading and halves the count, so 8
    // cores with 16 logical give 4.
    hyperThreading = cores < logical;
    return hyperThreading ? cores / 2 : cores;
}
} // namespace

void decodeCPUInfo(const CPUIDRegisters& r, const OSProcessorCounts& os, syst::Info::CPU& cpu)
{
    // 48 brand bytes plus a NUL that remains even when all 48 are filled; without the brand leaves
    // the name stays empty.
    char brand[49] = {};
    if (highestExtendedLeaf(r) >= brandLastLeaf)
        for (int i = 0; i < 3; ++i)
        {
            const std::uint32_t words[4] = {r.brand[i].eax, r.brand[i].ebx, r.brand[i].ecx, r.brand[i].edx};
            std::memcpy(brand + 16 * i, words, 16);
        }
    cpu.name = td::String(brand); // up to the first NUL

    char vendor[13] = {};
    std::memcpy(vendor, &r.leaf0.ebx, 4);
    std::memcpy(vendor + 4, &r.leaf0.edx, 4);
    std::memcpy(vendor + 8, &r.leaf0.ecx, 4);
    if (std::strcmp(vendor, "GenuineIntel") == 0)
        cpu.vendor = syst::Info::CPU::Intel;
    else if (std::strcmp(vendor, "AuthenticAMD") == 0)
        cpu.vendor = syst::Info::CPU::AMD;
    else
        cpu.vendor = syst::Info::CPU::OtherVendor;

    bool hyperThreading = false;
    const std::uint32_t cores = decodedCores(r, cpu.vendor, hyperThreading);
    // The decoded count is used only when it is 1 or more and within os.online; 32 decoded with 4
    // online and os.cores 2 falls back to 2 cores with hyper-threading, as 4 > 2.
    if (cores >= 1 && (os.online == 0 || cores <= os.online))
    {
        cpu.cores = cores;
        cpu.hyperThreading = hyperThreading;
    }
    else if (os.cores > 0)
    {
        cpu.cores = os.cores;
        cpu.hyperThreading = os.online > os.cores;
    }
    else
    {
        cpu.cores = os.online > 0 ? os.online : 1;
        cpu.hyperThreading = false;
    }

    if (r.leaf0.eax >= 0x16)
    {
        cpu.baseFrequency = static_cast<float>(r.leaf16.eax);
        cpu.maxFrequency = static_cast<float>(r.leaf16.ebx);
    }
    else
    {
        cpu.baseFrequency = 0;
        cpu.maxFrequency = 0;
    }

    // 3 when the brand text begins with "Intel" or "AMD", else 5, which includes an empty brand.
    cpu.architecture = (std::strncmp(brand, "Intel", 5) == 0 || std::strncmp(brand, "AMD", 3) == 0) ? 3 : 5;
    cpu.vectorLevel = static_cast<std::uint8_t>((cpu.vectorLevel & 0xF0u) | vectorLevel(r));
}

bool readCPUIDRegisters(CPUIDRegisters& regs)
{
#ifdef KAV_HAS_CPUID
    CPUIDRegisters r;
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(0, &a, &b, &c, &d))
        return false;
    r.leaf0 = {a, b, c, d};
    // A leaf above the highest one is not read: the processor would answer with another leaf's
    // data.
    auto read = [](unsigned leaf, CPUIDRegisters::Leaf& out) {
        unsigned ra = 0, rb = 0, rc = 0, rd = 0;
        __cpuid_count(leaf, 0, ra, rb, rc, rd);
        out = {ra, rb, rc, rd};
    };
    const std::uint32_t highest = r.leaf0.eax;
    if (highest >= 1)
        read(1, r.leaf1);
    if (highest >= 4)
        read(4, r.leaf4);
    if (highest >= 7)
        read(7, r.leaf7);
    if (highest >= 0xD)
        read(0xD, r.leafD);
    if (highest >= 0x16)
        read(0x16, r.leaf16);
    read(0x80000000u, r.ext0);
    const std::uint32_t highestExtended = highestExtendedLeaf(r);
    if (highestExtended >= brandLastLeaf)
        for (unsigned i = 0; i < 3; ++i)
            read(0x80000002u + i, r.brand[i]);
    if (highestExtended >= coreCountLeaf)
        read(coreCountLeaf, r.ext8);
    constexpr std::uint32_t osxsave = 1u << 27;
    // XGETBV with ECX 0 reads XCR0 only when OSXSAVE is set; otherwise xcr0 stays 0 and
    // vectorLevel stops below the AVX step.
    if (r.leaf1.ecx & osxsave)
    {
        std::uint32_t lo = 0, hi = 0;
        __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
        r.xcr0 = (std::uint64_t(hi) << 32) | lo;
    }
    regs = r;
    return true;
#else
    (void)regs;
    return false;
#endif
}
} // namespace kav

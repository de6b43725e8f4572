#include "appenv/CPUID.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#define KAV_HAS_CPUID 1
#endif

namespace kav
{
namespace
{
bool hasAll(std::uint32_t value, std::uint32_t bits) { return (value & bits) == bits; }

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

    if (r.leaf0.eax == 0 || !(r.leaf1.ecx & sse3) || !hasAll(r.leaf1.edx, baseEdx))
        return 0;
    if (!hasAll(r.leaf1.ecx, sse4Ecx))
        return 1;
    if (!(r.leaf1.ecx & avx) || (r.xcr0 & sseAvxState) != sseAvxState)
        return 1;
    if (!(r.leaf7.ebx & avx2))
        return 3;
    return hasAll(r.leafD.eax, avx512State) ? 15 : 7;
}
} // namespace

void decodeCPUInfo(const CPUIDRegisters& r, syst::Info::CPU& cpu)
{
    char brand[49] = {};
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

    const std::uint32_t logical = (r.leaf1.ebx >> 16) & 0xFFu;
    std::uint32_t cores = 0;
    if (std::strcmp(vendor, "GenuineIntel") == 0)
    {
        cpu.vendor = syst::Info::CPU::Intel;
        cores = ((r.leaf4.eax >> 26) & 0x3Fu) + 1;
    }
    else if (std::strcmp(vendor, "AuthenticAMD") == 0)
    {
        cpu.vendor = syst::Info::CPU::AMD;
        cores = (r.ext8.ecx & 0xFFu) + 1;
    }
    else
    {
        cpu.vendor = syst::Info::CPU::OtherVendor;
        cpu.hyperThreading = false;
        cpu.cores = logical;
    }
    if (cpu.vendor != syst::Info::CPU::OtherVendor)
    {
        cpu.hyperThreading = cores < logical;
        cpu.cores = cpu.hyperThreading ? cores / 2 : cores;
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

    cpu.architecture = (std::strncmp(brand, "Intel", 5) == 0 || std::strncmp(brand, "AMD", 3) == 0) ? 3 : 5;
    cpu.vectorLevel = static_cast<std::uint8_t>((cpu.vectorLevel & 0xF0u) | vectorLevel(r));
}

bool readCPUIDRegisters(CPUIDRegisters& regs)
{
#ifdef KAV_HAS_CPUID
    auto read = [](unsigned leaf, unsigned subLeaf, CPUIDRegisters::Leaf& out) {
        // Leaves above the highest supported one are left 0.
        unsigned a = 0, b = 0, c = 0, d = 0;
        if (__get_cpuid_count(leaf, subLeaf, &a, &b, &c, &d))
            out = {a, b, c, d};
    };
    CPUIDRegisters r;
    read(0, 0, r.leaf0);
    read(1, 0, r.leaf1);
    read(4, 0, r.leaf4);
    read(7, 0, r.leaf7);
    read(0xD, 0, r.leafD);
    if (r.leaf0.eax >= 0x16)
        read(0x16, 0, r.leaf16);
    for (unsigned i = 0; i < 3; ++i)
        read(0x80000002u + i, 0, r.brand[i]);
    read(0x80000008u, 0, r.ext8);
    constexpr std::uint32_t osxsave = 1u << 27;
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

#pragma once
// What the machine is: kernel, operating system, mounted disks, processor and memory. Every
// function forwards to the native layer (kav::, appenv/LinuxSystem.h).

#include "foundation/String.h"
#include "foundation/containers/SafeFullVector.h"

#include <cstdint>

namespace syst
{
struct Info
{
    struct Kernel
    {
        td::String release; // for example "6.1.0-18-amd64"
        td::String version;
        std::int32_t revision = 0; // the release's third number
        std::uint32_t major = 0;   // the release's first two numbers
        std::uint32_t minor = 0;
    };

    struct OS
    {
        td::String version; // the distribution's name and version
        td::String hostName;
        td::String domainName;
    };

    // One mounted volume.
    struct Disk
    {
        td::String path; // mount point
        td::String name;
        td::String formatDescription; // file-system type
        td::String uuid;
        std::uint64_t total = 0;     // bytes
        std::uint64_t available = 0; // bytes
        bool removable = false;
        bool writable = false;
    };

    struct CPU
    {
        // Vendors.
        static constexpr std::uint8_t Intel = 1;
        static constexpr std::uint8_t AMD = 2;
        static constexpr std::uint8_t OtherVendor = 3;

        td::String name; // brand string
        float baseFrequency = 0; // MHz
        float maxFrequency = 0;  // MHz
        std::uint32_t cores = 0;
        bool hyperThreading = false;
        std::uint8_t architecture = 0; // 3 Intel or AMD brand, 5 any other
        std::uint8_t vendor = 0;
        // Low four bits: 0 none, 1 SSE family up to SSE3, 3 AVX, 7 AVX2, 15 AVX-512 state. The
        // high four bits are the caller's and left unchanged.
        std::uint8_t vectorLevel = 0;
    };

    struct RAM
    {
        std::uint64_t physical = 0; // bytes
        std::uint64_t reserved = 0; // always 0
    };

    td::String model;
    std::uint64_t reserved = 0; // not filled by getInfo
    td::String machine;
    Kernel kernel;
    OS os;
    cnt::SafeFullVector<Disk> disks;
    CPU cpu;
    RAM ram;
};

bool getKernelInfo(Info::Kernel& kernel);
bool getOSInfo(Info::OS& os);
// True when at least one volume was found; otherwise disks is left unchanged.
bool getDiskInfo(cnt::SafeFullVector<Info::Disk>& disks);
void getCPUInfo(Info::CPU& cpu);
bool getRAMInfo(Info::RAM& ram);
bool getInfo(Info& info);
} // namespace syst

#pragma once
// The native layer of the system information on Linux: /proc, /sys, /etc/os-release, uname,
// statvfs, sysinfo and CPUID.

#include "appenv/SystemInfo.h"
#include "foundation/String.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace kav
{
// The text of a hardware or kernel entry: "kern.osrelease", "kern.version", "kern.hostname",
// "kern.nisdomainname" (from /proc/sys/kernel), "hw.machine" (uname) and "hw.model" (the DMI
// product name), up to its first NUL and without the trailing line feed. Any other name or an
// unreadable source gives "".
td::String getHWDInfo(const char* name);

// The current working folder; empty when it cannot be read.
td::String getWorkingFolder();

// Release, version, revision (the release's third number, 0 without one) and, when the release
// holds at least two points, major and minor from it ("6.1.0-18-amd64" gives 6 and 1). True.
bool getKernelInfo(syst::Info::Kernel& kernel);
// The distribution's PRETTY_NAME (/etc/os-release, then /usr/lib/os-release, else "Linux " and
// the release), host name and domain name. True.
bool getOSInfo(syst::Info::OS& os);
// The root file system and every other mount whose source is a device under /dev/, in mount
// order. False, disks unchanged, when none is found.
bool getDiskInfo(cnt::SafeFullVector<syst::Info::Disk>& disks);
// From CPUID, with the operating system's processor counts (sysconf, readProcessorTopology of
// /sys/devices/system/cpu) where the registers give no plausible core count; without CPUID (a
// non-x86 build) vendor 3, the operating system's counts and 0 elsewhere.
void getCPUInfo(syst::Info::CPU& cpu);
// Physical memory in bytes; the second field 0. True.
bool getRAMInfo(syst::Info::RAM& ram);
// Model and machine, kernel, disks, memory, processor and operating system. True.
bool getInfo(syst::Info& info);

// Helpers of the readers above, open for tests.

// The kernel's processor topology under cpuFolder (normally "/sys/devices/system/cpu"): the
// processors of its "online" list (else every "cpuN" folder) and the distinct (physical_package_id,
// core_id) pairs among them. Cores stay 0 unless the topology of every listed processor is read;
// both 0 when no processor is listed.
struct ProcessorTopology
{
    std::uint32_t processors = 0;
    std::uint32_t cores = 0;
};
ProcessorTopology readProcessorTopology(const std::filesystem::path& cpuFolder);

// Major, minor and revision from a kernel release text. Major and minor are changed only when the
// text holds at least two points; the revision is the third number, 0 without one.
void parseKernelRelease(const char* release, syst::Info::Kernel& kernel);
// The value of PRETTY_NAME in the text of an os-release file (quotes removed); empty without one.
td::String findPrettyName(const char* osReleaseText);
// A path field of /proc/self/mountinfo or a /dev/disk link name with its escapes (\ooo octal,
// \xHH hexadecimal) decoded.
std::string unescapeMountText(const std::string& text);
} // namespace kav

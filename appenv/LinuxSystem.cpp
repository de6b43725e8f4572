/*
 * Gathers a syst::Info record on Linux by reading small text files of /proc, /sys and /etc through
 * the bounded readFile, and by calling uname, statvfs, sysinfo and sysconf. getInfo runs the
 * readers in a fixed order and ignores their results. Disk entries come from /proc/self/mountinfo
 * lines that parseMountLine splits and fillDisk completes with sizes, label, UUID and the
 * removable flag. Processor counts come from readProcessorTopology and sysconf before CPUID
 * decoding. No state is kept between calls.
 */
#include "appenv/LinuxSystem.h"

#include "appenv/CPUID.h"
#include "foundation/HexDigit.h"
#include "foundation/LeadingInt.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <sys/statvfs.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace kav
{
namespace
{
// Files of /proc and /sys are small; anything beyond this is not read.
constexpr std::size_t maxFileBytes = 1u << 20;

// The file's bytes (at most maxFileBytes), false when it cannot be read.
bool readFile(const char* path, std::string& out)
{
    std::ifstream file(path, std::ios::in | std::ios::binary);
    if (!file.is_open())
        return false;
    out.clear();
    char chunk[4096];
    // Reads 4096-byte chunks until end of file or the limit; the last chunk can pass the limit,
    // which the resize below cuts back, so a larger file is cut rather than refused.
    while (out.size() < maxFileBytes && file.read(chunk, sizeof chunk).gcount() > 0)
        out.append(chunk, std::size_t(file.gcount()));
    if (out.size() > maxFileBytes)
        out.resize(maxFileBytes);
    // End of file sets failbit but not badbit, so a normal short read still counts as success.
    return !file.bad();
}

// The first line of a one-value file: up to the first NUL, without trailing line breaks.
td::String readValueFile(const char* path)
{
    std::string text;
    if (!readFile(path, text))
        return td::String();
    // Cuts at the first NUL byte; line breaks are then dropped only at the end, so "5.10\n" gives
    // "5.10".
    text.resize(std::strlen(text.c_str()));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return td::String(text);
}

bool readFlagFile(const fs::path& path, bool& value)
{
    std::string text;
    if (!readFile(path.c_str(), text) || text.empty())
        return false;
    // Any leading non-zero integer counts as set: "1\n" gives true, "0\n" gives false.
    value = td::detail::leadingInt(text.c_str()) != 0;
    return true;
}

using td::detail::hexDigit;

// More processors than the kernel can run; a list or folder number beyond is not read.
constexpr std::uint32_t maxProcessors = 1u << 16;

// The leading integer of a one-value file; false when the file cannot be read or holds none.
bool readIntFile(const fs::path& path, int& value)
{
    std::string text;
    if (!readFile(path.c_str(), text))
        return false;
    const char* p = text.c_str();
    // readLeadingInt moves p past the number and its result decides success.
    return td::detail::readLeadingInt(p, value);
}

// The processor numbers of a kernel processor list ("0-3,6,8-9" and a line feed) added to cpus;
// false for a text of another form, a number of maxProcessors or more, or ranges that list more
// than maxProcessors numbers in all.
bool parseCPUList(const std::string& text, std::set<std::uint32_t>& cpus)
{
    const char* p = text.c_str();
    std::uint32_t listed = 0;
    while (*p != '\0' && *p != '\n')
    {
        // Each entry must begin with a digit. Example "0-3,6\n": the range 0 to 3 adds four
        // numbers, the comma is skipped, 6 adds a fifth, and the line feed ends the loop.
        if (*p < '0' || *p > '9')
            return false;
        int first = 0;
        td::detail::readLeadingInt(p, first);
        int last = first;
        if (*p == '-')
        {
            ++p;
            if (*p < '0' || *p > '9' || !td::detail::readLeadingInt(p, last) || last < first)
                return false;
        }
        // Here last is at least first, so checking last alone keeps every inserted number below
        // maxProcessors.
        if (std::uint32_t(last) >= maxProcessors)
            return false;
        // The running count bounds the numbers all ranges together may insert, so many overlapping
        // ranges cannot make the loops run more than maxProcessors times in all.
        listed += std::uint32_t(last - first) + 1;
        if (listed > maxProcessors)
            return false;
        for (int n = first; n <= last; ++n)
            cpus.insert(std::uint32_t(n));
        if (*p == ',')
            ++p;
        else if (*p != '\0' && *p != '\n')
            return false;
    }
    // An empty text gives false, so the caller falls back to scanning the folders.
    return !cpus.empty();
}

// The number of a processor folder "cpuN"; false for any other name.
bool parseCPUFolderName(const std::string& name, std::uint32_t& number)
{
    // Four to eight characters allow one to five digits, so value stays below 100000 and cannot
    // wrap; names such as "cpufreq" fail on the first letter after "cpu".
    if (name.size() < 4 || name.size() > 8 || name.compare(0, 3, "cpu") != 0)
        return false;
    std::uint32_t value = 0;
    for (std::size_t i = 3; i < name.size(); ++i)
    {
        if (name[i] < '0' || name[i] > '9')
            return false;
        value = value * 10 + std::uint32_t(name[i] - '0');
    }
    if (value >= maxProcessors)
        return false;
    number = value;
    return true;
}

// The name of the link in folder whose target is the same device node as device; empty when
// there is none.
std::string findDeviceLink(const char* folder, const fs::path& device)
{
    std::error_code ec;
    // Both sides are resolved to canonical paths, so a source reached through a link and a link in
    // folder match when they lead to the same node.
    const fs::path target = fs::canonical(device, ec);
    if (ec)
        return std::string();
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec))
    {
        std::error_code linkError;
        // A link that cannot be resolved sets linkError and is skipped.
        if (fs::canonical(it->path(), linkError) == target && !linkError)
            return unescapeMountText(it->path().filename().native());
    }
    return std::string();
}

struct Mount
{
    std::string majorMinor;
    std::string mountPoint;
    std::string options;
    std::string type;
    std::string source;
};

// Splits one line of /proc/self/mountinfo; false for a line of another form.
bool parseMountLine(const std::string& line, Mount& mount)
{
    std::istringstream in(line);
    std::string id, parent, root;
    // The first six fields are mount id, parent id, major:minor, root within the file system,
    // mount point and options; only three of them are kept.
    if (!(in >> id >> parent >> mount.majorMinor >> root >> mount.mountPoint >> mount.options))
        return false;
    // Optional fields up to the separator "-".
    std::string field;
    // Any number of optional fields is skipped; the loop stops at "-" or at the end of the line.
    while (in >> field && field != "-")
    {
    }
    // After the separator come the file system type and the mount source; a line without "-"
    // fails.
    if (field != "-" || !(in >> mount.type >> mount.source))
        return false;
    mount.mountPoint = unescapeMountText(mount.mountPoint);
    mount.source = unescapeMountText(mount.source);
    return true;
}

bool isReadOnly(const std::string& options)
{
    // Splits on commas and looks for the exact token "ro": "ro,nosuid" gives true, while
    // "rw,relatime" and "errors=remount-ro" give false. An empty text runs the loop once and ends.
    std::size_t start = 0;
    while (start <= options.size())
    {
        std::size_t end = options.find(',', start);
        if (end == std::string::npos)
            end = options.size();
        if (options.compare(start, end - start, "ro") == 0)
            return true;
        start = end + 1;
    }
    return false;
}

void fillDisk(const Mount& mount, syst::Info::Disk& disk)
{
    // Resets the entry, so fields that cannot be read stay at the Disk defaults.
    disk = syst::Info::Disk();
    disk.path = td::String(mount.mountPoint);
    disk.formatDescription = td::String(mount.type);
    disk.writable = !isReadOnly(mount.options);

    struct statvfs stats;
    if (::statvfs(mount.mountPoint.c_str(), &stats) == 0)
    {
        // Sizes are counted in fragments of f_frsize bytes; available is the part an unprivileged
        // user may use.
        disk.total = std::uint64_t(stats.f_blocks) * stats.f_frsize;
        disk.available = std::uint64_t(stats.f_bavail) * stats.f_frsize;
    }

    const bool isDevice = mount.source.compare(0, 5, "/dev/") == 0;
    // Only a device source can have a label link; without one the name is the mount point's last
    // component, with "/" for the root, whose filename would be empty.
    std::string name = isDevice ? findDeviceLink("/dev/disk/by-label", mount.source) : std::string();
    if (name.empty())
        name = mount.mountPoint == "/" ? std::string("/") : fs::path(mount.mountPoint).filename().native();
    disk.name = td::String(name);
    if (isDevice)
        disk.uuid = td::String(findDeviceLink("/dev/disk/by-uuid", mount.source));

    // A partition has no flag of its own; its parent disk has.
    const fs::path block = fs::path("/sys/dev/block") / mount.majorMinor;
    bool removable = false;
    // /sys/dev/block/MAJ:MIN resolves to the device's folder; a partition lacks the removable
    // file, so the parent folder, the whole disk, is read instead. Any failure leaves false.
    if (!readFlagFile(block / "removable", removable))
    {
        std::error_code ec;
        const fs::path device = fs::canonical(block, ec);
        if (ec || !readFlagFile(device.parent_path() / "removable", removable))
            removable = false;
    }
    disk.removable = removable;
}
} // namespace

std::string unescapeMountText(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        // A backslash and three octal digits, the first 0 to 3 so the value fits a byte: "\040"
        // gives 4*8 + 0 = 32, a space.
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '3'
            && text[i + 2] >= '0' && text[i + 2] <= '7' && text[i + 3] >= '0' && text[i + 3] <= '7')
        {
            out += char((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 + (text[i + 3] - '0'));
            i += 3;
        }
        else if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x' && hexDigit(text[i + 2]) >= 0
                 && hexDigit(text[i + 3]) >= 0)
        {
            // The hexadecimal form: "\x2f" gives 2*16 + 15 = 47, a slash.
            out += char(hexDigit(text[i + 2]) * 16 + hexDigit(text[i + 3]));
            i += 3;
        }
        else
            out += text[i];
    }
    return out;
}

td::String getHWDInfo(const char* name)
{
    if (!name)
        return td::String();
    // Each name maps to a one-value file read by readValueFile; a name neither in the table nor
    // "hw.machine" gives an empty text.
    static const struct
    {
        const char* name;
        const char* path;
    } files[] = {
        {"kern.osrelease", "/proc/sys/kernel/osrelease"},
        {"kern.version", "/proc/sys/kernel/version"},
        {"kern.hostname", "/proc/sys/kernel/hostname"},
        {"kern.nisdomainname", "/proc/sys/kernel/domainname"},
        {"hw.model", "/sys/devices/virtual/dmi/id/product_name"},
    };
    for (const auto& entry : files)
        if (std::strcmp(name, entry.name) == 0)
            return readValueFile(entry.path);
    if (std::strcmp(name, "hw.machine") == 0)
    {
        struct utsname uts;
        if (::uname(&uts) != 0)
            return td::String();
        // The length is bounded by the field's size, so a field filled without a NUL is still read
        // safely.
        return td::String(uts.machine, strnlen(uts.machine, sizeof uts.machine));
    }
    return td::String();
}

td::String getWorkingFolder()
{
    std::error_code ec;
    const fs::path folder = fs::current_path(ec);
    return ec ? td::String() : td::String(folder);
}

void parseKernelRelease(const char* release, syst::Info::Kernel& kernel)
{
    if (!release)
        release = "";
    // Reads up to three dot-separated numbers: "6.1.0-18-amd64" gives 6, 1 and 0 and stops at "-";
    // "5.15" gives two.
    int numbers[3] = {};
    int found = 0;
    const char* p = release;
    while (found < 3 && td::detail::readLeadingInt(p, numbers[found]))
    {
        ++found;
        if (*p != '.')
            break;
        ++p;
    }
    const char* firstPoint = std::strchr(release, '.');
    // Major and minor are set only when the whole text holds two points and two numbers were read;
    // "5.15" leaves them unchanged and gets revision 0.
    if (firstPoint && std::strchr(firstPoint + 1, '.') && found >= 2)
    {
        kernel.major = std::uint32_t(numbers[0]);
        kernel.minor = std::uint32_t(numbers[1]);
    }
    kernel.revision = found >= 3 ? numbers[2] : 0;
}

bool getKernelInfo(syst::Info::Kernel& kernel)
{
    // parseKernelRelease reads the stored release text, so the release must be set first.
    kernel.release = getHWDInfo("kern.osrelease");
    kernel.version = getHWDInfo("kern.version");
    parseKernelRelease(kernel.release.c_str(), kernel);
    return true;
}

td::String findPrettyName(const char* text)
{
    if (!text)
        return td::String();
    std::istringstream in(text);
    std::string line;
    // The first PRETTY_NAME line decides, even when its value is empty.
    while (std::getline(in, line))
    {
        if (line.compare(0, 12, "PRETTY_NAME=") != 0)
            continue;
        std::string value = line.substr(12);
        // Trailing CR, spaces and tabs go before unquoting, so a quoted value ending in CR still
        // loses both quotes.
        while (!value.empty() && (value.back() == '\r' || value.back() == ' ' || value.back() == '\t'))
            value.pop_back();
        // Quotes are removed only as a matching pair: 'x' gives x, while "x' stays as it is.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        return td::String(value);
    }
    return td::String();
}

bool getOSInfo(syst::Info::OS& os)
{
    os.hostName = getHWDInfo("kern.hostname");
    os.domainName = getHWDInfo("kern.nisdomainname");
    td::String version;
    // The second file is tried when the first cannot be read or gives an empty name.
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"})
    {
        std::string text;
        if (readFile(path, text))
        {
            version = findPrettyName(text.c_str());
            if (!version.isEmpty())
                break;
        }
    }
    if (version.isEmpty())
    {
        // The fallback is "Linux " followed by the kernel release, such as "Linux 6.1.0".
        version = td::String("Linux ");
        const td::String release = getHWDInfo("kern.osrelease");
        version.appendString(release.c_str(), int(release.length()));
    }
    os.version = version;
    return true;
}

bool getDiskInfo(cnt::SafeFullVector<syst::Info::Disk>& disks)
{
    std::string text;
    if (!readFile("/proc/self/mountinfo", text))
        return false;
    std::vector<Mount> mounts;
    // Index of the root entry in mounts; size_t(-1) means none yet.
    std::size_t rootIndex = std::size_t(-1);
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
    {
        Mount mount;
        if (!parseMountLine(line, mount))
            continue;
        // The root is kept whatever its source, and only once, at the position of its first line.
        if (mount.mountPoint == "/")
        {
            // A later mount on "/" hides the earlier one.
            if (rootIndex != std::size_t(-1))
                mounts[rootIndex] = mount;
            else
            {
                rootIndex = mounts.size();
                mounts.push_back(mount);
            }
        }
        else if (mount.source.compare(0, 5, "/dev/") == 0)
            mounts.push_back(mount);
    }
    // Without any kept mount, disks is not touched and the result is false.
    if (mounts.empty())
        return false;
    disks.reserve(mounts.size());
    // One entry per kept line, in mount order.
    for (std::size_t i = 0; i < mounts.size(); ++i)
        fillDisk(mounts[i], disks[i]);
    return true;
}

ProcessorTopology readProcessorTopology(const fs::path& cpuFolder)
{
    ProcessorTopology topology;
    std::set<std::uint32_t> cpus;
    std::string text;
    // The "online" list is preferred; when it is missing or cannot be parsed, every cpuN folder
    // counts, up to maxProcessors entries.
    if (!readFile((cpuFolder / "online").c_str(), text) || !parseCPUList(text, cpus))
    {
        cpus.clear();
        std::error_code ec;
        fs::directory_iterator it(cpuFolder, ec);
        for (; !ec && it != fs::directory_iterator() && cpus.size() < maxProcessors; it.increment(ec))
        {
            std::uint32_t number = 0;
            if (parseCPUFolderName(it->path().filename().native(), number))
                cpus.insert(number);
        }
    }
    topology.processors = std::uint32_t(cpus.size());
    // Threads of one core share a (package, core) pair: eight processors on four two-thread cores
    // give processors 8 and cores 4.
    std::set<std::pair<int, int>> cores;
    for (std::uint32_t cpu : cpus)
    {
        std::string name("cpu");
        name += std::to_string(cpu);
        const fs::path folder = cpuFolder / name / "topology";
        int package = 0, core = 0;
        // One unreadable topology ends the count with cores still 0, so a partial count is never
        // returned.
        if (!readIntFile(folder / "physical_package_id", package) || !readIntFile(folder / "core_id", core))
            return topology;
        cores.emplace(package, core);
    }
    topology.cores = std::uint32_t(cores.size());
    return topology;
}

void getCPUInfo(syst::Info::CPU& cpu)
{
    const ProcessorTopology topology = readProcessorTopology("/sys/devices/system/cpu");
    // sysconf comes first; a failed or zero answer falls back to the listed processors, then to
    // hardware_concurrency.
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    OSProcessorCounts os;
    os.online = online > 0 ? std::uint32_t(online) : topology.processors;
    if (os.online == 0)
        os.online = std::thread::hardware_concurrency();
    // A core count above the online processors is not plausible and is passed on as 0.
    os.cores = topology.cores <= os.online ? topology.cores : 0;

    CPUIDRegisters regs;
    if (readCPUIDRegisters(regs))
    {
        decodeCPUInfo(regs, os, cpu);
        return;
    }
    // Without CPUID the record holds what the operating system tells.
    decodeCPUInfo(CPUIDRegisters(), os, cpu);
    // The architecture is set to 0 after decoding default registers.
    cpu.architecture = 0;
}

bool getRAMInfo(syst::Info::RAM& ram)
{
    struct sysinfo info;
    // totalram is in units of mem_unit bytes: 2000000 units of 4096 give 8192000000 bytes; a
    // failed call gives 0.
    ram.physical = ::sysinfo(&info) == 0 ? std::uint64_t(info.totalram) * info.mem_unit : 0;
    ram.reserved = 0;
    return true;
}

bool getInfo(syst::Info& info)
{
    // Runs each reader in turn and ignores their results, so the answer is true even when parts
    // could not be read.
    info.model = getHWDInfo("hw.model");
    info.machine = getHWDInfo("hw.machine");
    kav::getKernelInfo(info.kernel);
    kav::getDiskInfo(info.disks);
    kav::getRAMInfo(info.ram);
    kav::getCPUInfo(info.cpu);
    kav::getOSInfo(info.os);
    return true;
}
} // namespace kav

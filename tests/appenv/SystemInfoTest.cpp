/*
 * Checks the system-information layer against the running machine and against made-up inputs. The
 * live tests compare getInfo, getHWDInfo, host-name reading and core counting with uname,
 * gethostname, /proc/cpuinfo and sysconf. The pure tests feed fixed texts, synthetic CPUID
 * register sets and temporary sysfs-like folders to the parsing, decoding and topology helpers.
 * The processor helper builds one baseline register set, and each CPUID case alters a few fields
 * of it, so every expected value follows from that baseline plus the change. Environment tests set
 * variables inside EnvVar scopes, and the checks after each scope expect the earlier value back.
 */
#include "appenv/CPUID.h"
#include "appenv/Computer.h"
#include "appenv/Environment.h"
#include "appenv/LinuxSystem.h"
#include "appenv/Process.h"
#include "appenv/SystemInfo.h"
#include "support/EnvVar.h"
#include "support/FileText.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <sched.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
using testsupport::EnvVar;

TEST(SystemInfo, ThisMachine)
{
    syst::Info info;
    ASSERT_TRUE(syst::getInfo(info));

    struct utsname uts;
    ASSERT_EQ(::uname(&uts), 0);
    // Release and machine must equal the uname fields exactly, not just contain them.
    EXPECT_STREQ(info.kernel.release.c_str(), uts.release);
    EXPECT_STREQ(info.machine.c_str(), uts.machine);
    EXPECT_FALSE(info.kernel.version.isEmpty());
    EXPECT_GT(info.kernel.major, 0u);
    EXPECT_FALSE(info.os.version.isEmpty());
    // The buffer is zeroed and one byte short is passed to gethostname, so host stays
    // NUL-terminated even if the name is cut.
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    EXPECT_STREQ(info.os.hostName.c_str(), host);
    // Computer::getName must give the same host name that getInfo stored.
    EXPECT_STREQ(syst::Computer::getName().c_str(), host);

    const syst::Info::Disk* root = nullptr;
    // If several disks report "/", the last one is the one checked.
    for (const syst::Info::Disk& disk : info.disks)
        if (disk.path == "/")
            root = &disk;
    ASSERT_NE(root, nullptr);
    EXPECT_GT(root->total, 0u);
    // The available space may be all of the disk but never more.
    EXPECT_LE(root->available, root->total);
    EXPECT_FALSE(root->formatDescription.isEmpty());

    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line, vendor;
    while (std::getline(cpuinfo, line))
        if (line.rfind("vendor_id", 0) == 0)
        {
            // The offset of two skips the colon and the space after it, as in "vendor_id\t:
            // GenuineIntel". With no vendor_id line, vendor stays empty.
            vendor = line.substr(line.find(':') + 2);
            break;
        }
    // Vendor codes expected: GenuineIntel 1, AuthenticAMD 2, anything else 3. This includes an
    // empty vendor on machines whose /proc/cpuinfo has no vendor_id line.
    const int expectedVendor = vendor == "GenuineIntel" ? 1 : vendor == "AuthenticAMD" ? 2 : 3;
    EXPECT_EQ(info.cpu.vendor, expectedVendor) << vendor;
    EXPECT_GT(info.cpu.cores, 0u);

    EXPECT_GT(info.ram.physical, 0u);
    // On this platform nothing is counted as reserved memory.
    EXPECT_EQ(info.ram.reserved, 0u);
}

TEST(SystemInfo, HardwareEntries)
{
    struct utsname uts;
    ASSERT_EQ(::uname(&uts), 0);
    // Sysctl-style names map onto uname fields. An unknown name and a null name both give an empty
    // string, not a failure.
    EXPECT_STREQ(kav::getHWDInfo("kern.osrelease").c_str(), uts.release);
    EXPECT_STREQ(kav::getHWDInfo("hw.machine").c_str(), uts.machine);
    EXPECT_TRUE(kav::getHWDInfo("kern.unknown").isEmpty());
    EXPECT_TRUE(kav::getHWDInfo(nullptr).isEmpty());
}

TEST(SystemInfo, KernelReleaseNumbers)
{
    struct Case
    {
        const char* release;
        unsigned major, minor;
        int revision;
    };
    // Major and minor start at 7 and 8: a release with fewer than two points leaves them.
    const Case cases[] = {
        {"6.1.0-18-amd64", 6, 1, 0}, {"5.15.90.1-microsoft", 5, 15, 90}, {"21.6.3", 21, 6, 3},
        {"4.19", 7, 8, 0},           {"", 7, 8, 0},                      {"x.y.z", 7, 8, 0},
    };
    for (const Case& c : cases)
    {
        syst::Info::Kernel kernel;
        // Presetting the fields shows which ones the parser leaves alone.
        kernel.major = 7;
        kernel.minor = 8;
        kernel.revision = 9;
        kav::parseKernelRelease(c.release, kernel);
        EXPECT_EQ(kernel.major, c.major) << c.release;
        EXPECT_EQ(kernel.minor, c.minor) << c.release;
        EXPECT_EQ(kernel.revision, c.revision) << c.release;
    }
}

TEST(SystemInfo, OsReleaseAndMountTexts)
{
    // The quoted value is returned without its quotes, an unquoted one as it stands, and a text
    // without PRETTY_NAME gives an empty string.
    EXPECT_STREQ(kav::findPrettyName("NAME=x\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=d\n").c_str(),
                 "Debian GNU/Linux 12 (bookworm)");
    EXPECT_STREQ(kav::findPrettyName("PRETTY_NAME=Plain\n").c_str(), "Plain");
    EXPECT_TRUE(kav::findPrettyName("NAME=x\n").isEmpty());
    // Both the octal form \040 and the hex form \x20 become a space. An escape cut short at the
    // end, like \04, is kept literally.
    EXPECT_EQ(kav::unescapeMountText("/mnt/my\\040disk"), "/mnt/my disk");
    EXPECT_EQ(kav::unescapeMountText("My\\x20Label"), "My Label");
    EXPECT_EQ(kav::unescapeMountText("trailing\\04"), "trailing\\04");
}

// Register values of made-up processors: 16 logical processors, every leaf up to 0x1F and
// 0x80000008, AVX-512 state.
kav::CPUIDRegisters processor(const char* vendor, const char* brand)
{
    kav::CPUIDRegisters r;
    // The highest standard leaf is set to 0x1F, so every standard leaf is offered. The vendor's
    // twelve bytes go into ebx, edx, ecx in that order, the CPUID layout.
    r.leaf0.eax = 0x1F;
    std::memcpy(&r.leaf0.ebx, vendor, 4);
    std::memcpy(&r.leaf0.edx, vendor + 4, 4);
    std::memcpy(&r.leaf0.ecx, vendor + 8, 4);
    r.ext0.eax = 0x80000008u;
    char text[48] = {};
    // The brand is cut at 48 bytes and the rest stays zero. A brand of exactly 48 bytes has no
    // terminator in the registers.
    std::memcpy(text, brand, std::min(std::strlen(brand), sizeof text));
    for (int i = 0; i < 3; ++i)
    {
        // Each of the three brand leaves carries 16 bytes of the text, filling eax, ebx, ecx, edx
        // in turn.
        std::memcpy(&r.brand[i].eax, text + 16 * i, 4);
        std::memcpy(&r.brand[i].ebx, text + 16 * i + 4, 4);
        std::memcpy(&r.brand[i].ecx, text + 16 * i + 8, 4);
        std::memcpy(&r.brand[i].edx, text + 16 * i + 12, 4);
    }
    r.leaf1.ebx = 16u << 16; // 16 logical processors
    r.leaf1.ecx = 0x18980201u; // SSE3, SSSE3, SSE4.1, SSE4.2, POPCNT, OSXSAVE, AVX
    r.leaf1.edx = 0x7808001u;
    r.leaf7.ebx = 1u << 5; // AVX2
    r.leafD.eax = 0x60;    // AVX-512 state
    r.xcr0 = 0xE7;
    // The first two values come back as base and maximum frequency, 3000 and 4800, in the
    // NameVendorAndFrequencies test.
    r.leaf16 = {3000, 4800, 100, 0};
    return r;
}

TEST(CPUIDDecoding, CoreCounts)
{
    using Regs = kav::CPUIDRegisters;
    struct Case
    {
        const char* what;
        Regs regs;
        kav::OSProcessorCounts os;
        unsigned cores;
        bool hyperThreading;
    };
    auto intel = [](std::uint32_t cores, std::uint32_t logical) {
        Regs r = processor("GenuineIntel", "Intel(R) Core(TM) i9");
        // Leaf 4 holds the core count minus one from bit 26 up, so 8 cores is 7 << 26.
        r.leaf4.eax = (cores - 1) << 26;
        r.leaf1.ebx = logical << 16;
        return r;
    };
    auto amd = [](std::uint32_t cores, std::uint32_t logical) {
        Regs r = processor("AuthenticAMD", "AMD EPYC");
        // For AMD the extended leaf 0x80000008 holds the core count minus one in ecx.
        r.ext8.ecx = cores - 1;
        r.leaf1.ebx = logical << 16;
        return r;
    };
    // Lowering the highest leaf numbers tests that the decoder ignores registers of leaves it was
    // told are absent.
    auto without = [](Regs r, std::uint32_t highest, std::uint32_t highestExtended) {
        r.leaf0.eax = highest;
        r.ext0.eax = highestExtended;
        return r;
    };
    // A vendor that is neither Intel nor AMD takes the "other" path.
    Regs other = processor("HygonGenuine", "Hygon C86");
    Regs otherNoCount = other;
    // Clearing leaf 1 ebx removes the logical processor count the registers report.
    otherNoCount.leaf1.ebx = 0;

    const Case cases[] = {
        // The registers' count, halved below the logical count.
        {"Intel with hyper-threading", intel(8, 16), {16, 8}, 4, true},
        {"Intel without hyper-threading", intel(8, 8), {8, 8}, 8, false},
        {"AMD", amd(16, 16), {16, 16}, 16, false},
        {"other vendor: the logical count", other, {16, 8}, 16, false},
        {"operating system counts unknown", intel(8, 8), {0, 0}, 8, false},
        // A virtual machine: 254 logical processors of one core give 0 cores.
        {"AMD virtual machine", amd(1, 254), {8, 8}, 8, false},
        {"AMD virtual machine, threads", amd(1, 254), {8, 4}, 4, true},
        {"AMD virtual machine, no topology", amd(1, 254), {8, 0}, 8, false},
        {"AMD virtual machine, nothing known", amd(1, 254), {0, 0}, 1, false},
        {"more cores than online", intel(64, 128), {8, 8}, 8, false},
        {"other vendor without a count", otherNoCount, {16, 8}, 8, true},
        {"other vendor above online", other, {4, 4}, 4, false},
        // Leaves the processor does not offer are not read, whatever they hold.
        {"AMD without the extended leaf", without(amd(16, 16), 0x1F, 0), {4, 2}, 2, true},
        {"AMD with extended leaf 0x80000007", without(amd(16, 16), 0x1F, 0x80000007u), {4, 4}, 4, false},
        {"extended leaf answering other data", without(amd(16, 16), 0x1F, 0xD), {4, 4}, 4, false},
        {"Intel without leaf 4", without(intel(8, 8), 3, 0x80000008u), {6, 6}, 6, false},
        {"Intel without the extended leaf", without(intel(8, 8), 0x1F, 0), {16, 8}, 8, false},
        {"no leaf at all", Regs(), {2, 1}, 1, true},
    };
    // Cores is preset to 99 and hyperThreading to the opposite of the expectation, so each case
    // proves the decoder wrote both fields. The cases also show the result never exceeds the first
    // operating-system count: 64 cores against 8 online gives 8.
    for (const Case& c : cases)
    {
        syst::Info::CPU cpu;
        cpu.cores = 99;
        cpu.hyperThreading = !c.hyperThreading;
        kav::decodeCPUInfo(c.regs, c.os, cpu);
        EXPECT_EQ(cpu.cores, c.cores) << c.what;
        EXPECT_EQ(cpu.hyperThreading, c.hyperThreading) << c.what;
    }
}

TEST(CPUIDDecoding, NameVendorAndFrequencies)
{
    const kav::OSProcessorCounts os{16, 16};
    syst::Info::CPU cpu;
    kav::CPUIDRegisters intel = processor("GenuineIntel", "Intel(R) Core(TM) i9");
    kav::decodeCPUInfo(intel, os, cpu);
    EXPECT_STREQ(cpu.name.c_str(), "Intel(R) Core(TM) i9");
    EXPECT_EQ(cpu.vendor, 1);
    EXPECT_EQ(cpu.baseFrequency, 3000.0f);
    EXPECT_EQ(cpu.maxFrequency, 4800.0f);
    EXPECT_EQ(cpu.architecture, 3);

    kav::CPUIDRegisters amd = processor("AuthenticAMD", "AMD Ryzen 9");
    // With the highest leaf at 0x10, leaf 0x16 is not offered, so both frequencies must come out 0
    // although leaf16 still holds 3000 and 4800.
    amd.leaf0.eax = 0x10; // no frequency leaf, whatever its registers hold
    kav::decodeCPUInfo(amd, os, cpu);
    EXPECT_STREQ(cpu.name.c_str(), "AMD Ryzen 9");
    EXPECT_EQ(cpu.vendor, 2);
    EXPECT_EQ(cpu.baseFrequency, 0.0f);
    EXPECT_EQ(cpu.maxFrequency, 0.0f);
    EXPECT_EQ(cpu.architecture, 3);

    kav::decodeCPUInfo(processor("HygonGenuine", "Hygon C86"), os, cpu);
    EXPECT_EQ(cpu.vendor, 3);
    EXPECT_EQ(cpu.architecture, 5);

    // Without the brand leaves there is no name, so the architecture is "any other".
    for (std::uint32_t highestExtended : {0u, 0x80000003u})
    {
        // 0x80000003 offers only two of the three brand leaves, and the test expects an empty name
        // rather than a partial one.
        kav::CPUIDRegisters noBrand = processor("GenuineIntel", "Intel(R) Xeon(R)");
        noBrand.ext0.eax = highestExtended;
        kav::decodeCPUInfo(noBrand, os, cpu);
        EXPECT_TRUE(cpu.name.isEmpty()) << highestExtended;
        EXPECT_EQ(cpu.vendor, 1);
        EXPECT_EQ(cpu.architecture, 5);
    }
}

TEST(CPUIDDecoding, VectorLevel)
{
    struct Case
    {
        const char* what;
        void (*change)(kav::CPUIDRegisters&);
        int level;
    };
    const Case cases[] = {
        {"AVX-512 state", [](kav::CPUIDRegisters&) {}, 15},
        {"only one AVX-512 state bit", [](kav::CPUIDRegisters& r) { r.leafD.eax = 0x20; }, 7},
        {"no AVX2", [](kav::CPUIDRegisters& r) { r.leaf7.ebx = 0; }, 3},
        {"no AVX", [](kav::CPUIDRegisters& r) { r.leaf1.ecx &= ~(1u << 28); }, 1},
        {"AVX state not saved", [](kav::CPUIDRegisters& r) { r.xcr0 = 0x3; }, 1},
        {"no SSE4.2", [](kav::CPUIDRegisters& r) { r.leaf1.ecx &= ~(1u << 20); }, 1},
        {"no OSXSAVE", [](kav::CPUIDRegisters& r) { r.leaf1.ecx &= ~(1u << 27); }, 1},
        {"no SSE3", [](kav::CPUIDRegisters& r) { r.leaf1.ecx &= ~1u; }, 0},
        {"no SSE2", [](kav::CPUIDRegisters& r) { r.leaf1.edx &= ~(1u << 26); }, 0},
        {"highest leaf 0", [](kav::CPUIDRegisters& r) { r.leaf0.eax = 0; }, 0},
        {"no leaf 0xD", [](kav::CPUIDRegisters& r) { r.leaf0.eax = 0xC; }, 7},
        {"no leaf 7", [](kav::CPUIDRegisters& r) { r.leaf0.eax = 6; }, 3},
    };
    for (const Case& c : cases)
    {
        kav::CPUIDRegisters r = processor("GenuineIntel", "Intel");
        c.change(r);
        syst::Info::CPU cpu;
        // The level is ORed into the existing value, so the preset high bits 0xA0 must survive.
        // The levels 1, 3, 7 and 15 each add one bit on top of the one before.
        cpu.vectorLevel = 0xA0;
        kav::decodeCPUInfo(r, {16, 16}, cpu);
        EXPECT_EQ(cpu.vectorLevel, 0xA0 | c.level) << c.what;
    }
}

TEST(SystemInfo, ProcessorTopology)
{
    struct Processor
    {
        int number, package, core; // package -1: no topology folder
    };
    struct Case
    {
        const char* what;
        const char* online; // null: no "online" file
        std::vector<Processor> processors;
        unsigned expectedProcessors, expectedCores;
    };
    // "a listed processor without topology" shows that one listed processor lacking topology files
    // makes the core count 0. "two packages" shows that cores are counted per package and core id
    // pair, not per core id alone.
    const Case cases[] = {
        {"threads of two cores", "0-3\n", {{0, 0, 0}, {1, 0, 1}, {2, 0, 0}, {3, 0, 1}}, 4, 2},
        {"two packages, same core ids", "0-3\n", {{0, 0, 0}, {1, 0, 1}, {2, 1, 0}, {3, 1, 1}}, 4, 4},
        {"a processor offline", "0-1,3\n", {{0, 0, 0}, {1, 0, 1}, {2, -1, 0}, {3, 0, 3}}, 3, 3},
        {"one core each", "0,1\n", {{0, 0, 0}, {1, 1, 0}}, 2, 2},
        {"a listed processor without topology", "0-2\n", {{0, 0, 0}, {1, 0, 1}, {2, -1, 0}}, 3, 0},
        {"no online list: the cpuN folders", nullptr, {{0, 0, 0}, {1, 0, 0}, {4, 0, 1}}, 3, 2},
        {"an unreadable list: the cpuN folders", "zero\n", {{0, 0, 0}, {1, 0, 1}}, 2, 2},
        {"a list of too many processors", "0-70000\n", {{0, 0, 0}}, 1, 1},
        {"a reversed range", "3-0\n", {{0, 0, 0}, {3, 0, 3}}, 2, 2},
        {"nothing", nullptr, {}, 0, 0},
    };
    for (const Case& c : cases)
    {
        testsupport::TempFolder folder("topology");
        // Folders of the same place that are not processors.
        std::filesystem::create_directories(folder / "cpufreq");
        std::filesystem::create_directories(folder / "cpuidle");
        // The possible list names eight processors, but only online or the cpuN folders decide the
        // count.
        testsupport::writeFile(folder / "possible", "0-7\n");
        if (c.online)
            testsupport::writeFile(folder / "online", c.online);
        for (const Processor& p : c.processors)
        {
            const std::filesystem::path cpu = folder / ("cpu" + std::to_string(p.number));
            std::filesystem::create_directories(cpu);
            if (p.package < 0)
                continue;
            testsupport::writeFile(cpu / "topology" / "physical_package_id", std::to_string(p.package) + "\n");
            testsupport::writeFile(cpu / "topology" / "core_id", std::to_string(p.core) + "\n");
        }
        const kav::ProcessorTopology topology = kav::readProcessorTopology(folder.path());
        EXPECT_EQ(topology.processors, c.expectedProcessors) << c.what;
        EXPECT_EQ(topology.cores, c.expectedCores) << c.what;
    }
    // A folder that does not exist gives zero processors and zero cores rather than an error.
    const kav::ProcessorTopology missing = kav::readProcessorTopology("/nonexistent/cpu");
    EXPECT_EQ(missing.processors, 0u);
    EXPECT_EQ(missing.cores, 0u);
}

// Whatever the processor reports, the count is one the operating system can run.
TEST(SystemInfo, ProcessorCountIsPlausible)
{
    syst::Info::CPU cpu;
    syst::getCPUInfo(cpu);
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    EXPECT_GE(cpu.cores, 1u);
    // sysconf returns -1 when the count is unknown, and then only the lower bound is checked.
    if (online > 0)
    {
        EXPECT_LE(cpu.cores, std::uint32_t(online));
    }
}

// A host name of the longest length the kernel allows, set in a name space of a child process
// (skipped where the process may not make one).
TEST(SystemInfo, LongestHostName)
{
    // The name has HOST_NAME_MAX characters, the most the kernel takes, so any fixed buffer one
    // byte too small would cut it.
    const std::string longest(HOST_NAME_MAX, 'h');
    // The new UTS name space and host name exist only in the child, so the test's own host name is
    // untouched.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        // Exit code 2 means the child could not make the name space or set the name, and the
        // parent then skips. _exit skips atexit handlers and stdio flushing in the forked copy.
        if (::unshare(CLONE_NEWUTS) != 0 || ::sethostname(longest.c_str(), longest.size()) != 0)
            ::_exit(2);
        ::_exit(syst::Computer::getName().c_str() == longest ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 2)
        GTEST_SKIP() << "no host name space for this process";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the longest host name is read whole";
}

TEST(Environment, VariablesAndFolders)
{
    {
        EnvVar set("ENGINE_TEST_VARIABLE", "abc");
        EXPECT_STREQ(tq::getEnvironmentVariable("ENGINE_TEST_VARIABLE").c_str(), "abc");
    }
    // After the scope ends the variable is expected gone. A null name also gives an empty string.
    EXPECT_TRUE(tq::getEnvironmentVariable("ENGINE_TEST_VARIABLE").isEmpty());
    EXPECT_TRUE(tq::getEnvironmentVariable(nullptr).isEmpty());
    {
        EnvVar home("HOME", "/Users/u");
        EXPECT_STREQ(tq::getHomeFolderName().c_str(), "/Users/u");
        EXPECT_EQ(tq::getHomePath(), std::filesystem::path("/Users/u"));
        // The SDK path is the home folder with "Kavro.SDK" appended.
        EXPECT_EQ(tq::getKavroSDKPath(), std::filesystem::path("/Users/u/Kavro.SDK"));
    }
    // HOME unset (null) and HOME empty are treated alike: no home path.
    for (const char* value : {static_cast<const char*>(nullptr), ""})
    {
        EnvVar home("HOME", value);
        EXPECT_TRUE(tq::getHomePath().empty());
        std::filesystem::path kept("/kept");
        // The out-parameter form leaves its argument untouched when there is no home path.
        tq::getHomePath(kept);
        EXPECT_EQ(kept, std::filesystem::path("/kept"));
    }
    std::filesystem::path cwd;
    tq::getWorkingFolderPath(cwd);
    EXPECT_EQ(cwd, std::filesystem::current_path());
}

TEST(Environment, Process)
{
    EXPECT_EQ(syst::Process::getID(), int(::getpid()));
    EXPECT_EQ(tq::getProcesID(), int(::getpid()));
    // A writable array is used because argv holds non-const char pointers.
    char arg0[] = "none";
    char* argv[] = {arg0, nullptr};
    // Both execute overloads, raw argv and String with a vector, return -1 when the program cannot
    // be run.
    EXPECT_EQ(syst::Process::execute("/nonexistent/program", argv), -1);
    cnt::SafeFullVector<td::String> args(1);
    args[0] = td::String("none");
    EXPECT_EQ(syst::Process::execute(td::String("/nonexistent/program"), args), -1);
}
} // namespace

#include "appenv/CPUID.h"
#include "appenv/Computer.h"
#include "appenv/Environment.h"
#include "appenv/LinuxSystem.h"
#include "appenv/Process.h"
#include "appenv/SystemInfo.h"
#include "support/EnvVar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include <sys/utsname.h>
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
    EXPECT_STREQ(info.kernel.release.c_str(), uts.release);
    EXPECT_STREQ(info.machine.c_str(), uts.machine);
    EXPECT_FALSE(info.kernel.version.isEmpty());
    EXPECT_GT(info.kernel.major, 0u);
    EXPECT_FALSE(info.os.version.isEmpty());
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    EXPECT_STREQ(info.os.hostName.c_str(), host);
    EXPECT_STREQ(syst::Computer::getName().c_str(), host);

    const syst::Info::Disk* root = nullptr;
    for (const syst::Info::Disk& disk : info.disks)
        if (disk.path == "/")
            root = &disk;
    ASSERT_NE(root, nullptr);
    EXPECT_GT(root->total, 0u);
    EXPECT_LE(root->available, root->total);
    EXPECT_FALSE(root->formatDescription.isEmpty());

    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line, vendor;
    while (std::getline(cpuinfo, line))
        if (line.rfind("vendor_id", 0) == 0)
        {
            vendor = line.substr(line.find(':') + 2);
            break;
        }
    const int expectedVendor = vendor == "GenuineIntel" ? 1 : vendor == "AuthenticAMD" ? 2 : 3;
    EXPECT_EQ(info.cpu.vendor, expectedVendor) << vendor;
    EXPECT_GT(info.cpu.cores, 0u);

    EXPECT_GT(info.ram.physical, 0u);
    EXPECT_EQ(info.ram.reserved, 0u);
}

TEST(SystemInfo, HardwareEntries)
{
    struct utsname uts;
    ASSERT_EQ(::uname(&uts), 0);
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
    EXPECT_STREQ(kav::findPrettyName("NAME=x\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=d\n").c_str(),
                 "Debian GNU/Linux 12 (bookworm)");
    EXPECT_STREQ(kav::findPrettyName("PRETTY_NAME=Plain\n").c_str(), "Plain");
    EXPECT_TRUE(kav::findPrettyName("NAME=x\n").isEmpty());
    EXPECT_EQ(kav::unescapeMountText("/mnt/my\\040disk"), "/mnt/my disk");
    EXPECT_EQ(kav::unescapeMountText("My\\x20Label"), "My Label");
    EXPECT_EQ(kav::unescapeMountText("trailing\\04"), "trailing\\04");
}

// Register values of made-up processors.
kav::CPUIDRegisters processor(const char* vendor, const char* brand)
{
    kav::CPUIDRegisters r;
    r.leaf0.eax = 0x1F;
    std::memcpy(&r.leaf0.ebx, vendor, 4);
    std::memcpy(&r.leaf0.edx, vendor + 4, 4);
    std::memcpy(&r.leaf0.ecx, vendor + 8, 4);
    char text[48] = {};
    std::memcpy(text, brand, std::min(std::strlen(brand), sizeof text));
    for (int i = 0; i < 3; ++i)
    {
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
    r.leaf16 = {3000, 4800, 100, 0};
    return r;
}

TEST(CPUIDDecoding, VendorsCoresAndFrequencies)
{
    syst::Info::CPU cpu;
    kav::CPUIDRegisters intel = processor("GenuineIntel", "Intel(R) Core(TM) i9");
    intel.leaf4.eax = 7u << 26; // 8 cores
    kav::decodeCPUInfo(intel, cpu);
    EXPECT_STREQ(cpu.name.c_str(), "Intel(R) Core(TM) i9");
    EXPECT_EQ(cpu.vendor, 1);
    EXPECT_TRUE(cpu.hyperThreading);
    EXPECT_EQ(cpu.cores, 4u) << "cores below the logical count are halved";
    EXPECT_EQ(cpu.baseFrequency, 3000.0f);
    EXPECT_EQ(cpu.maxFrequency, 4800.0f);
    EXPECT_EQ(cpu.architecture, 3);

    kav::CPUIDRegisters amd = processor("AuthenticAMD", "AMD Ryzen 9");
    amd.ext8.ecx = 15; // 16 cores
    amd.leaf0.eax = 0x10; // no frequency leaf
    kav::decodeCPUInfo(amd, cpu);
    EXPECT_EQ(cpu.vendor, 2);
    EXPECT_FALSE(cpu.hyperThreading);
    EXPECT_EQ(cpu.cores, 16u);
    EXPECT_EQ(cpu.baseFrequency, 0.0f);
    EXPECT_EQ(cpu.maxFrequency, 0.0f);
    EXPECT_EQ(cpu.architecture, 3);

    kav::CPUIDRegisters other = processor("HygonGenuine", "Hygon C86");
    kav::decodeCPUInfo(other, cpu);
    EXPECT_EQ(cpu.vendor, 3);
    EXPECT_FALSE(cpu.hyperThreading);
    EXPECT_EQ(cpu.cores, 16u) << "the logical count";
    EXPECT_EQ(cpu.architecture, 5);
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
    };
    for (const Case& c : cases)
    {
        kav::CPUIDRegisters r = processor("GenuineIntel", "Intel");
        c.change(r);
        syst::Info::CPU cpu;
        cpu.vectorLevel = 0xA0;
        kav::decodeCPUInfo(r, cpu);
        EXPECT_EQ(cpu.vectorLevel, 0xA0 | c.level) << c.what;
    }
}

TEST(Environment, VariablesAndFolders)
{
    {
        EnvVar set("ENGINE_TEST_VARIABLE", "abc");
        EXPECT_STREQ(tq::getEnvironmentVariable("ENGINE_TEST_VARIABLE").c_str(), "abc");
    }
    EXPECT_TRUE(tq::getEnvironmentVariable("ENGINE_TEST_VARIABLE").isEmpty());
    EXPECT_TRUE(tq::getEnvironmentVariable(nullptr).isEmpty());
    {
        EnvVar home("HOME", "/Users/u");
        EXPECT_STREQ(tq::getHomeFolderName().c_str(), "/Users/u");
        EXPECT_EQ(tq::getHomePath(), std::filesystem::path("/Users/u"));
        EXPECT_EQ(tq::getKavroSDKPath(), std::filesystem::path("/Users/u/Kavro.SDK"));
    }
    for (const char* value : {static_cast<const char*>(nullptr), ""})
    {
        EnvVar home("HOME", value);
        EXPECT_TRUE(tq::getHomePath().empty());
        std::filesystem::path kept("/kept");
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
    char arg0[] = "none";
    char* argv[] = {arg0, nullptr};
    EXPECT_EQ(syst::Process::execute("/nonexistent/program", argv), -1);
    cnt::SafeFullVector<td::String> args(1);
    args[0] = td::String("none");
    EXPECT_EQ(syst::Process::execute(td::String("/nonexistent/program"), args), -1);
}
} // namespace

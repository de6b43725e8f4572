/*
 * Forwards each query unchanged to the kav:: function of the same name and returns its result;
 * getCPUInfo alone reports no success flag.
 */
#include "appenv/SystemInfo.h"

#include "appenv/LinuxSystem.h"

namespace syst
{
bool getKernelInfo(Info::Kernel& kernel) { return kav::getKernelInfo(kernel); }

bool getOSInfo(Info::OS& os) { return kav::getOSInfo(os); }

bool getDiskInfo(cnt::SafeFullVector<Info::Disk>& disks) { return kav::getDiskInfo(disks); }

void getCPUInfo(Info::CPU& cpu) { kav::getCPUInfo(cpu); }

bool getRAMInfo(Info::RAM& ram) { return kav::getRAMInfo(ram); }

bool getInfo(Info& info) { return kav::getInfo(info); }
} // namespace syst

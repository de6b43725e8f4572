/*
 * Wraps getpid and execv for syst::Process and gives tq a function for the process id.
 */
#include "appenv/Process.h"

#include <unistd.h>
#include <vector>

namespace syst
{
int Process::getID() { return int(::getpid()); }

int Process::execute(const char* path, char* const* argv)
{
    if (!path || !argv)
        return -1;
    return ::execv(path, argv);
}

int Process::execute(const td::String& path, const cnt::SafeFullVector<td::String>& args)
{
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const td::String& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    return execute(path.c_str(), argv.data());
}
} // namespace syst

namespace tq
{
int getProcesID() { return syst::Process::getID(); }
} // namespace tq

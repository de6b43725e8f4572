#pragma once
// The running process: its id, and replacing it with another program.

#include "foundation/String.h"
#include "foundation/containers/SafeFullVector.h"

namespace syst
{
class Process
{
public:
    static int getID();

    // Replaces the running program with the one at path (execv); argv is the null-terminated
    // argument vector. Returns only on failure, with -1.
    static int execute(const char* path, char* const* argv);
    // The same with the arguments as strings (argv[0] included); a null entry is added.
    static int execute(const td::String& path, const cnt::SafeFullVector<td::String>& args);
};
} // namespace syst

namespace tq
{
// The process id.
int getProcesID();
} // namespace tq

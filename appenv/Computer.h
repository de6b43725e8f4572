#pragma once
// The computer the process runs on.

#include "foundation/String.h"

namespace syst
{
class Computer
{
public:
    // The host name (up to the 64 bytes the kernel allows); empty when it cannot be read.
    static td::String getName();
};
} // namespace syst

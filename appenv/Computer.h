#pragma once
// The computer the process runs on.

#include "foundation/String.h"

namespace syst
{
class Computer
{
public:
    // The host name (at most 63 bytes); empty when it cannot be read.
    static td::String getName();
};
} // namespace syst

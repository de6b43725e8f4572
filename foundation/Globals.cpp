#include "foundation/String.h"

namespace tq
{
alignas(8) extern const char __zeroBuffer[8] = {0, 0, 0, 0, 0, 0, 0, 0};
}

#include "foundation/Globals.h"

#include "foundation/BufferAllocator.h"

#include <mutex>

// Static initialisation order of the library's globals: the strings first, then the main-thread
// buffer allocator (empty pools), then the mutex of shared buffer counts. Nothing reads a file,
// the environment or the locale at load time.

namespace tq
{
alignas(8) extern const char __zeroBuffer[8] = {0, 0, 0, 0, 0, 0, 0, 0};

constinit td::MutableString __globalMutableString;
constinit const td::String __emptyString;

mem::BufferAllocator<> g_sMTAllocator;
std::mutex _hGlobalBufferMutex;

mem::IBufferAllocator* getMainThreadBufferAllocator() noexcept { return &g_sMTAllocator; }
}

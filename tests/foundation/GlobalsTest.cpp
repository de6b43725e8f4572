/*
 * Checks the shared empty-text objects in tq and the main-thread buffer allocator.
 */
#include "foundation/Globals.h"

#include <gtest/gtest.h>

TEST(Globals, EmptyTexts)
{
    // The first 8 bytes of __zeroBuffer are zero, and __emptyString has no block: its c_str points
    // at that buffer.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(tq::__zeroBuffer[i], 0);
    EXPECT_EQ(tq::__emptyString.getBlock(), nullptr);
    EXPECT_EQ(tq::__emptyString.c_str(), tq::__zeroBuffer);
    EXPECT_EQ(tq::__globalMutableString.length(), 0u);
    EXPECT_STREQ(tq::__globalMutableString.c_str(), "");
}

#include "foundation/BufferAllocator.h"

TEST(Globals, MainThreadBufferAllocator)
{
    EXPECT_EQ(tq::getMainThreadBufferAllocator(), &tq::g_sMTAllocator);
    // The main-thread allocator is the global g_sMTAllocator, with a unit chunk size of 1024.
    EXPECT_EQ(tq::g_sMTAllocator.getUnitChunkSize(), 1024u);
    // Its buffers change counts without the mutex: it stays free.
    mem::Buffer a(tq::getMainThreadBufferAllocator());
    mem::Buffer::Entry* cursor = nullptr;
    ASSERT_TRUE(a.append("x", 1, cursor));
    mem::Buffer b(a);
    // try_lock succeeds only if appending to and copying the buffer left the global mutex
    // unlocked.
    EXPECT_TRUE(tq::_hGlobalBufferMutex.try_lock());
    tq::_hGlobalBufferMutex.unlock();
}

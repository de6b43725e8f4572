// Broken invariants of the containers stop the program with the condition's text.

#include "foundation/containers/Array.h"
#include "foundation/containers/CntMemoryManager.h"
#include "foundation/containers/HashList.h"
#include "foundation/containers/ListSL.h"
#include "foundation/containers/PushBackVector.h"
#include "foundation/containers/SafeFullVector.h"
#include "foundation/containers/Stack.h"
#include "foundation/containers/StringMemoryManager.h"
#include "foundation/String.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace
{

// Puts a backslash before regex metacharacters so the assertion text is matched literally by
// EXPECT_DEATH's pattern, for example "_top >= 0" passes unchanged while "(pos >=0)" becomes
// "\(pos >=0\)".
std::string escaped(const std::string& text)
{
    std::string out;
    for (char c : text)
    {
        if (std::string("()[]{}.*+?^$|\\").find(c) != std::string::npos)
            out += '\\';
        out += c;
    }
    return out;
}

// name labels a failing case, condition is the expected assertion text, and run performs the
// violating call.
struct Case
{
    const char* name;
    const char* condition;
    std::function<void()> run;
};

TEST(ContainerInvariantsDeathTest, StopWithTheConditionText)
{
    // The threadsafe style re-runs the test binary up to each death test instead of only forking,
    // which avoids trouble in a process with other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const Case cases[] = {
        {"vector index past the end", "pos >= 0 && pos < _size && _data",
         [] {
             cnt::SafeFullVector<int> v(2);
             v[2] = 0;
         }},
        {"vector index negative", "pos >= 0 && pos < _size && _data",
         [] {
             cnt::SafeFullVector<int> v(2);
             int pos = -1;
             // The index is held in an int set to -1 so the pos >= 0 part of the check is the one
             // that fails.
             v[pos] = 0;
         }},
        {"vector without storage", "pos >= 0 && pos < _size && _data",
         [] {
             // A default-constructed vector has no storage, so even index 0 fails on the _data
             // part.
             const cnt::SafeFullVector<int> v;
             (void)v[0];
         }},
        {"takeDataFrom of another size", "size == _size",
         [] {
             cnt::SafeFullVector<int> a(2), b(3);
             // takeDataFrom requires both vectors to have the same size; here they have 2 and 3.
             a.takeDataFrom(b);
         }},
        {"push-back vector index", "pos < sz",
         [] {
             cnt::PushBackVector<int> v;
             v.push_back(1);
             v[1] = 0;
         }},
        {"last of an empty push-back vector", "size() > 0",
         [] {
             cnt::PushBackVector<int> v;
             v.back() = 0;
         }},
        {"array index", "(pos >=0) && (pos < SIZE)",
         [] {
             cnt::Array<int, 2> a;
             a[2] = 0;
         }},
        {"pop of an empty stack", "_top >= 0",
         [] {
             cnt::Stack<int> s;
             s.pop();
         }},
        {"top of an empty stack", "_top >= 0",
         [] {
             cnt::Stack<int> s;
             s.push() = 1;
             // Pushing once and popping leaves the stack empty again before top is read.
             s.pop();
             (void)s.top();
         }},
        {"list iterator past the end", "pIt",
         [] {
             cnt::ListSL<int> l;
             l.push_back(1);
             auto it = l.begin();
             ++it;
             // The first increment reaches the end and the second goes past it.
             ++it;
         }},
        {"run of a whole chunk", "nToCopy < SINGLEBUFFLEN",
         [] {
             mem::CntMemoryManager<int, 4> pool;
             int* run = nullptr;
             // The fifth call asks to move a run of 4 slots, which fills a whole chunk of this
             // pool and cannot be moved.
             for (size_t n = 0; n < 5; ++n)
                 pool.appendToRun(run, n);
         }},
        {"empty name", "byteLen > sizeof(T_CHAR)",
         [] {
             mem::StringMemoryManager<td::PooledString> pool;
             cnt::HashList<cnt::HashBucket<cnt::HashEntry<td::PooledString>>, td::PooledString, 1023> names;
             // An empty name fails the byte-length check on insertion.
             names.add(0, 0, "", pool);
         }},
    };
    for (const Case& c : cases)
        EXPECT_DEATH(c.run(), "assertion failed: " + escaped(c.condition) + "\n") << c.name;
}

} // namespace

#pragma once
// An element for container tests: it owns one heap int, so that a double release or a leak shows
// under the address sanitizer, and counts what the container does with it.

namespace testsupport
{
struct Tracked
{
    static inline int copies = 0;
    static inline int moves = 0;
    static inline int frees = 0;
    static void reset() { copies = moves = frees = 0; }

    int* p = nullptr;

    Tracked() = default;
    explicit Tracked(int v) : p(new int(v)) {}
    Tracked(const Tracked& o) : p(o.p ? new int(*o.p) : nullptr) { ++copies; }
    Tracked(Tracked&& o) noexcept : p(o.p) { o.p = nullptr; ++moves; }
    Tracked& operator=(const Tracked& o)
    {
        if (this != &o)
        {
            release();
            p = o.p ? new int(*o.p) : nullptr;
            ++copies;
        }
        return *this;
    }
    Tracked& operator=(Tracked&& o) noexcept
    {
        if (this != &o)
        {
            release();
            p = o.p;
            o.p = nullptr;
            ++moves;
        }
        return *this;
    }
    ~Tracked() { release(); }
    void release()
    {
        if (p)
        {
            ++frees;
            delete p;
            p = nullptr;
        }
    }
    // The value, -1 for an element that owns nothing (default or moved from).
    int value() const { return p ? *p : -1; }
};
}

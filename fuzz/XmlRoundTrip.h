#pragma once
// Shared checks of the XML fuzz targets: what a reader accepted is written back through
// Node::toWriter, read again, and must give the same elements and attribute values; what it
// refused must leave a readable last error and exactly one message. A broken check stops the
// run (__builtin_trap), so libFuzzer keeps the input.

#include "foundation/ILogger.h"
#include "foundation/DOMParser.h"
#include "foundation/UTFConverter.h"

#include <cstring>

namespace fuzzxml
{
inline void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

inline bool isValidUtf8(const td::String& text)
{
    const auto* b = reinterpret_cast<const tq::UTF8*>(text.c_str());
    return tq::UTFConverter::measureUTF8toUTF16(b, b + text.length(), tq::UTFConverter::strictConversion) >= 0;
}

// Counts the messages of one parse and checks each of them.
class CountingLogger final : public tq::ILogger
{
public:
    void show(int type, const td::String& source, const td::String& message) const override
    {
        check(type == 2 && !source.isEmpty() && !message.isEmpty() && isValidUtf8(message));
        ++count;
    }
    mutable int count = 0;
};

// The outcome of one parse: one message exactly when it failed, and a readable last error.
template <class P>
void checkOutcome(const P& parser, bool ok, const CountingLogger& log)
{
    check(log.count == (ok ? 0 : 1));
    if (!ok)
        check(!parser.getLastError().getMessage().isEmpty() && isValidUtf8(parser.getLastError().getMessage()));
}

// Same element names, attribute names and values (as texts), in the same order.
template <class NA, class NB>
void checkSameTree(const NA* a, const NB* b)
{
    for (; a && b; a = a->next, b = b->next)
    {
        check(std::strcmp(a->getName(), b->getName()) == 0);
        check(a->nAttribs == b->nAttribs);
        for (std::uint64_t i = 0; i < a->nAttribs; ++i)
        {
            check(std::strcmp(a->attribs[i].getName(), b->attribs[i].getName()) == 0);
            check(std::strcmp(a->attribs[i].value.c_str(), b->attribs[i].value.c_str()) == 0);
        }
        checkSameTree(a->firstChild, b->firstChild);
    }
    check(!a && !b);
}

// Walks the tree through the iterators: every child found by name, counted and stepped.
template <class IT>
void walk(IT it)
{
    for (; it; ++it)
    {
        (void)it.getCounter();
        double v = 0;
        if (it->nAttribs)
        {
            (void)it.getAttribValue(it->attribs[0].getName(), v);
            check(it.getAttribValueStrPtr(it->attribs[0].getName()) != nullptr);
        }
        if (it->firstChild)
        {
            IT child = it.getChildNode(it->firstChild->getName());
            check(child.getNode() == it->firstChild);
            walk(child);
        }
    }
}
}

#pragma once
// The diagnostics sink shared by every library: the front end, the expression engine, the
// compiler, the solvers and the model API all report through it.
//
// Binary contract: an object handed across libraries is called through its vtable, so the
// virtual operations keep exactly this declaration order (g++ lays overloads out in
// declaration order too). The interface has no data, no base and no virtual destructor: a
// virtual destructor would take the first slots. The destructor is protected so that nobody
// deletes a log through this interface; a log is owned by whoever made it.

#include "foundation/String.h"

#include <cstdint>

namespace sc
{
class ILog
{
public:
    // The kind of an entry. Values outside 0..2 can reach add() through a cast; they are
    // ignored by the system's logs.
    enum Type : std::uint8_t
    {
        Message = 0,
        Warning = 1,
        Error = 2
    };

    // One entry. line 0 means the entry has no position in a model text; the line and the
    // column are 1-based otherwise (column counted in characters).
    struct LE
    {
        td::String text;
        std::uint32_t line = 0;
        std::uint32_t column = 0;
    };

    using TranslationFn = td::String (*)(const char* key);

    // slot 0: forgets what the log has collected.
    virtual void clean() = 0;
    // slot 1
    virtual void setModulePosition(unsigned short position) = 0;
    // slot 2
    virtual void enableCollecting(bool enable) = 0;
    // slot 3: records one entry.
    virtual void add(const LE& entry, Type type) = 0;
    // slot 4: the function that turns message keys into texts; null prints keys as they are.
    virtual void setTranslationFn(TranslationFn fn) = 0;
    // slot 5: adds a ready text without a position.
    virtual void addWoTranslation(const td::String& text, Type type) = 0;
    // slot 6: adds the translation of a key without a position.
    virtual void translateAndAdd(const char* key, Type type) = 0;
    // slot 7: adds the translation of a key at a position.
    virtual void translateAndAdd(const char* key, unsigned line, unsigned column, Type type) = 0;
    // slot 8: adds the translation of a key at a position, each "@" of the text replaced in
    // order by the next argument text: the first by `arg`, the further ones by the following
    // const char* arguments. The argument list always ends with a null pointer, which is
    // never read past; a null or empty key adds nothing.
    virtual void translateAndAdd(const char* key, unsigned line, unsigned column, Type type, const char* arg, ...) = 0;
    // slot 9
    virtual void refresh() = 0;
    // slot 10: the number of errors the log holds.
    virtual unsigned getNoOfErrors() const = 0;

protected:
    ILog() = default;
    ILog(const ILog&) = default;
    ILog& operator=(const ILog&) = default;
    ~ILog() = default;
};
}

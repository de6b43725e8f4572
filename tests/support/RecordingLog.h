#pragma once
// A log for tests: records every entry {text, line, column, type} instead of printing it.
// Texts are composed exactly as the console log composes them (the same key translation and
// the same "@" argument rule), so a test can compare against the console's wording.

#include "modelapi/FillAtSigns.h"
#include "sc/ILog.h"

#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace testsupport
{
class RecordingLog final : public sc::ILog
{
public:
    struct Entry
    {
        std::string text;
        std::uint32_t line = 0;
        std::uint32_t column = 0;
        sc::ILog::Type type = sc::ILog::Message;

        friend bool operator==(const Entry&, const Entry&) = default;
        friend std::ostream& operator<<(std::ostream& os, const Entry& e)
        {
            return os << "{\"" << e.text << "\", " << e.line << ", " << e.column << ", " << unsigned(e.type) << "}";
        }
    };

    RecordingLog() = default;
    explicit RecordingLog(TranslationFn fn) : translationFn(fn) {}

    // Forgets every entry (and so the error count), as a collecting log does.
    void clean() override { entries.clear(); }
    void setModulePosition(unsigned short position) override { modulePosition = position; }
    void enableCollecting(bool enable) override { collecting = enable; }
    // Records the entry whatever its type; the text is kept up to its first NUL byte, as the
    // console prints it.
    void add(const LE& entry, Type type) override
    {
        entries.push_back(Entry{std::string(entry.text.c_str()), entry.line, entry.column, type});
    }
    void setTranslationFn(TranslationFn fn) override { translationFn = fn; }
    void addWoTranslation(const td::String& text, Type type) override { add(LE{text, 0, 0}, type); }
    void translateAndAdd(const char* key, Type type) override { add(LE{translate(key), 0, 0}, type); }
    void translateAndAdd(const char* key, unsigned line, unsigned column, Type type) override
    {
        add(LE{translate(key), line, column}, type);
    }
    void translateAndAdd(const char* key, unsigned line, unsigned column, Type type, const char* arg, ...) override
    {
        if (!key || !*key)
            return;
        const td::String text = translate(key);
        va_list more;
        va_start(more, arg);
        LE entry{sc::composeMessage(key, text, arg, more), line, column};
        va_end(more);
        add(entry, type);
    }
    void refresh() override { ++refreshes; }
    // The number of recorded errors (type 2), so that a caller's error limit can be tested.
    unsigned getNoOfErrors() const override
    {
        unsigned n = 0;
        for (const Entry& e : entries)
            n += e.type == Error;
        return n;
    }

    // Only the entries of one type.
    std::vector<Entry> ofType(Type type) const
    {
        std::vector<Entry> out;
        for (const Entry& e : entries)
            if (e.type == type)
                out.push_back(e);
        return out;
    }

    // The texts of the entries, in order.
    std::vector<std::string> texts() const
    {
        std::vector<std::string> out;
        for (const Entry& e : entries)
            out.push_back(e.text);
        return out;
    }

    std::vector<Entry> entries;
    TranslationFn translationFn = nullptr;
    unsigned short modulePosition = 0;
    bool collecting = false;
    unsigned refreshes = 0;

private:
    td::String translate(const char* key) const
    {
        if (translationFn)
            return translationFn(key ? key : "");
        return td::String(key);
    }
};
}

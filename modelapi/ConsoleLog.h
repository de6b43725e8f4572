#pragma once
// The console log: prints every entry at once as one line on standard output and keeps
// nothing. The model API holds one for the whole process (globals::s_consoleLog).

#include "sc/ILog.h"

#include <cstdint>

class ConsoleLog final : public sc::ILog
{
public:
    // lineOffset is added to every printed line number (32-bit wrap-around).
    constexpr explicit ConsoleLog(std::uint32_t offset = 0, TranslationFn fn = nullptr) noexcept
        : lineOffset(offset), translationFn(fn)
    {
    }

    void clean() override;
    void setModulePosition(unsigned short position) override;
    void enableCollecting(bool enable) override;
    // Writes the entry as one line (see ConsoleLog.cpp); an unknown type writes nothing.
    void add(const LE& entry, Type type) override;
    void setTranslationFn(TranslationFn fn) override;
    void addWoTranslation(const td::String& text, Type type) override;
    // A null or empty key gives an empty text; the entry is still printed.
    void translateAndAdd(const char* key, Type type) override;
    void translateAndAdd(const char* key, unsigned line, unsigned column, Type type) override;
    // A null or empty key prints nothing. See sc::composeMessage for the arguments.
    void translateAndAdd(const char* key, unsigned line, unsigned column, Type type, const char* arg, ...) override;
    void refresh() override;
    // Always 0: the console keeps no entries, so callers never hold back an error for it.
    unsigned getNoOfErrors() const override;

private:
    // The key's translation, or the key itself without a translation function.
    td::String translate(const char* key) const;

    std::uint32_t lineOffset;
    TranslationFn translationFn;
};

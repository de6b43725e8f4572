#pragma once
// Reading real numbers from model texts, XML documents and property files. Such numbers are
// always written with a decimal point, whatever locale the user or the host application has
// set, so they are parsed in a "C" numeric locale object of their own.

#include <locale.h>

#include <cstddef>

namespace tq
{
// The "C" numeric locale of the number parser: null until first needed (or after
// freeCLocale), then owned by this library.
extern locale_t __c_locale;

// The number at the start of text, read like strtod in the "C" locale: leading white space is
// skipped and the longest valid prefix converted. A null text, or a text without a number,
// gives 0; out-of-range values give +-HUGE_VAL or a denormal/zero as strtod does. Never fails.
// Safe to call from several threads at once.
double toDouble(const char* text);

// The same reading for a text whose first `length` bytes are the number alone (a lexer's number
// token): a plain decimal number there is converted directly, without the locale, to the same
// correctly rounded value; anything else (white space, '+', a hexadecimal, infinite or NaN
// form, an out-of-range value, more text after the number) is left to toDouble(text). The text
// must be NUL-terminated.
double toDouble(const char* text, std::size_t length);

// Creates the "C" locale object now instead of on first use.
void initCLocale();

// Frees the locale object (a later toDouble makes a new one). Must not run while another thread
// parses a number.
void freeCLocale();
}  // namespace tq

#pragma once
// The error text of a solver: one entry per problem, each introduced by the model it belongs to
// and the place where it happened, "(" model number "," place "):", followed by the message.
// Entries are separated by newlines.
//
// Messages are English texts with "@" placeholders that appendFormat fills with its arguments
// in order. An argument's own text is never searched for "@", and the format is scanned once,
// byte by byte, straight into the builder's chunks: nothing already written ever moves.

#include "foundation/String.h"
#include "foundation/StringBuilder.h"
#include "solver/program/Scalar.h"

#include <complex>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace sl
{
// The place of an error, printed by name in an entry's introduction. Values from 16 on print
// "NDEF"; the solver data's report functions read 16 as "the current place".
enum class SolutionLocation : std::uint8_t
{
    Other = 0,
    RndGens = 1,
    Stats = 2,
    Vars = 3,
    Params = 4,
    Init = 5,
    PreProc = 6,
    ODEqs = 7,
    TFs = 8,
    NLEqs = 9,
    MeasEqs = 10,
    ECs = 11,
    ReadModel = 12,
    Limits = 13,
    PostProc = 14,
    RTSolution = 15
};

// "Other" .. "RTSolution" for 0 .. 15, "NDEF" for every other value.
const char* solutionLocationName(SolutionLocation location) noexcept;

template <typename T>
class ErrorStr : public cnt::StringBuilder<td::String, 1024>
{
public:
    static constexpr std::size_t numberBufferSize = 64;

    ErrorStr() noexcept { _numBuffer[0] = 0; }

    // Starts an entry: a newline unless the text is empty, then "(", the model number, ",",
    // the place's name and "):".
    void writeIntro(std::uint16_t modelNumber, SolutionLocation location);

    // Appends the format with each "@" replaced by the next argument. Surplus arguments are
    // dropped; with fewer arguments than placeholders the rest of the format, further "@"
    // included, is copied unchanged. A null format appends nothing.
    void appendFormat(const char* format) { put(format); }

    template <typename TFirst, typename... TRest>
    void appendFormat(const char* format, const TFirst& first, const TRest&... rest)
    {
        if (!format)
            return;
        const char* at = std::strchr(format, '@');
        if (!at)
        {
            // No placeholder left: the whole format, the arguments are dropped.
            put(format);
            return;
        }
        put(format, static_cast<std::uint32_t>(at - format));
        appendArg(first);
        const char* next = at + 1;
        if constexpr (sizeof...(TRest) == 0)
            put(next);
        else if (*next != 0)
            appendFormat(next, rest...);
    }

private:
    template <typename A>
    struct IsString : std::false_type
    {
    };
    template <bool POOLED>
    struct IsString<td::StringBase<char, td::EncodingUTF8, 4, POOLED>> : std::true_type
    {
    };

    // One argument: a text is written unchanged up to its end (a null pointer or an empty
    // string writes nothing; a character array never beyond its size), a number is formatted in
    // the number buffer and then appended.
    template <typename A>
    void appendArg(const A& arg)
    {
        if constexpr (std::is_array_v<A>)
        {
            static_assert(std::is_same_v<std::remove_cv_t<std::remove_extent_t<A>>, char>,
                          "character arrays only");
            put(arg, static_cast<std::uint32_t>(strnlen(arg, std::extent_v<A>)));
        }
        else if constexpr (std::is_same_v<A, const char*> || std::is_same_v<A, char*>)
            put(arg);
        else if constexpr (IsString<A>::value)
            put(arg.c_str(), arg.length());
        else
        {
            static_assert(std::is_integral_v<A> && !std::is_same_v<A, bool> && !std::is_same_v<A, char> &&
                              !std::is_same_v<A, signed char> && !std::is_same_v<A, unsigned char>,
                          "error text arguments are texts, strings or integer numbers");
            if constexpr (std::is_same_v<A, unsigned short>)
                formatNumber("%hu", static_cast<unsigned short>(arg));
            else if constexpr (std::is_same_v<A, unsigned int>)
                formatNumber("%u", static_cast<unsigned int>(arg));
            else if constexpr (std::is_same_v<A, int> || std::is_same_v<A, short>)
                formatNumber("%d", static_cast<int>(arg));
            else if constexpr (std::is_signed_v<A>)
                formatNumber("%lld", static_cast<long long>(arg));
            else
                formatNumber("%llu", static_cast<unsigned long long>(arg));
            put(_numBuffer);
        }
    }

    // Formats into the 64-byte buffer; a failed formatting leaves the buffer terminated at its
    // last byte, so whatever it holds is still a text.
    void formatNumber(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

    char _numBuffer[numberBufferSize];
};
}  // namespace sl

namespace slDbl
{
using SolutionLocation = sl::SolutionLocation;
using ErrorStr = sl::ErrorStr<double>;
}  // namespace slDbl

namespace slCmplx
{
using SolutionLocation = sl::SolutionLocation;
using ErrorStr = sl::ErrorStr<std::complex<double>>;
}  // namespace slCmplx

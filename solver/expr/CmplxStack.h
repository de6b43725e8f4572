#pragma once
// Joining of complex literals. A complex constant is written as a real and an imaginary
// literal joined by "+" or "-" ("2 + 3i", "-1.5 - 0.5i", "3i - 2"); the expression parser runs
// every token of an expression through this stack so that such a pair reaches the token list as
// one constant (type CmplxConst) instead of an addition of two constants.
//
// The stack holds at most two literals and the operator between them until the token after
// them shows whether joining keeps the value of the expression:
//   - the pair must be preceded by nothing, "(", "+" or "-" (a "*" or "^" before the first
//     literal binds tighter than the "+" between the two and forbids joining);
//   - it must be followed by ")", an end of the expression, "+" or "-".
// A "-" before the first literal stays in the token list and applies to the whole constant,
// so the second part is negated to keep the value: x - 2 + 3i becomes x - (2 - 3i).
//
// Everything else leaves the stack as the separate tokens it was made of. The stack itself never
// reports an error: it tells the caller through the two-operator flag of addOperator that a
// held literal was followed by two "+"/"-" operators ("2 + - 3i"), which the caller rejects.
//
// The stack emits into a token list that the starter of each conversion points it at; the
// parser owns one stack and points it at its own current list.

#include "foundation/containers/ListManager.h"
#include "foundation/containers/ListSL.h"
#include "solver/program/Token.h"

#include <complex>
#include <cstdint>

namespace sl
{
template <typename T>
class CmplxStack
{
public:
    using Tok = Token<T>;
    using Type = typename Tok::Type;
    using TokenList = cnt::ListSL<Tok, true>;
    using NodePool = mem::ListManager<TokenList, 65536>;

    // What stood before the first held literal when it was the start of the expression.
    static constexpr std::uint8_t Start = Tok::None;
    // Marker of an empty type slot and of "no operator between".
    static constexpr std::uint8_t Empty = Tok::None;

    explicit CmplxStack(NodePool* pPool = nullptr, TokenList* pList = nullptr) noexcept
        : _pPool(pPool)
        , _tokenizedLst(pList)
    {
    }
    CmplxStack(const CmplxStack&) = delete;
    CmplxStack& operator=(const CmplxStack&) = delete;

    void setNodePool(NodePool* pPool) noexcept { _pPool = pPool; }
    // The list that receives the tokens; it must be set before the stack emits anything.
    void setTokenList(TokenList* pList) noexcept { _tokenizedLst = pList; }
    TokenList* getTokenList() const noexcept { return _tokenizedLst; }

    // The state of a new expression: nothing held, the start of the expression before it.
    void reset() noexcept;
    // Nothing held and nothing before that allows joining.
    void clear() noexcept;

    // Offers a literal (integer, real, pi, e, true, false or imaginary; value: its number, the
    // imaginary part for an imaginary literal). true: the stack holds it and the caller emits
    // nothing; false: the caller emits whatever the stack holds (transferToTokenList(false))
    // and then the literal itself. The last argument is not used.
    bool addValuePart(Type type, double value, bool unused = false);

    // Offers every other token before the caller emits it. true: the token was consumed (it is
    // the operator between two parts) and yields no token. false: the caller emits whatever the
    // stack still holds and then the token; twoOperators is set when the token is a second
    // "+"/"-" after a held literal and its operator, which is an error.
    bool addOperator(Type type, bool& twoOperators);

    // Emits what the stack holds: one complex constant when join is true and two parts are
    // held, else the separate tokens. Returns whether anything was held. Afterwards nothing is
    // held; when nothing was held the state is left as it is.
    bool transferToTokenList(bool join);

    // ---- state, for the parser and for tests -----------------------------------------------
    std::uint8_t count() const noexcept { return _count; }
    std::uint8_t signBefore() const noexcept { return _signBefore; }
    std::uint8_t operatorBetween() const noexcept { return _operBetween; }

private:
    static constexpr bool isImaginary(std::uint8_t type) noexcept { return type == Tok::ImagConst; }

    void emit(Type type, const T& value);
    void emitPart(unsigned i);
    void emitSeparately();
    void emitJoined();
    // The sign before for the next literal after a token of this type.
    void setSignAfter(Type type) noexcept;

    NodePool* _pPool;
    TokenList* _tokenizedLst;
    double _parts[2] = {0, 0};
    std::uint8_t _complexTokenTypes[2] = {Empty, Empty};
    std::uint8_t _signBefore = 0;
    std::uint8_t _operBetween = Empty;
    std::uint8_t _count = 0;
};

extern template class CmplxStack<double>;
extern template class CmplxStack<std::complex<double>>;
} // namespace sl

namespace slCmplx
{
using CmplxStack = sl::CmplxStack<std::complex<double>>;
}

#pragma once
// The expression token and the one numbering that the whole expression engine speaks.
//
// Token::Type is at the same time
//   - the kind of a parsed token and of an expression tree node,
//   - the function ID of a function call (a token of type Function whose index field holds the
//     function's own type number),
//   - the index of an evaluation machine instruction (instruction table index = type - 31),
//   - the index into the printing tables below.
// The numeric values are therefore a binary contract and must never change.
//
// The complex build inserts six function IDs (91 to 96) after the real ones and moves the three
// instruction types behind them (PushI, PushF, None) from 91..93 to 97..99. In the real build the
// complex-only enumerators carry the values 250..255, which no token ever holds, so that a switch
// over Type compiles in both builds without duplicate case values.
//
// Tokens are plain records taken from pools (mem::Manager, mem::ListManager): the default member
// initialisers give every fresh pooled token value 0, index 0, type None and origin 0.

#include "solver/frontend/Token.h"
#include "solver/program/Scalar.h"

#include <complex>
#include <cstdint>
#include <type_traits>

namespace sl
{
template <typename T>
struct Token
{
    static constexpr bool Cmplx = isComplex<T>;

    enum Type : std::uint8_t
    {
        NoToken = 0,          // the text lexer's result for a character it does not know
        Unresolved = 1,       // name not resolved to a symbol
        Symbol = 2,           // variable, parameter or embedded parameter, by symbol index
        ParamRef = 3,         // parameter reference; only inside the parser, emitted as Symbol
        Laplace = 4,          // "s" of transfer functions
        RndGen = 5,           // random generator reference (index = generator index)
        Stat = 6,             // statistic reference (index = statistic index)
        Function = 7,         // function call (index = function ID)
        IntConst = 8,         // constants: 8..15, (type & ~7) == 8
        RealConst = 9,
        Pi = 10,
        E = 11,
        True = 12,
        False = 13,
        ImagConst = 14,       // complex build: literal v has the value (0, v)
        CmplxConst = 15,      // complex build: joined real and imaginary literal
        OPEN_PARENTHESIS = 16,
        CLOSE_PARENTHESIS = 17,
        DoubleQuote = 18,
        Semicolon = 19,       // ends an expression
        Colon = 20,
        FullStop = 21,
        Comma = 22,           // argument separator
        Derivative = 23,      // '
        SecondDerivative = 24,// ''
        EndOfLine = 25,       // ends an expression
        EquationStart = 26,
        EndMark = 27,         // spare end mark, ends an expression; nothing produces it
        EmptyLine = 28,
        OpenBracket = 29,
        CloseBracket = 30,

        // Operators 31..56; also the first instructions of the evaluation machine.
        Add = 31,
        Sub = 32,             // also the unary minus after the parser's rewriting
        Mult = 33,
        Div = 34,
        Mod = 35,             // "%", not supported in expressions
        Backslash = 36,       // never produced: a backslash is read as division
        Pow = 37,
        Or = 38,
        And = 39,
        Xor = 40,
        Greater = 41,
        GreaterEq = 42,
        Less = 43,
        LessEq = 44,
        Equal = 45,
        NotEqual = 46,
        Not = 47,             // one operand
        Assign = 48,
        AddAssign = 49,
        SubAssign = 50,
        MultAssign = 51,
        DivAssign = 52,
        RevSub = 53,          // "-'": operands swapped
        RevDiv = 54,          // "/'"
        RevPow = 55,          // "^'"
        PowAssign = 56,

        // Function IDs: 57 + position in sc::RealFunctionNames.
        FnAbs = 57,
        FnAcos = 58,
        FnAsin = 59,
        FnAtg = 60,
        FnCos = 61,
        FnExp = 62,
        FnSqrt = 63,
        FnLn = 64,
        FnLog = 65,
        FnSin = 66,
        FnTg = 67,
        FnSqr = 68,
        FnAtg2 = 69,
        FnMin = 70,
        FnMax = 71,
        FnSmin = 72,
        FnSmax = 73,
        FnAvg = 74,
        FnVar = 75,
        FnDev = 76,
        FnDiff = 77,
        FnSign = 78,
        FnSinh = 79,
        FnCosh = 80,
        FnTgh = 81,
        FnAsnh = 82,
        FnAcsh = 83,
        FnAtgh = 84,
        FnInt = 85,           // also named "∫"
        LIMIT = 86,           // lim
        FnRnd = 87,
        FnDisn = 88,
        FnDisc = 89,
        FnRound = 90,

        // Complex build only: 57 + 34 + position in sc::ComplexFunctionNames.
        FnConj = Cmplx ? 91 : 250,
        FnCabs = Cmplx ? 92 : 251,
        FnRtop = Cmplx ? 93 : 252,
        FnPtor = Cmplx ? 94 : 253,
        FnReal = Cmplx ? 95 : 254,
        FnImag = Cmplx ? 96 : 255,

        // Instructions behind the functions.
        PushI = Cmplx ? 97 : 91, // push an integer constant
        PushF = Cmplx ? 98 : 92, // push a constant
        None = Cmplx ? 99 : 93   // type of a fresh token
    };

    // Ranges of the numbering.
    static constexpr std::uint8_t FirstOperator = Add;
    static constexpr std::uint8_t LastOperator = PowAssign;
    static constexpr std::uint8_t FirstFunction = FnAbs;
    static constexpr std::uint8_t LastRealFunction = FnRound;
    static constexpr std::uint8_t LastFunction = Cmplx ? 96 : 90;
    static constexpr std::uint8_t FirstInstruction = Add;
    // Number of instructions of the evaluation machine (types 31 .. None inclusive).
    static constexpr unsigned NumberOfInstructions = unsigned(None) - unsigned(Add) + 1;
    // Number of function IDs of the build (34 real, 40 complex).
    static constexpr unsigned NumberOfFunctions = unsigned(LastFunction) - unsigned(FnAbs) + 1;

    T value{};                   // number of a constant token; 0 otherwise as parsed
    std::uint32_t index = 0;     // symbol index, generator/statistic index or function ID
    Type type = None;
    // 0 this model, 1 a symbol of the parent model, SharedFactorOrigin a value that the Jacobian
    // entries of one equation share (index = its slot in the Jacobian's factor values).
    std::uint8_t symbolOrigin = 0;
    static constexpr std::uint8_t SharedFactorOrigin = 2;

    constexpr bool isConstant() const noexcept { return (type & ~7u) == 8u; }
    constexpr bool isOperator() const noexcept { return type >= FirstOperator && type <= LastOperator; }
    constexpr bool isAssignmentOperator() const noexcept { return type >= Assign && type <= PowAssign; }
    // Function ID of a function token: only the low byte of the index counts.
    constexpr Type functionID() const noexcept { return static_cast<Type>(index & 0xFFu); }

    static constexpr bool isConstantType(std::uint8_t t) noexcept { return (t & ~7u) == 8u; }
    static constexpr bool isFunctionID(std::uint8_t t) noexcept { return t >= FirstFunction && t <= LastFunction; }
};

static_assert(std::is_trivially_destructible_v<Token<double>>);
static_assert(std::is_trivially_copyable_v<Token<std::complex<double>>>);
static_assert(sizeof(Token<double>) == 16);
static_assert(sizeof(Token<std::complex<double>>) == 24);

// ---------------------------------------------------------------------------------------------
// Operator priorities: indexed by type - 31 for the types 31 to 55 (56 has none). A larger
// number binds tighter.
inline constexpr std::int32_t g_cOperPriority[25] = {
    15, 15,          // + -
    16, 16, 16, 16,  // * / % '\'
    17,              // ^
    5, 6, 5,         // or and xor
    11, 11, 11, 11,  // > >= < <=
    10, 10,          // == !=
    20,              // not
    1, 1, 1, 1, 1, 1, 1, 1 // = += -= *= /= -' /' ^'
};

// Front-end token kind (sc::Token, 0..71) to token type; 0: the kind cannot appear in an
// expression. The values are the same in both builds (all are below 91).
inline constexpr std::uint8_t sTT[72] = {
    1,  // 0 label not resolved
    2,  // 1 variable
    3,  // 2 parameter
    3,  // 3 embedded parameter
    7,  // 4 function
    0, 0, 0, 0, 0, 0, // 5..10 group, attribute, label value, 8, reserved word, string
    8,  // 11 integer
    9,  // 12 special constant
    9,  // 13 real
    14, // 14 imaginary
    15, // 15
    0, 0, 0, 0, // 16..19 colour, line pattern, dot pattern, 19
    12, // 20 true
    13, // 21 false
    0,  // 22 boolean value kind
    16, // 23 (
    17, // 24 )
    29, // 25 [
    30, // 26 ]
    0, 0, // 27 { 28 }
    31, 32, 33, 34, 35, // 29 + 30 - 31 * 32 / 33 %
    34, // 34 backslash: division
    37, // 35 ^
    51, 52, 49, 50, 56, // 36 *= 37 /= 38 += 39 -= 40 ^=
    48, 48, 48, 48, 48, // 41 << 42 >> 43 <- 44 -> 45 =
    23, 24, // 46 ' 47 ''
    0, 0, 0, 0, // 48 spare, 49 |, 50 &, 51 #
    47, // 52 ! not
    38, 39, 40, // 53 or 54 and 55 xor
    43, 44, 41, 42, // 56 < 57 <= 58 > 59 >=
    45, 46, // 60 == 61 !=
    22, 21, 20, 19, // 62 , 63 . 64 : 65 ;
    5,  // 66 distribution name
    6,  // 67 statistic name
    0,  // 68 //
    25, // 69 /*
    0, 0 // 70 */ 71 end of line
};

// Printing names of the operators 31 to 56, indexed by type - 31.
inline constexpr const char* g_cOperNames[26] = {
    "+", "-", "*", "/", "%", "\\", "^", "or", "and", "xor", ">", ">=", "<", "<=", "==", "!=",
    "not", "=", "+=", "-=", "*=", "/=", "-'", "/'", "^'", "^="};

template <typename T>
struct FuncNameTable;

template <>
struct FuncNameTable<double>
{
    // Types 57 .. 93, indexed by type - 57.
    static constexpr const char* names[37] = {
        "abs",  "acos", "asin", "atg",  "cos",  "exp",  "sqrt", "ln",   "log",  "sin",
        "tg",   "sqr",  "atan2", "min", "max",  "smin", "smax", "avg",  "var",  "dev",
        "diff", "sign", "sinh", "cosh", "tgh",  "asnh", "acsh", "atgh", "int",  "lim",
        "rnd",  "disn", "disc", "round", "pshi", "pshf", "NA"};
};

template <>
struct FuncNameTable<std::complex<double>>
{
    // Types 57 .. 99, indexed by type - 57.
    static constexpr const char* names[43] = {
        "abs",  "acos", "asin", "atg",  "cos",  "exp",  "sqrt", "ln",   "log",  "sin",
        "tg",   "sqr",  "atan2", "min", "max",  "smin", "smax", "avg",  "var",  "dev",
        "diff", "sign", "sinh", "cosh", "tgh",  "asnh", "acsh", "atgh", "int",  "lim",
        "rnd",  "disn", "disc", "round", "conj", "cabs", "rtop", "ptor", "real", "imag",
        "pshi", "pshf", "NA"};
};

// Printing name of each function ID and instruction, indexed by type - 57.
template <typename T>
inline constexpr const auto& g_cFuncNames = FuncNameTable<T>::names;

// The reversed forms of "-", "/" and "^" (types 53, 54, 55) that the post-fix compiler
// substitutes when it swaps the operands of a non-commutative operator.
template <typename T>
inline constexpr Token<T> ReverseToken[3] = {
    Token<T>{T{}, 0, Token<T>::RevSub, 0},
    Token<T>{T{}, 0, Token<T>::RevDiv, 0},
    Token<T>{T{}, 0, Token<T>::RevPow, 0}};

// Reversed token of the types 32 to 37, indexed by type - 32; null where the operator has no
// reversed form (33 "*", 35 "%", 36 "\").
template <typename T>
inline constexpr const Token<T>* g_cReverseTokens[6] = {
    &ReverseToken<T>[0], nullptr, &ReverseToken<T>[1], nullptr, nullptr, &ReverseToken<T>[2]};

// Token type of a front-end token kind; 0 when it cannot appear in an expression.
template <typename T>
constexpr typename Token<T>::Type tokenTypeOf(sc::Token kind) noexcept
{
    const auto k = static_cast<unsigned>(kind);
    return static_cast<typename Token<T>::Type>(k < 72 ? sTT[k] : 0);
}
} // namespace sl

namespace slDbl
{
using Token = sl::Token<double>;
using sl::g_cOperNames;
using sl::g_cOperPriority;
using sl::sTT;
inline constexpr const auto& g_cFuncNames = sl::g_cFuncNames<double>;
inline constexpr const auto& ReverseToken = sl::ReverseToken<double>;
inline constexpr const auto& g_cReverseTokens = sl::g_cReverseTokens<double>;
} // namespace slDbl

namespace slCmplx
{
using Token = sl::Token<std::complex<double>>;
using sl::g_cOperNames;
using sl::g_cOperPriority;
using sl::sTT;
inline constexpr const auto& g_cFuncNames = sl::g_cFuncNames<std::complex<double>>;
inline constexpr const auto& ReverseToken = sl::ReverseToken<std::complex<double>>;
inline constexpr const auto& g_cReverseTokens = sl::g_cReverseTokens<std::complex<double>>;
} // namespace slCmplx

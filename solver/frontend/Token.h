#pragma once
// Token kinds of the model language: one byte, stored in every token record of a loaded model
// and compared by number by the loader, the expression parser and the model compiler, so the
// values below are a binary contract.
//
// The lexer produces 0 and 3 to 72; the loader gives resolved names the kinds 1, 2, 66 and 67.
// The vocabulary uses the kinds 7, 10, 11, 13, 16, 17 and 22 to say which token an attribute or
// header value must be. Values 8, 15, 19 and 48 are not produced by the front end.

#include <cstdint>

namespace sc
{
enum class Token : std::uint8_t
{
    Label = 0,          // a name that is no vocabulary word
    Var = 1,            // resolved name: variable
    Param = 2,          // resolved name: parameter
    EmbeddedParam = 3,  // embedded result parameter ("repeat#", ...)
    Function = 4,       // built-in function name
    Group = 5,          // group name
    Attrib = 6,         // attribute name
    LabelValue = 7,     // attribute value word
    Reserved = 9,       // reserved word
    String = 10,        // text in double quotes
    Integer = 11,       // integer number
    SpecialConst = 12,  // "pi", "e", ...
    Real = 13,          // real number
    Imaginary = 14,     // imaginary number (complex models)
    Color = 16,         // colour value
    LinePattern = 17,   // line pattern value
    DotPattern = 18,    // dot pattern value
    True = 20,          // "true"
    False = 21,         // "false"
    Boolean = 22,       // value kind only: true or false
    LParen = 23,        // (
    RParen = 24,        // )
    LBracket = 25,      // [  (opens an attribute list)
    RBracket = 26,      // ]
    LBrace = 27,        // {
    RBrace = 28,        // }
    Plus = 29,          // +
    Minus = 30,         // -
    Mult = 31,          // *
    Div = 32,           // /
    Percent = 33,       // %
    Backslash = 34,     // '\'
    Pow = 35,           // ^
    MultAssign = 36,    // *=
    DivAssign = 37,     // /=
    AddAssign = 38,     // +=
    SubAssign = 39,     // -=
    PowAssign = 40,     // ^=
    ShiftLeft = 41,     // <<
    ShiftRight = 42,    // >>
    LeftArrow = 43,     // <-
    RightArrow = 44,    // ->
    Assign = 45,        // =
    Prime = 46,         // '
    DoublePrime = 47,   // ''
    Bar = 49,           // single vertical bar
    Ampersand = 50,     // &
    Hash = 51,          // #
    Not = 52,           // ! or "not"
    Or = 53,            // two vertical bars or "or"
    And = 54,           // && or "and"
    Xor = 55,           // ## or "xor"
    Less = 56,          // <
    LessEq = 57,        // <=
    Greater = 58,       // >
    GreaterEq = 59,     // >=
    Equal = 60,         // ==
    NotEqual = 61,      // !=
    Comma = 62,         // ,
    Dot = 63,           // .
    Colon = 64,         // :
    Semicolon = 65,     // ;
    Distrib = 66,       // resolved name: distribution
    Stat = 67,          // resolved name: statistic
    LineComment = 68,   // "//" and the rest of the line
    BlockCommentStart = 69,
    BlockCommentEnd = 70,
    EndOfLine = 71,
    Error = 72
};
} // namespace sc

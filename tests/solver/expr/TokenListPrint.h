#pragma once
// The token list of a parser as text, for the parser tests.

#include "solver/expr/RPNParser.h"

#include <complex>
#include <cstdio>
#include <string>

namespace exprtest
{
// Prints a token list as space-separated words: symbols by name (a parent-model symbol as
// "main:<index>", an unknown name of index -1 as "?"), constants by value (imaginary ones with
// "i", joined ones as "(re,im)"), functions and operators by their printing names, generators
// and statistics by index ("gen#<index>", "stat#<index>"), the Laplace operator as "s", a
// derivative mark as "'", and any other token as "?<type>".
template <typename T>
std::string print(const sl::RPNParser<T>& parser)
{
    using Tok = sl::Token<T>;
    std::string out;
    for (const Tok& t : parser.getTokenList())
    {
        if (!out.empty())
            out += ' ';
        if (t.isConstant())
        {
            const std::complex<double> v(t.value);
            char buf[64];
            if (t.type == Tok::CmplxConst)
                std::snprintf(buf, sizeof buf, "(%g,%g)", v.real(), v.imag());
            else if (t.type == Tok::ImagConst)
                std::snprintf(buf, sizeof buf, "%gi", v.imag());
            else
                std::snprintf(buf, sizeof buf, "%g", v.real());
            out += buf;
            continue;
        }
        switch (t.type)
        {
        case Tok::Symbol:
            if (t.symbolOrigin)
                out += "main:" + std::to_string(t.index);
            else if (t.index == 0xFFFFFFFFu)
                out += '?';
            else
                out += parser.getStringPool()->getString(int(t.index)).c_str();
            break;
        case Tok::Function: out += sl::g_cFuncNames<T>[t.functionID() - Tok::FirstFunction]; break;
        case Tok::OPEN_PARENTHESIS: out += '('; break;
        case Tok::CLOSE_PARENTHESIS: out += ')'; break;
        case Tok::Comma: out += ','; break;
        case Tok::FullStop: out += '.'; break;
        case Tok::Colon: out += ':'; break;
        case Tok::Laplace: out += 's'; break;
        case Tok::Derivative: out += '\''; break;
        case Tok::RndGen: out += "gen#" + std::to_string(t.index); break;
        case Tok::Stat: out += "stat#" + std::to_string(t.index); break;
        default:
            if (t.isOperator())
                out += sl::g_cOperNames[t.type - Tok::FirstOperator];
            else
            {
                out += '?';
                out += std::to_string(unsigned(t.type));
            }
        }
    }
    return out;
}
}  // namespace exprtest

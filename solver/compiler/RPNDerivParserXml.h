#pragma once
// What the readers of XML model documents share: the two node iterator types they are built
// for (the file reader's and the in-memory reader's), the attribute value rules and the
// explicit instantiation of their member templates.
//
// The readers never write into the document: where a text has to be cut, they cut a copy.

#include "solver/compiler/RPNDerivParser.h"

#include "foundation/DOMParser.h"

#include <complex>
#include <cstring>
#include <string>

namespace sl::xmldoc
{
using FileNode = xml::FileDOMParser::node_iterator;
using MemoryNode = xml::MemoryDOMParser::node_iterator;

inline bool isBlank(char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The value of an attribute as a text ("" for an empty value); null when it is absent.
template <typename NodeIt>
const char* attrib(const NodeIt& node, const char* name)
{
    const td::PooledString* value = node.getAttribValueStrPtr(name);
    return value ? value->c_str() : nullptr;
}

// The byte length of an attribute value (0 when absent or empty).
template <typename NodeIt>
std::size_t attribLength(const NodeIt& node, const char* name)
{
    const td::PooledString* value = node.getAttribValueStrPtr(name);
    return value ? value->length() : 0;
}

// A flag attribute: true only for exactly four characters, 't' or 'T' and then "rue".
inline bool isTrueText(const char* text) noexcept
{
    return text && (text[0] == 't' || text[0] == 'T') && std::strcmp(text + 1, "rue") == 0;
}

template <typename NodeIt>
bool flag(const NodeIt& node, const char* name)
{
    return isTrueText(attrib(node, name));
}

// Whether the element has any attribute.
template <typename NodeIt>
bool hasAttribs(const NodeIt& node)
{
    return !node.isEmpty() && node->nAttribs > 0;
}

// The text with the blanks, tabs, CRs and LFs at its start skipped.
inline const char* skipBlanks(const char* text) noexcept
{
    while (text && isBlank(*text))
        ++text;
    return text;
}
// The text between begin and end without blanks, tabs, CRs and LFs at either end.
inline std::string trimmed(const char* begin, const char* end)
{
    while (begin < end && isBlank(*begin))
        ++begin;
    while (end > begin && isBlank(end[-1]))
        --end;
    return std::string(begin, end);
}

// Optional blanks, an optional sign, digits with an optional "." and digits (at least one digit
// in all: "-.5" and "5." are numbers), an optional exponent with an optional sign and at least
// one digit, optional blanks, and nothing else.
inline bool isPlainNumber(const char* text) noexcept
{
    const char* p = skipBlanks(text);
    if (*p == '+' || *p == '-')
        ++p;
    unsigned digits = 0;
    while (*p >= '0' && *p <= '9')
        ++p, ++digits;
    if (*p == '.')
    {
        ++p;
        while (*p >= '0' && *p <= '9')
            ++p, ++digits;
    }
    if (digits == 0)
        return false;
    if (*p == 'e' || *p == 'E')
    {
        ++p;
        if (*p == '+' || *p == '-')
            ++p;
        if (!(*p >= '0' && *p <= '9'))
            return false;
        while (*p >= '0' && *p <= '9')
            ++p;
    }
    return *skipBlanks(p) == 0;
}

} // namespace sl::xmldoc

// Instantiates a member template of the compiler for both builds and both node iterator types:
// MEMBER(T, NodeIt) must expand to one explicit instantiation.
#define SL_XML_INSTANTIATE(MEMBER)                                                                                \
    MEMBER(double, sl::xmldoc::FileNode)                                                                         \
    MEMBER(double, sl::xmldoc::MemoryNode)                                                                       \
    MEMBER(std::complex<double>, sl::xmldoc::FileNode)                                                           \
    MEMBER(std::complex<double>, sl::xmldoc::MemoryNode)

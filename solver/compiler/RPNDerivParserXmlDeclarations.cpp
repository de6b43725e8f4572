// The declarations of an XML model document that expressions refer to by name: the statistics
// ("Stats", one attribute of names) and the random generators ("RndGens", one "RndGen" element
// each). Both live in the solver's managers, indexed in document order.

#include "solver/compiler/RPNDerivParserXml.h"

#include "foundation/NumberParser.h"
#include "solver/program/RndGen.h"
#include "solver/program/RndGenManager.h"
#include "solver/program/SolverData.h"
#include "solver/program/StatsManager.h"

#include <memory>
#include <string>
#include <vector>

namespace sl
{
namespace
{
// A parameter attribute: present and a number; anything else counts as missing.
template <typename NodeIt>
bool numberAttrib(const NodeIt& node, const char* name, double& value)
{
    // The blanks before the number are skipped before conversion. A missing attribute and a
    // non-numeric one both give false, and value is then left as it was.
    const char* text = xmldoc::attrib(node, name);
    if (!text || !xmldoc::isPlainNumber(text))
        return false;
    value = tq::toDouble(xmldoc::skipBlanks(text));
    return true;
}

// A bound of the integer uniform kind: a decimal integer (blanks around allowed).
template <typename NodeIt>
bool integerAttrib(const NodeIt& node, const char* name, double& value)
{
    // A sign is allowed before the digits, and the conversion starts at the sign. " -12 " gives
    // -12. "1.5" fails because '.' is not a blank, and "-" alone fails because no digit follows.
    const char* text = xmldoc::attrib(node, name);
    if (!text)
        return false;
    const char* p = xmldoc::skipBlanks(text);
    const char* digits = (*p == '-' || *p == '+') ? p + 1 : p;
    const char* q = digits;
    while (*q >= '0' && *q <= '9')
        ++q;
    if (q == digits || *xmldoc::skipBlanks(q) != 0)
        return false;
    value = tq::toDouble(std::string(p, q).c_str());
    return true;
}
} // namespace

template <typename T>
template <typename NodeIt>
bool RPNDerivParser<T>::parseStats(const NodeIt& root)
{
    SolverData<T>* data = this->_pSolverData;
    // A document without Stats is accepted unchanged.
    const NodeIt node = root.getChildNode("Stats");
    if (node.isEmpty())
        return true;
    data->location = SolutionLocation::Stats;
    auto fail = [data]() {
        data->location = SolutionLocation::Other;
        return false;
    };
    // "name" is tried first, and "names" only when it is absent.
    const char* names = xmldoc::attrib(node, "name");
    if (!names)
        names = xmldoc::attrib(node, "names");
    if (!names)
    {
        data->appendError("Stats needs attribute name or names!");
        return fail();
    }
    StatsManager<T>* stats = data->pStatsManager;
    TQ_ASSERT(stats);

    std::vector<std::string> pieces;
    const char* start = names;
    // The names are split at each comma and trimmed. "a, b,c" gives "a", "b" and "c". A trailing
    // comma gives an empty last piece, and an empty attribute gives one empty piece.
    for (const char* p = names;; ++p)
    {
        if (*p == ',' || *p == 0)
        {
            pieces.push_back(xmldoc::trimmed(start, p));
            if (*p == 0)
                break;
            start = p + 1;
        }
    }
    // The manager is reserved to zero and then to the piece count, along with the same number of
    // sample lists.
    stats->reserve(0);
    stats->reserve(pieces.size());
    stats->reserveSampleLists(pieces.size());
    for (std::size_t i = 0; i < pieces.size(); ++i)
    {
        // A refused name is reported as a second entry of that name, with its zero-based position,
        // unless it is the only name.
        if (stats->setName(i, pieces[i].c_str(), pieces[i].size()))
            continue;
        if (pieces.size() == 1)
            data->appendError("Stats unexpected error!");
        else
            data->appendError("Stats name @ entered two times! Second time on pos @!", pieces[i].c_str(), unsigned(i));
        return fail();
    }
    data->location = SolutionLocation::Other;
    return true;
}

template <typename T>
template <typename NodeIt>
bool RPNDerivParser<T>::parseRndGenerators(const NodeIt& root)
{
    SolverData<T>* data = this->_pSolverData;
    const NodeIt node = root.getChildNode("RndGens");
    if (node.isEmpty())
        return true;
    RndGenManager<T>* manager = data->pRndGenManager;
    TQ_ASSERT(manager);
    data->location = SolutionLocation::RndGens;
    NodeIt gen = node.getChildNode("RndGen");
    // Capacity is reserved from the counter of the first RndGen child, or zero when there is none.
    manager->reserve(gen.isEmpty() ? 0 : std::size_t(gen.getCounter()));

    unsigned position = 0;
    auto fail = [&]() {
        data->appendError("@#: @", SolverData<T>::getItemKindWord(data->location), position);
        data->location = SolutionLocation::Other;
        return false;
    };
    for (; !gen.isEmpty(); ++gen, ++position)
    {
        const td::PooledString* nameText = gen.getAttribValueStrPtr("name");
        if (!nameText)
        {
            data->appendError("Missing name in RndGen entry!");
            return fail();
        }
        const char* name = nameText->c_str();
        // A repeated name is refused before its generator is built, and the message gives the
        // index of the first entry.
        if (const int first = manager->find(name, nameText->length()); first >= 0)
        {
            data->appendError("RndGen entry with name=@ defined twice. First position=@!", name, first);
            return fail();
        }
        const char* type = xmldoc::attrib(gen, "type");
        if (!type)
        {
            data->appendError("Missing type in RndGen entry!");
            return fail();
        }
        const std::string kind(type);
        double a = 0;
        double b = 0;
        // The kind's message for a missing parameter.
        auto missing = [&](const char* message) {
            data->appendError(message, name);
            return fail();
        };
        std::unique_ptr<rnd::Gen> made;
        if (kind == "Uniform")
        {
            // Only an explicitly true "real" attribute gives a real-valued uniform generator.
            // Otherwise both bounds must be decimal integers.
            if (xmldoc::isTrueText(xmldoc::attrib(gen, "real")))
            {
                if (!numberAttrib(gen, "min", a))
                    return missing("Missing min value in Uniform real RndGen entry with name=@!");
                if (!numberAttrib(gen, "max", b))
                    return missing("Missing max value in Uniform real RndGen entry with name=@!");
                made = rnd::Uniform::create(a, b);
            }
            else
            {
                if (!integerAttrib(gen, "min", a))
                    return missing("Missing min value in Uniform int RndGen entry with name=@!");
                if (!integerAttrib(gen, "max", b))
                    return missing("Missing max value in Uniform int RndGen entry with name=@!");
                made = rnd::UniformInt::create(a, b);
            }
        }
        else if (kind == "Bernoulli")
        {
            if (!numberAttrib(gen, "probTrue", a))
                return missing("Missing probTrue value in Bernoulli RndGen entry with name=@!");
            made = rnd::Bernoulli::create(a);
        }
        else if (kind == "Poisson")
        {
            if (!numberAttrib(gen, "lambda", a))
                return missing("Missing lambda value in Poisson RndGen entry with name=@!");
            made = rnd::Poisson::create(a);
        }
        else if (kind == "Expo")
        {
            if (!numberAttrib(gen, "lambda", a))
                return missing("Missing lambda value in Exponential RndGen entry with name=@!");
            made = rnd::PoissonExponential::create(a);
        }
        else if (kind == "Gamma")
        {
            if (!numberAttrib(gen, "alpha", a))
                return missing("Missing alpha value in Gamma RndGen entry with name=@!");
            if (!numberAttrib(gen, "beta", b))
                return missing("Missing beta value in Gamma RndGen entry with name=@!");
            made = rnd::PoissonGamma::create(a, b);
        }
        else if (kind == "Gauss" || kind == "LogGauss")
        {
            const bool gauss = kind == "Gauss";
            if (!numberAttrib(gen, "mean", a))
                return missing(gauss ? "Missing mean value in Gauss RndGen entry with name=@!"
                                     : "Missing mean value in LogGauss RndGen entry with name=@!");
            if (!numberAttrib(gen, "dev", b))
                return missing(gauss ? "Missing dev value in Gauss RndGen entry with name=@!"
                                     : "Missing dev value in Gauss LogGauss entry with name=@!");
            // width is optional. When it is missing or not a number, it stays 0.
            double width = 0;
            numberAttrib(gen, "width", width);
            if (gauss)
                made = rnd::Gauss::create(a, b, width);
            else
                made = rnd::LogGauss::create(a, b, width);
        }
        else if (kind == "ChiSqr")
        {
            if (!numberAttrib(gen, "k", a))
                return missing("Missing k value in ChiSquared RndGen entry with name=@!");
            made = rnd::ChiSquared::create(a);
        }
        else if (kind == "Student")
        {
            if (!numberAttrib(gen, "n", a))
                return missing("Missing n value in ChiSquared RndGen entry with name=@!");
            made = rnd::Student::create(a);
        }
        else
        {
            data->appendError("Unnown type=@ in RndGen with name=@!", type, name);
            return fail();
        }
        // A null result from create means the kind refused the parameter values.
        if (!made)
        {
            data->appendError("Wrong parameter value in RndGen entry with name=@!", name);
            return fail();
        }
        // The manager receives the raw pointer. The unique_ptr gives it up only after addGen
        // succeeds, and on any earlier return it deletes the generator.
        if (manager->addGen(name, nameText->length(), made.get()) < 0)
        {
            data->appendError("RndGen entry with name=@ defined twice. First position=@!", name,
                              manager->find(name, nameText->length()));
            return fail();
        }
        made.release();
    }
    data->location = SolutionLocation::Other;
    return true;
}

// The statistics and generator parsers are instantiated for each pair that SL_XML_INSTANTIATE
// supplies.
#define SL_DECLARATIONS(T, NodeIt)                                                                               \
    template bool RPNDerivParser<T>::parseStats<NodeIt>(const NodeIt&);                                          \
    template bool RPNDerivParser<T>::parseRndGenerators<NodeIt>(const NodeIt&);
SL_XML_INSTANTIATE(SL_DECLARATIONS)
#undef SL_DECLARATIONS
} // namespace sl

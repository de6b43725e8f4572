// The conversion of a DAE model document into the Newton-Raphson document of one implicit-Euler
// step: every differential equation x' = f becomes (x-_x)/dT = f, where the parameter "_x"
// holds the value of x at the start of the step (the variable's initial value, and "iVar" its
// index); the algebraic equations, the statement groups and the limits are copied.

#include "solver/solvers/DAESolver.h"

#include "solver/compiler/RPNDerivParserXml.h"

#include "foundation/DOMParser.h"
#include "foundation/Writer.h"

#include <cstring>
#include <string>
#include <vector>

namespace sl
{
namespace
{
using Node = xml::FileDOMParser::node_iterator;

// Returns the attribute's text, or null when the node has no such attribute, so callers can tell
// an absent attribute from a present one.
const char* attribOf(const Node& node, const char* name)
{
    const td::PooledString* value = node.getAttribValueStrPtr(name);
    return value ? value->c_str() : nullptr;
}

// Copies an element of the root with everything in it (nothing when absent).
void copyElement(const Node& root, const char* name, xml::Writer& writer)
{
    const Node node = root.getChildNode(name);
    if (!node.isEmpty())
        node->toWriter(writer);
}
} // namespace

template <typename T>
td::String DAESolver<T>::convertDAEToNL(const td::String& fileName)
{
    // Every failure writes an intro for this model at location Other, then the message (with the
    // argument put into the format when there is one), and returns an empty text; the callers
    // return that text at once, so whatever the writer holds is dropped.
    auto error = [this](const char* format, const char* argument) {
        this->_errorStr.writeIntro(this->_modelNo, SolutionLocation::Other);
        if (argument)
            this->_errorStr.appendFormat(format, argument);
        else
            this->_errorStr.put(format);
        return td::String();
    };
    xml::FileDOMParser dom;
    if (!dom.parseFile(fileName, nullptr))
        return error("Cannot parse the file:@", fileName.c_str());
    const Node root = dom.getRootNode();
    const char* type = attribOf(root, "type");
    if (!type || std::strcmp(type, "DAE") != 0)
        return error("Model is not DAE", nullptr);

    // The state of each differential equation: its left side up to the prime.
    struct Derivative
    {
        std::string state;
        std::string right; // from the "=" on
    };
    std::vector<Derivative> derivatives;
    const Node odeqs = root.getChildNode("ODEqs");
    // With no ODEqs element the loop starts from an empty node and runs no iteration.
    for (Node eq = odeqs.isEmpty() ? Node() : odeqs.getChildNode("Eq"); !eq.isEmpty(); ++eq)
    {
        const char* fx = attribOf(eq, "fx");
        const char* equals = fx ? std::strchr(fx, '=') : nullptr;
        // An equation without "=" yields neither a state nor a residual.
        if (!equals)
            continue;
        // The prime is only searched for before the "=", so a prime on the right side cannot cut
        // the state name; without a prime the whole left side names the state. Example: "x' =
        // -a*x" gives state "x" (the trimmed left text) and right "= -a*x".
        const char* prime = static_cast<const char*>(std::memchr(fx, '\'', std::size_t(equals - fx)));
        derivatives.push_back(Derivative{xmldoc::trimmed(fx, prime ? prime : equals), std::string(equals)});
    }

    xml::Writer writer(true, 1);
    writer.startDocument();
    writer.startElement("Model");
    writer.attribute("type", "NR");
    for (const char* name : {"domain", "name"})
        if (const char* value = attribOf(root, name))
            writer.attributeString(name, value, true);

    // Variables, and which of them are states.
    const Node vars = root.getChildNode("Vars");
    std::vector<std::string> varNames;
    struct State
    {
        std::string name;
        std::string value;
        int index;
    };
    std::vector<State> states;
    writer.startElement("Vars");
    if (const char* conj = vars.isEmpty() ? nullptr : attribOf(vars, "conj"))
        writer.attributeString("conj", conj, true);
    int index = 0;
    // index counts every Var element, named or not, so a state's iVar is its position among the
    // Vars.
    for (Node v = vars.isEmpty() ? Node() : vars.getChildNode("Var"); !v.isEmpty(); ++v, ++index)
    {
        const char* name = attribOf(v, "name");
        const char* val = attribOf(v, "val");
        writer.startElement("Var");
        writer.attributeString("name", name ? name : "", true);
        if (val)
            writer.attributeString("val", val, true);
        writer.endElement();
        varNames.emplace_back(name ? name : "");
        // A variable is a state when some equation's state text equals its name; the break keeps a
        // state that has two equations from being added twice. A state without a val starts from
        // "0".
        for (const Derivative& d : derivatives)
            if (name && d.state == name)
            {
                states.push_back(State{name, val ? val : "0", index});
                break;
            }
    }
    writer.endElement();

    // Parameters: the declared ones, the step and the time when not declared, and the previous
    // value of every state.
    writer.startElement("Params");
    bool dTDeclared = false;
    bool tDeclared = false;
    const Node params = root.getChildNode("Params");
    for (Node p = params.isEmpty() ? Node() : params.getChildNode("Param"); !p.isEmpty(); ++p)
    {
        const char* name = attribOf(p, "name");
        if (!name || !*name)
            return error("Empty parameter name!", nullptr);
        // A parameter that has a variable's name is refused, and the partial output is discarded.
        for (const std::string& var : varNames)
            if (var == name)
                return error("Identifier '@' is reserved and cannot be used as variable. It is parameter!", name);
        dTDeclared = dTDeclared || std::strcmp(name, "dT") == 0;
        tDeclared = tDeclared || std::strcmp(name, "t") == 0;
        writer.startElement("Param");
        for (const char* attrib : {"name", "val", "out"})
            if (const char* value = attribOf(p, attrib))
                writer.attributeString(attrib, value, true);
        writer.endElement();
    }
    // dT (1e-4) and t (0) are only added when the document does not declare them, so a declared
    // value is never duplicated.
    if (!dTDeclared)
    {
        writer.startElement("Param");
        writer.attribute("name", "dT");
        writer.attribute("val", "1e-4");
        writer.endElement();
    }
    if (!tDeclared)
    {
        writer.startElement("Param");
        writer.attribute("name", "t");
        writer.attribute("val", "0");
        writer.endElement();
    }
    // Each state gets a parameter named "_" plus the state's name, holding the variable's initial
    // value and its index.
    for (const State& state : states)
    {
        writer.startElement("Param");
        writer.attributeString("name", ("_" + state.name).c_str(), true);
        writer.attributeString("val", state.value.c_str(), true);
        writer.attribute("iVar", state.index);
        writer.endElement();
    }
    writer.endElement();

    copyElement(root, "PreProc", writer);
    writer.startElement("NLEqs");
    for (const Derivative& d : derivatives)
    {
        // Example: state "x" with right "= -a*x" gives the residual "(x-_x)/dT= -a*x".
        const std::string fx = "(" + d.state + "-_" + d.state + ")/dT" + d.right;
        writer.startElement("Eq");
        writer.attributeString("fx", fx.c_str(), true);
        writer.endElement();
    }
    const Node nlEqs = root.getChildNode("NLEqs");
    // The algebraic equations are copied after the residuals of the differential equations, so the
    // differential equations come first among the NLEqs.
    for (Node eq = nlEqs.isEmpty() ? Node() : nlEqs.getChildNode("Eq"); !eq.isEmpty(); ++eq)
        eq->toWriter(writer);
    writer.endElement();
    copyElement(root, "PostProc", writer);
    copyElement(root, "Limits", writer);
    writer.endElement();
    return writer.toString();
}

template td::String DAESolver<double>::convertDAEToNL(const td::String&);
template td::String DAESolver<std::complex<double>>::convertDAEToNL(const td::String&);
} // namespace sl

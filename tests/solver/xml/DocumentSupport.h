#pragma once
// What the model-document tests of the time-domain and least-squares solvers share: solvers
// made through the factories, documents given as text and as files (both loads must agree),
// and symbol values by name.

#include "sc/IModel.h"
#include "sc/ISolver.h"
#include "sc/ITime.h"
#include "solver/program/Scalar.h"
#include "support/TempFile.h"

#include <gtest/gtest.h>

#include <complex>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace doctest
{
enum class Kind
{
    ODE,
    DAE,
    WLS
};

struct Release
{
    template <typename S>
    void operator()(S* s) const
    {
        s->release();
    }
};
template <typename T>
using SolverPtr = std::unique_ptr<sc::ISolver<T>, Release>;

template <typename T>
SolverPtr<T> make(Kind kind, sc::ILog* log = nullptr, int maxIter = 50)
{
    if constexpr (sl::isComplex<T>)
    {
        switch (kind)
        {
            case Kind::ODE:
                return SolverPtr<T>(sc::createCmplxODESolver(log));
            case Kind::DAE:
                return SolverPtr<T>(sc::createCmplxDAESolver(log, maxIter));
            case Kind::WLS:
                break;
        }
        return SolverPtr<T>(sc::createCmplxWLSSolver(log, maxIter));
    }
    else
    {
        switch (kind)
        {
            case Kind::ODE:
                return SolverPtr<T>(sc::createDblODESolver(log));
            case Kind::DAE:
                return SolverPtr<T>(sc::createDblDAESolver(log, maxIter));
            case Kind::WLS:
                break;
        }
        return SolverPtr<T>(sc::createDblWLSSolver(log, maxIter));
    }
}

// A file in the temporary folder, removed at the end of its scope.
struct TempFile : testsupport::TempFile
{
    explicit TempFile(const std::string& bytes)
        : testsupport::TempFile("tddoc", bytes)
    {
    }
};

template <typename T>
struct Load
{
    SolverPtr<T> solver;
    bool ok = false;
    std::string error;
};

template <typename T>
Load<T> loadText(Kind kind, const std::string& doc, sc::ILog* log = nullptr)
{
    Load<T> l;
    l.solver = make<T>(kind, log);
    l.ok = l.solver->init(td::String(doc.c_str()), sc::SourceType::Text);
    l.error = l.solver->getLastErrorStr().c_str();
    return l;
}

// Loads the document as text and from a file; both must agree. The text load is returned.
template <typename T>
Load<T> load(Kind kind, const std::string& doc)
{
    Load<T> text = loadText<T>(kind, doc);
    TempFile file(doc);
    SolverPtr<T> s = make<T>(kind);
    const bool ok = s->init(file.path(), sc::SourceType::File);
    EXPECT_EQ(ok, text.ok) << doc;
    EXPECT_EQ(std::string(s->getLastErrorStr().c_str()), text.error) << doc;
    return text;
}

template <typename T>
const char* domain()
{
    return sl::isComplex<T> ? "cmplx" : "real";
}

// A document of the build: root type and attributes, then the body.
template <typename T>
std::string document(const char* type, const std::string& body, const std::string& attrs = "")
{
    return std::string("<?xml version=\"1.0\"?>\n<Model type=\"") + type + "\" domain=\"" + domain<T>() + "\"" +
           (attrs.empty() ? "" : " " + attrs) + ">" + body + "</Model>";
}

template <typename T>
T value(const sc::ISolver<T>& s, const char* name)
{
    T v{};
    EXPECT_TRUE(s.getVariableValue(name, v) || s.getParamValue(name, v)) << name;
    return v;
}

template <typename T>
double re(const T& v)
{
    return std::real(v);
}

template <typename T>
std::vector<T> variablesOf(const sc::ISolver<T>& s)
{
    std::vector<T> v(s.getNumberVariables());
    s.getResults(v.data());
    return v;
}

template <typename T>
std::vector<T> parametersOf(const sc::ISolver<T>& s)
{
    std::vector<T> v(s.getNumberParameters());
    s.getParams(v.data());
    return v;
}

template <typename T>
std::vector<std::string> namesOf(const sc::ISolver<T>& s)
{
    std::vector<std::string> names;
    for (unsigned i = 0; i < s.getNumberVariables() + s.getNumberParameters(); ++i)
    {
        const char* name = s.getSymbolName(int(i));
        names.emplace_back(name ? name : "");
    }
    return names;
}

// Output symbols by name with their values.
template <typename T>
using OutSymbols = std::vector<std::pair<std::string, T>>;

// The output symbols in index order, each by name with its value; the count query must agree.
template <typename T>
OutSymbols<T> outSymbolsOf(const sc::ISolver<T>& s)
{
    cnt::SafeFullVector<unsigned> out;
    s.getOutSymbols(out);
    EXPECT_EQ(out.size(), std::size_t(s.getNoOfOutSymbols()));
    OutSymbols<T> symbols;
    for (std::size_t k = 0; k < out.size(); ++k)
    {
        const char* name = s.getSymbolName(int(out[k]));
        T v{};
        EXPECT_TRUE(s.getSymbolValue(int(out[k]), v)) << out[k];
        symbols.emplace_back(name ? name : "", v);
    }
    return symbols;
}

// The model language's tables are filled once per process: the model API does it (and
// remembers it), so a rig that loads model text without the API must come after it. Base class
// of such rigs, ahead of the loaded text.
struct VocabularyThroughTheApi
{
    VocabularyThroughTheApi()
    {
        static const bool ready = [] {
            sc::createRealStaticModel(sc::IStatic::Problem::NLE, nullptr, 10)->release();
            return true;
        }();
        (void)ready;
    }
};

// "(0,<place>):" and the message, one line each.
inline std::string entries(std::initializer_list<std::pair<const char*, std::string>> lines)
{
    std::string out;
    for (const auto& [place, text] : lines)
        out += std::string("(0,") + place + "):" + text + "\n";
    return out;
}
} // namespace doctest

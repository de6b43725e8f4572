// Loading a large Newton-Raphson model written as an XML model document, against the same model
// written as model text.
//
// The model: a chain of n unknowns x0 .. x(n-1) with
//     x(i)^3 + k*x(i) - x(i-1) - x(i+1) = c      (the missing neighbours of the ends left out)
// and two parameters k and c; every fourth variable starts from an expression of k (a dependent
// initial value), the others from a number.
//
// One run reports, per size, the best of several loads (each into a fresh solver, released
// after the measurement):
//   doc text    the real NR solver's init with the document as text (read into a tree, checked,
//               compiled: symbols, residuals, symbolic Jacobian, working arrays)
//   doc file    the same document read from a file
//   model text  the real static model's initFromString with the model text (front-end load,
//               then the same compile)
// and the time per equation, so that a load that grows faster than linearly shows as a rising
// column. The first size is solved once on both roads as a check that they load the same model.
//
// Usage: ModelDocumentLoadBench [n ...] [--reps N]   default n = 12500 25000 50000 100000, 3 loads.
// Build it in Release: the numbers of a debug or sanitizer build say nothing.

#include "BenchSupport.h"
#include "Usage.h"

#include "sc/IModel.h"
#include "sc/ISolver.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
using bench::bestOf;

constexpr double k = 3.0;
constexpr double c = 1.0;

// The residual of equation i as text (without "= c").
std::string residual(unsigned i, unsigned n)
{
    // Appended piece by piece: a literal + a temporary string draws a false overlap warning from
    // the optimised build.
    const std::string x = std::to_string(i);
    std::string eq = "x";
    eq += x;
    eq += "^3 + k*x";
    eq += x;
    if (i > 0)
    {
        eq += " - x";
        eq += std::to_string(i - 1);
    }
    if (i + 1 < n)
    {
        eq += " - x";
        eq += std::to_string(i + 1);
    }
    return eq;
}

std::string startValue(unsigned i)
{
    return i % 4 == 0 ? "k/10" : "0.25";
}

std::string makeDocument(unsigned n)
{
    std::string doc = "<?xml version=\"1.0\"?>\n<Model type=\"NR\" domain=\"real\" eps=\"1e-8\">\n<Vars>\n";
    doc.reserve(std::size_t(n) * 90 + 256);
    for (unsigned i = 0; i < n; ++i)
    {
        doc += "  <Var name=\"x";
        doc += std::to_string(i);
        doc += "\" val=\"";
        doc += startValue(i);
        doc += "\"/>\n";
    }
    doc += "</Vars>\n<Params>\n  <Param name=\"k\" val=\"3\"/>\n  <Param name=\"c\" val=\"1\"/>\n</Params>\n<NLEqs>\n";
    for (unsigned i = 0; i < n; ++i)
    {
        doc += "  <Eq fx=\"";
        doc += residual(i, n);
        doc += " = c\"/>\n";
    }
    doc += "</NLEqs>\n</Model>\n";
    return doc;
}

std::string makeModelText(unsigned n)
{
    std::string text = "Header:\n\tmaxIter = 100\nend\nModel [type=NL, domain=real, eps=1e-8]:\nVars:\n";
    text.reserve(std::size_t(n) * 70 + 256);
    for (unsigned i = 0; i < n; ++i)
    {
        text += "\tx";
        text += std::to_string(i);
        text += " = ";
        text += startValue(i);
        text += "\n";
    }
    text += "Params:\n\tk = 3\n\tc = 1\nNLEs:\n";
    for (unsigned i = 0; i < n; ++i)
    {
        text += "\t";
        text += residual(i, n);
        text += " = c\n";
    }
    text += "end\n";
    return text;
}

// Loads the document into a fresh solver; solves it once when asked. The variables after the
// solve (empty when not solved).
bool loadDocument(const td::String& source, sc::SourceType type, bool solve, std::vector<double>* values)
{
    sc::ISolver<double>* s = sc::createDblNRSolver(nullptr, 100);
    bool ok = s->init(source, type);
    if (!ok)
        std::fprintf(stderr, "document load failed:\n%s\n", s->getLastErrorStr().c_str());
    if (ok && solve)
    {
        ok = s->solve() == sc::Solution::OK;
        values->resize(s->getNumberVariables());
        s->getResults(values->data());
    }
    s->release();
    return ok;
}

bool loadText(const td::String& text, bool solve, std::vector<double>* values)
{
    sc::IModel<double, sc::IStatic>* m = sc::createRealStaticModel(sc::IStatic::Problem::NLE, nullptr, 100);
    bool ok = m->initFromString(text);
    if (!ok)
        std::fprintf(stderr, "model text load failed\n");
    if (ok && solve)
    {
        ok = m->getSolverInterface()->solve() == sc::Solution::OK;
        cnt::SafeFullVector<double> v;
        m->getVariableValues(v);
        values->assign(v.begin(), v.end());
    }
    m->release();
    return ok;
}
} // namespace

int main(int argc, char** argv)
{
    const char* const usage = "usage: ModelDocumentLoadBench [n ...] [--reps N]\n"
                              "  loads models of n equations (from 3; default 12500 25000 50000 100000) as a model\n"
                              "  document and as a model text, best of N loads (default 3)\n";
    int reps = 3;
    if (bench::askedForHelp(argc, argv))
        return bench::showUsage(usage);
    std::vector<unsigned> sizes = bench::sizesAndCount<unsigned>(argc, argv, "--reps", reps, 3, 100000000, usage);
    if (sizes.empty())
        sizes = {12500, 25000, 50000, 100000};

    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("model_document_" + std::to_string(::getpid()) + ".xml");
    std::printf("%10s %10s | %12s %12s %12s | %10s %10s %10s | %8s %8s\n", "equations", "doc MB", "doc text s",
                "doc file s", "model text s", "us/eq", "us/eq", "us/eq", "file/txt", "doc/model");
    int status = 0;
    for (std::size_t s = 0; s < sizes.size(); ++s)
    {
        const unsigned n = sizes[s];
        const std::string doc = makeDocument(n);
        const std::string text = makeModelText(n);
        std::ofstream(path, std::ios::binary) << doc;
        const td::String docText(doc.c_str());
        const td::String modelText(text.c_str());
        const td::String file(path.c_str());

        if (s == 0)
        {
            std::vector<double> a, b;
            if (!loadDocument(docText, sc::SourceType::Text, true, &a) || !loadText(modelText, true, &b) ||
                a.size() != b.size())
            {
                std::fprintf(stderr, "the two roads do not solve the same model\n");
                status = 1;
                break;
            }
            double diff = 0;
            for (std::size_t i = 0; i < a.size(); ++i)
                diff = std::max(diff, std::fabs(a[i] - b[i]));
            std::printf("check: %zu unknowns solved on both roads, largest difference %.3g\n", a.size(), diff);
        }

        bool ok = true;
        const double tDoc = bestOf(reps, [&] { ok = loadDocument(docText, sc::SourceType::Text, false, nullptr) && ok; });
        const double tFile = bestOf(reps, [&] { ok = loadDocument(file, sc::SourceType::File, false, nullptr) && ok; });
        const double tText = bestOf(reps, [&] { ok = loadText(modelText, false, nullptr) && ok; });
        if (!ok)
        {
            status = 1;
            break;
        }
        const double us = 1e6 / n;
        std::printf("%10u %10.2f | %12.4f %12.4f %12.4f | %10.2f %10.2f %10.2f | %8.2f %8.2f\n", n,
                    double(doc.size()) / (1024.0 * 1024.0), tDoc, tFile, tText, tDoc * us, tFile * us, tText * us,
                    tFile / tDoc, tDoc / tText);
        std::fflush(stdout);
    }
    std::filesystem::remove(path);
    return status;
}

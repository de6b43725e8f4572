// Robustness of the whole model pipeline against hostile model text: tokenizer, loader, expression
// engine, compiler, Newton-Raphson and least-squares solvers and the model API. Every text must either load (and then
// solve, well or badly) or be refused with a load error; nothing may crash, assert, trip a sanitizer
// or hang.
//
// The mutation driver is deterministic: a fixed seed, a fixed list of seed texts and a fixed case
// count. ENGINE_ROBUSTNESS_CASES raises the count for local campaigns, ENGINE_ROBUSTNESS_SEED picks
// another sequence, ENGINE_ROBUSTNESS_FIRST starts later in it (to replay one case), and
// ENGINE_ROBUSTNESS_DUMP names a file that receives each text before it is tried (so that a crash
// leaves its input behind).

#include "modelapi/ModelFactories.h"
#include "sc/IModel.h"
#include "support/RecordingLog.h"
#include "support/NumberedName.h"

#include <gtest/gtest.h>

#include <chrono>
#include <complex>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using Cmplx = std::complex<double>;
using testsupport::RecordingLog;

// ---- seeds ----------------------------------------------------------------------------------------

const char* const HandwrittenSeeds[] = {
    // Header values, model line attributes, declarations with attributes.
    "Header:\n\tmaxIter = 20\nend\n"
    "Model [type=NL, domain=real, eps=1e-8, name=\"first\"]:\n"
    "Vars [out=true]:\n\tx = 1 [out=true]\n\ty = 0.5; z = x + y\n"
    "Params [out=false]:\n\ta = 2\n\tb = sqrt(a) * 3; c = -1e-3\n"
    "NLEs:\n\tx^2 + y^2 = a^2\n\t(x - 1)^2 + y^2 = b\n\tz = x*y + c\nend\n",

    // Conditional and switch equations.
    "Header:\nend\nModel [type=NL, domain=real]:\nVars [conj=false]:\nx = 5\ny = 0\n"
    "NLEs:\nif x > 2\nx = 2 - 0.5*(x - 2)\nelse\nx^2 = 2\nend\n"
    "switch\ncase x > 1.5\ny = 10\ncase x < -1 and not (x > 0)\ny = -x\ndefault\ny = x\nend\nend\n",

    // Statement groups around the solve, statistics and repetitions.
    "Header:\nend\nModel [type=NL, domain=real, reInit=true]:\nVars [conj=false]:\nx = 1\nParams:\np = 1\nk = 1\n"
    "a\nv\nd\nlo\nhi\nn = 0\nStats:\nst\n"
    "NLEs:\nx^2 = p\n"
    "PreProc:\np = 2\np += 2\np *= 4\np -= 7\np /= 3\np ^= 2\n"
    "ReInit:\nn += 1\n"
    "IterPostP [alwaysOn=true]:\nk = k\n"
    "BasePostP:\nk += 0\n"
    "PostProc:\nst << x\na = avg(st)\nv = var(st)\nd = dev(st)\nlo = smin(st)\nhi = smax(st)\n"
    "k += 1\np = k^2\nif k > 3\nn = 1\nelse\nn = 2\nend\n"
    "Repeats:\nif k < 5\nrepeat\nend\nend\n",

    // Distributions and random draws.
    "Header:\nend\nModel [type=NL, domain=real]:\nVars:\na\nb\nc\nd\nDistribs:\n"
    "u [type=Uniform, integer=true, min=1.9, max=5.7]\n"
    "w [type=Uniform, min=1.9, max=5.7]\n"
    "g [type=Gauss, mean=5, dev=1, width=2]\n"
    "k [type=Bernoulli, p=true]\n"
    "NLEs:\na = 1\nb = 2\nc = 3\nd = 4\n"
    "PreProc:\na = rnd(u)\nb = rnd(w)\nc = rnd(g)\nd = rnd(k)\nend\n",

    // Limit groups with signals.
    "Header:\nend\nModel [type=NL, domain=real]:\nVars [conj=false]:\nx = 0\nParams:\nc = 5\nn = 0\n"
    "NLEs:\nx = c\n"
    "Limits:\ngroup [name=Cap]\nif x > 1 [signal=TooHigh]\nc = 1\nn += 1\nend\nend\n"
    "group [name=Once]\nif x > 0.5 and n < 100 [signal=TooLow]\nn += 100\nend\nend\nend\n",

    // A sub-model that reads and writes the main model.
    "Header:\nend\nModel [type=NL, domain=real]:\nVars [conj=false]:\nx = 1\nParams:\np = 3\nr = 0\n"
    "SubModel [type=NL, eps=1e-10, copyPars=1]:\nVars [conj=false]:\nv = 1\nParams:\nk = 2\n"
    "NLEs:\nv = k * @main.p\nPostProc:\n@main.r = v + 1\nend\n"
    "NLEs:\nx = p\nend\n",

    // Complex literals, conjugates on and off, complex parts.
    "Header:\nend\nModel [type=NL, domain=cmplx]:\nVars [conj=false]:\nz = 0.5 + 0.5i\nw = 1 - 2i\n"
    "Params:\nc = 1\nr = 0\n"
    "NLEs:\nz^2 + c = 0\nw = z*1i + 1e-3i - 2\n"
    "PostProc:\nr = abs(z)\nend\n",
    "Header:\nend\nModel [type=NL, domain=cmplx]:\nVars [conj=true]:\nz = 1 + 1i\n"
    "NLEs:\nz*conj(z) = 2\nz + conj(z) = 2\nend\n",

    // Limited expressions and the functions of several arguments.
    "Header:\nend\nModel [type=NL, domain=real]:\nVars:\nx = 0.5\ny = 1\nParams:\np = 0\nq = 2\n"
    "NLEs:\nx = lim(y * 0.3, p, 1) + 0.1\ny = 2 - x\nend\n",
    "Header:\nend\nModel [type=NL, domain=real]:\nVars:\nx = 0.5\nParams:\nq = max(2, 1) + atg2(1, 2)*min(3, 4)\nNLEs:\nx = q*sin(x) + 1\nend\n",

    // Least squares: weights (literal, named, truth values), constraints, lim(), a limit group.
    "Header:\n\tmaxIter = 20\nend\nModel [type=WLS, domain=real, eps=1e-8]:\nVars:\na = 0.1\nb = 0\nc\n"
    "Params:\nsd = -2\nn = 0\n"
    "WLSEs:\na = 1.1 [w=sd]\nb*b = 4 [w=\"a\"]\nc = 2.9 [w=true]\nlim(a + b + c, 0, 5) = 6.3 [w=0.5]\n"
    "if a > 1\nb = 2\nelse\nb = a\nend\n"
    "ECs:\nc - a - b = 0\n"
    "IterPostP:\nn += 1\n"
    "Limits:\ngroup [name=Cap]\nif a > 1.05 [signal=TooHigh]\nsd = 1\nend\nend\nend\n",
    "Header:\nend\nModel [type=WLS, domain=cmplx]:\nVars:\nz = 0\nw = 1i\n"
    "WLSEs:\nz = 1+1i\nconj(z) = 1-1i\nz + conj(z) = 3 [w=2]\nw*conj(w) = 1\nw = 1i\nconj(w) = -1i\nend\n",
    // A least-squares sub-model of a nonlinear model.
    "Header:\nend\nModel [type=NL, domain=real]:\nVars:\nx = 0\nParams:\np = 3\nfit = 0\n"
    "SubModel [type=WLS, eps=1e-10]:\nVars:\nv = 0\nWLSEs:\nv = @main.p - 1\nv = @main.p [w=2]\n"
    "PostProc:\n@main.fit = v\nend\nNLEs:\n2*x = fit\nend\n",
};

// The problem kind a text asks for on its model line: least squares or nonlinear equations.
sc::IStatic::Problem problemOf(const std::string& text)
{
    return text.find("\nModel [type=WLS") != std::string::npos ? sc::IStatic::Problem::WLS : sc::IStatic::Problem::NLE;
}

std::vector<std::string> loadSeeds()
{
    std::vector<std::string> seeds(std::begin(HandwrittenSeeds), std::end(HandwrittenSeeds));
    if (const char* root = std::getenv("ENGINE_SOURCE_DIR"))
    {
        for (const char* name : {"/examples/nonlinear.model", "/examples/complex.model", "/examples/divider.model"})
        {
            std::ifstream in(std::string(root) + name, std::ios::binary);
            std::stringstream text;
            text << in.rdbuf();
            if (!text.str().empty())
                seeds.push_back(text.str());
        }
    }
    return seeds;
}

// ---- mutations ------------------------------------------------------------------------------------

// A small deterministic generator (the same sequence on every platform and library).
class Rng
{
public:
    explicit Rng(std::uint64_t seed) : _state(seed) {}
    std::uint64_t next()
    {
        std::uint64_t z = (_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    size_t below(size_t n) { return n == 0 ? 0 : size_t(next() % n); }
    bool chance(unsigned percent) { return below(100) < percent; }

private:
    std::uint64_t _state;
};

const char* const Vocabulary[] = {
    "Header:", "Model", "SubModel", "Vars", "Params", "NLEs", "PreProc", "PostProc", "IterPostP", "BasePostP",
    "ReInit", "Repeats", "Limits", "Distribs", "Stats", "end", "if", "else", "switch", "case", "default",
    "group", "repeat", "and", "or", "not", "xor", "true", "false", "pi", "e", "@main", "@main.", "rnd(",
    "avg(", "var(", "lim(", "conj(", "sqrt(", "atg2(", "min(", "max(", "abs(", "real(", "imag(", "int(",
    "[type=NL]", "[domain=cmplx]", "[conj=false]", "[out=true]", "[signal=S]", "[name=G]", "[alwaysOn=true]",
    "[type=Gauss, mean=0, dev=1]", "maxIter = 3", "eps=", "domain=real", "repeat#", "solState#", "@solOk#",
    "=", "+=", "-=", "*=", "/=", "^=", "<<", "+", "-", "*", "/", "^", "(", ")", "[", "]", ",", ";", ":", ".",
    "<", ">", "<=", ">=", "==", "!=", "'", "\"", "#", "//", "/*", "*/", "\\", "1i", "2j", "i", "\xCF\x80",
};

const char* const HostileNumbers[] = {
    "1e999", "-1e999", "1e-999", "0/0", "(1/0)", "-(0/0)", "1e308*10", "4.9e-324", "1e-320", "9223372036854775808",
    "18446744073709551616", "0x10", "1.e", "1e", ".e1", "1e+", "00000000000000000000001", "2147483648",
    "-2147483649", "65536", "4294967296", "1e19", "-0", "0.0000", "123456789012345678901234567890",
    "1e999i", "0/0 + 1i", "sqrt(-1)", "ln(0)", "1/(x-x)",
};

std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start <= text.size())
    {
        const size_t nl = text.find('\n', start);
        if (nl == std::string::npos)
        {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return lines;
}

std::string joinLines(const std::vector<std::string>& lines)
{
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i)
    {
        out += lines[i];
        if (i + 1 < lines.size())
            out += '\n';
    }
    return out;
}

// Token boundaries: runs of identifier characters, numbers, or single other characters.
std::vector<std::pair<size_t, size_t>> tokenSpans(const std::string& text)
{
    std::vector<std::pair<size_t, size_t>> spans;
    size_t i = 0;
    auto word = [](unsigned char c) { return std::isalnum(c) || c == '_' || c == '.' || c == '@' || c == '#' || c >= 0x80; };
    while (i < text.size())
    {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r')
        {
            ++i;
            continue;
        }
        size_t j = i + 1;
        if (word(c))
            while (j < text.size() && word(static_cast<unsigned char>(text[j])))
                ++j;
        spans.emplace_back(i, j - i);
        i = j;
    }
    return spans;
}

std::string mutateOnce(std::string text, Rng& rng, const std::vector<std::string>& seeds)
{
    const size_t pos = rng.below(text.size() + 1);
    switch (rng.below(22))
    {
    case 0: // byte flip
        if (!text.empty())
            text[rng.below(text.size())] ^= char(1u << rng.below(8));
        break;
    case 1: // random byte insert, biased to awkward bytes
    {
        static const char awkward[] = {'\0', '\r', '\n', '\t', '\xFF', '\xC3', '\xE2', '\x80', '(', ')', '[', ']', ':', ';', '=', '"', '@', '#'};
        const char b = rng.chance(50) ? awkward[rng.below(sizeof awkward)] : char(rng.below(256));
        text.insert(pos, 1, b);
        break;
    }
    case 2: // byte range delete
        if (!text.empty())
            text.erase(rng.below(text.size()), 1 + rng.below(rng.chance(80) ? 3 : 40));
        break;
    case 3: // token delete
    case 4: // token duplicate
    {
        const auto spans = tokenSpans(text);
        if (spans.empty())
            break;
        const auto [at, len] = spans[rng.below(spans.size())];
        if (rng.chance(50))
        {
            text.erase(at, len);
        }
        else
        {
            text.insert(at, text.substr(at, len) + (rng.chance(50) ? " " : ""));
        }
        break;
    }
    case 5: // line swap, duplicate, delete
    {
        auto lines = splitLines(text);
        const size_t a = rng.below(lines.size()), b = rng.below(lines.size());
        switch (rng.below(3))
        {
        case 0: std::swap(lines[a], lines[b]); break;
        case 1: lines.insert(lines.begin() + long(a), lines[b]); break;
        default: lines.erase(lines.begin() + long(a)); break;
        }
        text = joinLines(lines);
        break;
    }
    case 6: // vocabulary word or operator
    case 7:
    {
        std::string w = Vocabulary[rng.below(std::size(Vocabulary))];
        if (rng.chance(50))
            w = " " + w + " ";
        text.insert(pos, w);
        break;
    }
    case 8: // a number becomes a hostile one
    {
        const auto spans = tokenSpans(text);
        std::vector<std::pair<size_t, size_t>> numbers;
        for (const auto& s : spans)
            if (std::isdigit(static_cast<unsigned char>(text[s.first])))
                numbers.push_back(s);
        const std::string n = HostileNumbers[rng.below(std::size(HostileNumbers))];
        if (numbers.empty())
        {
            text.insert(pos, n);
        }
        else
        {
            const auto [at, len] = numbers[rng.below(numbers.size())];
            text.replace(at, len, n);
        }
        break;
    }
    case 9: // a very long name
    {
        const auto spans = tokenSpans(text);
        const std::string name(1 + rng.below(rng.chance(50) ? 300 : 20000), char('a' + rng.below(26)));
        if (spans.empty())
            text.insert(pos, name);
        else
        {
            const auto [at, len] = spans[rng.below(spans.size())];
            if (rng.chance(50))
                text.replace(at, len, name);
            else
                text.insert(at + len, name);
        }
        break;
    }
    case 10: // deep parentheses around a token
    {
        const auto spans = tokenSpans(text);
        if (spans.empty())
            break;
        const auto [at, len] = spans[rng.below(spans.size())];
        const size_t depth = 1 + rng.below(rng.chance(80) ? 50 : 5000);
        const bool balanced = rng.chance(70);
        text.insert(at + len, std::string(balanced ? depth : rng.below(depth), ')'));
        text.insert(at, std::string(depth, '('));
        break;
    }
    case 11: // nested blocks
    {
        const size_t depth = 1 + rng.below(rng.chance(80) ? 20 : 3000);
        std::string block;
        const char* head = rng.chance(50) ? "if x > 0\n" : "switch\ncase x > 0\n";
        for (size_t i = 0; i < depth; ++i)
            block += head;
        block += "x = 1\n";
        for (size_t i = 0; i < depth; ++i)
            block += rng.chance(90) ? "end\n" : "else\n";
        auto lines = splitLines(text);
        lines.insert(lines.begin() + long(rng.below(lines.size() + 1)), block);
        text = joinLines(lines);
        break;
    }
    case 12: // empty groups
    {
        static const char* groups[] = {"PreProc:", "PostProc:", "NLEs:", "Vars:", "Params:", "Limits:", "Repeats:",
                                       "ReInit:", "Stats:", "Distribs:", "IterPostP:", "BasePostP:", "SubModel:", "end"};
        auto lines = splitLines(text);
        lines.insert(lines.begin() + long(rng.below(lines.size() + 1)), groups[rng.below(std::size(groups))]);
        text = joinLines(lines);
        break;
    }
    case 13: // unbalanced brackets and quotes
    {
        static const char brackets[] = "()[]{}\"'";
        text.insert(pos, 1, brackets[rng.below(sizeof brackets - 1)]);
        break;
    }
    case 14: // byte order marks
        text.insert(rng.chance(70) ? 0 : pos, rng.chance(80) ? "\xEF\xBB\xBF" : "\xFF\xFE");
        break;
    case 15: // line ending mixes
    {
        std::string out;
        const unsigned style = unsigned(rng.below(3));
        for (char c : text)
        {
            if (c == '\n' && (style == 0 || rng.chance(50)))
                out += style == 2 ? "\r" : "\r\n";
            else
                out += c;
        }
        text = out;
        break;
    }
    case 16: // NUL bytes
        text.insert(pos, std::string(1 + rng.below(3), '\0'));
        break;
    case 17: // bytes that are no UTF-8
    {
        static const char* bad[] = {"\x80", "\xC0\xAF", "\xED\xA0\x80", "\xF8\x88\x80\x80\x80", "\xFE", "\xE2\x82", "\xF4\x90\x80\x80"};
        text.insert(pos, bad[rng.below(std::size(bad))]);
        break;
    }
    case 18: // splice a piece of another seed
    {
        const std::string& other = seeds[rng.below(seeds.size())];
        const size_t from = rng.below(other.size());
        text.insert(pos, other.substr(from, 1 + rng.below(200)));
        break;
    }
    case 19: // truncation
        text.resize(rng.below(text.size() + 1));
        break;
    case 20: // a long operator chain
    {
        const size_t n = 1 + rng.below(rng.chance(80) ? 100 : 20000);
        static const char* ops[] = {" + ", " - ", " * ", " / ", " ^ ", " and ", " < "};
        const char* op = ops[rng.below(std::size(ops))];
        std::string chain = "x";
        for (size_t i = 0; i < n; ++i)
            (chain += op) += (i % 2 ? "x" : "1");
        const auto spans = tokenSpans(text);
        if (spans.empty())
            text.insert(pos, chain);
        else
        {
            const auto [at, len] = spans[rng.below(spans.size())];
            text.replace(at, len, chain);
        }
        break;
    }
    default: // repeated unary operators
    {
        const char* unary[] = {"-", "+", "not ", "!"};
        std::string run;
        const size_t n = 1 + rng.below(rng.chance(80) ? 10 : 5000);
        const char* u = unary[rng.below(std::size(unary))];
        for (size_t i = 0; i < n; ++i)
            run += u;
        text.insert(pos, run);
        break;
    }
    }
    return text;
}

// ---- running one text -----------------------------------------------------------------------------

template <typename T>
cnt::SafeFullVector<T> values(size_t n, T v)
{
    cnt::SafeFullVector<T> out(n);
    for (size_t i = 0; i < n; ++i)
        out[i] = v;
    return out;
}

// Loads the text through the model API and, when it loads, solves it and reads everything back.
template <typename T, typename Model>
bool exercise(Model* model, const std::string& text)
{
    const bool loaded = model->initFromString(td::String(text.data(), text.size()));
    const unsigned nVars = model->getNumberOfVariables();
    const unsigned nParams = model->getNumberOfParameters();
    const auto varNames = model->getVariableNames();
    const auto parNames = model->getParameterNames();
    EXPECT_EQ(varNames.size(), nVars);
    EXPECT_EQ(parNames.size(), nParams);
    if (!loaded)
    {
        EXPECT_EQ(nVars, 0u);
        return false;
    }
    for (const td::String& name : varNames)
        (void)model->getVariableIndex(name);
    for (const td::String& name : parNames)
        (void)model->getParameterIndex(name);
    const auto outputs = model->getOutputSymbolIndices();
    (void)model->getOutputSymbolNames(outputs);
    cnt::SafeFullVector<T> v;
    (void)model->getOutputSymbolValues(outputs, v);

    (void)model->getSolverInterface()->solve();
    model->getVariableValues(v);
    model->getParameterValues(v);
    // A second solve from perturbed values.
    (void)model->setVariableValues(values<T>(nVars, T(0.5)));
    (void)model->getSolverInterface()->solve();
    model->getVariableValues(v);
    return true;
}

struct Release
{
    template <typename M>
    void operator()(M* model) const
    {
        model->release();
    }
};

// Runs one text in both builds, with a null logger in one and a recording logger in the other.
// Answers whether the real build loaded it.
bool runText(const std::string& text, bool recordReal)
{
    RecordingLog realLog, cmplxLog;
    const sc::IStatic::Problem problem = problemOf(text);
    std::unique_ptr<sc::IModel<double, sc::IStatic>, Release> real(
        sc::createRealStaticModel(problem, recordReal ? &realLog : nullptr, 5));
    std::unique_ptr<sc::IModel<Cmplx, sc::IStatic>, Release> cmplx(
        sc::createCmplxStaticModel(problem, recordReal ? nullptr : &cmplxLog, 5));
    const bool loaded = exercise<double>(real.get(), text);
    exercise<Cmplx>(cmplx.get(), text);
    return loaded;
}

unsigned long envNumber(const char* name, unsigned long fallback)
{
    const char* v = std::getenv(name);
    return v && *v ? std::strtoul(v, nullptr, 10) : fallback;
}

// A text with a printable picture of its awkward bytes, for failure messages.
std::string printable(const std::string& text, size_t limit = 400)
{
    std::string out;
    for (size_t i = 0; i < text.size() && out.size() < limit; ++i)
    {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\n')
            out += "\\n";
        else if (c < 0x20 || c >= 0x7F)
        {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        }
        else
            out += char(c);
    }
    return out;
}

TEST(Robustness, MutatedModelTextsNeverBreakTheEngine)
{
    const std::vector<std::string> seeds = loadSeeds();
    const unsigned long cases = envNumber("ENGINE_ROBUSTNESS_CASES", 4000);
    const unsigned long first = envNumber("ENGINE_ROBUSTNESS_FIRST", 0);
    const std::uint64_t seed = envNumber("ENGINE_ROBUSTNESS_SEED", 20240611);
    const char* dump = std::getenv("ENGINE_ROBUSTNESS_DUMP");
    const bool verbose = std::getenv("ENGINE_ROBUSTNESS_VERBOSE") != nullptr;

    // Every seed loads in the real build or the complex one: the mutations start from valid text.
    for (const std::string& s : seeds)
    {
        RecordingLog log;
        std::unique_ptr<sc::IModel<double, sc::IStatic>, Release> model(sc::createRealStaticModel(problemOf(s), &log, 5));
        std::unique_ptr<sc::IModel<Cmplx, sc::IStatic>, Release> cmplx(sc::createCmplxStaticModel(problemOf(s), &log, 5));
        const bool any = model->initFromString(td::String(s)) || cmplx->initFromString(td::String(s));
        EXPECT_TRUE(any) << printable(s) << "\n" << (log.entries.empty() ? "" : log.entries.front().text);
    }

    unsigned long loadedCount = 0;
    for (unsigned long c = first; c < first + cases; ++c)
    {
        // Each case draws from its own generator, so one case can be replayed on its own.
        Rng rng(seed * 0x100000001B3ull + c);
        std::string text = seeds[rng.below(seeds.size())];
        const size_t n = 1 + rng.below(rng.chance(30) ? 8 : 3);
        for (size_t i = 0; i < n; ++i)
            text = mutateOnce(std::move(text), rng, seeds);
        if (dump)
        {
            std::ofstream out(dump, std::ios::binary | std::ios::trunc);
            out << text;
        }
        const auto start = std::chrono::steady_clock::now();
        const bool loaded = runText(text, c % 2 == 0);
        loadedCount += loaded;
        if (verbose)
        {
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            std::fprintf(stderr, "case %lu: %zu bytes, %.1f ms%s\n", c, text.size(), ms, loaded ? ", loaded" : "");
        }
        if (::testing::Test::HasFailure())
        {
            ADD_FAILURE() << "case " << c << ": " << printable(text);
            return;
        }
    }
    // The mutations are mild enough that a share of the cases still loads and reaches the solver.
    if (cases >= 200)
    {
        EXPECT_GT(loadedCount, cases / 50) << "too few mutated texts load; the driver exercises only the front end";
    }
}

// ---- texts that broke the engine once -------------------------------------------------------------

std::string repeated(const std::string& piece, size_t n)
{
    std::string out;
    out.reserve(piece.size() * n);
    for (size_t i = 0; i < n; ++i)
        out += piece;
    return out;
}

std::string withNLE(const std::string& equation, const std::string& vars = "x = 1")
{
    return "Header:\nend\nModel [type=NL, domain=real]:\nVars:\n" + vars + "\nNLEs:\n" + equation + "\nend\n";
}

std::string nested(const char* open, const std::string& inner, const char* close, size_t n)
{
    return repeated(open, n) + inner + repeated(close, n);
}

// n variables v0 .. v(n-1): the first equation joins them all with op (wrapped as given), the
// others fix v1 .. v(n-1).
std::string denseModel(size_t n, const char* op, const std::string& open = "", const std::string& close = "")
{
    std::string vars, joined, rest;
    for (size_t i = 0; i < n; ++i)
    {
        const std::string v = testsupport::numbered("v", long(i));
        vars += v + " = 1\n";
        joined += (i ? op : "") + v;
        if (i)
            rest += v + " = 1\n";
    }
    return "Header:\nend\nModel [type=NL, domain=real]:\nVars:\n" + vars + "NLEs:\n" + open + joined + close + " = 1\n" +
           rest + "end\n";
}

// Each text once broke the engine (or stands for a limit it must keep); the key, when given, is
// the first error the real build reports for it.
TEST(Robustness, HostileTextsAreRefusedOrSolved)
{
    const struct
    {
        const char* what;
        std::string text;
        const char* firstError; // null: loads, or fails with whatever key
    } cases[] = {
        {"empty", "", nullptr},
        {"NUL", std::string("\0", 1), nullptr},
        {"BOM only", "\xEF\xBB\xBF", nullptr},
        {"header only", "Header:\nend\n", nullptr},
        {"model line only", "Header:\nend\nModel:\n", nullptr},
        {"empty model", "Header:\nend\nModel [type=NL]:\nend\n", nullptr},
        {"100 000 balanced parentheses", withNLE(nested("(", "x", ")", 100000) + " = 1"), nullptr},
        {"100 000 open parentheses", withNLE(repeated("(", 100000) + "x = 1"), nullptr},
        {"100 000 unary minus", withNLE("x = " + repeated("-", 100000) + "1"), nullptr},
        // A Stats group after the equations that holds assignments: more lines than names.
        {"statement in a late Stats group",
         "Header:\nend\nModel [type=NL, domain=real]:\nVars:\nx = 1\nParams:\np = 1\nlo\nStats:\nst\n"
         "NLEs:\nx^2 = p\nPostProc:\nst << x\nStats:\nlo = smin(st)\nend\n",
         "@CS.WrongStatName"},
        // The operands a derivative copies at every level are read from shared factors, so a
        // deep chain of one variable loads.
        {"3 000 nested sin", withNLE("x = " + nested("sin(", "x", ")", 3000)), nullptr},
        {"3 000 term power chain", withNLE("x = x" + repeated("^x", 3000)), nullptr},
        // A derivative per variable that builds a new term at every level of the chain above its
        // variable still grows with the product of the two.
        {"product of 3 000 variables", denseModel(3000, "*"), "@ET.DerivTooLarge"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        runText(c.text, false);
        if (!c.firstError)
            continue;
        RecordingLog log;
        std::unique_ptr<sc::IModel<double, sc::IStatic>, Release> model(
            sc::createRealStaticModel(sc::IStatic::Problem::NLE, &log, 5));
        EXPECT_FALSE(model->initFromString(td::String(c.text)));
        const auto errors = log.ofType(sc::ILog::Error);
        ASSERT_FALSE(errors.empty());
        EXPECT_EQ(errors.front().text, c.firstError);
    }
}

TEST(Robustness, DerivativesOfOrdinaryDenseEquationsStayAllowed)
{
    // A product and a squared sum of 300 variables: every Jacobian entry copies the other
    // factors or the whole sum, which the derivative allowance must still admit.
    for (const std::string& text : {denseModel(300, "*"), denseModel(300, " + ", "(", ")^2")})
    {
        RecordingLog log;
        std::unique_ptr<sc::IModel<double, sc::IStatic>, Release> model(
            sc::createRealStaticModel(sc::IStatic::Problem::NLE, &log, 5));
        EXPECT_TRUE(model->initFromString(td::String(text))) << (log.entries.empty() ? "" : log.entries.front().text);
    }
}

TEST(Robustness, LongFlatSumStillSolves)
{
    // A sum of 200 000 terms is ordinary input; it must load and solve, not be refused as deep.
    std::string sum = "x";
    for (int i = 0; i < 200000; ++i)
        sum += " + 0*x";
    RecordingLog log;
    std::unique_ptr<sc::IModel<double, sc::IStatic>, Release> model(
        sc::createRealStaticModel(sc::IStatic::Problem::NLE, &log, 20));
    ASSERT_TRUE(model->initFromString(td::String(withNLE(sum + " = 3"))))
        << (log.entries.empty() ? "" : log.entries.front().text);
    ASSERT_EQ(model->getSolverInterface()->solve(), sc::Solution::OK);
    cnt::SafeFullVector<double> v;
    model->getVariableValues(v);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_NEAR(v[0], 3.0, 1e-9);
}
} // namespace

// The declarations of random distributions ("Distribs") and statistics ("Stats") of a model
// level: one generator per distribution in the solver's generator manager, one record and one
// sample list per statistic in its statistics manager, both indexed in declaration order as the
// expressions refer to them.

#include "solver/compiler/RPNDerivParser.h"

#include "solver/program/RndGen.h"
#include "solver/program/RndGenManager.h"
#include "solver/program/SolverData.h"
#include "solver/program/StatsManager.h"

#include <cmath>
#include <cstring>
#include <memory>

namespace sl
{
namespace
{
using Iterator = sc::TokenizedModel::iterator;

// Exact, case-sensitive match: lengths are compared first, so a prefix or a longer name never
// matches. For example, "Gauss" against "LogGauss" fails on length 5 against 8 before any bytes
// are read.
bool isText(const td::PooledString& text, const char* word) noexcept
{
    const std::size_t n = std::strlen(word);
    return text.length() == n && std::memcmp(text.c_str(), word, n) == 0;
}

// The kinds and the keys of their missing parameters.
enum class Kind
{
    Uniform,
    Bernoulli,
    Poisson,
    Expo,
    Gamma,
    Gauss,
    LogGauss,
    ChiSqr,
    Student,
    Unknown
};

// Scans the nine names in table order and returns the first exact match. Any other text yields
// Unknown, which makeGenerator reports with its own key.
Kind kindOf(const td::PooledString& type) noexcept
{
    static constexpr struct
    {
        const char* text;
        Kind kind;
    } kinds[] = {{"Uniform", Kind::Uniform}, {"Bernoulli", Kind::Bernoulli}, {"Poisson", Kind::Poisson},
                 {"Expo", Kind::Expo},       {"Gamma", Kind::Gamma},         {"Gauss", Kind::Gauss},
                 {"LogGauss", Kind::LogGauss}, {"ChiSqr", Kind::ChiSqr},     {"Student", Kind::Student}};
    for (const auto& k : kinds)
        if (isText(type, k.text))
            return k.kind;
    return Kind::Unknown;
}

// The generator of one declaration line; null with the key that tells why.
std::unique_ptr<rnd::Gen> makeGenerator(const Iterator& it, Kind kind, const char*& key)
{
    // Returns whether the attribute was present. When it was, the value is written into v.
    const auto read = [&it](sc::AttribID id, double& v) { return it.getAttribValue<double>(id, v); };
    double a = 0;
    double b = 0;
    std::unique_ptr<rnd::Gen> gen;
    // Set before the switch, so a generator that a create call hands back as null is still
    // reported, with this general key. Each missing parameter overwrites the key with its own
    // message key.
    key = "@CS.WrongDistParam";
    switch (kind)
    {
        case Kind::Uniform:
        {
            bool integer = false;
            // Optional: when the attribute is absent, integer stays false and a continuous Uniform
            // is built.
            it.getAttribValue<bool>(sc::AttribID::Integer, integer);
            if (!read(sc::AttribID::Min, a))
                return key = "@CS.NoMinInUniformDist", nullptr;
            if (!read(sc::AttribID::Max, b))
                return key = "@CS.NoMaxInUniformDist", nullptr;
            if (integer)
                gen = rnd::UniformInt::create(a, b);
            else
                gen = rnd::Uniform::create(a, b);
            break;
        }
        case Kind::Bernoulli:
            if (!read(sc::AttribID::P, a))
                return key = "@CS.NoPimBernoulliDist", nullptr;
            gen = rnd::Bernoulli::create(a);
            break;
        case Kind::Poisson:
            if (!read(sc::AttribID::Lambda, a))
                return key = "@CS.NoLamdaInPoissonDist", nullptr;
            gen = rnd::Poisson::create(a);
            break;
        case Kind::Expo:
            if (!read(sc::AttribID::Lambda, a))
                return key = "@CS.NoLamdaInExponDist", nullptr;
            gen = rnd::PoissonExponential::create(a);
            break;
        case Kind::Gamma:
            if (!read(sc::AttribID::Alpha, a))
                return key = "@CS.NoAlphaInGammaDist", nullptr;
            if (!read(sc::AttribID::Beta, b))
                return key = "@CS.NoBetaInGammaDist", nullptr;
            gen = rnd::PoissonGamma::create(a, b);
            break;
        case Kind::Gauss:
        case Kind::LogGauss:
        {
            const bool gauss = kind == Kind::Gauss;
            if (!read(sc::AttribID::Mean, a))
                return key = gauss ? "@CS.NoMeanInGaussDist" : "@CS.NoMeanInLogGaussDist", nullptr;
            if (!read(sc::AttribID::Dev, b))
                return key = gauss ? "@CS.NoDevInGaussDist" : "@CS.NoDevInLogGausDist", nullptr;
            // The deviation must be strictly positive and finite. The negated comparison also
            // rejects NaN, because NaN > 0 is false.
            if (!(b > 0) || !std::isfinite(b))
                return key = "@CS.0DevInGaussDist", nullptr;
            double width = 0;
            // Width is optional: the read's result is ignored, so a missing width stays 0.
            read(sc::AttribID::Width, width);
            if (gauss)
                gen = rnd::Gauss::create(a, b, width);
            else
                gen = rnd::LogGauss::create(a, b, width);
            break;
        }
        case Kind::ChiSqr:
            if (!read(sc::AttribID::K, a))
                return key = "@CS.NoKInChiSquaredDist", nullptr;
            gen = rnd::ChiSquared::create(a);
            break;
        case Kind::Student:
            if (!read(sc::AttribID::N, a))
                return key = "@CS.NoNInStudentDist", nullptr;
            gen = rnd::Student::create(a);
            break;
        case Kind::Unknown:
            return key = "@CS.UnknowntDistribution", nullptr;
    }
    // May be null after a create call. The caller then logs the general key set above.
    return gen;
}
}  // namespace

// Walks the level's distribution lines in declaration order. Each line needs a non-empty type and
// a first token of kind Distrib whose id equals its position. The manager receives a copy of the
// name and the generator, which it then owns. The first bad line ends the load with false after
// logging its key.
template <typename T>
bool RPNDerivParser<T>::loadDistributions(const sc::Naming*, const sc::TokenizedModel* model, sc::ModelLevel level)
{
    _pModel = model;
    const unsigned n = model->getNumberOfExpressions(sc::Group::Distribs, level);
    // With no declarations the manager is never touched, so it may be absent for such a level.
    if (n == 0)
        return true;
    RndGenManager<T>* manager = this->_pSolverData->pRndGenManager;
    TQ_ASSERT(manager);
    manager->reserve(n);

    const auto& tokens = model->getExpressionTokens();
    Iterator it = model->getIterator(sc::Group::Distribs, level);
    for (unsigned i = 0; i < n; ++i, ++it)
    {
        // The group's count promised more lines than the iterator delivers.
        if (!it.isValid())
            return logErr("@SC.PrematureEnd", 0, 0);
        const sc::_tl& line = it.getLine();
        const td::PooledString* type = it.getAttribValueStrPtr(sc::AttribID::Type);
        if (!type || type->isEmpty())
            return logErr("@CS.DistNoType", line.line, 1);
        // The generator is called by the declared name, the line's first token, whose handle
        // lives in the symbol tables of the load: the manager keeps a copy, since an owner may
        // give those tables back once the model is compiled.
        const td::PooledString* name = nullptr;
        // Bounds-checks the first token before it is indexed, since a line may have no tokens.
        if (line.nTokens > 0 && line.firstToken < tokens.size() &&
            tokens[line.firstToken].kind == sc::Token::Distrib)
            name = tokens[line.firstToken].getStr();
        // Expressions draw from generator i by the declaration's position.
        if (!name || static_cast<std::int32_t>(tokens[line.firstToken].id) != static_cast<std::int32_t>(i))
            return logErr("@CS.WrongDistName", line.line, 1);

        const char* key = nullptr;
        std::unique_ptr<rnd::Gen> gen = makeGenerator(it, kindOf(*type), key);
        if (!gen)
            return logErr(key, line.line, 1);
        // A negative result ends the load. The unique_ptr still owns the generator here, so it is
        // destroyed on this return.
        if (manager->addGen(name->c_str(), name->length(), gen.get()) < 0)
            return logErr("@CS.DistDefinedTwice", line.line, 1);
        // Ownership passes only after addGen succeeded. Every earlier return frees the generator
        // through the unique_ptr.
        gen.release();
    }
    return true;
}

// Statistic names come from the naming tables' user labels by index, not from the statement
// tokens. The iterator only supplies line numbers for messages.
template <typename T>
bool RPNDerivParser<T>::loadStats(const sc::Naming* naming, const sc::TokenizedModel* model, sc::ModelLevel level)
{
    _pModel = model;
    const unsigned n = model->getNumberOfExpressions(sc::Group::Stats, level);
    if (n == 0)
        return true;
    StatsManager<T>* stats = this->_pSolverData->pStatsManager;
    TQ_ASSERT(stats);
    stats->reserve(0);
    stats->reserve(n);
    stats->reserveSampleLists(n);

    Iterator it = model->getIterator(sc::Group::Stats, level);
    for (unsigned i = 0; i < n; ++i)
    {
        // The iterator advances only while it is valid. Fewer lines than n therefore only turns
        // lineNo into 0; the loop does not fail for it.
        const unsigned lineNo = it.isValid() ? it.getLine().line : 0;
        if (it.isValid())
            ++it;
        // A null naming gives a null name, so the load ends with the name error at the first
        // statistic.
        const td::PooledString* name = naming ? naming->getUserLabelName(sc::UserLabel::Stat, i, level) : nullptr;
        if (!name || name->isEmpty())
            return logErr("@CS.WrongStatName", lineNo, 1);
        if (!stats->setName(i, *name))
            return logErr("@CS.StatDefinedTwice", lineNo, 1);
    }
    return true;
}

// Explicit instantiations of both loaders for the real and the complex solver.
#define SL_DECLARATION_MEMBERS(T)                                                                                  \
    template bool RPNDerivParser<T>::loadDistributions(const sc::Naming*, const sc::TokenizedModel*, sc::ModelLevel); \
    template bool RPNDerivParser<T>::loadStats(const sc::Naming*, const sc::TokenizedModel*, sc::ModelLevel);

SL_DECLARATION_MEMBERS(double)
SL_DECLARATION_MEMBERS(std::complex<double>)
#undef SL_DECLARATION_MEMBERS
}  // namespace sl

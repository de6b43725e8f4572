// The sub-model: level 1 of a loaded model, compiled into a child solver of the solver being
// loaded. The child reads and writes the main model's symbols ("@main") through its parent.

#include "solver/compiler/RPNDerivParser.h"

#include "sc/ISolver.h"
#include "solver/program/SolverBuilder.h"
#include "solver/program/SolverData.h"

#include <cmath>
#include <cstring>

namespace sl
{
namespace
{
bool isText(const td::PooledString* text, const char* word) noexcept
{
    const std::size_t n = std::strlen(word);
    return text && text->length() == n && std::memcmp(text->c_str(), word, n) == 0;
}
}  // namespace

template <typename T>
bool RPNDerivParser<T>::parseSubModel(const sc::Naming* naming, const sc::TokenizedModel* model)
{
    SolverData<T>* d = this->_pSolverData;
    if (!naming || naming->getNumberOfVars(sc::ModelLevel::SubModel) == 0)
        return true;
    const sc::TokenizedModel::iterator line = model->getGroupLineIterator(sc::Group::SubModel, sc::ModelLevel::SubModel);
    if (!line.isValid())
        return logErr("@SC.CannotCreateSolver", 0, 0);

    const td::PooledString* type = line.getAttribValueStrPtr(sc::AttribID::Type);
    const td::PooledString* domain = line.getAttribValueStrPtr(sc::AttribID::Domain);
    // A precision that cannot be reached (0, negative, NaN) would keep the child iterating to
    // its limit: it gets the default.
    double eps = SolverBuilder<T>::defaultEps;
    if (!line.getAttribValue<double>(sc::AttribID::Eps, eps) || !std::isfinite(eps) || eps <= 0)
        eps = SolverBuilder<T>::defaultEps;

    // The time parameters of a model text belong to the main model only, so a time-domain
    // sub-model would integrate over the wrong parameters.
    if (isText(type, "ODE") || isText(type, "DAE"))
        return logErr("@SC.CannotCreateSolver", 0, 0);

    TQ_ASSERT(d->pSolver);
    SolverBuilder<T>& solver = d->pSolver->builder();
    TQ_ASSERT(solver.getNumberOfChildren() == 0);
    const td::String typeText = type ? td::String(*type) : td::String();
    const td::String domainText = domain ? td::String(*domain) : td::String();
    SolverView<T>* child = solver.createSolver(d->pSolver->solverInterface().getLogger(), type ? &typeText : nullptr,
                                               domain ? &domainText : nullptr, 100, eps, d->modelNo);
    if (!child)
        return logErr("@SC.CannotCreateSolver", 0, 0);

    // The child's compile reads this level's counts through its parent.
    if (!solver.holdsModel())
        solver.allocInitialValues(static_cast<unsigned>(this->_nVars), static_cast<unsigned>(this->_nParams));
    solver.addChild(child);
    child->builder().setCopyPars(model->getCopyParsCount(), model->getCopyParsOffset());
    return child->solverInterface().init(naming, model, false);
}

template <typename T>
bool RPNDerivParser<T>::loadSubModel(const sc::Naming* naming, const sc::TokenizedModel* model, SolverView<T>* child)
{
    TQ_ASSERT(child && child->parent());
    if (!naming || !model)
        return false;
    SolverData<T> record {};
    record.indexOfTParam = -1;
    record.indexOfDeltaTParam = -1;
    record.simplify = 1;
    record.daeMethod = 1;
    // The compiler works on this record while the child is loaded, then on its own again.
    SolverData<T>* const own = this->_pSolverData;
    this->_pSolverData = &record;
    child->builder().initSolverData(record, *this, model, sc::ModelLevel::SubModel);
    sc::ISolver<T>& solver = child->solverInterface();
    if (solver.getITime())
        record.modelKind = 1;
    bool ok = true;
    switch (solver.getType())
    {
        case sc::SolverType::NR:
        case sc::SolverType::WLS:
        case sc::SolverType::ODE:
        case sc::SolverType::DAE:
            ok = solver.init(naming, model, false);
            break;
        default:
            // The base solver (and a kind of 0) has nothing to compile.
            TQ_ASSERT(solver.getType() == sc::SolverType::Base || static_cast<unsigned>(solver.getType()) == 0);
            break;
    }
    this->_pSolverData = own;
    return ok;
}

template bool RPNDerivParser<double>::loadSubModel(const sc::Naming*, const sc::TokenizedModel*, SolverView<double>*);
template bool RPNDerivParser<std::complex<double>>::loadSubModel(const sc::Naming*, const sc::TokenizedModel*,
                                                                 SolverView<std::complex<double>>*);
template bool RPNDerivParser<double>::parseSubModel(const sc::Naming*, const sc::TokenizedModel*);
template bool RPNDerivParser<std::complex<double>>::parseSubModel(const sc::Naming*, const sc::TokenizedModel*);
}  // namespace sl

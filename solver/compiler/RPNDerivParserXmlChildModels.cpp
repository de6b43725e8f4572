// The child models of an XML model element: every "Model" under "Init" gets a solver of its
// own, a child of the solver being loaded, and is compiled from its element by a compiler made
// for it (only Newton-Raphson children can be loaded). The k-th child of a model with model
// number m is model m + 1 + k; a child's own "Init" makes grandchildren the same way.
//
// A child's problems go into its own error text; the parent's text names the child that
// failed.

#include "solver/compiler/RPNDerivParserXml.h"

#include "sc/ISolver.h"
#include "solver/program/SolverBuilder.h"
#include "solver/program/SolverData.h"

#include <memory>

namespace sl
{
namespace
{
// What a child solver is made with.
constexpr unsigned ChildMaxIter = 100;
constexpr double ChildEps = 1e-6;
} // namespace

template <typename T>
template <typename NodeIt>
bool RPNDerivParser<T>::parseInitModels(NodeIt& model)
{
    SolverData<T>* data = this->_pSolverData;
    const NodeIt init = model.getChildNode("Init");
    if (init.isEmpty())
        return true;
    NodeIt child = init.getChildNode("Model");
    TQ_ASSERT(data->pSolver);
    SolverBuilder<T>& builder = data->pSolver->builder();
    sc::ILog* log = data->pSolver->solverInterface().getLogger();

    for (unsigned k = 0; !child.isEmpty(); ++child, ++k)
    {
        const td::PooledString* name = child.getAttribValueStrPtr("name");
        if (!name)
        {
            data->appendError("Init (child) model without name");
            return false;
        }
        const td::PooledString* type = child.getAttribValueStrPtr("type");
        if (!type)
        {
            data->appendError("Missing type for init (child) model with name= '@'", name->c_str());
            return false;
        }
        const td::PooledString* domain = child.getAttribValueStrPtr("domain");
        if (!domain)
        {
            data->appendError("Missing domain for init (child) model with type='@' and name= '@'", type->c_str(),
                              name->c_str());
            return false;
        }
        const td::String typeText(type->c_str());
        const td::String domainText(domain->c_str());
        const auto modelNo = static_cast<std::uint16_t>(data->modelNo + 1u + k);
        SolverView<T>* solver = builder.createSolver(log, &typeText, &domainText, ChildMaxIter, ChildEps, modelNo);
        if (!solver)
        {
            data->appendError("Cannot create solver of type='@' for model name= '@'", type->c_str(), name->c_str());
            return false;
        }
        builder.addChild(solver);

        SolverBuilder<T>& childBuilder = solver->builder();
        const auto compiler = std::make_unique<RPNDerivParser<T>>(&childBuilder.namePool(),
                                                                  &childBuilder.initialValues());
        if (!compiler->initFromNode(child, solver))
        {
            data->appendError("Cannot initialize child solver of type='@' for model name= '@'", type->c_str(),
                              name->c_str());
            return false;
        }
    }
    return true;
}

template <typename T>
template <typename NodeIt>
int RPNDerivParser<T>::initFromNode(NodeIt& model, SolverView<T>* child)
{
    TQ_ASSERT(child && child->parent());
    SolverData<T> record{};
    record.indexOfTParam = -1;
    record.indexOfDeltaTParam = -1;
    record.simplify = 1;
    record.daeMethod = 1;
    SolverBuilder<T>& builder = child->builder();
    builder.initSolverData(record, *this, nullptr, sc::ModelLevel::SubModel);
    sc::ISolver<T>& solver = child->solverInterface();
    if (solver.getITime())
        record.modelKind = 1;
    attachSolverData(&record, nullptr, sc::ModelLevel::SubModel);

    if (solver.getType() != sc::SolverType::NR)
        return 0;
    record.pJacobian = builder.jacobianTarget();
    if (!record.pJacobian)
        return 0;
    if (!parseNRModelFromNode(model))
        return 0;
    return builder.finishCompile(record, *this) ? 1 : 0;
}

#define SL_CHILD_MODELS(T, NodeIt)                                                                               \
    template bool RPNDerivParser<T>::parseInitModels<NodeIt>(NodeIt&);                                           \
    template int RPNDerivParser<T>::initFromNode<NodeIt>(NodeIt&, SolverView<T>*);
SL_XML_INSTANTIATE(SL_CHILD_MODELS)
#undef SL_CHILD_MODELS
} // namespace sl

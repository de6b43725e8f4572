// The compile of a nonlinear model level: every equation becomes a residual evaluator of F(x)
// and the symbolic entries of its Jacobian row.
//
// Per equation: the pools are rewound, the used variables are collected while the token list
// is built, the tree is built and its residual emitted, collection stops, and one derivative is
// taken per used variable. A derivative that is empty or the constant 0 adds no entry, so a
// row holds exactly the variables whose derivative is not identically zero, by ascending
// column.
//
// The large subtrees that the derivatives of one equation would each copy are lent to them
// instead (SharedFactors): each derivative reads them from factor slots of the Jacobian, and each
// is compiled once, after the equation's derivatives, into the Jacobian's factors.
//
// The equations are read once, in order: behind the current one, the statement tokens of a model
// compiled once are given back as the compile goes (the model decides what may go).

#include "solver/compiler/RPNDerivParser.h"

#include "solver/expr/ExpressionTree.h"
#include "solver/frontend/Naming.h"
#include "solver/frontend/SCLib.h"
#include "solver/frontend/TokenizedModel.h"
#include "solver/program/Evaluator.h"
#include "solver/program/EvaluatorSparseMatrix.h"
#include "solver/program/EvaluatorVect.h"
#include "solver/program/SolverBuilder.h"
#include "solver/program/SolverData.h"

#include <algorithm>

namespace sl
{
namespace
{
// The root of a derivative that the simplifier folded to the constant 0.
template <typename T>
bool isZeroConstant(const ExpTreeNode<T>* root)
{
    return root && !root->pLeftNode && !root->pRightNode && root->pToken && root->pToken->isConstant() &&
           root->pToken->value == T(0.0);
}
} // namespace

template <typename T>
bool RPNDerivParser<T>::getFxAndJacEvaluators(const sc::Naming* naming, const sc::TokenizedModel* model,
                                              SolverData<T>* data, sc::ModelLevel level)
{
    TQ_ASSERT(naming && model && data);
    attachSolverData(data, model, level);
    if (!parseVarsAndParams(naming, model, level))
        return false;

    const unsigned nEq = model->getNumberOfExpressions(sc::Group::NLEs, level);
    this->setNumberOfEquations(nEq);
    const bool derivTest = data->pSolver && data->pSolver->builder().isDerivTestMode();
    if (!derivTest && nEq != static_cast<unsigned>(this->_nVars))
        return this->logError("@CS.#Vars!=#Eqs", 0, 0);

    // The stand-ins refuse what they cannot compile: a statistic that is not compiled must not
    // be left for the equations to read, so both results end the compile.
    if (!loadDistributions(naming, model, level))
        return false;
    if (!loadStats(naming, model, level))
        return false;

    TQ_ASSERT(data->pFx && data->pJacobian && data->pMemMgrEvaluators);
    data->pFx->reserve(nEq);
    data->pJacobian->reserve(std::size_t(5) * nEq);
    data->location = SolutionLocation::NLEqs;

    const auto& tokens = model->getExpressionTokens();
    sc::TokenizedModel::iterator it = model->getIterator(sc::Group::NLEs, level);
    unsigned nEntries = 0;
    for (unsigned row = 0; row < nEq; ++row, ++it)
    {
        if (!it.isValid())
        {
            // The group's statement count promised more lines than it holds.
            clearPosition();
            return this->logError("@CS.NLEsError", 0, 0);
        }
        const unsigned line = it.getLine().line;
        setPosition(line);
        if (!parseNLEquation(tokens, it, row, nEntries, 'F'))
        {
            this->logError("@CS.NLEsError", line, 1);
            clearPosition();
            return false;
        }
        // The statements up to this one are done: a model compiled once gives their tokens back.
        model->giveBackStatementTokens(sc::Group::NLEs, level, it.current + 1);
    }
    clearPosition();
    return parseSupplementaryGroups(naming, model, level);
}

template <typename T>
bool RPNDerivParser<T>::parseNLEquation(const typename Base::FrontEndTokens& tokens,
                                        sc::TokenizedModel::iterator& it, unsigned row, unsigned& nEntries, char kind)
{
    SolverData<T>* data = this->_pSolverData;
    TQ_ASSERT(data);
    rewindPools();
    clearLastUsed(true);

    // A statement of a shape compiled before is made from it; the first of a shape goes the
    // whole road and is remembered. Conjugate mode pairs every variable with the next index,
    // which a renaming does not keep.
    const bool conjugate = isComplex<T> && this->isConjugateMode();
    const bool keyed = data->shapeMemo != 0 && !conjugate &&
                       _shapeKey.read(tokens, it.getLine(), static_cast<std::uint32_t>(std::max(0, this->_nVars)));
    EvaluatorVect<T>* fx = kind == 'E' ? data->pECFx : data->pFx;
    EvaluatorSparseMatrix<T>* jacobian = kind == 'E' ? data->pECJacobian : data->pJacobian;
    if (keyed)
    {
        _shapeMemo.bind(data, this->_nVars, this->_nParams);
        if (const auto* shape = _shapeMemo.find(_shapeKey))
        {
            TQ_ASSERT(fx && jacobian && data->pMemMgrEvaluators);
            // The used-variable set and the position end as the whole road leaves them.
            for (std::uint32_t var : _shapeKey.variables())
                addLastUsedVar(static_cast<int>(var));
            clearLastUsed(false);
            const unsigned line = it.getLine().line;
            _shapeMemo.instantiate(*shape, _shapeKey, data, fx, jacobian, static_cast<int>(row), nEntries);
            fx->setLineOfLast(line);
            clearPosition();
            ++_shapeHits;
            return true;
        }
    }
    const std::size_t firstEntry = keyed && jacobian ? jacobian->size() : 0;
    const unsigned entriesBefore = nEntries;
    const std::uint32_t loggerRequests = data->nLoggerRequests;

    ExpressionTree<T> tree(data, _pFnLimits, this->_nVars, data->simplify != 0);

    sc::ExpressionType type = sc::ExpressionType::NA;
    if (!this->createTokenList(tokens, it, 0, type, 0xFFFFFFFFu))
        return false;
    const unsigned line = it.getLine().line;
    switch (type)
    {
    case sc::ExpressionType::Ordinary:
        setPosition(line);
        if (!tree.makeExpressionTree(&this->getTokenList(), type))
        {
            this->logError("@SC.CannotMakeExpressionTree", line, 1);
            clearPosition();
            return false;
        }
        break;
    case sc::ExpressionType::If:
        if (!parseIfEquation(it, tokens, tree, sc::Group::NLEs))
            return false;
        break;
    case sc::ExpressionType::Switch:
        if (!parseSwitch(it, tokens, tree, sc::Group::NLEs))
            return false;
        break;
    default:
        return this->logError("@SC.UnexpectedExpressionType", line, 1);
    }

    setPosition(line);
    const bool ok = createNLJacAndFx(tree, row, nEntries, kind);
    clearPosition();
    if (!ok)
        return this->logError("@SC.SymbolicJacobian", line, 1);
    // Only a compile that logged nothing is a shape for others.
    if (keyed && type == sc::ExpressionType::Ordinary && data->nLoggerRequests == loggerRequests && fx &&
        !fx->isEmpty())
    {
        _shapeMemo.remember(_shapeKey, (*fx)[fx->size() - 1], jacobian->begin() + firstEntry, jacobian->end(),
                            nEntries - entriesBefore, _sharedPrograms, _sharedConstants,
                            _sharedFixedPrograms);
    }
    return true;
}

template <typename T>
bool RPNDerivParser<T>::createNLJacAndFx(ExpressionTree<T>& residual, unsigned row, unsigned& nEntries, char kind)
{
    SolverData<T>* data = this->_pSolverData;
    TQ_ASSERT(data && data->pMemMgrEvaluators);
    EvaluatorVect<T>* fx = kind == 'E' ? data->pECFx : data->pFx;
    EvaluatorSparseMatrix<T>* jacobian = kind == 'E' ? data->pECJacobian : data->pJacobian;
    TQ_ASSERT(fx && jacobian);
    auto newEvaluator = [data]() { return data->pMemMgrEvaluators->getEntries(1); };

    // Each program is packed as soon as it is compiled, so that the instruction arena holds one
    // program at a time, and reads the copies of runs that earlier programs have.
    Evaluator<T>* f = newEvaluator();
    if (!residual.createPostFix(f))
        return false;
    f->pack(data);
    _sharedPrograms.share(f, data);
    fx->addEvaluator(f);
    fx->setLineOfLast(data->lineNo);

    // Building derivative trees must not add to the used-variable set.
    clearLastUsed(false);
    const int iRow = static_cast<int>(row);
    switch (residual.getType())
    {
    case ExpressionTree<T>::IfThenElse:
    {
        Evaluator<T>* d = newEvaluator();
        d->setType(Evaluator<T>::Type::IfThenElse);
        d->setIfThenElseEvaluators(f->getCondition(), nullptr, 0, nullptr, 0);
        if (!residual.createIfThenDerivative2(d))
            return this->logError("@ET.ErrDifIfThen", data->lineNo, data->colNo);
        jacobian->addIfThenEvaluator(iRow, d);
        return true;
    }
    case ExpressionTree<T>::SwitchCase:
    {
        Evaluator<T>* d = newEvaluator();
        if (!residual.createSwitchDerivative2(d, f))
            return this->logError("@ET.ErrDiffSwitch", data->lineNo, data->colNo);
        jacobian->addSwitchEvaluator(iRow, d);
        return true;
    }
    default:
        break;
    }

    const bool simplify = data->simplify != 0;
    // The residual's marks go back to their builder values after the last (largest) variable
    // only: each derivative's colouring sets them anew.
    const int lastVar = _lastUsedVars.getLast() - 1;
    // One walk records which variables each operator depends on; each derivative's colouring
    // then reads that record.
    VariableDependencies<T> dependencies;
    for (int var : _lastUsedVars)
        dependencies.addVariable(var);
    dependencies.record(residual.getRoot());
    // A statement that the shape memo may remember makes a tree of about as many nodes as it has
    // tokens: such trees copy as before.
    static_assert(ShapeKey<T>::maxTokens <= SharedFactors<T>::MaxPlainTreeNodes);
    SharedFactors<T> factors;
    const std::uint32_t nVars = static_cast<std::uint32_t>(std::max(0, this->_nVars));
    if (data->factorSharing != 0 && factors.record(residual.getRoot(), nVars))
    {
        factors.setFirstSlot(jacobian->getNoOfFactorSlots());
        residual.setSharedFactors(&factors);
    }
    // The residual lends its subtrees only while its derivatives are taken.
    struct Lending
    {
        ExpressionTree<T>& tree;
        ~Lending() { tree.setSharedFactors(nullptr); }
    } lending {residual};
    for (int var : _lastUsedVars)
    {
        ExpressionTree<T> derivative(data, _pFnLimits, this->_nVars, simplify);
        if (!residual.createDerivative2(derivative, var, var == lastVar, &dependencies))
            return this->logError("@ET.ErrDifEqua", data->lineNo, data->colNo);
        // Identically zero: no entry, and it does not count.
        if (!derivative.hasRoot() || isZeroConstant(derivative.getRoot()))
            continue;
        Evaluator<T>* d = newEvaluator();
        if (!derivative.createPostFix(d))
            return this->logError("@ET.ErrDifEqua", data->lineNo, data->colNo);
        d->pack(data);
        _sharedPrograms.share(d, data);
        d = _sharedConstants.share(d, data);
        d = _sharedFixedPrograms.share(d, data);
        ++nEntries;
        jacobian->addEvaluator(iRow, var, d);
    }
    return compileFactors(residual, factors, *jacobian);
}

template <typename T>
bool RPNDerivParser<T>::compileFactors(ExpressionTree<T>& residual, SharedFactors<T>& factors,
                                       EvaluatorSparseMatrix<T>& jacobian)
{
    const std::size_t n = factors.factorCount();
    if (n == 0)
        return true;
    SolverData<T>* data = this->_pSolverData;
    const std::uint32_t first = jacobian.reserveFactors(static_cast<std::uint32_t>(n));
    TQ_ASSERT(first == factors.firstSlot());
    // The smaller first: a factor reads the factors inside it from their slots.
    std::vector<std::uint32_t> order(n);
    for (std::uint32_t k = 0; k < n; ++k)
        order[k] = k;
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        return factors.sizeOf(factors.factorRoot(a)) < factors.sizeOf(factors.factorRoot(b));
    });
    for (const std::uint32_t k : order)
    {
        ExpressionTree<T> tree(data, _pFnLimits, this->_nVars, data->simplify != 0);
        tree.setTreeNode(residual.factorTree(k));
        Evaluator<T>* e = data->pMemMgrEvaluators->getEntries(1);
        if (!tree.createPostFix(e))
            return this->logError("@ET.ErrDifEqua", data->lineNo, data->colNo);
        e->pack(data);
        _sharedPrograms.share(e, data);
        jacobian.setFactor(first + k, e);
    }
    return true;
}

#define SL_INSTANTIATE(T)                                                                                         \
    template bool RPNDerivParser<T>::getFxAndJacEvaluators(const sc::Naming*, const sc::TokenizedModel*,          \
                                                           SolverData<T>*, sc::ModelLevel);                       \
    template bool RPNDerivParser<T>::parseNLEquation(const typename RPNParser<T>::FrontEndTokens&,                \
                                                     sc::TokenizedModel::iterator&, unsigned, unsigned&, char);   \
    template bool RPNDerivParser<T>::createNLJacAndFx(ExpressionTree<T>&, unsigned, unsigned&, char);           \
    template bool RPNDerivParser<T>::compileFactors(ExpressionTree<T>&, SharedFactors<T>&,                       \
                                                    EvaluatorSparseMatrix<T>&);

SL_INSTANTIATE(double)
SL_INSTANTIATE(std::complex<double>)
#undef SL_INSTANTIATE
} // namespace sl

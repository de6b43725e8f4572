// The weighted least-squares body of an XML model document: measurement equations ("MeasEqs",
// each with its weight "w") into the measurement rows, equality constraints ("ECs") into the
// constraint rows, each counted from 0 in its own Jacobian.
//
// A weight is 1 without "w"; a number (blanks around allowed) when finite and not negative (0
// switches the measurement off); any other text names a symbol, whose initial value's magnitude
// (modulus in the complex build) is the weight when finite.

#include "solver/compiler/RPNDerivParserXml.h"

#include "dense/DiagMatrix.h"
#include "foundation/NumberParser.h"
#include "solver/program/EvaluatorSparseMatrix.h"
#include "solver/program/EvaluatorVect.h"
#include "solver/program/SolverData.h"

#include <cmath>

namespace sl
{
template <typename T>
template <typename NodeIt>
bool RPNDerivParser<T>::parseWLSModel(NodeIt& root)
{
    SolverData<T>* data = this->_pSolverData;
    TQ_ASSERT(data && data->pFx && data->pJacobian && data->pWeights && data->pMemMgrEvaluators);
    if (!checkModelTypeAndDomain(root, "WLS") || !parseStats(root) || !parseRndGenerators(root))
        return false;
    if (!parseVarsAndParams(root.getChildNode("Vars"), root.getChildNode("Params")))
        return false;

    const NodeIt measEqs = root.getChildNode("MeasEqs");
    if (measEqs.isEmpty())
    {
        data->appendError("MeasEqs node is not specified! Missing MeasEqs tag!");
        return false;
    }
    NodeIt eq = measEqs.getChildNode("Eq");
    if (eq.isEmpty())
    {
        this->setNumberOfEquations(0);
        data->appendError("No measurement equations");
        return false;
    }
    const unsigned nMeas = static_cast<unsigned>(eq.getCounter());
    this->setNumberOfEquations(nMeas);
    if (nMeas < static_cast<unsigned>(this->_nVars))
    {
        data->appendError("Number of equations < number of variables");
        return false;
    }
    const NodeIt ecs = root.getChildNode("ECs");
    NodeIt ec = ecs.isEmpty() ? NodeIt() : ecs.getChildNode("Eq");
    const unsigned nEC = ec.isEmpty() ? 0u : static_cast<unsigned>(ec.getCounter());
    if (nEC > 0)
    {
        TQ_ASSERT(data->pECFx && data->pECJacobian);
        data->pECFx->reserve(nEC);
        data->pECJacobian->reserve(std::size_t(5) * nEC);
    }
    data->pWeights->reserve(nMeas);
    data->pFx->reserve(std::size_t(nMeas) + nEC);
    data->pJacobian->reserve(std::size_t(5) * (std::size_t(nMeas) + nEC));

    auto failAt = [data](unsigned i) {
        data->appendError("@#: @", SolverData<T>::getItemKindWord(data->location), i);
        data->location = SolutionLocation::Other;
        return false;
    };
    const std::vector<T>& values = *this->_pValues;
    const std::size_t nSymbols = std::size_t(this->_nVars) + std::size_t(this->_nParams);
    // The weight of one measurement; false for a weight that is no usable number or symbol.
    auto weightOf = [&](const char* w, double& weight) {
        weight = 1.0;
        if (!w)
            return true;
        if (xmldoc::isPlainNumber(w))
            weight = tq::toDouble(xmldoc::skipBlanks(w));
        else
        {
            const int index = this->_pStringPool->getIndex(w);
            if (index < 0 || std::size_t(index) >= nSymbols || std::size_t(index) >= values.size())
                return false;
            weight = std::abs(values[std::size_t(index)]);
        }
        return std::isfinite(weight) && weight >= 0;
    };

    data->location = SolutionLocation::MeasEqs;
    unsigned nEntries = 0;
    for (unsigned i = 0; !eq.isEmpty(); ++eq, ++i)
    {
        const char* w = xmldoc::attrib(eq, "w");
        double weight = 1.0;
        if (!weightOf(w, weight))
        {
            data->appendError("Wrong weight in measurement equation: @", w);
            return failAt(i);
        }
        (*data->pWeights)[i] = weight;
        if (!parseNLEquation(eq, i, nEntries, 'H'))
            return failAt(i);
    }
    data->location = SolutionLocation::Other;

    if (nEC > 0)
    {
        data->location = SolutionLocation::ECs;
        unsigned nECEntries = 0;
        for (unsigned j = 0; !ec.isEmpty(); ++ec, ++j)
            if (!parseNLEquation(ec, j, nECEntries, 'E'))
                return failAt(j);
        data->location = SolutionLocation::Other;
    }
    return parsePreProcData(root) && parseLimits(root) && parsePostProcData(root);
}

#define SL_WLS_BODY(T, NodeIt) template bool RPNDerivParser<T>::parseWLSModel<NodeIt>(NodeIt&);
SL_XML_INSTANTIATE(SL_WLS_BODY)
#undef SL_WLS_BODY
} // namespace sl

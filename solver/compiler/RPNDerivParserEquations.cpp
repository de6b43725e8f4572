// The compile of a nonlinear model level. Until the equation compiler is in place every load is
// refused here.

#include "solver/compiler/RPNDerivParser.h"
#include "solver/solvers/SolverData.h"

namespace sl
{
template <typename T>
bool RPNDerivParser<T>::getFxAndJacEvaluators(const sc::Naming*, const sc::TokenizedModel*, SolverData<T>* data,
                                              sc::ModelLevel)
{
    if (data)
        data->translateAndAdd("@SC.NotSupportedYet");
    return false;
}

template bool RPNDerivParser<double>::getFxAndJacEvaluators(const sc::Naming*, const sc::TokenizedModel*,
                                                            SolverData<double>*, sc::ModelLevel);
template bool RPNDerivParser<std::complex<double>>::getFxAndJacEvaluators(const sc::Naming*,
                                                                          const sc::TokenizedModel*,
                                                                          SolverData<std::complex<double>>*,
                                                                          sc::ModelLevel);
}  // namespace sl

#pragma once
// The dynamic model object: a BaseModel whose solver interface steps the model through time.

#include "modelapi/BaseModel.h"
#include "sc/IDynamic.h"
#include "sc/Solution.h"

template <typename T, typename TSolver>
class DynamicSolver final : public BaseModel<T, sc::IDynamic, TSolver>
{
public:
    using BaseModel<T, sc::IDynamic, TSolver>::BaseModel;

    // A negative count is refused here: the solver counts steps unsigned, and a cast would turn
    // it into billions of steps.
    sc::Solution step(int nSteps) override
    {
        if (nSteps < 0)
            return sc::Solution::SolutionError;
        return this->solver()->step(unsigned(nSteps));
    }

    bool reset(double t0) override { return this->solver()->reset(t0); }
    double getStepSize() const override { return this->solver()->getIntegrationStepSize(); }
    void setStepSize(double dT) override { this->solver()->setIntegrationStepSize(dT); }
};

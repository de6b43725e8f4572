#pragma once
// The static model object: a BaseModel whose solver interface solves the model once.

#include "modelapi/BaseModel.h"
#include "sc/IStatic.h"
#include "sc/Solution.h"

template <typename T, typename TSolver>
class StaticSolver final : public BaseModel<T, sc::IStatic, TSolver>, public sc::IStatic
{
    using Base = BaseModel<T, sc::IStatic, TSolver>;

public:
    StaticSolver(TSolver* solver, typename Base::SolverFactory factory, unsigned maxIter)
        : Base(solver, factory, maxIter)
    {
    }

    sc::IStatic* getSolverInterface() override { return this; }

    sc::Solution solve() override { return this->solver()->solve(); }
};

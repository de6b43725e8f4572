#pragma once
// The static model object: a BaseModel whose solver interface solves the model once.

#include "modelapi/BaseModel.h"
#include "sc/IStatic.h"
#include "sc/Solution.h"

template <typename T, typename TSolver>
class StaticSolver final : public BaseModel<T, sc::IStatic, TSolver>
{
public:
    using BaseModel<T, sc::IStatic, TSolver>::BaseModel;

    sc::Solution solve() override { return this->solver()->solve(); }
};

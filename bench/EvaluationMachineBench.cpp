// The evaluation machine against natively compiled code on residual-like statements.
//
// 100 000 generated statements over 1000 variables and 100 parameters, each one of eight
// shapes that residuals of network and process models take (products of parameters and
// variables, trigonometric couplings, quotients, powers, exponentials, roots, logarithms),
// with random symbols and constants. Every statement is written once as a post-fix program in
// the operand order of the post-fix compiler (the heavier operand first, reversed instructions
// where that swaps the operands of "-", "/", "^") with its arrays laid out one after the
// other as the solver's arenas hold them, and once as native code: a switch over the shape
// whose cases the compiler inlines, reading the same symbols and constants.
//
//   MachineResiduals/<scalar>   every statement on one machine, the value into a residual array
//   NativeResiduals/<scalar>    the same statements, natively compiled
//   MachineDispatch             a long program of additions: the cost of one instruction
//
// The ratio of the first two is the interpretation overhead per solver iteration; the real
// build's is the figure that counts.

#include "solver/expr/CU.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <random>
#include <vector>

namespace
{
constexpr unsigned nStatements = 100000;
constexpr unsigned nVars = 1000;
constexpr unsigned nParams = 100;

struct Statement
{
    unsigned shape;
    std::uint32_t x[3];
    std::uint32_t p[2];
    double c[2];
};

template <typename T>
struct Model
{
    using M = sl::CU<T>;
    using Tok = sl::Token<T>;
    using Instr = typename M::Instruction;

    std::vector<Statement> statements;
    std::vector<T> values; // variables, then parameters

    // The programs, one after the other, with each statement's offsets.
    std::vector<Instr> instructions;
    std::vector<T> constants;
    std::vector<std::uint32_t> varIndices;
    std::vector<std::uint32_t> paramIndices;
    struct Offsets
    {
        std::uint32_t instr, nInstr, consts, vars, params;
    };
    std::vector<Offsets> offsets;

    // Emission helpers.
    void c(double v)
    {
        constants.push_back(T(v));
        instructions.push_back(&M::PushF);
    }
    void x(std::uint32_t i)
    {
        varIndices.push_back(i);
        instructions.push_back(&M::PushVar);
    }
    void p(std::uint32_t i)
    {
        paramIndices.push_back(i);
        instructions.push_back(&M::PushParam);
    }
    void op(unsigned type) { instructions.push_back(M::instructionOf(type)); }

    Model()
    {
        std::mt19937 gen(12345);
        std::uniform_int_distribution<std::uint32_t> var(0, nVars - 1);
        std::uniform_int_distribution<std::uint32_t> par(0, nParams - 1);
        std::uniform_real_distribution<double> val(0.5, 2.0);
        std::uniform_int_distribution<unsigned> shape(0, 7);

        values.resize(nVars + nParams);
        for (T& v : values)
            v = T(val(gen));

        statements.resize(nStatements);
        for (Statement& s : statements)
        {
            s.shape = shape(gen);
            for (auto& i : s.x)
                i = var(gen);
            for (auto& i : s.p)
                i = par(gen);
            for (auto& v : s.c)
                v = val(gen);
        }

        for (const Statement& s : statements)
        {
            Offsets o{std::uint32_t(instructions.size()), 0, std::uint32_t(constants.size()),
                      std::uint32_t(varIndices.size()), std::uint32_t(paramIndices.size())};
            switch (s.shape)
            {
                case 0: // p0*x0 - p1*x1 + c0
                    p(s.p[0]), x(s.x[0]), op(Tok::Mult), p(s.p[1]), x(s.x[1]), op(Tok::Mult), op(Tok::Sub), c(s.c[0]),
                        op(Tok::Add);
                    break;
                case 1: // x0*x1 - c0*sin(x2)
                    c(s.c[0]), x(s.x[2]), op(Tok::FnSin), op(Tok::Mult), x(s.x[0]), x(s.x[1]), op(Tok::Mult),
                        op(Tok::RevSub);
                    break;
                case 2: // (x0 - x1) / (p0 + x2*x2)
                    p(s.p[0]), x(s.x[2]), x(s.x[2]), op(Tok::Mult), op(Tok::Add), x(s.x[0]), x(s.x[1]), op(Tok::Sub),
                        op(Tok::RevDiv);
                    break;
                case 3: // exp(-c0*x0) - x1*p0   (the constant -c0 is a negative literal)
                    c(-s.c[0]), x(s.x[0]), op(Tok::Mult), op(Tok::FnExp), x(s.x[1]), p(s.p[0]), op(Tok::Mult),
                        op(Tok::Sub);
                    break;
                case 4: // x0^2 + x1^2 - p0^2
                    x(s.x[0]), c(2), op(Tok::Pow), x(s.x[1]), c(2), op(Tok::Pow), op(Tok::Add), p(s.p[0]), c(2),
                        op(Tok::Pow), op(Tok::Sub);
                    break;
                case 5: // sqrt(x0*x0 + c0) - x1
                    x(s.x[0]), x(s.x[0]), op(Tok::Mult), c(s.c[0]), op(Tok::Add), op(Tok::FnSqrt), x(s.x[1]),
                        op(Tok::Sub);
                    break;
                case 6: // x0*cos(x1) + x2*sin(x1) - p0
                    x(s.x[0]), x(s.x[1]), op(Tok::FnCos), op(Tok::Mult), x(s.x[2]), x(s.x[1]), op(Tok::FnSin),
                        op(Tok::Mult), op(Tok::Add), p(s.p[0]), op(Tok::Sub);
                    break;
                default: // ln(x0 + c0) * p0 - x1/x2
                    x(s.x[0]), c(s.c[0]), op(Tok::Add), op(Tok::FnLn), p(s.p[0]), op(Tok::Mult), x(s.x[1]),
                        x(s.x[2]), op(Tok::Div), op(Tok::Sub);
                    break;
            }
            o.nInstr = std::uint32_t(instructions.size()) - o.instr;
            offsets.push_back(o);
        }
    }

    // The same statements compiled natively.
    static T native(const Statement& s, const T* xv, const T* pv)
    {
        switch (s.shape)
        {
            case 0:
                return pv[s.p[0]] * xv[s.x[0]] - pv[s.p[1]] * xv[s.x[1]] + T(s.c[0]);
            case 1:
                return xv[s.x[0]] * xv[s.x[1]] - T(s.c[0]) * std::sin(xv[s.x[2]]);
            case 2:
                return (xv[s.x[0]] - xv[s.x[1]]) / (pv[s.p[0]] + xv[s.x[2]] * xv[s.x[2]]);
            case 3:
                return std::exp(T(-s.c[0]) * xv[s.x[0]]) - xv[s.x[1]] * pv[s.p[0]];
            case 4:
                return std::pow(xv[s.x[0]], T(2.0)) + std::pow(xv[s.x[1]], T(2.0)) - std::pow(pv[s.p[0]], T(2.0));
            case 5:
                return std::sqrt(xv[s.x[0]] * xv[s.x[0]] + T(s.c[0])) - xv[s.x[1]];
            case 6:
                return xv[s.x[0]] * std::cos(xv[s.x[1]]) + xv[s.x[2]] * std::sin(xv[s.x[1]]) - pv[s.p[0]];
            default:
                return std::log(xv[s.x[0]] + T(s.c[0])) * pv[s.p[0]] - xv[s.x[1]] / xv[s.x[2]];
        }
    }
};

template <typename T>
Model<T>& model()
{
    static Model<T> m;
    return m;
}

template <typename T>
void MachineResiduals(benchmark::State& state)
{
    Model<T>& m = model<T>();
    std::vector<T> residuals(nStatements);
    sl::CU<T> cu(m.values.data(), m.values.data() + nVars, nullptr);
    for (auto _ : state)
    {
        for (unsigned i = 0; i < nStatements; ++i)
        {
            const auto& o = m.offsets[i];
            residuals[i] = cu.evaluate(m.instructions.data() + o.instr, o.nInstr, m.constants.data() + o.consts,
                                       m.varIndices.data() + o.vars, m.paramIndices.data() + o.params);
        }
        benchmark::DoNotOptimize(residuals.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * nStatements);

    // The two forms agree.
    for (unsigned i = 0; i < nStatements; ++i)
    {
        const T want = Model<T>::native(m.statements[i], m.values.data(), m.values.data() + nVars);
        if (std::abs(residuals[i] - want) > 1e-12 * (1 + std::abs(want)))
        {
            state.SkipWithError("machine and native values differ");
            break;
        }
    }
}

template <typename T>
void NativeResiduals(benchmark::State& state)
{
    Model<T>& m = model<T>();
    std::vector<T> residuals(nStatements);
    const T* xv = m.values.data();
    const T* pv = xv + nVars;
    for (auto _ : state)
    {
        for (unsigned i = 0; i < nStatements; ++i)
            residuals[i] = Model<T>::native(m.statements[i], xv, pv);
        benchmark::DoNotOptimize(residuals.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * nStatements);
}

void MachineDispatch(benchmark::State& state)
{
    using M = sl::CU<double>;
    // 1 + 1 + ... in pairs: push, push, add, repeated, so the depth stays at 2.
    std::vector<M::Instruction> program{&M::PushF};
    std::vector<double> constants{1.0};
    for (int i = 0; i < 1000; ++i)
    {
        program.push_back(&M::PushF);
        program.push_back(&M::Plus);
        constants.push_back(1.0);
    }
    M cu(nullptr, nullptr, nullptr);
    for (auto _ : state)
    {
        double v = cu.evaluate(program.data(), std::uint32_t(program.size()), constants.data(), nullptr, nullptr);
        benchmark::DoNotOptimize(v);
    }
    state.SetItemsProcessed(state.iterations() * program.size());
}
} // namespace

BENCHMARK_TEMPLATE(MachineResiduals, double)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(NativeResiduals, double)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(MachineResiduals, std::complex<double>)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(NativeResiduals, std::complex<double>)->Unit(benchmark::kMillisecond);
BENCHMARK(MachineDispatch);

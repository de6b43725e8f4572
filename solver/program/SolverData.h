#pragma once
// The record through which a solver hands its parts to the model compiler for one load.
//
// A solver's model reader makes one on its stack, points it at the solver's arenas, links it
// (the compiler publishes its pools, the solver its evaluator vectors, limits, error text,
// logger, generators and statistics), lets one compiler entry write the compiled model through
// it, reads a few values back and drops it. The record owns nothing and frees nothing.
//
// It also carries the error context of the load: the model number and the current place start
// every entry of the solver's error text, and the current line and column of the model text go
// with every logged message.
//
// The defaults are the start state of a load: everything zero, no time indices, simplification
// on and the trapezoidal rule.
//
// The solver is seen through its view.

#include "foundation/Assert.h"
#include "foundation/containers/FixNumSet.h"
#include "foundation/containers/ListManager.h"
#include "foundation/containers/ListSL.h"
#include "foundation/containers/Manager.h"
#include "foundation/containers/MemoryManager.h"
#include "foundation/containers/PushBackVector.h"
#include "foundation/containers/SafeFullVector.h"
#include "foundation/containers/StackExt.h"
#include "foundation/String.h"
#include "sc/ILog.h"
#include "solver/program/ErrorStr.h"
#include "solver/program/Evaluator.h"
#include "solver/program/EvaluatorSparseMatrix.h"
#include "solver/program/EvaluatorVect.h"
#include "solver/program/InitVarEvaluator.h"
#include "solver/program/RndGenManager.h"
#include "solver/program/SolverView.h"
#include "solver/program/StatsManager.h"

#include <complex>
#include <cstdint>
#include <vector>

namespace sc
{
class TokenizedModel;
class StringPool;
struct _SI;
}  // namespace sc

namespace dense
{
template <typename T>
class DiagMatrix;
}

namespace sl
{
template <typename T>
class FigureEvaluator;
template <typename T>
struct _Plot;
template <typename T>
struct ExpTreeNode;
template <typename T>
class ExpressionTree;
template <typename T>
struct _fnEntry;
template <typename T>
class FnLimits;
template <typename T>
class SolutionLimits;

// The number of stages of an integration method byte (SolverData::daeMethod): 2 and 3 for the
// two- and three-stage implicit Runge-Kutta methods, else 0.
constexpr unsigned short stagesOf(std::uint8_t daeMethod) noexcept
{
    return daeMethod == 2 ? 2 : (daeMethod == 3 ? 3 : 0);
}

template <typename T>
struct SolverData
{
    // The compiler's pools (one load).
    using ETNPool = mem::Manager<ExpTreeNode<T>, 65536>;
    using TokenListPool = mem::ListManager<cnt::ListSL<Token<T>, true>, 65536>;
    using NodeStackPool = typename cnt::StackExt<ExpTreeNode<T>*, 65536>::Pool;
    using TokenPool = mem::Manager<Token<T>, 65536>;
    using TreePool = mem::Manager<ExpressionTree<T>, 4096>;
    using FnStackPool = typename cnt::StackExt<_fnEntry<T>, 1024>::Pool;
    // The solver's arenas (the solver's lifetime).
    using EvaluatorArena = mem::MemoryManager<Evaluator<T>, false, 1>;
    using ConstArena = mem::MemoryManager<T, false, 1>;
    using IndexArena = mem::MemoryManager<std::uint32_t, false, 1>;
    using InstructionArena = mem::MemoryManager<CUInstruction<T>, false, 1>;
    // Packed programs: one byte per instruction, its place in the machine's table.
    using CodeArena = mem::MemoryManager<std::uint8_t, false, 1>;

    // The solver being loaded; a sub-model's compile reaches the parent through it.
    SolverView<T>* pSolver = nullptr;
    // The plot evaluator that plot definitions compile into; null in every other compile.
    FigureEvaluator<T>* pFigureEvaluator = nullptr;
    // That evaluator's plot list, which the plot compile appends to (the compiler cannot see
    // the evaluator's class); null in every other compile.
    cnt::PushBackVector<_Plot<T>>* pPlots = nullptr;
    // The loaded model text; null for XML model documents.
    const sc::TokenizedModel* pTokenizedModel = nullptr;

    // The compiler's pools: tree nodes, token-list nodes, node-stack entries, tokens, trees and
    // multi-argument function stack entries, then its name pool and initial-value vector.
    ETNPool* pMemMgrETN = nullptr;
    TokenListPool* pMemMgrTokenList = nullptr;
    NodeStackPool* pMemMgrNodeStack = nullptr;
    TokenPool* pMemMgrToken = nullptr;
    TreePool* pMemMgrTree = nullptr;
    FnStackPool* pMemMgrFnStack = nullptr;
    sc::StringPool* pStringPool = nullptr;
    std::vector<T>* pInitialValues = nullptr;

    // One 3-byte record per variable and parameter: symbol type (3 and up: a state
    // variable), numeric type, out flag.
    cnt::SafeFullVector<sc::_SI>* pSymbolInfo = nullptr;

    // The solver's arenas: every evaluator, and the constants, index arrays and instructions
    // of their programs.
    EvaluatorArena* pMemMgrEvaluators = nullptr;
    ConstArena* pMemMgrConsts = nullptr;
    IndexArena* pMemMgrIndices = nullptr;
    InstructionArena* pMemMgrInstructions = nullptr;
    // Where a compiled program moves its instructions when it is packed (null: programs keep
    // their instruction arrays).
    CodeArena* pMemMgrCodes = nullptr;
    // The node-stack pool again: trees built on the record take it from here.
    NodeStackPool* pMemMgrStackETN = nullptr;

    // The model's functions: residuals (NR, DAE), right-hand sides (ODE), measurement
    // functions (WLS).
    EvaluatorVect<T>* pFx = nullptr;
    // ODE: the state variable of each differential equation.
    cnt::SafeFullVector<std::uint32_t>* pODEVarIndices = nullptr;
    // Jacobian entries (NR, DAE, WLS).
    EvaluatorSparseMatrix<T>* pJacobian = nullptr;
    // Compiled dependent initial values of an XML model document.
    cnt::SafeFullVector<InitVarEvaluator<T>>* pInitVarEvaluators = nullptr;
    // WLS: measurement weights, constraint Jacobian and constraint residuals.
    dense::DiagMatrix<double>* pWeights = nullptr;
    EvaluatorSparseMatrix<T>* pECJacobian = nullptr;
    EvaluatorVect<T>* pECFx = nullptr;
    // Statement groups by supplementary-group index: ReInit, PreProc, IterPostP, BasePostP,
    // PostProc, (none: limits have their own table), Repeat.
    EvaluatorVect<T>* pGroups[7] = {};
    // The PreProc, PostProc and Repeat groups as the XML reader indexes them.
    EvaluatorVect<T>* pXMLGroups[3] = {};
    FnLimits<T>* pFnLimits = nullptr;
    SolutionLimits<T>* pSolutionLimits = nullptr;
    // The variables used by the statement being compiled (non-empty when it uses one), and
    // the set the limit functions fill for their derivatives.
    cnt::FixNumSet<int>* pLastUsedVars = nullptr;
    cnt::FixNumSet<int>* pLastUsedVarsForLimits = nullptr;
    sc::ILog* pLog = nullptr;
    td::String* pModelDesc = nullptr;
    ErrorStr<T>* pErrorStr = nullptr;
    RndGenManager<T>* pRndGenManager = nullptr;
    StatsManager<T>* pStatsManager = nullptr;

    double deltaT = 0;
    double tStart = 0;
    double eps = 0;
    // Parameter indices of the time t and of the step dT (time-domain models).
    std::int32_t indexOfTParam = -1;
    std::int32_t indexOfDeltaTParam = -1;
    std::uint32_t nDiffEquations = 0;
    std::uint32_t nTFStates = 0;
    // Position of the statement being compiled (line 0 outside statements).
    std::uint32_t lineNo = 0;
    std::uint32_t colNo = 0;
    std::uint16_t modelNo = 0;
    std::uint16_t namingPos = 0;
    std::uint8_t simplify = 1;
    std::uint8_t sourceKind = 0;
    std::uint8_t nonDiagPivoting = 0;
    // 1: equations of a shape compiled before are made from that shape; 0: every equation is
    // compiled in full.
    std::uint8_t shapeMemo = 1;
    // 1: the derivatives of an equation read its large subtrees from the Jacobian's factors; 0:
    // each carries its own copies (the same values).
    std::uint8_t factorSharing = 1;
    // Complex build: the model declares conjugate variables, so each declared variable takes
    // two indices. The real build never sets it.
    std::uint8_t useConjugateVars = 0;
    // The solver's log flags (setLogInfo); the first one asks for derivative texts in index
    // form.
    std::uint8_t logFlag1 = 0;
    std::uint8_t logFlag2 = 0;
    // 0 static model, 1 ODE, 2 DAE.
    std::uint8_t modelKind = 0;
    // Integration method: 0 implicit Euler, 1 trapezoidal rule, 2 and 3 two- and three-stage
    // implicit Runge-Kutta.
    std::uint8_t daeMethod = 1;
    // Where the compile is; with the model number it introduces every error-text entry.
    SolutionLocation location = SolutionLocation::Other;
    // The tree nodes the transfer functions' coefficient arithmetic may still copy in this load:
    // one budget for all of them, so that neither one high order nor many functions of a model
    // make the compile run long.
    std::size_t tfCoefficientNodesLeft = std::size_t(1) << 22;
    std::uint8_t iterPostProcAlwaysOn = 0;
    std::uint8_t basePostProcAlwaysOn = 0;

    // The solver's logger; null without a solver or when it has none.
    sc::ILog* getLogger() const;
    // The times the logger was asked for: every message of a compile asks for it once, so a
    // step during which the count stays logged nothing.
    mutable std::uint32_t nLoggerRequests = 0;
    // Logs a message key as an error, without position; nothing without a logger.
    void translateAndAdd(const char* key) const;

    // Starts an error-text entry (model number and current place) and appends the text
    // unchanged; a null or empty text gives the introduction alone.
    void appendError(const char* text);
    // Starts an entry and appends the format with each "@" replaced by the next argument.
    template <typename TFirst, typename... TRest>
    void appendError(const char* format, const TFirst& first, const TRest&... rest)
    {
        if (!pErrorStr)
            return;
        pErrorStr->writeIntro(modelNo, location);
        pErrorStr->appendFormat(format, first, rest...);
    }

    // Starts an entry that names the failing item: "Var#: 4" and the like. The introduction
    // names loc, where 16 means the current place; the kind word always follows the current
    // place.
    void setEqErrorNo(unsigned eqNo, SolutionLocation loc);
    // The word that names a numbered item of a place in the error text: "RndGen", "Var", "Par",
    // and "Eq" for every other place.
    static const char* getItemKindWord(SolutionLocation loc) noexcept;

    // The solver's name of a symbol for a message; "-" without a solver, null for an empty
    // name.
    const char* getSymbolNameForLog(int index) const;

    // The variable set of the limit functions; the compiler entry must have set it.
    cnt::FixNumSet<int>& getLastUsedVarsForLimits() const
    {
        TQ_ASSERT(pLastUsedVarsForLimits);
        return *pLastUsedVarsForLimits;
    }
};
}  // namespace sl

namespace slDbl
{
using SolverData = sl::SolverData<double>;
}

namespace slCmplx
{
using SolverData = sl::SolverData<std::complex<double>>;
}

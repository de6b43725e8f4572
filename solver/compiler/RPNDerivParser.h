#pragma once
// The model compiler: an expression parser that builds, differentiates and compiles every
// expression of one model load into the solver's evaluators.
//
// This file holds the compiler object itself and the services the expression parser calls on
// it: the used-variable sets (the variables that the expression being compiled refers to, which
// drive the symbolic Jacobian) and the switches it sets on the parser around the phases of a
// compile (append after the declarations, accept unknown names around transfer functions, the
// Laplace operator "s" before the transfer functions of a DAE model).

#include "foundation/String.h"
#include "foundation/containers/FixNumSet.h"
#include "foundation/containers/PushBackVector.h"
#include "sc/SymbolInfo.h"
#include "solver/compiler/SharedConstants.h"
#include "solver/compiler/SharedFixedPrograms.h"
#include "solver/compiler/ShapeKey.h"
#include "solver/compiler/ShapeMemo.h"
#include "solver/compiler/SharedPrograms.h"
#include "solver/expr/SharedFactors.h"
#include "solver/expr/RPNParser.h"
#include "solver/expr/sTF.h"
#include "solver/program/Plot.h"

#include "solver/frontend/ModelLevel.h"

#include <complex>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sc
{
class Naming;
class TokenizedModel;
struct _SI;
}  // namespace sc

namespace sl
{
template <typename T>
class FnLimits;
template <typename T>
class SolverView;
template <typename T>
struct SolverData;
template <typename T>
class ExpressionTree;
template <typename T>
class Evaluator;
enum class SupplementaryGroup : std::uint8_t;

// One equation given as text (the XML road): "lhs = rhs" or an expression.
struct Equation
{
    td::String text;
};

// A declaration whose initial value refers to other symbols (the XML road): its value text and
// its symbol index, evaluated once every declaration is read.
struct VarAndExpression
{
    td::String text;
    std::int32_t symbolIndex = -1;
};

// Final: a compiler object is deleted only as itself (a child model's compiler is owned by a
// unique_ptr), and its base has no virtual destructor.
template <typename T>
class RPNDerivParser final : public RPNParser<T>
{
    using Base = RPNParser<T>;

public:
    using Tok = typename Base::Tok;

    // The solver's name pool and the vector that receives the initial values.
    RPNDerivParser(sc::StringPool* pStringPool, std::vector<T>* pValues);
    RPNDerivParser(const RPNDerivParser&) = delete;
    RPNDerivParser& operator=(const RPNDerivParser&) = delete;

    // Whether the variables of the expression being parsed are collected. No side effect.
    bool isClearLastUsed() override;
    // Records a variable index in the used-variable set; false when the index is not a variable
    // (negative or not below the number of variables). A present index changes nothing.
    bool addLastUsedVar(int index) override;

    // false: stop collecting and keep the set; true: collect from now on, starting empty.
    void clearLastUsed(bool collect);

    // The set of variables used by the equation being compiled, in ascending order, and the
    // second set that the tree builder fills while it compiles limit functions. Both are lent
    // to the SolverData of the compile.
    cnt::FixNumSet<int>& getLastUsedVars() noexcept { return _lastUsedVars; }
    cnt::FixNumSet<int>& getLastUsedVarsForLimits() noexcept { return _lastUsedVarsForLimits; }
    // Sizes both sets for the variables 0 .. nVars-1 and empties them.
    void reserveLastUsedVars(int nVars);

    // The solver's limit functions, copied from the SolverData at the start of a compile.
    void setFnLimits(FnLimits<T>* pFnLimits) noexcept { _pFnLimits = pFnLimits; }
    FnLimits<T>* getFnLimits() const noexcept { return _pFnLimits; }

    // Enters "s" as the Laplace operator in the parser's special-name table (DAE models, before
    // the transfer functions are parsed).
    void registerLaplaceOperator() { this->setSpecialName("s", Tok::Laplace); }

    // ---- compile of a nonlinear model level: symbols, initial values, equations, Jacobian ----
    // Compiles one level of a loaded nonlinear model into the record: symbols and initial
    // values, the residual of every equation with its Jacobian entries, then the groups around
    // the equations. False after its own messages. The record must have been linked to its
    // solver (Solver::initSolverData) and carry the Jacobian target.
    //
    // The equations are walked with one iterator: a statement that is a block (if, switch)
    // is read by parseIfEquation / parseSwitch, which leave the iterator on the block's last
    // line ("end"); the walk then steps past it.
    bool getFxAndJacEvaluators(const sc::Naming* naming, const sc::TokenizedModel* model, SolverData<T>* data,
                               sc::ModelLevel level);

    // Compiles one level of a loaded least-squares model into the record: symbols and initial
    // values, one measurement function per "WLSEs" statement (kind 'H') with its weight and
    // Jacobian entries, one constraint per "ECs" statement (kind 'E') into the constraint
    // targets, then the groups around the equations. The record must carry the Jacobian, the
    // weights and the two constraint targets. False after its own messages.
    bool getWLSEvaluators(const sc::Naming* naming, const sc::TokenizedModel* model, SolverData<T>* data,
                          sc::ModelLevel level);

    // Compiles one level of an ODE model (RPNDerivParserODE.cpp): symbols and initial values,
    // one right-hand side per "ODEs" statement with its state in the record's equation-to-state
    // map, then the groups. No Jacobian and no limit functions. False after its messages.
    bool getFxEvaluatorsForODE(const sc::Naming* naming, const sc::TokenizedModel* model, SolverData<T>* data,
                               sc::ModelLevel level);

    // Links the compiler to the record of this load: the record's used-variable sets and
    // loaded model, the compiler's limit functions, and for a sub-model (level 1) the parent
    // solver's variable count and conjugate mode. A sub-model's solver must have a parent.
    void attachSolverData(SolverData<T>* data, const sc::TokenizedModel* model, sc::ModelLevel level);

    // The symbol step of every tokenized entry: lays out the symbol index space (variables,
    // parameters, the ten result parameters), names every symbol in the solver's name pool,
    // gives the solver its counts and values, fills the symbol information and reads the
    // initial values. "@SC.NoVarsDeclared" for a level without variables.
    bool parseVarsAndParams(const sc::Naming* naming, const sc::TokenizedModel* model, sc::ModelLevel level);

    // ---- differential equations and DAE models (RPNDerivParserDAE.cpp) ------------------------
    // Compiles one level of a DAE model: the method, the state variables, the symbols with the
    // stage variables and history parameters of the method, the step residuals of every
    // differential equation, the algebraic equations and the groups. False after its messages.
    bool getFxAndJacEvaluatorsForDAE(const sc::Naming* naming, const sc::TokenizedModel* model, SolverData<T>* data,
                                     sc::ModelLevel level);
    // The record's method from the model line's "method" label: "Euler" 0, "Trapez..." and
    // "RK2" 1, "RK4" 2, "RK6" 3; another label keeps it with a warning.
    void getIntegrationMethod(const sc::TokenizedModel* model, sc::ModelLevel level);
    // The Gauss-Legendre tableau of the record's method (2 or 3).
    void initButcher(matrix::Butcher<3>& tableau);
    // Rewrites the tree of state iVar's equation for implicit Euler or the trapezoidal rule
    // (node: the int() node of the integral form, or null). number names the equation in the
    // error text.
    bool expandDAEIntegrationMethodWithZeroStages(ExpressionTree<T>& tree, const ExpTreeNode<T>* node, int iVar,
                                                  int number, unsigned char);
    // The time symbols of state iVar's step: the state, the step length and the time.
    typename ExpressionTree<T>::_timeVars stepTimeVars(int iVar) const;
    // Expands the tree of state iVar's equation (node: the int() node of the integral form, or
    // null) into its nStages + 1 implicit Runge-Kutta residuals out[0 .. nStages], and marks the
    // stage variables of every state the right side uses as used.
    void expandImplicitStages(ExpressionTree<T>& tree, const ExpTreeNode<T>* node, int iVar,
                              matrix::Butcher<3>& tableau, unsigned short nStages,
                              const cnt::SafeFullVector<_DAEVM>& map, ExpTreeNode<T>* (&out)[4]);
    // Names the stage variables firstStage .. firstStage + nStages - 1 "<name>#k<j>" and
    // records the first one in iVar's map entry. Always true.
    bool addKVariables2(cnt::SafeFullVector<_DAEVM>& map, const td::String& name, int iVar, int firstStage,
                        unsigned short nStages);
    // Gives variable varID the state kind (3 or more) in the symbol information.
    void setStateSpaceVariableType(cnt::SafeFullVector<_DAEVM>& map, int varID, unsigned short, sc::SymbolType kind);

    // The left side of the differential equation at the iterator: "x' =" or "x =" with an
    // int() call in the statement. The state's index, or -1 after a logged key; lastLeftToken
    // receives the position of the left side's last token.
    int getDiffEqVariableIndex(const typename Base::FrontEndTokens& tokens, const sc::TokenizedModel::iterator& it,
                               unsigned& lastLeftToken, bool& integralForm);
    // What keeps the int() call of an integral-form equation's tree from being expanded.
    enum class IntegralFault
    {
        None,
        // No int() node the expansion can reach: int() is not just multiplied or divided by
        // time-invariant symbols.
        Operators,
        // int() without an argument.
        Empty,
        // Time or a state outside the int() call.
        OutsideInt,
    };
    // Checks the int() node of the tree; without a fault, removes the call (removeInt) or hands
    // the node to intNode for the expansion.
    IntegralFault takeIntegral(ExpressionTree<T>& tree, bool removeInt, const ExpTreeNode<T>*& intNode);
    // Builds the right side of the differential equation at the iterator into tree. The state's
    // index, or -1 after a logged key. In the integral form intNode receives the int() node;
    // with fillMap the equation's state goes into the record's equation-to-state map and the
    // int() call is removed instead.
    int parseDifferentialEquation(const typename Base::FrontEndTokens& tokens, sc::TokenizedModel::iterator& it,
                                  ExpressionTree<T>& tree, const ExpTreeNode<T>*& intNode, unsigned equation,
                                  bool fillMap);
    // The number of "int" calls in the statement at the iterator.
    unsigned getNumberOfIntegralFns(const typename Base::FrontEndTokens& tokens, const sc::TokenizedModel::iterator& it);

    // ---- transfer functions of DAE models (RPNDerivParserTF.cpp) --------------------------------
    // Reads every statement "y / u = G(s)" of the level's group TFs: its form, the orders and
    // shapes of G and the output and input variables. The compiler's variable and parameter
    // counts must be those of the declared symbols. False after its messages.
    bool parseTFs(const sc::TokenizedModel* model, sc::ModelLevel level);
    // Creates one transfer function's state variables (kind 4, each followed by its stage
    // variables and with a history parameter) and, in the improper case, its "#div" variable,
    // from the positions given, which it advances. Always true.
    bool addTFVariables2(sTF& tf, int& nextVar, int& nextParam);
    // The history parameters "<state>@_" of one transfer function's named states from nextParam
    // on, which it advances, and their map entries: history parameter, first stage variable, and
    // the first state made from the output and from the input.
    void addTFHistoryParameters(const sTF& tf, int& nextParam);
    // Adds the input (with the S variables after it) and every state with its stage variables
    // to the used-variable set.
    void markTFVariablesForNRSolver(const sTF& tf, unsigned short n, unsigned short S);
    // The transfer functions read by parseTFs, in statement order.
    const std::vector<sTF>& getTFs() const noexcept { return _tfs; }

    // ---- initial values ------------------------------------------------------------------------
    // A declaration whose value refers to other symbols: its symbol index (its Naming index)
    // and the line record that declares it, evaluated after every declaration is read.
    struct DependentValue
    {
        std::uint32_t index = 0;
        std::uint32_t line = 0;
    };
    using DependentList = std::vector<DependentValue>;

    // Reads the declarations of the group at the iterator (kind 1 "Vars", 2 "Params"): the
    // attributes type and out, literal values, constant expressions (evaluated at once), and
    // collects the declarations with dependent values. False at the first faulty declaration.
    bool parseInitialValues(const typename Base::FrontEndTokens& tokens, sc::TokenizedModel::iterator it,
                            DependentList& dependent, sc::Token symbolKind);
    // Builds and evaluates the expression that starts at token `first` of the statement at the
    // iterator. False after the message of what failed.
    bool evalInitialValueExpression(T& value, const typename Base::FrontEndTokens& tokens,
                                    const sc::TokenizedModel::iterator& it, unsigned first);
    // Evaluates the collected dependent declarations of both groups, each after the dependent
    // values it reads (among those free to go, parameters first, then variables, each in
    // declaration order), and stores each value in its slot. A cycle of reads, a value that
    // reads itself included, fails with "@SC.InitValCycle" naming its first member in that
    // order, before any value is evaluated.
    bool evalInitialValuesWithDependency(const DependentList& params, const DependentList& vars,
                                         const sc::TokenizedModel* model, sc::ModelLevel level);
    // True when none of the tokens first .. first+count-1 refers to a variable or parameter
    // (the result parameters do not count).
    static bool isConstExpression(const typename Base::FrontEndTokens& tokens, unsigned first, unsigned count);
    // The XML road: the value text of symbol index. A single literal or a constant expression
    // gives the value at once (true/false make the symbol bool); a text that refers to symbols
    // is appended to `dependent` and leaves the value alone. False after an error-text entry.
    bool parseInitialValueExpression(int symbolIndex, const td::String& text,
                                     cnt::PushBackVector<VarAndExpression>& dependent, T& value);

    // ---- equations and Jacobian ----------------------------------------------------------------
    // One equation statement at the iterator into row `row`: its residual and its Jacobian
    // entries (kind 'F' equations, 'H' measurement equations, 'E' equality constraints).
    // `nEntries` counts the Jacobian entries added.
    bool parseNLEquation(const typename Base::FrontEndTokens& tokens, sc::TokenizedModel::iterator& it,
                         unsigned row, unsigned& nEntries, char kind);
    // The residual evaluator of the tree and its Jacobian entries: one per used variable whose
    // derivative is not identically zero, by ascending column; one row-wide entry for an
    // if/else or switch equation.
    bool createNLJacAndFx(ExpressionTree<T>& residual, unsigned row, unsigned& nEntries, char kind);
    // Compiles the factors that the derivatives of residual lent into the Jacobian's factor
    // slots, the smaller first. False after a logged key when one does not compile.
    bool compileFactors(ExpressionTree<T>& residual, SharedFactors<T>& factors, EvaluatorSparseMatrix<T>& jacobian);
    // The equations (and differential equations' step rows), of model text or of a document,
    // made from a shape compiled before (SolverData's shapeMemo), since the compiler was made.
    std::uint32_t getShapeHits() const noexcept { return _shapeHits; }

    // ---- equations given as text (the XML road) ------------------------------------------------
    // "lhs = rhs" is rewritten as lhs, lhs-c, lhs+c or lhs-(rhs) before it is parsed; with asIs,
    // without "=" or for a comparison the text is parsed unchanged. The tree must be attached
    // to the record. False after an error-text entry.
    // With shape (an equation row) the parsed statement is keyed: *shape is 0 when it has no
    // key, 1 when it has one, 2 when the shape memo holds it (keyXmlEquation), and then no tree
    // is built.
    bool parseEquation(const td::String* text, ExpressionTree<T>& tree, bool asIs, std::uint8_t* shape = nullptr);
    // The text unchanged (an equation part).
    bool parseEquation(const char* text, ExpressionTree<T>& tree);
    // The member names of a structured parameter name "base{member=value,...}": the text
    // between the positions open and close (close < 1: to the end), split at its commas (a
    // comma at its start does not split) with each piece trimmed; each piece gives its text
    // before the first "=" (the whole piece without one or when it starts with one). A name no
    // longer than open + 1 characters gives one empty name. values, when given, receives for
    // each name the piece's text after its first "=" (trimmed; empty without one).
    static void parseStructNames(const td::String& name, int open, int close, std::vector<td::String>& out,
                                 std::vector<td::String>* values = nullptr);
    // The program of the equation's text in a new evaluator of the solver, or null after an
    // error-text entry.
    Evaluator<T>* createEvaluator(Equation& equation);
    // The same into a given evaluator, whose arrays must not have been taken yet.
    bool initEvaluator(Evaluator<T>* evaluator, Equation& equation);
    // The program of the current token list in a new evaluator; null when it does not build.
    Evaluator<T>* createEvaluator();
    // Completes the tree from what the builder holds (forwarded to the tree).
    bool createExpressionTree(ExpressionTree<T>& tree, sc::TokenizedModel::iterator& it, unsigned first,
                              sc::Token endToken1, sc::Token endToken2);

    // ---- XML model documents (RPNDerivParserXml*.cpp) -------------------------------------------
    // The document entry of a Newton-Raphson model: reads the document that source names (the
    // record's source kind: 0 a file path, 1 the document text; any other kind gives false
    // without a message), checks its type ("NR") and domain and compiles its body. The record
    // must have been linked to its solver and carry the Jacobian target. Problems go into the
    // solver's error text; false after them.
    bool getFxAndJacEvaluators(const td::String& source, SolverData<T>* data);
    // The root element's "type" must be the expected one (N counts the literal's terminating
    // zero); "domain" must be "real" (absent is accepted) in the real build, present and "cmplx"
    // in the complex build. Takes "desc" into the model description and "eps" into the record.
    template <typename NodeIt, std::size_t N>
    bool checkModelTypeAndDomain(const NodeIt& root, const char (&type)[N]);
    // The body of a Newton-Raphson model element (the document element or a child model's
    // "Model"): symbols, "NLEqs", "PreProc", "Limits", "PostProc", then the child models of
    // "Init". Non-zero on success.
    template <typename NodeIt>
    int parseNRModelFromNode(NodeIt& model);
    // The symbols of a model element from its "Vars" and "Params" elements (either may be an
    // empty iterator): names, symbol information, output marks and initial values, dependent
    // values evaluated in dependency order. A child model takes over its parent's parameters
    // ahead of its own.
    template <typename NodeIt>
    bool parseVarsAndParams(const NodeIt& vars, const NodeIt& params);
    // One "Eq" element of an equation group into row `row` (kind as for createNLJacAndFx):
    // "fx" an equation text, or "cond" with "Then" and "Else" a conditional equation.
    template <typename NodeIt>
    bool parseNLEquation(const NodeIt& eq, unsigned row, unsigned& nEntries, char kind);
    // An element with "cond" and its "Then"/"Else" children into tree (kind if/then/else). The
    // equation form parses each branch as an equation; the assignment form as an assignment
    // whose target the branch tree carries. Nested conditionals are read to any depth the
    // document reader allows.
    template <typename NodeIt>
    bool parseIfEquation(const NodeIt& element, bool elseRequired, ExpressionTree<T>& tree, bool assignmentForm);
    // "PreProc" / "PostProc" of a model element into the pre- or post-processing statements.
    template <typename NodeIt>
    bool parsePreProcData(NodeIt& model);
    template <typename NodeIt>
    bool parsePostProcData(NodeIt& model);
    // The "Eq" statements from `first` on (empty: none) into the pre- (post-) processing group.
    template <typename NodeIt>
    bool parsePreOrPostProcData(NodeIt& first, bool post);
    // A statistics sample "name << expr << expr ..." given as text (the part after the first
    // "<<"): each expression into its own evaluator of a run that target keeps; the statistic's
    // index, or -1 after an error-text entry.
    int parseStatsAssignment(const char* name, const char* text, Evaluator<T>* target);
    // "Limits" of a model element into the solver's limit groups.
    template <typename NodeIt>
    bool parseLimits(NodeIt& model);
    // One limit statement ("fx" an assignment, or "cond" with "Then"/"Else" lists) into
    // evaluator.
    template <typename NodeIt>
    bool parseAssignmentEq(const NodeIt& statement, Evaluator<T>* evaluator);
    // The child models of the model element's "Init": one child solver per "Model", loaded
    // from its element.
    template <typename NodeIt>
    bool parseInitModels(NodeIt& model);
    // Loads one child model from its element into child; this compiler must have been made
    // over the child's name pool and initial values. Non-zero on success (Newton-Raphson
    // children only).
    template <typename NodeIt>
    int initFromNode(NodeIt& model, SolverView<T>* child);

    // The document entries of the ODE, DAE and least-squares kinds: the same contract as the
    // Newton-Raphson entry, with the document types "ODE", "DAE" and "WLS". The ODE record must
    // carry the equation-to-state map; the DAE record the Jacobian target and the solver's
    // variable map; the least-squares record the Jacobian, the weights and the constraint
    // targets.
    bool getFxEvaluatorsForODE(const td::String& source, SolverData<T>* data);
    bool getFxAndJacEvaluatorsForDAE(const td::String& source, SolverData<T>* data);
    bool getFxAndMeasJacEvaluators(const td::String& source, SolverData<T>* data);
    // The bodies of the three kinds on the document element (type and domain checked first).
    template <typename NodeIt>
    bool parseODEModel(NodeIt& root);
    template <typename NodeIt>
    bool parseDAEModel(NodeIt& root);
    template <typename NodeIt>
    bool parseWLSModel(NodeIt& root);
    // The number of "Eq" children of "ODEqs" (first: the first of them, or empty) and of "TFs";
    // 0 for an empty iterator.
    template <typename NodeIt>
    static unsigned getNoOfODEqs(const NodeIt& odeqs, NodeIt& first);
    template <typename NodeIt>
    static unsigned getNoOfTFEqs(const NodeIt& tfs);
    // The state name of the differential equation "x' = f" or "x = g" (integral form) of an
    // "Eq" into name (at least 34 bytes); fx receives the "fx" text and eqPos the position of
    // its "=". Null after an error-text entry.
    template <typename NodeIt>
    const char* getDiffEqVariableName(const NodeIt& eq, const char*& fx, char* name, int& eqPos, bool& integral);
    // As above, and the state's symbol index; the right side, or null after an entry.
    template <typename NodeIt>
    const char* getDiffEqVariableIndexAndFx(const NodeIt& eq, const char*& fx, char* name, int& index,
                                            bool& integral);
    // The right side of a differential equation "Eq" into tree. The state's index, or -1 after
    // an entry. For an ODE model the state goes into entry eqNo of the equation-to-state map
    // and an int() call is removed; for a DAE model intNode receives it. With stepShape (a DAE
    // model's rows) the parsed statement is keyed for the step's rows: *stepShape is 0 when it
    // has no key, 1 when it has one, 2 when the shape memo holds all its rows, and then no tree
    // is built.
    template <typename NodeIt>
    int parseDifferentialEquation(const NodeIt& eq, ExpressionTree<T>& tree, const ExpTreeNode<T>*& intNode,
                                  unsigned eqNo, bool odeModel, std::uint8_t* stepShape = nullptr);
    // The record's method from the document element's "method"; a value that is no label keeps
    // it and logs "@SC.WrongDAEMethod".
    template <typename NodeIt>
    void getIntegrationMethod(const NodeIt& root);
    // Every "Eq" of "TFs" ("y/u = G(s)") into the transfer-function records: texts, orders and
    // shapes. The variable indices are resolved with the layout.
    template <typename NodeIt>
    bool parseTFs(const NodeIt& tfs);
    // The state equations (one per state) and the algebraic equations (one, two in the
    // improper case) over all transfer functions.
    void getNumberOfODEAndNLEquationsFromTFs(unsigned& odeCount, unsigned& nlCount) const;
    // "Stats" (names) and "RndGens" (generators) of the document element; true when absent.
    template <typename NodeIt>
    bool parseStats(const NodeIt& root);
    template <typename NodeIt>
    bool parseRndGenerators(const NodeIt& root);
    // Inside the symbol step of a document: the time parameters "dT" and "t" (ODE and DAE
    // documents) and the DAE layout (stage variables, transfer-function variables, history
    // parameters): first the symbols they add are counted (from the "Var" elements and the state
    // names the DAE body read); the states' stage variables are named with the declared
    // variables, the rest once the declared names are set, after the nDeclParams declared
    // parameters. False after an entry.
    template <typename NodeIt>
    void countXmlDAESymbols(const NodeIt& firstVar, std::uint32_t& nVars, std::uint32_t& nParams) const;
    bool layoutXmlTimeDomainSymbols(std::uint32_t nDeclParams, bool dTDeclared, bool tDeclared);
    // Names the stage variables "<name>#k1" .. "<name>#kS" at iVar + 1 .. iVar + S, right after
    // the state iVar (names the pool derives from the state's name, stored for none);
    // withInitialValues gives each the value 0. No map entry is written. False after an entry
    // when a name is already taken.
    bool addKVariables(cnt::SafeFullVector<_DAEVM>& map, const char* name, int iVar, unsigned short S,
                       bool withInitialValues);
    // Names one transfer function's state chains (kind 4, each state followed by its stage
    // variables) and its "#div" variable from nextVar on, which it advances, and records the
    // first state in the function. No history parameter and no map entry. False after an entry.
    bool addTFVariables(sTF& tf, int& nextVar);
    // The initial values of one transfer function's variables: 0 for every state and "#div".
    void addTFInitialValues(const sTF& tf);
    // Whether the variable slot holds a declared variable (or its conjugate), not a generated one.
    bool isDeclaredVariable(int index) const noexcept
    {
        return index >= 0 && std::size_t(index) < _declaredVar.size() && _declaredVar[std::size_t(index)] != 0;
    }

    // ---- diagnostics ----------------------------------------------------------------------------
    // No derivation log is ever made: 0 derivations, and "XX" for any of them.
    unsigned getNumberOfDerivations() const noexcept { return 0; }
    const char* getDerivationStr(int, int& row, int& col) const noexcept
    {
        row = -1;
        col = -1;
        return "XX";
    }

    // ---- statements, conditionals, switch, groups, limits, sub-models, distributions ----------
    // The random distributions and the statistics declared at the level. False after a logged
    // key at the declaration's line, column 1.
    bool loadDistributions(const sc::Naming* naming, const sc::TokenizedModel* model, sc::ModelLevel level);
    bool loadStats(const sc::Naming* naming, const sc::TokenizedModel* model, sc::ModelLevel level);
    // The groups around the equations (ReInit, PreProc, IterPostP, BasePostP, PostProc), the
    // limit groups, the Repeats group and, for the main model, the sub-model.
    bool parseSupplementaryGroups(const sc::Naming* naming, const sc::TokenizedModel* model, sc::ModelLevel level);
    // A conditional (if/else) or switch equation of the group, into the tree. The caller has
    // converted the if (switch) line into the current token list; the branch lines are added to
    // the used-variable set while it collects. Both leave the iterator on the block's "end"
    // line, as every statement compiler does.
    bool parseIfEquation(sc::TokenizedModel::iterator& it, const typename Base::FrontEndTokens& tokens,
                         ExpressionTree<T>& result, sc::Group group);
    bool parseSwitch(sc::TokenizedModel::iterator& it, const typename Base::FrontEndTokens& tokens,
                     ExpressionTree<T>& result, sc::Group group);

    // What parseAssignmentEq compiled.
    enum StatementResult : std::uint32_t
    {
        StatementFailed = 0, // logged
        StatementDone = 1,   // assignment, statistics sample or if block with else
        SwitchBlockDone = 4,
        IfWithoutElse = 6,
        RepeatMarker = 8 // target untouched
    };
    // One statement at the iterator, with everything nested in it, into target; a
    // StatementResult. The iterator ends on the statement's last line. "Limits" allows
    // signals, "Repeats" lone repeat lines, "Plots" builds no target.
    std::uint32_t parseAssignmentEq(sc::TokenizedModel::iterator& it, const sc::TokenizedModel* model,
                                    Evaluator<T>* target, sc::Group group);
    // The operator of the statement tokens[first .. first + nTokens - 1]: '#' for the repeat
    // marker, '*', '/', '+', '-', '^', '<' ("<<"), 'r' ("->") or '=' for the first assignment
    // operator token, 0 when there is none or it is ">>" or "<-". position receives the
    // operator's 1-based position in the statement (0 without one).
    static char getAssignmentType(const typename Base::FrontEndTokens& tokens, unsigned first, unsigned nTokens,
                                  unsigned& position);
    // The symbol index of the statement's target (its first token); -1 when it is neither a
    // variable nor a parameter, or names the main model without a parent solver (logged).
    // parent is set for a symbol of the main model, whose index is then the parent solver's.
    int parseAssignmentVariable(const typename Base::FrontEndTokens& tokens, const sc::TokenizedModel::iterator& it,
                                std::uint8_t& parent);
    // Text form: "base.name" names a symbol of the parent solver (when there is one), any
    // other name a symbol of this model; -1 when absent. Complex build: part receives 0 for the
    // whole value, 1 for a ".real" and 2 for an ".imag" suffix.
    int parseAssignmentVariable(const char* name, std::uint8_t& parent);
    int parseAssignmentVariable(const char* name, std::uint8_t& parent, std::uint8_t& part);
    // A statistics sample statement "st << expr << expr ..." into target (type StatsSample with
    // its own run of sample evaluators); the statistic's index, or -1 after a logged key.
    int parseStatsAssignment(sc::TokenizedModel::iterator& it, const sc::TokenizedModel* model, Evaluator<T>* target);
    // Text form of an assignment (XML readers): cuts text in place and returns the target name
    // in it, with the start of the right side and the operator ('=', '+', '-', '*', '/', '^' or
    // '<'); null after an error-text entry when the text holds no "=" and no "<<".
    char* getSymbolNameInAssignmentEq(int statementNo, char* text, int& rightSideStart, char& op);

    // One supplementary group of the level into its statement vector.
    bool parseSupplementaryGroup(const sc::TokenizedModel* model, SupplementaryGroup group, sc::ModelLevel level);
    // The limit groups of the level into the solver's limit-group table.
    bool parseLimits(const sc::TokenizedModel* model, sc::ModelLevel level);
    // The sub-model (level 1) into a child solver of the solver being loaded.
    bool parseSubModel(const sc::Naming* naming, const sc::TokenizedModel* model);
    // The alwaysOn attribute of the group line at the iterator (IterPostP, BasePostP) into the
    // record's flag: set by a true value, never cleared. parseSupplementaryGroup reads it itself.
    void extractIterPostProcAttribs(const sc::TokenizedModel::iterator& it);
    void extractBasePostProcAttribs(const sc::TokenizedModel::iterator& it);
    // Compiles level 1 into an existing child solver (it must have this compile's solver as its
    // parent) on a record of its own; a solver of the base kind has nothing to compile (true).
    bool loadSubModel(const sc::Naming* naming, const sc::TokenizedModel* model, SolverView<T>* child);

    // ---- plots (RPNDerivParserPlots.cpp) --------------------------------------------------------
    // Compiles every line plot of the main model's Plots group into the record's plot list
    // (the level is not used: a sub-model's plots are never compiled). The record must have
    // been linked to its solver and carry the plot list. False at the first failed plot; the
    // plots compiled before it stay in the list.
    bool getPlotEvaluators(const sc::TokenizedModel* model, SolverData<T>* data, sc::ModelLevel level);
    // The plot whose statement line is the iterator's line; the iterator ends on the plot's
    // "end" line or on the line that failed. legendCount receives the plot's legend count.
    bool parsePlot(const sc::TokenizedModel* model, sc::TokenizedModel::iterator& it, std::uint16_t& legendCount);
    // One element line of a plot the count let through (a line, band, axis or condition) into
    // the plot, counting its legend into legendCount. False after its key at the line.
    bool compilePlotElement(const sc::TokenizedModel* model, const sc::TokenizedModel::iterator& line, _Plot<T>& plot,
                            std::uint16_t& legendCount);
    // The properties of the line's list element (value line, band or y axis) appended to their
    // list; the element's legend flag.
    std::uint8_t addPlotElementProps(sc::ReservedID word, const sc::TokenizedModel::iterator& line, _Plot<T>& plot);
    // A line's (band's) properties from the attributes of the iterator's line.
    void populateLineProps(const sc::TokenizedModel::iterator& it, _LineProps& props, Orientation o);
    void populateBandProps(const sc::TokenizedModel::iterator& it, _BandProps& props, Orientation o);

    // Deepest nesting of if, switch and group blocks inside one statement (each level is a
    // native call frame of the statement compiler).
    static constexpr unsigned MaxBlockNesting = 256;
    // The transfer functions of a model may add at most this many variables (orders up to
    // 65535 each), so that a model cannot make the layout exhaust the memory.
    static constexpr std::uint64_t MaxTFVariables = 1u << 22;

private:
    using FrontEndTokens = typename Base::FrontEndTokens;
    // How far the compile of one expression got.
    enum class Stage : std::uint8_t
    {
        Ok,
        Tokens,  // the token list could not be made (the parser logged why)
        Kind,    // the statement is not of the expected kind
        Tree,    // the tree could not be built (the builder logged why)
        Program  // the post-fix program could not be made (logged)
    };
    // Converts the tokens first .. last-1 of the iterator's line and builds their tree: into
    // the tree given, or into a tree on the stack whose program goes into e (when e is given),
    // with the assignment target when target >= 0.
    Stage compileRange(const FrontEndTokens& tokens, const sc::TokenizedModel::iterator& it, unsigned first,
                       unsigned last, sc::ExpressionType expected, Evaluator<T>* e, ExpressionTree<T>* tree = nullptr,
                       int target = -1, bool parent = false, char op = '=', std::uint8_t part = 0);
    // The weight of the measurement statement at the iterator from its attribute "w": a number
    // or truth value as it is, a string or label naming a parameter or variable of the level
    // the magnitude of that symbol's current value, 1 without the attribute. False for a
    // negative or non-finite weight and for a name that is no symbol of the level.
    bool readMeasurementWeight(const sc::Naming* naming, const sc::TokenizedModel::iterator& it,
                               sc::ModelLevel level, double& weight) const;
    // A tree from the base's tree pool, ready to build (it lives as long as the compiler).
    ExpressionTree<T>* newPooledTree();
    bool logErr(const char* key, unsigned line, unsigned column) const;
    std::uint32_t compileStatement(sc::TokenizedModel::iterator& it, const sc::TokenizedModel* model,
                                   Evaluator<T>* target, sc::Group group, unsigned depth);
    std::uint32_t compileIfBlock(sc::TokenizedModel::iterator& it, const sc::TokenizedModel* model,
                                 Evaluator<T>* target, sc::Group group, unsigned depth);
    std::uint32_t compileSwitchBlock(sc::TokenizedModel::iterator& it, const sc::TokenizedModel* model,
                                     Evaluator<T>* target, sc::Group group, unsigned depth);
    // The m statements after the iterator's line into a run of new evaluators; null when m is
    // 0; false (run untouched) after a failed statement.
    bool compileRun(sc::TokenizedModel::iterator& it, const sc::TokenizedModel* model, sc::Group group,
                    unsigned depth, std::uint32_t m, Evaluator<T>*& run);
    bool parseIfEquation(sc::TokenizedModel::iterator& it, const FrontEndTokens& tokens, ExpressionTree<T>& result,
                         sc::Group group, unsigned depth);
    bool parseSwitch(sc::TokenizedModel::iterator& it, const FrontEndTokens& tokens, ExpressionTree<T>& result,
                     sc::Group group, unsigned depth);
    // Whether every variable and parameter of the statement at the iterator lies within the
    // counts of the solver being compiled into.
    bool symbolsWithinSolver(const sc::TokenizedModel* model, const sc::TokenizedModel::iterator& it) const;
    // The DAE layout inside the symbol step: the states' kinds, stage variable names and
    // history parameters, and their map entries.
    bool layoutDAESymbols(unsigned nDeclaredVars, unsigned nDeclaredParams);
    // Names the stage variables (from slot nDeclaredVars, nStages per state) and the history
    // parameters (from parameter nDeclaredParams) of the states after the states' names.
    void nameStagesAndHistory(unsigned nDeclaredVars, unsigned nDeclaredParams, unsigned short nStages);
    // The phases of the DAE compile of the model text, each false after its logged key (the
    // rows' phases also after their compilers' messages). The states: the variable of every
    // differential equation, at most one equation each, into _odeVars ascending.
    bool collectDAEStates(const sc::Naming* naming, const sc::TokenizedModel* model, sc::ModelLevel level,
                          unsigned nODE);
    // The transfer functions (over the declared symbols), the symbols with the DAE layout, the
    // distributions and statistics; t and dT must be among the parameters.
    bool readDAESymbols(const sc::Naming* naming, const sc::TokenizedModel* model, sc::ModelLevel level,
                        unsigned nTF);
    // The rows of the system (1 + S per differential equation and per transfer-function state,
    // the algebraic ones); the transfer-function states into the record.
    std::uint64_t countDAERows(unsigned nODE, unsigned nNL);
    // The rows from `row` on: of the transfer functions, of the differential equations, of the
    // algebraic equations.
    bool compileDAETFRows(const sc::TokenizedModel* model, sc::ModelLevel level, unsigned& row, unsigned& nEntries,
                          matrix::Butcher<3>& tableau);
    bool compileDAEDiffRows(const sc::TokenizedModel* model, sc::ModelLevel level, unsigned nODE, unsigned& row,
                            unsigned& nEntries, matrix::Butcher<3>& tableau);
    bool compileDAEAlgebraicRows(const sc::TokenizedModel* model, sc::ModelLevel level, unsigned nNL, unsigned& row,
                                 unsigned& nEntries);
    // Shared by the model text and the document: room for the nEq residuals and their Jacobian
    // entries, and the tableau of a method with stages.
    void prepareDAERows(std::uint64_t nEq, matrix::Butcher<3>& tableau);
    // What compileDiffEqRows stopped at.
    enum class DiffEqRows : std::uint8_t
    {
        Ok,
        Expansion, // the method without stages could not be applied
        Row,       // the row of a method without stages failed
        StageRow   // a row of a method with stages failed
    };
    // Shared by the model text and the document: the rows of the k-th differential equation,
    // parsed into tree (intNode its integral, if any) for state x, from `row` on, which moves
    // past them: one row without stages, 1 + S with. Every row records `line` unless it is 0.
    // No message of its own.
    DiffEqRows compileDiffEqRows(ExpressionTree<T>& tree, const ExpTreeNode<T>* intNode, int x, unsigned k,
                                 matrix::Butcher<3>& tableau, unsigned& row, unsigned& nEntries, unsigned line);
    // The state variables of the differential equations, ascending.
    std::vector<int> _odeVars;
    // The rows of one transfer function from `row` on: its discretised state equations, then
    // its algebraic equations. False after its messages.
    bool compileTF(const FrontEndTokens& tokens, const sc::TokenizedModel::iterator& it, sTF& tf, unsigned& row,
                   unsigned& nEntries, matrix::Butcher<3>& tableau);
    // What compileTFFromTokenList stopped at.
    enum class TFCompile : std::uint8_t
    {
        Ok,
        Tree,           // the tree of G(s) could not be built
        Coefficients,   // G(s) does not split into polynomial coefficients
        SInDenominator, // a denominator coefficient still holds s (position given)
        SInNumerator,   // a numerator coefficient still holds s (position given)
        StateSpace,     // no state-space form
        Rows            // a row failed (rowKey names why)
    };
    // The rows of one transfer function from the current token list of G(s): shared by the
    // model text and the document. No message of its own.
    TFCompile compileTFFromTokenList(sTF& tf, unsigned& row, unsigned& nEntries, matrix::Butcher<3>& tableau,
                                     int& position, const char*& rowKey);
    // The transfer functions of the level and the variables and parameters they add.
    std::vector<sTF> _tfs;
    // Document transfer functions: the texts of output, input and G(s) of each, and the state
    // names of the differential equations in document order.
    struct TFText
    {
        std::string y, u, f;
    };
    std::vector<TFText> _tfTexts;
    std::vector<std::string> _odeNames;
    // Per variable slot of the document being read: 1 for a declared variable or its conjugate.
    std::vector<std::uint8_t> _declaredVar;
    std::uint32_t _nTFVars = 0;
    std::uint32_t _nTFParams = 0;
    // The model of the running compile, from the first group step (loadDistributions) on; the
    // switch equations read their block structure from it.
    const sc::TokenizedModel* _pModel = nullptr;

    // The symbol step of a document (parseVarsAndParams, RPNDerivParserXmlSymbols.cpp) runs as
    // phases over one XmlSymbols record, each false after its error-text entries: the counts
    // (conjugate mode, variables, parameters, the parent's shared ones, the time parameters and
    // the DAE layout's symbols), the room for every symbol, the names of the variables and of
    // the parameters, their values, the time parameters' values, the dependent values.
    template <typename NodeIt>
    struct XmlSymbols;
    template <typename NodeIt>
    bool countXmlSymbols(XmlSymbols<NodeIt>& s, const NodeIt& vars);
    // ODE and DAE documents: whether "dT" and "t" are among the "Param" elements, each of which
    // must have a name.
    template <typename NodeIt>
    bool scanXmlTimeParams(XmlSymbols<NodeIt>& s);
    template <typename NodeIt>
    void sizeXmlSymbols(XmlSymbols<NodeIt>& s);
    template <typename NodeIt>
    bool nameXmlVariable(XmlSymbols<NodeIt>& s, const NodeIt& v, std::uint32_t k, std::uint32_t& next);
    template <typename NodeIt>
    bool nameXmlParameter(XmlSymbols<NodeIt>& s, const NodeIt& p, std::uint32_t position, std::uint32_t& slot);
    // The value of one declaration from its text (null: 0) at symbol slot; a text that reads
    // other symbols is collected as a dependent value.
    template <typename NodeIt>
    bool readXmlValue(XmlSymbols<NodeIt>& s, const char* text, int slot, std::uint32_t position, bool isParam,
                      T& value);
    // Declared variable k's value, repeated for the stage variables of a state.
    template <typename NodeIt>
    void storeXmlVariableValue(const XmlSymbols<NodeIt>& s, std::uint32_t k, const T& value);
    template <typename NodeIt>
    bool readXmlVariableValues(XmlSymbols<NodeIt>& s);
    template <typename NodeIt>
    bool readXmlParameterValue(XmlSymbols<NodeIt>& s, const NodeIt& p, std::uint32_t position, std::uint32_t& slot);
    template <typename NodeIt>
    void finishXmlTimeParams(const XmlSymbols<NodeIt>& s);
    template <typename NodeIt>
    bool evalXmlDependentValues(XmlSymbols<NodeIt>& s);
    // Dependent value `node` of the record: compiled into the record's list entry `record` (when
    // the record keeps a list), evaluated and stored.
    template <typename NodeIt>
    bool evalXmlDependentValue(XmlSymbols<NodeIt>& s, std::uint32_t node, std::uint32_t record);

    // The phases of a DAE document's body (RPNDerivParserXmlDAE.cpp), each false after its
    // error-text entries: the transfer functions, the state names of the differential equations,
    // the row count against the variables, then the rows of the transfer functions, of the
    // differential equations and of the algebraic equations from `row` on.
    template <typename NodeIt>
    bool readXmlDAETFs(const NodeIt& tfs, unsigned nODE);
    template <typename NodeIt>
    bool readXmlDAEStateNames(const NodeIt& firstODE, unsigned nODE);
    bool countXmlDAERows(unsigned nODE, unsigned nNL, std::uint64_t& nEq);
    bool compileXmlTFRows(unsigned& row, unsigned& nEntries, matrix::Butcher<3>& tableau);
    template <typename NodeIt>
    bool compileXmlDiffEqRows(const NodeIt& firstODE, unsigned& row, unsigned& nEntries,
                              matrix::Butcher<3>& tableau);
    template <typename NodeIt>
    bool compileXmlAlgebraicRows(const NodeIt& firstNL, unsigned& row, unsigned& nEntries);
    // The step rows of a differential equation from the shape memo, for the model text and for
    // documents: keyXmlStepRows keys a document's statement of state x just parsed (false: no
    // key; the model text keys its statements in compileDAEDiffRows), findStepShapes finds the
    // shape of every row of the statement keyed last (false: one is missing), makeStepRows makes
    // them from `row` on with their residuals at `line`, rememberStepRows remembers the rows the
    // whole road made from firstRow (residuals from firstFx, entries from firstEntry).
    bool keyXmlStepRows(int x);
    // A variable's first stage variable and history parameter as the step expansions read them
    // ({-1, -1} for a variable that is no state); laidOut turns false for a state without its
    // history parameter yet.
    std::pair<std::int32_t, std::int32_t> stepStateOf(std::uint32_t v, bool& laidOut) const;
    // Keys a document's equation just parsed: 0 no key, 1 a key, 2 a key whose shape the memo
    // holds (in _stepShapes[0]).
    std::uint8_t keyXmlEquation();
    bool findStepShapes();
    void makeStepRows(unsigned& row, unsigned& nEntries, unsigned line);
    void rememberStepRows(unsigned firstRow, std::size_t firstFx, std::size_t firstEntry);
    // The DAE layout of a document after its time parameters (layoutXmlTimeDomainSymbols), each
    // false after its entries: the output and input of every transfer function (declared
    // variables), every generated name still free, then the history parameters from nextParam
    // on with their map entries and the transfer functions' variables.
    bool resolveXmlTFEnds();
    bool checkXmlGeneratedNames();
    bool addXmlHistoryAndTFSymbols(std::uint32_t nextParam);

protected:
    // Rewinds the per-equation pools (tokens, token lists, tree nodes, stacks) and empties the
    // token list: the next statement reuses their memory. Trees built before die with it.
    void rewindPools();
    // Stores a variable value at its slot (and, in conjugate mode, the conjugate at the next).
    void storeVariableValue(unsigned declaredIndex, const T& value);
    // The symbol-information record of a declared symbol of the group kind, null when the
    // index is outside the symbols of the level.
    sc::_SI* symbolInfoOf(sc::Token symbolKind, unsigned declaredIndex) const;
    // Sizes the symbol information to nSymbols records: the first nVars variables, the rest
    // parameters, all of the build's numeric type and none marked for output.
    static void initSymbolInfo(cnt::SafeFullVector<sc::_SI>& info, std::size_t nSymbols, std::size_t nVars);
    // Shared by the model text and the document. The load's conjugate mode into the compiler,
    // the record and the record's solver (when there is one).
    void setLoadConjugateMode(bool conj);
    // Room for nVars variables, nParams parameters and the ten result parameters: the solver's
    // counts (given once), every value 0, the name pool's slots and, when the record has it,
    // the symbol information (initSymbolInfo).
    void sizeSymbols(std::uint32_t nVars, std::uint32_t nParams);
    // The record's line and column for the statement at the iterator (column 1), and cleared.
    void setPosition(unsigned line);
    void clearPosition();

    cnt::FixNumSet<int> _lastUsedVars;
    cnt::FixNumSet<int> _lastUsedVarsForLimits;
    FnLimits<T>* _pFnLimits = nullptr;
    // The Jacobian entries' constant evaluators, one per value.
    SharedConstants<T> _sharedConstants;
    // The Jacobian entries' programs that read no variable, one evaluator per program.
    SharedFixedPrograms<T> _sharedFixedPrograms;
    // One copy of each repeated instruction-code and constant run of the equations' programs.
    SharedPrograms<T> _sharedPrograms;
    // The equation shapes compiled so far, and the key of the statement being compiled.
    ShapeMemo<T> _shapeMemo;
    ShapeKey<T> _shapeKey;
    // The shapes of the step rows of the statement keyed last (findStepShapes).
    const typename ShapeMemo<T>::Shape* _stepShapes[4] = {};
    std::uint32_t _shapeHits = 0;
    // The declared variables of the level (half of _nVars in conjugate mode).
    std::int32_t _nDeclaredVars = 0;
    std::uint8_t _clearLastUsed = 1;
};

extern template class RPNDerivParser<double>;
extern template class RPNDerivParser<std::complex<double>>;
} // namespace sl

namespace slDbl
{
using RPNDerivParser = sl::RPNDerivParser<double>;
using Equation = sl::Equation;
using VarAndExpression = sl::VarAndExpression;
}

namespace slCmplx
{
using RPNDerivParser = sl::RPNDerivParser<std::complex<double>>;
using Equation = sl::Equation;
using VarAndExpression = sl::VarAndExpression;
}

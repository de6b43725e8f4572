// The statement compiler: assignments, statistics samples, repeat markers and the if/else and
// switch blocks around them, as they stand in the groups that the solver runs around its
// iterations, in the limit groups and in plot descriptions; and the conditional equations of
// the "NLEs" group, which become expression trees for the Jacobian.
//
// A block's statements are compiled into one contiguous run of evaluators, so that running a
// branch walks a plain array. Nested blocks are compiled recursively, bounded by
// MaxBlockNesting.

#include "solver/compiler/RPNDerivParser.h"

#include "sc/ISolver.h"
#include "solver/expr/ExpressionTree.h"
#include "solver/program/Evaluator.h"
#include "solver/program/SolverData.h"
#include "solver/program/StatsManager.h"

#include <cstring>
#include <optional>

namespace sl
{
namespace
{
using Iterator = sc::TokenizedModel::iterator;

constexpr bool isReserved(const sc::_TokV& t, sc::ReservedID id) noexcept
{
    return t.kind == sc::Token::Reserved && t.id == static_cast<std::uint32_t>(id);
}

// A copy of the first statement token of a line; none when the line has no token in the store.
std::optional<sc::_TokV> headOf(const sc::TokenizedModel::ExpressionTokens& tokens, const sc::_tl& line)
{
    // Both the count and the start are checked, so an empty line, or one whose first token lies
    // past the end of the store, gives no token rather than an index beyond the vector.
    if (line.nTokens == 0 || line.firstToken >= tokens.size())
        return std::nullopt;
    return tokens[line.firstToken];
}

// What operatorChar gives for a token that is no assignment operator, and for one that is not
// accepted (">>", "<-").
constexpr char NotAnOperator = 1;
constexpr char RefusedOperator = 0;

// The operator character of an assignment-operator token kind; NotAnOperator or RefusedOperator
// for the others.
char operatorChar(sc::Token kind) noexcept
{
    // getAssignmentType uses only the first token that maps to something other than NotAnOperator.
    // '<' stands for the stats shift and 'r' for the arrow that plots use; '#' is never produced
    // here, because the repeat word is detected separately.
    switch (kind)
    {
        case sc::Token::MultAssign:
            return '*';
        case sc::Token::DivAssign:
            return '/';
        case sc::Token::AddAssign:
            return '+';
        case sc::Token::SubAssign:
            return '-';
        case sc::Token::PowAssign:
            return '^';
        case sc::Token::ShiftLeft:
            return '<';
        case sc::Token::RightArrow:
            return 'r';
        case sc::Token::Assign:
            return '=';
        case sc::Token::ShiftRight:
        case sc::Token::LeftArrow:
            // A refused operator returns 0, which getAssignmentType passes straight out as its "no
            // operator" result. A line whose first operator is ">>" therefore fails in
            // compileStatement as a wrong assignment type, instead of being skipped over.
            return RefusedOperator;
        default:
            return NotAnOperator;
    }
}

// The signal attribute of the iterator's line: true with the signal (6 when the line has
// none); false when it holds a text that is no signal word.
// The signal value of a statement that raises none.
constexpr std::uint8_t NoSignal = 6;

// readSignal starts from NoSignal, so callers see no signal when the attribute is absent. A value
// from getSignalType is accepted only below NoSignal: any result of 6 or more counts as an unknown
// word, and the caller reports an error.
bool readSignal(const Iterator& it, std::uint8_t& signal)
{
    signal = NoSignal;
    const td::PooledString* text = it.getAttribValueStrPtr(sc::AttribID::Signal);
    if (!text)
        return true;
    signal = sc::getSignalType(text);
    return signal < NoSignal;
}

// The statement at the iterator is the single word repeat.
bool isLoneRepeat(const Iterator& it, const sc::TokenizedModel::ExpressionTokens& tokens)
{
    // Only a line with exactly one token counts, so "repeat" followed by anything else is left to
    // compileStatement.
    const sc::_tl& line = it.getLine();
    return line.nTokens == 1 && line.firstToken < tokens.size() &&
           isReserved(tokens[line.firstToken], sc::ReservedID::Repeat);
}
}  // namespace

// ---- helpers ----------------------------------------------------------------------------------

template <typename T>
bool RPNDerivParser<T>::logErr(const char* key, unsigned line, unsigned column) const
{
    // logErr always returns false, so callers can write "return logErr(...)". In the statement
    // compilers the false converts to 0 in their std::uint32_t result; the int-returning stats
    // compiler pairs it with -1 through the comma operator.
    this->translateAndAddLog(key, line, column, sc::ILog::Error);
    return false;
}

template <typename T>
ExpressionTree<T>* RPNDerivParser<T>::newPooledTree()
{
    // Trees come from the parser's pool because they are linked into the caller's result tree and
    // so must outlive this call. Each tree is given the solver's simplify flag and variable count
    // before it is returned.
    SolverData<T>* d = this->_pSolverData;
    ExpressionTree<T>* tree = this->getTreePool().allocate();
    tree->setSimplify(d->simplify != 0);
    tree->init(*d, this->_nVars);
    return tree;
}

// Runs the token range [first, last) of the iterator's line through four stages: token list, kind
// check, tree, postfix program. It returns the first stage that failed. With no tree given, it
// builds into a local tree that dies on return, so only the program written into e survives. With
// no evaluator, it stops after the tree, which is how the conditional equations keep their trees.
template <typename T>
typename RPNDerivParser<T>::Stage RPNDerivParser<T>::compileRange(const FrontEndTokens& tokens, const Iterator& it,
                                                                  unsigned first, unsigned last,
                                                                  sc::ExpressionType expected, Evaluator<T>* e,
                                                                  ExpressionTree<T>* tree, int target, bool parent,
                                                                  char op, std::uint8_t part)
{
    SolverData<T>* d = this->_pSolverData;
    // The token list is parser-wide state reused by every range; clearing it first keeps tokens of
    // an earlier range out of this expression.
    this->clearTokenList();
    sc::ExpressionType type = sc::ExpressionType::NA;
    if (!this->createTokenList(tokens, it, first, type, last))
        return Stage::Tokens;
    if (type != expected)
        return Stage::Kind;

    // lineNo and colNo are set only while the tree and program are built, and are reset to 0 on
    // every path past this point. The two early returns above leave them untouched.
    d->lineNo = it.getLine().line;
    d->colNo = 1;
    ExpressionTree<T> local(d, d->pFnLimits, this->_nVars, d->simplify != 0);
    ExpressionTree<T>& t = tree ? *tree : local;
    Stage stage = Stage::Ok;
    if (!t.makeExpressionTree(&this->getTokenList(), type))
        stage = Stage::Tree;
    else if (e)
    {
        // Only assignments pass a target index; conditions, case values and stats samples pass -1
        // and compile as plain values.
        if (target >= 0)
        {
            t.setTarget(target, parent, op);
            t.setTargetPart(static_cast<typename ExpressionTree<T>::TargetPart>(part));
        }
        if (!t.createPostFix(e))
            stage = Stage::Program;
    }
    d->lineNo = 0;
    d->colNo = 0;
    return stage;
}

// ---- operator and target ----------------------------------------------------------------------

template <typename T>
char RPNDerivParser<T>::getAssignmentType(const FrontEndTokens& tokens, unsigned first, unsigned nTokens,
                                          unsigned& position)
{
    // position is set to the index just past the operator, where the right side starts. For the
    // tokens x = a + b it gives op '=' and position 2. The sum is taken in 64 bits so that a large
    // first plus nTokens cannot wrap around and pass the size check.
    position = 0;
    if (nTokens == 0 || std::uint64_t(first) + nTokens > tokens.size())
        return 0;
    // A line opening with the repeat word is a repeat marker whatever follows it; position 1
    // points just after the word.
    if (isReserved(tokens[first], sc::ReservedID::Repeat))
    {
        position = 1;
        return '#';
    }
    for (unsigned i = 0; i < nTokens; ++i)
    {
        const char c = operatorChar(tokens[first + i].kind);
        if (c == NotAnOperator)
            continue;
        position = i + 1;
        return c;
    }
    return 0;
}

template <typename T>
int RPNDerivParser<T>::parseAssignmentVariable(const FrontEndTokens& tokens, const Iterator& it, std::uint8_t& parent)
{
    parent = 0;
    const sc::_tl& line = it.getLine();
    if (line.nTokens == 0 || line.firstToken >= tokens.size())
        return -1;
    const sc::_TokV& t = tokens[line.firstToken];
    if (t.kind != sc::Token::Var && t.kind != sc::Token::Param)
        return -1;
    // The id is read as a signed 32-bit value, so an id with its top bit set becomes negative and
    // is rejected below.
    const std::int64_t id = static_cast<std::int32_t>(t.id);
    if (id < 0)
        return -1;
    if (t.attrib == 1)
    {
        // A symbol of the main model: only a sub-model compile has a parent to write into.
        SolverView<T>* pParentView =
            this->_pSolverData && this->_pSolverData->pSolver ? this->_pSolverData->pSolver->parent() : nullptr;
        const sc::ISolver<T>* pParent = pParentView ? &pParentView->solverInterface() : nullptr;
        if (!pParent)
        {
            logErr("@SC.NoParentSolver", line.line, t.column);
            return -1;
        }
        parent = 1;
        const std::int64_t nParentVars = pParent->getNumberVariables();
        const std::int64_t nParentSymbols = nParentVars + pParent->getNumberParameters();
        std::int64_t index = 0;
        // In the complex build with the parent's conjugate mode on, each variable takes two slots,
        // so variable 3 maps to index 6. Parameters follow all the parent's variables: parameter 2
        // with 10 parent variables maps to 12. The result must stay below the parent's variable
        // count plus its parameter count.
        if (t.kind == sc::Token::Var)
            index = (isComplex<T> && this->_parentConjugateMode) ? 2 * id : id;
        else
            index = nParentVars + id;
        return index < nParentSymbols ? static_cast<int>(index) : -1;
    }
    // In this model, variables are bounded by _nVars. Parameters sit after the _nVars variable
    // slots, so with 4 variables, parameter 1 becomes index 5.
    if (t.kind == sc::Token::Var)
    {
        const std::int64_t index = (isComplex<T> && this->_conjugateMode) ? 2 * id : id;
        return index < this->_nVars ? static_cast<int>(index) : -1;
    }
    if (id >= this->_nParams)
        return -1;
    return static_cast<int>(this->_nVars + id);
}

template <typename T>
int RPNDerivParser<T>::parseAssignmentVariable(const char* name, std::uint8_t& parent)
{
    std::uint8_t part = 0;
    return parseAssignmentVariable(name, parent, part);
}

template <typename T>
int RPNDerivParser<T>::parseAssignmentVariable(const char* name, std::uint8_t& parent, std::uint8_t& part)
{
    parent = 0;
    part = 0;
    if (!name)
        return -1;
    SolverView<T>* pParentView =
        this->_pSolverData && this->_pSolverData->pSolver ? this->_pSolverData->pSolver->parent() : nullptr;
    const sc::ISolver<T>* pParent = pParentView ? &pParentView->solverInterface() : nullptr;
    // The "base." prefix selects the parent only when a parent exists. Without one, the whole
    // name, prefix included, is looked up in this model.
    const bool inParent = pParent && std::strncmp(name, "base.", 5) == 0;
    const char* rest = inParent ? name + 5 : name;
    std::string symbol(rest);
    if constexpr (isComplex<T>)
    {
        // In the complex build, the text after the first dot selects a part. "z.real" gives part 1
        // and "z.imag" part 2, and the symbol is cut back to "z"; any other suffix is reported and
        // fails.
        const std::size_t dot = symbol.find('.');
        if (dot != std::string::npos)
        {
            const std::string suffix = symbol.substr(dot + 1);
            if (suffix == "real")
                part = 1;
            else if (suffix == "imag")
                part = 2;
            else
            {
                if (this->_pSolverData)
                    this->_pSolverData->appendError("Unknown complex assignmet part @ (can be real or imag) in @",
                                                    suffix.c_str(), name);
                return -1;
            }
            symbol.resize(dot);
        }
    }
    // Inside the parent only getVariableIndex is consulted; in this model findSymbol resolves the
    // name.
    if (inParent)
    {
        parent = 1;
        return pParent->getVariableIndex(symbol.c_str());
    }
    return this->findSymbol(symbol.c_str());
}

template <typename T>
char* RPNDerivParser<T>::getSymbolNameInAssignmentEq(int statementNo, char* text, int& rightSideStart, char& op)
{
    // The name is found in place: a terminator is written where the name ends and trailing blanks
    // are overwritten, so text is altered and the returned pointer lies inside it. For "x += 2",
    // '=' is at 3 and the character before it is '+', so op is '+', rightSideStart is 4, and the
    // name "x " is trimmed to "x".
    rightSideStart = 0;
    op = 0;
    if (!text)
        return nullptr;
    const std::size_t len = std::strlen(text);
    std::size_t nameEnd = 0;
    const char* eq = std::strchr(text, '=');
    // An '=' as the very first character is treated like no '=' at all, and the text falls through
    // to the '<<' search.
    if (eq && eq != text)
    {
        const std::size_t p = std::size_t(eq - text);
        rightSideStart = static_cast<int>(p + 1);
        const char before = text[p - 1];
        if (before == '*' || before == '+' || before == '-' || before == '/' || before == '^')
        {
            op = before;
            nameEnd = p - 1;
        }
        else
        {
            op = '=';
            nameEnd = p;
        }
    }
    else
    {
        const char* shift = nullptr;
        // The search starts at index 1 so that at least one character precedes the '<<'. For "h <<
        // v" the shift is found at 2, rightSideStart is 4, op is '<', and the name is "h".
        for (std::size_t i = 1; i + 1 < len; ++i)
            if (text[i] == '<' && text[i + 1] == '<')
            {
                shift = text + i;
                break;
            }
        if (!shift)
        {
            if (SolverData<T>* d = this->_pSolverData)
            {
                d->appendError(
                    "Missing missing '=' for numeric assignment eq or '<<' for stats assignment equation. Eq:");
                d->appendError("@#: @", SolverData<T>::getItemKindWord(d->location), static_cast<unsigned>(statementNo));
                d->location = SolutionLocation::Other;
            }
            return nullptr;
        }
        const std::size_t q = std::size_t(shift - text);
        rightSideStart = static_cast<int>(q + 2);
        op = '<';
        nameEnd = q;
    }
    text[nameEnd] = 0;
    auto blank = [](char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; };
    char* name = text;
    while (*name && blank(*name))
        ++name;
    std::size_t n = std::strlen(name);
    // Trailing trimming stops while two characters remain, so the first character after the
    // leading blanks is never removed.
    while (n >= 2 && blank(name[n - 1]))
        name[--n] = 0;
    return name;
}

// ---- statistics samples -----------------------------------------------------------------------

template <typename T>
int RPNDerivParser<T>::parseStatsAssignment(Iterator& it, const sc::TokenizedModel* model, Evaluator<T>* target)
{
    const FrontEndTokens& tokens = model->getExpressionTokens();
    const sc::_tl& line = it.getLine();
    const unsigned lineNo = line.line;
    const unsigned n = line.nTokens;
    // The shortest valid sample line is "name << expr", which is three tokens.
    if (n <= 2 || std::uint64_t(line.firstToken) + n > tokens.size())
        return logErr("@CS.StatAssNotOK", lineNo, 1), -1;
    const sc::_TokV& name = tokens[line.firstToken];
    StatsManager<T>* stats = this->_pSolverData->pStatsManager;
    // The stat id is read as signed 32-bit again. It must be a non-negative index below the stats
    // manager's size.
    const std::int64_t index = static_cast<std::int32_t>(name.id);
    if (name.kind != sc::Token::Stat || index < 0 || !stats || std::uint64_t(index) >= stats->size())
        return logErr("@CS.StatsToNotStatVar", lineNo, 1), -1;
    // The second token must be '<<', so "h << a << b" is accepted and "h a << b" is not.
    if (tokens[line.firstToken + 1].kind != sc::Token::ShiftLeft)
        return logErr("@CS.StatAssNotOK", lineNo, 1), -1;

    // Only two "<<" in a row are refused here: any expression may follow a "<<".
    std::uint32_t m = 0;
    // The first pass only counts the '<<' tokens, so that all sample evaluators come from one
    // getEntries call and lie contiguous. m is at least 1 here, because token 1 was just checked
    // to be '<<'; for "h << a << b", m is 2.
    for (unsigned i = 1; i < n; ++i)
    {
        if (tokens[line.firstToken + i].kind != sc::Token::ShiftLeft)
            continue;
        ++m;
        if (i + 1 < n && tokens[line.firstToken + i + 1].kind == sc::Token::ShiftLeft)
            return logErr("@CS.StatsStrWrongExpr", lineNo, 1), -1;
    }

    Evaluator<T>* run = this->_pSolverData->pMemMgrEvaluators->getEntries(static_cast<int>(m));
    std::uint32_t k = 0;
    for (unsigned i = 1; i < n; ++i)
    {
        if (tokens[line.firstToken + i].kind != sc::Token::ShiftLeft)
            continue;
        // end moves to the next '<<' or to the line end. With the tokens h << a << b at 0..4, i=1
        // compiles the range [2,3) and i=3 compiles [4,5). Setting i to end-1 lets the loop's ++i
        // land on the next '<<'.
        unsigned end = i + 1;
        while (end < n && tokens[line.firstToken + end].kind != sc::Token::ShiftLeft)
            ++end;
        // A trailing '<<' with nothing after it gives an empty range; two '<<' in a row were
        // already refused in the first pass.
        if (end == i + 1)
            return logErr("@CS.EmptyStatAsssignment", lineNo, 1), -1;
        clearLastUsed(true);
        switch (compileRange(tokens, it, i + 1, end, sc::ExpressionType::Ordinary, &run[k]))
        {
            case Stage::Ok:
                break;
            case Stage::Tokens:
                return logErr("@CS.StatsCannotCreateExpr", lineNo, 1), -1;
            case Stage::Kind:
                return logErr("@CS.StatsWronExpType", lineNo, 1), -1;
            case Stage::Tree:
                return logErr("@CS.StatsCannotMakeExpressionTree", lineNo, 1), -1;
            case Stage::Program:
                return logErr("@CS.StatsCannotMakePostfix", lineNo, 1), -1;
        }
        ++k;
        i = end - 1;
    }
    // The statement evaluator itself computes no expression: it records the stats index and points
    // at the m sample programs compiled above.
    target->setType(Evaluator<T>::Type::StatsSample);
    target->setVarIndex(static_cast<int>(index));
    target->setStatsSampleEvaluators(run, m);
    return static_cast<int>(index);
}

// ---- statements -------------------------------------------------------------------------------

template <typename T>
std::uint32_t RPNDerivParser<T>::parseAssignmentEq(Iterator& it, const sc::TokenizedModel* model,
                                                   Evaluator<T>* target, sc::Group group)
{
    // Entry for a top-level statement. Depth starts at 0, and each nested block adds one on the
    // way to MaxBlockNesting.
    return compileStatement(it, model, target, group, 0);
}

template <typename T>
bool RPNDerivParser<T>::compileRun(Iterator& it, const sc::TokenizedModel* model, sc::Group group, unsigned depth,
                                   std::uint32_t m, Evaluator<T>*& run)
{
    // Compiles the m statements that follow the current line into one contiguous block of m
    // evaluators, advancing it once per statement. Nested blocks advance it further inside
    // compileStatement, so on return it rests on the last line consumed. With m 0, no memory is
    // taken and run stays null.
    run = m ? this->_pSolverData->pMemMgrEvaluators->getEntries(static_cast<int>(m)) : nullptr;
    const auto& tokens = model->getExpressionTokens();
    for (std::uint32_t k = 0; k < m; ++k)
    {
        ++it;
        if (!it.isValid())
            return false;
        // In the repeats group, a bare repeat word becomes a repeat evaluator without compiling
        // anything. A repeat line that does go through compileStatement returns RepeatMarker and
        // is marked the same way.
        if (group == sc::Group::Repeats && isLoneRepeat(it, tokens))
        {
            run[k].setAssignmentType(Evaluator<T>::AssignmentType::Repeat);
            continue;
        }
        const std::uint32_t r = compileStatement(it, model, &run[k], group, depth + 1);
        if (r == StatementFailed)
            return false;
        if (r == RepeatMarker)
            run[k].setAssignmentType(Evaluator<T>::AssignmentType::Repeat);
    }
    return true;
}

// Compiles one statement line into target. Switch lines go to compileSwitchBlock and if lines to
// compileIfBlock. Lines opening with the repeat word return RepeatMarker outside plots, and '<<'
// lines outside plots go to the stats compiler. Every other line becomes one assignment program,
// and the result tells the caller which case occurred or that it failed.
template <typename T>
std::uint32_t RPNDerivParser<T>::compileStatement(Iterator& it, const sc::TokenizedModel* model,
                                                  Evaluator<T>* target, sc::Group group, unsigned depth)
{
    const FrontEndTokens& tokens = model->getExpressionTokens();
    const sc::_tl& line = it.getLine();
    const unsigned lineNo = line.line;
    const unsigned n = line.nTokens;
    if (n == 0 || std::uint64_t(line.firstToken) + n > tokens.size())
        return logErr("@SC.WrongAssignmentEq", lineNo, 1);
    const sc::_TokV& first = tokens[line.firstToken];
    // The depth check runs before block dispatch, so a block nested deeper than MaxBlockNesting
    // fails at its own head line.
    if (depth > MaxBlockNesting)
        return logErr("@SC.BlockNestingTooDeep", lineNo, 1);

    // Only a switch line of at most two tokens opens a switch block; a longer line opening with
    // the switch word goes on to the assignment checks.
    if (isReserved(first, sc::ReservedID::Switch) && n <= 2)
        return compileSwitchBlock(it, model, target, group, depth);
    // A condition may be a single name ("if flag"), so an if line is never too short.
    if (isReserved(first, sc::ReservedID::If) && n >= 2)
        return compileIfBlock(it, model, target, group, depth);
    // Outside the repeats group, a statement needs at least three tokens, as in "x = 1".
    if (n <= 2 && group != sc::Group::Repeats)
        return logErr("@SC.WrongAssignmentEq", lineNo, first.column);

    unsigned position = 0;
    const char op = getAssignmentType(tokens, line.firstToken, n, position);
    if (op == 0)
        return logErr("@SC.WrongAssignmentType", lineNo, 1);
    const bool plots = group == sc::Group::Plots;
    // Plots accept only '<<' and the arrow. Other groups refuse the arrow, accept '=', the
    // compound operators and '<<', and treat a leading repeat word as a marker without compiling
    // anything.
    if (plots)
    {
        if (op != '<' && op != 'r')
            return logErr("@SC.WrongAssignmentType", lineNo, 1);
    }
    else
    {
        if (op == '#')
            return RepeatMarker;
        if (op == 'r')
            return logErr("@SC.WrongAssignmentType", lineNo, 1);
    }
    // An operator as the last token leaves no right side, since position then equals n.
    if (position >= n)
        return logErr("@SC.IncAssignmentEq", lineNo, 1);

    // parseStatsAssignment reads the whole line again on its own, so position is not passed to it.
    if (!plots && op == '<')
        return parseStatsAssignment(it, model, target) < 0 ? StatementFailed : StatementDone;

    int index = -1;
    std::uint8_t parent = 0;
    std::uint8_t part = 0;
    if (!plots)
    {
        // The target is one token (a name of this model or of the main model) right before the
        // operator; in the complex build "name . real" or "name . imag" names one part of it.
        bool dotted = false;
        if constexpr (isComplex<T>)
        {
            // In the complex build, position 4 means three tokens precede the operator, read as
            // name, dot and part function. A function whose id matches the first entry of the part
            // table for vocabulary 0 gives part 1, and one matching the second entry gives part 2.
            if (position >= 4)
            {
                const sc::_TokV& dot = tokens[line.firstToken + 1];
                const sc::_TokV& fn = tokens[line.firstToken + 2];
                const int vocabularyIndex = 0;
                if (dot.kind != sc::Token::Dot)
                    logErr("@SC.MissingDotInAssignment", lineNo, first.column);
                else if (fn.kind == sc::Token::Function &&
                         static_cast<int>(fn.id) == sc::s_cmplxPartIndex[vocabularyIndex][0])
                    part = 1;
                else if (fn.kind == sc::Token::Function &&
                         static_cast<int>(fn.id) == sc::s_cmplxPartIndex[vocabularyIndex][1])
                    part = 2;
                else
                    logErr("@SC.NoImagRealPartInAssignment", lineNo, first.column);
                if (part == 0)
                {
                    this->_pSolverData->location = SolutionLocation::Other;
                    return logErr("@SC.UnknownSymbol", lineNo, 1);
                }
                dotted = true;
            }
        }
        // In the real build, position must be 2, so the target is exactly one token, as in "x =
        // ...". A left side such as "a b = 1" is refused here.
        if (position != (dotted ? 4u : 2u))
            return logErr("@SC.WrongAssignmentEq", lineNo, first.column);
        // The target index always comes from the line's first token; the part read above reaches
        // the program separately, through compileRange.
        index = parseAssignmentVariable(tokens, it, parent);
        if (index < 0)
        {
            this->_pSolverData->location = SolutionLocation::Other;
            return logErr("@SC.UnknownSymbol", lineNo, 1);
        }
        clearLastUsed(true);
    }

    // The right side must be one expression: a second assignment operator in it would be read
    // as part of an equation.
    for (unsigned i = position; i < n; ++i)
        if (operatorChar(tokens[line.firstToken + i].kind) != NotAnOperator)
            return logErr("@SC.CannotMakeExpression", lineNo, 1);
    // The target index, parent flag, operator and part are set on the tree, so the single program
    // in target both evaluates the right side and stores it. For "x += 2" the operator passed is
    // '+'.
    if (compileRange(tokens, it, position, n, sc::ExpressionType::Ordinary, target, nullptr, index, parent != 0, op,
                     part) != Stage::Ok)
        return logErr("@SC.CannotMakeExpression", lineNo, 1);
    return StatementDone;
}

// Builds an if/else statement: a condition evaluator compiled from the whole if line, a then run
// and an optional else run, each filled by compileRun. On success, it is left on the matching end
// line. IfWithoutElse tells the caller that no else run was compiled.
template <typename T>
std::uint32_t RPNDerivParser<T>::compileIfBlock(Iterator& it, const sc::TokenizedModel* model, Evaluator<T>* target,
                                                sc::Group group, unsigned depth)
{
    const FrontEndTokens& tokens = model->getExpressionTokens();
    const unsigned lineNo = it.getLine().line;
    const bool limits = group == sc::Group::Limits;

    Evaluator<T>* cond = this->_pSolverData->pMemMgrEvaluators->getEntries(1);
    // The range starts at 0, so the if word itself is inside the range, and the token list must
    // come out with the If kind.
    if (compileRange(tokens, it, 0, it.getLine().nTokens, sc::ExpressionType::If, cond) != Stage::Ok)
        return logErr("@SC.WrongIfCondition", lineNo, 1);
    target->setType(Evaluator<T>::Type::IfThenElse);
    // target becomes an if/else evaluator with empty branches first; the branches are attached
    // later by setThenEvaluators and setElseEvaluators.
    target->setIfThenElseEvaluators(cond, nullptr, 0, nullptr, 0);

    std::uint8_t thenSignal = NoSignal;
    // Only the limits group reads a signal from the if line; elsewhere thenSignal stays NoSignal
    // and no evaluator gets one.
    if (limits && !readSignal(it, thenSignal))
        return logErr("@SC.WrongSignalInIf", lineNo, 1);

    const std::uint32_t m = model->countChildren(it, 0, group, sc::ExpressionType::If);
    if (m == 0)
        return logErr("@SC.EmptyIf", lineNo, 1);
    Evaluator<T>* thenRun = nullptr;
    if (!compileRun(it, model, group, depth, m, thenRun))
        return StatementFailed;
    // A branch's signal goes on its first evaluator, unless that evaluator is a repeat marker.
    if (thenSignal != NoSignal && thenRun[0].getAssignmentType() != Evaluator<T>::AssignmentType::Repeat)
        thenRun[0].setSignal(thenSignal);
    target->setThenEvaluators(thenRun, m);

    // The line is taken before advancing, so an input that ends right after the branch is reported
    // at the branch's last line.
    const unsigned lastLine = it.getLine().line;
    ++it;
    if (!it.isValid())
        return logErr("@SC.IncompleteIf", lastLine, 1);
    // After the counted then run, the next line must be end or else. A line beyond the count that
    // is neither is reported as a missing else.
    const sc::ExpressionType kind = model->getExpressionType(it, 0);
    if (kind == sc::ExpressionType::End)
        return IfWithoutElse;
    if (kind != sc::ExpressionType::Else)
        return logErr("@SC.ElseExpected", it.getLine().line, 1);

    const unsigned elseLine = it.getLine().line;
    // The else run is counted from the else line, and the else signal is read from that same line.
    const std::uint32_t k = model->countChildren(it, 0, group, sc::ExpressionType::Else);
    if (k == 0)
        return logErr("@SC.NoExprInElse", elseLine, 1);
    std::uint8_t elseSignal = NoSignal;
    if (limits && !readSignal(it, elseSignal))
        return logErr("@SC.WrongSignalInElse", elseLine, 1);
    Evaluator<T>* elseRun = nullptr;
    if (!compileRun(it, model, group, depth, k, elseRun))
        return StatementFailed;
    if (elseSignal != NoSignal && elseRun[0].getAssignmentType() != Evaluator<T>::AssignmentType::Repeat)
        elseRun[0].setSignal(elseSignal);
    target->setElseEvaluators(elseRun, k);

    const unsigned lastElseLine = it.getLine().line;
    ++it;
    if (!it.isValid())
        return logErr("@SC.ElseMissingEnd", lastElseLine, 1);
    if (model->getExpressionType(it, 0) != sc::ExpressionType::End)
        return logErr("@SC.ElseMissingEnd", it.getLine().line, 1);
    return StatementDone;
}

// Compiles a switch into a chain of case evaluators linked by setNextCaseEvaluator, the first
// being target itself. Each case holds a condition, or none for default, and a run of statements.
// A default case is not required here, since hasDefault is never checked.
template <typename T>
std::uint32_t RPNDerivParser<T>::compileSwitchBlock(Iterator& it, const sc::TokenizedModel* model,
                                                    Evaluator<T>* target, sc::Group group, unsigned depth)
{
    const FrontEndTokens& tokens = model->getExpressionTokens();
    const unsigned switchLine = it.getLine().line;
    bool hasDefault = false;
    const unsigned n = model->countSwitchCases(it, 0, group, hasDefault);
    if (n == 0)
        return logErr("@SC.SwitchWoCases", switchLine, 1);

    // target heads the chain; each later case gets one new evaluator from the memory manager.
    Evaluator<T>* caseEval = target;
    for (unsigned k = 0; k < n; ++k)
    {
        const unsigned prevLine = it.getLine().line;
        ++it;
        if (!it.isValid())
            return logErr("@SC.CaseCondExpr", prevLine, 1);
        const sc::_tl& line = it.getLine();
        const std::optional<sc::_TokV> head = headOf(tokens, line);
        const bool isCase = head && isReserved(*head, sc::ReservedID::Case);
        const bool isDefault = head && isReserved(*head, sc::ReservedID::Default);
        if (!isCase && !isDefault)
            return logErr("@SC.CaseCondExpr", line.line, 1);
        // The link is set on the previous case only after the next line has been checked to be a
        // case or default line.
        if (k > 0)
        {
            Evaluator<T>* next = this->_pSolverData->pMemMgrEvaluators->getEntries(1);
            // The previous case is complete, so it is a switch case already.
            caseEval->setNextCaseEvaluator(next);
            caseEval = next;
        }
        std::uint8_t signal = NoSignal;
        if (group == sc::Group::Limits && !readSignal(it, signal))
            return logErr("@SC.WrongCaseSignal", line.line, 1);

        Evaluator<T>* cond = nullptr;
        if (isCase)
        {
            cond = this->_pSolverData->pMemMgrEvaluators->getEntries(1);
            // The condition range starts at 1, skipping the case word: "case 2" compiles just "2".
            if (compileRange(tokens, it, 1, line.nTokens, sc::ExpressionType::Ordinary, cond) != Stage::Ok)
                return logErr("@SC.CaseCondExpr", line.line, 1);
        }
        // A case may hold zero statements; compileRun then takes no memory and run stays null.
        const std::uint32_t m = model->countChildren(it, 0, group, sc::ExpressionType::Ordinary);
        Evaluator<T>* run = nullptr;
        if (!compileRun(it, model, group, depth, m, run))
            return StatementFailed;
        caseEval->setType(Evaluator<T>::Type::Switch);
        caseEval->setSwitchCaseEvaluators(cond, run, m);
        if (signal != NoSignal)
            caseEval->setSignal(signal);
    }
    const unsigned lastLine = it.getLine().line;
    ++it;
    if (!it.isValid())
        return logErr("@SC.SwitchWoCases", lastLine, 1);
    if (model->getExpressionType(it, 0) != sc::ExpressionType::End)
        return logErr("@SC.SwitchWoCases", it.getLine().line, 1);
    return SwitchBlockDone;
}

// ---- conditional equations --------------------------------------------------------------------

template <typename T>
bool RPNDerivParser<T>::parseIfEquation(Iterator& it, const FrontEndTokens& tokens, ExpressionTree<T>& result,
                                        sc::Group group)
{
    // Top-level entry with nesting depth 0.
    return parseIfEquation(it, tokens, result, group, 0);
}

// Builds an if/else expression tree for an equation of the NLEs group. Each branch must hold
// exactly one equation, which may itself be an if, handled by recursion with depth + 1. The loop
// walks lines until the matching end: ordinary lines compile into pooled trees through
// compileRange, and an else line switches the slot being filled.
template <typename T>
bool RPNDerivParser<T>::parseIfEquation(Iterator& it, const FrontEndTokens& tokens, ExpressionTree<T>& result,
                                        sc::Group group, unsigned depth)
{
    SolverData<T>* d = this->_pSolverData;
    const unsigned ifLine = it.getLine().line;
    if (depth > MaxBlockNesting)
        return logErr("@SC.BlockNestingTooDeep", ifLine, 1);

    // The condition comes from the token list the caller converted from the if line.
    ExpressionTree<T>* cond = newPooledTree();
    d->lineNo = ifLine;
    d->colNo = 1;
    // The condition is read from the token list as the caller left it, so the if line must have
    // been converted just before this call, as the nested case below does.
    const bool built = cond->makeExpressionTree(&this->getTokenList(), sc::ExpressionType::If);
    d->lineNo = 0;
    d->colNo = 0;
    if (!built)
        return logErr("@SC.CannotMakeIFExpression", ifLine, 1);
    // result gets the condition now with empty branches. The full form is set only at end, so
    // after a failure result holds just the condition.
    result.setIfThenElse(cond, nullptr, nullptr);

    ++it;
    if (!it.isValid())
        return logErr("@SC.IncompleteIF", ifLine, 1);
    // The group is checked only after advancing, so this error is reported at the line after the
    // if.
    if (group != sc::Group::NLEs)
        return logErr("@SC.IfInUnsupportedGroup", it.getLine().line, 1);

    bool inElse = false;
    ExpressionTree<T>* thenTree = nullptr;
    ExpressionTree<T>* elseTree = nullptr;
    for (; it.isValid(); ++it)
    {
        const sc::_tl& line = it.getLine();
        const std::optional<sc::_TokV> head = headOf(tokens, line);
        // Lines with no token are skipped.
        if (!head)
            continue;
        ExpressionTree<T>* branch = nullptr;
        if (head->kind != sc::Token::Reserved)
        {
            branch = newPooledTree();
            if (compileRange(tokens, it, 0, line.nTokens, sc::ExpressionType::Ordinary, nullptr, branch) != Stage::Ok)
                return logErr("@SC.CannotMakeExpression", line.line, 1);
        }
        else if (isReserved(*head, sc::ReservedID::If))
        {
            // The nested if line is converted into the token list before the recursion, because
            // the recursive call reads its condition from that list.
            this->clearTokenList();
            sc::ExpressionType type = sc::ExpressionType::NA;
            if (!this->createTokenList(tokens, it, 0, type, line.nTokens) || type != sc::ExpressionType::If)
                return logErr("@SC.CannotMakeIFExpression", line.line, 1);
            branch = newPooledTree();
            // The recursive call consumes lines up to its own end and leaves it there; the loop's
            // ++it then moves past that end.
            if (!parseIfEquation(it, tokens, *branch, group, depth + 1))
                return false;
        }
        else if (isReserved(*head, sc::ReservedID::Else))
        {
            // A second else in the same block is refused.
            if (inElse)
                return logErr("@SC.IncompleteIfElse", line.line, 1);
            inElse = true;
            continue;
        }
        else if (isReserved(*head, sc::ReservedID::End))
        {
            // Both branches must hold their equation: the residual is taken from one of them
            // whatever the condition says.
            if (!inElse || !thenTree || !elseTree)
                return logErr("@SC.IncompleteIfElse", line.line, 1);
            result.setIfThenElse(cond, thenTree, elseTree);
            return true;
        }
        else
            continue;

        // A reserved word other than if, else and end has already been skipped above. Each branch
        // slot takes one tree, and a second equation in the same branch is refused.
        ExpressionTree<T>*& slot = inElse ? elseTree : thenTree;
        if (slot)
            return logErr("@SC.IfBranchOneEquation", line.line, 1);
        slot = branch;
    }
    // Running out of lines before end is reported at the if line.
    return logErr("@SC.IncompleteIfElse", ifLine, 1);
}

template <typename T>
bool RPNDerivParser<T>::parseSwitch(Iterator& it, const FrontEndTokens& tokens, ExpressionTree<T>& result,
                                    sc::Group group)
{
    return parseSwitch(it, tokens, result, group, 0);
}

// Builds a switch expression tree as a chain: result is the first case, and each further case is a
// new pooled tree linked through the third argument of setSwitchCase. Every case is one case or
// default line followed by exactly one equation line.
template <typename T>
bool RPNDerivParser<T>::parseSwitch(Iterator& it, const FrontEndTokens& tokens, ExpressionTree<T>& result,
                                    sc::Group group, unsigned)
{
    // _pModel is used when set; otherwise the solver data's tokenized model is used.
    const sc::TokenizedModel* model = _pModel ? _pModel : this->_pSolverData->pTokenizedModel;
    const unsigned switchLine = it.getLine().line;
    if (!model)
        return logErr("@SC.SwitchWoCases", switchLine, 1);
    bool hasDefault = false;
    const unsigned n = model->countSwitchCases(it, 0, group, hasDefault);
    if (n == 0)
        return logErr("@SC.SwitchWoCases", switchLine, 1);
    const auto g = static_cast<unsigned>(group);
    // The groups whose enum values lie from NLEs to TFs require a default case, so this test
    // depends on the order of sc::Group.
    if (!hasDefault && g >= static_cast<unsigned>(sc::Group::NLEs) && g <= static_cast<unsigned>(sc::Group::TFs))
        return logErr("@SC.SwitchWoDef", switchLine, 1);

    ExpressionTree<T>* caseTree = &result;
    for (unsigned k = 0; k < n; ++k)
    {
        const unsigned prevLine = it.getLine().line;
        ++it;
        if (!it.isValid())
            return logErr("@SC.CaseCondExpr", prevLine, 1);
        const sc::_tl& caseLine = it.getLine();
        const std::optional<sc::_TokV> head = headOf(tokens, caseLine);
        const bool isCase = head && isReserved(*head, sc::ReservedID::Case);
        // After the first case, anything but a case line is a second equation of the case
        // before it.
        if (!isCase && !(head && isReserved(*head, sc::ReservedID::Default)))
            return logErr(k == 0 ? "@SC.CaseCondExpr" : "@SC.CaseExprErr", caseLine.line, 1);
        // When a further case arrives, the previous case tree is set again with its own condition
        // and equation plus the link to the new tree.
        if (k > 0)
        {
            ExpressionTree<T>* next = newPooledTree();
            caseTree->setSwitchCase(caseTree->getCondition(), caseTree->getThen(), next);
            caseTree = next;
        }
        ExpressionTree<T>* cond = nullptr;
        if (isCase)
        {
            cond = newPooledTree();
            if (compileRange(tokens, it, 1, caseLine.nTokens, sc::ExpressionType::Ordinary, nullptr, cond) !=
                Stage::Ok)
                return logErr("@SC.CaseCondExpr", caseLine.line, 1);
        }

        // Exactly one equation per case.
        const unsigned condLine = caseLine.line;
        // The line right after a case line must be that case's equation; a missing line or a
        // reserved word there is an error.
        ++it;
        if (!it.isValid())
            return logErr("@SC.CaseExprErr", condLine, 1);
        const sc::_tl& eqLine = it.getLine();
        const std::optional<sc::_TokV> eqHead = headOf(tokens, eqLine);
        if (!eqHead || eqHead->kind == sc::Token::Reserved)
            return logErr("@SC.CaseExprErr", eqLine.line, 1);
        ExpressionTree<T>* expr = newPooledTree();
        if (compileRange(tokens, it, 0, eqLine.nTokens, sc::ExpressionType::Ordinary, nullptr, expr) != Stage::Ok)
            return logErr("@SC.CaseExprErr", eqLine.line, 1);
        // The link stays null until a later case replaces it, so the last case ends the chain.
        caseTree->setSwitchCase(cond, expr, nullptr);
    }
    const unsigned lastLine = it.getLine().line;
    ++it;
    if (!it.isValid())
        return logErr("@SC.CaseExprErr", lastLine, 1);
    if (model->getExpressionType(it, 0) != sc::ExpressionType::End)
        return logErr("@SC.CaseExprErr", it.getLine().line, 1);
    return true;
}

// Explicit instantiations for the real and the complex build. The definitions live only in this
// file, so other files can link against just the members listed here.
#define SL_STATEMENT_MEMBERS(T)                                                                                    \
    template char RPNDerivParser<T>::getAssignmentType(const RPNParser<T>::FrontEndTokens&, unsigned, unsigned,    \
                                                       unsigned&);                                                 \
    template int RPNDerivParser<T>::parseAssignmentVariable(const RPNParser<T>::FrontEndTokens&, const Iterator&,  \
                                                            std::uint8_t&);                                        \
    template int RPNDerivParser<T>::parseAssignmentVariable(const char*, std::uint8_t&);                          \
    template int RPNDerivParser<T>::parseAssignmentVariable(const char*, std::uint8_t&, std::uint8_t&);           \
    template char* RPNDerivParser<T>::getSymbolNameInAssignmentEq(int, char*, int&, char&);                       \
    template int RPNDerivParser<T>::parseStatsAssignment(Iterator&, const sc::TokenizedModel*, Evaluator<T>*);    \
    template std::uint32_t RPNDerivParser<T>::parseAssignmentEq(Iterator&, const sc::TokenizedModel*,             \
                                                                Evaluator<T>*, sc::Group);                       \
    template bool RPNDerivParser<T>::parseIfEquation(Iterator&, const RPNParser<T>::FrontEndTokens&,              \
                                                     ExpressionTree<T>&, sc::Group);                             \
    template bool RPNDerivParser<T>::parseIfEquation(Iterator&, const RPNParser<T>::FrontEndTokens&,              \
                                                     ExpressionTree<T>&, sc::Group, unsigned);                   \
    template bool RPNDerivParser<T>::parseSwitch(Iterator&, const RPNParser<T>::FrontEndTokens&,                  \
                                                 ExpressionTree<T>&, sc::Group);                                 \
    template bool RPNDerivParser<T>::parseSwitch(Iterator&, const RPNParser<T>::FrontEndTokens&,                  \
                                                 ExpressionTree<T>&, sc::Group, unsigned);                       \
    template RPNDerivParser<T>::Stage RPNDerivParser<T>::compileRange(                                            \
        const RPNParser<T>::FrontEndTokens&, const Iterator&, unsigned, unsigned, sc::ExpressionType,             \
        Evaluator<T>*, ExpressionTree<T>*, int, bool, char, std::uint8_t);                                        \
    template std::uint32_t RPNDerivParser<T>::compileStatement(Iterator&, const sc::TokenizedModel*,              \
                                                               Evaluator<T>*, sc::Group, unsigned);              \
    template std::uint32_t RPNDerivParser<T>::compileIfBlock(Iterator&, const sc::TokenizedModel*, Evaluator<T>*, \
                                                             sc::Group, unsigned);                               \
    template std::uint32_t RPNDerivParser<T>::compileSwitchBlock(Iterator&, const sc::TokenizedModel*,            \
                                                                 Evaluator<T>*, sc::Group, unsigned);            \
    template bool RPNDerivParser<T>::compileRun(Iterator&, const sc::TokenizedModel*, sc::Group, unsigned,        \
                                                std::uint32_t, Evaluator<T>*&);                                  \
    template ExpressionTree<T>* RPNDerivParser<T>::newPooledTree();                                               \
    template bool RPNDerivParser<T>::logErr(const char*, unsigned, unsigned) const;

SL_STATEMENT_MEMBERS(double)
SL_STATEMENT_MEMBERS(std::complex<double>)
#undef SL_STATEMENT_MEMBERS
}  // namespace sl

// The compile of the main model's line plots into the plot evaluator's list.

#include "sc/ISolver.h"
#include "solver/compiler/RPNDerivParser.h"
#include "solver/frontend/SCLib.h"
#include "solver/frontend/TokenizedModel.h"
#include "solver/program/Plot.h"
#include "solver/program/SolverData.h"

#include <algorithm>
#include <cfloat>
#include <complex>
#include <cstdint>
#include <optional>

namespace sl
{
namespace
{
using Iterator = sc::TokenizedModel::iterator;

// A copy of the first statement token of the iterator's line; none when the line has none.
std::optional<sc::_TokV> firstTokenOf(const sc::TokenizedModel* model, const Iterator& it)
{
    const sc::_tl& line = it.getLine();
    const auto& tokens = model->getExpressionTokens();
    // An empty line, or one whose first index lies past the token vector, gives no token.
    if (line.nTokens == 0 || line.firstToken >= tokens.size())
        return std::nullopt;
    return tokens[line.firstToken];
}

bool isWord(const std::optional<sc::_TokV>& tok, sc::ReservedID id)
{
    // This is false when there is no token.
    return tok && tok->kind == sc::Token::Reserved && tok->id == static_cast<std::uint32_t>(id);
}

unsigned columnOf(const std::optional<sc::_TokV>& tok)
{
    // Column 1 stands in for a line that has no token.
    return tok ? tok->column : 1u;
}

// A text attribute (a string or label value) as an owned copy; empty otherwise.
td::String textAttrib(const Iterator& it, sc::AttribID id)
{
    // A missing attribute, or one of another kind, gives an empty string.
    const td::PooledString* text = it.getAttribValueStrPtr(id);
    return text ? td::String(*text) : td::String();
}

// A colour attribute: a colour value gives its id; any other kind leaves the colour alone.
void readColor(const Iterator& it, sc::AttribID id, td::ColorID& color)
{
    const sc::_TokV* tok = it.getAttribToken(id);
    if (tok && tok->kind == sc::Token::Color)
        color = static_cast<td::ColorID>(tok->getByte());
}

template <typename Props>
void readElementBounds(const Iterator& it, Orientation o, Props& props)
{
    // Horizontal elements read the x bounds, vertical ones the y bounds, and Orientation::None
    // reads neither. Missing attributes leave the defaults in props.
    if (o == Orientation::Horizontal)
    {
        it.getAttribValue<double>(sc::AttribID::MinX, props.minimum);
        it.getAttribValue<double>(sc::AttribID::MaxX, props.maximum);
    }
    else if (o == Orientation::Vertical)
    {
        it.getAttribValue<double>(sc::AttribID::MinY, props.minimum);
        it.getAttribValue<double>(sc::AttribID::MaxY, props.maximum);
    }
}

std::uint8_t readLegend(const Iterator& it)
{
    // Legend is on unless the attribute is present and false.
    bool legend = true;
    it.getAttribValue<bool>(sc::AttribID::Legend, legend);
    return legend ? 1 : 0;
}

// The attributes of a plot's statement line.
struct PlotHeading
{
    td::String title, xAxisTitle, yAxisTitle;
    // Missing bound attributes leave the range unbounded in that direction.
    double minX = -DBL_MAX, maxX = DBL_MAX, minY = -DBL_MAX, maxY = DBL_MAX;
};

PlotHeading readHeading(const Iterator& it)
{
    PlotHeading h;
    h.title = textAttrib(it, sc::AttribID::Name);
    h.xAxisTitle = textAttrib(it, sc::AttribID::XLabel);
    h.yAxisTitle = textAttrib(it, sc::AttribID::YLabel);
    it.getAttribValue<double>(sc::AttribID::MinX, h.minX);
    it.getAttribValue<double>(sc::AttribID::MaxX, h.maxX);
    it.getAttribValue<double>(sc::AttribID::MinY, h.minY);
    it.getAttribValue<double>(sc::AttribID::MaxY, h.maxY);
    return h;
}

// The element lines of a plot by their words, so that the y axes and value lines are reserved
// for their exact sizes.
struct ElementCounts
{
    std::uint32_t nH = 0, nV = 0, nY = 0, nCond = 0, nX = 0;
};

// Where an element line is refused: the key, null when none is.
struct LineFault
{
    const char* key = nullptr;
    unsigned line = 0, column = 0;
};

// Counts one element word; the key refusing it (an unknown word, a second condition or x axis)
// or null.
const char* countElement(sc::ReservedID word, ElementCounts& counts)
{
    // Bands are accepted but not counted, since nothing is reserved for them. For Cond and X the
    // post-increment returns null on the first word and the key on the second.
    switch (word)
    {
        case sc::ReservedID::HLine:
            ++counts.nH;
            return nullptr;
        case sc::ReservedID::VLine:
            ++counts.nV;
            return nullptr;
        case sc::ReservedID::HBand:
        case sc::ReservedID::VBand:
            return nullptr;
        case sc::ReservedID::Cond:
            return counts.nCond++ ? "@SC.SecondCondInPlot" : nullptr;
        case sc::ReservedID::X:
            return counts.nX++ ? "@SC.SecondXAxisInPlot" : nullptr;
        case sc::ReservedID::Y:
            ++counts.nY;
            return nullptr;
        default:
            return "@SC.WrongPlotAttrib";
    }
}

// The element lines from scan up to the plot's "end" line, counted; it follows the line read
// and ends on the "end" line, or on the line refused.
LineFault countElements(const sc::TokenizedModel* model, Iterator scan, Iterator& it, ElementCounts& counts)
{
    for (; scan.isValid(); ++scan)
    {
        // it follows scan, so on return it rests on the "end" line or on the refused line.
        it = scan;
        const unsigned lineNo = scan.getLine().line;
        const std::optional<sc::_TokV> tok = firstTokenOf(model, scan);
        // Every element line must start with a reserved word; compilePlotElement relies on this
        // when it dereferences the token.
        if (!tok || tok->kind != sc::Token::Reserved)
            return {"@SC.WrongPlotAttrib", lineNo, columnOf(tok)};
        const auto word = static_cast<sc::ReservedID>(tok->id);
        if (word == sc::ReservedID::End)
            return {};
        if (const char* key = countElement(word, counts))
            return {key, lineNo, tok->column};
    }
    // Running past the last line reports a premature end at the last line read.
    return {"@SC.PlotPremEnd", it.getLine().line, 1};
}

// A new record at the end of the list with the heading, its y axes and value lines reserved.
// A reused slot starts as a default record too: nothing of an earlier plot survives.
template <typename T>
_Plot<T>& startPlot(PlotList<T>& plots, PlotHeading&& heading, const ElementCounts& counts)
{
    _Plot<T>& plot = plots.push_back();
    // The slot returned by push_back is reset to a default record before it is filled.
    plot = _Plot<T>();
    plot.title = std::move(heading.title);
    plot.xAxisTitle = std::move(heading.xAxisTitle);
    plot.yAxisTitle = std::move(heading.yAxisTitle);
    plot.minX = heading.minX;
    plot.maxX = heading.maxX;
    plot.minY = heading.minY;
    plot.maxY = heading.maxY;
    // Y axes are always reserved (at least one exists by now); horizontal and vertical value lines
    // only when counted.
    plot.yAxes.reserve(counts.nY);
    plot.yAxisProps.reserve(counts.nY);
    if (counts.nH > 0)
    {
        plot.hLines.reserve(counts.nH);
        plot.hLineProps.reserve(counts.nH);
    }
    if (counts.nV > 0)
    {
        plot.vLines.reserve(counts.nV);
        plot.vLineProps.reserve(counts.nV);
    }
    return plot;
}

// What an element line compiles into (a new evaluator of a list, or the plot's own evaluator)
// and the key of its failure.
template <typename T>
struct ElementTarget
{
    // Exactly one of list and target is non-null: list elements get a new evaluator, while the
    // condition and the x axis compile into the plot's own.
    const char* key;
    EvaluatorVect<T>* list;
    Evaluator<T>* target;
};

template <typename T>
ElementTarget<T> targetOf(sc::ReservedID word, _Plot<T>& plot)
{
    switch (word)
    {
        case sc::ReservedID::HLine:
            return {"@SC.PlotHLineErr", &plot.hLines, nullptr};
        case sc::ReservedID::VLine:
            return {"@SC.PlotVLineErr", &plot.vLines, nullptr};
        case sc::ReservedID::HBand:
            return {"@SC.PlotHBandErr", &plot.hBands, nullptr};
        case sc::ReservedID::VBand:
            return {"@SC.PlotVBandErr", &plot.vBands, nullptr};
        case sc::ReservedID::Y:
            return {"@SC.PlotYAxisErr", &plot.yAxes, nullptr};
        case sc::ReservedID::Cond:
            return {"@SC.PlotCondErr", nullptr, &plot.condition};
        // Only the x axis can reach this case, because countElement refused every other word.
        default:  // "@x": the count let nothing else through
            return {"@SC.PlotAxisErr", nullptr, &plot.x};
    }
}
}  // namespace

template <typename T>
void RPNDerivParser<T>::populateLineProps(const Iterator& it, _LineProps& props, Orientation o)
{
    props.title = textAttrib(it, sc::AttribID::Name);
    // Missing attributes leave these props as they were. Width is read as float here and as double
    // for bands.
    it.getAttribValue<float>(sc::AttribID::Width, props.width);
    readColor(it, sc::AttribID::ColorL, props.lightColor);
    readColor(it, sc::AttribID::ColorD, props.darkColor);
    if (const sc::_TokV* tok = it.getAttribToken(sc::AttribID::Pattern))
    {
        // A pattern token gives its id, and a string is converted by name. An attribute of any
        // other kind resets the pattern to solid.
        if (tok->kind == sc::Token::LinePattern)
            props.pattern = static_cast<td::LinePattern>(tok->getByte());
        else if (tok->kind == sc::Token::String && tok->getStr())
            props.pattern = td::toLinePattern(*tok->getStr());
        else
            props.pattern = td::LinePattern::solid;
    }
    props.legend = readLegend(it);
    readElementBounds(it, o, props);
}

template <typename T>
void RPNDerivParser<T>::populateBandProps(const Iterator& it, _BandProps& props, Orientation o)
{
    props.title = textAttrib(it, sc::AttribID::Name);
    it.getAttribValue<double>(sc::AttribID::Width, props.width);
    readColor(it, sc::AttribID::ColorL, props.lightColor);
    readColor(it, sc::AttribID::ColorD, props.darkColor);
    props.legend = readLegend(it);
    readElementBounds(it, o, props);
}

template <typename T>
bool RPNDerivParser<T>::symbolsWithinSolver(const sc::TokenizedModel* model, const Iterator& it) const
{
    const sc::_tl& line = it.getLine();
    const auto& tokens = model->getExpressionTokens();
    // Negative counts clamp to zero, so any symbol then fails the check.
    const std::uint64_t nVars = std::uint64_t(std::max(0, this->_nVars));
    const std::uint64_t nParams = std::uint64_t(std::max(0, this->_nParams));
    const bool conjugate = isComplex<T> && this->isConjugateMode();
    for (std::uint64_t i = line.firstToken; i < std::uint64_t(line.firstToken) + line.nTokens && i < tokens.size(); ++i)
    {
        const sc::_TokV& tok = tokens[static_cast<std::uint32_t>(i)];
        if (tok.kind == sc::Token::Var)
        {
            // In conjugate mode variable k uses slot 2k + 1 of the pair, so id 2 needs at least 6
            // variables.
            const std::uint64_t slot = conjugate ? 2 * std::uint64_t(tok.id) + 1 : std::uint64_t(tok.id);
            if (slot >= nVars)
                return false;
        }
        else if (tok.kind == sc::Token::Param && tok.id >= nParams)
            return false;
    }
    return true;
}

template <typename T>
bool RPNDerivParser<T>::getPlotEvaluators(const sc::TokenizedModel* model, SolverData<T>* data, sc::ModelLevel)
{
    // Missing inputs fail without a log entry.
    if (!model || !data || !data->pPlots || !data->pSolver)
        return false;
    this->setSolverData(data);
    const sc::ISolver<T>& solver = data->pSolver->solverInterface();
    // Counts come from the solver, so symbolsWithinSolver checks symbols against the solver's
    // layout and not the parser's.
    this->setNumberOfVariables(static_cast<int>(solver.getNumberVariables()));
    this->setNumberOfParameters(static_cast<int>(solver.getNumberParameters()));
    if constexpr (isComplex<T>)
        this->setConjugateMode(solver.requiresConjugateVars());

    PlotList<T>& plots = *data->pPlots;
    // parsePlot leaves it on the plot's last line, so ++it moves to the next statement.
    for (Iterator it = model->getIterator(sc::Group::Plots, sc::ModelLevel::MainModel); it.isValid(); ++it)
    {
        std::uint16_t legendCount = 0;
        const std::size_t before = plots.size();
        if (!parsePlot(model, it, legendCount))
            return false;
        // The legend count is set only when a plot was added; empty plots and plots without a y
        // axis add none.
        if (plots.size() > before)
            plots.back().legendCount = legendCount;
    }
    return true;
}

template <typename T>
bool RPNDerivParser<T>::parsePlot(const sc::TokenizedModel* model, Iterator& it, std::uint16_t& legendCount)
{
    SolverData<T>* d = this->_pSolverData;
    if (!d || !d->pPlots || !it.isValid())
        return false;
    const unsigned statementLine = it.getLine().line;
    const std::optional<sc::_TokV> head = firstTokenOf(model, it);
    if (!head || head->kind != sc::Token::Reserved)
        return logErr("@SC.WrongPlotToken", statementLine, columnOf(head));
    if (!isWord(head, sc::ReservedID::LinePlot))
        return logErr("@SC.WrongPlotTokenRKW", statementLine, head->column);

    PlotHeading heading = readHeading(it);
    // Inverted or equal bounds give a warning only, and the plot is still compiled.
    if (heading.minX >= heading.maxX)
        this->translateAndAddLog("@SC.WrongPlotXBounds", statementLine, head->column, sc::ILog::Warning);
    if (heading.minY >= heading.maxY)
        this->translateAndAddLog("@SC.WrongPlotYBounds", statementLine, head->column, sc::ILog::Warning);

    const Iterator statement = it;
    Iterator scan = it;
    ++scan;
    if (!scan.isValid())
        return logErr("@SC.PlotPremEnd", statementLine, 1);
    // A plot whose next line is "end" is a warning. it moves to the "end" line and no record is
    // added.
    if (const std::optional<sc::_TokV> tok = firstTokenOf(model, scan); isWord(tok, sc::ReservedID::End))
    {
        this->translateAndAddLog("@SC.EmptyPlot", scan.getLine().line, tok->column, sc::ILog::Warning);
        it = scan;
        return true;
    }

    // First pass: the element words counted; second pass: every element line compiled.
    ElementCounts counts;
    if (const LineFault fault = countElements(model, scan, it, counts); fault.key)
        return logErr(fault.key, fault.line, fault.column);
    const Iterator endLine = it;
    // A plot with no y axis is skipped with a warning, leaving it on the "end" line and the list
    // unchanged.
    if (counts.nY == 0)
    {
        this->translateAndAddLog("@SC.PlotNoYAxis", statementLine, 1, sc::ILog::Warning);
        return true;
    }
    _Plot<T>& plot = startPlot(*d->pPlots, std::move(heading), counts);
    clearLastUsed(false);
    // The second pass visits exactly the lines strictly between the statement and "end". it
    // follows each line so that the caller stands on the failing one.
    for (Iterator line = statement; (++line).current < endLine.current;)
    {
        it = line;
        if (!compilePlotElement(model, line, plot, legendCount))
            return false;
    }
    it = endLine;
    return true;
}

template <typename T>
bool RPNDerivParser<T>::compilePlotElement(const sc::TokenizedModel* model, const Iterator& line, _Plot<T>& plot,
                                           std::uint16_t& legendCount)
{
    const unsigned lineNo = line.getLine().line;
    const std::optional<sc::_TokV> tok = firstTokenOf(model, line);
    const auto word = static_cast<sc::ReservedID>(tok->id);
    const ElementTarget<T> where = targetOf(word, plot);
    // A line that names a symbol outside the solver's ranges is refused before anything is
    // compiled.
    if (!symbolsWithinSolver(model, line))
        return logErr(where.key, lineNo, tok->column);
    Evaluator<T>* e = where.list ? this->_pSolverData->pMemMgrEvaluators->getEntries(1) : where.target;
    Iterator at = line;
    // A copy is passed, because parseAssignmentEq may move the iterator it is given.
    if (parseAssignmentEq(at, model, e, sc::Group::Plots) == StatementFailed)
        return logErr(where.key, lineNo, tok->column);
    // The condition and the x axis have no properties and no legend entry.
    if (!where.list)
        return true;
    where.list->addEvaluator(e);
    // Each element with its legend on adds one to the plot's legend count.
    if (addPlotElementProps(word, line, plot) == 1)
        ++legendCount;
    return true;
}

template <typename T>
std::uint8_t RPNDerivParser<T>::addPlotElementProps(sc::ReservedID word, const Iterator& line, _Plot<T>& plot)
{
    switch (word)
    {
        case sc::ReservedID::HLine:
        case sc::ReservedID::VLine:
        {
            const bool h = word == sc::ReservedID::HLine;
            _ValLineProps& props = (h ? plot.hLineProps : plot.vLineProps).push_back();
            props = _ValLineProps();
            populateLineProps(line, props.line, h ? Orientation::Horizontal : Orientation::Vertical);
            return props.line.legend;
        }
        case sc::ReservedID::HBand:
        case sc::ReservedID::VBand:
        {
            const bool h = word == sc::ReservedID::HBand;
            _BandProps& props = (h ? plot.hBandProps : plot.vBandProps).push_back();
            props = _BandProps();
            populateBandProps(line, props, h ? Orientation::Horizontal : Orientation::Vertical);
            return props.legend;
        }
        default:
        {
            // The default case is the y axis. Orientation::None reads no bounds for it.
            _LineProps& props = plot.yAxisProps.push_back();
            props = _LineProps();
            populateLineProps(line, props, Orientation::None);
            return props.legend;
        }
    }
}

// Explicit instantiations of the plot members for the real and complex builds.
#define SL_PLOT_MEMBERS(T)                                                                                   \
    template bool RPNDerivParser<T>::getPlotEvaluators(const sc::TokenizedModel*, SolverData<T>*, sc::ModelLevel); \
    template bool RPNDerivParser<T>::parsePlot(const sc::TokenizedModel*, Iterator&, std::uint16_t&);             \
    template bool RPNDerivParser<T>::compilePlotElement(const sc::TokenizedModel*, const Iterator&, _Plot<T>&,    \
                                                        std::uint16_t&);                                          \
    template std::uint8_t RPNDerivParser<T>::addPlotElementProps(sc::ReservedID, const Iterator&, _Plot<T>&);     \
    template void RPNDerivParser<T>::populateLineProps(const Iterator&, _LineProps&, Orientation);                \
    template void RPNDerivParser<T>::populateBandProps(const Iterator&, _BandProps&, Orientation);                \
    template bool RPNDerivParser<T>::symbolsWithinSolver(const sc::TokenizedModel*, const Iterator&) const;

SL_PLOT_MEMBERS(double)
SL_PLOT_MEMBERS(std::complex<double>)
#undef SL_PLOT_MEMBERS
}  // namespace sl

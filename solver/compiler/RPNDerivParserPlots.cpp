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

namespace sl
{
namespace
{
using Iterator = sc::TokenizedModel::iterator;

// The first statement token of the iterator's line; null when the line has none.
const sc::_TokV* firstTokenOf(const sc::TokenizedModel* model, const Iterator& it)
{
    const sc::_tl& line = it.getLine();
    const auto& tokens = model->getExpressionTokens();
    if (line.nTokens == 0 || line.firstToken >= tokens.size())
        return nullptr;
    return &tokens[line.firstToken];
}

bool isWord(const sc::_TokV* tok, sc::ReservedID id)
{
    return tok && tok->kind == sc::Token::Reserved && tok->id == static_cast<std::uint32_t>(id);
}

unsigned columnOf(const sc::_TokV* tok)
{
    return tok ? tok->column : 1u;
}

// A text attribute (a string or label value) as an owned copy; empty otherwise.
td::String textAttrib(const Iterator& it, sc::AttribID id)
{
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
    bool legend = true;
    it.getAttribValue<bool>(sc::AttribID::Legend, legend);
    return legend ? 1 : 0;
}
}  // namespace

template <typename T>
void RPNDerivParser<T>::populateLineProps(const Iterator& it, _LineProps& props, Orientation o)
{
    props.title = textAttrib(it, sc::AttribID::Name);
    it.getAttribValue<float>(sc::AttribID::Width, props.width);
    readColor(it, sc::AttribID::ColorL, props.lightColor);
    readColor(it, sc::AttribID::ColorD, props.darkColor);
    if (const sc::_TokV* tok = it.getAttribToken(sc::AttribID::Pattern))
    {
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
    const std::uint64_t nVars = std::uint64_t(std::max(0, this->_nVars));
    const std::uint64_t nParams = std::uint64_t(std::max(0, this->_nParams));
    const bool conjugate = isComplex<T> && this->isConjugateMode();
    for (std::uint64_t i = line.firstToken; i < std::uint64_t(line.firstToken) + line.nTokens && i < tokens.size(); ++i)
    {
        const sc::_TokV& tok = tokens[static_cast<std::uint32_t>(i)];
        if (tok.kind == sc::Token::Var)
        {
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
    if (!model || !data || !data->pPlots || !data->pSolver)
        return false;
    this->setSolverData(data);
    const sc::ISolver<T>& solver = data->pSolver->solverInterface();
    this->setNumberOfVariables(static_cast<int>(solver.getNumberVariables()));
    this->setNumberOfParameters(static_cast<int>(solver.getNumberParameters()));
    if constexpr (isComplex<T>)
        this->setConjugateMode(solver.requiresConjugateVars());

    PlotList<T>& plots = *data->pPlots;
    for (Iterator it = model->getIterator(sc::Group::Plots, sc::ModelLevel::MainModel); it.isValid(); ++it)
    {
        std::uint16_t legendCount = 0;
        const std::size_t before = plots.size();
        if (!parsePlot(model, it, legendCount))
            return false;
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
    const sc::_TokV* head = firstTokenOf(model, it);
    if (!head || head->kind != sc::Token::Reserved)
        return logErr("@SC.WrongPlotToken", statementLine, columnOf(head));
    if (!isWord(head, sc::ReservedID::LinePlot))
        return logErr("@SC.WrongPlotTokenRKW", statementLine, head->column);

    td::String title = textAttrib(it, sc::AttribID::Name);
    td::String xAxisTitle = textAttrib(it, sc::AttribID::XLabel);
    td::String yAxisTitle = textAttrib(it, sc::AttribID::YLabel);
    double minX = -DBL_MAX, maxX = DBL_MAX, minY = -DBL_MAX, maxY = DBL_MAX;
    it.getAttribValue<double>(sc::AttribID::MinX, minX);
    it.getAttribValue<double>(sc::AttribID::MaxX, maxX);
    it.getAttribValue<double>(sc::AttribID::MinY, minY);
    it.getAttribValue<double>(sc::AttribID::MaxY, maxY);
    if (minX >= maxX)
        this->translateAndAddLog("@SC.WrongPlotXBounds", statementLine, head->column, sc::ILog::Warning);
    if (minY >= maxY)
        this->translateAndAddLog("@SC.WrongPlotYBounds", statementLine, head->column, sc::ILog::Warning);

    const Iterator statement = it;
    Iterator scan = it;
    ++scan;
    if (!scan.isValid())
        return logErr("@SC.PlotPremEnd", statementLine, 1);
    if (const sc::_TokV* tok = firstTokenOf(model, scan); isWord(tok, sc::ReservedID::End))
    {
        this->translateAndAddLog("@SC.EmptyPlot", scan.getLine().line, tok->column, sc::ILog::Warning);
        it = scan;
        return true;
    }

    // First pass: the element words, counted so that the y axes and value lines are reserved
    // for their exact sizes.
    std::uint32_t nH = 0, nV = 0, nY = 0, nCond = 0, nX = 0;
    bool ended = false;
    for (; scan.isValid(); ++scan)
    {
        it = scan;
        const unsigned lineNo = scan.getLine().line;
        const sc::_TokV* tok = firstTokenOf(model, scan);
        if (!tok || tok->kind != sc::Token::Reserved)
            return logErr("@SC.WrongPlotAttrib", lineNo, columnOf(tok));
        switch (static_cast<sc::ReservedID>(tok->id))
        {
            case sc::ReservedID::End:
                ended = true;
                break;
            case sc::ReservedID::HLine:
                ++nH;
                break;
            case sc::ReservedID::VLine:
                ++nV;
                break;
            case sc::ReservedID::HBand:
            case sc::ReservedID::VBand:
                break;
            case sc::ReservedID::Cond:
                if (nCond++)
                    return logErr("@SC.SecondCondInPlot", lineNo, tok->column);
                break;
            case sc::ReservedID::X:
                if (nX++)
                    return logErr("@SC.SecondXAxisInPlot", lineNo, tok->column);
                break;
            case sc::ReservedID::Y:
                ++nY;
                break;
            default:
                return logErr("@SC.WrongPlotAttrib", lineNo, tok->column);
        }
        if (ended)
            break;
    }
    if (!ended)
        return logErr("@SC.PlotPremEnd", it.getLine().line, 1);
    const Iterator endLine = it;
    if (nY == 0)
    {
        this->translateAndAddLog("@SC.PlotNoYAxis", statementLine, 1, sc::ILog::Warning);
        return true;
    }

    // A reused slot starts as a default record too: nothing of an earlier plot survives.
    _Plot<T>& plot = d->pPlots->push_back();
    plot = _Plot<T>();
    plot.title = std::move(title);
    plot.xAxisTitle = std::move(xAxisTitle);
    plot.yAxisTitle = std::move(yAxisTitle);
    plot.minX = minX;
    plot.maxX = maxX;
    plot.minY = minY;
    plot.maxY = maxY;
    plot.yAxes.reserve(nY);
    plot.yAxisProps.reserve(nY);
    if (nH > 0)
    {
        plot.hLines.reserve(nH);
        plot.hLineProps.reserve(nH);
    }
    if (nV > 0)
    {
        plot.vLines.reserve(nV);
        plot.vLineProps.reserve(nV);
    }
    clearLastUsed(false);

    // Second pass: compile every element line.
    for (Iterator line = statement; (++line).current < endLine.current;)
    {
        it = line;
        const unsigned lineNo = line.getLine().line;
        const sc::_TokV* tok = firstTokenOf(model, line);
        const auto word = static_cast<sc::ReservedID>(tok->id);
        const char* key = nullptr;
        EvaluatorVect<T>* list = nullptr;
        Evaluator<T>* target = nullptr;
        switch (word)
        {
            case sc::ReservedID::HLine:
                key = "@SC.PlotHLineErr";
                list = &plot.hLines;
                break;
            case sc::ReservedID::VLine:
                key = "@SC.PlotVLineErr";
                list = &plot.vLines;
                break;
            case sc::ReservedID::HBand:
                key = "@SC.PlotHBandErr";
                list = &plot.hBands;
                break;
            case sc::ReservedID::VBand:
                key = "@SC.PlotVBandErr";
                list = &plot.vBands;
                break;
            case sc::ReservedID::Y:
                key = "@SC.PlotYAxisErr";
                list = &plot.yAxes;
                break;
            case sc::ReservedID::Cond:
                key = "@SC.PlotCondErr";
                target = &plot.condition;
                break;
            default:  // "@x": the first pass let nothing else through
                key = "@SC.PlotAxisErr";
                target = &plot.x;
                break;
        }
        if (!symbolsWithinSolver(model, line))
            return logErr(key, lineNo, tok->column);
        Evaluator<T>* e = list ? d->pMemMgrEvaluators->getEntries(1) : target;
        Iterator at = line;
        if (parseAssignmentEq(at, model, e, sc::Group::Plots) == StatementFailed)
            return logErr(key, lineNo, tok->column);
        if (!list)
            continue;
        list->addEvaluator(e);
        std::uint8_t legend = 0;
        switch (word)
        {
            case sc::ReservedID::HLine:
            case sc::ReservedID::VLine:
            {
                const bool h = word == sc::ReservedID::HLine;
                _ValLineProps& props = (h ? plot.hLineProps : plot.vLineProps).push_back();
                props = _ValLineProps();
                populateLineProps(line, props.line, h ? Orientation::Horizontal : Orientation::Vertical);
                legend = props.line.legend;
                break;
            }
            case sc::ReservedID::HBand:
            case sc::ReservedID::VBand:
            {
                const bool h = word == sc::ReservedID::HBand;
                _BandProps& props = (h ? plot.hBandProps : plot.vBandProps).push_back();
                props = _BandProps();
                populateBandProps(line, props, h ? Orientation::Horizontal : Orientation::Vertical);
                legend = props.legend;
                break;
            }
            default:
            {
                _LineProps& props = plot.yAxisProps.push_back();
                props = _LineProps();
                populateLineProps(line, props, Orientation::None);
                legend = props.legend;
                break;
            }
        }
        if (legend == 1)
            ++legendCount;
    }
    it = endLine;
    return true;
}

#define SL_PLOT_MEMBERS(T)                                                                                   \
    template bool RPNDerivParser<T>::getPlotEvaluators(const sc::TokenizedModel*, SolverData<T>*, sc::ModelLevel); \
    template bool RPNDerivParser<T>::parsePlot(const sc::TokenizedModel*, Iterator&, std::uint16_t&);             \
    template void RPNDerivParser<T>::populateLineProps(const Iterator&, _LineProps&, Orientation);                \
    template void RPNDerivParser<T>::populateBandProps(const Iterator&, _BandProps&, Orientation);                \
    template bool RPNDerivParser<T>::symbolsWithinSolver(const sc::TokenizedModel*, const Iterator&) const;

SL_PLOT_MEMBERS(double)
SL_PLOT_MEMBERS(std::complex<double>)
#undef SL_PLOT_MEMBERS
}  // namespace sl

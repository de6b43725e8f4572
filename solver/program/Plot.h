#pragma once
// The compiled plots of a model: one record per line plot of the main model's Plots group, with
// the programs that the plot evaluator samples and the properties that go into its figure.
//
// The condition and x programs are held in the record; the programs of the five element lists
// come from the solver's evaluator arena and belong to the solver (the record owns only the
// pointer arrays). Texts are owned copies, so a plot outlives the loaded model it came from.

#include "foundation/ColorID.h"
#include "foundation/LinePattern.h"
#include "foundation/String.h"
#include "foundation/containers/BlockVector.h"
#include "foundation/containers/PushBackVector.h"
#include "solver/program/Evaluator.h"
#include "solver/program/EvaluatorVect.h"

#include <bit>
#include <cfloat>
#include <complex>
#include <cstdint>

namespace sl
{
// Which bounds a line or band reads: none (y axes), "minX"/"maxX" (horizontal), "minY"/"maxY"
// (vertical).
enum class Orientation : std::uint8_t
{
    None = 0,
    Horizontal = 1,
    Vertical = 2
};

// The colour of a line or band that the model does not colour ("sysText").
inline constexpr td::ColorID DefaultPlotColor = td::ColorID::sysText;

// One drawn line: a y axis, or the line of a value line.
struct _LineProps
{
    td::String title;
    double minimum = -DBL_MAX;
    double maximum = DBL_MAX;
    float width = 2.0f;
    td::ColorID lightColor = DefaultPlotColor;
    td::ColorID darkColor = DefaultPlotColor;
    td::LinePattern pattern = td::LinePattern::solid;
    std::uint8_t legend = 1;

    // The width in the low 32 bits, then the light colour, the dark colour, the pattern and a
    // zero byte; the default is 0x0000A7A740000000.
    std::uint64_t styleWord() const noexcept
    {
        return std::uint64_t(std::bit_cast<std::uint32_t>(width)) | (std::uint64_t(lightColor) << 32) |
               (std::uint64_t(darkColor) << 40) | (std::uint64_t(pattern) << 48);
    }
};

// A horizontal or vertical value line: its value (set by the plot evaluator) and its line.
struct _ValLineProps
{
    double value = 0.0;
    _LineProps line;
};

// A horizontal or vertical band.
struct _BandProps
{
    td::String title;
    double minimum = -DBL_MAX;
    double maximum = DBL_MAX;
    double value = 0.0;
    double width = 1.0;
    td::ColorID lightColor = DefaultPlotColor;
    td::ColorID darkColor = DefaultPlotColor;
    std::uint8_t legend = 1;
};

// One line plot. Samples hold, per sample, x and then one value per y axis (real parts in the
// complex build).
template <typename T>
struct _Plot
{
    using Samples = cnt::BlockVector<double, 4096>;

    Evaluator<T> condition;
    Evaluator<T> x;
    EvaluatorVect<T> hLines;
    EvaluatorVect<T> vLines;
    EvaluatorVect<T> hBands;
    EvaluatorVect<T> vBands;
    EvaluatorVect<T> yAxes;
    cnt::PushBackVector<_ValLineProps> hLineProps;
    cnt::PushBackVector<_ValLineProps> vLineProps;
    cnt::PushBackVector<_BandProps> hBandProps;
    cnt::PushBackVector<_BandProps> vBandProps;
    cnt::PushBackVector<_LineProps> yAxisProps;
    Samples samples;
    double minX = -DBL_MAX;
    double minY = -DBL_MAX;
    double maxX = DBL_MAX;
    double maxY = DBL_MAX;
    td::String title;
    td::String xAxisTitle;
    td::String yAxisTitle;
    std::uint32_t nSamples = 0;
    std::uint16_t legendCount = 0;

    _Plot() = default;
    _Plot(const _Plot&) = delete;
    _Plot& operator=(const _Plot&) = delete;
    _Plot(_Plot&& other) noexcept { takeFrom(other); }
    // Hands over everything (samples included); the source is left as a default record.
    _Plot& operator=(_Plot&& other) noexcept
    {
        if (this != &other)
            takeFrom(other);
        return *this;
    }
    ~_Plot() = default;

    // Whether the plot has a condition: its program is not the empty default.
    bool hasCondition() const noexcept
    {
        return condition.getType() != Evaluator<T>::Type::Program || condition.getNoOfInstructions() > 0;
    }
    bool hasX() const noexcept
    {
        return x.getType() != Evaluator<T>::Type::Program || x.getNoOfInstructions() > 0;
    }

private:
    void takeFrom(_Plot& other) noexcept
    {
        condition = other.condition;
        x = other.x;
        other.condition = Evaluator<T>();
        other.x = Evaluator<T>();
        // Swap with an empty vector: this record's old lists end up in the source and are
        // dropped with the rest of it below.
        EvaluatorVect<T>* mine[5] = {&hLines, &vLines, &hBands, &vBands, &yAxes};
        EvaluatorVect<T>* theirs[5] = {&other.hLines, &other.vLines, &other.hBands, &other.vBands, &other.yAxes};
        for (int i = 0; i < 5; ++i)
        {
            EvaluatorVect<T> empty;
            mine[i]->swap(*theirs[i]);
            theirs[i]->swap(empty);
        }
        hLineProps = std::move(other.hLineProps);
        vLineProps = std::move(other.vLineProps);
        hBandProps = std::move(other.hBandProps);
        vBandProps = std::move(other.vBandProps);
        yAxisProps = std::move(other.yAxisProps);
        samples = std::move(other.samples);
        minX = other.minX;
        minY = other.minY;
        maxX = other.maxX;
        maxY = other.maxY;
        title = std::move(other.title);
        xAxisTitle = std::move(other.xAxisTitle);
        yAxisTitle = std::move(other.yAxisTitle);
        nSamples = other.nSamples;
        legendCount = other.legendCount;
        other.minX = other.minY = -DBL_MAX;
        other.maxX = other.maxY = DBL_MAX;
        other.nSamples = 0;
        other.legendCount = 0;
    }
};

// The plot list of a plot evaluator, which the compiler appends to.
template <typename T>
using PlotList = cnt::PushBackVector<_Plot<T>>;
}  // namespace sl

namespace slDbl
{
using Orientation = sl::Orientation;
using _LineProps = sl::_LineProps;
using _ValLineProps = sl::_ValLineProps;
using _BandProps = sl::_BandProps;
using _Plot = sl::_Plot<double>;
}  // namespace slDbl

namespace slCmplx
{
using Orientation = sl::Orientation;
using _LineProps = sl::_LineProps;
using _ValLineProps = sl::_ValLineProps;
using _BandProps = sl::_BandProps;
using _Plot = sl::_Plot<std::complex<double>>;
}  // namespace slCmplx

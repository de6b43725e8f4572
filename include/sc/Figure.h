#pragma once
// The figure model: one plot's data for an outside drawing program (numbers, texts and style
// words). A plot evaluator fills one figure per plot that has samples (sc::IFigureEvaluator).
//
// A style word holds the line width as a 32-bit float in its low half, then the light colour,
// the dark colour, the dash pattern and a zero byte; colour 167 is "sysText".
//
// Every array has exactly one owner: copying a figure copies its arrays, moving hands them
// over and leaves the source without them.

#include "foundation/String.h"
#include "foundation/containers/PushBackVector.h"
#include "foundation/containers/SafeFullVector.h"

#include <cfloat>
#include <cstdint>

namespace cnt
{
// The style word of a line that the model does not style: width 2, colours 167, solid.
inline constexpr std::uint64_t DefaultLineStyle = 0x0000A7A740000000ull;

// An owned array of doubles with a capacity and a count. Appending beyond the capacity is a
// broken precondition (the array is reserved first).
class DoubleArray
{
public:
    DoubleArray() noexcept = default;
    DoubleArray(const DoubleArray& other) { *this = other; }
    DoubleArray(DoubleArray&& other) noexcept { swap(other); }
    ~DoubleArray() { delete[] _values; }
    DoubleArray& operator=(const DoubleArray& other)
    {
        if (this == &other)
            return *this;
        if (_capacity != other._capacity)
        {
            delete[] _values;
            _values = other._capacity ? new double[other._capacity] : nullptr;
            _capacity = other._capacity;
        }
        for (std::uint32_t i = 0; i < other._count; ++i)
            _values[i] = other._values[i];
        _count = other._count;
        return *this;
    }
    DoubleArray& operator=(DoubleArray&& other) noexcept
    {
        if (this != &other)
        {
            DoubleArray gone;
            gone.swap(other);
            swap(gone);
        }
        return *this;
    }

    // A capacity below n replaces the array by one of n values; the count becomes 0.
    void reserve(std::uint32_t n)
    {
        if (_capacity < n)
        {
            delete[] _values;
            _values = new double[n];
            _capacity = n;
        }
        _count = 0;
    }
    void push_back(double value)
    {
        TQ_ASSERT(_count < _capacity);
        _values[_count++] = value;
    }
    const double* data() const noexcept { return _values; }
    std::uint32_t capacity() const noexcept { return _capacity; }
    std::uint32_t size() const noexcept { return _count; }
    double operator[](std::uint32_t i) const
    {
        TQ_ASSERT(i < _count);
        return _values[i];
    }

private:
    void swap(DoubleArray& other) noexcept
    {
        double* v = _values;
        _values = other._values;
        other._values = v;
        const std::uint32_t c = _capacity;
        _capacity = other._capacity;
        other._capacity = c;
        const std::uint32_t n = _count;
        _count = other._count;
        other._count = n;
    }

    double* _values = nullptr;
    std::uint32_t _capacity = 0;
    std::uint32_t _count = 0;
};

// One y axis of a figure: its title, its values (one per point) and its style word.
struct YAxis
{
    td::String title;
    DoubleArray values;
    std::uint64_t style = DefaultLineStyle;
};

// A horizontal or vertical value line.
struct ArbiraryLine
{
    double value = 0;
    td::String title;
    double minimum = -DBL_MAX;
    double maximum = DBL_MAX;
    std::uint64_t style = DefaultLineStyle;
    std::uint8_t legend = 1;
};

// A horizontal or vertical band; colours are colour ids.
struct _Band
{
    td::String title;
    double minimum = -DBL_MAX;
    double maximum = DBL_MAX;
    double value = 0.0;
    double width = 1.0;
    std::uint8_t lightColor = 167;
    std::uint8_t darkColor = 167;
    std::uint8_t legend = 1;
};

struct Figure
{
    td::String xAxisTitle;
    DoubleArray x;
    SafeFullVector<YAxis> yAxes;
    SafeFullVector<ArbiraryLine> hLines;
    SafeFullVector<ArbiraryLine> vLines;
    SafeFullVector<_Band> hBands;
    SafeFullVector<_Band> vBands;
    double minX = -DBL_MAX;
    double minY = -DBL_MAX;
    double maxX = DBL_MAX;
    double maxY = DBL_MAX;
    td::String title;
    td::String yAxisTitle;
    std::uint16_t legendCount = 0;

    // Sizes the figure for nYAxes axes of nPoints points and the given numbers of lines and
    // bands. Arrays and records whose sizes match are kept; every count becomes 0.
    void reserve(std::uint32_t nYAxes, std::uint32_t nPoints, std::uint32_t nHLines, std::uint32_t nVLines,
                 std::uint32_t nHBands, std::uint32_t nVBands)
    {
        x.reserve(nPoints);
        yAxes.reserve(nYAxes);
        hLines.reserve(nHLines);
        vLines.reserve(nVLines);
        hBands.reserve(nHBands);
        vBands.reserve(nVBands);
        for (std::size_t i = 0; i < yAxes.size(); ++i)
            yAxes[i].values.reserve(nPoints);
    }

    // A null title leaves the x-axis title unchanged; any other becomes a copy.
    void setXAxisTitle(const td::String* pTitle)
    {
        if (pTitle)
            xAxisTitle = *pTitle;
    }
};

using Figures = PushBackVector<Figure>;
}  // namespace cnt

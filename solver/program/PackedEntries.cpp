// Packing a Jacobian's entries into bytes and back (see PackedEntries.h).

#include "solver/program/PackedEntries.h"

#include <utility>

namespace sl
{
// Turns a Jacobian's entries into bytes and back. pack walks the entries in order, asks a
// Predictor for each entry's likely place and column, and writes one byte per entry plus any
// escaped numbers, then writes the row runs separately. unpack decodes the runs first, then a
// Reader drives its own Predictor the same way, so both sides must see the same entries in the
// same order. Every call to at must be followed by note for that entry.
bool PackedEntries::Predictor::at(std::size_t i, std::int32_t& row, std::uint32_t& place, std::int64_t& col)
{
    if (!_started)
    {
        _started = true;
        _run = 0;
        _k = 0;
    }
    else
    {
        ++_k;
        // When i reaches the next run's first entry, the current run's notes become the previous
        // run's; the swap reuses the buffers instead of copying them.
        if (_run + 1 < _nRuns && i >= _runs[_run + 1].first)
        {
            _prevRow = _runs[_run].row;
            ++_run;
            _prevPlaces.swap(_places);
            _prevCols.swap(_cols);
            _places.clear();
            _cols.clear();
            _k = 0;
        }
    }
    TQ_ASSERT(_run < _nRuns);
    row = _runs[_run].row;
    if (_run > 0 && _k < _prevPlaces.size())
    {
        place = _prevPlaces[_k];
        // The column moves by the row difference: a previous row 4 with column 6 predicts column 7
        // for row 5.
        col = std::int64_t(_prevCols[_k]) + (std::int64_t(row) - std::int64_t(_prevRow));
        return true;
    }
    place = 0;
    // Without an entry at this position in the run before, the place is predicted as 0 and the
    // column as the row itself.
    col = row;
    return false;
}

void PackedEntries::Predictor::note(std::uint32_t place, std::int32_t col)
{
    _places.push_back(place);
    _cols.push_back(col);
}

void PackedEntries::Reader::next(std::size_t i, std::uint32_t& place, std::int32_t& col)
{
    std::int32_t row = 0;
    std::uint32_t predictedPlace = 0;
    std::int64_t predictedCol = 0;
    _predictor.at(i, row, predictedPlace, predictedCol);
    const std::uint8_t b = *_p++;
    const unsigned hi = b >> 4;
    const unsigned lo = b & 15u;
    if (hi == newPlace)
        place = _nPlaces;
    else if (hi == PackedEntries::predictedPlace)
        place = predictedPlace;
    else if (hi == escape)
        place = std::uint32_t(std::int64_t(_nPlaces) - unzigzag(number()));
    else
        place = _nPlaces - (hi - 1);
    // Advancing the next new place here mirrors pack, which keeps the reader and the writer in
    // step.
    if (place >= _nPlaces)
        _nPlaces = place + 1;
    const std::uint64_t z = lo == escape ? number() : lo;
    // For example, a predicted column 7 with low bits 3 gives unzigzag(3) = -2, so column 5.
    col = std::int32_t(predictedCol + unzigzag(z));
    _predictor.note(place, col);
}

void PackedEntries::pack(const Word* entries, std::size_t n, const RowRun* runs, std::size_t nRuns)
{
    TQ_ASSERT(n == 0 || (nRuns != 0 && runs[0].first == 0));
    _bytes.clear();
    _bytes.reserve(n + n / 8);
    Predictor predictor(runs, nRuns);
    std::uint32_t nPlaces = 0;
    for (std::size_t i = 0; i < n; ++i)
    {
        std::int32_t row = 0;
        std::uint32_t predicted = 0;
        std::int64_t predictedCol = 0;
        const bool hasPrediction = predictor.at(i, row, predicted, predictedCol);
        const std::uint32_t place = entries[i].place;
        unsigned hi = escape;
        // back counts from the next new place, and the code is back + 1: back 1 gives code 2, back
        // 13 gives code 14.
        const std::int64_t back = std::int64_t(nPlaces) - std::int64_t(place);
        if (place == nPlaces)
            hi = newPlace;
        else if (hasPrediction && place == predicted)
            hi = predictedPlace;
        else if (back >= 1 && back <= 13)
            hi = unsigned(back) + 1;
        if (place >= nPlaces)
            nPlaces = place + 1;
        // Zigzag maps 0, -1, 1, -2 to 0, 1, 2, 3, so small differences in either direction fit
        // below 15.
        const std::uint64_t z = zigzag(std::int64_t(entries[i].col) - predictedCol);
        const unsigned lo = z < escape ? unsigned(z) : escape;
        _bytes.push_back(std::uint8_t(hi << 4 | lo));
        if (hi == escape)
            putNumber(_bytes, zigzag(back));
        if (lo == escape)
            putNumber(_bytes, z);
        predictor.note(place, entries[i].col);
    }
    _bytes.shrink_to_fit();
    _runBytes.clear();
    std::int64_t nextRow = 0;
    for (std::size_t r = 0; r < nRuns; ++r)
    {
        const std::size_t end = r + 1 < nRuns ? runs[r + 1].first : n;
        // Every run must hold at least one entry.
        TQ_ASSERT(end > runs[r].first);
        putNumber(_runBytes, end - runs[r].first);
        // Rows that follow one another store 0, because each row is taken relative to the previous
        // run's row plus one.
        putNumber(_runBytes, zigzag(std::int64_t(runs[r].row) - nextRow));
        nextRow = std::int64_t(runs[r].row) + 1;
    }
    _runBytes.shrink_to_fit();
    _n = n;
    _nRuns = nRuns;
}

std::vector<PackedEntries::RowRun> PackedEntries::unpackRuns() const
{
    std::vector<RowRun> runs(_nRuns);
    const std::uint8_t* p = _runBytes.data();
    std::uint64_t first = 0;
    std::int64_t nextRow = 0;
    for (RowRun& run : runs)
    {
        const std::uint64_t length = takeNumber(p);
        // The first entry of each run is rebuilt by summing the run lengths, starting from 0.
        run.first = std::uint32_t(first);
        run.row = std::int32_t(nextRow + unzigzag(takeNumber(p)));
        first += length;
        nextRow = std::int64_t(run.row) + 1;
    }
    return runs;
}

void PackedEntries::unpack(Word* entries, std::vector<RowRun>& runs) const
{
    runs = unpackRuns();
    Reader reader(_bytes.data(), runs.data(), runs.size());
    for (std::size_t i = 0; i < _n; ++i)
        reader.next(i, entries[i].place, entries[i].col);
}
}  // namespace sl

#pragma once
// The steps of the tile analysis that MV18 and MV19 take alike: the scan
// order, the run colours counted for the palette, the short runs and their
// merge into palette runs, the prices of every coding and the choice between
// them. Each encoder's analyseTile runs these steps in its own passes (the
// order of the passes, and the two-colour coding of MV19, are the encoders'
// own).
//
// The steps write the fields of the encoder's analysis record, which both
// formats name alike (usesPalette, scanOrder, maxRun, cost, rawCost, nbRuns,
// useRuns, rawInPalette, useLongRuns, longRunCost, longRunsInPalette), hence
// the templates.
//
// Prices, in bytes of the tile record (mvformat.h):
//   short runs    one byte per pair of runs, one per colour that is a palette
//                 index, two per colour that is a word
//   palette runs  one byte per pair of runs, one per colour
//   long runs     two for the header, then one byte per colour when all are
//                 palette indices, else two per colour
//   raw           64 when all 64 pixel colours are palette entries, else 128
// Ties go to the long runs over short runs, and to raw coding over runs.

#include <algorithm>
#include <cstdint>

#include "encoders/mvformat.h"
#include "encoders/palette.h"
#include "encoders/tilecoding.h"

namespace tilecoding {

using mvformat::kColumnOrder;
using mvformat::kLongRunLimit;
using mvformat::kMaxLongRuns;
using mvformat::kPaletteRunLimit;
using mvformat::kRowOrder;
using mvformat::kShortRunLimit;

// ---------------------------------------------------------------------------
// Prices

constexpr int shortRunCost(int runs, int wordColours)
{
    return runs + (runs + 1) / 2 + wordColours;
}

constexpr int paletteRunCost(int runs)
{
    return shortRunCost(runs, 0);
}

constexpr int longRunCost(int runs, bool inPalette)
{
    return 2 + (inPalette ? runs : 2 * runs);
}

constexpr int rawCost(bool inPalette)
{
    return inPalette ? mvformat::kRawIndexBytes : mvformat::kRawWordBytes;
}

// The scan order with fewer runs; equal counts choose row order.
constexpr int fewerRunsOrder(int runsH, int runsV)
{
    return runsV < runsH ? kColumnOrder : kRowOrder;
}

// ---------------------------------------------------------------------------
// Steps on plain arrays

// Adds 1 to the counter of each run's colour (the word of its first pixel),
// for the runs of the tile in an order with a length limit.
void countRunColours(const QuantisedTile &tile, int order, int limit, int threshold, int32_t *counts);

// Merges neighbouring short runs of equal colour into palette runs of up to
// 16 pixels, pair by pair from the start: a merged run is not compared again
// with its new neighbour. The later runs, and the free place behind the last
// (length 0), move down by one place for each merge. Returns the new number
// of runs. Equal neighbours arise only where a run was cut at its limit of 8.
int mergePaletteRuns(int32_t *lengths, uint16_t *colours, int runs);

// An encoder's short-run working arrays (64 entries each): the length of
// each run less one, its colour, and whether that colour is a palette entry.
struct ShortRunArrays {
    int32_t *length;
    uint16_t *colour;
    uint8_t *inPalette;
};

// ---------------------------------------------------------------------------
// Steps on the analysis record

// The starting values of a tile's coding: short runs of up to 8 pixels in
// row order, no long runs, and long-run colours taken as palette entries
// until they are priced.
template <class Info>
void startCoding(Info &info)
{
    info.maxRun = kShortRunLimit - 1;
    info.usesPalette = 0;
    info.useLongRuns = 0;
    info.useRuns = 1;
    info.scanOrder = kRowOrder;
    info.longRunCost = 0;
    info.longRunsInPalette = 1;
}

// The short runs of the tile in its scan order, their price and whether all
// their colours are palette entries; when they are, equal neighbours merge
// into palette runs and the price becomes theirs. The length and flag entries
// behind the last run hold 0.
template <class Info>
void codeShortRuns(Info &info, const QuantisedTile &tile, int threshold, const PaletteIndex &palette,
                   const ShortRunArrays &runs)
{
    std::fill(runs.length, runs.length + kTilePixels, 0);
    std::fill(runs.inPalette, runs.inPalette + kTilePixels, 0);
    info.maxRun = kShortRunLimit - 1;
    info.nbRuns = collectRuns(tile, info.scanOrder, kShortRunLimit, threshold, runs.length, runs.colour);

    const int wordColours = palette.countMissing(runs.colour, info.nbRuns);
    info.cost = shortRunCost(info.nbRuns, wordColours);
    info.usesPalette = wordColours == 0 ? 1 : 0;
    if (info.usesPalette == 1) {
        info.nbRuns = mergePaletteRuns(runs.length, runs.colour, info.nbRuns);
        info.cost = paletteRunCost(info.nbRuns);
        info.maxRun = kPaletteRunLimit - 1;
    }
}

// Prices the tile's long runs (two to four, colours in `colours`) and takes
// them as the tile's coding when they cost no more than the coding chosen so
// far. Returns whether they were taken.
template <class Info>
bool takeLongRunsIfCheaper(Info &info, const uint16_t *colours, int runs, const PaletteIndex &palette)
{
    info.longRunsInPalette = palette.containsAll(colours, runs) ? 1 : 0;
    info.longRunCost = longRunCost(runs, info.longRunsInPalette == 1);
    if (info.longRunCost > info.cost)
        return false;
    info.useLongRuns = 1;
    info.cost = info.longRunCost;
    return true;
}

// Prices raw coding of the tile's 64 pixel colours (raster order).
template <class Info, class Word>
void priceRawCoding(Info &info, const Word *pixels, const PaletteIndex &palette)
{
    info.rawInPalette = palette.containsAll(pixels, kTilePixels) ? 1 : 0;
    info.rawCost = rawCost(info.rawInPalette == 1);
}

// Takes raw coding when it costs no more than the run coding chosen so far.
template <class Info>
void takeRawIfCheaper(Info &info)
{
    if (info.rawCost <= info.cost) {
        info.useRuns = 0;
        info.usesPalette = info.rawInPalette;
    }
}

// The palette flag of each short run, for a tile coded in runs.
template <class Info>
void flagShortRunColours(const Info &info, const ShortRunArrays &runs, const PaletteIndex &palette)
{
    if (info.useRuns != 1)
        return;
    for (int i = 0; i < info.nbRuns; ++i)
        runs.inPalette[i] = palette.contains(runs.colour[i]) ? 1 : 0;
}

} // namespace tilecoding

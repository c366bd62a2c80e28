#pragma once
// The tile records of both formats (their bytes are laid out in mvformat.h):
// the tile type the analysis leads to, the record of each kind, and the sort
// of a tile set's tiles by type, which gives the tile section its order.
//
// The two formats differ only where a record writer takes a parameter: MV18
// writes all length bytes of a short-run record before its colours, MV19
// each length byte followed by its runs' colours; two-colour records are
// MV19's alone.

#include <algorithm>
#include <cstdint>

#include "encoders/filefields.h"
#include "encoders/mvformat.h"
#include "encoders/palette.h"

namespace tilecoding {

// The tile type of an analysed tile: raw, two colours, long runs, or short
// runs (palette runs when all their colours are palette entries), each
// run coding in the tile's scan order.
int tileTypeOf(bool useRuns, bool usesPalette, bool useTwoColours, bool useLongRuns, int scanOrder);

// Types 0 and 1: the 64 pixel colours, raster order, as words or as palette
// indices.
void writeRawRecord(FieldSink &out, const uint16_t *colours, bool asIndices, const PaletteIndex &palette);

// Types 2 and 3: the header word, then the colour of each run (two to four
// runs, lengths less one in `lengths`).
unsigned longRunHeader(bool inPalette, const int32_t *lengths);
void writeLongRunRecord(FieldSink &out, bool inPalette, const int32_t *lengths, const uint16_t *colours,
                        const PaletteIndex &palette);

// Types 4 to 7: where the colours go.
enum class RunLayout {
    kLengthsFirst,       // MV18: all length bytes, then all colours
    kLengthsWithColours, // MV19: each length byte, then its runs' colours
};

// Number of runs, from run 0, whose lengths cover the 64 pixels.
int runsCoveringTile(const int32_t *lengths);
// The length byte of runs first and first + 1 (the entries behind the last
// run hold 0): short runs with their palette flags, or palette runs.
unsigned shortRunLengthByte(const int32_t *lengths, const uint8_t *inPalette, int first);
unsigned paletteRunLengthByte(const int32_t *lengths, int first);

// A short-run record (palette runs when paletteRuns): a run's colour is an
// index when its flag is set or when allIndices.
void writeShortRunRecord(FieldSink &out, RunLayout layout, bool paletteRuns, const int32_t *lengths,
                         const uint16_t *colours, const uint8_t *inPalette, bool allIndices,
                         const PaletteIndex &palette);

// Types 8 and 9: the byte of the two palette flags and the first run's
// length less one, then the two colours.
void writeTwoColourRecord(FieldSink &out, int firstLength, const uint16_t *colours, const uint8_t *inPalette,
                          const PaletteIndex &palette);

// Sorts a tile set by type, stably: the tiles of type 0 in ascending tile
// number get the first positions, then those of type 1, and so on up to
// typeCounters - 1. Sets each tile's sortedIndex, the tile at each position
// in sortedTiles and the number of tiles of each type.
template <class Info>
void sortTilesByType(Info *tiles, int count, int typeCounters, int32_t *sortedTiles, uint16_t *countOfType)
{
    std::fill(countOfType, countOfType + typeCounters, 0);
    for (int t = 0; t < count; ++t) {
        if (tiles[t].tileType >= 0 && tiles[t].tileType < typeCounters)
            ++countOfType[tiles[t].tileType];
    }
    static_assert(mvformat::kMv18TypeCounters <= mvformat::kMv19TypeCounters, "room for either");
    int next[mvformat::kMv19TypeCounters];
    for (int type = 0, position = 0; type < typeCounters; position += countOfType[type], ++type)
        next[type] = position;
    for (int t = 0; t < count; ++t) {
        const int type = tiles[t].tileType;
        if (type < 0 || type >= typeCounters)
            continue;
        tiles[t].sortedIndex = next[type];
        sortedTiles[next[type]++] = t;
    }
}

// From the sort on, the map names tiles by their position in the tile
// section; flat blocks keep their colour word.
template <class Info>
void renumberTiles(uint16_t *map, const uint8_t *codes, int entries, const Info *tiles)
{
    for (int i = 0; i < entries; ++i) {
        if (codes[i] != mvformat::kFlatBlock)
            map[i] = (uint16_t)tiles[map[i]].sortedIndex;
    }
}

} // namespace tilecoding

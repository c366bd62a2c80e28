#pragma once
// The smallest pieces of the tile coding, whose rules MV18 and MV19 share to
// the letter: the six block transforms, the two scan orders, RGB565 colour
// words and their distance, and the runs of a stored tile. The files they end
// up in are described in mvformat.h.
//
// Everything here is an inline function or a constant table, so the block
// coders and the tile analysis pay nothing for calling it.

#include <cstdint>

#include "encoders/mvformat.h"

namespace tilecoding {

using mvformat::kTilePixels;
using mvformat::kTileSide;

// More than any distance sum of a tile: 64 pixels x 3 channels x 255.
constexpr int kNoMatchSum = 48960;

constexpr int absDiff(int a, int b)
{
    return a > b ? a - b : b - a;
}

// ---------------------------------------------------------------------------
// Block transforms

// For block pixel p = 8r + c, the stored tile pixel (8 x row + column) that
// each transform 1-6 compares it with:
//   1 (r, c)   2 (r, 7-c)   3 (7-r, c)   4 (7-r, 7-c)   5 (c, 7-r)   6 (7-c, 7-r)
struct TransformTable {
    uint8_t pixel[6][kTilePixels];
};

constexpr TransformTable makeTransformTable()
{
    TransformTable table{};
    for (int r = 0; r < kTileSide; ++r) {
        for (int c = 0; c < kTileSide; ++c) {
            const int p = 8 * r + c;
            table.pixel[0][p] = (uint8_t)(8 * r + c);
            table.pixel[1][p] = (uint8_t)(8 * r + 7 - c);
            table.pixel[2][p] = (uint8_t)(8 * (7 - r) + c);
            table.pixel[3][p] = (uint8_t)(8 * (7 - r) + 7 - c);
            table.pixel[4][p] = (uint8_t)(8 * c + 7 - r);
            table.pixel[5][p] = (uint8_t)(8 * (7 - c) + 7 - r);
        }
    }
    return table;
}

inline constexpr TransformTable kTransforms = makeTransformTable();

// ---------------------------------------------------------------------------
// Scan orders

// Raster index of the pixel that scan position q (0-63) visits: row order (0)
// visits q itself, column order (1) goes down column 0, then column 1, and so on.
constexpr int scanToRaster(int order, int q)
{
    return order ? ((q & 7) << 3) | (q >> 3) : q;
}

// ---------------------------------------------------------------------------
// RGB565 colour words

// The word of a colour already quantised to 5, 6 and 5 bits.
constexpr unsigned quantisedWord(unsigned qr, unsigned qg, unsigned qb)
{
    return qr * 2048 + qg * 32 + qb;
}

// The word of an 8-bit colour.
constexpr unsigned rgb565(unsigned r, unsigned g, unsigned b)
{
    return quantisedWord(r >> 3, g >> 2, b >> 3);
}

// |R5 - R5'| + |G6 - G6'| + |B5 - B5'| of two words.
constexpr int rgb565Distance(int a, int b)
{
    return absDiff(a >> 11, b >> 11) + absDiff((a & 0x7E0) >> 5, (b & 0x7E0) >> 5) +
           absDiff(a & 0x1F, b & 0x1F);
}

// ---------------------------------------------------------------------------
// Runs of a stored tile

// The quantised pixels of one stored tile, raster order.
struct QuantisedTile {
    const uint16_t *r, *g, *b;
    unsigned word(int p) const { return quantisedWord(r[p], g[p], b[p]); }
};

// Length of the run that starts at scan position start: the following
// positions join it while they stay alike to the run's first pixel (not to
// their predecessor): the sum of their quantised channel differences is at
// most threshold. The run stops at limit pixels and at the end of the tile.
inline int runLength(const QuantisedTile &tile, int order, int start, int limit, int threshold)
{
    const int first = scanToRaster(order, start);
    const int r0 = tile.r[first], g0 = tile.g[first], b0 = tile.b[first];
    int length = 1;
    while (length < limit && start + length < kTilePixels) {
        const int p = scanToRaster(order, start + length);
        if (absDiff(r0, tile.r[p]) + absDiff(g0, tile.g[p]) + absDiff(b0, tile.b[p]) > threshold)
            break;
        ++length;
    }
    return length;
}

// Walks the runs of a tile in order, calling visit(run, start, length) for
// each: they cover the scan positions 0 to 63 without gaps. Returns the run
// count (1 to 64).
template <class Visit>
inline int walkRuns(const QuantisedTile &tile, int order, int limit, int threshold, Visit &&visit)
{
    int count = 0;
    for (int start = 0; start < kTilePixels; ++count) {
        const int length = runLength(tile, order, start, limit, threshold);
        visit(count, start, length);
        start += length;
    }
    return count;
}

// Number of runs of a tile in an order with a length limit.
inline int countRuns(const QuantisedTile &tile, int order, int limit, int threshold)
{
    return walkRuns(tile, order, limit, threshold, [](int, int, int) {});
}

// The runs of a tile: run i gets its length less one in lengths[i] and the
// colour word of its first pixel in colours[i]. Returns the run count.
inline int collectRuns(const QuantisedTile &tile, int order, int limit, int threshold,
                       int32_t *lengths, uint16_t *colours)
{
    return walkRuns(tile, order, limit, threshold, [&](int run, int start, int length) {
        lengths[run] = length - 1;
        colours[run] = (uint16_t)tile.word(scanToRaster(order, start));
    });
}

} // namespace tilecoding

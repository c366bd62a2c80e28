/*
 * Implements the two plain-array steps of the tile analysis: counting each run's first-pixel
 * colour for the palette, and merging equal neighbouring short runs into palette runs.
 */
#include "encoders/tileanalysis.h"

namespace tilecoding {

void countRunColours(const QuantisedTile &tile, int order, int limit, int threshold, int32_t *counts)
{
    walkRuns(tile, order, limit, threshold,
             [&](int, int start, int) { ++counts[tile.word(scanToRaster(order, start))]; });
}

int mergePaletteRuns(int32_t *lengths, uint16_t *colours, int runs)
{
    for (int k = 0; k + 1 < runs; ++k) {
        // Lengths are stored less one, so each adds one pixel more; for example, lengths 7 and 3
        // give 12 pixels.
        const int pixels = lengths[k] + 1 + lengths[k + 1] + 1;
        if (colours[k] != colours[k + 1] || pixels > kPaletteRunLimit)
            continue;
        lengths[k] = pixels - 1;
        for (int m = k + 1; m < runs; ++m) {
            lengths[m] = m + 1 < kTilePixels ? lengths[m + 1] : 0;
            colours[m] = m + 1 < kTilePixels ? colours[m + 1] : 0;
        }
        --runs;
    }
    return runs;
}

} // namespace tilecoding

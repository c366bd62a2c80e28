/*
 * Fills and reads the tile store that blocks are matched against. A block is copied out of three
 * colour planes and its channel sums are taken, it may be tested for flatness, and it is written
 * into a slot along with its quantised copies and sums. A later block is compared against that
 * slot's tile. The comparison first rejects a tile by its channel sums, then runs all six
 * transforms in one pass and keeps the smallest distance sum. All slot pointers come from
 * allocate, so it must run before store.
 */
#include "encoders/tilestore.h"

#include <algorithm>
#include <cstring>

namespace tilecoding {

// ---------------------------------------------------------------------------
// The block

void copyBlock(const int *planeR, const int *planeG, const int *planeB, int width, int blockRow, int blockCol,
               uint16_t *r, uint16_t *g, uint16_t *b)
{
    const int origin = kTileSide * blockRow * width + kTileSide * blockCol;
    for (int row = 0; row < kTileSide; ++row) {
        const int at = origin + row * width;
        for (int col = 0; col < kTileSide; ++col) {
            // The cast keeps only the low 16 bits, so plane values must already be 8-bit for the
            // sums and matching to hold.
            r[8 * row + col] = (uint16_t)planeR[at + col];
            g[8 * row + col] = (uint16_t)planeG[at + col];
            b[8 * row + col] = (uint16_t)planeB[at + col];
        }
    }
}

int channelSum(const uint16_t *values)
{
    // For 8-bit values the sum is at most 64 x 255 = 16320, which also fits the 16-bit sums slot
    // that store writes.
    int sum = 0;
    for (int p = 0; p < kTilePixels; ++p)
        sum += values[p];
    return sum;
}

void BlockPixels::load(const int *planeR, const int *planeG, const int *planeB, int width,
                       int blockRow, int blockCol)
{
    copyBlock(planeR, planeG, planeB, width, blockRow, blockCol, r, g, b);
    // The sums must follow every load: sumsMayMatch and TileStore::store read sumR, sumG and sumB.
    sum();
}

void BlockPixels::load(const uint16_t *blockR, const uint16_t *blockG, const uint16_t *blockB)
{
    std::memcpy(r, blockR, sizeof r);
    std::memcpy(g, blockG, sizeof g);
    std::memcpy(b, blockB, sizeof b);
    sum();
}

void BlockPixels::sum()
{
    sumR = channelSum(r);
    sumG = channelSum(g);
    sumB = channelSum(b);
}

// The flat tests look at every pixel, without stopping at the first one
// too far off, so that they are built for the vector units: most blocks of
// most videos are flat, and for them every pixel is looked at anyway.
bool isFlat(const uint16_t *r, const uint16_t *g, const uint16_t *b, int threshold)
{
    // Pixel 0 is the reference, not the mean: in one channel, values 10, 12 and 14 with pixel 0 at
    // 10 give farthest 4.
    const int r0 = r[0], g0 = g[0], b0 = b[0];
    int farthest = 0;
    for (int p = 1; p < kTilePixels; ++p)
        farthest = std::max(farthest, absDiff(r0, r[p]) + absDiff(g0, g[p]) + absDiff(b0, b[p]));
    return farthest <= threshold;
}

bool isFlatQuantised(const uint16_t *r, const uint16_t *g, const uint16_t *b, int threshold)
{
    // Red and blue keep 5 bits (>> 3) and green keeps 6 (>> 2). For example, 200 and 207 both
    // shift to 25, so differences within one step vanish, and the threshold is in these quantised
    // units.
    const int r0 = r[0] >> 3, g0 = g[0] >> 2, b0 = b[0] >> 3;
    int farthest = 0;
    for (int p = 1; p < kTilePixels; ++p)
        farthest = std::max(farthest, absDiff(r0, r[p] >> 3) + absDiff(g0, g[p] >> 2) + absDiff(b0, b[p] >> 3));
    return farthest <= threshold;
}

int flatError(const uint16_t *r, const uint16_t *g, const uint16_t *b)
{
    const int r0 = r[0] >> 3, g0 = g[0] >> 2, b0 = b[0] >> 3;
    // Adds the differences instead of taking their maximum, so any pixel off pixel 0's quantised
    // word makes the error positive.
    int error = 0;
    for (int p = 1; p < kTilePixels; ++p)
        error += absDiff(r0, r[p] >> 3) + absDiff(g0, g[p] >> 2) + absDiff(b0, b[p] >> 3);
    return error;
}

// ---------------------------------------------------------------------------
// The store

void TileStore::allocate(int slots)
{
    // Per slot: 3 x 64 8-bit values, 3 x 64 quantised ones, 64 alpha, 64
    // quantised alpha, 3 sums; each group in a region of its own.
    const size_t colour = size_t(slots) * 3 * kTilePixels;
    const size_t alpha = size_t(slots) * kTilePixels;
    const size_t sums = size_t(slots) * 3;
    // One uninitialised allocation holds every region in order. With 1000 slots that is 2 x 192000
    // + 2 x 64000 + 3000 = 515000 values. A second allocate frees the old block through reset.
    _pixels.reset(new uint16_t[2 * colour + 2 * alpha + sums]);
    uint16_t *const colourRegion = _pixels.get();
    uint16_t *const quantisedRegion = colourRegion + colour;
    uint16_t *const alphaRegion = quantisedRegion + colour;
    uint16_t *const quantisedAlphaRegion = alphaRegion + alpha;
    uint16_t *const sumsRegion = quantisedAlphaRegion + alpha;
    // assign resizes each table to slots entries and drops any pointers from an earlier allocate.
    for (std::vector<uint16_t *> &table : _slots)
        table.assign(slots, nullptr);
    for (int k = 0; k < slots; ++k) {
        // A slot's channels lie back to back: for slot k, red starts at 192k, green at 192k + 64
        // and blue at 192k + 128.
        uint16_t *const rgb = colourRegion + size_t(k) * 3 * kTilePixels;
        uint16_t *const qrgb = quantisedRegion + size_t(k) * 3 * kTilePixels;
        _slots[kR][k] = rgb;
        _slots[kG][k] = rgb + kTilePixels;
        _slots[kB][k] = rgb + 2 * kTilePixels;
        _slots[kQR][k] = qrgb;
        _slots[kQG][k] = qrgb + kTilePixels;
        _slots[kQB][k] = qrgb + 2 * kTilePixels;
        _slots[kA][k] = alphaRegion + size_t(k) * kTilePixels;
        _slots[kQA][k] = quantisedAlphaRegion + size_t(k) * kTilePixels;
        _slots[kSums][k] = sumsRegion + size_t(k) * 3;
    }
}

void TileStore::release()
{
    // The pointer tables are emptied too, so no slot pointer outlives the memory it pointed into.
    _pixels.reset();
    for (std::vector<uint16_t *> &table : _slots) {
        table.clear();
        table.shrink_to_fit();
    }
}

void TileStore::store(int slot, const BlockPixels &block)
{
    uint16_t *const r = _slots[kR][slot], *const g = _slots[kG][slot], *const b = _slots[kB][slot];
    uint16_t *const qr = _slots[kQR][slot], *const qg = _slots[kQG][slot], *const qb = _slots[kQB][slot];
    for (int p = 0; p < kTilePixels; ++p) {
        r[p] = block.r[p];
        g[p] = block.g[p];
        b[p] = block.b[p];
        // These are the same shifts isFlatQuantised uses, so the stored quantised tiles agree with
        // the flat tests.
        qr[p] = (uint16_t)(block.r[p] >> 3);
        qg[p] = (uint16_t)(block.g[p] >> 2);
        qb[p] = (uint16_t)(block.b[p] >> 3);
    }
    uint16_t *const sums = _slots[kSums][slot];
    // The casts lose nothing for 8-bit blocks, since 16320 fits in 16 bits.
    sums[0] = (uint16_t)block.sumR;
    sums[1] = (uint16_t)block.sumG;
    sums[2] = (uint16_t)block.sumB;
}

// ---------------------------------------------------------------------------
// Matching one tile

bool sumsMayMatch(const BlockPixels &block, const uint16_t *tileSums, int limit)
{
    // With limit 3 this is 192: a block red sum of 5000 against a tile's 5150 differs by 150 and
    // passes.
    const int sumLimit = kTilePixels * limit;
    return absDiff(block.sumR, tileSums[0]) <= sumLimit && absDiff(block.sumG, tileSums[1]) <= sumLimit &&
           absDiff(block.sumB, tileSums[2]) <= sumLimit;
}

int matchTransforms(const BlockPixels &block, const uint16_t *tileR, const uint16_t *tileG,
                    const uint16_t *tileB, int limit, int bound, int &sum)
{
    int sums[6] = {0, 0, 0, 0, 0, 0};
    // Bit t is set while transform t is still in the running; 0x3F means all six.
    unsigned live = 0x3F;
    for (int p = 0; p < kTilePixels; ++p) {
        const int r = block.r[p], g = block.g[p], b = block.b[p];
        for (int t = 0; t < 6; ++t) {
            if (!(live & (1u << t)))
                continue;
            // s is the tile pixel that transform t places at block pixel p.
            const int s = kTransforms.pixel[t][p];
            const int d = absDiff(r, tileR[s]) + absDiff(g, tileG[s]) + absDiff(b, tileB[s]);
            // One pixel beyond the limit rules the transform out for good; its partial sum is left
            // but never read again.
            if (d > limit) {
                live &= ~(1u << t);
                continue;
            }
            sums[t] += d;
            // A sum that reaches bound cannot beat the best found elsewhere, so the transform
            // stops early; kNoBound is never reached.
            if (sums[t] >= bound)
                live &= ~(1u << t);
        }
        // Once all six are out, the remaining pixels are skipped and the tile reports sum 0.
        if (!live) {
            sum = 0;
            return kNoMatch;
        }
    }

    // The smallest sum wins; equal sums keep the lower transform number.
    int type = kNoMatch;
    int best = kNoMatchSum;
    // Transform numbers start at 1. With all six live and sums {40, 30, 30, ...}, the loop picks
    // type 2 with sum 30, because the strict < keeps the lower number on ties.
    for (int t = 0; t < 6; ++t) {
        if ((live & (1u << t)) && sums[t] < best) {
            best = sums[t];
            type = t + 1;
        }
    }
    // A result of kNoMatch always reports sum 0, the same as the early return.
    sum = type == kNoMatch ? 0 : best;
    return type;
}

int matchTile(const BlockPixels &block, const TileStoreView &store, int tile, int limit, int &sum)
{
    sum = 0;
    // Three comparisons reject most tiles before the 64-pixel pass.
    if (!sumsMayMatch(block, store.sums[tile], limit))
        return kNoMatch;
    return matchTransforms(block, store.r[tile], store.g[tile], store.b[tile], limit, kNoBound, sum);
}

} // namespace tilecoding

#pragma once
// The block being coded and the store of tiles it is matched against, the
// same in both formats.
//
// A stored tile matches the block under a transform when every block pixel is
// within the match limit (the sum of its three 8-bit channel differences) of
// the tile pixel that the transform assigns to it; the match's distance sum
// adds those differences up. Of the transforms that match, the smallest sum
// wins, equal sums keeping the lower transform number.

#include <cstdint>
#include <memory>
#include <vector>

#include "encoders/tilecoding.h"

namespace tilecoding {

// The block being coded: 8-bit values in raster order and their channel sums.
struct BlockPixels {
    uint16_t r[kTilePixels], g[kTilePixels], b[kTilePixels];
    int sumR, sumG, sumB;

    // Copies block (blockRow, blockCol) of three colour planes whose rows
    // are width values long, and sums it.
    void load(const int *planeR, const int *planeG, const int *planeB, int width, int blockRow,
              int blockCol);
    void load(const uint16_t *blockR, const uint16_t *blockG, const uint16_t *blockB);
    void sum();
};

// Copies block (blockRow, blockCol) of three colour planes whose rows are
// width values long into three arrays of 64 values, raster order.
void copyBlock(const int *planeR, const int *planeG, const int *planeB, int width, int blockRow, int blockCol,
               uint16_t *r, uint16_t *g, uint16_t *b);
// The sum of one channel's 64 values.
int channelSum(const uint16_t *values);

// Flat test on the 8-bit values (MV18): every pixel within threshold of
// pixel 0, the three channel differences added up.
bool isFlat(const uint16_t *r, const uint16_t *g, const uint16_t *b, int threshold);
// The same test on the values quantised to RGB565 precision (MV19).
bool isFlatQuantised(const uint16_t *r, const uint16_t *g, const uint16_t *b, int threshold);
// The block's spread at RGB565 precision: the quantised differences of every
// pixel from pixel 0, added up. 0 exactly when all pixels share one word.
int flatError(const uint16_t *r, const uint16_t *g, const uint16_t *b);

inline bool isFlat(const BlockPixels &block, int threshold)
{
    return isFlat(block.r, block.g, block.b, threshold);
}
inline bool isFlatQuantised(const BlockPixels &block, int threshold)
{
    return isFlatQuantised(block.r, block.g, block.b, threshold);
}
inline int flatError(const BlockPixels &block)
{
    return flatError(block.r, block.g, block.b);
}

// The tile store: per slot 64 values of each channel, 8-bit (r, g, b) and
// quantised to RGB565 precision (qr, qg, qb), and the three channel sums of
// the 8-bit values. The alpha stores (a, qa) are kept for the file layout's
// sake; the coder never fills them. Each table is an array of slot pointers,
// as the encoders expose them. The memory behind them is one block, left
// uninitialised: the 8-bit values of a slot lie side by side, and so do its
// quantised values, so that a tile is read from few cache lines; the alpha
// stores are never touched, so they cost no memory.
class TileStore {
public:
    // Slots 0 to slots - 1, their contents undefined.
    void allocate(int slots);
    void release();
    bool allocated() const { return _pixels != nullptr; }

    // Writes the block into a slot: its values, their quantised copies and
    // the channel sums.
    void store(int slot, const BlockPixels &block);

    uint16_t **r() { return _slots[kR].data(); }
    uint16_t **g() { return _slots[kG].data(); }
    uint16_t **b() { return _slots[kB].data(); }
    uint16_t **a() { return _slots[kA].data(); }
    uint16_t **qr() { return _slots[kQR].data(); }
    uint16_t **qg() { return _slots[kQG].data(); }
    uint16_t **qb() { return _slots[kQB].data(); }
    uint16_t **qa() { return _slots[kQA].data(); }
    uint16_t **sums() { return _slots[kSums].data(); }

private:
    enum Table { kR, kG, kB, kA, kQR, kQG, kQB, kQA, kSums, kTables };
    std::unique_ptr<uint16_t[]> _pixels;
    std::vector<uint16_t *> _slots[kTables];
};

// What the matching reads of a store: the 8-bit values and the sums.
struct TileStoreView {
    uint16_t *const *r;
    uint16_t *const *g;
    uint16_t *const *b;
    uint16_t *const *sums;
};

// _matchType while no transform matches.
constexpr int kNoMatch = 255;
// As a bound: no distance sum reaches it.
constexpr int kNoBound = kNoMatchSum;

// True when the channel sums of block and tile are within 64 x limit of each
// other, channel by channel. A transform only moves pixels, so a tile that
// fails this cannot match under any of them.
bool sumsMayMatch(const BlockPixels &block, const uint16_t *tileSums, int limit);

// The best transform (1-6) of a tile for the block, or kNoMatch, with its
// distance sum in sum. The six transforms run in one pass over the pixels; a
// transform drops out at its first pixel beyond the limit, or once its sum
// reaches bound (with kNoBound, never). The channel sums are not looked at.
int matchTransforms(const BlockPixels &block, const uint16_t *tileR, const uint16_t *tileG,
                    const uint16_t *tileB, int limit, int bound, int &sum);

// sumsMayMatch, then matchTransforms without a bound: the tile match of both
// formats.
int matchTile(const BlockPixels &block, const TileStoreView &store, int tile, int limit, int &sum);

} // namespace tilecoding

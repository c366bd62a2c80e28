#include "encoders/tilesearch.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace tilecoding {

namespace {

// Ring of each pixel: its distance to the nearest edge of the block.
struct RingTable {
    uint8_t ring[kTilePixels];
};

constexpr RingTable makeRingTable()
{
    RingTable table{};
    for (int r = 0; r < kTileSide; ++r) {
        for (int c = 0; c < kTileSide; ++c) {
            const int toEdge = std::min(std::min(r, c), std::min(7 - r, 7 - c));
            table.ring[8 * r + c] = (uint8_t)toEdge;
        }
    }
    return table;
}

constexpr RingTable kRingOf = makeRingTable();
constexpr int kRingPixels[4] = {28, 20, 12, 4};

// The corner pixels, and the corner each transform takes corner i to.
constexpr int kCorners[4] = {0, 7, 56, 63};

struct CornerTable {
    uint8_t corner[6][4];
};

constexpr int cornerIndex(int pixel)
{
    return pixel == 0 ? 0 : pixel == 7 ? 1 : pixel == 56 ? 2 : 3;
}

constexpr CornerTable makeCornerTable()
{
    CornerTable table{};
    for (int t = 0; t < 6; ++t)
        for (int i = 0; i < 4; ++i)
            table.corner[t][i] = (uint8_t)cornerIndex(kTransforms.pixel[t][kCorners[i]]);
    return table;
}

constexpr CornerTable kCornerOf = makeCornerTable();

// Tiles whose channel sums the scan tests in one go.
constexpr int kScanChunk = 512;

uint64_t sumsKey(int sumR, int sumG, int sumB)
{
    return (uint64_t)(uint16_t)sumR | (uint64_t)(uint16_t)sumG << 16 | (uint64_t)(uint16_t)sumB << 32;
}

} // namespace

// ---------------------------------------------------------------------------
// Search keys

void TileSearch::reset()
{
    _indexed = 0;
    _sumR.clear();
    _sumG.clear();
    _sumB.clear();
    _rings.clear();
    _corners.clear();
    _bySums.clear();
}

void TileSearch::catchUp(const TileStoreView &store, int totalTiles)
{
    if (totalTiles < _indexed)
        reset();
    if (totalTiles == _indexed)
        return;
    _sumR.resize(totalTiles);
    _sumG.resize(totalTiles);
    _sumB.resize(totalTiles);
    _rings.resize(size_t(totalTiles) * kRings * 3);
    _corners.resize(size_t(totalTiles) * 12);
    for (int k = _indexed; k < totalTiles; ++k) {
        const uint16_t *sums = store.sums[k];
        _sumR[k] = (int16_t)sums[0];
        _sumG[k] = (int16_t)sums[1];
        _sumB[k] = (int16_t)sums[2];
        _bySums[sumsKey(sums[0], sums[1], sums[2])].push_back(k);

        int rings[kRings][3] = {};
        for (int p = 0; p < kTilePixels; ++p) {
            rings[kRingOf.ring[p]][0] += store.r[k][p];
            rings[kRingOf.ring[p]][1] += store.g[k][p];
            rings[kRingOf.ring[p]][2] += store.b[k][p];
        }
        int16_t *ringKeys = &_rings[size_t(k) * kRings * 3];
        for (int i = 0; i < kRings; ++i)
            for (int c = 0; c < 3; ++c)
                ringKeys[3 * i + c] = (int16_t)rings[i][c];

        uint8_t *corners = &_corners[size_t(k) * 12];
        for (int i = 0; i < 4; ++i) {
            corners[3 * i] = (uint8_t)store.r[k][kCorners[i]];
            corners[3 * i + 1] = (uint8_t)store.g[k][kCorners[i]];
            corners[3 * i + 2] = (uint8_t)store.b[k][kCorners[i]];
        }
    }
    _indexed = totalTiles;
}

TileSearch::BlockKeys TileSearch::keysOf(const BlockPixels &block) const
{
    BlockKeys keys{};
    for (int p = 0; p < kTilePixels; ++p) {
        keys.ring[kRingOf.ring[p]][0] += block.r[p];
        keys.ring[kRingOf.ring[p]][1] += block.g[p];
        keys.ring[kRingOf.ring[p]][2] += block.b[p];
    }
    for (int i = 0; i < 4; ++i) {
        keys.corners[3 * i] = (uint8_t)block.r[kCorners[i]];
        keys.corners[3 * i + 1] = (uint8_t)block.g[kCorners[i]];
        keys.corners[3 * i + 2] = (uint8_t)block.b[kCorners[i]];
    }
    return keys;
}

// ---------------------------------------------------------------------------
// Tests that only drop tiles that cannot match

bool TileSearch::ringsMayMatch(const BlockKeys &keys, int tile, int limit, int bound) const
{
    const int16_t *ring = &_rings[size_t(tile) * kRings * 3];
    int lowerBound = 0;
    for (int i = 0; i < kRings; ++i) {
        const int d = absDiff(keys.ring[i][0], ring[3 * i]) + absDiff(keys.ring[i][1], ring[3 * i + 1]) +
                      absDiff(keys.ring[i][2], ring[3 * i + 2]);
        if (d > limit * kRingPixels[i])
            return false;
        lowerBound += d;
    }
    return lowerBound < bound;
}

bool TileSearch::cornersMayMatch(const BlockKeys &keys, int tile, int limit) const
{
    const uint8_t *tileCorners = &_corners[size_t(tile) * 12];
    auto distance = [&](int blockCorner, int tileCorner) {
        const uint8_t *a = keys.corners + 3 * blockCorner;
        const uint8_t *b = tileCorners + 3 * tileCorner;
        return absDiff(a[0], b[0]) + absDiff(a[1], b[1]) + absDiff(a[2], b[2]);
    };
    for (int t = 0; t < 6; ++t) {
        bool alive = true;
        for (int i = 0; i < 4 && alive; ++i)
            alive = distance(i, kCornerOf.corner[t][i]) <= limit;
        if (alive)
            return true;
    }
    return false;
}

template <class Visit>
void TileSearch::scan(const BlockPixels &block, const BlockKeys &keys, int from, int to, int limit,
                      const int *bound, Visit &&visit) const
{
    auto mayMatch = [&](int k, int sumBound) {
        return ringsMayMatch(keys, k, limit, sumBound) && cornersMayMatch(keys, k, limit);
    };

    if (limit == 0) {
        // Only tiles with the block's exact sums.
        const auto found = _bySums.find(sumsKey(block.sumR, block.sumG, block.sumB));
        if (found == _bySums.end())
            return;
        const std::vector<int> &tiles = found->second;
        for (auto k = std::lower_bound(tiles.begin(), tiles.end(), from); k != tiles.end() && *k < to; ++k) {
            const int sumBound = bound ? *bound : kNoBound;
            if (mayMatch(*k, sumBound) && visit(*k))
                return;
        }
        return;
    }

    // The channel sums of a chunk of tiles at a time (the differences fit in
    // 16 bits: sums are at most 64 x 255), then the passing tiles in order.
    const int16_t sumLimit = (int16_t)std::min(kTilePixels * limit, 32767);
    const int16_t blockR = (int16_t)block.sumR, blockG = (int16_t)block.sumG, blockB = (int16_t)block.sumB;
    uint8_t passes[kScanChunk + 8];
    for (int base = from; base < to; base += kScanChunk) {
        const int chunk = std::min(kScanChunk, to - base);
        const int16_t *sumR = _sumR.data() + base;
        const int16_t *sumG = _sumG.data() + base;
        const int16_t *sumB = _sumB.data() + base;
        for (int i = 0; i < chunk; ++i) {
            int16_t dr = (int16_t)(blockR - sumR[i]);
            int16_t dg = (int16_t)(blockG - sumG[i]);
            int16_t db = (int16_t)(blockB - sumB[i]);
            dr = (int16_t)(dr < 0 ? -dr : dr);
            dg = (int16_t)(dg < 0 ? -dg : dg);
            db = (int16_t)(db < 0 ? -db : db);
            passes[i] = (uint8_t)((dr <= sumLimit) & (dg <= sumLimit) & (db <= sumLimit));
        }
        std::memset(passes + chunk, 0, size_t(kScanChunk + 8 - chunk));
        for (int i = 0; i < chunk; i += 8) {
            uint64_t flags;
            std::memcpy(&flags, passes + i, sizeof flags);
            while (flags) {
                const int k = base + i + __builtin_ctzll(flags) / 8;
                flags &= flags - 1;
                const int sumBound = bound ? *bound : kNoBound;
                if (bound && absDiff(block.sumR, sumR[k - base]) + absDiff(block.sumG, sumG[k - base]) +
                                     absDiff(block.sumB, sumB[k - base]) >= sumBound)
                    continue;
                if (mayMatch(k, sumBound) && visit(k))
                    return;
            }
        }
    }
}

// ---------------------------------------------------------------------------
// The two searches

void BestMatch::tryHint(const BlockPixels &block, const TileStoreView &store, int hint, int limit)
{
    int s;
    const int t = matchTile(block, store, hint, limit, s);
    if (t == kNoMatch)
        return;
    count = 1;
    type = t;
    tile = hint;
    sum = s;
}

int TileSearch::firstMatch(const BlockPixels &block, const TileStoreView &store, int from, int to,
                           int limit, int &type) const
{
    type = kNoMatch;
    int found = -1;
    const BlockKeys keys = keysOf(block);
    scan(block, keys, from, to, limit, nullptr, [&](int k) {
        int sum;
        const int t = matchTransforms(block, store.r[k], store.g[k], store.b[k], limit, kNoBound, sum);
        if (t == kNoMatch)
            return false;
        type = t;
        found = k;
        return true;
    });
    return found;
}

void TileSearch::improveMatch(const BlockPixels &block, const TileStoreView &store, int from, int to,
                              int limit, BestMatch &best) const
{
    if (best.settled() || from >= to)
        return;
    const BlockKeys keys = keysOf(block);
    int bound = best.sum;
    scan(block, keys, from, to, limit, &bound, [&](int k) {
        int sum;
        const int t = matchTransforms(block, store.r[k], store.g[k], store.b[k], limit, best.sum, sum);
        if (t == kNoMatch)
            return false;
        ++best.count;
        best.type = t;
        best.tile = k;
        best.sum = sum;
        bound = sum;
        return best.settled();
    });
}

} // namespace tilecoding

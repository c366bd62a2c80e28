#include "encoders/tilesearch.h"

#include <algorithm>
#include <optional>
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

// Tiles whose keys the scan tests in one go.
constexpr int kScanChunk = 256;

// The key tests of the scan over a chunk of tiles (see TileSearch::scan).
struct KeyTest {
    int block[15];              // the block's channel sums, then ring sums
    const int16_t *sums[15];    // the same keys of every tile
    int limit[7];               // per channel sum, then per ring
    int first[3];               // the block's first pixel (a corner)
    int last[3];                // and its last, the opposite corner
    const uint8_t *corners[12]; // the tiles' corner pixels
    int pixelLimit;
};

// passes[i] says whether tile base + i passes every key test with a lower
// bound below bound; lowerBounds[i] is that lower bound. Built for the wider
// vector units too, where the processor has them.
__attribute__((target_clones("avx2", "default")))
void testKeys(const KeyTest &test, int base, int chunk, int bound, int *__restrict lowerBounds,
              uint8_t *__restrict passes)
{
    const int16_t *__restrict sumR = test.sums[0] + base;
    const int16_t *__restrict sumG = test.sums[1] + base;
    const int16_t *__restrict sumB = test.sums[2] + base;
    const int16_t *__restrict ring0R = test.sums[3] + base;
    const int16_t *__restrict ring0G = test.sums[4] + base;
    const int16_t *__restrict ring0B = test.sums[5] + base;
    const int16_t *__restrict ring1R = test.sums[6] + base;
    const int16_t *__restrict ring1G = test.sums[7] + base;
    const int16_t *__restrict ring1B = test.sums[8] + base;
    const int16_t *__restrict ring2R = test.sums[9] + base;
    const int16_t *__restrict ring2G = test.sums[10] + base;
    const int16_t *__restrict ring2B = test.sums[11] + base;
    const int16_t *__restrict ring3R = test.sums[12] + base;
    const int16_t *__restrict ring3G = test.sums[13] + base;
    const int16_t *__restrict ring3B = test.sums[14] + base;
    const uint8_t *__restrict corner0R = test.corners[0] + base;
    const uint8_t *__restrict corner0G = test.corners[1] + base;
    const uint8_t *__restrict corner0B = test.corners[2] + base;
    const uint8_t *__restrict corner1R = test.corners[3] + base;
    const uint8_t *__restrict corner1G = test.corners[4] + base;
    const uint8_t *__restrict corner1B = test.corners[5] + base;
    const uint8_t *__restrict corner2R = test.corners[6] + base;
    const uint8_t *__restrict corner2G = test.corners[7] + base;
    const uint8_t *__restrict corner2B = test.corners[8] + base;
    const uint8_t *__restrict corner3R = test.corners[9] + base;
    const uint8_t *__restrict corner3G = test.corners[10] + base;
    const uint8_t *__restrict corner3B = test.corners[11] + base;
    const int *const b = test.block;
    const int *const limit = test.limit;
    const int firstR = test.first[0], firstG = test.first[1], firstB = test.first[2];
    const int lastR = test.last[0], lastG = test.last[1], lastB = test.last[2];
    const int pixelLimit = test.pixelLimit;
    for (int i = 0; i < chunk; ++i) {
        const int pass = (absDiff(b[0], sumR[i]) <= limit[0]) & (absDiff(b[1], sumG[i]) <= limit[1]) &
                         (absDiff(b[2], sumB[i]) <= limit[2]);
        const int d0 = absDiff(b[3], ring0R[i]) + absDiff(b[4], ring0G[i]) + absDiff(b[5], ring0B[i]);
        const int d1 = absDiff(b[6], ring1R[i]) + absDiff(b[7], ring1G[i]) + absDiff(b[8], ring1B[i]);
        const int d2 = absDiff(b[9], ring2R[i]) + absDiff(b[10], ring2G[i]) + absDiff(b[11], ring2B[i]);
        const int d3 = absDiff(b[12], ring3R[i]) + absDiff(b[13], ring3G[i]) + absDiff(b[14], ring3B[i]);
        const int rings = (d0 <= limit[3]) & (d1 <= limit[4]) & (d2 <= limit[5]) & (d3 <= limit[6]);
        // Opposite corners go to opposite corners.
        const int near0 = absDiff(firstR, corner0R[i]) + absDiff(firstG, corner0G[i]) + absDiff(firstB, corner0B[i]);
        const int near1 = absDiff(firstR, corner1R[i]) + absDiff(firstG, corner1G[i]) + absDiff(firstB, corner1B[i]);
        const int near2 = absDiff(firstR, corner2R[i]) + absDiff(firstG, corner2G[i]) + absDiff(firstB, corner2B[i]);
        const int near3 = absDiff(firstR, corner3R[i]) + absDiff(firstG, corner3G[i]) + absDiff(firstB, corner3B[i]);
        const int far0 = absDiff(lastR, corner0R[i]) + absDiff(lastG, corner0G[i]) + absDiff(lastB, corner0B[i]);
        const int far1 = absDiff(lastR, corner1R[i]) + absDiff(lastG, corner1G[i]) + absDiff(lastB, corner1B[i]);
        const int far2 = absDiff(lastR, corner2R[i]) + absDiff(lastG, corner2G[i]) + absDiff(lastB, corner2B[i]);
        const int far3 = absDiff(lastR, corner3R[i]) + absDiff(lastG, corner3G[i]) + absDiff(lastB, corner3B[i]);
        const int near = ((near0 <= pixelLimit) & (far3 <= pixelLimit)) | ((near1 <= pixelLimit) & (far2 <= pixelLimit)) |
                         ((near2 <= pixelLimit) & (far1 <= pixelLimit)) | ((near3 <= pixelLimit) & (far0 <= pixelLimit));
        const int lowerBound = d0 + d1 + d2 + d3;
        lowerBounds[i] = lowerBound;
        passes[i] = (uint8_t)(pass & rings & near & (lowerBound < bound));
    }
}

// The channel-sum tests of testKeys alone: passes[i] says whether tile
// base + i passes them with a lower bound below bound. Returns how many pass.
__attribute__((target_clones("avx2", "default")))
int testSums(const KeyTest &test, int base, int chunk, int bound, uint8_t *__restrict passes)
{
    const int16_t *__restrict sumR = test.sums[0] + base;
    const int16_t *__restrict sumG = test.sums[1] + base;
    const int16_t *__restrict sumB = test.sums[2] + base;
    const int *const b = test.block;
    const int *const limit = test.limit;
    int passing = 0;
    for (int i = 0; i < chunk; ++i) {
        const int dr = absDiff(b[0], sumR[i]), dg = absDiff(b[1], sumG[i]), db = absDiff(b[2], sumB[i]);
        const int pass = (dr <= limit[0]) & (dg <= limit[1]) & (db <= limit[2]) & (dr + dg + db < bound);
        passes[i] = (uint8_t)pass;
        passing += pass;
    }
    return passing;
}

// The key tests of testKeys for tile k alone, past its channel sums.
bool testKeysOfOne(const KeyTest &test, int k, int bound, int &lowerBound)
{
    lowerBound = 0;
    for (int ring = 0; ring < 4; ++ring) {
        const int key = 3 + 3 * ring;
        const int d = absDiff(test.block[key], test.sums[key][k]) + absDiff(test.block[key + 1], test.sums[key + 1][k]) +
                      absDiff(test.block[key + 2], test.sums[key + 2][k]);
        if (d > test.limit[3 + ring])
            return false;
        lowerBound += d;
    }
    if (lowerBound >= bound)
        return false;
    auto distance = [&](const int *pixel, int corner) {
        return absDiff(pixel[0], test.corners[3 * corner][k]) + absDiff(pixel[1], test.corners[3 * corner + 1][k]) +
               absDiff(pixel[2], test.corners[3 * corner + 2][k]);
    };
    for (int corner = 0; corner < 4; ++corner) {
        if (distance(test.first, corner) <= test.pixelLimit && distance(test.last, 3 - corner) <= test.pixelLimit)
            return true;
    }
    return false;
}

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
    for (std::vector<int16_t> &key : _sumKeys)
        key.clear();
    for (std::vector<uint8_t> &key : _cornerKeys)
        key.clear();
    _corners.clear();
    _bySums.clear();
}

TileSearch::BlockKeys TileSearch::keysOf(const BlockPixels &block)
{
    BlockKeys keys{};
    keys.sums[0] = block.sumR;
    keys.sums[1] = block.sumG;
    keys.sums[2] = block.sumB;
    for (int p = 0; p < kTilePixels; ++p) {
        int *ring = keys.sums + 3 + 3 * kRingOf.ring[p];
        ring[0] += block.r[p];
        ring[1] += block.g[p];
        ring[2] += block.b[p];
    }
    for (int i = 0; i < 4; ++i) {
        keys.corners[3 * i] = block.r[kCorners[i]];
        keys.corners[3 * i + 1] = block.g[kCorners[i]];
        keys.corners[3 * i + 2] = block.b[kCorners[i]];
    }
    return keys;
}

void TileSearch::catchUp(const TileStoreView &store, int totalTiles)
{
    if (totalTiles < _indexed)
        reset();
    if (totalTiles == _indexed)
        return;
    for (std::vector<int16_t> &key : _sumKeys)
        key.resize(totalTiles);
    for (std::vector<uint8_t> &key : _cornerKeys)
        key.resize(totalTiles);
    _corners.resize(size_t(totalTiles) * kCornerKeys);
    for (int k = _indexed; k < totalTiles; ++k) {
        BlockPixels tile;
        tile.load(store.r[k], store.g[k], store.b[k]);
        // The sums as the store keeps them, which the tile match reads too.
        tile.sumR = store.sums[k][0];
        tile.sumG = store.sums[k][1];
        tile.sumB = store.sums[k][2];
        const BlockKeys keys = keysOf(tile);
        for (int i = 0; i < kSumKeys; ++i)
            _sumKeys[i][k] = (int16_t)keys.sums[i];
        for (int i = 0; i < kCornerKeys; ++i) {
            _cornerKeys[i][k] = (uint8_t)keys.corners[i];
            _corners[size_t(k) * kCornerKeys + i] = (uint8_t)keys.corners[i];
        }
        _bySums[sumsKey(tile.sumR, tile.sumG, tile.sumB)].push_back(k);
    }
    _indexed = totalTiles;
}

// ---------------------------------------------------------------------------
// Tests that only drop tiles that cannot match

bool TileSearch::cornersMayMatch(const BlockKeys &keys, int tile, int limit) const
{
    const uint8_t *corners = &_corners[size_t(tile) * kCornerKeys];
    auto distance = [&](int blockCorner, int tileCorner) {
        const int *a = keys.corners + 3 * blockCorner;
        const uint8_t *b = corners + 3 * tileCorner;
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
void TileSearch::scanExactSums(const BlockPixels &block, const BlockKeys &keys, int from, int to,
                               const int *bound, Visit &&visit) const
{
    // At limit 0 a tile matches only with the block's exact channel sums.
    const auto found = _bySums.find(sumsKey(block.sumR, block.sumG, block.sumB));
    if (found == _bySums.end())
        return;
    const std::vector<int> &tiles = found->second;
    for (auto k = std::lower_bound(tiles.begin(), tiles.end(), from); k != tiles.end() && *k < to; ++k) {
        if (bound && *bound == 0)
            return;
        if (cornersMayMatch(keys, *k, 0) && visit(*k))
            return;
    }
}

// One block's scan over the tiles, a chunk at a time: the key tests of a
// chunk, then the tiles that pass them, in order, until visit says stop.
// A transform only moves pixels, and maps each ring, and the set of
// corners, onto itself, so
//  - each channel sum, and each ring's channel sums together, differ by at
//    most limit x the pixels they add up;
//  - the ring differences add up to a lower bound of the distance sum;
//  - the block's first and last pixels are within limit of two opposite
//    corners of the tile.
class TileSearch::Scan {
public:
    Scan(const TileSearch &search, const BlockPixels &block, int limit, const int *bound)
        : _search(search), _keys(keysOf(block)), _limit(limit), _bound(bound)
    {
        for (int c = 0; c < 3; ++c)
            _test.limit[c] = kTilePixels * limit;
        for (int ring = 0; ring < kRings; ++ring)
            _test.limit[3 + ring] = kRingPixels[ring] * limit;
        _test.pixelLimit = limit;
        for (int i = 0; i < kSumKeys; ++i) {
            _test.block[i] = _keys.sums[i];
            _test.sums[i] = search._sumKeys[i].data();
        }
        for (int i = 0; i < 3; ++i) {
            _test.first[i] = _keys.corners[i];
            _test.last[i] = _keys.corners[9 + i];
        }
        for (int i = 0; i < kCornerKeys; ++i)
            _test.corners[i] = search._cornerKeys[i].data();
    }

    // True when visit stopped the scan.
    template <class Visit>
    bool chunk(int base, int count, Visit &&visit)
    {
        // The channel sums first; where most tiles fail them (a close match
        // found early gives a low bound) the other keys are tested on the few
        // that pass, else on the whole chunk at once. Either way the same
        // tiles pass.
        const int bound = _bound ? *_bound : kNoBound;
        const bool dense = testSums(_test, base, count, bound, _passes) * 8 > count;
        if (dense)
            testKeys(_test, base, count, bound, _lowerBounds, _passes);
        std::memset(_passes + count, 0, size_t(kScanChunk + 8 - count));
        for (int i = 0; i < count; i += 8) {
            uint64_t flags;
            std::memcpy(&flags, _passes + i, sizeof flags);
            while (flags) {
                const int at = i + __builtin_ctzll(flags) / 8;
                flags &= flags - 1;
                // The bound may have come down since the chunk's test.
                const int boundNow = _bound ? *_bound : kNoBound;
                int lowerBound = _lowerBounds[at];
                if (!dense && !testKeysOfOne(_test, base + at, boundNow, lowerBound))
                    continue;
                if (lowerBound >= boundNow)
                    continue;
                if (_search.cornersMayMatch(_keys, base + at, _limit) && visit(base + at))
                    return true;
            }
        }
        return false;
    }

private:
    const TileSearch &_search;
    const BlockKeys _keys;
    const int _limit;
    const int *const _bound;
    KeyTest _test;
    int _lowerBounds[kScanChunk];
    uint8_t _passes[kScanChunk + 8];
};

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
    int tile;
    firstMatches(&block, 1, store, from, to, limit, &tile, &type);
    return tile;
}

void TileSearch::improveMatch(const BlockPixels &block, const TileStoreView &store, int from, int to,
                              int limit, BestMatch &best) const
{
    improveMatches(&block, 1, store, from, to, limit, &best);
}

// Runs the scans of blocks [0, count) over the tiles [from, to), calling
// visitor(b)(k) for the tiles that may match block b until it returns true.
// Above limit 0 the scans go through the tiles chunk by chunk together, so
// that the keys of a chunk are read from memory once for all blocks. Blocks
// whose done flag is set are not searched.
template <class Visitor>
void TileSearch::searchBlocks(const BlockPixels *blocks, int count, int from, int to, int limit,
                              const int *bounds, bool *done, Visitor &&visitor) const
{
    if (limit == 0) {
        for (int b = 0; b < count; ++b) {
            if (!done[b])
                scanExactSums(blocks[b], keysOf(blocks[b]), from, to, bounds ? &bounds[b] : nullptr, visitor(b));
        }
        return;
    }
    // On the stack: this runs for every block of every frame.
    std::optional<Scan> scans[kMaxBlocks];
    for (int b = 0; b < count; ++b)
        scans[b].emplace(*this, blocks[b], limit, bounds ? &bounds[b] : nullptr);
    for (int base = from; base < to; base += kScanChunk) {
        const int chunk = std::min(kScanChunk, to - base);
        bool searching = false;
        for (int b = 0; b < count; ++b) {
            if (!done[b])
                done[b] = scans[b]->chunk(base, chunk, visitor(b));
            searching = searching || !done[b];
        }
        if (!searching)
            return;
    }
}

void TileSearch::firstMatches(const BlockPixels *blocks, int count, const TileStoreView &store, int from,
                              int to, int limit, int *tiles, int *types) const
{
    bool done[kMaxBlocks];
    for (int b = 0; b < count; ++b) {
        tiles[b] = -1;
        types[b] = kNoMatch;
        done[b] = false;
    }
    searchBlocks(blocks, count, from, to, limit, nullptr, done, [&](int b) {
        return [&, b](int k) {
            int sum;
            const int t = matchTransforms(blocks[b], store.r[k], store.g[k], store.b[k], limit, kNoBound, sum);
            if (t == kNoMatch)
                return false;
            types[b] = t;
            tiles[b] = k;
            return true;
        };
    });
}

void TileSearch::improveMatches(const BlockPixels *blocks, int count, const TileStoreView &store, int from,
                                int to, int limit, BestMatch *best) const
{
    int bounds[kMaxBlocks];
    bool done[kMaxBlocks];
    for (int b = 0; b < count; ++b) {
        bounds[b] = best[b].sum;
        done[b] = best[b].settled();
    }
    searchBlocks(blocks, count, from, to, limit, bounds, done, [&](int b) {
        return [&, b](int k) {
            int sum;
            const int t = matchTransforms(blocks[b], store.r[k], store.g[k], store.b[k], limit, best[b].sum, sum);
            if (t == kNoMatch)
                return false;
            ++best[b].count;
            best[b].type = t;
            best[b].tile = k;
            best[b].sum = sum;
            bounds[b] = sum;
            return best[b].settled();
        };
    });
}

} // namespace tilecoding

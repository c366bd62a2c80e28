#pragma once
// Searching the tile store for a match of the block (tilestore.h says when a
// tile matches), the same in both formats.
//
// MV18 takes the lowest tile number that matches (firstMatch); MV19 scans for
// ever closer matches and stops at the sixth improvement (improveMatch). Both
// give exactly what a plain scan of every tile, one after the other, gives:
// the search only skips tiles that cannot match, or cannot improve on the
// best match so far, by tests that every transform leaves unchanged:
//   - the channel sums: a transform only moves pixels, so each channel's sum
//     differs from the block's by at most 64 x limit, and the three
//     differences together are at most the distance sum;
//   - the four rings of the block (the border 28 pixels, then 20, 12 and the
//     4 centre pixels), each mapped onto itself by every transform: the same
//     bounds hold ring by ring, and their sum is a closer lower bound of the
//     distance sum;
//   - the four corners, which every transform maps onto the four corners;
//   - at limit 0, only tiles with the block's exact channel sums can match:
//     an index of the sums finds them.
//
// The search keys (sums, rings, corners, the index) are derived from the
// tile store and caught up with it before a search; the searches themselves
// only read, so that several threads can search at once.

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "encoders/tilestore.h"

namespace tilecoding {

// State of the MV19 scan for closer matches.
struct BestMatch {
    int count = 0;            // improvements so far; the sixth ends the search
    int type = kNoMatch;      // transform of the best match
    int tile = 0;             // its tile number
    int sum = kNoMatchSum;    // its distance sum

    static constexpr int kLastImprovement = 6;
    bool settled() const { return count == kLastImprovement || sum == 0; }

    // The tile used at the block's position in the previous frame is tried
    // first (with the tile match of both formats); when it matches, it is
    // the first improvement.
    void tryHint(const BlockPixels &block, const TileStoreView &store, int hint, int limit);
};

class TileSearch {
public:
    // Forgets every tile: the store starts anew.
    void reset();
    // Derives the search keys of tiles up to (not including) totalTiles.
    void catchUp(const TileStoreView &store, int totalTiles);

    // The lowest tile number in [from, to) that matches the block, with its
    // transform in type; -1 (and kNoMatch) when none does.
    int firstMatch(const BlockPixels &block, const TileStoreView &store, int from, int to, int limit,
                   int &type) const;

    // Goes on with a scan for closer matches over the tiles [from, to): a
    // tile counts when it matches with a sum below best.sum; the scan ends
    // at the sixth improvement (or once the best sum is 0, which nothing
    // can improve on).
    void improveMatch(const BlockPixels &block, const TileStoreView &store, int from, int to,
                      int limit, BestMatch &best) const;

    // The same searches for several blocks at once (at most kMaxBlocks),
    // each over the same tiles: the tiles' keys are read once for all.
    static constexpr int kMaxBlocks = 16;
    void firstMatches(const BlockPixels *blocks, int count, const TileStoreView &store, int from, int to,
                      int limit, int *tiles, int *types) const;
    void improveMatches(const BlockPixels *blocks, int count, const TileStoreView &store, int from, int to,
                        int limit, BestMatch *best) const;

private:
    static constexpr int kRings = 4;
    // The search keys of a tile, each kept in an array over the tiles so that
    // the scan tests many tiles at once: the three channel sums, then the
    // ring sums (ring by ring, red, green, blue); the corner pixels (corner
    // by corner, red, green, blue).
    static constexpr int kSumKeys = 3 + 3 * kRings;
    static constexpr int kCornerKeys = 12;
    struct BlockKeys {
        int sums[kSumKeys];
        int corners[kCornerKeys];
    };
    static BlockKeys keysOf(const BlockPixels &block);

    // One block's scan over the tiles that may match, a chunk at a time;
    // the scans of several blocks together; and the scan at limit 0, over
    // the tiles with the block's exact channel sums. Each calls visit(k) for
    // those tiles in ascending order until it returns true; with a bound,
    // tiles whose lower bound of the distance sum reaches it are skipped too.
    class Scan;
    template <class Visitor>
    void searchBlocks(const BlockPixels *blocks, int count, int from, int to, int limit, const int *bounds,
                      bool *done, Visitor &&visitor) const;
    template <class Visit>
    void scanExactSums(const BlockPixels &block, const BlockKeys &keys, int from, int to, const int *bound,
                       Visit &&visit) const;
    bool cornersMayMatch(const BlockKeys &keys, int tile, int limit) const;

    int _indexed = 0;
    std::vector<int16_t> _sumKeys[kSumKeys];
    std::vector<uint8_t> _cornerKeys[kCornerKeys];
    // The corner pixels once more, tile by tile, for the full corner test of
    // the few tiles that pass the others.
    std::vector<uint8_t> _corners;
    // Tiles by their exact channel sums, in ascending order.
    std::unordered_map<uint64_t, std::vector<int>> _bySums;
};

} // namespace tilecoding

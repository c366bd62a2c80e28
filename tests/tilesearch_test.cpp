// The fast tile search against the plain rules: a scan of every stored tile in
// order, with a tile match that tries every transform on every pixel. First
// the searches alone, on stores full of near matches, then whole frames coded
// by both encoders (whose blocks are searched on several threads) against a
// plain block coder written here from the rules.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "encoders/mv18.h"
#include "encoders/mv19.h"
#include "encoders/tilesearch.h"
#include "testsupport.h"

namespace {

using tilecoding::BestMatch;
using tilecoding::BlockPixels;
using tilecoding::kNoMatch;

using testsupport::Pixels;
using testsupport::randomPixels;
using testsupport::seenThrough;
using testsupport::sourcePixel;

// A prototype under a random transform with a few pixels moved by up to
// spread: blocks that match many stored tiles with all kinds of sums.
Pixels variantOf(const Pixels &prototype, std::mt19937 &random, int spread)
{
    Pixels px = seenThrough(prototype, 1 + int(random() % 6));
    const int changes = int(random() % 12);
    for (int n = 0; n < changes; ++n) {
        const int p = int(random() % 64);
        int &channel = n % 3 == 0 ? px.r[p] : n % 3 == 1 ? px.g[p] : px.b[p];
        channel = std::clamp(channel + int(random() % (2 * spread + 1)) - spread, 0, 255);
    }
    return px;
}

// The tile match written plainly: the channel-sum test, then every transform
// on every pixel; the smallest sum wins, ties to the lower transform.
int plainMatch(const Pixels &block, const Pixels &tile, int limit, int &sum)
{
    int blockSums[3] = {0, 0, 0}, tileSums[3] = {0, 0, 0};
    for (int p = 0; p < 64; ++p) {
        blockSums[0] += block.r[p], blockSums[1] += block.g[p], blockSums[2] += block.b[p];
        tileSums[0] += tile.r[p], tileSums[1] += tile.g[p], tileSums[2] += tile.b[p];
    }
    sum = 0;
    for (int c = 0; c < 3; ++c) {
        if (std::abs(blockSums[c] - tileSums[c]) > 64 * limit)
            return kNoMatch;
    }
    int type = kNoMatch, best = 48960;
    for (int t = 1; t <= 6; ++t) {
        int total = 0;
        bool live = true;
        for (int p = 0; p < 64 && live; ++p) {
            const int s = sourcePixel(t, p / 8, p % 8);
            const int d = std::abs(block.r[p] - tile.r[s]) + std::abs(block.g[p] - tile.g[s]) +
                          std::abs(block.b[p] - tile.b[s]);
            live = d <= limit;
            total += d;
        }
        if (live && total < best) {
            best = total;
            type = t;
        }
    }
    if (type != kNoMatch)
        sum = best;
    return type;
}

int plainFirstMatch(const Pixels &block, const std::vector<Pixels> &tiles, int from, int to, int limit,
                    int &type)
{
    for (int k = from; k < to; ++k) {
        int sum;
        type = plainMatch(block, tiles[k], limit, sum);
        if (type != kNoMatch)
            return k;
    }
    type = kNoMatch;
    return -1;
}

// The hint first, then every tile in order; only strict improvements count,
// and the sixth is taken at once.
BestMatch plainBestMatch(const Pixels &block, const std::vector<Pixels> &tiles, int hint, int limit)
{
    BestMatch best;
    int sum;
    if (hint >= 0 && hint < int(tiles.size())) {
        const int type = plainMatch(block, tiles[hint], limit, sum);
        if (type != kNoMatch)
            best.count = 1, best.type = type, best.tile = hint, best.sum = sum;
    }
    for (int k = 0; k < int(tiles.size()); ++k) {
        const int type = plainMatch(block, tiles[k], limit, sum);
        if (type == kNoMatch || sum >= best.sum)
            continue;
        best.type = type, best.tile = k, best.sum = sum;
        if (++best.count == 6)
            break;
    }
    return best;
}

BlockPixels toBlock(const Pixels &px)
{
    BlockPixels block;
    for (int p = 0; p < 64; ++p) {
        block.r[p] = (uint16_t)px.r[p];
        block.g[p] = (uint16_t)px.g[p];
        block.b[p] = (uint16_t)px.b[p];
    }
    block.sum();
    return block;
}

// A store of tiles near a few prototypes, kept both as the encoders keep it
// and as plain pixels.
struct Store {
    std::vector<Pixels> tiles;
    tilecoding::TileStore store;
    tilecoding::TileSearch search;

    explicit Store(int slots) { store.allocate(slots); }
    void add(const Pixels &px)
    {
        store.store(int(tiles.size()), toBlock(px));
        tiles.push_back(px);
    }
    tilecoding::TileStoreView view() { return {store.r(), store.g(), store.b(), store.sums()}; }
};

// count tiles near a few random prototypes (every noiseEvery-th one plain
// noise, when noiseEvery is not 0), indexed for the search.
std::unique_ptr<Store> storeNear(const std::vector<Pixels> &prototypes, std::mt19937 &random, int count,
                                 int spread, int noiseEvery)
{
    auto s = std::make_unique<Store>(count);
    for (int i = 0; i < count; ++i) {
        const bool noise = noiseEvery > 0 && i % noiseEvery == 0;
        s->add(noise ? randomPixels(random) : variantOf(prototypes[random() % prototypes.size()], random, spread));
    }
    s->search.catchUp(s->view(), count);
    return s;
}

std::vector<Pixels> prototypesOf(std::mt19937 &random, int count)
{
    std::vector<Pixels> prototypes;
    for (int i = 0; i < count; ++i)
        prototypes.push_back(randomPixels(random, 10, 240));
    return prototypes;
}

struct SearchCase {
    int limit;
    int spread;  // how far the variants stray from their prototypes
};

class SearchTest : public ::testing::TestWithParam<SearchCase> {};

TEST_P(SearchTest, FirstMatchIsTheLowestMatchingTile)
{
    const SearchCase c = GetParam();
    std::mt19937 random(100 + c.limit);
    const std::vector<Pixels> prototypes = prototypesOf(random, 10);
    const std::unique_ptr<Store> store = storeNear(prototypes, random, 1500, c.spread, 7);
    Store &s = *store;
    int found = 0;
    for (int n = 0; n < 300; ++n) {
        const Pixels block = variantOf(prototypes[random() % 10], random, c.spread);
        const int from = n % 3 == 0 ? 0 : int(random() % 1500);
        const int to = from + int(random() % (1501 - from));
        int plainType, type;
        const int expected = plainFirstMatch(block, s.tiles, from, to, c.limit, plainType);
        ASSERT_EQ(s.search.firstMatch(toBlock(block), s.view(), from, to, c.limit, type), expected)
            << "block " << n << " over [" << from << ", " << to << ")";
        ASSERT_EQ(type, plainType) << "block " << n;
        found += expected >= 0;
    }
    EXPECT_GT(found, 0) << "some blocks should match";
    EXPECT_LT(found, 300) << "some blocks should match nothing";
}

// The scan in two pieces gives what one scan gives: the encoders rely on it
// to search the tiles of the earlier frames on several threads, then the
// frame's own tiles in block order.
TEST_P(SearchTest, ScanForCloserMatchesIsThePlainScanAndCanBeSplit)
{
    const SearchCase c = GetParam();
    std::mt19937 random(200 + c.limit);
    const std::vector<Pixels> prototypes = prototypesOf(random, 8);
    const std::unique_ptr<Store> store = storeNear(prototypes, random, 900, c.spread, 0);
    Store &s = *store;
    int stoppedAtTheSixth = 0;
    for (int n = 0; n < 300; ++n) {
        const Pixels block = variantOf(prototypes[random() % 8], random, c.spread);
        const int hint = n % 4 == 0 ? -1 : int(random() % 1000);
        const BestMatch expected = plainBestMatch(block, s.tiles, hint, c.limit);
        stoppedAtTheSixth += expected.count == 6;

        const BlockPixels b = toBlock(block);
        BestMatch whole, split;
        if (hint >= 0 && hint < 900) {
            whole.tryHint(b, s.view(), hint, c.limit);
            split = whole;
        }
        s.search.improveMatch(b, s.view(), 0, 900, c.limit, whole);
        const int middle = int(random() % 901);
        s.search.improveMatch(b, s.view(), 0, middle, c.limit, split);
        s.search.improveMatch(b, s.view(), middle, 900, c.limit, split);
        for (const BestMatch *got : {&whole, &split}) {
            ASSERT_EQ(got->type, expected.type) << "block " << n << ", hint " << hint;
            if (expected.type != kNoMatch) {
                ASSERT_EQ(got->tile, expected.tile) << "block " << n << ", hint " << hint;
            }
        }
    }
    if (c.limit >= 20) {
        EXPECT_GT(stoppedAtTheSixth, 0) << "the cases should reach the sixth improvement";
    }
}

INSTANTIATE_TEST_SUITE_P(Limits, SearchTest,
                         ::testing::Values(SearchCase{0, 0}, SearchCase{0, 3}, SearchCase{4, 3},
                                           SearchCase{8, 6}, SearchCase{20, 12}, SearchCase{36, 30}),
                         [](const auto &info) {
                             return "limit" + std::to_string(info.param.limit) + "_spread" +
                                    std::to_string(info.param.spread);
                         });

// ---------------------------------------------------------------------------
// Whole frames

// Frames of width x height: each block a variant of a prototype (a position
// often keeps its prototype from one frame to the next, so that the previous
// frame's tile is a good hint), a flat block whose colour word is a small
// number (so that it names a stored tile when taken as a tile number), or
// noise.
class MovieMaker {
public:
    MovieMaker(int width, int height, unsigned seed, int spread)
        : _width(width), _height(height), _random(seed), _spread(spread),
          _choice(size_t(width / 8) * (height / 8), 0)
    {
        for (int i = 0; i < 20; ++i)
            _prototypes.push_back(randomPixels(_random, 10, 240));
    }

    // Fills the planes with the next frame.
    void next(int *planeR, int *planeG, int *planeB)
    {
        const int cols = _width / 8;
        for (size_t position = 0; position < _choice.size(); ++position) {
            if (_random() % 10 < 4)
                _choice[position] = int(_random() % 40);
            const int choice = _choice[position];
            Pixels px;
            if (choice < 20) {
                px = variantOf(_prototypes[choice], _random, _spread);
            } else if (choice < 36) {
                const int word = int(_random() % 400);
                for (int p = 0; p < 64; ++p)
                    px.r[p] = 0, px.g[p] = ((word >> 5) & 63) << 2, px.b[p] = (word & 31) << 3;
            } else {
                px = randomPixels(_random);
            }
            const int x0 = 8 * int(position % cols), y0 = 8 * int(position / cols);
            for (int p = 0; p < 64; ++p) {
                const int at = (y0 + p / 8) * _width + x0 + p % 8;
                planeR[at] = px.r[p], planeG[at] = px.g[p], planeB[at] = px.b[p];
            }
        }
    }

private:
    int _width, _height;
    std::mt19937 _random;
    int _spread;
    std::vector<int> _choice;
    std::vector<Pixels> _prototypes;
};

Pixels blockOf(const int *planeR, const int *planeG, const int *planeB, int width, int position)
{
    const int x0 = 8 * (position % (width / 8)), y0 = 8 * (position / (width / 8));
    Pixels px;
    for (int p = 0; p < 64; ++p) {
        const int at = (y0 + p / 8) * width + x0 + p % 8;
        px.r[p] = planeR[at], px.g[p] = planeG[at], px.b[p] = planeB[at];
    }
    return px;
}

int meanWord(const Pixels &px)
{
    int r = 0, g = 0, b = 0;
    for (int p = 0; p < 64; ++p)
        r += px.r[p], g += px.g[p], b += px.b[p];
    return ((r / 64) >> 3) << 11 | ((g / 64) >> 2) << 5 | ((b / 64) >> 3);
}

int rgb565Distance(int a, int b)
{
    return std::abs((a >> 11) - (b >> 11)) + std::abs(((a >> 5) & 63) - ((b >> 5) & 63)) +
           std::abs((a & 31) - (b & 31));
}

// Every pixel within threshold of pixel 0, on the values shifted right by
// the given amounts (0 for the 8-bit test, 3/2/3 for RGB565 precision).
int spreadFromFirst(const Pixels &px, int shiftR, int shiftG, int shiftB, bool largest)
{
    int total = 0, most = 0;
    for (int p = 1; p < 64; ++p) {
        const int d = std::abs((px.r[0] >> shiftR) - (px.r[p] >> shiftR)) +
                      std::abs((px.g[0] >> shiftG) - (px.g[p] >> shiftG)) +
                      std::abs((px.b[0] >> shiftB) - (px.b[p] >> shiftB));
        total += d;
        most = std::max(most, d);
    }
    return largest ? most : total;
}

// The MV18 block coder from its rules: flat at once when every pixel shares
// one RGB565 word, else the first matching tile, else flat (with the previous
// frame's value when close) or a new tile.
struct PlainMv18 {
    std::vector<Pixels> tiles;
    std::vector<int> map, type;

    void code(const int *planeR, const int *planeG, const int *planeB, int frame, int rate)
    {
        const int blocks = 1200;
        auto flatValue = [&](const Pixels &px, int position) {
            int v = meanWord(px);
            if (frame > 0 && rgb565Distance(v, map[size_t(frame - 1) * blocks + position]) <= rate / 4)
                v = map[size_t(frame - 1) * blocks + position];
            return v;
        };
        map.resize(size_t(frame + 1) * blocks);
        type.resize(size_t(frame + 1) * blocks);
        for (int position = 0; position < blocks; ++position) {
            const Pixels px = blockOf(planeR, planeG, planeB, 320, position);
            const size_t index = size_t(frame) * blocks + position;
            const bool flat = spreadFromFirst(px, 0, 0, 0, true) <= rate;
            if (flat && spreadFromFirst(px, 3, 2, 3, false) == 0) {
                map[index] = flatValue(px, position), type[index] = 0;
                continue;
            }
            int t;
            const int k = plainFirstMatch(px, tiles, 0, int(tiles.size()), 4 * rate, t);
            if (k >= 0) {
                map[index] = k, type[index] = t;
            } else if (flat) {
                map[index] = flatValue(px, position), type[index] = 0;
            } else {
                map[index] = int(tiles.size()), type[index] = 1;
                tiles.push_back(px);
            }
        }
    }
};

// The MV19 block coder from its rules, for frame j of the key frame: flat at
// RGB565 precision, else the scan for closer matches with the previous
// frame's value as the hint, else a new tile.
struct PlainMv19 {
    std::vector<Pixels> tiles;
    std::vector<int> map, type;

    void code(const int *planeR, const int *planeG, const int *planeB, int j, int rate)
    {
        const int blocks = 3600;
        if (j == 0)
            tiles.clear();
        map.resize(size_t(j + 1) * blocks);
        type.resize(size_t(j + 1) * blocks);
        for (int position = 0; position < blocks; ++position) {
            const Pixels px = blockOf(planeR, planeG, planeB, 640, position);
            const size_t index = size_t(j) * blocks + position;
            if (spreadFromFirst(px, 3, 2, 3, true) <= rate) {
                map[index] = meanWord(px), type[index] = 0;
                continue;
            }
            const int hint = j > 0 ? map[size_t(j - 1) * blocks + position] : -1;
            const BestMatch best = plainBestMatch(px, tiles, hint, 4 * rate);
            if (best.type != kNoMatch) {
                map[index] = best.tile, type[index] = best.type;
            } else {
                map[index] = int(tiles.size()), type[index] = 1;
                tiles.push_back(px);
            }
        }
    }
};

class FrameTest : public ::testing::TestWithParam<int> {};

TEST_P(FrameTest, Mv18FramesAreCodedAsThePlainCoderCodesThem)
{
    const int rate = GetParam();
    auto encoder = std::make_unique<mv18>();
    encoder->_compressionRate = rate;
    encoder->startCompression("search.avi", 6);
    MovieMaker maker(320, 240, 7 + rate, 2 * rate);
    PlainMv18 plain;
    for (int frame = 0; frame < 6; ++frame) {
        maker.next(encoder->_planeR, encoder->_planeG, encoder->_planeB);
        plain.code(encoder->_planeR, encoder->_planeG, encoder->_planeB, frame, rate);
        encoder->encodeFrame();
        for (int position = 0; position < 1200; ++position) {
            const size_t index = size_t(frame) * 1200 + position;
            ASSERT_EQ(encoder->_mapType[index], plain.type[index]) << "frame " << frame << " block " << position;
            ASSERT_EQ(encoder->_map[index], plain.map[index]) << "frame " << frame << " block " << position;
        }
        ASSERT_EQ(encoder->_totalTiles, int(plain.tiles.size())) << "frame " << frame;
        encoder->_currentFrame++;
    }
}

TEST_P(FrameTest, Mv19FramesAreCodedAsThePlainCoderCodesThem)
{
    const int rate = GetParam();
    auto encoder = std::make_unique<mv19>();
    encoder->_compressionRate = (unsigned char)rate;
    encoder->startCompression("search.avi", 18);
    MovieMaker maker(640, 360, 11 + rate, 2 * rate);
    PlainMv19 plain;
    int hintsAddedInTheirFrame = 0;
    for (int frame = 0; frame < 18; ++frame) {
        const int j = frame % 16;
        const int earlier = encoder->_totalTiles;
        maker.next(encoder->_planeR, encoder->_planeG, encoder->_planeB);
        plain.code(encoder->_planeR, encoder->_planeG, encoder->_planeB, j, rate);
        encoder->encodeFrame();
        for (int position = 0; position < 3600; ++position) {
            const size_t index = size_t(j) * 3600 + position;
            ASSERT_EQ(encoder->_mapType[index], plain.type[index]) << "frame " << frame << " block " << position;
            ASSERT_EQ(encoder->_map[index], plain.map[index]) << "frame " << frame << " block " << position;
            if (j > 0 && plain.type[index] != 0) {
                const int hint = plain.map[index - 3600];
                hintsAddedInTheirFrame += hint >= earlier && hint < encoder->_totalTiles;
            }
        }
        ASSERT_EQ(encoder->_totalTiles, int(plain.tiles.size())) << "frame " << frame;
        encoder->_currentFrame++;
        encoder->_framesInGroup++;
        if (encoder->_framesInGroup == 16)
            encoder->resetKeyFrame();
    }
    if (rate > 0) {
        EXPECT_GT(hintsAddedInTheirFrame, 0) << "hints that name a tile of their own frame should occur";
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, FrameTest, ::testing::Values(0, 2, 9),
                         [](const auto &info) { return "rate" + std::to_string(info.param); });

} // namespace

// The mv19 block coder: the quantised flat test, the transforms, and the
// best-match search with its previous-frame hint and its stop at the sixth
// improvement.

#include "mv19_fixture.h"

#include <random>

namespace mv19test {
namespace {

// Fills every block of the frame with the same 8x8 pattern.
void fillFrame(mv19 &e, const Block &block)
{
    for (int y = 0; y < 360; ++y) {
        for (int x = 0; x < 640; ++x) {
            const int p = 8 * (y % 8) + x % 8;
            e._planeR[y * 640 + x] = block.r[p];
            e._planeG[y * 640 + x] = block.g[p];
            e._planeB[y * 640 + x] = block.b[p];
        }
    }
}

// Puts a block at block position (row, column) of the frame.
void putBlock(mv19 &e, int row, int column, const Block &block)
{
    for (int r = 0; r < 8; ++r) {
        for (int c = 0; c < 8; ++c) {
            const int at = (8 * row + r) * 640 + 8 * column + c;
            e._planeR[at] = block.r[8 * r + c];
            e._planeG[at] = block.g[8 * r + c];
            e._planeB[at] = block.b[8 * r + c];
        }
    }
}

Block uniformBlock(int r, int g, int b)
{
    Block block;
    block.r.fill(r);
    block.g.fill(g);
    block.b.fill(b);
    return block;
}

int mean(const std::array<int, 64> &values)
{
    int sum = 0;
    for (int v : values)
        sum += v;
    return sum / 64;
}

struct FlatCase {
    const char *name;
    int rate;
    std::function<void(int i, Block &)> pixel; // sets pixel i of the block
    bool flat;
};

void PrintTo(const FlatCase &c, std::ostream *os)
{
    *os << c.name;
}

class FlatTest : public testing::TestWithParam<FlatCase> {};

TEST_P(FlatTest, FlatBlocksAreCodedAsTheirMeanWordAtOnce)
{
    InTempDir dir;
    const FlatCase &c = GetParam();
    auto e = startedEncoder(c.rate, 1);
    Block block = uniformBlock(100, 100, 200);
    for (int i = 0; i < 64; ++i)
        c.pixel(i, block);
    fillFrame(*e, block);
    e->encodeFrame();

    if (c.flat) {
        const int word = (mean(block.r) >> 3) << 11 | (mean(block.g) >> 2) << 5 | mean(block.b) >> 3;
        EXPECT_EQ(e->_mapType[0], 0);
        EXPECT_EQ(e->_map[0], word);
        EXPECT_EQ(e->_totalTiles, 0);
    } else {
        // Never coded flat: the first block is a new tile, the others refer to it.
        EXPECT_EQ(e->_mapType[0], 1);
        EXPECT_EQ(e->_map[0], 0);
        EXPECT_EQ(e->_totalTiles, 1);
        EXPECT_EQ(e->_mapType[3599], 1);
        EXPECT_EQ(e->_map[3599], 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Mv19, FlatTest,
    testing::Values(
        FlatCase{"red_0_to_15_at_rate_2", 2, [](int i, Block &b) { b.r[i] = i % 16; }, true},
        FlatCase{"red_0_to_23_at_rate_2", 2, [](int i, Block &b) { b.r[i] = i % 24; }, true},
        FlatCase{"red_0_to_24_at_rate_2", 2, [](int i, Block &b) { b.r[i] = i % 25; }, false},
        FlatCase{"red_0_to_7_at_rate_0", 0, [](int i, Block &b) { b.r[i] = i % 8; }, true},
        FlatCase{"green_0_to_4_at_rate_0", 0, [](int i, Block &b) { b.g[i] = i % 5; }, false},
        FlatCase{"steps_in_two_channels_at_rate_2", 2,
                 [](int i, Block &b) {
                     b.r[i] = i % 2 ? 8 : 0;
                     b.g[i] = i % 2 ? 4 : 0;
                     b.b[i] = 0;
                 },
                 true},
        FlatCase{"steps_in_three_channels_at_rate_2", 2,
                 [](int i, Block &b) {
                     b.r[i] = i % 2 ? 8 : 0;
                     b.g[i] = i % 2 ? 4 : 0;
                     b.b[i] = i % 2 ? 8 : 0;
                 },
                 false}),
    testsupport::ByName());

TEST(Mv19Coder, FlatBlockKeepsItsOwnWordNextToACloseOneInThePreviousFrame)
{
    InTempDir dir;
    auto e = startedEncoder(9, 2);
    fillFrame(*e, uniformBlock(8, 0, 0)); // word 0x0800
    e->encodeFrame();
    e->_currentFrame = 1;
    e->_framesInGroup = 1;
    fillFrame(*e, uniformBlock(16, 0, 0)); // word 0x1000, one red step away
    e->encodeFrame();
    EXPECT_EQ(e->_map[0], 0x0800);
    EXPECT_EQ(e->_map[3600], 0x1000);
    EXPECT_EQ(e->_mapType[3600], 0);
}

// A block that is a stored tile seen through transform t refers to it with code t.
class TransformTest : public testing::TestWithParam<int> {};

TEST_P(TransformTest, BlockSeenThroughATransformGetsItsCode)
{
    InTempDir dir;
    const int t = GetParam();
    auto e = startedEncoder(0, 1);
    std::mt19937 random(7);
    const Block tile = randomPixels(random);
    putBlock(*e, 0, 0, tile);
    putBlock(*e, 0, 1, seenThrough(tile, t));
    e->encodeFrame();
    EXPECT_EQ(e->_totalTiles, 1);
    EXPECT_EQ(e->_mapType[0], 1);
    EXPECT_EQ(e->_map[1], 0);
    EXPECT_EQ(e->_mapType[1], t);
}

INSTANTIATE_TEST_SUITE_P(Mv19, TransformTest, testing::Range(1, 7));

TEST(Mv19Coder, EqualSumsUnderTwoTransformsKeepTheLowerCode)
{
    InTempDir dir;
    auto e = startedEncoder(1, 1);
    std::mt19937 random(3);
    Block mirrored = randomPixels(random, 20, 200);
    for (int r = 0; r < 8; ++r) {
        for (int c = 4; c < 8; ++c) {
            mirrored.r[8 * r + c] = mirrored.r[8 * r + 7 - c];
            mirrored.g[8 * r + c] = mirrored.g[8 * r + 7 - c];
            mirrored.b[8 * r + c] = mirrored.b[8 * r + 7 - c];
        }
    }
    Block block = mirrored;
    block.r[0] += 1; // transforms 1 and 2 both see one step of difference
    putBlock(*e, 0, 0, mirrored);
    putBlock(*e, 0, 1, block);
    e->encodeFrame();
    EXPECT_EQ(e->_map[1], 0);
    EXPECT_EQ(e->_mapType[1], 1);
}

// Eight stored tiles that each match the block only under transform 1, with
// distance sums 30, 25, 20, 15, 10, 5, 3 and 1 in slot order.
class EightTiles : public testing::Test {
protected:
    void SetUp() override
    {
        e = startedEncoder(1, 2); // match threshold 4 per pixel
        std::mt19937 random(11);
        block = randomPixels(random, 20, 200);
        for (int sum : {30, 25, 20, 15, 10, 5, 3, 1}) {
            Block tile = block;
            for (int i = 0; i < sum; ++i)
                tile.r[i] += 1;
            storeBlock(*e, tile);
        }
        // Slot 8 still holds the block itself from an earlier key frame: it is
        // no tile of this one.
        storeBlock(*e, block);
        e->_totalTiles = 8;
        loadBlock(*e, block);
    }

    InTempDir dir;
    std::unique_ptr<mv19> e;
    Block block;
};

struct HintCase {
    const char *name;
    int j;        // frame of the key frame being coded
    int previous; // map value at the same position in frame j - 1
    int expectedTile;
};

void PrintTo(const HintCase &c, std::ostream *os)
{
    *os << c.name;
}

class HintTest : public EightTiles, public testing::WithParamInterface<HintCase> {};

TEST_P(HintTest, SearchTakesTheSixthImprovement)
{
    const HintCase &c = GetParam();
    e->_map[0] = (unsigned short)c.previous;
    e->_mapType[0] = 0; // a flat word is tried as a tile number all the same
    EXPECT_EQ(e->findBestTile(c.j, 0), c.expectedTile);
    EXPECT_EQ(e->_matchType, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Mv19, HintTest,
    testing::Values(
        // Without a hint the sixth improvement is the tile of sum 5.
        HintCase{"no_hint_in_first_frame", 0, 2, 5},
        // The hint (sum 20) counts as the first improvement: 15, 10, 5, 3, 1.
        HintCase{"hint_of_sum_20", 1, 2, 7},
        // With the hint of sum 3 only the tile of sum 1 improves on it.
        HintCase{"hint_of_sum_3", 1, 6, 7},
        // A hint that names no tile of this key frame is not tried.
        HintCase{"hint_beyond_the_tiles", 1, 8, 5},
        HintCase{"hint_far_beyond_the_tiles", 1, 40000, 5}),
    testsupport::ByName());

TEST_F(EightTiles, PerfectHintIsKeptAgainstEqualLowerSlots)
{
    // Slots 8 and 9 both hold the block itself. The hint slot 9 matches with
    // sum 0, which nothing can improve on.
    e->_totalTiles = 9;
    storeBlock(*e, block);
    loadBlock(*e, block);
    e->_map[0] = 9;
    EXPECT_EQ(e->findBestTile(1, 0), 9);
    e->_map[0] = 3;
    // Hint of sum 15: 10, 5, 3, 1, then slot 8 with sum 0 is the sixth.
    EXPECT_EQ(e->findBestTile(1, 0), 8);
}

TEST_F(EightTiles, NoTileMatchingGivesANewTile)
{
    std::mt19937 random(99);
    loadBlock(*e, randomPixels(random, 20, 200));
    e->_map[0] = 7;
    EXPECT_EQ(e->findBestTile(1, 0), -1);
    EXPECT_EQ(e->_matchType, 255);
}

// The search written plainly from its rules, with a tile match that tries
// every transform on every pixel.
int plainMatch(const mv19 &e, int tile, int &type)
{
    int best = 48960;
    type = 255;
    for (int t = 1; t <= 6; ++t) {
        int sum = 0;
        bool live = true;
        for (int p = 0; p < 64 && live; ++p) {
            const int s = sourcePixel(t, p / 8, p % 8);
            const int d = std::abs(e._blockR[p] - e._tileR[tile][s]) +
                          std::abs(e._blockG[p] - e._tileG[tile][s]) +
                          std::abs(e._blockB[p] - e._tileB[tile][s]);
            live = d <= e._matchThreshold;
            sum += d;
        }
        if (live && (t == 1 || sum < best)) {
            best = sum;
            type = t;
        }
    }
    return type == 255 ? 0 : best;
}

int plainSearch(const mv19 &e, int j, int blockPos, int &bestType)
{
    int count = 0, bestTile = 0, best = 48960, type;
    bestType = 255;
    if (j > 0) {
        const int hint = e._map[(j - 1) * 3600 + blockPos];
        if (hint < e._totalTiles) {
            const int s = plainMatch(e, hint, type);
            if (type != 255) {
                bestType = type;
                bestTile = hint;
                best = s;
                count = 1;
            }
        }
    }
    for (int k = 0; k < e._totalTiles; ++k) {
        const int s = plainMatch(e, k, type);
        if (type == 255 || s >= best)
            continue;
        bestType = type;
        bestTile = k;
        best = s;
        if (++count == 6)
            break;
    }
    return bestType == 255 ? -1 : bestTile;
}

// Tiles near a few prototypes, under random transforms, so that blocks match
// many of them with all kinds of sums.
TEST(Mv19Coder, SearchAgreesWithThePlainRules)
{
    InTempDir dir;
    for (int rate : {0, 1, 2, 5}) {
        SCOPED_TRACE(rate);
        auto e = startedEncoder(rate, 2);
        std::mt19937 random(1000 + rate);
        std::vector<Block> prototypes;
        for (int i = 0; i < 12; ++i)
            prototypes.push_back(randomPixels(random, 10, 240));
        const int spread = 4 * rate / 2 + 1;
        auto variant = [&]() {
            Block b = seenThrough(prototypes[random() % prototypes.size()], 1 + random() % 6);
            const int changes = random() % 12;
            for (int n = 0; n < changes; ++n) {
                const int p = random() % 64;
                const int delta = int(random() % (2 * spread + 1)) - spread;
                b.r[p] = std::clamp(b.r[p] + delta, 0, 255);
            }
            return b;
        };
        for (int i = 0; i < 700; ++i)
            storeBlock(*e, variant());
        for (int n = 0; n < 400; ++n) {
            loadBlock(*e, variant());
            e->_map[0] = (unsigned short)(random() % (e->_totalTiles + 40));
            const int j = n % 4 == 0 ? 0 : 1;
            int plainType;
            const int expected = plainSearch(*e, j, 0, plainType);
            ASSERT_EQ(e->findBestTile(j, 0), expected) << "block " << n;
            ASSERT_EQ(e->_matchType, plainType) << "block " << n;
        }
    }
}

TEST(Mv19Coder, EachKeyFrameStartsWithAnEmptyStore)
{
    InTempDir dir;
    auto e = startedEncoder(0, 17);
    std::mt19937 random(5);
    const Block tile = randomPixels(random);
    putBlock(*e, 0, 0, tile);
    captured([&] {
        for (int f = 0; f < 16; ++f)
            e->addFrame();
    });
    EXPECT_EQ(e->_keyFrameIndex, 1);
    EXPECT_EQ(e->_totalTiles, 0);
    putBlock(*e, 0, 0, uniformBlock(0, 0, 0));
    putBlock(*e, 0, 1, tile);
    e->encodeFrame(); // frame 0 of key frame 1: block 1 becomes slot 0 again
    EXPECT_EQ(e->_totalTiles, 1);
    EXPECT_EQ(e->_mapType[1], 1);
    EXPECT_EQ(e->_map[1], 0);
}

} // namespace
} // namespace mv19test

// mv18 block coder: flat blocks, tile matching under the six transforms, the
// first-match rule, new tiles and colour reuse.

#include "mv18_fixture.h"

using namespace mv18test;

namespace {

class Mv18Coder : public Mv18Dir {};

// Runs matchTile(0) for `block` against `tile` at the given rate.
int matchAgainst(mv18 &e, const Block &tile, const Block &block)
{
    storeTile(e, 0, tile);
    e._totalTiles = 1;
    loadBlock(e, block);
    e._matchType = 255;
    e.matchTile(0);
    return e._matchType;
}

TEST_F(Mv18Coder, EachTransformFindsTheTileItTurns)
{
    auto e = started(0, 1);
    const Block tile = asymmetricTile();
    for (int t = 1; t <= 6; ++t)
        EXPECT_EQ(matchAgainst(*e, tile, seenThrough(tile, t)), t) << "transform " << t;
}

// Rows 0-7 each of one red value, columns alike: only mirrors left to right
// keep it.
Block mirrorSymmetricTile()
{
    Block b;
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c)
            b[8 * r + c] = {100 + 10 * r, 50, 50};
    return b;
}

TEST_F(Mv18Coder, TransformChoiceAndItsTies)
{
    struct Case {
        const char *what;
        int rate;
        Block tile;
        Block block;
        int expected;
    };
    std::vector<Case> cases;

    const Block sym = mirrorSymmetricTile();
    cases.push_back({"identity and mirror equal: identity", 0, sym, sym, 1});
    cases.push_back({"upside down and turned equal: the lower number", 0, sym, seenThrough(sym, 3), 3});

    // The tile differs from its mirror image at two pixels by 2: the identity
    // survives with sum 4, the mirror matches exactly and wins.
    Block skew = sym;
    skew[7].r = 102;
    cases.push_back({"later transform with a smaller sum wins", 1, skew, seenThrough(skew, 2), 2});

    Block off4 = asymmetricTile();
    off4[20].r += 4;
    cases.push_back({"pixel exactly at the limit survives", 1, asymmetricTile(), off4, 1});
    Block off5 = asymmetricTile();
    off5[20].r += 5;
    cases.push_back({"one pixel beyond the limit kills the transform", 1, asymmetricTile(), off5, 255});
    Block spread = asymmetricTile();
    spread[20].g += 2;
    spread[21].b += 2;
    spread[22].r += 1;
    spread[22].g += 1;
    cases.push_back({"the limit is on the sum of the three channels", 1, asymmetricTile(), spread, 1});
    Block spread5 = spread;
    spread5[22].b += 3;
    cases.push_back({"three channels beyond the limit", 1, asymmetricTile(), spread5, 255});
    cases.push_back({"rate 0 needs equal pixels", 0, asymmetricTile(), off4, 255});

    for (const Case &c : cases) {
        auto e = started(c.rate, 1);
        EXPECT_EQ(matchAgainst(*e, c.tile, c.block), c.expected) << c.what;
    }
}

TEST_F(Mv18Coder, SumPreCheckRejectsBeforeThePixels)
{
    // The tile's pixels equal the block's; only its recorded sums move.
    for (int channel = 0; channel < 3; ++channel) {
        for (int delta : {-257, -256, 256, 257}) {
            auto e = started(1, 1);
            const Block tile = asymmetricTile();
            storeTile(*e, 0, tile);
            e->_totalTiles = 1;
            e->_tileSums[0][channel] = (uint16_t)(e->_tileSums[0][channel] + delta);
            loadBlock(*e, tile);
            e->_matchType = 255;
            e->matchTile(0);
            const bool beyond = delta < -256 || delta > 256; // 64 x 4 x rate 1
            EXPECT_EQ(e->_matchType, beyond ? 255 : 1) << "channel " << channel << " delta " << delta;
        }
    }
}

TEST_F(Mv18Coder, FlatTestAndFlatError)
{
    auto e = started(2, 1);
    loadBlock(*e, uniform({40, 80, 120}));
    EXPECT_EQ(e->isFlatTile(), 1);
    EXPECT_EQ(e->flatTileError(), 0);

    // Red 15 and 16: flat at rate 2 (distance 1), but two RGB565 words.
    Block twoTone;
    for (int i = 0; i < 64; ++i)
        twoTone[i] = {i < 32 ? 15 : 16, 80, 120};
    loadBlock(*e, twoTone);
    EXPECT_EQ(e->isFlatTile(), 1);
    EXPECT_EQ(e->flatTileError(), 32);
    EXPECT_EQ(e->_blockMeanR, 15) << "mean 15.5 drops its remainder";
    EXPECT_EQ(e->_blockSumR, 32 * 15 + 32 * 16);

    // The reference is pixel 0, not the neighbour: red 0, 2, 3, 3 ... is not
    // flat at rate 2, though each step is at most 2.
    Block ramp = uniform({3, 0, 0});
    ramp[0].r = 0;
    ramp[1].r = 2;
    loadBlock(*e, ramp);
    EXPECT_EQ(e->isFlatTile(), 0);
}

TEST(Mv18Distance, Rgb565Distance)
{
    EXPECT_EQ(mv18::rgb565Distance(0, 0), 0);
    EXPECT_EQ(mv18::rgb565Distance(0xFFFF, 0), 31 + 63 + 31);
    EXPECT_EQ(mv18::rgb565Distance(38, 37), 1);
    EXPECT_EQ(mv18::rgb565Distance(0x0800, 0x0020), 2);
    EXPECT_EQ(mv18::rgb565Distance(0x0020, 0x001F), 1 + 31);
}

// Codes frame 0 with block 0 painted as given and every other block black.
struct Coded {
    int code;
    int value;
    int tiles;
};

Coded codeFirstBlock(mv18 &e, const Block &block)
{
    paintFrame(e, {0, 0, 0});
    paintBlock(e, 0, 0, block);
    e._currentFrame = 0;
    e.encodeFrame();
    return {e._mapType[0], e._map[0], e._totalTiles};
}

TEST_F(Mv18Coder, FlatBlocksAndNewTiles)
{
    Block twoTone; // flat at rate 2, but two RGB565 words
    for (int i = 0; i < 64; ++i)
        twoTone[i] = {i % 2 ? 15 : 16, 80, 120};
    const int meanWord = (1 << 11) | (20 << 5) | 15;

    Block nearWord; // red 8 and 9: one RGB565 word, but not flat at rate 0
    for (int i = 0; i < 64; ++i)
        nearWord[i] = {i % 2 ? 8 : 9, 80, 120};

    {
        auto e = started(0, 1);
        const Coded c = codeFirstBlock(*e, uniform({40, 80, 120}));
        EXPECT_EQ(c.code, 0);
        EXPECT_EQ(c.value, wordOf({40, 80, 120}));
        EXPECT_EQ(c.tiles, 0);
    }
    {
        // A uniform block is coded flat even when a stored tile equals it.
        auto e = started(0, 1);
        storeTile(*e, 0, uniform({40, 80, 120}));
        e->_totalTiles = 1;
        const Coded c = codeFirstBlock(*e, uniform({40, 80, 120}));
        EXPECT_EQ(c.code, 0);
        EXPECT_EQ(c.tiles, 1);
    }
    {
        auto e = started(2, 1);
        const Coded c = codeFirstBlock(*e, twoTone);
        EXPECT_EQ(c.code, 0) << "no tile to match: the mean colour";
        EXPECT_EQ(c.value, meanWord);
        EXPECT_EQ(c.tiles, 0) << "a flat block never becomes a tile";
    }
    {
        auto e = started(2, 1);
        Block stored = twoTone;
        stored[5].r = 23; // still matches the block (distance 8), but not flat
        storeTile(*e, 0, uniform({200, 200, 200}));
        storeTile(*e, 1, stored);
        e->_totalTiles = 2;
        const Coded c = codeFirstBlock(*e, twoTone);
        EXPECT_EQ(c.code, 1) << "a matching tile beats the mean colour";
        EXPECT_EQ(c.value, 1);
        EXPECT_EQ(c.tiles, 2);
    }
    {
        // Flat, with a flat error of 1: still a search of the store first.
        Block almost = uniform({15, 80, 120});
        almost[40].r = 16;
        auto e = started(2, 1);
        storeTile(*e, 0, almost);
        e->_totalTiles = 1;
        const Coded c = codeFirstBlock(*e, almost);
        EXPECT_EQ(c.code, 1);
        EXPECT_EQ(c.value, 0);
    }
    {
        auto e = started(0, 1);
        const Coded c = codeFirstBlock(*e, nearWord);
        EXPECT_EQ(c.code, 1);
        EXPECT_EQ(c.value, 0);
        EXPECT_EQ(c.tiles, 1) << "not flat: a new tile, though one RGB565 word";
        EXPECT_EQ(e->_tileR[0][1], 8);
        EXPECT_EQ(e->_tileQR[0][1], 1);
        EXPECT_EQ(e->_tileQG[0][1], 20);
        EXPECT_EQ(e->_tileQB[0][1], 15);
        EXPECT_EQ(e->_tileSums[0][0], 32 * 8 + 32 * 9);
    }
}

TEST_F(Mv18Coder, FirstMatchingTileWinsOverABetterOne)
{
    auto e = started(1, 1);
    Block rough = asymmetricTile();
    rough[3].r += 4; // matches the block with sum 4
    storeTile(*e, 0, uniform({255, 0, 0}));
    storeTile(*e, 1, rough);
    storeTile(*e, 2, asymmetricTile()); // matches exactly
    e->_totalTiles = 3;
    const Coded c = codeFirstBlock(*e, seenThrough(asymmetricTile(), 1));
    EXPECT_EQ(c.code, 1);
    EXPECT_EQ(c.value, 1);
}

TEST_F(Mv18Coder, FrameOfTurnedTilesGetsItsCodes)
{
    auto e = started(0, 1);
    const Block tile = asymmetricTile();
    paintFrame(*e, {0, 0, 0});
    paintBlock(*e, 0, 0, tile);
    for (int t = 1; t <= 6; ++t)
        paintBlock(*e, 0, t, seenThrough(tile, t));
    paintBlock(*e, 29, 39, seenThrough(tile, 5)); // last block of the frame
    e->_currentFrame = 0;
    e->encodeFrame();

    const int codes[7] = {1, 1, 2, 3, 4, 5, 6};
    for (int b = 0; b < 7; ++b) {
        EXPECT_EQ(e->_mapType[b], codes[b]) << "block " << b;
        EXPECT_EQ(e->_map[b], 0) << "block " << b;
    }
    EXPECT_EQ(e->_mapType[1199], 5);
    EXPECT_EQ(e->_mapType[7], 0);
    EXPECT_EQ(e->_totalTiles, 1);
}

TEST_F(Mv18Coder, IdenticalBusyBlocksShareTheFirstTile)
{
    auto e = started(0, 2);
    captured([&] {
        for (int f = 0; f < 2; ++f) {
            for (int b = 0; b < 1200; ++b)
                paintBlock(*e, b / 40, b % 40, asymmetricTile());
            e->addFrame();
        }
    });
    EXPECT_EQ(e->_totalTiles, 1);
    for (int i = 0; i < 2400; ++i) {
        ASSERT_EQ(e->_mapType[i], 1) << i;
        ASSERT_EQ(e->_map[i], 0) << i;
    }
}

TEST_F(Mv18Coder, FlatBlockReusesThePreviousFramesValue)
{
    // Frame 0: noise, so block position p holds tile number p. Block 1,000
    // is flat in frame 0 with the word 0x1234.
    struct Case {
        int rate;
        int position;
        int word;
        int expected;
    };
    const Case cases[] = {
        {9, 37, 38, 37},        // a tile number taken as a colour word
        {9, 100, 102, 100},     // distance 2: at the limit
        {9, 101, 104, 104},     // distance 3: its own word
        {9, 40, 44, 44},        // distance 4
        {9, 1000, 0x1235, 0x1234},
        {4, 1000, 0x1235, 0x1234}, // limit 1
        {4, 37, 38, 37},
        {4, 100, 102, 102},
        {3, 37, 38, 38},        // limit 0: only equal words
        {3, 1000, 0x1235, 0x1235},
        {0, 1000, 0x1234, 0x1234},
    };
    for (const Case &c : cases) {
        auto e = started(c.rate, 3);
        std::mt19937 rng(3);
        paintNoise(*e, rng);
        paintBlock(*e, 1000 / 40, 1000 % 40, uniform(fromWord(0x1234)));
        e->addFrame();
        ASSERT_EQ(e->_mapType[1000], 0);
        ASSERT_EQ(e->_map[1000], 0x1234) << "frame 0 has no reuse";
        ASSERT_EQ(e->_map[c.position == 1000 ? 999 : c.position], c.position == 1000 ? 999 : c.position);

        paintNoise(*e, rng);
        paintBlock(*e, c.position / 40, c.position % 40, uniform(fromWord(c.word)));
        e->addFrame();
        const int index = 1200 + c.position;
        EXPECT_EQ(e->_mapType[index], 0);
        EXPECT_EQ(e->_map[index], c.expected) << "rate " << c.rate << " position " << c.position;
    }
}

} // namespace

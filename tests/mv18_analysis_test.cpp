// mv18 tile analysis (runs, scan order, costs and the choice of coding) and
// the palette builder.

#include "mv18_fixture.h"

#include <cstring>
#include <numeric>

using namespace mv18test;

namespace {

// Green equal to the raster index at RGB565 precision.
Block greenRamp()
{
    // Green 4*i keeps i in the six green bits of RGB565, so pixel i's colour word is i << 5 and
    // neighbouring pixels differ by 1 there; pass 1's counts below are indexed that way.
    Block b;
    for (int i = 0; i < 64; ++i)
        b[i] = {0, 4 * i, 0};
    return b;
}

// All 256 slots are written, so each call replaces the whole palette. Slots past the list become
// 0, and the colour-zero test shows that this makes word 0 count as an entry.
void setPalette(mv18 &e, const std::vector<int> &colours)
{
    for (int i = 0; i < 256; ++i)
        e._palette[i] = i < (int)colours.size() ? colours[i] : 0;
}

// Puts the tile into slot 0 and runs pass 0.
void analysed(mv18 &e, const Block &tile)
{
    storeTile(e, 0, tile);
    e._totalTiles = 1;
    e.analyseTile(0, 0);
}

// Pass 0 must already have run, as analysed does. As the tests below check, pass 2 sets the
// short-run cost, pass 3 decides between raw, short and long runs, and pass 5 flags the runs whose
// colours are in the palette.
void passes235(mv18 &e)
{
    e.analyseTile(0, 2);
    e.analyseTile(0, 3);
    e.analyseTile(0, 5);
}

class Mv18Analysis : public Mv18Dir {};

// Runs continue across row ends, up to the length limit, and a run ends once a pixel is more than
// the rate away from the run's first pixel. The scan order with fewer runs wins, and a tie keeps
// rows (scan order 0).
TEST_F(Mv18Analysis, RunCountsChooseTheScanOrder)
{
    struct Case {
        const char *what;
        int rate;
        Block tile;
        int runsH, runsV, scanOrder;
    };
    // Ramp within 2: runs start at pixels 0, 3, ..., 63, giving 22 runs by rows. By columns,
    // neighbours differ by 8, so every pixel is a run (64). Within 8, pixels c and c + 8 share a
    // column run (32), while rows give 64 / 8 = 8 runs, capped by length.
    const Case cases[] = {
        {"one colour", 0, uniform(fromWord(0x1234)), 8, 8, 0},
        {"eight column colours", 0, transpose(rowsTile({1, 2, 3, 4, 5, 6, 7, 8})), 64, 8, 1},
        {"eight row colours", 0, rowsTile({1, 2, 3, 4, 5, 6, 7, 8}), 8, 64, 0},
        {"left and right halves", 0, transpose(rowsTile({1, 1, 1, 1, 9, 9, 9, 9})), 16, 8, 1},
        // A run ends at the fourth pixel, 3 from the run's first pixel
        // though only 1 from its neighbour.
        {"green ramp within 2", 2, greenRamp(), 22, 64, 0},
        {"green ramp within 0", 0, greenRamp(), 64, 64, 0},
        {"green ramp within 8", 8, greenRamp(), 8, 32, 0},
    };
    for (const Case &c : cases) {
        auto e = started(c.rate, 1);
        analysed(*e, c.tile);
        const mv18::TileInfo &info = e->_tileInfo[0];
        EXPECT_EQ(info.runsH, c.runsH) << c.what;
        EXPECT_EQ(info.runsV, c.runsV) << c.what;
        EXPECT_EQ(info.scanOrder, c.scanOrder) << c.what;
        // nbRuns copies the count of the chosen order, and the other fields hold the values pass 0
        // leaves before any later pass.
        EXPECT_EQ(info.nbRuns, c.scanOrder ? c.runsV : c.runsH) << c.what;
        EXPECT_EQ(info.maxRun, 7);
        EXPECT_EQ(info.useRuns, 1);
        EXPECT_EQ(info.useLongRuns, 0);
        EXPECT_EQ(info.usesPalette, 0);
        EXPECT_EQ(info.longRunsInPalette, 1);
        EXPECT_EQ(info.longRunCost, 0);
        // countRuns(0, 0, 7) recounts the same runs, capped at 8 pixels, and matches runsH in
        // every case.
        EXPECT_EQ(e->countRuns(0, 0, 7), c.runsH);
    }
}

TEST_F(Mv18Analysis, CountRunsHonoursItsLengthLimit)
{
    // A limit of L caps a run at L + 1 pixels, so a uniform tile gives 64 / 8 = 8, 64 / 16 = 4, 64
    // / 32 = 2 and 64 / 64 = 1 runs.
    auto e = started(0, 1);
    storeTile(*e, 0, uniform(fromWord(77)));
    EXPECT_EQ(e->countRuns(0, 0, 7), 8);
    EXPECT_EQ(e->countRuns(0, 1, 15), 4);
    EXPECT_EQ(e->countRuns(0, 0, 31), 2);
    EXPECT_EQ(e->countRuns(0, 0, 63), 1);
}

TEST_F(Mv18Analysis, PassOneCountsTheColourOfEachRunsFirstPixel)
{
    {
        auto e = started(2, 1);
        // The counts are cleared first so that each expectation sees only this tile's runs.
        memset(e->_colourCount, 0, sizeof e->_colourCount);
        analysed(*e, greenRamp());
        e->analyseTile(0, 1);
        // At rate 2 the runs start where green is 0, 3, 6, ..., 63, so only those words count once
        // and all others stay at zero.
        for (int i = 0; i < 64; ++i)
            EXPECT_EQ(e->_colourCount[i << 5], i % 3 == 0 ? 1 : 0) << "pixel " << i;
    }
    {
        // Column order: the runs start at the top of each column.
        auto e = started(0, 1);
        memset(e->_colourCount, 0, sizeof e->_colourCount);
        Block tile = transpose(rowsTile({11, 22, 33, 44, 55, 66, 77, 88}));
        // Column 7 then holds a run of seven 88s and a run of one 99, so each of the nine colours
        // starts exactly one run.
        tile[63] = fromWord(99); // bottom right pixel: a run of its own
        analysed(*e, tile);
        e->analyseTile(0, 1);
        for (int w : {11, 22, 33, 44, 55, 66, 77, 88, 99})
            EXPECT_EQ(e->_colourCount[w], 1) << w;
    }
    {
        auto e = started(0, 1);
        memset(e->_colourCount, 0, sizeof e->_colourCount);
        analysed(*e, uniform(fromWord(500)));
        e->analyseTile(0, 1);
        // At limit 7 a uniform tile splits into eight runs of 8, and each run start adds one count
        // to the same word.
        EXPECT_EQ(e->_colourCount[500], 8);
    }
}

TEST_F(Mv18Analysis, OneColourTile)
{
    struct Case {
        bool inPalette;
        int runs, shortCost, maxRun, finalCost;
    };
    // With the colour in the palette, pass 2 gives 4 runs of 16, costing 2 length bytes plus 4
    // one-byte indices = 6. Without it, 8 runs of 8 cost 4 length bytes plus 8 two-byte words =
    // 20. Pass 3 then picks long runs costing 4 and 6.
    for (const Case c : {Case{true, 4, 6, 15, 4}, Case{false, 8, 20, 7, 6}}) {
        auto e = started(0, 1);
        setPalette(*e, c.inPalette ? std::vector<int>{3, 0x1234} : std::vector<int>{3});
        analysed(*e, uniform(fromWord(0x1234)));
        const mv18::TileInfo &info = e->_tileInfo[0];
        e->analyseTile(0, 2);
        EXPECT_EQ(info.nbRuns, c.runs);
        EXPECT_EQ(info.cost, c.shortCost);
        EXPECT_EQ(info.maxRun, c.maxRun);
        EXPECT_EQ(info.usesPalette, c.inPalette ? 1 : 0);
        for (int i = 0; i < c.runs; ++i) {
            EXPECT_EQ(e->runLen[i], c.maxRun);
            EXPECT_EQ(e->runColour[i], 0x1234);
        }
        e->analyseTile(0, 3);
        EXPECT_EQ(info.useLongRuns, 1);
        EXPECT_EQ(info.longRunCost, c.finalCost);
        EXPECT_EQ(info.cost, c.finalCost);
        EXPECT_EQ(info.longRunsInPalette, c.inPalette ? 1 : 0);
        EXPECT_EQ(info.useRuns, 1);
        // A long-run length of 31 stands for 32 pixels, so the two long runs cover the 64-pixel
        // tile.
        EXPECT_EQ(e->longRunLen[0], 31);
        EXPECT_EQ(e->longRunLen[1], 31);
    }
}

TEST_F(Mv18Analysis, RawCodingAgainstRuns)
{
    // 64 runs of one pixel: 32 bytes of lengths, then the colours.
    struct Case {
        int inPalette; // how many of the 64 colours are palette entries
        int shortCost, useRuns, usesPalette, rawCost;
    };
    // Short cost is 32 length bytes plus 1 byte per palette colour and 2 per word. With 32
    // entries, 32 + 32 + 2 × 32 = 128 ties the 128 bytes of raw words, and the tie keeps raw; 33
    // entries give 127. Raw coding uses indices only when all 64 colours are entries (64 bytes).
    const Case cases[] = {
        {64, 96, 0, 1, 64},   // raw with indices
        {0, 160, 0, 0, 128},  // raw with words
        {32, 128, 0, 0, 128}, // equal costs choose raw coding
        {33, 127, 1, 0, 128}, // one byte cheaper as runs
    };
    const std::vector<int> words = distinctWords();
    for (const Case &c : cases) {
        auto e = started(0, 1);
        // The first c.inPalette of the 64 distinct words become entries, so exactly that many runs
        // can be coded as indices.
        setPalette(*e, std::vector<int>(words.begin(), words.begin() + c.inPalette));
        analysed(*e, fromWords(words));
        const mv18::TileInfo &info = e->_tileInfo[0];
        e->analyseTile(0, 2);
        EXPECT_EQ(info.nbRuns, 64);
        EXPECT_EQ(info.cost, c.shortCost) << c.inPalette;
        e->analyseTile(0, 3);
        EXPECT_EQ(info.useRuns, c.useRuns) << c.inPalette;
        EXPECT_EQ(info.usesPalette, c.usesPalette) << c.inPalette;
        EXPECT_EQ(info.rawCost, c.rawCost) << c.inPalette;
        EXPECT_EQ(info.rawInPalette, c.inPalette == 64 ? 1 : 0) << c.inPalette;
        EXPECT_EQ(info.useLongRuns, 0);
    }
}

TEST_F(Mv18Analysis, LongRunsAgainstShortRuns)
{
    const int A = 0x1111, B = 0x2222, C = 0x3333, D = 0x4444, E = 0x5555;
    struct Case {
        const char *what;
        Row rows;
        std::vector<int> palette;
        int shortCost, useLongRuns, longRunsInPalette, longRunCost, finalCost;
    };
    // Long-run costs here fit n + 2 bytes for n runs with indices and 2n + 2 with words. For short
    // runs, one missing colour gives 4 length bytes + 6 indices + 2 words × 2 = 14. A tie goes to
    // long runs, and five long runs leave long-run coding off with cost 0.
    const Case cases[] = {
        {"four runs of 16, equal costs: long runs", {A, A, B, B, C, C, D, D}, {A, B, C, D}, 6, 1, 1, 6, 6},
        {"four runs of 16 as words", {A, A, B, B, C, C, D, D}, {}, 20, 1, 0, 10, 10},
        {"one colour missing: every colour a word", {A, A, B, B, C, C, D, D}, {A, B, C}, 14, 1, 0, 10, 10},
        {"three runs: 32, 16, 16", {A, A, A, A, B, B, C, C}, {A, B, C}, 6, 1, 1, 5, 5},
        {"five long runs: no long-run coding", {A, A, B, B, C, C, D, E}, {A, B, C, D, E}, 8, 0, 1, 0, 8},
    };
    for (const Case &c : cases) {
        auto e = started(0, 1);
        setPalette(*e, c.palette);
        analysed(*e, rowsTile(c.rows));
        const mv18::TileInfo &info = e->_tileInfo[0];
        e->analyseTile(0, 2);
        EXPECT_EQ(info.cost, c.shortCost) << c.what;
        e->analyseTile(0, 3);
        EXPECT_EQ(info.useLongRuns, c.useLongRuns) << c.what;
        EXPECT_EQ(info.longRunsInPalette, c.longRunsInPalette) << c.what;
        EXPECT_EQ(info.longRunCost, c.longRunCost) << c.what;
        // The final cost equals the long-run cost where long runs are used and the short-run cost
        // otherwise.
        EXPECT_EQ(info.cost, c.finalCost) << c.what;
        EXPECT_EQ(info.useRuns, 1) << c.what;
    }
}

TEST_F(Mv18Analysis, MergesLeaveZerosBehindTheLastRun)
{
    const int A = 0x0101, B = 0x0202;
    auto e = started(0, 1);
    setPalette(*e, {A, B});
    // Rows A A A B B A A A: runs of 8 merge in pairs, and a merged run is
    // not compared again with its new neighbour.
    analysed(*e, rowsTile({A, A, A, B, B, A, A, A}));
    // Filling the run buffers with 0x55 bytes means the zeros checked past the last run can only
    // come from the passes writing them.
    memset(e->runLen, 0x55, sizeof e->runLen);
    memset(e->runInPalette, 0x55, sizeof e->runInPalette);
    e->analyseTile(0, 2);
    const mv18::TileInfo &info = e->_tileInfo[0];
    // Five runs cost 3 length bytes (two lengths a byte, as in the 64-run case) plus 5 indices.
    EXPECT_EQ(info.cost, 5 + 3);
    e->analyseTile(0, 3);
    e->analyseTile(0, 5);
    EXPECT_EQ(info.maxRun, 15);
    ASSERT_EQ(info.nbRuns, 5);
    // k=0 merges A A; k=1 compares A with B; k=2 merges B B; k=3 merges
    // A A; the last A stays.
    const int expectedLens[5] = {15, 7, 15, 15, 7};
    const int expectedColours[5] = {A, A, B, A, A};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(e->runLen[i], expectedLens[i]) << i;
        EXPECT_EQ(e->runColour[i], expectedColours[i]) << i;
        EXPECT_EQ(e->runInPalette[i], 1) << i;
    }
    for (int i = 5; i < 64; ++i) {
        ASSERT_EQ(e->runLen[i], 0) << i;
        ASSERT_EQ(e->runInPalette[i], 0) << i;
    }
}

TEST_F(Mv18Analysis, PassFiveFlagsOnlyTheRunsInThePalette)
{
    const int A = 0x0101, B = 0x0202, C = 0x0303;
    auto e = started(0, 1);
    setPalette(*e, {A, C});
    analysed(*e, rowsTile({A, B, C, B, A, C, C, B}));
    passes235(*e);
    // Rows A B C B A C C B each give one run of 8, and a flag is 1 exactly where the row's colour
    // is A or C.
    const int flags[8] = {1, 0, 1, 0, 1, 1, 1, 0};
    ASSERT_EQ(e->_tileInfo[0].nbRuns, 8);
    EXPECT_EQ(e->_tileInfo[0].maxRun, 7) << "not every colour is an entry: no merging";
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(e->runInPalette[i], flags[i]) << i;
}

TEST_F(Mv18Analysis, UnknownPassesChangeNothing)
{
    auto e = started(0, 1);
    setPalette(*e, {5});
    memset(e->_colourCount, 0, sizeof e->_colourCount);
    analysed(*e, transpose(rowsTile({1, 2, 3, 4, 5, 6, 7, 8})));
    passes235(*e);
    // These are byte copies of the tile info and every per-tile buffer, so any write by an unknown
    // pass shows as a difference.
    auto snapshot = [&]() {
        std::vector<uint8_t> s;
        auto add = [&](const void *p, size_t n) {
            const uint8_t *b = static_cast<const uint8_t *>(p);
            s.insert(s.end(), b, b + n);
        };
        add(&e->_tileInfo[0], sizeof(mv18::TileInfo));
        add(e->runInPalette, sizeof e->runInPalette);
        add(e->pix565, sizeof e->pix565);
        add(e->runLen, sizeof e->runLen);
        add(e->runColour, sizeof e->runColour);
        add(e->longRunLen, sizeof e->longRunLen);
        add(e->longRunColour, sizeof e->longRunColour);
        add(e->_colourCount, sizeof e->_colourCount);
        return s;
    };
    const std::vector<uint8_t> before = snapshot();
    for (int pass : {4, 6, 7, 255}) {
        e->analyseTile(0, (uint8_t)pass);
        EXPECT_TRUE(snapshot() == before) << pass;
    }
}

TEST_F(Mv18Analysis, ColourZeroIsAnEntryWhileThePaletteHasRoom)
{
    auto e = started(0, 1);
    setPalette(*e, {7, 9});
    // The palette {7, 9} leaves 254 zero slots, so word 0 is an entry and its index is the first
    // zero slot, 2. Word 8 is absent and gets index 0.
    EXPECT_TRUE(e->isPaletteEntry(0));
    EXPECT_EQ(e->paletteIndex(0), 2);
    EXPECT_EQ(e->paletteIndex(9), 1);
    EXPECT_EQ(e->paletteIndex(8), 0);
    EXPECT_FALSE(e->isPaletteEntry(8));

    std::vector<int> full(256);
    std::iota(full.begin(), full.end(), 1);
    setPalette(*e, full);
    // With 1 to 256, every slot is taken and none holds 0, so word 0 stops being an entry; word
    // 256 sits in the last slot, 255.
    EXPECT_FALSE(e->isPaletteEntry(0));
    EXPECT_EQ(e->paletteIndex(256), 255);

    // A black tile counts as all in the palette while the palette has room.
    setPalette(*e, {7, 9});
    // An all-zero tile has one colour, which sits in slot 2, so both short and long runs count as
    // palette-coded.
    analysed(*e, fromWords(std::vector<int>(64, 0)));
    passes235(*e);
    EXPECT_EQ(e->_tileInfo[0].usesPalette, 1);
    EXPECT_EQ(e->_tileInfo[0].longRunsInPalette, 1);
}

// ---------------------------------------------------------------------------
// Palette builder

// Stores tiles built from uniform rows, eight rows a tile; at rate 0 each row
// is one run of its colour and counts once.
void storeRows(mv18 &e, const std::vector<Row> &rows)
{
    // Tiles are whole groups of eight rows, which is why callers pad their row lists to a multiple
    // of 8.
    ASSERT_EQ(rows.size() % 8, 0u);
    int tiles = 0;
    for (size_t t = 0; t < rows.size() / 8; ++t) {
        Block b;
        for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 8; ++c)
                b[8 * r + c] = fromWord(rows[8 * t + r][c]);
        storeTile(e, (int)t, b);
        ++tiles;
    }
    // The tile count is set to the number of tiles stored, so the palette builder sees all of
    // them.
    e._totalTiles = tiles;
}

Row row(int w)
{
    Row r;
    r.fill(w);
    return r;
}

TEST_F(Mv18Analysis, PaletteOfAMovieWithoutTiles)
{
    auto e = started(0, 1);
    e->_totalTiles = 0;
    for (int i = 0; i < 256; ++i)
        e->_palette[i] = 1000 + i;
    // With no tiles every count is zero, and every slot, including the preset 1000 + i values,
    // ends as 0.
    e->buildPalette();
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(e->_palette[i], 0) << i;
}

TEST_F(Mv18Analysis, TenColoursFillTheFirstEntriesInOrder)
{
    auto e = started(0, 1);
    storeRows(*e, {row(900), row(5), row(77), row(900), row(5), row(77), row(1200), row(33), row(44),
                   row(3000), row(60000), row(7), row(7), row(7), row(7), row(8)});
    e->buildPalette();
    // Entries come out in ascending word order, not by count, and slots past the ten used colours
    // are 0. Word 7 counts 4 from its four rows and 900 counts 2.
    const int expected[10] = {5, 7, 8, 33, 44, 77, 900, 1200, 3000, 60000};
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(e->_palette[i], i < 10 ? expected[i] : 0) << i;
    EXPECT_EQ(e->_colourCount[7], 4);
    EXPECT_EQ(e->_colourCount[900], 2);
}

TEST_F(Mv18Analysis, TooManyColoursAtTheThresholdLeaveOutAFrequentOne)
{
    // Colour words 1-300 twice each, 40,000 nine times: the 256th highest
    // count is 2, and the 256 smallest words that reach it fill the palette.
    std::vector<Row> rows;
    for (int w = 1; w <= 300; ++w)
        rows.push_back(row(w));
    for (int w = 1; w <= 299; ++w)
        rows.push_back(row(w));
    for (int i = 0; i < 8; ++i)
        rows.push_back(row(40000));
    // The last row is two runs, seven 40000s and one 300, which gives 40000 its ninth count and
    // 300 its second. 300 + 299 + 8 + 1 = 608 rows make 76 whole tiles.
    rows.push_back({40000, 40000, 40000, 40000, 40000, 40000, 40000, 300});
    auto e = started(0, 1);
    storeRows(*e, rows);
    e->buildPalette();
    EXPECT_EQ(e->_colourCount[40000], 9);
    EXPECT_EQ(e->_colourCount[300], 2);
    EXPECT_EQ(e->_colourCount[1], 2);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(e->_palette[i], i + 1) << i;
}

TEST_F(Mv18Analysis, ExactlyTwoHundredFiftySixColoursAllGoIn)
{
    std::vector<Row> rows;
    // Word w * 200 gets 1 + w % 3 rows. The total of 512 rows is 64 tiles, and all 256 words fit,
    // so they fill the palette in ascending order.
    for (int w = 256; w >= 1; --w) // counts 1 to 3
        for (int k = 0; k <= w % 3; ++k)
            rows.push_back(row(w * 200));
    ASSERT_EQ(rows.size(), 512u);
    auto e = started(0, 1);
    storeRows(*e, rows);
    e->buildPalette();
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(e->_palette[i], (i + 1) * 200) << i;
}

TEST_F(Mv18Analysis, FrequentColoursWinOverRareOnes)
{
    // 300 colours counted once, 256 of them (the larger words) twice: the
    // palette holds exactly the twice-counted ones.
    std::vector<Row> rows;
    for (int w = 1; w <= 300; ++w)
        rows.push_back(row(w * 10));
    for (int w = 45; w <= 300; ++w)
        rows.push_back(row(w * 10));
    // 300 + 256 = 556 rows need four more to reach 560, and these extra counts go to 3000, a word
    // already in the palette.
    while (rows.size() % 8)
        rows.push_back(row(10 * 300)); // a few more counts for the largest word
    auto e = started(0, 1);
    storeRows(*e, rows);
    e->buildPalette();
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(e->_palette[i], (45 + i) * 10) << i;
}

TEST_F(Mv18Analysis, TheThresholdIsTheTwoHundredFiftySixthHighestCount)
{
    // 255 colours counted twice and ten smaller ones counted once: the 256th
    // highest count is 1, so the ten come first and push out the largest.
    std::vector<Row> rows;
    for (int w = 1; w <= 10; ++w)
        rows.push_back(row(w));
    for (int k = 0; k < 2; ++k)
        for (int w = 100; w < 355; ++w)
            rows.push_back(row(w));
    // 10 + 2 × 255 = 520 rows are already whole tiles, so this loop adds nothing. The palette
    // holds words 1 to 10 and then 100 to 345, leaving out 346 to 354.
    while (rows.size() % 8)
        rows.push_back(row(100));
    auto e = started(0, 1);
    storeRows(*e, rows);
    e->buildPalette();
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(e->_palette[i], i < 10 ? i + 1 : 90 + i) << i;
}

TEST(Mv18Sort, BubbleSortSortsAscending)
{
    struct Case {
        std::vector<int32_t> in, out;
    };
    // The last case puts INT32_MAX and INT32_MIN side by side, where a comparison by subtraction
    // would overflow.
    const Case cases[] = {
        {{}, {}},
        {{5}, {5}},
        {{3, 1, 2}, {1, 2, 3}},
        {{-1, 5, -7, 0, 5}, {-7, -1, 0, 5, 5}},
        {{2147483647, -2147483647 - 1, 0}, {-2147483647 - 1, 0, 2147483647}},
    };
    for (const Case &c : cases) {
        std::vector<int32_t> v = c.in;
        mv18::bubbleSort(v.data(), (int)v.size());
        EXPECT_EQ(v, c.out);
    }
    int32_t untouched[2] = {9, 1};
    // Count 1 must leave the second value out of order (9, 1), and count 0 must not move the
    // first.
    mv18::bubbleSort(untouched, 1);
    EXPECT_EQ(untouched[1], 1) << "count 1 reads only the first value";
    mv18::bubbleSort(untouched, 0);
    EXPECT_EQ(untouched[0], 9);
}

} // namespace

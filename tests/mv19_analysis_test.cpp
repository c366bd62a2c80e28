// The mv19 tile analysis (scan order, runs, choice of coding) and the palette
// builder.

#include "mv19_fixture.h"

#include <algorithm>
#include <cstring>
#include <set>

namespace mv19test {
namespace {

// AllColours gives the palette each distinct colour of the tile once, in the order the tile yields
// them; NoColour leaves it empty, so every colour is coded as a word.
enum class Palette { AllColours, NoColour };

struct AnalysisCase {
    const char *name;
    int rate;
    PixelRule pixel;
    Palette palette;
    int type;      // tile type chosen by the count pass
    int bytes;     // record size counted by the count pass
    int scanOrder; // after the count pass
    std::function<void(mv19 &)> more; // further checks, may be empty
};

// Lets gtest name a failing case by its name field.
void PrintTo(const AnalysisCase &c, std::ostream *os)
{
    *os << c.name;
}

class AnalysisTest : public testing::TestWithParam<AnalysisCase> {};

TEST_P(AnalysisTest, CountPassChoosesTheCoding)
{
    InTempDir dir;
    const AnalysisCase &c = GetParam();
    auto e = startedEncoder(c.rate, 1);
    const QTile tile = makeTile(c.pixel);
    putTile(*e, 0, tile);
    std::vector<Q> colours;
    // seen holds the words already met, so colours gets each colour once, at its first appearance.
    std::set<int> seen;
    for (const Q &q : tile)
        if (seen.insert(q.word()).second)
            colours.push_back(q);
    setPalette(*e, c.palette == Palette::AllColours ? colours : std::vector<Q>{});

    // captured collects whatever the calls print; here it goes unchecked.
    captured([&] {
        e->analyseTile(0, 0);
        // writeTile with false only counts, adding the record size to _tailleTiles; zeroing it
        // first leaves just this tile's size, which the write-pass test below compares with the
        // bytes really written.
        e->_tailleTiles = 0;
        e->writeTile(0, false);
    });
    EXPECT_EQ(e->_tileInfo[0].tileType, c.type);
    EXPECT_EQ(e->_tailleTiles, c.bytes);
    EXPECT_EQ(e->_tileInfo[0].scanOrder, c.scanOrder);
    if (c.more)
        c.more(*e);
}

// Every pixel unlike both its neighbours in row order and in column order
// (also across the ends of rows and columns): colour (r + 2c) mod 3, from the
// second set of three colours in the bottom half when `halves` is set.
Q unlikeNeighbours(int r, int c, bool halves)
{
    // Worked check: the next pixel in a row adds 2 to r + 2c and the next in a column adds 1; from
    // (r, 7) to (r + 1, 0) the sum drops by 13 and from (7, c) to (0, c + 1) by 5, none a multiple
    // of 3.
    const Q top[3] = {kRed, kGreen, kBlue}, bottom[3] = {kYellow, kCyan, kMagenta};
    if (halves && r >= 4)
        return bottom[(r + 2 * c) % 3];
    return top[(r + 2 * c) % 3];
}

Q columnColour(int c)
{
    // c must be 0 to 7; each column gets its own colour.
    const Q colours[8] = {kRed, kGreen, kBlue, kYellow, kCyan, kMagenta, kWhite, kGrey};
    return colours[c];
}

// Sizes follow run and colour counts: two halves cost 3 bytes with indices and 5 with words, one
// byte beside the two colours; eight column runs of words cost 4 + 16; three column bands of 24,
// 24 and 16 cost 5 like three long row runs.
INSTANTIATE_TEST_SUITE_P(
    Mv19, AnalysisTest,
    testing::Values(
        AnalysisCase{"one_colour_in_palette", 0, [](int, int) { return kRed; }, Palette::AllColours,
                     2, 4, 0,
                     [](mv19 &e) {
                         // Four merged runs of 16 pixels, then two long runs win.
                         EXPECT_EQ(e._tileInfo[0].nbRuns, 4);
                         // Lengths are stored minus one: 15 is a run of 16 pixels, four of them
                         // covering 64.
                         EXPECT_EQ(e._tileInfo[0].maxRun, 15);
                         EXPECT_EQ(e._tileInfo[0].cost, 4);
                         EXPECT_EQ(e._tileInfo[0].nbRuns64, 1);
                         // One count per row of eight red pixels, just as four red rows count 4 in
                         // the palette test below.
                         EXPECT_EQ(e._colourCount[kRed.word()], 8);
                     }},
        AnalysisCase{"one_colour_not_in_palette", 0, [](int, int) { return kRed; },
                     Palette::NoColour, 2, 6, 0,
                     [](mv19 &e) {
                         // Without a palette entry the eight row runs of 8 pixels stay unmerged,
                         // maxRun 7.
                         EXPECT_EQ(e._tileInfo[0].nbRuns, 8);
                         EXPECT_EQ(e._tileInfo[0].maxRun, 7);
                         EXPECT_EQ(e._tileInfo[0].cost, 6);
                     }},
        AnalysisCase{"top_and_bottom_halves_in_palette", 0,
                     [](int r, int) { return r < 4 ? kRed : kGreen; }, Palette::AllColours, 8, 3, 0,
                     [](mv19 &e) { EXPECT_EQ(e.twoRunLen[0], 31); }},
        AnalysisCase{"top_and_bottom_halves_not_in_palette", 0,
                     [](int r, int) { return r < 4 ? kRed : kGreen; }, Palette::NoColour, 8, 5, 0,
                     nullptr},
        AnalysisCase{"left_and_right_halves_in_palette", 0,
                     [](int, int c) { return c < 4 ? kRed : kGreen; }, Palette::AllColours, 9, 3, 1,
                     [](mv19 &e) { EXPECT_EQ(e.twoRunLen[0], 31); }},
        AnalysisCase{"first_pixel_apart_in_palette", 0,
                     [](int r, int c) { return r == 0 && c == 0 ? kBlue : kGreen; },
                     Palette::AllColours, 8, 3, 0,
                     [](mv19 &e) {
                         // Run 0 is the lone blue pixel, length 0 meaning 1; run 1 is the 63 green
                         // pixels.
                         EXPECT_EQ(e.twoRunLen[0], 0);
                         EXPECT_EQ(e.twoRunLen[1], 62);
                         // Short runs 1, 8 x 7, 7 merge into 1, 16, 16, 16, 15.
                         const int merged[6] = {0, 15, 15, 15, 14, 0};
                         for (int i = 0; i < 6; ++i)
                             EXPECT_EQ(e.runLen[i], merged[i]) << i;
                     }},
        AnalysisCase{"three_bands_in_palette", 0,
                     [](int r, int c) {
                         // i is the raster index: red for 0-19, green for 20-39, blue for 40-63.
                         const int i = 8 * r + c;
                         return i < 20 ? kRed : i < 40 ? kGreen : kBlue;
                     },
                     Palette::AllColours, 2, 5, 0,
                     [](mv19 &e) {
                         EXPECT_EQ(e._tileInfo[0].longRunCost, 5);
                         // Pass 3 recounts the tile as runs, overwriting cost and nbRuns: the row
                         // runs red 8, 8, 4, green 4, 8, 8 and blue 8, 8, 8 merge into 16, 4, 4,
                         // 16, 16, 8, six runs costing 9 bytes against the 5 of long runs.
                         e.analyseTile(0, 3);
                         EXPECT_EQ(e._tileInfo[0].cost, 9); // six runs after merging
                         EXPECT_EQ(e._tileInfo[0].nbRuns, 6);
                     }},
        AnalysisCase{"eight_column_colours_in_palette", 0,
                     [](int, int c) { return columnColour(c); }, Palette::AllColours, 7, 12, 1,
                     [](mv19 &e) {
                         // In row order each pixel differs from the next, giving 64 runs; in
                         // column order each column is one run of 8, hence scan order 1.
                         EXPECT_EQ(e._runRecord[0].limit8.runsH, 64);
                         EXPECT_EQ(e._runRecord[0].limit8.runsV, 8);
                     }},
        AnalysisCase{"eight_column_colours_not_in_palette", 0,
                     [](int, int c) { return columnColour(c); }, Palette::NoColour, 5, 4 + 16, 1,
                     nullptr},
        // 64 runs of one pixel: 96 bytes as palette runs, 160 as short runs
        // of words; raw coding wins in both cases.
        AnalysisCase{"unlike_neighbours_in_palette", 0,
                     [](int r, int c) { return unlikeNeighbours(r, c, false); },
                     Palette::AllColours, 1, 64, 0,
                     [](mv19 &e) {
                         // Raw palette indices, 64 bytes, beat the 96 bytes of runs, so runs are
                         // not used.
                         EXPECT_EQ(e._tileInfo[0].useRuns, 0);
                         e.analyseTile(0, 3);
                         EXPECT_EQ(e._tileInfo[0].nbRuns, 64);
                         // 96 is 32 bytes beside 64 one-byte indices; 160 in the next case is the
                         // same 32 beside 64 two-byte words.
                         EXPECT_EQ(e._tileInfo[0].cost, 96);
                     }},
        AnalysisCase{"unlike_neighbours_not_in_palette", 0,
                     [](int r, int c) { return unlikeNeighbours(r, c, false); }, Palette::NoColour,
                     0, 128, 0,
                     [](mv19 &e) {
                         e.analyseTile(0, 3);
                         EXPECT_EQ(e._tileInfo[0].cost, 160);
                     }},
        // Half of the 64 run colours are words: 32 + 64 + 32 bytes against 128
        // raw bytes; the tie goes to raw coding.
        AnalysisCase{"short_runs_tie_with_raw_words", 0,
                     [](int r, int c) { return unlikeNeighbours(r, c, true); }, Palette::NoColour,
                     0, 128, 0,
                     [](mv19 &e) {
                         // Red, green and blue are the top-half colours, so the 32 top pixels
                         // become indices while the 32 bottom ones stay words.
                         setPalette(e, {kRed, kGreen, kBlue});
                         e.analyseTile(0, 0); // fresh starting values for the new palette
                         e._tailleTiles = 0;
                         e.writeTile(0, false);
                         EXPECT_EQ(e._tileInfo[0].tileType, 0);
                         // 64 words of 2 bytes.
                         EXPECT_EQ(e._tileInfo[0].rawCost, 128);
                         e.analyseTile(0, 3);
                         EXPECT_EQ(e._tileInfo[0].cost, 128);
                     }},
        // Green equal to the raster index at rate 2: each run takes the pixels
        // within 2 of its first one, so 21 runs of 3 and a last run of 1.
        AnalysisCase{"green_ramp_at_rate_2", 2, [](int r, int c) { return Q{10, 8 * r + c, 10}; },
                     Palette::AllColours, 6, 22 + 11, 0,
                     [](mv19 &e) {
                         // Column order gives 64 runs, since pixels one below another differ by 8
                         // in green, more than rate 2 allows.
                         EXPECT_EQ(e._runRecord[0].limit8.runsH, 22);
                         EXPECT_EQ(e._runRecord[0].limit8.runsV, 64);
                         EXPECT_EQ(e.runLen[0], 2);
                         EXPECT_EQ(e.runLen[20], 2);
                         // 21 runs of 3 cover 63 pixels, so pixel 63 is a run of one, stored as 0.
                         EXPECT_EQ(e.runLen[21], 0);
                         // A run takes the colour of its first pixel: run 1 starts at green 3.
                         EXPECT_EQ(e.runColour[1], (Q{10, 3, 10}.word()));
                     }},
        // Three column bands of 24, 24 and 16 pixels: long runs in column order.
        AnalysisCase{"three_column_bands_in_palette", 0,
                     [](int, int c) { return c < 3 ? kRed : c < 6 ? kGreen : kBlue; },
                     Palette::AllColours, 3, 5, 1, nullptr}),
    testsupport::ByName());

TEST(Mv19Analysis, TileOfOneColourPrintsItsDiagnostics)
{
    InTempDir dir;
    auto e = startedEncoder(0, 1);
    putTile(*e, 0, makeTile([](int, int) { return kRed; }));
    setPalette(*e, {kRed});
    const std::string pass0 = captured([&] { e->analyseTile(0, 0); });
    EXPECT_EQ(pass0, "erreur one couleur AAAA\n");
    const std::string written = captured([&] {
        e->writeTile(0, false);
        e->writeTile(0, true);
    });
    EXPECT_EQ(written, "erreur one couleur A\nerreur one couleur A\n");

    // The same tile in column order (forced) names the other order.
    e->_runRecord[0].limit64.columnsBetter = 1;
    EXPECT_EQ(captured([&] { e->analyseTile(0, 4); }), "erreur one couleur B\n");
}

TEST(Mv19Analysis, OtherPassNumbersChangeNothing)
{
    InTempDir dir;
    auto e = startedEncoder(0, 1);
    putTile(*e, 0, makeTile([](int r, int) { return r < 4 ? kRed : kGreen; }));
    setPalette(*e, {kRed});
    captured([&] {
        e->analyseTile(0, 0);
        e->writeTile(0, false);
    });
    const mv19::TileInfo info = e->_tileInfo[0];
    // 66000 entries take in every 16-bit word.
    std::vector<int> counts(e->_colourCount, e->_colourCount + 66000);
    std::vector<int> lengths(e->runLen, e->runLen + 64);
    // Each of passes 1, 6, 7 and 255 must leave the tile info, colour counts and run lengths from
    // pass 0 exactly as they were.
    for (int pass : {1, 6, 7, 255}) {
        e->analyseTile(0, (unsigned char)pass);
        EXPECT_EQ(std::memcmp(&info, &e->_tileInfo[0], sizeof info), 0) << pass;
        EXPECT_TRUE(std::equal(counts.begin(), counts.end(), e->_colourCount)) << pass;
        EXPECT_TRUE(std::equal(lengths.begin(), lengths.end(), e->runLen)) << pass;
    }
}

TEST(Mv19Analysis, WritePassRepeatsTheCountPassDecision)
{
    InTempDir dir;
    auto e = startedEncoder(2, 1);
    const QTile tiles[] = {
        makeTile([](int, int) { return kRed; }),
        makeTile([](int r, int c) { return r == 0 && c == 0 ? kBlue : kGreen; }),
        makeTile([](int r, int c) { return Q{(r * 3 + c) % 32, (r * 11 + c * 5) % 64, c * 4}; }),
        makeTile([](int, int c) { return columnColour(c); }),
    };
    for (int t = 0; t < 4; ++t)
        putTile(*e, t, tiles[t]);
    setPalette(*e, {kRed, kGreen, columnColour(3)});
    // All four tiles are analysed before any is written, so the shared run arrays last hold tile
    // 3's analysis when tile 0 is counted and written.
    captured([&] {
        for (int t = 0; t < 4; ++t)
            e->analyseTile(t, 0);
        for (int t = 0; t < 4; ++t) {
            e->_tailleTiles = 0;
            e->writeTile(t, false);
            const int type = e->_tileInfo[t].tileType;
            const int counted = e->_tailleTiles;
            // The bytes from the write pass must number exactly what the count pass added, and the
            // type must stay the same.
            const std::vector<unsigned char> bytes = bytesWritten(*e, [&] { e->writeTile(t, true); });
            EXPECT_EQ(e->_tileInfo[t].tileType, type) << t;
            EXPECT_EQ(int(bytes.size()), counted) << t;
        }
    });
}

// ---------------------------------------------------------------------------
// Palette
// ---------------------------------------------------------------------------

struct PaletteCase {
    const char *name;
    std::function<void(int *counts)> count;
    std::vector<int> expected; // entries 0.. ; the rest must be 0
};

void PrintTo(const PaletteCase &c, std::ostream *os)
{
    *os << c.name;
}

class PaletteTest : public testing::TestWithParam<PaletteCase> {};

TEST_P(PaletteTest, TakesTheFirstColoursThatReachThe256thCount)
{
    InTempDir dir;
    const PaletteCase &c = GetParam();
    auto e = startedEncoder(0, 1);
    // Cleared so that only the counts the case sets are present.
    std::memset(e->_colourCount, 0, sizeof e->_colourCount);
    c.count(e->_colourCount);
    // 12345 marks any entry choosePaletteColours leaves untouched; every entry past the expected
    // colours must become 0.
    std::fill(std::begin(e->_palette), std::end(e->_palette), 12345);
    e->choosePaletteColours();
    for (int i = 0; i < 256; ++i) {
        const int expected = i < int(c.expected.size()) ? c.expected[i] : 0;
        ASSERT_EQ(e->_palette[i], expected) << "entry " << i;
    }
}

// Both ends are included: range(1, 256) has 256 values.
std::vector<int> range(int from, int to)
{
    std::vector<int> v;
    for (int i = from; i <= to; ++i)
        v.push_back(i);
    return v;
}

INSTANTIATE_TEST_SUITE_P(
    Mv19, PaletteTest,
    testing::Values(
        PaletteCase{"no_colour_counted", [](int *) {}, {}},
        PaletteCase{"ten_colours",
                    [](int *n) {
                        // Counts differ, yet the ten colours come out in ascending word order:
                        // with fewer than 256 colours, each counted one is taken.
                        for (int w : {900, 5, 65535, 31, 2016, 7, 40000, 100, 63488, 1})
                            n[w] = 1 + w % 5;
                    },
                    {1, 5, 7, 31, 100, 900, 2016, 40000, 63488, 65535}},
        // T is 2: colours 1-256 fill the palette before 40,000 is reached.
        PaletteCase{"smaller_words_win_at_the_threshold",
                    [](int *n) {
                        // 300 colours count 2 and 40000 counts 9; the 256th highest count is 2,
                        // and words 1 to 256 fill the palette before 40000 is reached.
                        for (int w = 1; w <= 300; ++w)
                            n[w] = 2;
                        n[40000] = 9;
                    },
                    range(1, 256)},
        PaletteCase{"exactly_256_colours",
                    [](int *n) {
                        // Counts 1 to 256 all differ, and the words 1000 + 7k already ascend, so
                        // the palette is those words in that order.
                        for (int k = 0; k < 256; ++k)
                            n[1000 + 7 * k] = 1 + k;
                    },
                    [] {
                        std::vector<int> v;
                        for (int k = 0; k < 256; ++k)
                            v.push_back(1000 + 7 * k);
                        return v;
                    }()},
        // Colour 0 counted too: it is entry 0 like any other colour.
        PaletteCase{"colour_zero_counted", [](int *n) { n[0] = 3; n[9] = 1; }, {0, 9}}),
    testsupport::ByName());

TEST(Mv19Palette, BuiltFromTheRunColoursOfTheKeyFramesTiles)
{
    InTempDir dir;
    auto e = startedEncoder(0, 1);
    putTile(*e, 0, makeTile([](int r, int) { return r < 4 ? kRed : kGreen; }));
    putTile(*e, 1, makeTile([](int, int) { return kBlue; }));
    captured([&] { e->buildPalette(); });
    // One count per row: tile 0 has four red rows and four green ones, tile 1 eight blue rows.
    EXPECT_EQ(e->_colourCount[kRed.word()], 4);
    EXPECT_EQ(e->_colourCount[kGreen.word()], 4);
    EXPECT_EQ(e->_colourCount[kBlue.word()], 8);
    const unsigned short expected[3] = {(unsigned short)kBlue.word(), (unsigned short)kGreen.word(),
                                        (unsigned short)kRed.word()};
    EXPECT_TRUE(std::equal(expected, expected + 3, e->_palette));
    EXPECT_EQ(e->_palette[3], 0);
    // paletteIndex gives the entry number, 2 for red in this palette.
    EXPECT_EQ(e->paletteIndex((unsigned short)kRed.word()), 2);
    EXPECT_EQ(e->isInPalette(0), 1); // an unfilled entry holds 0

    // The next key frame's palette starts afresh.
    putTile(*e, 0, makeTile([](int, int) { return kYellow; }));
    captured([&] { e->buildPalette(); });
    EXPECT_EQ(e->_palette[0], kYellow.word());
    EXPECT_EQ(e->_palette[1], 0);
    EXPECT_EQ(e->isInPalette((unsigned short)kRed.word()), 0);
    // Counts from the previous build are gone, not added to.
    EXPECT_EQ(e->_colourCount[kRed.word()], 0);
}

TEST(Mv19Palette, BubbleSortSortsAscending)
{
    InTempDir dir;
    auto e = startedEncoder(0, 1);
    int none[1] = {42};
    // Lengths 0 and 1 leave the array as it is.
    e->bubbleSort(none, 0);
    e->bubbleSort(none, 1);
    EXPECT_EQ(none[0], 42);
    // Duplicates, negative values and a large value must all sort.
    int values[] = {5, -3, 9, 0, 5, -3, 100000, 2};
    e->bubbleSort(values, 8);
    const int sorted[] = {-3, -3, 0, 2, 5, 5, 9, 100000};
    EXPECT_TRUE(std::equal(values, values + 8, sorted));
}

} // namespace
} // namespace mv19test

// The bytes of mv19 tile records and of the key frame's map section.

#include "mv19_fixture.h"

#include <random>

namespace mv19test {
namespace {

// One parameterised case: the 8x8 tile drawn by pixel, the palette loaded before analysis, the
// tile type analyseTile must choose, and the exact record bytes writeTile must emit.
struct RecordCase {
    const char *name;
    PixelRule pixel;
    std::vector<Q> palette; // entries 0, 1, ... in this order
    int type;
    Bytes expected;
};

// Lets gtest name a failing case by its name field instead of dumping the struct's bytes.
void PrintTo(const RecordCase &c, std::ostream *os)
{
    *os << c.name;
}

class RecordTest : public testing::TestWithParam<RecordCase> {};

// Runs the two writeTile passes in order: first with false, after _tailleTiles is zeroed, then
// with true, whose bytes alone are captured. The last check ties the passes together, since the
// bytes written must number exactly what the first pass left in _tailleTiles.
TEST_P(RecordTest, WritesTheRecordItCounted)
{
    InTempDir dir;
    const RecordCase &c = GetParam();
    auto e = startedEncoder(0, 1);
    putTile(*e, 0, makeTile(c.pixel));
    setPalette(*e, c.palette);
    Bytes bytes;
    captured([&] {
        // Analysis must run before either pass: it sets the tile type checked below, for the
        // palette set just before.
        e->analyseTile(0, 0);
        // Cleared here so that, whatever analysis left in it, it ends up holding only what the
        // first pass adds for this one tile.
        e->_tailleTiles = 0;
        e->writeTile(0, false);
        bytes = bytesWritten(*e, [&] { e->writeTile(0, true); });
    });
    EXPECT_EQ(e->_tileInfo[0].tileType, c.type);
    EXPECT_EQ(bytes, c.expected);
    // A record larger or smaller than counted would shift every later offset in the tile section.
    EXPECT_EQ(int(bytes.size()), e->_tailleTiles);
}

// Colour of row r of a striped tile; r must lie in 0-7, the array's range.
Q rowColour(int r)
{
    const Q colours[8] = {kRed, kGreen, kBlue, kYellow, kCyan, kMagenta, kWhite, kOlive};
    return colours[r];
}

// Palette indices of a checkerboard. Pixel i lies at row i / 8 and column i % 8 and gets index 1
// where row plus column is odd, else 0, matching raw_indices with palette {kGreen, kRed}; e.g. i =
// 9 is row 1, column 1, sum 2, index 0.
Bytes alternatingIndices()
{
    Bytes b;
    for (int i = 0; i < 64; ++i)
        b.push_back((i / 8 + i % 8) % 2 ? 1 : 0);
    return b;
}

// The same checkerboard as 64 colour words, each pushed low byte first, 128 bytes in all, the
// expected type-0 record.
Bytes alternatingWords()
{
    Bytes b;
    for (int i = 0; i < 64; ++i) {
        const int w = (i / 8 + i % 8) % 2 ? kRed.word() : kGreen.word();
        b.push_back(w & 0xFF);
        b.push_back(w >> 8);
    }
    return b;
}

// Worked decodings: 211 is 0xD3, bits 7 and 6 set for two palette colours and 19 in bits 5-0 for a
// first run of 20. The long-run header 0x83FF (bytes 0xFF, 0x83) has bit 15 set for indices, two
// lengths of 31 + 1 = 32 and a zero third field. 0xBEF7 gives 24, 24 and 16, and 0xBDEF three runs
// of 16 plus a fourth of 16 from the rest. In 0x1A bits 7-5 give 1, bits 4-2 give 7, bit 1 marks
// grey as an index. 0x77 is two palette runs of 8.
INSTANTIATE_TEST_SUITE_P(
    Mv19, RecordTest,
    testing::Values(
        // Two colours, 20 pixels then 44 in row order: flags in bits 7 and 6.
        RecordCase{"two_colours_both_in_palette",
                   [](int r, int c) { return 8 * r + c < 20 ? kRed : kGreen; }, {kRed, kGreen}, 8,
                   {211, 0, 1}},
        RecordCase{"two_colours_none_in_palette",
                   [](int r, int c) { return 8 * r + c < 20 ? kRed : kGreen; }, {}, 8,
                   {19, 0x00, 0xF8, 0xE0, 0x07}},
        // Column order: the second colour is an index, the first a word.
        RecordCase{"two_colours_in_columns_second_in_palette",
                   [](int r, int c) { return 8 * c + r < 20 ? kRed : kGreen; }, {kGreen}, 9,
                   {0x80 | 19, 0x00, 0xF8, 0}},
        RecordCase{"one_colour_as_two_long_runs_of_indices", [](int, int) { return kRed; },
                   {kBlue, kRed}, 2, {0xFF, 0x83, 1, 1}},
        RecordCase{"one_colour_as_two_long_runs_of_words", [](int, int) { return kRed; }, {}, 2,
                   {0xFF, 0x03, 0x00, 0xF8, 0x00, 0xF8}},
        // Long runs of 24, 24 and 16 pixels down the columns.
        RecordCase{"three_long_runs_in_columns",
                   [](int, int c) { return c < 3 ? kRed : c < 6 ? kGreen : kBlue; },
                   {kRed, kGreen, kBlue}, 3, {0xF7, 0xBE, 0, 1, 2}},
        // Four long runs of 16 pixels cost 6 bytes, as much as their short runs
        // merged into four runs of 16: the tie goes to the long runs. The
        // header holds three lengths; four colours follow.
        RecordCase{"four_long_runs_tie_with_merged_short_runs",
                   [](int r, int) { return rowColour(r / 2); }, {kRed, kGreen, kBlue, kYellow}, 2,
                   {0xEF, 0xBD, 0, 1, 2, 3}},
        // Nine short runs 1, 7, 8 x 7; grey, blue and olive are palette
        // entries. Each length byte is followed by its two runs' colours; the
        // last byte of an odd count keeps its run's palette flag in bit 1.
        RecordCase{"short_runs_with_mixed_colours",
                   [](int r, int c) { return r == 0 && c == 0 ? kGrey : rowColour(r); },
                   {kGrey, kBlue, kOlive}, 4,
                   {0x1A, 0, 0x00, 0xF8,        // grey (index 0), red
                    0xFD, 0xE0, 0x07, 1,        // green, blue (index 1)
                    0xFC, 0xE0, 0xFF, 0xFF, 0x07, // yellow, cyan
                    0xFC, 0x1F, 0xF8, 0xFF, 0xFF, // magenta, white
                    0xE2, 2}},                  // olive (index 2)
        RecordCase{"palette_runs_of_eight",
                   [](int r, int) { return rowColour(r); },
                   {kRed, kGreen, kBlue, kYellow, kCyan, kMagenta, kWhite, kOlive}, 6,
                   {0x77, 0, 1, 0x77, 2, 3, 0x77, 4, 5, 0x77, 6, 7}},
        // The first two rows merge into one run of 16: seven runs.
        RecordCase{"palette_runs_merged",
                   [](int r, int) { return r < 2 ? kRed : rowColour(r - 1); },
                   {kRed, kGreen, kBlue, kYellow, kCyan, kMagenta, kWhite}, 6,
                   {0xF7, 0, 1, 0x77, 2, 3, 0x77, 4, 5, 0x70, 6}},
        RecordCase{"raw_indices", [](int r, int c) { return (r + c) % 2 ? kRed : kGreen; },
                   {kGreen, kRed}, 1, alternatingIndices()},
        RecordCase{"raw_words", [](int r, int c) { return (r + c) % 2 ? kRed : kGreen; }, {}, 0,
                   alternatingWords()}),
    testsupport::ByName());

// ---------------------------------------------------------------------------
// Map section
// ---------------------------------------------------------------------------

Bytes repeat(unsigned char byte, int times)
{
    // times is cast to size_t, so it must not be negative.
    return Bytes(size_t(times), byte);
}

// A change-run case: which blocks of frame 1 differ from frame 0, and the run bytes expected at
// the start of the map section.
struct ChangeCase {
    const char *name;
    std::function<bool(int block)> changed; // frame 1 against frame 0
    Bytes runs;
};

void PrintTo(const ChangeCase &c, std::ostream *os)
{
    *os << c.name;
}

class ChangeRunTest : public testing::TestWithParam<ChangeCase> {};

// Builds a two-frame group of 3600 blocks: frame 0 holds b % 7, and frame 1 holds the same value
// or, where the case flags the block, 1000 + b, so only flagged blocks differ. Expected output of
// writeMap(1): the change runs for frame 1, 7200 bytes of frame-0 values, two bytes per changed
// value, then 2 × 1440 bytes of block-code words, 7200 blocks over two frames packed five per
// word.
TEST_P(ChangeRunTest, FlagsRunByFrame)
{
    InTempDir dir;
    const ChangeCase &c = GetParam();
    auto e = startedEncoder(0, 2);
    e->_framesInGroup = 2;
    int changes = 0;
    for (int b = 0; b < 3600; ++b) {
        e->_map[b] = (unsigned short)(b % 7);
        e->_mapType[b] = 0;
        const bool changed = c.changed(b);
        changes += changed;
        e->_map[3600 + b] = (unsigned short)(changed ? 1000 + b : b % 7);
        e->_mapType[3600 + b] = 2; // codes alone do not count as changes
    }
    Bytes bytes;
    captured([&] {
        // Both passes run in order, as for a real key frame; only the bytes of pass 1 are
        // compared.
        e->writeMap(0);
        bytes = bytesWritten(*e, [&] { e->writeMap(1); });
    });
    // For two frames: 7200 for the frame-0 values plus 2 per changed value; e.g.
    // every_block_changed expects 7200 + 7200.
    EXPECT_EQ(e->_tailleMap, 7200 + 2 * changes);
    ASSERT_EQ(bytes.size(), c.runs.size() + 7200 + 2 * changes + 2 * 1440);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + c.runs.size()), c.runs);
    // Frame-0 values, then the changed values of frame 1 in block order.
    const size_t values = c.runs.size();
    // Block 5 of frame 0 holds 5 % 7 = 5, ten bytes past the runs.
    EXPECT_EQ(le16(bytes, values + 2 * 5), 5u);
    // The first changed value comes right after the 7200 bytes of frame-0 values and belongs to
    // the lowest flagged block.
    if (changes > 0) {
        int first = 0;
        while (!c.changed(first))
            ++first;
        EXPECT_EQ(le16(bytes, values + 7200), 1000u + first);
    }
}

// Each run byte is flag × 128 + length − 1, so 0x7F is 128 unchanged blocks and 0xFF 128 changed;
// 28 full runs cover 3584 blocks and 0x0F or 0x8F the last 16. In run_of_129_changed the 129th
// block gets its own run 0x80 after 0xFF, and the unchanged tail is 0x0E, 15 blocks, since 128 + 1
// + 27 × 128 = 3585. alternating_flags needs one byte per block, 3600 in all, as each run has
// length 1.
INSTANTIATE_TEST_SUITE_P(
    Mv19, ChangeRunTest,
    testing::Values(
        ChangeCase{"still_frame", [](int) { return false; }, repeat(0x7F, 28) + Bytes{0x0F}},
        ChangeCase{"every_block_changed", [](int) { return true; }, repeat(0xFF, 28) + Bytes{0x8F}},
        ChangeCase{"run_of_128_changed", [](int b) { return b < 128; },
                   Bytes{0xFF} + repeat(0x7F, 27) + Bytes{0x0F}},
        ChangeCase{"run_of_129_changed", [](int b) { return b < 129; },
                   Bytes{0xFF, 0x80} + repeat(0x7F, 27) + Bytes{0x0E}},
        ChangeCase{"last_block_changed", [](int b) { return b == 3599; },
                   repeat(0x7F, 28) + Bytes{0x0E, 0x80}},
        ChangeCase{"alternating_flags", [](int b) { return b % 2 == 1; },
                   [] {
                       Bytes b;
                       for (int i = 0; i < 1800; ++i) {
                           b.push_back(0x00);
                           b.push_back(0x80);
                       }
                       return b;
                   }()}),
    testsupport::ByName());

// Three frames in which every block changes: frames 1 and 2 each get their own 29 run bytes ending
// in 0x8F, so no run carries across a frame's end. Size: 58 run bytes, 7200 frame-0 bytes, 2 ×
// 7200 for the changed values of frames 1 and 2, and 2 × 720 bytes of block-code words per frame.
TEST(Mv19Map, RunsEndAtEachFramesEnd)
{
    InTempDir dir;
    auto e = startedEncoder(0, 3);
    e->_framesInGroup = 3;
    for (int i = 0; i < 3 * 3600; ++i) {
        e->_map[i] = (unsigned short)(i / 3600); // every value changes each frame
        e->_mapType[i] = 0;
    }
    Bytes bytes;
    captured([&] { bytes = bytesWritten(*e, [&] { e->writeMap(1); }); });
    const Bytes frameRuns = repeat(0xFF, 28) + Bytes{0x8F};
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 58), frameRuns + frameRuns);
    EXPECT_EQ(bytes.size(), 58u + 7200 + 2 * 7200 + 2 * 3 * 720);
}

// A one-frame group has no change runs, so the block-code words start right after the 7200 value
// bytes. Codes of blocks 0-4 fill bits 2-0, 5-3 and upward, three bits each, giving 1 + 2·8 + 3·64
// + 4·512 + 5·4096; block 3599 is the fifth code of word 719, hence 3 × 4096.
TEST(Mv19Map, BlockCodesPutTheFirstCodeInTheLowBits)
{
    InTempDir dir;
    auto e = startedEncoder(0, 1);
    e->_framesInGroup = 1;
    for (int b = 0; b < 3600; ++b) {
        e->_map[b] = 0;
        e->_mapType[b] = 0;
    }
    const unsigned char codes[10] = {1, 2, 3, 4, 5, 6, 0, 0, 0, 7};
    std::copy(codes, codes + 10, e->_mapType);
    e->_mapType[3599] = 3;
    Bytes bytes;
    std::string printed = captured([&] { bytes = bytesWritten(*e, [&] { e->writeMap(1); }); });
    EXPECT_EQ(printed, "- - - ecrire map pass=1\n");
    ASSERT_EQ(bytes.size(), 7200u + 1440u);
    EXPECT_EQ(le16(bytes, 7200), 1u + 2 * 8 + 3 * 64 + 4 * 512 + 5 * 4096);
    EXPECT_EQ(le16(bytes, 7202), 6u + 7 * 4096);
    EXPECT_EQ(le16(bytes, 7200 + 2 * 719), 3u * 4096);
}

// Tiles typed 5, 0, 9, 0, 2 sort by type into 1, 3, 4, 0, 2, the two type-0 tiles keeping their
// order. position[t] is the new index of old tile t, e.g. tile 0 (type 5) lands at 3. Map entries
// with a non-zero block code are renumbered through position; entries with code 0 keep their
// value.
TEST(Mv19Map, SortByTypeRenumbersTileReferencesOnly)
{
    InTempDir dir;
    auto e = startedEncoder(0, 1);
    const int types[5] = {5, 0, 9, 0, 2};
    for (int t = 0; t < 5; ++t)
        e->_tileInfo[t].tileType = types[t];
    e->_totalTiles = 5;
    e->_framesInGroup = 1;
    for (int b = 0; b < 3600; ++b) {
        e->_map[b] = (unsigned short)(b % 5);
        e->_mapType[b] = (unsigned char)(b % 2 ? 0 : 1 + b % 6);
    }
    e->sortTilesByType();
    const int sorted[5] = {1, 3, 4, 0, 2}; // types 0, 0, 2, 5, 9
    const int position[5] = {3, 0, 4, 1, 2};
    for (int s = 0; s < 5; ++s)
        EXPECT_EQ(e->_sortedTiles[s], sorted[s]) << s;
    EXPECT_EQ(e->_nbTilesDeType[0], 2);
    EXPECT_EQ(e->_nbTilesDeType[2], 1);
    EXPECT_EQ(e->_nbTilesDeType[5], 1);
    EXPECT_EQ(e->_nbTilesDeType[9], 1);
    for (int b = 0; b < 3600; ++b) {
        const int expected = b % 2 ? b % 5 : position[b % 5]; // flat words stay
        ASSERT_EQ(e->_map[b], expected) << b;
    }
}

// With no frames in the group both passes still print their line, but nothing is written and
// _tailleMap stays at the 0 set before.
TEST(Mv19Map, KeyFrameWithoutFramesHasNoMap)
{
    InTempDir dir;
    auto e = startedEncoder(0, 1);
    e->_framesInGroup = 0;
    e->_tailleMap = 0;
    Bytes bytes;
    const std::string printed = captured([&] {
        e->writeMap(0);
        bytes = bytesWritten(*e, [&] { e->writeMap(1); });
    });
    EXPECT_EQ(printed, "- - - ecrire map pass=0\n- - - ecrire map pass=1\n");
    EXPECT_TRUE(bytes.empty());
    EXPECT_EQ(e->_tailleMap, 0);
}

// A one-frame movie of varied blocks: every kind of record, each written with
// exactly the size the count pass gave it.
TEST(Mv19Map, OneFrameOfVariedTilesHasTheCountedSizes)
{
    InTempDir dir;
    auto e = startedEncoder(1, 1, "busy.avi");
    // A fixed seed gives the same tiles, and so the same file, on every run.
    std::mt19937 random(2024);
    std::vector<std::array<int, 3>> colours;
    // Red and blue take multiples of 8 up to 248, green multiples of 4 up to 252, a 5-6-5 spread
    // of levels.
    for (int i = 0; i < 300; ++i)
        colours.push_back({int(random() % 32) * 8, int(random() % 64) * 4, int(random() % 32) * 8});
    for (int row = 0; row < 45; ++row) {
        for (int column = 0; column < 80; ++column) {
            // Kinds cycle through the blocks in raster order, so each of the seven appears about
            // 514 times among the 3600 blocks.
            const int kind = (row * 80 + column) % 7;
            std::array<int, 3> pick[8];
            for (auto &p : pick)
                p = colours[random() % colours.size()];
            for (int r = 0; r < 8; ++r) {
                for (int c = 0; c < 8; ++c) {
                    int k = 0;
                    switch (kind) {
                    case 0: k = r < 3 ? 0 : 1; break;           // two colours in rows
                    case 1: k = c < 5 ? 0 : 1; break;           // two colours in columns
                    case 2: k = c < 3 ? 0 : c < 6 ? 1 : 2; break; // long runs in columns
                    case 3: k = r; break;                        // short runs in rows
                    case 4: k = c; break;                        // short runs in columns
                    case 5: k = int(random() % 8); break;        // raw
                    // Kind 6: runs of 30, 10 and 24 pixels in raster order, three long runs in
                    // rows.
                    default: k = 8 * r + c < 30 ? 0 : 8 * r + c < 40 ? 1 : 2; break;
                    }
                    const int at = (8 * row + r) * 640 + 8 * column + c;
                    e->_planeR[at] = pick[k][0];
                    e->_planeG[at] = pick[k][1];
                    e->_planeB[at] = pick[k][2];
                }
            }
        }
    }
    const std::string printed = captured([&] { e->addFrame(); });
    // The encoder is destroyed before the file is read back.
    e.reset();

    const Bytes file = readFile(dir.path() / "busy.mv19");
    // The key-frame record starts after the 10-byte movie header: _totalTiles at 10, _tailleTiles
    // at 12, _tailleMap at 16 (one frame, so 3600 values and no changes), the ten type counts at
    // 20-39.
    const unsigned tiles = le16(file, 10);
    const unsigned long tileBytes = le32(file, 12);
    EXPECT_EQ(le32(file, 16), 3600u);
    unsigned typed = 0, kinds = 0;
    for (int type = 0; type < 10; ++type) {
        typed += le16(file, 20 + 2 * type);
        kinds += le16(file, 20 + 2 * type) > 0;
    }
    EXPECT_GT(tiles, 3000u);
    EXPECT_EQ(typed, tiles);
    EXPECT_GE(kinds, 8u) << printed;
    // 10-byte header, 542-byte key-frame header (2 + 4 + 4 + 20 type-count bytes + 512 palette
    // bytes), 7200 map bytes, 1440 block-code bytes, then the tile section; equality shows the
    // tiles written take the counted _tailleTiles.
    EXPECT_EQ(file.size(), 10 + 542 + 7200 + 1440 + tileBytes);
    EXPECT_NE(printed.find("_absoluteTotalTiles = " + std::to_string(tiles) + " \n"), std::string::npos);
}

} // namespace
} // namespace mv19test

// The mv19 encoder's lifecycle: start, header, key-frame grouping, refused
// movies, file names and files that cannot be created.

#include "mv19_fixture.h"

#include <cerrno>
#include <cstring>
#include <random>

namespace mv19test {
namespace {

// Puts a random block at block position (0, 0): a new tile in every frame.
void randomFirstBlock(mv19 &e, std::mt19937 &random)
{
    // Rows step by 640 because each plane is 640 values wide; only the 8×8 block in the top-left
    // corner gets new values, so every other block keeps what it held.
    for (int r = 0; r < 8; ++r) {
        for (int c = 0; c < 8; ++c) {
            e._planeR[r * 640 + c] = int(random() % 256);
            e._planeG[r * 640 + c] = int(random() % 256);
            e._planeB[r * 640 + c] = int(random() % 256);
        }
    }
}

TEST(Mv19Lifecycle, StartPrintsItsLinesAndTheHeaderStatistics)
{
    InTempDir dir;
    mv19 *e = nullptr;
    const std::string printed = captured([&] {
        e = new mv19;
        e->_compressionRate = 3;
        e->startCompression("clip.avi", 17);
    });
    // The key-frame count is the frame count split into groups of 16, rounded up: 17 frames give
    // 2.
    EXPECT_EQ(printed, "mv19 constructor\n"
                       "start compression MV19 \n"
                       "movie: clip.avi\n"
                       "frames / keyFrames 17 / 2 \n"
                       "alpha 0 \n"
                       "qualite 3 \n"
                       "- - - ecrire header\n"
                       "version: 19\n"
                       "qualite: 3\n"
                       "w x h : 640 x 360\n"
                       "_alpha: 0\n"
                       "_totalFrames: 17\n");
    EXPECT_EQ(e->_threshold, 3);
    EXPECT_EQ(e->_matchThreshold, 12);
    // 3,600 blocks per frame is the 640 × 360 frame cut into 8×8 blocks: 80 across times 45 down.
    EXPECT_EQ(e->_blocksPerFrame, 3600);
    delete e;
}

// One start of the encoder and its expected ten header bytes: version, rate, width and height as
// little-endian 16-bit words, alpha, the key-frame count in one byte, then the frame count as a
// little-endian 16-bit word; status is the _error expected after the start.
struct HeaderCase {
    const char *name;
    int rate;
    int frames;
    int status;
    Bytes header;
};

void PrintTo(const HeaderCase &c, std::ostream *os)
{
    *os << c.name;
}

class HeaderTest : public testing::TestWithParam<HeaderCase> {};

TEST_P(HeaderTest, StartWritesTheTenByteHeader)
{
    InTempDir dir;
    const HeaderCase &c = GetParam();
    auto e = startedEncoder(c.rate, c.frames);
    // In the cases below, status 4 goes with counts over 250 or negative and status 5 with no
    // frame at all.
    EXPECT_EQ(e->_error, c.status);
    if (c.status != 0) {
        // A refused movie's header is written and dropped at once; these are
        // the fields it carried.
        EXPECT_EQ(e->_file, nullptr);
        EXPECT_EQ(e->_nbKeyFrames, c.header[7]);
        // The frame count is read little-endian: for refused_256 that is 0 | 1 << 8 = 256.
        EXPECT_EQ(e->_totalFrames, c.header[8] | c.header[9] << 8);
        EXPECT_TRUE(directoryEntries(dir.path()).empty());
        return;
    }
    // The header is in the file from the start, but the file takes the
    // movie's name only at the end: now it is the one temporary file.
    ASSERT_NE(e->_file, nullptr);
    // The header may still sit in the stdio buffer; without the flush, the read below could find
    // fewer than ten bytes.
    std::fflush(e->_file);
    const std::vector<std::string> entries = directoryEntries(dir.path());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_NE(entries[0], "t.mv19");
    EXPECT_EQ(readFile(dir.path() / entries[0]), c.header);
}

// accepted_250 needs 16 key frames: 15 of 16 frames and a last one of 10.
INSTANTIATE_TEST_SUITE_P(
    Mv19, HeaderTest,
    testing::Values(
        HeaderCase{"accepted_17", 3, 17, 0, {19, 3, 0x80, 0x02, 0x68, 0x01, 0, 2, 17, 0}},
        HeaderCase{"accepted_250", 9, 250, 0, {19, 9, 0x80, 0x02, 0x68, 0x01, 0, 16, 250, 0}},
        HeaderCase{"accepted_16", 0, 16, 0, {19, 0, 0x80, 0x02, 0x68, 0x01, 0, 1, 16, 0}},
        HeaderCase{"refused_251", 2, 251, 4, {19, 2, 0x80, 0x02, 0x68, 0x01, 0, 16, 251, 0}},
        HeaderCase{"refused_256", 5, 256, 4, {19, 5, 0x80, 0x02, 0x68, 0x01, 0, 16, 0, 1}},
        HeaderCase{"refused_none", 0, 0, 5, {19, 0, 0x80, 0x02, 0x68, 0x01, 0, 0, 0, 0}},
        // -1 is 65,535 frames in 16 bits; 4,096 key frames kept in a byte.
        HeaderCase{"refused_negative", 9, -1, 4, {19, 9, 0x80, 0x02, 0x68, 0x01, 0, 0, 0xFF, 0xFF}},
        // 65,552 is refused on the whole count though its low 16 bits are 16.
        HeaderCase{"refused_beyond_16_bits", 1, 65552, 4,
                   {19, 1, 0x80, 0x02, 0x68, 0x01, 0, 1, 16, 0}}),
    testsupport::ByName());

TEST(Mv19Lifecycle, RefusedMovieLeavesNoFileAndNoOpenFile)
{
    InTempDir dir;
    const int before = openDescriptors();
    mv19 *e = nullptr;
    const std::string printed = captured([&] {
        e = new mv19;
        e->_compressionRate = 2;
        e->startCompression("refused.mov", 251);
        for (int f = 0; f < 3; ++f)
            e->addFrame();
    });
    // A refused movie counts no frame: each of the three addFrame calls prints "erreur! " instead.
    EXPECT_EQ(e->_currentFrame, 0);
    EXPECT_NE(printed.find("- - - ecrire header\nversion: 19\n"), std::string::npos) << printed;
    EXPECT_EQ(countOf(printed, "erreur! \n"), 3u);
    EXPECT_EQ(printed.find("- - - END"), std::string::npos);
    // The header went into a temporary file, closed and removed at the start.
    EXPECT_EQ(openDescriptors(), before);
    EXPECT_TRUE(directoryEntries(dir.path()).empty());
    delete e;
    EXPECT_EQ(openDescriptors(), before);
}

struct NameCase {
    const char *name;
    std::string movie;
    std::string file;
};

void PrintTo(const NameCase &c, std::ostream *os)
{
    *os << c.name;
}

class FileNameTest : public testing::TestWithParam<NameCase> {};

TEST_P(FileNameTest, FileIsNamedAfterTheMovieLessItsLastFourCharacters)
{
    InTempDir dir;
    const NameCase &c = GetParam();
    // One frame is enough for the conversion to end, so the file takes its final name.
    auto e = startedEncoder(2, 1, c.movie);
    captured([&] { e->addFrame(); });
    e.reset();
    EXPECT_EQ(directoryEntries(dir.path()), std::vector<std::string>{c.file});
}

// The last four characters go whatever they are, so ".MP4" goes as well; "abc", being shorter,
// keeps all three. The 240-character stem plus ".mv19" still makes a name that can be created,
// while the 400-character one below gets ENAMETOOLONG.
INSTANTIATE_TEST_SUITE_P(
    Mv19, FileNameTest,
    testing::Values(NameCase{"plain", "clip.avi", "clip.mv19"},
                    NameCase{"two_dots", "a.b.mov", "a.b.mv19"},
                    NameCase{"upper_case_extension", "Clip.MP4", "Clip.mv19"},
                    NameCase{"shorter_than_four", "abc", "abc.mv19"},
                    NameCase{"long", std::string(240, 'n') + ".mp4", std::string(240, 'n') + ".mv19"}),
    testsupport::ByName());

struct UncreatableCase {
    const char *name;
    std::string movie;
    const char *blockingDirectory; // made beforehand, or nullptr
    int frames;
    int error; // the reason the line gives
};

void PrintTo(const UncreatableCase &c, std::ostream *os)
{
    *os << c.name;
}

class UncreatableTest : public testing::TestWithParam<UncreatableCase> {};

TEST_P(UncreatableTest, CodesOnWithoutAFile)
{
    InTempDir dir;
    const UncreatableCase &c = GetParam();
    if (c.blockingDirectory)
        std::filesystem::create_directory(c.blockingDirectory);
    const std::vector<std::string> entries = directoryEntries(dir.path());
    const int before = openDescriptors();
    // A fixed seed gives every run the same frames.
    std::mt19937 random(8);
    const std::string printed = captured([&] {
        mv19 *e = new mv19;
        e->_compressionRate = 2;
        e->startCompression(c.movie, c.frames);
        // At most 20 frames are handed over, enough for a second key frame; the refused 251-frame
        // case gets 20 as well.
        for (int f = 0; f < std::min(c.frames, 20); ++f) {
            randomFirstBlock(*e, random);
            e->addFrame();
        }
        delete e;
    });
    // The expected name is the movie's name less its last four characters, plus ".mv19".
    const std::string line = "error creating file ./" + c.movie.substr(0, c.movie.size() - 4) + ".mv19: " +
                             std::strerror(c.error) + "\n";
    EXPECT_NE(printed.find("- - - ecrire header\n" + line), std::string::npos) << printed.substr(0, 600);
    EXPECT_EQ(printed.find("version: 19"), std::string::npos);
    // The conversion still runs to its last frame, but ends on the error.
    EXPECT_EQ(countOf(printed, "- - - END\n"), 0u);
    // An accepted movie reports the error twice: once at the start and once as its very last line,
    // where the file would be closed. A refused movie stops after the report at the start.
    if (c.frames <= 250) {
        EXPECT_EQ(countOf(printed, line), 2u);
        ASSERT_GE(printed.size(), line.size());
        EXPECT_EQ(printed.substr(printed.size() - line.size()), line);
    } else {
        EXPECT_EQ(countOf(printed, line), 1u);
    }
    EXPECT_EQ(directoryEntries(dir.path()), entries);
    EXPECT_EQ(openDescriptors(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Mv19, UncreatableTest,
    testing::Values(UncreatableCase{"missing_directory", "missing/clip.avi", nullptr, 17, ENOENT},
                    UncreatableCase{"name_taken_by_a_directory", "clip.avi", "clip.mv19", 17, EISDIR},
                    UncreatableCase{"name_too_long", std::string(400, 'n') + ".avi", nullptr, 2,
                                    ENAMETOOLONG},
                    UncreatableCase{"refused_and_missing_directory", "missing/clip.avi", nullptr,
                                    251, ENOENT}),
    testsupport::ByName());

// Size of a key-frame record of g still frames of flat blocks (no tiles):
// record header and palette, 29 change-run bytes per frame after the first,
// 3,600 frame-0 values and 720 code words per frame.
size_t stillRecordSize(int g)
{
    // For g = 16: 542 + 435 + 7,200 + 23,040 = 31,217 bytes. For g = 1: 542 + 7,200 + 1,440 =
    // 9,182.
    return 542 + 29 * size_t(g - 1) + 7200 + 1440 * size_t(g);
}

struct GroupCase {
    int frames;
    const char *lastLine;
    size_t cancelled;
    size_t records;
    int keyFrames;
};

void PrintTo(const GroupCase &c, std::ostream *os)
{
    *os << c.frames << " frames";
}

class GroupTest : public testing::TestWithParam<GroupCase> {};

TEST_P(GroupTest, FramesAreGroupedIntoKeyFramesOf16)
{
    InTempDir dir;
    const GroupCase &c = GetParam();
    auto e = startedEncoder(2, c.frames, "still.avi"); // black frames: every block flat
    const std::string printed = captured([&] {
        for (int f = 0; f < c.frames; ++f)
            e->addFrame();
    });
    e.reset();

    // N in "last N 16" is the frame count modulo 16: 17 gives 1, 250 gives 10 and 16 gives 0.
    EXPECT_EQ(countOf(printed, c.lastLine), 1u);
    EXPECT_EQ(countOf(printed, "last "), 1u);
    // With 16 frames, the 16th frame completes the only key frame. The closing flush then finds
    // nothing to write and is cancelled, but it still prints a key frame reset.
    EXPECT_EQ(countOf(printed, "!! cancelled !!\n"), c.cancelled);
    EXPECT_EQ(countOf(printed, "- - - ecrire tiles 0\n"), c.records);
    EXPECT_EQ(countOf(printed, "- - - key frame reset\n"), c.records + c.cancelled);
    EXPECT_EQ(countOf(printed, "- - - END\n"), 1u);

    const Bytes file = readFile(dir.path() / "still.mv19");
    ASSERT_GE(file.size(), 10u);
    // Header byte 7 holds the key-frame count.
    EXPECT_EQ(file[7], c.keyFrames);
    size_t expectedSize = 10;
    // Each record holds at most 16 frames, so 17 frames make 10 + 31,217 + 9,182 = 40,409 bytes.
    for (int left = c.frames; left > 0; left -= 16)
        expectedSize += stillRecordSize(std::min(left, 16));
    EXPECT_EQ(file.size(), expectedSize);

    // The first record: no tiles, the map of still frames.
    const int g = std::min(c.frames, 16);
    // Past the 10-byte file header, each record begins with a 16-bit tile count, a 32-bit tile
    // byte count and a 32-bit map size.
    EXPECT_EQ(le16(file, 10), 0u);
    EXPECT_EQ(le32(file, 12), 0u);
    EXPECT_EQ(le32(file, 16), 3600u);
    Bytes runs;
    for (int frame = 1; frame < g; ++frame) {
        runs.insert(runs.end(), 28, 0x7F);
        runs.push_back(0x0F);
    }
    // The change-run bytes start after the file header, the record header and the palette, at 10 +
    // 542 = 552; there are 29 for each frame after the first.
    EXPECT_EQ(Bytes(file.begin() + 552, file.begin() + 552 + runs.size()), runs);
}

INSTANTIATE_TEST_SUITE_P(Mv19, GroupTest,
                         testing::Values(GroupCase{1, "last 1 16\n", 0, 1, 1},
                                         GroupCase{16, "last 0 16\n", 1, 1, 1},
                                         GroupCase{17, "last 1 16\n", 0, 2, 2},
                                         GroupCase{250, "last 10 16\n", 0, 16, 16}),
                         [](const testing::TestParamInfo<GroupCase> &info) {
                             // Parameter names such as frames_17.
                             return "frames_" + std::to_string(info.param.frames);
                         });

TEST(Mv19Lifecycle, OneFrameMovieEndsWithTheseLines)
{
    InTempDir dir;
    auto e = startedEncoder(2, 1);
    const std::string printed = captured([&] { e->addFrame(); });
    std::string expected = "last 1 16\n"
                           "- - - ecrire map pass=0\n"
                           "- - - ecrire key frame 0 / 1 pass=1\n";
    // All ten tile-type counters stay at zero because black frames hold only flat blocks.
    for (int type = 0; type < 10; ++type)
        expected += "_nbTilesDeType[" + std::to_string(type) + "] 0 \n";
    expected += "_totalTiles: 0\n"
                "_tailleTiles: 0\n"
                "_tailleMap: 3600\n"
                "- - - ecrire map pass=1\n"
                "- - - ecrire tiles 0\n"
                "- - - key frame reset\n"
                "- - - fermer Fichier MV19\n"
                "_absoluteTotalTiles = 0 \n"
                "- - - END\n";
    EXPECT_EQ(printed, expected);
}

TEST(Mv19Lifecycle, SixteenFramesEndWithACancelledFlush)
{
    InTempDir dir;
    auto e = startedEncoder(2, 16);
    const std::string printed = captured([&] {
        for (int f = 0; f < 16; ++f)
            e->addFrame();
    });
    // Here the only key frame was already written when frame 16 arrived, so the closing flush asks
    // for key frame 1 of 1 and is cancelled.
    const std::string tail = "last 0 16\n"
                             "- - - ecrire map pass=0\n"
                             "- - - ecrire key frame 1 / 1 pass=1\n"
                             "!! cancelled !!\n"
                             "- - - key frame reset\n"
                             "- - - fermer Fichier MV19\n"
                             "_absoluteTotalTiles = 0 \n"
                             "- - - END\n";
    ASSERT_GE(printed.size(), tail.size());
    EXPECT_EQ(printed.substr(printed.size() - tail.size()), tail);
}

TEST(Mv19Lifecycle, EachKeyFrameRecordCarriesItsOwnTiles)
{
    InTempDir dir;
    auto e = startedEncoder(0, 17, "tiles.avi");
    std::mt19937 random(4);
    const std::string printed = captured([&] {
        for (int f = 0; f < 17; ++f) {
            randomFirstBlock(*e, random);
            e->addFrame();
        }
    });
    e.reset();
    // 17 tiles in all: 16 in the first key frame and 1 in the second.
    EXPECT_NE(printed.find("_absoluteTotalTiles = 17 \n"), std::string::npos);

    const Bytes file = readFile(dir.path() / "tiles.mv19");
    // Key frame 0: 16 tiles, block 0 changes in every frame.
    EXPECT_EQ(le16(file, 10), 16u);
    // The map has one entry per block of frame 0, plus one for each of the 15 later frames whose
    // block 0 changed.
    EXPECT_EQ(le32(file, 16), 3600u + 15);
    Bytes runs;
    for (int frame = 1; frame < 16; ++frame) {
        // Because block 0 changes, each later frame takes 30 run bytes, one more than a still
        // frame.
        runs.push_back(0x80);
        runs.insert(runs.end(), 28, 0x7F);
        runs.push_back(0x0E);
    }
    EXPECT_EQ(Bytes(file.begin() + 552, file.begin() + 552 + runs.size()), runs);
    // The second record starts after the file header, the record header and palette, 15 × 30 run
    // bytes, 3,615 map entries of two bytes, 16 frames of 1,440 code bytes, and the tile bytes
    // that the first record announces.
    const size_t second = 10 + 542 + runs.size() + 2 * (3600 + 15) + 1440 * 16 + le32(file, 12);
    // Key frame 1: one frame and its one tile.
    ASSERT_LT(second + 30, file.size());
    // The same record offsets apply here: tile count at +0, tile bytes at +2, map size at +6.
    EXPECT_EQ(le16(file, second), 1u);
    EXPECT_EQ(le32(file, second + 6), 3600u);
    // A one-frame record has no run bytes: 542 + 7,200 + 1,440 plus its own tile bytes.
    EXPECT_EQ(file.size(), second + 542 + 7200 + 1440 + le32(file, second + 2));
}

} // namespace
} // namespace mv19test

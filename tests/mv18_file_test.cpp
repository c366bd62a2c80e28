// mv18 file writer: header, map records (run and raw forms), block-code
// words, the order of the tile section, the sizes the header carries, and the
// movie's name: taken only by a movie written whole, never written through.

#include "mv18_fixture.h"

#include <cerrno>
#include <cstring>
#include <functional>

#include <sys/stat.h>

using namespace mv18test;

namespace {

const size_t kHeader = 548;

struct Movie {
    std::unique_ptr<mv18> encoder;
    Bytes file;
    std::string console;
};

class Mv18File : public Mv18Dir {
protected:
    // Codes `frames` frames painted by `paint` and reads back movie.mv18.
    Movie run(int rate, int frames, const std::function<void(mv18 &, int)> &paint)
    {
        Movie m;
        m.encoder = started(rate, frames, "movie.avi");
        m.console = captured([&] {
            for (int f = 0; f < frames; ++f) {
                paint(*m.encoder, f);
                m.encoder->addFrame();
            }
        });
        // Only a regular file is read: a device behind the name may never end.
        if (std::filesystem::is_regular_file("movie.mv18"))
            m.file = readFile("movie.mv18");
        return m;
    }
};

// Size of the map section: 1,200 records, each a run form (word R, then R
// bytes and R words) or a raw form (word 0, then F words).
size_t mapSectionSize(const Bytes &file, int frames)
{
    size_t at = kHeader;
    for (int b = 0; b < 1200; ++b) {
        const int runs = le16(file, at);
        at += runs == 0 ? 2 + 2 * frames : 2 + 3 * runs;
    }
    return at - kHeader;
}

// The map value of every frame at block position b.
std::vector<int> valuesAt(const Bytes &file, int frames, int b)
{
    size_t at = kHeader;
    for (int k = 0; k < b; ++k) {
        const int runs = le16(file, at);
        at += runs == 0 ? 2 + 2 * frames : 2 + 3 * runs;
    }
    std::vector<int> values;
    const int runs = le16(file, at);
    if (runs == 0) {
        for (int f = 0; f < frames; ++f)
            values.push_back(le16(file, at + 2 + 2 * f));
    } else {
        for (int r = 0; r < runs; ++r)
            for (int k = 0; k <= file.at(at + 2 + r); ++k)
                values.push_back(le16(file, at + 2 + runs + 2 * r));
    }
    return values;
}

int blockCode(const Bytes &file, int frames, int frame, int block)
{
    const size_t codes = kHeader + mapSectionSize(file, frames);
    const int k = frame * 1200 + block;
    const int word = le16(file, codes + 2 * (k / 5));
    return (word >> (3 * (4 - k % 5))) & 7;
}

TEST_F(Mv18File, HeaderAndMapOfAOneFrameMovie)
{
    Movie m = run(7, 1, [](mv18 &e, int) { paintFrame(e, fromWord(0x1234)); });
    const Bytes &d = m.file;
    ASSERT_EQ(d.size(), kHeader + 4800 + 480);
    EXPECT_EQ(d[0], 18);
    EXPECT_EQ(d[1], 7);
    EXPECT_EQ(le16(d, 2), 320);
    EXPECT_EQ(le16(d, 4), 240);
    EXPECT_EQ(d[6], 0);
    EXPECT_EQ(d[7], 0) << "reserved byte";
    EXPECT_EQ(le16(d, 8), 1);
    EXPECT_EQ(le16(d, 10), 0);
    EXPECT_EQ(le32(d, 12), 0);
    EXPECT_EQ(le32(d, 16), 2400);
    for (int i = 20; i < 548; ++i)
        ASSERT_EQ(d[i], 0) << "type counts and palette of a movie without tiles, offset " << i;
    for (int b = 0; b < 1200; ++b) {
        const size_t at = kHeader + 4 * b;
        ASSERT_EQ(le16(d, at), 0) << b;
        ASSERT_EQ(le16(d, at + 2), 0x1234) << b;
    }
    for (size_t at = kHeader + 4800; at < d.size(); ++at)
        ASSERT_EQ(d[at], 0);
}

TEST_F(Mv18File, MapRecordsTakeTheRunOrTheRawForm)
{
    const int A = 0x1234, B = 0x4321, C = 0x7777;
    struct Case {
        std::vector<int> colours; // one uniform frame each
        Bytes record;             // of every block position
        int mapField;             // header: the counted size, halved
    };
    const Case cases[] = {
        {{A}, {0, 0, 0x34, 0x12}, 2400},
        {{A, A}, {1, 0, 1, 0x34, 0x12}, 3600}, // 5 bytes, counted as 6
        {{A, A, B}, {0, 0, 0x34, 0x12, 0x34, 0x12, 0x21, 0x43}, 4800},
        {{A, A, B, B}, {2, 0, 1, 1, 0x34, 0x12, 0x21, 0x43}, 4800},
        {{A, A, A, B, C}, {3, 0, 2, 0, 0, 0x34, 0x12, 0x21, 0x43, 0x77, 0x77}, 7200},
        {{A, B, A, B}, {0, 0, 0x34, 0x12, 0x21, 0x43, 0x34, 0x12, 0x21, 0x43}, 6000},
    };
    for (const Case &c : cases) {
        const int frames = (int)c.colours.size();
        Movie m = run(0, frames, [&](mv18 &e, int f) { paintFrame(e, fromWord(c.colours[f])); });
        const Bytes &d = m.file;
        ASSERT_EQ(d.size(), kHeader + 1200 * c.record.size() + 480 * frames) << frames;
        EXPECT_EQ(le32(d, 16), c.mapField) << frames;
        for (int b = 0; b < 1200; ++b) {
            const size_t at = kHeader + b * c.record.size();
            ASSERT_TRUE(std::equal(c.record.begin(), c.record.end(), d.begin() + at)) << frames << " block " << b;
        }
    }
}

TEST_F(Mv18File, TwoHundredFiftyUnchangingFrames)
{
    Movie m = run(3, 250, [](mv18 &e, int f) {
        if (f == 0)
            paintFrame(e, fromWord(0xBEEF));
    });
    const Bytes &d = m.file;
    ASSERT_EQ(d.size(), kHeader + 6000 + 120000);
    EXPECT_EQ(le16(d, 8), 250);
    EXPECT_EQ(le32(d, 16), 3600);
    EXPECT_EQ(d[kHeader + 2], 249);
    EXPECT_EQ(le16(d, kHeader + 3), 0xBEEF);
    EXPECT_NE(m.console.find("_totalFrames: 250\n"), std::string::npos);
    EXPECT_NE(m.console.find("_tailleMap: 3600\n"), std::string::npos);
}

TEST_F(Mv18File, BlockCodesAndTheOrderOfTheTileSection)
{
    const int A = 0x0841, B = 0xF7DE;
    Block halves;
    for (int i = 0; i < 64; ++i)
        halves[i] = fromWord(i < 32 ? A : B);
    std::mt19937 rng(11);
    const Block noise = noiseBlock(rng);
    const Block noise2 = noiseBlock(rng);

    // Block 0 black; block 1 the halves (tile 0, long runs); blocks 2-4 the
    // noise (tile 1, raw indices) as it is, mirrored, and turned; block 5
    // other noise (tile 2, raw indices).
    Movie m = run(0, 1, [&](mv18 &e, int) {
        paintFrame(e, {0, 0, 0});
        paintBlock(e, 0, 1, halves);
        paintBlock(e, 0, 2, noise);
        paintBlock(e, 0, 3, seenThrough(noise, 2));
        paintBlock(e, 0, 4, seenThrough(noise, 6));
        paintBlock(e, 0, 5, noise2);
    });
    mv18 &e = *m.encoder;
    ASSERT_EQ(e._totalTiles, 3);
    ASSERT_EQ(e._tileInfo[0].tileType, 2);
    ASSERT_EQ(e._tileInfo[1].tileType, 1);
    ASSERT_EQ(e._tileInfo[2].tileType, 1);

    const Bytes &d = m.file;
    EXPECT_EQ(le16(d, 10), 3);
    EXPECT_EQ(le32(d, 12), 64 + 64 + 4);
    const int counts[8] = {0, 2, 1, 0, 0, 0, 0, 0};
    for (int y = 0; y < 8; ++y)
        EXPECT_EQ(le16(d, 20 + 2 * y), counts[y]) << "type " << y;

    // The tile section holds type 1 first, in tile order: the noise at place
    // 0, the other noise at place 1, the halves at place 2; the map names
    // them so.
    const int expectedValues[6] = {0, 2, 0, 0, 0, 1};
    for (int b = 0; b < 6; ++b)
        EXPECT_EQ(valuesAt(d, 1, b), std::vector<int>{expectedValues[b]}) << "block " << b;

    const size_t codes = kHeader + 4800;
    EXPECT_EQ(le16(d, codes), 0 << 12 | 1 << 9 | 1 << 6 | 2 << 3 | 6);
    EXPECT_EQ(le16(d, codes + 2), 1 << 12);
    EXPECT_EQ(le16(d, codes + 4), 0);

    ASSERT_EQ(d.size(), codes + 480 + 132);
    int indexA = -1, indexB = -1;
    for (int i = 0; i < 256; ++i) {
        if (indexA < 0 && le16(d, 36 + 2 * i) == A)
            indexA = i;
        if (indexB < 0 && le16(d, 36 + 2 * i) == B)
            indexB = i;
    }
    ASSERT_GE(indexA, 0);
    ASSERT_GE(indexB, 0);
    const size_t tiles = codes + 480;
    EXPECT_EQ(le16(d, tiles + 128), 0x83FF);
    EXPECT_EQ(d[tiles + 130], indexA);
    EXPECT_EQ(d[tiles + 131], indexB);
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(le16(d, 36 + 2 * d[tiles + i]), wordOf(noise[i])) << "pixel " << i;
        EXPECT_EQ(le16(d, 36 + 2 * d[tiles + 64 + i]), wordOf(noise2[i])) << "pixel " << i;
    }
}

TEST_F(Mv18File, FlatValueAndTilePlaceShareOneRun)
{
    std::mt19937 rng(12);
    const Block noise = noiseBlock(rng);
    Movie m = run(0, 2, [&](mv18 &e, int f) {
        paintFrame(e, {0, 0, 0});
        if (f == 1)
            paintBlock(e, 0, 10, noise);
    });
    const Bytes &d = m.file;
    EXPECT_EQ(le32(d, 16), 3600) << "every position is one run";
    EXPECT_EQ(mapSectionSize(d, 2), 6000u);
    const Bytes record = {1, 0, 1, 0, 0};
    EXPECT_TRUE(std::equal(record.begin(), record.end(), d.begin() + kHeader + 50));
    EXPECT_EQ(blockCode(d, 2, 0, 10), 0);
    EXPECT_EQ(blockCode(d, 2, 1, 10), 1);
    EXPECT_EQ(le16(d, kHeader + 6000 + 2 * 242), 0x1000);
}

TEST_F(Mv18File, SizesAndReferencesOfABusierMovie)
{
    // Moving stripes and patches at rate 2: flat blocks, references, new
    // tiles of many types, runs and raw map records.
    std::mt19937 rng(5);
    const int frames = 6;
    Movie m = run(2, frames, [&](mv18 &e, int f) {
        for (int y = 0; y < 240; ++y) {
            for (int x = 0; x < 320; ++x) {
                const int i = y * 320 + x;
                const int band = ((x + 3 * f) / 5 + y / 16) % 6;
                e._planeR[i] = 40 * band;
                e._planeG[i] = x < 160 ? 100 : (y * 2 + f) % 256;
                e._planeB[i] = (x / 40) * 30;
            }
        }
        for (int p = 0; p < 40; ++p) {
            const int b = (p * 37 + f * 11) % 1200;
            paintBlock(e, b / 40, b % 40, noiseBlock(rng));
        }
    });
    mv18 &e = *m.encoder;
    const Bytes &d = m.file;
    const int tiles = e._totalTiles;
    ASSERT_GT(tiles, 100);
    EXPECT_EQ(le16(d, 10), tiles);

    int sum = 0, typesUsed = 0;
    for (int y = 0; y < 8; ++y) {
        const int n = le16(d, 20 + 2 * y);
        EXPECT_EQ(n, e._nbTilesDeType[y]);
        sum += n;
        typesUsed += n > 0;
    }
    EXPECT_EQ(sum, tiles);
    EXPECT_GE(typesUsed, 4);

    const size_t map = mapSectionSize(d, frames);
    const long tileBytes = le32(d, 12);
    EXPECT_EQ(d.size(), kHeader + map + 480 * frames + tileBytes) << "the counted tile section is what was written";
    EXPECT_GE(2 * le32(d, 16), (long)map);
    EXPECT_LE(2 * le32(d, 16), (long)map + 1200);

    // Every reference names a place in the tile section.
    for (int b = 0; b < 1200; ++b) {
        const std::vector<int> values = valuesAt(d, frames, b);
        ASSERT_EQ(values.size(), (size_t)frames);
        for (int f = 0; f < frames; ++f) {
            if (blockCode(d, frames, f, b) != 0) {
                ASSERT_LT(values[f], tiles) << "frame " << f << " block " << b;
            }
        }
    }
}

// Flat frames with a few noise blocks, so that the file has tiles too;
// f from 0 to 9.
void paintSome(mv18 &e, int f)
{
    std::mt19937 rng(f);
    paintFrame(e, {8 * f, 100, 200});
    for (int b = 0; b < 30; ++b)
        paintBlock(e, b, b + f, noiseBlock(rng));
}

TEST_F(Mv18File, WriteErrorLeavesTheEarlierMovieAndNoTemporaryFile)
{
    const Movie written = run(2, 3, paintSome);
    ASSERT_GT(written.file.size(), 8192u);
    ASSERT_GT(written.encoder->_totalTiles, 0);
    const std::string done = "FIN ecriture Fichier MV18\n";
    ASSERT_GE(written.console.size(), done.size());
    ASSERT_EQ(written.console.substr(written.console.size() - done.size()), done);

    // The same movie again, where no file may grow past 8 KB: the writes
    // fail part way, as on a full disk.
    writeText("movie.mv18", "an earlier movie");
    Movie failed;
    {
        FileSizeLimit limit(8192);
        failed = run(2, 3, paintSome);
    }

    // Every line as before, up to the closing line, which becomes the error.
    const std::string expected = written.console.substr(0, written.console.size() - done.size()) +
                                 "error writing file ./movie.mv18: " + std::strerror(EFBIG) + "\n";
    EXPECT_EQ(failed.console, expected);
    EXPECT_EQ(failed.encoder->_file, nullptr);
    EXPECT_EQ(files(), std::vector<std::string>{"movie.mv18"});
    EXPECT_EQ(readText("movie.mv18"), "an earlier movie");
}

// Conversions that write no movie: refused for their frame count, or
// abandoned (the encoder deleted) before their last frame. The earlier movie
// of that name and the rest of the folder stay exactly as they were.
struct UnfinishedCase {
    const char *name;
    int announced;
    int handed; // frames handed over before the encoder is deleted
};

void PrintTo(const UnfinishedCase &c, std::ostream *os)
{
    *os << c.name;
}

class Mv18Unfinished : public Mv18Dir, public ::testing::WithParamInterface<UnfinishedCase> {};

TEST_P(Mv18Unfinished, EarlierMovieAndFolderStayAsTheyWere)
{
    const UnfinishedCase c = GetParam();
    writeText("clip.mv18", "an earlier movie");
    writeText("notes.txt", "left alone");
    auto e = started(2, c.announced, "clip.avi");
    captured([&] {
        for (int f = 0; f < c.handed; ++f) {
            if (e->_planeR != nullptr)
                paintSome(*e, f % 3);
            e->addFrame();
        }
    });
    e.reset();
    EXPECT_EQ(files(), (std::vector<std::string>{"clip.mv18", "notes.txt"}));
    EXPECT_EQ(readText("clip.mv18"), "an earlier movie");
}

INSTANTIATE_TEST_SUITE_P(Conversions, Mv18Unfinished,
                         ::testing::Values(UnfinishedCase{"refused_251_frames", 251, 251},
                                           UnfinishedCase{"refused_no_frame", 0, 0},
                                           UnfinishedCase{"abandoned_after_2_of_3", 3, 2}),
                         testsupport::ByName());

// A symbolic link at the movie's name is replaced by the new movie; what it
// points to is never written, nor created when it is missing. The movie gets
// the permissions a new file gets: 0666 less the umask.
struct LinkCase {
    const char *name;
    bool targetExists;
};

void PrintTo(const LinkCase &c, std::ostream *os)
{
    *os << c.name;
}

class Mv18Link : public Mv18File, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(Mv18Link, LinkAtTheMovieNameBecomesTheNewMovie)
{
    const LinkCase c = GetParam();
    const Movie reference = run(2, 3, paintSome);
    ASSERT_FALSE(reference.file.empty());
    ASSERT_TRUE(std::filesystem::remove("movie.mv18"));

    std::filesystem::create_directory("elsewhere");
    if (c.targetExists)
        writeText("elsewhere/target", "the link's target");
    std::filesystem::create_symlink("elsewhere/target", "movie.mv18");
    const mode_t savedMask = umask(027);
    const Movie m = run(2, 3, paintSome);
    umask(savedMask);

    EXPECT_EQ(m.console, reference.console);
    EXPECT_FALSE(std::filesystem::is_symlink("movie.mv18"));
    EXPECT_EQ(m.file, reference.file);
    struct stat info;
    ASSERT_EQ(stat("movie.mv18", &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    if (c.targetExists) {
        EXPECT_EQ(readText("elsewhere/target"), "the link's target");
    } else {
        EXPECT_TRUE(std::filesystem::is_empty("elsewhere"));
    }
    EXPECT_EQ(files(), (std::vector<std::string>{"elsewhere", "movie.mv18"}));
}

INSTANTIATE_TEST_SUITE_P(Targets, Mv18Link,
                         ::testing::Values(LinkCase{"to_a_file", true}, LinkCase{"dangling", false}),
                         testsupport::ByName());

} // namespace

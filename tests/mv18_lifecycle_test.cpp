// mv18 lifecycle: status codes, console lines, the output file's name, and
// the tile limit.

#include "mv18_fixture.h"

#include <cctype>
#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

using namespace mv18test;

namespace {

// Builds the 16 lines that pass 0 of the write prints, one per tile type 0 to 15, each with a
// count of zero and a space before the newline. They match a movie that stored no tile, such as
// one uniform black frame.
std::string typeLines()
{
    std::string s;
    for (int y = 0; y < 16; ++y)
        s += "nb tiles type " + std::to_string(y) + " : 0 \n";
    return s;
}

// Adds nothing to Mv18Dir, so each lifecycle test still runs in a fresh directory of its own.
class Mv18Lifecycle : public Mv18Dir {};

// One frame count handed to startCompression, with the _error and _totalFrames it should leave
// behind.
struct StatusCase {
    int nbFrames;
    int error;
    int totalFrames;
};

void PrintTo(const StatusCase &c, std::ostream *os)
{
    *os << c.nbFrames << " frames";
}

class Mv18Status : public Mv18Dir, public ::testing::WithParamInterface<StatusCase> {};

// Even a refused count leaves the planes allocated and every counter at zero. Refusal shows only
// in _error.
TEST_P(Mv18Status, FrameCountDecidesTheStatus)
{
    const StatusCase c = GetParam();
    auto e = started(2, c.nbFrames);
    EXPECT_EQ(e->_error, c.error);
    EXPECT_EQ(e->_totalFrames, c.totalFrames);
    EXPECT_EQ(e->_currentFrame, 0);
    EXPECT_EQ(e->_totalTiles, 0);
    EXPECT_NE(e->_planeR, nullptr);
}

// 250 is the largest count accepted and 251 gets status 4, while 0 gets 5. -1 is kept as 65535 and
// 65537 as 1, yet both still get 4. So the stored count wraps to 16 bits, but the refusal is
// decided on the count as handed.
INSTANTIATE_TEST_SUITE_P(Counts, Mv18Status,
                         ::testing::Values(StatusCase{1, 0, 1}, StatusCase{250, 0, 250},
                                           StatusCase{251, 4, 251}, StatusCase{0, 5, 0},
                                           StatusCase{-1, 4, 65535}, StatusCase{65537, 4, 1}),
                         [](const ::testing::TestParamInfo<StatusCase> &info) {
                             const int n = info.param.nbFrames;
                             // A '-' may not appear in a test name, so a negative count is spelled
                             // with "minus".
                             return n < 0 ? "frames_minus" + std::to_string(-n) : "frames_" + std::to_string(n);
                         });

TEST_F(Mv18Lifecycle, RefusedMovieOnlyPrintsErreurAndWritesNothing)
{
    // Each refused count is tried in turn in the same directory, so the final check covers all
    // four.
    for (int frames : {251, 0, -1, 65537}) {
        auto e = started(2, frames);
        const std::string out = captured([&] {
            for (int i = 0; i < 3; ++i) {
                paintFrame(*e, {10, 20, 30});
                e->addFrame();
            }
        });
        // Every frame handed to a refused movie prints "erreur! " and is neither counted nor
        // written.
        EXPECT_EQ(out, "erreur! \nerreur! \nerreur! \n") << frames;
        EXPECT_EQ(e->_currentFrame, 0) << frames;
    }
    EXPECT_TRUE(files().empty());
}

TEST_F(Mv18Lifecycle, StartPrintsItsLinesAndNothingElse)
{
    // The object is made and deleted inside the capture, so the constructor line is part of the
    // output. A delete with no frame prints nothing after the start lines.
    const std::string out = captured([] {
        mv18 *e = new mv18;
        e->_compressionRate = 3;
        e->startCompression("holiday clip.mov", 12);
        delete e;
    });
    EXPECT_EQ(out, "mv18 constructor\nstart compression MV18 \nmovie: holiday clip.mov\nalpha 0 \nqualite 3 \n");
}

TEST_F(Mv18Lifecycle, OneFrameMovieIsWrittenAtItsOnlyFrame)
{
    // Capture is opened by hand, not through started, so the start lines stay in the output too.
    testing::internal::CaptureStdout();
    mv18 *e = new mv18;
    e->_compressionRate = 2;
    e->startCompression("clip.avi", 1);
    paintFrame(*e, {0, 0, 0});
    e->addFrame();
    EXPECT_EQ(e->_currentFrame, 1);
    // Once the last frame is in, the planes are released and the file closed, before the delete.
    EXPECT_EQ(e->_planeR, nullptr);
    EXPECT_EQ(e->_file, nullptr);
    delete e;
    const std::string out = testing::internal::GetCapturedStdout();

    // The one-frame map holds 1,200 records of four bytes, 4,800 in all, and is announced as 2400,
    // half that size.
    EXPECT_EQ(out, "mv18 constructor\nstart compression MV18 \nmovie: clip.avi\nalpha 0 \nqualite 2 \n"
                   "ecriture Fichier MV18 pass=0\n" +
                       typeLines() +
                       "ecriture Fichier MV18 pass=1\n"
                       "version: 18\nqualite: 2\nw x h : 320 x 240\n_alpha: 0\n_totalFrames: 1\n"
                       "_totalTiles: 0\n_tailleTiles: 0\n_tailleMap: 2400\n"
                       "FIN ecriture Fichier MV18\n");
    EXPECT_EQ(files(), std::vector<std::string>{"clip.mv18"});
}

TEST_F(Mv18Lifecycle, FileIsWrittenOnlyAfterTheLastFrame)
{
    auto e = started(0, 3);
    for (int f = 0; f < 3; ++f) {
        // The check runs before each frame is added, so it proves that frames 0 and 1 leave the
        // directory empty.
        EXPECT_TRUE(files().empty()) << f;
        paintFrame(*e, {8 * f, 0, 0});
        captured([&] { e->addFrame(); });
    }
    EXPECT_EQ(files(), std::vector<std::string>{"clip.mv18"});
}

struct NameCase {
    std::string movie;
    std::string file;
};

void PrintTo(const NameCase &c, std::ostream *os)
{
    *os << c.movie.substr(0, 16) << (c.movie.size() > 16 ? "..." : "");
}

class Mv18Names : public Mv18Dir, public ::testing::WithParamInterface<NameCase> {};

// The file's name is the movie name less its last four characters, plus ".mv18". Examples: "noext"
// gives "n.mv18", while "abc", shorter than four, is kept whole as "abc.mv18".
TEST_P(Mv18Names, OutputNameDropsTheLastFourCharacters)
{
    const NameCase c = GetParam();
    auto e = started(1, 1, c.movie);
    paintFrame(*e, {50, 60, 70});
    const std::string out = captured([&] { e->addFrame(); });
    EXPECT_NE(out.find("FIN ecriture Fichier MV18\n"), std::string::npos);
    EXPECT_EQ(files(), std::vector<std::string>{c.file});
}

// 245 x's with ".mv18" make a 250-character name, which can still be created.
INSTANTIATE_TEST_SUITE_P(
    Names, Mv18Names,
    ::testing::Values(NameCase{"clip.avi", "clip.mv18"}, NameCase{"a.b.mov", "a.b.mv18"},
                      NameCase{"CLIP.MP4", "CLIP.mv18"}, NameCase{"noext", "n.mv18"},
                      NameCase{"abc", "abc.mv18"},
                      NameCase{std::string(245, 'x') + ".avi", std::string(245, 'x') + ".mv18"}),
    [](const ::testing::TestParamInfo<NameCase> &info) {
        std::string name;
        // Only the first 12 characters are used, anything not alphanumeric becomes '_', and the
        // index keeps similar names apart.
        for (char ch : info.param.movie.substr(0, 12))
            name += std::isalnum((unsigned char)ch) ? ch : '_';
        return name + "_" + std::to_string(info.index);
    });

// A movie name whose .mv18 file cannot be created, with the errno that the printed line must name.
struct UncreatableCase {
    const char *name;
    std::string movie;
    const char *folder; // made beforehand with folderMode, or nullptr
    mode_t folderMode;
    int error;          // the reason the line gives
};

void PrintTo(const UncreatableCase &c, std::ostream *os)
{
    *os << c.name;
}

class Mv18Uncreatable : public Mv18Dir, public ::testing::WithParamInterface<UncreatableCase> {};

TEST_P(Mv18Uncreatable, CreationErrorIsOneWholeLineAndLeavesNoFile)
{
    const UncreatableCase c = GetParam();
    // The folder is made before the listing is taken, so it counts as already there.
    if (c.folder != nullptr) {
        if ((c.folderMode & 0200) == 0 && geteuid() == 0)
            GTEST_SKIP() << "root writes into any folder";
        ASSERT_EQ(mkdir(c.folder, c.folderMode), 0);
    }
    const std::vector<std::string> before = files();
    auto e = started(1, 1, c.movie);
    paintFrame(*e, {50, 60, 70});
    const std::string out = captured([&] { e->addFrame(); });
    // Rebuilds the name the encoder prints: "locked/clip.avi" becomes "./locked/clip.mv18".
    const std::string path = "./" + c.movie.substr(0, c.movie.size() - 4) + ".mv18";
    const std::string tail =
        "ecriture Fichier MV18 pass=1\nerror creating file " + path + ": " + std::strerror(c.error) + "\n";
    ASSERT_GE(out.size(), tail.size());
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
    EXPECT_EQ(e->_file, nullptr);
    // A creation failure is only printed and leaves the status at 0.
    EXPECT_EQ(e->_error, 0);
    // The encoder is deleted before the listing, so nothing it might leave on destruction escapes
    // the check.
    e.reset();
    EXPECT_EQ(files(), before);
    if (c.folder != nullptr) {
        EXPECT_TRUE(std::filesystem::is_empty(c.folder));
    }
}

// 5,000 characters exceed a single name's length limit. A folder already called clip.mv18 yields
// EISDIR. A 0555 folder refuses new entries.
INSTANTIATE_TEST_SUITE_P(
    Reasons, Mv18Uncreatable,
    ::testing::Values(UncreatableCase{"name_too_long", std::string(5000, 'v') + ".avi", nullptr, 0, ENAMETOOLONG},
                      UncreatableCase{"missing_folder", "nofolder/clip.avi", nullptr, 0, ENOENT},
                      UncreatableCase{"name_taken_by_a_folder", "clip.avi", "clip.mv18", 0755, EISDIR},
                      UncreatableCase{"folder_not_writable", "locked/clip.avi", "locked", 0555, EACCES}),
    testsupport::ByName());

TEST_F(Mv18Lifecycle, CallsOutsideTheProtocolDoNothing)
{
    const std::string outside = captured([] {
        // The object holds its tables inline: several MB, so never on the stack.
        std::unique_ptr<mv18> never(new mv18); // destroyed without a start
        std::unique_ptr<mv18> early(new mv18);
        early->addFrame(); // before the start
    });
    EXPECT_EQ(outside, "mv18 constructor\nmv18 constructor\n");

    auto e = started(0, 1);
    paintFrame(*e, {0, 0, 0});
    const std::string last = captured([&] { e->addFrame(); });
    // A frame beyond the announced count prints nothing and does not move _currentFrame past 1.
    EXPECT_EQ(captured([&] { e->addFrame(); }), "") << "one more frame than announced";
    EXPECT_NE(last.find("FIN ecriture Fichier MV18"), std::string::npos);
    EXPECT_EQ(e->_currentFrame, 1);
}

// A store already holding `tiles` tiles that no block can match (their sums
// are out of reach at rate 0), so that a frame adds exactly its busy blocks.
void fillStore(mv18 &e, int tiles)
{
    for (int k = 0; k < tiles; ++k) {
        // Only the sums are set; the tile pixels are left as they were, since these sums alone
        // keep blocks from matching.
        e._tileSums[k][0] = e._tileSums[k][1] = e._tileSums[k][2] = 0xFFFF;
    }
    // The count alone makes the store look full.
    e._totalTiles = tiles;
}

TEST_F(Mv18Lifecycle, TileLimitIsTestedAfterTheFrame)
{
    std::mt19937 rng(7);
    struct Case {
        int before;
        int busyBlocks;
        int error;
    };
    // The limit is 64999. 64998+1 reaches it exactly and is allowed, while 64998+2, 64999+1 and
    // 64000+1200 pass it and get status 2. So a whole frame is coded before the count is checked.
    for (const Case c : {Case{64998, 1, 0}, Case{64997, 2, 0}, Case{64998, 2, 2}, Case{64999, 1, 2},
                         Case{64000, 1200, 2}}) {
        auto e = started(0, 2);
        fillStore(*e, c.before);
        paintFrame(*e, {0, 0, 0});
        for (int b = 0; b < c.busyBlocks; ++b)
            paintBlock(*e, b / 40, b % 40, noiseBlock(rng));
        // Crossing the limit prints nothing at the frame that crosses it.
        EXPECT_EQ(captured([&] { e->addFrame(); }), "");
        EXPECT_EQ(e->_totalTiles, c.before + c.busyBlocks);
        EXPECT_EQ(e->_error, c.error) << c.before << " + " << c.busyBlocks;
        EXPECT_EQ(e->_currentFrame, 1) << "the crossing frame still counts";

        // The next frame is the last one: it is coded and written with status
        // 0; once the limit was crossed it prints "erreur! " and the line that
        // ends the conversion.
        if (c.error == 0)
            continue; // writing 65,000 arbitrary tiles is not this test's business
        paintFrame(*e, {0, 0, 0});
        // The frame after the crossing is not coded. It prints "erreur! " and, being the last, the
        // line with the total and the frame where the limit was crossed.
        EXPECT_EQ(captured([&] { e->addFrame(); }),
                  "erreur! \nmovie ./clip.mv18 not written: " + std::to_string(c.before + c.busyBlocks) +
                      " distinct tiles by frame 1 of 2, over the limit of 64999; try a higher compression rate "
                      "(for noise-like video that may not help)\n");
        EXPECT_EQ(e->_currentFrame, 1);
        EXPECT_EQ(e->_totalTiles, c.before + c.busyBlocks) << "the frame is not coded";
    }
    // No case writes a file, including the ones that crossed.
    EXPECT_TRUE(files().empty());
}

// 55 frames of noise at rate 0 store 1,200 new tiles each: the 55th frame
// takes the store past 64,999 tiles.
std::string runNoise(mv18 &e, int frames)
{
    // A fixed seed makes every run store the same noise.
    std::mt19937 rng(55);
    return captured([&] {
        for (int f = 0; f < frames; ++f) {
            // Painting is skipped once the planes are gone, for frames handed after the movie has
            // ended.
            if (e._planeR != nullptr)
                paintNoise(e, rng);
            e.addFrame();
        }
    });
}

// A movie stopped by the tile limit ends on one line that says so, whether
// the limit was crossed on its last frame (nothing else follows the start
// lines then) or earlier (after the last frame's "erreur! "). An earlier movie
// of the same name stays as it was.
struct TileLimitCase {
    // The frame count, and the "erreur! " lines expected before the closing line.
    int frames;
    std::string erreurLines;
};

void PrintTo(const TileLimitCase &c, std::ostream *os)
{
    *os << c.frames << " frames";
}

class Mv18TileLimit : public Mv18Dir, public ::testing::WithParamInterface<TileLimitCase> {};

TEST_P(Mv18TileLimit, BusyMovieEndsOnTheLineThatItWasNotWritten)
{
    const TileLimitCase c = GetParam();
    writeText("clip.mv18", "an earlier movie");
    auto e = started(0, c.frames);
    const std::string out = runNoise(*e, c.frames);
    EXPECT_EQ(e->_error, 2);
    // 54 frames store 64,800 tiles, under the limit; the 55th brings 66,000.
    EXPECT_EQ(e->_totalTiles, 55 * 1200);
    EXPECT_EQ(e->_currentFrame, 55);
    EXPECT_EQ(out, c.erreurLines + "movie ./clip.mv18 not written: 66000 distinct tiles by frame 55 of " +
                       std::to_string(c.frames) +
                       ", over the limit of 64999; try a higher compression rate (for noise-like video that "
                       "may not help)\n");
    e.reset();
    EXPECT_EQ(files(), std::vector<std::string>{"clip.mv18"});
    EXPECT_EQ(readText("clip.mv18"), "an earlier movie");
}

// With 55 frames the crossing is the last frame, so no "erreur! " is printed. With 57 frames,
// frames 56 and 57 each print one, and the 57th adds the closing line.
INSTANTIATE_TEST_SUITE_P(Crossing, Mv18TileLimit,
                         ::testing::Values(TileLimitCase{55, ""}, TileLimitCase{57, "erreur! \nerreur! \n"}),
                         [](const ::testing::TestParamInfo<TileLimitCase> &info) {
                             return info.param.frames == 55 ? std::string("on_the_last_frame")
                                                            : std::string("two_frames_before_the_end");
                         });

} // namespace

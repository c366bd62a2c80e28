// The video player against files it cannot use, or only in part: a clear
// result and a console line, no crash, no read outside the pixel buffer, and
// a video loaded before stays loaded.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "ofVideoPlayer.h"
#include "video_fixtures.h"

using namespace videotest;

namespace {

// Every byte of the pixel buffer, read: a buffer shorter than it claims shows
// under a memory checker.
long touchAllPixels(ofVideoPlayer &player)
{
    const std::size_t size = std::size_t(player.getWidth()) * std::size_t(player.getHeight()) * 3;
    const unsigned char *p = player.getPixels();
    EXPECT_NE(p, nullptr);
    long sum = 0;
    for (std::size_t i = 0; i < size; i++)
        sum += p[i];
    return sum;
}

void expectEmpty(ofVideoPlayer &player)
{
    EXPECT_FALSE(player.isLoaded());
    EXPECT_EQ(player.getTotalNumFrames(), 0);
    EXPECT_EQ(player.getWidth(), 0.0f);
    EXPECT_EQ(player.getHeight(), 0.0f);
    EXPECT_NE(player.getPixels(), nullptr);
    EXPECT_EQ(player.getMoviePath(), "");
    EXPECT_FALSE(player.isFrameDecoded());
}

// Loads the file into a fresh player, expecting a refusal with an error line
// that contains `reason`.
void expectRefused(const std::string &path, const std::string &reason)
{
    ofVideoPlayer player;
    ::testing::internal::CaptureStderr();
    const bool loaded = player.loadMovie(path);
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(loaded);
    EXPECT_NE(errors.find("[error] ofVideoPlayer: cannot load \"" + path + "\""), std::string::npos) << errors;
    EXPECT_NE(errors.find(reason), std::string::npos) << errors;
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    expectEmpty(player);
    player.firstFrame();
    player.setFrame(3);
    EXPECT_EQ(player.getCurrentFrame(), 0);
}

class BadInput : public ::testing::Test {
protected:
    TempDir dir;
};

TEST_F(BadInput, MissingFileIsRefused)
{
    expectRefused(dir.file("nothing.avi"), "No such file");
}

TEST_F(BadInput, EmptyPathIsRefused)
{
    expectRefused("", "no path");
}

TEST_F(BadInput, FolderIsRefused)
{
    std::filesystem::create_directory(dir.file("folder.avi"));
    ofVideoPlayer player;
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(player.loadMovie(dir.file("folder.avi")));
    ::testing::internal::GetCapturedStderr();
    expectEmpty(player);
}

TEST_F(BadInput, FilesThatAreNoVideoAreRefused)
{
    writeFile(dir.file("text.avi"), std::vector<std::uint8_t>(2000, 'a'));
    expectRefused(dir.file("text.avi"), "");
    writeFile(dir.file("empty.mp4"), {});
    expectRefused(dir.file("empty.mp4"), "");
    std::vector<std::uint8_t> noise = noiseClip(100, 100, 1).frames[0];
    writeFile(dir.file("noise.mov"), noise);
    expectRefused(dir.file("noise.mov"), "");
}

TEST_F(BadInput, AudioOnlyFilesHaveNoVideoStream)
{
    ASSERT_TRUE(runFfmpeg("-f lavfi -i sine=frequency=440:duration=1 -c:a pcm_s16le " + dir.file("a.avi")))
        << lastFfmpegMessages();
    expectRefused(dir.file("a.avi"), "no video stream");
    ASSERT_TRUE(runFfmpeg("-f lavfi -i sine=frequency=440:duration=1 -c:a aac " + dir.file("a.mp4")))
        << lastFfmpegMessages();
    expectRefused(dir.file("a.mp4"), "no video stream");
}

TEST_F(BadInput, CoverPictureOfAnAudioFileIsNoVideo)
{
    const Clip cover = noiseClip(32, 32, 1);
    ASSERT_TRUE(encodeClip(cover, dir.file("cover.png"), "-frames:v 1 -update 1")) << lastFfmpegMessages();
    ASSERT_TRUE(runFfmpeg("-f lavfi -i sine=frequency=440:duration=1 -i " + dir.file("cover.png") +
                          " -map 0:a -map 1:v -c:a aac -c:v png -disposition:v attached_pic " + dir.file("song.mp4")))
        << lastFfmpegMessages();
    expectRefused(dir.file("song.mp4"), "no video stream");
}

TEST_F(BadInput, VideoStreamWithoutFramesIsRefused)
{
    const Clip clip = noiseClip(16, 16, 3);
    ASSERT_TRUE(encodeClip(clip, dir.file("zero.avi"), "-frames:v 0 -c:v ffv1")) << lastFfmpegMessages();
    expectRefused(dir.file("zero.avi"), "no video frame");
    ASSERT_TRUE(encodeClip(clip, dir.file("zero.mov"), "-frames:v 0 -c:v qtrle")) << lastFfmpegMessages();
    expectRefused(dir.file("zero.mov"), "");
}

// Frames more than 8192 pixels wide or high are refused with their size;
// exactly 8192 loads. The size is taken from the stream's header, or from the
// stream itself when the container has no header (raw H.264).
TEST_F(BadInput, FramesLargerThanTheBoundAreRefused)
{
    struct {
        const char *file, *options;
        int width, height;
        bool loads;
    } cases[] = {{"wide.avi", "-c:v ffv1 -pix_fmt bgr0", 8192, 16, true},
                 {"high.avi", "-c:v ffv1 -pix_fmt bgr0", 16, 8192, true},
                 {"wider.avi", "-c:v ffv1 -pix_fmt bgr0", 8193, 16, false},
                 {"higher.mov", "-c:v qtrle -pix_fmt rgb24", 16, 8193, false},
                 {"wider.mp4", "-c:v libx264 -pix_fmt yuv420p", 8194, 16, false},
                 {"wider.h264", "-c:v libx264 -pix_fmt yuv420p -f h264", 8194, 16, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        const Clip clip = noiseClip(c.width, c.height, 2, 9);
        const std::string path = dir.file(c.file);
        ASSERT_TRUE(encodeClip(clip, path, c.options)) << lastFfmpegMessages();
        if (!c.loads) {
            expectRefused(path, "its frames are " + std::to_string(c.width) + "x" + std::to_string(c.height) +
                                    " pixels: larger than 8192 pixels on a side");
            continue;
        }
        ofVideoPlayer player;
        ASSERT_TRUE(player.loadMovie(path));
        EXPECT_EQ(player.getWidth(), float(c.width));
        EXPECT_EQ(player.getHeight(), float(c.height));
        player.setFrame(1);
        EXPECT_EQ(std::memcmp(player.getPixels(), clip.frames[1].data(), clip.frames[1].size()), 0);
    }
}

// A stream without a frame but with a header of too large a size: the
// refusal names the size, not the missing frames, as nothing is decoded.
TEST_F(BadInput, FrameSizeIsRefusedBeforeAnyDecoding)
{
    const Clip clip = noiseClip(8200, 16, 1);
    ASSERT_TRUE(encodeClip(clip, dir.file("none.avi"), "-frames:v 0 -c:v ffv1")) << lastFfmpegMessages();
    expectRefused(dir.file("none.avi"), "its frames are 8200x16 pixels");
}

TEST_F(BadInput, FailedLoadKeepsTheVideoLoadedBefore)
{
    const Clip clip = noiseClip(24, 16, 8, 4);
    const std::string good = dir.file("good.avi");
    ASSERT_TRUE(encodeClip(clip, good, "-c:v ffv1 -pix_fmt bgr0")) << lastFfmpegMessages();
    writeFile(dir.file("bad.avi"), std::vector<std::uint8_t>(500, 7));
    ASSERT_TRUE(runFfmpeg("-f lavfi -i sine=duration=1 -c:a pcm_s16le " + dir.file("sound.avi")))
        << lastFfmpegMessages();

    ofVideoPlayer player;
    ASSERT_TRUE(player.loadMovie(good));
    player.setFrame(5);
    const std::vector<std::uint8_t> shown(player.getPixels(), player.getPixels() + 24 * 16 * 3);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(player.loadMovie(dir.file("bad.avi")));
    EXPECT_FALSE(player.loadMovie(dir.file("sound.avi")));
    EXPECT_FALSE(player.loadMovie(dir.file("missing.mp4")));
    ::testing::internal::GetCapturedStderr();

    EXPECT_TRUE(player.isLoaded());
    EXPECT_EQ(player.getMoviePath(), good);
    EXPECT_EQ(player.getTotalNumFrames(), 8);
    EXPECT_EQ(player.getWidth(), 24.0f);
    EXPECT_EQ(player.getCurrentFrame(), 5);
    EXPECT_EQ(std::vector<std::uint8_t>(player.getPixels(), player.getPixels() + shown.size()), shown);
    player.setFrame(2);
    EXPECT_EQ(std::memcmp(player.getPixels(), clip.frames[2].data(), clip.frames[2].size()), 0);
}

// A file cut short: what is left plays, frame for frame, and nothing past it
// is read.
TEST_F(BadInput, TruncatedVideoGivesTheFramesThatRemain)
{
    const Clip clip = noiseClip(32, 24, 30, 8);
    struct {
        const char *file, *options;
    } cases[] = {{"t.avi", "-c:v ffv1 -pix_fmt bgr0"},
                 {"t.mov", "-c:v qtrle -pix_fmt rgb24 -movflags +faststart"},
                 {"t.mp4", "-c:v libx264rgb -qp 0 -bf 2 -g 8 -pix_fmt rgb24 -movflags +faststart"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = dir.file(c.file);
        ASSERT_TRUE(encodeClip(clip, path, c.options)) << lastFfmpegMessages();
        std::vector<std::uint8_t> bytes = readFile(path);
        bytes.resize(bytes.size() * 6 / 10);
        writeFile(path, bytes);

        ofVideoPlayer player;
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        const bool loaded = player.loadMovie(path);
        const std::string warnings = ::testing::internal::GetCapturedStdout();
        ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(loaded);
        const int count = player.getTotalNumFrames();
        EXPECT_GE(count, 10);
        EXPECT_LT(count, 30);
        EXPECT_NE(warnings.find("[warning] ofVideoPlayer: \"" + path + "\""), std::string::npos) << warnings;
        EXPECT_NE(warnings.find(std::to_string(count) + " frames decode of the 30 it announces"), std::string::npos)
            << warnings;
        // Every frame but possibly the last, cut inside, is whole.
        for (int i = 0; i < count; i++) {
            player.setFrame(i);
            touchAllPixels(player);
            if (i < count - 1) {
                EXPECT_EQ(std::memcmp(player.getPixels(), clip.frames[std::size_t(i)].data(), clip.frames[0].size()), 0)
                    << "frame " << i;
            }
        }
        for (int i : {count - 1, 0, count / 2, count - 1}) {
            player.setFrame(i);
            touchAllPixels(player);
        }
    }
}

TEST_F(BadInput, TruncatedMp4WithoutItsIndexIsRefused)
{
    const Clip clip = noiseClip(32, 24, 20);
    const std::string path = dir.file("cut.mp4");
    ASSERT_TRUE(encodeClip(clip, path, "-c:v png")) << lastFfmpegMessages();
    std::vector<std::uint8_t> bytes = readFile(path);
    bytes.resize(bytes.size() / 2);  // the index comes last: it is lost
    writeFile(path, bytes);
    expectRefused(path, "");
}

// Damaged data inside the stream: every frame can still be asked for, in any
// order, and the console says what is wrong.
TEST_F(BadInput, CorruptVideoNeverBreaksThePlayer)
{
    const Clip clip = smoothClip(64, 48, 30);
    struct {
        const char *file, *options;
        bool checksummed;
    } cases[] = {{"x.mp4", "-c:v libx264 -preset veryfast -bf 2 -g 10 -pix_fmt yuv420p", false},
                 {"x.avi", "-c:v mjpeg -q:v 3", false},
                 {"x.mov", "-c:v ffv1 -pix_fmt bgr0 -slicecrc 1", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = dir.file(c.file);
        ASSERT_TRUE(encodeClip(clip, path, c.options)) << lastFfmpegMessages();
        std::vector<std::uint8_t> bytes = readFile(path);
        // Scribble over a stretch in the middle of the file, where the frames are.
        unsigned state = 12345;
        for (std::size_t i = bytes.size() * 4 / 10; i < bytes.size() * 5 / 10; i += 7) {
            state = state * 1103515245u + 12345u;
            bytes[i] = std::uint8_t(state >> 16);
        }
        writeFile(path, bytes);

        ofVideoPlayer player;
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        const bool loaded = player.loadMovie(path);
        int count = player.getTotalNumFrames();
        for (int i = 0; i < count; i++) {
            player.setFrame(i);
            touchAllPixels(player);
        }
        for (int i : {count - 1, 0, count / 2, 3, count - 2}) {
            player.setFrame(i);
            touchAllPixels(player);
        }
        const std::string out = ::testing::internal::GetCapturedStdout();
        const std::string errors = ::testing::internal::GetCapturedStderr();
        if (loaded) {
            EXPECT_GT(count, 0);
            EXPECT_EQ(player.getWidth(), 64.0f);
            // Some damage decodes without a complaint (JPEG is lenient); lost
            // frames and checksummed slices are always reported.
            if (count < 30 || c.checksummed) {
                EXPECT_NE(out.find("[warning] ofVideoPlayer: \"" + path + "\""), std::string::npos) << out;
                EXPECT_NE(out.find(std::to_string(count) + " frames decode"), std::string::npos) << out;
            }
            if (c.checksummed) {
                EXPECT_NE(out.find("\" is damaged: "), std::string::npos) << out;
            }
        } else {
            EXPECT_NE(errors.find("cannot load"), std::string::npos) << errors;
        }
    }
}

// The file changes under a loaded player: frames that no longer decode keep
// the picture shown before, and each such request says so.
TEST_F(BadInput, FramesThatNoLongerDecodeKeepThePreviousPicture)
{
    // Large enough that frame 2 is no longer in the reading buffer at frame 25.
    const Clip clip = noiseClip(64, 48, 30, 6);
    const std::string path = dir.file("gone.avi");
    ASSERT_TRUE(encodeClip(clip, path, "-c:v ffv1 -pix_fmt bgr0")) << lastFfmpegMessages();
    ofVideoPlayer player;
    ASSERT_TRUE(player.loadMovie(path));
    EXPECT_TRUE(player.isFrameDecoded());
    player.setFrame(25);
    EXPECT_TRUE(player.isFrameDecoded());
    writeFile(path, std::vector<std::uint8_t>(100, 0));  // in place: the open file changes too

    ::testing::internal::CaptureStdout();
    player.setFrame(2);  // behind: the file must be opened again, and is no video now
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(player.getCurrentFrame(), 2);
    EXPECT_FALSE(player.isFrameDecoded());
    EXPECT_EQ(std::memcmp(player.getPixels(), clip.frames[25].data(), clip.frames[25].size()), 0);
    EXPECT_NE(out.find("[warning] ofVideoPlayer: frame 2 of \"" + path +
                       "\" does not decode; the picture of frame 25 stays"),
              std::string::npos)
        << out;
    EXPECT_EQ(player.getTotalNumFrames(), 30);
    EXPECT_EQ(player.getWidth(), 64.0f);

    // Back to the frame whose picture stayed: the pixels are its own again.
    ::testing::internal::CaptureStdout();
    player.setFrame(25);
    ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(player.isFrameDecoded());
}

}  // namespace

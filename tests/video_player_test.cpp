// The video player against videos made at run time from known pictures:
// exact frames and counts for lossless codecs in every access order, close
// frames for lossy ones, and the cost of seeking.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <numeric>
#include <random>

#include "ofVideoPlayer.h"
#include "video_fixtures.h"

using namespace videotest;

namespace {

// Copies width * height * 3 bytes from the player's buffer, sized by its reported dimensions, so
// the copy keeps the picture after later setFrame calls.
Frame pixelsOf(ofVideoPlayer &player)
{
    const std::size_t size = std::size_t(player.getWidth()) * std::size_t(player.getHeight()) * 3;
    const unsigned char *p = player.getPixels();
    return Frame(p, p + size);
}

::testing::AssertionResult showsFrame(ofVideoPlayer &player, const Clip &clip, int index)
{
    // Checks in order the frame index, the pixel dimensions and three channels, that both pixel
    // accessors share one buffer, then every byte; it stops at the first difference.
    if (player.getCurrentFrame() != index)
        return ::testing::AssertionFailure() << "current frame " << player.getCurrentFrame() << ", wanted " << index;
    const ofPixels &pixels = player.getPixelsRef();
    if (pixels.getWidth() != clip.width || pixels.getHeight() != clip.height || pixels.getNumChannels() != 3)
        return ::testing::AssertionFailure() << "pixels are " << pixels.getWidth() << "x" << pixels.getHeight() << "x"
                                             << pixels.getNumChannels();
    // getPixels must point into the very buffer getPixelsRef exposes, not a separate copy.
    if (player.getPixels() != pixels.getPixels())
        return ::testing::AssertionFailure() << "getPixels() and getPixelsRef() differ";
    const Frame &wanted = clip.frames[std::size_t(index)];
    const unsigned char *got = player.getPixels();
    for (std::size_t i = 0; i < wanted.size(); i++) {
        if (got[i] != wanted[i]) {
            // Byte i is pixel i / 3, at x = pixel % width, y = pixel / width, channel i % 3: width
            // 64, i 200 gives pixel 66, x 2, y 1, channel 2.
            const std::size_t pixel = i / 3;
            // Name the source frame the picture really is, if it is one.
            int actual = -1;
            // Compares the picture with every source frame; the last exact match wins and -1 means
            // none, which tells a wrong frame from a damaged one.
            for (std::size_t f = 0; f < clip.frames.size(); f++) {
                if (std::memcmp(got, clip.frames[f].data(), wanted.size()) == 0)
                    actual = int(f);
            }
            return ::testing::AssertionFailure()
                   << "frame " << index << " differs at x " << pixel % std::size_t(clip.width) << " y "
                   << pixel / std::size_t(clip.width) << " channel " << i % 3 << ": " << int(got[i]) << " instead of "
                   << int(wanted[i]) << " (the picture is source frame " << actual << ")";
        }
    }
    return ::testing::AssertionSuccess();
}

// One lossless codec and container pair, tested for exact bytes.
struct LosslessCase {
    const char *name;
    const char *file;     // its extension picks the container
    const char *options;  // codec and pixel format
    int width, height;
};

// Gives the case name in test output instead of the struct's bytes.
void PrintTo(const LosslessCase &c, std::ostream *out)
{
    *out << c.name;
}

class LosslessVideo : public ::testing::TestWithParam<LosslessCase> {};

// 30 frames of noise: every access order must give back every byte.
TEST_P(LosslessVideo, GivesEveryFrameExactlyInAnyOrder)
{
    const LosslessCase &c = GetParam();
    TempDir dir;
    const Clip clip = noiseClip(c.width, c.height, 30, 7);
    const std::string path = dir.file(c.file);
    ASSERT_TRUE(encodeClip(clip, path, c.options)) << lastFfmpegMessages();

    ofVideoPlayer player;
    ASSERT_TRUE(player.loadMovie(path));
    EXPECT_TRUE(player.isLoaded());
    EXPECT_EQ(player.getTotalNumFrames(), 30);
    EXPECT_EQ(player.getWidth(), float(c.width));
    EXPECT_EQ(player.getHeight(), float(c.height));
    EXPECT_EQ(player.getPixelsRef().getNumChannels(), 3);
    // Loading alone must already show frame 0, without any setFrame.
    ASSERT_TRUE(showsFrame(player, clip, 0)) << "right after loading";

    // The conversion's order.
    player.firstFrame();
    // Steps in the order a conversion reads, from frame 0 upward.
    for (int i = 0; i < player.getTotalNumFrames(); i++) {
        player.setFrame(i);
        ASSERT_TRUE(showsFrame(player, clip, i)) << "in order";
    }
    // Backwards, then at random.
    for (int i = 29; i >= 0; i--) {
        player.setFrame(i);
        ASSERT_TRUE(showsFrame(player, clip, i)) << "backwards";
    }
    std::vector<int> order(30);
    std::iota(order.begin(), order.end(), 0);
    // Fixed seed: the shuffled order is the same on every run, so a failure can be repeated.
    std::shuffle(order.begin(), order.end(), std::mt19937(11));
    for (int i : order) {
        player.setFrame(i);
        ASSERT_TRUE(showsFrame(player, clip, i)) << "at random";
    }
}

// The 63x47 cases give rows of 189 bytes, odd and no multiple of 4, and odd sizes for each codec
// that allows them.
INSTANTIATE_TEST_SUITE_P(
    Codecs, LosslessVideo,
    ::testing::Values(
        LosslessCase{"ffv1_avi_bgr0", "v.avi", "-c:v ffv1 -pix_fmt bgr0", 64, 48},
        LosslessCase{"ffv1_mov_bgr0_odd_size", "v.mov", "-c:v ffv1 -pix_fmt bgr0", 63, 47},
        LosslessCase{"utvideo_avi_gbrp", "v.avi", "-c:v utvideo -pix_fmt gbrp", 64, 48},
        LosslessCase{"utvideo_mov_gbrp", "v.mov", "-c:v utvideo -pix_fmt gbrp", 64, 48},
        LosslessCase{"qtrle_mov_rgb24_odd_size", "v.mov", "-c:v qtrle -pix_fmt rgb24", 63, 47},
        LosslessCase{"qtrle_mov_argb", "v.mov", "-c:v qtrle -pix_fmt argb", 64, 48},
        LosslessCase{"png_mp4_rgb24", "v.mp4", "-c:v png -pix_fmt rgb24", 64, 48},
        LosslessCase{"png_avi_rgba", "v.avi", "-c:v png -pix_fmt rgba", 64, 48},
        LosslessCase{"rawvideo_avi_bgr24_odd_size", "v.avi", "-c:v rawvideo -pix_fmt bgr24", 63, 47},
        LosslessCase{"rawvideo_mov_rgb24", "v.mov", "-c:v rawvideo -pix_fmt rgb24", 64, 48},
        // Lossless H.264: a key frame every 8 frames, the others predicted
        // (x264 makes no B-frames when lossless; see BFrameVideo below).
        LosslessCase{"h264_mp4", "v.mp4", "-c:v libx264rgb -qp 0 -preset veryfast -g 8 -x264-params scenecut=0 -pix_fmt rgb24", 64, 48},
        LosslessCase{"h264_mov", "v.mov", "-c:v libx264rgb -qp 0 -preset veryfast -g 8 -x264-params scenecut=0 -pix_fmt bgr0", 64, 48},
        LosslessCase{"h264_avi", "v.avi", "-c:v libx264rgb -qp 0 -preset veryfast -g 8 -x264-params scenecut=0 -pix_fmt rgb24", 64, 48}),
    testsupport::ByName());

struct BFrameCase {
    const char *name;
    const char *file;
    const char *x264Params;
};

void PrintTo(const BFrameCase &c, std::ostream *out)
{
    *out << c.name;
}

class BFrameVideo : public ::testing::TestWithParam<BFrameCase> {};

// H.264 with B-frames (near-lossless, in RGB so that no colour conversion
// differs): frames leave the decoder in another order than they enter it, and
// a seek lands on a key frame whose stamp comes before frames shown earlier.
// Every frame must be the one ffmpeg itself decodes at that place.
TEST_P(BFrameVideo, GivesTheFramesFfmpegDecodesInAnyOrder)
{
    const BFrameCase &c = GetParam();
    TempDir dir;
    const std::string path = dir.file(c.file);
    // Up to 3 B-frames (-bf 3) with a key frame every 10; b-adapt=0 and scenecut=0 fix that
    // layout, and qp 1 is not lossless, so B-frames are really made.
    const int count = 32;
    ASSERT_TRUE(encodeClip(noiseClip(48, 32, count, 21), path,
                           std::string("-c:v libx264rgb -qp 1 -preset veryfast -bf 3 -g 10 -pix_fmt rgb24 -x264-params ") +
                               c.x264Params))
        << lastFfmpegMessages();
    Clip reference;
    ASSERT_TRUE(decodeWithFfmpeg(path, 48, 32, reference)) << lastFfmpegMessages();
    // The reference must hold exactly 32 frames, so a reference decode that dropped or repeated
    // frames fails here, before the player is judged.
    ASSERT_EQ(reference.frames.size(), std::size_t(count));

    ofVideoPlayer player;
    ASSERT_TRUE(player.loadMovie(path));
    ASSERT_EQ(player.getTotalNumFrames(), count);
    player.firstFrame();
    for (int i = 0; i < count; i++) {
        player.setFrame(i);
        ASSERT_TRUE(showsFrame(player, reference, i)) << "in order";
    }
    std::vector<int> order(static_cast<std::size_t>(count));
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), std::mt19937(3));
    for (int i : order) {
        player.setFrame(i);
        ASSERT_TRUE(showsFrame(player, reference, i)) << "at random";
    }
    // Every third frame from the end: 31, 28, down to 1.
    for (int i = count - 1; i >= 0; i -= 3) {
        player.setFrame(i);
        ASSERT_TRUE(showsFrame(player, reference, i)) << "backwards";
    }
    // Each frame by a jump from half the clip away, and the frame after it.
    for (int i = 0; i + 1 < count; i++) {
        player.setFrame((i + count / 2) % count);
        player.setFrame(i);
        ASSERT_TRUE(showsFrame(player, reference, i)) << "by a jump";
        player.setFrame(i + 1);
        ASSERT_TRUE(showsFrame(player, reference, i + 1)) << "after a jump";
    }
}

// The open-gop case lets frames just before a key frame refer to the group before it.
INSTANTIATE_TEST_SUITE_P(
    Containers, BFrameVideo,
    ::testing::Values(BFrameCase{"mp4", "b.mp4", "scenecut=0:b-adapt=0"},
                      BFrameCase{"mp4_open_gop", "b.mp4", "scenecut=0:b-adapt=0:open-gop=1"},
                      BFrameCase{"mov", "b.mov", "scenecut=0:b-adapt=0"},
                      // AVI stores no presentation times: the frames cannot be
                      // told apart by their stamps, only counted from the start.
                      BFrameCase{"avi", "b.avi", "scenecut=0:b-adapt=0"}),
    testsupport::ByName());

TEST(VideoPlayer, PaletteVideosGiveTheirColoursExactly)
{
    TempDir dir;
    // At most 200 colours per frame, under the 256 that encodeClipFromPaletteImages accepts.
    const Clip clip = paletteClip(40, 30, 12, 200);
    struct {
        const char *file, *options;
    } cases[] = {{"p.mov", "-c:v png -pix_fmt pal8"}, {"p.avi", "-c:v rawvideo -pix_fmt pal8"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = dir.file(c.file);
        // The BMP sequence is written into the test's temporary folder, next to the videos.
        ASSERT_TRUE(encodeClipFromPaletteImages(clip, dir.path().string(), path, c.options)) << lastFfmpegMessages();
        ofVideoPlayer player;
        ASSERT_TRUE(player.loadMovie(path));
        ASSERT_EQ(player.getTotalNumFrames(), 12);
        // All frames in order, then 5, 0 and 11 again, reached by jumps.
        for (int i : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 5, 0, 11}) {
            player.setFrame(i);
            ASSERT_TRUE(showsFrame(player, clip, i));
        }
    }
}

TEST(VideoPlayer, GrayVideosGiveEqualRedGreenAndBlue)
{
    TempDir dir;
    // Odd width and height; the video is encoded from one byte per pixel, yet compared with three
    // equal channels.
    const Clip clip = grayClip(33, 21, 10);
    struct {
        const char *file, *options;
    } cases[] = {{"g.avi", "-c:v ffv1 -pix_fmt gray"}, {"g.mov", "-c:v png -pix_fmt gray"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = dir.file(c.file);
        // The gray input format feeds ffmpeg only the red bytes.
        ASSERT_TRUE(encodeClip(clip, path, c.options, "gray")) << lastFfmpegMessages();
        ofVideoPlayer player;
        ASSERT_TRUE(player.loadMovie(path));
        ASSERT_EQ(player.getTotalNumFrames(), 10);
        for (int i : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 3}) {
            player.setFrame(i);
            ASSERT_TRUE(showsFrame(player, clip, i));
        }
    }
}

struct LossyCase {
    const char *name;
    const char *file;
    const char *options;
    int width, height;
    // Bound on meanError between a decoded frame and its source.
    double maxError;  // mean absolute error per byte allowed
};

void PrintTo(const LossyCase &c, std::ostream *out)
{
    *out << c.name;
}

class LossyVideo : public ::testing::TestWithParam<LossyCase> {};

// The count is exact, each frame is close to its own source picture (closer
// than to its neighbours), and a frame reached by a seek is the very same
// picture as the one reached by decoding in order.
TEST_P(LossyVideo, GivesEachFrameCloseToItsSourceWhateverTheOrder)
{
    const LossyCase &c = GetParam();
    TempDir dir;
    const int count = 36;
    // Gradients and a moving square instead of noise, which lossy codecs would not keep close.
    const Clip clip = smoothClip(c.width, c.height, count);
    const std::string path = dir.file(c.file);
    ASSERT_TRUE(encodeClip(clip, path, c.options)) << lastFfmpegMessages();

    ofVideoPlayer player;
    ASSERT_TRUE(player.loadMovie(path));
    ASSERT_EQ(player.getTotalNumFrames(), count);
    ASSERT_EQ(player.getWidth(), float(c.width));
    ASSERT_EQ(player.getHeight(), float(c.height));

    std::vector<Frame> inOrder;
    player.firstFrame();
    for (int i = 0; i < count; i++) {
        player.setFrame(i);
        ASSERT_EQ(player.getCurrentFrame(), i);
        inOrder.push_back(pixelsOf(player));
        // The error against its own source must be under maxError and under the error against
        // either neighbour, so a frame off by one fails even within the bound.
        const double own = meanError(inOrder.back(), clip.frames[std::size_t(i)]);
        EXPECT_LT(own, c.maxError) << "frame " << i;
        if (i > 0) {
            EXPECT_LT(own, meanError(inOrder.back(), clip.frames[std::size_t(i - 1)])) << "frame " << i;
        }
        if (i + 1 < count) {
            EXPECT_LT(own, meanError(inOrder.back(), clip.frames[std::size_t(i + 1)])) << "frame " << i;
        }
    }
    std::vector<int> order(static_cast<std::size_t>(count));
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), std::mt19937(5));
    // Ends with long jumps both ways: last, first, last, second.
    order.insert(order.end(), {count - 1, 0, count - 1, 1});
    for (int i : order) {
        player.setFrame(i);
        // A frame reached by a seek must equal byte for byte the one decoded in order, not merely
        // be close.
        ASSERT_TRUE(pixelsOf(player) == inOrder[std::size_t(i)]) << "frame " << i << " reached at random";
    }
}

// ffv1 and utvideo are lossless codecs, but here they store YUV, so the RGB conversion loses
// detail and they are judged by error bounds.
INSTANTIATE_TEST_SUITE_P(
    Codecs, LossyVideo,
    ::testing::Values(
        LossyCase{"h264_mp4_yuv420p", "l.mp4", "-c:v libx264 -preset veryfast -crf 16 -bf 3 -g 12 -pix_fmt yuv420p", 96, 64, 6},
        LossyCase{"h264_mov_yuv444p", "l.mov", "-c:v libx264 -preset veryfast -crf 16 -bf 2 -g 10 -pix_fmt yuv444p", 96, 64, 4},
        LossyCase{"mpeg4_avi_bframes", "l.avi", "-c:v mpeg4 -q:v 2 -bf 2 -g 10", 96, 64, 6},
        LossyCase{"mpeg4_mp4", "l.mp4", "-c:v mpeg4 -q:v 2 -g 10", 96, 64, 6},
        LossyCase{"mjpeg_avi", "l.avi", "-c:v mjpeg -q:v 2", 96, 64, 6},
        LossyCase{"ffv1_avi_yuv420p_odd_size", "l.avi", "-c:v ffv1 -pix_fmt yuv420p", 95, 63, 6},
        LossyCase{"utvideo_avi_yuv422p", "l.avi", "-c:v utvideo -pix_fmt yuv422p", 96, 64, 4}),
    testsupport::ByName());

TEST(VideoPlayer, SetFrameClampsToTheFramesThereAre)
{
    TempDir dir;
    const Clip clip = noiseClip(16, 16, 5);
    const std::string path = dir.file("c.avi");
    ASSERT_TRUE(encodeClip(clip, path, "-c:v ffv1 -pix_fmt bgr0")) << lastFfmpegMessages();
    ofVideoPlayer player;
    ASSERT_TRUE(player.loadMovie(path));
    // Out-of-range frames clamp: -3 shows frame 0, 99 shows frame 4, the last of 5.
    player.setFrame(-3);
    EXPECT_TRUE(showsFrame(player, clip, 0));
    player.setFrame(99);
    EXPECT_TRUE(showsFrame(player, clip, 4));
    // previousFrame from 4 gives 3; two nextFrame calls give 4, then stay at 4.
    player.previousFrame();
    EXPECT_TRUE(showsFrame(player, clip, 3));
    player.nextFrame();
    player.nextFrame();
    EXPECT_TRUE(showsFrame(player, clip, 4));
}

TEST(VideoPlayer, PixelsResizedByTheCallerAreDecodedAgainAtTheVideoSize)
{
    TempDir dir;
    const Clip clip = noiseClip(20, 10, 3);
    const std::string path = dir.file("r.mov");
    ASSERT_TRUE(encodeClip(clip, path, "-c:v qtrle -pix_fmt rgb24")) << lastFfmpegMessages();
    ofVideoPlayer player;
    ASSERT_TRUE(player.loadMovie(path));
    player.setFrame(1);
    // The caller shrinks the player's own pixel buffer to 7x5; asking again for the same frame 1
    // must restore the 20x10 picture instead of skipping the request.
    ASSERT_TRUE(player.getPixelsRef().resize(7, 5));
    player.setFrame(1);
    EXPECT_TRUE(showsFrame(player, clip, 1));
}

TEST(VideoPlayer, CloseLeavesAnEmptyPlayerAndLoadingAgainWorks)
{
    TempDir dir;
    const Clip clip = noiseClip(16, 8, 4);
    const std::string path = dir.file("c.avi");
    ASSERT_TRUE(encodeClip(clip, path, "-c:v utvideo -pix_fmt gbrp")) << lastFfmpegMessages();
    ofVideoPlayer player;
    ASSERT_TRUE(player.loadMovie(path));
    player.setFrame(2);
    // Closed after a seek, so the reset also has to bring the current frame back to 0.
    player.close();
    EXPECT_FALSE(player.isLoaded());
    EXPECT_EQ(player.getTotalNumFrames(), 0);
    EXPECT_EQ(player.getWidth(), 0.0f);
    EXPECT_EQ(player.getHeight(), 0.0f);
    EXPECT_EQ(player.getCurrentFrame(), 0);
    EXPECT_NE(player.getPixels(), nullptr);
    // setFrame on a closed player must change nothing and not fail.
    player.setFrame(1);  // nothing to do, nothing to break
    ASSERT_TRUE(player.loadMovie(path));
    // Loading again starts at frame 0, not at the frame shown before close.
    EXPECT_TRUE(showsFrame(player, clip, 0));
    player.setFrame(3);
    EXPECT_TRUE(showsFrame(player, clip, 3));
}

// Jumps decode from a key frame near the target, not from the start; steps
// forward decode one frame each.
TEST(VideoPlayer, SeeksDecodeFromANearbyKeyFrame)
{
    TempDir dir;
    // Key frames every 10 frames, so 30 decodes covers three key-frame intervals, where decoding
    // from the start to 150 would take about 150.
    const int count = 160;
    const std::string path = dir.file("k.mp4");
    ASSERT_TRUE(encodeClip(noiseClip(32, 32, count, 9), path,
                           "-c:v libx264rgb -qp 1 -preset veryfast -bf 3 -g 10 -x264-params scenecut=0:b-adapt=0 "
                           "-pix_fmt rgb24"))
        << lastFfmpegMessages();
    Clip clip;
    ASSERT_TRUE(decodeWithFfmpeg(path, 32, 32, clip)) << lastFfmpegMessages();
    ofVideoPlayer player;
    ASSERT_TRUE(player.loadMovie(path));
    ASSERT_EQ(player.getTotalNumFrames(), count);

    // The decode counter only grows; differences measure the cost of each call.
    long before = player.getDecodedFrameCount();
    player.setFrame(150);
    ASSERT_TRUE(showsFrame(player, clip, 150));
    EXPECT_LE(player.getDecodedFrameCount() - before, 30) << "a jump forward";

    before = player.getDecodedFrameCount();
    player.setFrame(120);
    ASSERT_TRUE(showsFrame(player, clip, 120));
    EXPECT_LE(player.getDecodedFrameCount() - before, 30) << "a jump back";

    before = player.getDecodedFrameCount();
    for (int i = 121; i < count; i++) {
        player.setFrame(i);
        ASSERT_TRUE(showsFrame(player, clip, i));
    }
    // Frames 121 to 159 are 39 steps and must cost exactly 39 decodes, one per step with no seek.
    EXPECT_EQ(player.getDecodedFrameCount() - before, count - 121) << "steps forward";
}

// The converter's load: a 250-frame 640x360 H.264 clip, counted, then read
// in order. Decoding in order costs one decode per frame.
TEST(VideoPlayer, LoadsAndReadsA250FrameClipInSeconds)
{
    TempDir dir;
    const std::string path = dir.file("long.mp4");
    // A 640x360 test pattern generated by ffmpeg itself, 250 frames.
    ASSERT_TRUE(runFfmpeg("-f lavfi -i testsrc2=size=640x360:rate=25 -frames:v 250 -c:v libx264 -preset veryfast "
                          "-pix_fmt yuv420p " + path))
        << lastFfmpegMessages();

    ofVideoPlayer player;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(player.loadMovie(path));
    const auto loaded = std::chrono::steady_clock::now();
    ASSERT_EQ(player.getTotalNumFrames(), 250);
    EXPECT_EQ(player.getWidth(), 640.0f);
    EXPECT_EQ(player.getHeight(), 360.0f);
    long checksum = 0;
    player.firstFrame();
    for (int i = 0; i < player.getTotalNumFrames(); i++) {
        player.setFrame(i);
        // Index (i * 997) modulo the buffer size reads a different byte each frame; the sum is
        // printed with the timings.
        checksum += player.getPixels()[(i * 997) % (640 * 360 * 3)];
    }
    const auto read = std::chrono::steady_clock::now();
    // After reading 250 frames in order the counter must stand at 249: one decode for each of
    // frames 1 to 249, and none left counted by loading and frame 0.
    EXPECT_EQ(player.getDecodedFrameCount(), 249);

    using ms = std::chrono::milliseconds;
    const long loadMs = long(std::chrono::duration_cast<ms>(loaded - start).count());
    const long readMs = long(std::chrono::duration_cast<ms>(read - loaded).count());
    std::printf("250 frames 640x360 H.264: load %ld ms, read in order %ld ms (checksum %ld)\n", loadMs, readMs, checksum);
    // Load and in-order read together must stay under 20 seconds.
    EXPECT_LT(loadMs + readMs, 20000);
}

}  // namespace

// The converter's logic without a window: click zones, the choice of a video
// file, and conversions driven through convertVideo.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "direct_encode.h"
#include "testApp.h"
#include "testsupport.h"

namespace {

using testsupport::readFile;

typedef std::vector<std::vector<unsigned char>> Frames;

// Each test works in a fresh directory of its own: the encoders write there.
class AppTest : public ::testing::Test {
protected:
    // Both display variables are cleared before the app is built, so the open-file dialog answers
    // "cancelled" without waiting for a user and no test can block on a window.
    void SetUp() override
    {
        // No display: the open-file dialog answers "cancelled" at once.
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        app.reset(new testApp);
        app->setupApp();
    }
    // Resetting the app here destroys it before the fixture's members are destroyed, so it goes
    // while the temporary directory held by work still exists.
    void TearDown() override { app.reset(); }

    // Declared before dir because dir is initialized from work.path(), and members are initialized
    // in declaration order.
    testsupport::InTempDir work{"converter-app"};
    const std::string dir = work.path().string();
    std::unique_ptr<testApp> app;
};

// Frames with flat areas, gradients, a moving square and a few busy blocks,
// so that the encoders store tiles, reuse them and code flat blocks.
Frames makeFrames(int width, int height, int count)
{
    Frames frames;
    // A fixed seed makes every run produce the same frames. The seed carries over from frame to
    // frame, so the noise block differs in each frame.
    unsigned seed = 12345;
    for (int f = 0; f < count; f++) {
        std::vector<unsigned char> frame(size_t(width) * height * 3);
        for (int y = 0; y < height; y++) {
            for (int x = 0; x < width; x++) {
                unsigned char *p = &frame[(size_t(y) * width + x) * 3];
                // Red rises with x and green with y; at width 320, x = 319 gives 319 * 255 / 320 =
                // 254.
                p[0] = (unsigned char)(x * 255 / width);
                p[1] = (unsigned char)(y * 255 / height);
                // Blue is 40 on the left half and 200 on the right, which gives a sharp vertical
                // edge at width / 2.
                p[2] = (unsigned char)(x < width / 2 ? 40 : 200);
                // The 24x24 square moves 6 pixels right and 3 down per frame. At f = 17, the last
                // frame of the MV19 case, it spans x 110..133 and y 67..90, still inside 640x360.
                int sx = 8 + 6 * f, sy = 16 + 3 * f;
                if (x >= sx && x < sx + 24 && y >= sy && y < sy + 24) {
                    p[0] = 250;
                    // The XOR of two offsets below 24 is at most 31, so the product can reach 310,
                    // which the cast wraps to 54.
                    p[1] = (unsigned char)(((x - sx) ^ (y - sy)) * 10);
                    p[2] = 10;
                }
                // The bottom 16 rows of the first 64 columns get grey noise, the "busy blocks"
                // that resist tile reuse.
                if (y >= height - 16 && x < 64) {
                    // An unsigned linear congruential step, whose overflow wraps by definition;
                    // only the top 8 bits are used as the grey level.
                    seed = seed * 1103515245u + 12345u;
                    p[0] = p[1] = p[2] = (unsigned char)(seed >> 24);
                }
            }
        }
        frames.push_back(frame);
    }
    return frames;
}

// Returns the std::system status, which is 0 when the shell command ran and exited with 0.
int run(const std::string &command) { return std::system(command.c_str()); }

// Writes the frames as a lossless FFV1 video.
void writeVideo(const Frames &frames, int width, int height, const std::string &path)
{
    {
        // The scope closes the stream, so the bytes are flushed before ffmpeg reads frames.rgb
        // from the current directory.
        std::ofstream raw("frames.rgb", std::ios::binary);
        for (const std::vector<unsigned char> &frame : frames)
            raw.write((const char *)frame.data(), std::streamsize(frame.size()));
    }
    // Raw rgb24 at 25 fps is encoded as FFV1 in bgr0, a lossless pair, so the player decodes
    // exactly these bytes back. "-f avi" forces an AVI container whatever the path's extension, so
    // "clip.mpg" and "b.txt" also hold a real video.
    std::string command = "ffmpeg -nostdin -loglevel error -y -f rawvideo -pix_fmt rgb24 -s " +
                          std::to_string(width) + "x" + std::to_string(height) +
                          " -r 25 -i frames.rgb -c:v ffv1 -pix_fmt bgr0 -f avi '" + path + "'";
    // In a void helper, ASSERT_EQ returns only from writeVideo; the failure is still recorded for
    // the test.
    ASSERT_EQ(run(command), 0) << command;
    std::remove("frames.rgb");
}

// Builds the result the dialog would give for path. fileName is the part after the last '/', e.g.
// "/x/a.avi" gives "a.avi"; with no '/', npos + 1 wraps to 0 and the whole path is kept.
ofFileDialogResult chosen(const std::string &path)
{
    ofFileDialogResult result;
    result.filePath = path;
    result.fileName = path.substr(path.find_last_of('/') + 1);
    result.bSuccess = true;
    return result;
}

// Releases mouse button 0 at (x, y).
void release(testApp &app, int x, int y) { app.onMouseReleased(x, y, 0); }

// ---------------------------------------------------------------------------

TEST_F(AppTest, SetupGivesTheStartingState)
{
    // These are the values after setupApp: rate 2, nothing loaded, no conversion, no encoders.
    EXPECT_EQ(app->compressionRate, 2);
    EXPECT_EQ(app->videoLoaded, 0);
    EXPECT_EQ(app->converting, 0);
    EXPECT_EQ(app->targetFormat, 0);
    EXPECT_EQ(app->encoder18, nullptr);
    EXPECT_EQ(app->encoder19, nullptr);
    EXPECT_TRUE(app->movieName.empty());
}

TEST_F(AppTest, ZonesIncludeBothEdges)
{
    struct Case {
        int x, y;
        const char *zone; // rate box "0".."9", "choose", "mv18", "mv19" or "" for none
    } cases[] = {
        {28, 102, "0"}, {10, 80, "0"}, {208, 80, "9"}, {190, 102, "9"}, {50, 90, "2"},
        {29, 90, ""}, {209, 90, ""}, {20, 79, ""}, {20, 103, ""}, {189, 90, ""},
        {10, 10, "choose"}, {182, 36, "choose"}, {183, 20, ""}, {100, 37, ""}, {9, 20, ""},
        {220, 10, "mv18"}, {380, 36, "mv18"}, {381, 20, ""}, {439, 20, ""},
        {440, 10, "mv19"}, {600, 36, "mv19"}, {601, 20, ""}, {300, 9, ""},
    };
    // Every zone is tested for every point and the names are appended, so a point that fell in two
    // zones would give, say, "0choose" and fail.
    for (const Case &c : cases) {
        app->lastMouseX = c.x;
        app->lastMouseY = c.y;
        std::string found;
        // Box i spans x from 10 + 20i to 28 + 20i and y from 80 to 102, both edges inside. Box 0
        // is 10..28, so (29, 90) falls in the two-pixel gap before box 1.
        for (int i = 0; i < 10; i++)
            if (app->isLastReleaseInside(10 + 20 * i, 80, 18, 22))
                found += std::to_string(i);
        if (app->isLastReleaseInside(10, 10, 172, 26))
            found += "choose";
        if (app->isLastReleaseInside(220, 10, 160, 26))
            found += "mv18";
        if (app->isLastReleaseInside(440, 10, 160, 26))
            found += "mv19";
        EXPECT_EQ(found, c.zone) << "release at (" << c.x << ", " << c.y << ")";
    }
}

TEST_F(AppTest, RateBoxesSetTheRateAndNothingElse)
{
    release(*app, 28, 102);
    EXPECT_EQ(app->compressionRate, 0);
    release(*app, 208, 80);
    EXPECT_EQ(app->compressionRate, 9);
    // Neither point lies in a box, so the rate must stay 9.
    release(*app, 29, 90); // between two boxes
    release(*app, 20, 103);
    EXPECT_EQ(app->compressionRate, 9);
    // x = 150 is the left edge of box 7 (10 + 20 * 7), and button 2 is used instead of 0.
    app->onMouseReleased(150, 90, 2); // any button acts alike
    EXPECT_EQ(app->compressionRate, 7);
    EXPECT_EQ(app->lastMouseX, 150);
    EXPECT_EQ(app->lastMouseY, 90);

    // converting is set directly; releases must then ignore every zone.
    app->converting = 1; // no zone acts during a conversion
    release(*app, 10, 80);
    EXPECT_EQ(app->compressionRate, 7);
}

TEST_F(AppTest, ChooseButtonAndSpaceBarOpenTheDialog)
{
    // Without a display the dialog is cancelled at once; the verbose log
    // shows that it was asked for.
    ofSetLogLevel(OF_LOG_VERBOSE);
    struct Case {
        const char *what;
        int x, y, key;
        bool opens;
    } cases[] = {
        {"release at (10, 10)", 10, 10, -1, true},   {"release at (182, 36)", 182, 36, -1, true},
        {"release at (183, 20)", 183, 20, -1, false}, {"release at (100, 37)", 100, 37, -1, false},
        {"space bar", 0, 0, 32, true},               {"key a", 0, 0, 'a', false},
    };
    for (const Case &c : cases) {
        // Both streams are captured because the dialog's log line may go to either.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        if (c.key >= 0)
            app->onKeyReleased(c.key);
        else
            release(*app, c.x, c.y);
        std::string out = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
        // "User hit cancel" appears only when the dialog was actually opened and answered.
        EXPECT_EQ(out.find("User hit cancel") != std::string::npos, c.opens) << c.what << ": " << out;
        // A cancelled dialog loads nothing.
        EXPECT_EQ(app->videoLoaded, 0);
    }
    // Restores the log level, so later tests do not print verbose lines.
    ofSetLogLevel(OF_LOG_NOTICE);
}

TEST_F(AppTest, FormatButtonsNeedALoadedVideo)
{
    // Points inside the mv18 and mv19 zones, but with no video loaded.
    release(*app, 220, 10);
    release(*app, 600, 36);
    EXPECT_EQ(app->targetFormat, 0);
    EXPECT_EQ(app->converting, 0);
}

TEST_F(AppTest, OnlyExistingAviMovMp4FilesAreAccepted)
{
    Frames frames = makeFrames(320, 240, 2);
    // Every file holds a valid video, so a refusal can come only from the name. "clip.Mp4" shows
    // that the extension test ignores case.
    for (const char *name : {"clip.Mp4", "clip.mpg", "clip.mp4.txt", "clip", "b.txt"})
        writeVideo(frames, 320, 240, dir + "/" + name);

    struct Case {
        const char *name;
        bool accepted;
    } cases[] = {
        {"missing.avi", false}, {"clip.mpg", false}, {"clip.mp4.txt", false}, {"clip", false},
        {"clip.Mp4", true},     {"b.txt", false},
    };
    for (const Case &c : cases) {
        // Kept so that a refused file can be shown to leave the name unchanged.
        std::string before = app->movieName;
        app->loadChosenVideo(chosen(dir + "/" + c.name));
        if (c.accepted) {
            EXPECT_EQ(app->movieName, c.name);
            EXPECT_EQ(app->videoLoaded, 1);
            EXPECT_EQ(app->videoPlayer.getTotalNumFrames(), 2);
        } else {
            EXPECT_EQ(app->movieName, before) << c.name;
        }
    }
    EXPECT_EQ(app->movieName, "clip.Mp4");
}

TEST_F(AppTest, AVideoThatCannotBeOpenedChangesNothing)
{
    Frames frames = makeFrames(320, 240, 3);
    writeVideo(frames, 320, 240, dir + "/a.avi");
    {
        // The extension is accepted, so this file reaches the player, which fails to open it.
        std::ofstream broken(dir + "/broken.MOV");
        broken << "this is not a video";
    }
    app->loadChosenVideo(chosen(dir + "/a.avi"));
    ASSERT_EQ(app->videoLoaded, 1);

    testing::internal::CaptureStdout();
    app->loadChosenVideo(chosen(dir + "/broken.MOV"));
    std::string out = testing::internal::GetCapturedStdout();
    // The failure line on stdout names the file.
    EXPECT_NE(out.find("broken.MOV"), std::string::npos) << out;
    EXPECT_EQ(app->movieName, "a.avi");
    EXPECT_EQ(app->videoLoaded, 1);
    EXPECT_EQ(app->videoPlayer.getTotalNumFrames(), 3);

    // The conversion still names its movie after the video that stayed.
    app->compressionRate = 0;
    app->targetFormat = 18;
    testing::internal::CaptureStdout();
    app->convertVideo();
    testing::internal::GetCapturedStdout();
    // The movie is a.mv18 in the current directory: the kept video's name with its extension
    // replaced.
    EXPECT_FALSE(readFile(dir + "/a.mv18").empty());
}

// A conversion through the window's code gives the very bytes that the
// encoder gives when fed the same frames directly.
class ConversionTest : public AppTest, public ::testing::WithParamInterface<int> {};

TEST_P(ConversionTest, MovieEqualsTheEncodersOwnOutput)
{
    int format = GetParam();
    // MV18 movies are 320x240 and MV19 movies 640x360; at these sizes no scaling is needed.
    int width = format == 18 ? 320 : 640, height = format == 18 ? 240 : 360;
    int count = format == 18 ? 6 : 18; // MV19: two key frames
    int rate = format == 18 ? 0 : 3;
    Frames frames = makeFrames(width, height, count);
    writeVideo(frames, width, height, dir + "/movie.avi");

    // The direct encoding runs in a subdirectory because it writes a file named after "movie.avi"
    // as the app does, and the two outputs must not overwrite each other.
    ASSERT_EQ(mkdir((dir + "/direct").c_str(), 0700), 0);
    ASSERT_EQ(chdir((dir + "/direct").c_str()), 0);
    testing::internal::CaptureStdout();
    // FFV1 is lossless, so these are exactly the frames the player decodes from movie.avi.
    encodeFrames(format, rate, "movie.avi", frames);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(chdir(dir.c_str()), 0);

    app->loadChosenVideo(chosen(dir + "/movie.avi"));
    ASSERT_EQ(app->videoLoaded, 1);
    // The point is inside box rate; for rate 3 it is (75, 90), within box 70..88.
    release(*app, 10 + 20 * rate + 5, 90);
    ASSERT_EQ(app->compressionRate, rate);

    testing::internal::CaptureStdout();
    // x = 300 is in the mv18 zone (220..380) and x = 520 in the mv19 zone (440..600). The
    // conversion has finished by the time the release returns, so its output is all captured here.
    release(*app, format == 18 ? 300 : 520, 20);
    std::string out = testing::internal::GetCapturedStdout();

    EXPECT_EQ(app->targetFormat, format);
    EXPECT_EQ(app->converting, 0);
    EXPECT_EQ(app->encoder18, nullptr);
    EXPECT_EQ(app->encoder19, nullptr);
    std::string extension = format == 18 ? ".mv18" : ".mv19";
    std::vector<unsigned char> expected = readFile(dir + "/direct/movie" + extension);
    ASSERT_FALSE(expected.empty());
    EXPECT_TRUE(readFile(dir + "/movie" + extension) == expected) << "the two movies differ";

    // One progress line per frame, numbered by the player, then the encoder's lines.
    size_t at = 0;
    for (int i = 0; i < count; i++) {
        // For example, frame 0 of 6 gives "- - - 0  6 \n".
        std::string line = "- - - " + std::to_string(i) + "  " + std::to_string(count) + " \n";
        // Each search starts after the previous match, so the lines must appear in frame order.
        size_t next = out.find(line, at);
        ASSERT_NE(next, std::string::npos) << line << out;
        at = next + line.size();
    }
    // The output must begin with the encoder's constructor line.
    EXPECT_EQ(out.find(format == 18 ? "mv18 constructor\n" : "mv19 constructor\n"), 0u) << out;
    EXPECT_EQ(out.find("could not be read"), std::string::npos) << out;
}

// Runs the conversion test once for MV18 and once for MV19.
INSTANTIATE_TEST_SUITE_P(BothFormats, ConversionTest, ::testing::Values(18, 19));

TEST_F(AppTest, FramesOfAnotherSizeAreScaled)
{
    Frames frames = makeFrames(160, 120, 2);
    writeVideo(frames, 160, 120, dir + "/small.avi");
    app->loadChosenVideo(chosen(dir + "/small.avi"));
    ASSERT_EQ(app->videoLoaded, 1);

    app->targetFormat = 18;
    testing::internal::CaptureStdout();
    app->convertVideo();
    std::string out = testing::internal::GetCapturedStdout();
    std::string note = "video frames are 160x120: scaled to 320x240\n";
    size_t first = out.find(note);
    ASSERT_NE(first, std::string::npos) << out;
    // A search starting past the first match must find no second copy.
    EXPECT_EQ(out.find(note, first + 1), std::string::npos) << "said once per conversion";

    // The movie is that of the frames scaled by the pixel buffer.
    Frames scaled;
    // The expected frames are scaled with the same ofPixels::resize, so both movies can match byte
    // for byte.
    for (const std::vector<unsigned char> &frame : frames) {
        ofPixels pixels;
        pixels.setFromPixels(frame.data(), 160, 120, 3);
        ASSERT_TRUE(pixels.resize(320, 240));
        scaled.emplace_back(pixels.getPixels(), pixels.getPixels() + pixels.size());
    }
    ASSERT_EQ(mkdir((dir + "/direct").c_str(), 0700), 0);
    ASSERT_EQ(chdir((dir + "/direct").c_str()), 0);
    testing::internal::CaptureStdout();
    // The rate is still the starting value, 2, set by setupApp.
    encodeFrames(18, app->compressionRate, "small.avi", scaled);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(chdir(dir.c_str()), 0);
    std::vector<unsigned char> expected = readFile(dir + "/direct/small.mv18");
    ASSERT_FALSE(expected.empty());
    EXPECT_TRUE(readFile(dir + "/small.mv18") == expected) << "the two movies differ";
}

// Frames larger than the player takes (here 30000 pixels wide, one high) are
// refused at load with a line that gives their size; the video loaded before
// stays, and so does its name.
TEST_F(AppTest, FramesLargerThanThePlayerTakesAreRefusedAtLoad)
{
    writeVideo(makeFrames(320, 240, 2), 320, 240, dir + "/a.avi");
    // Two frames 30000 pixels wide and one high, every byte 200.
    Frames frames(2, std::vector<unsigned char>(30000 * 3, 200));
    writeVideo(frames, 30000, 1, dir + "/line.avi");
    app->loadChosenVideo(chosen(dir + "/a.avi"));
    ASSERT_EQ(app->videoLoaded, 1);

    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    app->loadChosenVideo(chosen(dir + "/line.avi"));
    std::string out = testing::internal::GetCapturedStdout();
    std::string errors = testing::internal::GetCapturedStderr();
    // stdout holds exactly one line: the failure to open.
    EXPECT_EQ(out, "cannot open the video " + dir + "/line.avi\n");
    EXPECT_NE(errors.find("its frames are 30000x1 pixels: larger than 8192 pixels on a side\n"), std::string::npos)
        << errors;
    EXPECT_EQ(app->movieName, "a.avi");
    // The player still holds a.avi at 320 pixels wide.
    EXPECT_EQ(app->videoPlayer.getWidth(), 320.0f);
}

// The file is overwritten after it was loaded: the frames the player can no
// longer decode keep an earlier picture, and the conversion's last line says
// how many there are. The movie is still written.
TEST_F(AppTest, FramesThatCouldNotBeReadAreCountedLast)
{
    // Both formats run on the same fixture; the second pass loads gone.avi again, rewritten by
    // writeVideo.
    for (int format : {18, 19}) {
        SCOPED_TRACE(format);
        // Noise: frames too large for the reading buffers to hold them all.
        const int count = 12;
        Frames frames(count, std::vector<unsigned char>(320 * 240 * 3));
        unsigned seed = 99;
        for (std::vector<unsigned char> &frame : frames) {
            for (unsigned char &byte : frame) {
                seed = seed * 1103515245u + 12345u;
                byte = (unsigned char)(seed >> 24);
            }
        }
        writeVideo(frames, 320, 240, dir + "/gone.avi");
        app->loadChosenVideo(chosen(dir + "/gone.avi"));
        ASSERT_EQ(app->videoPlayer.getTotalNumFrames(), count);
        // The loaded file is cut down to 100 zero bytes, so the player's later reads no longer
        // find the frames.
        std::ofstream(dir + "/gone.avi", std::ios::binary | std::ios::trunc) << std::string(100, '\0');

        app->compressionRate = 9;
        app->targetFormat = format;
        testing::internal::CaptureStdout();
        app->convertVideo();
        std::string out = testing::internal::GetCapturedStdout();

        int unread = 0;
        for (size_t at = out.find("\" does not decode; "); at != std::string::npos;
             at = out.find("\" does not decode; ", at + 1))
            unread++;
        // The test requires that some frames, but not all 12, fail to decode.
        ASSERT_GT(unread, 0) << out;
        ASSERT_LT(unread, count) << out;
        std::string last = std::to_string(unread) + " of " + std::to_string(count) +
                           " frames could not be read: they repeat an earlier picture\n";
        ASSERT_GE(out.size(), last.size());
        // The count line must be the very last output.
        EXPECT_EQ(out.substr(out.size() - last.size()), last) << out;
        // find and rfind agree only when the phrase occurs once.
        EXPECT_EQ(out.find("could not be read"), out.rfind("could not be read")) << "said once";
        EXPECT_FALSE(readFile(dir + (format == 18 ? "/gone.mv18" : "/gone.mv19")).empty());
    }
}

TEST_F(AppTest, AnotherTargetFormatConvertsNothing)
{
    Frames frames = makeFrames(320, 240, 1);
    writeVideo(frames, 320, 240, dir + "/one.avi");
    app->loadChosenVideo(chosen(dir + "/one.avi"));
    // 20 is neither 18 nor 19, so convertVideo must print nothing, write no movie and leave
    // converting at 0.
    app->targetFormat = 20;
    testing::internal::CaptureStdout();
    app->convertVideo();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(app->converting, 0);
    EXPECT_TRUE(readFile(dir + "/one.mv18").empty());
}

} // namespace

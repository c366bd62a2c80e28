// Logging, string helpers, file names and pixel buffers of the platform layer.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <vector>

#include "ofFile.h"
#include "ofLog.h"
#include "ofPixels.h"
#include "ofUtils.h"
#include "testsupport.h"

namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------- logging

struct Captured {
    // Text the wrapped call wrote to stdout and to stderr, kept apart so a test can check which
    // stream each log level uses.
    std::string out, err;
};

// Starts gtest's capture of both streams before running f, then reads both back, so each stream
// holds exactly what f printed to it.
template <class F>
Captured capture(F &&f)
{
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    f();
    Captured c;
    c.out = ::testing::internal::GetCapturedStdout();
    c.err = ::testing::internal::GetCapturedStderr();
    return c;
}

class Log : public ::testing::Test {
protected:
    // The log level is process-wide, so each test puts it back to notice; otherwise a level set
    // here would leak into the next test, which may expect the starting level.
    void TearDown() override { ofSetLogLevel(OF_LOG_NOTICE); }
};

TEST_F(Log, StartsAtNoticeSoVerboseIsHiddenAndNoticeShown)
{
    // This checks the starting level, so it only holds when no earlier code in the process left
    // the level changed.
    EXPECT_EQ(ofGetLogLevel(), OF_LOG_NOTICE);
    Captured c = capture([] {
        ofLogVerbose("User selected a file");
        ofLogNotice("shown");
        ofLogVerbose("The file exists - now checking the type via file extension");
    });
    // Each shown message is its level name in brackets, a space, the text and one newline; both
    // verbose messages are dropped at notice level.
    EXPECT_EQ(c.out, "[notice] shown\n");
    EXPECT_EQ(c.err, "");
}

TEST_F(Log, EachLevelGoesToItsStreamOnItsOwnLine)
{
    Captured c = capture([] {
        ofLogWarning("careful");
        ofLogError("broken");
        ofLogFatalError("gone");
        ofLog(OF_LOG_NOTICE, "by level");
    });
    // Warning and notice go to stdout, error and fatal to stderr, each on its own line in call
    // order.
    EXPECT_EQ(c.out, "[warning] careful\n[notice] by level\n");
    EXPECT_EQ(c.err, "[error] broken\n[fatal] gone\n");
}

TEST_F(Log, LevelFiltersMessagesBelowIt)
{
    struct {
        ofLogLevel level;
        const char *out;
        const char *err;
    } cases[] = {
        {OF_LOG_VERBOSE, "[verbose] v\n[notice] n\n[warning] w\n", "[error] e\n"},
        {OF_LOG_WARNING, "[warning] w\n", "[error] e\n"},
        {OF_LOG_ERROR, "", "[error] e\n"},
        {OF_LOG_SILENT, "", ""},
    };
    // A message shows when its level is at or above the set level: at warning, verbose and notice
    // drop, warning goes to stdout and error to stderr; silent drops all four.
    for (const auto &c : cases) {
        ofSetLogLevel(c.level);
        EXPECT_EQ(ofGetLogLevel(), c.level);
        Captured got = capture([] {
            ofLogVerbose("v");
            ofLogNotice("n");
            ofLogWarning("w");
            ofLogError("e");
        });
        // The level name is streamed only to label a failing case.
        EXPECT_EQ(got.out, c.out) << ofGetLogLevelName(c.level);
        EXPECT_EQ(got.err, c.err) << ofGetLogLevelName(c.level);
    }
}

TEST_F(Log, StreamedPartsAndVariablesMakeOneLine)
{
    Captured c = capture([] {
        // Streamed pieces, numbers included, build one line, ended once when the statement ends.
        ofLogNotice() << "frame " << 12 << " of " << 250;
        const std::string message = "from a variable";
        ofLogNotice(message);
        // Text given as the argument and text streamed after it join into the same line.
        ofLogError("cannot load ") << "clip.avi";
    });
    EXPECT_EQ(c.out, "[notice] frame 12 of 250\n[notice] from a variable\n");
    EXPECT_EQ(c.err, "[error] cannot load clip.avi\n");
}

// ---------------------------------------------------------------- strings

TEST(Strings, ToUpperChangesOnlyAsciiLetters)
{
    struct {
        const char *in, *out;
    } cases[] = {
        {"avi", "AVI"},         {"Mp4", "MP4"},       {"MOV", "MOV"},         {"", ""},
        {"a`z{@[", "A`Z{@["},  // the characters next to both letter ranges stay
        {"clip-1_b.txt", "CLIP-1_B.TXT"},
        {"\xc3\xa9t\xc3\xa9", "\xc3\xa9T\xc3\xa9"},  // UTF-8 "été": only the t changes
    };
    // Only the bytes a to z change; the neighbouring characters, digits and punctuation stay, and
    // the bytes of a UTF-8 multi-byte letter pass through.
    for (const auto &c : cases)
        EXPECT_EQ(ofToUpper(c.in), c.out) << c.in;
    EXPECT_EQ(ofToLower("AbC-Z"), "abc-z");
    EXPECT_EQ(ofToString(42), "42");
}

// ---------------------------------------------------------------- files

TEST(File, NamePartsComeFromTheLastComponentOfThePath)
{
    // The extension is what follows the last dot of the last component, and both slash and
    // backslash end a component. A trailing dot gives an empty extension, and the base name loses
    // that dot. A leading dot gives an empty base name. A trailing slash leaves the file name
    // empty and the whole path as the folder.
    struct {
        const char *path, *extension, *fileName, *baseName, *folder;
    } cases[] = {
        {"clip.avi", "avi", "clip.avi", "clip", ""},
        {"/videos/clip.Mp4", "Mp4", "clip.Mp4", "clip", "/videos/"},
        {"clip.mp4.txt", "txt", "clip.mp4.txt", "clip.mp4", ""},
        {"clip", "", "clip", "clip", ""},
        {"/my.videos/clip", "", "clip", "clip", "/my.videos/"},  // a dot in a folder is not the file's
        {"C:\\my.videos\\clip", "", "clip", "clip", "C:\\my.videos\\"},
        {"C:\\videos\\clip.MOV", "MOV", "clip.MOV", "clip", "C:\\videos\\"},
        {"clip.", "", "clip.", "clip", ""},
        {"archive.tar.gz", "gz", "archive.tar.gz", "archive.tar", ""},
        {".avi", "avi", ".avi", "", ""},
        {"/videos/clip.avi/", "", "", "", "/videos/clip.avi/"},
        {"", "", "", "", ""},
    };
    for (const auto &c : cases) {
        // None of these paths exist, so every part here comes from the path text alone.
        ofFile file(c.path, ofFile::Reference);
        EXPECT_EQ(file.getExtension(), c.extension) << c.path;
        EXPECT_EQ(file.getFileName(), c.fileName) << c.path;
        EXPECT_EQ(file.getBaseName(), c.baseName) << c.path;
        EXPECT_EQ(file.getEnclosingDirectory(), c.folder) << c.path;
        // path() gives back the text as given, backslashes and trailing slash included.
        EXPECT_EQ(file.path(), c.path);
    }
}

TEST(File, ExistsForFilesAndFoldersOnly)
{
    const testsupport::TempDir temp("kit_core_test");
    const fs::path &dir = temp.path();
    // The folder's name ends in .avi, so an extension alone cannot make something a file.
    fs::create_directories(dir / "a.folder.avi");
    { std::ofstream(dir / "clip.AVI") << "not much"; }

    ofFile existing((dir / "clip.AVI").string(), ofFile::ReadOnly, false);
    EXPECT_TRUE(existing.exists());
    EXPECT_TRUE(existing.isFile());
    EXPECT_TRUE(existing.isOpen());
    // The file holds the eight bytes of "not much".
    EXPECT_EQ(existing.getSize(), 8u);
    EXPECT_EQ(ofToUpper(existing.getExtension()), "AVI");

    ofFile missing((dir / "missing.avi").string(), ofFile::ReadOnly, false);
    EXPECT_FALSE(missing.exists());
    EXPECT_FALSE(missing.isOpen());
    // A missing file reports size zero.
    EXPECT_EQ(missing.getSize(), 0u);

    ofFile folder((dir / "a.folder.avi").string(), ofFile::ReadOnly, false);
    EXPECT_TRUE(folder.exists());
    EXPECT_TRUE(folder.isDirectory());
    EXPECT_FALSE(folder.isFile());
    EXPECT_FALSE(folder.isOpen());

    // An empty path and a default-constructed ofFile both report that they do not exist.
    EXPECT_FALSE(ofFile("", ofFile::ReadOnly, false).exists());
    EXPECT_FALSE(ofFile().exists());
}

// ---------------------------------------------------------------- pixels

TEST(Pixels, AllocateGivesAZeroedBufferOrNothing)
{
    ofPixels pixels;
    EXPECT_FALSE(pixels.isAllocated());
    EXPECT_EQ(pixels.getPixels(), nullptr);
    pixels.allocate(5, 3, 3);
    ASSERT_TRUE(pixels.isAllocated());
    EXPECT_EQ(pixels.getWidth(), 5);
    EXPECT_EQ(pixels.getHeight(), 3);
    EXPECT_EQ(pixels.getNumChannels(), 3);
    // 5 x 3 pixels x 3 channels gives 45 bytes, all of them zero.
    ASSERT_EQ(pixels.size(), 45u);
    for (std::size_t i = 0; i < pixels.size(); i++)
        EXPECT_EQ(pixels[i], 0);
    // The cases are zero width, negative height, zero channels and 100000 x 100000 x 4 bytes, a
    // size beyond the range of int. Each case first allocates a good buffer, so a refused allocate
    // must also drop the earlier buffer.
    for (auto bad : {std::array<int, 3>{0, 3, 3}, {5, -1, 3}, {5, 3, 0}, {100000, 100000, 4}}) {
        pixels.allocate(5, 3, 3);
        pixels.allocate(bad[0], bad[1], bad[2]);
        EXPECT_FALSE(pixels.isAllocated());
        EXPECT_EQ(pixels.getWidth(), 0);
        EXPECT_EQ(pixels.getNumChannels(), 0);
    }
}

// Left half one colour, right half another: far from the edge the colours
// stay exact, and no channel leaks into another.
TEST(Pixels, ResizeKeepsFlatColoursAndChannelsApart)
{
    struct {
        int width, height, channels, toWidth, toHeight;
    } cases[] = {{64, 32, 3, 16, 8}, {64, 32, 3, 320, 240}, {40, 30, 4, 17, 9}, {40, 30, 1, 80, 61}, {641, 361, 3, 320, 240}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + "x" + std::to_string(c.channels) +
                     " to " + std::to_string(c.toWidth) + "x" + std::to_string(c.toHeight));
        // Both colours differ in every channel except green, which is zero in both, so any green
        // above zero in the output means channels mixed.
        const unsigned char left[4] = {255, 0, 17, 200};
        const unsigned char right[4] = {3, 0, 250, 9};
        ofPixels pixels;
        pixels.allocate(c.width, c.height, c.channels);
        for (int y = 0; y < c.height; y++)
            for (int x = 0; x < c.width; x++)
                for (int k = 0; k < c.channels; k++)
                    pixels[(std::size_t(y) * c.width + x) * c.channels + k] = x < c.width / 2 ? left[k] : right[k];

        ASSERT_TRUE(pixels.resize(c.toWidth, c.toHeight));
        ASSERT_EQ(pixels.getWidth(), c.toWidth);
        ASSERT_EQ(pixels.getHeight(), c.toHeight);
        ASSERT_EQ(pixels.getNumChannels(), c.channels);
        ASSERT_EQ(pixels.size(), std::size_t(c.toWidth) * c.toHeight * c.channels);
        for (int y = 0; y < c.toHeight; y++) {
            for (int x = 0; x < c.toWidth; x++) {
                const unsigned char *p = pixels.getPixels() + (std::size_t(y) * c.toWidth + x) * c.channels;
                if (c.channels >= 2) {
                    ASSERT_EQ(p[1], 0) << "green at " << x << "," << y;
                }
                // 2x+1-toWidth is twice the distance from the pixel's centre to the middle. Pixels
                // within toWidth/width+2 of the middle are skipped: for 64 to 320 that margin is
                // 7, skipping columns 153 to 166; for 64 to 16 it is 2, skipping columns 6 to 9.
                const bool nearEdge = std::abs(2 * x + 1 - c.toWidth) <= 2 * (c.toWidth / c.width + 2);
                if (nearEdge)
                    continue;
                // The expected colour depends on which half of the output the pixel lies in.
                const unsigned char *want = x < c.toWidth / 2 ? left : right;
                for (int k = 0; k < c.channels; k++)
                    ASSERT_EQ(p[k], want[k]) << "channel " << k << " at " << x << "," << y;
            }
        }
    }
}

TEST(Pixels, ResizeFollowsAGradient)
{
    ofPixels pixels;
    pixels.allocate(256, 4, 3);
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 256; x++)
            for (int k = 0; k < 3; k++)
                pixels[(std::size_t(y) * 256 + x) * 3 + k] = (unsigned char)(k == 2 ? 255 - x : x);
    ASSERT_TRUE(pixels.resize(64, 2));
    for (int x = 0; x < 64; x++) {
        // Output pixel x covers source columns 4x to 4x+3, centred on 4x+1.5. For x = 10 that is
        // about 42 for red and 213 for blue, within 2.
        const int centre = x * 4 + 2;  // source position of the pixel's centre, rounded
        EXPECT_NEAR(pixels[std::size_t(x) * 3], centre, 2) << x;
        EXPECT_NEAR(pixels[std::size_t(x) * 3 + 2], 255 - centre, 2) << x;
    }
}

TEST(Pixels, ResizeRefusesEmptyImagesAndSizesBelowOne)
{
    ofPixels empty;
    // Resizing an unallocated buffer fails and leaves it unallocated.
    EXPECT_FALSE(empty.resize(10, 10));
    EXPECT_FALSE(empty.isAllocated());

    ofPixels pixels;
    pixels.allocate(4, 4, 3);
    pixels.set(77);
    EXPECT_FALSE(pixels.resize(0, 4));
    EXPECT_FALSE(pixels.resize(4, -2));
    EXPECT_EQ(pixels.getWidth(), 4);
    // 4 x 4 x 3 gives 48 bytes, and the last byte still holds 77, so a refused resize changes
    // nothing.
    EXPECT_EQ(pixels[47], 77);
    // Resizing to the current size counts as success.
    EXPECT_TRUE(pixels.resize(4, 4));
    EXPECT_TRUE(pixels.resize(1, 1));
    // A 1 x 1 image keeps 3 bytes, and the flat colour survives the shrink.
    EXPECT_EQ(pixels.size(), 3u);
    EXPECT_EQ(pixels[0], 77);
    EXPECT_EQ(pixels[2], 77);
}

// resizeTo gives the very bytes resize gives, into a buffer of any earlier
// geometry, and leaves the source as it was; a refusal changes neither.
TEST(Pixels, ResizeToGivesWhatResizeGivesAndLeavesTheSourceAlone)
{
    struct {
        int width, height, channels, toWidth, toHeight;
    } cases[] = {{160, 120, 3, 320, 240}, {641, 361, 3, 320, 240}, {40, 30, 4, 17, 9}, {8, 6, 3, 8, 6}};
    // The seed carries on from case to case, so each case gets different noise.
    unsigned seed = 7;
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + "x" + std::to_string(c.channels) +
                     " to " + std::to_string(c.toWidth) + "x" + std::to_string(c.toHeight));
        ofPixels source;
        source.allocate(c.width, c.height, c.channels);
        for (std::size_t i = 0; i < source.size(); i++) {
            // One step of a linear congruential generator; the top 8 bits become the byte.
            seed = seed * 1103515245u + 12345u;
            source[i] = (unsigned char)(seed >> 24);
        }
        const std::vector<unsigned char> before(source.getPixels(), source.getPixels() + source.size());
        // The reference is a copy of the source resized in place.
        ofPixels expected = source;
        ASSERT_TRUE(expected.resize(c.toWidth, c.toHeight));

        ofPixels destination;
        // The destination starts with an unrelated geometry of 5 x 7 x 1, so resizeTo must take on
        // the target size and the source's channel count.
        destination.allocate(5, 7, 1);
        ASSERT_TRUE(source.resizeTo(destination, c.toWidth, c.toHeight));
        EXPECT_EQ(destination.getWidth(), c.toWidth);
        EXPECT_EQ(destination.getHeight(), c.toHeight);
        EXPECT_EQ(destination.getNumChannels(), c.channels);
        ASSERT_EQ(destination.size(), expected.size());
        EXPECT_EQ(std::memcmp(destination.getPixels(), expected.getPixels(), expected.size()), 0);
        EXPECT_EQ(source.getWidth(), c.width);
        EXPECT_EQ(source.getHeight(), c.height);
        EXPECT_EQ(std::vector<unsigned char>(source.getPixels(), source.getPixels() + source.size()), before);
    }

    // Both refusals here, an empty source and a zero width, must leave the destination as set up:
    // 2 x 2 x 3, giving 12 bytes of 77.
    ofPixels empty, destination;
    destination.allocate(2, 2, 3);
    destination.set(77);
    EXPECT_FALSE(empty.resizeTo(destination, 4, 4));
    ofPixels source;
    source.allocate(4, 4, 3);
    EXPECT_FALSE(source.resizeTo(destination, 0, 4));
    EXPECT_EQ(destination.getWidth(), 2);
    EXPECT_EQ(destination.size(), 12u);
    EXPECT_EQ(destination[11], 77);
}

}  // namespace

// The window loop seen from outside: the test application (kit_testapp)
// runs on the test's private X display, xdotool drives its mouse and
// keyboard, and the test checks the application's callback log, its exit
// status and the window's pixels.
#include <gtest/gtest.h>

#include "testsupport.h"

// After gtest: Xlib's macros (None, Bool...) would break its headers.
#include "kit_x11.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace kit_x11;

namespace {

const char* const kTitle = "kit test app";

// One run of the test application, its stdout going to a log file.
class App {
public:
    explicit App(const std::vector<std::string>& env = {})
    {
        char path[] = "/tmp/kit_window_test_XXXXXX";
        const int fd = mkstemp(path);
        logPath_ = path;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(fd, 1);
            for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
            execl(KIT_TESTAPP, KIT_TESTAPP, kTitle, static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fd);
    }
    ~App()
    {
        if (pid_ > 0 && !ended_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        unlink(logPath_.c_str());
    }

    std::vector<std::string> lines() const
    {
        std::vector<std::string> result;
        std::ifstream in(logPath_);
        for (std::string line; std::getline(in, line);) result.push_back(line);
        return result;
    }

    std::string log() const
    {
        std::string all;
        for (const std::string& l : lines()) all += l + "\n";
        return all;
    }

    int count(const std::string& line) const
    {
        const std::vector<std::string> all = lines();
        return static_cast<int>(std::count(all.begin(), all.end(), line));
    }

    bool waitFor(const std::string& line, double seconds = 10) const
    {
        return waitUntil([&] { return count(line) > 0; }, seconds);
    }

    // The window, once the application has named it and shown frames.
    unsigned long window()
    {
        if (!window_ && waitFor("draw 2")) window_ = waitForWindow(kTitle);
        return window_;
    }

    // The exit status when the process ends in time, else -1.
    int waitExit(double seconds = 10)
    {
        int status = 0;
        const bool ended = waitUntil([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, seconds);
        if (!ended) return -1;
        ended_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private:
    pid_t pid_ = -1;
    bool ended_ = false;
    std::string logPath_;
    unsigned long window_ = 0;
};

std::string at(unsigned long window, int x, int y)
{
    return "mousemove --window " + std::to_string(window) + " " + std::to_string(x) + " " + std::to_string(y);
}

// The lines of `all` that start with one of the prefixes, in order.
std::vector<std::string> only(const std::vector<std::string>& all, const std::vector<std::string>& prefixes)
{
    std::vector<std::string> result;
    for (const std::string& line : all)
        for (const std::string& p : prefixes)
            if (line.compare(0, p.size(), p) == 0) {
                result.push_back(line);
                break;
            }
    return result;
}

// Counts the pixels of colour c in the rectangle [x0, x1] x [y0, y1].
int countColour(const Image& image, uint32_t c, int x0, int y0, int x1, int y1)
{
    int n = 0;
    for (int y = std::max(y0, 0); y <= std::min(y1, image.height - 1); ++y)
        for (int x = std::max(x0, 0); x <= std::min(x1, image.width - 1); ++x) n += image.at(x, y) == c;
    return n;
}

constexpr uint32_t kWhite = 0xFFFFFF, kBlack = 0x000000, kLight = 0xBBBBBB, kMid = 0x808080, kRed = 0xFF0000;

std::string hex(uint32_t c)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%06X", c);
    return buffer;
}

} // namespace

// ---- Screen: window pixels, colours, text cells -------------------------

TEST(Screen, RectanglesAndTextLandOnTheirWindowPixels)
{
    App app;
    const unsigned long window = app.window();
    ASSERT_NE(window, 0u) << app.log();
    XConnection x;
    ASSERT_TRUE(x.ok());
    Image image;
    ASSERT_TRUE(waitUntil([&] {
        image = x.grab(window);
        return image.width > 10 && image.at(10, 10) == kLight;
    })) << "the scene never showed";
    ASSERT_EQ(image.width, 660);
    ASSERT_EQ(image.height, 200);

    struct Probe {
        int x, y;
        uint32_t colour;
    };
    // The 172 x 26 button at (10, 10) covers columns 10-181 and rows 10-35;
    // the 18 x 22 box at (10, 80) columns 10-27 and rows 80-101.
    const Probe probes[] = {
        {10, 10, kLight},  {181, 10, kLight}, {10, 35, kLight},  {181, 35, kLight}, {9, 10, kWhite},
        {182, 10, kWhite}, {10, 9, kWhite},   {10, 36, kWhite},  {10, 80, kMid},    {27, 101, kMid},
        {28, 90, kWhite},  {20, 102, kWhite}, {640, 180, kRed},  {649, 189, kRed},  {650, 185, kWhite},
        {639, 185, kWhite}, {659, 199, kWhite}, {1, 1, kWhite},
    };
    for (const Probe& p : probes)
        EXPECT_EQ(hex(image.at(p.x, p.y)), hex(p.colour)) << "pixel (" << p.x << ", " << p.y << ")";

    // "choose a video file" at (20, 26): 19 cells of 8 pixels from x 20,
    // reaching from 11 rows above the baseline to 3 below (rows 15-28). All
    // its black lies inside; the rest of the button stays light grey.
    const int cellBlack = countColour(image, kBlack, 20, 15, 20 + 19 * 8 - 1, 28);
    EXPECT_GT(cellBlack, 100);
    EXPECT_EQ(countColour(image, kBlack, 0, 0, 659, 40), cellBlack);
    EXPECT_EQ(countColour(image, kLight, 10, 10, 181, 35) + cellBlack, 172 * 26);
    // Letters stand on the baseline: the row just above it holds ink.
    EXPECT_GT(countColour(image, kBlack, 20, 25, 171, 25), 10);

    // "EEEE" at (300, 150): every E has its foot on row 149, inside its own
    // cell, and nothing lies below the baseline.
    for (int i = 0; i < 4; ++i) {
        const int left = 300 + 8 * i;
        EXPECT_GT(countColour(image, kBlack, left, 149, left + 7, 149), 3) << "cell " << i;
    }
    EXPECT_EQ(countColour(image, kBlack, 300, 150, 331, 160), 0);
    EXPECT_EQ(countColour(image, kBlack, 296, 130, 335, 160), countColour(image, kBlack, 300, 139, 331, 152));

    // The digit of the rate box, in its cell at (14, 96), on the mid grey.
    EXPECT_GT(countColour(image, kBlack, 14, 85, 21, 98), 5);
    EXPECT_EQ(countColour(image, kMid, 10, 80, 27, 101) + countColour(image, kBlack, 10, 80, 27, 101), 18 * 22);

    // A text that starts left of the window still shows its visible part.
    EXPECT_GT(countColour(image, kBlack, 0, 179, 11, 192), 5);
    // A newline starts a new line one cell lower.
    EXPECT_GT(countColour(image, kBlack, 500, 109, 539, 122), 10);
    EXPECT_GT(countColour(image, kBlack, 500, 123, 539, 136), 10);
}

TEST(Screen, ResizedWindowKeepsPixelCoordinates)
{
    App app;
    const unsigned long window = app.window();
    ASSERT_NE(window, 0u) << app.log();
    ASSERT_TRUE(xdotool("windowsize " + std::to_string(window) + " 400 300"));
    ASSERT_TRUE(app.waitFor("windowResized 400 300")) << app.log();

    XConnection x;
    Image image;
    // The red square follows the corner once a frame has been drawn at the
    // new size.
    ASSERT_TRUE(waitUntil([&] {
        image = x.grab(window);
        return image.width == 400 && image.height == 300 && image.at(385, 285) == kRed;
    })) << "no red square at the new corner";
    EXPECT_EQ(hex(image.at(380, 280)), hex(kRed));
    EXPECT_EQ(hex(image.at(389, 289)), hex(kRed));
    EXPECT_EQ(hex(image.at(390, 290)), hex(kWhite));
    EXPECT_EQ(hex(image.at(10, 10)), hex(kLight));
    EXPECT_EQ(hex(image.at(181, 35)), hex(kLight));
    EXPECT_EQ(hex(image.at(182, 36)), hex(kWhite));
}

TEST(Screen, CaptionIsEmptyUntilSetupNamesIt)
{
    App app({"KIT_TESTAPP_SETUP_DELAY_MS=1500"});
    ASSERT_TRUE(app.waitFor("setup 0 0")) << app.log();
    XConnection x;
    std::vector<unsigned long> windows;
    ASSERT_TRUE(waitUntil([&] { return !(windows = x.topLevels()).empty(); }, 5));
    ASSERT_EQ(windows.size(), 1u);
    bool named = false;
    EXPECT_EQ(x.title(windows[0], &named), "");
    EXPECT_TRUE(named);
    EXPECT_TRUE(waitUntil([&] { return x.title(windows[0]) == kTitle; }, 10));
}

// ---- Input: callbacks and their order -----------------------------------

TEST(Input, SetupThenUpdateThenPassesOfUpdateAndDraw)
{
    App app;
    ASSERT_TRUE(app.waitFor("draw 2")) << app.log();
    const std::vector<std::string> lines = app.lines();
    ASSERT_FALSE(lines.empty());
    // The run resets the mouse position before setup, and setup comes first.
    EXPECT_EQ(lines[0], "setup 0 0");
    const std::vector<std::string> passes = only(lines, {"setup", "update", "draw"});
    const std::vector<std::string> expected = {"setup 0 0", "update", "draw 0", "update", "draw 1", "update",
                                               "draw 2"};
    EXPECT_EQ(passes, expected) << app.log();
}

TEST(Input, MouseButtonsReportPressThenBothReleases)
{
    App app;
    const unsigned long window = app.window();
    ASSERT_NE(window, 0u) << app.log();
    ASSERT_TRUE(xdotool(at(window, 50, 20)));
    ASSERT_TRUE(app.waitFor("mouseMoved 50 20")) << app.log();

    // xdotool buttons: 1 left, 2 middle, 3 right; 4 and 5 are wheel steps,
    // which are no clicks.
    ASSERT_TRUE(xdotool("click 1"));
    ASSERT_TRUE(xdotool(at(window, 60, 30) + " click 3"));
    ASSERT_TRUE(xdotool(at(window, 70, 40) + " click 4 click 5 click 2"));
    ASSERT_TRUE(app.waitFor("mouseReleased() 70 40")) << app.log();

    const std::vector<std::string> events = only(app.lines(), {"mousePressed", "mouseReleased"});
    const std::vector<std::string> expectedOrder = {
        "mousePressed 50 20 0", "mouseReleased 50 20 0", "mouseReleased() 50 20",
        "mousePressed 60 30 2", "mouseReleased 60 30 2", "mouseReleased() 60 30",
        "mousePressed 70 40 1", "mouseReleased 70 40 1", "mouseReleased() 70 40",
    };
    ASSERT_EQ(events.size(), expectedOrder.size()) << app.log();
    for (size_t i = 0; i < events.size(); ++i) {
        // Presses carry the frame count: no mouse callback before the first
        // frame was shown.
        const std::string& e = events[i];
        const size_t frame = e.find(" frame ");
        const std::string head = frame == std::string::npos ? e : e.substr(0, frame);
        EXPECT_EQ(head, expectedOrder[i]);
        if (frame != std::string::npos) {
            EXPECT_GE(std::atoi(e.c_str() + frame + 7), 1) << e;
        }
    }
}

TEST(Input, DragReportsTheHeldButton)
{
    App app;
    const unsigned long window = app.window();
    ASSERT_NE(window, 0u) << app.log();
    ASSERT_TRUE(xdotool(at(window, 100, 50) + " mousedown 3"));
    ASSERT_TRUE(xdotool(at(window, 120, 60) + " mouseup 3"));
    ASSERT_TRUE(app.waitFor("mouseReleased() 120 60")) << app.log();
    EXPECT_EQ(app.count("mouseDragged 120 60 2"), 1) << app.log();
    EXPECT_EQ(app.count("mouseReleased 120 60 2"), 1) << app.log();
}

TEST(Input, KeysReportTheirCodesOnPressAndRelease)
{
    App app;
    const unsigned long window = app.window();
    ASSERT_NE(window, 0u) << app.log();
    // Without a window manager the keyboard follows the pointer.
    ASSERT_TRUE(xdotool(at(window, 300, 100)));
    ASSERT_TRUE(xdotool("key space key a key Return key Left key F1"));
    ASSERT_TRUE(app.waitFor("keyReleased " + std::to_string(0x100 | 1))) << app.log();

    const std::vector<std::string> keys = only(app.lines(), {"key"});
    const std::vector<std::string> expected = {
        "keyPressed 32",  "keyReleased 32",  "keyPressed 97",  "keyReleased 97",  "keyPressed 13",
        "keyReleased 13", "keyPressed 356", "keyReleased 356", "keyPressed 257", "keyReleased 257",
    };
    EXPECT_EQ(keys, expected) << app.log();
}

// ---- Stop: Escape and window close --------------------------------------

TEST(Stop, EscapeEndsAfterExitCallbackWithOneDestruction)
{
    App app;
    const unsigned long window = app.window();
    ASSERT_NE(window, 0u) << app.log();
    ASSERT_TRUE(xdotool(at(window, 300, 100) + " key Escape"));
    ASSERT_EQ(app.waitExit(), 0) << app.log();

    const std::vector<std::string> lines = app.lines();
    ASSERT_GE(lines.size(), 3u);
    const std::vector<std::string> tail(lines.end() - 3, lines.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"keyPressed 27", "exit", "destroyed"})) << app.log();
    EXPECT_EQ(app.count("exit"), 1);
    EXPECT_EQ(app.count("destroyed"), 1);
    EXPECT_EQ(app.count("keyReleased 27"), 0);
}

TEST(Stop, WindowManagerCloseEndsWithStatusZero)
{
    App app;
    const unsigned long window = app.window();
    ASSERT_NE(window, 0u) << app.log();
    XConnection x;
    x.askToClose(window);
    ASSERT_EQ(app.waitExit(), 0) << app.log();
    const std::vector<std::string> lines = app.lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "exit") << app.log();
    EXPECT_EQ(lines.back(), "destroyed") << app.log();
    EXPECT_EQ(app.count("destroyed"), 1);
}

TEST(Stop, WindowDestroyedByAnotherClientEndsWithStatusZero)
{
    App app;
    const unsigned long window = app.window();
    ASSERT_NE(window, 0u) << app.log();
    ASSERT_TRUE(xdotool("windowclose " + std::to_string(window)));
    ASSERT_EQ(app.waitExit(), 0) << app.log();
    EXPECT_EQ(app.count("exit"), 1) << app.log();
    EXPECT_EQ(app.count("destroyed"), 1) << app.log();
}

// ---- Dialog: the open-file dialog from inside a callback ----------------

namespace {

// A one-byte file named `name` in a folder of its own, both removed at the end.
struct TempFile {
    testsupport::TempDir dir{"kit_dialog"};
    std::string path;
    explicit TempFile(const std::string& name) : path(dir.file(name)) { testsupport::writeText(path, "x"); }
};

// Releases the key that opens the test app's dialog and gives the dialog the
// keyboard.
void openDialog(App &app, unsigned long window)
{
    ASSERT_TRUE(xdotool(at(window, 300, 100) + " key o"));
    const unsigned long dialog = waitForWindow("kit dialog", 10, true);
    ASSERT_NE(dialog, 0u) << app.log();
    ASSERT_TRUE(xdotool("windowfocus " + std::to_string(dialog)));
}

} // namespace

TEST(Dialog, OpensOnKeyReleaseReturnsTypedPathAndTheLoopGoesOn)
{
    TempFile file("clip.Mp4");
    App app;
    const unsigned long window = app.window();
    ASSERT_NE(window, 0u) << app.log();
    openDialog(app, window);
    if (HasFatalFailure()) return;
    ASSERT_EQ(std::system(typeLocation(file.path).c_str()), 0);
    ASSERT_EQ(std::system(returnUntilGone("kit dialog").c_str()), 0);
    ASSERT_TRUE(app.waitFor("dialog 1 [" + file.path + "] [clip.Mp4]")) << app.log();
    EXPECT_EQ(findWindow("kit dialog"), 0u) << "the dialog is still there";

    // The window goes on drawing and taking input, and Escape still ends it.
    ASSERT_TRUE(xdotool(at(window, 30, 30) + " click 1"));
    ASSERT_TRUE(app.waitFor("mouseReleased() 30 30")) << app.log();
    ASSERT_TRUE(xdotool(at(window, 300, 100) + " key Escape"));
    EXPECT_EQ(app.waitExit(), 0) << app.log();
    EXPECT_EQ(app.count("destroyed"), 1);
}

TEST(Dialog, EscapeInTheDialogCancelsAndLeavesTheProgramRunning)
{
    App app;
    const unsigned long window = app.window();
    ASSERT_NE(window, 0u) << app.log();
    openDialog(app, window);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(xdotool("key Escape"));
    ASSERT_TRUE(app.waitFor("dialog 0 [] []")) << app.log();
    EXPECT_EQ(app.count("exit"), 0) << app.log();
    ASSERT_TRUE(xdotool(at(window, 40, 40) + " click 1"));
    EXPECT_TRUE(app.waitFor("mouseReleased() 40 40")) << app.log();
}

// The open-file dialog, called directly. A child process plays the user with
// xdotool while the test blocks in the dialog.
#include "ofSystemUtils.h"

#include <gtest/gtest.h>

#include "testsupport.h"

// After gtest: Xlib's macros (None, Bool...) would break its headers.
#include "kit_x11.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

using namespace kit_x11;
using testsupport::TempDir;
using testsupport::writeText;

namespace {

// Waits for the dialog titled `title` to show, gives it the keyboard, then
// runs the shell commands `actions`. Exits 3 if the dialog never shows.
class User {
public:
    User(const std::string& title, const std::string& actions)
    {
        const std::string script = "for i in $(seq 200); do"
                                   "  w=$(xdotool search --onlyvisible --name '^" +
                                   title +
                                   "$' 2>/dev/null | head -1);"
                                   "  [ -n \"$w\" ] && break; sleep 0.05; done;"
                                   "[ -n \"$w\" ] || exit 3;"
                                   "xdotool windowfocus $w && " +
                                   actions;
        pid_ = fork();
        if (pid_ == 0) {
            execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~User()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    int status()
    {
        int s = 0;
        waitpid(pid_, &s, 0);
        pid_ = -1;
        return WIFEXITED(s) ? WEXITSTATUS(s) : -1;
    }

private:
    pid_t pid_ = -1;
};

// A file holding a few bytes, named `name` in the folder.
std::string dataFile(const TempDir& dir, const std::string& name)
{
    const std::string path = dir.file(name);
    writeText(path, "data");
    return path;
}

} // namespace

TEST(Dialog, ReturnsTheTypedPathOfARegularFileAndDisappears)
{
    TempDir dir;
    const std::string path = dataFile(dir, "clip.Mp4");
    User user("Select a video file", typeLocation(path) + " && " + returnUntilGone("Select a video file"));
    const ofFileDialogResult result = ofSystemLoadDialog("Select a video file", false, "");
    EXPECT_EQ(user.status(), 0);
    EXPECT_TRUE(result.bSuccess);
    EXPECT_EQ(result.filePath, path);
    EXPECT_EQ(result.fileName, "clip.Mp4");
    ofFileDialogResult copy = result;
    EXPECT_EQ(copy.getPath(), path);
    EXPECT_EQ(copy.getName(), "clip.Mp4");
    // Once closed, the dialog is gone from the screen, not just hidden.
    EXPECT_EQ(findWindow("Select a video file"), 0u);
}

TEST(Dialog, EscapeGivesNoFile)
{
    TempDir dir;
    const std::string path = dataFile(dir, "a.avi");
    // A path typed but not confirmed is not a choice.
    User user("kit escape", typeLocation(path) + " && xdotool key Escape key Escape");
    const ofFileDialogResult result = ofSystemLoadDialog("kit escape");
    EXPECT_EQ(user.status(), 0);
    EXPECT_FALSE(result.bSuccess);
    EXPECT_EQ(result.filePath, "");
    EXPECT_EQ(result.fileName, "");
    EXPECT_EQ(findWindow("kit escape"), 0u);
}

TEST(Dialog, CancelButtonGivesNoFile)
{
    User user("kit cancel", "xdotool key alt+c");
    const ofFileDialogResult result = ofSystemLoadDialog("kit cancel");
    EXPECT_EQ(user.status(), 0);
    EXPECT_FALSE(result.bSuccess);
    EXPECT_EQ(result.filePath, "");
}

TEST(Dialog, StartsInTheDefaultFolder)
{
    TempDir dir;
    const std::string path = dataFile(dir, "start.mov");
    // A name without a folder is taken in the folder shown.
    User user("kit default", typeLocation("start.mov") + " && " + returnUntilGone("kit default"));
    const ofFileDialogResult result = ofSystemLoadDialog("kit default", false, dir.path().string());
    EXPECT_EQ(user.status(), 0);
    EXPECT_TRUE(result.bSuccess);
    EXPECT_EQ(result.filePath, path);
    EXPECT_EQ(result.fileName, "start.mov");
}

TEST(DialogNoDisplay, GivesNoFile)
{
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    const ofFileDialogResult result = ofSystemLoadDialog("Select a video file");
    EXPECT_FALSE(result.bSuccess);
    EXPECT_EQ(result.filePath, "");
    EXPECT_EQ(result.fileName, "");
    // Still no display on a second try, and no crash.
    EXPECT_FALSE(ofSystemLoadDialog().bSuccess);
}

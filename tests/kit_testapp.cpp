// A small application on the kit for the window tests. It draws a fixed
// scene and reports every callback on stdout, one line each, so that a test
// can drive it with xdotool and read what arrived, in which order.
// Usage: kit_testapp [TITLE]
// KIT_TESTAPP_SETUP_DELAY_MS=n makes setup wait n ms before it names the
// window, so that a test can see the window as it was created.
#include "ofMain.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

void say(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::putchar('\n');
    std::fflush(stdout);
}

class TestApp : public ofBaseApp {
public:
    explicit TestApp(std::string title) : title_(std::move(title))
    {
        // The run must reset the mouse position before setup.
        mouseX = 77;
        mouseY = 77;
    }
    ~TestApp() override { say("destroyed"); }

    void setup() override
    {
        say("setup %d %d", mouseX, mouseY);
        if (const char* delay = std::getenv("KIT_TESTAPP_SETUP_DELAY_MS"))
            std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(delay)));
        ofBackground(255, 255, 255);
        ofSetVerticalSync(false);
        ofSetWindowTitle(title_);
    }
    void update() override
    {
        if (updates_++ < 3) say("update");
    }
    void draw() override
    {
        if (draws_++ < 3) say("draw %d", ofGetFrameNum());

        ofSetHexColor(0xBBBBBB);
        ofRect(10, 10, 172, 26);
        ofSetHexColor(0x000000);
        ofDrawBitmapString("choose a video file", 20, 26);

        ofSetHexColor(0x808080);
        ofRect(10, 80, 18, 22);
        ofSetHexColor(0x000000);
        ofDrawBitmapString("0", 14, 96);

        ofDrawBitmapString("EEEE", 300, 150);
        // Starts left of the window: what lies inside must still show.
        ofDrawBitmapString("XX", -4, 190);
        ofDrawBitmapString("two\nlines", 500, 120);

        // Follows the bottom-right corner through resizes.
        ofSetHexColor(0xFF0000);
        ofRect(ofGetWidth() - 20, ofGetHeight() - 20, 10, 10);
    }
    void exit() override { say("exit"); }
    void windowResized(int w, int h) override { say("windowResized %d %d", w, h); }
    void keyPressed(int key) override { say("keyPressed %d", key); }
    void keyReleased(int key) override
    {
        say("keyReleased %d", key);
        if (key == 'o') {
            ofFileDialogResult r = ofSystemLoadDialog("kit dialog", false, "");
            say("dialog %d [%s] [%s]", r.bSuccess ? 1 : 0, r.getPath().c_str(), r.getName().c_str());
        }
    }
    void mouseMoved(int x, int y) override { say("mouseMoved %d %d", x, y); }
    void mouseDragged(int x, int y, int button) override { say("mouseDragged %d %d %d", x, y, button); }
    void mousePressed(int x, int y, int button) override
    {
        say("mousePressed %d %d %d frame %d", x, y, button, ofGetFrameNum());
    }
    void mouseReleased(int x, int y, int button) override { say("mouseReleased %d %d %d", x, y, button); }
    void mouseReleased() override { say("mouseReleased() %d %d", mouseX, mouseY); }
    void windowEntry(int state) override { say("windowEntry %d", state); }

private:
    std::string title_;
    int updates_ = 0;
    int draws_ = 0;
};

} // namespace

int main(int argc, char** argv)
{
    ofAppGlutWindow window;
    ofSetupOpenGL(&window, 660, 200, OF_WINDOW);
    ofRunApp(new TestApp(argc > 1 ? argv[1] : "kit test app"));
    say("run returned");
    return 3;
}

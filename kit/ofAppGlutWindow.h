#pragma once
// The program's one window and its loop, on GLUT and OpenGL.

#include <memory>
#include <string>

class ofBaseApp;

// Window modes for ofSetupOpenGL.
constexpr int OF_WINDOW = 0;
constexpr int OF_FULLSCREEN = 1;
constexpr int OF_GAME_MODE = 2;

class ofAppGlutWindow {
public:
    ofAppGlutWindow();
    virtual ~ofAppGlutWindow();

    // Opens the OpenGL window, w x h pixels, with an empty caption. screenMode
    // is OF_WINDOW, OF_FULLSCREEN or OF_GAME_MODE. Only one window may exist.
    void setupOpenGL(int w, int h, int screenMode);

    // Runs the application until Escape or a window close, then ends the
    // process with status 0; never returns once the loop has started.
    void runAppViaInfiniteLoop(std::shared_ptr<ofBaseApp> app);

    void setWindowTitle(const std::string& title);
    void setVerticalSync(bool enabled);
    // 0 (the default) runs the passes back to back.
    void setFrameRate(int framesPerSecond);
    void setEscapeQuitsApp(bool quits);

    int getWidth() const;
    int getHeight() const;
    int getWindowMode() const;
    // Frames drawn and shown so far.
    int getFrameNum() const;

private:
    static void onDisplay();
    static void onIdle();
    static void onReshape(int w, int h);
    static void onKeyDown(unsigned char key, int x, int y);
    static void onKeyUp(unsigned char key, int x, int y);
    static void onSpecialDown(int key, int x, int y);
    static void onSpecialUp(int key, int x, int y);
    static void onMouseButton(int button, int state, int x, int y);
    static void onMouseWheel(int wheel, int direction, int x, int y);
    static void onMotion(int x, int y);
    static void onPassiveMotion(int x, int y);
    static void onEntry(int state);
    static void onClose();

    // True while callbacks may reach the application.
    bool running() const;
    bool pointerReady() const;
    void keyDown(int key);
    // The application's exit callback, once, on the way out.
    void beginExit();
    [[noreturn]] void finish();

    std::shared_ptr<ofBaseApp> app_;
    int windowId_ = 0;
    int width_ = 0;
    int height_ = 0;
    int windowMode_ = OF_WINDOW;
    int frameNum_ = 0;
    int frameRate_ = 0;
    double nextFrameTime_ = 0;
    double nextProbeTime_ = 0;
    int buttonHeld_ = -1;
    bool escapeQuits_ = true;
    bool drawnSinceUpdate_ = false;
    bool redrawPending_ = false;
    bool exiting_ = false;
};

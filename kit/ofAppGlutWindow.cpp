#include "ofAppGlutWindow.h"

#include "ofBaseApp.h"
#include "ofEvents.h"
#include "ofGraphics.h"

#include <GL/freeglut.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <dlfcn.h>

// X11 comes last: its macros (None, Bool, True...) must not reach the
// headers above.
#include <GL/glx.h>

namespace {

// GLUT calls back through plain functions; this is the window they serve.
ofAppGlutWindow* current = nullptr;

double nowSeconds()
{
    using clock = std::chrono::steady_clock;
    return std::chrono::duration<double>(clock::now().time_since_epoch()).count();
}

bool hasGlxExtension(const char* list, const char* name)
{
    if (!list) return false;
    const size_t len = std::strlen(name);
    for (const char* p = std::strstr(list, name); p; p = std::strstr(p + len, name)) {
        const bool startOk = p == list || p[-1] == ' ';
        const bool endOk = p[len] == '\0' || p[len] == ' ';
        if (startOk && endOk) return true;
    }
    return false;
}

// A window destroyed by another client (rather than asked to close through
// the window manager) is not reported by GLUT: it just stops being visible,
// and the drawing requests already on their way fail with X errors, which by
// default end the process with status 1. Such errors on our own window are
// taken as the sign that it is gone, and while the window is not visible its
// existence is checked now and then; either way the loop then closes as for
// a window close. Xlib is reached at run time, where GLUT has loaded it.
using XErrorHandlerFn = int (*)(Display*, XErrorEvent*);
using SetErrorHandlerFn = XErrorHandlerFn (*)(XErrorHandlerFn);
using GetWindowAttributesFn = Status (*)(Display*, Window, XWindowAttributes*);

XErrorHandlerFn previousXErrorHandler = nullptr;
GetWindowAttributesFn getWindowAttributes = nullptr;
Display* windowDisplay = nullptr;
GLXDrawable windowDrawable = 0;
bool windowLost = false;

int onXError(Display* display, XErrorEvent* error)
{
    const bool aboutOurWindow = windowDrawable != 0 && error->resourceid == windowDrawable;
    if (aboutOurWindow && (error->error_code == BadWindow || error->error_code == BadDrawable ||
                           error->error_code >= 128 /* GLX's own codes */)) {
        windowLost = true;
        return 0;
    }
    return previousXErrorHandler ? previousXErrorHandler(display, error) : 0;
}

void watchWindow()
{
    windowDisplay = glXGetCurrentDisplay();
    windowDrawable = glXGetCurrentDrawable();
    auto setHandler = reinterpret_cast<SetErrorHandlerFn>(dlsym(RTLD_DEFAULT, "XSetErrorHandler"));
    getWindowAttributes = reinterpret_cast<GetWindowAttributesFn>(dlsym(RTLD_DEFAULT, "XGetWindowAttributes"));
    if (windowDisplay && windowDrawable != 0 && setHandler) previousXErrorHandler = setHandler(onXError);
}

// True once the window has been destroyed behind GLUT's back.
bool windowGone(bool probe)
{
    if (!windowLost && probe && getWindowAttributes && windowDisplay && windowDrawable != 0) {
        XWindowAttributes attributes;
        if (!getWindowAttributes(windowDisplay, windowDrawable, &attributes)) windowLost = true;
    }
    return windowLost;
}

} // namespace

ofAppGlutWindow::ofAppGlutWindow() {}

ofAppGlutWindow::~ofAppGlutWindow()
{
    if (current == this) current = nullptr;
}

void ofAppGlutWindow::setupOpenGL(int w, int h, int screenMode)
{
    if (current) {
        std::fprintf(stderr, "ofAppGlutWindow: a window is already open\n");
        return;
    }
    current = this;

    static char arg0[] = "kit";
    static char* argv[] = {arg0, nullptr};
    int argc = 1;
    glutInit(&argc, argv);
    // A window close must come back to us, so that the application's exit
    // callback and its destruction happen before the process ends.
    glutSetOption(GLUT_ACTION_ON_WINDOW_CLOSE, GLUT_ACTION_GLUTMAINLOOP_RETURNS);
    glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE);

    windowMode_ = screenMode;
    if (screenMode == OF_GAME_MODE) {
        char mode[32];
        std::snprintf(mode, sizeof mode, "%dx%d", w, h);
        glutGameModeString(mode);
        if (glutGameModeGet(GLUT_GAME_MODE_POSSIBLE)) windowId_ = glutEnterGameMode();
        if (windowId_ <= 0) windowMode_ = OF_FULLSCREEN; // no mode switch here: cover the screen
    }
    if (windowId_ <= 0) {
        glutInitWindowSize(w, h);
        windowId_ = glutCreateWindow("");
        if (windowMode_ == OF_FULLSCREEN) glutFullScreen();
    }
    width_ = glutGet(GLUT_WINDOW_WIDTH);
    height_ = glutGet(GLUT_WINDOW_HEIGHT);
    if (width_ <= 0 || height_ <= 0) {
        width_ = w;
        height_ = h;
    }
    // Auto-repeat would turn a held key into a stream of releases.
    glutIgnoreKeyRepeat(1);
    watchWindow();
    ofSetupGraphicDefaults();
}

void ofAppGlutWindow::runAppViaInfiniteLoop(std::shared_ptr<ofBaseApp> app)
{
    if (current != this || windowId_ <= 0) {
        std::fprintf(stderr, "ofAppGlutWindow: no window to run in (call ofSetupOpenGL first)\n");
        return;
    }
    app_ = std::move(app);
    if (!app_) return;

    glutSetWindow(windowId_);
    glutDisplayFunc(onDisplay);
    glutIdleFunc(onIdle);
    glutReshapeFunc(onReshape);
    glutKeyboardFunc(onKeyDown);
    glutKeyboardUpFunc(onKeyUp);
    glutSpecialFunc(onSpecialDown);
    glutSpecialUpFunc(onSpecialUp);
    glutMouseFunc(onMouseButton);
    glutMouseWheelFunc(onMouseWheel);
    glutMotionFunc(onMotion);
    glutPassiveMotionFunc(onPassiveMotion);
    glutEntryFunc(onEntry);
    glutCloseFunc(onClose);

    app_->mouseX = 0;
    app_->mouseY = 0;
    app_->setup();
    app_->update();
    drawnSinceUpdate_ = false;

    glutMainLoop();
    finish();
}

bool ofAppGlutWindow::running() const
{
    return app_ && !exiting_;
}

bool ofAppGlutWindow::pointerReady() const
{
    return running() && frameNum_ > 0;
}

void ofAppGlutWindow::beginExit()
{
    if (exiting_ || !app_) return;
    exiting_ = true;
    app_->exit();
}

void ofAppGlutWindow::finish()
{
    beginExit();
    // Shut the window system down (the loop has usually done it already),
    // then let go of the application, which destroys it.
    if (glutGet(GLUT_INIT_STATE)) glutExit();
    windowId_ = 0;
    app_.reset();
    std::fflush(nullptr);
    std::exit(0);
}

void ofAppGlutWindow::onDisplay()
{
    ofAppGlutWindow* w = current;
    if (!w || !w->running()) return;
    // One update before each draw, also when the system asks for a redraw.
    if (w->drawnSinceUpdate_) {
        w->app_->update();
        if (!w->running()) return;
    }
    ofSetupScreen();
    ofClearToBackground();
    w->app_->draw();
    glutSwapBuffers();
    ++w->frameNum_;
    w->drawnSinceUpdate_ = true;
    w->redrawPending_ = false;
}

void ofAppGlutWindow::onIdle()
{
    ofAppGlutWindow* w = current;
    if (!w || !w->running()) return;
    // Probe for a destroyed window only while it does not redraw, at most
    // every 100 ms.
    bool probe = false;
    if (w->redrawPending_) {
        const double now = nowSeconds();
        if (now >= w->nextProbeTime_) {
            probe = true;
            w->nextProbeTime_ = now + 0.1;
        }
    }
    if (windowGone(probe)) {
        w->beginExit();
        glutLeaveMainLoop();
        return;
    }
    if (w->frameRate_ > 0) {
        const double now = nowSeconds();
        if (w->nextFrameTime_ > now)
            std::this_thread::sleep_for(std::chrono::duration<double>(w->nextFrameTime_ - now));
        const double period = 1.0 / w->frameRate_;
        w->nextFrameTime_ = std::max(w->nextFrameTime_ + period, now);
    } else if (w->redrawPending_) {
        // The last redraw did not happen (window not mapped yet, hidden or
        // iconified): do not spin at full speed meanwhile.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    w->redrawPending_ = true;
    glutPostRedisplay();
}

void ofAppGlutWindow::onReshape(int width, int height)
{
    ofAppGlutWindow* w = current;
    if (!w) return;
    w->width_ = width;
    w->height_ = height;
    if (w->running()) w->app_->windowResized(width, height);
}

void ofAppGlutWindow::keyDown(int key)
{
    if (!running()) return;
    app_->keyPressed(key);
    if (key == OF_KEY_ESC && escapeQuits_ && running()) {
        beginExit();
        glutLeaveMainLoop();
    }
}

void ofAppGlutWindow::onKeyDown(unsigned char key, int, int)
{
    if (current) current->keyDown(key);
}

void ofAppGlutWindow::onKeyUp(unsigned char key, int, int)
{
    if (current && current->running()) current->app_->keyReleased(key);
}

void ofAppGlutWindow::onSpecialDown(int key, int, int)
{
    if (current) current->keyDown(key | OF_KEY_MODIFIER);
}

void ofAppGlutWindow::onSpecialUp(int key, int, int)
{
    if (current && current->running()) current->app_->keyReleased(key | OF_KEY_MODIFIER);
}

void ofAppGlutWindow::onMouseButton(int button, int state, int x, int y)
{
    ofAppGlutWindow* w = current;
    if (!w || !w->pointerReady()) return;
    // Only the three real buttons; wheel steps are not clicks.
    if (button < OF_MOUSE_BUTTON_LEFT || button > OF_MOUSE_BUTTON_RIGHT) return;
    ofBaseApp& app = *w->app_;
    app.mouseX = x;
    app.mouseY = y;
    if (state == GLUT_DOWN) {
        w->buttonHeld_ = button;
        app.mousePressed(x, y, button);
    } else {
        w->buttonHeld_ = -1;
        app.mouseReleased(x, y, button);
        if (w->running()) app.mouseReleased();
    }
}

void ofAppGlutWindow::onMouseWheel(int, int, int, int) {}

void ofAppGlutWindow::onMotion(int x, int y)
{
    ofAppGlutWindow* w = current;
    if (!w || !w->pointerReady()) return;
    w->app_->mouseX = x;
    w->app_->mouseY = y;
    w->app_->mouseDragged(x, y, w->buttonHeld_ < 0 ? OF_MOUSE_BUTTON_LEFT : w->buttonHeld_);
}

void ofAppGlutWindow::onPassiveMotion(int x, int y)
{
    ofAppGlutWindow* w = current;
    if (!w || !w->pointerReady()) return;
    w->app_->mouseX = x;
    w->app_->mouseY = y;
    w->app_->mouseMoved(x, y);
}

void ofAppGlutWindow::onEntry(int state)
{
    ofAppGlutWindow* w = current;
    if (!w || !w->pointerReady()) return;
    w->app_->windowEntry(state == GLUT_ENTERED ? OF_WINDOW_ENTERED : OF_WINDOW_LEFT);
}

void ofAppGlutWindow::onClose()
{
    // The window is going away (closed by the user or the system); the loop
    // returns right after and finish() ends the process.
    if (current) current->beginExit();
}

void ofAppGlutWindow::setWindowTitle(const std::string& title)
{
    if (windowId_ <= 0) return;
    const int previous = glutGetWindow();
    glutSetWindow(windowId_);
    glutSetWindowTitle(title.c_str());
    glutSetIconTitle(title.c_str());
    if (previous > 0 && previous != windowId_) glutSetWindow(previous);
}

void ofAppGlutWindow::setVerticalSync(bool enabled)
{
    Display* display = glXGetCurrentDisplay();
    GLXDrawable drawable = glXGetCurrentDrawable();
    if (!display || !drawable) return;
    const char* extensions = glXQueryExtensionsString(display, DefaultScreen(display));
    const int interval = enabled ? 1 : 0;

    using SwapExt = void (*)(Display*, GLXDrawable, int);
    using SwapMesa = int (*)(unsigned int);
    using SwapSgi = int (*)(int);
    auto lookup = [](const char* name) {
        return glXGetProcAddressARB(reinterpret_cast<const GLubyte*>(name));
    };
    if (hasGlxExtension(extensions, "GLX_EXT_swap_control")) {
        if (auto f = reinterpret_cast<SwapExt>(lookup("glXSwapIntervalEXT"))) {
            f(display, drawable, interval);
            return;
        }
    }
    if (hasGlxExtension(extensions, "GLX_MESA_swap_control")) {
        if (auto f = reinterpret_cast<SwapMesa>(lookup("glXSwapIntervalMESA"))) {
            f(interval);
            return;
        }
    }
    // The SGI form cannot switch sync off.
    if (enabled && hasGlxExtension(extensions, "GLX_SGI_swap_control")) {
        if (auto f = reinterpret_cast<SwapSgi>(lookup("glXSwapIntervalSGI"))) f(1);
    }
}

void ofAppGlutWindow::setFrameRate(int framesPerSecond)
{
    frameRate_ = framesPerSecond > 0 ? framesPerSecond : 0;
    nextFrameTime_ = 0;
}

void ofAppGlutWindow::setEscapeQuitsApp(bool quits)
{
    escapeQuits_ = quits;
}

int ofAppGlutWindow::getWidth() const
{
    return width_;
}

int ofAppGlutWindow::getHeight() const
{
    return height_;
}

int ofAppGlutWindow::getWindowMode() const
{
    return windowMode_;
}

int ofAppGlutWindow::getFrameNum() const
{
    return frameNum_;
}

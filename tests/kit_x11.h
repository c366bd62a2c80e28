#pragma once
// Helpers for the tests that run on a (virtual) X display: polling with a
// deadline, xdotool commands, window lookup by title, reading a window's
// pixels and asking a window to close the way a window manager does.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace kit_x11 {

// Polls cond every 20 ms until it holds or the time is up.
template <class Cond>
bool waitUntil(Cond cond, double seconds = 10.0)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        if (cond()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Runs a shell command and returns its standard output.
inline std::string capture(const std::string& command)
{
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

inline bool xdotool(const std::string& args)
{
    return std::system(("xdotool " + args + " >/dev/null 2>&1").c_str()) == 0;
}

// Shell commands that type `text` into the location field of a GTK file
// chooser that has the keyboard: Ctrl+L opens the field, and the keys typed
// before it is on screen would be lost, hence the pause (generous, for
// loaded machines).
inline std::string typeLocation(const std::string& text)
{
    return "xdotool key ctrl+l && sleep 1 && xdotool type --delay 10 '" + text + "'";
}

// Shell commands that press Return until the window titled `title` has
// gone (at most five times, a second apart): a Return that comes while the
// file chooser is still completing the typed path can go unheard.
inline std::string returnUntilGone(const std::string& title)
{
    return "for n in 1 2 3 4 5; do xdotool key Return;"
           " for i in 1 2 3 4 5 6 7 8 9 10; do"
           "  xdotool search --name '^" + title + "$' >/dev/null 2>&1 || exit 0; sleep 0.1;"
           " done; done; exit 4";
}

// The first window whose whole title is `title`, or 0.
inline unsigned long findWindow(const std::string& title, bool onlyVisible = false)
{
    const std::string out = capture(std::string("xdotool search ") + (onlyVisible ? "--onlyvisible " : "") +
                                    "--name '^" + title + "$' 2>/dev/null");
    return out.empty() ? 0 : std::strtoul(out.c_str(), nullptr, 10);
}

inline unsigned long waitForWindow(const std::string& title, double seconds = 10.0, bool onlyVisible = false)
{
    unsigned long window = 0;
    waitUntil([&] { return (window = findWindow(title, onlyVisible)) != 0; }, seconds);
    return window;
}

// A window's pixels as 0xRRGGBB.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;

    uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

inline int maskShift(unsigned long mask)
{
    int shift = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

class XConnection {
public:
    XConnection() : display_(XOpenDisplay(nullptr)) {}
    ~XConnection()
    {
        if (display_) XCloseDisplay(display_);
    }
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;

    bool ok() const { return display_ != nullptr; }

    // What the screen shows of the window. The window may lie partly off
    // the screen (without a window manager GLUT puts it at -1, -1); pixels
    // there read as kOffScreen.
    static constexpr uint32_t kOffScreen = 0xFF000000;

    Image grab(unsigned long window)
    {
        Image image;
        XWindowAttributes attributes, rootAttributes;
        const ::Window root = DefaultRootWindow(display_);
        int left = 0, top = 0;
        ::Window child;
        if (!XGetWindowAttributes(display_, window, &attributes) ||
            !XGetWindowAttributes(display_, root, &rootAttributes) ||
            !XTranslateCoordinates(display_, window, root, 0, 0, &left, &top, &child))
            return image;
        image.width = attributes.width;
        image.height = attributes.height;
        image.pixels.assign(static_cast<size_t>(image.width) * image.height, kOffScreen);
        const int x0 = std::max(left, 0), y0 = std::max(top, 0);
        const int x1 = std::min(left + image.width, rootAttributes.width);
        const int y1 = std::min(top + image.height, rootAttributes.height);
        if (x1 <= x0 || y1 <= y0) return image;
        XImage* x = XGetImage(display_, root, x0, y0, x1 - x0, y1 - y0, AllPlanes, ZPixmap);
        if (!x) return image;
        const int rs = maskShift(x->red_mask), gs = maskShift(x->green_mask), bs = maskShift(x->blue_mask);
        for (int y = y0; y < y1; ++y)
            for (int px = x0; px < x1; ++px) {
                const unsigned long p = XGetPixel(x, px - x0, y - y0);
                const uint32_t r = (p & x->red_mask) >> rs, g = (p & x->green_mask) >> gs,
                               b = (p & x->blue_mask) >> bs;
                image.pixels[static_cast<size_t>(y - top) * image.width + (px - left)] = (r << 16) | (g << 8) | b;
            }
        XDestroyImage(x);
        return image;
    }

    // What a window manager sends when the user clicks the close box.
    void askToClose(unsigned long window)
    {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display_, window, False, NoEventMask, &event);
        XFlush(display_);
    }

    // The window's title; `named` is false when it has none at all.
    std::string title(unsigned long window, bool* named = nullptr)
    {
        char* name = nullptr;
        const bool has = XFetchName(display_, window, &name) && name;
        if (named) *named = has;
        std::string result = has ? name : "";
        if (name) XFree(name);
        return result;
    }

    // The top-level windows of the screen.
    std::vector<unsigned long> topLevels()
    {
        std::vector<unsigned long> result;
        ::Window root, parent, *children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count)) {
            result.assign(children, children + count);
            if (children) XFree(children);
        }
        return result;
    }

private:
    ::Display* display_;
};

} // namespace kit_x11

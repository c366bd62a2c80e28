/*
 * Immediate-mode OpenGL drawing helpers. Colours are clamped to bytes, and the background colour
 * is held in this file until the window clears to it. Text is placed by projecting its position
 * through the current matrices. The projection set by ofSetupScreen is what turns coordinates into
 * window pixels with y down.
 */
#include "ofGraphics.h"

#include "ofAppRunner.h"

// Makes glext.h declare glWindowPos2d, used for text.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/freeglut.h>
#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glu.h>

namespace {

struct Rgba {
    GLubyte r, g, b, a;
};

// Opaque 200 grey until an ofBackground call replaces it.
Rgba background{200, 200, 200, 255};

GLubyte clampByte(int v)
{
    // -5 becomes 0 and 300 becomes 255.
    return static_cast<GLubyte>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

Rgba fromHex(int hex, int alpha)
{
    // 0xff8000 gives r 255, g 128, b 0; bits above the lowest 24 are dropped.
    return Rgba{clampByte((hex >> 16) & 0xff), clampByte((hex >> 8) & 0xff), clampByte(hex & 0xff),
                clampByte(alpha)};
}

void clearTo(const Rgba& c)
{
    glClearColor(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f);
    glClear(GL_COLOR_BUFFER_BIT);
}

// Height of one text line: one whole character cell.
constexpr float kLineHeight = 14.0f;

} // namespace

void ofBackground(int r, int g, int b, int a)
{
    background = Rgba{clampByte(r), clampByte(g), clampByte(b), clampByte(a)};
}

void ofBackground(int brightness)
{
    ofBackground(brightness, brightness, brightness);
}

void ofBackgroundHex(int hexColor, int alpha)
{
    background = fromHex(hexColor, alpha);
}

void ofClear(int r, int g, int b, int a)
{
    clearTo(Rgba{clampByte(r), clampByte(g), clampByte(b), clampByte(a)});
}

void ofSetColor(int r, int g, int b, int a)
{
    glColor4ub(clampByte(r), clampByte(g), clampByte(b), clampByte(a));
}

void ofSetHexColor(int hexColor)
{
    const Rgba c = fromHex(hexColor, 255);
    glColor4ub(c.r, c.g, c.b, c.a);
}

void ofRect(float x, float y, float w, float h)
{
    glRectf(x, y, x + w, y + h);
}

void ofDrawBitmapString(const std::string& text, float x, float y)
{
    GLdouble model[16], projection[16];
    GLint viewport[4];
    glGetDoublev(GL_MODELVIEW_MATRIX, model);
    glGetDoublev(GL_PROJECTION_MATRIX, projection);
    glGetIntegerv(GL_VIEWPORT, viewport);

    size_t start = 0;
    float lineY = y;
    // Using <= lets a final empty line after a trailing newline run once, and empty lines still
    // move lineY down: for "a\n" the second pass draws nothing and then start passes the end.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) {
            // The raster position is set in window coordinates, so that a
            // text starting a little outside the window is still drawn
            // where it is inside.
            GLdouble wx, wy, wz;
            // gluProject yields window coordinates with y up, as glWindowPos2d expects; when it
            // fails the line is skipped but the next line still moves down.
            if (gluProject(x, lineY, 0.0, model, projection, viewport, &wx, &wy, &wz) == GL_TRUE) {
                glWindowPos2d(wx, wy);
                const std::string line = text.substr(start, end - start);
                glutBitmapString(GLUT_BITMAP_8_BY_13, reinterpret_cast<const unsigned char*>(line.c_str()));
            }
        }
        start = end + 1;
        lineY += kLineHeight;
    }
}

void ofSetupScreen()
{
    const int w = ofGetWidth();
    const int h = ofGetHeight();
    glViewport(0, 0, w, h);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Top 0 and bottom h flip y, so the origin is the top-left corner.
    glOrtho(0, w, h, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void ofSetupGraphicDefaults()
{
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glEnable(GL_BLEND);
    // Standard alpha blending, so the alpha given to ofSetColor takes effect.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4ub(255, 255, 255, 255);
}

void ofClearToBackground()
{
    clearTo(background);
}

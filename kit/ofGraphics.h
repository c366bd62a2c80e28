#pragma once
// Drawing in window pixels: origin at the top-left corner, y down.

#include <string>

// The colour the window is cleared to before each draw (default 200 grey).
void ofBackground(int r, int g, int b, int a = 255);
void ofBackground(int brightness);
void ofBackgroundHex(int hexColor, int alpha = 255);

// Clears the window now to the given colour.
void ofClear(int r, int g, int b, int a = 255);

// The colour of the following drawing calls.
void ofSetColor(int r, int g, int b, int a = 255);
// 0xRRGGBB, alpha 255.
void ofSetHexColor(int hexColor);

// Filled rectangle with its top-left corner at (x, y); it covers the pixels
// x to x + w - 1 and y to y + h - 1.
void ofRect(float x, float y, float w, float h);

// One line of text (a newline starts a new line 14 pixels lower) in an
// 8 x 14 bitmap font: each character cell is 8 pixels wide and reaches from
// 11 pixels above the baseline to 3 below it. (x, y) is the left end of the
// baseline, passed through the current transform.
void ofDrawBitmapString(const std::string& text, float x, float y);

// Projection for window pixels, over the whole window.
void ofSetupScreen();

// Used by the window: the initial drawing state, and the clear before each
// draw.
void ofSetupGraphicDefaults();
void ofClearToBackground();

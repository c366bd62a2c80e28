#pragma once
// The application base: every callback the window loop calls, each empty
// until an application overrides it.

#include "ofEvents.h"

class ofBaseSoundInput {
public:
    virtual ~ofBaseSoundInput();
    virtual void audioIn(float* input, int bufferSize, int nChannels, int deviceID,
                         long unsigned long tickCount);
    virtual void audioIn(float* input, int bufferSize, int nChannels);
    virtual void audioReceived(float* input, int bufferSize, int nChannels);
};

class ofBaseSoundOutput {
public:
    virtual ~ofBaseSoundOutput();
    virtual void audioOut(float* output, int bufferSize, int nChannels, int deviceID,
                          long unsigned long tickCount);
    virtual void audioOut(float* output, int bufferSize, int nChannels);
    virtual void audioRequested(float* output, int bufferSize, int nChannels);
};

class ofBaseApp : public ofBaseSoundInput, public ofBaseSoundOutput {
public:
    ofBaseApp();
    virtual ~ofBaseApp();

    // Called once, before anything else, when the run starts.
    virtual void setup();
    // Called once after setup, then once per pass of the loop before draw.
    virtual void update();
    // Called once per pass on a window cleared to the background colour.
    virtual void draw();
    // Called once when the program ends (Escape or window close), before
    // the kit shuts down and destroys the application object.
    virtual void exit();

    virtual void windowResized(int w, int h);

    virtual void keyPressed(int key);
    virtual void keyReleased(int key);

    // Mouse positions are window pixels, origin top-left, y down. Buttons:
    // 0 left, 1 middle, 2 right.
    virtual void mouseMoved(int x, int y);
    virtual void mouseDragged(int x, int y, int button);
    virtual void mousePressed(int x, int y, int button);
    // A release calls the three-argument form first, then this one.
    virtual void mouseReleased();
    virtual void mouseReleased(int x, int y, int button);

    virtual void dragEvent(ofDragInfo dragInfo);
    virtual void gotMessage(ofMessage msg);

    // OF_WINDOW_ENTERED or OF_WINDOW_LEFT.
    virtual void windowEntry(int state);

    // The last mouse position seen by the window loop; 0, 0 at run start.
    int mouseX;
    int mouseY;
};

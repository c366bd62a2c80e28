#pragma once
// Starting and running the application, and the window's settings.

#include "ofAppGlutWindow.h"
#include "ofBaseApp.h"

#include <memory>
#include <string>

// Opens the program's window: w x h pixels, screenMode OF_WINDOW (0),
// OF_FULLSCREEN (1) or OF_GAME_MODE (2), empty caption. The kit keeps the
// pointer and never deletes the window object.
void ofSetupOpenGL(ofAppGlutWindow* window, int w, int h, int screenMode);

// Takes the application over (shared ownership) and runs it: setup once,
// update once, then passes of update and draw with the input callbacks in
// between, all on this thread. Escape (on key down, after keyPressed) or a
// window close end the process with status 0, after the application's exit
// callback, the kit's shutdown and the application's destruction.
void ofRunApp(ofBaseApp* app);
void ofRunApp(std::shared_ptr<ofBaseApp> app);

int ofGetWidth();
int ofGetHeight();
// Frames drawn and shown so far.
int ofGetFrameNum();

void ofSetWindowTitle(std::string title);
void ofSetVerticalSync(bool enabled);
// Limits the passes per second; 0 (the default) runs them back to back.
void ofSetFrameRate(int framesPerSecond);
// On by default: Escape ends the program.
void ofSetEscapeQuitsApp(bool quits);

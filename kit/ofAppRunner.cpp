/*
 * Free functions that forward to the single window recorded by ofSetupOpenGL; until that call the
 * getters return 0 and the setters do nothing.
 */
#include "ofAppRunner.h"

#include <cstdio>
#include <utility>

namespace {
// Not owned: nothing here deletes it.
ofAppGlutWindow* window = nullptr;
}

void ofSetupOpenGL(ofAppGlutWindow* w, int width, int height, int screenMode)
{
    // A null window is ignored, keeping any window set earlier.
    if (!w) return;
    window = w;
    window->setupOpenGL(width, height, screenMode);
}

void ofRunApp(std::shared_ptr<ofBaseApp> app)
{
    if (!window) {
        std::fprintf(stderr, "ofRunApp: no window (call ofSetupOpenGL first)\n");
        return;
    }
    window->runAppViaInfiniteLoop(std::move(app));
}

void ofRunApp(ofBaseApp* app)
{
    // The shared pointer takes ownership, so the caller must not delete app afterwards.
    ofRunApp(std::shared_ptr<ofBaseApp>(app));
}

int ofGetWidth()
{
    return window ? window->getWidth() : 0;
}

int ofGetHeight()
{
    return window ? window->getHeight() : 0;
}

int ofGetFrameNum()
{
    return window ? window->getFrameNum() : 0;
}

void ofSetWindowTitle(std::string title)
{
    if (window) window->setWindowTitle(title);
}

void ofSetVerticalSync(bool enabled)
{
    if (window) window->setVerticalSync(enabled);
}

void ofSetFrameRate(int framesPerSecond)
{
    if (window) window->setFrameRate(framesPerSecond);
}

void ofSetEscapeQuitsApp(bool quits)
{
    if (window) window->setEscapeQuitsApp(quits);
}

/*
 * Out-of-line empty bodies for every virtual callback of the application and of the two sound
 * bases, so a subclass overrides only the ones it needs and the rest do nothing.
 */
#include "ofBaseApp.h"

ofBaseSoundInput::~ofBaseSoundInput() {}
// The sound callbacks ignore their buffers and leave any output untouched.
void ofBaseSoundInput::audioIn(float*, int, int, int, long unsigned long) {}
void ofBaseSoundInput::audioIn(float*, int, int) {}
void ofBaseSoundInput::audioReceived(float*, int, int) {}

ofBaseSoundOutput::~ofBaseSoundOutput() {}
void ofBaseSoundOutput::audioOut(float*, int, int, int, long unsigned long) {}
void ofBaseSoundOutput::audioOut(float*, int, int) {}
void ofBaseSoundOutput::audioRequested(float*, int, int) {}

// mouseX and mouseY start at 0, 0 until the window loop reports a position.
ofBaseApp::ofBaseApp() : mouseX(0), mouseY(0) {}
ofBaseApp::~ofBaseApp() {}

void ofBaseApp::setup() {}
void ofBaseApp::update() {}
void ofBaseApp::draw() {}
void ofBaseApp::exit() {}
void ofBaseApp::windowResized(int, int) {}
void ofBaseApp::keyPressed(int) {}
void ofBaseApp::keyReleased(int) {}
void ofBaseApp::mouseMoved(int, int) {}
void ofBaseApp::mouseDragged(int, int, int) {}
void ofBaseApp::mousePressed(int, int, int) {}
void ofBaseApp::mouseReleased() {}
void ofBaseApp::mouseReleased(int, int, int) {}
void ofBaseApp::dragEvent(ofDragInfo) {}
void ofBaseApp::gotMessage(ofMessage) {}
void ofBaseApp::windowEntry(int) {}

#pragma once

#include <string>

#include "ofMain.h"
#include "encoders/mv18.h"
#include "encoders/mv19.h"

// The converter's window: choose a video, pick a compression rate and convert
// it to an MV18 or MV19 movie. The conversion runs inside the mouse callback.
class testApp : public ofBaseApp {
public:
    int videoLoaded = 0;     // 1 once a video has been accepted and loaded
    int converting = 0;      // 1 while convertVideo runs
    std::string movieName;   // the loaded file's name, without its folder
    mv18 *encoder18 = nullptr;
    mv19 *encoder19 = nullptr;
    int targetFormat = 0;    // 18 or 19: the format of the last conversion started
    int compressionRate = 0; // 0-9, from the rate boxes
    int lastMouseX = 0;      // position of the last mouse-button release
    int lastMouseY = 0;
    ofVideoPlayer videoPlayer;

    void setup() override { setupApp(); }
    void update() override {}
    void draw() override { drawScreen(); }
    void windowResized(int, int) override {}
    void keyPressed(int) override {}
    void keyReleased(int key) override { onKeyReleased(key); }
    void mouseMoved(int, int) override {}
    void mouseDragged(int, int, int) override {}
    void mousePressed(int, int, int) override {}
    using ofBaseApp::mouseReleased;
    void mouseReleased(int x, int y, int button) override { onMouseReleased(x, y, button); }
    void dragEvent(ofDragInfo) override {}
    void gotMessage(ofMessage) override {}

    void setupApp();
    void drawScreen();
    void onKeyReleased(int key);
    void onMouseReleased(int x, int y, int button);

    void convertVideo();
    bool isLastReleaseInside(int x, int y, int w, int h);
    void chooseVideoFile();
    void loadChosenVideo(ofFileDialogResult result);

private:
    // Returns the number of frames the player could not decode.
    template <class Encoder>
    int runConversion(Encoder *encoder, int width, int height);
};

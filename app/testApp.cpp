/*
 * Runs the converter's window. drawScreen paints a file box, two format buttons and ten rate
 * boxes, and onMouseReleased tests the last release against the same rectangles, so the two must
 * change together. loadChosenVideo sets videoLoaded only once the player has opened an accepted
 * file. A format button sets targetFormat and calls convertVideo, which creates the matching
 * encoder, feeds it every frame through runConversion at that format's frame size, and then
 * deletes it.
 */
#include "testApp.h"

#include <cstdio>

//--------------------------------------------------------------
void testApp::setupApp()
{
    ofBackground(255, 255, 255, 255);
    ofSetVerticalSync(false);
    ofSetWindowTitle("Velmo conversion tool - v 1.02");
    videoLoaded = 0;
    converting = 0;
    compressionRate = 2;
    lastMouseX = 0;
    lastMouseY = 0;
}

//--------------------------------------------------------------
// Copies every frame of the loaded video into the encoder's colour planes and
// hands it over. Frames of another size than the movie's are scaled to it; a
// frame the scaler cannot take goes in black. Returns the number of frames
// the player could not decode: they hold the picture of an earlier frame.
template <class Encoder>
int testApp::runConversion(Encoder *encoder, int width, int height)
{
    int nbFrames = videoPlayer.getTotalNumFrames();
    // The encoder is told the frame count before the first frame; mv18 writes its file from within
    // the addFrame that reaches this count.
    encoder->startCompression(movieName, nbFrames);

    // The channel count of the player's pixels is the stride of an unscaled frame: three bytes per
    // pixel for RGB, four when there is an alpha byte.
    int channels = videoPlayer.getPixelsRef().getNumChannels();
    videoPlayer.firstFrame();

    int unread = 0;
    bool scaled = false;
    ofPixels resized;
    for (int i = 0; i < videoPlayer.getTotalNumFrames(); i++) {
        videoPlayer.setFrame(i);
        printf("- - - %d  %d \n", videoPlayer.getCurrentFrame(), videoPlayer.getTotalNumFrames());
        if (!videoPlayer.isFrameDecoded())
            unread++;

        const unsigned char *pixels = videoPlayer.getPixels();
        const ofPixels &frame = videoPlayer.getPixelsRef();
        if (frame.getWidth() != width || frame.getHeight() != height) {
            if (!scaled) {
                printf("video frames are %dx%d: scaled to %dx%d\n",
                       frame.getWidth(), frame.getHeight(), width, height);
                scaled = true;
            }
            if (!frame.resizeTo(resized, width, height)) {
                printf("video frame %d cannot be scaled to %dx%d: it goes in black\n", i, width, height);
                resized.allocate(width, height, 3);
            }
            pixels = resized.getPixels();
            channels = resized.getNumChannels();
        }

        // Row by row, as the frame lies in memory.
        for (int y = 0; y < height; y++) {
            // Start of row y; for example, a 320-wide RGB frame starts row 2 at 2 * 3 * 320 =
            // 1920.
            const unsigned char *p = pixels + y * channels * width;
            for (int x = 0; x < width; x++, p += channels) {
                // Only the first three bytes of each pixel are read; a fourth, alpha byte is
                // skipped by the stride.
                encoder->_planeR[y * width + x] = p[0];
                encoder->_planeG[y * width + x] = p[1];
                encoder->_planeB[y * width + x] = p[2];
            }
        }
        encoder->addFrame();
    }
    return unread;
}

void testApp::convertVideo()
{
    converting = 1;
    int unread = 0;
    // 18 gives 320x240 frames and 19 gives 640x360; any other value converts nothing and reports
    // no unread frames.
    if (targetFormat == 18) {
        encoder18 = new mv18;
        encoder18->_compressionRate = compressionRate;
        unread = runConversion(encoder18, 320, 240);
        delete encoder18;
        encoder18 = nullptr;
    } else if (targetFormat == 19) {
        encoder19 = new mv19;
        encoder19->_compressionRate = (unsigned char)compressionRate;
        unread = runConversion(encoder19, 640, 360);
        delete encoder19;
        encoder19 = nullptr;
    }
    // Said last, so that it is not lost among the warnings of each frame.
    if (unread > 0) {
        printf("%d of %d frames could not be read: they repeat an earlier picture\n", unread,
               videoPlayer.getTotalNumFrames());
    }
    converting = 0;
}

//--------------------------------------------------------------
void testApp::drawScreen()
{
    // These rectangles are the ones onMouseReleased hit-tests, with the same positions and sizes.
    ofSetHexColor(0xBBBBBB);
    ofRect(10, 10, 172, 26);
    ofSetHexColor(0x000000);
    ofDrawBitmapString("choose a video file", 20, 26);

    // The format buttons get their boxes only once a video is loaded, because the mouse handler
    // takes them only then.
    if (videoLoaded == 1) {
        ofSetHexColor(0xBBBBBB);
        ofRect(220, 10, 160, 26);
        ofSetHexColor(0x000000);
        ofDrawBitmapString("compress as .mv18", 230, 26);

        ofSetHexColor(0xBBBBBB);
        ofRect(440, 10, 160, 26);
        ofSetHexColor(0x000000);
        ofDrawBitmapString("compress as .mv19", 450, 26);
    } else {
        ofDrawBitmapString("MV18", 220, 30);
        ofDrawBitmapString("MV19", 440, 30);
    }

    ofDrawBitmapString("Set compression rate", 10, 60);
    for (int i = 0; i < 10; i++) {
        ofSetHexColor(0x808080);
        if (i == compressionRate)
            ofSetHexColor(0xBBBBBB);
        ofRect(10 + 20 * i, 80, 18, 22);
        ofSetHexColor(0x000000);
        ofDrawBitmapString(std::to_string(i), 14 + 20 * i, 96);
    }

    ofDrawBitmapString("For Obrena & QD36MN", 220, 50);
    // These limits are shown as text only; runConversion scales the frame size, and the frame
    // count goes to the encoder's own check.
    ofDrawBitmapString("No more than 250 frames", 220, 70);
    ofDrawBitmapString("Dimensions must be 320x240", 220, 82);
    ofDrawBitmapString("Framerate must be 25fps", 220, 94);

    ofDrawBitmapString("For Calvorn", 440, 50);
    ofDrawBitmapString("No more than 250 frames", 440, 70);
    ofDrawBitmapString("Dimensions must be 640x360", 440, 82);
    ofDrawBitmapString("Framerate must be 25fps", 440, 94);

    ofDrawBitmapString("When the black window says 'END', your conversion is complete.", 10, 150);
    ofDrawBitmapString("MV18: if the conversion fails, try again with a higher compression rate.", 10, 180);
}

//--------------------------------------------------------------
void testApp::onKeyReleased(int key)
{
    if (key == 32)
        chooseVideoFile();
}

void testApp::onMouseReleased(int x, int y, int /*button*/)
{
    // Stored first, because isLastReleaseInside reads these members rather than its caller's
    // position.
    lastMouseX = x;
    lastMouseY = y;

    if (converting == 0) {
        for (int i = 0; i < 10; i++) {
            // Boxes are 18 wide at a pitch of 20, so they never overlap: a release at x = 35 falls
            // in box 1 (30 to 48) only.
            if (isLastReleaseInside(10 + 20 * i, 80, 18, 22))
                compressionRate = i;
        }
        if (isLastReleaseInside(10, 10, 172, 26))
            chooseVideoFile();
    }
    // The two format rectangles (220 to 380 and 440 to 600) do not overlap, so one release starts
    // at most one conversion.
    if (videoLoaded == 1 && converting == 0 && isLastReleaseInside(220, 10, 160, 26)) {
        targetFormat = 18;
        convertVideo();
    }
    if (videoLoaded == 1 && converting == 0 && isLastReleaseInside(440, 10, 160, 26)) {
        targetFormat = 19;
        convertVideo();
    }
}

bool testApp::isLastReleaseInside(int x, int y, int w, int h)
{
    // Edges are inclusive, so a box of width w takes w + 1 pixels across.
    return lastMouseX >= x && lastMouseX <= x + w && lastMouseY >= y && lastMouseY <= y + h;
}

//--------------------------------------------------------------
void testApp::chooseVideoFile()
{
    ofFileDialogResult result = ofSystemLoadDialog("Select a video file", false, "");
    if (result.bSuccess) {
        ofLogVerbose("User selected a file");
        loadChosenVideo(result);
    } else {
        ofLogVerbose("User hit cancel");
    }
}

void testApp::loadChosenVideo(ofFileDialogResult result)
{
    ofFile file(result.filePath, ofFile::ReadOnly, false);
    if (!file.exists())
        return;

    ofLogVerbose("The file exists - now checking the type via file extension");
    // Upper-cased so that the case of the extension does not matter: clip.mp4 and CLIP.MP4 both
    // pass. Any other extension is ignored without a message.
    std::string extension = ofToUpper(file.getExtension());
    if (extension == "AVI" || extension == "MOV" || extension == "MP4") {
        // A video that cannot be opened changes nothing: the player keeps the
        // video it had, and the movie name stays that video's.
        if (!videoPlayer.loadMovie(result.filePath)) {
            printf("cannot open the video %s\n", result.filePath.c_str());
            return;
        }
        // This is the name without its folder; mv18 cuts its last four characters for the output,
        // so clip.mp4 becomes ./clip.mv18.
        movieName = result.fileName;
        videoLoaded = 1;
    }
}

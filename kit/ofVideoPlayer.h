#pragma once
// Frame-exact reading of a video file (AVI, MOV, MP4 and whatever else FFmpeg
// opens), one frame at a time, as 8-bit RGB pixels.
//
// Frames are numbered 0 to getTotalNumFrames() - 1 in display order; the
// count is that of the frames that actually decode, found by one decoding
// pass when the video is loaded. setFrame(i) makes the pixels those of frame
// i: stepping forward keeps decoding where the decoder stands; a jump seeks
// to a key frame before the target and decodes forward from there.

#include <memory>
#include <string>

#include "ofPixels.h"

class ofVideoPlayer {
public:
    ofVideoPlayer();
    ~ofVideoPlayer();
    ofVideoPlayer(const ofVideoPlayer &) = delete;
    ofVideoPlayer &operator=(const ofVideoPlayer &) = delete;

    // Frames wider or higher than this many pixels are refused.
    static constexpr int maxFrameSide = 8192;

    // Opens the video and shows its frame 0. On failure (missing file, not a
    // video, no video stream, no frame that decodes, frames larger than
    // maxFrameSide on a side) an error line is logged, false is returned and
    // the video loaded before, if any, stays loaded as it was. The frame size
    // is checked from the container's stream header before anything is
    // decoded, and again on the first frame when the header gives none.
    bool loadMovie(const std::string &path);
    bool load(const std::string &path);  // the same
    // Releases the video; the player then reports no frame and size 0.
    void close();
    bool isLoaded() const;
    // The path of the loaded video; empty when none is.
    std::string getMoviePath() const;

    int getTotalNumFrames() const;  // 0 when no video is loaded
    void firstFrame();              // setFrame(0)
    void nextFrame();               // setFrame(getCurrentFrame() + 1)
    void previousFrame();           // setFrame(getCurrentFrame() - 1)
    // Makes the pixels those of frame i (clamped to the frames there are).
    // A frame that cannot be decoded now keeps the picture shown before (or
    // black) and a warning line says so; the current frame is i all the same.
    void setFrame(int frame);
    int getCurrentFrame() const;
    // True when the pixels are those of the current frame; false when it
    // could not be decoded (the pixels then hold an earlier frame's picture,
    // or black) and when no video is loaded.
    bool isFrameDecoded() const;

    // Width x height x 3 bytes, R, G, B, rows from the top down, no padding.
    // With no video loaded: a valid pointer to a few zero bytes, and the
    // width, height and channel count are 0.
    unsigned char *getPixels();
    ofPixels &getPixelsRef();
    float getWidth() const;
    float getHeight() const;

    // Frames the decoder has produced since the video was loaded, the
    // loading pass excluded: how much decoding the seeks have cost.
    long getDecodedFrameCount() const;

private:
    class Video;  // the decoding state of one loaded video
    void showFrame(int frame);

    std::unique_ptr<Video> _video;
    ofPixels _pixels;
    int _currentFrame = 0;
    int _shownFrame = -1;  // the frame the pixels hold; -1 for none or black
    unsigned char _noPixels[4] = {0, 0, 0, 0};
};

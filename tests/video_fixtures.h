#pragma once
// Test videos made at run time: pictures known byte for byte, encoded by the
// ffmpeg command into a temporary folder.

#include <cstdint>
#include <string>
#include <vector>

#include "testsupport.h"

namespace videotest {

// Temporary folders (TempDir::file names a file in one), and whole files read
// and written for the damage tests.
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

using Frame = std::vector<std::uint8_t>;  // width x height x 3, RGB, rows top down

struct Clip {
    int width = 0;
    int height = 0;
    std::vector<Frame> frames;
};

// Every byte of every frame drawn from a generator seeded by `seed`: any
// mix-up of frames, rows, columns or channels shows.
Clip noiseClip(int width, int height, int frames, unsigned seed = 1);
// Smooth gradients and a square that moves: what lossy codecs keep well.
Clip smoothClip(int width, int height, int frames);
// Gray pictures (R = G = B), noise.
Clip grayClip(int width, int height, int frames, unsigned seed = 2);

// Runs the ffmpeg command with these arguments (quiet, overwriting); false
// when it fails. Its messages are kept in lastFfmpegMessages().
bool runFfmpeg(const std::string &arguments);
std::string lastFfmpegMessages();

// Encodes the clip at 25 frames per second into `output`, feeding ffmpeg raw
// frames in `inputFormat` ("rgb24", or "gray" for a gray clip: one byte per
// pixel, the red value) followed by `options` (codec, pixel format...).
bool encodeClip(const Clip &clip, const std::string &output, const std::string &options,
                const std::string &inputFormat = "rgb24");

// The frames of a video as the ffmpeg command itself decodes them, in RGB,
// none dropped or repeated: a reference for lossy codecs whose output is RGB
// as it is (libx264rgb).
bool decodeWithFfmpeg(const std::string &path, int width, int height, Clip &clip);

// Writes each frame as an 8-bit palette BMP (the frame may use at most 256
// colours; each frame gets its own palette) and encodes the sequence.
bool encodeClipFromPaletteImages(const Clip &clip, const std::string &folder, const std::string &output,
                                 const std::string &options);
// A clip whose frames use at most `colours` colours, chosen per frame.
Clip paletteClip(int width, int height, int frames, int colours, unsigned seed = 3);

// Mean absolute difference per byte between two frames of the same size.
double meanError(const Frame &a, const Frame &b);

}  // namespace videotest

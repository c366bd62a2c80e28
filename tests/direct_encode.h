#pragma once
// Feeds RGB frames straight into an encoder, as the converter does, so tests
// can compare the converter's movie with the encoder's own.
#include <cstddef>
#include <string>
#include <vector>

#include "encoders/mv18.h"
#include "encoders/mv19.h"

// frames: each width x height x 3 bytes (R, G, B), rows top to bottom.
// The movie is written into the current directory. Deletes the encoder.
template <class Encoder>
void encodeFrames(Encoder *encoder, int rate, const std::string &movieName,
                  const std::vector<std::vector<unsigned char>> &frames, int width, int height)
{
    encoder->_compressionRate = rate;
    encoder->startCompression(movieName, int(frames.size()));
    for (const std::vector<unsigned char> &frame : frames) {
        for (int i = 0; i < width * height; i++) {
            encoder->_planeR[i] = frame[3 * size_t(i)];
            encoder->_planeG[i] = frame[3 * size_t(i) + 1];
            encoder->_planeB[i] = frame[3 * size_t(i) + 2];
        }
        encoder->addFrame();
    }
    delete encoder;
}

inline void encodeFrames(int format, int rate, const std::string &movieName,
                         const std::vector<std::vector<unsigned char>> &frames)
{
    if (format == 18)
        encodeFrames(new mv18, rate, movieName, frames, 320, 240);
    else
        encodeFrames(new mv19, rate, movieName, frames, 640, 360);
}

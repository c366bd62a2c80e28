// Command-line form of encodeFrames for the end-to-end test.
// Usage: encode_raw 18|19 RATE MOVIENAME RAWFILE
// RAWFILE holds the frames one after the other, each W x H x 3 bytes (R, G, B)
// at the movie size of the format (320x240 or 640x360). Writes the movie into
// the current directory.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "direct_encode.h"

int main(int argc, char **argv)
{
    if (argc != 5) {
        fprintf(stderr, "usage: encode_raw 18|19 RATE MOVIENAME RAWFILE\n");
        return 2;
    }
    int format = atoi(argv[1]);
    if (format != 18 && format != 19)
        return 2;
    std::ifstream in(argv[4], std::ios::binary);
    if (!in) {
        perror(argv[4]);
        return 2;
    }
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t frameSize = format == 18 ? 320 * 240 * 3 : 640 * 360 * 3;
    std::vector<std::vector<unsigned char>> frames;
    for (size_t at = 0; at + frameSize <= bytes.size(); at += frameSize)
        frames.emplace_back(bytes.begin() + at, bytes.begin() + at + frameSize);
    encodeFrames(format, atoi(argv[2]), argv[3], frames);
    return 0;
}

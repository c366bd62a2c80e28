#pragma once
// Shared helpers of the mv19 encoder tests: started encoders, tiles put
// straight into the store, and the bytes the encoder writes.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "encoders/mv19.h"
#include "testsupport.h"

namespace mv19test {

// Each test works in a fresh folder of its own (InTempDir dir;), where the
// encoder writes its movie.
using namespace testsupport;

// A quantised colour: red 0-31, green 0-63, blue 0-31.
struct Q {
    int r, g, b;
    int word() const { return r << 11 | g << 5 | b; }
};

// Quantised colours far apart from each other (and none of word 0).
const Q kRed{31, 0, 0}, kGreen{0, 63, 0}, kBlue{0, 0, 31}, kYellow{31, 63, 0},
    kCyan{0, 63, 31}, kMagenta{31, 0, 31}, kWhite{31, 63, 31}, kGrey{10, 20, 10},
    kOlive{20, 40, 20};

using QTile = std::array<Q, 64>;
using PixelRule = std::function<Q(int r, int c)>;

inline QTile makeTile(const PixelRule &rule)
{
    QTile tile;
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c)
            tile[8 * r + c] = rule(r, c);
    return tile;
}

// 8-bit block values, one array per channel, raster order.
using Block = testsupport::Pixels;

inline int openDescriptors()
{
    int n = 0;
    for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

inline size_t countOf(const std::string &text, const std::string &line)
{
    size_t n = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
        ++n;
    return n;
}

// An encoder started in the test's own directory (movie "t.avi"), its start
// lines kept off the test output.
inline std::unique_ptr<mv19> startedEncoder(int rate, int frames, const std::string &name = "t.avi")
{
    std::unique_ptr<mv19> encoder;
    captured([&] {
        encoder.reset(new mv19);
        encoder->_compressionRate = (unsigned char)rate;
        encoder->startCompression(name, frames);
    });
    return encoder;
}

// Puts a block into the encoder's current block and sets its sums.
inline void loadBlock(mv19 &e, const Block &block)
{
    for (int i = 0; i < 64; ++i) {
        e._blockR[i] = (unsigned short)block.r[i];
        e._blockG[i] = (unsigned short)block.g[i];
        e._blockB[i] = (unsigned short)block.b[i];
    }
    e.isFlatTile();
}

// Stores a block as the next tile of the key frame.
inline int storeBlock(mv19 &e, const Block &block)
{
    loadBlock(e, block);
    const int slot = e._totalTiles;
    e.storeNewTile();
    return slot;
}

// Puts a tile of quantised colours into slot `slot` and makes the key frame
// hold slot + 1 tiles.
inline void putTile(mv19 &e, int slot, const QTile &tile)
{
    for (int i = 0; i < 64; ++i) {
        e._tileQR[slot][i] = (unsigned short)tile[i].r;
        e._tileQG[slot][i] = (unsigned short)tile[i].g;
        e._tileQB[slot][i] = (unsigned short)tile[i].b;
        e._tileInfo[slot].pix565[i] = tile[i].word();
    }
    e._totalTiles = slot + 1;
}

// A palette whose entries 0, 1, ... are `colours`, the rest filled with
// colours the tests never use (so that word 0 is no entry either).
inline void setPalette(mv19 &e, const std::vector<Q> &colours)
{
    for (int i = 0; i < 256; ++i)
        e._palette[i] = (unsigned short)(60000 + i);
    for (size_t i = 0; i < colours.size(); ++i)
        e._palette[i] = (unsigned short)colours[i].word();
    e.indexPalette();
}

// Bytes written to the encoder's file while `work` runs (a scratch file).
inline Bytes bytesWritten(mv19 &e, const std::function<void()> &work)
{
    FILE *saved = e._file;
    e._file = std::tmpfile();
    work();
    std::fflush(e._file);
    std::rewind(e._file);
    Bytes bytes;
    for (int c; (c = std::fgetc(e._file)) != EOF;)
        bytes.push_back((unsigned char)c);
    std::fclose(e._file);
    e._file = saved;
    return bytes;
}

} // namespace mv19test

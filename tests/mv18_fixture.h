#pragma once
// Shared helpers of the mv18 encoder tests: pixel blocks, tiles and frames
// put straight into the encoder, and a fresh working directory per test.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "encoders/mv18.h"
#include "testsupport.h"

namespace mv18test {

using namespace testsupport;

struct Rgb {
    int r, g, b;
};

using Block = std::array<Rgb, 64>;

// 8-bit components whose RGB565 word is w exactly.
inline Rgb fromWord(int w)
{
    return {(w >> 11) << 3, ((w >> 5) & 63) << 2, (w & 31) << 3};
}

inline int wordOf(Rgb c)
{
    return ((c.r >> 3) << 11) | ((c.g >> 2) << 5) | (c.b >> 3);
}

inline Block uniform(Rgb c)
{
    Block b;
    b.fill(c);
    return b;
}

// A block given as 64 RGB565 words, raster order.
inline Block fromWords(const std::vector<int> &words)
{
    Block b;
    for (int i = 0; i < 64; ++i)
        b[i] = fromWord(words.at(i));
    return b;
}

// A tile whose row r is all one colour word, words[r].
using Row = std::array<int, 8>;

inline Block rowsTile(const Row &words)
{
    Block b;
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c)
            b[8 * r + c] = fromWord(words[r]);
    return b;
}

// The tile mirrored on its diagonal: rows become columns.
inline Block transpose(const Block &in)
{
    Block b;
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c)
            b[8 * r + c] = in[8 * c + r];
    return b;
}

// The block that transform t (1-6) makes of the tile (testsupport::sourcePixel).
inline Block seenThrough(const Block &tile, int t)
{
    Block b;
    for (int p = 0; p < 64; ++p)
        b[p] = tile[testsupport::sourcePixel(t, p / 8, p % 8)];
    return b;
}

// 64 different red values and a fixed green and blue: no transform other than
// the identity maps it onto itself.
inline Block asymmetricTile()
{
    Block b;
    for (int i = 0; i < 64; ++i)
        b[i] = {3 * i + 10, 40, 90};
    return b;
}

// 64 different colour words, none of them 0.
inline std::vector<int> distinctWords()
{
    std::vector<int> w(64);
    for (int i = 0; i < 64; ++i)
        w[i] = 1000 + 97 * i;
    return w;
}

inline Block noiseBlock(std::mt19937 &rng)
{
    Block b;
    for (auto &p : b)
        p = {int(rng() & 255), int(rng() & 255), int(rng() & 255)};
    return b;
}

// Writes the tile into store slot `slot` as the block coder would; the tile
// count is left to the caller.
inline void storeTile(mv18 &e, int slot, const Block &px)
{
    int sr = 0, sg = 0, sb = 0;
    for (int i = 0; i < 64; ++i) {
        e._tileR[slot][i] = (uint16_t)px[i].r;
        e._tileG[slot][i] = (uint16_t)px[i].g;
        e._tileB[slot][i] = (uint16_t)px[i].b;
        e._tileQR[slot][i] = (uint16_t)(px[i].r >> 3);
        e._tileQG[slot][i] = (uint16_t)(px[i].g >> 2);
        e._tileQB[slot][i] = (uint16_t)(px[i].b >> 3);
        sr += px[i].r;
        sg += px[i].g;
        sb += px[i].b;
    }
    e._tileSums[slot][0] = (uint16_t)sr;
    e._tileSums[slot][1] = (uint16_t)sg;
    e._tileSums[slot][2] = (uint16_t)sb;
}

// Loads the block being coded, with its sums.
inline void loadBlock(mv18 &e, const Block &px)
{
    for (int i = 0; i < 64; ++i) {
        e._blockR[i] = (uint16_t)px[i].r;
        e._blockG[i] = (uint16_t)px[i].g;
        e._blockB[i] = (uint16_t)px[i].b;
    }
    e.isFlatTile();
}

inline void paintBlock(mv18 &e, int blockRow, int blockCol, const Block &px)
{
    for (int r = 0; r < 8; ++r) {
        for (int c = 0; c < 8; ++c) {
            const int i = (8 * blockRow + r) * 320 + 8 * blockCol + c;
            e._planeR[i] = px[8 * r + c].r;
            e._planeG[i] = px[8 * r + c].g;
            e._planeB[i] = px[8 * r + c].b;
        }
    }
}

inline void paintFrame(mv18 &e, Rgb c)
{
    for (int i = 0; i < 76800; ++i) {
        e._planeR[i] = c.r;
        e._planeG[i] = c.g;
        e._planeB[i] = c.b;
    }
}

inline void paintNoise(mv18 &e, std::mt19937 &rng)
{
    for (int i = 0; i < 76800; ++i) {
        e._planeR[i] = int(rng() & 255);
        e._planeG[i] = int(rng() & 255);
        e._planeB[i] = int(rng() & 255);
    }
}

// Runs the count pass and then the write pass of writeTile on one tile, whose
// pass 0 has run; returns the record bytes. The count is checked against them.
inline Bytes recordOf(mv18 &e, int tile)
{
    e._tailleTiles = 0;
    e.writeTile(tile, false);
    const int counted = e._tailleTiles;
    char *buffer = nullptr;
    size_t size = 0;
    e._file = open_memstream(&buffer, &size);
    e.writeTile(tile, true);
    fclose(e._file);
    e._file = nullptr;
    Bytes bytes(buffer, buffer + size);
    free(buffer);
    EXPECT_EQ(counted, (int)bytes.size()) << "count pass and write pass disagree";
    EXPECT_EQ(e._tailleTiles, counted) << "the write pass must leave the count alone";
    return bytes;
}

// Each test runs in a directory of its own, so that files written by tests
// running side by side never meet.
class Mv18Dir : public ::testing::Test {
protected:
    // Names of the files in the working directory, hidden ones included.
    std::vector<std::string> files() const { return testsupport::directoryEntries(dir_.path()); }

    // A started encoder; its start lines are swallowed.
    std::unique_ptr<mv18> started(int rate, int frames, const std::string &name = "clip.avi")
    {
        std::unique_ptr<mv18> e;
        captured([&] {
            e.reset(new mv18);
            e->_compressionRate = rate;
            e->startCompression(name, frames);
        });
        return e;
    }

    testsupport::InTempDir dir_{"mv18test"};
};

} // namespace mv18test

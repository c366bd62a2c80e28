#pragma once
// Shared helpers of the mv18 encoder tests: pixel blocks, a fresh working
// directory per test, and small readers of the bytes the encoder writes.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include "encoders/mv18.h"

namespace mv18test {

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

// Block (r, c) taken from the tile's pixel that transform t assigns to it:
// 1 (r, c), 2 (r, 7-c), 3 (7-r, c), 4 (7-r, 7-c), 5 (c, 7-r), 6 (7-c, 7-r).
inline Block seenThrough(const Block &tile, int t)
{
    Block b;
    for (int r = 0; r < 8; ++r) {
        for (int c = 0; c < 8; ++c) {
            int tr = r, tc = c;
            switch (t) {
            case 1: break;
            case 2: tc = 7 - c; break;
            case 3: tr = 7 - r; break;
            case 4: tr = 7 - r; tc = 7 - c; break;
            case 5: tr = c; tc = 7 - r; break;
            case 6: tr = 7 - c; tc = 7 - r; break;
            }
            b[8 * r + c] = tile[8 * tr + tc];
        }
    }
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

inline std::vector<uint8_t> readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeText(const std::string &path, const std::string &text)
{
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string readText(const std::string &path)
{
    const std::vector<uint8_t> bytes = readFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// While it lives, no file of the process may grow past `bytes`: a write
// beyond fails with EFBIG, as a write fails on a full disk (the signal that
// would end the process is ignored meanwhile).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = signal(SIGXFSZ, SIG_IGN);
        rlimit lower = saved_;
        lower.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lower);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &saved_);
        signal(SIGXFSZ, previous_);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit saved_{};
    void (*previous_)(int) = SIG_DFL;
};

inline int le16(const std::vector<uint8_t> &d, size_t at)
{
    return d.at(at) | (d.at(at + 1) << 8);
}

inline long le32(const std::vector<uint8_t> &d, size_t at)
{
    return (long)((uint32_t)d.at(at) | ((uint32_t)d.at(at + 1) << 8) | ((uint32_t)d.at(at + 2) << 16) |
                  ((uint32_t)d.at(at + 3) << 24));
}

// Runs the count pass and then the write pass of writeTile on one tile, whose
// pass 0 has run; returns the record bytes. The count is checked against them.
inline std::vector<uint8_t> recordOf(mv18 &e, int tile)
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
    std::vector<uint8_t> bytes(buffer, buffer + size);
    free(buffer);
    EXPECT_EQ(counted, (int)bytes.size()) << "count pass and write pass disagree";
    EXPECT_EQ(e._tailleTiles, counted) << "the write pass must leave the count alone";
    return bytes;
}

// Each test runs in a directory of its own, so that files written by tests
// running side by side never meet.
class Mv18Dir : public ::testing::Test {
protected:
    void SetUp() override
    {
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        home_ = cwd;
        char pattern[] = "/tmp/mv18test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        ASSERT_EQ(chdir(dir_.c_str()), 0);
    }
    void TearDown() override
    {
        if (!home_.empty())
            (void)!chdir(home_.c_str());
        std::error_code ec;
        if (!dir_.empty())
            std::filesystem::remove_all(dir_, ec);
    }

    // Names of the files in the working directory, hidden ones included.
    std::vector<std::string> files() const
    {
        std::vector<std::string> names;
        for (const auto &entry : std::filesystem::directory_iterator(dir_))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // A started encoder; its start lines are swallowed.
    std::unique_ptr<mv18> started(int rate, int frames, const std::string &name = "clip.avi")
    {
        testing::internal::CaptureStdout();
        std::unique_ptr<mv18> e(new mv18);
        e->_compressionRate = rate;
        e->startCompression(name, frames);
        testing::internal::GetCapturedStdout();
        return e;
    }

    std::string home_;
    std::string dir_;
};

} // namespace mv18test

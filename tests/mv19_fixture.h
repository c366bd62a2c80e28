#pragma once
// Shared helpers of the mv19 encoder tests: a fresh working directory per
// test, started encoders, tiles put straight into the store, and the bytes the
// encoder writes.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include "encoders/mv19.h"

namespace mv19test {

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

// 8-bit block values, raster order.
struct Block {
    std::array<int, 64> r{}, g{}, b{};
};

// Block (r, c) taken from the pixel of `tile` that transform t assigns to it,
// following the transform definitions: 1 (r, c), 2 (r, 7-c), 3 (7-r, c),
// 4 (7-r, 7-c), 5 (c, 7-r), 6 (7-c, 7-r).
inline Block seenThrough(const Block &tile, int t)
{
    Block out;
    for (int r = 0; r < 8; ++r) {
        for (int c = 0; c < 8; ++c) {
            int tr = r, tc = c;
            switch (t) {
            case 2: tc = 7 - c; break;
            case 3: tr = 7 - r; break;
            case 4: tr = 7 - r; tc = 7 - c; break;
            case 5: tr = c; tc = 7 - r; break;
            case 6: tr = 7 - c; tc = 7 - r; break;
            default: break;
            }
            out.r[8 * r + c] = tile.r[8 * tr + tc];
            out.g[8 * r + c] = tile.g[8 * tr + tc];
            out.b[8 * r + c] = tile.b[8 * tr + tc];
        }
    }
    return out;
}

// A fresh temporary directory that is the working directory for its lifetime.
class TempDir {
public:
    TempDir()
    {
        char pattern[] = "/tmp/mv19_test_XXXXXX";
        const char *made = mkdtemp(pattern);
        if (!made)
            throw std::runtime_error("mkdtemp failed");
        path_ = made;
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(path_);
    }
    ~TempDir()
    {
        std::error_code ignored;
        std::filesystem::current_path(previous_, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path &path() const { return path_; }

private:
    std::filesystem::path path_, previous_;
};

inline std::vector<unsigned char> readFile(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

inline void writeText(const std::filesystem::path &path, const std::string &text)
{
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string readText(const std::filesystem::path &path)
{
    const std::vector<unsigned char> bytes = readFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// Names in a directory, hidden ones included, sorted.
inline std::vector<std::string> directoryEntries(const std::filesystem::path &dir)
{
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

inline int openDescriptors()
{
    int n = 0;
    for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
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

inline unsigned le16(const std::vector<unsigned char> &bytes, size_t at)
{
    return bytes.at(at) | bytes.at(at + 1) << 8;
}

inline unsigned long le32(const std::vector<unsigned char> &bytes, size_t at)
{
    return le16(bytes, at) | (unsigned long)le16(bytes, at + 2) << 16;
}

inline size_t countOf(const std::string &text, const std::string &line)
{
    size_t n = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
        ++n;
    return n;
}

// Runs `work` with the standard output captured and returns what it printed.
inline std::string captured(const std::function<void()> &work)
{
    testing::internal::CaptureStdout();
    work();
    return testing::internal::GetCapturedStdout();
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
inline std::vector<unsigned char> bytesWritten(mv19 &e, const std::function<void()> &work)
{
    FILE *saved = e._file;
    e._file = std::tmpfile();
    work();
    std::fflush(e._file);
    std::rewind(e._file);
    std::vector<unsigned char> bytes;
    for (int c; (c = std::fgetc(e._file)) != EOF;)
        bytes.push_back((unsigned char)c);
    std::fclose(e._file);
    e._file = saved;
    return bytes;
}

} // namespace mv19test

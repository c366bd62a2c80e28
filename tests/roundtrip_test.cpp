// Round trip: frames -> encoder (driven as the converter drives it) -> movie
// file -> the strict reader -> rebuilt frames, compared pixel by pixel with
// the RGB565 words of the input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "encoders/mv18.h"
#include "encoders/mv19.h"
#include "mvreader.h"
#include "testsupport.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Each test runs inside a fresh temporary directory (the encoders write into
// the current directory, and ctest runs tests side by side).
using testsupport::InTempDir;

uint32_t mix(uint32_t a, uint32_t b, uint32_t c)
{
    uint32_t h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u) * 0x85EBCA77u ^ (c + 0x165667B1u) * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return h;
}

struct Rgb {
    int r, g, b;
};

// Colours that many tiles share, so that they end up in the palette.
const Rgb kCommon[8] = {{250, 250, 250}, {10, 10, 10},   {200, 40, 40},  {40, 200, 40},
                        {40, 40, 200},   {220, 200, 60}, {120, 60, 160}, {30, 150, 150}};

Rgb common(int i) { return kCommon[((i % 8) + 8) % 8]; }
// A colour that few tiles share: usually outside the palette.
Rgb rare(uint32_t a, uint32_t b, uint32_t c)
{
    uint32_t h = mix(a, b, c);
    return {int(h & 255), int(h >> 8 & 255), int(h >> 16 & 255)};
}

// An asymmetric 8x8 motif of four colours: every transform shows it differently.
int motif(int r, int c)
{
    if (r < 2) return 0;
    if (c < 3) return 1;
    return r + c > 9 ? 2 : 3;
}

// The test picture at frame f: bands of 8-pixel block rows, each with one
// kind of content, built so that every coding path of both encoders is taken.
// Block coordinates (bx, by) and in-block (r, c); works for any size.
Rgb scene(int f, int x, int y)
{
    const int bx = x / 8, by = y / 8 % 30, r = y % 8, c = x % 8;
    const int wide = x >= 320 || y >= 240; // the part of the MV19 frame outside the MV18 frame
    if (wide) {
        // A rectangle with a gradient moving by 5 pixels a frame over flat blocks.
        int rx = 360 + 5 * f, ry = 250;
        if (x >= rx && x < rx + 60 && y >= ry && y < ry + 44)
            return {(x - rx) * 4, 90, 255 - (y - ry) * 5};
        return common(bx / 3 + by);
    }
    switch (by) {
    case 0:
    case 1:
    case 2: {
        // Flat blocks; every fifth column changes its colour every second frame.
        int i = bx * 7 + by * 3 + (bx % 5 == 0 ? f / 2 : 0);
        return i % 3 ? common(i) : rare(uint32_t(i), 1, 2);
    }
    case 3:
        // Flat blocks whose red drifts a little from frame to frame.
        return {64 + 4 * f + bx, 100, 50};
    case 4:
    case 5:
        return {x * 3 / 4, (y * 8) & 255, x / 2}; // still gradient
    case 6:
        return {(x + 3 * f) & 255, 80, (y * 4) & 255}; // moving gradient
    case 7: {
        // Nearly flat: green one step up or down at random, new every frame.
        int g = 130 + int(mix(uint32_t(f), uint32_t(x), uint32_t(y)) % 3) - 1;
        return {120, g, 140 + bx};
    }
    case 8:
    case 9:
    case 10:
    case 11: {
        const int kind = bx % 8;
        const int seed = bx * 31 + by * 17;
        switch (kind) {
        case 0:
        case 1: {
            // The motif under a transform that changes from frame to frame.
            int t = 1 + (bx / 2 + by + f) % 6;
            int s = mvreader::transformedPixel(t, r, c);
            return common(motif(s / 8, s % 8) + (kind ? 4 : 0));
        }
        case 2: {
            // Two colours: the first k pixels in rows, the rest.
            int k = 1 + seed % 62;
            return common(8 * r + c < k ? seed : seed + 1);
        }
        case 3: {
            // Two colours down the columns.
            int k = 1 + seed % 62;
            return common(8 * c + r < k ? seed + 2 : seed + 5);
        }
        case 4:
            return common(r < 3 ? seed : r < 6 ? seed + 3 : seed + 6); // three bands of rows
        case 5:
            return common(c < 3 ? seed : c < 6 ? seed + 3 : seed + 6); // three bands of columns
        case 6:
            // One colour per row: common colours or rare ones.
            return by % 2 ? rare(uint32_t(seed), uint32_t(r), 3) : common(seed + r);
        default:
            // One colour per column.
            return by % 2 ? rare(uint32_t(seed), uint32_t(c), 4) : common(seed + c);
        }
    }
    case 12:
    case 13:
    case 14:
    case 15:
    case 16:
    case 17: {
        // A solid disc and a shaded disc moving over a flat background.
        int cx = (40 + 9 * f) % 300, cy = 120 + f % 3;
        int dx = x - cx, dy = y - cy;
        if (dx * dx + dy * dy < 18 * 18) return {240, 200, 40};
        int ex = x - (280 - 7 * f % 260), ey = y - 118;
        int d2 = ex * ex + ey * ey;
        if (d2 < 20 * 20) return {255 - d2 / 3, 100 + d2 / 8, 60};
        return {30, 60, 90};
    }
    case 18:
    case 19:
    case 20:
    case 21: {
        if (bx < 4) {
            // Noise of 8 levels per channel, new every frame.
            uint32_t h = mix(uint32_t(f), uint32_t(x), uint32_t(y) + 7);
            return {int(h & 7) * 36, int(h >> 3 & 7) * 36, int(h >> 6 & 7) * 36};
        }
        if (bx < 8) return rare(uint32_t(x), uint32_t(y), 5); // still noise over the whole range
        if (bx < 16) {
            // A still texture with a little noise that changes every frame.
            uint32_t t = mix(uint32_t(bx), uint32_t(by), uint32_t(r * 8 + c));
            uint32_t n = mix(uint32_t(f), uint32_t(x), uint32_t(y) + 11);
            return {64 + int(t & 127) + int(n % 5) - 2, 64 + int(t >> 8 & 127) + int(n / 5 % 5) - 2,
                    64 + int(t >> 16 & 127) + int(n / 25 % 5) - 2};
        }
        return common(bx);
    }
    default:
        return common(bx / 4 + by);
    }
}

// The input of one movie: 8-bit colours per frame and pixel.
struct Clip {
    int width, height, frames;
    bool still;
    std::vector<std::vector<Rgb>> pictures;

    // still: every frame shows the picture of frame 0.
    Clip(int w, int h, int n, bool stillFrames = false) : width(w), height(h), frames(n), still(stillFrames)
    {
        for (int f = 0; f < (still ? 1 : n); f++) {
            std::vector<Rgb> picture(std::size_t(w) * std::size_t(h));
            for (int y = 0; y < h; y++)
                for (int x = 0; x < w; x++) picture[std::size_t(y * w + x)] = scene(f, x, y);
            pictures.push_back(std::move(picture));
        }
    }
    const std::vector<Rgb> &frame(int f) const { return pictures[still ? 0 : std::size_t(f)]; }
    uint16_t word(int f, std::size_t i) const
    {
        const Rgb &p = frame(f)[i];
        return mvreader::rgb565(p.r, p.g, p.b);
    }
};

// Drives an encoder as the converter does and returns the file it wrote.
template <class Encoder>
Bytes encode(int rate, const Clip &clip, const std::string &movieName, const std::string &extension)
{
    Encoder *encoder = new Encoder;
    encoder->_compressionRate = decltype(encoder->_compressionRate)(rate);
    encoder->startCompression(movieName, clip.frames);
    for (int f = 0; f < clip.frames; f++) {
        const std::vector<Rgb> &frame = clip.frame(f);
        for (std::size_t i = 0; i < frame.size(); i++) {
            encoder->_planeR[i] = frame[i].r;
            encoder->_planeG[i] = frame[i].g;
            encoder->_planeB[i] = frame[i].b;
        }
        encoder->addFrame();
    }
    delete encoder;
    return mvreader::readBytes("./" + movieName.substr(0, movieName.size() - 4) + extension);
}

// Error bounds, per pixel, between the rebuilt RGB565 word and the RGB565
// word of the input pixel, for compression rate r. D is the RGB565 distance
// |dR5| + |dG6| + |dB5|; the channel bounds cap each term.
//
// Steps that lose precision:
// - Quantising: two 8-bit values e apart land at most ceil(e / 8) red or blue
//   steps and ceil(e / 4) green steps apart.
// - Tile match: every pixel of the block lies within 4r (sum of the three
//   8-bit channel differences) of the stored tile's pixel it is shown as.
// - Runs (short, long, palette, up to 64 pixels, two colours): a pixel is shown
//   with the colour of its run's first pixel, within r in RGB565 distance; the
//   merge of palette runs joins only runs of equal colour. Raw tiles and
//   palette indices are exact (a colour is written as an index only when a
//   palette entry equals it).
// - MV18 flat block: every pixel lies within r (8-bit distance) of pixel 0, so
//   in each channel all values lie within 2r of each other, and the mean (sum
//   / 64, rounded down) lies between the smallest and the largest: each
//   channel is off by at most 2r. Summed over the channels, the mean lies
//   within r (plus at most 1 per channel for the rounding) of pixel 0, which
//   lies within r of the pixel: at most 2r + 2. The reuse of the previous
//   frame's value adds up to r / 4 more in RGB565 distance.
// - MV19 flat block: every pixel's RGB565 word lies within r of pixel 0's, so
//   per channel the words span at most 2r steps, and the mean's word lies
//   between the smallest and the largest; summed, the mean's word lies within
//   r + 2 of pixel 0's (1 per channel for the rounding): at most 2r + 2.
struct Bound {
    int total, red, green, blue;
};

// Largest RGB565 distance that 8-bit channel errors can become, each channel
// at most perChannel, all three at most total.
int quantisedSpread(int perChannel, int total)
{
    int best = 0;
    for (int er = 0; er <= perChannel; er++)
        for (int eg = 0; eg <= perChannel; eg++)
            for (int eb = 0; eb <= perChannel; eb++)
                if (er + eg + eb <= total)
                    best = std::max(best, (er + 7) / 8 + (eg + 3) / 4 + (eb + 7) / 8);
    return best;
}

Bound tileBound(int r)
{
    return {quantisedSpread(4 * r, 4 * r) + r, (4 * r + 7) / 8 + r, r + r, (4 * r + 7) / 8 + r};
}

Bound flatBound(int version, int r)
{
    if (version == 18)
        return {quantisedSpread(2 * r, 2 * r + 2) + r / 4, (2 * r + 7) / 8 + r / 4, (2 * r + 3) / 4 + r / 4,
                (2 * r + 7) / 8 + r / 4};
    return {std::min(2 * r + 2, 6 * r), 2 * r, 2 * r, 2 * r};
}

TEST(ErrorBounds, FollowFromTheRules)
{
    // Rate 0 is lossless on every path.
    EXPECT_EQ(tileBound(0).total, 0);
    EXPECT_EQ(flatBound(18, 0).total, 0);
    EXPECT_EQ(flatBound(19, 0).total, 0);
    // Rate 2: tiles 4 (quantised match: green 6 apart and red, blue 1) + 2.
    EXPECT_EQ(tileBound(2).total, 6);
    EXPECT_EQ(flatBound(18, 2).total, 3);
    EXPECT_EQ(flatBound(19, 2).total, 6);
    // Rate 9: tiles 11 + 9; MV18 flat 7 + reuse 2.
    EXPECT_EQ(tileBound(9).total, 20);
    EXPECT_EQ(flatBound(18, 9).total, 9);
    EXPECT_EQ(flatBound(19, 9).total, 20);
}

// Every pixel of every rebuilt frame against the input; at rate 0 exact.
void checkPixels(const mvreader::Movie &movie, const Clip &clip, int rate)
{
    ASSERT_EQ(int(movie.frames.size()), clip.frames);
    const Bound tile = tileBound(rate), flat = flatBound(movie.version, rate);
    int reported = 0;
    int worst[2] = {0, 0};
    for (int f = 0; f < clip.frames; f++) {
        int g = 0;
        const mvreader::TileSet &set = movie.tileSetOfFrame(f, &g);
        for (int block = 0; block < movie.blocksPerFrame(); block++) {
            std::size_t entry = std::size_t(g) * std::size_t(movie.blocksPerFrame()) + std::size_t(block);
            int code = set.blockCodes[entry];
            const Bound &b = code == 0 ? flat : tile;
            for (int p = 0; p < 64; p++) {
                int x = block % movie.blockCols * 8 + p % 8, y = block / movie.blockCols * 8 + p / 8;
                std::size_t i = std::size_t(y * clip.width + x);
                uint16_t got = movie.frames[std::size_t(f)][i], want = clip.word(f, i);
                int dr = std::abs((got >> 11) - (want >> 11));
                int dg = std::abs((got >> 5 & 63) - (want >> 5 & 63));
                int db = std::abs((got & 31) - (want & 31));
                worst[code != 0] = std::max(worst[code != 0], dr + dg + db);
                if ((dr + dg + db > b.total || dr > b.red || dg > b.green || db > b.blue) && reported++ < 10) {
                    const Rgb &in = clip.frame(f)[i];
                    ADD_FAILURE() << "frame " << f << " pixel (" << x << ", " << y << ") block " << block << " code "
                                  << code << " value " << set.mapValues[entry] << ": rebuilt 0x" << std::hex << got
                                  << " for input 0x" << want << std::dec << " (" << in.r << "," << in.g << ","
                                  << in.b << "), off by " << dr << "/" << dg << "/" << db << ", bound " << b.total
                                  << " (" << b.red << "/" << b.green << "/" << b.blue << ")";
                }
            }
        }
    }
    testing::Test::RecordProperty("worst_flat", worst[0]);
    testing::Test::RecordProperty("worst_tile", worst[1]);
}

// What the file says about its own choices, beyond its layout.
void checkConsistency(const mvreader::Movie &movie)
{
    for (const mvreader::TileSet &set : movie.tileSets) {
        // The palette: its filled entries in ascending order, then zeros.
        std::size_t filled = 1;
        while (filled < 256 && set.palette[filled] > set.palette[filled - 1]) filled++;
        for (std::size_t k = filled; k < 256; k++)
            EXPECT_EQ(set.palette[k], 0) << "palette entry " << k << " of the set at offset " << set.offset;
        // Every tile was stored for a block, so some block shows it.
        std::vector<bool> used(set.totalTiles, false);
        for (std::size_t i = 0; i < set.blockCodes.size(); i++)
            if (set.blockCodes[i] != 0) used[set.mapValues[i]] = true;
        for (std::size_t t = 0; t < used.size(); t++) EXPECT_TRUE(used[t]) << "no block shows tile " << t;
    }
}

std::set<int> tileTypes(const mvreader::Movie &movie)
{
    std::set<int> types;
    for (const mvreader::TileSet &set : movie.tileSets)
        for (const mvreader::Tile &t : set.tiles) types.insert(t.type);
    return types;
}

struct RoundTrip {
    int version;
    int rate;
    int frames;
    bool still = false;
};

void PrintTo(const RoundTrip &c, std::ostream *os)
{
    *os << "MV" << c.version << " rate " << c.rate << ", " << c.frames << (c.still ? " still" : "") << " frames";
}

class RoundTripTest : public testing::TestWithParam<RoundTrip> {};

TEST_P(RoundTripTest, RebuildsTheInputWithinTheRatesBound)
{
    const RoundTrip &c = GetParam();
    InTempDir dir("mvroundtrip");
    Bytes file;
    Clip clip(c.version == 18 ? 320 : 640, c.version == 18 ? 240 : 360, c.frames, c.still);
    if (c.version == 18) file = encode<mv18>(c.rate, clip, "clip.avi", ".mv18");
    if (c.version == 19) file = encode<mv19>(c.rate, clip, "clip.avi", ".mv19");
    mvreader::Movie movie;
    try {
        movie = mvreader::parse(file);
    } catch (const mvreader::ParseError &e) {
        FAIL() << "the encoder's file does not parse: " << e.what();
    }
    EXPECT_EQ(movie.version, c.version);
    EXPECT_EQ(movie.compressionRate, c.rate);
    EXPECT_EQ(movie.totalFrames, c.frames);
    EXPECT_EQ(int(movie.tileSets.size()), c.version == 18 ? 1 : (c.frames + 15) / 16);
    checkPixels(movie, clip, c.rate);
    checkConsistency(movie);
    if (c.rate == 0 && !c.still && c.frames > 1) {
        // The picture is made to need every tile type of the format; a
        // missing one means the round trip no longer covers its record.
        std::set<int> all;
        for (int t = 0; t < (c.version == 18 ? 8 : 10); t++) all.insert(t);
        EXPECT_EQ(tileTypes(movie), all);
    }
    if (c.version == 18 && c.rate == 0 && c.still) {
        // Nothing changes: one run per block position, 5 bytes in the file and
        // 6 in the map count, so the header's half of it is 3,600.
        for (int runs : movie.tileSets[0].positionRuns) ASSERT_EQ(runs, 1);
        EXPECT_EQ(movie.tileSets[0].tailleMap, 3600u);
        EXPECT_EQ(movie.tileSets[0].blockCodeOffset, 548u + 6000u);
    }
}

INSTANTIATE_TEST_SUITE_P(Movies, RoundTripTest,
                         testing::Values(RoundTrip{18, 0, 1}, RoundTrip{18, 0, 10}, RoundTrip{18, 2, 10},
                                         RoundTrip{18, 9, 10}, RoundTrip{18, 5, 10},
                                         RoundTrip{18, 0, 250, true},
                                         RoundTrip{19, 0, 32}, RoundTrip{19, 2, 20}, RoundTrip{19, 9, 17},
                                         RoundTrip{19, 5, 16}, RoundTrip{19, 3, 250, true}),
                         [](const testing::TestParamInfo<RoundTrip> &info) {
                             return "MV" + std::to_string(info.param.version) + "_rate" +
                                    std::to_string(info.param.rate) + "_" + std::to_string(info.param.frames) +
                                    (info.param.still ? "_still" : "") + "frames";
                         });

} // namespace

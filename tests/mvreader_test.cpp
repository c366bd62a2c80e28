// The reader against small hand-built MV18 and MV19 files: every tile record
// form, the map sections, and files that break the layout.
#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "mvreader.h"
#include "testsupport.h"

using mvreader::Movie;
using testsupport::Bytes;
using testsupport::le32;

namespace {

void put8(Bytes &b, int v) { b.push_back(uint8_t(v)); }
void put16(Bytes &b, int v)
{
    b.push_back(uint8_t(v & 0xFF));
    b.push_back(uint8_t(v >> 8 & 0xFF));
}
void put32(Bytes &b, uint32_t v)
{
    for (int i = 0; i < 4; i++) b.push_back(uint8_t(v >> (8 * i)));
}
void set16(Bytes &b, std::size_t at, int v)
{
    b[at] = uint8_t(v & 0xFF);
    b[at + 1] = uint8_t(v >> 8 & 0xFF);
}
void set32(Bytes &b, std::size_t at, uint32_t v)
{
    for (int i = 0; i < 4; i++) b[at + std::size_t(i)] = uint8_t(v >> (8 * i));
}
Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
Bytes words(const std::vector<int> &ws)
{
    Bytes out;
    for (int w : ws) put16(out, w);
    return out;
}
// Appends the tile records, type by type, to `tiles`; returns their count.
template <class RecordsByType>
int appendRecords(const RecordsByType &records, Bytes &tiles)
{
    int count = 0;
    for (const auto &type : records)
        for (const Bytes &r : type) {
            tiles.insert(tiles.end(), r.begin(), r.end());
            count++;
        }
    return count;
}

// Palette of the fixtures: entry i holds the word i x 257, all distinct.
std::array<uint16_t, 256> fixturePalette()
{
    std::array<uint16_t, 256> p{};
    for (int i = 0; i < 256; i++) p[std::size_t(i)] = uint16_t(i * 257);
    return p;
}

// Lays out an MV18 file: header, palette, map section (run form exactly when
// 3R < 2F, unless forced), block codes, tile records grouped by type.
struct Mv18Builder {
    int rate = 0;
    int frames = 1;
    std::array<uint16_t, 256> palette = fixturePalette();
    std::vector<uint16_t> values;        // frames x 1200
    std::vector<uint8_t> codes;          // frames x 1200
    std::array<std::vector<Bytes>, 8> records;
    std::set<int> forceRaw, forceRun;    // block positions written in the other form

    explicit Mv18Builder(int f = 1) : frames(f), values(std::size_t(f) * 1200), codes(std::size_t(f) * 1200) {}
    void set(int f, int b, uint8_t code, uint16_t value)
    {
        codes[std::size_t(f) * 1200 + std::size_t(b)] = code;
        values[std::size_t(f) * 1200 + std::size_t(b)] = value;
    }

    Bytes build() const
    {
        Bytes map, tiles;
        uint32_t mapCount = 0;
        for (int b = 0; b < 1200; b++) {
            std::vector<int> lengths, runValues;
            for (int f = 0; f < frames; f++) {
                int v = values[std::size_t(f) * 1200 + std::size_t(b)];
                if (f > 0 && v == runValues.back())
                    lengths.back()++;
                else {
                    lengths.push_back(1);
                    runValues.push_back(v);
                }
            }
            int R = int(lengths.size());
            bool runForm = (3 * R < 2 * frames && !forceRaw.count(b)) || forceRun.count(b);
            if (runForm) {
                put16(map, R);
                for (int l : lengths) put8(map, l - 1);
                for (int v : runValues) put16(map, v);
                mapCount += 2 + 3 * uint32_t(R) + uint32_t(R % 2);
            } else {
                put16(map, 0);
                for (int f = 0; f < frames; f++) put16(map, values[std::size_t(f) * 1200 + std::size_t(b)]);
                mapCount += 2 + 2 * uint32_t(frames);
            }
        }
        for (std::size_t k = 0; k < codes.size(); k += 5)
            put16(map, codes[k] << 12 | codes[k + 1] << 9 | codes[k + 2] << 6 | codes[k + 3] << 3 | codes[k + 4]);
        const int T = appendRecords(records, tiles);
        Bytes out;
        put8(out, 18);
        put8(out, rate);
        put16(out, 320);
        put16(out, 240);
        put8(out, 0);
        put8(out, 0xAB);
        put16(out, frames);
        put16(out, T);
        put32(out, uint32_t(tiles.size()));
        put32(out, mapCount / 2);
        for (const auto &type : records) put16(out, int(type.size()));
        for (uint16_t p : palette) put16(out, p);
        return concat({out, map, tiles});
    }
};

// One key frame of an MV19 file.
struct KeyFrameSpec {
    int frames = 1;
    std::array<uint16_t, 256> palette = fixturePalette();
    std::vector<uint16_t> values;        // frames x 3600
    std::vector<uint8_t> codes;
    std::array<std::vector<Bytes>, 10> records;
    std::function<void(int g, Bytes &runs)> editChangeRuns; // replaces a frame's change runs

    explicit KeyFrameSpec(int g = 1) : frames(g), values(std::size_t(g) * 3600), codes(std::size_t(g) * 3600) {}
    void set(int g, int b, uint8_t code, uint16_t value)
    {
        codes[std::size_t(g) * 3600 + std::size_t(b)] = code;
        values[std::size_t(g) * 3600 + std::size_t(b)] = value;
    }
    uint16_t value(int g, int b) const { return values[std::size_t(g) * 3600 + std::size_t(b)]; }

    Bytes build() const
    {
        Bytes runs, frame0, changedValues, codeWords, tiles;
        for (int g = 1; g < frames; g++) {
            Bytes frameRuns;
            int b = 0;
            while (b < 3600) {
                int flag = value(g, b) != value(g - 1, b);
                int length = 1;
                while (b + length < 3600 && length < 128 && (value(g, b + length) != value(g - 1, b + length)) == flag)
                    length++;
                put8(frameRuns, flag * 128 + length - 1);
                b += length;
            }
            if (editChangeRuns) editChangeRuns(g, frameRuns);
            runs.insert(runs.end(), frameRuns.begin(), frameRuns.end());
            for (int c = 0; c < 3600; c++)
                if (value(g, c) != value(g - 1, c)) put16(changedValues, value(g, c));
        }
        for (int b = 0; b < 3600; b++) put16(frame0, value(0, b));
        for (std::size_t k = 0; k < codes.size(); k += 5)
            put16(codeWords, codes[k] | codes[k + 1] << 3 | codes[k + 2] << 6 | codes[k + 3] << 9 | codes[k + 4] << 12);
        const int T = appendRecords(records, tiles);
        Bytes head;
        put16(head, T);
        put32(head, uint32_t(tiles.size()));
        put32(head, uint32_t(3600 + changedValues.size() / 2));
        for (const auto &type : records) put16(head, int(type.size()));
        for (uint16_t p : palette) put16(head, p);
        return concat({head, runs, frame0, changedValues, codeWords, tiles});
    }
};

Bytes mv19File(int totalFrames, const std::vector<KeyFrameSpec> &keys, int rate = 0)
{
    Bytes out;
    put8(out, 19);
    put8(out, rate);
    put16(out, 640);
    put16(out, 360);
    put8(out, 0);
    put8(out, int(keys.size()));
    put16(out, totalFrames);
    for (const KeyFrameSpec &k : keys) {
        Bytes r = k.build();
        out.insert(out.end(), r.begin(), r.end());
    }
    return out;
}

// Expected pixels of the fixture tiles, written out per raster index.
using Pixels = std::array<uint16_t, 64>;
Pixels byRaster(const std::function<uint16_t(int)> &f)
{
    Pixels p{};
    for (int i = 0; i < 64; i++) p[std::size_t(i)] = f(i);
    return p;
}
// Position of raster pixel i in column order (down column 0 first).
int columnScan(int i) { return (i % 8) * 8 + i / 8; }

const auto P = fixturePalette();

// The tile records of an MV18 file with one tile of each layout.
struct Mv18Tiles {
    std::vector<std::pair<int, Bytes>> records; // type, bytes
    std::vector<Pixels> expected;
    std::vector<std::size_t> sizes;
};

Mv18Tiles mv18TileFixtures()
{
    Mv18Tiles t;
    auto add = [&](int type, const Bytes &b, const Pixels &px) {
        t.records.push_back({type, b});
        t.expected.push_back(px);
        t.sizes.push_back(b.size());
    };
    // Type 0: 64 words, all different, so that every transform shows.
    {
        std::vector<int> ws;
        for (int i = 0; i < 64; i++) ws.push_back(1000 + 7 * i);
        add(0, words(ws), byRaster([](int i) { return uint16_t(1000 + 7 * i); }));
    }
    // Type 1: 64 palette indices.
    {
        Bytes b;
        for (int i = 0; i < 64; i++) put8(b, i * 37 % 256);
        add(1, b, byRaster([](int i) { return P[std::size_t(i * 37 % 256)]; }));
    }
    // Type 2: one colour as two long runs of 32 at palette index 5.
    add(2, Bytes{0xFF, 0x83, 5, 5}, byRaster([](int) { return P[5]; }));
    // Type 2: four long runs of 10, 20, 30 and the rest (4), as words.
    add(2, concat({words({29 << 10 | 19 << 5 | 9}), words({0x1111, 0x2222, 0x3333, 0x4444})}),
        byRaster([](int i) { return uint16_t(i < 10 ? 0x1111 : i < 30 ? 0x2222 : i < 60 ? 0x3333 : 0x4444); }));
    // Type 3: three long runs of 8, 24 and 32 down the columns, indices 1, 2, 3.
    add(3, concat({words({0x8000 | 31 << 10 | 23 << 5 | 7}), Bytes{1, 2, 3}}), byRaster([](int i) {
            int q = columnScan(i);
            return P[q < 8 ? 1 : q < 32 ? 2 : 3];
        }));
    // Type 4: nine short runs (eight of 7 pixels, one of 8); even runs are
    // words, odd runs palette indices; the last run is an index, so its flag
    // stays in bit 1 of the last length byte.
    {
        Bytes b;
        for (int j = 0; j < 4; j++) put8(b, 6 << 5 | 6 << 2 | 0 << 1 | 1);
        put8(b, 7 << 5 | 1 << 1);
        for (int k = 0; k < 9; k++) {
            if (k % 2 == 0 && k != 8)
                put16(b, 0x5000 + k);
            else
                put8(b, 10 + k);
        }
        add(4, b, byRaster([](int i) {
                int k = i / 7 < 8 ? i / 7 : 8;
                return uint16_t(k % 2 == 0 && k != 8 ? 0x5000 + k : P[std::size_t(10 + k)]);
            }));
    }
    // Type 5: eight short runs of 8, one per column, as words.
    add(5, concat({Bytes{0xFC, 0xFC, 0xFC, 0xFC}, words({1, 2, 3, 4, 5, 6, 7, 8})}),
        byRaster([](int i) { return uint16_t(i % 8 + 1); }));
    // Type 6: five palette runs of 16, 16, 16, 15 and 1.
    add(6, Bytes{0xFF, 0xFE, 0x00, 20, 21, 22, 23, 24},
        byRaster([](int i) { return P[std::size_t(i < 48 ? 20 + i / 16 : i < 63 ? 23 : 24)]; }));
    // Type 7: four palette runs of 16 down the columns: two columns each.
    add(7, Bytes{0xFF, 0xFF, 30, 31, 32, 33}, byRaster([](int i) { return P[std::size_t(30 + (i % 8) / 2)]; }));
    return t;
}

// The expected block pixel (r, c) of a tile under a block code, with the
// transforms spelled out as row and column of the stored tile.
uint16_t underTransform(const Pixels &tile, int code, int r, int c)
{
    int row = 0, col = 0;
    switch (code) {
    case 1: row = r, col = c; break;
    case 2: row = r, col = 7 - c; break;
    case 3: row = 7 - r, col = c; break;
    case 4: row = 7 - r, col = 7 - c; break;
    case 5: row = c, col = 7 - r; break;
    case 6: row = 7 - c, col = 7 - r; break;
    }
    return tile[std::size_t(row * 8 + col)];
}

uint16_t pixelAt(const Movie &m, int f, int block, int r, int c)
{
    int x = block % m.blockCols * 8 + c, y = block / m.blockCols * 8 + r;
    return m.frames[std::size_t(f)][std::size_t(y * m.width + x)];
}

// One frame: block 0..8 show tiles 0..8 untransformed, blocks 10..15 show
// tile 0 under codes 1..6, every other block is flat with its own word.
Mv18Builder mv18AllTypes()
{
    Mv18Builder fb(1);
    Mv18Tiles t = mv18TileFixtures();
    for (auto &[type, bytes] : t.records) fb.records[std::size_t(type)].push_back(bytes);
    for (int b = 0; b < 1200; b++) fb.set(0, b, 0, uint16_t(40000 + b));
    for (int k = 0; k < 9; k++) fb.set(0, k, 1, uint16_t(k));
    for (int code = 1; code <= 6; code++) fb.set(0, 9 + code, uint8_t(code), 0);
    return fb;
}

TEST(Mv18Reader, DecodesEveryTileLayoutAndTransform)
{
    Bytes file = mv18AllTypes().build();
    Movie m = mvreader::parse(file);
    Mv18Tiles t = mv18TileFixtures();

    EXPECT_EQ(m.version, 18);
    EXPECT_EQ(m.width, 320);
    EXPECT_EQ(m.height, 240);
    EXPECT_EQ(m.reserved, 0xAB);
    EXPECT_EQ(m.totalFrames, 1);
    ASSERT_EQ(m.tileSets.size(), 1u);
    const mvreader::TileSet &s = m.tileSets[0];
    EXPECT_EQ(s.totalTiles, 9);
    EXPECT_EQ(s.typeCounts, (std::vector<uint16_t>{1, 1, 2, 1, 1, 1, 1, 1}));
    EXPECT_EQ(s.palette, P);
    // One frame: every position is raw, 4 bytes each, half of 4,800 in the header.
    EXPECT_EQ(s.tailleMap, 2400u);
    EXPECT_EQ(s.blockCodeOffset, 548u + 4800u);
    EXPECT_EQ(s.tileSectionOffset, 548u + 4800u + 480u);
    ASSERT_EQ(s.tiles.size(), 9u);
    for (std::size_t k = 0; k < 9; k++) {
        SCOPED_TRACE("tile " + std::to_string(k));
        EXPECT_EQ(s.tiles[k].type, t.records[k].first);
        EXPECT_EQ(s.tiles[k].size, t.sizes[k]);
        EXPECT_EQ(s.tiles[k].pixels, t.expected[k]);
    }
    EXPECT_EQ(s.tiles[3].runCount, 4);
    EXPECT_EQ(s.tiles[5].runCount, 9);
    EXPECT_EQ(s.tiles[7].runCount, 5);

    ASSERT_EQ(m.frames.size(), 1u);
    for (int r = 0; r < 8; r++)
        for (int c = 0; c < 8; c++) {
            for (int k = 0; k < 9; k++) EXPECT_EQ(pixelAt(m, 0, k, r, c), t.expected[std::size_t(k)][std::size_t(r * 8 + c)]);
            for (int code = 1; code <= 6; code++)
                EXPECT_EQ(pixelAt(m, 0, 9 + code, r, c), underTransform(t.expected[0], code, r, c))
                    << "code " << code << " pixel " << r << "," << c;
            EXPECT_EQ(pixelAt(m, 0, 16, r, c), 40016);
            EXPECT_EQ(pixelAt(m, 0, 1199, r, c), 41199);
        }
    // Frame pixel (x, y) lies in block (y / 8) x 40 + x / 8.
    EXPECT_EQ(m.frames[0][239 * 320 + 319], 41199);
}

TEST(Mv18Reader, ReadsRunAndRawMapRecordsOverSeveralFrames)
{
    Mv18Builder fb(4);
    fb.records[0].push_back(words(std::vector<int>(64, 0x0F0F)));
    for (int f = 0; f < 4; f++)
        for (int b = 0; b < 1200; b++) fb.set(f, b, 0, uint16_t(b));
    // Position 1: A A B B, two runs (run form since 6 < 8).
    fb.set(2, 1, 0, 7), fb.set(3, 1, 0, 7);
    // Position 2: A B A B, four runs: raw form.
    fb.set(1, 2, 0, 9), fb.set(3, 2, 0, 9);
    // Position 3: the colour word 0 twice, then tile position 0 twice: one run
    // of value 0, the block codes alone tell the frames apart.
    fb.set(0, 3, 0, 0), fb.set(1, 3, 0, 0), fb.set(2, 3, 4, 0), fb.set(3, 3, 1, 0);
    Bytes file = fb.build();
    Movie m = mvreader::parse(file);
    const mvreader::TileSet &s = m.tileSets[0];
    EXPECT_EQ(s.positionRuns[0], 1);
    EXPECT_EQ(s.positionRuns[1], 2);
    EXPECT_EQ(s.positionRuns[2], 0);
    EXPECT_EQ(s.positionRuns[3], 1);
    // 1,198 positions with one run count 6 bytes each (5 in the file), two
    // runs count 8, four frames raw count 10.
    EXPECT_EQ(s.tailleMap, (1198u * 6 + 8 + 10) / 2);
    // The record of position 0 is the word 1, the byte 3 and the value 0.
    EXPECT_EQ(Bytes(file.begin() + 548, file.begin() + 553), (Bytes{1, 0, 3, 0, 0}));
    EXPECT_EQ(s.blockCodeOffset, 548u + 1198 * 5 + (2 + 2 + 4) + (2 + 8));
    for (int f = 0; f < 4; f++) {
        EXPECT_EQ(pixelAt(m, f, 1, 3, 3), f < 2 ? 1 : 7);
        EXPECT_EQ(pixelAt(m, f, 2, 0, 0), f % 2 ? 9 : 2);
        EXPECT_EQ(pixelAt(m, f, 3, 5, 5), f < 2 ? 0 : 0x0F0F);
        EXPECT_EQ(m.blockCode(f, 3), (std::array<int, 4>{0, 0, 4, 1}[std::size_t(f)]));
        EXPECT_EQ(pixelAt(m, f, 1199, 7, 7), 1199);
    }
}

// MV19 tile records: the same raw and long-run layouts as MV18, short runs
// with each length byte followed by its runs' colours, and two-colour tiles.
struct Mv19Tiles {
    std::vector<std::pair<int, Bytes>> records;
    std::vector<Pixels> expected;
};

Mv19Tiles mv19TileFixtures()
{
    Mv19Tiles t;
    auto add = [&](int type, const Bytes &b, const Pixels &px) {
        t.records.push_back({type, b});
        t.expected.push_back(px);
    };
    {
        std::vector<int> ws;
        for (int i = 0; i < 64; i++) ws.push_back(3000 + 11 * i);
        add(0, words(ws), byRaster([](int i) { return uint16_t(3000 + 11 * i); }));
    }
    {
        Bytes b;
        for (int i = 0; i < 64; i++) put8(b, 255 - i);
        add(1, b, byRaster([](int i) { return P[std::size_t(255 - i)]; }));
    }
    add(2, concat({words({31 << 5 | 31}), words({0x1234, 0x4321})}),
        byRaster([](int i) { return uint16_t(i < 32 ? 0x1234 : 0x4321); }));
    // Type 3: four long runs of 32, 16, 15 and the rest (1) down the columns.
    add(3, concat({words({0x8000 | 14 << 10 | 15 << 5 | 31}), Bytes{40, 41, 42, 43}}), byRaster([](int i) {
            int q = columnScan(i);
            return P[q < 32 ? 40 : q < 48 ? 41 : q < 63 ? 42 : 43];
        }));
    // Type 4: nine runs (eight of 7, one of 8), colours interleaved with the
    // length bytes; the last, odd run is a palette index (bit 1 set).
    {
        Bytes b;
        for (int j = 0; j < 4; j++) {
            put8(b, 6 << 5 | 6 << 2 | 1 << 1 | 0);
            put8(b, 50 + 2 * j);
            put16(b, 0x6000 + 2 * j + 1);
        }
        put8(b, 7 << 5 | 1 << 1);
        put8(b, 58);
        add(4, b, byRaster([](int i) {
                int k = i / 7 < 8 ? i / 7 : 8;
                return uint16_t(k % 2 == 0 ? P[std::size_t(50 + k)] : 0x6000 + k);
            }));
    }
    // Type 5: eight runs of 8 down the columns, words.
    {
        Bytes b;
        for (int j = 0; j < 4; j++) {
            put8(b, 0xFC);
            put16(b, 0x7000 + 2 * j);
            put16(b, 0x7000 + 2 * j + 1);
        }
        add(5, b, byRaster([](int i) { return uint16_t(0x7000 + i % 8); }));
    }
    // Type 6: four runs of 16: length byte, index, index, length byte, index, index.
    add(6, Bytes{0xFF, 60, 61, 0xFF, 62, 63}, byRaster([](int i) { return P[std::size_t(60 + i / 16)]; }));
    // Type 7: five runs of 16, 16, 16, 8, 8 down the columns.
    add(7, Bytes{0xFF, 70, 71, 0xF7, 72, 73, 0x70, 74}, byRaster([](int i) {
            int q = columnScan(i);
            return P[std::size_t(q < 48 ? 70 + q / 16 : q < 56 ? 73 : 74)];
        }));
    // Type 8: the first 20 pixels in rows, then the other 44; both indices.
    add(8, Bytes{211, 80, 81}, byRaster([](int i) { return P[i < 20 ? 80 : 81]; }));
    // Type 9: a word for the first 9 pixels down the columns, then an index.
    add(9, concat({Bytes{0x80 | 8}, words({0x0BAD}), Bytes{90}}),
        byRaster([](int i) { return uint16_t(columnScan(i) < 9 ? 0x0BAD : P[90]); }));
    return t;
}

// 17 frames: key frame 0 of 16 frames with one tile of each type, key frame 1
// of one frame without tiles.
std::vector<KeyFrameSpec> mv19Fixture()
{
    KeyFrameSpec k0(16), k1(1);
    Mv19Tiles t = mv19TileFixtures();
    for (auto &[type, bytes] : t.records) k0.records[std::size_t(type)].push_back(bytes);
    for (int g = 0; g < 16; g++) {
        for (int b = 0; b < 3600; b++) k0.set(g, b, 0, uint16_t(b));
        for (int k = 0; k < 10; k++) k0.set(g, 100 + k, 1, uint16_t(k));
    }
    // Block 0 moves through the tiles, one per frame, under the transforms.
    for (int g = 0; g < 16; g++) k0.set(g, 0, uint8_t(1 + g % 6), uint16_t(g % 10));
    // Frame 5 changes every value.
    for (int b = 1; b < 3600; b++)
        if (b < 100 || b >= 110) k0.set(5, b, 0, uint16_t(50000 + b));
    // Block 200 keeps its value 9 but switches between the colour word 9 and tile 9.
    for (int g = 0; g < 16; g++) k0.set(g, 200, g % 2 ? 1 : 0, 9);
    for (int b = 0; b < 3600; b++) k1.set(0, b, 0, uint16_t(60000 + b % 100));
    return {k0, k1};
}

TEST(Mv19Reader, DecodesKeyFramesTilesAndUnchangedBlocks)
{
    Bytes file = mv19File(17, mv19Fixture(), 3);
    Movie m = mvreader::parse(file);
    Mv19Tiles t = mv19TileFixtures();
    EXPECT_EQ(m.version, 19);
    EXPECT_EQ(m.compressionRate, 3);
    EXPECT_EQ(m.keyFrameCount, 2);
    EXPECT_EQ(m.totalFrames, 17);
    ASSERT_EQ(m.tileSets.size(), 2u);
    const mvreader::TileSet &k0 = m.tileSets[0], &k1 = m.tileSets[1];
    EXPECT_EQ(k0.offset, 10u);
    EXPECT_EQ(k0.frameCount, 16);
    EXPECT_EQ(k1.firstFrame, 16);
    EXPECT_EQ(k1.frameCount, 1);
    EXPECT_EQ(k1.totalTiles, 0);
    EXPECT_EQ(k1.tailleMap, 3600u);
    EXPECT_EQ(k1.changedValues, 0);
    EXPECT_EQ(k1.offset, k0.tileSectionOffset + k0.tailleTiles);
    EXPECT_EQ(k1.tileSectionOffset, file.size());
    // Changes: block 0 in every frame after the first (15), then frame 5's
    // 3,588 new values (all but blocks 0, 100-109 and 200) and frame 6's return.
    EXPECT_EQ(k0.changedValues, 15 + 3588 * 2);
    EXPECT_EQ(k0.tailleMap, uint32_t(3600 + k0.changedValues));
    ASSERT_EQ(k0.tiles.size(), 10u);
    for (std::size_t k = 0; k < 10; k++) {
        SCOPED_TRACE("tile " + std::to_string(k));
        EXPECT_EQ(k0.tiles[k].type, int(k));
        EXPECT_EQ(k0.tiles[k].size, t.records[k].second.size());
        EXPECT_EQ(k0.tiles[k].pixels, t.expected[k]);
    }
    EXPECT_EQ(k0.tiles[8].size, 3u);
    EXPECT_EQ(k0.tiles[9].size, 4u);

    ASSERT_EQ(m.frames.size(), 17u);
    for (int g = 0; g < 16; g++)
        for (int r = 0; r < 8; r++)
            for (int c = 0; c < 8; c++) {
                EXPECT_EQ(pixelAt(m, g, 0, r, c), underTransform(t.expected[std::size_t(g % 10)], 1 + g % 6, r, c));
                for (int k = 0; k < 10; k++)
                    EXPECT_EQ(pixelAt(m, g, 100 + k, r, c), t.expected[std::size_t(k)][std::size_t(r * 8 + c)]);
                EXPECT_EQ(pixelAt(m, g, 200, r, c), g % 2 ? t.expected[9][std::size_t(r * 8 + c)] : 9);
                EXPECT_EQ(pixelAt(m, g, 3599, r, c), g == 5 ? 50000 + 3599 : 3599);
            }
    EXPECT_EQ(m.mapValue(7, 1), 1);
    EXPECT_EQ(pixelAt(m, 16, 3599, 0, 0), 60099);
}

TEST(Mv19Reader, AcceptsRunsOfExactly128AndSplitLongerRuns)
{
    // Frame 1 differs from frame 0 at blocks 0-127 and 128-256 (129 blocks):
    // the builder writes 0xFF (128 changed), then 0xFF, 0x80 (128 + 1 changed).
    std::vector<KeyFrameSpec> keys = {KeyFrameSpec(2)};
    for (int b = 0; b < 257; b++) keys[0].set(1, b, 0, 1);
    Bytes file = mv19File(2, keys);
    EXPECT_EQ(file[10 + 542], 0xFF);
    EXPECT_EQ(file[10 + 543], 0xFF);
    EXPECT_EQ(file[10 + 544], 0x80);
    Movie m = mvreader::parse(file);
    EXPECT_EQ(m.tileSets[0].changedValues, 257);
    EXPECT_EQ(m.mapValue(1, 256), 1);
    EXPECT_EQ(m.mapValue(1, 257), 0);
}

// A malformed file and the words its error must hold.
struct BadFile {
    const char *name;
    std::function<Bytes()> make;
    const char *message;
};
void PrintTo(const BadFile &f, std::ostream *os) { *os << f.name; }

Bytes mv18Valid() { return mv18AllTypes().build(); }
Bytes cut(Bytes b, std::size_t size)
{
    b.resize(size);
    return b;
}

const std::vector<BadFile> mv18BadFiles = {
    {"empty file", [] { return Bytes{}; }, "truncated"},
    {"cut inside the palette", [] { return cut(mv18Valid(), 300); }, "file truncated: palette"},
    {"cut inside the map section", [] { return cut(mv18Valid(), 2000); }, "file truncated: block position"},
    {"cut inside the block codes", [] { return cut(mv18Valid(), 548 + 4800 + 10); }, "file truncated: movie block-code"},
    {"cut inside the last tile record", [] { Bytes b = mv18Valid(); b.pop_back(); return b; }, "file truncated: tile record 8"},
    {"wrong version", [] { Bytes b = mv18Valid(); b[0] = 17; return b; }, "neither 18 nor 19"},
    {"rate above 9", [] { Bytes b = mv18Valid(); b[1] = 10; return b; }, "compression rate 10"},
    {"MV19 frame size", [] { Bytes b = mv18Valid(); set16(b, 2, 640); set16(b, 4, 360); return b; }, "not 320x240"},
    {"alpha set", [] { Bytes b = mv18Valid(); b[6] = 1; return b; }, "alpha is 1"},
    {"no frame", [] { Bytes b = mv18Valid(); set16(b, 8, 0); return b; }, "_totalFrames is 0"},
    {"tile count above the type counts", [] { Bytes b = mv18Valid(); set16(b, 10, 10); return b; },
     "type counts add up to 9 but _totalTiles is 10"},
    {"tile section size larger than its records",
     [] { Bytes b = mv18Valid(); set32(b, 12, le32(b, 12) + 1); return b; }, "tile records take"},
    {"tile section size smaller than its records: the last runs past it",
     [] { Bytes b = mv18Valid(); set32(b, 12, le32(b, 12) - 1); return b; }, "tile record 8 (type 7) palette index at offset"},
    {"a byte after the tile section", [] { Bytes b = mv18Valid(); b.push_back(0); return b; },
     "1 byte(s) after the tile section"},
    {"map count one short", [] { Bytes b = mv18Valid(); set32(b, 16, 2399); return b; },
     "_tailleMap is 2399 but the map section counts 2400"},
    {"odd run count counted as stored",
     [] {
         Mv18Builder fb(3);
         for (int f = 0; f < 3; f++) fb.set(f, 0, 0, 1);
         Bytes b = fb.build();
         // 1,200 records of one run: 5 bytes each in the file, 6 in the count.
         EXPECT_EQ(le32(b, 16), 3600u);
         set32(b, 16, 3000);
         return b;
     },
     "_tailleMap is 3000 but the map section counts 3600"},
    {"run lengths that miss a frame",
     [] { Mv18Builder fb(3); Bytes b = fb.build(); b[548 + 2] = 1; return b; }, "cover 2 frames, not 3"},
    {"equal neighbouring runs",
     [] {
         Mv18Builder fb(5);
         fb.set(1, 0, 0, 5);
         Bytes b = fb.build(); // position 0: runs 0, 5, 0 of 1, 1, 3 frames
         set16(b, 548 + 2 + 3 + 2, 0);
         return b;
     },
     "runs 0 and 1 have the same value"},
    {"run form where the raw form belongs",
     [] { Mv18Builder fb(3); fb.set(1, 7, 0, 1); fb.forceRun = {7}; return fb.build(); },
     "block position 7 at offset 583 is in run form with 3 runs over 3 frames"},
    {"raw form where the run form belongs",
     [] { Mv18Builder fb(4); fb.forceRaw = {0}; return fb.build(); },
     "block position 0 at offset 548 is in raw form but has 1 runs over 4 frames"},
    {"block-code word with bit 15",
     [] { Bytes b = mv18Valid(); b[548 + 4800 + 1] |= 0x80; return b; }, "has bit 15 set"},
    {"block code 7",
     [] { Mv18Builder fb = mv18AllTypes(); fb.set(0, 500, 7, 0); return fb.build(); },
     "frame 0 block 500 has block code 7"},
    {"reference past the last tile",
     [] { Mv18Builder fb = mv18AllTypes(); fb.set(0, 600, 3, 9); return fb.build(); },
     "frame 0 block 600 names tile 9 of only 9"},
    {"odd short-run count with a second length",
     [] {
         Mv18Builder fb = mv18AllTypes();
         fb.records[4][0][4] |= 0x04;
         return fb.build();
     },
     "ends the tile with its first run but its second run's bits are not 0"},
    {"odd palette-run count with a second length",
     [] {
         Mv18Builder fb = mv18AllTypes();
         fb.records[6][0][2] = 0x01;
         return fb.build();
     },
     "ends the tile with its first run"},
    {"short runs past 64 pixels",
     [] {
         Mv18Builder fb = mv18AllTypes();
         fb.records[4][0][3] = 0xFF; // 42 + 8 + 8, then the last byte's 8
         return fb.build();
     },
     "runs cover 66 pixels"},
    {"long runs past 64 pixels",
     [] {
         Mv18Builder fb = mv18AllTypes();
         set16(fb.records[3][0], 0, 0x8000 | 1 << 10 | 31 << 5 | 30);
         return fb.build();
     },
     "gives three runs of 65 pixels"},
    {"two long runs with a third length",
     [] {
         Mv18Builder fb = mv18AllTypes();
         set16(fb.records[2][0], 0, 0x83FF | 1 << 10);
         return fb.build();
     },
     "has two runs of 32 pixels but a third length field of 1"},
    {"fourth long run longer than 32",
     [] {
         Mv18Builder fb = mv18AllTypes();
         set16(fb.records[2][1], 0, 0 << 10 | 0 << 5 | 0);
         return fb.build();
     },
     "leaves a fourth run of 61 pixels"},
};

class Mv18Malformed : public testing::TestWithParam<BadFile> {};

TEST_P(Mv18Malformed, IsRejectedWithAClearMessage)
{
    std::string error = mvreader::parseErrorOf(GetParam().make());
    EXPECT_NE(error.find(GetParam().message), std::string::npos) << "error: \"" << error << "\"";
}

std::string caseName(const testing::TestParamInfo<BadFile> &info)
{
    std::string n;
    for (const char *p = info.param.name; *p; p++) n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return n;
}

INSTANTIATE_TEST_SUITE_P(Files, Mv18Malformed, testing::ValuesIn(mv18BadFiles), caseName);

TEST(Mv18Reader, TheValidFixtureParses)
{
    EXPECT_EQ(mvreader::parseErrorOf(mv18Valid()), "");
}

Bytes mv19Valid() { return mv19File(17, mv19Fixture()); }

const std::vector<BadFile> mv19BadFiles = {
    {"cut inside the header", [] { return cut(mv19Valid(), 9); }, "file truncated: _totalFrames"},
    {"header without its records", [] { return cut(mv19Valid(), 10); },
     "file truncated: it ends at offset 10 before key frame 0 of 2"},
    {"second record missing",
     [] { Bytes b = mv19Valid(); return cut(b, mvreader::parse(b).tileSets[1].offset); },
     "before key frame 1 of 2"},
    {"cut inside the second record's frame-0 values",
     [] { Bytes b = mv19Valid(); return cut(b, b.size() - 2000); }, "file truncated: key frame 1 frame-0 value"},
    {"wrong version", [] { Bytes b = mv19Valid(); b[0] = 20; return b; }, "neither 18 nor 19"},
    {"MV18 frame size", [] { Bytes b = mv19Valid(); set16(b, 2, 320); set16(b, 4, 240); return b; }, "not 640x360"},
    {"key-frame count of 1 for 17 frames", [] { Bytes b = mv19Valid(); b[7] = 1; return b; },
     "announces 1 key frames for 17 frames, not 2"},
    {"frame count of 251", [] { Bytes b = mv19Valid(); set16(b, 8, 251); return b; }, "_totalFrames is 251"},
    {"a third record", [] { Bytes b = mv19Valid(); b.push_back(0); return b; },
     "1 byte(s) after the last of its 2 key-frame records"},
    {"tile count above the type counts",
     [] { Bytes b = mv19Valid(); set16(b, 10, 11); return b; }, "key frame 0: the type counts add up to 10"},
    {"map count without one changed value",
     [] { Bytes b = mv19Valid(); set32(b, 16, le32(b, 16) - 1); return b; }, "key frame 0: _tailleMap is"},
    {"change run across the end of a frame",
     [] {
         std::vector<KeyFrameSpec> keys = mv19Fixture();
         keys[0].editChangeRuns = [](int g, Bytes &runs) {
             if (g == 3) runs.back() = uint8_t(runs.back() + 1);
         };
         return mv19File(17, keys);
     },
     "crosses the end of frame 3"},
    {"change runs that stop short of a frame's end",
     [] {
         std::vector<KeyFrameSpec> keys = mv19Fixture();
         keys[0].editChangeRuns = [](int g, Bytes &runs) {
             if (g == 15) runs.back() = uint8_t(runs.back() - 1); // one block short: the next byte is read as a run
         };
         return mv19File(17, keys);
     },
     "of frame 15 has the flag of the run before it"},
    {"a short run followed by a run of the same flag",
     [] {
         std::vector<KeyFrameSpec> keys = mv19Fixture();
         keys[0].editChangeRuns = [](int g, Bytes &runs) {
             if (g == 2) { // 0x80, 0x7F ...: split the first 128 unchanged into 100 and 28
                 runs[1] = 99;
                 runs.insert(runs.begin() + 2, 27);
             }
         };
         return mv19File(17, keys);
     },
     "has the flag of the run before it, which held only 100 blocks"},
    {"changed value equal to the old one",
     [] {
         Bytes b = mv19Valid();
         // Skip the change runs of frames 1-15 and the frame-0 values: the
         // first changed value is frame 1's block 0, tile 1 after tile 0.
         std::size_t at = mvreader::parse(b).tileSets[0].mapOffset;
         for (int frame = 1; frame < 16; frame++)
             for (int covered = 0; covered < 3600;) covered += (b[at++] & 127) + 1;
         set16(b, at + 7200, 0);
         return b;
     },
     "equals the value before it (0)"},
    {"reference past the key frame's tiles",
     [] { std::vector<KeyFrameSpec> keys = mv19Fixture(); keys[0].set(4, 3000, 2, 10); return mv19File(17, keys); },
     "key frame 0: frame 4 block 3000 names tile 10 of only 10"},
    {"block code 7 in the second key frame",
     [] { std::vector<KeyFrameSpec> keys = mv19Fixture(); keys[1].set(0, 4, 7, 0); return mv19File(17, keys); },
     "key frame 1: frame 16 block 4 has block code 7"},
    {"tile section one byte short: the last record runs past it",
     [] { Bytes b = mv19Valid(); set32(b, 12, le32(b, 12) - 1); return b; },
     "tile record 9 (type 9) palette index at offset"},
    {"tile section one byte long",
     [] { Bytes b = mv19Valid(); set32(b, 12, le32(b, 12) + 1); return b; }, "key frame 0: the 10 tile records take"},
    {"two-colour tile whose first run takes all 64 pixels",
     [] {
         std::vector<KeyFrameSpec> keys = mv19Fixture();
         keys[0].records[8][0][0] = 0xC0 | 63;
         return mv19File(17, keys);
     },
     "gives the first run all 64 pixels"},
    {"odd short-run count with a second palette flag",
     [] {
         std::vector<KeyFrameSpec> keys = mv19Fixture();
         keys[0].records[4][0][16] |= 1;
         return mv19File(17, keys);
     },
     "second run's bits are not 0"},
};

class Mv19Malformed : public testing::TestWithParam<BadFile> {};

TEST_P(Mv19Malformed, IsRejectedWithAClearMessage)
{
    std::string error = mvreader::parseErrorOf(GetParam().make());
    EXPECT_NE(error.find(GetParam().message), std::string::npos) << "error: \"" << error << "\"";
}

INSTANTIATE_TEST_SUITE_P(Files, Mv19Malformed, testing::ValuesIn(mv19BadFiles), caseName);

TEST(Mv19Reader, TheValidFixtureParses)
{
    EXPECT_EQ(mvreader::parseErrorOf(mv19Valid()), "");
}

TEST(Reader, ReportsAMissingFile)
{
    EXPECT_THROW(mvreader::readFile("/nonexistent/clip.mv18"), mvreader::ParseError);
}

} // namespace

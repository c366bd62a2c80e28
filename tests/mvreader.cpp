// Reads the MV18 and MV19 files laid out in encoders/mvformat.h; it includes no encoder header.
#include "mvreader.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

namespace mvreader {

namespace {

// Upper-case hexadecimal with a 0x prefix for error messages; 16 bytes hold any uint32_t, e.g.
// 0xFFFFFFFF is 10 characters plus the terminator.
std::string hex(uint32_t v)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%X", v);
    return buf;
}

// Every format error leaves through here as a ParseError, the one exception parseErrorOf catches.
[[noreturn]] void fail(const std::string &message)
{
    throw ParseError(message);
}

// Reads little-endian fields between pos and end; end may lie beyond the
// file (a section whose declared size runs past the file), in which case the
// file's own end is reported first.
class Cursor {
public:
    // The byte vector is held by reference and must outlive the cursor; section names the range in
    // messages.
    Cursor(const std::vector<uint8_t> &bytes, std::size_t pos, std::size_t end, std::string section)
        : _bytes(bytes), _pos(pos), _end(end), _section(std::move(section)) {}

    std::size_t pos() const { return _pos; }
    void seek(std::size_t pos) { _pos = pos; }

    // The file's end is tested before the section's, so overrunning the file is always reported as
    // truncation: in a 100-byte file a u16 at 99 is truncated, while one at 97 in a section ending
    // at 98 runs past the section.
    void need(std::size_t n, const std::string &what) const
    {
        if (_pos + n > _bytes.size())
            fail("file truncated: " + what + " needs " + std::to_string(n) + " byte(s) at offset " +
                 std::to_string(_pos) + " but the file ends at " + std::to_string(_bytes.size()));
        if (_pos + n > _end)
            fail(what + " at offset " + std::to_string(_pos) + " runs past the end of " + _section +
                 " at offset " + std::to_string(_end));
    }
    uint8_t u8(const std::string &what)
    {
        need(1, what);
        return _bytes[_pos++];
    }
    uint16_t u16(const std::string &what)
    {
        need(2, what);
        // Little-endian: bytes 0x34, 0x12 give 0x1234.
        uint16_t v = uint16_t(_bytes[_pos] | _bytes[_pos + 1] << 8);
        _pos += 2;
        return v;
    }
    uint32_t u32(const std::string &what)
    {
        need(4, what);
        // Each byte is widened to uint32_t before its shift, so the shift by 24 stays within the
        // unsigned type.
        uint32_t v = uint32_t(_bytes[_pos]) | uint32_t(_bytes[_pos + 1]) << 8 |
                     uint32_t(_bytes[_pos + 2]) << 16 | uint32_t(_bytes[_pos + 3]) << 24;
        _pos += 4;
        return v;
    }

private:
    const std::vector<uint8_t> &_bytes;
    std::size_t _pos;
    std::size_t _end;
    std::string _section;
};

// The types whose runs follow column order.
bool columnOrderType(int type)
{
    // Types 3, 5, 7 and 9 are the column-order forms; decode reads each with the same layout as
    // its row-order partner 2, 4, 6 or 8.
    return type == 3 || type == 5 || type == 7 || type == 9;
}

// One run of a tile record: its pixel count and whether its colour is a one-byte palette index or
// a two-byte colour word.
struct Run {
    int length;
    bool inPalette;
};

// Writes the runs' colours over the tile in the scan order of the type.
void paintRuns(Tile &tile, const std::vector<Run> &runs, const std::vector<uint16_t> &colours)
{
    // q counts pixels in scan order across all runs; every caller makes the lengths add up to
    // exactly 64, so each pixel is painted once.
    int q = 0;
    for (std::size_t k = 0; k < runs.size(); k++)
        for (int i = 0; i < runs[k].length; i++)
            tile.pixels[std::size_t(scanToRaster(q++, columnOrderType(tile.type)))] = colours[k];
    tile.runCount = int(runs.size());
}

class TileDecoder {
public:
    // The palette turns one-byte indices into colour words; version chooses between the two
    // short-run layouts.
    TileDecoder(Cursor &cur, const std::array<uint16_t, 256> &palette, int version)
        : _cur(cur), _palette(palette), _version(version) {}

    // position is the tile's index in the set and only feeds messages; offset and size record
    // where the record sits and how many bytes it took, e.g. 64 for a type-1 tile and 128 for type
    // 0.
    Tile decode(int type, int position)
    {
        _what = "tile record " + std::to_string(position) + " (type " + std::to_string(type) + ")";
        Tile tile;
        tile.type = type;
        tile.offset = _cur.pos();
        // Types 0-1 are raw words or indices, 2-3 long runs, 4-5 short runs with a flag per run,
        // 6-7 short runs of palette indices, 8-9 two colours.
        switch (type) {
        case 0:
            for (auto &p : tile.pixels) p = _cur.u16(_what + " pixel word");
            break;
        case 1:
            for (auto &p : tile.pixels) p = index();
            break;
        case 2:
        case 3:
            longRuns(tile);
            break;
        case 4:
        case 5:
        case 6:
        case 7:
            if (_version == 18)
                shortRunsMv18(tile);
            else
                shortRunsMv19(tile);
            break;
        case 8:
        case 9:
            twoColours(tile);
            break;
        default:
            fail(_what + ": no such tile type");
        }
        tile.size = _cur.pos() - tile.offset;
        return tile;
    }

private:
    uint16_t index()
    {
        // Any byte 0-255 is a valid index into the 256-entry palette.
        return _palette[_cur.u8(_what + " palette index")];
    }
    uint16_t colour(bool inPalette)
    {
        return inPalette ? index() : _cur.u16(_what + " colour word");
    }
    std::string at() const { return " (" + _what + " at offset " + std::to_string(_cur.pos()) + ")"; }

    // Header: bit 15 palette flag, bits 14-10, 9-5, 4-0 the lengths less one
    // of runs 2, 1, 0; a fourth run, if the three leave pixels over, takes the
    // rest of the tile.
    void longRuns(Tile &tile)
    {
        // E.g. header 0xBEF7: bit 15 set, so every colour is an index; bits 4-0 and 9-5 are both
        // 23, runs of 24, and bits 14-10 are 15, a third run of 16, covering 64 with no fourth.
        std::size_t headerAt = _cur.pos();
        uint16_t h = _cur.u16(_what + " long-run header");
        bool inPalette = h >> 15;
        std::vector<Run> runs = {{(h & 31) + 1, inPalette}, {((h >> 5) & 31) + 1, inPalette}};
        int covered = runs[0].length + runs[1].length;
        int third = (h >> 10) & 31;
        // Two runs of 32 already fill the tile, so the third field carries nothing and must be 0
        // rather than stand for a run of 1.
        if (covered == 64) {
            if (third != 0)
                fail(_what + " at offset " + std::to_string(headerAt) + ": long-run header " + hex(h) +
                     " has two runs of 32 pixels but a third length field of " + std::to_string(third));
        } else {
            runs.push_back({third + 1, inPalette});
            covered += third + 1;
            if (covered > 64)
                fail(_what + " at offset " + std::to_string(headerAt) + ": long-run header " + hex(h) +
                     " gives three runs of " + std::to_string(covered) + " pixels, more than 64");
            if (covered < 64) {
                // The implied fourth run is held to 32 like the three stored ones; e.g. three runs
                // of 1 leave 61 pixels and fail.
                if (64 - covered > 32)
                    fail(_what + " at offset " + std::to_string(headerAt) + ": long-run header " + hex(h) +
                         " leaves a fourth run of " + std::to_string(64 - covered) +
                         " pixels, longer than 32");
                runs.push_back({64 - covered, inPalette});
            }
        }
        std::vector<uint16_t> colours;
        // All colours follow the header, one per run, each an index or a word by the shared flag.
        for (const Run &run : runs) colours.push_back(colour(run.inPalette));
        paintRuns(tile, runs, colours);
    }

    // Length byte of a short-run pair: bits 7-5 and 4-2 the lengths less one,
    // bits 1 and 0 the palette flags. Of a palette-run pair: bits 7-4, 3-0.
    // Returns the runs of the pair (one when the first ends the tile).
    std::vector<Run> lengthByte(bool paletteRuns, int &covered)
    {
        std::size_t byteAt = _cur.pos();
        uint8_t b = _cur.u8(_what + " length byte");
        // E.g. 0x1A in a short-run tile: bits 7-5 = 0 and 4-2 = 6 give runs of 1 and 7, bit 1 set
        // marks the first colour as an index, bit 0 clear the second as a word. In a palette-run
        // tile 0xF7 gives 16 and 8.
        Run first = paletteRuns ? Run{(b >> 4) + 1, true} : Run{(b >> 5) + 1, bool(b >> 1 & 1)};
        Run second = paletteRuns ? Run{(b & 15) + 1, true} : Run{(b >> 2 & 7) + 1, bool(b & 1)};
        covered += first.length;
        if (covered > 64)
            fail(_what + " at offset " + std::to_string(byteAt) + ": runs cover " + std::to_string(covered) +
                 " pixels, more than 64");
        if (covered == 64) {
            // The pair holds only its first run; the second's fields are 0
            // (the first run's palette flag stays in bit 1).
            int unused = paletteRuns ? (b & 0x0F) : (b & 0x1D);
            if (unused != 0)
                fail(_what + " at offset " + std::to_string(byteAt) + ": length byte " + hex(b) +
                     " ends the tile with its first run but its second run's bits are not 0");
            return {first};
        }
        covered += second.length;
        if (covered > 64)
            fail(_what + " at offset " + std::to_string(byteAt) + ": runs cover " + std::to_string(covered) +
                 " pixels, more than 64");
        return {first, second};
    }

    // MV18: all length bytes first, then all colours.
    void shortRunsMv18(Tile &tile)
    {
        // Types 6 and 7 hold palette runs whose colours are all indices; 4 and 5 carry a flag per
        // run.
        bool paletteRuns = tile.type >= 6;
        std::vector<Run> runs;
        int covered = 0;
        // The loop ends exactly at 64, since lengthByte throws on any overshoot.
        while (covered < 64)
            for (const Run &run : lengthByte(paletteRuns, covered)) runs.push_back(run);
        std::vector<uint16_t> colours;
        for (const Run &run : runs) colours.push_back(colour(run.inPalette));
        paintRuns(tile, runs, colours);
    }

    // MV19: each length byte is followed by the colours of its runs.
    void shortRunsMv19(Tile &tile)
    {
        // Each colour is read straight after the length byte that gave its run, so colours line up
        // with runs as in MV18.
        bool paletteRuns = tile.type >= 6;
        std::vector<Run> runs;
        std::vector<uint16_t> colours;
        int covered = 0;
        while (covered < 64)
            for (const Run &run : lengthByte(paletteRuns, covered)) {
                runs.push_back(run);
                colours.push_back(colour(run.inPalette));
            }
        paintRuns(tile, runs, colours);
    }

    // Byte: bit 7 palette flag of the second colour, bit 6 of the first,
    // bits 5-0 the first run's length less one; the second run is the rest.
    void twoColours(Tile &tile)
    {
        std::size_t byteAt = _cur.pos();
        uint8_t b = _cur.u8(_what + " two-colour byte");
        // E.g. 0xD3: bits 7 and 6 set make both colours indices, and bits 5-0 = 19 give runs of 20
        // and 44. A first run of 64 would leave the second empty, so it is refused.
        int first = (b & 63) + 1;
        if (first == 64)
            fail(_what + " at offset " + std::to_string(byteAt) + ": two-colour byte " + hex(b) +
                 " gives the first run all 64 pixels");
        // The first run takes its flag from bit 6, the second from bit 7, and the colours follow
        // in run order.
        std::vector<Run> runs = {{first, bool(b >> 6 & 1)}, {64 - first, bool(b >> 7)}};
        std::vector<uint16_t> colours;
        for (const Run &run : runs) colours.push_back(colour(run.inPalette));
        paintRuns(tile, runs, colours);
    }

    Cursor &_cur;
    const std::array<uint16_t, 256> &_palette;
    int _version;
    std::string _what;
};

// Parses the tile section [start, start + size) of a tile set; the records
// must take exactly that many bytes.
void readTileSection(const std::vector<uint8_t> &bytes, TileSet &set, int version, const std::string &name)
{
    std::size_t start = set.tileSectionOffset;
    std::size_t end = start + set.tailleTiles;
    // The cursor's end is the declared section end, so no record can read past it, even when that
    // end lies inside the file.
    Cursor cur(bytes, start, end, "the tile section of " + name + " (" + std::to_string(set.tailleTiles) + " bytes)");
    TileDecoder decoder(cur, set.palette, version);
    int position = 0;
    // Records come grouped by type, type 0 first, with typeCounts giving how many of each;
    // position is therefore the tile's index in set.tiles.
    for (std::size_t type = 0; type < set.typeCounts.size(); type++)
        for (int i = 0; i < set.typeCounts[type]; i++)
            set.tiles.push_back(decoder.decode(int(type), position++));
    // Leftover bytes after the last record are refused just as a section that is too short.
    if (cur.pos() != end)
        fail(name + ": the " + std::to_string(set.totalTiles) + " tile records take " +
             std::to_string(cur.pos() - start) + " bytes but _tailleTiles says " +
             std::to_string(set.tailleTiles));
}

void checkTypeCounts(const TileSet &set, const std::string &name)
{
    // Sums in 32 bits, so even ten counts of 65535 cannot overflow.
    uint32_t sum = 0;
    for (uint16_t c : set.typeCounts) sum += c;
    if (sum != set.totalTiles)
        fail(name + ": the type counts add up to " + std::to_string(sum) + " but _totalTiles is " +
             std::to_string(set.totalTiles));
}

// Reads the block-code words of a tile set: five 3-bit codes per word, in
// bits 14-12 first (MV18) or bits 2-0 first (MV19); bit 15 is 0.
void readBlockCodes(Cursor &cur, TileSet &set, int blocksPerFrame, int version, const std::string &name)
{
    // One code per block of every frame in the set, frame-major; k steps by five because each word
    // packs five codes.
    set.blockCodes.assign(std::size_t(set.frameCount) * std::size_t(blocksPerFrame), 0);
    for (std::size_t k = 0; k < set.blockCodes.size(); k += 5) {
        std::size_t at = cur.pos();
        uint16_t w = cur.u16(name + " block-code word");
        if (w & 0x8000)
            fail(name + ": block-code word " + hex(w) + " at offset " + std::to_string(at) + " has bit 15 set");
        for (int i = 0; i < 5; i++) {
            // E.g. codes 1-5 in MV19 read as 1 + 2·8 + 3·64 + 4·512 + 5·4096; MV18 starts the
            // first code at bits 14-12 instead.
            int shift = version == 18 ? 12 - 3 * i : 3 * i;
            set.blockCodes[k + std::size_t(i)] = uint8_t(w >> shift & 7);
        }
    }
}

// Every block code is 0-6, and a tile code names a tile of the set.
void checkReferences(const TileSet &set, int blocksPerFrame, const std::string &name)
{
    for (std::size_t i = 0; i < set.blockCodes.size(); i++) {
        int frame = int(i) / blocksPerFrame + set.firstFrame;
        int block = int(i) % blocksPerFrame;
        uint8_t code = set.blockCodes[i];
        if (code == 7)
            fail(name + ": frame " + std::to_string(frame) + " block " + std::to_string(block) +
                 " has block code 7 (transparent) in a movie without alpha");
        // Code 0 marks a map value that is itself a colour word, so only non-zero codes must name
        // an existing tile.
        if (code != 0 && set.mapValues[i] >= set.totalTiles)
            fail(name + ": frame " + std::to_string(frame) + " block " + std::to_string(block) +
                 " names tile " + std::to_string(set.mapValues[i]) + " of only " +
                 std::to_string(set.totalTiles));
    }
}

void rebuildFrames(Movie &movie)
{
    // Frames are appended set by set in order, so frames[f] is frame f because both parsers build
    // consecutive sets from frame 0.
    const int bpf = movie.blocksPerFrame();
    for (const TileSet &set : movie.tileSets)
        for (int g = 0; g < set.frameCount; g++) {
            std::vector<uint16_t> frame(std::size_t(movie.width) * std::size_t(movie.height));
            for (int b = 0; b < bpf; b++) {
                std::size_t i = std::size_t(g) * std::size_t(bpf) + std::size_t(b);
                uint8_t code = set.blockCodes[i];
                uint16_t value = set.mapValues[i];
                // Blocks are numbered row by row: block b sits at column b % blockCols, row b /
                // blockCols, e.g. block 81 of an 80-column frame at x0 = 8, y0 = 8.
                int x0 = b % movie.blockCols * 8, y0 = b / movie.blockCols * 8;
                for (int r = 0; r < 8; r++)
                    for (int c = 0; c < 8; c++)
                        frame[std::size_t(y0 + r) * std::size_t(movie.width) + std::size_t(x0 + c)] =
                            code == 0 ? value
                                      : set.tiles[value].pixels[std::size_t(transformedPixel(code, r, c))];
            }
            movie.frames.push_back(std::move(frame));
        }
}

// The fields both headers start with: version, compression rate, frame size
// and alpha, each checked against what the format allows.
void readHeaderStart(Cursor &cur, Movie &movie, int version, int width, int height)
{
    // The frame size must match the version's fixed one, 320 × 240 for MV18 and 640 × 360 for
    // MV19.
    movie.version = cur.u8("version");
    if (movie.version != version)
        fail("version byte is " + std::to_string(movie.version) + ", not " + std::to_string(version));
    movie.compressionRate = cur.u8("compression rate");
    if (movie.compressionRate > 9)
        fail("compression rate " + std::to_string(movie.compressionRate) + " is not 0-9");
    movie.width = cur.u16("frame width");
    movie.height = cur.u16("frame height");
    if (movie.width != width || movie.height != height)
        fail("frame size " + std::to_string(movie.width) + "x" + std::to_string(movie.height) + " is not " +
             std::to_string(width) + "x" + std::to_string(height));
    movie.alpha = cur.u8("alpha");
    if (movie.alpha != 0) fail("alpha is " + std::to_string(movie.alpha) + ", not 0");
}

// The frame count, 1 to 250.
void readTotalFrames(Cursor &cur, Movie &movie)
{
    // Read as 16 bits, then limited to 1-250.
    movie.totalFrames = cur.u16("_totalFrames");
    if (movie.totalFrames < 1 || movie.totalFrames > 250)
        fail("_totalFrames is " + std::to_string(movie.totalFrames) + ", not 1-250");
}

} // namespace

// Maps block pixel (r, c) to the tile pixel it shows: code 1 keeps the tile, 2 mirrors columns, 3
// rows, 4 both, 5 and 6 swap rows and columns with a flip. E.g. code 2 at (0, 0) reads pixel 7,
// code 5 at (1, 0) reads 6. Codes 0 and 7 show no tile pixel and throw invalid_argument, not
// ParseError.
int transformedPixel(int code, int r, int c)
{
    switch (code) {
    case 1: return 8 * r + c;
    case 2: return 8 * r + 7 - c;
    case 3: return 8 * (7 - r) + c;
    case 4: return 8 * (7 - r) + 7 - c;
    case 5: return 8 * c + 7 - r;
    case 6: return 8 * (7 - c) + 7 - r;
    default: throw std::invalid_argument("transformedPixel: code " + std::to_string(code));
    }
}

int scanToRaster(int q, bool columnOrder)
{
    // In column order q walks down each column: q = 1 is row 1, column 0, raster index 8, and q =
    // 10 is row 2, column 1, index 17.
    return columnOrder ? (q % 8) * 8 + q / 8 : q;
}

const TileSet &Movie::tileSetOfFrame(int f, int *frameInSet) const
{
    // Linear search over the sets; frameInSet may be null. A frame no set holds throws
    // out_of_range, not ParseError.
    for (const TileSet &set : tileSets)
        if (f >= set.firstFrame && f < set.firstFrame + set.frameCount) {
            if (frameInSet) *frameInSet = f - set.firstFrame;
            return set;
        }
    throw std::out_of_range("no frame " + std::to_string(f));
}

uint8_t Movie::blockCode(int f, int block) const
{
    int g = 0;
    const TileSet &set = tileSetOfFrame(f, &g);
    // Codes are stored frame by frame within the set, one per block inside each frame.
    return set.blockCodes[std::size_t(g) * std::size_t(blocksPerFrame()) + std::size_t(block)];
}

uint16_t Movie::mapValue(int f, int block) const
{
    int g = 0;
    const TileSet &set = tileSetOfFrame(f, &g);
    return set.mapValues[std::size_t(g) * std::size_t(blocksPerFrame()) + std::size_t(block)];
}

// MV18: header (548 bytes with the palette), map section of 1,200
// block-position records, 240 x F block-code words, tile section, end of file.
Movie parseMv18(const std::vector<uint8_t> &bytes)
{
    Movie movie;
    Cursor cur(bytes, 0, bytes.size(), "the file");
    readHeaderStart(cur, movie, 18, 320, 240);
    // MV18 has this byte where MV19 has its key-frame count; it is kept but not checked.
    movie.reserved = cur.u8("reserved byte");
    readTotalFrames(cur, movie);
    // A single tile set covers all frames.
    movie.keyFrameCount = 1;
    movie.blockCols = 40;
    movie.blockRows = 30;
    const int F = movie.totalFrames;
    const int bpf = movie.blocksPerFrame();

    TileSet set;
    set.frameCount = F;
    set.totalTiles = cur.u16("_totalTiles");
    set.tailleTiles = cur.u32("_tailleTiles");
    set.tailleMap = cur.u32("_tailleMap");
    // MV18 has eight type counts, MV19 ten.
    for (int y = 0; y < 8; y++) set.typeCounts.push_back(cur.u16("_nbTilesDeType[" + std::to_string(y) + "]"));
    checkTypeCounts(set, "header");
    for (auto &p : set.palette) p = cur.u16("palette");

    // Map section: per block position either the run form (R, R length bytes,
    // R values; chosen when 3R < 2F) or the raw form (0, then F values).
    set.mapOffset = cur.pos();
    // mapValues is frame-major like blockCodes, while the section stores each block position's
    // frames together, hence the transposed copy at the end of the loop.
    set.mapValues.assign(std::size_t(F) * std::size_t(bpf), 0);
    uint64_t mapCount = 0;
    for (int b = 0; b < bpf; b++) {
        const std::string where = "block position " + std::to_string(b);
        std::size_t at = cur.pos();
        int R = cur.u16(where + " run count");
        std::vector<uint16_t> values(static_cast<std::size_t>(F));
        if (R == 0) {
            for (auto &v : values) v = cur.u16(where + " raw value");
            int runs = 1;
            // Counts value changes between consecutive frames to find how many runs the raw values
            // form.
            for (int f = 1; f < F; f++) runs += values[std::size_t(f)] != values[std::size_t(f - 1)];
            // The cheaper form is required: run form when 3 × runs < 2 × F, e.g. for F = 30 up to
            // 19 runs (57 < 60), raw form from 20.
            if (3 * runs < 2 * F)
                fail(where + " at offset " + std::to_string(at) + " is in raw form but has " + std::to_string(runs) +
                     " runs over " + std::to_string(F) + " frames, which calls for the run form");
            // Raw form: the run-count word plus F words.
            mapCount += 2 + 2 * uint64_t(F);
            set.positionRuns.push_back(0);
        } else {
            if (3 * R >= 2 * F)
                fail(where + " at offset " + std::to_string(at) + " is in run form with " + std::to_string(R) +
                     " runs over " + std::to_string(F) + " frames, which calls for the raw form");
            std::vector<int> lengths;
            int total = 0;
            for (int k = 0; k < R; k++) {
                // Each length byte holds the length less one, so 1-256 frames.
                lengths.push_back(cur.u8(where + " run length") + 1);
                total += lengths.back();
            }
            if (total != F)
                fail(where + " at offset " + std::to_string(at) + ": its " + std::to_string(R) + " runs cover " +
                     std::to_string(total) + " frames, not " + std::to_string(F));
            std::size_t f = 0;
            uint16_t previous = 0;
            for (int k = 0; k < R; k++) {
                uint16_t v = cur.u16(where + " run value");
                // Adjacent runs with the same value would be one run, so they are refused.
                if (k > 0 && v == previous)
                    fail(where + " at offset " + std::to_string(at) + ": runs " + std::to_string(k - 1) + " and " +
                         std::to_string(k) + " have the same value " + std::to_string(v));
                previous = v;
                for (int i = 0; i < lengths[std::size_t(k)]; i++) values[f++] = v;
            }
            // One byte more is counted for an odd run count than the record holds.
            mapCount += 2 + 3 * uint64_t(R) + (R % 2);
            set.positionRuns.push_back(R);
        }
        for (int f = 0; f < F; f++)
            set.mapValues[std::size_t(f) * std::size_t(bpf) + std::size_t(b)] = values[std::size_t(f)];
    }
    // _tailleMap counts 16-bit words, hence the halving.
    if (mapCount / 2 != set.tailleMap)
        fail("_tailleMap is " + std::to_string(set.tailleMap) + " but the map section counts " +
             std::to_string(mapCount / 2));

    set.blockCodeOffset = cur.pos();
    readBlockCodes(cur, set, bpf, 18, "movie");
    checkReferences(set, bpf, "movie");

    set.tileSectionOffset = cur.pos();
    // readTileSection reads through its own cursor, so the file's end is compared with the section
    // end the header declares.
    readTileSection(bytes, set, 18, "movie");
    std::size_t end = set.tileSectionOffset + set.tailleTiles;
    if (bytes.size() != end)
        fail("the file holds " + std::to_string(bytes.size() - end) + " byte(s) after the tile section (offset " +
             std::to_string(end) + ")");
    movie.tileSets.push_back(std::move(set));
    rebuildFrames(movie);
    return movie;
}

// MV19: 10-byte header, then one key-frame record per key frame of 16
// frames (the last holds the rest), nothing after the last.
Movie parseMv19(const std::vector<uint8_t> &bytes)
{
    Movie movie;
    Cursor cur(bytes, 0, bytes.size(), "the file");
    readHeaderStart(cur, movie, 19, 640, 360);
    movie.keyFrameCount = cur.u8("key-frame count");
    readTotalFrames(cur, movie);
    // One key frame per 16 frames, rounded up: 17 frames need 2, 16 need 1.
    if (movie.keyFrameCount != (movie.totalFrames + 15) / 16)
        fail("the header announces " + std::to_string(movie.keyFrameCount) + " key frames for " +
             std::to_string(movie.totalFrames) + " frames, not " + std::to_string((movie.totalFrames + 15) / 16));
    movie.blockCols = 80;
    movie.blockRows = 45;
    const int bpf = movie.blocksPerFrame();

    for (int k = 0; k < movie.keyFrameCount; k++) {
        const std::string name = "key frame " + std::to_string(k);
        TileSet set;
        set.offset = cur.pos();
        // Tested here so a missing key-frame record is reported by name rather than as a truncated
        // field.
        if (cur.pos() == bytes.size())
            fail("file truncated: it ends at offset " + std::to_string(cur.pos()) + " before " + name + " of " +
                 std::to_string(movie.keyFrameCount));
        set.firstFrame = 16 * k;
        // The last set takes what remains: 17 frames give sets of 16 and 1.
        set.frameCount = std::min(16, movie.totalFrames - 16 * k);
        const int G = set.frameCount;
        set.totalTiles = cur.u16(name + " _totalTiles");
        set.tailleTiles = cur.u32(name + " _tailleTiles");
        set.tailleMap = cur.u32(name + " _tailleMap");
        for (int y = 0; y < 10; y++)
            set.typeCounts.push_back(cur.u16(name + " _nbTilesDeType[" + std::to_string(y) + "]"));
        checkTypeCounts(set, name);
        for (auto &p : set.palette) p = cur.u16(name + " palette");

        // Change runs: per frame 1 to G-1, bytes flag x 128 + (length - 1)
        // whose lengths add up to the blocks of a frame; a run shorter than 128
        // is followed by a run of the other flag or by the end of the frame.
        set.mapOffset = cur.pos();
        std::vector<uint8_t> changed(std::size_t(G) * std::size_t(bpf), 0);
        int changes = 0;
        // Frame 0 has no change runs; all its values are stored after the runs.
        for (int g = 1; g < G; g++) {
            int covered = 0;
            int previousFlag = -1, previousLength = 0;
            while (covered < bpf) {
                std::size_t at = cur.pos();
                uint8_t b = cur.u8(name + " change run of frame " + std::to_string(g));
                // E.g. 0x8F is flag 1 over 16 blocks, 0x7F flag 0 over 128.
                int flag = b >> 7, length = (b & 127) + 1;
                if (covered + length > bpf)
                    fail(name + ": the change run " + hex(b) + " at offset " + std::to_string(at) +
                         " crosses the end of frame " + std::to_string(g) + " (" + std::to_string(covered) +
                         " + " + std::to_string(length) + " blocks of " + std::to_string(bpf) + ")");
                // A run under 128 followed by one of the same flag could have been a single run,
                // so it is refused; after a full 128 the same flag may go on, e.g. 0xFF then 0x80
                // for 129 changed blocks.
                if (flag == previousFlag && previousLength < 128)
                    fail(name + ": the change run " + hex(b) + " at offset " + std::to_string(at) + " of frame " +
                         std::to_string(g) + " has the flag of the run before it, which held only " + std::to_string(previousLength) +
                         " blocks");
                for (int i = 0; i < length; i++)
                    changed[std::size_t(g) * std::size_t(bpf) + std::size_t(covered + i)] = uint8_t(flag);
                covered += length;
                changes += flag * length;
                previousFlag = flag;
                previousLength = length;
            }
        }
        set.changedValues = changes;
        // One value per block of frame 0 plus one per changed block.
        if (set.tailleMap != uint32_t(bpf + changes))
            fail(name + ": _tailleMap is " + std::to_string(set.tailleMap) + " but the map holds " +
                 std::to_string(bpf) + " frame-0 values and " + std::to_string(changes) + " changed values");

        set.mapValues.assign(changed.size(), 0);
        for (int b = 0; b < bpf; b++) set.mapValues[std::size_t(b)] = cur.u16(name + " frame-0 value");
        // Unflagged blocks copy their value from the frame before; flagged ones read the next
        // word, which must differ from that value.
        for (int g = 1; g < G; g++)
            for (int b = 0; b < bpf; b++) {
                std::size_t i = std::size_t(g) * std::size_t(bpf) + std::size_t(b);
                if (changed[i]) {
                    std::size_t at = cur.pos();
                    uint16_t v = cur.u16(name + " changed value");
                    if (v == set.mapValues[i - std::size_t(bpf)])
                        fail(name + ": the changed value at offset " + std::to_string(at) + " of frame " +
                             std::to_string(g) + " block " + std::to_string(b) +
                             " equals the value before it (" + std::to_string(v) + ")");
                    set.mapValues[i] = v;
                } else {
                    set.mapValues[i] = set.mapValues[i - std::size_t(bpf)];
                }
            }

        set.blockCodeOffset = cur.pos();
        readBlockCodes(cur, set, bpf, 19, name);
        checkReferences(set, bpf, name);

        set.tileSectionOffset = cur.pos();
        readTileSection(bytes, set, 19, name);
        // The tile section was read through another cursor, so this one is moved past it to the
        // next key-frame record.
        cur.seek(set.tileSectionOffset + set.tailleTiles);
        movie.tileSets.push_back(std::move(set));
    }
    // Bytes after the last key-frame record are refused.
    if (cur.pos() != bytes.size())
        fail("the file holds " + std::to_string(bytes.size() - cur.pos()) + " byte(s) after the last of its " +
             std::to_string(movie.keyFrameCount) + " key-frame records (offset " + std::to_string(cur.pos()) + ")");
    rebuildFrames(movie);
    return movie;
}

Movie parse(const std::vector<uint8_t> &bytes)
{
    if (bytes.empty()) fail("file truncated: the file is empty");
    // Dispatch on the version byte; readHeaderStart reads it again and checks it.
    if (bytes[0] == 18) return parseMv18(bytes);
    if (bytes[0] == 19) return parseMv19(bytes);
    fail("version byte is " + std::to_string(bytes[0]) + ", neither 18 nor 19");
}

std::vector<uint8_t> readBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) fail("cannot open " + path);
    // Reads the whole file as raw bytes; istreambuf_iterator skips no whitespace.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Movie readFile(const std::string &path)
{
    return parse(readBytes(path));
}

// Returns the ParseError message the bytes raise, or an empty string when they parse; other
// exceptions, such as out_of_range, are not caught.
std::string parseErrorOf(const std::vector<uint8_t> &bytes)
{
    try {
        parse(bytes);
    } catch (const ParseError &e) {
        return e.what();
    }
    return "";
}

} // namespace mvreader

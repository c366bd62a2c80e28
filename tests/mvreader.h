#pragma once
// A strict reader of MV18 and MV19 movie files, for the tests only.
//
// It parses a whole file, checks every size and count that the file carries
// against what actually follows, and rebuilds every frame as RGB565 words.
// Anything that does not fit the layout throws mvreader::ParseError with a
// message that names the offset and the field.
#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace mvreader {

class ParseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One tile record of a tile section.
struct Tile {
    int type = 0;                        // 0-7 in MV18, 0-9 in MV19
    std::size_t offset = 0;              // file offset of the record
    std::size_t size = 0;                // bytes the record takes
    int runCount = 0;                    // runs of a run record (types 2-9), 0 for raw tiles
    std::array<uint16_t, 64> pixels{};   // RGB565 words, raster order (index 8 x row + column)
};

// The tiles, palette and map of one tile set: the whole movie in MV18, one
// key-frame record in MV19.
struct TileSet {
    std::size_t offset = 0;              // MV19: start of the key-frame record; MV18: 0
    int firstFrame = 0;                  // movie frame number of the set's frame 0
    int frameCount = 0;
    uint16_t totalTiles = 0;
    uint32_t tailleTiles = 0;            // byte size of the tile section, as stored
    uint32_t tailleMap = 0;              // map count as stored (already halved)
    std::vector<uint16_t> typeCounts;    // 8 counts in MV18, 10 in MV19
    std::array<uint16_t, 256> palette{};
    // Per frame of the set and block: index frame x blocksPerFrame + block.
    std::vector<uint16_t> mapValues;     // colour word (code 0) or tile position (codes 1-6)
    std::vector<uint8_t> blockCodes;     // 0 flat, 1-6 tile under a transform
    std::size_t mapOffset = 0;           // first byte of the map section
    std::size_t blockCodeOffset = 0;     // first block-code word
    std::size_t tileSectionOffset = 0;   // first byte of the tile section
    std::vector<Tile> tiles;             // in tile-section order (grouped by type)
    // MV18: per block position the number of runs of its record, 0 for the raw form.
    std::vector<int> positionRuns;
    // MV19: number of changed values stored in the map.
    int changedValues = 0;
};

struct Movie {
    int version = 0;                     // 18 or 19
    int compressionRate = 0;
    int width = 0;
    int height = 0;
    int alpha = 0;
    int reserved = 0;                    // MV18: byte 7 of the header
    int keyFrameCount = 0;               // MV19: byte 7 of the header; MV18: 1
    int totalFrames = 0;
    int blockCols = 0;
    int blockRows = 0;
    std::vector<TileSet> tileSets;       // MV18: one; MV19: one per key-frame record
    // Every rebuilt frame: width x height RGB565 words at index y x width + x.
    std::vector<std::vector<uint16_t>> frames;

    int blocksPerFrame() const { return blockCols * blockRows; }
    // The tile set that holds movie frame f, and f's frame number within it.
    const TileSet &tileSetOfFrame(int f, int *frameInSet = nullptr) const;
    uint8_t blockCode(int f, int block) const;
    uint16_t mapValue(int f, int block) const;
};

// Parses an MV18 or an MV19 file, chosen by its first byte.
Movie parse(const std::vector<uint8_t> &bytes);
Movie parseMv18(const std::vector<uint8_t> &bytes);
Movie parseMv19(const std::vector<uint8_t> &bytes);
// Reads and parses a file; an unreadable file is a ParseError too.
Movie readFile(const std::string &path);
std::vector<uint8_t> readBytes(const std::string &path);
// "" when the bytes parse, else the message of the ParseError.
std::string parseErrorOf(const std::vector<uint8_t> &bytes);

// Stored pixel (row x 8 + column) of a tile that a block's pixel (r, c) shows
// under the block code (transform) 1-6.
int transformedPixel(int code, int r, int c);
// Raster index of scan position q in row order (columnOrder false) or column order.
int scanToRaster(int q, bool columnOrder);
inline uint16_t rgb565(int r, int g, int b)
{
    return uint16_t((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
}

} // namespace mvreader

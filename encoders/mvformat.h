#pragma once
// The MV18 and MV19 tile movie files, on one page, and the numbers both
// encoders build them with.
//
// All multi-byte fields are little-endian and of fixed width. A colour word is
// RGB565: R5 in bits 15-11, G6 in bits 10-5, B5 in bits 4-0, built from 8-bit
// components as (R>>3)<<11 | (G>>2)<<5 | (B>>3). A palette index is one byte,
// the number of the first of the 256 palette entries that holds the colour.
//
// ===========================================================================
// MV18: 320x240, one tile set for the whole movie (F frames, T tiles)
// ===========================================================================
//
//   offset  bytes  field
//   0       1      version, 18
//   1       1      compression rate 0-9
//   2       2      width, 320
//   4       2      height, 240
//   6       1      alpha flag, 0
//   7       1      reserved, 0
//   8       2      frame count F (1-250)
//   10      2      tile count T
//   12      4      byte size of the tile section
//   16      4      map count / 2 (see below)
//   20      16     tiles of each type 0-7, eight 16-bit counts
//   36      512    palette: 256 colour words
//   548     ...    map section: 1,200 block-position records, position 0 first
//   ...     480 F  block codes: 240 F words
//   ...     ...    tile section: T tile records, grouped by type, type 0 first
//
// Block-position record: the values v(0) ... v(F-1) of one block position
// over the frames, cut into R runs of equal values (1 <= R <= F):
//   run form, when 3R < 2F:  16-bit R; R bytes, each a run's length less one;
//                            R 16-bit values, each a run's value
//   raw form, otherwise:     16-bit 0; F 16-bit values v(0) ... v(F-1)
// The map count adds, per position, 2 + R + 2R (one more when R is odd) for
// the run form and 2 + 2F for the raw form: an odd R is counted as if its
// length bytes were padded to a word, although the file holds no such byte.
// The count is therefore even, and the header stores its half.
//
// Block-code word, MV18: five 3-bit codes c0 ... c4 of consecutive blocks
// (frame 0 blocks 0-1,199, then frame 1 ...), c0 in bits 14-12, then 11-9,
// 8-6, 5-3, c4 in 2-0; bit 15 is 0.
//
// ===========================================================================
// MV19: 640x360, one key-frame record for every 16 frames (the last: the rest)
// ===========================================================================
//
//   offset  bytes  field
//   0       1      version, 19
//   1       1      compression rate 0-9
//   2       2      width, 640
//   4       2      height, 360
//   6       1      alpha flag, 0
//   7       1      key-frame count K = ceil(F / 16), 1-16
//   8       2      frame count F (1-250)
//   10      ...    K key-frame records
//
// Key-frame record of G frames (16, or F - 16(K-1) for the last) and T tiles,
// offsets from the record's start:
//   0       2      tile count T
//   2       4      byte size of the tile section
//   6       4      map count / 2: 3,600 + the number of changed values
//   10      20     tiles of each type 0-9, ten 16-bit counts
//   30      512    palette: 256 colour words
//   542     ...    map section, in four parts:
//                    1. change runs of frames 1 to G-1: per frame, the 3,600
//                       change flags (value differs from the previous frame's)
//                       as runs of equal flags, one byte each:
//                       flag x 128 + length - 1, lengths 1-128; a run ends
//                       at 128 blocks and at the frame's last block
//                    2. frame 0's 3,600 values
//                    3. the changed values of frames 1 to G-1, in order
//                    4. block codes: 720 G words
//   ...     ...    tile section: T tile records, grouped by type, type 0 first
// The map count is 2 bytes for each value of parts 2 and 3; a key frame
// without frames has none and writes no record at all.
//
// Block-code word, MV19: c0 in bits 2-0, then 5-3, 8-6, 11-9, c4 in 14-12;
// bit 15 is 0 (the reverse of MV18).
//
// ===========================================================================
// Both files
// ===========================================================================
//
// Map values and block codes: per frame and block (blocks row by row, 8x8
// pixels each), a 16-bit value and a 3-bit code. Code 0: the block is one
// flat colour, the value is its colour word. Codes 1-6: the value is a tile's
// position in the tile section, and the block is that tile seen through a
// transform that maps block pixel (row r, column c) to tile pixel
//   1 (r, c)   2 (r, 7-c)   3 (7-r, c)   4 (7-r, 7-c)   5 (c, 7-r)   6 (7-c, 7-r)
// Code 7 (transparent) is valid in the field but never written.
//
// Tile records carry neither type nor length: the type counts of the header
// say how many records of each type follow, in type order. A tile's 64 pixels
// are visited in row order (pixel 8r + c at scan position 8r + c) or in column
// order (down column 0, then column 1 ...); even types use rows, odd types
// columns. Run lengths are stored less one.
//
//   type  record                                               bytes
//   0     64 colour words, raster order                        128
//   1     64 palette indices, raster order                     64
//   2, 3  long runs: 2-4 runs of 1-32 pixels                   2 + n or 2 + 2n
//           16-bit header: bit 15 colours are palette indices,
//           bits 14-10 length of run 2 (0 with two runs), 9-5 of
//           run 1, 4-0 of run 0; a fourth run is the rest of
//           the tile. Then one colour per run (index or word)
//   4, 5  short runs of 1-8 pixels, a byte per pair of runs:   ceil(n/2) + n
//           bits 7-5 length of run 2j, 4-2 of run 2j+1,          + word colours
//           bit 1 run 2j's colour is a palette index, bit 0 the
//           same for run 2j+1 (bits 4-0 are 0 when run 2j is
//           the last). Each colour an index or a word, by its bit
//   6, 7  palette runs of 1-16 pixels, a byte per pair:         ceil(n/2) + n
//           bits 7-4 length of run 2j, 3-0 of run 2j+1 (0 when
//           run 2j is the last). Every colour a palette index
//   8, 9  two colours (MV19 only): byte with bit 7 the second  3 to 5
//           colour is an index, bit 6 the first is, bits 5-0
//           the first run's length (0-62); then the first
//           colour, then the second; the second run is the rest
//
// Short and palette runs: MV18 writes all length bytes of a record, then all
// its colours; MV19 writes each length byte followed by its runs' colours.

#include <cstdint>

namespace mvformat {

// ---------------------------------------------------------------------------
// Tiles and blocks

constexpr int kTileSide = 8;
constexpr int kTilePixels = kTileSide * kTileSide;

// The orders in which a record visits the pixels of its tile.
enum ScanOrder : int {
    kRowOrder = 0,    // raster order: scan position q is pixel q
    kColumnOrder = 1, // down column 0, then column 1 ...: q is pixel (q mod 8) x 8 + q div 8
};

// The tile types: how a record codes the 64 pixels of its tile.
enum TileType : int {
    kRawWords = 0,            // 64 colour words
    kRawIndices = 1,          // 64 palette indices
    kLongRunsInRows = 2,      // long runs, row order
    kLongRunsInColumns = 3,   // long runs, column order
    kShortRunsInRows = 4,     // short runs, row order
    kShortRunsInColumns = 5,  // short runs, column order
    kPaletteRunsInRows = 6,   // palette runs, row order
    kPaletteRunsInColumns = 7, // palette runs, column order
    kTwoColoursInRows = 8,    // MV19: two colours, row order
    kTwoColoursInColumns = 9, // MV19: two colours, column order
};

// The types each file writes a count for, and the counters each encoder
// keeps (one per number a type field could hold; the rest stay 0).
constexpr int kMv18TileTypes = 8;
constexpr int kMv19TileTypes = 10;
constexpr int kMv18TypeCounters = 16;
constexpr int kMv19TypeCounters = 20;

// The 3-bit block codes. Codes 1-6 name the transform of the tile
// (block pixel (r, c) shows tile pixel ...).
enum BlockCode : uint8_t {
    kFlatBlock = 0,       // one colour word
    kTileAsStored = 1,    // (r, c)
    kTileMirrored = 2,    // (r, 7-c): left and right swapped
    kTileFlipped = 3,     // (7-r, c): top and bottom swapped
    kTileHalfTurned = 4,  // (7-r, 7-c)
    kTileQuarterTurned = 5, // (c, 7-r)
    kTileAntiTransposed = 6, // (7-c, 7-r): mirrored in the anti-diagonal
    kTransparentBlock = 7, // never written
};
constexpr int kBlockCodesPerWord = 5;

// Run length limits, in pixels.
constexpr int kShortRunLimit = 8;
constexpr int kPaletteRunLimit = 16; // equal short runs merged in pairs
constexpr int kLongRunLimit = 32;
constexpr int kMaxLongRuns = 4;      // a long-run header holds three lengths
constexpr int kMaxChangeRun = 128;   // MV19 change runs

// Record sizes of the raw types.
constexpr int kRawIndexBytes = kTilePixels;
constexpr int kRawWordBytes = 2 * kTilePixels;

// Long-run header word.
constexpr unsigned kLongRunsInPaletteBit = 0x8000;
constexpr int kLongRunLengthBits = 5;

// ---------------------------------------------------------------------------
// Frames and movies

constexpr int kMaxFrames = 250;
constexpr int kFramesPerKeyFrame = 16; // MV19

// The frame of each format and its 8x8 blocks.
struct FrameSize {
    int width, height;
    constexpr int pixels() const { return width * height; }
    constexpr int blockCols() const { return width / kTileSide; }
    constexpr int blockRows() const { return height / kTileSide; }
    constexpr int blocks() const { return blockCols() * blockRows(); }
};
constexpr FrameSize kMv18Frame{320, 240}; // 76,800 pixels, 40 x 30 = 1,200 blocks
constexpr FrameSize kMv19Frame{640, 360}; // 230,400 pixels, 80 x 45 = 3,600 blocks

constexpr int kMv18Version = 18;
constexpr int kMv19Version = 19;

// ---------------------------------------------------------------------------
// The encoders' fixed tables

// Analysis records, one per tile: tile numbers 0-64,999, so that a tile
// number always fits the file's 16-bit tile count and map values.
constexpr int kMaxTiles = 65000;
// More distinct tiles than this after a frame stops an MV18 movie.
constexpr int kTileLimit = kMaxTiles - 1;
// Tile store slots: the analysis records plus one MV19 frame of blocks. The
// tile limit is only tested after a whole frame, so MV18 may store up to
// 64,999 + 1,200 tiles; an MV19 key frame stores at most 16 x 3,600.
constexpr int kTileSlots = kMaxTiles + kMv19Frame.blocks();
static_assert(kTileLimit + kMv18Frame.blocks() <= kTileSlots, "an MV18 frame past the limit fits");
static_assert(kFramesPerKeyFrame * kMv19Frame.blocks() <= kMaxTiles, "an MV19 key frame fits");
// Map entries (value and block code per frame and block): the longest movie
// at MV19's block count, 250 x 3,600. MV18 uses at most 250 x 1,200 of them,
// MV19 one key frame, 16 x 3,600.
constexpr int kMapEntries = kMaxFrames * kMv19Frame.blocks();
// Colour counters of the palette builder, indexed by colour word: the 65,536
// words rounded up; only the words are ever counted.
constexpr int kColourCounters = 66000;
static_assert(kColourCounters > 0xFFFF, "a counter for every colour word");

constexpr int kPaletteSize = 256;

// ---------------------------------------------------------------------------
// Encoder status (_error)

enum Status : int {
    kCoding = 0,          // normal
    kTooManyTiles = 2,    // MV18: more than kTileLimit distinct tiles
    kTooManyFrames = 4,   // more than kMaxFrames announced
    kNoFrames = 5,        // no frame announced
};

} // namespace mvformat

#pragma once
// MV18 movie encoder: 320x240 frames, at most 250 of them, for the Obrena and
// QD36MN players.
//
// Every 8x8 block of a frame is coded as a flat RGB565 colour, as a reference
// to a tile stored earlier (as it is, mirrored or turned) or as a new tile.
// After the last frame the stored tiles are analysed, a 256-colour palette is
// built from their most frequent run colours, and the whole file "./<name>.mv18"
// is written in one go (a count pass, then a write pass), into a temporary
// file that takes the movie's name only once it is complete (moviefile.h).
//
// Use: new mv18; set _compressionRate (0-9); startCompression(name, nbFrames);
// then nbFrames times: fill _planeR/_planeG/_planeB (index y*320+x, 0-255) and
// call addFrame(); delete the encoder.
//
// The file's layout is in mvformat.h. Everything is public on purpose: the
// encoder is a plain class, and its tests reach the tile store, the analysis
// and the records directly.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "encoders/encoderstate.h"
#include "encoders/moviefile.h"
#include "encoders/mvformat.h"
#include "encoders/tileanalysis.h"
#include "encoders/tilesearch.h"
#include "encoders/workers.h"

class mv18
{
public:
    // Analysis record of one stored tile.
    struct TileInfo {
        int32_t usesPalette;       // the chosen coding writes palette indices
        int32_t scanOrder;         // 0 rows, 1 columns
        int32_t maxRun;            // short-run length limit less one: 7, or 15 after merging
        int32_t cost;              // bytes of the run coding chosen so far
        int32_t rawCost;           // 64 (all pixels in the palette) or 128
        int32_t nbRuns;            // short runs in the scan order
        int32_t useRuns;           // 1 run coding, 0 raw coding
        int32_t rawInPalette;      // all 64 pixel colours are palette entries
        int32_t useLongRuns;       // long runs replace the short runs
        int32_t runsH;             // short runs in row order
        int32_t runsV;             // short runs in column order
        int32_t longRunCost;       // bytes of the long-run coding
        int32_t longRunsInPalette; // every long-run colour is a palette entry
        int32_t tileType;          // 0-7
        int32_t sortedIndex;       // place in the tile section
    };

    mv18();
    virtual ~mv18();
    mv18(const mv18 &) = delete;
    mv18 &operator=(const mv18 &) = delete;

    // Lifecycle.
    void startCompression(std::string movieName, int nbFrames);
    void addFrame();
    void finishCompression();

    // Block coder.
    void encodeFrame();
    int isFlatTile();
    int flatTileError();
    int pixelDistance(int tile, uint8_t blockPixel, uint8_t tilePixel);
    void matchTile(int tile);
    static int rgb565Distance(int a, int b);
    void codeFlatBlock(int index, int previousIndex);
    void storeNewTile(int index);

    // Tile analysis: analyseTile runs one pass of it over a tile.
    void analyseTile(int tile, uint8_t pass);
    void startTileAnalysis(int tile); // pass 0: starting values, scan order
    void countTileColours(int tile);  // pass 1: run colours into _colourCount
    void analyseShortRuns(int tile);  // pass 2: short runs, merged when all in the palette
    void chooseTileCoding(int tile);  // pass 3: long runs, raw coding
    void flagPaletteRuns(int tile);   // pass 5: palette flags of the short runs
    int countRuns(int tile, int vertical, int maxRun);
    int tilePixelColour(int tile, int raster);

    // Palette.
    void buildPalette();
    static void bubbleSort(int32_t *values, int count);
    bool isPaletteEntry(int colour);
    int paletteIndex(uint16_t colour);

    // Tile records.
    void writeTile(int tile, bool write);

    // File writer.
    void writeFile(int pass);
    void countFile();
    void sortTilesByType();
    void writeMap(int write);
    void writeBlockPosition(int position, bool write);
    std::string outputFileName() const;
    void reportTileLimit();

    // Fields, in their fixed declaration order.
    FILE *_file;
    std::string _movieName;
    int _compressionRate;
    int _currentFrame;
    int _totalTiles;
    int _matchType;
    uint8_t _alpha;
    uint16_t _totalFrames;
    int _width;
    int _height;
    int _nbPixels;
    int _blockRows;
    int _blockCols;
    int _blocksPerFrame;
    TileInfo _tileInfo[mvformat::kMaxTiles];
    int32_t _sortedTiles[mvformat::kMaxTiles];
    uint16_t _nbTilesDeType[mvformat::kMv18TypeCounters];
    int _matchThreshold;
    int _threshold;
    uint16_t *_map;
    uint8_t *_mapType;
    uint16_t _blockR[64], _blockG[64], _blockB[64], _blockA[64];
    uint16_t _blockMeanR, _blockMeanG, _blockMeanB;
    uint16_t **_tileSums;
    uint16_t _blockSumR, _blockSumG, _blockSumB;
    uint16_t **_tileR, **_tileG, **_tileB, **_tileA;
    uint16_t **_tileQR, **_tileQG, **_tileQB, **_tileQA;
    int *_planeR, *_planeG, *_planeB;
    uint8_t runInPalette[64];
    int32_t pix565[64];
    int32_t runLen[64];
    uint16_t runColour[64];
    int32_t longRunLen[64];
    uint16_t longRunColour[64];
    int32_t _colourCount[mvformat::kColourCounters];
    int32_t _palette[mvformat::kPaletteSize];
    int _tailleMap;
    int _tailleTiles;
    int _error;

    // Frames handed over after the status was set; they are not coded.
    int _framesRefused;
    // The temporary file behind _file while the write pass runs.
    moviefile::MovieFile _movieFile;

    // Palette index and entry test of every colour word, following _palette.
    tilecoding::PaletteIndex _paletteIndex;
    // The memory behind _map, _mapType and the colour planes.
    tilecoding::EncoderStores _stores;

    // The memory behind the tile stores and _tileSums, the search keys of
    // the stored tiles, and the threads that search for the blocks of a frame.
    tilecoding::TileStore _tiles;
    tilecoding::TileSearch _search;
    std::unique_ptr<tilecoding::WorkerPool> _workers;
    // Per block of the frame being coded: the first match among the tiles
    // of the earlier frames (-1 for none) and its transform.
    std::vector<int> _earlierMatch, _earlierMatchType;

private:
    tilecoding::QuantisedTile quantisedTile(int tile) const;
    tilecoding::ShortRunArrays shortRuns();
    void searchEarlierTiles(int earlierTiles);
};

#pragma once
// MV19 movie encoder: 640x360 frames, coded into 8x8 blocks, grouped into key
// frames of 16 frames. Each key frame gets its own tile set, palette and map and
// is appended to the file as soon as it is complete. The file is a temporary
// one that takes the movie's name only when the movie is complete and written
// whole (moviefile.h); a refused or abandoned movie leaves nothing behind.
//
// Use: new mv19; set _compressionRate (0-9); startCompression(name, frames);
// then for each frame fill _planeR/_planeG/_planeB (index y * 640 + x, values
// 0-255) and call addFrame(); finally delete the encoder.
//
// The file's layout is in mvformat.h. Every member is public so that tests
// can reach the coder's internals.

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

class mv19 {
public:
    // Analysis record of one stored tile of the current key frame.
    struct TileInfo {
        int usesPalette;       // the chosen coding writes palette indices
        int scanOrder;         // 0 row order, 1 column order
        int maxRun;            // short-run limit less one: 7, or 15 after merging
        int cost;              // bytes of the run coding chosen so far
        int rawCost;           // 64 (all pixels in the palette) or 128
        int nbRuns;            // short runs in the scan order
        int useRuns;           // 1 run coding, 0 raw coding
        int rawInPalette;      // all 64 pixel colours are palette entries
        int useLongRuns;       // long runs are the run coding
        int longRunsInPalette; // every long-run colour is a palette entry
        int tileType;          // 0-9
        int sortedIndex;       // place in the key frame's tile section
        int longRunCost;       // bytes of the long-run coding
        int nbRuns64;          // runs of up to 64 pixels in the scan order
        int pix565[64];        // RGB565 word of each pixel, raster order
        int useTwoColours;     // coded as two colours
        int twoColourCost;     // bytes of the two-colour coding
    };

    // Run counts of one tile for the run length limits 8, 16, 32 and 64.
    struct RunRecord {
        struct Counts {
            int runsH;         // runs in row order
            int runsV;         // runs in column order
            int columnsBetter; // 1 when runsV < runsH
        };
        Counts limit8, limit16, limit32, limit64;
    };

    mv19();
    virtual ~mv19();
    mv19(const mv19 &) = delete;
    mv19 &operator=(const mv19 &) = delete;

    // ---- state of the conversion ----
    FILE *_file;
    std::string _movieName;
    unsigned char _compressionRate;
    int _currentFrame;
    int _keyFrameIndex;
    unsigned short _totalFrames;
    unsigned char _nbKeyFrames;
    int _framesInGroup;
    int _totalTiles;
    int _absoluteTotalTiles;
    int _matchType;
    unsigned char _alpha;
    int _width;
    int _height;
    int _nbPixels;
    int _blockRows, _blockCols, _blocksPerFrame;
    TileInfo _tileInfo[mvformat::kMaxTiles];
    int _sortedTiles[mvformat::kMaxTiles];
    unsigned short _nbTilesDeType[mvformat::kMv19TypeCounters];
    int _matchThreshold;
    int _threshold;
    unsigned short *_map;
    unsigned char *_mapType;
    unsigned short _blockR[64], _blockG[64], _blockB[64], _blockA[64];
    unsigned short _blockMeanR, _blockMeanG, _blockMeanB;
    unsigned short **_tileSums;
    unsigned short _blockSumR, _blockSumG, _blockSumB;
    unsigned short **_tileR, **_tileG, **_tileB, **_tileA;
    unsigned short **_tileQR, **_tileQG, **_tileQB, **_tileQA;
    int *_planeR, *_planeG, *_planeB;
    RunRecord _runRecord[mvformat::kMaxTiles];
    unsigned char runInPalette[64];
    int runLen[64];
    unsigned short runColour[64];
    int twoRunLen[64];
    unsigned short twoRunColour[64];
    unsigned char twoRunInPalette[64];
    int longRunLen[64];
    unsigned short longRunColour[64];
    int _colourCount[mvformat::kColourCounters];
    unsigned short _palette[mvformat::kPaletteSize];
    int _tailleMap;
    int _tailleTiles;
    int _error;

    // Palette index and entry test of every colour word, following _palette.
    tilecoding::PaletteIndex _paletteIndex;
    // The memory behind _map, _mapType and the colour planes.
    tilecoding::EncoderStores _stores;

    // The memory behind the tile stores and _tileSums, the search keys of
    // the stored tiles, and the threads that search for the blocks of a frame.
    tilecoding::TileStore _tiles;
    tilecoding::TileSearch _search;
    std::unique_ptr<tilecoding::WorkerPool> _workers;
    // Per block of the frame being coded: the search over the tiles of the
    // key frame's earlier frames, and the previous frame's value there.
    struct EarlierSearch {
        bool searched;
        int hint;
        tilecoding::BestMatch best;
    };
    std::vector<EarlierSearch> _earlierSearch;

    // The temporary file behind _file, from writeHeader to closeFile.
    moviefile::MovieFile _movieFile;

    // ---- lifecycle and key frames ----
    void startCompression(std::string movieName, int nbFrames);
    void startCounters(int nbFrames);
    void addFrame();
    // Palette, count pass, write pass and reset of the current key frame.
    void flushKeyFrame();
    void resetKeyFrame();

    // ---- block coder ----
    void encodeFrame();
    int isFlatTile();
    int pixelDistance(int tile, unsigned char blockPixel, unsigned char tilePixel);
    int matchTile(int tile);
    // Best-match search for the current block (sums set by isFlatTile) as block
    // blockPos of frame j of the key frame. Returns the tile number, with its
    // transform in _matchType, or -1 when no tile is taken.
    int findBestTile(int j, int blockPos);
    // Stores the current block as tile _totalTiles and counts it.
    void storeNewTile();

    // ---- tile analysis: analyseTile runs one pass of it over a tile ----
    void analyseTile(int tile, unsigned char pass);
    void startTileAnalysis(int tile); // pass 0: starting values, scan order, run colours
    void analyseRawCost(int tile);    // pass 2: raw coding's price
    void analyseShortRuns(int tile);  // pass 3: short runs, merged when all in the palette
    void chooseTileCoding(int tile);  // pass 4: two colours, long runs, raw coding
    void flagPaletteRuns(int tile);   // pass 5: palette flags of the short runs
    // Pass 4's steps: the runs of up to 64 pixels (two of them make a
    // two-colour tile) and the long runs, each into its scratch arrays with
    // their number returned; then the coding each of them offers.
    int collectWholeTileRuns(int tile);
    int collectLongRuns(int tile);
    void takeTwoColours(int tile);
    void weighLongRuns(int tile, int runs);
    void countAllRuns(int tile);
    int countRuns64(int tile);

    // ---- palette ----
    void buildPalette();
    // The palette from the counters in _colourCount: the first 256 colour
    // words, in ascending order, whose count reaches the 256th largest count.
    void choosePaletteColours();
    void bubbleSort(int *values, int count);
    void indexPalette();
    int isInPalette(unsigned short colour);
    int paletteIndex(unsigned short colour);

    // ---- tile records and file ----
    void writeTile(int tile, bool write);
    void writeHeader();
    void writeKeyFrame(int pass);
    void countKeyFrame();
    void sortTilesByType();
    void writeMap(int pass);
    void writeChangeRuns(int frame);
    // Ends the file: "- - - END" only when it was created and written whole
    // and took the movie's name; a file that failed to be written is removed.
    void closeFile();

private:
    tilecoding::QuantisedTile quantisedTile(int tile) const;
    tilecoding::ShortRunArrays shortRuns();
    int hintAt(int j, int blockPos) const;
    void searchEarlierTiles(int j, int earlierTiles);
};

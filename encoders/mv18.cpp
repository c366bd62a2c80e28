#include "encoders/mv18.h"
#include "encoders/tilecoding.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <vector>

using tilecoding::absDiff;
using tilecoding::kTransforms;
using tilecoding::scanToRaster;

static_assert(mv18::kCounters == tilecoding::kColourCounters, "one colour counter per word up to 65,999");

mv18::mv18()
    : _file(nullptr), _movieName(), _compressionRate(0), _currentFrame(0), _totalTiles(0),
      _error(0)
{
    _map = nullptr;
    _mapType = nullptr;
    _tileSums = nullptr;
    _tileR = _tileG = _tileB = _tileA = nullptr;
    _tileQR = _tileQG = _tileQB = _tileQA = nullptr;
    _planeR = _planeG = _planeB = nullptr;
    _framesRefused = 0;
    std::cout << "mv18 constructor" << std::endl;
}

mv18::~mv18()
{
    delete[] _map;
    delete[] _mapType;
    delete[] _planeR;
    delete[] _planeG;
    delete[] _planeB;
}

// ---------------------------------------------------------------------------
// Lifecycle

void mv18::startCompression(std::string movieName, int nbFrames)
{
    puts("start compression MV18 ");
    _movieName = movieName;
    std::cout << "movie: " << _movieName << std::endl;

    // The tile store: every slot of every store is reserved now, so that
    // coding a frame never allocates.
    _tiles.allocate(kTileSlots);
    _tileR = _tiles.r();
    _tileG = _tiles.g();
    _tileB = _tiles.b();
    _tileA = _tiles.a();
    _tileQR = _tiles.qr();
    _tileQG = _tiles.qg();
    _tileQB = _tiles.qb();
    _tileQA = _tiles.qa();
    _tileSums = _tiles.sums();
    _search.reset();

    delete[] _map;
    _map = new uint16_t[kMapEntries];
    delete[] _mapType;
    _mapType = new uint8_t[kMapEntries];

    _totalFrames = (uint16_t)nbFrames;
    _currentFrame = 0;
    _framesRefused = 0;
    _totalTiles = 0;
    _alpha = 0;
    printf("alpha %d \n", 0);
    printf("qualite %d \n", _compressionRate);

    _matchThreshold = 4 * _compressionRate;
    _threshold = _compressionRate;

    _width = 320;
    _height = 240;
    _nbPixels = 76800;
    _blockCols = 40;
    _blockRows = 30;
    _blocksPerFrame = 1200;

    delete[] _planeR;
    delete[] _planeG;
    delete[] _planeB;
    _planeR = new int[_nbPixels];
    _planeG = new int[_nbPixels];
    _planeB = new int[_nbPixels];
    if (!_workers)
        _workers.reset(new tilecoding::WorkerPool);
    _earlierMatch.assign(_blocksPerFrame, -1);
    _earlierMatchType.assign(_blocksPerFrame, tilecoding::kNoMatch);

    _error = 0;
    const uint32_t frames = (uint32_t)nbFrames;
    if (frames > (uint32_t)kMaxFrames)
        _error = 4;
    else if (frames == 0)
        _error = 5;
}

void mv18::addFrame()
{
    if (_error != 0) {
        puts("erreur! ");
        // The movie's last frame ends a conversion stopped by the tile limit
        // on the line that says so.
        ++_framesRefused;
        if (_error == 2 && _currentFrame + _framesRefused == _totalFrames)
            reportTileLimit();
        return;
    }
    // Not started, or the movie is already finished: there is no frame to code.
    if (_planeR == nullptr)
        return;

    encodeFrame();
    if (_totalTiles > kTileLimit)
        _error = 2;
    _currentFrame = _currentFrame + 1;
    if (_currentFrame >= _totalFrames)
        finishCompression();
}

void mv18::finishCompression()
{
    delete[] _planeR;
    delete[] _planeG;
    delete[] _planeB;
    _planeR = _planeG = _planeB = nullptr;

    if (_error == 0) {
        buildPalette();
        writeFile(0);
        writeFile(1);
    } else if (_error == 2) {
        reportTileLimit(); // crossed on this, the last frame
    }
}

void mv18::reportTileLimit()
{
    printf("movie %s not written: %d distinct tiles by frame %d of %d, over the limit of %d; "
           "try a higher compression rate (for noise-like video that may not help)\n",
           outputFileName().c_str(), _totalTiles, _currentFrame, (int)_totalFrames, kTileLimit);
}

// ---------------------------------------------------------------------------
// Block coder

int mv18::rgb565Distance(int a, int b)
{
    return tilecoding::rgb565Distance(a, b);
}

int mv18::pixelDistance(int tile, uint8_t blockPixel, uint8_t tilePixel)
{
    return absDiff(_blockR[blockPixel], _tileR[tile][tilePixel]) +
           absDiff(_blockG[blockPixel], _tileG[tile][tilePixel]) +
           absDiff(_blockB[blockPixel], _tileB[tile][tilePixel]);
}

int mv18::isFlatTile()
{
    tilecoding::BlockPixels block;
    block.load(_blockR, _blockG, _blockB);
    _blockSumR = (uint16_t)block.sumR;
    _blockSumG = (uint16_t)block.sumG;
    _blockSumB = (uint16_t)block.sumB;
    if (!tilecoding::isFlat(block, _threshold))
        return 0;
    _blockMeanR = (uint16_t)(block.sumR / tilecoding::kTilePixels);
    _blockMeanG = (uint16_t)(block.sumG / tilecoding::kTilePixels);
    _blockMeanB = (uint16_t)(block.sumB / tilecoding::kTilePixels);
    return 1;
}

int mv18::flatTileError()
{
    tilecoding::BlockPixels block;
    block.load(_blockR, _blockG, _blockB);
    return tilecoding::flatError(block);
}

tilecoding::TileStoreView mv18::tileStore() const
{
    return {_tileR, _tileG, _tileB, _tileSums};
}

// The block being coded, with the sums that isFlatTile gave it.
tilecoding::BlockPixels mv18::currentBlock() const
{
    tilecoding::BlockPixels block;
    block.load(_blockR, _blockG, _blockB);
    block.sumR = _blockSumR;
    block.sumG = _blockSumG;
    block.sumB = _blockSumB;
    return block;
}

void mv18::matchTile(int tile)
{
    const tilecoding::BlockPixels block = currentBlock();
    int sum;
    const int type = tilecoding::matchTile(block, tileStore(), tile, _matchThreshold, sum);
    if (type != tilecoding::kNoMatch)
        _matchType = type;
}

void mv18::codeFlatBlock(int index, int previousIndex)
{
    _matchType = 0;
    const int v = (int)tilecoding::rgb565(_blockMeanR, _blockMeanG, _blockMeanB);
    _map[index] = (uint16_t)v;
    // Keep the previous frame's value at this position when it is close
    // enough, so that the position's values form longer runs in the file.
    if (previousIndex >= 0) {
        const int p = _map[previousIndex];
        if (rgb565Distance(v, p) <= _threshold / 4)
            _map[index] = (uint16_t)p;
    }
    _mapType[index] = 0;
}

void mv18::storeNewTile(int index)
{
    const int n = _totalTiles;
    const tilecoding::BlockPixels block = currentBlock();
    _tiles.store(n, block);
    _map[index] = (uint16_t)n;
    _mapType[index] = 1;
    _totalTiles = n + 1;
}

// The first match of every block of the frame among the tiles of the earlier
// frames, all blocks at once: the first-match rule takes such a tile before
// any tile that the frame itself adds, since those come later in the store.
void mv18::searchEarlierTiles(int earlierTiles)
{
    const tilecoding::TileStoreView store = tileStore();
    _search.catchUp(store, earlierTiles);
    _workers->run(_blocksPerFrame, [&](int position) {
        _earlierMatch[position] = -1;
        _earlierMatchType[position] = tilecoding::kNoMatch;
        if (earlierTiles == 0)
            return;
        tilecoding::BlockPixels block;
        block.load(_planeR, _planeG, _planeB, _width, position / _blockCols, position % _blockCols);
        // A block whose pixels share one RGB565 word is coded flat unsearched.
        if (tilecoding::isFlat(block, _threshold) && tilecoding::flatError(block) == 0)
            return;
        _earlierMatch[position] = _search.firstMatch(block, store, 0, earlierTiles, _matchThreshold,
                                                     _earlierMatchType[position]);
    });
}

void mv18::encodeFrame()
{
    const int f = _currentFrame;
    const int earlierTiles = _totalTiles;
    searchEarlierTiles(earlierTiles);

    const tilecoding::TileStoreView store = tileStore();
    for (int blockRow = 0; blockRow < _blockRows; ++blockRow) {
        for (int blockCol = 0; blockCol < _blockCols; ++blockCol) {
            const int position = blockRow * _blockCols + blockCol;
            const int index = f * _blocksPerFrame + position;
            const int previousIndex = f > 0 ? (f - 1) * _blocksPerFrame + position : -1;

            tilecoding::BlockPixels block;
            block.load(_planeR, _planeG, _planeB, _width, blockRow, blockCol);
            std::memcpy(_blockR, block.r, sizeof _blockR);
            std::memcpy(_blockG, block.g, sizeof _blockG);
            std::memcpy(_blockB, block.b, sizeof _blockB);
            _matchType = tilecoding::kNoMatch;

            const int flat = isFlatTile();
            if (flat && flatTileError() == 0) {
                codeFlatBlock(index, previousIndex);
                continue;
            }

            // First match: the lowest tile number that matches wins; the
            // tiles of the earlier frames were searched already.
            int type = _earlierMatchType[position];
            int tile = _earlierMatch[position];
            if (tile < 0 && _totalTiles > earlierTiles) {
                _search.catchUp(store, _totalTiles);
                tile = _search.firstMatch(block, store, earlierTiles, _totalTiles, _matchThreshold, type);
            }
            if (tile >= 0) {
                _matchType = type;
                _map[index] = (uint16_t)tile;
                _mapType[index] = (uint8_t)type;
                continue;
            }

            if (flat)
                codeFlatBlock(index, previousIndex);
            else
                storeNewTile(index);
        }
    }
}

// ---------------------------------------------------------------------------
// Tile analysis

int mv18::tilePixelColour(int tile, int raster)
{
    return (int)tilecoding::quantisedWord(_tileQR[tile][raster], _tileQG[tile][raster], _tileQB[tile][raster]);
}

int mv18::runLength(int tile, int vertical, int start, int limit)
{
    const tilecoding::QuantisedTile q{_tileQR[tile], _tileQG[tile], _tileQB[tile]};
    return tilecoding::runLength(q, vertical, start, limit, _threshold);
}

int mv18::countRuns(int tile, int vertical, int maxRun)
{
    const tilecoding::QuantisedTile q{_tileQR[tile], _tileQG[tile], _tileQB[tile]};
    return tilecoding::countRuns(q, vertical, maxRun + 1, _threshold);
}

void mv18::analyseTile(int tile, uint8_t pass)
{
    TileInfo &info = _tileInfo[tile];
    const tilecoding::QuantisedTile q{_tileQR[tile], _tileQG[tile], _tileQB[tile]};

    switch (pass) {
    case 0: {
        info.maxRun = 7;
        info.usesPalette = 0;
        info.useLongRuns = 0;
        info.useRuns = 1;
        info.scanOrder = 0;
        info.runsH = 0;
        info.runsV = 0;
        info.longRunCost = 0;
        info.longRunsInPalette = 1;
        for (int i = 0; i < 64; ++i) {
            pix565[i] = tilePixelColour(tile, i);
            runLen[i] = 0;
            runInPalette[i] = 0;
        }
        info.runsH = countRuns(tile, 0, 7);
        info.runsV = countRuns(tile, 1, 7);
        if (info.runsV < info.runsH) {
            info.scanOrder = 1;
            info.nbRuns = info.runsV;
        } else {
            info.scanOrder = 0;
            info.nbRuns = info.runsH;
        }
        break;
    }
    case 1: {
        // The colour of each run, as pass 0 left it in pix565.
        const int order = info.scanOrder;
        tilecoding::walkRuns(q, order, info.maxRun + 1, _threshold, [&](int, int start, int) {
            ++_colourCount[pix565[scanToRaster(order, start)]];
        });
        break;
    }
    case 2: {
        for (int i = 0; i < 64; ++i) {
            pix565[i] = tilePixelColour(tile, i);
            runLen[i] = 0;
            runInPalette[i] = 0;
        }
        info.nbRuns = 0;
        info.maxRun = 7;
        const int order = info.scanOrder;
        const int n = tilecoding::walkRuns(q, order, 8, _threshold, [&](int run, int start, int length) {
            runColour[run] = (uint16_t)pix565[scanToRaster(order, start)];
            runLen[run] = length - 1;
        });
        info.nbRuns = n;

        info.cost = n + (n + 1) / 2;
        info.usesPalette = 1;
        for (int i = 0; i < n; ++i) {
            if (!isPaletteEntry(runColour[i])) {
                info.usesPalette = 0;
                info.cost += 1;
            }
        }

        if (info.usesPalette == 1) {
            // Merge equal neighbours into palette runs of up to 16 pixels; a
            // merged run is not compared again with its new neighbour.
            for (int k = 0; k + 1 < info.nbRuns; ++k) {
                if (runColour[k] == runColour[k + 1] && runLen[k] + runLen[k + 1] <= 14) {
                    runLen[k] = runLen[k] + runLen[k + 1] + 1;
                    // Move the later runs, and the free place behind them, down by one.
                    for (int j = k + 1; j < info.nbRuns && j + 1 < 64; ++j) {
                        runLen[j] = runLen[j + 1];
                        runColour[j] = runColour[j + 1];
                    }
                    if (info.nbRuns == 64)
                        runLen[63] = 0;
                    info.nbRuns -= 1;
                }
            }
            info.cost = info.nbRuns + (info.nbRuns + 1) / 2;
            info.maxRun = 15;
        }
        break;
    }
    case 3: {
        // Long runs, their colours from the pix565 of pass 2.
        const int order = info.scanOrder;
        const int n = tilecoding::walkRuns(q, order, 32, _threshold, [&](int run, int start, int length) {
            longRunColour[run] = (uint16_t)pix565[scanToRaster(order, start)];
            longRunLen[run] = length - 1;
        });
        if (n <= 4) {
            info.longRunsInPalette = 1;
            for (int i = 0; i < n; ++i) {
                if (!isPaletteEntry(longRunColour[i])) {
                    info.longRunsInPalette = 0;
                    break;
                }
            }
            info.longRunCost = info.longRunsInPalette ? n + 2 : 2 * n + 2;
            if (info.longRunCost <= info.cost) {
                info.useLongRuns = 1;
                info.cost = info.longRunCost;
            }
        }

        info.rawInPalette = 1;
        info.rawCost = 64;
        for (int i = 0; i < 64; ++i) {
            if (!isPaletteEntry(pix565[i])) {
                info.rawInPalette = 0;
                info.rawCost = 128;
                break;
            }
        }
        if (info.cost >= info.rawCost) {
            info.useRuns = 0;
            info.usesPalette = info.rawInPalette;
        }
        break;
    }
    case 5: {
        if (info.useRuns == 1) {
            for (int i = 0; i < info.nbRuns; ++i)
                runInPalette[i] = isPaletteEntry(runColour[i]) ? 1 : 0;
        }
        break;
    }
    default:
        break;
    }
}

// ---------------------------------------------------------------------------
// Palette

bool mv18::isPaletteEntry(int colour)
{
    for (int i = 0; i < 256; ++i) {
        if (_palette[i] == colour)
            return true;
    }
    return false;
}

int mv18::paletteIndex(uint16_t colour)
{
    for (int i = 0; i < 256; ++i) {
        if (_palette[i] == colour)
            return i;
    }
    return 0;
}

void mv18::bubbleSort(int32_t *values, int count)
{
    // Ascending order; only the order matters to the palette, so any sort
    // that gives it will do.
    if (count > 1)
        std::sort(values, values + count);
}

void mv18::buildPalette()
{
    std::vector<int32_t> sorted(kCounters);

    memset(_colourCount, 0, sizeof(_colourCount));
    memset(_palette, 0, sizeof(_palette));

    for (int t = 0; t < _totalTiles; ++t) {
        analyseTile(t, 0);
        analyseTile(t, 1);
    }

    std::copy(_colourCount, _colourCount + kCounters, sorted.begin());
    bubbleSort(sorted.data(), kCounters);

    // The 256th highest count: the colours that reach it go into the
    // palette, smaller colour words first.
    tilecoding::fillPalette(_colourCount, tilecoding::paletteThreshold(sorted.data()), _palette);
}

// ---------------------------------------------------------------------------
// Tile records

void mv18::recordByte(bool write, int value)
{
    if (write)
        put8(value);
    else
        _tailleTiles += 1;
}

void mv18::recordWord(bool write, int value)
{
    if (write)
        put16(value);
    else
        _tailleTiles += 2;
}

void mv18::writeTile(int tile, bool write)
{
    analyseTile(tile, 2);
    analyseTile(tile, 3);
    analyseTile(tile, 5);

    TileInfo &info = _tileInfo[tile];
    int type;
    if (info.useRuns == 0)
        type = info.usesPalette ? 1 : 0;
    else if (info.useLongRuns == 1)
        type = info.scanOrder == 0 ? 2 : 3;
    else if (info.scanOrder == 0)
        type = info.usesPalette ? 6 : 4;
    else
        type = info.usesPalette ? 7 : 5;

    if (!write)
        info.tileType = type;

    switch (type) {
    case 0:
    case 1:
        // Raw: the 64 pixel colours in raster order.
        for (int i = 0; i < 64; ++i)
            runColour[i] = (uint16_t)pix565[i];
        for (int i = 0; i < 64; ++i) {
            if (type == 0)
                recordWord(write, runColour[i]);
            else
                recordByte(write, paletteIndex(runColour[i]));
        }
        break;
    case 2:
    case 3: {
        // Header: palette flag, then the lengths of runs 2, 1 and 0; a fourth
        // run is the rest of the tile.
        const bool twoRuns = longRunLen[0] + longRunLen[1] + 2 >= 64;
        const int header = info.longRunsInPalette * 32768 + (twoRuns ? 0 : longRunLen[2]) * 1024 +
                           longRunLen[1] * 32 + longRunLen[0];
        recordWord(write, header);
        int covered = 0;
        for (int k = 0; k < 4; ++k) {
            if (k > 0 && covered >= 64)
                break;
            if (info.longRunsInPalette)
                recordByte(write, paletteIndex(longRunColour[k]));
            else
                recordWord(write, longRunColour[k]);
            covered += longRunLen[k] + 1;
        }
        break;
    }
    default: {
        // Types 4-7: all length bytes (two runs each), then the colours.
        int n = 0;
        int covered = 0;
        for (int j = 0; covered < 64; ++j) {
            const int a = 2 * j, b = 2 * j + 1;
            int lengths;
            if (info.maxRun == 7)
                lengths = (runLen[a] << 5) | (runLen[b] << 2) | (runInPalette[a] << 1) | runInPalette[b];
            else
                lengths = (runLen[a] << 4) | runLen[b];
            recordByte(write, lengths);
            covered += runLen[a] + 1;
            if (covered >= 64) {
                n = a + 1;
                break;
            }
            covered += runLen[b] + 1;
            n = b + 1;
        }
        for (int k = 0; k < n; ++k) {
            if (runInPalette[k] == 1 || info.usesPalette == 1)
                recordByte(write, paletteIndex(runColour[k]));
            else
                recordWord(write, runColour[k]);
        }
        break;
    }
    }
}

// ---------------------------------------------------------------------------
// File writer

void mv18::put8(int value)
{
    tilecoding::write8(_file, (unsigned)value);
}

void mv18::put16(int value)
{
    tilecoding::write16(_file, (unsigned)value);
}

void mv18::put32(int value)
{
    tilecoding::write32(_file, (unsigned)value);
}

std::string mv18::outputFileName() const
{
    return tilecoding::movieFilePath(_movieName, "mv18");
}

void mv18::sortTilesByType()
{
    int position = 0;
    for (int type = 0; type < 16; ++type) {
        _nbTilesDeType[type] = 0;
        for (int t = 0; t < _totalTiles; ++t) {
            if (_tileInfo[t].tileType == type) {
                _tileInfo[t].sortedIndex = position;
                _sortedTiles[position] = t;
                _nbTilesDeType[type] += 1;
                ++position;
            }
        }
        printf("nb tiles type %d : %d \n", type, _nbTilesDeType[type]);
    }

    // From here on the map names tiles by their place in the tile section.
    const int entries = _totalFrames * _blocksPerFrame;
    for (int i = 0; i < entries; ++i) {
        if (_mapType[i] != 0)
            _map[i] = (uint16_t)_tileInfo[_map[i]].sortedIndex;
    }
}

void mv18::writeMap(int write)
{
    if (!write)
        _tailleMap = 0;

    const int frames = _totalFrames;
    uint8_t lengths[kMaxFrames];
    uint16_t values[kMaxFrames];
    for (int b = 0; b < _blocksPerFrame; ++b) {
        // Runs of equal values over the frames, whatever their block codes.
        int runs = 0;
        for (int f = 0; f < frames && f < kMaxFrames; ++f) {
            const uint16_t v = _map[f * _blocksPerFrame + b];
            if (runs > 0 && values[runs - 1] == v) {
                lengths[runs - 1] += 1;
            } else {
                values[runs] = v;
                lengths[runs] = 0;
                ++runs;
            }
        }

        if (3 * runs < 2 * frames) {
            if (write) {
                put16(runs);
                for (int r = 0; r < runs; ++r)
                    put8(lengths[r]);
                for (int r = 0; r < runs; ++r)
                    put16(values[r]);
            } else {
                // Counted as if an odd number of length bytes were padded to
                // a word; the record itself carries no padding byte.
                _tailleMap += 2 + runs + 2 * runs + (runs & 1);
            }
        } else {
            if (write) {
                put16(0);
                for (int f = 0; f < frames; ++f)
                    put16(_map[f * _blocksPerFrame + b]);
            } else {
                _tailleMap += 2 + 2 * frames;
            }
        }
    }

    // Block codes, five to a word, the first one in bits 14-12.
    const int entries = frames * _blocksPerFrame;
    for (int k = 0; k < entries; k += 5) {
        const int word = (_mapType[k] << 12) | (_mapType[k + 1] << 9) | (_mapType[k + 2] << 6) |
                         (_mapType[k + 3] << 3) | _mapType[k + 4];
        if (write)
            put16(word);
    }
}

void mv18::writeFile(int pass)
{
    printf("ecriture Fichier MV18 pass=%d\n", pass);

    if (pass == 0) {
        _tailleMap = 0;
        _tailleTiles = 0;
        for (int t = 0; t < _totalTiles; ++t)
            writeTile(t, false);
        sortTilesByType();
        writeMap(0);
        return;
    }

    // The movie's name is only taken by a file written whole; the error
    // lines come from _movieFile.
    _file = _movieFile.create(outputFileName());
    if (_file == nullptr)
        return;

    put8(18);
    put8(_compressionRate & 0xFF);
    put16(_width);
    put16(_height);
    put8(_alpha);
    put8(0); // reserved
    put16(_totalFrames);
    put16(_totalTiles & 0xFFFF);
    put32(_tailleTiles);
    _tailleMap = _tailleMap / 2;
    put32(_tailleMap);
    for (int type = 0; type < 8; ++type)
        put16(_nbTilesDeType[type]);

    printf("version: %d\n", 18);
    printf("qualite: %d\n", _compressionRate);
    printf("w x h : %d x %d\n", _width, _height);
    printf("_alpha: %d\n", _alpha);
    printf("_totalFrames: %d\n", _totalFrames);
    printf("_totalTiles: %d\n", _totalTiles);
    printf("_tailleTiles: %d\n", _tailleTiles);
    printf("_tailleMap: %d\n", _tailleMap);

    for (int i = 0; i < 256; ++i)
        put16(_palette[i]);

    writeMap(1);

    for (int s = 0; s < _totalTiles; ++s)
        writeTile(_sortedTiles[s], true);

    // The closing line only for a file that was written whole.
    if (_movieFile.commit(_file))
        puts("FIN ecriture Fichier MV18");
}

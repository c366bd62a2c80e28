#include "encoders/mv19.h"
#include "encoders/tilecoding.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <vector>
#include <algorithm>

// ---------------------------------------------------------------------------
// Small pieces of the tile coding that do not depend on the frame size: those
// MV18 codes the same way come from tilecoding.h, the rest are MV19's own.
// ---------------------------------------------------------------------------
using tilecoding::collectRuns;
using tilecoding::countRuns;
using tilecoding::kPaletteSize;
using tilecoding::kTilePixels;
using tilecoding::kTileSide;
using tilecoding::kTransforms;
using tilecoding::QuantisedTile;
using tilecoding::rgb565;
using tilecoding::scanToRaster;

static_assert(mv19::kColourCounters == tilecoding::kColourCounters, "one colour counter per word up to 65,999");

namespace {

const int kTileTypes = 20;
const int kWrittenTileTypes = 10;
const int kMaxChangeRun = 128;
// The corner pixels of a tile, and their RGB values in a search key.
const int kCorners[4] = {0, 7, 56, 63};
const int kCornerBytes = 12;
// Tiles whose sums the best-match scan tests in one go.
const int kScanChunk = 512;

// Five 3-bit block codes in one word, the first code in bits 2-0.
inline unsigned packBlockCodes(const unsigned char *codes)
{
    return codes[0] + codes[1] * 8u + codes[2] * 64u + codes[3] * 512u + codes[4] * 4096u;
}

// Slot pointer arrays into one contiguous block: slot k of each of the
// `count` stores starts at block + k * stride + i * perSlot.
void pointSlots(unsigned short *block, int stride, int perSlot, unsigned short **stores[], int count)
{
    for (int i = 0; i < count; i++) {
        for (int k = 0; k < mv19::kTileSlots; k++)
            stores[i][k] = block + size_t(k) * stride + size_t(i) * perSlot;
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Lifecycle and key frames
// ---------------------------------------------------------------------------

mv19::mv19()
{
    _file = nullptr;
    _map = nullptr;
    _mapType = nullptr;
    _tileSums = nullptr;
    _tileR = _tileG = _tileB = _tileA = nullptr;
    _tileQR = _tileQG = _tileQB = _tileQA = nullptr;
    _planeR = _planeG = _planeB = nullptr;
    _searchSumR = _searchSumG = _searchSumB = nullptr;
    _searchCorners = nullptr;
    std::cout << "mv19 constructor" << std::endl;
}

mv19::~mv19()
{
    // A movie abandoned before its last frame leaves no file behind.
    _movieFile.discard(_file);
    releaseStores();
}

void mv19::releaseStores()
{
    // Each group of stores lives in one block that starts at its slot 0.
    if (_tileR) {
        delete[] _tileR[0];
        delete[] _tileQR[0];
        delete[] _tileA[0];
        delete[] _tileQA[0];
        delete[] _tileSums[0];
    }
    delete[] _tileR;
    delete[] _tileG;
    delete[] _tileB;
    delete[] _tileA;
    delete[] _tileQR;
    delete[] _tileQG;
    delete[] _tileQB;
    delete[] _tileQA;
    delete[] _tileSums;
    delete[] _map;
    delete[] _mapType;
    delete[] _planeR;
    delete[] _planeG;
    delete[] _planeB;
    _tileR = _tileG = _tileB = _tileA = nullptr;
    _tileQR = _tileQG = _tileQB = _tileQA = nullptr;
    _tileSums = nullptr;
    _map = nullptr;
    _mapType = nullptr;
    _planeR = _planeG = _planeB = nullptr;
    delete[] _searchSumR;
    delete[] _searchSumG;
    delete[] _searchSumB;
    delete[] _searchCorners;
    _searchSumR = _searchSumG = _searchSumB = nullptr;
    _searchCorners = nullptr;
}

void mv19::startCompression(std::string movieName, int nbFrames)
{
    puts("start compression MV19 ");
    _movieName = movieName;
    std::cout << "movie: " << _movieName << std::endl;

    // Tile stores: every slot of a store is 64 values. The red, green and blue
    // values of one tile lie side by side (likewise the quantised ones), which
    // keeps the tile match on few cache lines.
    _tileR = new unsigned short *[kTileSlots];
    _tileG = new unsigned short *[kTileSlots];
    _tileB = new unsigned short *[kTileSlots];
    _tileA = new unsigned short *[kTileSlots];
    _tileQR = new unsigned short *[kTileSlots];
    _tileQG = new unsigned short *[kTileSlots];
    _tileQB = new unsigned short *[kTileSlots];
    _tileQA = new unsigned short *[kTileSlots];
    _tileSums = new unsigned short *[kTileSlots];
    {
        unsigned short **colour[] = {_tileR, _tileG, _tileB};
        pointSlots(new unsigned short[size_t(kTileSlots) * 3 * kTilePixels], 3 * kTilePixels,
                   kTilePixels, colour, 3);
        unsigned short **quantised[] = {_tileQR, _tileQG, _tileQB};
        pointSlots(new unsigned short[size_t(kTileSlots) * 3 * kTilePixels], 3 * kTilePixels,
                   kTilePixels, quantised, 3);
        unsigned short **alpha[] = {_tileA};
        pointSlots(new unsigned short[size_t(kTileSlots) * kTilePixels], kTilePixels, kTilePixels,
                   alpha, 1);
        unsigned short **quantisedAlpha[] = {_tileQA};
        pointSlots(new unsigned short[size_t(kTileSlots) * kTilePixels], kTilePixels, kTilePixels,
                   quantisedAlpha, 1);
        unsigned short **sums[] = {_tileSums};
        pointSlots(new unsigned short[size_t(kTileSlots) * 3], 3, 3, sums, 1);
    }

    _searchSumR = new short[kTileSlots];
    _searchSumG = new short[kTileSlots];
    _searchSumB = new short[kTileSlots];
    _searchCorners = new unsigned char[size_t(kTileSlots) * kCornerBytes];

    _map = new unsigned short[kMapEntries];
    _mapType = new unsigned char[kMapEntries];

    _totalFrames = (unsigned short)nbFrames;
    _currentFrame = 0;
    _totalTiles = 0;
    _keyFrameIndex = 0;
    _framesInGroup = 0;
    _absoluteTotalTiles = 0;

    unsigned char keyFrames = (unsigned char)(_totalFrames / kFramesPerKeyFrame);
    if (kFramesPerKeyFrame * keyFrames < _totalFrames)
        keyFrames = (unsigned char)(keyFrames + 1);
    _nbKeyFrames = keyFrames;
    printf("frames / keyFrames %d / %d \n", _totalFrames, _nbKeyFrames);

    _alpha = 0;
    printf("alpha %d \n", 0);
    printf("qualite %d \n", _compressionRate);

    _matchThreshold = 4 * _compressionRate;
    _threshold = _compressionRate;

    _width = 640;
    _height = 360;
    _nbPixels = _width * _height;
    _blockCols = _width / kTileSide;
    _blockRows = _height / kTileSide;
    _blocksPerFrame = _blockCols * _blockRows;

    _planeR = new int[_nbPixels]();
    _planeG = new int[_nbPixels]();
    _planeB = new int[_nbPixels]();

    _error = 0;
    if ((unsigned)nbFrames > (unsigned)kMaxFrames)
        _error = 4;
    else if (nbFrames == 0)
        _error = 5;

    writeHeader();
    // A refused movie gets its header all the same, but never its name.
    if (_error != 0)
        _movieFile.discard(_file);
}

void mv19::addFrame()
{
    if (_error != 0) {
        puts("erreur! ");
        return;
    }
    encodeFrame();
    _currentFrame++;
    _framesInGroup++;
    if (_framesInGroup == kFramesPerKeyFrame)
        flushKeyFrame();
    if (_currentFrame < _totalFrames)
        return;

    printf("last %d %d\n", _framesInGroup, kFramesPerKeyFrame);
    if (_framesInGroup <= kFramesPerKeyFrame - 1)
        flushKeyFrame(); // with no frame pending its record is cancelled
    if (_error == 0)
        closeFile();
}

void mv19::flushKeyFrame()
{
    buildPalette();
    writeKeyFrame(0);
    writeKeyFrame(1);
    resetKeyFrame();
}

void mv19::resetKeyFrame()
{
    puts("- - - key frame reset");
    _keyFrameIndex++;
    _framesInGroup = 0;
    _totalTiles = 0;
}

// ---------------------------------------------------------------------------
// Block coder
// ---------------------------------------------------------------------------

void mv19::encodeFrame()
{
    const int j = _currentFrame - kFramesPerKeyFrame * _keyFrameIndex;
    for (int blockRow = 0; blockRow < _blockRows; blockRow++) {
        for (int blockColumn = 0; blockColumn < _blockCols; blockColumn++) {
            const int blockPos = blockRow * _blockCols + blockColumn;
            const int index = j * _blocksPerFrame + blockPos;
            const int *rowR = _planeR + (kTileSide * blockRow) * _width + kTileSide * blockColumn;
            const int *rowG = _planeG + (kTileSide * blockRow) * _width + kTileSide * blockColumn;
            const int *rowB = _planeB + (kTileSide * blockRow) * _width + kTileSide * blockColumn;
            for (int r = 0; r < kTileSide; r++) {
                for (int c = 0; c < kTileSide; c++) {
                    _blockR[8 * r + c] = (unsigned short)rowR[r * _width + c];
                    _blockG[8 * r + c] = (unsigned short)rowG[r * _width + c];
                    _blockB[8 * r + c] = (unsigned short)rowB[r * _width + c];
                }
            }
            _matchType = 255;

            if (isFlatTile()) {
                _matchType = 0;
                _map[index] = (unsigned short)rgb565(_blockMeanR, _blockMeanG, _blockMeanB);
                _mapType[index] = 0;
                continue;
            }
            if (_totalTiles > 0) {
                const int tile = findBestTile(j, blockPos);
                if (tile >= 0) {
                    _map[index] = (unsigned short)tile;
                    _mapType[index] = (unsigned char)_matchType;
                    continue;
                }
            }
            _map[index] = (unsigned short)_totalTiles;
            _mapType[index] = 1;
            storeNewTile();
        }
    }
}

int mv19::isFlatTile()
{
    unsigned sumR = 0, sumG = 0, sumB = 0;
    for (int i = 0; i < kTilePixels; i++) {
        sumR += _blockR[i];
        sumG += _blockG[i];
        sumB += _blockB[i];
    }
    _blockSumR = (unsigned short)sumR;
    _blockSumG = (unsigned short)sumG;
    _blockSumB = (unsigned short)sumB;

    // The test works at RGB565 precision.
    const int r0 = _blockR[0] >> 3, g0 = _blockG[0] >> 2, b0 = _blockB[0] >> 3;
    for (int i = 1; i < kTilePixels; i++) {
        const int d = std::abs(r0 - (_blockR[i] >> 3)) + std::abs(g0 - (_blockG[i] >> 2)) +
                      std::abs(b0 - (_blockB[i] >> 3));
        if (d > _threshold)
            return 0;
    }
    _blockMeanR = (unsigned short)(_blockSumR / kTilePixels);
    _blockMeanG = (unsigned short)(_blockSumG / kTilePixels);
    _blockMeanB = (unsigned short)(_blockSumB / kTilePixels);
    return 1;
}

int mv19::pixelDistance(int tile, unsigned char blockPixel, unsigned char tilePixel)
{
    return std::abs(_blockR[blockPixel] - _tileR[tile][tilePixel]) +
           std::abs(_blockG[blockPixel] - _tileG[tile][tilePixel]) +
           std::abs(_blockB[blockPixel] - _tileB[tile][tilePixel]);
}

int mv19::matchTile(int tile)
{
    return matchTileBelow(tile, INT_MAX);
}

int mv19::matchTileBelow(int tile, int bound)
{
    _matchType = 255;
    const int threshold = _matchThreshold;
    const int sumLimit = kTilePixels * threshold;
    const unsigned short *sums = _tileSums[tile];
    // Transforms only reorder pixels: a tile whose channel sums are too far
    // off cannot match under any of them.
    if (std::abs(_blockSumR - sums[0]) > sumLimit || std::abs(_blockSumG - sums[1]) > sumLimit ||
        std::abs(_blockSumB - sums[2]) > sumLimit)
        return 0;

    // The six transforms in one pass over the block's pixels; a transform
    // drops out at its first pixel beyond the threshold, or once its sum can
    // no longer stay below the bound.
    const unsigned short *tileR = _tileR[tile];
    const unsigned short *tileG = _tileG[tile];
    const unsigned short *tileB = _tileB[tile];
    int sum[6] = {0, 0, 0, 0, 0, 0};
    unsigned live = 0x3F;
    for (int p = 0; p < kTilePixels; p++) {
        const int r = _blockR[p], g = _blockG[p], b = _blockB[p];
        for (int t = 0; t < 6; t++) {
            if (!(live & (1u << t)))
                continue;
            const int s = kTransforms.pixel[t][p];
            const int d = std::abs(r - tileR[s]) + std::abs(g - tileG[s]) + std::abs(b - tileB[s]);
            if (d > threshold) {
                live &= ~(1u << t);
                continue;
            }
            sum[t] += d;
            if (sum[t] >= bound)
                live &= ~(1u << t);
        }
        if (!live)
            return 0;
    }

    // The smallest sum wins; equal sums keep the lower transform number.
    int best = tilecoding::kNoMatchSum;
    if (live & 1u) {
        best = sum[0];
        _matchType = 1;
    }
    for (int t = 1; t < 6; t++) {
        if ((live & (1u << t)) && sum[t] < best) {
            best = sum[t];
            _matchType = t + 1;
        }
    }
    return _matchType == 255 ? 0 : best;
}

int mv19::findBestTile(int j, int blockPos)
{
    int count = 0;
    int bestType = 255;
    int bestTile = 0;
    int best = tilecoding::kNoMatchSum;

    // The tile used at this block position in the previous frame of the key
    // frame is tried first. A flat block's colour word is tried as a tile
    // number too, when it names a tile of this key frame.
    if (j > 0) {
        const int hint = _map[(j - 1) * _blocksPerFrame + blockPos];
        if (hint < _totalTiles) {
            const int s = matchTile(hint);
            if (_matchType != 255) {
                bestType = _matchType;
                bestTile = hint;
                best = s;
                count = 1;
            }
        }
    }

    // Only strict improvements count; the sixth one is taken at once.
    // The scan first runs the sum pre-check over a chunk of tiles at a time;
    // the tiles that pass it are then tried in ascending order.
    // Sums are at most 64 x 255, so their differences fit in 16 bits.
    const short sumLimit = (short)std::min(kTilePixels * _matchThreshold, 32767);
    const short blockSumR = (short)_blockSumR, blockSumG = (short)_blockSumG,
                blockSumB = (short)_blockSumB;
    unsigned char passes[kScanChunk];
    short candidates[kScanChunk];
    for (int base = 0; base < _totalTiles && count < 6; base += kScanChunk) {
        const int chunk = std::min(kScanChunk, _totalTiles - base);
        const short *sumR = _searchSumR + base;
        const short *sumG = _searchSumG + base;
        const short *sumB = _searchSumB + base;
        for (int i = 0; i < chunk; i++) {
            short dr = (short)(blockSumR - sumR[i]);
            short dg = (short)(blockSumG - sumG[i]);
            short db = (short)(blockSumB - sumB[i]);
            dr = (short)(dr < 0 ? -dr : dr);
            dg = (short)(dg < 0 ? -dg : dg);
            db = (short)(db < 0 ? -db : db);
            passes[i] = (unsigned char)((dr <= sumLimit) & (dg <= sumLimit) & (db <= sumLimit));
        }
        // The passing tiles in ascending order, eight flags at a time.
        std::memset(passes + chunk, 0, size_t(kScanChunk - chunk));
        int nbCandidates = 0;
        for (int i = 0; i < chunk; i += 8) {
            uint64_t flags;
            std::memcpy(&flags, passes + i, sizeof flags);
            while (flags) {
                candidates[nbCandidates++] = (short)(i + __builtin_ctzll(flags) / 8);
                flags &= flags - 1;
            }
        }
        for (int c = 0; c < nbCandidates; c++) {
            const int i = candidates[c];
            const int k = base + i;
            // A transform's distance sum is at least the sum of the channel
            // sums' differences: a tile whose differences reach the best sum
            // cannot improve on it.
            const int lowerBound = std::abs(blockSumR - sumR[i]) + std::abs(blockSumG - sumG[i]) +
                                   std::abs(blockSumB - sumB[i]);
            if (lowerBound >= best || !cornersMayMatch(k))
                continue;
            const int s = matchTileBelow(k, best);
            if (_matchType == 255)
                continue;
            count++;
            bestType = _matchType;
            bestTile = k;
            best = s;
            if (count == 6)
                break;
        }
    }

    _matchType = bestType;
    return bestType == 255 ? -1 : bestTile;
}

bool mv19::cornersMayMatch(int tile)
{
    // Every transform takes the block's corners to the tile's corners.
    const unsigned char *corners = _searchCorners + size_t(tile) * kCornerBytes;
    auto cornerDistance = [&](int blockPixel, int tileCorner) {
        const unsigned char *c = corners + 3 * tileCorner;
        return std::abs(_blockR[blockPixel] - c[0]) + std::abs(_blockG[blockPixel] - c[1]) +
               std::abs(_blockB[blockPixel] - c[2]);
    };
    // Quick test: the block's first pixel must be close to some tile corner.
    bool near = false;
    for (int j = 0; j < 4 && !near; j++)
        near = cornerDistance(0, j) <= _matchThreshold;
    if (!near)
        return false;
    for (int t = 0; t < 6; t++) {
        bool alive = true;
        for (int i = 0; i < 4 && alive; i++) {
            const int target = kTransforms.pixel[t][kCorners[i]];
            const int j = target == 0 ? 0 : target == 7 ? 1 : target == 56 ? 2 : 3;
            alive = cornerDistance(kCorners[i], j) <= _matchThreshold;
        }
        if (alive)
            return true;
    }
    return false;
}

void mv19::storeNewTile()
{
    const int n = _totalTiles;
    std::memcpy(_tileR[n], _blockR, sizeof _blockR);
    std::memcpy(_tileG[n], _blockG, sizeof _blockG);
    std::memcpy(_tileB[n], _blockB, sizeof _blockB);
    TileInfo &info = _tileInfo[n];
    for (int i = 0; i < kTilePixels; i++) {
        _tileQR[n][i] = (unsigned short)(_blockR[i] >> 3);
        _tileQG[n][i] = (unsigned short)(_blockG[i] >> 2);
        _tileQB[n][i] = (unsigned short)(_blockB[i] >> 3);
        info.pix565[i] = (int)tilecoding::quantisedWord(_tileQR[n][i], _tileQG[n][i], _tileQB[n][i]);
    }
    _tileSums[n][0] = _blockSumR;
    _tileSums[n][1] = _blockSumG;
    _tileSums[n][2] = _blockSumB;
    _searchSumR[n] = (short)_blockSumR;
    _searchSumG[n] = (short)_blockSumG;
    _searchSumB[n] = (short)_blockSumB;
    unsigned char *corners = _searchCorners + size_t(n) * kCornerBytes;
    for (int i = 0; i < 4; i++) {
        corners[3 * i] = (unsigned char)_blockR[kCorners[i]];
        corners[3 * i + 1] = (unsigned char)_blockG[kCorners[i]];
        corners[3 * i + 2] = (unsigned char)_blockB[kCorners[i]];
    }
    _matchType = 255;
    _totalTiles++;
}

// ---------------------------------------------------------------------------
// Tile analysis
// ---------------------------------------------------------------------------

void mv19::countAllRuns(int tile)
{
    const QuantisedTile q{_tileQR[tile], _tileQG[tile], _tileQB[tile]};
    RunRecord &record = _runRecord[tile];
    RunRecord::Counts *blocks[4] = {&record.limit8, &record.limit16, &record.limit32,
                                    &record.limit64};
    const int limits[4] = {8, 16, 32, 64};
    for (int i = 0; i < 4; i++) {
        blocks[i]->runsH = countRuns(q, 0, limits[i], _threshold);
        blocks[i]->runsV = countRuns(q, 1, limits[i], _threshold);
    }
    for (int i = 0; i < 4; i++)
        blocks[i]->columnsBetter = blocks[i]->runsV < blocks[i]->runsH ? 1 : 0;
}

int mv19::countRuns64(int tile)
{
    const QuantisedTile q{_tileQR[tile], _tileQG[tile], _tileQB[tile]};
    return countRuns(q, _tileInfo[tile].scanOrder, 64, _threshold);
}

void mv19::analyseTile(int tile, unsigned char pass)
{
    TileInfo &info = _tileInfo[tile];
    RunRecord &record = _runRecord[tile];
    const QuantisedTile q{_tileQR[tile], _tileQG[tile], _tileQB[tile]};

    switch (pass) {
    case 0: {
        // Starting values, scan order and the run colours' histogram.
        info.maxRun = 7;
        info.usesPalette = 0;
        info.useTwoColours = 0;
        info.useLongRuns = 0;
        info.useRuns = 1;
        info.scanOrder = 0;
        info.twoColourCost = 0;
        info.longRunCost = 0;
        info.longRunsInPalette = 1;
        countAllRuns(tile);
        info.scanOrder = record.limit8.columnsBetter;
        info.nbRuns = info.scanOrder == 1 ? record.limit8.runsV : record.limit8.runsH;
        // Every later step of this tile works in the one scan order.
        record.limit16.columnsBetter = record.limit8.columnsBetter;
        record.limit32.columnsBetter = record.limit8.columnsBetter;
        record.limit64.columnsBetter = record.limit8.columnsBetter;
        info.nbRuns64 = countRuns64(tile);
        if (info.nbRuns64 == 1)
            puts("erreur one couleur AAAA");
        {
            const int order = info.scanOrder;
            tilecoding::walkRuns(q, order, 8, _threshold, [&](int, int start, int) {
                _colourCount[q.word(scanToRaster(order, start))]++;
            });
        }
        break;
    }
    case 2:
        // Raw cost.
        info.rawInPalette = 1;
        info.rawCost = 64;
        for (int i = 0; i < kTilePixels; i++) {
            if (!isInPalette((unsigned short)info.pix565[i])) {
                info.rawInPalette = 0;
                info.rawCost = 128;
                break;
            }
        }
        break;
    case 3: {
        // Short runs, merged up to 16 pixels when every colour is a palette entry.
        std::memset(runLen, 0, sizeof runLen);
        std::memset(runInPalette, 0, sizeof runInPalette);
        info.nbRuns = 0;
        info.maxRun = 7;
        info.nbRuns = collectRuns(q, info.scanOrder, 8, _threshold, runLen, runColour);
        info.cost = info.nbRuns + (info.nbRuns + 1) / 2;
        info.usesPalette = 1;
        for (int i = 0; i < info.nbRuns; i++) {
            if (!isInPalette(runColour[i])) {
                info.usesPalette = 0;
                info.cost++;
            }
        }
        if (info.usesPalette == 1) {
            for (int k = 0; k + 1 < info.nbRuns; k++) {
                if (runColour[k] != runColour[k + 1] || runLen[k] + runLen[k + 1] > 14)
                    continue;
                runLen[k] += runLen[k + 1] + 1;
                // Later runs and the first free place move down by one.
                for (int m = k + 1; m < info.nbRuns; m++) {
                    runLen[m] = m + 1 < kTilePixels ? runLen[m + 1] : 0;
                    runColour[m] = m + 1 < kTilePixels ? runColour[m + 1] : 0;
                }
                info.nbRuns--;
            }
            info.cost = info.nbRuns + (info.nbRuns + 1) / 2;
            info.maxRun = 15;
        }
        break;
    }
    case 4: {
        // Two colours, long runs and the choice of coding.
        const int order64 = record.limit64.columnsBetter;
        const int runs64 = collectRuns(q, order64, 64, _threshold, twoRunLen, twoRunColour);
        if (runs64 == 2)
            info.useTwoColours = 1;
        else if (runs64 == 1)
            puts(order64 == 0 ? "erreur one couleur A" : "erreur one couleur B");

        std::memset(longRunLen, 0, sizeof longRunLen);
        const int order32 = record.limit32.columnsBetter;
        const int longRuns = collectRuns(q, order32, 32, _threshold, longRunLen, longRunColour);
        if (longRuns >= 2 && longRuns <= 4)
            info.useLongRuns = 1;

        if (info.useTwoColours == 1) {
            info.twoColourCost = 1;
            for (int j = 0; j < 2; j++) {
                twoRunInPalette[j] = (unsigned char)isInPalette(twoRunColour[j]);
                info.twoColourCost += twoRunInPalette[j] ? 1 : 2;
            }
            info.cost = info.twoColourCost;
            info.scanOrder = order64;
            info.useLongRuns = 0;
        } else if (info.useLongRuns == 1) {
            info.longRunsInPalette = 1;
            for (int i = 0; i < longRuns; i++) {
                if (!isInPalette(longRunColour[i])) {
                    info.longRunsInPalette = 0;
                    break;
                }
            }
            info.longRunCost = info.longRunsInPalette ? longRuns + 2 : 2 * longRuns + 2;
            if (info.cost < info.longRunCost) {
                info.useLongRuns = 0;
            } else {
                info.cost = info.longRunCost;
                info.scanOrder = order32;
            }
        }

        if (info.rawCost <= info.cost) {
            info.useRuns = 0;
            info.usesPalette = info.rawInPalette;
        }
        break;
    }
    case 5:
        // Palette flags of the short runs.
        if (info.useRuns == 1 && info.nbRuns > 0) {
            for (int i = 0; i < info.nbRuns; i++)
                runInPalette[i] = (unsigned char)isInPalette(runColour[i]);
        }
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------
// Palette
// ---------------------------------------------------------------------------

void mv19::buildPalette()
{
    std::memset(_colourCount, 0, sizeof _colourCount);
    std::memset(_palette, 0, sizeof _palette);
    for (int t = 0; t < _totalTiles; t++)
        analyseTile(t, 0);
    choosePaletteColours();
}

void mv19::choosePaletteColours()
{
    std::memset(_palette, 0, sizeof _palette);
    std::vector<int> sorted(_colourCount, _colourCount + kColourCounters);
    bubbleSort(sorted.data(), kColourCounters);
    tilecoding::fillPalette(_colourCount, tilecoding::paletteThreshold(sorted.data()), _palette);
    indexPalette();
}

void mv19::bubbleSort(int *values, int count)
{
    // Ascending order; for plain integers any sort gives the bubble sort's result.
    if (count <= 1)
        return;
    std::sort(values, values + count);
}

void mv19::indexPalette()
{
    std::memset(_paletteSlot, 0, sizeof _paletteSlot);
    for (int entry = kPaletteSize - 1; entry >= 0; entry--)
        _paletteSlot[_palette[entry]] = (unsigned short)(entry + 1);
}

int mv19::isInPalette(unsigned short colour)
{
    return _paletteSlot[colour] != 0 ? 1 : 0;
}

int mv19::paletteIndex(unsigned short colour)
{
    return _paletteSlot[colour] != 0 ? _paletteSlot[colour] - 1 : 0;
}

// ---------------------------------------------------------------------------
// Tile records
// ---------------------------------------------------------------------------

void mv19::writeTile(int tile, bool write)
{
    if (!write)
        analyseTile(tile, 2);
    analyseTile(tile, 3);
    analyseTile(tile, 4);
    analyseTile(tile, 5);

    TileInfo &info = _tileInfo[tile];
    int type;
    if (info.useRuns == 0)
        type = info.usesPalette ? 1 : 0;
    else if (info.useTwoColours == 1)
        type = 8 + info.scanOrder;
    else if (info.useLongRuns == 1)
        type = 2 + info.scanOrder;
    else
        type = (info.usesPalette ? 6 : 4) + info.scanOrder;
    info.tileType = type;

    // The count pass adds up the bytes that the write pass writes.
    auto putByte = [&](unsigned value) {
        if (write)
            writeU8(value & 0xFF);
        else
            _tailleTiles += 1;
    };
    auto putWord = [&](unsigned value) {
        if (write)
            writeU16(value & 0xFFFF);
        else
            _tailleTiles += 2;
    };
    auto putColour = [&](unsigned short colour, bool asIndex) {
        if (asIndex)
            putByte((unsigned)paletteIndex(colour));
        else
            putWord(colour);
    };

    switch (type) {
    case 0:
    case 1: {
        for (int i = 0; i < kTilePixels; i++)
            runColour[i] = (unsigned short)info.pix565[i];
        if (!write) {
            _tailleTiles += type == 0 ? 2 * kTilePixels : kTilePixels;
            break;
        }
        unsigned char bytes[2 * kTilePixels];
        if (type == 0) {
            for (int i = 0; i < kTilePixels; i++)
                tilecoding::storeLE16(bytes + 2 * i, runColour[i]);
            writeBytes(bytes, 2 * kTilePixels);
        } else {
            for (int i = 0; i < kTilePixels; i++)
                bytes[i] = (unsigned char)paletteIndex(runColour[i]);
            writeBytes(bytes, kTilePixels);
        }
        break;
    }
    case 2:
    case 3: {
        const bool asIndex = info.longRunsInPalette == 1;
        putWord((info.longRunsInPalette ? 0x8000u : 0u) + longRunLen[2] * 1024u +
                longRunLen[1] * 32u + (unsigned)longRunLen[0]);
        putColour(longRunColour[0], asIndex);
        int covered = longRunLen[0] + 1;
        for (int k = 1; k < 4 && covered < kTilePixels; k++) {
            putColour(longRunColour[k], asIndex);
            covered += longRunLen[k] + 1;
        }
        break;
    }
    case 8:
    case 9:
        putByte(twoRunInPalette[1] * 128u + twoRunInPalette[0] * 64u + (unsigned)twoRunLen[0]);
        putColour(twoRunColour[0], twoRunInPalette[0] == 1);
        putColour(twoRunColour[1], twoRunInPalette[1] == 1);
        break;
    default: {
        // Types 4 to 7: each length byte is followed by the colours of its two runs.
        const bool paletteRuns = type >= 6;
        int covered = 0;
        // The runs cover the 64 pixels, so the walk ends within the 64 places.
        for (int first = 0; first + 1 < kTilePixels; first += 2) {
            const int second = first + 1;
            unsigned lengths;
            if (paletteRuns)
                lengths = (unsigned)runLen[first] << 4 | ((unsigned)runLen[second] & 0x0F);
            else
                lengths = (unsigned)runLen[first] << 5 | (unsigned)runLen[second] << 2 |
                          (unsigned)runInPalette[first] << 1 | runInPalette[second];
            putByte(lengths);
            putColour(runColour[first], runInPalette[first] == 1 || info.usesPalette == 1);
            covered += runLen[first] + 1;
            if (covered >= kTilePixels)
                break;
            putColour(runColour[second], runInPalette[second] == 1 || info.usesPalette == 1);
            covered += runLen[second] + 1;
            if (covered >= kTilePixels)
                break;
        }
        break;
    }
    }
}

// ---------------------------------------------------------------------------
// File
// ---------------------------------------------------------------------------

void mv19::writeBytes(const void *data, size_t size)
{
    if (_file)
        fwrite(data, 1, size, _file);
}

void mv19::writeU8(unsigned value)
{
    if (_file)
        tilecoding::write8(_file, value);
}

void mv19::writeU16(unsigned value)
{
    if (_file)
        tilecoding::write16(_file, value);
}

void mv19::writeU32(unsigned value)
{
    if (_file)
        tilecoding::write32(_file, value);
}

void mv19::writeHeader()
{
    puts("- - - ecrire header");
    _file = _movieFile.create(tilecoding::movieFilePath(_movieName, "mv19"));
    if (!_file) {
        // The conversion codes on; nothing is written for it.
        return;
    }
    writeU8(19);
    writeU8(_compressionRate);
    writeU16((unsigned)_width);
    writeU16((unsigned)_height);
    writeU8(_alpha);
    writeU8(_nbKeyFrames);
    writeU16(_totalFrames);

    printf("version: %d\n", 19);
    printf("qualite: %d\n", _compressionRate);
    printf("w x h : %d x %d\n", _width, _height);
    printf("_alpha: %d\n", _alpha);
    printf("_totalFrames: %d\n", _totalFrames);
}

void mv19::writeKeyFrame(int pass)
{
    if (pass == 0) {
        _tailleMap = 0;
        _tailleTiles = 0;
        for (int t = 0; t < _totalTiles; t++)
            writeTile(t, false);
        sortTilesByType();
        writeMap(0);
        return;
    }

    printf("- - - ecrire key frame %d / %d pass=%d\n", _keyFrameIndex, _nbKeyFrames, 1);
    if (_tailleMap == 0) {
        // A key frame without frames: the movie ended on a full key frame.
        puts("!! cancelled !!");
        return;
    }
    writeU16((unsigned)_totalTiles);
    writeU32((unsigned)_tailleTiles);
    _tailleMap = _tailleMap / 2;
    writeU32((unsigned)_tailleMap);
    for (int type = 0; type < kWrittenTileTypes; type++) {
        writeU16(_nbTilesDeType[type]);
        printf("_nbTilesDeType[%d] %d \n", type, _nbTilesDeType[type]);
    }
    printf("_totalTiles: %d\n", _totalTiles);
    printf("_tailleTiles: %d\n", _tailleTiles);
    printf("_tailleMap: %d\n", _tailleMap);
    _absoluteTotalTiles += _totalTiles;
    for (int i = 0; i < kPaletteSize; i++)
        writeU16(_palette[i]);
    writeMap(1);
    printf("- - - ecrire tiles %d\n", _totalTiles);
    for (int s = 0; s < _totalTiles; s++)
        writeTile(_sortedTiles[s], true);
}

void mv19::sortTilesByType()
{
    int position = 0;
    for (int type = 0; type < kTileTypes; type++) {
        _nbTilesDeType[type] = 0;
        for (int t = 0; t < _totalTiles; t++) {
            if (_tileInfo[t].tileType != type)
                continue;
            _tileInfo[t].sortedIndex = position;
            _sortedTiles[position] = t;
            _nbTilesDeType[type]++;
            position++;
        }
    }
    // From here on the map names tiles by their place in the tile section.
    const int entries = _framesInGroup * _blocksPerFrame;
    for (int i = 0; i < entries; i++) {
        if (_mapType[i] != 0)
            _map[i] = (unsigned short)_tileInfo[_map[i]].sortedIndex;
    }
}

void mv19::writeMap(int pass)
{
    printf("- - - ecrire map pass=%d\n", pass);
    const int frames = _framesInGroup;
    if (frames == 0)
        return;
    const int blocks = _blocksPerFrame;
    const bool write = pass == 1;

    // Change runs: per frame after the first, runs of equal change flags
    // (value differs from the previous frame's), one byte each:
    // flag x 128 + length - 1. A run ends at 128 blocks and at the frame's end.
    if (write) {
        for (int g = 1; g < frames; g++) {
            const unsigned short *previous = _map + size_t(g - 1) * blocks;
            const unsigned short *current = _map + size_t(g) * blocks;
            for (int b = 0; b < blocks;) {
                const bool changed = current[b] != previous[b];
                int length = 1;
                while (length < kMaxChangeRun && b + length < blocks &&
                       (current[b + length] != previous[b + length]) == changed)
                    length++;
                writeU8((changed ? 128u : 0u) + (unsigned)(length - 1));
                b += length;
            }
        }
    }

    // Values of the key frame's first frame.
    if (write) {
        for (int b = 0; b < blocks; b++)
            writeU16(_map[b]);
    } else {
        _tailleMap = 2 * blocks;
    }

    // Changed values of the later frames.
    for (int g = 1; g < frames; g++) {
        const unsigned short *previous = _map + size_t(g - 1) * blocks;
        const unsigned short *current = _map + size_t(g) * blocks;
        for (int b = 0; b < blocks; b++) {
            if (current[b] == previous[b])
                continue;
            if (write)
                writeU16(current[b]);
            else
                _tailleMap += 2;
        }
    }

    // Block codes, five to a word.
    if (write) {
        const int entries = frames * blocks;
        for (int k = 0; k < entries; k += 5)
            writeU16(packBlockCodes(_mapType + k));
    }
}

void mv19::closeFile()
{
    // Without a file the conversion ends on the error, not on END.
    if (!_file) {
        _movieFile.reportCreationError();
        return;
    }
    puts("- - - fermer Fichier MV19");
    printf("_absoluteTotalTiles = %d \n", _absoluteTotalTiles);
    if (_movieFile.commit(_file))
        puts("- - - END");
}

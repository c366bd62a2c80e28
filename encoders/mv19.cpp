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

// Five 3-bit block codes in one word, the first code in bits 2-0.
inline unsigned packBlockCodes(const unsigned char *codes)
{
    return codes[0] + codes[1] * 8u + codes[2] * 64u + codes[3] * 512u + codes[4] * 4096u;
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
    _tiles.release();
    _tileR = _tileG = _tileB = _tileA = nullptr;
    _tileQR = _tileQG = _tileQB = _tileQA = nullptr;
    _tileSums = nullptr;
    delete[] _map;
    delete[] _mapType;
    delete[] _planeR;
    delete[] _planeG;
    delete[] _planeB;
    _map = nullptr;
    _mapType = nullptr;
    _planeR = _planeG = _planeB = nullptr;
}

void mv19::startCompression(std::string movieName, int nbFrames)
{
    puts("start compression MV19 ");
    _movieName = movieName;
    std::cout << "movie: " << _movieName << std::endl;

    // A second start begins anew.
    releaseStores();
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
    if (!_workers)
        _workers.reset(new tilecoding::WorkerPool);
    _earlierSearch.assign(_blocksPerFrame, EarlierSearch{false, 0, {}});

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
    _search.reset();
}

// ---------------------------------------------------------------------------
// Block coder
// ---------------------------------------------------------------------------

tilecoding::TileStoreView mv19::tileStore() const
{
    return {_tileR, _tileG, _tileB, _tileSums};
}

// The block being coded, with the sums that isFlatTile gave it.
tilecoding::BlockPixels mv19::currentBlock() const
{
    tilecoding::BlockPixels block;
    block.load(_blockR, _blockG, _blockB);
    block.sumR = _blockSumR;
    block.sumG = _blockSumG;
    block.sumB = _blockSumB;
    return block;
}

// The value at the block's position in the previous frame of the key frame,
// tried as a tile number; -1 in the key frame's first frame.
int mv19::hintAt(int j, int blockPos) const
{
    return j > 0 ? _map[(j - 1) * _blocksPerFrame + blockPos] : -1;
}

// The scan of every block of the frame over the tiles of the key frame's
// earlier frames, all blocks at once. The scan goes through the store in
// order, so the sequential pass can go on with it over the tiles that the
// frame itself adds. Only a hint that names one of those cannot be tried
// here: such a block is searched again from the start.
void mv19::searchEarlierTiles(int j, int earlierTiles)
{
    const tilecoding::TileStoreView store = tileStore();
    _search.catchUp(store, earlierTiles);
    _workers->run(_blocksPerFrame, [&](int position) {
        EarlierSearch &earlier = _earlierSearch[position];
        earlier.searched = false;
        if (earlierTiles == 0)
            return;
        tilecoding::BlockPixels block;
        block.load(_planeR, _planeG, _planeB, _width, position / _blockCols, position % _blockCols);
        if (tilecoding::isFlatQuantised(block, _threshold))
            return;
        earlier.hint = hintAt(j, position);
        earlier.best = tilecoding::BestMatch();
        if (earlier.hint >= 0 && earlier.hint < earlierTiles)
            earlier.best.tryHint(block, store, earlier.hint, _matchThreshold);
        _search.improveMatch(block, store, 0, earlierTiles, _matchThreshold, earlier.best);
        earlier.searched = true;
    });
}

void mv19::encodeFrame()
{
    const int j = _currentFrame - kFramesPerKeyFrame * _keyFrameIndex;
    const int earlierTiles = _totalTiles;
    searchEarlierTiles(j, earlierTiles);

    const tilecoding::TileStoreView store = tileStore();
    for (int blockRow = 0; blockRow < _blockRows; blockRow++) {
        for (int blockColumn = 0; blockColumn < _blockCols; blockColumn++) {
            const int blockPos = blockRow * _blockCols + blockColumn;
            const int index = j * _blocksPerFrame + blockPos;
            tilecoding::BlockPixels block;
            block.load(_planeR, _planeG, _planeB, _width, blockRow, blockColumn);
            std::memcpy(_blockR, block.r, sizeof _blockR);
            std::memcpy(_blockG, block.g, sizeof _blockG);
            std::memcpy(_blockB, block.b, sizeof _blockB);
            _matchType = tilecoding::kNoMatch;

            if (isFlatTile()) {
                _matchType = 0;
                _map[index] = (unsigned short)rgb565(_blockMeanR, _blockMeanG, _blockMeanB);
                _mapType[index] = 0;
                continue;
            }
            if (_totalTiles > 0) {
                const EarlierSearch &earlier = _earlierSearch[blockPos];
                const bool hintAdded = earlier.hint >= earlierTiles && earlier.hint < _totalTiles;
                int tile;
                if (earlier.searched && !hintAdded) {
                    tilecoding::BestMatch best = earlier.best;
                    _search.catchUp(store, _totalTiles);
                    _search.improveMatch(block, store, earlierTiles, _totalTiles, _matchThreshold, best);
                    _matchType = best.type;
                    tile = best.type == tilecoding::kNoMatch ? -1 : best.tile;
                } else {
                    tile = findBestTile(j, blockPos);
                }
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
    tilecoding::BlockPixels block;
    block.load(_blockR, _blockG, _blockB);
    _blockSumR = (unsigned short)block.sumR;
    _blockSumG = (unsigned short)block.sumG;
    _blockSumB = (unsigned short)block.sumB;
    // The test works at RGB565 precision.
    if (!tilecoding::isFlatQuantised(block, _threshold))
        return 0;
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
    const tilecoding::BlockPixels block = currentBlock();
    int sum;
    _matchType = tilecoding::matchTile(block, tileStore(), tile, _matchThreshold, sum);
    return sum;
}

int mv19::findBestTile(int j, int blockPos)
{
    const tilecoding::BlockPixels block = currentBlock();
    const tilecoding::TileStoreView store = tileStore();
    _search.catchUp(store, _totalTiles);
    // The hint names a tile of this key frame only below _totalTiles.
    tilecoding::BestMatch best;
    const int hint = hintAt(j, blockPos);
    if (hint >= 0 && hint < _totalTiles)
        best.tryHint(block, store, hint, _matchThreshold);
    _search.improveMatch(block, store, 0, _totalTiles, _matchThreshold, best);
    _matchType = best.type;
    return best.type == tilecoding::kNoMatch ? -1 : best.tile;
}

void mv19::storeNewTile()
{
    const int n = _totalTiles;
    const tilecoding::BlockPixels block = currentBlock();
    _tiles.store(n, block);
    TileInfo &info = _tileInfo[n];
    for (int i = 0; i < kTilePixels; i++)
        info.pix565[i] = (int)tilecoding::quantisedWord(_tileQR[n][i], _tileQG[n][i], _tileQB[n][i]);
    _matchType = tilecoding::kNoMatch;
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

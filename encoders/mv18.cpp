/*
 * Encodes a movie into the MV18 format. startCompression allocates the stores and sets the
 * thresholds; each addFrame then codes one frame of the colour planes into the map, and the frame
 * that reaches the announced count calls finishCompression, which builds the palette and writes
 * the file. Each block becomes a flat RGB565 colour, the number of the first stored tile within
 * the match threshold, or a new tile appended to the store. The count pass fixes every tile's type
 * and record size, sorts the tiles and renumbers the map; the write pass then writes that same
 * state.
 */
#include "encoders/mv18.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "encoders/filefields.h"
#include "encoders/tilecoding.h"
#include "encoders/tilerecords.h"

using namespace mvformat;
using tilecoding::absDiff;
using tilecoding::FieldSink;

mv18::mv18()
    : _file(nullptr), _movieName(), _compressionRate(0), _currentFrame(0), _totalTiles(0),
      _error(0)
{
    // A fresh object holds no stores: the pointers are null, which addFrame reads as not started.
    tilecoding::releaseStores(*this); // none until startCompression
    _framesRefused = 0;
    std::cout << "mv18 constructor" << std::endl;
}

mv18::~mv18() = default;

// ---------------------------------------------------------------------------
// Lifecycle

void mv18::startCompression(std::string movieName, int nbFrames)
{
    tilecoding::announceStart(*this, "MV18", movieName);
    tilecoding::allocateStores(*this);
    // The tile search restarts together with the emptied tile store.
    _search.reset();

    // Kept as 16 bits, while the status below judges the full int, so a count that is too large is
    // refused even though its 16-bit copy wraps.
    _totalFrames = (uint16_t)nbFrames;
    _currentFrame = 0;
    _framesRefused = 0;
    _totalTiles = 0;
    tilecoding::takeCompressionRate(*this);
    tilecoding::takeFrameSize(*this, kMv18Frame);

    if (!_workers)
        _workers.reset(new tilecoding::WorkerPool);
    _earlierMatch.assign(_blocksPerFrame, -1);
    _earlierMatchType.assign(_blocksPerFrame, tilecoding::kNoMatch);

    // Set last. Only a count from 1 to kMaxFrames leaves the encoder coding; a negative count,
    // read as unsigned, counts as too many.
    _error = tilecoding::frameCountStatus(nbFrames);
}

void mv18::addFrame()
{
    if (_error != kCoding) {
        puts("erreur! ");
        // The movie's last frame ends a conversion stopped by the tile limit
        // on the line that says so.
        ++_framesRefused;
        // Frames seen so far are the coded ones plus the refused ones. For example, with 200
        // announced and the limit crossed on frame 120, the 80th refused frame makes 120 + 80 =
        // 200 and prints the line.
        if (_error == kTooManyTiles && _currentFrame + _framesRefused == _totalFrames)
            reportTileLimit();
        return;
    }
    // Not started, or the movie is already finished: there is no frame to code.
    if (_planeR == nullptr)
        return;

    encodeFrame();
    // The limit is checked after the whole frame, so the frame that crosses it is still coded in
    // full.
    if (_totalTiles > kTileLimit)
        _error = kTooManyTiles;
    _currentFrame = _currentFrame + 1;
    if (_currentFrame >= _totalFrames)
        finishCompression();
}

void mv18::finishCompression()
{
    // The planes are freed first, because the palette and the file read only the tile store and
    // the map.
    tilecoding::releasePlanes(*this);

    if (_error == kCoding) {
        // The palette comes before both passes, because pricing a tile's records depends on which
        // colours are in it.
        buildPalette();
        writeFile(0);
        writeFile(1);
    } else if (_error == kTooManyTiles) {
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
    // The sums are kept even for a block that is not flat, since currentBlock hands them to the
    // tile match and to the tile store.
    _blockSumR = (uint16_t)tilecoding::channelSum(_blockR);
    _blockSumG = (uint16_t)tilecoding::channelSum(_blockG);
    _blockSumB = (uint16_t)tilecoding::channelSum(_blockB);
    if (!tilecoding::isFlat(_blockR, _blockG, _blockB, _threshold))
        return 0;
    _blockMeanR = (uint16_t)(_blockSumR / tilecoding::kTilePixels);
    _blockMeanG = (uint16_t)(_blockSumG / tilecoding::kTilePixels);
    _blockMeanB = (uint16_t)(_blockSumB / tilecoding::kTilePixels);
    return 1;
}

int mv18::flatTileError()
{
    return tilecoding::flatError(_blockR, _blockG, _blockB);
}

void mv18::matchTile(int tile)
{
    const tilecoding::BlockPixels block = tilecoding::currentBlock(*this);
    int sum;
    const int type = tilecoding::matchTile(block, tilecoding::storeView(*this), tile, _matchThreshold, sum);
    if (type != tilecoding::kNoMatch)
        _matchType = type;
}

void mv18::codeFlatBlock(int index, int previousIndex)
{
    // Code 0 marks the value as an RGB565 colour rather than a tile number.
    _matchType = 0;
    const int v = (int)tilecoding::rgb565(_blockMeanR, _blockMeanG, _blockMeanB);
    _map[index] = (uint16_t)v;
    // Keep the previous frame's value at this position when it is close
    // enough, so that the position's values form longer runs in the file.
    if (previousIndex >= 0) {
        const int p = _map[previousIndex];
        // The tolerance is a quarter of the rate, rounded down: rate 8 allows a distance of 2, and
        // any rate under 4 allows distance 0 only.
        if (rgb565Distance(v, p) <= _threshold / 4)
            _map[index] = (uint16_t)p;
    }
    _mapType[index] = 0;
}

void mv18::storeNewTile(int index)
{
    const int n = _totalTiles;
    const tilecoding::BlockPixels block = tilecoding::currentBlock(*this);
    // The new tile takes the next free slot, numbered by the tile count before it, and the map
    // stores that number with code 1.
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
    const tilecoding::TileStoreView store = tilecoding::storeView(*this);
    // The search state is brought up to the earlier tiles before the worker tasks read it
    // together.
    _search.catchUp(store, earlierTiles);
    // Neighbouring blocks are searched together, over the same tiles.
    constexpr int kGroup = tilecoding::TileSearch::kMaxBlocks;
    // There is one task per group, with the count rounded up: with groups of 4 and 10 blocks there
    // are 3 tasks, the last with 2 blocks.
    _workers->run((_blocksPerFrame + kGroup - 1) / kGroup, [&](int group) {
        tilecoding::BlockPixels blocks[kGroup] = {};
        int positions[kGroup], tiles[kGroup], types[kGroup];
        int count = 0;
        const int end = std::min(_blocksPerFrame, (group + 1) * kGroup);
        for (int position = group * kGroup; position < end; ++position) {
            // Every entry is reset each frame, so no match from an earlier frame survives, even
            // when there are no earlier tiles.
            _earlierMatch[position] = -1;
            _earlierMatchType[position] = tilecoding::kNoMatch;
            if (earlierTiles == 0)
                continue;
            tilecoding::BlockPixels &block = blocks[count];
            block.load(_planeR, _planeG, _planeB, _width, position / _blockCols, position % _blockCols);
            // A block whose pixels share one RGB565 word is coded flat unsearched.
            if (tilecoding::isFlat(block, _threshold) && tilecoding::flatError(block) == 0)
                continue;
            positions[count++] = position;
        }
        // Each task writes only its own positions, so the tasks share no written entries.
        _search.firstMatches(blocks, count, store, 0, earlierTiles, _matchThreshold, tiles, types);
        for (int i = 0; i < count; ++i) {
            _earlierMatch[positions[i]] = tiles[i];
            _earlierMatchType[positions[i]] = types[i];
        }
    });
}

void mv18::encodeFrame()
{
    const int f = _currentFrame;
    // The tile count before this frame; tiles numbered from here on were added by the frame
    // itself.
    const int earlierTiles = _totalTiles;
    searchEarlierTiles(earlierTiles);

    const tilecoding::TileStoreView store = tilecoding::storeView(*this);
    for (int blockRow = 0; blockRow < _blockRows; ++blockRow) {
        for (int blockCol = 0; blockCol < _blockCols; ++blockCol) {
            const int position = blockRow * _blockCols + blockCol;
            const int index = f * _blocksPerFrame + position;
            const int previousIndex = f > 0 ? (f - 1) * _blocksPerFrame + position : -1;

            tilecoding::copyBlock(_planeR, _planeG, _planeB, _width, blockRow, blockCol, _blockR, _blockG, _blockB);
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
            // The tiles this frame added are searched only when no earlier tile matched, which
            // keeps the lowest matching number.
            if (tile < 0 && _totalTiles > earlierTiles) {
                _search.catchUp(store, _totalTiles);
                tile = _search.firstMatch(tilecoding::currentBlock(*this), store, earlierTiles, _totalTiles, _matchThreshold, type);
            }
            if (tile >= 0) {
                _matchType = type;
                _map[index] = (uint16_t)tile;
                _mapType[index] = (uint8_t)type;
                continue;
            }

            // A block that is flat within the threshold but not exact is coded flat only when no
            // tile matched; otherwise it becomes a new tile.
            if (flat)
                codeFlatBlock(index, previousIndex);
            else
                storeNewTile(index);
        }
    }
}

// ---------------------------------------------------------------------------
// Tile analysis

tilecoding::QuantisedTile mv18::quantisedTile(int tile) const
{
    return {_tileQR[tile], _tileQG[tile], _tileQB[tile]};
}

tilecoding::ShortRunArrays mv18::shortRuns()
{
    return {runLen, runColour, runInPalette};
}

int mv18::tilePixelColour(int tile, int raster)
{
    return (int)quantisedTile(tile).word(raster);
}

int mv18::countRuns(int tile, int vertical, int maxRun)
{
    return tilecoding::countRuns(quantisedTile(tile), vertical, maxRun + 1, _threshold);
}

void mv18::analyseTile(int tile, uint8_t pass)
{
    // The palette index is brought up to date with _palette before every pass.
    _paletteIndex.follow(_palette);
    switch (pass) {
    case 0:
        startTileAnalysis(tile);
        break;
    case 1:
        countTileColours(tile);
        break;
    case 2:
        analyseShortRuns(tile);
        break;
    case 3:
        chooseTileCoding(tile);
        break;
    case 5:
        flagPaletteRuns(tile);
        break;
    default:
        break;
    }
}

void mv18::startTileAnalysis(int tile)
{
    TileInfo &info = _tileInfo[tile];
    tilecoding::startCoding(info);
    for (int i = 0; i < kTilePixels; ++i) {
        pix565[i] = tilePixelColour(tile, i);
        runLen[i] = 0;
        runInPalette[i] = 0;
    }
    // Both scan orders are counted with a run limit of kShortRunLimit, since countRuns adds one,
    // and the order with fewer runs is kept.
    info.runsH = countRuns(tile, kRowOrder, kShortRunLimit - 1);
    info.runsV = countRuns(tile, kColumnOrder, kShortRunLimit - 1);
    info.scanOrder = tilecoding::fewerRunsOrder(info.runsH, info.runsV);
    info.nbRuns = info.scanOrder == kColumnOrder ? info.runsV : info.runsH;
}

void mv18::countTileColours(int tile)
{
    const TileInfo &info = _tileInfo[tile];
    tilecoding::countRunColours(quantisedTile(tile), info.scanOrder, info.maxRun + 1, _threshold, _colourCount);
}

void mv18::analyseShortRuns(int tile)
{
    for (int i = 0; i < kTilePixels; ++i)
        pix565[i] = tilePixelColour(tile, i);
    tilecoding::codeShortRuns(_tileInfo[tile], quantisedTile(tile), _threshold, _paletteIndex, shortRuns());
}

void mv18::chooseTileCoding(int tile)
{
    TileInfo &info = _tileInfo[tile];
    const int longRuns = tilecoding::collectRuns(quantisedTile(tile), info.scanOrder, kLongRunLimit, _threshold,
                                                 longRunLen, longRunColour);
    // Long runs are only considered when there are no more than kMaxLongRuns of them; raw coding
    // is priced in every case.
    if (longRuns <= kMaxLongRuns)
        tilecoding::takeLongRunsIfCheaper(info, longRunColour, longRuns, _paletteIndex);
    tilecoding::priceRawCoding(info, pix565, _paletteIndex);
    tilecoding::takeRawIfCheaper(info);
}

void mv18::flagPaletteRuns(int tile)
{
    tilecoding::flagShortRunColours(_tileInfo[tile], shortRuns(), _paletteIndex);
}

// ---------------------------------------------------------------------------
// Palette

bool mv18::isPaletteEntry(int colour)
{
    _paletteIndex.follow(_palette);
    return _paletteIndex.contains(colour);
}

int mv18::paletteIndex(uint16_t colour)
{
    _paletteIndex.follow(_palette);
    return _paletteIndex.index(colour);
}

void mv18::bubbleSort(int32_t *values, int count)
{
    tilecoding::sortCounts(values, count);
}

void mv18::buildPalette()
{
    // Pass 1 adds to the colour counts across all tiles, so the counts start at zero.
    memset(_colourCount, 0, sizeof(_colourCount));
    memset(_palette, 0, sizeof(_palette));
    for (int t = 0; t < _totalTiles; ++t) {
        // Pass 0 comes before pass 1 for each tile, because pass 1 scans in the order that pass 0
        // chose.
        analyseTile(t, 0);
        analyseTile(t, 1);
    }
    tilecoding::choosePaletteColours(_colourCount, _palette);
}

// ---------------------------------------------------------------------------
// Tile records

void mv18::writeTile(int tile, bool write)
{
    analyseTile(tile, 2);
    analyseTile(tile, 3);
    analyseTile(tile, 5);

    TileInfo &info = _tileInfo[tile];
    const int type = tilecoding::tileTypeOf(info.useRuns == 1, info.usesPalette == 1, false,
                                            info.useLongRuns == 1, info.scanOrder);
    // The type is stored only in the count pass, where sortTilesByType reads it; the write pass
    // computes it again from the same tile and palette.
    if (!write)
        info.tileType = type;

    FieldSink out = write ? FieldSink::writer(_file) : FieldSink::counter(_tailleTiles);
    switch (type) {
    case kRawWords:
    case kRawIndices:
        // The raw record takes its words from runColour, so the tile's pixels are copied there
        // first.
        std::copy(pix565, pix565 + kTilePixels, runColour);
        tilecoding::writeRawRecord(out, runColour, type == kRawIndices, _paletteIndex);
        break;
    case kLongRunsInRows:
    case kLongRunsInColumns:
        tilecoding::writeLongRunRecord(out, info.longRunsInPalette == 1, longRunLen, longRunColour, _paletteIndex);
        break;
    default:
        tilecoding::writeShortRunRecord(out, tilecoding::RunLayout::kLengthsFirst, type >= kPaletteRunsInRows,
                                        runLen, runColour, runInPalette, info.usesPalette == 1, _paletteIndex);
        break;
    }
}

// ---------------------------------------------------------------------------
// File writer

std::string mv18::outputFileName() const
{
    return tilecoding::movieFilePath(_movieName, "mv18");
}

void mv18::sortTilesByType()
{
    tilecoding::sortTilesByType(_tileInfo, _totalTiles, kMv18TypeCounters, _sortedTiles, _nbTilesDeType);
    for (int type = 0; type < kMv18TypeCounters; ++type)
        printf("nb tiles type %d : %d \n", type, _nbTilesDeType[type]);
    // This is done once, in the count pass, so the map that the write pass writes already holds
    // the sorted tile numbers.
    tilecoding::renumberTiles(_map, _mapType, _totalFrames * _blocksPerFrame, _tileInfo);
}

// The record of one block position: its values over the frames as runs of
// equal values (whatever their block codes) when that is shorter, else raw.
void mv18::writeBlockPosition(int position, bool write)
{
    const int frames = _totalFrames;
    uint8_t lengths[kMaxFrames];
    uint16_t values[kMaxFrames];
    int runs = 0;
    for (int f = 0; f < frames && f < kMaxFrames; ++f) {
        const uint16_t v = _map[f * _blocksPerFrame + position];
        if (runs > 0 && values[runs - 1] == v) {
            lengths[runs - 1] += 1;
        } else {
            values[runs] = v;
            // Lengths are stored as the run length minus one: values A A B give lengths 1 and 0.
            lengths[runs] = 0;
            ++runs;
        }
    }

    FieldSink out = FieldSink::writer(_file);
    // Runs are used when three times their count is under twice the frame count: 250 frames with
    // 100 runs gives 300 < 500.
    const bool runForm = 3 * runs < 2 * frames;
    if (!write) {
        // An odd number of length bytes is counted as if padded to a word;
        // the record itself carries no padding byte.
        _tailleMap += runForm ? 2 + runs + 2 * runs + (runs & 1) : 2 + 2 * frames;
    } else if (runForm) {
        out.u16(runs);
        for (int r = 0; r < runs; ++r)
            out.u8(lengths[r]);
        for (int r = 0; r < runs; ++r)
            out.u16(values[r]);
    } else {
        out.u16(0);
        for (int f = 0; f < frames; ++f)
            out.u16(_map[f * _blocksPerFrame + position]);
    }
}

void mv18::writeMap(int write)
{
    if (!write)
        _tailleMap = 0;
    for (int b = 0; b < _blocksPerFrame; ++b)
        writeBlockPosition(b, write != 0);
    if (write) {
        FieldSink out = FieldSink::writer(_file);
        // The block codes follow all positions and are only written; the count pass leaves them
        // out of _tailleMap.
        tilecoding::writeBlockCodes(out, _mapType, _totalFrames * _blocksPerFrame,
                                    tilecoding::BlockCodeOrder::kFirstInHighBits);
    }
}

// The count pass: every tile's type and record size, the order of the tile
// section, and the map count.
void mv18::countFile()
{
    _tailleMap = 0;
    _tailleTiles = 0;
    // Tiles are priced first, since the sort reads each tile's type.
    for (int t = 0; t < _totalTiles; ++t)
        writeTile(t, false);
    sortTilesByType();
    writeMap(0);
}

void mv18::writeFile(int pass)
{
    printf("ecriture Fichier MV18 pass=%d\n", pass);
    if (pass == 0) {
        countFile();
        return;
    }

    // The movie's name is only taken by a file written whole; the error
    // lines come from _movieFile.
    _file = _movieFile.create(outputFileName());
    // When create fails, nothing more is written; create has already printed the reason.
    if (_file == nullptr)
        return;

    FieldSink out = FieldSink::writer(_file);
    tilecoding::writeHeaderStart(out, kMv18Version, _compressionRate & 0xFF, _width, _height, _alpha, 0,
                                 _totalFrames);
    // This halves _tailleMap itself, so the printed size is the halved one.
    tilecoding::writeTileSetSizes(out, _totalTiles, _tailleTiles, _tailleMap);
    tilecoding::writeTypeCounts(out, _nbTilesDeType, kMv18TileTypes);
    tilecoding::printHeaderLines(kMv18Version, _compressionRate, _width, _height, _alpha, _totalFrames);
    tilecoding::printTileSetSizes(_totalTiles, _tailleTiles, _tailleMap);

    tilecoding::writePalette(out, _palette);
    writeMap(1);
    for (int s = 0; s < _totalTiles; ++s)
        writeTile(_sortedTiles[s], true);

    // The closing line only for a file that was written whole.
    if (_movieFile.commit(_file))
        puts("FIN ecriture Fichier MV18");
}

/*
 * Encodes a movie as a series of key frames of up to kFramesPerKeyFrame frames, each coding every
 * block of a frame as a flat RGB565 colour (block code 0), as a reference to a tile stored earlier
 * in the same key frame with its match type, or as a new tile (block code 1). encodeFrame first
 * searches all blocks in parallel over the tiles of the key frame's earlier frames, then a
 * sequential pass carries each search on over the tiles the frame itself adds. When a key frame
 * fills, or the movie ends, flushKeyFrame builds a palette from the tiles' run colours, runs a
 * count pass and a write pass over tiles and map, then empties the tile store. The header is
 * written by startCompression, and closeFile gives the file its name after the last frame;
 * addFrame is called once per frame in between.
 */
#include "encoders/mv19.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "encoders/filefields.h"
#include "encoders/tilecoding.h"
#include "encoders/tilerecords.h"

using namespace mvformat;
using tilecoding::FieldSink;
using tilecoding::rgb565;

// ---------------------------------------------------------------------------
// Lifecycle and key frames
// ---------------------------------------------------------------------------

mv19::mv19()
{
    _file = nullptr;
    tilecoding::releaseStores(*this); // none until startCompression
    std::cout << "mv19 constructor" << std::endl;
}

mv19::~mv19()
{
    // A movie abandoned before its last frame leaves no file behind.
    _movieFile.discard(_file);
}

void mv19::startCompression(std::string movieName, int nbFrames)
{
    tilecoding::announceStart(*this, "MV19", movieName);
    tilecoding::allocateStores(*this);
    _search.reset();
    startCounters(nbFrames);
    tilecoding::takeCompressionRate(*this);
    tilecoding::takeFrameSize(*this, kMv19Frame);

    // The worker pool is created on the first movie only and then reused.
    if (!_workers)
        _workers.reset(new tilecoding::WorkerPool);
    // This needs _blocksPerFrame from takeFrameSize, so it comes after it; each entry starts
    // unsearched.
    _earlierSearch.assign(_blocksPerFrame, EarlierSearch{false, 0, {}});

    // The status is set before the header so a refused movie's file can be dropped right after,
    // and addFrame then codes nothing while it differs from kCoding.
    _error = tilecoding::frameCountStatus(nbFrames);
    // The header uses the key frame count from startCounters and the frame size, so both must be
    // set above.
    writeHeader();
    // A refused movie gets its header all the same, but never its name.
    if (_error != kCoding)
        _movieFile.discard(_file);
}

// The frame count, the key frames it makes (ceil(frames / 16), in a byte)
// and the counters of the first key frame.
void mv19::startCounters(int nbFrames)
{
    _totalFrames = (unsigned short)nbFrames;
    _currentFrame = 0;
    _totalTiles = 0;
    _keyFrameIndex = 0;
    _framesInGroup = 0;
    _absoluteTotalTiles = 0;

    // With 16 frames per key frame, 40 frames give 40 / 16 = 2, and since 32 < 40 the count
    // becomes 3; 32 frames give exactly 2.
    unsigned char keyFrames = (unsigned char)(_totalFrames / kFramesPerKeyFrame);
    if (kFramesPerKeyFrame * keyFrames < _totalFrames)
        keyFrames = (unsigned char)(keyFrames + 1);
    _nbKeyFrames = keyFrames;
    printf("frames / keyFrames %d / %d \n", _totalFrames, _nbKeyFrames);
}

void mv19::addFrame()
{
    // Frames handed over after a refusal are dropped without being coded.
    if (_error != kCoding) {
        puts("erreur! ");
        return;
    }
    encodeFrame();
    _currentFrame++;
    _framesInGroup++;
    // A full group is written out at once, so at most kFramesPerKeyFrame frames of map and tiles
    // are ever held.
    if (_framesInGroup == kFramesPerKeyFrame)
        flushKeyFrame();
    if (_currentFrame < _totalFrames)
        return;

    printf("last %d %d\n", _framesInGroup, kFramesPerKeyFrame);
    // _framesInGroup is 0 to 15 here: 40 frames leave 8 frames for this flush, while 32 frames
    // leave none, and that flush writes no record.
    if (_framesInGroup <= kFramesPerKeyFrame - 1)
        flushKeyFrame(); // with no frame pending its record is cancelled
    if (_error == kCoding)
        closeFile();
}

void mv19::flushKeyFrame()
{
    // The palette must exist before both passes, because they price and write colours as palette
    // indices; the count pass sets the sizes, the tile order and the renumbered map that the write
    // pass uses.
    buildPalette();
    writeKeyFrame(0);
    writeKeyFrame(1);
    resetKeyFrame();
}

void mv19::resetKeyFrame()
{
    puts("- - - key frame reset");
    // Advancing the index puts the next frame back at position j = 0 in encodeFrame.
    _keyFrameIndex++;
    _framesInGroup = 0;
    // The next key frame's tiles overwrite the store from number 0, and the search keys are
    // dropped with them.
    _totalTiles = 0;
    _search.reset();
}

// ---------------------------------------------------------------------------
// Block coder
// ---------------------------------------------------------------------------

// The value at the block's position in the previous frame of the key frame,
// tried as a tile number; -1 in the key frame's first frame.
int mv19::hintAt(int j, int blockPos) const
{
    // Frame j of the key frame starts at j * _blocksPerFrame in _map; the value read may be a flat
    // colour rather than a tile, which is why every caller checks its range.
    return j > 0 ? _map[(j - 1) * _blocksPerFrame + blockPos] : -1;
}

// The scan of every block of the frame over the tiles of the key frame's
// earlier frames, all blocks at once. The scan goes through the store in
// order, so the sequential pass can go on with it over the tiles that the
// frame itself adds. Only a hint that names one of those cannot be tried
// here: such a block is searched again from the start.
void mv19::searchEarlierTiles(int j, int earlierTiles)
{
    const tilecoding::TileStoreView store = tilecoding::storeView(*this);
    // Brings the search keys up to the earlierTiles tiles before any thread uses them.
    _search.catchUp(store, earlierTiles);
    // Neighbouring blocks are searched together, over the same tiles.
    constexpr int kGroup = tilecoding::TileSearch::kMaxBlocks;
    // One task per group of neighbouring blocks: with groups of 4, 10 blocks give 3 groups, the
    // last holding positions 8 and 9.
    _workers->run((_blocksPerFrame + kGroup - 1) / kGroup, [&](int group) {
        tilecoding::BlockPixels blocks[kGroup] = {};
        tilecoding::BestMatch best[kGroup];
        int positions[kGroup];
        int count = 0;
        const int end = std::min(_blocksPerFrame, (group + 1) * kGroup);
        for (int position = group * kGroup; position < end; ++position) {
            EarlierSearch &earlier = _earlierSearch[position];
            // Every entry is cleared first, so a result left from the previous frame is never
            // used; in a key frame's first frame no entry is searched.
            earlier.searched = false;
            if (earlierTiles == 0)
                continue;
            tilecoding::BlockPixels &block = blocks[count];
            block.load(_planeR, _planeG, _planeB, _width, position / _blockCols, position % _blockCols);
            // Flat blocks are left out, since encodeFrame codes them as colours before it looks at
            // any search result.
            if (tilecoding::isFlatQuantised(block, _threshold))
                continue;
            // The hint is kept even when it is not tried, so encodeFrame can see whether it names
            // a tile added by this frame.
            earlier.hint = hintAt(j, position);
            best[count] = tilecoding::BestMatch();
            if (earlier.hint >= 0 && earlier.hint < earlierTiles)
                best[count].tryHint(block, store, earlier.hint, _matchThreshold);
            // Searched blocks are packed at the front of blocks and best; positions maps each slot
            // back to its block.
            positions[count++] = position;
        }
        _search.improveMatches(blocks, count, store, 0, earlierTiles, _matchThreshold, best);
        for (int i = 0; i < count; ++i) {
            // Each group writes only its own positions, so no two threads touch the same entry.
            _earlierSearch[positions[i]].best = best[i];
            _earlierSearch[positions[i]].searched = true;
        }
    });
}

void mv19::encodeFrame()
{
    // The frame's place in its key frame: frame 35 with _keyFrameIndex 2 is j = 35 - 32 = 3.
    const int j = _currentFrame - kFramesPerKeyFrame * _keyFrameIndex;
    // The tile count before this frame adds any; tiles below it were searched in parallel, and the
    // rest are searched here.
    const int earlierTiles = _totalTiles;
    searchEarlierTiles(j, earlierTiles);

    const tilecoding::TileStoreView store = tilecoding::storeView(*this);
    for (int blockRow = 0; blockRow < _blockRows; blockRow++) {
        for (int blockColumn = 0; blockColumn < _blockCols; blockColumn++) {
            const int blockPos = blockRow * _blockCols + blockColumn;
            const int index = j * _blocksPerFrame + blockPos;
            tilecoding::copyBlock(_planeR, _planeG, _planeB, _width, blockRow, blockColumn, _blockR, _blockG, _blockB);
            _matchType = tilecoding::kNoMatch;

            if (isFlatTile()) {
                _matchType = 0;
                // A flat block stores its mean colour as an RGB565 word in the map, and code 0
                // marks it as a colour rather than a tile.
                _map[index] = (unsigned short)rgb565(_blockMeanR, _blockMeanG, _blockMeanB);
                _mapType[index] = 0;
                continue;
            }
            if (_totalTiles > 0) {
                const EarlierSearch &earlier = _earlierSearch[blockPos];
                // A hint in [earlierTiles, _totalTiles) names a tile stored earlier in this same
                // scan, which the parallel search could not try.
                const bool hintAdded = earlier.hint >= earlierTiles && earlier.hint < _totalTiles;
                int tile;
                if (earlier.searched && !hintAdded) {
                    tilecoding::BestMatch best = earlier.best;
                    // The store grows during the frame, so the keys are caught up before each
                    // continued search.
                    _search.catchUp(store, _totalTiles);
                    _search.improveMatch(tilecoding::currentBlock(*this), store, earlierTiles, _totalTiles, _matchThreshold, best);
                    _matchType = best.type;
                    tile = best.type == tilecoding::kNoMatch ? -1 : best.tile;
                } else {
                    // Unsearched blocks and blocks with such a hint get a full search over every
                    // tile of the key frame.
                    tile = findBestTile(j, blockPos);
                }
                if (tile >= 0) {
                    _map[index] = (unsigned short)tile;
                    _mapType[index] = (unsigned char)_matchType;
                    continue;
                }
            }
            // The new tile's number is the current count, taken before storeNewTile increments it.
            _map[index] = (unsigned short)_totalTiles;
            _mapType[index] = 1;
            storeNewTile();
        }
    }
}

int mv19::isFlatTile()
{
    // With 64 pixels of at most 255 each, a channel sum is at most 16320 and fits the unsigned
    // short.
    _blockSumR = (unsigned short)tilecoding::channelSum(_blockR);
    _blockSumG = (unsigned short)tilecoding::channelSum(_blockG);
    _blockSumB = (unsigned short)tilecoding::channelSum(_blockB);
    // The test works at RGB565 precision.
    if (!tilecoding::isFlatQuantised(_blockR, _blockG, _blockB, _threshold))
        return 0;
    // Means are computed only for flat blocks; a sum of 6400 gives 100.
    _blockMeanR = (unsigned short)(_blockSumR / tilecoding::kTilePixels);
    _blockMeanG = (unsigned short)(_blockSumG / tilecoding::kTilePixels);
    _blockMeanB = (unsigned short)(_blockSumB / tilecoding::kTilePixels);
    return 1;
}

int mv19::pixelDistance(int tile, unsigned char blockPixel, unsigned char tilePixel)
{
    // Sum of absolute channel differences; the two pixel indices let a tile be compared mirrored
    // or turned, e.g. (10,20,30) against (12,18,30) gives 4.
    return std::abs(_blockR[blockPixel] - _tileR[tile][tilePixel]) +
           std::abs(_blockG[blockPixel] - _tileG[tile][tilePixel]) +
           std::abs(_blockB[blockPixel] - _tileB[tile][tilePixel]);
}

int mv19::matchTile(int tile)
{
    const tilecoding::BlockPixels block = tilecoding::currentBlock(*this);
    int sum;
    // Besides the distance it returns, the match type is left in _matchType for the caller.
    _matchType = tilecoding::matchTile(block, tilecoding::storeView(*this), tile, _matchThreshold, sum);
    return sum;
}

int mv19::findBestTile(int j, int blockPos)
{
    const tilecoding::BlockPixels block = tilecoding::currentBlock(*this);
    const tilecoding::TileStoreView store = tilecoding::storeView(*this);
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
    const tilecoding::BlockPixels block = tilecoding::currentBlock(*this);
    // The tile is stored first, because the quantised channels read below are filled by this call.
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

tilecoding::QuantisedTile mv19::quantisedTile(int tile) const
{
    return {_tileQR[tile], _tileQG[tile], _tileQB[tile]};
}

tilecoding::ShortRunArrays mv19::shortRuns()
{
    return {runLen, runColour, runInPalette};
}

void mv19::countAllRuns(int tile)
{
    const tilecoding::QuantisedTile q = quantisedTile(tile);
    RunRecord &record = _runRecord[tile];
    // The runs are counted under four length limits, in both scan orders each, and every limit
    // keeps its own preferred order.
    RunRecord::Counts *blocks[4] = {&record.limit8, &record.limit16, &record.limit32, &record.limit64};
    const int limits[4] = {kShortRunLimit, kPaletteRunLimit, kLongRunLimit, kTilePixels};
    for (int i = 0; i < 4; i++) {
        blocks[i]->runsH = tilecoding::countRuns(q, kRowOrder, limits[i], _threshold);
        blocks[i]->runsV = tilecoding::countRuns(q, kColumnOrder, limits[i], _threshold);
    }
    for (int i = 0; i < 4; i++)
        blocks[i]->columnsBetter = tilecoding::fewerRunsOrder(blocks[i]->runsH, blocks[i]->runsV);
}

int mv19::countRuns64(int tile)
{
    return tilecoding::countRuns(quantisedTile(tile), _tileInfo[tile].scanOrder, kTilePixels, _threshold);
}

void mv19::analyseTile(int tile, unsigned char pass)
{
    // Keeps the palette index in step with _palette, which buildPalette may have replaced since
    // the last call.
    _paletteIndex.follow(_palette);
    switch (pass) {
    case 0:
        startTileAnalysis(tile);
        break;
    case 2:
        analyseRawCost(tile);
        break;
    case 3:
        analyseShortRuns(tile);
        break;
    case 4:
        chooseTileCoding(tile);
        break;
    case 5:
        flagPaletteRuns(tile);
        break;
    default:
        break;
    }
}

void mv19::startTileAnalysis(int tile)
{
    TileInfo &info = _tileInfo[tile];
    RunRecord &record = _runRecord[tile];
    tilecoding::startCoding(info);
    info.useTwoColours = 0;
    info.twoColourCost = 0;

    countAllRuns(tile);
    // The scan order is chosen from the runs under the short-run limit.
    info.scanOrder = record.limit8.columnsBetter;
    info.nbRuns = info.scanOrder == kColumnOrder ? record.limit8.runsV : record.limit8.runsH;
    // Every later step of this tile works in the one scan order.
    record.limit16.columnsBetter = record.limit8.columnsBetter;
    record.limit32.columnsBetter = record.limit8.columnsBetter;
    record.limit64.columnsBetter = record.limit8.columnsBetter;
    info.nbRuns64 = countRuns64(tile);
    if (info.nbRuns64 == 1)
        puts("erreur one couleur AAAA");

    // These colour counts feed buildPalette, which runs this pass over every tile of the key
    // frame.
    tilecoding::countRunColours(quantisedTile(tile), info.scanOrder, kShortRunLimit, _threshold, _colourCount);
}

void mv19::analyseRawCost(int tile)
{
    TileInfo &info = _tileInfo[tile];
    tilecoding::priceRawCoding(info, info.pix565, _paletteIndex);
}

void mv19::analyseShortRuns(int tile)
{
    tilecoding::codeShortRuns(_tileInfo[tile], quantisedTile(tile), _threshold, _paletteIndex, shortRuns());
}

int mv19::collectWholeTileRuns(int tile)
{
    const int order = _runRecord[tile].limit64.columnsBetter;
    const int runs = tilecoding::collectRuns(quantisedTile(tile), order, kTilePixels, _threshold, twoRunLen,
                                             twoRunColour);
    if (runs == 1)
        puts(order == kRowOrder ? "erreur one couleur A" : "erreur one couleur B");
    return runs;
}

int mv19::collectLongRuns(int tile)
{
    std::fill(longRunLen, longRunLen + kTilePixels, 0);
    return tilecoding::collectRuns(quantisedTile(tile), _runRecord[tile].limit32.columnsBetter, kLongRunLimit,
                                   _threshold, longRunLen, longRunColour);
}

// One byte for the flags and the first run's length, then each colour as a
// palette index or a word. The two colours replace the short runs whatever
// they cost.
void mv19::takeTwoColours(int tile)
{
    TileInfo &info = _tileInfo[tile];
    info.twoColourCost = 1;
    for (int j = 0; j < 2; j++) {
        twoRunInPalette[j] = _paletteIndex.contains(twoRunColour[j]) ? 1 : 0;
        // Cost example: two palette colours give 1 + 1 + 1 = 3 bytes, and two word colours give 1
        // + 2 + 2 = 5.
        info.twoColourCost += twoRunInPalette[j] ? 1 : 2;
    }
    info.cost = info.twoColourCost;
    info.scanOrder = _runRecord[tile].limit64.columnsBetter;
    info.useLongRuns = 0;
}

void mv19::weighLongRuns(int tile, int runs)
{
    TileInfo &info = _tileInfo[tile];
    if (tilecoding::takeLongRunsIfCheaper(info, longRunColour, runs, _paletteIndex))
        info.scanOrder = _runRecord[tile].limit32.columnsBetter;
    else
        info.useLongRuns = 0;
}

void mv19::chooseTileCoding(int tile)
{
    TileInfo &info = _tileInfo[tile];
    // Exactly two runs over the whole tile make it a two-colour candidate.
    if (collectWholeTileRuns(tile) == 2)
        info.useTwoColours = 1;
    const int longRuns = collectLongRuns(tile);
    if (longRuns >= 2 && longRuns <= kMaxLongRuns)
        info.useLongRuns = 1;

    // The two-colour coding takes precedence over long runs; the raw coding is compared last,
    // whichever was chosen.
    if (info.useTwoColours == 1)
        takeTwoColours(tile);
    else if (info.useLongRuns == 1)
        weighLongRuns(tile, longRuns);
    tilecoding::takeRawIfCheaper(info);
}

void mv19::flagPaletteRuns(int tile)
{
    tilecoding::flagShortRunColours(_tileInfo[tile], shortRuns(), _paletteIndex);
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
    tilecoding::choosePaletteColours(_colourCount, _palette);
    indexPalette();
}

void mv19::bubbleSort(int *values, int count)
{
    tilecoding::sortCounts(values, count);
}

void mv19::indexPalette()
{
    _paletteIndex.rebuild(_palette);
}

int mv19::isInPalette(unsigned short colour)
{
    _paletteIndex.follow(_palette);
    return _paletteIndex.contains(colour) ? 1 : 0;
}

int mv19::paletteIndex(unsigned short colour)
{
    _paletteIndex.follow(_palette);
    return _paletteIndex.index(colour);
}

// ---------------------------------------------------------------------------
// Tile records
// ---------------------------------------------------------------------------

void mv19::writeTile(int tile, bool write)
{
    // The raw price of pass 2 stays in the tile's record for the write pass.
    if (!write)
        analyseTile(tile, 2);
    analyseTile(tile, 3);
    analyseTile(tile, 4);
    analyseTile(tile, 5);

    TileInfo &info = _tileInfo[tile];
    const int type = tilecoding::tileTypeOf(info.useRuns == 1, info.usesPalette == 1, info.useTwoColours == 1,
                                            info.useLongRuns == 1, info.scanOrder);
    info.tileType = type;

    FieldSink out = write ? FieldSink::writer(_file) : FieldSink::counter(_tailleTiles);
    switch (type) {
    case kRawWords:
    case kRawIndices:
        // The raw writer takes the colours from runColour, so the tile's words are copied there.
        std::copy(info.pix565, info.pix565 + kTilePixels, runColour);
        tilecoding::writeRawRecord(out, runColour, type == kRawIndices, _paletteIndex);
        break;
    case kLongRunsInRows:
    case kLongRunsInColumns:
        tilecoding::writeLongRunRecord(out, info.longRunsInPalette == 1, longRunLen, longRunColour, _paletteIndex);
        break;
    case kTwoColoursInRows:
    case kTwoColoursInColumns:
        tilecoding::writeTwoColourRecord(out, twoRunLen[0], twoRunColour, twoRunInPalette, _paletteIndex);
        break;
    default:
        // Types from kPaletteRunsInRows upward carry the per-run palette flags.
        tilecoding::writeShortRunRecord(out, tilecoding::RunLayout::kLengthsWithColours,
                                        type >= kPaletteRunsInRows, runLen, runColour, runInPalette,
                                        info.usesPalette == 1, _paletteIndex);
        break;
    }
}

// ---------------------------------------------------------------------------
// File
// ---------------------------------------------------------------------------

void mv19::writeHeader()
{
    puts("- - - ecrire header");
    // The file is created under a temporary name that it keeps until commit in closeFile.
    _file = _movieFile.create(tilecoding::movieFilePath(_movieName, "mv19"));
    if (!_file) {
        // The conversion codes on; nothing is written for it.
        return;
    }
    FieldSink out = FieldSink::writer(_file);
    tilecoding::writeHeaderStart(out, kMv19Version, _compressionRate, _width, _height, _alpha, _nbKeyFrames,
                                 _totalFrames);
    tilecoding::printHeaderLines(kMv19Version, _compressionRate, _width, _height, _alpha, _totalFrames);
}

// The count pass: every tile's type and record size, the order of the tile
// section, and the map count.
void mv19::countKeyFrame()
{
    _tailleMap = 0;
    _tailleTiles = 0;
    // The count pass sets each tile's type and adds its record size to _tailleTiles.
    for (int t = 0; t < _totalTiles; t++)
        writeTile(t, false);
    // Sorting needs the tile types set above, and the map count follows the renumbering it does.
    sortTilesByType();
    writeMap(0);
}

void mv19::writeKeyFrame(int pass)
{
    if (pass == 0) {
        countKeyFrame();
        return;
    }

    printf("- - - ecrire key frame %d / %d pass=%d\n", _keyFrameIndex, _nbKeyFrames, 1);
    // _tailleMap stays 0 only when writeMap returned early because the key frame had no frames.
    if (_tailleMap == 0) {
        // A key frame without frames: the movie ended on a full key frame.
        puts("!! cancelled !!");
        return;
    }
    // Record order: sizes, type counts, palette, map, then the tiles.
    FieldSink out = FieldSink::writer(_file);
    tilecoding::writeTileSetSizes(out, _totalTiles, _tailleTiles, _tailleMap);
    tilecoding::writeTypeCounts(out, _nbTilesDeType, kMv19TileTypes);
    for (int type = 0; type < kMv19TileTypes; type++)
        printf("_nbTilesDeType[%d] %d \n", type, _nbTilesDeType[type]);
    tilecoding::printTileSetSizes(_totalTiles, _tailleTiles, _tailleMap);
    _absoluteTotalTiles += _totalTiles;

    tilecoding::writePalette(out, _palette);
    writeMap(1);
    printf("- - - ecrire tiles %d\n", _totalTiles);
    for (int s = 0; s < _totalTiles; s++)
        writeTile(_sortedTiles[s], true);
}

void mv19::sortTilesByType()
{
    tilecoding::sortTilesByType(_tileInfo, _totalTiles, kMv19TypeCounters, _sortedTiles, _nbTilesDeType);
    // Covers the map entries of this key frame's frames only, using the block codes to tell tiles
    // from colours.
    tilecoding::renumberTiles(_map, _mapType, _framesInGroup * _blocksPerFrame, _tileInfo);
}

// The change flags of one frame against the frame before (value differs,
// whatever the block codes) as runs of equal flags, one byte each:
// flag x 128 + length - 1. A run ends at 128 blocks and at the frame's end.
void mv19::writeChangeRuns(int frame)
{
    const int blocks = _blocksPerFrame;
    const unsigned short *previous = _map + size_t(frame - 1) * blocks;
    const unsigned short *current = _map + size_t(frame) * blocks;
    FieldSink out = FieldSink::writer(_file);
    for (int b = 0; b < blocks;) {
        const bool changed = current[b] != previous[b];
        // Example: flags 0, 0, 1 over three blocks give the bytes 0 + 2 - 1 = 1 and 128 + 0 = 128.
        int length = 1;
        while (length < kMaxChangeRun && b + length < blocks &&
               (current[b + length] != previous[b + length]) == changed)
            length++;
        out.u8((changed ? 128u : 0u) + (unsigned)(length - 1));
        b += length;
    }
}

void mv19::writeMap(int pass)
{
    printf("- - - ecrire map pass=%d\n", pass);
    const int frames = _framesInGroup;
    // A key frame with no frames writes nothing and leaves _tailleMap as it was.
    if (frames == 0)
        return;
    const int blocks = _blocksPerFrame;
    const bool write = pass == 1;
    FieldSink out = FieldSink::writer(_file);

    // In the write pass the change runs of frames 1 onward come first, then the first frame's
    // values, then the changed values.
    if (write) {
        for (int g = 1; g < frames; g++)
            writeChangeRuns(g);
    }

    // Values of the key frame's first frame.
    if (write) {
        for (int b = 0; b < blocks; b++)
            out.u16(_map[b]);
    } else {
        // The count pass sizes only the values: 2 bytes per block of the first frame plus 2 per
        // changed block, e.g. 2 frames with 3 changes give 2 * blocks + 6.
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
                out.u16(current[b]);
            else
                _tailleMap += 2;
        }
    }

    if (write)
        tilecoding::writeBlockCodes(out, _mapType, frames * blocks, tilecoding::BlockCodeOrder::kFirstInLowBits);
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
    // The file takes the movie's name only when the commit succeeds, and only then is END printed.
    if (_movieFile.commit(_file))
        puts("- - - END");
}

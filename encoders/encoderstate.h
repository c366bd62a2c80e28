#pragma once
// What both encoders do alike to their own fields when a movie starts: the
// console lines of the start, the stores they allocate (tile store, map,
// colour planes), the thresholds, the frame geometry and the status of the
// announced frame count.
//
// mv18 and mv19 name these fields alike (_tileR ... _tileSums, _map,
// _mapType, _planeR/G/B, _width ... _blocksPerFrame), hence the templates.
// The stores are owned by the encoder's _tiles (TileStore) and _stores
// (EncoderStores); the public pointer fields point into them.

#include <cstdint>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include "encoders/mvformat.h"
#include "encoders/tilestore.h"

namespace tilecoding {

// The map and the colour planes of an encoder.
struct EncoderStores {
    std::unique_ptr<uint16_t[]> map;
    std::unique_ptr<uint8_t[]> mapType;
    std::unique_ptr<int[]> planeR, planeG, planeB;
};

// "start compression MV18 " or "MV19 ", then the movie's name.
template <class Encoder>
void announceStart(Encoder &e, const char *format, const std::string &movieName)
{
    printf("start compression %s \n", format);
    e._movieName = movieName;
    std::cout << "movie: " << e._movieName << std::endl;
}

template <class Encoder>
void releasePlanes(Encoder &e)
{
    e._stores.planeR.reset();
    e._stores.planeG.reset();
    e._stores.planeB.reset();
    e._planeR = e._planeG = e._planeB = nullptr;
}

// Releases everything allocateStores allocated.
template <class Encoder>
void releaseStores(Encoder &e)
{
    e._tiles.release();
    e._tileR = e._tileG = e._tileB = e._tileA = nullptr;
    e._tileQR = e._tileQG = e._tileQB = e._tileQA = nullptr;
    e._tileSums = nullptr;
    e._stores.map.reset();
    e._stores.mapType.reset();
    e._map = nullptr;
    e._mapType = nullptr;
    releasePlanes(e);
}

// The tile store (every slot reserved now, so that coding a frame never
// allocates) and the map; what an earlier start allocated is released first.
// Nothing is cleared: the block coder writes every entry before it is read.
template <class Encoder>
void allocateStores(Encoder &e)
{
    releaseStores(e);
    e._tiles.allocate(mvformat::kTileSlots);
    e._tileR = e._tiles.r();
    e._tileG = e._tiles.g();
    e._tileB = e._tiles.b();
    e._tileA = e._tiles.a();
    e._tileQR = e._tiles.qr();
    e._tileQG = e._tiles.qg();
    e._tileQB = e._tiles.qb();
    e._tileQA = e._tiles.qa();
    e._tileSums = e._tiles.sums();
    e._stores.map.reset(new uint16_t[mvformat::kMapEntries]);
    e._stores.mapType.reset(new uint8_t[mvformat::kMapEntries]);
    e._map = e._stores.map.get();
    e._mapType = e._stores.mapType.get();
}

// The alpha flag (always 0) and the compression rate with the thresholds
// taken from it: the rate for the flat test and for runs, four times the
// rate per pixel for tile matching.
template <class Encoder>
void takeCompressionRate(Encoder &e)
{
    e._alpha = 0;
    printf("alpha %d \n", 0);
    printf("qualite %d \n", e._compressionRate);
    e._matchThreshold = 4 * e._compressionRate;
    e._threshold = e._compressionRate;
}

// The frame geometry and the colour planes of that size.
template <class Encoder>
void takeFrameSize(Encoder &e, const mvformat::FrameSize &frame)
{
    e._width = frame.width;
    e._height = frame.height;
    e._nbPixels = frame.pixels();
    e._blockCols = frame.blockCols();
    e._blockRows = frame.blockRows();
    e._blocksPerFrame = frame.blocks();
    e._stores.planeR.reset(new int[e._nbPixels]());
    e._stores.planeG.reset(new int[e._nbPixels]());
    e._stores.planeB.reset(new int[e._nbPixels]());
    e._planeR = e._stores.planeR.get();
    e._planeG = e._stores.planeG.get();
    e._planeB = e._stores.planeB.get();
}

// What the tile match reads of the encoder's tile store.
template <class Encoder>
TileStoreView storeView(const Encoder &e)
{
    return {e._tileR, e._tileG, e._tileB, e._tileSums};
}

// The block being coded, with the sums that isFlatTile gave it.
template <class Encoder>
BlockPixels currentBlock(const Encoder &e)
{
    BlockPixels block;
    block.load(e._blockR, e._blockG, e._blockB);
    block.sumR = e._blockSumR;
    block.sumG = e._blockSumG;
    block.sumB = e._blockSumB;
    return block;
}

// The status of an announced frame count, taken as an unsigned number.
inline int frameCountStatus(int nbFrames)
{
    const uint32_t frames = (uint32_t)nbFrames;
    if (frames > (uint32_t)mvformat::kMaxFrames)
        return mvformat::kTooManyFrames;
    if (frames == 0)
        return mvformat::kNoFrames;
    return mvformat::kCoding;
}

} // namespace tilecoding

/*
 * Writes the fields both movie formats share through FieldSink. For each field, a sink either adds
 * the field's byte width to a counter or puts its bytes in the file, so the count pass and the
 * write pass make the same calls. Values leave least significant byte first, and wider fields are
 * built from 16-bit halves.
 */
#include "encoders/filefields.h"

namespace tilecoding {

void storeLE16(unsigned char *out, unsigned value)
{
    // Low byte first: 0x1234 is stored as 34 12.
    out[0] = (unsigned char)(value & 0xFF);
    out[1] = (unsigned char)((value >> 8) & 0xFF);
}

void FieldSink::u8(unsigned value)
{
    // A sink with a counter never writes.
    if (_count)
        *_count += 1;
    else if (_file)
        fputc((int)(value & 0xFF), _file);
}

void FieldSink::u16(unsigned value)
{
    unsigned char bytes[2];
    storeLE16(bytes, value);
    this->bytes(bytes, 2);
}

void FieldSink::u32(unsigned value)
{
    unsigned char bytes[4];
    storeLE16(bytes, value & 0xFFFF);
    // Two 16-bit halves, low half first: 0x00012345 becomes 45 23 01 00.
    storeLE16(bytes + 2, value >> 16);
    this->bytes(bytes, 4);
}

void FieldSink::bytes(const void *data, size_t size)
{
    if (_count)
        *_count += (int)size;
    else if (_file)
        fwrite(data, 1, size, _file);
}

std::string movieFilePath(const std::string &movieName, const char *extension)
{
    // A name shorter than four characters is kept whole: ab gives ./ab.mv18, and clip.mp4 gives
    // ./clip.mv18.
    const std::string base = movieName.size() < 4 ? movieName : movieName.substr(0, movieName.size() - 4);
    return "./" + base + "." + extension;
}

void writeHeaderStart(FieldSink &out, int version, int compressionRate, int width, int height, int alpha,
                      int byte7, int totalFrames)
{
    out.u8((unsigned)version);
    out.u8((unsigned)compressionRate);
    out.u16((unsigned)width);
    out.u16((unsigned)height);
    out.u8((unsigned)alpha);
    out.u8((unsigned)byte7);
    out.u16((unsigned)totalFrames);
}

void printHeaderLines(int version, int compressionRate, int width, int height, int alpha, int totalFrames)
{
    printf("version: %d\n", version);
    printf("qualite: %d\n", compressionRate);
    printf("w x h : %d x %d\n", width, height);
    printf("_alpha: %d\n", alpha);
    printf("_totalFrames: %d\n", totalFrames);
}

void writeTileSetSizes(FieldSink &out, int totalTiles, int tailleTiles, int &tailleMap)
{
    out.u16((unsigned)totalTiles);
    out.u32((unsigned)tailleTiles);
    // Integer halving, so 7 becomes 3; the caller's variable keeps the halved value.
    tailleMap = tailleMap / 2;
    out.u32((unsigned)tailleMap);
}

void printTileSetSizes(int totalTiles, int tailleTiles, int tailleMap)
{
    printf("_totalTiles: %d\n", totalTiles);
    printf("_tailleTiles: %d\n", tailleTiles);
    printf("_tailleMap: %d\n", tailleMap);
}

void writeTypeCounts(FieldSink &out, const uint16_t *countOfType, int types)
{
    for (int type = 0; type < types; ++type)
        out.u16(countOfType[type]);
}

unsigned blockCodeWord(const uint8_t *codes, BlockCodeOrder order)
{
    unsigned word = 0;
    for (int i = 0; i < mvformat::kBlockCodesPerWord; ++i) {
        const int slot = order == BlockCodeOrder::kFirstInHighBits ? mvformat::kBlockCodesPerWord - 1 - i : i;
        // Only the low three bits of each code are kept; with kFirstInHighBits the first code goes
        // to slot 4, bits 14-12.
        word |= (unsigned)(codes[i] & 7) << (3 * slot);
    }
    return word;
}

void writeBlockCodes(FieldSink &out, const uint8_t *codes, int entries, BlockCodeOrder order)
{
    for (int k = 0; k < entries; k += mvformat::kBlockCodesPerWord)
        out.u16(blockCodeWord(codes + k, order));
}

} // namespace tilecoding

#pragma once
// The fields of the MV18 and MV19 files (mvformat.h), written the same way by
// both encoders, and the one writer they all go through.
//
// Every file is produced by a count pass and a write pass over the same
// state. A FieldSink stands for either: in the count pass the fields only add
// their sizes to a byte count, in the write pass they go to the movie file,
// little-endian, each at its fixed width.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "encoders/mvformat.h"
#include "encoders/palette.h"

namespace tilecoding {

class FieldSink {
public:
    // The count pass: each field adds its size in bytes to `bytes`.
    static FieldSink counter(int &bytes) { return FieldSink(nullptr, &bytes); }
    // The write pass: each field goes to `file`; with no file, nowhere.
    static FieldSink writer(FILE *file) { return FieldSink(file, nullptr); }

    void u8(unsigned value);
    void u16(unsigned value);
    void u32(unsigned value);
    // Bytes already laid out, in one write.
    void bytes(const void *data, size_t size);
    // A colour: its palette index (one byte) or its colour word (two).
    void colour(unsigned word, bool asIndex, const PaletteIndex &palette)
    {
        if (asIndex)
            u8((unsigned)palette.index((int)word));
        else
            u16(word);
    }

private:
    FieldSink(FILE *file, int *count) : _file(file), _count(count) {}

    FILE *_file;
    int *_count;
};

void storeLE16(unsigned char *out, unsigned value);

// The movie file's name: "./" + the movie name less its last four characters
// (the whole name when it is shorter) + "." + extension.
std::string movieFilePath(const std::string &movieName, const char *extension);

// Header bytes 0-9, whose layout both formats share; byte 7 is MV18's
// reserved byte or MV19's key-frame count.
void writeHeaderStart(FieldSink &out, int version, int compressionRate, int width, int height, int alpha,
                      int byte7, int totalFrames);
// The statistics lines of the header fields.
void printHeaderLines(int version, int compressionRate, int width, int height, int alpha, int totalFrames);

// The sizes a tile set starts with: tile count, tile section bytes and map
// count. The map count is stored halved: mapCount becomes its half, as the
// statistics then print it.
void writeTileSetSizes(FieldSink &out, int totalTiles, int tailleTiles, int &tailleMap);
void printTileSetSizes(int totalTiles, int tailleTiles, int tailleMap);

// The first `types` tile type counts.
void writeTypeCounts(FieldSink &out, const uint16_t *countOfType, int types);

template <class Entry>
void writePalette(FieldSink &out, const Entry *palette)
{
    for (int i = 0; i < mvformat::kPaletteSize; ++i)
        out.u16((unsigned)palette[i]);
}

// Which end of the block-code word takes the first of its five codes.
enum class BlockCodeOrder {
    kFirstInHighBits, // MV18: bits 14-12 first, 2-0 last
    kFirstInLowBits,  // MV19: bits 2-0 first, 14-12 last
};

unsigned blockCodeWord(const uint8_t *codes, BlockCodeOrder order);

// The block codes of `entries` map entries (a multiple of five), five to a word.
void writeBlockCodes(FieldSink &out, const uint8_t *codes, int entries, BlockCodeOrder order);

} // namespace tilecoding

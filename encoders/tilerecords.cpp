/*
 * Turns an analysed tile into its record bytes: tileTypeOf maps the analysis flags to a type, and
 * each writer sends that type's bytes to the FieldSink, with colours as words or palette indices.
 * Lengths arrive less one, so the run writers find how many runs to write by adding lengths until
 * the 64 pixels are covered.
 */
#include "encoders/tilerecords.h"

namespace tilecoding {

using namespace mvformat;

int tileTypeOf(bool useRuns, bool usesPalette, bool useTwoColours, bool useLongRuns, int scanOrder)
{
    // Of each pair of run types, the even one is in row order and the odd
    // one in column order.
    if (!useRuns)
        return usesPalette ? kRawIndices : kRawWords;
    // The checks go in priority order: two colours beat long runs, which beat short runs, and
    // scanOrder (0 or 1) picks the row or column type of the pair.
    if (useTwoColours)
        return kTwoColoursInRows + scanOrder;
    if (useLongRuns)
        return kLongRunsInRows + scanOrder;
    return (usesPalette ? kPaletteRunsInRows : kShortRunsInRows) + scanOrder;
}

void writeRawRecord(FieldSink &out, const uint16_t *colours, bool asIndices, const PaletteIndex &palette)
{
    // Sized for the word layout, the larger one; the index layout uses only its first
    // kRawIndexBytes.
    unsigned char bytes[kRawWordBytes];
    if (asIndices) {
        for (int i = 0; i < kTilePixels; ++i)
            bytes[i] = (unsigned char)palette.index(colours[i]);
        out.bytes(bytes, kRawIndexBytes);
    } else {
        for (int i = 0; i < kTilePixels; ++i)
            storeLE16(bytes + 2 * i, colours[i]);
        out.bytes(bytes, kRawWordBytes);
    }
}

unsigned longRunHeader(bool inPalette, const int32_t *lengths)
{
    // A tile of two long runs has no third length: its field is 0.
    const bool twoRuns = lengths[0] + 1 + lengths[1] + 1 >= kTilePixels;
    // For example, lengths 19 and 43 cover 20 + 44 = 64 pixels, so the third field is 0 whatever
    // lengths[2] holds.
    const unsigned third = twoRuns ? 0u : (unsigned)lengths[2];
    return (inPalette ? kLongRunsInPaletteBit : 0u) | third << (2 * kLongRunLengthBits) |
           (unsigned)lengths[1] << kLongRunLengthBits | (unsigned)lengths[0];
}

void writeLongRunRecord(FieldSink &out, bool inPalette, const int32_t *lengths, const uint16_t *colours,
                        const PaletteIndex &palette)
{
    out.u16(longRunHeader(inPalette, lengths));
    // The colour of run 0, then of each further run while the runs before
    // it leave pixels over.
    int covered = 0;
    // Run 0 is always written; with lengths 19 and 43 two runs cover 64 pixels, so the loop stops
    // before a third colour.
    for (int k = 0; k < kMaxLongRuns && (k == 0 || covered < kTilePixels); ++k) {
        out.colour(colours[k], inPalette, palette);
        covered += lengths[k] + 1;
    }
}

int runsCoveringTile(const int32_t *lengths)
{
    int runs = 0;
    // The second guard stops the walk after 64 entries even if the lengths never reach 64 pixels.
    for (int covered = 0; covered < kTilePixels && runs < kTilePixels; ++runs)
        covered += lengths[runs] + 1;
    return runs;
}

unsigned shortRunLengthByte(const int32_t *lengths, const uint8_t *inPalette, int first)
{
    // Bits 7-5 and 4-2: the two lengths; bits 1 and 0: the two palette flags.
    return (unsigned)(lengths[first] & 7) << 5 | (unsigned)(lengths[first + 1] & 7) << 2 |
           (unsigned)(inPalette[first] & 1) << 1 | (unsigned)(inPalette[first + 1] & 1);
}

unsigned paletteRunLengthByte(const int32_t *lengths, int first)
{
    // Bits 7-4 and 3-0: the two lengths.
    return (unsigned)(lengths[first] & 15) << 4 | (unsigned)(lengths[first + 1] & 15);
}

void writeShortRunRecord(FieldSink &out, RunLayout layout, bool paletteRuns, const int32_t *lengths,
                         const uint16_t *colours, const uint8_t *inPalette, bool allIndices,
                         const PaletteIndex &palette)
{
    const int runs = runsCoveringTile(lengths);
    auto colour = [&](int k) { out.colour(colours[k], allIndices || inPalette[k] == 1, palette); };
    // Each length byte holds a pair of runs; with an odd count the last byte pairs the final run
    // with the entry behind it, which holds 0.
    for (int first = 0; first < runs; first += 2) {
        out.u8(paletteRuns ? paletteRunLengthByte(lengths, first)
                           : shortRunLengthByte(lengths, inPalette, first));
        if (layout == RunLayout::kLengthsWithColours) {
            colour(first);
            if (first + 1 < runs)
                colour(first + 1);
        }
    }
    if (layout == RunLayout::kLengthsFirst) {
        for (int k = 0; k < runs; ++k)
            colour(k);
    }
}

void writeTwoColourRecord(FieldSink &out, int firstLength, const uint16_t *colours, const uint8_t *inPalette,
                          const PaletteIndex &palette)
{
    // For example, flags 1 and 0 with first length 40 give 0x80 | 0x28 = 0xA8.
    out.u8((unsigned)(inPalette[1] & 1) << 7 | (unsigned)(inPalette[0] & 1) << 6 | (unsigned)(firstLength & 63));
    out.colour(colours[0], inPalette[0] == 1, palette);
    out.colour(colours[1], inPalette[1] == 1, palette);
}

} // namespace tilecoding

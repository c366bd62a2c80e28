#include "encoders/palette.h"

#include <cstring>

namespace tilecoding {

void sortCounts(int32_t *values, int count)
{
    // Only the order matters to the palette, so any sort that gives it will
    // do: for plain integers every sort gives the same result.
    if (count > 1)
        std::sort(values, values + count);
}

int paletteThreshold(const int32_t *sortedCounts)
{
    const int threshold = sortedCounts[kPaletteRankIndex];
    return threshold == 0 ? 1 : threshold;
}

void PaletteIndex::build(const int32_t *entries)
{
    std::memset(_slot, 0, sizeof _slot);
    // Last entry first, so that the first entry holding a word wins. Entries
    // that are no 16-bit word hold no colour.
    for (int entry = kPaletteSize - 1; entry >= 0; --entry) {
        if (entries[entry] >= 0 && entries[entry] <= 0xFFFF)
            _slot[entries[entry]] = (uint16_t)(entry + 1);
    }
    std::copy(entries, entries + kPaletteSize, _source);
    _built = true;
}

} // namespace tilecoding

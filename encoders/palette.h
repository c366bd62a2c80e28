#pragma once
// The palette of a tile set, the same in both formats: 256 colour words taken
// from the run colours that the tile analysis counts (one count per short run
// of every tile), and the lookup that turns a colour word into its palette
// index.
//
// The palette takes, smallest colour word first, the first 256 words whose
// count reaches the 256th largest count (at least 1). When more words share
// that count than there is room for, the smaller words win; when fewer than
// 256 words are counted, the entries behind them stay 0, so that the word 0
// is a palette entry too.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "encoders/mvformat.h"

namespace tilecoding {

using mvformat::kColourCounters;
using mvformat::kPaletteSize;

// Index of the 256th largest counter once the counters are sorted in
// ascending order.
constexpr int kPaletteRankIndex = kColourCounters - kPaletteSize;
// The builder walks the counters up to this colour word (no counter above
// 65,535 is ever counted, so the words it leaves out never have a count).
constexpr int kLastPaletteColour = kColourCounters - 2;

// Sorts count values in place, ascending.
void sortCounts(int32_t *values, int count);

// Count a colour needs to enter the palette: the 256th largest count, taken
// from the counters sorted in ascending order; at least 1.
int paletteThreshold(const int32_t *sortedCounts);

// Fills the palette from the colour counters (kColourCounters of them): the
// colour words whose count reaches the threshold, smallest first, the rest
// of the 256 entries 0.
template <class Entry>
void choosePaletteColours(const int32_t *counts, Entry *palette)
{
    std::vector<int32_t> sorted(counts, counts + kColourCounters);
    sortCounts(sorted.data(), kColourCounters);
    const int threshold = paletteThreshold(sorted.data());

    std::fill(palette, palette + kPaletteSize, Entry(0));
    int filled = 0;
    for (int colour = 0; colour <= kLastPaletteColour && filled < kPaletteSize; ++colour) {
        if (counts[colour] >= threshold)
            palette[filled++] = (Entry)colour;
    }
}

// Palette index and palette entry test of every colour word, by table: for
// each word the number of the first entry that holds it. The table follows
// the palette it was built from: follow() rebuilds it whenever an entry has
// changed since, so a palette written entry by entry is seen as it stands.
class PaletteIndex {
public:
    // Rebuilds the table when the palette differs from the one it was built
    // from (256 comparisons otherwise).
    template <class Entry>
    void follow(const Entry *palette)
    {
        if (!_built || !std::equal(palette, palette + kPaletteSize, _source))
            rebuild(palette);
    }

    template <class Entry>
    void rebuild(const Entry *palette)
    {
        int32_t entries[kPaletteSize];
        std::copy(palette, palette + kPaletteSize, entries);
        build(entries);
    }

    // True when some entry holds the colour word.
    bool contains(int colour) const
    {
        return colour >= 0 && colour <= 0xFFFF && _slot[colour] != 0;
    }

    // Number of the first entry that holds the colour word; 0 when none does.
    int index(int colour) const
    {
        return contains(colour) ? _slot[colour] - 1 : 0;
    }

    // How many of the colour words are no palette entry.
    template <class Word>
    int countMissing(const Word *colours, int count) const
    {
        int missing = 0;
        for (int i = 0; i < count; ++i)
            missing += contains((int)colours[i]) ? 0 : 1;
        return missing;
    }

    // True when every one of the colour words is a palette entry; the test
    // stops at the first that is not.
    template <class Word>
    bool containsAll(const Word *colours, int count) const
    {
        for (int i = 0; i < count; ++i) {
            if (!contains((int)colours[i]))
                return false;
        }
        return true;
    }

private:
    void build(const int32_t *entries);

    // Per colour word: entry number + 1 of the first entry holding it, 0 for none.
    uint16_t _slot[0x10000];
    // The palette the table was built from.
    int32_t _source[kPaletteSize];
    bool _built = false;
};

} // namespace tilecoding

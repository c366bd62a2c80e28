// mv18 tile records: the type each tile gets and the exact bytes of its
// record, counted and written.

#include "mv18_fixture.h"

using namespace mv18test;

namespace {

// Gives the two bytes of a record word, low byte first: word(0x03FF) is 0xFF then 0x03, so the
// header bytes 0xFF, 0x83 of the index records read as the word 0x83FF.
Bytes word(int w)
{
    return {uint8_t(w & 0xFF), uint8_t(w >> 8)};
}

const int A = 0x1234, B = 0x2345, C = 0x3456, D = 0x4567;
// Ck(1) to Ck(7) run from 0x5111 to 0x5777, seven words distinct from each other and from A to D.
int Ck(int k)
{
    return 0x5000 + 0x111 * k;
}

// Row 0: A on the left half, B on the right; rows 1-7: C1 to C7.
Block nineRuns()
{
    // The loop overwrites row 0, b[0] to b[7], with A in columns 0-3 and B in 4-7, so row 0 holds
    // two runs of four and the tile nine runs in all.
    Block b = rowsTile({0, Ck(1), Ck(2), Ck(3), Ck(4), Ck(5), Ck(6), Ck(7)});
    for (int c = 0; c < 8; ++c)
        b[c] = fromWord(c < 4 ? A : B);
    return b;
}

struct RecordCase {
    const char *what;
    Block tile;
    std::vector<int> palette;
    int type;
    Bytes bytes;
};

std::vector<RecordCase> recordCases()
{
    std::vector<RecordCase> cases;
    // Both halves are A, palette entry 3, so both trailing index bytes are 3; bit 15 of the header
    // word is set only in the records whose colours follow as palette indices.
    cases.push_back({"one colour at palette index 3", uniform(fromWord(A)), {9, 8, 7, A}, 2,
                     {0xFF, 0x83, 3, 3}});
    cases.push_back({"one colour as words", uniform(fromWord(A)), {9}, 2, word(0x03FF) + word(A) + word(A)});
    cases.push_back({"top and bottom halves, indices", rowsTile({A, A, A, A, B, B, B, B}), {B, A}, 2,
                     {0xFF, 0x83, 1, 0}});
    cases.push_back({"top and bottom halves, words", rowsTile({A, A, A, A, B, B, B, B}), {7}, 2,
                     word(0x03FF) + word(A) + word(B)});
    // Transposing keeps the two runs but reads them down the columns: the bytes are unchanged and
    // the type goes from 2 to 3.
    cases.push_back({"left and right halves go down the columns", transpose(rowsTile({A, A, A, A, B, B, B, B})),
                     {B, A}, 3, {0xFF, 0x83, 1, 0}});
    // Header fields hold run lengths minus one, first run in bits 0-4, second in 5-9, third in
    // 10-14, and the fourth run takes the pixels left: 16 + 16 + 16 leaves 16.
    cases.push_back({"four long runs of 16: equal costs take long runs", rowsTile({A, A, B, B, C, C, D, D}),
                     {A, B, C, D}, 2, word(0x8000 | 15 << 10 | 15 << 5 | 15) + Bytes{0, 1, 2, 3}});
    // Runs of 32, 8, 8 and 16 give fields 31, 7 and 7, the fourth run being 64 - 48; palette {D,
    // C, B, A} turns A, B, C, D into indices 3, 2, 1, 0.
    cases.push_back({"four long runs, the fourth not in the header", rowsTile({A, A, A, A, B, C, D, D}),
                     {D, C, B, A}, 2, word(0x8000 | 7 << 10 | 7 << 5 | 31) + Bytes{3, 2, 1, 0}});
    cases.push_back({"three long runs", rowsTile({A, A, A, A, B, B, C, C}), {A, B, C}, 2,
                     word(0x8000 | 15 << 10 | 15 << 5 | 31) + Bytes{0, 1, 2}});
    cases.push_back({"three long runs as words", rowsTile({A, A, A, A, B, B, C, C}), {}, 2,
                     word(15 << 10 | 15 << 5 | 31) + word(A) + word(B) + word(C)});

    std::vector<int> pal9 = {B};
    for (int k = 1; k <= 7; ++k)
        pal9.push_back(Ck(k));
    // Nine short runs: the ninth shares its length byte with no run, and its
    // palette flag stays in bit 1.
    const Bytes nine = Bytes{0x6D, 0xFF, 0xFF, 0xFF, 0xE2} + word(A) + Bytes{0, 1, 2, 3, 4, 5, 6, 7};
    // Five header bytes, then A as a word since pal9 lacks it, then indices 0-7 for B and C1 to
    // C7: the same 15 bytes in both orders, told apart only by type 4 or 5.
    cases.push_back({"nine short runs in rows", nineRuns(), pal9, 4, nine});
    cases.push_back({"nine short runs in columns", transpose(nineRuns()), pal9, 5, nine});
    std::vector<int> pal8(pal9.begin(), pal9.end() - 1); // C7 missing
    cases.push_back({"nine short runs, the last one a word", nineRuns(), pal8, 4,
                     Bytes{0x6D, 0xFF, 0xFF, 0xFF, 0xE0} + word(A) + Bytes{0, 1, 2, 3, 4, 5, 6} + word(Ck(7))});

    std::vector<int> pal7 = {A};
    for (int k = 2; k <= 7; ++k)
        pal7.push_back(Ck(k));
    const Bytes seven = Bytes{0xF7, 0x77, 0x77, 0x70, 0, 1, 2, 3, 4, 5, 6};
    const Block merged = rowsTile({A, A, Ck(2), Ck(3), Ck(4), Ck(5), Ck(6), Ck(7)});
    cases.push_back({"palette runs, the first merged to 16 pixels", merged, pal7, 6, seven});
    cases.push_back({"palette runs in columns", transpose(merged), pal7, 7, seven});

    const std::vector<int> w = distinctWords();
    std::vector<int> reversed(w.rbegin(), w.rend());
    Bytes indices;
    for (int i = 0; i < 64; ++i)
        indices.push_back(uint8_t(63 - i));
    // Entry 63 - i of the reversed palette holds w[i], so the indices count down from 63 to 0.
    cases.push_back({"raw palette indices", fromWords(w), reversed, 1, indices});
    Bytes raw;
    for (int i = 0; i < 64; ++i)
        raw = raw + word(w[i]);
    cases.push_back({"raw words", fromWords(w), {}, 0, raw});
    // With 32 words in the palette, 64 one-pixel runs cost 32 length bytes, 32 indices and 32
    // two-byte words: 128, the same as raw words, and raw type 0 is chosen.
    cases.push_back({"runs as dear as raw words: raw", fromWords(w),
                     std::vector<int>(w.begin(), w.begin() + 32), 0, raw});
    return cases;
}

class Mv18Records : public Mv18Dir {};

TEST_F(Mv18Records, TypeAndBytesOfEachRecord)
{
    for (const RecordCase &c : recordCases()) {
        auto e = started(0, 1);
        for (int i = 0; i < 256; ++i)
            e->_palette[i] = i < (int)c.palette.size() ? c.palette[i] : 0;
        storeTile(*e, 0, c.tile);
        e->_totalTiles = 1;
        e->analyseTile(0, 0);
        const Bytes bytes = recordOf(*e, 0);
        EXPECT_EQ(e->_tileInfo[0].tileType, c.type) << c.what;
        EXPECT_EQ(bytes, c.bytes) << c.what;
    }
}

TEST_F(Mv18Records, ShortRunRecordCostsWhatItsAnalysisSaid)
{
    // 64 runs of one pixel, 33 colours in the palette: 32 length bytes,
    // 33 indices and 31 words.
    const std::vector<int> w = distinctWords();
    auto e = started(0, 1);
    for (int i = 0; i < 256; ++i)
        e->_palette[i] = i < 33 ? w[i] : 0;
    storeTile(*e, 0, fromWords(w));
    e->_totalTiles = 1;
    e->analyseTile(0, 0);
    const Bytes bytes = recordOf(*e, 0);
    EXPECT_EQ(e->_tileInfo[0].tileType, 4);
    // 32 + 33 + 31 × 2 = 127 bytes.
    ASSERT_EQ(bytes.size(), 127u);
    EXPECT_EQ(bytes[0], 0x03) << "runs 0 and 1: length 0, both flags set";
    EXPECT_EQ(bytes[16], 0x02) << "runs 32 and 33: only the first an entry";
    EXPECT_EQ(bytes[17], 0x00);
    EXPECT_EQ(bytes[32], 0) << "first colour: index 0";
    EXPECT_EQ(bytes[32 + 32], 32) << "run 32: index 32";
    // Indices of runs 0 to 32 fill bytes 32 to 64, so run 33's word starts at byte 65.
    EXPECT_EQ(le16(bytes, 32 + 33), w[33]) << "run 33: a word";
}

} // namespace

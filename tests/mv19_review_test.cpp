// How an mv19 conversion ends when its file cannot be created or written: the
// console must not end on "- - - END", and no half-written file may stay
// behind.

#include "mv19_fixture.h"

namespace mv19test {
namespace {

// Codes `frames` black frames (every block flat) into a started encoder and
// deletes it; returns everything printed from the start on.
std::string convertBlackFrames(const std::string &movie, int frames)
{
    return captured([&] {
        mv19 *e = new mv19;
        e->_compressionRate = 2;
        e->startCompression(movie, frames);
        for (int f = 0; f < frames; ++f)
            e->addFrame(); // the planes start out black
        delete e;
    });
}

bool endsWith(const std::string &text, const std::string &tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(Mv19FileFailure, UncreatableFileEndsOnTheErrorInsteadOfEnd)
{
    TempDir dir;
    const std::string printed = convertBlackFrames("missing/clip.avi", 17);
    EXPECT_NE(printed.find("- - - ecrire header\nerror creating file"), std::string::npos);
    // Both key frames are still coded; only the closing lines change.
    EXPECT_EQ(countOf(printed, "- - - key frame reset\n"), 2u);
    EXPECT_TRUE(endsWith(printed, "last 1 16\n"
                                  "- - - ecrire map pass=0\n"
                                  "- - - ecrire key frame 1 / 2 pass=1\n"
                                  "_nbTilesDeType[0] 0 \n"
                                  "_nbTilesDeType[1] 0 \n"
                                  "_nbTilesDeType[2] 0 \n"
                                  "_nbTilesDeType[3] 0 \n"
                                  "_nbTilesDeType[4] 0 \n"
                                  "_nbTilesDeType[5] 0 \n"
                                  "_nbTilesDeType[6] 0 \n"
                                  "_nbTilesDeType[7] 0 \n"
                                  "_nbTilesDeType[8] 0 \n"
                                  "_nbTilesDeType[9] 0 \n"
                                  "_totalTiles: 0\n"
                                  "_tailleTiles: 0\n"
                                  "_tailleMap: 3600\n"
                                  "- - - ecrire map pass=1\n"
                                  "- - - ecrire tiles 0\n"
                                  "- - - key frame reset\n"
                                  "error creating file\n"))
        << printed.substr(printed.size() > 400 ? printed.size() - 400 : 0);
    EXPECT_EQ(printed.find("- - - END"), std::string::npos);
    EXPECT_EQ(printed.find("- - - fermer Fichier MV19"), std::string::npos);
    EXPECT_EQ(printed.find("_absoluteTotalTiles"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(Mv19FileFailure, WriteErrorIsReportedAndTheHalfWrittenFileRemoved)
{
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full on this machine";
    TempDir dir;
    // Every write that reaches the device fails for want of space.
    std::filesystem::create_symlink("/dev/full", dir.path() / "full.mv19");
    const std::string printed = convertBlackFrames("full.avi", 17);
    EXPECT_NE(printed.find("version: 19\n"), std::string::npos) << "the file was opened";
    EXPECT_TRUE(endsWith(printed, "- - - key frame reset\n"
                                  "- - - fermer Fichier MV19\n"
                                  "_absoluteTotalTiles = 0 \n"
                                  "error writing file\n"))
        << printed.substr(printed.size() > 400 ? printed.size() - 400 : 0);
    EXPECT_EQ(printed.find("- - - END"), std::string::npos);
    std::error_code ignored;
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir.path() / "full.mv19", ignored)));
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

} // namespace
} // namespace mv19test

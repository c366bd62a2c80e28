// How an mv19 conversion ends when its file cannot be created or written: the
// console must not end on "- - - END", and no half-written file may stay
// behind. The movie's name is taken only by a movie written whole: refused,
// failed and abandoned conversions leave an earlier movie as it was, and a
// link at the movie's name is replaced, never written through.

#include "mv19_fixture.h"

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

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
    InTempDir dir;
    const std::string printed = convertBlackFrames("missing/clip.avi", 17);
    const std::string line =
        std::string("error creating file ./missing/clip.mv19: ") + std::strerror(ENOENT) + "\n";
    EXPECT_NE(printed.find("- - - ecrire header\n" + line), std::string::npos);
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
                                  "- - - key frame reset\n" +
                                      line))
        << printed.substr(printed.size() > 400 ? printed.size() - 400 : 0);
    EXPECT_EQ(printed.find("- - - END"), std::string::npos);
    EXPECT_EQ(printed.find("- - - fermer Fichier MV19"), std::string::npos);
    EXPECT_EQ(printed.find("_absoluteTotalTiles"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(Mv19FileFailure, WriteErrorLeavesTheEarlierMovieAndNoTemporaryFile)
{
    InTempDir dir;
    writeText("full.mv19", "an earlier movie");
    // No file may grow past 8 KB: the first key-frame record (some 31 KB)
    // fails part way, as on a full disk.
    std::string printed;
    {
        FileSizeLimit limit(8192);
        printed = convertBlackFrames("full.avi", 17);
    }
    EXPECT_NE(printed.find("version: 19\n"), std::string::npos) << "the file was opened";
    EXPECT_TRUE(endsWith(printed, std::string("- - - key frame reset\n"
                                              "- - - fermer Fichier MV19\n"
                                              "_absoluteTotalTiles = 0 \n"
                                              "error writing file ./full.mv19: ") +
                                      std::strerror(EFBIG) + "\n"))
        << printed.substr(printed.size() > 400 ? printed.size() - 400 : 0);
    EXPECT_EQ(printed.find("- - - END"), std::string::npos);
    EXPECT_EQ(directoryEntries(dir.path()), std::vector<std::string>{"full.mv19"});
    EXPECT_EQ(readText("full.mv19"), "an earlier movie");
}

// Conversions that write no movie: refused for their frame count (their
// header still goes into a temporary file), or abandoned (the encoder deleted)
// after a key-frame record was written. The earlier movie of that name and the
// rest of the folder stay exactly as they were, and no file is left open.
struct UnfinishedCase {
    const char *name;
    int announced;
    int handed; // frames handed over before the encoder is deleted
};

void PrintTo(const UnfinishedCase &c, std::ostream *os)
{
    *os << c.name;
}

class UnfinishedTest : public testing::TestWithParam<UnfinishedCase> {};

TEST_P(UnfinishedTest, EarlierMovieAndFolderStayAsTheyWere)
{
    const UnfinishedCase &c = GetParam();
    InTempDir dir;
    writeText("clip.mv19", "an earlier movie");
    writeText("notes.txt", "left alone");
    const int before = openDescriptors();
    captured([&] {
        mv19 *e = new mv19;
        e->_compressionRate = 2;
        e->startCompression("clip.avi", c.announced);
        for (int f = 0; f < c.handed; ++f)
            e->addFrame();
        delete e;
    });
    EXPECT_EQ(openDescriptors(), before);
    EXPECT_EQ(directoryEntries(dir.path()), (std::vector<std::string>{"clip.mv19", "notes.txt"}));
    EXPECT_EQ(readText("clip.mv19"), "an earlier movie");
}

INSTANTIATE_TEST_SUITE_P(Mv19, UnfinishedTest,
                         testing::Values(UnfinishedCase{"refused_251_frames", 251, 251},
                                         UnfinishedCase{"refused_no_frame", 0, 0},
                                         UnfinishedCase{"abandoned_after_17_of_20", 20, 17}),
                         testsupport::ByName());

// A symbolic link at the movie's name is replaced by the new movie; what it
// points to is never written, nor created when it is missing. The movie gets
// the permissions a new file gets: 0666 less the umask.
struct LinkCase {
    const char *name;
    bool targetExists;
};

void PrintTo(const LinkCase &c, std::ostream *os)
{
    *os << c.name;
}

class LinkTest : public testing::TestWithParam<LinkCase> {};

TEST_P(LinkTest, LinkAtTheMovieNameBecomesTheNewMovie)
{
    const LinkCase &c = GetParam();
    InTempDir dir;
    const std::string referenceConsole = convertBlackFrames("movie.avi", 17);
    const std::vector<unsigned char> reference = readFile("movie.mv19");
    ASSERT_FALSE(reference.empty());
    ASSERT_TRUE(std::filesystem::remove("movie.mv19"));

    std::filesystem::create_directory("elsewhere");
    if (c.targetExists)
        writeText("elsewhere/target", "the link's target");
    std::filesystem::create_symlink("elsewhere/target", "movie.mv19");
    const mode_t savedMask = umask(027);
    const std::string printed = convertBlackFrames("movie.avi", 17);
    umask(savedMask);

    EXPECT_EQ(printed, referenceConsole);
    EXPECT_FALSE(std::filesystem::is_symlink("movie.mv19"));
    EXPECT_EQ(readFile("movie.mv19"), reference);
    struct stat info;
    ASSERT_EQ(stat("movie.mv19", &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    if (c.targetExists) {
        EXPECT_EQ(readText("elsewhere/target"), "the link's target");
    } else {
        EXPECT_TRUE(std::filesystem::is_empty("elsewhere"));
    }
    EXPECT_EQ(directoryEntries(dir.path()), (std::vector<std::string>{"elsewhere", "movie.mv19"}));
}

INSTANTIATE_TEST_SUITE_P(Mv19, LinkTest,
                         testing::Values(LinkCase{"to_a_file", true}, LinkCase{"dangling", false}),
                         testsupport::ByName());

} // namespace
} // namespace mv19test

#pragma once
// What the tests of every area share: temporary folders, whole-file reads and
// writes, little-endian fields read back from written bytes, a cap on file
// sizes that stands in for a full disk, console capture, 8x8 pixel blocks and
// the six tile transforms, and names for the cases of table tests.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/resource.h>

namespace testsupport {

using Bytes = std::vector<std::uint8_t>;

// A fresh folder under the system's temporary folder, named PREFIX-XXXXXX,
// removed with all it holds when the object goes.
class TempDir {
public:
    explicit TempDir(const std::string &prefix = "test")
    {
        std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot make a temporary folder " + pattern + ": " + std::strerror(errno));
        path_ = pattern;
    }
    ~TempDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::filesystem::path &path() const { return path_; }
    // The path of `name` inside the folder (nothing is created).
    std::string file(const std::string &name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// A temporary folder that is also the working directory while the object
// lives: for code that writes into the current directory, as the encoders do,
// with tests running side by side.
class InTempDir : public TempDir {
public:
    explicit InTempDir(const std::string &prefix = "test") : TempDir(prefix), previous_(std::filesystem::current_path())
    {
        std::filesystem::current_path(path());
    }
    ~InTempDir()
    {
        std::error_code ignored;
        std::filesystem::current_path(previous_, ignored);
    }

private:
    std::filesystem::path previous_;
};

// Names in a folder, hidden ones included, sorted.
inline std::vector<std::string> directoryEntries(const std::filesystem::path &dir)
{
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The whole file; empty when it cannot be read.
inline Bytes readFile(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes or truncates the file to exactly these bytes.
inline void writeFile(const std::filesystem::path &path, const Bytes &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

inline std::string readText(const std::filesystem::path &path)
{
    const Bytes bytes = readFile(path);
    return std::string(bytes.begin(), bytes.end());
}

inline void writeText(const std::filesystem::path &path, const std::string &text)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Little-endian fields of written bytes; reading past the end throws.
inline std::uint16_t le16(const Bytes &bytes, std::size_t at)
{
    return std::uint16_t(bytes.at(at) | bytes.at(at + 1) << 8);
}

inline std::uint32_t le32(const Bytes &bytes, std::size_t at)
{
    return std::uint32_t(le16(bytes, at)) | std::uint32_t(le16(bytes, at + 2)) << 16;
}

// The bytes of `a` followed by those of `b`, for expected records.
inline Bytes operator+(Bytes a, const Bytes &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// While it lives, no file of the process may grow past `bytes`: a write
// beyond fails with EFBIG, as a write fails on a full disk (the signal that
// would end the process is ignored meanwhile).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = signal(SIGXFSZ, SIG_IGN);
        rlimit lower = saved_;
        lower.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lower);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &saved_);
        signal(SIGXFSZ, previous_);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit saved_{};
    void (*previous_)(int) = SIG_DFL;
};

// Runs `work` with the standard output captured and returns what it printed.
inline std::string captured(const std::function<void()> &work)
{
    testing::internal::CaptureStdout();
    work();
    return testing::internal::GetCapturedStdout();
}

// The raster index (row * 8 + column) of the tile pixel that transform t
// (1-6) puts at (r, c) of an 8x8 block: 1 (r, c), 2 (r, 7-c), 3 (7-r, c),
// 4 (7-r, 7-c), 5 (c, 7-r), 6 (7-c, 7-r).
inline int sourcePixel(int t, int r, int c)
{
    switch (t) {
    case 1: return 8 * r + c;
    case 2: return 8 * r + (7 - c);
    case 3: return 8 * (7 - r) + c;
    case 4: return 8 * (7 - r) + (7 - c);
    case 5: return 8 * c + (7 - r);
    default: return 8 * (7 - c) + (7 - r);
    }
}

// An 8x8 block of 8-bit values, one array per channel, in raster order.
struct Pixels {
    std::array<int, 64> r{}, g{}, b{};
};

// The block that transform t (1-6) makes of `tile`.
inline Pixels seenThrough(const Pixels &tile, int t)
{
    Pixels out;
    for (int p = 0; p < 64; ++p) {
        const int s = sourcePixel(t, p / 8, p % 8);
        out.r[p] = tile.r[s];
        out.g[p] = tile.g[s];
        out.b[p] = tile.b[s];
    }
    return out;
}

// Random values within [low, high]: no two transforms see such a block alike.
inline Pixels randomPixels(std::mt19937 &random, int low = 0, int high = 255)
{
    std::uniform_int_distribution<int> value(low, high);
    Pixels px;
    for (int p = 0; p < 64; ++p) {
        px.r[p] = value(random);
        px.g[p] = value(random);
        px.b[p] = value(random);
    }
    return px;
}

// Names each case of a table test after its `name` field:
// INSTANTIATE_TEST_SUITE_P(Group, Test, testing::Values(...), testsupport::ByName()).
struct ByName {
    template <class Case>
    std::string operator()(const testing::TestParamInfo<Case> &info) const
    {
        return info.param.name;
    }
};

} // namespace testsupport

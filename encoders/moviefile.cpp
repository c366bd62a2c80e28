#include "encoders/moviefile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace moviefile {

namespace {

// Letters of the random part of a temporary name.
const char kNameLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
const int kRandomLetters = 6;
// Fresh names tried before giving up when every one is taken.
const int kNameAttempts = 100;

std::string randomLetters()
{
    static std::mt19937 random{std::random_device{}()};
    std::string letters;
    for (int i = 0; i < kRandomLetters; ++i)
        letters += kNameLetters[random() % (sizeof kNameLetters - 1)];
    return letters;
}

} // namespace

MovieFile::~MovieFile()
{
    FILE *ignored = nullptr;
    discard(ignored);
}

FILE *MovieFile::create(const std::string &path)
{
    FILE *previous = nullptr;
    discard(previous);
    _path = path;
    _createError = 0;
    _writeError = 0;

    auto fail = [this](int error) -> FILE * {
        _createError = error;
        printLine("error creating file", error);
        return nullptr;
    };

    // What is at the movie's name now: nothing, an earlier movie or a link
    // are replaced at the end; a directory cannot be, and a name the system
    // refuses (too long, a folder that is a file) fails here as fopen would.
    struct stat existing;
    if (lstat(path.c_str(), &existing) == 0) {
        if (S_ISDIR(existing.st_mode))
            return fail(EISDIR);
    } else if (errno != ENOENT) {
        return fail(errno);
    }

    // The temporary file: in the movie's directory, so that the rename stays
    // within one file system, and named ".<movie name>.XXXXXX", the movie name
    // cut short where the whole would be longer than a name may be.
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    long nameMax = pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
    if (nameMax <= 0)
        nameMax = 255;
    const size_t added = 2 + kRandomLetters; // the two dots and the random part
    const size_t room = size_t(nameMax) > added ? size_t(nameMax) - added : 1;
    const std::string stem = folder + "." + name.substr(0, std::min(name.size(), room)) + ".";

    int fd = -1;
    std::string temp;
    for (int attempt = 0; attempt < kNameAttempts && fd < 0; ++attempt) {
        temp = stem + randomLetters();
        // O_EXCL: a fresh file only, never one that is there already nor the
        // target of a link; mode 0666, from which the system takes the umask.
        fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        return fail(errno);

    _fd = fd;
    _tempPath = temp;
    cookie_io_functions_t functions{};
    functions.write = &MovieFile::sinkWrite;
    functions.close = &MovieFile::sinkClose;
    _stream = fopencookie(this, "wb", functions);
    if (_stream == nullptr) {
        const int error = errno;
        close(_fd);
        _fd = -1;
        unlink(_tempPath.c_str());
        _tempPath.clear();
        return fail(error);
    }
    return _stream;
}

bool MovieFile::commit(FILE *&file)
{
    file = nullptr;
    if (_stream == nullptr)
        return false;

    int error = 0;
    if (fflush(_stream) != 0 || ferror(_stream))
        error = _writeError ? _writeError : EIO;
    // On the disk before it takes the movie's name, so that a crash leaves
    // the earlier movie or the new one, never an empty file.
    if (error == 0 && fsync(_fd) != 0 && errno != EINVAL && errno != ENOSYS)
        error = errno;
    if (fclose(_stream) != 0 && error == 0)
        error = _writeError ? _writeError : EIO;
    _stream = nullptr;
    if (error == 0 && rename(_tempPath.c_str(), _path.c_str()) != 0)
        error = errno;

    if (error != 0) {
        printLine("error writing file", error);
        unlink(_tempPath.c_str());
    }
    _tempPath.clear();
    return error == 0;
}

void MovieFile::discard(FILE *&file)
{
    file = nullptr;
    if (_stream != nullptr) {
        fclose(_stream);
        _stream = nullptr;
    }
    if (!_tempPath.empty()) {
        unlink(_tempPath.c_str());
        _tempPath.clear();
    }
}

void MovieFile::reportCreationError() const
{
    if (_createError != 0)
        printLine("error creating file", _createError);
}

ssize_t MovieFile::sinkWrite(void *cookie, const char *data, size_t size)
{
    MovieFile &movie = *static_cast<MovieFile *>(cookie);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = write(movie._fd, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (movie._writeError == 0)
                movie._writeError = n < 0 ? errno : EIO;
            break; // a short count marks the stream in error
        }
        done += size_t(n);
    }
    return ssize_t(done);
}

int MovieFile::sinkClose(void *cookie)
{
    MovieFile &movie = *static_cast<MovieFile *>(cookie);
    const int result = close(movie._fd);
    movie._fd = -1;
    if (result != 0 && errno != EINTR) {
        if (movie._writeError == 0)
            movie._writeError = errno;
        return -1;
    }
    return 0;
}

void MovieFile::printLine(const char *what, int error) const
{
    printf("%s %s: %s\n", what, _path.c_str(), strerror(error));
}

} // namespace moviefile

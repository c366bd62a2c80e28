#pragma once
// A movie file that appears whole or not at all.
//
// The encoders write into a temporary file beside the movie (same directory,
// hidden name derived from the movie's), and only a movie whose every write,
// flush and close succeeded takes the movie's name, by a rename that replaces
// whatever was there in one step: an earlier movie, or a symbolic link (the
// link itself, never the file it points to). A conversion that is refused,
// fails or is abandoned removes its temporary file and leaves an earlier movie
// of that name as it was. The finished file gets the permissions a plain
// fopen would have given it (0666 less the umask).
//
// Use: FILE *f = movie.create("./clip.mv18"); write to f with the usual stdio
// calls; then movie.commit(f) to publish it, or movie.discard(f) to drop it.
// An object that still holds an unfinished file when destroyed discards it.
//
// Failures are printed on the standard output as whole lines, with the
// movie's name and the system's reason:
//   error creating file ./clip.mv18: Permission denied
//   error writing file ./clip.mv18: No space left on device

#include <cstdio>
#include <string>

#include <sys/types.h>

namespace moviefile {

class MovieFile {
public:
    MovieFile() = default;
    ~MovieFile();
    MovieFile(const MovieFile &) = delete;
    MovieFile &operator=(const MovieFile &) = delete;

    // Opens a new temporary file for the movie `path` and returns its stream.
    // On failure prints "error creating file <path>: <reason>" and returns
    // nullptr; nothing is left on disk.
    FILE *create(const std::string &path);

    // Finishes the stream that create returned: flush, sync to disk, close,
    // then rename to the movie's name. True when the movie is in place. On any
    // failure prints "error writing file <path>: <reason>" and removes the
    // temporary file. `file` is null afterwards either way.
    bool commit(FILE *&file);

    // Closes and removes the unfinished file, if any; prints nothing. `file`
    // is null afterwards.
    void discard(FILE *&file);

    // Prints the creation error line of the last failed create again.
    void reportCreationError() const;

private:
    // The stream's own write and close: they keep the first system error a
    // write or the close met, since errno does not outlive the call that
    // failed.
    static ssize_t sinkWrite(void *cookie, const char *data, size_t size);
    static int sinkClose(void *cookie);
    void printLine(const char *what, int error) const;

    std::string _path;     // the movie's name
    std::string _tempPath; // the temporary file, while there is one
    FILE *_stream = nullptr;
    int _fd = -1;
    int _writeError = 0;
    int _createError = 0;
};

} // namespace moviefile

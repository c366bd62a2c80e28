#pragma once
// A file named by a path: existence, name parts and size; in the reading and
// writing modes it also holds the file open.

#include <cstdint>
#include <fstream>
#include <string>

class ofFile {
public:
    enum Mode {
        Reference,  // only the path: nothing is opened
        ReadOnly,
        WriteOnly,  // created or emptied
        ReadWrite,
        Append
    };

    ofFile();
    // Takes the path and, unless the mode is Reference, opens the file in that
    // mode (binary or text; the two are the same on this platform). A file
    // that cannot be opened leaves the object on its path, not open.
    explicit ofFile(const std::string &path, Mode mode = ReadOnly, bool binary = false);
    ~ofFile();

    ofFile(const ofFile &) = delete;
    ofFile &operator=(const ofFile &) = delete;

    bool open(const std::string &path, Mode mode = ReadOnly, bool binary = false);
    void close();
    bool isOpen() const;
    Mode getMode() const;

    // True when something exists at the path (a file or a folder).
    bool exists() const;
    bool isFile() const;
    bool isDirectory() const;
    // Size in bytes of a regular file; 0 for anything else.
    std::uint64_t getSize() const;

    // The path as given.
    std::string path() const;
    std::string getAbsolutePath() const;
    // The last component of the path ("clip.avi" for "/videos/clip.avi").
    std::string getFileName() const;
    // The file name without its extension and its dot ("clip").
    std::string getBaseName() const;
    // The text after the last '.' of the file name, without the dot; empty
    // when the file name holds no '.'. Dots in folder names do not count:
    // "/my.videos/clip" has no extension.
    std::string getExtension() const;
    // The path up to and including the last separator ("/videos/").
    std::string getEnclosingDirectory() const;

private:
    std::string _path;
    Mode _mode;
    std::fstream _stream;
};

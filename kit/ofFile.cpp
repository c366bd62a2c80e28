/*
 * Wraps a path and an optional std::fstream. open records the path and mode, then opens the stream
 * unless the mode is Reference. The queries work on the path alone, through std::filesystem or
 * plain string splitting. Filesystem errors are caught in an error_code and reported as false, 0
 * or the unchanged path.
 */
#include "ofFile.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {
// Position just past the last folder separator, 0 when there is none. Both
// separators are taken, so Windows-style paths split the same way.
std::string::size_type fileNameStart(const std::string &path)
{
    // For "/videos/clip.avi" the last separator is at index 7, so the name starts at 8.
    std::string::size_type sep = path.find_last_of("/\\");
    return sep == std::string::npos ? 0 : sep + 1;
}
}  // namespace

ofFile::ofFile() : _mode(Reference) {}

ofFile::ofFile(const std::string &path, Mode mode, bool binary) : _mode(Reference)
{
    open(path, mode, binary);
}

ofFile::~ofFile() = default;

bool ofFile::open(const std::string &path, Mode mode, bool binary)
{
    close();
    _path = path;
    _mode = mode;
    std::ios_base::openmode flags;
    switch (mode) {
    // Reference records the path and mode and succeeds without touching the disk.
    case Reference: return true;
    case ReadOnly: flags = std::ios_base::in; break;
    case WriteOnly: flags = std::ios_base::out | std::ios_base::trunc; break;
    case ReadWrite: flags = std::ios_base::in | std::ios_base::out; break;
    case Append: flags = std::ios_base::out | std::ios_base::app; break;
    default: return false;
    }
    if (binary)
        flags |= std::ios_base::binary;
    // A folder at the path fails at once, before any stream is opened.
    if (isDirectory())
        return false;
    _stream.open(path, flags);
    return _stream.is_open();
}

void ofFile::close()
{
    if (_stream.is_open())
        _stream.close();
    // Clearing the error flags keeps a failed read or open from blocking the next open on this
    // same stream.
    _stream.clear();
}

bool ofFile::isOpen() const
{
    return _stream.is_open();
}

ofFile::Mode ofFile::getMode() const
{
    return _mode;
}

bool ofFile::exists() const
{
    std::error_code ec;
    return !_path.empty() && fs::exists(_path, ec);
}

bool ofFile::isFile() const
{
    std::error_code ec;
    return !_path.empty() && fs::is_regular_file(_path, ec);
}

bool ofFile::isDirectory() const
{
    std::error_code ec;
    return !_path.empty() && fs::is_directory(_path, ec);
}

std::uint64_t ofFile::getSize() const
{
    // Folders and missing paths give 0 rather than an error.
    if (!isFile())
        return 0;
    std::error_code ec;
    std::uintmax_t size = fs::file_size(_path, ec);
    return ec ? 0 : static_cast<std::uint64_t>(size);
}

std::string ofFile::path() const
{
    return _path;
}

std::string ofFile::getAbsolutePath() const
{
    if (_path.empty())
        return _path;
    std::error_code ec;
    fs::path absolute = fs::absolute(_path, ec);
    // lexically_normal drops "." and ".." parts; on error the path comes back unchanged.
    return ec ? _path : absolute.lexically_normal().string();
}

std::string ofFile::getFileName() const
{
    return _path.substr(fileNameStart(_path));
}

std::string ofFile::getBaseName() const
{
    std::string name = getFileName();
    // The last dot counts: "archive.tar.gz" gives base "archive.tar" and extension "gz", and
    // ".bashrc" gives an empty base.
    std::string::size_type dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string ofFile::getExtension() const
{
    std::string name = getFileName();
    std::string::size_type dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

std::string ofFile::getEnclosingDirectory() const
{
    return _path.substr(0, fileNameStart(_path));
}

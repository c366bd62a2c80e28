/*
 * Builds test clips of known RGB frames in memory (seeded noise, gradients with a moving square,
 * gray noise, per-frame palettes) and turns them into real video files by running the ffmpeg
 * executable through the shell. Frames go to a raw file or a BMP sequence beside the output and
 * are removed or left behind after the run; decodeWithFfmpeg goes the other way and reads a video
 * back as rgb24 frames. Every ffmpeg run stores its command line and error-level messages in one
 * file-level string, so lastFfmpegMessages reports only the latest run, including one made inside
 * encodeClip or decodeWithFfmpeg. File paths handed to the shell are wrapped by quote.
 */
#include "video_fixtures.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <stdexcept>

#include <unistd.h>

namespace fs = std::filesystem;

namespace videotest {

namespace {
// The one record of the latest runFfmpeg call, its command line first; each later call replaces
// it.
std::string lastMessages;

// Wraps the text in single quotes for a POSIX shell; each single quote inside becomes '\'' (close,
// escaped quote, reopen), so it's turns into 'it'\''s' and empty text into ''.
std::string quote(const std::string &text)
{
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

// Little-endian, low byte first: 0x1234 gives 34 then 12; bits above 16 are dropped.
void put16(std::vector<std::uint8_t> &out, unsigned value)
{
    out.push_back(value & 0xFF);
    out.push_back((value >> 8) & 0xFF);
}

// Two little-endian halves, low half first, giving the four-byte field order BMP headers use.
void put32(std::vector<std::uint8_t> &out, unsigned value)
{
    put16(out, value & 0xFFFF);
    put16(out, (value >> 16) & 0xFFFF);
}
}  // namespace

// The generator runs over every byte of every frame in order, so the same size, frame count and
// seed always give the same clip, and the first frames of a longer clip equal those of a shorter
// one.
Clip noiseClip(int width, int height, int frames, unsigned seed)
{
    Clip clip{width, height, {}};
    std::mt19937 random(seed);
    for (int f = 0; f < frames; f++) {
        Frame frame(std::size_t(width) * height * 3);
        for (auto &byte : frame)
            byte = std::uint8_t(random() >> 24);
        clip.frames.push_back(std::move(frame));
    }
    return clip;
}

Clip smoothClip(int width, int height, int frames)
{
    Clip clip{width, height, {}};
    for (int f = 0; f < frames; f++) {
        Frame frame(std::size_t(width) * height * 3);
        // The 16-pixel square moves 7 columns and 3 rows per frame and wraps before it leaves the
        // picture: width 96 gives a modulus of 80, so frame 12 has its left edge at 84 % 80 = 4;
        // at width 16 or less the modulus is 1 and it stays at 0.
        const int squareX = (f * 7) % (width > 16 ? width - 16 : 1);
        const int squareY = (f * 3) % (height > 16 ? height - 16 : 1);
        for (int y = 0; y < height; y++) {
            for (int x = 0; x < width; x++) {
                std::uint8_t *p = &frame[(std::size_t(y) * width + x) * 3];
                // Red rises from 0 in the left column to 255 in the right one: width 96, x 48
                // gives 48 * 255 / 95 = 128.
                p[0] = std::uint8_t(x * 255 / (width - 1));
                p[1] = std::uint8_t(y * 255 / (height - 1));
                // Blue shifts by 4 per frame and wraps at 256, so every pixel changes from one
                // frame to the next, not only under the square.
                p[2] = std::uint8_t((x + y + f * 4) & 0xFF);
                if (x >= squareX && x < squareX + 16 && y >= squareY && y < squareY + 16) {
                    p[0] = 240;
                    p[1] = 30;
                    p[2] = 30;
                }
            }
        }
        clip.frames.push_back(std::move(frame));
    }
    return clip;
}

Clip grayClip(int width, int height, int frames, unsigned seed)
{
    // Same seed as noiseClip, so the red bytes equal those of noiseClip and only green and blue
    // are overwritten.
    Clip clip = noiseClip(width, height, frames, seed);
    for (Frame &frame : clip.frames) {
        for (std::size_t i = 0; i < frame.size(); i += 3)
            frame[i + 1] = frame[i + 2] = frame[i];
    }
    return clip;
}

Clip paletteClip(int width, int height, int frames, int colours, unsigned seed)
{
    Clip clip{width, height, {}};
    std::mt19937 random(seed);
    for (int f = 0; f < frames; f++) {
        // Each frame draws its palette, then one pick per pixel, from the one generator, so a
        // later frame depends on everything drawn before it; duplicate palette entries make at
        // most `colours` distinct colours.
        std::vector<std::array<std::uint8_t, 3>> palette(static_cast<std::size_t>(colours));
        for (auto &colour : palette)
            colour = {std::uint8_t(random() >> 24), std::uint8_t(random() >> 24), std::uint8_t(random() >> 24)};
        Frame frame(std::size_t(width) * height * 3);
        for (std::size_t i = 0; i < frame.size(); i += 3) {
            const auto &colour = palette[random() % unsigned(colours)];
            frame[i] = colour[0];
            frame[i + 1] = colour[1];
            frame[i + 2] = colour[2];
        }
        clip.frames.push_back(std::move(frame));
    }
    return clip;
}

bool runFfmpeg(const std::string &arguments)
{
    // The process id in the name keeps test processes running side by side from sharing one log.
    const std::string log = (fs::temp_directory_path() / ("videotest-ffmpeg-" + std::to_string(getpid()) + ".log")).string();
    // Arguments reach the shell as given, so any path inside them must already be quoted where it
    // needs to be; stderr goes to the log, and -nostdin keeps ffmpeg from reading the terminal.
    const std::string command = std::string(quote(FFMPEG_EXECUTABLE)) +
                                " -hide_banner -nostdin -loglevel error -y " + arguments + " 2>" + quote(log);
    // Zero only when the shell ran and ffmpeg exited with success.
    const int status = std::system(command.c_str());
    std::ifstream in(log);
    lastMessages.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    lastMessages = "$ " + command + "\n" + lastMessages;
    std::remove(log.c_str());
    return status == 0;
}

std::string lastFfmpegMessages()
{
    return lastMessages;
}

bool encodeClip(const Clip &clip, const std::string &output, const std::string &options, const std::string &inputFormat)
{
    // The raw input sits beside the output and is removed whatever the result.
    const std::string raw = output + ".raw";
    {
        std::ofstream out(raw, std::ios::binary);
        for (const Frame &frame : clip.frames) {
            // Gray input is one byte per pixel, the red value; other formats write the frame bytes
            // as they are.
            if (inputFormat == "gray") {
                for (std::size_t i = 0; i < frame.size(); i += 3)
                    out.put(char(frame[i]));
            } else {
                out.write(reinterpret_cast<const char *>(frame.data()), std::streamsize(frame.size()));
            }
        }
    }
    // Raw frames carry no header, so size and pixel format must come before -i; the options after
    // it apply to the output.
    const bool ok = runFfmpeg("-f rawvideo -pix_fmt " + inputFormat + " -s " + std::to_string(clip.width) + "x" +
                              std::to_string(clip.height) + " -framerate 25 -i " + quote(raw) + " " + options + " " +
                              quote(output));
    std::remove(raw.c_str());
    return ok;
}

bool decodeWithFfmpeg(const std::string &path, int width, int height, Clip &clip)
{
    const std::string raw = path + ".decoded";
    // Passthrough keeps each decoded frame once, with none dropped or repeated to fit a frame
    // rate.
    if (!runFfmpeg("-i " + quote(path) + " -fps_mode passthrough -f rawvideo -pix_fmt rgb24 " + quote(raw)))
        return false;
    const std::vector<std::uint8_t> bytes = readFile(raw);
    std::remove(raw.c_str());
    const std::size_t frameSize = std::size_t(width) * height * 3;
    // The bytes must split into whole frames of the given size: 48x32 is 4608 bytes a frame, so 32
    // frames must be exactly 147456 bytes; another real size or a zero size gives false.
    if (frameSize == 0 || bytes.size() % frameSize != 0)
        return false;
    clip = Clip{width, height, {}};
    for (std::size_t at = 0; at < bytes.size(); at += frameSize)
        clip.frames.emplace_back(bytes.begin() + std::ptrdiff_t(at), bytes.begin() + std::ptrdiff_t(at + frameSize));
    return true;
}

bool encodeClipFromPaletteImages(const Clip &clip, const std::string &folder, const std::string &output,
                                 const std::string &options)
{
    const int width = clip.width, height = clip.height;
    // BMP rows are padded to a multiple of 4 bytes, one byte per pixel here: width 63 gives 64, 33
    // gives 36, 40 stays 40.
    const int rowBytes = (width + 3) & ~3;
    for (std::size_t f = 0; f < clip.frames.size(); f++) {
        const Frame &frame = clip.frames[f];
        std::map<std::uint32_t, int> indexOf;
        std::vector<std::uint32_t> palette;
        std::vector<std::uint8_t> indices(std::size_t(width) * height);
        for (std::size_t i = 0; i < indices.size(); i++) {
            // Colour key 0xRRGGBB, used to find the palette index already given to a colour.
            const std::uint32_t colour = (std::uint32_t(frame[i * 3]) << 16) | (frame[i * 3 + 1] << 8) | frame[i * 3 + 2];
            auto found = indexOf.find(colour);
            if (found == indexOf.end()) {
                // A 257th distinct colour fails the whole call before ffmpeg runs; BMPs of earlier
                // frames stay in the folder.
                if (palette.size() == 256)
                    return false;
                found = indexOf.emplace(colour, int(palette.size())).first;
                palette.push_back(colour);
            }
            indices[i] = std::uint8_t(found->second);
        }
        // Pads with black to the 256 entries the header announces.
        palette.resize(256, 0);

        std::vector<std::uint8_t> bmp;
        // A 14-byte file header, a 40-byte info header and 256 palette entries of 4 bytes: pixel
        // data starts at byte 1078.
        const unsigned dataOffset = 14 + 40 + 256 * 4;
        const unsigned fileSize = dataOffset + unsigned(rowBytes) * unsigned(height);
        bmp.push_back('B');
        bmp.push_back('M');
        put32(bmp, fileSize);
        put32(bmp, 0);
        put32(bmp, dataOffset);
        put32(bmp, 40);  // BITMAPINFOHEADER
        put32(bmp, unsigned(width));
        put32(bmp, unsigned(height));  // positive: rows stored bottom up
        put16(bmp, 1);
        put16(bmp, 8);
        put32(bmp, 0);  // no compression
        put32(bmp, unsigned(rowBytes) * unsigned(height));
        put32(bmp, 2835);
        put32(bmp, 2835);
        put32(bmp, 256);
        put32(bmp, 0);
        for (std::uint32_t colour : palette) {
            bmp.push_back(colour & 0xFF);          // blue
            bmp.push_back((colour >> 8) & 0xFF);   // green
            bmp.push_back((colour >> 16) & 0xFF);  // red
            bmp.push_back(0);
        }
        // Bottom row first, each row padded with zero indices up to rowBytes.
        for (int y = height - 1; y >= 0; y--) {
            for (int x = 0; x < rowBytes; x++)
                bmp.push_back(x < width ? indices[std::size_t(y) * width + x] : 0);
        }
        char name[32];
        // f0000.bmp, f0001.bmp and so on, matched by the f%04d.bmp pattern that ffmpeg reads
        // below.
        std::snprintf(name, sizeof name, "f%04zu.bmp", f);
        writeFile((fs::path(folder) / name).string(), bmp);
    }
    return runFfmpeg("-framerate 25 -i " + quote((fs::path(folder) / "f%04d.bmp").string()) + " " + options + " " +
                     quote(output));
}

double meanError(const Frame &a, const Frame &b)
{
    // Different sizes or empty frames give 1e9, so any error bound compared with it fails.
    if (a.size() != b.size() || a.empty())
        return 1e9;
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); i++)
        sum += std::abs(int(a[i]) - int(b[i]));
    return sum / double(a.size());
}

}  // namespace videotest

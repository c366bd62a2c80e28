#pragma once
// An 8-bit pixel buffer: rows from the top down, each row width x channels
// bytes with no padding, the channels of a pixel side by side (R, G, B for
// three channels, R, G, B, A for four).

#include <cstddef>
#include <vector>

class ofPixels {
public:
    ofPixels() = default;

    // Sets the geometry and fills the buffer with zeros. A width, height or
    // channel count below 1 (or a buffer too large to hold) leaves the object
    // empty, as clear() does.
    void allocate(int width, int height, int channels);
    // Copies width x height x channels bytes from data (allocating first).
    void setFromPixels(const unsigned char *data, int width, int height, int channels);
    void clear();
    void set(unsigned char value);

    bool isAllocated() const;
    int getWidth() const;
    int getHeight() const;
    int getNumChannels() const;
    int getBytesPerPixel() const;
    std::size_t size() const;  // bytes in the buffer

    // Null while the buffer is empty.
    unsigned char *getPixels();
    const unsigned char *getPixels() const;
    unsigned char &operator[](std::size_t index);
    unsigned char operator[](std::size_t index) const;

    // Scales the image in place to width x height with a bilinear filter,
    // each channel on its own (a flat colour stays exactly that colour).
    // Returns false, leaving the image alone, when it is empty or a size is
    // below 1.
    bool resize(int width, int height);
    // The same scaling, into `destination` (which takes width x height and
    // this image's channel count), without copying this image first. Returns
    // false, leaving `destination` alone, where resize would.
    bool resizeTo(ofPixels &destination, int width, int height) const;

private:
    // Scales into `result`; false when the image is empty, a size is below 1
    // or the scaler fails.
    bool scaled(int width, int height, std::vector<unsigned char> &result) const;

    std::vector<unsigned char> _data;
    int _width = 0;
    int _height = 0;
    int _channels = 0;
};

/*
 * Holds an 8-bit image as one vector of width x height x channels bytes plus three geometry
 * fields, where an empty vector means there is no image. Scaling goes through swscale: scaled
 * copies each channel into a padded gray frame, scales it bilinearly and interleaves the result
 * into a new vector. resize and resizeTo swap that vector in and update the geometry only after it
 * succeeds, so a failure leaves the target as it was.
 */
#include "ofPixels.h"

#include <cstdint>
#include <cstring>
#include <new>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace {
// Largest buffer taken: 1 GiB, far beyond any frame this layer handles.
const std::uint64_t maxBytes = std::uint64_t(1) << 30;

// Multiplies in 64 bits, so 40000 x 40000 x 4 (6.4e9 bytes) cannot wrap around and is refused
// against the 1 GiB bound.
bool sizeFits(int width, int height, int channels)
{
    if (width < 1 || height < 1 || channels < 1)
        return false;
    return std::uint64_t(width) * std::uint64_t(height) * std::uint64_t(channels) <= maxBytes;
}

// One 8-bit plane in a frame that FFmpeg allocates with its own padding and
// alignment, so that the scaler's vector code may read and write whole
// blocks past the end of a row.
AVFrame *grayFrame(int width, int height)
{
    AVFrame *frame = av_frame_alloc();
    if (!frame)
        return nullptr;
    frame->format = AV_PIX_FMT_GRAY8;
    frame->width = width;
    frame->height = height;
    // When the buffer cannot be had, av_frame_free also sets the pointer to null, so the caller
    // gets nullptr.
    if (av_frame_get_buffer(frame, 0) < 0)
        av_frame_free(&frame);
    return frame;
}
}  // namespace

void ofPixels::allocate(int width, int height, int channels)
{
    if (!sizeFits(width, height, channels)) {
        clear();
        return;
    }
    // sizeFits has already bounded the product by 1 GiB, so this size_t product stays exact.
    std::size_t bytes = std::size_t(width) * std::size_t(height) * std::size_t(channels);
    _data.assign(bytes, 0);
    _width = width;
    _height = height;
    _channels = channels;
}

void ofPixels::setFromPixels(const unsigned char *data, int width, int height, int channels)
{
    // If allocate refuses the size, the object is empty and nothing is copied; a null data leaves
    // the zero-filled buffer.
    allocate(width, height, channels);
    if (isAllocated() && data)
        std::memcpy(_data.data(), data, _data.size());
}

void ofPixels::clear()
{
    // Swapping with an empty vector releases the storage, which a plain clear() on the vector
    // would keep as capacity.
    std::vector<unsigned char>().swap(_data);
    _width = _height = _channels = 0;
}

void ofPixels::set(unsigned char value)
{
    std::memset(_data.data(), value, _data.size());
}

bool ofPixels::isAllocated() const
{
    return !_data.empty();
}

int ofPixels::getWidth() const
{
    return _width;
}

int ofPixels::getHeight() const
{
    return _height;
}

int ofPixels::getNumChannels() const
{
    return _channels;
}

int ofPixels::getBytesPerPixel() const
{
    // The same as the channel count, because each channel takes one byte.
    return _channels;
}

std::size_t ofPixels::size() const
{
    return _data.size();
}

unsigned char *ofPixels::getPixels()
{
    return _data.empty() ? nullptr : _data.data();
}

const unsigned char *ofPixels::getPixels() const
{
    return _data.empty() ? nullptr : _data.data();
}

unsigned char &ofPixels::operator[](std::size_t index)
{
    return _data[index];
}

unsigned char ofPixels::operator[](std::size_t index) const
{
    return _data[index];
}

bool ofPixels::resize(int width, int height)
{
    // An allocated image that already has the requested size needs no scaling and counts as
    // success.
    if (isAllocated() && width == _width && height == _height)
        return true;
    std::vector<unsigned char> result;
    if (!scaled(width, height, result))
        return false;
    _data.swap(result);
    _width = width;
    _height = height;
    return true;
}

bool ofPixels::resizeTo(ofPixels &destination, int width, int height) const
{
    if (&destination == this)
        return destination.resize(width, height);
    std::vector<unsigned char> result;
    // At the same size the bytes are copied as they are, with no pass through the scaler.
    if (isAllocated() && width == _width && height == _height) {
        result = _data;
    } else if (!scaled(width, height, result)) {
        return false;
    }
    destination._data.swap(result);
    destination._width = width;
    destination._height = height;
    destination._channels = _channels;
    return true;
}

bool ofPixels::scaled(int width, int height, std::vector<unsigned char> &result) const
{
    // The new size is checked together with this image's channel count; a width or height of 0
    // fails here, and result is left as it was.
    if (!isAllocated() || !sizeFits(width, height, _channels))
        return false;

    // Each channel is scaled as a gray plane: no colour-space round trip, so
    // the red, green and blue values do not bleed into one another.
    SwsContext *scaler = sws_getContext(_width, _height, AV_PIX_FMT_GRAY8, width, height,
                                        AV_PIX_FMT_GRAY8, SWS_BILINEAR | SWS_ACCURATE_RND,
                                        nullptr, nullptr, nullptr);
    AVFrame *src = grayFrame(_width, _height);
    AVFrame *dst = grayFrame(width, height);
    // Any of the three may be null; ok is then false, the work is skipped, and the frees below
    // still run, since each accepts null.
    bool ok = scaler && src && dst;

    if (ok) {
        try {
            // The size is bounded by the sizeFits check above; a failed allocation is turned into
            // a false return instead of an exception.
            result.assign(std::size_t(width) * std::size_t(height) * std::size_t(_channels), 0);
        } catch (const std::bad_alloc &) {
            ok = false;
        }
    }
    const int channels = _channels;
    for (int c = 0; ok && c < channels; c++) {
        for (int y = 0; y < _height; y++) {
            // Channel c of pixel x in row y is at byte (y x width + x) x channels + c; in a 4 x 2
            // RGB image, the green of pixel (1,1) is byte (4 + 1) x 3 + 1 = 16.
            const unsigned char *in = _data.data() + std::size_t(y) * _width * channels + c;
            // Gray rows lie linesize bytes apart, which can be more than the width because of
            // FFmpeg's padding.
            unsigned char *out = src->data[0] + std::size_t(y) * src->linesize[0];
            for (int x = 0; x < _width; x++)
                out[x] = in[std::size_t(x) * channels];
        }
        // sws_scale returns the number of output rows it wrote; any count other than the new
        // height counts as failure.
        if (sws_scale(scaler, src->data, src->linesize, 0, _height, dst->data, dst->linesize) != height) {
            ok = false;
            break;
        }
        for (int y = 0; y < height; y++) {
            const unsigned char *in = dst->data[0] + std::size_t(y) * dst->linesize[0];
            // Writes back with the same interleaving as the read above, but with the new width.
            unsigned char *out = result.data() + std::size_t(y) * width * channels + c;
            for (int x = 0; x < width; x++)
                out[std::size_t(x) * channels] = in[x];
        }
    }

    av_frame_free(&src);
    av_frame_free(&dst);
    sws_freeContext(scaler);
    return ok;
}

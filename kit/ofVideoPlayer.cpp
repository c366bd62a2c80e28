#include "ofVideoPlayer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ofLog.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace {

std::string errorText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_make_error_string(text, sizeof text, code);
    return text;
}

bool isKeyFrame(const AVFrame *frame)
{
#if LIBAVUTIL_VERSION_INT >= AV_VERSION_INT(58, 7, 100)
    return (frame->flags & AV_FRAME_FLAG_KEY) != 0;
#else
    return frame->key_frame != 0;
#endif
}

bool isDamaged(const AVFrame *frame)
{
    return frame->decode_error_flags != 0 || (frame->flags & AV_FRAME_FLAG_CORRUPT) != 0;
}

// Frames larger than the player takes: the reason of the refusal, or empty.
std::string frameSizeError(int width, int height)
{
    if (width <= ofVideoPlayer::maxFrameSide && height <= ofVideoPlayer::maxFrameSide)
        return std::string();
    return "its frames are " + std::to_string(width) + "x" + std::to_string(height) + " pixels: larger than " +
           std::to_string(ofVideoPlayer::maxFrameSide) + " pixels on a side";
}

// The most pixels a decoder may give a frame: a stream whose frames are larger
// than its header says fails to decode instead of taking gigabytes.
const int64_t maxFramePixels = int64_t(ofVideoPlayer::maxFrameSide) * ofVideoPlayer::maxFrameSide;

// FFmpeg's own messages (one per damaged macroblock, sometimes) are only
// wanted when verbose logging is on; the player reports problems itself.
void setFfmpegLogLevel()
{
    av_log_set_level(ofGetLogLevel() <= OF_LOG_VERBOSE ? AV_LOG_WARNING : AV_LOG_QUIET);
}

// ---------------------------------------------------------------------------
// One open video stream: demuxer and decoder, giving the frames in display
// order.
class Decoder {
public:
    Decoder() = default;
    ~Decoder() { close(); }
    Decoder(const Decoder &) = delete;
    Decoder &operator=(const Decoder &) = delete;

    bool open(const std::string &path, std::string &error);
    void close();
    // What the stream is: its codec and coded size, to check that a file
    // opened again is still the same video.
    std::string identity() const;
    // The frame count the container's header or index gives; 0 when unknown.
    int64_t announcedFrames() const;
    // The next frame in display order; false at the end of the stream.
    bool next(AVFrame *frame);
    // Goes to the key frame at or before the stamp (in the stream's time
    // base) and empties the decoder.
    bool seek(int64_t stamp);

    int readErrors = 0;    // packets the demuxer could not read
    int decodeErrors = 0;  // packets or frames the decoder refused
    // A palette sent with a packet after the first one: such a stream
    // (palette AVI) changes its colours along the way, and a frame reached by
    // a seek would be decoded with the wrong palette.
    bool paletteChanges = false;

private:
    AVFormatContext *_format = nullptr;
    AVCodecContext *_codec = nullptr;
    AVPacket *_packet = nullptr;
    int _stream = -1;
    long _packets = 0;            // packets of the stream sent since opening
    bool _packetPending = false;  // _packet holds data the decoder has not taken yet
    bool _draining = false;       // the end of the stream was sent to the decoder
};

bool Decoder::open(const std::string &path, std::string &error)
{
    close();
    int result = avformat_open_input(&_format, path.c_str(), nullptr, nullptr);
    if (result < 0) {
        _format = nullptr;
        error = errorText(result);
        return false;
    }
    // A cover picture attached to an audio file is no video.
    auto isVideo = [this](int index) {
        const AVStream *stream = _format->streams[index];
        return stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
               !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC);
    };
    // Reading the stream information may decode a frame: frames too large are
    // refused before, on the size the container's header gives.
    for (unsigned i = 0; i < _format->nb_streams; i++) {
        const AVCodecParameters *par = _format->streams[i]->codecpar;
        if (isVideo(int(i)) && !(error = frameSizeError(par->width, par->height)).empty()) {
            close();
            return false;
        }
    }
    std::vector<AVDictionary *> options(_format->nb_streams, nullptr);
    for (AVDictionary *&streamOptions : options)
        av_dict_set_int(&streamOptions, "max_pixels", maxFramePixels, 0);
    result = avformat_find_stream_info(_format, options.empty() ? nullptr : options.data());
    for (AVDictionary *&streamOptions : options)
        av_dict_free(&streamOptions);
    if (result < 0) {
        error = "cannot read its streams: " + errorText(result);
        close();
        return false;
    }

    // The video stream: the one FFmpeg finds best.
    _stream = av_find_best_stream(_format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (_stream < 0 || !isVideo(_stream)) {
        _stream = -1;
        for (unsigned i = 0; i < _format->nb_streams; i++) {
            if (isVideo(int(i))) {
                _stream = int(i);
                break;
            }
        }
    }
    if (_stream < 0) {
        error = "it holds no video stream";
        close();
        return false;
    }

    AVStream *stream = _format->streams[_stream];
    error = frameSizeError(stream->codecpar->width, stream->codecpar->height);
    if (!error.empty()) {
        close();
        return false;
    }
    const AVCodec *codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec) {
        error = std::string("no decoder for its video codec ") +
                avcodec_get_name(stream->codecpar->codec_id);
        close();
        return false;
    }
    _codec = avcodec_alloc_context3(codec);
    _packet = av_packet_alloc();
    if (!_codec || !_packet) {
        error = "out of memory";
        close();
        return false;
    }
    result = avcodec_parameters_to_context(_codec, stream->codecpar);
    if (result >= 0) {
        _codec->pkt_timebase = stream->time_base;
        // Each decoding thread holds frames of its own (some 25 MB each for
        // 3840x2160): four decode about as fast as more, the conversion's
        // other work taking the time, whatever the number of cores.
        _codec->thread_count = 4;
        _codec->max_pixels = maxFramePixels;
        result = avcodec_open2(_codec, codec, nullptr);
    }
    if (result < 0) {
        error = std::string("cannot start its ") + codec->name + " decoder: " + errorText(result);
        close();
        return false;
    }
    for (unsigned i = 0; i < _format->nb_streams; i++) {
        if (int(i) != _stream)
            _format->streams[i]->discard = AVDISCARD_ALL;
    }
    readErrors = decodeErrors = 0;
    paletteChanges = false;
    _packets = 0;
    return true;
}

int64_t Decoder::announcedFrames() const
{
    return _format && _stream >= 0 ? _format->streams[_stream]->nb_frames : 0;
}

std::string Decoder::identity() const
{
    if (!_format || _stream < 0)
        return std::string();
    const AVCodecParameters *par = _format->streams[_stream]->codecpar;
    return std::to_string(_stream) + ":" + avcodec_get_name(par->codec_id) + ":" + std::to_string(par->width) + "x" +
           std::to_string(par->height);
}

void Decoder::close()
{
    av_packet_free(&_packet);
    avcodec_free_context(&_codec);
    avformat_close_input(&_format);
    _stream = -1;
    _packetPending = false;
    _draining = false;
}

bool Decoder::next(AVFrame *frame)
{
    if (!_codec)
        return false;
    // Bounds for loops that make no progress: a demuxer that keeps failing
    // without reaching the end, a decoder that keeps refusing.
    int readFailures = 0;
    int stalls = 0;
    for (;;) {
        int result = avcodec_receive_frame(_codec, frame);
        if (result == 0) {
            if (frame->width > 0 && frame->height > 0 && frame->format >= 0)
                return true;
            av_frame_unref(frame);
            continue;
        }
        if (result == AVERROR_EOF)
            return false;
        if (result != AVERROR(EAGAIN)) {
            decodeErrors++;
            if (++stalls > 10000)
                return false;
            continue;
        }
        if (_draining)
            return false;

        if (!_packetPending) {
            result = av_read_frame(_format, _packet);
            if (result < 0) {
                bool atEnd = result == AVERROR_EOF || (_format->pb && avio_feof(_format->pb));
                if (result != AVERROR_EOF)
                    readErrors++;
                if (!atEnd && ++readFailures < 64)
                    continue;  // a damaged chunk: the demuxer may resync after it
                avcodec_send_packet(_codec, nullptr);
                _draining = true;
                continue;
            }
            readFailures = 0;
            // An empty packet would tell the decoder that the stream ends
            // (AVI stores a dropped frame that way): only real data goes in.
            if (_packet->stream_index != _stream || _packet->size <= 0) {
                av_packet_unref(_packet);
                continue;
            }
            if (_packets++ > 0 && av_packet_get_side_data(_packet, AV_PKT_DATA_PALETTE, nullptr))
                paletteChanges = true;
            _packetPending = true;
        }
        result = avcodec_send_packet(_codec, _packet);
        if (result == AVERROR(EAGAIN)) {
            if (++stalls > 10000)
                return false;
            continue;  // take a frame out first, then send the packet again
        }
        _packetPending = false;
        av_packet_unref(_packet);
        if (result < 0)
            decodeErrors++;
    }
}

bool Decoder::seek(int64_t stamp)
{
    if (!_format)
        return false;
    if (av_seek_frame(_format, _stream, stamp, AVSEEK_FLAG_BACKWARD) < 0)
        return false;
    avcodec_flush_buffers(_codec);
    if (_packetPending)
        av_packet_unref(_packet);
    _packetPending = false;
    _draining = false;
    return true;
}

// ---------------------------------------------------------------------------
// Exact copies into packed RGB for the pixel formats that hold 8-bit red,
// green and blue as they are.

struct PackedLayout {
    AVPixelFormat format;
    int bytes, r, g, b;  // bytes per pixel, offsets of red, green and blue
};

const PackedLayout packedLayouts[] = {
    {AV_PIX_FMT_RGB24, 3, 0, 1, 2}, {AV_PIX_FMT_BGR24, 3, 2, 1, 0},
    {AV_PIX_FMT_RGBA, 4, 0, 1, 2},  {AV_PIX_FMT_RGB0, 4, 0, 1, 2},
    {AV_PIX_FMT_BGRA, 4, 2, 1, 0},  {AV_PIX_FMT_BGR0, 4, 2, 1, 0},
    {AV_PIX_FMT_ARGB, 4, 1, 2, 3},  {AV_PIX_FMT_0RGB, 4, 1, 2, 3},
    {AV_PIX_FMT_ABGR, 4, 3, 2, 1},  {AV_PIX_FMT_0BGR, 4, 3, 2, 1},
};

// Fills out (width x height x 3, packed) from a frame of that size; false
// when its pixel format is not one of those kept exactly.
bool copyExact(const AVFrame *frame, unsigned char *out)
{
    const int width = frame->width, height = frame->height;
    const AVPixelFormat format = AVPixelFormat(frame->format);
    for (const PackedLayout &layout : packedLayouts) {
        if (layout.format != format)
            continue;
        for (int y = 0; y < height; y++) {
            const unsigned char *in = frame->data[0] + std::ptrdiff_t(y) * frame->linesize[0];
            unsigned char *row = out + std::size_t(y) * width * 3;
            if (format == AV_PIX_FMT_RGB24) {
                std::memcpy(row, in, std::size_t(width) * 3);
                continue;
            }
            for (int x = 0; x < width; x++, in += layout.bytes, row += 3) {
                row[0] = in[layout.r];
                row[1] = in[layout.g];
                row[2] = in[layout.b];
            }
        }
        return true;
    }
    switch (format) {
    case AV_PIX_FMT_GBRP:
    case AV_PIX_FMT_GBRAP:
        for (int y = 0; y < height; y++) {
            const unsigned char *g = frame->data[0] + std::ptrdiff_t(y) * frame->linesize[0];
            const unsigned char *b = frame->data[1] + std::ptrdiff_t(y) * frame->linesize[1];
            const unsigned char *r = frame->data[2] + std::ptrdiff_t(y) * frame->linesize[2];
            unsigned char *row = out + std::size_t(y) * width * 3;
            for (int x = 0; x < width; x++, row += 3) {
                row[0] = r[x];
                row[1] = g[x];
                row[2] = b[x];
            }
        }
        return true;
    case AV_PIX_FMT_PAL8: {
        // The palette: 256 words 0xAARRGGBB in the machine's byte order.
        uint32_t palette[256];
        std::memcpy(palette, frame->data[1], sizeof palette);
        for (int y = 0; y < height; y++) {
            const unsigned char *in = frame->data[0] + std::ptrdiff_t(y) * frame->linesize[0];
            unsigned char *row = out + std::size_t(y) * width * 3;
            for (int x = 0; x < width; x++, row += 3) {
                uint32_t colour = palette[in[x]];
                row[0] = (colour >> 16) & 0xFF;
                row[1] = (colour >> 8) & 0xFF;
                row[2] = colour & 0xFF;
            }
        }
        return true;
    }
    case AV_PIX_FMT_GRAY8:
        // Gray levels span 0-255 unless the stream says it uses the video range.
        if (frame->color_range == AVCOL_RANGE_MPEG)
            return false;
        for (int y = 0; y < height; y++) {
            const unsigned char *in = frame->data[0] + std::ptrdiff_t(y) * frame->linesize[0];
            unsigned char *row = out + std::size_t(y) * width * 3;
            for (int x = 0; x < width; x++, row += 3)
                row[0] = row[1] = row[2] = in[x];
        }
        return true;
    default:
        return false;
    }
}

int swsColourSpace(AVColorSpace space)
{
    switch (space) {
    case AVCOL_SPC_BT709: return SWS_CS_ITU709;
    case AVCOL_SPC_FCC: return SWS_CS_FCC;
    case AVCOL_SPC_SMPTE240M: return SWS_CS_SMPTE240M;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL: return SWS_CS_BT2020;
    default: return SWS_CS_DEFAULT;  // BT.601, also for untagged streams
    }
}

bool isFullRangeFormat(AVPixelFormat format)
{
    switch (format) {
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUVJ444P:
    case AV_PIX_FMT_YUVJ440P:
    case AV_PIX_FMT_YUVJ411P: return true;
    default: return false;
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// The decoding state of one loaded video.
class ofVideoPlayer::Video {
public:
    Video() : _frame(av_frame_alloc()) {}
    ~Video()
    {
        av_frame_free(&_frame);
        av_frame_free(&_rgb);
        sws_freeContext(_scaler);
    }
    Video(const Video &) = delete;
    Video &operator=(const Video &) = delete;

    // Opens the file, counts its frames with one decoding pass and decodes
    // frame 0 again. On failure, `error` says why.
    bool load(const std::string &path, std::string &error);
    // Decodes until the held frame is frame `target`; false when it is not
    // to be had (the held frame is then another one, or none).
    bool reach(int target);
    // The held frame as width x height RGB pixels.
    bool toPixels(ofPixels &pixels);

    std::string path;
    int width = 0;
    int height = 0;
    int frameCount() const { return int(_stamps.size()); }
    long decodedCount = 0;

private:
    bool rewind();
    bool decodeOne();
    bool decodeForward(int target);
    bool worthSeeking(int from, int target) const;
    bool holds(int target) const;

    Decoder _decoder;
    AVFrame *_frame = nullptr;   // the frame the decoder gave last
    int _frameIndex = -1;        // its number; -1 when none is held or its number is unknown
    int _sinceOpen = 0;          // frames given since the decoder was opened (at the start)

    // The presentation stamp of each frame in display order, as the loading
    // pass saw it. When every frame has one (taken from its packet, so not
    // from AVI, which stores none) and they rise strictly, they name the
    // frames after a seek; otherwise the frames are only counted from the
    // start, and going back means starting over.
    std::vector<int64_t> _stamps;
    bool _stampsUsable = false;
    bool _seekable = false;  // seeks land where they should: usable stamps, no palette changes
    std::string _identity;   // the stream as first opened
    std::vector<int> _keyFrames;  // numbers of the frames the decoder marked as key frames
    std::vector<char> _damagedAtLoad;  // per frame: decoded with errors in the loading pass

    SwsContext *_scaler = nullptr;
    int _scalerWidth = 0, _scalerHeight = 0, _scalerFormat = -1, _scalerSpace = -1, _scalerRange = -1;
    AVFrame *_rgb = nullptr;
};

bool ofVideoPlayer::Video::load(const std::string &videoPath, std::string &error)
{
    path = videoPath;
    if (!_frame) {
        error = "out of memory";
        return false;
    }
    if (!_decoder.open(path, error))
        return false;
    _identity = _decoder.identity();

    int damaged = 0;
    while (_decoder.next(_frame)) {
        if (_stamps.empty()) {
            width = _frame->width;
            height = _frame->height;
            // A header that gave no size (or another one) let this frame through.
            error = frameSizeError(width, height);
            if (!error.empty())
                return false;
        }
        if (isKeyFrame(_frame))
            _keyFrames.push_back(int(_stamps.size()));
        _damagedAtLoad.push_back(isDamaged(_frame) ? 1 : 0);
        if (isDamaged(_frame))
            damaged++;
        _stamps.push_back(_frame->pts);
        av_frame_unref(_frame);
        if (_stamps.size() >= size_t(INT32_MAX)) {
            error = "it holds too many frames";
            return false;
        }
    }
    const int readErrors = _decoder.readErrors, decodeErrors = _decoder.decodeErrors;
    const int64_t announced = _decoder.announcedFrames();
    if (_stamps.empty()) {
        error = "it holds no video frame that decodes";
        return false;
    }
    if (av_image_check_size(unsigned(width), unsigned(height), 0, nullptr) < 0) {
        error = "its frame size is not usable";
        return false;
    }

    _stampsUsable = true;
    for (size_t i = 0; i < _stamps.size(); i++) {
        if (_stamps[i] == AV_NOPTS_VALUE || (i > 0 && _stamps[i] <= _stamps[i - 1])) {
            _stampsUsable = false;
            break;
        }
    }
    _seekable = _stampsUsable && !_decoder.paletteChanges;

    const std::string ofAnnounced =
        announced > 0 ? " of the " + std::to_string(announced) + " it announces" : std::string();
    if (readErrors || decodeErrors || damaged) {
        ofLogWarning() << "ofVideoPlayer: \"" << path << "\" is damaged: " << _stamps.size() << " frames decode"
                       << ofAnnounced << " (" << readErrors << " unreadable and " << decodeErrors
                       << " undecodable packets, " << damaged << " frames decoded with errors)";
    } else if (announced > 0 && announced != int64_t(_stamps.size())) {
        // Not always damage: an edit list may leave frames out, AVI may hold
        // empty (dropped) frames.
        ofLogWarning() << "ofVideoPlayer: \"" << path << "\": " << _stamps.size() << " frames decode" << ofAnnounced;
    }

    if (!rewind() || !decodeForward(0)) {
        error = "its first frame does not decode a second time";
        return false;
    }
    decodedCount = 0;
    return true;
}

bool ofVideoPlayer::Video::rewind()
{
    // Opening the file again gives exactly the state of the loading pass,
    // whatever the container's seeking is worth.
    std::string error;
    _frameIndex = -1;
    _sinceOpen = 0;
    av_frame_unref(_frame);
    if (_decoder.open(path, error) && _decoder.identity() == _identity)
        return true;
    _decoder.close();  // the file is gone or is another one now
    return false;
}

bool ofVideoPlayer::Video::decodeOne()
{
    av_frame_unref(_frame);
    if (!_decoder.next(_frame)) {
        _frameIndex = -1;
        return false;
    }
    decodedCount++;
    _sinceOpen++;
    if (_stampsUsable) {
        auto found = std::lower_bound(_stamps.begin(), _stamps.end(), _frame->pts);
        bool known = found != _stamps.end() && *found == _frame->pts;
        _frameIndex = known ? int(found - _stamps.begin()) : -1;
    } else {
        // Only reached after a rewind: the frames are counted from the start.
        _frameIndex = _sinceOpen - 1;
    }
    return true;
}

bool ofVideoPlayer::Video::decodeForward(int target)
{
    while (_frameIndex < target) {
        if (!decodeOne())
            return false;
    }
    return _frameIndex == target;
}

bool ofVideoPlayer::Video::worthSeeking(int from, int target) const
{
    // A few frames ahead: decoding them costs less than a seek, which empties
    // the decoder. Further: seek when a key frame lies between.
    const int nearby = 12;
    if (!_seekable || target - from <= nearby)
        return false;
    auto after = std::upper_bound(_keyFrames.begin(), _keyFrames.end(), target);
    return after != _keyFrames.begin() && *(after - 1) > from + 1;
}

bool ofVideoPlayer::Video::holds(int target) const
{
    // A frame that decoded cleanly in the loading pass but comes out damaged
    // now lacks a picture it refers to: the decoding started too late.
    return _frameIndex == target && (!isDamaged(_frame) || _damagedAtLoad[size_t(target)]);
}

bool ofVideoPlayer::Video::reach(int target)
{
    if (target < 0 || target >= frameCount())
        return false;
    if (_frameIndex == target)
        return true;
    if (_frameIndex >= 0 && _frameIndex < target && !worthSeeking(_frameIndex, target)) {
        if (decodeForward(target) && holds(target))
            return true;
        // Decoding began at a seek that left out frames this one needs.
    }

    if (_seekable) {
        // Seek to a key frame at or before the target's stamp and decode
        // forward. When the target does not come out whole from there (the
        // first frame out is already past it; it needs frames of the group
        // before, as in open groups whose key frame is not a clean start),
        // start further back.
        const int backs[] = {0, 4, 16, 64, 256};
        for (int back : backs) {
            int from = target - back;
            if (from <= 0 || !_decoder.seek(_stamps[size_t(from)]))
                break;
            _frameIndex = -1;
            while (decodeOne() && _frameIndex < 0) {
            }
            if (_frameIndex >= 0 && _frameIndex <= target && decodeForward(target) && holds(target))
                return true;
        }
    }
    // From the start, as in the loading pass.
    if (!rewind())
        return false;
    return decodeForward(target);
}

bool ofVideoPlayer::Video::toPixels(ofPixels &pixels)
{
    if (_frameIndex < 0 || !_frame->data[0])
        return false;
    if (pixels.getWidth() != width || pixels.getHeight() != height || pixels.getNumChannels() != 3)
        pixels.allocate(width, height, 3);
    if (!pixels.isAllocated())
        return false;

    if (_frame->width == width && _frame->height == height && copyExact(_frame, pixels.getPixels()))
        return true;

    // Everything else (YUV, more than 8 bits, a frame of another size)
    // through the scaler.
    const AVPixelFormat format = AVPixelFormat(_frame->format);
    const int space = swsColourSpace(_frame->colorspace);
    const int range = (_frame->color_range == AVCOL_RANGE_JPEG || isFullRangeFormat(format)) ? 1 : 0;
    if (!_scaler || _scalerWidth != _frame->width || _scalerHeight != _frame->height ||
        _scalerFormat != _frame->format || _scalerSpace != space || _scalerRange != range) {
        sws_freeContext(_scaler);
        _scaler = sws_getContext(_frame->width, _frame->height, format, width, height, AV_PIX_FMT_RGB24,
                                 SWS_BILINEAR | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP,
                                 nullptr, nullptr, nullptr);
        if (!_scaler)
            return false;
        _scalerWidth = _frame->width;
        _scalerHeight = _frame->height;
        _scalerFormat = _frame->format;
        _scalerSpace = space;
        _scalerRange = range;
        const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(format);
        if (desc && !(desc->flags & AV_PIX_FMT_FLAG_RGB)) {
            sws_setColorspaceDetails(_scaler, sws_getCoefficients(space), range,
                                     sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
        }
    }
    if (!_rgb) {
        // The scaler writes into FFmpeg's own padded buffer; the rows are then
        // packed into the pixels.
        _rgb = av_frame_alloc();
        if (!_rgb)
            return false;
        _rgb->format = AV_PIX_FMT_RGB24;
        _rgb->width = width;
        _rgb->height = height;
        if (av_frame_get_buffer(_rgb, 0) < 0) {
            av_frame_free(&_rgb);
            return false;
        }
    }
    if (sws_scale(_scaler, _frame->data, _frame->linesize, 0, _frame->height, _rgb->data, _rgb->linesize) !=
        height)
        return false;
    for (int y = 0; y < height; y++) {
        std::memcpy(pixels.getPixels() + std::size_t(y) * width * 3, _rgb->data[0] + std::ptrdiff_t(y) * _rgb->linesize[0],
                    std::size_t(width) * 3);
    }
    return true;
}

// ---------------------------------------------------------------------------

ofVideoPlayer::ofVideoPlayer() = default;

ofVideoPlayer::~ofVideoPlayer()
{
    close();
}

bool ofVideoPlayer::loadMovie(const std::string &path)
{
    setFfmpegLogLevel();
    // The new video is made whole aside; only then does it replace the one
    // loaded before, which a failure leaves as it was.
    std::string error = "no path given";
    auto video = std::make_unique<Video>();
    if (path.empty() || !video->load(path, error)) {
        ofLogError() << "ofVideoPlayer: cannot load \"" << path << "\": " << error;
        return false;
    }
    _video = std::move(video);
    _currentFrame = 0;
    _shownFrame = -1;
    showFrame(0);
    return true;
}

bool ofVideoPlayer::load(const std::string &path)
{
    return loadMovie(path);
}

void ofVideoPlayer::close()
{
    _video.reset();
    _pixels.clear();
    _currentFrame = 0;
    _shownFrame = -1;
}

bool ofVideoPlayer::isLoaded() const
{
    return _video != nullptr;
}

std::string ofVideoPlayer::getMoviePath() const
{
    return _video ? _video->path : std::string();
}

int ofVideoPlayer::getTotalNumFrames() const
{
    return _video ? _video->frameCount() : 0;
}

void ofVideoPlayer::firstFrame()
{
    setFrame(0);
}

void ofVideoPlayer::nextFrame()
{
    setFrame(_currentFrame + 1);
}

void ofVideoPlayer::previousFrame()
{
    setFrame(_currentFrame - 1);
}

void ofVideoPlayer::setFrame(int frame)
{
    if (!_video)
        return;
    _currentFrame = std::clamp(frame, 0, _video->frameCount() - 1);
    showFrame(_currentFrame);
}

int ofVideoPlayer::getCurrentFrame() const
{
    return _video ? _currentFrame : 0;
}

bool ofVideoPlayer::isFrameDecoded() const
{
    return _video && _shownFrame == _currentFrame;
}

void ofVideoPlayer::showFrame(int frame)
{
    Video &video = *_video;
    const bool sized = _pixels.getWidth() == video.width && _pixels.getHeight() == video.height &&
                       _pixels.getNumChannels() == 3;
    if (sized && _shownFrame == frame)
        return;
    if (video.reach(frame) && video.toPixels(_pixels)) {
        _shownFrame = frame;
        return;
    }
    // Whatever went wrong, the buffer keeps the video's size.
    const bool kept = sized && _shownFrame >= 0;
    if (!kept) {
        _pixels.allocate(video.width, video.height, 3);
        _shownFrame = -1;
    }
    ofLogWarning() << "ofVideoPlayer: frame " << frame << " of \"" << video.path << "\" does not decode; "
                   << (kept ? "the picture of frame " + std::to_string(_shownFrame) + " stays"
                            : std::string("the picture is black"));
}

unsigned char *ofVideoPlayer::getPixels()
{
    return _pixels.isAllocated() ? _pixels.getPixels() : _noPixels;
}

ofPixels &ofVideoPlayer::getPixelsRef()
{
    return _pixels;
}

float ofVideoPlayer::getWidth() const
{
    return _video ? float(_video->width) : 0.0f;
}

float ofVideoPlayer::getHeight() const
{
    return _video ? float(_video->height) : 0.0f;
}

long ofVideoPlayer::getDecodedFrameCount() const
{
    return _video ? _video->decodedCount : 0;
}

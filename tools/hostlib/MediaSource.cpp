// Decoding with libavformat/libavcodec, optional filtering with libavfilter, conversion to
// RGBA with libswscale. Frames are picked by time so any output rate works over any input.
#include "hostlib/MediaSource.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "hostlib/Errors.h"
#include "hostlib/FilterGraph.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libavutil/time.h>
#include <libswscale/swscale.h>
}

namespace vyr::host {

namespace {

constexpr size_t kDamagedTimesKept = 5;
constexpr int64_t kMostDamagedInARow = 1000;
// How long a device read without blocking waits before it asks again.
constexpr unsigned kDeviceRetryMicroseconds = 2000;
// The buffer of a stream the caller reads itself.
constexpr int kCallerReadBuffer = 1 << 16;

}  // namespace

struct MediaSource::State {
    std::string path;
    std::string graphText;
    double askedFps = 0.0;
    MediaDemuxer demuxer;
    AVIOContext* io = nullptr;  // the caller's reads, when it reads the stream itself
    AVFormatContext* format = nullptr;
    AVStream* stream = nullptr;
    AVCodecContext* decoder = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* decoded = nullptr;
    AVFrame* filtered = nullptr;
    bool demuxerDone = false;
    bool decoderDone = false;

    std::unique_ptr<FilterGraph> graph;  // made for the first decoded frame, when there is --vf
    bool graphFlushed = false;

    SwsContext* scaler = nullptr;
    int outWidth = 0, outHeight = 0;
    ScaleMode scaleMode = ScaleMode::Fit;
    Image scaled;  // the picture before placing, when the aspect is kept
    double fps = 0.0;
    int64_t startPts = 0;
    double lastSeconds = -1.0;

    // The picture on show and the one after it, for picking frames by time.
    Image current, next;
    double currentSeconds = 0.0, nextSeconds = 0.0;
    bool haveCurrent = false, haveNext = false, ended = false;
    int64_t framesRead = 0;
    bool holdStill = false;
    bool holdLast = false;

    // Damaged pictures: passed over (the one before stays on show) unless strict.
    bool strict = false;
    int64_t damaged = 0;
    std::vector<double> damagedAt;  // the first few, in seconds of the stream
    int64_t damagedInARow = 0;
    double lastGood = -1.0;         // the time of the last picture decoded; < 0 before the first

    ~State() { Close(); }

    void Close() {
        graph.reset();
        sws_freeContext(scaler);
        scaler = nullptr;
        av_frame_free(&filtered);
        av_frame_free(&decoded);
        av_packet_free(&packet);
        avcodec_free_context(&decoder);
        avformat_close_input(&format);
        if (io) av_freep(&io->buffer);
        avio_context_free(&io);
        stream = nullptr;
    }

    static int Interrupt(void* opaque) {
        const State* s = static_cast<const State*>(opaque);
        return s->demuxer.interrupted && s->demuxer.interrupted() ? 1 : 0;
    }

    static int ReadPacket(void* opaque, uint8_t* buffer, int size) {
        return static_cast<State*>(opaque)->demuxer.read(buffer, size);
    }

    // Opens the input and its decoder; the output size is the picture's own unless `keepSize`.
    void Open(bool keepSize);

    [[noreturn]] void Fail(const std::string& what, int code) const {
        throw ToolError(what + " " + path + ": " + AvErrorText(code));
    }

    // A picture the decoder could not make. Decoders that work on several pictures at once
    // report it late, so its time is counted on from the last good picture.
    void Damaged(int code) {
        if (strict) Fail("cannot decode", code);
        // A decoder that fails on everything is not a few damaged frames.
        if (++damagedInARow > kMostDamagedInARow) Fail("cannot decode", code);
        ++damaged;
        if (damagedAt.size() < kDamagedTimesKept)
            damagedAt.push_back(lastGood < 0 ? (damagedInARow - 1) / Rate() : lastGood + damagedInARow / Rate());
    }

    // One frame out of the decoder, feeding it packets as it asks; false at the end. A damaged
    // packet costs one picture, not the render.
    bool Decode(AVFrame* frame) {
        for (;;) {
            const int received = avcodec_receive_frame(decoder, frame);
            if (received >= 0) {
                const int64_t pts = frame->best_effort_timestamp;
                if (pts != AV_NOPTS_VALUE) lastGood = (pts - startPts) * av_q2d(stream->time_base);
                damagedInARow = 0;
                return true;
            }
            if (received == AVERROR_EOF) return false;
            if (received != AVERROR(EAGAIN)) {
                Damaged(received);
                continue;
            }
            if (demuxerDone) {
                avcodec_send_packet(decoder, nullptr);
                continue;
            }
            const int read = av_read_frame(format, packet);
            if (read == AVERROR(EAGAIN)) {  // a device read without blocking has nothing yet
                if (Interrupt(this)) return false;
                av_usleep(kDeviceRetryMicroseconds);
                continue;
            }
            if (read < 0) {
                if (read != AVERROR_EOF && format->pb && format->pb->error) Fail("cannot read", read);
                demuxerDone = true;
                continue;
            }
            if (packet->stream_index == stream->index) {
                const int result = avcodec_send_packet(decoder, packet);
                if (result < 0 && result != AVERROR(EAGAIN)) Damaged(result);
            }
            av_packet_unref(packet);
        }
    }

    void BuildGraph(const AVFrame* frame) {
        graph.reset();
        const AVRational tb = stream->time_base;
        const AVRational sar = frame->sample_aspect_ratio.num ? frame->sample_aspect_ratio : AVRational{1, 1};
        const std::string args = "video_size=" + std::to_string(frame->width) + "x" + std::to_string(frame->height) +
                                 ":pix_fmt=" + std::to_string(frame->format) + ":time_base=" + std::to_string(tb.num) +
                                 "/" + std::to_string(tb.den) + ":pixel_aspect=" + std::to_string(sar.num) + "/" +
                                 std::to_string(sar.den);
        try {
            graph = std::make_unique<FilterGraph>(std::vector<std::string>{args}, graphText);
        } catch (const ToolError& error) {
            throw ToolError(error.what(), kExitUsage);  // the user's --vf
        }
        graphFlushed = false;
    }

    // The next picture after filtering, with its time in seconds from the stream's start.
    bool Pull(AVFrame*& out, double& seconds) {
        if (graphText.empty()) {
            if (!Decode(decoded)) return false;
            out = decoded;
            seconds = Seconds(decoded->best_effort_timestamp, stream->time_base);
            return true;
        }
        for (;;) {
            if (graph) {
                const FilterGraph::Got got = graph->Get(filtered);
                if (got == FilterGraph::Got::Frame) {
                    out = filtered;
                    seconds = Seconds(filtered->pts, graph->outputTimeBase());
                    return true;
                }
                if (got == FilterGraph::Got::Ended) return false;
            }
            if (!Decode(decoded)) {
                if (!graph || graphFlushed) return false;
                graph->Add(0, nullptr);
                graphFlushed = true;
                continue;
            }
            if (!graph) BuildGraph(decoded);
            decoded->pts = decoded->best_effort_timestamp;
            graph->Add(0, decoded);
            av_frame_unref(decoded);
        }
    }

    double Seconds(int64_t pts, AVRational timeBase) {
        // Streams without timestamps (some image sequences) advance one frame at a time.
        if (pts == AV_NOPTS_VALUE) return lastSeconds = lastSeconds < 0 ? 0.0 : lastSeconds + 1.0 / Rate();
        const int64_t start = av_rescale_q(startPts, stream->time_base, timeBase);
        return lastSeconds = (pts - start) * av_q2d(timeBase);
    }

    double Rate() const { return fps > 0 ? fps : 25.0; }

    // The size the picture is scaled to before it is placed in the output: the output size
    // when stretching, otherwise the display aspect kept (fit inside or fill and crop).
    void ScaledSize(const AVFrame* frame, int& width, int& height) const {
        width = outWidth;
        height = outHeight;
        if (scaleMode == ScaleMode::Stretch) return;
        const AVRational sar = frame->sample_aspect_ratio.num > 0 ? frame->sample_aspect_ratio : AVRational{1, 1};
        const double displayWidth = frame->width * av_q2d(sar), displayHeight = frame->height;
        const double sx = outWidth / displayWidth, sy = outHeight / displayHeight;
        const double s = scaleMode == ScaleMode::Fit ? std::min(sx, sy) : std::max(sx, sy);
        // Within a pixel of the output edge counts as exact, so same-aspect footage is not cropped.
        width = std::abs(displayWidth * s - outWidth) < 1.0 ? outWidth : std::max(1, int(std::lround(displayWidth * s)));
        height = std::abs(displayHeight * s - outHeight) < 1.0 ? outHeight : std::max(1, int(std::lround(displayHeight * s)));
    }

    void Convert(const AVFrame* frame, Image& picture) {
        if (picture.width != outWidth || picture.height != outHeight) picture = Image(outWidth, outHeight);
        int scaledWidth = 0, scaledHeight = 0;
        ScaledSize(frame, scaledWidth, scaledHeight);
        const bool direct = scaledWidth == outWidth && scaledHeight == outHeight;
        Image& target = direct ? picture : scaled;
        if (!direct && (scaled.width != scaledWidth || scaled.height != scaledHeight)) scaled = Image(scaledWidth, scaledHeight);
        const auto format = static_cast<AVPixelFormat>(frame->format);
        scaler = sws_getCachedContext(scaler, frame->width, frame->height, format, scaledWidth, scaledHeight,
                                      AV_PIX_FMT_RGBA, SWS_BICUBIC | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
        if (!scaler)
            throw ToolError("cannot convert " + std::string(av_get_pix_fmt_name(format) ? av_get_pix_fmt_name(format) : "?") +
                              " pictures from " + path);
        const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(format);
        if (descriptor && !(descriptor->flags & AV_PIX_FMT_FLAG_RGB)) {
            int matrix = SWS_CS_DEFAULT;
            if (frame->colorspace == AVCOL_SPC_BT709) matrix = SWS_CS_ITU709;
            if (frame->colorspace == AVCOL_SPC_BT2020_NCL || frame->colorspace == AVCOL_SPC_BT2020_CL)
                matrix = SWS_CS_BT2020;
            const int fullRange = frame->color_range == AVCOL_RANGE_JPEG ? 1 : 0;
            sws_setColorspaceDetails(scaler, sws_getCoefficients(matrix), fullRange, sws_getCoefficients(SWS_CS_DEFAULT),
                                     1, 0, 1 << 16, 1 << 16);
        }
        uint8_t* planes[4] = {target.rgba.data(), nullptr, nullptr, nullptr};
        int strides[4] = {scaledWidth * 4, 0, 0, 0};
        sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes, strides);
        if (!direct) Place(scaled, picture);
        // Codecs carry straight alpha; the plugin speaks premultiplied.
        Premultiply(picture);
    }

    // Centres `from` in `to`: transparent margins where it is smaller, cropped where larger.
    static void Place(const Image& from, Image& to) {
        std::fill(to.rgba.begin(), to.rgba.end(), 0);
        const int offsetX = (to.width - from.width) / 2, offsetY = (to.height - from.height) / 2;
        const int x0 = std::max(0, offsetX), x1 = std::min(to.width, offsetX + from.width);
        for (int y = std::max(0, offsetY); y < std::min(to.height, offsetY + from.height); ++y)
            std::memcpy(to.Row(y) + static_cast<size_t>(x0) * 4, from.Row(y - offsetY) + static_cast<size_t>(x0 - offsetX) * 4,
                        static_cast<size_t>(x1 - x0) * 4);
    }

    bool ReadPicture(Image& picture, double& seconds) {
        AVFrame* frame = nullptr;
        if (!Pull(frame, seconds)) return false;
        Convert(frame, picture);
        av_frame_unref(frame);
        ++framesRead;
        return true;
    }
};

MediaSource::MediaSource(const std::string& path, const std::string& filterGraph, double fps,
                         const MediaDemuxer& demuxer)
    : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.path = path;
    s.graphText = filterGraph;
    s.askedFps = fps;
    s.demuxer = demuxer;
    s.Open(false);
}

void MediaSource::State::Open(bool keepSize) {
    State& s = *this;
    const std::string& path = s.path;
    const double fps = s.askedFps;
    const AVInputFormat* format = nullptr;
    if (!demuxer.name.empty()) {
        format = av_find_input_format(demuxer.name.c_str());
        if (!format) throw ToolError("this FFmpeg has no " + demuxer.name + " input for " + path);
    }
    s.format = avformat_alloc_context();
    if (!s.format) throw ToolError("out of memory opening " + path);
    if (demuxer.interrupted) {
        s.format->interrupt_callback.callback = &State::Interrupt;
        s.format->interrupt_callback.opaque = this;
        // A device is read without blocking, so that a stop is never stuck waiting on it.
        if (!demuxer.name.empty()) s.format->flags |= AVFMT_FLAG_NONBLOCK;
    }
    if (demuxer.read) {
        uint8_t* buffer = static_cast<uint8_t*>(av_malloc(kCallerReadBuffer));
        s.io = buffer ? avio_alloc_context(buffer, kCallerReadBuffer, 0, this, &State::ReadPacket, nullptr, nullptr) : nullptr;
        if (!s.io) {
            av_free(buffer);
            throw ToolError("out of memory opening " + path);
        }
        s.io->seekable = 0;
        s.format->pb = s.io;
        s.format->flags |= AVFMT_FLAG_CUSTOM_IO;
    }
    AVDictionary* options = nullptr;
    // Image sequences and cameras take a rate; other demuxers ignore the option.
    if (fps > 0) av_dict_set(&options, "framerate", std::to_string(fps).c_str(), 0);
    if (!demuxer.videoSize.empty()) av_dict_set(&options, "video_size", demuxer.videoSize.c_str(), 0);
    // A context that fails to open is freed by avformat_open_input.
    int result = avformat_open_input(&s.format, demuxer.read ? "" : path.c_str(), format, &options);
    av_dict_free(&options);
    if (result < 0) s.Fail("cannot open input", result);
    result = avformat_find_stream_info(s.format, nullptr);
    if (result < 0) s.Fail("cannot read stream information from", result);
    const int index = av_find_best_stream(s.format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0) throw ToolError("no video stream in " + path);
    s.stream = s.format->streams[index];
    for (unsigned i = 0; i < s.format->nb_streams; ++i)
        if (static_cast<int>(i) != index) s.format->streams[i]->discard = AVDISCARD_ALL;

    const AVCodecParameters* parameters = s.stream->codecpar;
    const AVCodec* codec = nullptr;
    // FFmpeg's own VP9 decoder drops the alpha layer WebM keeps beside the picture; libvpx's keeps it.
    const AVDictionaryEntry* alphaMode = av_dict_get(s.stream->metadata, "alpha_mode", nullptr, 0);
    if (parameters->codec_id == AV_CODEC_ID_VP9 && alphaMode && std::strcmp(alphaMode->value, "1") == 0)
        codec = avcodec_find_decoder_by_name("libvpx-vp9");
    if (!codec) codec = avcodec_find_decoder(parameters->codec_id);
    if (!codec) {
        char tag[AV_FOURCC_MAX_STRING_SIZE] = {};
        av_fourcc_make_string(tag, parameters->codec_tag);
        throw ToolError("no decoder for the video in " + path + " (codec " + avcodec_get_name(parameters->codec_id) +
                          ", tag " + tag + ")");
    }
    s.decoder = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(s.decoder, parameters);
    s.decoder->pkt_timebase = s.stream->time_base;
    s.decoder->thread_count = 0;
    result = avcodec_open2(s.decoder, codec, nullptr);
    if (result < 0) s.Fail(std::string("cannot open the ") + codec->name + " decoder for", result);
    s.packet = av_packet_alloc();
    s.decoded = av_frame_alloc();
    s.filtered = av_frame_alloc();

    if (fps > 0)
        s.fps = fps;
    else if (s.stream->avg_frame_rate.num > 0 && s.stream->avg_frame_rate.den > 0)
        s.fps = av_q2d(s.stream->avg_frame_rate);
    else if (s.stream->r_frame_rate.num > 0 && s.stream->r_frame_rate.den > 0)
        s.fps = av_q2d(s.stream->r_frame_rate);
    s.startPts = s.stream->start_time != AV_NOPTS_VALUE ? s.stream->start_time : 0;
    if (parameters->width <= 0 || parameters->height <= 0) throw ToolError("the video in " + path + " has no picture size");
    if (!keepSize) {
        s.outWidth = parameters->width;
        s.outHeight = parameters->height;
    }
}

MediaSource::~MediaSource() = default;

int MediaSource::naturalWidth() const { return state_->stream->codecpar->width; }
int MediaSource::naturalHeight() const { return state_->stream->codecpar->height; }
double MediaSource::naturalFps() const { return state_->fps; }

double MediaSource::duration() const {
    const State& s = *state_;
    if (s.stream->duration != AV_NOPTS_VALUE && s.stream->duration > 0)
        return s.stream->duration * av_q2d(s.stream->time_base);
    if (s.format->duration != AV_NOPTS_VALUE && s.format->duration > 0)
        return s.format->duration / double(AV_TIME_BASE);
    if (s.stream->nb_frames > 0 && s.fps > 0) return s.stream->nb_frames / s.fps;
    return -1.0;
}

void MediaSource::SetOutputSize(int width, int height) {
    state_->outWidth = width;
    state_->outHeight = height;
}

void MediaSource::Seek(double seconds) {
    State& s = *state_;
    const int64_t target = s.startPts + static_cast<int64_t>(seconds / av_q2d(s.stream->time_base));
    if (av_seek_frame(s.format, s.stream->index, target, AVSEEK_FLAG_BACKWARD) < 0) return;  // read forward instead
    avcodec_flush_buffers(s.decoder);
    s.graph.reset();
    s.demuxerDone = s.decoderDone = false;
    s.haveCurrent = s.haveNext = s.ended = false;
}

void MediaSource::SetScaleMode(ScaleMode mode) { state_->scaleMode = mode; }

void MediaSource::SetHoldStill(bool hold) { state_->holdStill = hold; }

void MediaSource::SetHoldLast(bool hold) { state_->holdLast = hold; }

void MediaSource::SetStrict(bool strict) { state_->strict = strict; }

int64_t MediaSource::damagedFrames() const { return state_->damaged; }

const std::vector<double>& MediaSource::damagedTimes() const { return state_->damagedAt; }

bool MediaSource::Next(Image& picture, double& seconds) {
    if (!state_->stream) return false;  // a Reopen that failed
    return state_->ReadPicture(picture, seconds);
}

void MediaSource::Reopen() {
    State& s = *state_;
    s.Close();
    s.demuxerDone = s.decoderDone = s.graphFlushed = false;
    s.haveCurrent = s.haveNext = s.ended = false;
    s.lastSeconds = s.lastGood = -1.0;
    s.damagedInARow = 0;
    s.framesRead = 0;
    s.fps = 0.0;
    s.Open(true);
}

bool MediaSource::FrameAt(double seconds, Image& picture) {
    State& s = *state_;
    constexpr double kSlack = 1e-6;
    if (!s.haveCurrent) {
        if (!s.ReadPicture(s.current, s.currentSeconds)) return false;
        s.haveCurrent = true;
    }
    for (;;) {
        if (!s.haveNext && !s.ended) {
            s.haveNext = s.ReadPicture(s.next, s.nextSeconds);
            s.ended = !s.haveNext;
        }
        if (!s.haveNext || s.nextSeconds > seconds + kSlack) break;
        std::swap(s.current, s.next);
        s.currentSeconds = s.nextSeconds;
        s.haveNext = false;
    }
    // Past the last picture's own duration the input is over, unless a still is held.
    const bool held = s.holdLast || (s.holdStill && s.framesRead == 1);
    if (s.ended && !s.haveNext && !held && seconds >= s.currentSeconds + 1.0 / s.Rate() - kSlack)
        return false;
    picture = s.current;
    return true;
}

}  // namespace vyr::host

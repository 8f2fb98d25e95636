// Video encoding with libavcodec/libavformat, PNG files, and the temporary-name discipline.
#include "host/Sinks.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/Audio.h"
#include "host/Errors.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace vyr::host {

namespace {

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string Extension(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    // A dot that sits in a folder name does not count, so "out.v2/clip" gives an empty extension.
    // Otherwise the result is lowered, so "a/clip.WebM" gives ".webm".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    return Lower(path.substr(dot));
}

// Every write failure is reported under the target's name, never the temporary one, so messages
// show the path that was asked for.
[[noreturn]] void FailWrite(const std::string& path, const std::string& why) {
    throw ToolError("cannot write " + path + ": " + why);
}

// Creates an empty file that must not exist yet; proves the folder is writable.
void CreateExclusive(const std::string& temporary, const std::string& target) {
    // O_EXCL makes the open fail if the name already exists, so a stale leftover or another sink
    // can never share this temporary file. The descriptor is closed at once because later writers
    // reopen the name themselves.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) FailWrite(target, std::strerror(errno));
    ::close(fd);
}

void WriteBytes(const std::string& temporary, const std::string& target, const std::vector<uint8_t>& bytes) {
    // "wb" truncates, which is what lets a file that CreateExclusive claimed empty be filled here.
    FILE* file = std::fopen(temporary.c_str(), "wb");
    if (!file) FailWrite(target, std::strerror(errno));
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // errno is saved before fclose, which may overwrite it. When the write itself failed, the
    // saved value names that failure; otherwise the error comes from fclose.
    const int savedErrno = errno;
    if (std::fclose(file) != 0 || !written) {
        // The partial temporary file is removed before throwing, so nothing is left beside the
        // target.
        std::remove(temporary.c_str());
        FailWrite(target, std::strerror(written ? errno : savedErrno));
    }
}

void Rename(const std::string& temporary, const std::string& target) {
    if (std::rename(temporary.c_str(), target.c_str()) != 0) {
        // Captured before remove, which may change errno.
        const int savedErrno = errno;
        std::remove(temporary.c_str());
        FailWrite(target, std::strerror(savedErrno));
    }
}

// ---- video files ----

struct VideoFormat {
    // ChooseFormat fills these fields by position, so their order must match the values there:
    // container, encoder, pixels, alpha, label, settings, sizeStep, muxerSettings.
    const char* container;
    const char* encoder;
    AVPixelFormat pixels;
    // When true, pictures are unpremultiplied; when false, they are composited over the background
    // before encoding.
    bool alpha;
    const char* label;
    const char* settings = "";        // encoder options, key=value:key=value
    int sizeStep = 1;                 // the encoder takes only multiples of this
    const char* muxerSettings = "";
};

// An empty codec takes each extension's default. A named codec must be the one that extension
// allows, except for .mov, which accepts six.
VideoFormat ChooseFormat(const std::string& extension, const std::string& codec) {
    // Throws unless the codec is empty or exactly `name`. For example, --codec vp9 with .mp4 fails
    // with ".mp4 output is H.264 only".
    auto only = [&](const char* name, const char* type) {
        if (!codec.empty() && codec != name)
            throw UsageError(extension + " output is " + type + " only, not '" + codec + "'");
    };
    if (extension == ".mp4") {
        only("h264", "H.264");
        // 4:2:0 halves chroma in both directions, hence a size step of 2.
        return {"mp4", "libx264", AV_PIX_FMT_YUV420P, false, "H.264 .mp4", "preset=medium:crf=18", 2,
                "movflags=+faststart"};
    }
    if (extension == ".webm") {
        only("vp9", "VP9");
        return {"webm", "libvpx-vp9", AV_PIX_FMT_YUVA420P, true, "VP9 .webm with alpha",
                "crf=28:b=0:deadline=good:cpu-used=4:row-mt=0"};
    }
    if (extension == ".webp") {
        only("webp", "WebP");
        return {"webp", "libwebp_anim", AV_PIX_FMT_BGRA, true, "animated WebP with alpha", "lossless=0:quality=75",
                1, "loop=0"};
    }
    if (extension == ".gif") {
        only("gif", "GIF");
        // PAL8 marks GIF: OpenSink routes by this pixel format to GifSink, never to VideoSink.
        return {"gif", "gif", AV_PIX_FMT_PAL8, false, "animated GIF", "", 1, "loop=0"};
    }
    if (extension == ".mov") {
        if (codec.empty() || codec == "prores")
            return {"mov", "prores_ks", AV_PIX_FMT_YUVA444P10LE, true, "ProRes 4444 .mov", "profile=4444"};
        if (codec == "png") return {"mov", "png", AV_PIX_FMT_RGBA, true, "PNG .mov"};
        if (codec == "qtrle") return {"mov", "qtrle", AV_PIX_FMT_ARGB, true, "QuickTime Animation .mov"};
        // HAP compresses 4x4 blocks; its variants differ in what they keep.
        if (codec == "hap") return {"mov", "hap", AV_PIX_FMT_RGBA, false, "HAP .mov", "format=hap", 4};
        if (codec == "hap_alpha")
            return {"mov", "hap", AV_PIX_FMT_RGBA, true, "HAP Alpha .mov", "format=hap_alpha", 4};
        if (codec == "hap_q") return {"mov", "hap", AV_PIX_FMT_RGBA, false, "HAP Q .mov", "format=hap_q", 4};
        throw UsageError(".mov output codec must be prores, png, qtrle, hap, hap_alpha or hap_q, not '" + codec + "'");
    }
    // Reached for any other extension, including the empty one of a path without a dot.
    throw UsageError("unknown output type '" + extension + "' (use .mp4, .mov, .webm, .gif, .webp or .png)");
}

// Rounds up by integer division. For example, 1279 with step 2 gives 1280, 722 with step 4 gives
// 724, and a value already on a multiple stays as it is.
int RoundUp(int value, int step) { return (value + step - 1) / step * step; }

// An empty string yields a null dictionary, meaning no options. Otherwise "preset=medium:crf=18"
// gives two entries, preset and crf.
AVDictionary* Settings(const char* text) {
    AVDictionary* settings = nullptr;
    if (*text && av_dict_parse_string(&settings, text, "=", ":", 0) < 0)
        throw ToolError(std::string("bad encoder settings ") + text);
    return settings;
}

// A container with one video stream (and the input's sound when it has some), written under a
// temporary name that only Commit() renames. Frames are numbered in order at the output rate.
class VideoFile {
public:
    // A throwing constructor gets no destructor call, so the catch frees whatever Open had built
    // and removes the temporary file before rethrowing.
    VideoFile(const std::string& path, const VideoFormat& format, const SinkOptions& options, int width, int height)
        : path_(path), temporary_(TemporaryNameFor(path)), format_(format), fps_(options.fps) {
        try {
            Open(options, width, height);
        } catch (...) {
            Release();
            throw;
        }
    }
    ~VideoFile() { Release(); }
    VideoFile(const VideoFile&) = delete;
    VideoFile& operator=(const VideoFile&) = delete;

    // A frame buffer in the encoder's pixel format and size, for the caller to fill.
    AVFrame* frame() { return frame_; }

    // The pts is the frame's index in a 1/fps time base, so frames sit one period apart. The audio
    // track is then given the end time of the frames so far: 45 frames at 30 fps give 1.5 seconds.
    void Write(AVFrame* frame) {
        frame->pts = written_++;
        Encode(frame);
        if (audio_) audio_->WriteUntil(written_ / fps_);
    }

    // Order matters. The null frame flushes the encoder's delayed packets, the sound is finished
    // at the same end time, the trailer is written, and the file is closed. Only then is it
    // renamed.
    void Commit() {
        Encode(nullptr);
        if (audio_) audio_->Finish(written_ / fps_);
        const int result = av_write_trailer(muxer_);
        if (result < 0) FailWrite(path_, AvErrorText(result));
        const int closed = avio_closep(&muxer_->pb);
        if (closed < 0) FailWrite(path_, AvErrorText(closed));
        Rename(temporary_, path_);
        // Set only after the rename succeeds. If any step above throws, Release still removes the
        // temporary file.
        committed_ = true;
    }

    std::string describeAudio() const { return audio_ ? audio_->describe() : std::string(); }
    const std::string& path() const { return path_; }

private:
    void Open(const SinkOptions& options, int width, int height) {
        // The encoder is looked up before anything is created, so a missing encoder leaves no file
        // behind.
        const AVCodec* encoder = avcodec_find_encoder_by_name(format_.encoder);
        if (!encoder) throw ToolError(std::string("this FFmpeg has no ") + format_.encoder + " encoder for " + path_);
        // The temporary name is claimed exclusively first; avio_open below reopens that empty
        // file. created_ lets Release remove it.
        CreateExclusive(temporary_, path_);
        created_ = true;
        int result = avformat_alloc_output_context2(&muxer_, nullptr, format_.container, temporary_.c_str());
        if (result < 0) FailWrite(path_, AvErrorText(result));
        // No library versions, dates or random ids in the file: the same render gives the same bytes.
        muxer_->flags |= AVFMT_FLAG_BITEXACT;
        result = avio_open(&muxer_->pb, temporary_.c_str(), AVIO_FLAG_WRITE);
        if (result < 0) FailWrite(path_, AvErrorText(result));

        encoder_ = avcodec_alloc_context3(encoder);
        encoder_->width = width;
        encoder_->height = height;
        // av_d2q turns the rate into a fraction with terms bounded by 100000; for example, 30
        // gives 30/1. The time base is its inverse, one tick per frame.
        const AVRational rate = av_d2q(options.fps, 100000);
        encoder_->time_base = av_inv_q(rate);
        encoder_->framerate = rate;
        encoder_->pix_fmt = format_.pixels;
        encoder_->flags |= AV_CODEC_FLAG_BITEXACT;
        // x264 gives the same stream for the same thread count (it is deterministic unless told
        // otherwise), so it runs on every core; the other encoders stay on one thread, where
        // their output is known not to depend on how work was split.
        const bool x264 = std::strcmp(format_.encoder, "libx264") == 0;
        encoder_->thread_count = x264 ? options.threads : 1;
        // Only YUV formats get colour tags. They say BT.709 with limited range, matching the
        // conversion VideoSink sets up.
        if (IsYuv(format_.pixels)) {
            encoder_->color_primaries = AVCOL_PRI_BT709;
            encoder_->color_trc = AVCOL_TRC_BT709;
            encoder_->colorspace = AVCOL_SPC_BT709;
            encoder_->color_range = AVCOL_RANGE_MPEG;
        }
        // Containers that want codec headers up front get them as extradata rather than inside the
        // stream.
        if (muxer_->oformat->flags & AVFMT_GLOBALHEADER) encoder_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        AVDictionary* settings = Settings(format_.settings);
        result = avcodec_open2(encoder_, encoder, &settings);
        av_dict_free(&settings);
        if (result < 0)
            FailWrite(path_, std::string("cannot open the ") + format_.encoder + " encoder: " + AvErrorText(result));

        // The stream is made after the encoder is open, so its parameters, including any global
        // header, come from the opened context.
        stream_ = avformat_new_stream(muxer_, nullptr);
        avcodec_parameters_from_context(stream_->codecpar, encoder_);
        stream_->time_base = encoder_->time_base;
        stream_->avg_frame_rate = rate;
        // Animated pictures (GIF, WebP) have no place for sound.
        if (!options.audio.path.empty() && muxer_->oformat->audio_codec != AV_CODEC_ID_NONE)
            audio_ = AudioTrack::Open(options.audio, muxer_);
        AVDictionary* muxerSettings = Settings(format_.muxerSettings);
        // The header fixes the stream list, and the muxer may choose its own stream time base
        // here.
        result = avformat_write_header(muxer_, &muxerSettings);
        av_dict_free(&muxerSettings);
        if (result < 0) FailWrite(path_, AvErrorText(result));

        frame_ = av_frame_alloc();
        frame_->format = format_.pixels;
        frame_->width = width;
        frame_->height = height;
        if (av_frame_get_buffer(frame_, 0) < 0) throw ToolError("out of memory for " + path_);
        packet_ = av_packet_alloc();
    }

    // Tolerates a partly opened file: the libav free functions accept null pointers, and the
    // muxer's I/O is closed only when a context exists. The temporary file is removed unless
    // Commit renamed it.
    void Release() {
        audio_.reset();
        av_packet_free(&packet_);
        av_frame_free(&frame_);
        avcodec_free_context(&encoder_);
        if (muxer_) avio_closep(&muxer_->pb);
        avformat_free_context(muxer_);
        muxer_ = nullptr;
        if (created_ && !committed_) std::remove(temporary_.c_str());
        created_ = false;
    }

    // A null frame starts the flush. Each send is followed by draining every ready packet: EAGAIN
    // means the encoder wants more input, and EOF means the flush is complete.
    void Encode(AVFrame* frame) {
        int result = avcodec_send_frame(encoder_, frame);
        if (result < 0) FailWrite(path_, std::string(format_.encoder) + " refused a frame: " + AvErrorText(result));
        for (;;) {
            result = avcodec_receive_packet(encoder_, packet_);
            if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return;
            if (result < 0) FailWrite(path_, std::string(format_.encoder) + ": " + AvErrorText(result));
            // Packets come in the encoder's 1/fps base; the stream's base may differ after the
            // header was written, so they are rescaled.
            av_packet_rescale_ts(packet_, encoder_->time_base, stream_->time_base);
            packet_->stream_index = stream_->index;
            result = av_interleaved_write_frame(muxer_, packet_);
            if (result < 0) FailWrite(path_, AvErrorText(result));
        }
    }

    // Any format that is neither RGB nor palette counts as YUV, so PAL8, RGBA, ARGB and BGRA get
    // no colour tags.
    static bool IsYuv(AVPixelFormat pixels) {
        const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(pixels);
        return descriptor && !(descriptor->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL));
    }

    std::string path_, temporary_;
    VideoFormat format_;
    double fps_;
    AVFormatContext* muxer_ = nullptr;
    AVCodecContext* encoder_ = nullptr;
    AVStream* stream_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    std::unique_ptr<AudioTrack> audio_;
    // Frames written so far, which is also the pts of the next one.
    int64_t written_ = 0;
    bool created_ = false, committed_ = false;
};

// Pictures as they come, converted with libswscale; sizes the encoder cannot take are padded
// (transparent, so formats without alpha show the background there).
class VideoSink : public FrameSink {
public:
    // Members are built in declaration order, and file_ comes after width_ and height_, so it
    // opens at the rounded size. Moving file_ above them would hand it unset sizes.
    VideoSink(const std::string& path, const VideoFormat& format, const SinkOptions& options)
        : format_(format), options_(options), width_(RoundUp(options.width, format.sizeStep)),
          height_(RoundUp(options.height, format.sizeStep)), file_(path, format, options, width_, height_) {
        // padded_ is allocated only when rounding changed a size. Throughout this class, an empty
        // padded_ means no padding.
        if (width_ != options.width || height_ != options.height) padded_ = Image(width_, height_);
        // A format without the RGB flag is treated as YUV here; PAL8 never reaches this class.
        const bool yuv = !(av_pix_fmt_desc_get(format.pixels)->flags & AV_PIX_FMT_FLAG_RGB);
        // Source and destination sizes are equal, so the scaler only converts pixel formats.
        scaler_ = sws_getContext(width_, height_, AV_PIX_FMT_RGBA, width_, height_, format.pixels,
                                 SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
        if (!scaler_) throw ToolError("cannot convert pictures for " + path);
        // Input is full-range RGB (1) and output is limited range (0) with BT.709 coefficients,
        // matching VideoFile's tags. 1 << 16 is 1.0 in 16.16 fixed point for contrast and
        // saturation, and brightness stays 0.
        if (yuv)
            sws_setColorspaceDetails(scaler_, sws_getCoefficients(SWS_CS_DEFAULT), 1, sws_getCoefficients(SWS_CS_ITU709),
                                     0, 0, 1 << 16, 1 << 16);
    }
    ~VideoSink() override { sws_freeContext(scaler_); }

    // Without padding, the per-pixel work happens here. With padding, it waits for Write so that
    // it covers the margin too.
    void Prepare(Image& picture) override {
        if (padded_.empty()) Store(picture);
    }

    void Write(Image& picture) override {
        // The padded picture lives in the reused padded_ buffer, so this reference holds only
        // until the next Write.
        Image& source = padded_.empty() ? picture : Pad(picture);
        if (!padded_.empty()) Store(source);  // the margin gets the background too
        AVFrame* frame = file_.frame();
        // The encoder may still hold a reference to the previous picture; making the frame
        // writable gives a buffer this call may overwrite.
        if (av_frame_make_writable(frame) < 0) throw ToolError("out of memory for " + file_.path());
        const uint8_t* planes[4] = {source.rgba.data(), nullptr, nullptr, nullptr};
        const int strides[4] = {source.width * 4, 0, 0, 0};
        sws_scale(scaler_, planes, strides, 0, source.height, frame->data, frame->linesize);
        file_.Write(frame);
    }

    void Commit() override { file_.Commit(); }

    // For example, a 1279x720 render to .mp4 reads "H.264 .mp4, padded to 1280x720 (even sizes
    // only)". Any step other than 2 is worded as multiples of 4, as HAP's is.
    std::string describe() const override {
        std::string text = format_.label;
        if (!padded_.empty())
            text += ", padded to " + std::to_string(width_) + "x" + std::to_string(height_) + " (" +
                    (format_.sizeStep == 2 ? "even sizes only" : "multiples of 4 only") + ")";
        const std::string audio = file_.describeAudio();
        return audio.empty() ? text : text + ", " + audio;
    }

private:
    void Store(Image& picture) const {
        if (format_.alpha)
            Unpremultiply(picture);
        else
            CompositeOver(picture, options_.background);
    }

    // Zeroing first makes the margin transparent black. The picture goes to the top-left corner
    // row by row, since the two widths differ.
    Image& Pad(const Image& picture) {
        std::fill(padded_.rgba.begin(), padded_.rgba.end(), 0);
        for (int y = 0; y < picture.height; ++y)
            std::memcpy(padded_.Row(y), picture.Row(y), static_cast<size_t>(picture.width) * 4);
        return padded_;
    }

    VideoFormat format_;
    SinkOptions options_;
    int width_, height_;  // as encoded
    VideoFile file_;
    Image padded_;
    SwsContext* scaler_ = nullptr;
};

// ---- animated GIF ----

// A libavfilter graph fed by buffer sources "in0", "in1"... and read from one sink "out".
class FilterGraph {
public:
    // Source i becomes filter "in<i>" and is listed as an open output of that name, so the labels
    // [in0], [in1] in `text` attach to it. The sink "out" is offered as the open input for [out].
    FilterGraph(const std::vector<std::string>& sourceArguments, const std::string& text) {
        graph_ = avfilter_graph_alloc();
        if (!graph_) throw ToolError("out of memory for a filter graph");
        // One filter thread keeps results independent of scheduling.
        graph_->nb_threads = 1;
        AVFilterInOut* outputs = nullptr;
        AVFilterInOut** tail = &outputs;
        int result = 0;
        // Stops at the first failure. Later steps test result, so one error path frees the graph.
        for (size_t i = 0; i < sourceArguments.size() && result >= 0; ++i) {
            const std::string name = "in" + std::to_string(i);
            AVFilterContext* source = nullptr;
            result = avfilter_graph_create_filter(&source, avfilter_get_by_name("buffer"), name.c_str(),
                                                  sourceArguments[i].c_str(), nullptr, graph_);
            sources_.push_back(source);
            *tail = avfilter_inout_alloc();
            (*tail)->name = av_strdup(name.c_str());
            (*tail)->filter_ctx = source;
            tail = &(*tail)->next;
        }
        if (result >= 0)
            result = avfilter_graph_create_filter(&sink_, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr,
                                                  graph_);
        AVFilterInOut* inputs = avfilter_inout_alloc();
        inputs->name = av_strdup("out");
        inputs->filter_ctx = sink_;
        // Parsing links the labelled pads; both lists are freed afterwards, whatever is left in
        // them.
        if (result >= 0) result = avfilter_graph_parse_ptr(graph_, text.c_str(), &inputs, &outputs, nullptr);
        avfilter_inout_free(&inputs);
        avfilter_inout_free(&outputs);
        // Configuration settles formats across the graph, and frames can be added only after it
        // succeeds.
        if (result >= 0) result = avfilter_graph_config(graph_, nullptr);
        if (result < 0) {
            avfilter_graph_free(&graph_);
            throw ToolError("cannot set up '" + text + "': " + AvErrorText(result));
        }
    }
    ~FilterGraph() { avfilter_graph_free(&graph_); }
    FilterGraph(const FilterGraph&) = delete;
    FilterGraph& operator=(const FilterGraph&) = delete;

    // `frame` nullptr ends that input.
    void Add(size_t input, AVFrame* frame) {
        // KEEP_REF leaves the caller's frame intact, so GifSink can refill and resend one frame. A
        // null frame ends that input.
        const int result = av_buffersrc_add_frame_flags(sources_[input], frame, AV_BUFFERSRC_FLAG_KEEP_REF);
        if (result < 0) throw ToolError("filter graph refused a frame: " + AvErrorText(result));
    }
    // False when nothing is ready yet or the graph has ended.
    bool Get(AVFrame* frame) {
        // The previous result is released first, since the sink fills the frame with new
        // references.
        av_frame_unref(frame);
        const int result = av_buffersink_get_frame(sink_, frame);
        if (result >= 0) return true;
        if (result != AVERROR(EAGAIN) && result != AVERROR_EOF) throw ToolError("filter graph failed: " + AvErrorText(result));
        return false;
    }

private:
    AVFilterGraph* graph_ = nullptr;
    std::vector<AVFilterContext*> sources_;
    AVFilterContext* sink_ = nullptr;
};

// GIF holds 256 colours. The best 256 for the whole clip are only known at its end, so the
// pictures are kept in a spool file beside the target while their colours are counted, then
// mapped onto that one palette (ordered dither: it stays put from frame to frame and packs
// well) and encoded.
class GifSink : public FrameSink {
public:
    // The VideoFile opens at the requested size, since GIF is never padded. It also opens before
    // the spool is claimed, by member order.
    GifSink(const std::string& path, const VideoFormat& format, const SinkOptions& options)
        : format_(format), options_(options), spoolPath_(TemporaryNameFor(path) + ".frames"),
          file_(path, format, options, options.width, options.height) {
        const AVRational rate = av_d2q(options.fps, 100000);
        // Describes each picture to a buffer source: its size, RGBA given as its enum number, and
        // time base den/num, the inverse of the rate, for example 1/30.
        pictureArguments_ = "video_size=" + std::to_string(options.width) + "x" + std::to_string(options.height) +
                            ":pix_fmt=" + std::to_string(AV_PIX_FMT_RGBA) + ":time_base=" + std::to_string(rate.den) +
                            "/" + std::to_string(rate.num) + ":pixel_aspect=1/1";
        // The spool name is claimed exclusively, then reopened "w+b" so the same handle writes
        // pictures now and reads them back in Commit.
        CreateExclusive(spoolPath_, path);
        spool_ = std::fopen(spoolPath_.c_str(), "w+b");
        if (!spool_) {
            std::remove(spoolPath_.c_str());
            FailWrite(path, std::strerror(errno));
        }
        // With stats_mode=full, palettegen counts colours over every frame and emits one palette
        // only once its input ends. reserve_transparent=0 spends every entry on colours, as
        // Prepare already made the pictures opaque.
        counting_ = std::make_unique<FilterGraph>(std::vector<std::string>{pictureArguments_},
                                                  "[in0]palettegen=reserve_transparent=0:stats_mode=full[out]");
        picture_ = av_frame_alloc();
        picture_->format = AV_PIX_FMT_RGBA;
        picture_->width = options.width;
        picture_->height = options.height;
        if (av_frame_get_buffer(picture_, 0) < 0) throw ToolError("out of memory for " + path);
    }

    ~GifSink() override {
        av_frame_free(&picture_);
        if (spool_) std::fclose(spool_);
        std::remove(spoolPath_.c_str());
    }

    // Compositing first means the palette counts the colours that will actually be shown.
    void Prepare(Image& picture) override { CompositeOver(picture, options_.background); }

    void Write(Image& picture) override {
        // The spool holds raw RGBA at a fixed rgba.size() bytes per picture, which is what lets
        // Commit read pictures back by count.
        if (std::fwrite(picture.rgba.data(), 1, picture.rgba.size(), spool_) != picture.rgba.size())
            FailWrite(file_.path(), std::strerror(errno));
        // The counting graph gets each picture now, so colour statistics build up while rendering.
        Fill(picture, frames_++);
        counting_->Add(0, picture_);
    }

    void Commit() override {
        // Ending the input is what makes palettegen emit its palette. The counting graph is
        // dropped as soon as the palette is taken.
        counting_->Add(0, nullptr);
        AVFrame* palette = av_frame_alloc();
        const bool gotPalette = counting_->Get(palette);
        counting_.reset();
        if (!gotPalette) {
            av_frame_free(&palette);
            throw ToolError("no palette for " + file_.path());
        }
        // The palette arrives as a 16x16 picture, one pixel per colour for 256 colours, and is
        // described to the second source with its own pixel format.
        const std::string paletteArguments = "video_size=16x16:pix_fmt=" + std::to_string(palette->format) +
                                             ":time_base=1/1:pixel_aspect=1/1";
        FilterGraph mapping({pictureArguments_, paletteArguments},
                            "[in0][in1]paletteuse=dither=bayer:bayer_scale=3[out]");
        // The one palette is sent with pts 0 and its input is ended at once, so that palette
        // serves every picture.
        palette->pts = 0;
        mapping.Add(1, palette);
        av_frame_free(&palette);
        mapping.Add(1, nullptr);

        // Pictures are read back in write order; a short read means the spool no longer matches
        // frames_.
        std::rewind(spool_);
        Image picture(options_.width, options_.height);
        AVFrame* mapped = av_frame_alloc();
        for (int64_t i = 0; i < frames_; ++i) {
            if (std::fread(picture.rgba.data(), 1, picture.rgba.size(), spool_) != picture.rgba.size())
                FailWrite(file_.path(), "the spool file was cut short");
            // Each re-read picture gets its original index as pts, the same timing used while
            // counting.
            Fill(picture, i);
            mapping.Add(0, picture_);
            while (mapping.Get(mapped)) file_.Write(mapped);
        }
        // Ending the picture input flushes the frames the graph still holds. The mapped PAL8
        // frames go to the VideoFile, whose Commit writes and renames the GIF.
        mapping.Add(0, nullptr);
        while (mapping.Get(mapped)) file_.Write(mapped);
        av_frame_free(&mapped);
        file_.Commit();
    }

    std::string describe() const override { return format_.label; }

private:
    // Making the frame writable first matters: the graph may still reference the last buffer sent.
    // The copy goes row by row because linesize may exceed width * 4.
    void Fill(const Image& picture, int64_t index) {
        if (av_frame_make_writable(picture_) < 0) throw ToolError("out of memory for " + file_.path());
        for (int y = 0; y < picture.height; ++y)
            std::memcpy(picture_->data[0] + static_cast<size_t>(y) * picture_->linesize[0], picture.Row(y),
                        static_cast<size_t>(picture.width) * 4);
        picture_->pts = index;
    }

    VideoFormat format_;
    SinkOptions options_;
    std::string spoolPath_;
    VideoFile file_;
    std::string pictureArguments_;
    std::FILE* spool_ = nullptr;
    std::unique_ptr<FilterGraph> counting_;
    AVFrame* picture_ = nullptr;
    int64_t frames_ = 0;
};

// ---- PNG files ----

class PngSink : public FrameSink {
public:
    static constexpr int64_t kFirstNumber = 1;  // as FFmpeg numbers the sequences it writes

    PngSink(const std::string& path) : path_(path), pattern_(FramePattern::Parse(path)) {
        // Claim the first file now so an unwritable folder fails before rendering.
        const std::string first = pattern_.Name(kFirstNumber);
        // For frame_%04d.png the first target is frame_0001.png. Its entry stays first in files_
        // and is filled by the first Write.
        files_.push_back({TemporaryNameFor(first), first});
        CreateExclusive(files_.back().temporary, first);
    }

    // Without a commit, every recorded temporary is removed, including the one claimed in the
    // constructor even if no picture came.
    ~PngSink() override {
        if (committed_) return;
        for (const File& file : files_) std::remove(file.temporary.c_str());
    }

    // EncodePng expects straight alpha.
    void Prepare(Image& picture) override { Unpremultiply(picture); }

    void Write(Image& picture) override {
        const int64_t number = kFirstNumber + written_;
        // A name without a frame number holds exactly one picture; a second Write fails before
        // touching any file.
        if (!pattern_.numbered && written_ > 0)
            throw UsageError(path_ + " holds one picture; name a sequence like frame_%04d.png");
        const std::string target = pattern_.Name(number);
        // Later temporaries are recorded before writing, so the destructor knows every name that
        // may exist.
        if (written_ > 0) files_.push_back({TemporaryNameFor(target), target});
        WriteBytes(files_.back().temporary, target, EncodePng(picture, false));
        ++written_;
    }

    void Commit() override {
        // Renames in write order. If one fails, Rename removes that temporary and throws,
        // committed_ stays false, and the destructor clears the rest.
        for (const File& file : files_) Rename(file.temporary, file.target);
        committed_ = true;
    }

    std::string describe() const override { return pattern_.numbered ? "PNG sequence" : "PNG"; }

private:
    struct File {
        std::string temporary, target;
    };
    std::string path_;
    FramePattern pattern_;
    std::vector<File> files_;
    int64_t written_ = 0;
    bool committed_ = false;
};

}  // namespace

// Literal text goes to the prefix until the one conversion and to the suffix after it.
FramePattern FramePattern::Parse(const std::string& pattern) {
    FramePattern parsed;
    std::string* part = &parsed.prefix;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') {
            *part += pattern[i];
            continue;
        }
        if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
            *part += '%';
            ++i;
            continue;
        }
        size_t j = i + 1;
        // A leading 0 selects zero padding; it also counts as a digit of the width, adding
        // nothing.
        const bool zero = j < pattern.size() && pattern[j] == '0';
        int width = 0;
        // Accumulation stops once the width reaches 100, so a long run of digits cannot overflow.
        // For example, "%0123d" reaches 123, and the check below rejects any width above 12.
        while (j < pattern.size() && std::isdigit(static_cast<unsigned char>(pattern[j])) && width < 100)
            width = width * 10 + (pattern[j++] - '0');
        // Rejects a second conversion, any letter other than d, and a % at the end. For example,
        // "%5x" and "a%d_%d" both throw.
        if (j >= pattern.size() || pattern[j] != 'd' || parsed.numbered || width > 12)
            throw UsageError("output pattern '" + pattern + "' may hold one %d, %Nd or %0Nd (and %% for a percent sign)");
        parsed.numbered = true;
        // Stored signed: "%04d" gives 4, "%4d" gives -4 for space padding, and "%d" or "%0d" give
        // 0.
        parsed.digits = zero ? width : 0;
        if (!zero && width > 0) parsed.digits = -width;  // space padding, as printf would
        part = &parsed.suffix;
        i = j;
    }
    return parsed;
}

// Without a conversion, every number names the same single file.
std::string FramePattern::Name(int64_t number) const {
    if (!numbered) return prefix;
    std::string digitsText = std::to_string(number);
    const int width = digits < 0 ? -digits : digits;
    // Pads on the left up to the width; a wider number is kept whole. With digits 4, the number 7
    // gives 0007; with -4 it gives three spaces then 7.
    if (static_cast<int>(digitsText.size()) < width)
        digitsText.insert(0, width - digitsText.size(), digits < 0 ? ' ' : '0');
    return prefix + digitsText + suffix;
}

// The folder is kept, the base name is hidden behind a leading dot, and the process id keeps
// concurrent runs apart. So "out/clip.mp4" becomes "out/.clip.mp4.part-" followed by the pid.
std::string TemporaryNameFor(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    return folder + "." + base + ".part-" + std::to_string(::getpid());
}

// Each step runs only while result is non-negative. After a failure, the context, frame and packet
// are still all freed before the error is thrown.
std::vector<uint8_t> EncodePng(const Image& straight, bool opaque) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PNG);
    if (!codec) throw ToolError("this FFmpeg has no PNG encoder");
    AVCodecContext* context = avcodec_alloc_context3(codec);
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    std::vector<uint8_t> bytes;
    context->width = straight.width;
    context->height = straight.height;
    context->pix_fmt = opaque ? AV_PIX_FMT_RGB24 : AV_PIX_FMT_RGBA;
    // The encoder needs a time base to open; its value does not matter for one picture.
    context->time_base = {1, 25};
    context->flags |= AV_CODEC_FLAG_BITEXACT;
    int result = avcodec_open2(context, codec, nullptr);
    if (result >= 0) {
        frame->format = context->pix_fmt;
        frame->width = straight.width;
        frame->height = straight.height;
        result = av_frame_get_buffer(frame, 0);
    }
    if (result >= 0) {
        for (int y = 0; y < straight.height; ++y) {
            const uint8_t* in = straight.Row(y);
            uint8_t* out = frame->data[0] + static_cast<size_t>(y) * frame->linesize[0];
            // RGBA rows copy as they are. For RGB24, each pixel keeps red, green and blue and
            // drops the alpha byte.
            if (!opaque) {
                std::memcpy(out, in, static_cast<size_t>(straight.width) * 4);
                continue;
            }
            for (int x = 0; x < straight.width; ++x) out[x * 3] = in[x * 4], out[x * 3 + 1] = in[x * 4 + 1], out[x * 3 + 2] = in[x * 4 + 2];
        }
        result = avcodec_send_frame(context, frame);
    }
    // One picture in, one packet requested right after.
    if (result >= 0) result = avcodec_receive_packet(context, packet);
    if (result >= 0) bytes.assign(packet->data, packet->data + packet->size);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&context);
    if (result < 0) throw ToolError("PNG encoding failed: " + AvErrorText(result));
    return bytes;
}

// WriteBytes removes the temporary file on a failed write, and Rename does so on a failed rename.
void WriteFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes) {
    const std::string temporary = TemporaryNameFor(path);
    WriteBytes(temporary, path, bytes);
    Rename(temporary, path);
}

std::unique_ptr<FrameSink> OpenSink(const std::string& path, const SinkOptions& options) {
    const std::string extension = Extension(path);
    if (extension == ".png") {
        // --codec is rejected for .png rather than ignored.
        if (!options.codec.empty()) throw UsageError("--codec applies to .mov output only");
        return std::make_unique<PngSink>(path);
    }
    const VideoFormat format = ChooseFormat(extension, options.codec);
    // Only .gif yields PAL8, which needs the two-pass palette sink.
    if (format.pixels == AV_PIX_FMT_PAL8) return std::make_unique<GifSink>(path, format, options);
    return std::make_unique<VideoSink>(path, format, options);
}

}  // namespace vyr::host

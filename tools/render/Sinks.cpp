// Video encoding with libavcodec/libavformat, PNG files, and the temporary-name discipline.
#include "render/Sinks.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "render/Errors.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace vyr::render {

namespace {

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Returns the lowercased suffix from the last dot, dot included, as in "clip.MOV" giving ".mov". A
// dot that only appears in a folder name, as in "a.b/out", gives an empty string.
std::string Extension(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    return Lower(path.substr(dot));
}

[[noreturn]] void FailWrite(const std::string& path, const std::string& why) {
    throw RenderError("cannot write " + path + ": " + why);
}

// Creates an empty file that must not exist yet; proves the folder is writable.
void CreateExclusive(const std::string& temporary, const std::string& target) {
    // O_EXCL fails if the temporary name already exists, so an existing file is never reused or
    // truncated. Errors are reported against the target path the user named.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) FailWrite(target, std::strerror(errno));
    ::close(fd);
}

void WriteBytes(const std::string& temporary, const std::string& target, const std::vector<uint8_t>& bytes) {
    FILE* file = std::fopen(temporary.c_str(), "wb");
    if (!file) FailWrite(target, std::strerror(errno));
    // errno is saved before fclose, which can overwrite it. The reported reason then comes from
    // whichever step failed first: the write if it was short, otherwise the close.
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    const int savedErrno = errno;
    // fclose flushes buffered data, so a failure that only shows at close is also caught. Either
    // failure removes the partial temporary file.
    if (std::fclose(file) != 0 || !written) {
        std::remove(temporary.c_str());
        FailWrite(target, std::strerror(written ? errno : savedErrno));
    }
}

void Rename(const std::string& temporary, const std::string& target) {
    // The temporary is always made in the target's folder, so rename replaces the target in one
    // step. A failed rename deletes the temporary rather than leaving it behind.
    if (std::rename(temporary.c_str(), target.c_str()) != 0) {
        const int savedErrno = errno;
        std::remove(temporary.c_str());
        FailWrite(target, std::strerror(savedErrno));
    }
}

// ---- video files ----

struct VideoFormat {
    const char* container;
    const char* encoder;
    AVPixelFormat pixels;
    // When alpha is true, Write keeps transparency by unpremultiplying. When it is false, Write
    // flattens the picture onto the chosen background.
    bool alpha;
    const char* label;
};

// An empty codec picks the container's default encoder. A codec the container cannot hold, or an
// unknown extension, is a usage error raised before any file is created.
VideoFormat ChooseFormat(const std::string& extension, const std::string& codec) {
    if (extension == ".mp4") {
        if (!codec.empty() && codec != "h264") throw UsageError(".mp4 output is H.264 only, not '" + codec + "'");
        return {"mp4", "libx264", AV_PIX_FMT_YUV420P, false, "H.264 .mp4"};
    }
    if (extension == ".webm") {
        if (!codec.empty() && codec != "vp9") throw UsageError(".webm output is VP9 only, not '" + codec + "'");
        return {"webm", "libvpx-vp9", AV_PIX_FMT_YUVA420P, true, "VP9 .webm with alpha"};
    }
    if (extension == ".mov") {
        if (codec.empty() || codec == "prores")
            return {"mov", "prores_ks", AV_PIX_FMT_YUVA444P10LE, true, "ProRes 4444 .mov"};
        if (codec == "png") return {"mov", "png", AV_PIX_FMT_RGBA, true, "PNG .mov"};
        if (codec == "qtrle") return {"mov", "qtrle", AV_PIX_FMT_ARGB, true, "QuickTime Animation .mov"};
        throw UsageError(".mov output codec must be prores, png or qtrle, not '" + codec + "'");
    }
    throw UsageError("unknown output type '" + extension + "' (use .mp4, .mov, .webm or .png)");
}

class VideoSink : public FrameSink {
public:
    VideoSink(const std::string& path, const VideoFormat& format, const SinkOptions& options)
        : path_(path), temporary_(TemporaryNameFor(path)), format_(format), options_(options) {
        // A throwing constructor never reaches the destructor. Release therefore frees whatever
        // Open managed to allocate and deletes the temporary file if it was created.
        try {
            Open();
        } catch (...) {
            Release();
            throw;
        }
    }

    ~VideoSink() override { Release(); }

    void Write(Image& picture) override {
        // Write changes the caller's picture in place, to straight alpha or to an opaque flattened
        // image.
        if (format_.alpha)
            Unpremultiply(picture);
        else
            CompositeOver(picture, options_.background);
        // The encoder may still hold a reference to the previous frame's buffers. Making the frame
        // writable gives it its own buffers before sws_scale overwrites them.
        if (av_frame_make_writable(frame_) < 0) throw RenderError("out of memory for " + path_);
        const uint8_t* planes[4] = {picture.rgba.data(), nullptr, nullptr, nullptr};
        const int strides[4] = {picture.width * 4, 0, 0, 0};
        sws_scale(scaler_, planes, strides, 0, picture.height, frame_->data, frame_->linesize);
        // Presentation times are consecutive integers in the encoder's time base of 1/fps, so
        // frame n is shown at n / fps seconds.
        frame_->pts = nextPts_++;
        Encode(frame_);
    }

    void Commit() override {
        // A null frame flushes the encoder, so the packets it buffered are written before the
        // trailer.
        Encode(nullptr);
        const int result = av_write_trailer(muxer_);
        if (result < 0) FailWrite(path_, AvErrorText(result));
        const int closed = avio_closep(&muxer_->pb);
        if (closed < 0) FailWrite(path_, AvErrorText(closed));
        // committed_ is set only after the rename succeeds. A failure in any earlier step leaves
        // the temporary to be deleted by Release.
        Rename(temporary_, path_);
        committed_ = true;
    }

    std::string describe() const override { return format_.label; }

private:
    // Everything up to the container header; the temporary file exists from the first step.
    void Open() {
        const SinkOptions& options = options_;
        const VideoFormat& format = format_;
        const std::string& path = path_;
        // Checked before CreateExclusive, so a missing encoder or bad size leaves no file behind.
        const AVCodec* encoder = avcodec_find_encoder_by_name(format.encoder);
        if (!encoder) throw RenderError(std::string("this FFmpeg has no ") + format.encoder + " encoder for " + path);
        // YUV 4:2:0 halves the chroma both ways, which is why H.264 here requires even dimensions.
        if (format.pixels == AV_PIX_FMT_YUV420P && (options.width % 2 || options.height % 2))
            throw UsageError("H.264 needs an even width and height, not " + std::to_string(options.width) + "x" +
                             std::to_string(options.height) + " (use --size)");

        CreateExclusive(temporary_, path);
        created_ = true;
        int result = avformat_alloc_output_context2(&muxer_, nullptr, format.container, temporary_.c_str());
        if (result < 0) FailWrite(path, AvErrorText(result));
        // No library versions, dates or random ids in the file: the same render gives the same bytes.
        muxer_->flags |= AVFMT_FLAG_BITEXACT;
        result = avio_open(&muxer_->pb, temporary_.c_str(), AVIO_FLAG_WRITE);
        if (result < 0) FailWrite(path, AvErrorText(result));

        encoder_ = avcodec_alloc_context3(encoder);
        encoder_->width = options.width;
        encoder_->height = options.height;
        // The rational approximation limits numerator and denominator to 100000. For example,
        // 29.97 becomes 2997/100, giving a time base of 100/2997.
        const AVRational rate = av_d2q(options.fps, 100000);
        encoder_->time_base = av_inv_q(rate);
        encoder_->framerate = rate;
        encoder_->pix_fmt = format.pixels;
        encoder_->flags |= AV_CODEC_FLAG_BITEXACT;
        encoder_->thread_count = 1;  // threaded encoders may split work differently from run to run
        // Only the PNG and QuickTime Animation encoders take RGB input. Every other format is YUV
        // and is tagged BT.709 with limited range, to match the conversion set up on the scaler
        // below.
        yuv_ = format.pixels != AV_PIX_FMT_RGBA && format.pixels != AV_PIX_FMT_ARGB;
        if (yuv_) {
            encoder_->color_primaries = AVCOL_PRI_BT709;
            encoder_->color_trc = AVCOL_TRC_BT709;
            encoder_->colorspace = AVCOL_SPC_BT709;
            encoder_->color_range = AVCOL_RANGE_MPEG;
        }
        // Containers like mp4 and mov carry codec setup in their header. The encoder must then put
        // it in extradata rather than in each keyframe.
        if (muxer_->oformat->flags & AVFMT_GLOBALHEADER) encoder_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        AVDictionary* settings = nullptr;
        if (std::strcmp(format.encoder, "libx264") == 0) {
            av_dict_set(&settings, "preset", "medium", 0);
            av_dict_set(&settings, "crf", "18", 0);
        } else if (std::strcmp(format.encoder, "libvpx-vp9") == 0) {
            av_dict_set(&settings, "crf", "28", 0);
            av_dict_set(&settings, "b", "0", 0);
            av_dict_set(&settings, "deadline", "good", 0);
            av_dict_set(&settings, "cpu-used", "4", 0);
            av_dict_set(&settings, "row-mt", "0", 0);
        } else if (std::strcmp(format.encoder, "prores_ks") == 0) {
            av_dict_set(&settings, "profile", "4444", 0);
        }
        // avcodec_open2 takes the options it recognises out of the dictionary. Whatever remains is
        // freed here without being checked.
        result = avcodec_open2(encoder_, encoder, &settings);
        av_dict_free(&settings);
        if (result < 0) FailWrite(path, std::string("cannot open the ") + format.encoder + " encoder: " + AvErrorText(result));

        stream_ = avformat_new_stream(muxer_, nullptr);
        avcodec_parameters_from_context(stream_->codecpar, encoder_);
        // avformat_write_header may still change this time base, which is why Encode rescales
        // every packet.
        stream_->time_base = encoder_->time_base;
        stream_->avg_frame_rate = rate;
        AVDictionary* muxerSettings = nullptr;
        // Faststart moves the index to the front of the file when the trailer is written, at the
        // cost of an extra pass over the file.
        if (std::strcmp(format.container, "mp4") == 0) av_dict_set(&muxerSettings, "movflags", "+faststart", 0);
        result = avformat_write_header(muxer_, &muxerSettings);
        av_dict_free(&muxerSettings);
        if (result < 0) FailWrite(path, AvErrorText(result));

        frame_ = av_frame_alloc();
        frame_->format = format.pixels;
        frame_->width = options.width;
        frame_->height = options.height;
        // The buffers follow the encoder's pixel format and size, so sws_scale can write straight
        // into frame_->data in Write.
        if (av_frame_get_buffer(frame_, 0) < 0) throw RenderError("out of memory for " + path);
        packet_ = av_packet_alloc();
        scaler_ = sws_getContext(options.width, options.height, AV_PIX_FMT_RGBA, options.width, options.height,
                                 format.pixels, SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr,
                                 nullptr, nullptr);
        if (!scaler_) throw RenderError("cannot convert pictures for " + path);
        // Converts from full-range input to limited-range BT.709 output. Brightness is 0, and
        // contrast and saturation are 1.0 in 16.16 fixed point.
        if (yuv_)
            sws_setColorspaceDetails(scaler_, sws_getCoefficients(SWS_CS_DEFAULT), 1,
                                     sws_getCoefficients(SWS_CS_ITU709), 0, 0, 1 << 16, 1 << 16);
    }

    // Every free call tolerates members that are still null, so Release works after a partial Open
    // and after Commit. The muxer check guards the access to pb.
    void Release() {
        sws_freeContext(scaler_);
        scaler_ = nullptr;
        av_packet_free(&packet_);
        av_frame_free(&frame_);
        avcodec_free_context(&encoder_);
        if (muxer_) avio_closep(&muxer_->pb);
        avformat_free_context(muxer_);
        muxer_ = nullptr;
        // Once Commit has renamed the file, the temporary name no longer exists, so nothing is
        // removed.
        if (created_ && !committed_) std::remove(temporary_.c_str());
        created_ = false;
    }

    void Encode(AVFrame* frame) {
        int result = avcodec_send_frame(encoder_, frame);
        if (result < 0) FailWrite(path_, std::string(format_.encoder) + " refused a frame: " + AvErrorText(result));
        // Drains every packet the encoder has ready. EAGAIN means it needs more input; EOF comes
        // only after the flush sent by Commit.
        for (;;) {
            result = avcodec_receive_packet(encoder_, packet_);
            if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return;
            if (result < 0) FailWrite(path_, std::string(format_.encoder) + ": " + AvErrorText(result));
            // Packets carry encoder time units. The muxer expects the stream time base, which the
            // header step may have changed.
            av_packet_rescale_ts(packet_, encoder_->time_base, stream_->time_base);
            packet_->stream_index = stream_->index;
            result = av_interleaved_write_frame(muxer_, packet_);
            if (result < 0) FailWrite(path_, AvErrorText(result));
        }
    }

    std::string path_, temporary_;
    VideoFormat format_;
    SinkOptions options_;
    AVFormatContext* muxer_ = nullptr;
    AVCodecContext* encoder_ = nullptr;
    AVStream* stream_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    SwsContext* scaler_ = nullptr;
    int64_t nextPts_ = 0;
    bool yuv_ = false, created_ = false, committed_ = false;
};

// ---- PNG files ----

class PngSink : public FrameSink {
public:
    static constexpr int64_t kFirstNumber = 1;  // as FFmpeg numbers the sequences it writes

    PngSink(const std::string& path) : path_(path), pattern_(FramePattern::Parse(path)) {
        // Claim the first file now so an unwritable folder fails before rendering.
        const std::string first = pattern_.Name(kFirstNumber);
        files_.push_back({TemporaryNameFor(first), first});
        // The placeholder is empty until Write fills it through WriteBytes, which reopens and
        // truncates it.
        CreateExclusive(files_.back().temporary, first);
    }

    ~PngSink() override {
        if (committed_) return;
        // Removes every temporary still held, both when Commit never ran and when it stopped at a
        // failed rename. Files already renamed stay in place.
        for (const File& file : files_) std::remove(file.temporary.c_str());
    }

    void Write(Image& picture) override {
        const int64_t number = kFirstNumber + written_;
        // A pattern without %d names a single file, so a second picture is rejected instead of
        // overwriting the first.
        if (!pattern_.numbered && written_ > 0)
            throw UsageError(path_ + " holds one picture; name a sequence like frame_%04d.png");
        const std::string target = pattern_.Name(number);
        // Only the first file was claimed in advance. Later files get a temporary name and are
        // created by WriteBytes.
        if (written_ > 0) files_.push_back({TemporaryNameFor(target), target});
        Unpremultiply(picture);
        WriteBytes(files_.back().temporary, target, EncodePng(picture, false));
        ++written_;
    }

    void Commit() override {
        // Files are renamed in the order they were written. If a rename throws, committed_ stays
        // false, so the destructor removes the files not yet renamed.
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

FramePattern FramePattern::Parse(const std::string& pattern) {
    FramePattern parsed;
    // Text before the %d goes into prefix and text after it into suffix. Without a %d, the whole
    // pattern (with %% collapsed to %) is the prefix.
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
        const bool zero = j < pattern.size() && pattern[j] == '0';
        int width = 0;
        // Stopping at width 100 keeps the number from overflowing on a long run of digits. Any
        // width over 12 is rejected just below.
        while (j < pattern.size() && std::isdigit(static_cast<unsigned char>(pattern[j])) && width < 100)
            width = width * 10 + (pattern[j++] - '0');
        // Rejects a missing 'd', a second %d, a width above 12, and a lone % at the end.
        if (j >= pattern.size() || pattern[j] != 'd' || parsed.numbered || width > 12)
            throw UsageError("output pattern '" + pattern + "' may hold one %d, %Nd or %0Nd (and %% for a percent sign)");
        parsed.numbered = true;
        // digits is positive for zero padding, negative for space padding, and 0 for none. "%04d"
        // gives 4, "%4d" gives -4, and "%0d" or "%d" give 0.
        parsed.digits = zero ? width : 0;
        if (!zero && width > 0) parsed.digits = -width;  // space padding, as printf would
        part = &parsed.suffix;
        i = j;
    }
    return parsed;
}

std::string FramePattern::Name(int64_t number) const {
    if (!numbered) return prefix;
    std::string digitsText = std::to_string(number);
    const int width = digits < 0 ? -digits : digits;
    // Pads to the width but never truncates. With "frame_%04d.png", 7 becomes frame_0007.png and
    // 12345 stays frame_12345.png.
    if (static_cast<int>(digitsText.size()) < width)
        digitsText.insert(0, width - digitsText.size(), digits < 0 ? ' ' : '0');
    return prefix + digitsText + suffix;
}

std::string TemporaryNameFor(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    // For "out/a.mp4" this gives "out/.a.mp4.part-<pid>". It is hidden and in the same folder, and
    // the process id keeps two concurrent runs from sharing a temporary name.
    return folder + "." + base + ".part-" + std::to_string(::getpid());
}

std::vector<uint8_t> EncodePng(const Image& straight, bool opaque) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PNG);
    if (!codec) throw RenderError("this FFmpeg has no PNG encoder");
    AVCodecContext* context = avcodec_alloc_context3(codec);
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    std::vector<uint8_t> bytes;
    context->width = straight.width;
    context->height = straight.height;
    // Opaque output drops the alpha channel and is encoded as RGB24 instead of RGBA.
    context->pix_fmt = opaque ? AV_PIX_FMT_RGB24 : AV_PIX_FMT_RGBA;
    // Encoders refuse to open without a time base, even for a single still picture.
    context->time_base = {1, 25};
    context->flags |= AV_CODEC_FLAG_BITEXACT;
    int result = avcodec_open2(context, codec, nullptr);
    // Each step runs only if the previous ones succeeded. The first error code is kept for the
    // message thrown after cleanup.
    if (result >= 0) {
        frame->format = context->pix_fmt;
        frame->width = straight.width;
        frame->height = straight.height;
        result = av_frame_get_buffer(frame, 0);
    }
    if (result >= 0) {
        for (int y = 0; y < straight.height; ++y) {
            const uint8_t* in = straight.Row(y);
            // Row addresses come from linesize, because the frame's rows may be padded beyond
            // width * 4 bytes.
            uint8_t* out = frame->data[0] + static_cast<size_t>(y) * frame->linesize[0];
            if (!opaque) {
                std::memcpy(out, in, static_cast<size_t>(straight.width) * 4);
                continue;
            }
            for (int x = 0; x < straight.width; ++x) out[x * 3] = in[x * 4], out[x * 3 + 1] = in[x * 4 + 1], out[x * 3 + 2] = in[x * 4 + 2];
        }
        result = avcodec_send_frame(context, frame);
    }
    // The PNG encoder returns the whole picture as a single packet, so one receive is enough.
    if (result >= 0) result = avcodec_receive_packet(context, packet);
    if (result >= 0) bytes.assign(packet->data, packet->data + packet->size);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&context);
    if (result < 0) throw RenderError("PNG encoding failed: " + AvErrorText(result));
    return bytes;
}

void WriteFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes) {
    // Readers of path see either the old file or the complete new one, never a partial write.
    const std::string temporary = TemporaryNameFor(path);
    WriteBytes(temporary, path, bytes);
    Rename(temporary, path);
}

std::unique_ptr<FrameSink> OpenSink(const std::string& path, const SinkOptions& options) {
    const std::string extension = Extension(path);
    // Only the extension picks the sink. Anything other than .png goes to ChooseFormat, which
    // rejects unknown types.
    if (extension == ".png") {
        if (!options.codec.empty()) throw UsageError("--codec applies to .mov output only");
        return std::make_unique<PngSink>(path);
    }
    return std::make_unique<VideoSink>(path, ChooseFormat(extension, options.codec), options);
}

}  // namespace vyr::render

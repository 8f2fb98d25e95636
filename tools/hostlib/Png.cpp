// PNG encoding with libavcodec, frame-number patterns, and the PNG sink.
#include "hostlib/Png.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "hostlib/Errors.h"
#include "hostlib/Files.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

namespace vyr::host {

namespace {

class PngSink : public FrameSink {
public:
    static constexpr int64_t kFirstNumber = 1;  // as FFmpeg numbers the sequences it writes

    // Parse throws on a bad pattern before any file exists.
    PngSink(const std::string& path) : path_(path), pattern_(FramePattern::Parse(path)) {
        // Claim the first file now so an unwritable folder fails before rendering.
        const std::string first = pattern_.Name(kFirstNumber);
        files_.push_back({TemporaryNameFor(first), first});
        CreateExclusive(files_.back().temporary, first);
    }

    ~PngSink() override {
        // Without Commit, only the temporaries are removed; files already at the targets stay
        // untouched.
        if (committed_) return;
        for (const File& file : files_) std::remove(file.temporary.c_str());
    }

    // Unpremultiplies in place, since EncodePng expects straight alpha.
    void Prepare(Image& picture) override { Unpremultiply(picture); }

    void Write(Image& picture) override {
        const int64_t number = kFirstNumber + written_;
        // An unnumbered name allows exactly one picture; a second Write throws.
        if (!pattern_.numbered && written_ > 0)
            throw UsageError(path_ + " holds one picture; name a sequence like frame_%04d.png");
        const std::string target = pattern_.Name(number);
        // The first picture's file was claimed in the constructor; later ones add theirs here.
        if (written_ > 0) files_.push_back({TemporaryNameFor(target), target});
        WriteBytes(files_.back().temporary, target, EncodePng(picture, false));
        ++written_;
    }

    void Commit() override {
        // Targets appear only now, all together.
        for (const File& file : files_) RenameIntoPlace(file.temporary, file.target);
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
    std::string* part = &parsed.prefix;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') {
            *part += pattern[i];
            continue;
        }
        // "%%" becomes a single percent sign in the prefix or suffix.
        if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
            *part += '%';
            ++i;
            continue;
        }
        size_t j = i + 1;
        const bool zero = j < pattern.size() && pattern[j] == '0';
        int width = 0;
        // Digits stop at a width of 100, so a long run cannot overflow; widths above 12 are then
        // rejected.
        while (j < pattern.size() && std::isdigit(static_cast<unsigned char>(pattern[j])) && width < 100)
            width = width * 10 + (pattern[j++] - '0');
        // A second %d throws because numbered is already set.
        if (j >= pattern.size() || pattern[j] != 'd' || parsed.numbered || width > 12)
            throw UsageError("output pattern '" + pattern + "' may hold one %d, %Nd or %0Nd (and %% for a percent sign)");
        parsed.numbered = true;
        parsed.digits = zero ? width : 0;
        // "frame_%04d.png" gives digits 4, "%5d" gives -5 (spaces), and "%d" or "%0d" give 0, no
        // padding.
        if (!zero && width > 0) parsed.digits = -width;  // space padding, as printf would
        part = &parsed.suffix;
        i = j;
    }
    return parsed;
}

std::string FramePattern::Name(int64_t number) const {
    // Unnumbered names are the whole literal name, with %% already turned into %.
    if (!numbered) return prefix;
    std::string digitsText = std::to_string(number);
    const int width = digits < 0 ? -digits : digits;
    // Digits 4 and number 7 give "0007"; 12345 stays as it is, never cut.
    if (static_cast<int>(digitsText.size()) < width)
        digitsText.insert(0, width - digitsText.size(), digits < 0 ? ' ' : '0');
    return prefix + digitsText + suffix;
}


std::vector<uint8_t> EncodePng(const Image& straight, bool opaque) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PNG);
    if (!codec) throw ToolError("this FFmpeg has no PNG encoder");
    AVCodecContext* context = avcodec_alloc_context3(codec);
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    std::vector<uint8_t> bytes;
    context->width = straight.width;
    context->height = straight.height;
    // Opaque output drops alpha into RGB24; otherwise RGBA is written as is.
    context->pix_fmt = opaque ? AV_PIX_FMT_RGB24 : AV_PIX_FMT_RGBA;
    // avcodec_open2 needs a time base even for one picture.
    context->time_base = {1, 25};
    // Bit-exact output leaves the encoder's version out of the file, so the same picture gives the
    // same bytes.
    context->flags |= AV_CODEC_FLAG_BITEXACT;
    int result = avcodec_open2(context, codec, nullptr);
    if (result >= 0) {
        frame->format = context->pix_fmt;
        frame->width = straight.width;
        frame->height = straight.height;
        // Rows are addressed through linesize, since the buffer's rows may be padded.
        result = av_frame_get_buffer(frame, 0);
    }
    if (result >= 0) {
        for (int y = 0; y < straight.height; ++y) {
            const uint8_t* in = straight.Row(y);
            uint8_t* out = frame->data[0] + static_cast<size_t>(y) * frame->linesize[0];
            if (!opaque) {
                std::memcpy(out, in, static_cast<size_t>(straight.width) * 4);
                continue;
            }
            // Copies the first three bytes of each four-byte pixel.
            for (int x = 0; x < straight.width; ++x) out[x * 3] = in[x * 4], out[x * 3 + 1] = in[x * 4 + 1], out[x * 3 + 2] = in[x * 4 + 2];
        }
        result = avcodec_send_frame(context, frame);
    }
    // One frame in, one packet out; any earlier failure skips every later step.
    if (result >= 0) result = avcodec_receive_packet(context, packet);
    if (result >= 0) bytes.assign(packet->data, packet->data + packet->size);
    // Everything is freed on every path before a failure is thrown, with `result` holding the
    // first error.
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&context);
    if (result < 0) throw ToolError("PNG encoding failed: " + AvErrorText(result));
    return bytes;
}


std::unique_ptr<FrameSink> OpenPng(const std::string& path) { return std::make_unique<PngSink>(path); }

}  // namespace vyr::host

// The sink for a target's extension, and the video sink: pictures converted with libswscale
// into the encoder's pixel format.
#include "hostlib/Sinks.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "hostlib/Encoder.h"
#include "hostlib/Errors.h"
#include "hostlib/Gif.h"
#include "hostlib/Png.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace vyr::host {

namespace {

// Takes the suffix from the last dot, but only when that dot comes after the last slash, and
// lowercases it. For example "out/Clip.MP4" gives ".mp4", while "v1.2/clip" gives an empty string
// because its dot lies in a directory name.
std::string Extension(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string extension = path.substr(dot);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

// An empty codec means the extension's default. A codec that the extension does not offer is a
// usage error, and so is an unknown extension.
VideoFormat ChooseFormat(const std::string& extension, const std::string& codec) {
    // Serves the containers that have a single codec: a named codec must be that one, and an empty
    // codec passes.
    auto only = [&](const char* name, const char* type) {
        if (!codec.empty() && codec != name)
            throw UsageError(extension + " output is " + type + " only, not '" + codec + "'");
    };
    if (extension == ".mp4") {
        only("h264", "H.264");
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
        return {"gif", "gif", AV_PIX_FMT_PAL8, false, "animated GIF", "", 1, "loop=0"};
    }
    // .mov is the only extension with a choice of codec; an empty codec or "prores" gives ProRes
    // 4444.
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
    throw UsageError("unknown output type '" + extension + "' (use .mp4, .mov, .webm, .gif, .webp or .png)");
}

// Rounds up to the next multiple of step. For example RoundUp(1921, 2) = 1922 / 2 * 2 = 1922, and
// 1920 stays 1920.
int RoundUp(int value, int step) { return (value + step - 1) / step * step; }


// Pictures as they come, converted with libswscale; sizes the encoder cannot take are padded
// (transparent, so formats without alpha show the background there).
class VideoSink : public FrameSink {
public:
    // width_ and height_ are declared before file_ and converter_, so they are set before those
    // two are built from them; reordering the fields would hand both uninitialised sizes. padded_
    // exists only when rounding changed a size: for example 1921x1080 to .mp4 encodes 1922x1080.
    VideoSink(const std::string& path, const VideoFormat& format, const SinkOptions& options)
        : format_(format), options_(options), width_(RoundUp(options.width, format.sizeStep)),
          height_(RoundUp(options.height, format.sizeStep)), file_(path, format, options, width_, height_),
          converter_(width_, height_, format.pixels, PictureConverter::Matrix::Bt709, path) {
        if (width_ != options.width || height_ != options.height) padded_ = Image(width_, height_);
    }

    // Without padding, the picture is brought to the encoder's alpha form here, in place. With
    // padding, Write does it after padding, so the margin is treated too.
    void Prepare(Image& picture) override {
        if (padded_.empty()) Store(picture);
    }

    // Pad copies the picture into the transparent padded_ buffer before Store runs, so Store
    // covers the margin as well. The encoder's frame is reused for every picture, and
    // av_frame_make_writable gives it its own buffers if they are still referenced.
    void Write(Image& picture) override {
        Image& source = padded_.empty() ? picture : Pad(picture);
        if (!padded_.empty()) Store(source);  // the margin gets the background too
        AVFrame* frame = file_.frame();
        if (av_frame_make_writable(frame) < 0) throw ToolError("out of memory for " + file_.path());
        converter_.Convert(source, frame);
        file_.Write(frame);
    }

    void Commit() override { file_.Commit(); }

    // Adds the padded size and its reason only when padding is in use, and appends the encoder's
    // audio description when that is not empty.
    std::string describe() const override {
        std::string text = format_.label;
        if (!padded_.empty())
            text += ", padded to " + std::to_string(width_) + "x" + std::to_string(height_) + " (" +
                    (format_.sizeStep == 2 ? "even sizes only" : "multiples of 4 only") + ")";
        const std::string audio = file_.describeAudio();
        return audio.empty() ? text : text + ", " + audio;
    }

private:
    // Formats that keep alpha get straight alpha. All others are composited over the background,
    // so transparent areas show that colour.
    void Store(Image& picture) const {
        if (format_.alpha)
            Unpremultiply(picture);
        else
            CompositeOver(picture, options_.background);
    }

    // Zeroing the buffer makes the right and bottom margin transparent. Each row copies
    // picture.width * 4 bytes, which assumes RGBA with padded_ at least as large as the picture.
    Image& Pad(const Image& picture) {
        std::fill(padded_.rgba.begin(), padded_.rgba.end(), 0);
        for (int y = 0; y < picture.height; ++y)
            std::memcpy(padded_.Row(y), picture.Row(y), static_cast<size_t>(picture.width) * 4);
        return padded_;
    }

    VideoFormat format_;
    SinkOptions options_;
    int width_, height_;  // as encoded
    VideoEncoder file_;
    PictureConverter converter_;
    Image padded_;
};

}  // namespace

// .png goes straight to the PNG sink without ChooseFormat, so a --codec given with it is rejected
// here.
std::unique_ptr<FrameSink> OpenSink(const std::string& path, const SinkOptions& options) {
    const std::string extension = Extension(path);
    if (extension == ".png") {
        if (!options.codec.empty()) throw UsageError("--codec applies to .mov output only");
        return OpenPng(path);
    }
    const VideoFormat format = ChooseFormat(extension, options.codec);
    // The GIF format is told apart by its palette pixel format and gets its own sink.
    if (format.pixels == AV_PIX_FMT_PAL8) return OpenGif(path, format, options);
    return std::make_unique<VideoSink>(path, format, options);
}


}  // namespace vyr::host

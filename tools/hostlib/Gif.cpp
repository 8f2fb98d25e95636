// The GIF sink: colours counted over a spool of every picture, then each picture mapped onto
// the one palette found and encoded.
#include "hostlib/Gif.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "hostlib/Errors.h"
#include "hostlib/FilterGraph.h"
#include "hostlib/Files.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace vyr::host {

namespace {

// GIF holds 256 colours. The best 256 for the whole clip are only known at its end, so the
// pictures are kept in a spool file beside the target while their colours are counted, then
// mapped onto that one palette (ordered dither: it stays put from frame to frame and packs
// well) and encoded.
class GifSink : public FrameSink {
public:
    // Opens the encoder for the final file first, then claims the spool name beside it; the
    // counting graph starts empty and takes each picture as Write spools it.
    GifSink(const std::string& path, const VideoFormat& format, const SinkOptions& options)
        : format_(format), options_(options), spoolPath_(TemporaryNameFor(path) + ".frames"),
          file_(path, format, options, options.width, options.height) {
        // The rate as a fraction, turned over into the time base: 30 fps gives 30/1 and so
        // time_base=1/30, one pts step per picture.
        const AVRational rate = av_d2q(options.fps, 100000);
        pictureArguments_ = "video_size=" + std::to_string(options.width) + "x" + std::to_string(options.height) +
                            ":pix_fmt=" + std::to_string(AV_PIX_FMT_RGBA) + ":time_base=" + std::to_string(rate.den) +
                            "/" + std::to_string(rate.num) + ":pixel_aspect=1/1";
        CreateExclusive(spoolPath_, path);
        spool_ = std::fopen(spoolPath_.c_str(), "w+b");
        // w+b reopens the file CreateExclusive just made, for writing now and reading back in
        // Commit; if that fails the empty file is removed before the error.
        if (!spool_) {
            std::remove(spoolPath_.c_str());
            FailWrite(path, std::strerror(errno));
        }
        // palettegen only emits its palette when its input ends, after counting every pixel of
        // every picture; no entry is kept back for transparency because Prepare leaves every pixel
        // opaque.
        counting_ = std::make_unique<FilterGraph>(std::vector<std::string>{pictureArguments_},
                                                  "[in]palettegen=reserve_transparent=0:stats_mode=full[out]");
        // One reusable RGBA frame; its rows may be padded past width*4, hence Fill's row-by-row
        // copy.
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

    // After this every pixel has alpha 255, so the spool and both graphs see opaque pictures only.
    void Prepare(Image& picture) override { CompositeOver(picture, options_.background); }

    void Write(Image& picture) override {
        // The spool holds raw rows with no header: frame n starts at n*width*height*4 bytes, which
        // Commit relies on when it reads them back in order.
        if (std::fwrite(picture.rgba.data(), 1, picture.rgba.size(), spool_) != picture.rgba.size())
            FailWrite(file_.path(), std::strerror(errno));
        Fill(picture, frames_++);
        counting_->Add(0, picture_);
    }

    void Commit() override {
        // Ending the input makes palettegen emit its single palette frame.
        counting_->Add(0, nullptr);
        AVFrame* palette = av_frame_alloc();
        const bool gotPalette = counting_->GetReady(palette);
        counting_.reset();
        if (!gotPalette) {
            av_frame_free(&palette);
            throw ToolError("no palette for " + file_.path());
        }
        // A palettegen palette is a 16x16 frame, one pixel per colour, 256 in all.
        const std::string paletteArguments = "video_size=16x16:pix_fmt=" + std::to_string(palette->format) +
                                             ":time_base=1/1:pixel_aspect=1/1";
        FilterGraph mapping({pictureArguments_, paletteArguments},
                            "[in0][in1]paletteuse=dither=bayer:bayer_scale=3[out]");
        // The palette is fed once on input 1 and that input is then ended, so paletteuse maps
        // every picture on input 0 with it.
        palette->pts = 0;
        mapping.Add(1, palette);
        // Freeing here is fine because Add kept its own reference.
        av_frame_free(&palette);
        mapping.Add(1, nullptr);

        // Second pass: the pictures come back from the spool in the order written, with the same
        // pts they had while counting.
        std::rewind(spool_);
        Image picture(options_.width, options_.height);
        AVFrame* mapped = av_frame_alloc();
        for (int64_t i = 0; i < frames_; ++i) {
            if (std::fread(picture.rgba.data(), 1, picture.rgba.size(), spool_) != picture.rgba.size())
                FailWrite(file_.path(), "the spool file was cut short");
            Fill(picture, i);
            mapping.Add(0, picture_);
            while (mapping.GetReady(mapped)) file_.Write(mapped);
        }
        // Ending input 0 flushes the frames paletteuse still holds.
        mapping.Add(0, nullptr);
        while (mapping.GetReady(mapped)) file_.Write(mapped);
        av_frame_free(&mapped);
        // Only now is the encoded file renamed into place; the spool is removed by the destructor.
        file_.Commit();
    }

    std::string describe() const override { return format_.label; }

private:
    // Copies a top-down picture into picture_, made writable first because the graph may still
    // hold a reference to its previous contents.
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
    VideoEncoder file_;
    std::string pictureArguments_;
    std::FILE* spool_ = nullptr;
    std::unique_ptr<FilterGraph> counting_;
    AVFrame* picture_ = nullptr;
    int64_t frames_ = 0;
};

}  // namespace

std::unique_ptr<FrameSink> OpenGif(const std::string& path, const VideoFormat& format, const SinkOptions& options) {
    return std::make_unique<GifSink>(path, format, options);
}

}  // namespace vyr::host

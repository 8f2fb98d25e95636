// The encoder and muxer set-up, and the encode loop.
#include "hostlib/Encoder.h"

#include <cstdio>
#include <cstring>

#include "hostlib/Audio.h"
#include "hostlib/Errors.h"
#include "hostlib/Files.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace vyr::host {

namespace {

// Parses options written as key=value:key=value into a dictionary, for example
// "crf=18:preset=slow" into two entries. Empty text skips parsing and returns nullptr. The caller
// owns the result and must free it with av_dict_free.
AVDictionary* Settings(const char* text) {
    AVDictionary* settings = nullptr;
    if (*text && av_dict_parse_string(&settings, text, "=", ":", 0) < 0)
        throw ToolError(std::string("bad encoder settings ") + text);
    return settings;
}

// A format counts as YUV when it is neither RGB nor palette. An unknown format has no descriptor
// and gives false, so its stream gets no BT.709 tags.
bool IsYuv(AVPixelFormat pixels) {
    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(pixels);
    return descriptor && !(descriptor->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL));
}

}  // namespace

VideoEncoder::VideoEncoder(const std::string& path, const VideoFormat& format, const SinkOptions& options, int width,
                           int height)
    : path_(path), temporary_(TemporaryNameFor(path)), format_(format), fps_(options.fps) {
    // A throwing constructor never reaches the destructor, so Release runs here instead. It frees
    // whatever Open had allocated so far and deletes the temporary file if it was created.
    try {
        Open(options, width, height);
    } catch (...) {
        Release();
        throw;
    }
}

VideoEncoder::~VideoEncoder() { Release(); }

void VideoEncoder::Write(AVFrame* frame) {
    // Frames are numbered 0, 1, 2… in a time base of 1/fps, so at 30 fps frame 45 plays at 1.5 s.
    // Sound is then written up to the end of the video written so far.
    frame->pts = written_++;
    Encode(frame);
    if (audio_) audio_->WriteUntil(written_ / fps_);
}

void VideoEncoder::Commit() {
    // A null frame tells the encoder to flush, and Encode then drains every packet it still holds.
    // The trailer must follow the last packet. The file is closed before the rename, so the target
    // name only ever shows a finished file.
    Encode(nullptr);
    if (audio_) audio_->Finish(written_ / fps_);
    const int result = av_write_trailer(muxer_);
    if (result < 0) FailWrite(path_, AvErrorText(result));
    const int closed = avio_closep(&muxer_->pb);
    if (closed < 0) FailWrite(path_, AvErrorText(closed));
    RenameIntoPlace(temporary_, path_);
    committed_ = true;
}

std::string VideoEncoder::describeAudio() const { return audio_ ? audio_->describe() : std::string(); }

void VideoEncoder::Open(const SinkOptions& options, int width, int height) {
    // The encoder is looked up before anything is created, so a missing encoder leaves no file
    // behind.
    const AVCodec* encoder = avcodec_find_encoder_by_name(format_.encoder);
    if (!encoder) throw ToolError(std::string("this FFmpeg has no ") + format_.encoder + " encoder for " + path_);
    // Fails if the temporary name already exists. created_ is set at once so that any later
    // failure makes Release delete the file.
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
    // Turns fps into a fraction with a denominator of at most 100000, for example 29.97 into
    // 2997/100. The time base is its inverse, so one pts tick is one frame.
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
    if (IsYuv(format_.pixels)) {
        encoder_->color_primaries = AVCOL_PRI_BT709;
        encoder_->color_trc = AVCOL_TRC_BT709;
        encoder_->colorspace = AVCOL_SPC_BT709;
        encoder_->color_range = AVCOL_RANGE_MPEG;
    }
    // Containers that want codec headers up front (in their global header) need the encoder to put
    // them in extradata and not in the stream.
    if (muxer_->oformat->flags & AVFMT_GLOBALHEADER) encoder_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* settings = Settings(format_.settings);
    // avcodec_open2 takes out the entries it uses. Whatever is left over is freed on the next line
    // either way.
    result = avcodec_open2(encoder_, encoder, &settings);
    av_dict_free(&settings);
    if (result < 0)
        FailWrite(path_, std::string("cannot open the ") + format_.encoder + " encoder: " + AvErrorText(result));

    // The stream parameters are copied only after the encoder is open, so they include any
    // extradata the encoder produced.
    stream_ = avformat_new_stream(muxer_, nullptr);
    avcodec_parameters_from_context(stream_->codecpar, encoder_);
    stream_->time_base = encoder_->time_base;
    stream_->avg_frame_rate = rate;
    // Animated pictures (GIF, WebP) have no place for sound.
    if (!options.audio.path.empty() && muxer_->oformat->audio_codec != AV_CODEC_ID_NONE)
        audio_ = AudioTrack::Open(options.audio, muxer_);
    AVDictionary* muxerSettings = Settings(format_.muxerSettings);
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

// The audio track was opened on muxer_, so it is released first. Each free sets its pointer to
// null, which makes a second Release harmless. After Commit, committed_ keeps the renamed file
// from being removed.
void VideoEncoder::Release() {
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

// Sends one frame (or the flush), then takes packets until the encoder answers EAGAIN (it wants
// more input) or EOF (fully drained after the flush). The muxer may change the stream time base
// when it writes the header, so each packet is rescaled from the encoder's time base to the
// stream's.
void VideoEncoder::Encode(AVFrame* frame) {
    int result = avcodec_send_frame(encoder_, frame);
    if (result < 0) FailWrite(path_, std::string(format_.encoder) + " refused a frame: " + AvErrorText(result));
    for (;;) {
        result = avcodec_receive_packet(encoder_, packet_);
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return;
        if (result < 0) FailWrite(path_, std::string(format_.encoder) + ": " + AvErrorText(result));
        av_packet_rescale_ts(packet_, encoder_->time_base, stream_->time_base);
        packet_->stream_index = stream_->index;
        result = av_interleaved_write_frame(muxer_, packet_);
        if (result < 0) FailWrite(path_, AvErrorText(result));
    }
}

PictureConverter::PictureConverter(int width, int height, AVPixelFormat pixels, Matrix matrix, const std::string& target) {
    // BT.709 output gets bicubic scaling, accurate rounding and full chroma interpolation. BT.601
    // output gets plain bilinear.
    const int flags = matrix == Matrix::Bt709 ? SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT : SWS_BILINEAR;
    scaler_ = sws_getContext(width, height, AV_PIX_FMT_RGBA, width, height, pixels, flags, nullptr, nullptr, nullptr);
    if (!scaler_) throw ToolError("cannot convert pictures for " + target);
    const bool yuv = !(av_pix_fmt_desc_get(pixels)->flags & AV_PIX_FMT_FLAG_RGB);
    // The source is full range and the destination is limited range with ITU-R 709 coefficients.
    // Brightness is 0, and contrast and saturation are 1.0 in 16.16 fixed point (1 << 16).
    if (yuv && matrix == Matrix::Bt709)
        sws_setColorspaceDetails(scaler_, sws_getCoefficients(SWS_CS_DEFAULT), 1, sws_getCoefficients(SWS_CS_ITU709), 0,
                                 0, 1 << 16, 1 << 16);
}

PictureConverter::~PictureConverter() { sws_freeContext(scaler_); }

// The RGBA picture is one packed plane of 4 bytes per pixel with no row padding, so a 640-wide
// picture has a stride of 2560. The whole height converts as a single slice.
void PictureConverter::Convert(const Image& picture, AVFrame* frame) {
    const uint8_t* planes[4] = {picture.rgba.data(), nullptr, nullptr, nullptr};
    const int strides[4] = {picture.width * 4, 0, 0, 0};
    sws_scale(scaler_, planes, strides, 0, picture.height, frame->data, frame->linesize);
}

}  // namespace vyr::host

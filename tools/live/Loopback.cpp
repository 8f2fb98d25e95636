// The virtual camera: raw YUV frames muxed by libavdevice's video4linux2 output straight into
// the device, with the device checked first so a missing or wrong one is said plainly.
#include "live/Loopback.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
}

#include <sys/stat.h>

#include <cmath>

#include "hostlib/Encoder.h"
#include "hostlib/Errors.h"

namespace vyr::live {

using host::ToolError;

namespace {

// What programs reading a webcam take most widely.
constexpr AVPixelFormat kCameraFormat = AV_PIX_FMT_YUV420P;
// Added to each device error so the message also says how to create a loopback device.
constexpr const char* kHowToMakeOne = "v4l2loopback makes one: modprobe v4l2loopback exclusive_caps=1";

}  // namespace

// Owns every FFmpeg object of one open device. It is a member already built when the constructor
// throws, so this destructor also cleans up an open that failed partway.
struct Loopback::State {
    AVFormatContext* output = nullptr;
    AVStream* stream = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    std::unique_ptr<host::PictureConverter> converter;
    host::Background background;
    host::Image opaque;
    // Replaced in the constructor by the inverse of the requested rate; this is also the unit
    // `pts` counts in.
    AVRational frameTime{1, 30};
    // Frames written so far, counted in `frameTime` units and rescaled to the stream's time base
    // on each write.
    int64_t pts = 0;
    // One whole YUV420P picture packed with alignment 1. The frame's planes point into it, and
    // each packet borrows it without owning it.
    int bufferSize = 0;
    uint8_t* buffer = nullptr;

    // The trailer must be written while the I/O context is still open, so the order is trailer,
    // close, then free.
    ~State() {
        if (output) {
            av_write_trailer(output);
            avio_closep(&output->pb);
            avformat_free_context(output);
        }
        av_frame_free(&frame);
        av_packet_free(&packet);
        av_free(buffer);
    }
};

Loopback::Loopback(const std::string& device, int width, int height, double fps, const host::Background& background)
    : state_(std::make_unique<State>()), device_(device) {
    // Checking the path before FFmpeg sees it turns a missing file or a non-device into a plain
    // message instead of an FFmpeg error code.
    struct stat info {};
    if (::stat(device.c_str(), &info) != 0)
        throw ToolError("no video4linux2 loopback device at " + device + " (" + kHowToMakeOne + ")");
    if (!S_ISCHR(info.st_mode))
        throw ToolError(device + " is not a video device; a virtual camera needs a video4linux2 loopback device (" +
                          kHowToMakeOne + ")");
    // Without registering the devices, the video4linux2 output format is not found and the
    // allocation below fails.
    avdevice_register_all();
    State& s = *state_;
    s.background = background;
    int result = avformat_alloc_output_context2(&s.output, nullptr, "video4linux2", device.c_str());
    if (result < 0 || !s.output) throw ToolError("this FFmpeg has no video4linux2 output for " + device);
    s.stream = avformat_new_stream(s.output, nullptr);
    if (!s.stream) throw ToolError("out of memory opening " + device);
    s.stream->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    s.stream->codecpar->codec_id = AV_CODEC_ID_RAWVIDEO;
    s.stream->codecpar->format = kCameraFormat;
    s.stream->codecpar->width = width;
    s.stream->codecpar->height = height;
    // The rate as a fraction with terms up to 1000, and its inverse as the time per frame: fps 30
    // gives 30/1 and a frame time of 1/30.
    const AVRational rate = av_d2q(fps, 1000);
    s.frameTime = av_inv_q(rate);
    s.stream->time_base = s.frameTime;
    s.stream->avg_frame_rate = rate;
    // A format flagged AVFMT_NOFILE opens the device itself, so avio_open is only needed
    // otherwise.
    if (!(s.output->oformat->flags & AVFMT_NOFILE)) {
        result = avio_open(&s.output->pb, device.c_str(), AVIO_FLAG_WRITE);
        if (result < 0) throw ToolError("cannot open " + device + " for output: " + host::AvErrorText(result));
    }
    // This is where a file that is not a loopback device is usually refused. The muxer may also
    // replace the stream's time base here.
    result = avformat_write_header(s.output, nullptr);
    if (result < 0)
        throw ToolError(device + " takes no video output (" + host::AvErrorText(result) +
                          "); is it a loopback device? (" + kHowToMakeOne + ")");
    s.frame = av_frame_alloc();
    s.packet = av_packet_alloc();
    // Y plane plus two quarter-size chroma planes, rounded up. For 640x480 that is 307200 + 2 ×
    // 76800 = 460800 bytes.
    s.bufferSize = av_image_get_buffer_size(kCameraFormat, width, height, 1);
    s.buffer = static_cast<uint8_t*>(av_malloc(static_cast<size_t>(s.bufferSize)));
    if (!s.frame || !s.packet || !s.buffer) throw ToolError("out of memory opening " + device);
    // The frame's planes are aimed at `buffer`, so the converter writes straight into the bytes
    // each packet sends.
    av_image_fill_arrays(s.frame->data, s.frame->linesize, s.buffer, kCameraFormat, width, height, 1);
    s.converter = std::make_unique<host::PictureConverter>(width, height, kCameraFormat,
                                                           host::PictureConverter::Matrix::Bt601, device);
}

// Defined here, where State is a complete type, so unique_ptr can destroy it.
Loopback::~Loopback() = default;

void Loopback::Write(const host::Image& picture) {
    State& s = *state_;
    s.opaque = picture;  // same size every frame: the copy reuses its storage
    // Cameras take no alpha, so the picture is laid over the background and the converter only
    // ever sees opaque pixels.
    host::CompositeOver(s.opaque, s.background);
    s.converter->Convert(s.opaque, s.frame);
    // The packet is reused for every frame. Its data points at `buffer` without a reference, so
    // unref must only ever see packets that own nothing.
    av_packet_unref(s.packet);
    s.packet->data = s.buffer;
    s.packet->size = s.bufferSize;
    s.packet->stream_index = s.stream->index;
    // The muxer may have picked a time base of its own in the header.
    s.packet->pts = s.packet->dts = av_rescale_q(s.pts++, s.frameTime, s.stream->time_base);
    // Each packet lasts exactly one frame time, rescaled the same way as its timestamp.
    s.packet->duration = av_rescale_q(1, s.frameTime, s.stream->time_base);
    const int result = av_write_frame(s.output, s.packet);
    // The borrowed buffer is detached again, so a later unref or av_packet_free never releases
    // `buffer`.
    s.packet->data = nullptr;
    s.packet->size = 0;
    if (result < 0) throw ToolError("writing to " + device_ + " failed: " + host::AvErrorText(result));
}

}  // namespace vyr::live

// Video encoding with libavcodec into a container written by libavformat: one video stream at
// a fixed rate, and the input's sound beside it when the container holds sound.
#pragma once

#include <memory>
#include <string>

extern "C" {
#include <libavutil/pixfmt.h>
}

#include "hostlib/FrameSink.h"
#include "hostlib/Image.h"

struct AVCodecContext;
struct SwsContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct AVStream;

namespace vyr::host {

class AudioTrack;

// How one kind of output is encoded.
struct VideoFormat {
    const char* container;
    const char* encoder;
    AVPixelFormat pixels;
    bool alpha;
    const char* label;
    const char* settings = "";        // encoder options, key=value:key=value
    int sizeStep = 1;                 // the encoder takes only multiples of this
    const char* muxerSettings = "";
};


// A container with one video stream (and the input's sound when it has some), written under a
// temporary name that only Commit() renames. Frames are numbered in order at the output rate.
class VideoEncoder {
public:
    // Pictures of `width` x `height` (the encoder's size) at `options.fps`.
    VideoEncoder(const std::string& path, const VideoFormat& format, const SinkOptions& options, int width, int height);
    ~VideoEncoder();
    VideoEncoder(const VideoEncoder&) = delete;
    VideoEncoder& operator=(const VideoEncoder&) = delete;

    // A frame buffer in the encoder's pixel format and size, for the caller to fill.
    AVFrame* frame() { return frame_; }
    // Encodes the next frame (the buffer above or another of the same format).
    void Write(AVFrame* frame);
    // Drains the encoder, finishes the sound, writes the trailer and renames the file into place.
    void Commit();

    std::string describeAudio() const;
    const std::string& path() const { return path_; }

private:
    void Open(const SinkOptions& options, int width, int height);
    void Release();
    void Encode(AVFrame* frame);

    std::string path_, temporary_;
    VideoFormat format_;
    double fps_;
    AVFormatContext* muxer_ = nullptr;
    AVCodecContext* encoder_ = nullptr;
    AVStream* stream_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    std::unique_ptr<AudioTrack> audio_;
    int64_t written_ = 0;
    bool created_ = false, committed_ = false;
};

// RGBA pictures (top-down) into frames of another pixel format of the same size, with
// libswscale. YUV comes out in limited range, with the matrix its readers expect.
class PictureConverter {
public:
    enum class Matrix {
        Bt709,  // as the encoders tag their streams: converted with care (bicubic, accurate rounding)
        Bt601,  // what programs reading a webcam assume: the fast conversion
    };
    // `target` names the output in the error when libswscale cannot convert.
    PictureConverter(int width, int height, AVPixelFormat pixels, Matrix matrix, const std::string& target);
    ~PictureConverter();
    PictureConverter(const PictureConverter&) = delete;
    PictureConverter& operator=(const PictureConverter&) = delete;

    void Convert(const Image& picture, AVFrame* frame);

private:
    SwsContext* scaler_ = nullptr;
};

}  // namespace vyr::host

// Decoded once, then handed to the analysis a little ahead of the clock, repeated with the loop.
#include "live/LiveSound.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include "hostlib/Errors.h"
#include "hostlib/SoundReader.h"

namespace vyr::live {

using namespace host;

std::unique_ptr<LiveSound> LiveSound::Open(const std::string& path, bool isFile, double loopSeconds, double bpm,
                                           const std::string& follower) {
    if (!isFile || !HasSound(path)) {
        if (follower.empty()) return nullptr;
        throw UsageError(follower + " follows the sound, but " + path + " has none");
    }
    try {
        return std::unique_ptr<LiveSound>(new LiveSound(DecodeSound({path, 0.0, -1.0}, -1.0), loopSeconds, bpm));
    } catch (const ToolError&) {
        if (!follower.empty()) throw;
        return nullptr;  // the beat info falls back to the clock
    }
}

LiveSound::LiveSound(std::vector<float> track, double loopSeconds, double bpm)
    : track_(std::move(track)),
      loopSamples_(loopSeconds > 0 ? std::llround(loopSeconds * SoundAnalysis::kSampleRate) : 0),
      analysis_(bpm) {
    if (loopSamples_ == 0) {
        analysis_.Push(track_.data(), track_.size());
        analysis_.End();
    }
}

// ---- capture ----

// The device's packets decoded and made mono at the analysis' rate on a thread of its own,
// handed over under a lock; the analysis runs on the window's thread.
struct LiveSound::Capturing {
    AVFormatContext* input = nullptr;
    AVCodecContext* codec = nullptr;
    SwrContext* resampler = nullptr;
    std::thread thread;
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::vector<float> heard;  // captured, not yet analysed
    int64_t analysed = 0;      // samples given to the analysis

    ~Capturing() {
        stop = true;
        if (thread.joinable()) thread.join();
        swr_free(&resampler);
        avcodec_free_context(&codec);
        avformat_close_input(&input);
    }

    void Read() {
        AVPacket* packet = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        std::vector<float> converted;
        while (packet && frame && !stop && av_read_frame(input, packet) >= 0) {
            if (avcodec_send_packet(codec, packet) >= 0) {
                while (avcodec_receive_frame(codec, frame) >= 0) {
                    if (!resampler) {
                        AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
                        if (swr_alloc_set_opts2(&resampler, &mono, AV_SAMPLE_FMT_FLT, SoundAnalysis::kSampleRate,
                                                &frame->ch_layout, AVSampleFormat(frame->format), frame->sample_rate,
                                                0, nullptr) < 0 ||
                            swr_init(resampler) < 0)
                            stop = true;
                    }
                    const int room = resampler ? swr_get_out_samples(resampler, frame->nb_samples) : 0;
                    if (room > 0) {
                        converted.resize(size_t(room));
                        uint8_t* out = reinterpret_cast<uint8_t*>(converted.data());
                        const int got = swr_convert(resampler, &out, room,
                                                    const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
                        if (got > 0) {
                            const std::lock_guard<std::mutex> lock(mutex);
                            heard.insert(heard.end(), converted.begin(), converted.begin() + got);
                        }
                    }
                    av_frame_unref(frame);
                }
            }
            av_packet_unref(packet);
        }
        av_frame_free(&frame);
        av_packet_free(&packet);
    }
};

std::unique_ptr<LiveSound> LiveSound::Capture(const std::string& device, double bpm) {
    avdevice_register_all();
    const bool pulse = device.rfind("pulse:", 0) == 0;
    const std::string name = pulse ? device.substr(6) : device;
    const AVInputFormat* format = av_find_input_format(pulse ? "pulse" : "alsa");
    if (!format) throw ToolError("cannot capture sound from " + device + ": FFmpeg has no " + (pulse ? "PulseAudio" : "ALSA") + " input");
    std::unique_ptr<LiveSound> sound(new LiveSound({}, 0.0, bpm));
    auto capture = std::make_unique<Capturing>();
    int result = avformat_open_input(&capture->input, name.c_str(), format, nullptr);
    if (result < 0) throw ToolError("cannot capture sound from " + device + ": " + AvErrorText(result));
    if ((result = avformat_find_stream_info(capture->input, nullptr)) < 0 || capture->input->nb_streams < 1)
        throw ToolError("cannot capture sound from " + device + ": " + AvErrorText(result));
    const AVCodecParameters* parameters = capture->input->streams[0]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
    capture->codec = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (!capture->codec || avcodec_parameters_to_context(capture->codec, parameters) < 0 ||
        avcodec_open2(capture->codec, codec, nullptr) < 0)
        throw ToolError("cannot capture sound from " + device + ": its samples cannot be decoded");
    capture->thread = std::thread([c = capture.get()] { c->Read(); });
    sound->capture_ = std::move(capture);
    return sound;
}

LiveSound::~LiveSound() = default;

const SoundFrame& LiveSound::At(double seconds) {
    if (capture_) {
        piece_.clear();
        {
            const std::lock_guard<std::mutex> lock(capture_->mutex);
            piece_.swap(capture_->heard);
        }
        analysis_.Push(piece_.data(), piece_.size());
        capture_->analysed += int64_t(piece_.size());
        frame_ = analysis_.At(double(capture_->analysed) / SoundAnalysis::kSampleRate);
        return frame_;
    }
    // The pictures loop at the input's length; the sound goes with them, cut or padded with
    // silence to that length.
    if (loopSamples_ > 0) {
        const int64_t needed = std::llround(seconds * SoundAnalysis::kSampleRate) + SoundAnalysis::kHop;
        piece_.clear();
        for (; pushed_ < needed; ++pushed_) {
            const int64_t at = pushed_ % loopSamples_;
            piece_.push_back(at < int64_t(track_.size()) ? track_[size_t(at)] : 0.0f);
        }
        analysis_.Push(piece_.data(), piece_.size());
    }
    frame_ = analysis_.At(seconds);
    return frame_;
}

}  // namespace vyr::live

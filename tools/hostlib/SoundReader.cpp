// Decoding for the analysis: the whole stream from the file's start through libswresample, so
// the samples are placed exactly and no seek can land them elsewhere on another run.
#include "hostlib/SoundReader.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include "hostlib/Errors.h"
#include "hostlib/SoundAnalysis.h"

namespace vyr::host {

namespace {

constexpr int kRate = SoundAnalysis::kSampleRate;

struct Decoder {
    AVFormatContext* input = nullptr;
    AVCodecContext* codec = nullptr;
    SwrContext* resampler = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int stream = -1;

    ~Decoder() {
        av_frame_free(&frame);
        av_packet_free(&packet);
        swr_free(&resampler);
        avcodec_free_context(&codec);
        avformat_close_input(&input);
    }
};

[[noreturn]] void Fail(const std::string& what, const std::string& path, int code) {
    throw ToolError(what + " the sound of " + path + ": " + AvErrorText(code));
}

void Open(Decoder& d, const std::string& path) {
    int result = avformat_open_input(&d.input, path.c_str(), nullptr, nullptr);
    if (result < 0) Fail("cannot open", path, result);
    if ((result = avformat_find_stream_info(d.input, nullptr)) < 0) Fail("cannot read", path, result);
    d.stream = av_find_best_stream(d.input, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (d.stream < 0) throw ToolError(path + " has no sound");
}

void OpenCodec(Decoder& d, const std::string& path) {
    const AVStream* stream = d.input->streams[d.stream];
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec) throw ToolError("no decoder for the sound of " + path);
    d.codec = avcodec_alloc_context3(codec);
    d.packet = av_packet_alloc();
    d.frame = av_frame_alloc();
    if (!d.codec || !d.packet || !d.frame) throw ToolError("out of memory for sound");
    int result = avcodec_parameters_to_context(d.codec, stream->codecpar);
    if (result >= 0) result = avcodec_open2(d.codec, codec, nullptr);
    if (result < 0) Fail("cannot decode", path, result);
}

// The render's time 0 is the first picture, as for the sound track written with it.
double VideoStartSeconds(AVFormatContext* input) {
    const int video = av_find_best_stream(input, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (video < 0 || input->streams[video]->start_time == AV_NOPTS_VALUE) return 0.0;
    return input->streams[video]->start_time * av_q2d(input->streams[video]->time_base);
}

// The span repeats, silence filling a span the sound did not last through.
void RepeatSpan(std::vector<float>& sound, size_t span, double seconds) {
    sound.resize(span, 0.0f);
    const size_t total = seconds >= 0 ? size_t(std::ceil(seconds * kRate)) : span;
    for (size_t i = span; i < total; ++i) sound.push_back(sound[i % span]);
}

}  // namespace

bool HasSound(const std::string& path) {
    Decoder d;
    try {
        Open(d, path);
    } catch (const ToolError&) {
        return false;
    }
    return true;
}

std::vector<float> DecodeSound(const AudioPlan& plan, double seconds) {
    Decoder d;
    Open(d, plan.path);
    OpenCodec(d, plan.path);
    const AVStream* stream = d.input->streams[d.stream];
    const double videoStart = VideoStartSeconds(d.input);
    int result = 0;

    const double span = plan.spanSeconds > 0 ? plan.spanSeconds : seconds;
    const size_t wanted = span >= 0 ? size_t(std::ceil(span * kRate)) : SIZE_MAX;
    const int64_t first = std::llround(plan.start * kRate);  // in samples of the render's time
    std::vector<float> sound;
    sound.reserve(std::min(wanted, size_t(600) * kRate));
    int64_t next = 0;  // render-time sample number of the next sample the resampler gives
    bool placed = false;
    std::vector<float> converted;

    auto take = [&](const float* samples, int count) {
        for (int i = 0; i < count && sound.size() < wanted; ++i, ++next)
            if (next >= first) sound.push_back(samples[i]);
    };
    auto convert = [&](const AVFrame* in) {
        if (!d.resampler) {
            AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
            if (swr_alloc_set_opts2(&d.resampler, &mono, AV_SAMPLE_FMT_FLT, kRate, const_cast<AVChannelLayout*>(&in->ch_layout),
                                    AVSampleFormat(in->format), in->sample_rate, 0, nullptr) < 0 ||
                swr_init(d.resampler) < 0)
                throw ToolError("cannot convert the sound of " + plan.path + " for analysis");
        }
        const int room = swr_get_out_samples(d.resampler, in ? in->nb_samples : 0);
        if (room <= 0) return;
        converted.resize(size_t(room));
        uint8_t* out = reinterpret_cast<uint8_t*>(converted.data());
        const int got = swr_convert(d.resampler, &out, room, in ? const_cast<const uint8_t**>(in->extended_data) : nullptr,
                                    in ? in->nb_samples : 0);
        if (got < 0) Fail("cannot convert", plan.path, got);
        take(converted.data(), got);
    };
    auto receive = [&] {
        while ((result = avcodec_receive_frame(d.codec, d.frame)) >= 0) {
            // The first frame's timestamp places the stream; after it the samples run on.
            if (!placed) {
                placed = true;
                const int64_t pts = d.frame->best_effort_timestamp;
                if (pts != AV_NOPTS_VALUE) next = std::llround((pts * av_q2d(stream->time_base) - videoStart) * kRate);
                // Sound that starts after the first picture starts after silence.
                if (next > first) sound.resize(std::min(wanted, size_t(next - first)), 0.0f);
            }
            convert(d.frame);
            av_frame_unref(d.frame);
            if (sound.size() >= wanted) return;
        }
        if (result != AVERROR(EAGAIN) && result != AVERROR_EOF) Fail("cannot decode", plan.path, result);
    };
    while (sound.size() < wanted && (result = av_read_frame(d.input, d.packet)) >= 0) {
        if (d.packet->stream_index == d.stream) {
            const int sent = avcodec_send_packet(d.codec, d.packet);
            if (sent < 0 && sent != AVERROR_INVALIDDATA) Fail("cannot decode", plan.path, sent);
            receive();
        }
        av_packet_unref(d.packet);
    }
    if (sound.size() < wanted) {
        avcodec_send_packet(d.codec, nullptr);
        receive();
        if (d.resampler) convert(nullptr);
    }
    if (plan.spanSeconds > 0 && !sound.empty()) RepeatSpan(sound, wanted, seconds);
    return sound;
}

}  // namespace vyr::host

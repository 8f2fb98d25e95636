// Sound from the input to the output: a second reader of the input file for its audio stream,
// then either packet copy or decode, cut, resample (libswresample) and encode.
#include "hostlib/Audio.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "hostlib/Errors.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace vyr::host {

namespace {

constexpr int kAacBitRate = 192000;
constexpr int kOpusBitRate = 128000;
constexpr int kOpusRate = 48000;  // Opus runs at 48 kHz whatever it is given

// Sample buffers in one format, grown on demand and reused.
struct SampleBuffer {
    uint8_t** data = nullptr;
    int capacity = 0;

    ~SampleBuffer() { Free(); }
    void Free() {
        if (data) av_freep(&data[0]);
        av_freep(&data);
        capacity = 0;
    }
    void Reserve(int samples, int channels, AVSampleFormat format) {
        if (samples <= capacity) return;
        Free();
        if (av_samples_alloc_array_and_samples(&data, nullptr, channels, samples, format, 0) < 0)
            throw ToolError("out of memory for sound");
        capacity = samples;
    }
};

}  // namespace

struct AudioTrack::State {
    AudioPlan plan;
    AVFormatContext* input = nullptr;
    AVStream* inStream = nullptr;
    double videoStart = 0.0;  // the input's time of its first picture: time 0 of the render
    AVPacket* packet = nullptr;
    bool demuxerDone = false;

    AVFormatContext* muxer = nullptr;
    AVStream* outStream = nullptr;
    bool copy = false;

    // ---- copy ----
    bool pending = false;  // `packet` holds one read but not yet written
    int64_t offset = 0;    // videoStart in the input stream's time base

    // ---- decode, cut, resample, encode ----
    AVCodecContext* decoder = nullptr;
    AVCodecContext* encoder = nullptr;
    AVFrame* decoded = nullptr;
    AVFrame* chunk = nullptr;
    AVPacket* encoded = nullptr;
    SwrContext* resampler = nullptr;
    AVAudioFifo* fifo = nullptr;
    SampleBuffer converted, silence;
    int inRate = 0, outRate = 0, outChannels = 0, frameSize = 0;
    AVChannelLayout outLayout{};
    AVSampleFormat outFormat = AV_SAMPLE_FMT_NONE;
    // The resampler's input as configured, to notice a stream that changes mid-way.
    int resamplerRate = 0, resamplerFormat = -1;
    AVChannelLayout resamplerLayout{};
    bool looping = false;
    int64_t spanSamples = LLONG_MAX;  // input samples per pass
    int64_t fedInPass = 0;            // input samples of this pass handed on so far
    bool aligned = false;             // this pass's first sample has been found
    bool inputEnded = false;          // without loops: the input's sound is over
    int64_t encodedSamples = 0;       // output samples given to the encoder

    ~State() {
        if (pending) av_packet_unref(packet);
        av_audio_fifo_free(fifo);
        swr_free(&resampler);
        av_channel_layout_uninit(&outLayout);
        av_channel_layout_uninit(&resamplerLayout);
        av_frame_free(&chunk);
        av_frame_free(&decoded);
        av_packet_free(&encoded);
        av_packet_free(&packet);
        avcodec_free_context(&encoder);
        avcodec_free_context(&decoder);
        avformat_close_input(&input);
    }

    [[noreturn]] void Fail(const std::string& what, int code) const {
        throw ToolError(what + " the sound of " + plan.path + ": " + AvErrorText(code));
    }

    // The next packet of the audio stream into `packet`; false at the end.
    bool ReadPacket() {
        while (!demuxerDone) {
            const int read = av_read_frame(input, packet);
            if (read < 0) {
                if (read != AVERROR_EOF && input->pb && input->pb->error) Fail("cannot read", read);
                demuxerDone = true;
                return false;
            }
            if (packet->stream_index == inStream->index) return true;
            av_packet_unref(packet);
        }
        return false;
    }

    void WritePacket(AVPacket* out, AVRational timeBase) {
        out->stream_index = outStream->index;
        out->pos = -1;
        av_packet_rescale_ts(out, timeBase, outStream->time_base);
        const int result = av_interleaved_write_frame(muxer, out);
        if (result < 0) throw ToolError("cannot write the sound: " + AvErrorText(result));
    }

    // ---- copy ----

    void CopyUntil(double seconds) {
        const AVRational tb = inStream->time_base;
        for (;;) {
            if (!pending && !(pending = ReadPacket())) return;
            if (packet->pts == AV_NOPTS_VALUE) packet->pts = packet->dts;
            if (packet->pts != AV_NOPTS_VALUE && (packet->pts - offset) * av_q2d(tb) >= seconds) return;
            if (packet->pts != AV_NOPTS_VALUE) packet->pts -= offset;
            if (packet->dts != AV_NOPTS_VALUE) packet->dts -= offset;
            pending = false;
            WritePacket(packet, tb);
        }
    }

    // ---- decode ----

    bool Decode() {
        for (;;) {
            const int received = avcodec_receive_frame(decoder, decoded);
            if (received >= 0) return true;
            if (received == AVERROR_EOF) return false;
            if (received != AVERROR(EAGAIN)) Fail("cannot decode", received);
            if (!ReadPacket()) {
                avcodec_send_packet(decoder, nullptr);
                continue;
            }
            const int sent = avcodec_send_packet(decoder, packet);
            av_packet_unref(packet);
            // A damaged packet costs a moment of sound, not the render.
            if (sent < 0 && sent != AVERROR_INVALIDDATA && sent != AVERROR(EAGAIN)) Fail("cannot decode", sent);
        }
    }

    // Back to the start of the span for the next pass.
    void Rewind() {
        const int64_t target =
            llround((videoStart + plan.start) / av_q2d(inStream->time_base));
        const int result = av_seek_frame(input, inStream->index, target, AVSEEK_FLAG_BACKWARD);
        if (result < 0) Fail("cannot go back to the start of", result);
        avcodec_flush_buffers(decoder);
        demuxerDone = false;
        fedInPass = 0;
        aligned = false;
    }

    void ConfigureResampler(const AVFrame* frame) {
        if (resampler && frame->sample_rate == resamplerRate && frame->format == resamplerFormat &&
            av_channel_layout_compare(&frame->ch_layout, &resamplerLayout) == 0)
            return;
        swr_free(&resampler);
        av_channel_layout_uninit(&resamplerLayout);
        AVChannelLayout inLayout{};
        if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
            av_channel_layout_default(&inLayout, frame->ch_layout.nb_channels);
        else
            av_channel_layout_copy(&inLayout, &frame->ch_layout);
        int result = swr_alloc_set_opts2(&resampler, &outLayout, outFormat, outRate, &inLayout,
                                         static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr);
        av_channel_layout_uninit(&inLayout);
        if (result >= 0) result = swr_init(resampler);
        if (result < 0) Fail("cannot convert", result);
        resamplerRate = frame->sample_rate;
        resamplerFormat = frame->format;
        av_channel_layout_copy(&resamplerLayout, &frame->ch_layout);
    }

    void Store(uint8_t** data, int samples) {
        if (samples > 0 && av_audio_fifo_write(fifo, reinterpret_cast<void**>(data), samples) < samples)
            throw ToolError("out of memory for sound");
    }

    // `count` samples of the decoded frame from `skip` on, through the resampler.
    void Convert(int skip, int count) {
        ConfigureResampler(decoded);
        const auto format = static_cast<AVSampleFormat>(decoded->format);
        const int channels = decoded->ch_layout.nb_channels;
        const int bytes = av_get_bytes_per_sample(format);
        const uint8_t* in[AV_NUM_DATA_POINTERS] = {};
        if (av_sample_fmt_is_planar(format)) {
            for (int c = 0; c < channels && c < AV_NUM_DATA_POINTERS; ++c)
                in[c] = decoded->extended_data[c] + static_cast<size_t>(skip) * bytes;
        } else {
            in[0] = decoded->extended_data[0] + static_cast<size_t>(skip) * bytes * channels;
        }
        const int room = swr_get_out_samples(resampler, count);
        converted.Reserve(std::max(room, 1), outChannels, outFormat);
        const int made = swr_convert(resampler, converted.data, converted.capacity, in, count);
        if (made < 0) Fail("cannot convert", made);
        Store(converted.data, made);
    }

    // Silence of `inputSamples` at the input's rate, straight into the output.
    void AddSilence(int64_t inputSamples) { AddOutputSilence(av_rescale(inputSamples, outRate, inRate)); }

    void AddOutputSilence(int64_t samples) {
        while (samples > 0) {
            const int piece = static_cast<int>(std::min<int64_t>(samples, 4096));
            silence.Reserve(piece, outChannels, outFormat);
            av_samples_set_silence(silence.data, 0, piece, outChannels, outFormat);
            Store(silence.data, piece);
            samples -= piece;
        }
    }

    // Hands on more of the input's sound; false once it is over (without loops only).
    bool Feed() {
        if (looping && fedInPass >= spanSamples) Rewind();
        if (!Decode()) {
            if (looping) {  // the sound ends inside the span: silence to its end
                AddSilence(spanSamples - fedInPass);
                fedInPass = spanSamples;
                return true;
            }
            inputEnded = true;
            if (resampler) {
                converted.Reserve(std::max(swr_get_out_samples(resampler, 0), 1), outChannels, outFormat);
                const int made = swr_convert(resampler, converted.data, converted.capacity, nullptr, 0);
                if (made > 0) Store(converted.data, made);
            }
            return false;
        }
        const int samples = decoded->nb_samples;
        int skip = 0;
        const int64_t pts = decoded->best_effort_timestamp;
        // After a seek the sound is placed by its timestamps; from then on it is contiguous.
        if (!aligned && pts != AV_NOPTS_VALUE) {
            const double at = pts * av_q2d(inStream->time_base) - videoStart - plan.start;
            const int64_t first = llround(at * inRate);
            if (first > fedInPass) {
                const int64_t gap = std::min(first, spanSamples) - fedInPass;
                AddSilence(gap);
                fedInPass += gap;
            } else {
                skip = static_cast<int>(std::min<int64_t>(samples, fedInPass - first));
            }
        }
        const int take = static_cast<int>(std::min<int64_t>(samples - skip, spanSamples - fedInPass));
        if (take > 0) {
            Convert(skip, take);
            fedInPass += take;
            aligned = true;
        }
        av_frame_unref(decoded);
        return true;
    }

    void EncodeFrame(AVFrame* frame) {
        int result = avcodec_send_frame(encoder, frame);
        if (result < 0) Fail("cannot encode", result);
        for (;;) {
            result = avcodec_receive_packet(encoder, encoded);
            if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return;
            if (result < 0) Fail("cannot encode", result);
            WritePacket(encoded, encoder->time_base);
        }
    }

    // Encodes whole frames from the queue up to `target` output samples; with `last` also
    // the short frame at the end.
    void EncodeUntil(int64_t target, bool last) {
        for (;;) {
            const int64_t wanted = target - encodedSamples;
            const int available = av_audio_fifo_size(fifo);
            const int count = static_cast<int>(std::min<int64_t>({int64_t(frameSize), available, std::max<int64_t>(wanted, 0)}));
            if (count <= 0 || (!last && count < frameSize)) return;
            av_frame_unref(chunk);
            chunk->nb_samples = count;
            chunk->format = outFormat;
            chunk->sample_rate = outRate;
            av_channel_layout_copy(&chunk->ch_layout, &outLayout);
            if (av_frame_get_buffer(chunk, 0) < 0) throw ToolError("out of memory for sound");
            av_audio_fifo_read(fifo, reinterpret_cast<void**>(chunk->data), count);
            chunk->pts = encodedSamples;
            encodedSamples += count;
            EncodeFrame(chunk);
        }
    }

    int64_t Queued() const { return encodedSamples + av_audio_fifo_size(fifo); }

    // ---- set-up ----

    void OpenEncoder(const std::string& container) {
        const bool webm = container == "webm";
        const AVCodec* codec = avcodec_find_encoder_by_name(webm ? "libopus" : "aac");
        if (!codec) throw ToolError(std::string("this FFmpeg has no ") + (webm ? "libopus" : "aac") + " encoder");
        const AVCodec* decoderCodec = avcodec_find_decoder(inStream->codecpar->codec_id);
        if (!decoderCodec)
            throw ToolError(std::string("no decoder for the sound in ") + plan.path + " (codec " +
                              avcodec_get_name(inStream->codecpar->codec_id) + "); give --no-audio");
        decoder = avcodec_alloc_context3(decoderCodec);
        avcodec_parameters_to_context(decoder, inStream->codecpar);
        decoder->pkt_timebase = inStream->time_base;
        decoder->thread_count = 1;
        int result = avcodec_open2(decoder, decoderCodec, nullptr);
        if (result < 0) Fail("cannot open the decoder for", result);

        inRate = decoder->sample_rate > 0 ? decoder->sample_rate : kOpusRate;
        outRate = webm ? kOpusRate : inRate;
        if (codec->supported_samplerates) {
            bool supported = false;
            for (const int* rate = codec->supported_samplerates; *rate; ++rate) supported |= *rate == outRate;
            if (!supported) outRate = kOpusRate;
        }
        // Mono stays mono; anything wider becomes stereo, which every player takes.
        outChannels = decoder->ch_layout.nb_channels == 1 ? 1 : 2;
        av_channel_layout_default(&outLayout, outChannels);
        outFormat = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;

        encoder = avcodec_alloc_context3(codec);
        encoder->sample_rate = outRate;
        encoder->sample_fmt = outFormat;
        av_channel_layout_copy(&encoder->ch_layout, &outLayout);
        encoder->bit_rate = (webm ? kOpusBitRate : kAacBitRate) * outChannels / 2;
        encoder->time_base = AVRational{1, outRate};
        encoder->flags |= AV_CODEC_FLAG_BITEXACT;
        encoder->thread_count = 1;
        if (muxer->oformat->flags & AVFMT_GLOBALHEADER) encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        result = avcodec_open2(encoder, codec, nullptr);
        if (result < 0) Fail(std::string("cannot open the ") + codec->name + " encoder for", result);
        frameSize = encoder->frame_size > 0 ? encoder->frame_size : 1024;

        outStream = avformat_new_stream(muxer, nullptr);
        avcodec_parameters_from_context(outStream->codecpar, encoder);
        outStream->time_base = encoder->time_base;
        fifo = av_audio_fifo_alloc(outFormat, outChannels, frameSize * 4);
        decoded = av_frame_alloc();
        chunk = av_frame_alloc();
        encoded = av_packet_alloc();
        if (!fifo || !decoded || !chunk || !encoded) throw ToolError("out of memory for sound");

        looping = plan.spanSeconds > 0;
        if (looping) spanSamples = std::max<int64_t>(1, llround(plan.spanSeconds * inRate));
        if (plan.start > 0) Rewind();
    }
};

AudioTrack::AudioTrack(std::unique_ptr<State> state) : state_(std::move(state)) {}
AudioTrack::~AudioTrack() = default;

std::unique_ptr<AudioTrack> AudioTrack::Open(const AudioPlan& plan, AVFormatContext* muxer) {
    auto state = std::make_unique<State>();
    State& s = *state;
    s.plan = plan;
    s.muxer = muxer;
    int result = avformat_open_input(&s.input, plan.path.c_str(), nullptr, nullptr);
    if (result < 0) s.Fail("cannot open", result);
    result = avformat_find_stream_info(s.input, nullptr);
    if (result < 0) s.Fail("cannot read", result);
    const int index = av_find_best_stream(s.input, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (index < 0) return nullptr;
    s.inStream = s.input->streams[index];
    for (unsigned i = 0; i < s.input->nb_streams; ++i)
        if (static_cast<int>(i) != index) s.input->streams[i]->discard = AVDISCARD_ALL;
    // The render's time 0 is the first picture, so the sound is placed against the video's start.
    const int video = av_find_best_stream(s.input, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (video >= 0 && s.input->streams[video]->start_time != AV_NOPTS_VALUE)
        s.videoStart = s.input->streams[video]->start_time * av_q2d(s.input->streams[video]->time_base);
    s.packet = av_packet_alloc();
    if (!s.packet) throw ToolError("out of memory for sound");

    const AVCodecParameters* parameters = s.inStream->codecpar;
    const bool fits = avformat_query_codec(muxer->oformat, parameters->codec_id, FF_COMPLIANCE_NORMAL) == 1;
    // A copy can only end early (at a packet); cutting the front or repeating needs samples.
    s.copy = fits && plan.start <= 0 && plan.spanSeconds <= 0;
    if (s.copy) {
        s.outStream = avformat_new_stream(muxer, nullptr);
        avcodec_parameters_copy(s.outStream->codecpar, parameters);
        s.outStream->codecpar->codec_tag = 0;
        s.outStream->time_base = s.inStream->time_base;
        s.offset = llround(s.videoStart / av_q2d(s.inStream->time_base));
    } else {
        s.OpenEncoder(muxer->oformat->name);
    }
    return std::unique_ptr<AudioTrack>(new AudioTrack(std::move(state)));
}

void AudioTrack::WriteUntil(double seconds) {
    State& s = *state_;
    if (s.copy) return s.CopyUntil(seconds);
    const int64_t target = llround(seconds * s.outRate);
    while (s.Queued() < target + s.frameSize && !s.inputEnded) s.Feed();
    s.EncodeUntil(target, false);
}

void AudioTrack::Finish(double seconds) {
    State& s = *state_;
    if (s.copy) return s.CopyUntil(seconds);
    const int64_t target = llround(seconds * s.outRate);
    while (s.Queued() < target && !s.inputEnded) s.Feed();
    // The input's sound ended before the pictures did: silence to the end.
    if (s.Queued() < target) s.AddOutputSilence(target - s.Queued());
    s.EncodeUntil(target, true);
    s.EncodeFrame(nullptr);
}

std::string AudioTrack::describe() const {
    const State& s = *state_;
    if (s.copy) return std::string("sound copied (") + avcodec_get_name(s.inStream->codecpar->codec_id) + ")";
    return std::string(s.encoder->codec_id == AV_CODEC_ID_OPUS ? "Opus" : "AAC") + " sound";
}

}  // namespace vyr::host

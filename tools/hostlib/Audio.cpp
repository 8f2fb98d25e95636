// Sound from the input to the output, read through the sound decoder: either its packets copied,
// or its samples cut, resampled (libswresample) and encoded.
#include "hostlib/Audio.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "hostlib/Errors.h"
#include "hostlib/SoundDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

namespace vyr::host {

namespace {

constexpr int kAacBitRate = 192000;
constexpr int kOpusBitRate = 128000;
constexpr int kOpusRate = 48000;  // Opus runs at 48 kHz whatever it is given

// The output's sound stream in the muxer.
struct SoundOutput {
    AVFormatContext* muxer = nullptr;
    AVStream* stream = nullptr;

    void Write(AVPacket* out, AVRational timeBase) const {
        out->stream_index = stream->index;
        out->pos = -1;
        av_packet_rescale_ts(out, timeBase, stream->time_base);
        const int result = av_interleaved_write_frame(muxer, out);
        if (result < 0) throw ToolError("cannot write the sound: " + AvErrorText(result));
    }
};

// ---- copy: packet for packet, only ever cut at the end ----

class CopiedSound final : public AudioTrack {
public:
    CopiedSound(std::unique_ptr<SoundDecoder> input, AVFormatContext* muxer) : input_(std::move(input)) {
        const AVStream* in = input_->stream();
        output_.muxer = muxer;
        output_.stream = avformat_new_stream(muxer, nullptr);
        packet_ = av_packet_alloc();
        if (!output_.stream || !packet_) throw ToolError("out of memory for sound");
        avcodec_parameters_copy(output_.stream->codecpar, in->codecpar);
        output_.stream->codecpar->codec_tag = 0;
        output_.stream->time_base = in->time_base;
        offset_ = llround(input_->firstPictureSeconds() / av_q2d(in->time_base));
    }
    ~CopiedSound() override {
        if (pending_) av_packet_unref(packet_);
        av_packet_free(&packet_);
    }

    void WriteUntil(double seconds) override {
        const AVRational tb = input_->stream()->time_base;
        for (;;) {
            if (!pending_ && !(pending_ = input_->ReadPacket(packet_))) return;
            if (packet_->pts == AV_NOPTS_VALUE) packet_->pts = packet_->dts;
            if (packet_->pts != AV_NOPTS_VALUE && (packet_->pts - offset_) * av_q2d(tb) >= seconds) return;
            if (packet_->pts != AV_NOPTS_VALUE) packet_->pts -= offset_;
            if (packet_->dts != AV_NOPTS_VALUE) packet_->dts -= offset_;
            pending_ = false;
            output_.Write(packet_, tb);
        }
    }
    void Finish(double seconds) override { WriteUntil(seconds); }
    std::string describe() const override {
        return std::string("sound copied (") + avcodec_get_name(input_->stream()->codecpar->codec_id) + ")";
    }

private:
    std::unique_ptr<SoundDecoder> input_;
    SoundOutput output_;
    AVPacket* packet_ = nullptr;
    bool pending_ = false;  // `packet_` holds one read but not yet written
    int64_t offset_ = 0;    // the first picture in the input stream's time base
};

// ---- transcode: samples converted into a queue the encoder takes whole frames from ----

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

// The output's samples: the encoder's format, filled by the resampler or with silence, taken
// by the encoder a frame at a time.
class SampleQueue {
public:
    int rate = 0, channels = 0;
    AVChannelLayout layout{};
    AVSampleFormat format = AV_SAMPLE_FMT_NONE;

    ~SampleQueue() {
        av_audio_fifo_free(fifo_);
        swr_free(&resampler_);
        av_channel_layout_uninit(&layout);
        av_channel_layout_uninit(&resamplerLayout_);
    }
    void Allocate(int frameSize) {
        fifo_ = av_audio_fifo_alloc(format, channels, frameSize * 4);
        if (!fifo_) throw ToolError("out of memory for sound");
    }
    int size() const { return av_audio_fifo_size(fifo_); }
    void Read(uint8_t** data, int count) { av_audio_fifo_read(fifo_, reinterpret_cast<void**>(data), count); }

    // `count` samples of `frame` from `skip` on, through the resampler.
    void Convert(const AVFrame* frame, int skip, int count, const SoundDecoder& input) {
        Configure(frame, input);
        const auto inFormat = static_cast<AVSampleFormat>(frame->format);
        const int inChannels = frame->ch_layout.nb_channels;
        const int bytes = av_get_bytes_per_sample(inFormat);
        const uint8_t* in[AV_NUM_DATA_POINTERS] = {};
        if (av_sample_fmt_is_planar(inFormat)) {
            for (int c = 0; c < inChannels && c < AV_NUM_DATA_POINTERS; ++c)
                in[c] = frame->extended_data[c] + static_cast<size_t>(skip) * bytes;
        } else {
            in[0] = frame->extended_data[0] + static_cast<size_t>(skip) * bytes * inChannels;
        }
        const int room = swr_get_out_samples(resampler_, count);
        converted_.Reserve(std::max(room, 1), channels, format);
        const int made = swr_convert(resampler_, converted_.data, converted_.capacity, in, count);
        if (made < 0) input.Fail("cannot convert", made);
        Store(converted_.data, made);
    }
    // What the resampler still holds, at the end of the sound.
    void Drain() {
        if (!resampler_) return;
        converted_.Reserve(std::max(swr_get_out_samples(resampler_, 0), 1), channels, format);
        const int made = swr_convert(resampler_, converted_.data, converted_.capacity, nullptr, 0);
        if (made > 0) Store(converted_.data, made);
    }
    void AddSilence(int64_t samples) {
        while (samples > 0) {
            const int piece = static_cast<int>(std::min<int64_t>(samples, 4096));
            silence_.Reserve(piece, channels, format);
            av_samples_set_silence(silence_.data, 0, piece, channels, format);
            Store(silence_.data, piece);
            samples -= piece;
        }
    }

private:
    AVAudioFifo* fifo_ = nullptr;
    SwrContext* resampler_ = nullptr;
    SampleBuffer converted_, silence_;
    // The resampler's input as configured, to notice a stream that changes mid-way.
    int resamplerRate_ = 0, resamplerFormat_ = -1;
    AVChannelLayout resamplerLayout_{};

    void Store(uint8_t** data, int samples) {
        if (samples > 0 && av_audio_fifo_write(fifo_, reinterpret_cast<void**>(data), samples) < samples)
            throw ToolError("out of memory for sound");
    }
    void Configure(const AVFrame* frame, const SoundDecoder& input) {
        if (resampler_ && frame->sample_rate == resamplerRate_ && frame->format == resamplerFormat_ &&
            av_channel_layout_compare(&frame->ch_layout, &resamplerLayout_) == 0)
            return;
        swr_free(&resampler_);
        av_channel_layout_uninit(&resamplerLayout_);
        AVChannelLayout inLayout{};
        if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
            av_channel_layout_default(&inLayout, frame->ch_layout.nb_channels);
        else
            av_channel_layout_copy(&inLayout, &frame->ch_layout);
        int result = swr_alloc_set_opts2(&resampler_, &layout, format, rate, &inLayout,
                                         static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr);
        av_channel_layout_uninit(&inLayout);
        if (result >= 0) result = swr_init(resampler_);
        if (result < 0) input.Fail("cannot convert", result);
        resamplerRate_ = frame->sample_rate;
        resamplerFormat_ = frame->format;
        av_channel_layout_copy(&resamplerLayout_, &frame->ch_layout);
    }
};

class TranscodedSound final : public AudioTrack {
public:
    TranscodedSound(std::unique_ptr<SoundDecoder> input, const AudioPlan& plan, AVFormatContext* muxer)
        : input_(std::move(input)), plan_(plan) {
        output_.muxer = muxer;
        const bool webm = std::string(muxer->oformat->name) == "webm";
        const AVCodec* codec = avcodec_find_encoder_by_name(webm ? "libopus" : "aac");
        if (!codec) throw ToolError(std::string("this FFmpeg has no ") + (webm ? "libopus" : "aac") + " encoder");
        const AVCodecContext* decoder = nullptr;
        try {
            decoder = &input_->codec();
        } catch (const ToolError& error) {
            throw ToolError(error.what() + std::string("; give --no-audio"));
        }
        inRate_ = decoder->sample_rate > 0 ? decoder->sample_rate : kOpusRate;
        OpenEncoder(codec, webm, decoder->ch_layout.nb_channels);
        looping_ = plan.spanSeconds > 0;
        if (looping_) spanSamples_ = std::max<int64_t>(1, llround(plan.spanSeconds * inRate_));
        if (plan.start > 0) Rewind();
    }
    ~TranscodedSound() override {
        av_frame_free(&chunk_);
        av_packet_free(&encoded_);
        avcodec_free_context(&encoder_);
    }

    void WriteUntil(double seconds) override {
        const int64_t target = llround(seconds * queue_.rate);
        while (Queued() < target + frameSize_ && !inputEnded_) Feed();
        EncodeUntil(target, false);
    }
    void Finish(double seconds) override {
        const int64_t target = llround(seconds * queue_.rate);
        while (Queued() < target && !inputEnded_) Feed();
        // The input's sound ended before the pictures did: silence to the end.
        if (Queued() < target) queue_.AddSilence(target - Queued());
        EncodeUntil(target, true);
        EncodeFrame(nullptr);
    }
    std::string describe() const override {
        return std::string(encoder_->codec_id == AV_CODEC_ID_OPUS ? "Opus" : "AAC") + " sound";
    }

private:
    std::unique_ptr<SoundDecoder> input_;
    AudioPlan plan_;
    SoundOutput output_;
    SampleQueue queue_;
    AVCodecContext* encoder_ = nullptr;
    AVFrame* chunk_ = nullptr;
    AVPacket* encoded_ = nullptr;
    int inRate_ = 0, frameSize_ = 0;
    bool looping_ = false;
    int64_t spanSamples_ = LLONG_MAX;  // input samples per pass
    int64_t fedInPass_ = 0;            // input samples of this pass handed on so far
    bool aligned_ = false;             // this pass's first sample has been found
    bool inputEnded_ = false;          // without loops: the input's sound is over
    int64_t encodedSamples_ = 0;       // output samples given to the encoder

    void OpenEncoder(const AVCodec* codec, bool webm, int inChannels) {
        SampleQueue& q = queue_;
        q.rate = webm ? kOpusRate : inRate_;
        if (codec->supported_samplerates) {
            bool supported = false;
            for (const int* rate = codec->supported_samplerates; *rate; ++rate) supported |= *rate == q.rate;
            if (!supported) q.rate = kOpusRate;
        }
        // Mono stays mono; anything wider becomes stereo, which every player takes.
        q.channels = inChannels == 1 ? 1 : 2;
        av_channel_layout_default(&q.layout, q.channels);
        q.format = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;

        encoder_ = avcodec_alloc_context3(codec);
        if (!encoder_) throw ToolError("out of memory for sound");
        encoder_->sample_rate = q.rate;
        encoder_->sample_fmt = q.format;
        av_channel_layout_copy(&encoder_->ch_layout, &q.layout);
        encoder_->bit_rate = (webm ? kOpusBitRate : kAacBitRate) * q.channels / 2;
        encoder_->time_base = AVRational{1, q.rate};
        encoder_->flags |= AV_CODEC_FLAG_BITEXACT;
        encoder_->thread_count = 1;
        if (output_.muxer->oformat->flags & AVFMT_GLOBALHEADER) encoder_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        const int result = avcodec_open2(encoder_, codec, nullptr);
        if (result < 0) input_->Fail(std::string("cannot open the ") + codec->name + " encoder for", result);
        frameSize_ = encoder_->frame_size > 0 ? encoder_->frame_size : 1024;

        output_.stream = avformat_new_stream(output_.muxer, nullptr);
        chunk_ = av_frame_alloc();
        encoded_ = av_packet_alloc();
        if (!output_.stream || !chunk_ || !encoded_) throw ToolError("out of memory for sound");
        avcodec_parameters_from_context(output_.stream->codecpar, encoder_);
        output_.stream->time_base = encoder_->time_base;
        q.Allocate(frameSize_);
    }

    // Back to the start of the span for the next pass.
    void Rewind() {
        input_->Seek(plan_.start);
        fedInPass_ = 0;
        aligned_ = false;
    }

    // Silence of `inputSamples` at the input's rate, straight into the output.
    void AddSilence(int64_t inputSamples) { queue_.AddSilence(av_rescale(inputSamples, queue_.rate, inRate_)); }

    // Hands on more of the input's sound; false once it is over (without loops only).
    bool Feed() {
        if (looping_ && fedInPass_ >= spanSamples_) Rewind();
        const AVFrame* decoded = input_->NextFrame();
        if (!decoded) {
            if (looping_) {  // the sound ends inside the span: silence to its end
                AddSilence(spanSamples_ - fedInPass_);
                fedInPass_ = spanSamples_;
                return true;
            }
            inputEnded_ = true;
            queue_.Drain();
            return false;
        }
        const int samples = decoded->nb_samples;
        int skip = 0;
        const int64_t pts = decoded->best_effort_timestamp;
        // After a seek the sound is placed by its timestamps; from then on it is contiguous,
        // but for silence where a damaged packet was passed over.
        if (pts != AV_NOPTS_VALUE) {
            const double at = input_->Seconds(pts) - plan_.start;
            const int64_t first = llround(at * inRate_);
            if (first > fedInPass_ && (!aligned_ || first - fedInPass_ > samples / 2)) {
                const int64_t gap = std::min(first, spanSamples_) - fedInPass_;
                AddSilence(gap);
                fedInPass_ += gap;
            } else if (!aligned_) {
                skip = static_cast<int>(std::min<int64_t>(samples, fedInPass_ - first));
            }
        }
        const int take = static_cast<int>(std::min<int64_t>(samples - skip, spanSamples_ - fedInPass_));
        if (take > 0) {
            queue_.Convert(decoded, skip, take, *input_);
            fedInPass_ += take;
            aligned_ = true;
        }
        return true;
    }

    void EncodeFrame(AVFrame* frame) {
        int result = avcodec_send_frame(encoder_, frame);
        if (result < 0) input_->Fail("cannot encode", result);
        for (;;) {
            result = avcodec_receive_packet(encoder_, encoded_);
            if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return;
            if (result < 0) input_->Fail("cannot encode", result);
            output_.Write(encoded_, encoder_->time_base);
        }
    }

    // Encodes whole frames from the queue up to `target` output samples; with `last` also
    // the short frame at the end.
    void EncodeUntil(int64_t target, bool last) {
        for (;;) {
            const int64_t wanted = target - encodedSamples_;
            const int count = static_cast<int>(
                std::min<int64_t>({int64_t(frameSize_), queue_.size(), std::max<int64_t>(wanted, 0)}));
            if (count <= 0 || (!last && count < frameSize_)) return;
            av_frame_unref(chunk_);
            chunk_->nb_samples = count;
            chunk_->format = queue_.format;
            chunk_->sample_rate = queue_.rate;
            av_channel_layout_copy(&chunk_->ch_layout, &queue_.layout);
            if (av_frame_get_buffer(chunk_, 0) < 0) throw ToolError("out of memory for sound");
            queue_.Read(chunk_->data, count);
            chunk_->pts = encodedSamples_;
            encodedSamples_ += count;
            EncodeFrame(chunk_);
        }
    }

    int64_t Queued() const { return encodedSamples_ + queue_.size(); }
};

// Whether the muxer takes these packets as they are. Its codec list is not enough: FFmpeg's MOV
// muxer lists Opus but takes it only in .mp4, and its MP4 muxer lists FLAC but refuses it as
// experimental, so the header is written once into memory, as the copy would write it.
bool MuxerTakesAsTheyAre(const AVFormatContext* muxer, const AVCodecParameters* parameters) {
    if (avformat_query_codec(muxer->oformat, parameters->codec_id, FF_COMPLIANCE_NORMAL) != 1) return false;
    AVFormatContext* trial = nullptr;
    if (avformat_alloc_output_context2(&trial, muxer->oformat, nullptr, nullptr) < 0 || !trial) return false;
    bool takes = false;
    AVStream* stream = avformat_new_stream(trial, nullptr);
    if (stream && avcodec_parameters_copy(stream->codecpar, parameters) >= 0 && avio_open_dyn_buf(&trial->pb) >= 0) {
        stream->codecpar->codec_tag = 0;
        stream->time_base = AVRational{1, parameters->sample_rate > 0 ? parameters->sample_rate : kOpusRate};
        takes = avformat_write_header(trial, nullptr) >= 0;
        uint8_t* bytes = nullptr;
        avio_close_dyn_buf(trial->pb, &bytes);
        av_free(bytes);
        trial->pb = nullptr;
    }
    avformat_free_context(trial);
    return takes;
}

}  // namespace

std::unique_ptr<AudioTrack> AudioTrack::Open(const AudioPlan& plan, AVFormatContext* muxer) {
    std::unique_ptr<SoundDecoder> input = SoundDecoder::OpenFile(plan.path);
    if (!input) return nullptr;
    // A copy can only end early (at a packet); cutting the front or repeating needs samples.
    if (plan.start <= 0 && plan.spanSeconds <= 0 && MuxerTakesAsTheyAre(muxer, input->stream()->codecpar))
        return std::make_unique<CopiedSound>(std::move(input), muxer);
    return std::make_unique<TranscodedSound>(std::move(input), plan, muxer);
}

}  // namespace vyr::host

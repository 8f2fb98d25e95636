// The tools' one reader of sound: libavformat for the stream, libavcodec for its samples and
// libswresample for the analysis' mono.
#include "hostlib/SoundDecoder.h"

#include <cmath>
#include <limits>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#ifdef VYR_HAVE_ALSA
#include <alsa/asoundlib.h>
#endif

#include "hostlib/Errors.h"
#include "hostlib/SoundAnalysis.h"

namespace vyr::host {

// Owns every FFmpeg object of one sound source. The decoder and frame are created lazily by
// codec(), and the resampler by the first NextMono call.
struct SoundDecoder::State {
    std::string name;  // the file or the device, for messages
    AVFormatContext* input = nullptr;
    AVStream* stream = nullptr;
    // The video's start in seconds, subtracted from every sound time so that 0 is the first
    // picture; it stays 0 for devices.
    double firstPicture = 0.0;
    AVPacket* packet = nullptr;
    // Set once the demuxer has no more packets; only Seek clears it.
    bool demuxerDone = false;

    AVCodecContext* decoder = nullptr;
    AVFrame* frame = nullptr;

    SwrContext* mono = nullptr;
    // Stays NaN until NextMono sees the first frame with a timestamp.
    double monoStart = std::numeric_limits<double>::quiet_NaN();
    bool monoPlaced = false;
    bool monoDone = false;
    // Compared with the next frame's start to find samples that were skipped.
    double monoEnd = 0.0;  // where the last frame ended, in seconds from the first picture

    // Each FFmpeg free function here takes a null pointer, so a partly opened source is released
    // too.
    ~State() {
        swr_free(&mono);
        av_frame_free(&frame);
        avcodec_free_context(&decoder);
        av_packet_free(&packet);
        avformat_close_input(&input);
    }
};

namespace {

#ifdef VYR_HAVE_ALSA
// ALSA prints its own lines for a missing card; the tool's one line says it better.
void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}
#endif

// The render's time 0 is the first picture, as for the pictures read beside the sound.
double FirstPictureSeconds(AVFormatContext* input) {
    // For example, a start_time of 1001 in a 1/1000 time base gives 1.001 s. With no video stream
    // or no known start, the result is 0.
    const int video = av_find_best_stream(input, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (video < 0 || input->streams[video]->start_time == AV_NOPTS_VALUE) return 0.0;
    return input->streams[video]->start_time * av_q2d(input->streams[video]->time_base);
}

}  // namespace

// The packet is shared by every ReadPacket call.
SoundDecoder::SoundDecoder(std::unique_ptr<State> state) : state_(std::move(state)) {
    state_->packet = av_packet_alloc();
    if (!state_->packet) throw ToolError("out of memory for sound");
}

SoundDecoder::~SoundDecoder() = default;

// Produces messages such as "cannot open the sound of clip.wav: " followed by FFmpeg's error text.
void SoundDecoder::Fail(const std::string& what, int code) const {
    throw ToolError(what + " the sound of " + state_->name + ": " + AvErrorText(code));
}

// An unreadable file throws, but a file without an audio stream returns nullptr. Discarding the
// other streams lets the demuxer skip their packets.
std::unique_ptr<SoundDecoder> SoundDecoder::OpenFile(const std::string& path) {
    std::unique_ptr<SoundDecoder> sound(new SoundDecoder(std::make_unique<State>()));
    State& s = *sound->state_;
    s.name = path;
    int result = avformat_open_input(&s.input, path.c_str(), nullptr, nullptr);
    if (result < 0) sound->Fail("cannot open", result);
    if ((result = avformat_find_stream_info(s.input, nullptr)) < 0) sound->Fail("cannot read", result);
    const int index = av_find_best_stream(s.input, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (index < 0) return nullptr;
    s.stream = s.input->streams[index];
    for (unsigned i = 0; i < s.input->nb_streams; ++i)
        if (static_cast<int>(i) != index) s.input->streams[i]->discard = AVDISCARD_ALL;
    s.firstPicture = FirstPictureSeconds(s.input);
    return sound;
}

// "pulse:" selects PulseAudio with the rest as the source name, so "pulse:default" opens
// "default". Any other string is passed whole to ALSA. The first stream is taken as the sound.
std::unique_ptr<SoundDecoder> SoundDecoder::OpenDevice(const std::string& device) {
    avdevice_register_all();
    const bool pulse = device.rfind("pulse:", 0) == 0;
    const std::string name = pulse ? device.substr(6) : device;
    const AVInputFormat* format = av_find_input_format(pulse ? "pulse" : "alsa");
    if (!format)
        throw ToolError("cannot capture sound from " + device + ": FFmpeg has no " + (pulse ? "PulseAudio" : "ALSA") + " input");
#ifdef VYR_HAVE_ALSA
    // Replaces ALSA's own error printing for every later ALSA call in the process.
    snd_lib_error_set_handler(QuietAlsa);
#endif
    std::unique_ptr<SoundDecoder> sound(new SoundDecoder(std::make_unique<State>()));
    State& s = *sound->state_;
    s.name = device;
    int result = avformat_open_input(&s.input, name.c_str(), format, nullptr);
    if (result < 0) throw ToolError("cannot capture sound from " + device + ": " + AvErrorText(result));
    if ((result = avformat_find_stream_info(s.input, nullptr)) < 0 || s.input->nb_streams < 1)
        throw ToolError("cannot capture sound from " + device + ": " + AvErrorText(result));
    s.stream = s.input->streams[0];
    return sound;
}

const AVStream* SoundDecoder::stream() const { return state_->stream; }

double SoundDecoder::firstPictureSeconds() const { return state_->firstPicture; }

// Prefers the stream's duration, measured from the first picture. For example, a start of 0.5 s, a
// duration of 10 s and a first picture at 0.5 s give 10. The container's duration, in AV_TIME_BASE
// units, is used as it is. -1 means unknown.
double SoundDecoder::duration() const {
    const State& s = *state_;
    const AVStream* stream = s.stream;
    const double start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time * av_q2d(stream->time_base) : 0.0;
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
        return start + stream->duration * av_q2d(stream->time_base) - s.firstPicture;
    if (s.input->duration != AV_NOPTS_VALUE && s.input->duration > 0) return s.input->duration / double(AV_TIME_BASE);
    return -1.0;
}

double SoundDecoder::Seconds(int64_t pts) const { return pts * av_q2d(state_->stream->time_base) - state_->firstPicture; }

// Skips packets of other streams. A read failure ends the stream and throws only when the I/O
// context reports an error; a plain EOF or other failure ends quietly.
bool SoundDecoder::ReadPacket(AVPacket* packet) {
    State& s = *state_;
    while (!s.demuxerDone) {
        const int read = av_read_frame(s.input, packet);
        if (read < 0) {
            if (read != AVERROR_EOF && s.input->pb && s.input->pb->error) Fail("cannot read", read);
            s.demuxerDone = true;
            return false;
        }
        if (packet->stream_index == s.stream->index) return true;
        av_packet_unref(packet);
    }
    return false;
}

// Opens the decoder on first use and returns the same context after that; decoding runs on one
// thread.
const AVCodecContext& SoundDecoder::codec() {
    State& s = *state_;
    if (s.decoder) return *s.decoder;
    const AVCodecParameters* parameters = s.stream->codecpar;
    const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
    if (!codec)
        throw ToolError("no decoder for the sound in " + s.name + " (codec " + avcodec_get_name(parameters->codec_id) + ")");
    s.decoder = avcodec_alloc_context3(codec);
    s.frame = av_frame_alloc();
    if (!s.decoder || !s.frame) throw ToolError("out of memory for sound");
    int result = avcodec_parameters_to_context(s.decoder, parameters);
    s.decoder->pkt_timebase = s.stream->time_base;
    s.decoder->thread_count = 1;
    if (result >= 0) result = avcodec_open2(s.decoder, codec, nullptr);
    if (result < 0) Fail("cannot open the decoder for", result);
    return *s.decoder;
}

// Unreferencing at the start means the frame returned last time is valid only until the next call.
// Once packets run out, a null packet drains the decoder until it reports EOF, and then this
// returns nullptr.
AVFrame* SoundDecoder::NextFrame() {
    codec();
    State& s = *state_;
    av_frame_unref(s.frame);
    for (;;) {
        const int received = avcodec_receive_frame(s.decoder, s.frame);
        if (received >= 0) return s.frame;
        if (received == AVERROR_EOF) return nullptr;
        // A damaged packet costs a moment of sound, not the whole of it.
        if (received != AVERROR(EAGAIN) && received != AVERROR_INVALIDDATA) Fail("cannot decode", received);
        if (!ReadPacket(s.packet)) {
            avcodec_send_packet(s.decoder, nullptr);
            continue;
        }
        const int sent = avcodec_send_packet(s.decoder, s.packet);
        av_packet_unref(s.packet);
        if (sent < 0 && sent != AVERROR_INVALIDDATA && sent != AVERROR(EAGAIN)) Fail("cannot decode", sent);
    }
}

// Converts to the stream's time base, adding back the first picture's offset. The backward flag
// lands at or before the target, and flushing drops frames decoded before the seek.
void SoundDecoder::Seek(double seconds) {
    State& s = *state_;
    const int64_t target = std::llround((s.firstPicture + seconds) / av_q2d(s.stream->time_base));
    const int result = av_seek_frame(s.input, s.stream->index, target, AVSEEK_FLAG_BACKWARD);
    if (result < 0) Fail("cannot go back to the start of", result);
    if (s.decoder) avcodec_flush_buffers(s.decoder);
    s.demuxerDone = false;
}

// The resampler is built from the first frame's layout, format and rate. A layout of unspecified
// order is replaced by the default one for its channel count.
bool SoundDecoder::NextMono(std::vector<float>& samples) {
    State& s = *state_;
    samples.clear();
    if (s.monoDone) return false;
    const AVFrame* frame = NextFrame();
    if (!frame) s.monoDone = true;
    if (!s.mono) {
        if (!frame) return false;
        AVChannelLayout in{};
        if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
            av_channel_layout_default(&in, frame->ch_layout.nb_channels);
        else
            av_channel_layout_copy(&in, &frame->ch_layout);
        AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
        int result = swr_alloc_set_opts2(&s.mono, &mono, AV_SAMPLE_FMT_FLT, SoundAnalysis::kSampleRate, &in,
                                         AVSampleFormat(frame->format), frame->sample_rate, 0, nullptr);
        av_channel_layout_uninit(&in);
        if (result >= 0) result = swr_init(s.mono);
        if (result < 0) throw ToolError("cannot convert the sound of " + s.name + " for analysis");
    }
    // The first frame's timestamp places the stream; after it the samples run on, with silence
    // where a damaged packet was passed over.
    size_t gap = 0;
    // A frame starting more than half its own length after the previous one ended gets silence for
    // the difference. For example, a 1024-sample frame at 48 kHz lasts 21.3 ms, and one starting
    // 21.3 ms late is preceded by 1024 zeros.
    if (frame && frame->best_effort_timestamp != AV_NOPTS_VALUE && frame->sample_rate > 0) {
        const double at = Seconds(frame->best_effort_timestamp), length = double(frame->nb_samples) / frame->sample_rate;
        if (!s.monoPlaced) s.monoStart = at;
        else if (at - s.monoEnd > length / 2) gap = size_t(std::llround((at - s.monoEnd) * SoundAnalysis::kSampleRate));
        s.monoEnd = at + length;
    }
    if (frame) s.monoPlaced = true;
    const int count = frame ? frame->nb_samples : 0;
    const int room = swr_get_out_samples(s.mono, count);
    // Returns true with no samples while frames still come, so a caller should not stop on an
    // empty vector.
    if (room <= 0) return frame != nullptr;
    samples.assign(gap + size_t(room), 0.0f);
    uint8_t* out = reinterpret_cast<uint8_t*>(samples.data() + gap);
    // With no frame, the null input drains the samples the resampler still holds.
    const int got = swr_convert(s.mono, &out, room, frame ? const_cast<const uint8_t**>(frame->extended_data) : nullptr, count);
    if (got < 0) Fail("cannot convert", got);
    samples.resize(gap + size_t(got));
    // False only once the decoder has ended and the resampler has nothing left.
    return frame != nullptr || got > 0;
}

double SoundDecoder::monoStart() const { return state_->monoStart; }

// False both when there is no audio stream and when the file cannot be opened or read.
bool HasSound(const std::string& path) {
    try {
        return SoundDecoder::OpenFile(path) != nullptr;
    } catch (const ToolError&) {
        return false;
    }
}

}  // namespace vyr::host

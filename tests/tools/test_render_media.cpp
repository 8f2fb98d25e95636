// Whole renders for the media a VJ prepares: sound kept, cut and looped; HAP; odd sizes in
// H.264; loops with the plugin clock running on; keyframes; animated GIF and WebP; and an
// interrupted render leaving nothing behind.
#include <algorithm>
#include <csignal>
#include <chrono>
#include <cmath>
#include <thread>

#include "RenderTool.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

namespace vyr::render {
namespace {

constexpr int kFps = 10;
constexpr int kToneRate = 16000;

// ---- a clip with sound, made and read with libav* ----

void Send(AVCodecContext* encoder, AVFrame* frame, AVFormatContext* muxer, AVStream* stream) {
    ASSERT_GE(avcodec_send_frame(encoder, frame), 0);
    AVPacket* packet = av_packet_alloc();
    while (avcodec_receive_packet(encoder, packet) >= 0) {
        // Every picture lasts one frame, the last one too, so the clip is 1 s at 10 fps.
        if (encoder->codec_type == AVMEDIA_TYPE_VIDEO) packet->duration = 1;
        av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
        packet->stream_index = stream->index;
        ASSERT_GE(av_interleaved_write_frame(muxer, packet), 0);
    }
    av_packet_free(&packet);
}

// `frames` flat pictures at 10 fps, picture k red 20 * k (PNG in .mov, or in `format`), with
// 16 kHz mono sound (PCM, or `soundCodec`): a 440 Hz tone through the first half of the clip
// and silence through the second.
void WriteToneClip(const std::string& path, int frames, int width = 32, int height = 16, const char* format = "mov",
                   AVCodecID soundCodec = AV_CODEC_ID_PCM_S16LE) {
    AVFormatContext* muxer = nullptr;
    ASSERT_GE(avformat_alloc_output_context2(&muxer, nullptr, format, path.c_str()), 0);
    muxer->flags |= AVFMT_FLAG_BITEXACT;

    AVCodecContext* video = avcodec_alloc_context3(avcodec_find_encoder(AV_CODEC_ID_PNG));
    video->width = width;
    video->height = height;
    video->pix_fmt = AV_PIX_FMT_RGBA;
    video->time_base = {1, kFps};
    ASSERT_GE(avcodec_open2(video, video->codec, nullptr), 0);
    AVStream* videoStream = avformat_new_stream(muxer, nullptr);
    avcodec_parameters_from_context(videoStream->codecpar, video);
    videoStream->time_base = video->time_base;

    AVCodecContext* audio = avcodec_alloc_context3(avcodec_find_encoder(soundCodec));
    audio->sample_fmt = AV_SAMPLE_FMT_S16;
    audio->frame_size = kToneRate / kFps;  // one block of sound a picture (for codecs with blocks)
    audio->sample_rate = kToneRate;
    av_channel_layout_default(&audio->ch_layout, 1);
    audio->time_base = {1, kToneRate};
    ASSERT_GE(avcodec_open2(audio, audio->codec, nullptr), 0);
    AVStream* audioStream = avformat_new_stream(muxer, nullptr);
    avcodec_parameters_from_context(audioStream->codecpar, audio);
    audioStream->time_base = audio->time_base;

    ASSERT_GE(avio_open(&muxer->pb, path.c_str(), AVIO_FLAG_WRITE), 0);
    ASSERT_GE(avformat_write_header(muxer, nullptr), 0);
    AVFrame* picture = av_frame_alloc();
    AVFrame* sound = av_frame_alloc();
    const int samplesPerFrame = kToneRate / kFps;
    const int toneSamples = frames * samplesPerFrame / 2;
    for (int k = 0; k < frames; ++k) {
        av_frame_unref(picture);
        picture->format = AV_PIX_FMT_RGBA;
        picture->width = width;
        picture->height = height;
        av_frame_get_buffer(picture, 0);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                uint8_t* p = picture->data[0] + y * picture->linesize[0] + x * 4;
                p[0] = static_cast<uint8_t>(20 * k), p[1] = 60, p[2] = 90, p[3] = 255;
            }
        picture->pts = k;
        Send(video, picture, muxer, videoStream);

        av_frame_unref(sound);
        sound->format = AV_SAMPLE_FMT_S16;
        sound->sample_rate = kToneRate;
        av_channel_layout_default(&sound->ch_layout, 1);
        sound->nb_samples = samplesPerFrame;
        av_frame_get_buffer(sound, 0);
        auto* samples = reinterpret_cast<int16_t*>(sound->data[0]);
        for (int i = 0; i < samplesPerFrame; ++i) {
            const int n = k * samplesPerFrame + i;
            samples[i] = n < toneSamples ? static_cast<int16_t>(16000 * std::sin(2 * M_PI * 440.0 * n / kToneRate)) : 0;
        }
        sound->pts = k * samplesPerFrame;
        Send(audio, sound, muxer, audioStream);
    }
    Send(video, nullptr, muxer, videoStream);
    Send(audio, nullptr, muxer, audioStream);
    ASSERT_GE(av_write_trailer(muxer), 0);
    avio_closep(&muxer->pb);
    av_frame_free(&picture);
    av_frame_free(&sound);
    avcodec_free_context(&video);
    avcodec_free_context(&audio);
    avformat_free_context(muxer);
}

struct Sound {
    bool present = false;
    std::string codec;
    int rate = 0;
    std::vector<float> samples;  // the first channel, decoded

    double Seconds() const { return rate ? double(samples.size()) / rate : 0.0; }
    // Root mean square over [from, to) seconds.
    double Loudness(double from, double to) const {
        const size_t a = static_cast<size_t>(from * rate), b = std::min(samples.size(), static_cast<size_t>(to * rate));
        double sum = 0;
        for (size_t i = a; i < b; ++i) sum += double(samples[i]) * samples[i];
        return b > a ? std::sqrt(sum / (b - a)) : 0.0;
    }
};

Sound ReadSound(const fs::path& path) {
    Sound sound;
    AVFormatContext* input = nullptr;
    if (avformat_open_input(&input, path.c_str(), nullptr, nullptr) < 0) return sound;
    avformat_find_stream_info(input, nullptr);
    const int index = av_find_best_stream(input, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (index >= 0) {
        sound.present = true;
        const AVCodecParameters* parameters = input->streams[index]->codecpar;
        sound.codec = avcodec_get_name(parameters->codec_id);
        const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
        AVCodecContext* decoder = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(decoder, parameters);
        decoder->pkt_timebase = input->streams[index]->time_base;
        avcodec_open2(decoder, codec, nullptr);
        AVPacket* packet = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        auto drain = [&] {
            while (avcodec_receive_frame(decoder, frame) >= 0) {
                sound.rate = frame->sample_rate;
                const auto format = static_cast<AVSampleFormat>(frame->format);
                const int stride = av_sample_fmt_is_planar(format) ? 1 : frame->ch_layout.nb_channels;
                for (int i = 0; i < frame->nb_samples; ++i) {
                    if (format == AV_SAMPLE_FMT_S16 || format == AV_SAMPLE_FMT_S16P)
                        sound.samples.push_back(reinterpret_cast<const int16_t*>(frame->data[0])[i * stride] / 32768.0f);
                    else if (format == AV_SAMPLE_FMT_FLT || format == AV_SAMPLE_FMT_FLTP)
                        sound.samples.push_back(reinterpret_cast<const float*>(frame->data[0])[i * stride]);
                    else
                        ADD_FAILURE() << "sample format " << format;
                }
            }
        };
        while (av_read_frame(input, packet) >= 0) {
            // A decoder that holds back frames refuses input until they are taken.
            while (packet->stream_index == index && avcodec_send_packet(decoder, packet) == AVERROR(EAGAIN)) drain();
            av_packet_unref(packet);
            drain();
        }
        avcodec_send_packet(decoder, nullptr);
        drain();
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&decoder);
    }
    avformat_close_input(&input);
    return sound;
}

// ---- sound ----

TEST_F(RenderTool, SoundIsKeptCutAndLooped) {
    WriteToneClip(Path("tone.mov").string(), 10);  // 1 s: tone 0..0.5 s, then silence
    WriteToneClip(Path("tone.mkv").string(), 10, 32, 16, "matroska", AV_CODEC_ID_FLAC);
    struct SoundCase {
        const char* name;
        const char* output;
        std::vector<std::string> options;
        const char* summary;  // what the summary line says about the sound
        const char* codec;
        double start, span;   // the input's part that the output repeats
        const char* input = "tone.mov";
    };
    const SoundCase cases[] = {
        {"copied into .mov", "copy.mov", {"--codec", "png"}, "sound copied (pcm_s16le)", "pcm_s16le", 0.0, 1.0},
        {"AAC in .mp4", "aac.mp4", {}, "AAC sound", "aac", 0.0, 1.0},
        {"Opus in .webm", "opus.webm", {}, "Opus sound", "opus", 0.0, 1.0},
        {"cut by --start and --duration", "cut.mp4", {"--start", "0.2", "--duration", "0.6"}, "AAC sound", "aac", 0.2, 0.6},
        {"looped three times", "loop.mp4", {"--loop", "3"}, "AAC sound", "aac", 0.0, 1.0},
        {"looped cut span to a length", "fill.mov", {"--codec", "png", "--start", "0.3", "--duration", "0.4", "--length", "1.8"},
         "AAC sound", "aac", 0.3, 0.4},
        // Listed by FFmpeg's muxers, refused when the file is written: encoded instead.
        {"Opus of a WebM into .mov, which takes Opus only in .mp4", "opus.mov", {"--codec", "png"}, "AAC sound", "aac",
         0.0, 1.0, "opus.webm"},
        {"FLAC into .mp4, where FFmpeg's muxer calls it experimental", "flac.mp4", {}, "AAC sound", "aac", 0.0, 1.0,
         "tone.mkv"},
    };
    for (const SoundCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> arguments = {Path(c.input).string(), Path(c.output).string(), "--plugin",
                                              VYR_PASSTHROUGH_PATH};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const RunResult run = Run(arguments);
        ASSERT_EQ(run.exitCode, 0) << run.errors;
        EXPECT_NE(run.errors.find(c.summary), std::string::npos) << run.errors;

        const double videoSeconds = double(ReadAll(Path(c.output)).size()) / kFps;
        const Sound sound = ReadSound(Path(c.output));
        ASSERT_TRUE(sound.present);
        EXPECT_EQ(sound.codec, c.codec);
        EXPECT_NEAR(sound.Seconds(), videoSeconds, 1.0 / kFps) << "the sound lasts as long as the pictures";
        // Loud where the input time falls in the tone's half, quiet elsewhere; windows keep
        // clear of the edges, where encoders smear.
        for (double t = 0.05; t + 0.05 < videoSeconds; t += 0.1) {
            const double input = c.start + std::fmod(t, c.span);
            const double edge = std::min({std::fabs(input - 0.5), std::fabs(input - c.start),
                                          std::fabs(input - c.start - c.span)});
            if (edge < 0.06) continue;
            SCOPED_TRACE(t);
            const double loudness = sound.Loudness(t - 0.03, t + 0.03);
            if (input < 0.5)
                EXPECT_GT(loudness, 0.2);
            else
                EXPECT_LT(loudness, 0.02);
        }
    }
    const RunResult silent = Run({Path("tone.mov").string(), Path("silent.mp4").string(), "--plugin",
                                  VYR_PASSTHROUGH_PATH, "--no-audio", "--quiet"});
    ASSERT_EQ(silent.exitCode, 0) << silent.errors;
    EXPECT_FALSE(ReadSound(Path("silent.mp4")).present);
    const RunResult picture = Run({Path("tone.mov").string(), Path("moving.gif").string(), "--plugin",
                                   VYR_PASSTHROUGH_PATH, "--quiet"});
    EXPECT_EQ(picture.exitCode, 0) << "an animated picture just has no sound: " << picture.errors;
}

// ---- loops and keyframes ----

TEST_F(RenderTool, LoopsRepeatTheInputWhilePluginTimeRunsOn) {
    // Ten pictures, picture k red 20 * k.
    for (int k = 0; k < 10; ++k) {
        Image picture(16, 8);
        for (size_t i = 0; i < picture.rgba.size(); i += 4)
            picture.rgba[i] = static_cast<uint8_t>(20 * k), picture.rgba[i + 1] = 60, picture.rgba[i + 3] = 255;
        WriteFileAtomically(Path("in_" + std::to_string(k + 1) + ".png").string(), EncodePng(picture, false));
    }
    struct LoopCase {
        std::vector<std::string> options;
        double start;
        int firstPicture, span, frames;
    };
    const LoopCase cases[] = {
        {{"--length", "3.5"}, 0.0, 0, 10, 35},
        {{"--loop", "2"}, 0.0, 0, 10, 20},
        {{"--loop", "3", "--start", "0.3", "--frames", "4"}, 0.3, 3, 4, 12},
    };
    for (const LoopCase& c : cases) {
        std::string label;
        for (const std::string& o : c.options) label += o + " ";
        SCOPED_TRACE(label);
        fs::remove_all(Path("out"));
        fs::create_directory(Path("out"));
        std::vector<std::string> arguments = {Path("in_%d.png").string(), Path("out/f_%d.png").string(), "--plugin",
                                              VYR_PASSTHROUGH_PATH, "--fps", "10", "--param", "Channel=Clock", "--quiet"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const RunResult run = Run(arguments);
        ASSERT_EQ(run.exitCode, 0) << run.errors;
        const std::vector<Image> frames = ReadAll(Path("out/f_%d.png"));
        ASSERT_EQ(frames.size(), size_t(c.frames));
        for (int i = 0; i < c.frames; ++i) {
            SCOPED_TRACE(i);
            const uint8_t* p = frames[i].Row(4) + 8 * 4;
            const float time = static_cast<float>(c.start + i / 10.0);
            EXPECT_EQ(p[0], 20 * (c.firstPicture + i % c.span)) << "the input repeats";
            EXPECT_NEAR(p[1], std::lround((time - std::floor(time)) * 255.0f), 1) << "plugin time runs on";
            EXPECT_EQ(p[2], static_cast<int>(std::floor(time)));
        }
    }
}

TEST_F(RenderTool, KeyframesMoveAParameterBetweenKeys) {
    const Image card = TestCard(40, 24, 0);
    WriteFileAtomically(Path("card.png").string(), EncodePng(card, false));
    Image premultiplied = card;
    Premultiply(premultiplied);
    // Held at 0 until 0.1 s, half-way at 0.15 s, then held at 1: frames at 0, 0.05, ... 0.25 s.
    std::ofstream(Path("keys.txt")) << "# gain up over a tenth of a second\n0.1 Gain 0\n0.2 \"Output Gain\" 1\n";
    const RunResult run = Run({Path("card.png").string(), Path("k_%d.png").string(), "--plugin", VYR_PASSTHROUGH_PATH,
                               "--fps", "20", "--frames", "6", "--keys", Path("keys.txt").string(), "--quiet"});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    const std::vector<Image> frames = ReadAll(Path("k_%d.png"));
    ASSERT_EQ(frames.size(), 6u);
    Image half = premultiplied;
    for (uint8_t& v : half.rgba) v = static_cast<uint8_t>((v + 1) / 2);
    for (int f : {0, 1, 2})
        for (uint8_t v : frames[f].rgba) ASSERT_EQ(v, 0) << "frame " << f;
    ExpectPremultipliedEqual(half, frames[3], 2);
    ExpectPremultipliedEqual(premultiplied, frames[4], 1);
    ExpectPremultipliedEqual(premultiplied, frames[5], 1);
}

// ---- formats ----

TEST_F(RenderTool, OddSizedH264IsPaddedWithTheBackground) {
    Image card(101, 51);
    for (size_t i = 0; i < card.rgba.size(); i += 4)
        card.rgba[i] = 200, card.rgba[i + 1] = 40, card.rgba[i + 2] = 50, card.rgba[i + 3] = 255;
    WriteFileAtomically(Path("odd.png").string(), EncodePng(card, false));
    const RunResult run = Run({Path("odd.png").string(), Path("odd.mp4").string(), "--plugin", VYR_PASSTHROUGH_PATH,
                               "--frames", "2", "--background", "#00FF00"});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_NE(run.errors.find("padded to 102x52"), std::string::npos) << run.errors;
    EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << "said once: " << run.errors;
    const std::vector<Image> frames = ReadAll(Path("odd.mp4"));
    ASSERT_EQ(frames.size(), 2u);
    ASSERT_EQ(frames[0].width, 102);
    ASSERT_EQ(frames[0].height, 52);
    const uint8_t* inside = frames[0].Row(20) + 50 * 4;
    EXPECT_NEAR(inside[0], 200, 10);
    EXPECT_NEAR(inside[1], 40, 10);
    // The added column and row show the green background (colour is shared between pixel
    // pairs in 4:2:0, so only the brightness is sharp there).
    EXPECT_GT(frames[0].Row(20)[101 * 4 + 1], inside[1] + 60);
    EXPECT_GT(frames[0].Row(51)[50 * 4 + 1], inside[1] + 60);
}

TEST_F(RenderTool, HapVariantsRoundTripWithAlphaWhereTheyKeepIt) {
    const Image card = TestCard(50, 30, 0);  // padded to 52x32
    WriteFileAtomically(Path("card.png").string(), EncodePng(card, false));
    Image premultiplied = card;
    Premultiply(premultiplied);
    struct HapCase {
        const char* codec;
        const char* label;
        bool alpha;
        double colourError;  // mean over the picture; DXT blocks are lossy, HAP Q less so
    };
    const HapCase cases[] = {
        {"hap", "HAP .mov", false, 6.0},
        {"hap_alpha", "HAP Alpha .mov", true, 6.0},
        {"hap_q", "HAP Q .mov", false, 3.0},
    };
    for (const HapCase& c : cases) {
        SCOPED_TRACE(c.codec);
        const std::string output = std::string(c.codec) + ".mov";
        const RunResult run = Run({Path("card.png").string(), Path(output).string(), "--plugin", VYR_PASSTHROUGH_PATH,
                                   "--codec", c.codec, "--frames", "2"});
        ASSERT_EQ(run.exitCode, 0) << run.errors;
        EXPECT_NE(run.errors.find(std::string(c.label) + ", padded to 52x32"), std::string::npos) << run.errors;
        const std::vector<Image> frames = ReadAll(Path(output));
        ASSERT_EQ(frames.size(), 2u);
        const Image& got = frames[1];
        ASSERT_EQ(got.width, 52);
        ASSERT_EQ(got.height, 32);
        double colour = 0, alpha = 0;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 50; ++x) {
                const uint8_t* want = premultiplied.Row(y) + x * 4;
                const uint8_t* have = got.Row(y) + x * 4;
                for (int ch = 0; ch < 3; ++ch) colour += std::abs(int(want[ch]) - int(have[ch]));
                alpha += std::abs(int(c.alpha ? want[3] : 255) - int(have[3]));
            }
        EXPECT_LT(colour / (50 * 30 * 3), c.colourError);
        EXPECT_LT(alpha / (50 * 30), c.alpha ? 4.0 : 0.5);
        const uint8_t* margin = got.Row(31) + 51 * 4;
        EXPECT_EQ(margin[3], c.alpha ? 0 : 255) << "the padding is transparent, or the background";
    }
}

TEST_F(RenderTool, AnimatedGifAndWebpAreRepeatable) {
    const std::vector<std::string> common = {"--plugin", VYR_PASSTHROUGH_PATH, "--size", "64x36", "--frames", "4",
                                             "--quiet"};
    for (const char* name : {"a.gif", "b.gif", "a.webp", "b.webp", "ref_%d.png"}) {
        std::vector<std::string> arguments = {"builtin:dancer", Path(name).string()};
        arguments.insert(arguments.end(), common.begin(), common.end());
        const RunResult run = Run(arguments);
        ASSERT_EQ(run.exitCode, 0) << name << ": " << run.errors;
    }
    EXPECT_EQ(ReadText(Path("a.gif")), ReadText(Path("b.gif")));
    EXPECT_EQ(ReadText(Path("a.webp")), ReadText(Path("b.webp")));

    // The GIF is the render over black in at most 256 colours picked for this clip.
    const std::vector<Image> gif = ReadAll(Path("a.gif"));
    const std::vector<Image> reference = ReadAll(Path("ref_%d.png"));
    ASSERT_EQ(gif.size(), 4u);
    ASSERT_EQ(reference.size(), 4u);
    for (size_t f = 0; f < 4; ++f) {
        SCOPED_TRACE(f);
        ASSERT_EQ(gif[f].width, 64);
        Image overBlack = reference[f];
        CompositeOver(overBlack, Background());
        double error = 0;
        for (size_t i = 0; i < overBlack.rgba.size(); ++i) error += std::abs(int(overBlack.rgba[i]) - int(gif[f].rgba[i]));
        EXPECT_LT(error / overBlack.rgba.size(), 4.0);
    }

    // FFmpeg reads no animated WebP, so look at its chunks: one animation header, a frame
    // chunk per picture, and alpha.
    const std::string webp = ReadText(Path("a.webp"));
    ASSERT_GT(webp.size(), 12u);
    EXPECT_EQ(webp.substr(0, 4), "RIFF");
    EXPECT_EQ(webp.substr(8, 4), "WEBP");
    size_t frames = 0;
    for (size_t at = webp.find("ANMF"); at != std::string::npos; at = webp.find("ANMF", at + 4)) ++frames;
    EXPECT_EQ(frames, 4u);
    EXPECT_NE(webp.find("ANIM"), std::string::npos);
    EXPECT_NE(webp.find("ALPH"), std::string::npos);
}

// ---- damaged footage ----

// A PNG-in-MOV clip and a WebM clip with parts broken as copies and disks break them. Footage
// that can be opened renders whole, a damaged picture replaced by the one before it and
// counted; what cannot be opened stops with one line and leaves nothing.
// Where the sound packet of `clip` that starts at or after `seconds` lies in its bytes, and its
// start time; npos when there is none.
std::pair<size_t, double> SoundPacketAt(const fs::path& clip, double seconds) {
    std::pair<size_t, double> found{std::string::npos, 0.0};
    AVFormatContext* input = nullptr;
    if (avformat_open_input(&input, clip.c_str(), nullptr, nullptr) < 0) return found;
    avformat_find_stream_info(input, nullptr);
    const int index = av_find_best_stream(input, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    const std::string bytes = ReadText(clip);
    AVPacket* packet = av_packet_alloc();
    while (index >= 0 && av_read_frame(input, packet) >= 0) {
        const double at = packet->pts * av_q2d(input->streams[index]->time_base);
        if (packet->stream_index == index && at >= seconds && packet->size >= 16) {
            // The packet's own bytes, looked for from where the demuxer found its block (a
            // steady tone can make packets that are alike).
            found = {bytes.find(std::string(reinterpret_cast<const char*>(packet->data), 16), size_t(std::max<int64_t>(0, packet->pos))), at};
            av_packet_unref(packet);
            break;
        }
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&input);
    return found;
}

TEST_F(RenderTool, DamagedFootagePlaysThroughWithTheDamageCounted) {
    for (int k = 0; k < 8; ++k) WriteFileAtomically(Path("in_" + std::to_string(k + 1) + ".png").string(), EncodePng(TestCard(24, 16, k), false));
    WriteToneClip(Path("tone.mov").string(), 10);  // its sound: a tone for 0.5 s, then silence
    for (const char* clip : {"clip.mov", "clip.webm", "sound.webm"}) {
        std::vector<std::string> arguments = {Path("in_%d.png").string(), Path(clip).string(), "--plugin",
                                              VYR_PASSTHROUGH_PATH, "--fps", "10", "--quiet"};
        if (std::string(clip) == "clip.mov") arguments.insert(arguments.end(), {"--codec", "png"});
        if (std::string(clip) == "sound.webm") arguments.insert(arguments.end(), {"--audio", Path("tone.mov").string()});
        ASSERT_EQ(Run(arguments).exitCode, 0);
    }
    const std::string mov = ReadText(Path("clip.mov")), webm = ReadText(Path("clip.webm"));
    // An Opus packet in the tone made one the decoder refuses: code 3 (frames counted in the
    // next byte) with a count of 0.
    const auto [soundPacket, soundPacketAt] = SoundPacketAt(Path("sound.webm"), 0.2);
    ASSERT_NE(soundPacket, std::string::npos);
    std::string soundDamaged = ReadText(Path("sound.webm"));
    soundDamaged.replace(soundPacket, 2, std::string("\x03\x00", 2));
    std::vector<size_t> pictures;  // where each PNG of the .mov starts
    for (size_t at = mov.find("\x89PNG"); at != std::string::npos; at = mov.find("\x89PNG", at + 1)) pictures.push_back(at);
    ASSERT_EQ(pictures.size(), 8u);

    struct Case {
        const char* name;
        std::string bytes;  // the damaged clip
        const char* extension;
        std::vector<std::string> options;
        int exitCode;
        std::vector<int> shown;  // which picture each output frame shows (of those that render)
        const char* said;        // in standard error ("": nothing)
        const char* output = "f_%d.png";
        double silentAt = -1.0;  // where a moment of the output's sound is silence (and only there)
        const char* clean = "clip";  // the undamaged clip
    };
    auto damaged = [](std::string bytes, size_t at, size_t count) { return bytes.replace(at, count, count, '\0'); };
    const std::vector<Case> cases = {
        {"bytes flipped in a frame", damaged(mov, pictures[3], 8), ".mov", {}, 0, {0, 1, 2, 2, 4, 5, 6, 7},
         "1 damaged picture of @ passed over, the one before held in its place (at 0.30 s)"},
        {"a zeroed block over two frames", damaged(mov, pictures[2] + 8, pictures[3] - pictures[2] + 8), ".mov", {}, 0,
         {0, 1, 1, 1, 4, 5, 6, 7}, "2 damaged pictures of @ passed over, the one before held in their place (at 0.20 s, 0.30 s)"},
        {"the first frame damaged", damaged(mov, pictures[0], 8), ".mov", {}, 0, {1, 1, 2, 3, 4, 5, 6, 7},
         "1 damaged picture of @ passed over"},
        {"--strict stops at the damage", damaged(mov, pictures[3], 8), ".mov", {"--strict"}, 1, {}, "cannot decode @"},
        {"truncated, the index lost", mov.substr(0, mov.size() * 6 / 10), ".mov", {}, 1, {}, "cannot open input @"},
        {"a damaged header", damaged(mov, 0, 32), ".mov", {}, 1, {}, "cannot open input @"},
        {"truncated, the index kept", webm.substr(0, webm.size() * 7 / 10), ".webm", {}, 0, {}, "@ ended after "},
        // Encoded anew into the .mov (which cannot take Opus as it is), so the sound is decoded.
        {"a sound packet the decoder refuses", soundDamaged, ".webm", {"--codec", "png"}, 0, {0, 1, 2, 3, 4, 5, 6, 7}, "",
         "out.mov", soundPacketAt, "sound"},
    };
    const std::vector<std::string> fixtures = {"clip.mov", "clip.webm", "sound.webm", "tone.mov", "in_1.png", "in_2.png",
                                               "in_3.png", "in_4.png", "in_5.png", "in_6.png", "in_7.png", "in_8.png",
                                               "damaged.mov", "damaged.webm"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string clip = Path(std::string("damaged") + c.extension).string();
        const std::string clean = Path(std::string(c.clean) + c.extension).string();
        {
            std::ofstream(clip, std::ios::binary) << c.bytes;
        }
        std::vector<std::string> arguments = {clip, Path(c.output).string(), "--plugin", VYR_PASSTHROUGH_PATH, "--quiet"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const RunResult run = Run(arguments);
        ASSERT_EQ(run.exitCode, c.exitCode) << run.errors;
        std::string said = c.said;
        if (said.find('@') != std::string::npos) said.replace(said.find('@'), 1, clip);
        EXPECT_NE(run.errors.find(said), std::string::npos) << run.errors;
        EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), said.empty() ? 0 : 1) << run.errors;
        if (c.exitCode != 0) {
            EXPECT_EQ(FilesExcept(fixtures), std::vector<std::string>{});
            continue;
        }
        const std::vector<Image> frames = ReadAll(Path(c.output));
        const std::vector<Image> expected = ReadAll(clean);
        if (c.silentAt >= 0) {
            // The tone plays on either side; the refused packet's moment (20 ms; the decoder
            // may put it one packet late) is silence, and the tone still ends at 0.5 s: the
            // moment was not dropped, which would pull the rest of the sound early.
            const Sound sound = ReadSound(Path(c.output));
            EXPECT_GT(sound.Loudness(0.05, c.silentAt - 0.03), 0.2);
            EXPECT_GT(sound.Loudness(c.silentAt + 0.07, 0.45), 0.2);
            EXPECT_GT(sound.Loudness(0.48, 0.49), 0.2);
            EXPECT_LT(sound.Loudness(0.56, 0.7), 0.02);
            double quietest = 1.0;
            for (double t = c.silentAt - 0.005; t < c.silentAt + 0.035; t += 0.0025)
                quietest = std::min(quietest, sound.Loudness(t, t + 0.01));
            EXPECT_LT(quietest, 0.02);
        }
        if (c.shown.empty()) {
            EXPECT_GE(frames.size(), 1u);
            EXPECT_LT(frames.size(), 8u);
        } else {
            ASSERT_EQ(frames.size(), c.shown.size());
            for (size_t i = 0; i < frames.size(); ++i) {
                SCOPED_TRACE(i);
                ExpectPremultipliedEqual(expected[size_t(c.shown[i])], frames[i], 0);
            }
        }
        for (const std::string& name : FilesExcept(fixtures)) fs::remove(Path(name));
    }
}

// ---- interruption ----

TEST_F(RenderTool, InterruptedRenderLeavesNoFile) {
    for (const char* output : {"long.mp4", "long.gif"}) {
        SCOPED_TRACE(output);
        const pid_t pid = Start({"builtin:dancer", Path(output).string(), "--plugin", VYR_PASSTHROUGH_PATH, "--size",
                                 "32x18", "--frames", "1000000", "--quiet"});
        ASSERT_GT(pid, 0);
        // Wait for the temporary file, so the signal lands in the middle of the render.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (FilesExcept({".stdout", ".stderr"}).empty() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ::kill(pid, SIGINT);
        const RunResult run = Finish(pid);
        EXPECT_EQ(run.exitCode, 130) << run.errors;
        EXPECT_NE(run.errors.find("interrupted"), std::string::npos) << run.errors;
        EXPECT_EQ(FilesExcept({}), std::vector<std::string>{});
    }
}

}  // namespace
}  // namespace vyr::render

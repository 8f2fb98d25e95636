// The recording's start and stop with their messages, and the read-backs that feed it and the
// virtual camera.
#include "live/Outputs.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "hostlib/Errors.h"
#include "hostlib/Files.h"
#include "hostlib/Sinks.h"

namespace vyr::live {

// Each check throws a ToolError naming the folder: first when it is not a directory, then when
// access() refuses write permission for it.
void CheckRecordingFolder(const std::string& folder) {
    if (!std::filesystem::is_directory(folder)) throw host::ToolError("--record-dir " + folder + ": no such folder");
    if (::access(folder.c_str(), W_OK) != 0) throw host::ToolError("--record-dir " + folder + ": not writable");
}

using namespace host;

// sinkOptions_ keeps the size, frame rate and background that every later recording starts from.
// The virtual camera is opened only when --virtual-camera names one, so loopback_ stays null
// otherwise.
LiveOutputs::LiveOutputs(const LiveOptions& options, int width, int height, double fps, const Background& background,
                         GlFrameHost& host)
    : options_(options), host_(host) {
    sinkOptions_.width = width;
    sinkOptions_.height = height;
    sinkOptions_.fps = fps;
    sinkOptions_.background = background;
    if (!options.virtualCamera.empty())
        loopback_ = std::make_unique<Loopback>(options.virtualCamera, width, height, fps, background);
}

namespace {

// Mono 32-bit float samples as a WAV file.
void WriteFloatWav(const std::string& path, const std::vector<float>& samples, int rate) {
    // A 44-byte header followed by the samples as they lie in memory. For 48000 samples, data is
    // 192000 bytes and the RIFF size at offset 4 is 36 + 192000 = 192036.
    std::vector<uint8_t> bytes(44 + samples.size() * sizeof(float));
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(bytes.data() + at, &v, 4); };
    auto put16 = [&](size_t at, uint16_t v) { std::memcpy(bytes.data() + at, &v, 2); };
    const uint32_t data = uint32_t(samples.size() * sizeof(float));
    std::memcpy(bytes.data(), "RIFF", 4);
    put32(4, 36 + data);
    std::memcpy(bytes.data() + 8, "WAVEfmt ", 8);
    put32(16, 16);
    put16(20, 3);  // IEEE float
    put16(22, 1);  // mono
    put32(24, uint32_t(rate));
    // One channel of 4-byte samples, so the byte rate is rate * 4, each block is 4 bytes and each
    // sample is 32 bits.
    put32(28, uint32_t(rate) * 4);
    put16(32, 4);
    put16(34, 32);
    std::memcpy(bytes.data() + 36, "data", 4);
    put32(40, data);
    std::memcpy(bytes.data() + 44, samples.data(), data);
    WriteFileAtomically(path, bytes);
}

}  // namespace

// Only the pointer is kept, so the track must outlive every recording that uses it.
void LiveOutputs::SetSound(const std::vector<float>* track, int64_t loopSamples, int rate) {
    track_ = track;
    loopSamples_ = loopSamples;
    rate_ = rate;
}

// The oldest frame read back goes to the virtual camera and the recording.
void LiveOutputs::DeliverReadBack() {
    // The read-back must be finished even when the recorder has no free buffer. In that case the
    // picture lands in spare_, so the virtual camera still gets it.
    Image* buffer = recorder_ ? recorder_->Free(options_.step) : nullptr;
    int64_t slot = 0;
    host_.FinishReadBack(buffer ? *buffer : spare_, slot);
    if (loopback_) loopback_->Write(buffer ? *buffer : spare_);
    if (!recorder_) return;
    if (!buffer) {
        recorder_->Drop();  // the next picture fills its time
        return;
    }
    // The count is the slot's distance from the last slot delivered. With lastSlot_ 4 and slot 6
    // the frame fills 2 frames of the file. lastSlot_ only moves forward.
    recorder_->Submit(buffer, slot - lastSlot_);
    if (slot > lastSlot_) lastSlot_ = slot;
}

// Pending read-backs are drained first so the last frames reach the recorder before it is
// finished. Moving recorder_ out makes recorder() null from here on.
void LiveOutputs::StopRecording() {
    while (host_.pendingReadBacks() > 0) DeliverReadBack();
    const std::unique_ptr<Recorder> finished = std::move(recorder_);
    // The destructor deletes the temporary WAV and clears its name on every way out of this
    // function, whether Finish() returns or throws.
    struct RemoveSound {
        std::string& path;
        ~RemoveSound() {
            if (!path.empty()) std::remove(path.c_str());
            path.clear();
        }
    } removeSound{soundFile_};
    try {
        finished->Finish();
        std::fprintf(stderr, "vyr-live: recorded %s: %lld frames (%.1f s), %lld dropped\n", finished->path().c_str(),
                     static_cast<long long>(finished->written()), finished->written() / sinkOptions_.fps,
                     static_cast<long long>(finished->dropped()));
    } catch (const ToolError& error) {
        std::fprintf(stderr, "vyr-live: %s\n", error.what());
        failed_ = true;
    }
}

// The recorder is still null here, so frames already in flight go only to the virtual camera. They
// were timed against the old recordStart_.
void LiveOutputs::StartRecording(double seconds) {
    while (host_.pendingReadBacks() > 0) DeliverReadBack();  // timed on the clock of no recording
    const std::string path = RecordingName(options_.recordDir, options_.recordFormat, std::time(nullptr));
    // The sound played from this moment on, one loop of it (repeated by the writer), or what
    // is left of it when it plays once.
    SinkOptions sinkOptions = sinkOptions_;
    try {
        // Gif and webp recordings carry no sound, so no WAV is written for them.
        if (track_ && !track_->empty() && options_.recordFormat != "gif" && options_.recordFormat != "webp") {
            // A worked example: at 2.5 s and 48000 Hz, from = 120000. With a 96000-sample loop the
            // piece is 96000 samples starting at index 24000 and wrapping around. Without a loop
            // it is what remains after `from`, or empty when `from` is past the end.
            const int64_t from = std::llround(seconds * rate_);
            std::vector<float> piece;
            const int64_t length = loopSamples_ > 0 ? loopSamples_ : std::max<int64_t>(0, int64_t(track_->size()) - from);
            piece.reserve(size_t(length));
            for (int64_t i = 0; i < length; ++i) {
                const int64_t at = loopSamples_ > 0 ? (from + i) % loopSamples_ : from + i;
                // Indices past the track's end are written as silence.
                piece.push_back(at < int64_t(track_->size()) ? (*track_)[size_t(at)] : 0.0f);
            }
            if (!piece.empty()) {
                soundFile_ = (std::filesystem::temp_directory_path() /
                              ("vyr-live-sound-" + std::to_string(::getpid()) + ".wav"))
                                 .string();
                WriteFloatWav(soundFile_, piece, rate_);
                // The last field is the loop's length in seconds when the sound repeats, and -1
                // when it plays once.
                sinkOptions.audio = {soundFile_, 0.0, loopSamples_ > 0 ? double(length) / rate_ : -1.0};
            }
        }
        // When OpenSink throws, the catch below deletes the WAV just written and marks the outputs
        // as failed.
        recorder_ = std::make_unique<Recorder>(OpenSink(path, sinkOptions), path);
    } catch (const ToolError& error) {
        std::fprintf(stderr, "vyr-live: cannot record: %s\n", error.what());
        if (!soundFile_.empty()) std::remove(soundFile_.c_str());
        soundFile_.clear();
        failed_ = true;
        return;
    }
    // These are set only when the recorder opened. With lastSlot_ at -1, a first frame at slot 0
    // fills exactly one frame.
    recordStart_ = seconds;
    lastSlot_ = -1;
    if (!options_.quiet) std::fprintf(stderr, "vyr-live: recording %s\n", path.c_str());
}

void LiveOutputs::ToggleRecording(double seconds) {
    if (recorder_)
        StopRecording();
    else
        StartRecording(seconds);
}

// Nothing is read back while neither a recording nor a virtual camera takes frames. The oldest
// read-back is delivered only once kReadBacksInFlight are pending, so the GL thread is never made
// to wait.
void LiveOutputs::FrameDrawn(double seconds) {
    if (!recorder_ && !loopback_) return;
    if (host_.pendingReadBacks() == GlFrameHost::kReadBacksInFlight) DeliverReadBack();
    // The slot is the frame's time on the recording's clock: 1.0 s after the start at 30 fps gives
    // slot 30.
    host_.StartReadBack(std::llround((seconds - recordStart_) * sinkOptions_.fps));
}

void LiveOutputs::Finish() {
    if (recorder_) StopRecording();
}

}  // namespace vyr::live

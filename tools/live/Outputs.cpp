// The recording's start and stop with their messages, and the read-backs that feed it and the
// virtual camera.
#include "live/Outputs.h"

#include <cmath>
#include <cstdio>
#include <ctime>

#include "hostlib/Errors.h"
#include "hostlib/Sinks.h"

namespace vyr::live {

using namespace host;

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

// The oldest frame read back goes to the virtual camera and the recording.
void LiveOutputs::DeliverReadBack() {
    Image* buffer = recorder_ ? recorder_->Free(options_.step) : nullptr;
    int64_t slot = 0;
    host_.FinishReadBack(buffer ? *buffer : spare_, slot);
    if (loopback_) loopback_->Write(buffer ? *buffer : spare_);
    if (!recorder_) return;
    if (!buffer) {
        recorder_->Drop();  // the next picture fills its time
        return;
    }
    recorder_->Submit(buffer, slot - lastSlot_);
    if (slot > lastSlot_) lastSlot_ = slot;
}

void LiveOutputs::StopRecording() {
    while (host_.pendingReadBacks() > 0) DeliverReadBack();
    const std::unique_ptr<Recorder> finished = std::move(recorder_);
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

void LiveOutputs::StartRecording(double seconds) {
    while (host_.pendingReadBacks() > 0) DeliverReadBack();  // timed on the clock of no recording
    const std::string path = RecordingName(options_.recordDir, options_.recordFormat, std::time(nullptr));
    try {
        recorder_ = std::make_unique<Recorder>(OpenSink(path, sinkOptions_), path);
    } catch (const ToolError& error) {
        std::fprintf(stderr, "vyr-live: cannot record: %s\n", error.what());
        failed_ = true;
        return;
    }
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

void LiveOutputs::FrameDrawn(double seconds) {
    if (!recorder_ && !loopback_) return;
    if (host_.pendingReadBacks() == GlFrameHost::kReadBacksInFlight) DeliverReadBack();
    host_.StartReadBack(std::llround((seconds - recordStart_) * sinkOptions_.fps));
}

void LiveOutputs::Finish() {
    if (recorder_) StopRecording();
}

}  // namespace vyr::live

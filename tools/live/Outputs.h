// Where the effect's frames go besides the window: the recording R starts and stops, and the
// virtual camera. Each frame is read back a frame later (so the GL thread never waits for it)
// and handed to the recording's writer thread; the frame's time on the recording's clock
// decides how many frames of the file it fills.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hostlib/FrameSink.h"
#include "hostlib/GlFrameHost.h"
#include "hostlib/Image.h"
#include "live/LiveOptions.h"
#include "live/Loopback.h"
#include "live/Recorder.h"

namespace vyr::live {

// Whether recordings can go to `folder`: an error naming it when it is missing or not writable,
// so that R does not fail in the middle of a show.
void CheckRecordingFolder(const std::string& folder);

class LiveOutputs {
public:
    // Opens the virtual camera when --virtual-camera names one; `host` reads the frames back.
    LiveOutputs(const LiveOptions& options, int width, int height, double fps, const host::Background& background,
                host::GlFrameHost& host);

    // The sound played with the pictures (mono at `rate`, repeating every `loopSamples`; 0:
    // once), which recordings then carry in step with their pictures. Kept by reference.
    void SetSound(const std::vector<float>* track, int64_t loopSamples, int rate);
    // Starts a recording at `seconds` of effect time, or finishes the one running.
    void ToggleRecording(double seconds);
    // After the plugin has drawn the frame at `seconds`: starts its read-back when anything
    // takes frames, taking the oldest one pending first.
    void FrameDrawn(double seconds);
    // Finishes a recording still running.
    void Finish();

    const Recorder* recorder() const { return recorder_.get(); }
    double recordStart() const { return recordStart_; }
    // A recording could not start or lost its file.
    bool failed() const { return failed_; }

private:
    void DeliverReadBack();
    void StartRecording(double seconds);
    void StopRecording();

    const LiveOptions& options_;
    host::GlFrameHost& host_;
    host::SinkOptions sinkOptions_;
    std::unique_ptr<Loopback> loopback_;
    std::unique_ptr<Recorder> recorder_;
    bool failed_ = false;
    double recordStart_ = 0.0;
    int64_t lastSlot_ = -1;
    host::Image spare_;  // a read-back with no free buffer to go to
    const std::vector<float>* track_ = nullptr;
    int64_t loopSamples_ = 0;
    int rate_ = 0;
    std::string soundFile_;  // the recording's sound, from its start, while it runs
};

}  // namespace vyr::live

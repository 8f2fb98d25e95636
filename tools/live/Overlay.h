// The text vyr-live draws over the picture with Dear ImGui, between LiveWindow::Draw and
// FinishText: the status line at the bottom (with what the sound is doing, when there is sound)
// and the parameter list at the top left.
#pragma once

#include <cstdint>
#include <string>

#include "hostlib/SoundAnalysis.h"
#include "live/Beat.h"
#include "live/Controls.h"
#include "live/Recorder.h"

namespace vyr::live {

struct StatusLine {
    double effectFps = 0.0, inputFps = 0.0;
    int64_t dropped = 0;       // input pictures the effect never showed
    bool inputLost = false;    // a camera or pipe lost and waited for, the last picture held
    std::string renderer;      // GL_RENDERER
    const Recorder* recorder = nullptr;  // the recording running, if any
    double recordedSeconds = 0.0;
    std::string learning;      // the parameter a MIDI control is being learned for, if any
    const host::SoundFrame* sound = nullptr;  // what the sound is doing, when there is sound
    BeatNow beat;              // the tempo and bar played to, and where they come from
    int preset = 0;            // the preset last recalled or stored, 0: none
    int presetPending = 0;     // a recall waiting for the next bar
    double morph = -1.0;       // 0..1 through a glide to a preset, -1: none
};
// Draws the status line at the bottom of the window, as many lines as the window's width
// needs, the tempo and the beat first: the meters (level, low, mid, high) as bars with the
// onset and beat lamps, then the rates and the renderer. Returns its height.
float DrawStatus(const StatusLine& status);

// The keys and what they do, over the middle of the picture (H or ?).
void DrawKeyHelp();

// The playable parameters with their values, the selected one marked, at the top left and
// above the status line (`statusHeight`, 0 without one). When the window is too short for
// every row it shows the rows around the selection, with a line for each end saying how
// many more there are.
void DrawParamList(const std::string& title, const ParamPanel& panel, float statusHeight);

}  // namespace vyr::live

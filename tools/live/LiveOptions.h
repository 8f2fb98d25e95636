// The command line of vyr-live, and the timed key presses a --script file holds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hostlib/CommandLine.h"

namespace vyr::live {

// What vyr-live takes beyond the common options: a file input loops, --param takes no ramps,
// keyframes loop with the input.
struct LiveOptions : host::CommonOptions {
    // No --background: the checker on screen, black under recordings and the virtual camera.
    LiveOptions() : CommonOptions("") {}

    int windowWidth = 0, windowHeight = 0;  // 0: the effect's size
    int cameraWidth = 0, cameraHeight = 0;  // asked of a camera; 0: its own
    bool fullscreen = false;
    bool overlay = false;    // the parameter list shown from the start
    bool status = true;      // the line with the rates and the renderer
    std::string select;      // the parameter selected at the start
    bool step = false;       // a fixed-step clock: every input frame shown, time = frame / fps
    int64_t frames = -1;     // quit after this many effect frames; -1: when the window closes
    std::string screenshot;  // a PNG of the window after the last frame
    std::string script;      // timed key presses
    std::string midiMap;     // MIDI control-change numbers to parameters
    std::string midiPort;    // the port to open (a number or part of its name); empty: the first
    std::string recordDir = ".";  // where recordings go
    std::string recordFormat = "mp4";  // their extension, as vyr-render's outputs
    std::string virtualCamera;    // a video4linux2 loopback device the effect is written to
    std::string audioIn;          // a sound capture device to follow: ALSA's name, or pulse:SOURCE
    std::string audio;            // a song to follow and play instead of the input's sound
    bool mute = false;            // the sound followed but not played
    bool midiClock = false;       // the tempo and bar from MIDI clock on the MIDI input
    std::string osc;              // [ADDRESS:]PORT to take OSC on; empty: none
    std::string oscSend;          // ADDRESS:PORT every change is echoed to; empty: none
    std::string presetDir;        // empty: $XDG_CONFIG_HOME/vyr-petla/presets
    std::string morph;            // the glide to a recalled preset: beats ("4") or seconds ("2s")
    bool morphOnBar = false;      // a recall waits for the next bar
};

// Throws a usage error for unknown options, missing or malformed values.
LiveOptions ParseLiveOptions(const std::vector<std::string>& arguments);
std::string LiveUsageText();

// One key press of a script: pressed just before effect frame `frame` (0-based) is drawn.
struct ScriptKey {
    int64_t frame = 0;
    int keycode = 0;  // SDL_Keycode
    bool shift = false;  // "Shift+1"
    std::string name;
};

// "FRAME KEY" a line (KEY as SDL names keys: Down, Right, Tab, F, Return; "Shift+" before it
// holds Shift); blank lines and '#' comments skipped. Throws a usage error "FILE:LINE: reason"; keys come back in frame order.
std::vector<ScriptKey> ParseScript(const std::string& text, const std::string& fileName);
std::vector<ScriptKey> ReadScript(const std::string& path);

}  // namespace vyr::live

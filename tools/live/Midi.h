// MIDI control changes played onto parameters: the map file (one "CC NAME" a line), the learn
// step that binds the next control moved to the selected parameter, and the input port.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "hostlib/Params.h"

namespace vyr::live {

class MidiMap {
public:
    static constexpr int kControls = 128;  // control-change numbers 0..127

    // Parses a map file's text: "CC NAME" a line, NAME a parameter's name or display name as
    // --param takes it (spaces allowed, quotes optional), or "note N preset K" for a note that
    // recalls preset K (1..9); blank lines and '#' comments skipped.
    // Throws a usage error "FILE:LINE: reason" for the first bad line.
    static MidiMap Parse(const std::string& text, const std::string& fileName,
                         const std::vector<host::ParamInfo>& params);
    // Reads `path`; a file that does not exist yet is an empty map (learn will write it).
    static MidiMap Read(const std::string& path, const std::vector<host::ParamInfo>& params);

    // The parameter index control `control` plays, or -1.
    int ParamFor(int control) const;
    // Binds `control` to the parameter `index`, replacing what either was bound to before.
    void Bind(int control, uint32_t index);
    size_t size() const { return controls_.size() + notes_.size(); }
    // The preset note `note` recalls, or 0.
    int PresetFor(int note) const;
    void BindNote(int note, int preset);

    // The file's text, one line per control in order, names as the plugin gives them.
    std::string Format(const std::vector<host::ParamInfo>& params) const;
    // Writes Format() to `path` through a temporary file, so a crash never leaves half a map.
    void Save(const std::string& path, const std::vector<host::ParamInfo>& params) const;

private:
    std::map<int, uint32_t> controls_;  // control number -> parameter index
    std::map<int, int> notes_;          // note number -> preset slot
};

// A control change taken out of a raw MIDI message; false for any other message.
bool ControlChange(const std::vector<unsigned char>& message, int& control, int& value);
// A note struck (a note-on with a velocity above 0); false for any other message.
bool NoteOn(const std::vector<unsigned char>& message, int& note);

// What the window does with a control change: learn binds it (and saves the map), otherwise a
// bound control sets its parameter. Kept apart from the device so it is tested without one.
class MidiLearn {
public:
    MidiLearn(MidiMap map, std::string path) : map_(std::move(map)), path_(std::move(path)) {}

    void Arm(uint32_t index) { armed_ = true, target_ = index; }
    void Disarm() { armed_ = false; }
    bool armed() const { return armed_; }
    uint32_t target() const { return target_; }

    // Learned: the control now plays the armed parameter (the map is saved). Otherwise the
    // parameter it plays and the value as 0..1 in `index`/`amount`, or nothing when unbound.
    enum class Result { Nothing, Learned, Played };
    Result OnControl(int control, int value, const std::vector<host::ParamInfo>& params, uint32_t& index,
                     float& amount);
    // A note: learned for `preset` (the one last recalled or stored, 0: none) while learning,
    // otherwise the preset it recalls in `slot`.
    Result OnNote(int note, int preset, const std::vector<host::ParamInfo>& params, int& slot);
    const MidiMap& map() const { return map_; }
    const std::string& path() const { return path_; }

private:
    MidiMap map_;
    std::string path_;
    bool armed_ = false;
    uint32_t target_ = 0;
};

// The first MIDI input (or the one `port` names: a number or part of its name) through RtMidi
// on the ALSA sequencer, with the clock's messages when `clock`. Without a sequencer or a
// port, open() is false and why() says why. RtMidi stamps and queues the messages on its own
// thread; Poll takes them from its queue without a lock.
class MidiInput {
public:
    MidiInput(const std::string& port, bool clock);
    ~MidiInput();
    bool open() const { return open_; }
    const std::string& why() const { return why_; }
    const std::string& name() const { return name_; }
    // The next pending message and the seconds since the one before it; false when none is
    // waiting.
    bool Poll(std::vector<unsigned char>& message, double& sincePrevious);

private:
    struct State;
    std::unique_ptr<State> state_;
    bool open_ = false;
    std::string why_, name_;
};

}  // namespace vyr::live

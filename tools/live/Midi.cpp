// The MIDI map file, control-change messages, learning, and the RtMidi input (or its absence).
#include "live/Midi.h"

#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <sstream>

#include "hostlib/Errors.h"
#include "hostlib/Files.h"

#ifdef VYR_HAVE_RTMIDI
#include <RtMidi.h>
#endif

namespace vyr::live {

using host::ParamInfo;
using host::UsageError;

namespace {

// Only the high nibble is compared, through kStatusMask, so messages on every channel are accepted
// alike.
constexpr unsigned char kControlChangeStatus = 0xB0;
constexpr unsigned char kNoteOnStatus = 0x90;  // high nibble; the low one is the channel
constexpr unsigned char kStatusMask = 0xF0;
// A controller's largest value: the value is divided by it, so 127 plays 1.0 and 64 plays about
// 0.504.
constexpr int kControlValueMost = 127;

// Strips spaces, tabs and the carriage return left by CRLF files. A line of only those becomes
// empty and is skipped as blank.
std::string Trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

}  // namespace

// Line numbers count every line read, including skipped blanks and comments, so errors point at
// the real line. `fail` only builds the error and each check throws it, so the first bad line
// stops the parse.
MidiMap MidiMap::Parse(const std::string& text, const std::string& fileName, const std::vector<ParamInfo>& params) {
    MidiMap map;
    std::istringstream lines(text);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        auto fail = [&](const std::string& reason) {
            return UsageError(fileName + ":" + std::to_string(number) + ": " + reason);
        };
        line = Trim(line);
        if (line.empty() || line[0] == '#') continue;
        // "note" must be followed by whitespace. Anything else, including "note" alone, goes on to
        // the control path and fails there as a bad control number.
        if (line.rfind("note", 0) == 0 && line.size() > 4 && (line[4] == ' ' || line[4] == '\t')) {
            std::istringstream words(line.substr(4));
            std::string noteText, presetWord, slotText, extra;
            words >> noteText >> presetWord >> slotText;
            // At most three plain digits, so stoi sees no sign and cannot overflow; "128" passes
            // this check and is then refused by the range test.
            const bool noteDigits = !noteText.empty() && noteText.size() <= 3 &&
                                    noteText.find_first_not_of("0123456789") == std::string::npos;
            const int note = noteDigits ? std::stoi(noteText) : -1;
            if (note < 0 || note >= kControls) throw fail("note number must be 0 to 127, not '" + noteText + "'");
            // Exactly the word "preset", one digit 1..9, and nothing after it: "note 60 preset 3
            // x" is refused.
            if (presetWord != "preset" || slotText.size() != 1 || slotText[0] < '1' || slotText[0] > '9' ||
                (words >> extra))
                throw fail("expected \"note N preset 1..9\"");
            if (map.notes_.count(note)) throw fail("note " + noteText + " is mapped twice");
            // The slot digit's character value turned into 1..9.
            map.notes_[note] = slotText[0] - '0';
            continue;
        }
        const size_t gap = line.find_first_of(" \t");
        const std::string controlText = line.substr(0, gap);
        // The rest of the line after the first space or tab. Only a name quoted at both ends loses
        // its quotes: `7 "Dry Mix"` binds Dry Mix.
        std::string name = gap == std::string::npos ? "" : Trim(line.substr(gap));
        if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
        const bool digits = !controlText.empty() && controlText.size() <= 3 &&
                            controlText.find_first_not_of("0123456789") == std::string::npos;
        const int control = digits ? std::stoi(controlText) : -1;
        if (control < 0 || control >= kControls)
            throw fail("control number must be 0 to 127, not '" + controlText + "'");
        if (name.empty()) throw fail("expected \"CC NAME\": control " + controlText + " names no parameter");
        const ParamInfo* param = nullptr;
        try {
            // A lookup failure is re-thrown as a usage error carrying this file and line number.
            param = &host::FindParam(params, name);
        } catch (const host::ToolError& error) {
            throw fail(error.what());
        }
        if (param->IsText()) throw fail("parameter " + param->displayName + " takes text, not a controller");
        if (map.controls_.count(control)) throw fail("control " + controlText + " is mapped twice");
        // The parameter's own index is stored, not its position in `params`.
        map.controls_[control] = param->index;
    }
    return map;
}

// A file that cannot be opened counts as an empty map only when stat confirms it does not exist; a
// file that exists but cannot be read is an error.
MidiMap MidiMap::Read(const std::string& path, const std::vector<ParamInfo>& params) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0 && errno == ENOENT) return MidiMap();
        throw UsageError("cannot read MIDI map " + path);
    }
    // The whole file is read into one string before parsing.
    return Parse(std::string(std::istreambuf_iterator<char>(in), {}), path, params);
}

int MidiMap::ParamFor(int control) const {
    const auto found = controls_.find(control);
    return found == controls_.end() ? -1 : static_cast<int>(found->second);
}

// Any other control already bound to `index` is erased first, so a parameter has at most one
// control. With 7 on Gain, Bind(9, Gain) leaves only 9 on Gain.
void MidiMap::Bind(int control, uint32_t index) {
    for (auto it = controls_.begin(); it != controls_.end();)
        it = it->second == index ? controls_.erase(it) : std::next(it);
    controls_[control] = index;
}

int MidiMap::PresetFor(int note) const {
    const auto found = notes_.find(note);
    return found == notes_.end() ? 0 : found->second;
}

// Same rule for notes: any other note recalling `preset` is unbound first, so each preset keeps
// one note.
void MidiMap::BindNote(int note, int preset) {
    for (auto it = notes_.begin(); it != notes_.end();) it = it->second == preset ? notes_.erase(it) : std::next(it);
    notes_[note] = preset;
}

// Controls come out in ascending number, then notes in ascending number. Each control is written
// under the parameter's `name`, and a control whose index matches no parameter is left out.
std::string MidiMap::Format(const std::vector<ParamInfo>& params) const {
    std::string text = "# MIDI control change -> parameter, and note -> preset, written by vyr-live\n";
    for (const auto& [control, index] : controls_)
        for (const ParamInfo& param : params)
            if (param.index == index) text += std::to_string(control) + " " + param.name + "\n";
    for (const auto& [note, preset] : notes_) text += "note " + std::to_string(note) + " preset " + std::to_string(preset) + "\n";
    return text;
}

void MidiMap::Save(const std::string& path, const std::vector<ParamInfo>& params) const {
    const std::string text = Format(params);
    host::WriteFileAtomically(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// The low status nibble (the channel) is ignored. Data bytes are masked to 7 bits, so control and
// value are always 0..127.
bool ControlChange(const std::vector<unsigned char>& message, int& control, int& value) {
    if (message.size() < 3 || (message[0] & kStatusMask) != kControlChangeStatus) return false;
    control = message[1] & 0x7F;
    value = message[2] & 0x7F;
    return true;
}

bool NoteOn(const std::vector<unsigned char>& message, int& note) {
    // A note-on with velocity 0 is the common MIDI way of sending a note-off, so it is not counted
    // as a strike.
    if (message.size() < 3 || (message[0] & kStatusMask) != kNoteOnStatus || (message[2] & 0x7F) == 0) return false;
    note = message[1] & 0x7F;
    return true;
}

// Learning a note needs a preset to bind. When armed with preset 0, the note falls through to a
// normal lookup and learning stays armed.
MidiLearn::Result MidiLearn::OnNote(int note, int preset, const std::vector<ParamInfo>& params, int& slot) {
    if (armed_ && preset > 0) {
        map_.BindNote(note, preset);
        map_.Save(path_, params);
        armed_ = false;
        slot = preset;
        return Result::Learned;
    }
    slot = map_.PresetFor(note);
    return slot ? Result::Played : Result::Nothing;
}

// When armed, the first control moved is bound whatever its value; `amount` is left untouched and
// the map is saved at once. Otherwise a bound control yields its parameter and value / 127.
MidiLearn::Result MidiLearn::OnControl(int control, int value, const std::vector<ParamInfo>& params, uint32_t& index,
                                       float& amount) {
    if (armed_) {
        map_.Bind(control, target_);
        map_.Save(path_, params);
        armed_ = false;
        index = target_;
        return Result::Learned;
    }
    const int bound = map_.ParamFor(control);
    if (bound < 0) return Result::Nothing;
    index = static_cast<uint32_t>(bound);
    amount = static_cast<float>(value) / kControlValueMost;
    return Result::Played;
}

#ifdef VYR_HAVE_RTMIDI

struct MidiInput::State {
    std::unique_ptr<RtMidiIn> in;
};

// Where the ALSA sequencer lives; without it ALSA and RtMidi would only print their own
// complaints to the terminal.
constexpr const char* kSequencerDevice = "/dev/snd/seq";

// Every failure below leaves `open_` false and puts the reason in `why_`; RtMidi errors are caught
// here instead of escaping the constructor.
MidiInput::MidiInput(const std::string& port, bool clock) : state_(std::make_unique<State>()) {
    struct stat info {};
    // Checked before RtMidi is created, so a machine without the sequencer gets one plain line.
    if (::stat(kSequencerDevice, &info) != 0) {
        why_ = std::string("no MIDI: this machine has no ALSA sequencer (") + kSequencerDevice + ")";
        return;
    }
    try {
        state_->in = std::make_unique<RtMidiIn>(RtMidi::LINUX_ALSA, "vyr-live");
        // Failures are reported through why(), not printed by RtMidi itself.
        state_->in->setErrorCallback([](RtMidiError::Type, const std::string&, void*) {}, nullptr);
        const unsigned count = state_->in->getPortCount();
        if (count == 0) {
            why_ = "no MIDI: the ALSA sequencer lists no input ports";
            return;
        }
        // `count` stands for "none chosen". Ports are tried in order and the first match wins; an
        // empty `port` takes port 0. A port "2" picks port 0 if that port's name contains "2".
        unsigned chosen = count;
        for (unsigned i = 0; i < count && chosen == count; ++i) {
            const std::string name = state_->in->getPortName(i);
            if (port.empty() || port == std::to_string(i) || name.find(port) != std::string::npos) chosen = i;
        }
        if (chosen == count) {
            why_ = "no MIDI: no input port matches '" + port + "'";
            return;
        }
        name_ = state_->in->getPortName(chosen);
        // Sysex and active sensing are always ignored. Timing (clock) messages are ignored unless
        // `clock` asks for them.
        state_->in->ignoreTypes(true, !clock, true);  // sysex, timing (but for --midi-clock) and active sensing
        state_->in->openPort(chosen, "vyr-live in");
        open_ = true;
    } catch (const RtMidiError& error) {
        why_ = "no MIDI: " + error.getMessage();
    }
}

// getMessage fills `message` and returns the time since the previous message. An empty message
// means the queue had nothing.
bool MidiInput::Poll(std::vector<unsigned char>& message, double& sincePrevious) {
    if (!open_) return false;
    sincePrevious = state_->in->getMessage(&message);
    return !message.empty();
}

#else

// The build without RtMidi: the input is never open, and Poll always reports no message.
struct MidiInput::State {};

MidiInput::MidiInput(const std::string&, bool) : state_(std::make_unique<State>()) {
    why_ = "no MIDI: this build was made without RtMidi";
}

bool MidiInput::Poll(std::vector<unsigned char>&, double&) { return false; }

#endif

// Defined after both State variants, so unique_ptr destroys whichever one was compiled.
MidiInput::~MidiInput() = default;

}  // namespace vyr::live

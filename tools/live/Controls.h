// The parameters as the live window lets a performer play them: one selected at a time, moved
// by keys (numbers in steps of their range, options through their labels, switches on and off)
// or set outright by a MIDI controller.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hostlib/Params.h"

namespace vyr::live {

using host::ParamInfo;

// The rows a list shows: `count` of them from `first`.
struct VisibleRows {
    size_t first = 0;
    size_t count = 0;
};

class ParamPanel {
public:
    // Key presses from one end of a number's range to the other.
    static constexpr int kStepsPerRange = 20;

    // Text parameters cannot be played and are left out. `values` holds each parameter's value
    // by index, as the plugin has it.
    ParamPanel(const std::vector<ParamInfo>& params, const std::vector<float>& values);

    const std::vector<ParamInfo>& params() const { return params_; }
    size_t size() const { return params_.size(); }
    size_t selected() const { return selected_; }  // position in params(); 0 when empty
    float value(size_t position) const { return values_[position]; }

    // Moves the selection by `delta` places, round the ends.
    void Move(int delta);
    // Selects the parameter `name` names (as --param matches it); throws a usage error otherwise.
    void Select(const std::string& name);
    // One step of the selected parameter in `direction` (+1 or -1): numbers by a twentieth of
    // their range (integers by at least 1) and stopped at the ends, options to the next label
    // round the ends, switches toggled whatever the direction. False when nothing changed.
    bool Step(int direction);
    // A controller's position 0..1 on the parameter at `position`: numbers across their range,
    // options to the label at that share, switches on from the upper half. False when unchanged.
    bool SetFromController(size_t position, float amount);
    // Where the parameter `index` is in params(), or size() when it is not there (text).
    size_t PositionOf(uint32_t index) const;
    // Sets a value the plugin was sent some other way (keyframes), so the panel shows it.
    void Show(uint32_t index, float value);

    // What the overlay shows: "Palette  Ember", "Amount  0.45", "Trails  on".
    std::string ValueText(size_t position) const;
    // The rows to show when only `fit` (at least one) fit: the selection always among them,
    // and the rows shown moved no further than that needs since the last call.
    VisibleRows Visible(size_t fit) const;

private:
    std::vector<ParamInfo> params_;
    std::vector<float> values_;
    size_t selected_ = 0;
    // Where the list was scrolled to: what the window shows, not what is played.
    mutable size_t firstVisible_ = 0;
};

}  // namespace vyr::live

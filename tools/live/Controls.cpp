// Stepping, controller positions and value text of the parameter panel.
#include "live/Controls.h"

#include "ffgl/FFGLAbi.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vyr::live {

namespace {

// The element of an option whose value is nearest `value` (hosts may send values between).
size_t NearestElement(const ParamInfo& param, float value) {
    // Starts at element 0, and the strict comparison keeps the earlier element on a tie, so a
    // value halfway between two elements counts as the lower one.
    size_t best = 0;
    for (size_t i = 1; i < param.elementValues.size(); ++i)
        if (std::fabs(param.elementValues[i] - value) < std::fabs(param.elementValues[best] - value)) best = i;
    return best;
}

bool IsInteger(const ParamInfo& param) { return param.type == FF_TYPE_INTEGER; }

}  // namespace

ParamPanel::ParamPanel(const std::vector<ParamInfo>& params, const std::vector<float>& values) {
    for (const ParamInfo& param : params) {
        if (param.IsText()) continue;
        params_.push_back(param);
        // The incoming values are indexed by the plugin's parameter index, not by panel position,
        // so the two vectors stay parallel only after text parameters are skipped; an index past
        // the end falls back to the default.
        values_.push_back(param.index < values.size() ? values[param.index] : param.defaultValue);
    }
}

void ParamPanel::Move(int delta) {
    if (params_.empty()) return;
    const long count = static_cast<long>(params_.size());
    // C++ `%` keeps the sign of a negative left side, so adding `count` and taking the remainder
    // again wraps: with 5 rows, from 0 moving -1 gives -1, then 4, then 4.
    selected_ = static_cast<size_t>(((static_cast<long>(selected_) + delta) % count + count) % count);
}

void ParamPanel::Select(const std::string& name) {
    const ParamInfo& found = host::FindParam(params_, name);
    selected_ = static_cast<size_t>(&found - params_.data());
}

bool ParamPanel::Step(int direction) {
    if (params_.empty() || direction == 0) return false;
    const ParamInfo& param = params_[selected_];
    float& value = values_[selected_];
    const float before = value;
    if (param.IsSwitch()) {
        value = value > 0.5f ? 0.0f : 1.0f;
    } else if (param.IsOption() && !param.elementValues.empty()) {
        const long count = static_cast<long>(param.elementValues.size());
        // Starts from the nearest element, so a value a host left between elements steps from
        // there; the same double remainder wraps past either end.
        const long next = ((static_cast<long>(NearestElement(param, value)) + (direction > 0 ? 1 : -1)) % count + count) % count;
        value = param.elementValues[static_cast<size_t>(next)];
    } else {
        // For a range of 0..1 this gives 0.05 per press; an integer range of 0..10 gives 0.5,
        // which rounds to 1.
        float step = (param.max - param.min) / kStepsPerRange;
        if (IsInteger(param)) step = std::max(1.0f, std::round(step));
        value = std::clamp(value + (direction > 0 ? step : -step), param.min, param.max);
    }
    // Reports false when the step changed nothing, as at either end of a range.
    return value != before;
}

bool ParamPanel::SetFromController(size_t position, float amount) {
    if (position >= params_.size()) return false;
    amount = std::clamp(amount, 0.0f, 1.0f);
    const ParamInfo& param = params_[position];
    float& value = values_[position];
    const float before = value;
    if (param.IsSwitch()) {
        value = amount >= 0.5f ? 1.0f : 0.0f;
    } else if (param.IsOption() && !param.elementValues.empty()) {
        const size_t count = param.elementValues.size();
        // The share picks an equal slice: with 4 elements, 0.5 gives element 2, and 1.0 would give
        // 4, so it is held to the last element, 3.
        value = param.elementValues[std::min(count - 1, static_cast<size_t>(amount * count))];
    } else {
        value = param.min + amount * (param.max - param.min);
        if (IsInteger(param)) value = std::round(value);
    }
    return value != before;
}

size_t ParamPanel::PositionOf(uint32_t index) const {
    for (size_t i = 0; i < params_.size(); ++i)
        if (params_[i].index == index) return i;
    // Returning size() lets SetFromController reject this position through its own bounds check.
    return params_.size();
}

void ParamPanel::Show(uint32_t index, float value) {
    for (size_t i = 0; i < params_.size(); ++i)
        if (params_[i].index == index) values_[i] = value;
}

std::string ParamPanel::ValueText(size_t position) const {
    const ParamInfo& param = params_[position];
    const float value = values_[position];
    std::string text;
    if (param.IsSwitch()) {
        text = value > 0.5f ? "on" : "off";
    } else if (param.IsOption() && !param.labels.empty()) {
        // The label is chosen by the position of the nearest value; when there are fewer labels
        // than elements, the element's number is shown instead.
        const size_t element = NearestElement(param, value);
        text = element < param.labels.size() ? param.labels[element] : std::to_string(element);
    } else {
        char number[32];
        std::snprintf(number, sizeof number, IsInteger(param) ? "%.0f" : "%.3g", value);
        text = number;
    }
    return param.displayName + "  " + text;
}

VisibleRows ParamPanel::Visible(size_t fit) const {
    fit = std::max<size_t>(fit, 1);
    // When every row fits, the list starts at 0 and the stored scroll is left as it was.
    if (fit >= params_.size()) return {0, params_.size()};
    if (selected_ < firstVisible_) firstVisible_ = selected_;
    if (selected_ >= firstVisible_ + fit) firstVisible_ = selected_ + 1 - fit;
    // Keeps the last page full: with 10 rows and 4 fitting, the first row is at most 6.
    firstVisible_ = std::min(firstVisible_, params_.size() - fit);
    return {firstVisible_, fit};
}

}  // namespace vyr::live

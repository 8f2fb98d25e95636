/*
 * Builds the quickstart parameter objects. The base stores name, type, value and default, and the
 * display name starts as the name. An option parameter gives each element its index as value and
 * forces any value onto a valid index. A text parameter keeps a float value of 0 and holds its
 * default text.
 */
#include "ffgl/ffglqs/Params.h"

#include <cmath>

namespace ffglqs {

// displayName_ is initialised from name_, not name, because name has been moved from; this relies
// on name_ being declared first.
Param::Param(std::string name, uint32_t type, float value)
    : name_(std::move(name)), displayName_(name_), type_(type), value_(value), default_(value) {}

// An index past the list returns false and changes nothing.
bool Param::SetElementValue(uint32_t index, float value) {
    if (index >= elements_.size()) return false;
    elements_[index].value = value;
    return true;
}

ParamRange::ParamRange(std::string name, float value, RangeStruct range)
    : Param(std::move(name), FF_TYPE_STANDARD, value), range_(range) {}

ParamOption::ParamOption(std::string name, const std::vector<std::string>& options, int defaultIndex)
    : Param(std::move(name), FF_TYPE_OPTION, 0.0f) {
    // The elements must exist before IndexFor, which reads their count; with three options a
    // defaultIndex of 5 becomes 0.
    elements_.reserve(options.size());
    for (size_t i = 0; i < options.size(); ++i) elements_.push_back(Element{options[i], static_cast<float>(i)});
    value_ = default_ = IndexFor(static_cast<float>(defaultIndex));
}

// Rounds to the nearest index: 1.4 gives 1. With two elements, 1.6 passes the first test but
// rounds to 2, which is not below 2, so it becomes 0 rather than 1. An empty list turns every
// value into 0.
float ParamOption::IndexFor(float value) const {
    // NaN and anything outside the list fall back to the first entry.
    if (!(value >= 0.0f) || !(value < static_cast<float>(elements_.size()))) return 0.0f;
    const float index = std::floor(value + 0.5f);
    return index < static_cast<float>(elements_.size()) ? index : 0.0f;
}

void ParamOption::SetValue(float value) { value_ = IndexFor(value); }

RangeStruct ParamOption::GetRange() const {
    // An empty list reports the range 0 to 0.
    const float last = elements_.empty() ? 0.0f : static_cast<float>(elements_.size() - 1);
    return RangeStruct{0.0f, last};
}

ParamText::ParamText(std::string name, std::string defaultText) : Param(std::move(name), FF_TYPE_TEXT, 0.0f) {
    defaultText_ = std::move(defaultText);
    text_ = defaultText_;
}

}  // namespace ffglqs

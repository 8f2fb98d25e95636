// Parameter objects of the quickstart kit. A parameter is registered once, keeps its
// current value, and reaches every program as a uniform of the same name.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ffgl/FFGLAbi.h"

namespace ffglqs {

class Param {
public:
    Param(std::string name, uint32_t type, float value);
    virtual ~Param() = default;

    const std::string& GetName() const { return name_; }
    uint32_t GetType() const { return type_; }
    bool IsText() const { return type_ == FF_TYPE_TEXT || type_ == FF_TYPE_FILE; }

    float GetValue() const { return value_; }
    virtual void SetValue(float value) { value_ = value; }
    float GetDefault() const { return default_; }

    const std::string& GetText() const { return text_; }
    void SetText(const char* text) { text_ = text ? text : ""; }
    const std::string& GetDefaultText() const { return defaultText_; }

    virtual RangeStruct GetRange() const { return RangeStruct{0.0f, 1.0f}; }

    // Elements of an option parameter; empty for the other types.
    struct Element {
        std::string name;
        float value;
    };
    const std::vector<Element>& GetElements() const { return elements_; }
    bool SetElementValue(uint32_t index, float value);

    const std::string& GetDisplayName() const { return displayName_; }
    void SetDisplayName(std::string displayName) { displayName_ = std::move(displayName); }
    const std::string& GetGroup() const { return group_; }
    bool IsVisible() const { return visible_; }

protected:
    std::string name_;
    std::string displayName_;
    std::string group_;
    uint32_t type_;
    float value_;
    float default_;
    std::string text_;
    std::string defaultText_;
    std::vector<Element> elements_;
    bool visible_ = true;
};

// A float inside a range the host is told about. Values are used as sent.
class ParamRange : public Param {
public:
    ParamRange(std::string name, float value, RangeStruct range);
    static std::shared_ptr<ParamRange> Create(std::string name, float value, RangeStruct range) {
        return std::make_shared<ParamRange>(std::move(name), value, range);
    }
    RangeStruct GetRange() const override { return range_; }

private:
    RangeStruct range_;
};

// A choice from a list. Element i carries the value i; the parameter's value is the
// chosen index, and an index outside the list becomes 0.
class ParamOption : public Param {
public:
    ParamOption(std::string name, const std::vector<std::string>& options, int defaultIndex);
    static std::shared_ptr<ParamOption> Create(std::string name, const std::vector<std::string>& options,
                                               int defaultIndex = 0) {
        return std::make_shared<ParamOption>(std::move(name), options, defaultIndex);
    }
    void SetValue(float value) override;
    RangeStruct GetRange() const override;

private:
    float IndexFor(float value) const;
};

// Free text (type 100); the float value stays 0.
class ParamText : public Param {
public:
    ParamText(std::string name, std::string defaultText);
    static std::shared_ptr<ParamText> Create(std::string name, std::string defaultText = {}) {
        return std::make_shared<ParamText>(std::move(name), std::move(defaultText));
    }
};

}  // namespace ffglqs

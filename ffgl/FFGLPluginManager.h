// Parameter bookkeeping behind the host's parameter queries: the registered parameters
// in host index order, and the plugin's input counts and texture orientation.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "ffgl/FFGLAbi.h"
#include "ffgl/ffglqs/Params.h"

class CFFGLPluginManager {
public:
    CFFGLPluginManager() = default;
    virtual ~CFFGLPluginManager() = default;

    uint32_t GetNumParams() const { return static_cast<uint32_t>(params_.size()); }
    // Null when the index is outside the registered range.
    ffglqs::Param* GetParam(uint32_t index) const {
        return index < params_.size() ? params_[index].get() : nullptr;
    }
    // Exact, case-sensitive name match without allocating; null when absent.
    ffglqs::Param* FindParam(const char* name) const;
    // Host index of the named parameter, or -1.
    int FindParamIndex(const char* name) const;

    void SetParamDisplayName(uint32_t index, std::string displayName);

    uint32_t GetMinInputs() const { return minInputs_; }
    uint32_t GetMaxInputs() const { return maxInputs_; }
    bool SupportsTopLeftTextureOrientation() const { return topLeftOrientation_; }

protected:
    void SetMinInputs(uint32_t n) { minInputs_ = n; }
    void SetMaxInputs(uint32_t n) { maxInputs_ = n; }
    void SetTopLeftTextureOrientationSupport(bool supported) { topLeftOrientation_ = supported; }
    // Registration order is host index order.
    void RegisterParam(std::shared_ptr<ffglqs::Param> param) { params_.push_back(std::move(param)); }

private:
    std::vector<std::shared_ptr<ffglqs::Param>> params_;
    uint32_t minInputs_ = 0;
    uint32_t maxInputs_ = 0;
    bool topLeftOrientation_ = false;
};

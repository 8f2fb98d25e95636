/*
 * Name lookups over the registered parameters, plus the display-name setter. FindParam goes
 * through FindParamIndex, so both agree on which parameter a name means.
 */
#include "ffgl/FFGLPluginManager.h"

#include <cstring>

ffglqs::Param* CFFGLPluginManager::FindParam(const char* name) const {
    const int index = FindParamIndex(name);
    return index < 0 ? nullptr : params_[static_cast<size_t>(index)].get();
}

int CFFGLPluginManager::FindParamIndex(const char* name) const {
    if (!name) return -1;
    // A linear scan that returns the first match, so with duplicate names the earliest registered
    // parameter wins.
    for (size_t i = 0; i < params_.size(); ++i)
        if (std::strcmp(params_[i]->GetName().c_str(), name) == 0) return static_cast<int>(i);
    return -1;
}

void CFFGLPluginManager::SetParamDisplayName(uint32_t index, std::string displayName) {
    // An index past the registered range is ignored without any report.
    if (index < params_.size()) params_[index]->SetDisplayName(std::move(displayName));
}

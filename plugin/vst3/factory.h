#pragma once
// The module's one factory: Quorvane's class, by brightloom.

#include "vst3abi/vst3.h"

namespace quorvane::vst3 {

// The class's sub-categories, as hosts sort effects by them.
inline constexpr const char* kSubCategories = "Fx|Distortion|Stereo";
// The interface version our declarations follow.
inline constexpr const char* kSdkVersion = "VST 3.7.14";

// The factory every GetPluginFactory answers with; it lives as long as the
// module, so its reference count is only kept for form.
IPluginFactory2* pluginFactory();

} // namespace quorvane::vst3

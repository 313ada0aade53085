#pragma once
// Who the plug-in says it is, the same in every format.

#include <cstdint>

#include "quorvane/version.h"

namespace quorvane {

inline constexpr const char* kEffectName = "Quorvane";
inline constexpr const char* kVendorString = "brightloom";
inline constexpr const char* kProductString = "brightloom Quorvane";
// The VST 2.4 vendor version: major, minor and patch as thousands, hundreds
// and tens (1.0.0 is 1000).
inline constexpr std::int32_t kVendorVersion =
    kVersionMajor * 1000 + kVersionMinor * 100 + kVersionPatch * 10;

} // namespace quorvane

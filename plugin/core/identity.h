#pragma once
// Who the plug-in says it is, the same in every format.

#include <cstdint>

namespace quorvane {

inline constexpr const char* kEffectName = "Quorvane";
inline constexpr const char* kVendorString = "brightloom";
inline constexpr const char* kProductString = "brightloom Quorvane";
inline constexpr std::int32_t kVendorVersion = 1000;

} // namespace quorvane

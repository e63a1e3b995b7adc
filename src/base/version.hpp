// The program's version text, as printed by --version and recorded in start-up markers.
#pragma once

namespace qv::base {

inline constexpr const char* kVersion = "0.3.0";
inline constexpr const char* kVersionText = "0.3.0 (dev build)";

}  // namespace qv::base

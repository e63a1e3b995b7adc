// The one error type of the plug-in host and the limits every plug-in is loaded and run under. Every
// place that shows a plug-in failure (commands, folder-scan reports) shows plugin_error_text.
#pragma once

#include <cstdint>
#include <string>

#include "base/expected.hpp"

namespace qv::plugin {

struct PluginLimits {
  uint64_t max_module_bytes = 0;   // largest module accepted
  uint64_t max_memory_bytes = 0;   // largest linear memory of one instance; also sizes the bands
  uint64_t band_buffer_bytes = 0;  // target size of one band's pixel buffer
  uint64_t base_fuel = 0;          // instruction budget of one export call
  uint64_t fuel_per_value = 0;     // extra budget of the filter call per sample value of its band
  uint64_t max_call_depth = 0;     // values below 16 count as 16
  uint64_t time_limit_ms = 0;      // wall-clock limit of one load and of one filter run
  friend bool operator==(const PluginLimits&, const PluginLimits&) = default;
};

// The values the install command and the folder scan load with.
inline constexpr PluginLimits kStandardPluginLimits{
    .max_module_bytes = 33'554'432,
    .max_memory_bytes = 536'870'912,
    .band_buffer_bytes = 4'194'304,
    .base_fuel = 50'000'000,
    .fuel_per_value = 4'000,
    .max_call_depth = 1'024,
    .time_limit_ms = 60'000,
};

struct PluginError {
  enum class Kind : uint8_t { InvalidModule, Abi, Manifest, Trapped, Exceeded, Params, Failed, NotInstalled, File };
  Kind kind;
  std::string detail;  // for NotInstalled: the plug-in id
  friend bool operator==(const PluginError&, const PluginError&) = default;
};

template <class T>
using PluginResult = base::expected<T, PluginError>;

inline base::unexpected<PluginError> plugin_error(PluginError::Kind kind, std::string detail) {
  return base::unexpected(PluginError{kind, std::move(detail)});
}

// The user's message: "plug-in trapped: {detail}", "no plug-in \"blur.1\" is installed", ...
std::string plugin_error_text(const PluginError& error);

// An id or parameter name as a quoted literal: quotes and backslashes escaped, control characters as
// \0 \t \r \n or \u{hex}.
std::string quote_plugin_text(std::string_view text);

}  // namespace qv::plugin

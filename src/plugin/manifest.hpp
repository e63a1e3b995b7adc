// What a plug-in says about itself: identity, parameters, how much context each band reads around
// itself and which region the filter covers. Built once per load from the bytes the module hands out,
// never changed afterwards.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "plugin/params.hpp"
#include "plugin/plugin_error.hpp"

namespace qv::plugin {

enum class PluginArea : uint8_t { Content, Canvas };

struct PluginManifest {
  std::string id;
  std::string name;  // stored untrimmed
  std::string version;
  std::string description;
  std::string author;
  ParamList params;
  uint32_t overlap = 0;  // pixels of context on every side of a band, at most 256
  PluginArea area = PluginArea::Content;
};

inline constexpr size_t kMaxManifestBytes = 65'536;

PluginResult<PluginManifest> parse_plugin_manifest(std::span<const uint8_t> bytes);

}  // namespace qv::plugin

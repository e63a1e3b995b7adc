// Brush files to brush presets: the reader's brushes, tips and brush-setting descriptors mapped onto the
// paint engine's settings, sampled tips and texture patterns bounded in size, and the notes that tell
// what was not carried over. Pure functions of the file; the import job drives them.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.hpp"
#include "paint/brush_preset.hpp"
#include "presets/abr.hpp"

namespace qv::presets {

// One per imported file: its samples and patterns, and the notes and ignored keys gathered so far. Both
// sets keep each text once, in byte order.
struct AbrMappingContext {
  const AbrFile& file;
  std::set<std::string> notes;
  std::set<std::string> ignored;
};

struct TipMissing {};

struct AbrTip {
  paint::GrayTile tile;
  float natural_size = 0;  // the larger side of the sample before any downscaling
};

// A raster of floats in 0..1, row by row.
struct FloatRaster {
  uint32_t width = 0, height = 0;
  std::vector<float> values;
};

inline constexpr uint32_t kMaxAbrTipEdge = 2500;
inline constexpr uint32_t kMaxAbrTextureEdge = 1024;

// Mean of the source box under each output pixel; unchanged when both sides are within `max_edge`.
FloatRaster box_downscale_to_max_edge(FloatRaster raster, uint32_t max_edge);
// The sample as a tip no larger than 2500 pixels a side (adding the downsampling note when it shrank).
AbrTip tip_from_abr_sample(AbrMappingContext& context, const AbrSample& sample);
// Nothing: a round tip. A sampled tip is looked up by its "sampledData" id among the file's samples.
base::expected<std::optional<AbrTip>, TipMissing> resolve_abr_tip(AbrMappingContext& context,
                                                                   const psd::Descriptor& tip);
// The first `count` samples of channel `k` in 0..1, or nothing when the channel is missing or short.
std::optional<std::vector<float>> pattern_channel_samples(const psd::PsdPattern& pattern, size_t k, uint64_t count);
// The file's pattern named by a "Txtr" descriptor as a grey tile, else the procedural paper with a note.
paint::Pattern texture_pattern_from_abr(AbrMappingContext& context, const psd::Descriptor& pattern);
// One dynamics control; the default for no descriptor or one without items.
paint::Dynamic dynamic_from_abr_control(AbrMappingContext& context, const psd::Descriptor* control);
// The texture and dual-brush blend mode of an enumeration value; nothing for one not listed.
std::optional<std::string> brush_texture_mode_from_enum(std::optional<std::string_view> value);
// The settings of one brush-setting descriptor, or TipMissing when its sampled tip is not in the file.
base::expected<paint::BrushSettings, TipMissing> brush_settings_from_abr(AbrMappingContext& context,
                                                                          std::span<const psd::DescItem> items);

struct AbrImport {
  std::vector<paint::BrushPreset> presets;  // in the order built
  std::vector<std::string> notes;
  uint16_t version = 0;
};

using AbrProgress = std::function<void(float)>;
using AbrCancelled = std::function<bool()>;

// One preset per brush of the file (its version 1/2 brushes, else its descriptors, else its tips), each in
// `group`. Nothing when the cancel check answered yes before some brush.
std::optional<AbrImport> abr_presets_from_file(const AbrFile& file, const std::string& group,
                                               const AbrProgress& progress, const AbrCancelled& cancelled);
// Reads and maps; "not a readable Dorarezoz brush file: {reason}" or "cancelled" on failure.
base::expected<AbrImport, std::string> import_abr_brushes(std::span<const uint8_t> bytes, const std::string& group,
                                                          const AbrProgress& progress, const AbrCancelled& cancelled);

}  // namespace qv::presets

// The root of the manifest and the document record it holds: everything of a document but its
// pixels and kept bytes, which lie in bundle entries named by the records. The document record is
// read from the tree only; its `slices` member is left out when it equals its default.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json_codec.hpp"
#include "doc/document.hpp"
#include "doc/text_style.hpp"
#include "format/comps_m.hpp"
#include "format/layer_m.hpp"
#include "format/members_m.hpp"
#include "format/surface_m.hpp"
#include "geom/geom.hpp"

namespace qv::format {

inline constexpr uint32_t kManifestFormatVersion = 1;
inline constexpr std::string_view kManifestGenerator = "quorvane-format 0.3.0";

struct DocM {
  uint64_t id = 0;
  std::string name;
  geom::Size size;
  float resolution_dpi = 72.0f;
  raster::ColorMode mode = raster::ColorMode::Rgb;
  raster::SampleType depth = raster::SampleType::U8;
  std::optional<std::string> icc_profile;  // blob key of the profile's bytes
  std::vector<LayerM> layers;              // top level, bottom to top
  std::vector<ChannelM> channels;
  doc::Guides guides;
  std::optional<SurfaceM> selection;
  MetadataM metadata;
  doc::GlobalLight global_light;
  std::vector<doc::NamedPath> paths;
  std::optional<vector::Path> work_path;
  std::optional<doc::ClippingPath> clipping_path;
  std::optional<ChannelM> quick_mask;
  std::vector<PatternM> patterns;
  std::optional<doc::ColorTable> color_table;
  std::optional<doc::Duotone> duotone;
  std::vector<LayerCompM> layer_comps;
  std::optional<uint32_t> last_applied_comp;
  std::optional<LayerCompM> last_document_state;
  doc::Variables variables;
  std::optional<doc::Timeline> timeline;
  doc::Measurement measurement;
  std::vector<doc::Note> notes;
  doc::TextStyles text_styles;
  doc::Slices slices;
};

struct Manifest {
  uint32_t format_version = kManifestFormatVersion;
  std::string generator{kManifestGenerator};
  DocM document;
  std::optional<std::string> thumbnail;  // "thumb.png" when the bundle holds one
  std::optional<std::string> composite;  // "composite/preview.png" when the bundle holds one
};

QV_JSON_CODEC(CharacterStyleDefCodec, doc::CharacterStyleDef);
QV_JSON_CODEC(ParagraphStyleDefCodec, doc::ParagraphStyleDef);
QV_JSON_CODEC(TextStylesCodec, doc::TextStyles);
QV_JSON_CODEC(DocMCodec, DocM);
QV_JSON_CODEC(ManifestCodec, Manifest);

// The manifest text of a root record, or "cannot save: `{key}` is not a finite number".
base::expected<std::string, std::string> write_manifest(const Manifest& m);

}  // namespace qv::format

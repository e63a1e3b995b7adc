// The layer record of the manifest and the content union it holds. A layer record nests: a group's
// content holds its members' records. `layer_tree_from_json` reads a whole list the way a bundle load
// does, every layer from the parsed tree.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/json_codec.hpp"
#include "doc/adjustment.hpp"
#include "doc/layer.hpp"
#include "format/content_m.hpp"
#include "format/effects_m.hpp"
#include "format/mask_m.hpp"
#include "format/members_m.hpp"
#include "format/surface_m.hpp"
#include "vector/fill.hpp"
#include "vector/path.hpp"

namespace qv::format {

struct LayerM;

struct RasterContentM {
  SurfaceM surface;
};

struct GroupContentM {
  std::vector<LayerM> children;  // bottom to top
  bool expanded = true;
  std::optional<doc::Artboard> artboard;
};

struct AdjustmentContentM {
  doc::Adjustment adjustment;
};

struct FillContentM {
  vector::Fill fill;
};

struct ShapeContentM {
  std::optional<vector::Fill> fill;
  std::optional<SurfaceM> cache;
  std::optional<std::string> psd_raw;  // blob name
  vector::Path path;
  std::optional<vector::ShapeStroke> stroke;
  std::optional<vector::LiveShape> live;
};

// The seven kinds in the order of doc::kLayerKindNames, the tag `kind` naming them.
struct ContentM {
  std::variant<RasterContentM, GroupContentM, AdjustmentContentM, FillContentM, TextContentM, ShapeContentM,
               SmartContentM>
      value;
};

struct LayerM {
  uint64_t id = 0;
  std::string name;
  bool visible = true;
  doc::Locks locks;
  color::BlendMode blend = color::BlendMode::Normal;
  float opacity = 1.0f;
  float fill_opacity = 1.0f;
  bool clipped = false;
  std::optional<MaskM> mask;
  std::optional<vector::VectorMask> vector_mask;
  EffectsM effects;
  doc::LayerLabel label = doc::LayerLabel::None;
  ContentM content;
  std::vector<PsdBlockM> psd_blocks;
  std::optional<uint32_t> psd_id;
  std::optional<FillCacheM> fill_cache;
  std::optional<uint64_t> link_group;
  uint32_t excluded_channels = 0;  // written only when not 0
  doc::BlendIf blend_if;           // written only when an entry is not neutral
  std::optional<VideoDataM> video;
};

QV_JSON_VARIANT_CODEC(RasterContentMCodec, RasterContentM);
QV_JSON_VARIANT_CODEC(GroupContentMCodec, GroupContentM);
QV_JSON_VARIANT_CODEC(AdjustmentContentMCodec, AdjustmentContentM);
QV_JSON_VARIANT_CODEC(FillContentMCodec, FillContentM);
QV_JSON_VARIANT_CODEC(ShapeContentMCodec, ShapeContentM);
// Tagged by `kind`, a name; on the buffered-content path (members of a group read in place) also the
// kind's index.
QV_JSON_CODEC(ContentMCodec, ContentM);
QV_JSON_CODEC(LayerMCodec, LayerM);

// Writes `key` and the layers as an array, each group's members inside its content.
void write_layer_list(base::PrettyJsonWriter& w, std::string_view key, const std::vector<LayerM>& layers);

// Reads an array of layers as a bundle load does: each layer's `/content/children` array is taken out
// first and read (depth first, by the same rule), then the layer itself, from the parsed tree, whose
// group content now holds no members; the members read before become the group's. Children under a
// content that is not a group are dropped. `layers` is left with the children arrays taken out.
base::JsonResult<std::vector<LayerM>> layer_tree_from_json(nlohmann::json& layers);

}  // namespace qv::format

// The layer record every part of the editor shares, its content kinds, and the process-wide id
// counter that numbers layers and documents. A layer is a plain value that owns its subtree; pixel
// tiles and kept byte buffers inside it are shared between copies and never changed in place.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/json_value.hpp"
#include "color/blend.hpp"
#include "doc/adjustment.hpp"
#include "doc/effects.hpp"
#include "doc/mask.hpp"
#include "doc/text_content.hpp"
#include "geom/warp.hpp"
#include "raster/surface.hpp"
#include "vector/fill.hpp"
#include "vector/path.hpp"
#include "vector/shape_content.hpp"

namespace qv::doc {

using LayerId = uint64_t;

// ---------------------------------------------------------------- ids

// Issues ids 1, 2, 3, ... in call order on any thread; 0 and the largest 64-bit value are never issued.
// Raising it past a kept id keeps later ids unique. One instance numbers the whole process
// (next_layer_id); tests make their own.
class IdCounter {
 public:
  // The next id. When the ids are used up (only after raising past the largest id) this is an internal
  // fault rather than a wrap that would hand out ids again.
  uint64_t take();
  // Afterwards no later take() returns `id` or anything below it. Raising with the largest 64-bit value
  // saturates: every later take() faults.
  void raise(uint64_t id);
  // The id the next take() would return (kExhausted when none is left).
  uint64_t peek() const { return next_.load(std::memory_order_seq_cst); }

  static constexpr uint64_t kExhausted = UINT64_MAX;

 private:
  std::atomic<uint64_t> next_{1};
};

uint64_t next_layer_id();
void raise_layer_id_counter(uint64_t id);

// ---------------------------------------------------------------- records

enum class LayerLabel : uint8_t { None, Red, Orange, Yellow, Green, Blue, Violet, Gray };
// Stored forms, in LayerLabel order.
inline constexpr std::array<std::string_view, 8> kLayerLabelNames{"None", "Red",  "Orange", "Yellow",
                                                                  "Green", "Blue", "Violet", "Gray"};
const char* layer_label_name(LayerLabel label);  // stored form: "None" ... "Gray"

struct Locks {
  bool transparency = false;
  bool pixels = false;
  bool position = false;
  bool artboard = false;
  bool all = false;
  // Pixel-changing commands refuse a layer whose pixels or all lock is set (unless they edit the mask).
  bool locks_pixels() const { return pixels || all; }
  friend constexpr bool operator==(const Locks&, const Locks&) = default;
};

inline constexpr const char* kLayerLockedMessage = "Could not complete your request because the layer \"{}\" is locked";

// An additional layer-information block kept unparsed from an imported PSD file. The signature and
// any unusual padding are kept too, so an unchanged block writes back byte for byte.
struct PsdBlock {
  std::array<char, 4> key{};
  SharedBytes data;
  std::array<char, 4> signature{'8', 'B', 'I', 'M'};
  std::optional<std::vector<uint8_t>> padding;  // absent: the usual padding
  friend bool operator==(const PsdBlock&, const PsdBlock&) = default;
};

// Rendered pixels of a fill layer and the fill they came from; valid only while compare_fill of the
// cached and the layer's own fill holds.
struct FillCache {
  vector::Fill fill;
  raster::Surface surface;
  friend bool operator==(const FillCache&, const FillCache&) = default;
};

struct VideoSource {
  struct Blank {
    friend bool operator==(const Blank&, const Blank&) = default;
  };
  struct File {
    std::string path;
    friend bool operator==(const File&, const File&) = default;
  };
  std::variant<Blank, File> value;

  VideoSource() = default;
  VideoSource(Blank v) : value(v) {}
  VideoSource(File v) : value(std::move(v)) {}
  friend bool operator==(const VideoSource&, const VideoSource&) = default;
};

struct VideoData {
  std::vector<raster::Surface> frames;
  VideoSource source;
  float fps = 30.0f;
  bool show_altered = false;
  friend bool operator==(const VideoData&, const VideoData&) = default;
};

struct SmartSource {
  struct Embedded {
    std::string file_name;
    SharedBytes data;
    friend bool operator==(const Embedded&, const Embedded&) = default;
  };
  struct Linked {
    std::string path;
    friend bool operator==(const Linked&, const Linked&) = default;
  };
  std::variant<Embedded, Linked> value;

  SmartSource() = default;
  SmartSource(Embedded v) : value(std::move(v)) {}
  SmartSource(Linked v) : value(std::move(v)) {}
  friend bool operator==(const SmartSource&, const SmartSource&) = default;
};

enum class StackMode : uint8_t {
  Entropy, Kurtosis, Maximum, Mean, Median, Minimum, Range, Skewness, StandardDeviation, Summation, Variance
};
inline constexpr std::array<std::string_view, 11> kStackModeNames{
    "Entropy", "Kurtosis", "Maximum", "Mean", "Median", "Minimum", "Range", "Skewness", "StandardDeviation",
    "Summation", "Variance"};
const char* stack_mode_name(StackMode mode);

struct SmartFilter {
  std::string command;  // filter command id, e.g. "filter.blur.gaussianBlur"
  base::JsonValue params;
  color::BlendMode blend = color::BlendMode::Normal;
  float opacity = 1.0f;
  bool visible = true;
  friend bool operator==(const SmartFilter&, const SmartFilter&) = default;
};

struct SmartObject {
  SmartSource source;
  geom::Affine transform;
  std::vector<SmartFilter> smart_filters;  // applied in list order
  std::optional<raster::Surface> cache;    // placed, warped and filtered contents; absent until rendered
  SharedBytes psd_raw;
  bool filters_enabled = true;
  // 255 when a PSD save writes the placed, unfiltered contents as the filter cache entry beside the
  // placed blocks; any other value leaves the entry out. A PSD whose filter stack says its cache is not
  // valid at the placement imports as 0, and saving writes that back.
  uint8_t filter_cache_attempt = 255;
  std::optional<Mask> filter_mask;
  std::optional<geom::Warp> warp;
  std::optional<StackMode> stack_mode;
  friend bool operator==(const SmartObject&, const SmartObject&) = default;
};

struct Layer;

struct GroupContent {
  std::vector<Layer> children;  // bottom to top
  bool expanded = true;
  std::optional<Artboard> artboard;  // only top-level groups are artboards
};

// Seven kinds, in their fixed order. There is no video kind: a video layer is a Raster layer whose
// `video` is set.
using LayerContent = std::variant<raster::Surface, GroupContent, Adjustment, vector::Fill, TextContent,
                                  vector::ShapeContent, SmartObject>;

enum class LayerKind : uint8_t { Raster, Group, Adjustment, Fill, Text, Shape, Smart };
inline constexpr std::array<std::string_view, 7> kLayerKindNames{"raster", "group", "adjustment", "fill",
                                                                 "text",   "shape", "smart"};
inline LayerKind layer_kind(const LayerContent& c) { return static_cast<LayerKind>(c.index()); }
// The kind's name as the manifest stores it: "raster", "group", ... "smart".
const char* layer_kind_name(LayerKind kind);

struct Layer {
  LayerId id = 0;
  std::string name;
  bool visible = true;
  Locks locks;
  color::BlendMode blend = color::BlendMode::Normal;
  float opacity = 1.0f;
  float fill_opacity = 1.0f;
  bool clipped = false;
  std::optional<Mask> mask;
  std::optional<vector::VectorMask> vector_mask;
  Effects effects;
  LayerLabel label = LayerLabel::None;
  LayerContent content;
  std::vector<PsdBlock> psd_blocks;
  std::optional<uint32_t> psd_id;
  std::optional<FillCache> fill_cache;
  std::optional<uint64_t> link_group;
  uint32_t excluded_channels = 0;  // bit k: colour channel k takes no part in blending
  BlendIf blend_if;
  std::optional<VideoData> video;

  bool is_group() const { return std::holds_alternative<GroupContent>(content); }
  GroupContent* group() { return std::get_if<GroupContent>(&content); }
  const GroupContent* group() const { return std::get_if<GroupContent>(&content); }
};

// A document's top-level list (bottom to top): a std::vector<Layer> whose destruction spreads large lists
// over the task pool. Every edit copies the whole document; the copy shares each surface's tile map, so it
// stays serial, but dropping the last holder of full tile maps frees one node per tile, which parallelises
// well across layers.
class LayerList : public std::vector<Layer> {
 public:
  using std::vector<Layer>::vector;
  LayerList() = default;
  LayerList(std::vector<Layer> v) : std::vector<Layer>(std::move(v)) {}
  LayerList(const LayerList&) = default;
  LayerList(LayerList&&) noexcept = default;
  LayerList& operator=(const LayerList&) = default;
  LayerList& operator=(LayerList&&) noexcept = default;
  // Dropping a large list (an old snapshot leaving the history) releases its tiles on the pool too.
  ~LayerList();
};

// A new layer as the new-layer commands make it: a fresh id, the given name and content, and every other
// field at its new-layer value (PassThrough blend for a group, Normal otherwise).
Layer new_layer(std::string name, LayerContent content);

// Pixel format of a new raster layer: alpha, the document's sample type, Grayscale for Bitmap and
// Duotone, Rgb for Indexed and Multichannel, otherwise the document's mode.
raster::PixelFormat layer_format_for(raster::ColorMode mode, raster::SampleType depth);

// Gives the layer and, depth first in list order, every layer inside it a fresh id and clears psd_id.
void renumber_layer_ids(Layer& layer);

// Sets the effects-visible switch of every layer that has at least one effect, the layers in order and
// each group's children after the group; layers without effects keep theirs.
void set_effects_visible(std::span<Layer> layers, bool visible);

// The debug form of a layer id that messages show: LayerId(42).
std::string layer_id_text(LayerId id);

inline bool layer_is_hidden(const Layer& layer) {
  return !layer.visible;
}

}  // namespace qv::doc

// The document: one layered image with everything kept beside its layers (channels, guides,
// selection, metadata, paths, patterns, comps, variables, timeline, measurements, notes, text
// styles, slices). A plain value; the engine shares it as an immutable snapshot and edits a copy.
#pragma once

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "color/blend.hpp"
#include "color/color.hpp"
#include "doc/effects.hpp"
#include "doc/layer.hpp"
#include "doc/text_style.hpp"
#include "geom/geom.hpp"
#include "raster/surface.hpp"
#include "vector/path.hpp"

namespace qv::cms {
struct Profile;
}

namespace qv::doc {

// ---------------------------------------------------------------- channels, guides, metadata

enum class ChannelIndicates : uint8_t { MaskedAreas, SelectedAreas };

struct SpotColor {
  color::Color color;
  float solidity = 0;  // 0..1
  friend bool operator==(const SpotColor&, const SpotColor&) = default;
};

// An alpha or spot channel (also the quick mask): a named grey surface with its overlay settings.
struct Channel {
  std::string name;
  raster::Surface surface;
  std::optional<SpotColor> spot{};  // present for a spot-colour channel
  color::Color color{raster::ColorMode::Rgb, {1, 0, 0, 0}, 1.0f};
  float opacity = 0.5f;
  ChannelIndicates indicates = ChannelIndicates::MaskedAreas;
  friend bool operator==(const Channel&, const Channel&) = default;
};

struct Guides {
  std::vector<float> horizontal;
  std::vector<float> vertical;
  friend bool operator==(const Guides&, const Guides&) = default;
};

struct PsdImageResource {
  uint16_t id = 0;
  std::string name;  // the Pascal-string bytes as stored
  SharedBytes data;
  std::array<char, 4> signature{'8', 'B', 'I', 'M'};
  friend bool operator==(const PsdImageResource&, const PsdImageResource&) = default;
};

struct PsdGlobalBlock {
  std::array<char, 4> signature{};
  std::array<char, 4> key{};
  SharedBytes data;
  std::optional<std::vector<uint8_t>> padding;  // absent: the usual padding
  friend bool operator==(const PsdGlobalBlock&, const PsdGlobalBlock&) = default;
};

struct Metadata {
  std::optional<std::string> xmp;
  SharedBytes exif;
  std::vector<PsdImageResource> psd_resources;
  std::vector<PsdGlobalBlock> psd_global_blocks;
  friend bool operator==(const Metadata&, const Metadata&) = default;
};

// ---------------------------------------------------------------- paths, patterns, colour

struct NamedPath {
  std::string name;
  vector::Path path;
  std::optional<std::string> psd_raw;  // kept with a path from a PSD file, carried unchanged
  friend bool operator==(const NamedPath&, const NamedPath&) = default;
};

struct ClippingPath {
  std::string name;
  float flatness = 0;
  friend bool operator==(const ClippingPath&, const ClippingPath&) = default;
};

struct Pattern {
  std::string id;
  std::string name;
  uint32_t width = 0;
  uint32_t height = 0;
  raster::Surface surface;  // covers (0, 0)-(width, height)
  friend bool operator==(const Pattern&, const Pattern&) = default;
};

struct ColorTable {
  std::vector<std::array<uint8_t, 3>> colors;
  std::optional<uint8_t> transparent;
  friend bool operator==(const ColorTable&, const ColorTable&) = default;
};

struct DuotoneInk {
  std::string name;
  std::array<float, 3> color{};        // display RGB 0..1
  std::vector<CurvePoint> curve;       // grey coverage (input) -> ink coverage (output)
  friend bool operator==(const DuotoneInk&, const DuotoneInk&) = default;
};

struct Duotone {
  std::vector<DuotoneInk> inks;
  SharedBytes psd_raw;
  friend bool operator==(const Duotone&, const Duotone&) = default;
};

// ---------------------------------------------------------------- layer comps

// The appearance a comp restores as one: blend mode, opacity, fill opacity and the whole layer style.
struct CompAppearance {
  color::BlendMode blend = color::BlendMode::Normal;
  float opacity = 1.0f;
  float fill_opacity = 1.0f;
  Effects effects;
  friend bool operator==(const CompAppearance&, const CompAppearance&) = default;
};

// One layer's recorded state; an absent part is never applied.
struct CompState {
  LayerId layer = 0;
  std::optional<bool> visible{};
  std::optional<std::pair<int32_t, int32_t>> position{};  // top-left of the layer's position rectangle
  std::optional<CompAppearance> appearance{};
  friend bool operator==(const CompState&, const CompState&) = default;
};
using LayerCompState = CompState;

struct LayerComp {
  uint32_t id = 0;
  std::string name;
  std::string comment{};
  bool apply_visibility = true;
  bool apply_position = true;
  bool apply_appearance = true;
  std::vector<CompState> states{};
  friend bool operator==(const LayerComp&, const LayerComp&) = default;
};

// ---------------------------------------------------------------- variables, timeline

enum class ReplaceMethod : uint8_t { Fit, Fill, AsIs, Conform };
enum class ReplaceAlign : uint8_t {
  TopLeft, TopCenter, TopRight, CenterLeft, Center, CenterRight, BottomLeft, BottomCenter, BottomRight
};

struct VarKind {
  struct Visibility {
    friend bool operator==(const Visibility&, const Visibility&) = default;
  };
  struct TextReplacement {
    friend bool operator==(const TextReplacement&, const TextReplacement&) = default;
  };
  struct PixelReplacement {
    ReplaceMethod method = ReplaceMethod::Fit;
    ReplaceAlign align = ReplaceAlign::Center;
    bool clip = false;
    friend bool operator==(const PixelReplacement&, const PixelReplacement&) = default;
  };
  std::variant<Visibility, TextReplacement, PixelReplacement> value;
  friend bool operator==(const VarKind&, const VarKind&) = default;
};

struct VariableDef {
  std::string name;
  LayerId layer = 0;
  VarKind kind;
  friend bool operator==(const VariableDef&, const VariableDef&) = default;
};

struct VarValue {
  struct Visibility {
    bool value = true;
    friend bool operator==(const Visibility&, const Visibility&) = default;
  };
  struct Text {
    std::string value;
    friend bool operator==(const Text&, const Text&) = default;
  };
  struct Pixels {
    std::string path;
    friend bool operator==(const Pixels&, const Pixels&) = default;
  };
  std::variant<Visibility, Text, Pixels> value;
  friend bool operator==(const VarValue&, const VarValue&) = default;
};

struct DataValue {
  std::string variable;  // a VariableDef name
  VarValue value;
  friend bool operator==(const DataValue&, const DataValue&) = default;
};

struct DataSet {
  std::string name;
  std::vector<DataValue> values;
  friend bool operator==(const DataSet&, const DataSet&) = default;
};

struct Variables {
  std::vector<VariableDef> defs;
  std::vector<DataSet> data_sets;
  std::optional<uint64_t> active;  // index into data_sets of the set applied last
  friend bool operator==(const Variables&, const Variables&) = default;
};

struct Timeline {
  float fps = 30.0f;
  uint64_t duration = 0;  // frames
  uint64_t current = 0;
  uint64_t work_start = 0;
  uint64_t work_end = 0;
  friend bool operator==(const Timeline&, const Timeline&) = default;
};

// ---------------------------------------------------------------- measurements, notes, slices

using PointF64 = std::array<double, 2>;

struct Ruler {
  PointF64 start{};
  PointF64 end{};
  std::optional<PointF64> protractor;
  friend bool operator==(const Ruler&, const Ruler&) = default;
};

struct MeasurementScale {
  double pixel_length = 1.0;
  double logical_length = 1.0;
  std::string units = "pixels";
  friend bool operator==(const MeasurementScale&, const MeasurementScale&) = default;
};

inline MeasurementScale default_measurement_scale() { return {}; }

struct CountGroup {
  std::string name = "Count Group 1";
  color::Color color{raster::ColorMode::Rgb, {1, 0, 0, 0}, 1.0f};
  uint32_t marker_size = 1;
  uint32_t label_size = 8;
  bool visible = true;
  std::vector<PointF64> points;
  friend bool operator==(const CountGroup&, const CountGroup&) = default;
};

struct Measurement {
  std::optional<Ruler> ruler;
  MeasurementScale scale;
  std::vector<CountGroup> count_groups;
  uint64_t active_count_group = 0;
  friend bool operator==(const Measurement&, const Measurement&) = default;
};

struct Note {
  std::string author;
  color::Color color{raster::ColorMode::Rgb, {1.0f, 1.0f, 0.51f, 0.0f}, 1.0f};
  std::string text;
  PointF64 position{};
  std::array<double, 4> popup{};
  bool open = false;
  std::string modified;
  friend bool operator==(const Note&, const Note&) = default;
};

enum class SliceOrigin : uint8_t { Auto = 0, Layer = 1, User = 2 };
enum class SliceKind : uint8_t { Image = 0, NoImage = 1, Table = 2 };

struct Slice {
  uint32_t id = 0;
  uint32_t group_id = 0;
  SliceOrigin origin = SliceOrigin::User;
  std::optional<LayerId> layer;
  std::string name;
  geom::Rect rect;
  SliceKind kind = SliceKind::Image;
  std::string url;
  std::string target;
  std::string message;
  std::string alt;
  bool cell_text_is_html = false;
  std::string cell_text;
  uint32_t horizontal_align = 0;
  uint32_t vertical_align = 0;
  std::optional<std::array<uint8_t, 4>> background;  // alpha, red, green, blue
  std::array<int32_t, 4> outsets{};                  // top, left, bottom, right
  friend bool operator==(const Slice&, const Slice&) = default;
};

struct Slices {
  std::string group_name;
  std::vector<Slice> list;
  friend bool operator==(const Slices&, const Slices&) = default;
};

// ---------------------------------------------------------------- the document

struct Document {
  uint64_t id = 0;
  std::string name;
  uint32_t width = 0;
  uint32_t height = 0;
  float resolution_dpi = 72.0f;
  raster::ColorMode mode = raster::ColorMode::Rgb;
  raster::SampleType depth = raster::SampleType::U8;
  std::shared_ptr<const cms::Profile> icc_profile;
  LayerList layers;  // top level, bottom to top
  std::vector<Channel> channels;
  Guides guides;
  std::optional<raster::Surface> selection;
  Metadata metadata;
  GlobalLight global_light;
  std::vector<NamedPath> paths;
  std::optional<vector::Path> work_path;
  std::optional<ClippingPath> clipping_path;
  std::optional<Channel> quick_mask;
  std::vector<Pattern> patterns;
  std::optional<ColorTable> color_table;
  std::optional<Duotone> duotone;
  std::vector<LayerComp> layer_comps;
  std::optional<uint32_t> last_applied_comp;
  std::optional<LayerComp> last_document_state;
  Variables variables;
  std::optional<Timeline> timeline;
  Measurement measurement;
  std::vector<Note> notes;
  TextStyles text_styles;
  Slices slices;
};

// An empty document with a fresh id from the process-wide counter; every field but the given ones at
// its default. Sizes, modes and depths are stored as given (callers clamp them).
Document new_document(std::string name, uint32_t width, uint32_t height, raster::ColorMode mode,
                      raster::SampleType depth);
Document new_document_from_str(std::string_view name, uint32_t width, uint32_t height, raster::ColorMode mode,
                               raster::SampleType depth);

// "{pixel_length} pixels = {logical_length:.4} {units}"; a whole finite pixel length prints without
// a fraction.
std::string measurement_scale_text(const MeasurementScale& scale);

// (0, 0)-(width, height), the sides saturated to the 32-bit range.
inline geom::Rect canvas_rect(const Document& d) {
  return {0, 0, static_cast<int32_t>(std::min<uint32_t>(d.width, INT32_MAX)),
          static_cast<int32_t>(std::min<uint32_t>(d.height, INT32_MAX))};
}

// The pixel format of a new pixel layer in the document: alpha, the document's sample type, and the
// layer colour mode of the document's mode.
inline raster::PixelFormat layer_pixel_format(const Document& document) {
  return layer_format_for(document.mode, document.depth);
}

}  // namespace qv::doc

// The map programme of one layer effect: the ordered map passes that turn the layer's shape and the
// distance fields of it into the effect's single-channel maps, the fields those passes read and how
// far each must reach, and a key that tells two programmes apart. Planning is bookkeeping only: no
// pixel is read and no GPU work is recorded, so plans are made for every enabled effect whenever a
// layer's effects are composed or checked.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "doc/document.hpp"
#include "doc/effects.hpp"
#include "gpu/lib/shader.hpp"

namespace qv::gpu {

// What a map pass reads: nothing, the layer's shape, a distance field of the shape (by field kind) or
// the map an earlier pass of the same plan wrote (by pass index).
struct MapInput {
  enum class Kind : uint8_t { None, Shape, Field, Pass };
  Kind kind = Kind::None;
  uint32_t index = 0;

  static MapInput none() { return {}; }
  static MapInput shape() { return {Kind::Shape, 0}; }
  static MapInput field(uint8_t k) { return {Kind::Field, k}; }
  static MapInput pass(size_t i) { return {Kind::Pass, static_cast<uint32_t>(i)}; }
  bool present() const { return kind != Kind::None; }
  friend bool operator==(const MapInput&, const MapInput&) = default;
};

struct MapPass {
  PassKind kind = PassKind::MFinish;
  std::optional<uint64_t> output;  // the output map this pass writes; a temporary otherwise
  std::shared_ptr<const doc::Pattern> pattern;  // MBevelTex: a copy sharing the document pattern's tiles
  MapInput a, b, c;
  // MBlur: its weights; MFinish and MBevelShade: a 4096-entry contour table. Shared between the passes
  // that read the same list.
  std::shared_ptr<const std::vector<float>> table;
  Vec4 p0{}, p1{}, p3{}, p4{};
  int32_t margin = 0;  // how far from the pixel it writes the pass reads its inputs
};

struct FieldRequest {
  uint8_t kind = 0;  // which distance field of the shape (compose::distance_field)
  int32_t reach = 0;
  friend bool operator==(const FieldRequest&, const FieldRequest&) = default;
};

struct EffectMapPlan {
  std::vector<MapPass> passes;
  std::vector<FieldRequest> fields;  // no field kind twice
  uint64_t key = 0;                  // lowest bit set; 0 only for the empty plan
  uint64_t map_count = 0;
};

// Blurs whose weights do not fit one lookup row (2 r + 1 taps) cannot run as map passes; such a pass
// is planned without weights, and the layer's maps come from the CPU.
inline constexpr int32_t kMaxMapBlurRadius = 2047;

// The plan of one effect. `global_angle` and `global_altitude` stand in for the effect's own light
// where it follows the global light; `vector` selects the outer stroke field of the locally
// normalised shape; `patterns` are searched for a bevel texture, whose linked phase starts at
// `origin`. Never fails.
EffectMapPlan plan_effect_maps(const doc::Effect& effect, float global_angle, float global_altitude, bool vector,
                               std::span<const doc::Pattern> patterns, std::array<double, 2> origin);

// Appends the blur of `input` by size `x` and returns its result (the input itself when the blur is too
// small to need passes).
MapInput push_blur(std::vector<MapPass>& passes, MapInput input, float x);
// Appends the finishing pass that writes output map 0: |a - b| when b is present, inverted, through
// `table`, times the shape.
void push_finish(std::vector<MapPass>& passes, MapInput a, MapInput b, bool invert,
                 std::shared_ptr<const std::vector<float>> table, bool times_shape);
// The 4096-entry table whose entry i is i / 4095.
std::shared_ptr<const std::vector<float>> identity_lut();

// The largest reach asked of each field kind by the plans.
std::map<uint8_t, int32_t> field_reaches(std::span<const EffectMapPlan> plans);
// Per pass, how far from a pixel the inputs of its value lie: its margin plus the largest level of
// its inputs, a field counting its reach + 3 (from `reaches`) and an earlier pass its own level.
// Saturates at the largest i32.
std::vector<int32_t> pass_levels(const EffectMapPlan& plan, const std::map<uint8_t, int32_t>& reaches);

// How far beyond the layer the maps of these plans (one layer's) reach: 2 more than the largest level
// of a pass that writes an output map; 2 without plans. Saturates at the largest i32.
int32_t effects_reach(std::span<const EffectMapPlan> plans);

// Why the plan cannot run as map passes on a device whose textures are at most `max_texture` texels
// wide; none when it can.
std::optional<std::string> map_plan_refusal(const EffectMapPlan& plan, int32_t max_texture);

}  // namespace qv::gpu

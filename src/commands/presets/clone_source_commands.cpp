// The clone-source slots and overlay, read and changed through the dispatcher.
#include "commands/presets/clone_source_commands.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <nlohmann/json.hpp>
#include <string>

#include "base/json.hpp"
#include "engine/params.hpp"

namespace qv::commands {

using namespace engine;
using nlohmann::json;

namespace {

// Reads and changes the clone-source slots and the overlay held on the engine, writing to them
// directly with no document commit. The index comes from the parameters or falls back to the
// active slot, and the handlers that change a slot answer with that slot's report. Setting a slot
// works on a local copy that is stored once nothing can refuse any more, while the overlay is
// written in stages. The spec list at the end ties the ids to their run functions.
constexpr std::string_view kList = "cloneSource.list";
constexpr std::string_view kSelect = "cloneSource.select";
constexpr std::string_view kSet = "cloneSource.set";
constexpr std::string_view kReset = "cloneSource.resetTransform";
constexpr std::string_view kOverlay = "cloneSource.overlay";
// Kept as uint32_t because std::min against the active index needs both arguments to have the same
// type.
constexpr uint32_t kSlots = 5;

CommandResult fail(std::string_view id, std::string message) {
  return command_error(CommandError::invalid_params(id, message));
}

// A value of the wrong type counts as not given: "width":"50" leaves the width alone and raises no
// error.
std::optional<double> number_at(const json& params, std::string_view key) {
  const json* v = base::json_member(params, key);
  if (!v || !v->is_number()) return std::nullopt;
  return v->get<double>();
}

// A JSON integer of at least zero, as what it is (5.0 is not an index, -1 is not one either).
std::optional<uint64_t> non_negative_integer(const json* v) {
  if (!v) return std::nullopt;
  // The parser stores 3 as unsigned, but a value built in C++ from an int is stored signed, so the
  // second test lets it in once it is known not to be negative.
  if (v->is_number_unsigned()) return v->get<uint64_t>();
  if (v->is_number_integer() && v->get<int64_t>() >= 0) return static_cast<uint64_t>(v->get<int64_t>());
  return std::nullopt;
}

std::string out_of_range(uint64_t n) {
  return "index " + std::to_string(n) + " out of range (0..5)";
}

json slot_report(const Engine& engine, uint32_t index) {
  return clone_source_to_json(engine.clone_sources[index], index);
}

// A scale out of 1..1000 on either axis brings both into it; a pair inside keeps its signs.
void keep_scale_in_range(CloneSource& slot) {
  const auto outside = [](double v) { return !(std::abs(v) >= 1 && std::abs(v) <= 1000); };
  if (!outside(slot.width) && !outside(slot.height)) return;
  // The clamp works on signed values, so a pair that needs correcting loses its negative signs:
  // -50 by 2000 becomes 1 by 1000, whereas -50 by 200 never gets here.
  slot.width = std::min(std::max(slot.width, 1.0), 1000.0);
  slot.height = std::min(std::max(slot.height, 1.0), 1000.0);
}

// Into -180 <= r < 180, so 180 is kept as -180.
double wrapped_rotation(double r) {
  // 190 gives fmod(370, 360) = 10 and so -170. For -190 the remainder is -10, since fmod keeps the
  // sign of its first argument; adding 360 gives 350 and so 170.
  double m = std::fmod(r + 180.0, 360.0);
  if (m < 0) m += 360.0;
  // A tiny negative remainder plus 360 can round to exactly 360, which would come out as 180, just
  // outside the range.
  if (m >= 360.0) m -= 360.0;
  return m - 180.0;
}

// Source, anchor and layer are left alone, so the slot still points at the same place after a
// reset.
void reset_transform(CloneSource& slot) {
  slot.width = slot.height = 100.0;
  slot.rotation = 0.0;
  slot.flip_h = slot.flip_v = false;
}

}  // namespace

base::expected<uint32_t, CommandError> clone_source_index_param(uint32_t active, const json& params,
                                                                std::string_view id) {
  const std::optional<uint64_t> n = non_negative_integer(base::json_member(params, "index"));
  // A negative, fractional or textual index lands here as well as a missing one. The min keeps the
  // result a valid array index even if the active number is too large.
  if (!n) return std::min(active, kSlots - 1);
  // Compared at 64 bits before the cast, since 4294967296 would otherwise narrow to slot 0.
  if (*n >= kSlots) return base::unexpected(CommandError::invalid_params(id, out_of_range(*n)));
  return static_cast<uint32_t>(*n);
}

CommandResult run_clone_source_list(Engine& engine, const json&) {
  json sources = json::array();
  for (uint32_t i = 0; i < kSlots; ++i) sources.push_back(slot_report(engine, i));
  return CommandValue(json{{"active", std::min(engine.active_clone_source, kSlots - 1)},
                           {"sources", std::move(sources)},
                           {"overlay", clone_overlay_to_value(engine.clone_overlay)}});
}

CommandResult run_clone_source_select(Engine& engine, const json& params) {
  const std::optional<uint64_t> n = non_negative_integer(base::json_member(params, "index"));
  // There is no fallback to the active slot here: -1 or 2.0 is refused just like an absent index.
  if (!n) return fail(kSelect, "missing `index`");
  if (*n >= kSlots) return fail(kSelect, out_of_range(*n));
  engine.active_clone_source = static_cast<uint32_t>(*n);
  return CommandValue(slot_report(engine, engine.active_clone_source));
}

CommandResult run_clone_source_set(Engine& engine, const json& params) {
  auto index = clone_source_index_param(engine.active_clone_source, params, kSet);
  if (!index) return base::unexpected(std::move(index.error()));
  std::optional<uint64_t> active_layer_id;
  if (auto layer = engine::active_layer(engine)) active_layer_id = (*layer)->id;
  // Worked on a copy: a refused offset leaves the slot as it was.
  CloneSource slot = engine.clone_sources[*index];
  // These are the values used when the keys are absent: the slot gets selected and nothing is
  // cleared.
  bool select = true, clear = false;
  if (auto refused = read_flags({kSet, &params}, {{"flipH", &slot.flip_h},
                                                 {"flipV", &slot.flip_v},
                                                 {"clear", &clear},
                                                 {"select", &select}}))
    return command_error(std::move(*refused));
  if (params.is_object()) {
    if (auto source = point_param(params, "source")) {
      slot.source = ClonePoint{(*source)[0], (*source)[1]};
      // Dropping the anchor makes the next offset count from the new point, including an offset
      // given in this same call.
      slot.anchor.reset();
      const std::optional<uint64_t> layer = non_negative_integer(base::json_member(params, "layer"));
      // A layer that is not a non-negative integer is treated as absent, so the source belongs to
      // the active layer, or to none when there is no active layer.
      slot.layer = layer ? layer : active_layer_id;
    }
    if (auto offset = point_param(params, "offset")) {
      // Offsets count from the anchor once there is one, so they replace each other and do not add
      // up. With the source at (10,20), offset (5,0) gives (15,20) and keeps (10,20) as anchor; a
      // following (8,0) gives (18,20), not (23,20).
      const std::optional<ClonePoint> base = slot.anchor ? slot.anchor : slot.source;
      if (!base) return fail(kSet, "set a `source` before an offset");
      slot.anchor = *base;
      slot.source = ClonePoint{base->x + (*offset)[0], base->y + (*offset)[1]};
    }
    if (const json* scale = base::json_member(params, "scale"); scale && scale->is_array()) {
      // A missing or non-numeric entry means 100, so [50] sets 50 by 100 and does not keep the old
      // height.
      slot.width = !scale->empty() && (*scale)[0].is_number() ? (*scale)[0].get<double>() : 100.0;
      slot.height = scale->size() > 1 && (*scale)[1].is_number() ? (*scale)[1].get<double>() : 100.0;
    }
    // Read after "scale", so an explicit width or height wins over the array's entry.
    if (auto w = number_at(params, "width")) slot.width = *w;
    if (auto h = number_at(params, "height")) slot.height = *h;
  }
  // Runs after all the ways of giving a scale, because one axis out of range affects the other.
  keep_scale_in_range(slot);
  if (params.is_object()) {
    if (auto r = number_at(params, "rotation")) slot.rotation = wrapped_rotation(*r);
    // Clearing comes last and discards whatever else this call set on the slot; the selection
    // below still happens.
    if (clear) slot = CloneSource{};
  }
  // The first write to the engine in this function, so the refusals above leave slots and
  // selection as they were.
  engine.clone_sources[*index] = slot;
  if (select) engine.active_clone_source = *index;
  return CommandValue(slot_report(engine, *index));
}

CommandResult run_clone_source_reset_transform(Engine& engine, const json& params) {
  auto index = clone_source_index_param(engine.active_clone_source, params, kReset);
  if (!index) return base::unexpected(std::move(index.error()));
  reset_transform(engine.clone_sources[*index]);
  return CommandValue(slot_report(engine, *index));
}

CommandResult run_clone_source_overlay(Engine& engine, const json& params) {
  // The switches are read into a copy: one that is not a boolean leaves the overlay as it was.
  CloneOverlay read = engine.clone_overlay;
  if (auto refused = read_flags({kOverlay, &params}, {{"show", &read.show},
                                                     {"clipped", &read.clipped},
                                                     {"autoHide", &read.auto_hide},
                                                     {"invert", &read.invert}}))
    return command_error(std::move(*refused));
  CloneOverlay& o = engine.clone_overlay;
  o = read;
  if (auto v = number_at(params, "opacity")) {
    const float f = static_cast<float>(*v);
    // NaN would pass through std::clamp, so it keeps the old opacity; 150 becomes 100.
    o.opacity = std::isnan(f) ? o.opacity : std::clamp(f, 0.0f, 100.0f);
  }
  // The settings before the mode stay applied when the mode is refused.
  if (const json* blend = base::json_member(params, "blend"); blend && blend->is_string()) {
    const std::string& mode = blend->get_ref<const std::string&>();
    constexpr std::array<std::string_view, 4> kModes = {"normal", "darken", "lighten", "difference"};
    // The comparison is exact, so "Darken" is refused.
    if (std::find(kModes.begin(), kModes.end(), mode) == kModes.end())
      return fail(kOverlay, "unknown overlay mode `" + mode + "` (normal|darken|lighten|difference)");
    o.blend = mode;
  }
  return CommandValue(clone_overlay_to_value(o));
}

// The ranges quoted in the parameter texts are enforced by the run functions, so a changed limit
// has to be changed in both places.
std::vector<CommandSpec> clone_source_command_specs() {
  std::vector<CommandSpec> out;
  out.push_back(CommandSpec{std::string(kList), "Clone Sources", {},
                            "{} → {active,sources:[{index,source,anchor,offset,layer,width,height,rotation,flipH,flipV}],overlay}",
                            always_available, run_clone_source_list, std::nullopt, false});
  out.push_back(CommandSpec{std::string(kSelect), "Select Clone Source", {}, R"({"index":0..4})", always_available,
                            run_clone_source_select, std::nullopt, true});
  out.push_back(CommandSpec{std::string(kSet), "Set Clone Source", {},
                            R"({"index":0..4?=active,"source":[x,y]? (⌥-click; re-pairs with the next stroke),"offset":[dx,dy]?,"width":%?,"height":%?|"scale":[w%,h%]?,"rotation":deg?,"flipH":bool?,"flipV":bool?,"layer":id?,"clear":bool?,"select":bool=true})",
                            always_available, run_clone_source_set, std::nullopt, true});
  out.push_back(CommandSpec{std::string(kReset), "Reset Transform", {}, R"({"index":0..4?=active})", always_available,
                            run_clone_source_reset_transform, std::nullopt, true});
  out.push_back(CommandSpec{std::string(kOverlay), "Clone Source Overlay", {},
                            R"({"show":bool?,"opacity":0..100?,"clipped":bool?,"autoHide":bool?,"invert":bool?,"blend":"normal|darken|lighten|difference"?})",
                            always_available, run_clone_source_overlay, std::nullopt, true});
  return out;
}

}  // namespace qv::commands

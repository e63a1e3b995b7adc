/*
 * Converts the view records to JSON, reads the Show flags back, and works out a memory override
 * from the environment. Changes to the Show flags go through a full write, merge and read, so they
 * are taken together or not at all. The override is parsed by one function from given text and
 * cached by another for the whole run.
 */
#include "ui/state/view_records.hpp"

#include <cmath>
#include <nlohmann/json.hpp>

#include "base/json_record.hpp"

namespace qv::ui {

namespace {

using namespace base;

// Each key here must also be in serialize_show; one missing there would fall back to its default
// whenever apply_show_params runs.
constexpr auto kShowTable = record<Show>(
    "Show", field<&Show::layer_edges, BoolCodec>("layer_edges", Absent::Defaulted),
    field<&Show::selection_edges, BoolCodec>("selection_edges", Absent::Defaulted),
    field<&Show::target_path, BoolCodec>("target_path", Absent::Defaulted),
    field<&Show::pixel_grid, BoolCodec>("pixel_grid", Absent::Defaulted),
    field<&Show::smart_guides, BoolCodec>("smart_guides", Absent::Defaulted),
    field<&Show::brush_preview, BoolCodec>("brush_preview", Absent::Defaulted),
    field<&Show::slices, BoolCodec>("slices", Absent::Defaulted),
    field<&Show::notes, BoolCodec>("notes", Absent::Defaulted), field<&Show::mesh, BoolCodec>("mesh", Absent::Defaulted),
    field<&Show::edit_pins, BoolCodec>("edit_pins", Absent::Defaulted),
    field<&Show::count, BoolCodec>("count", Absent::Defaulted),
    field<&Show::canvas_guides, BoolCodec>("canvas_guides", Absent::Defaulted),
    field<&Show::artboard_guides, BoolCodec>("artboard_guides", Absent::Defaulted));

nlohmann::json finite_or_null(float v) { return std::isfinite(v) ? nlohmann::json(static_cast<double>(v)) : nlohmann::json(); }

}  // namespace

nlohmann::json serialize_show(const Show& s) {
  return {{"layer_edges", s.layer_edges},   {"selection_edges", s.selection_edges}, {"target_path", s.target_path},
          {"pixel_grid", s.pixel_grid},     {"smart_guides", s.smart_guides},       {"brush_preview", s.brush_preview},
          {"slices", s.slices},             {"notes", s.notes},                     {"mesh", s.mesh},
          {"edit_pins", s.edit_pins},       {"count", s.count},                     {"canvas_guides", s.canvas_guides},
          {"artboard_guides", s.artboard_guides}};
}

base::expected<Show, std::string> show_from_json(const nlohmann::json& v) { return read_record(kShowTable, tree_value(v)); }

// {"slices": false} changes that flag alone, since the other keys come from the current record. An
// empty object succeeds and changes nothing.
bool apply_show_params(Show& show, const nlohmann::json& params) {
  if (!params.is_object()) return false;
  nlohmann::json merged = serialize_show(show);
  for (auto it = params.begin(); it != params.end(); ++it) merged[it.key()] = it.value();
  auto r = show_from_json(merged);
  if (!r) return false;
  show = *r;
  return true;
}

nlohmann::json serialize_view_state(const CanvasView& v) {
  return {{"zoom", finite_or_null(v.zoom)},
          {"center", {finite_or_null(v.center.first), finite_or_null(v.center.second)}},
          {"fit_pending", v.fit_pending},
          {"doc_size", {v.doc_size.first, v.doc_size.second}}};
}

// The defaults sit on the members, so a record built anywhere starts the same way.
MenuChoiceState menu_choice_state_default() { return MenuChoiceState{}; }

}  // namespace qv::ui

#include <cstdlib>

#include "base/decimal.hpp"
#include "base/text.hpp"

namespace qv::ui {

std::optional<uint64_t> ram_override_bytes_from(const std::optional<std::string>& value) {
  // The text is checked as UTF-8 before the trim, which works on Unicode spaces.
  if (!value || !base::is_valid_utf8(*value)) return std::nullopt;
  const auto mb = base::parse_plus_decimal_u64(base::trim_unicode_space(*value));
  // The largest accepted value is 2^44 - 1 megabytes; more would lose its top bits in the shift.
  // 4096 gives 4294967296 bytes.
  if (!mb || *mb > (UINT64_MAX >> 20)) return std::nullopt;
  return *mb << 20;
}

std::optional<uint64_t> ram_override_bytes() {
  // Set on the first call and kept, so later changes to the environment variable have no effect.
  static const std::optional<uint64_t> bytes = [] {
    const char* v = std::getenv("QUORVANE_RAM_MB");
    // getenv returns null for an unset variable, and a std::string must not be built from null.
    return ram_override_bytes_from(v ? std::optional<std::string>(v) : std::nullopt);
  }();
  return bytes;
}

}  // namespace qv::ui

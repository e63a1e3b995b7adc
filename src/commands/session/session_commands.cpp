// Session and document commands: closing, undo and redo, activating, and the session and catalogue
// queries.
#include "base/json.hpp"
#include "commands/session/session_commands.hpp"

#include <fmt/format.h>

#include <cmath>

#include "base/numeric.hpp"
#include "compose/composite.hpp"
#include "engine/catalogue.hpp"
#include "engine/engine.hpp"
#include "engine/params.hpp"

namespace qv::commands {

using namespace engine;

namespace {

// The "document" index: absent or null means the active document; anything present that is not a
// non-negative integer is refused rather than read as "the active one", so a script that computed a
// bad index never closes the wrong document.
base::expected<size_t, CommandError> document_index(const Engine& engine, const nlohmann::json& params,
                                                    std::string_view id) {
  const CommandParams p{id, &params};
  if (const nlohmann::json* v = p.get("document")) {
    auto index = json_index(v);
    if (!index) return base::unexpected(p.invalid("`document` must be a document index"));
    // An index past the end gets the same error as having no document. With two slots, 0 and 1
    // pass and 2 is refused.
    if (*index >= engine.slots.size()) return base::unexpected(CommandError::no_active_document());
    return static_cast<size_t>(*index);
  }
  // Checked before `active_document` is dereferenced, as that optional may be empty.
  if (!active_slot(engine)) return base::unexpected(CommandError::no_active_document());
  return *engine.active_document;
}

nlohmann::json four_numbers(const std::array<float, 4>& c) {
  nlohmann::json a = nlohmann::json::array();
  for (float v : c) a.push_back(base::json_f32(v));
  return a;
}

}  // namespace

// Resolves the index first, so a bad one is refused before anything closes. The outcome then has
// two ways to fail: an error text from the close itself, or no slot handed back. Success returns
// JSON null.
CommandResult run_file_close(Engine& engine, const nlohmann::json& params) {
  auto index = document_index(engine, params, "file.close");
  if (!index) return command_error(std::move(index.error()));
  CloseOutcome closed = close_document(engine, *index);
  if (closed.error) return command_error(CommandError::failed(std::move(*closed.error)));
  if (!closed.slot) return command_error(CommandError::no_active_document());
  return nlohmann::json();
}

CommandResult run_edit_undo(Engine& engine, const nlohmann::json&) { return nlohmann::json(undo(engine)); }
CommandResult run_edit_redo(Engine& engine, const nlohmann::json&) { return nlohmann::json(redo(engine)); }

// Takes the engine as const and builds a fresh object, so the result is a snapshot. The `index` of
// each entry is its position in `slots`, the same number that `document.activate` and `file.close`
// accept.
nlohmann::json describe_document_json(const Engine& engine) {
  nlohmann::json out = nlohmann::json::object();
  const DocumentSlot* active = active_slot(engine);
  // The index is read only once `active_slot` has confirmed a slot; otherwise `active` is null.
  out["active"] = active ? nlohmann::json(*engine.active_document) : nlohmann::json();
  nlohmann::json docs = nlohmann::json::array();
  for (size_t i = 0; i < engine.slots.size(); ++i) {
    const DocumentSlot& s = engine.slots[i];
    docs.push_back({{"index", i},
                    {"name", s.document->name},
                    {"path", s.path ? nlohmann::json(*s.path) : nlohmann::json()},
                    {"width", s.document->width},
                    {"height", s.document->height},
                    {"dirty", s.modified()},
                    {"revision", s.revision}});
  }
  out["documents"] = std::move(docs);
  out["foreground"] = four_numbers(engine.foreground_color);
  out["background"] = four_numbers(engine.background_color);
  return out;
}

CommandResult run_session_inspect(Engine& engine, const nlohmann::json&) { return describe_document_json(engine); }

// Switches the active document by storing its index. The range check comes before the assignment,
// so a refused call leaves the previous document active.
CommandResult run_document_activate(Engine& engine, const nlohmann::json& params) {
  const CommandParams p{"document.activate", &params};
  auto index = json_index(p.get("document"));
  if (!index) return command_error(p.invalid("missing `document`"));
  if (*index >= engine.slots.size()) return command_error(CommandError::no_active_document());
  engine.active_document = static_cast<size_t>(*index);
  return nlohmann::json();
}

// Runs each command's availability check against the engine as it is now, so `enabled` can change
// between calls. A check returns a reason when it refuses and nothing when it allows, hence the
// negation; the reason itself is not reported.
CommandResult run_command_list(Engine& engine, const nlohmann::json&) {
  nlohmann::json out = nlohmann::json::array();
  for (const CommandSpec& s : engine.catalogue->commands) {
    out.push_back({{"id", s.id},
                   {"label", s.label},
                   {"menu", s.menu},
                   {"shortcut", s.shortcut ? nlohmann::json(*s.shortcut) : nlohmann::json()},
                   {"params", s.params},
                   {"enabled", !s.available(engine).has_value()}});
  }
  return out;
}

namespace {

// Reads a coordinate leniently: params that are not an object, a missing key or a non-number all
// give 0. Values outside the 32-bit range are clamped to its ends, so 3000000000 becomes
// 2147483647, which `run_document_pixel` then refuses.
int32_t pixel_coordinate(const nlohmann::json& params, const char* key) {
  if (!params.is_object()) return 0;
  auto it = params.find(key);
  if (it == params.end() || !it->is_number()) return 0;
  // The unsigned test must come first, because the library's `is_number_integer` is also true for
  // unsigned values, and one above the signed 64-bit range would turn negative if read as
  // `int64_t`.
  if (it->is_number_unsigned()) return base::saturate_cast<int32_t>(static_cast<double>(it->get<uint64_t>()));
  if (it->is_number_integer()) return base::saturate_cast<int32_t>(static_cast<double>(it->get<int64_t>()));
  const double d = it->get<double>();
  // NaN and infinities have no integer to round to. Finite fractions round half away from zero:
  // 2.5 gives 3 and -2.5 gives -3.
  if (!std::isfinite(d)) return 0;
  return base::saturate_cast<int32_t>(std::round(d));
}

}  // namespace

CommandResult run_document_pixel(Engine& engine, const nlohmann::json& params) {
  const int32_t x = pixel_coordinate(params, "x");
  const int32_t y = pixel_coordinate(params, "y");
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  // The one-pixel rectangle ends at x + 1: at the largest coordinate there is no such pixel to read.
  if (x == INT32_MAX || y == INT32_MAX)
    return command_error(CommandError::invalid_params(
        "document.pixel", fmt::format("`x` and `y` must be below {}", INT32_MAX)));
  // Compositing just this rectangle avoids rendering the whole document for one pixel; its four
  // channel values are then read in order.
  const compose::RgbaBuffer px = compose::composite_region(*slot->document, geom::Rect{x, y, x + 1, y + 1});
  nlohmann::json out = nlohmann::json::array();
  for (size_t i = 0; i < 4; ++i) {
    const float v = px.pixels.at(i);
    out.push_back(base::json_f32(v));
  }
  return out;
}

}  // namespace qv::commands

// Image > Trap: the active CMYK pixel layer's inks spread into their neighbours over the canvas, as one
// undo step.
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <variant>

#include "algo/trap_inks.hpp"
#include "commands/edit/registrar.hpp"
#include "doc/document.hpp"
#include "doc/tree.hpp"
#include "engine/commit.hpp"
#include "engine/engine.hpp"
#include "raster/surface.hpp"

namespace qv::commands {

using namespace engine;
using nlohmann::json;

namespace {

// Trapping reads the canvas area of the active CMYK pixel layer into one sample buffer, spreads
// the inks in it and writes it back. The availability check gives the reason when the mode is
// wrong, and the handler tests the mode again before it starts the edit. The layer checks, the
// pixel work and the result all sit inside the commit_edit callback, so a failure there comes back
// as an edit failure.
constexpr std::string_view kTrap = "image.trap";

Availability require_cmyk_document(const Engine& engine) {
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return std::string("no document");
  if (slot->document->mode != raster::ColorMode::Cmyk)
    return std::string("Trap needs a CMYK document (Image › Mode › CMYK Color)");
  return std::nullopt;
}

// Integers as given, fractions to the nearest (halves away from zero), negatives 0, anything else 1.
uint32_t trap_width(const json& params) {
  if (!params.is_object()) return 1;
  auto it = params.find("width");
  if (it == params.end() || !it->is_number()) return 1;
  // Large unsigned values are clamped before the narrowing cast: 5000000000 becomes 4294967295
  // instead of wrapping to 705032704.
  if (it->is_number_unsigned()) return static_cast<uint32_t>(std::min<uint64_t>(it->get<uint64_t>(), UINT32_MAX));
  // Negative integers take this path too: 2.5 gives 3, 0.4 gives 0 and -3 gives 0.
  const double v = std::round(it->get<double>());
  // The negated comparison also sends NaN to 0.
  if (!(v > 0)) return 0;
  // Casting a double beyond the uint32_t range is undefined, so the limit is tested before the
  // cast.
  return v >= double(UINT32_MAX) ? UINT32_MAX : static_cast<uint32_t>(v);
}

CommandResult run_trap(Engine& engine, const json& params) {
  const uint32_t width = trap_width(params);
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  if (slot->document->mode != raster::ColorMode::Cmyk)
    return command_error(CommandError::invalid_params(kTrap, "Trap needs a CMYK document"));
  const std::optional<doc::LayerId> active = slot->active_layer_id;
  return commit_edit(engine, [&](doc::Document& d) -> EditOutcome {
    if (!active) return edit_failure(CommandError::failed("no active layer"));
    doc::Layer* layer = doc::find_layer(d, *active);
    if (!layer) return edit_failure(CommandError::no_such_layer(*active));
    auto* pixels = std::get_if<raster::Surface>(&layer->content);
    if (!pixels)
      return edit_failure(CommandError::invalid_params(
          kTrap, std::string("Trap needs a pixel layer (active layer is a ") + layer_kind_display_name(*layer) + ")"));
    const geom::Rect canvas = doc::canvas_rect(d);
    // Width 0 or an empty canvas skips the pixel work; the result below is still returned with the
    // width.
    if (!canvas.empty() && width > 0) {
      auto samples = raster::read_region_parallel(*pixels, canvas);
      if (!samples) return edit_failure(CommandError::failed(samples.error().message));
      // Works in place, as the same buffer is written back below. The width and height must be
      // those of the rect that was read, and the samples per pixel come from the layer's own
      // format.
      algo::trap_inks(*samples, static_cast<uint32_t>(canvas.width()), static_cast<uint32_t>(canvas.height()),
                      static_cast<uint32_t>(raster::samples_per_pixel(pixels->format)), width);
      if (auto w = raster::write_region_parallel(*pixels, canvas, *samples); !w)
        return edit_failure(CommandError::failed(w.error().message));
    }
    return edit_result("Trap", *active, json{{"trapped", true}, {"width", width}});
  });
}

}  // namespace

std::vector<CommandSpec> trap_command_specs() {
  return {CommandSpec{std::string(kTrap), "Trap…", {"Image"},
                      "{width:px>=1=1} → {trapped,width}: spread inks at colour edges (CMYK only)",
                      require_cmyk_document, run_trap, std::nullopt, true}};
}

}  // namespace qv::commands

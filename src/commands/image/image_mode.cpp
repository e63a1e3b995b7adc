// Colour mode changes: profile conversions for ordinary documents, ink channels to a layer for
// Multichannel ones.
#include "commands/image/image_mode.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <initializer_list>
#include <string_view>

#include "base/memory.hpp"
#include "cms/error.hpp"
#include "color/display_convert.hpp"
#include "commands/image/mode_commands.hpp"
#include "compose/composite.hpp"
#include "edit/color/profile_convert.hpp"
#include "engine/commit.hpp"
#include "engine/snapshot_job.hpp"

namespace qv::commands {

using engine::CommandError;
using engine::CommandResult;
using nlohmann::json;
using raster::ColorMode;

namespace {

// The ink channels of a Multichannel document as one opaque Background layer of `target`: channel by
// channel when their number is the target's channel count (coverage kept for CMYK, turned into
// lightness for the others), else from the composite of the inks.
CommandResult multichannel_to_mode(engine::Engine& engine, ColorMode target) {
  return engine::commit_edit(engine, [&](doc::Document& d) -> engine::EditOutcome {
    std::vector<doc::Channel> inks, alphas;
    for (doc::Channel& c : d.channels) (c.spot ? inks : alphas).push_back(std::move(c));
    const size_t k = inks.size(), n = raster::channel_count(target);
    const bool by_channels = (k == 1 && target == ColorMode::Grayscale) ||
                             (k == 3 && (target == ColorMode::Rgb || target == ColorMode::Lab)) ||
                             (k == 4 && target == ColorMode::Cmyk);
    const geom::Rect canvas = doc::canvas_rect(d);
    // Worked in bands of 256 rows, so the float values of one band (and its composite) are all that is
    // held beside the new tiles, whatever the canvas's size.
    constexpr int32_t kBand = 256;
    const double band_pixels = double(canvas.width()) * double(std::min<int64_t>(kBand, canvas.height()));
    const double tiles = double(canvas.width()) * double(canvas.height()) *
                         double(raster::bytes_per_pixel(raster::PixelFormat{target, d.depth, true}));
    const double need = band_pixels * 4.0 * double(n + 1 + 4 + n + 1) + tiles;
    if (auto short_of = base::memory_shortfall("Mode Change", need >= 1.8e19 ? UINT64_MAX : uint64_t(need)))
      return engine::edit_failure(CommandError::failed(*short_of));
    raster::Surface surface = raster::new_surface(raster::PixelFormat{target, d.depth, true});
    doc::Document view = d;
    view.channels = inks;
    const raster::PixelFormat format{target, raster::SampleType::F32, true};
    for (int32_t y0 = canvas.y0; y0 < canvas.y1; y0 = int32_t(std::min<int64_t>(canvas.y1, int64_t{y0} + kBand))) {
      const geom::Rect band{canvas.x0, y0, canvas.x1, int32_t(std::min<int64_t>(canvas.y1, int64_t{y0} + kBand))};
      const size_t pixels = size_t(band.width()) * size_t(band.height());
      std::vector<float> buffer(pixels * (n + 1), 1.0f);
      if (by_channels) {
        for (size_t i = 0; i < k; ++i) {
          auto values = raster::read_region_parallel(inks[i].surface, band);
          if (!values) return engine::edit_failure(CommandError::failed(values.error().message));
          const size_t stride = raster::samples_per_pixel(inks[i].surface.format);
          const bool invert = target != ColorMode::Cmyk;
          for (size_t p = 0; p < pixels; ++p) {
            const float v = (*values)[p * stride];
            buffer[p * (n + 1) + i] = invert ? 1.0f - v : v;
          }
        }
      } else {
        const compose::RgbaBuffer rgba = compose::composite_region(view, band);
        for (size_t p = 0; p < pixels; ++p) {
          const float* px = rgba.px(p);
          const color::PixelSamples s = color::rgba_to_pixel(format, {px[0], px[1], px[2], 1.0f});
          std::copy_n(s.values.begin(), n + 1, buffer.begin() + p * (n + 1));
        }
      }
      if (auto written = raster::write_region_parallel(surface, band, buffer); !written)
        return engine::edit_failure(CommandError::failed(written.error().message));
    }
    raster::drop_default_tiles(surface);

    const doc::LayerId id = replace_layers_with(d, std::move(surface), "Background", true);
    d.channels = std::move(alphas);
    d.mode = target;
    return engine::edit_result("Mode Change", id,
                               json{{"mode", raster::color_mode_name(target)},
                                    {"from", "multichannel"},
                                    {"converted", by_channels ? "channels" : "appearance"}});
  });
}

}  // namespace

CommandResult change_image_mode(engine::Engine& engine, ColorMode target, const json& params) {
  const engine::DocumentSlot* slot = engine::active_slot(engine);
  if (!slot) return engine::command_error(CommandError::no_active_document());
  const doc::Document& current = *slot->document;
  if (current.mode == ColorMode::Multichannel) return multichannel_to_mode(engine, target);
  const json* profile = params.is_object() && params.contains("profile") ? &params.at("profile") : nullptr;
  if (current.mode == target && !profile) return json(nullptr);

  const std::string_view command = target == ColorMode::Rgb         ? "image.mode.rgb"
                                   : target == ColorMode::Grayscale ? "image.mode.grayscale"
                                   : target == ColorMode::Cmyk      ? "image.mode.cmyk"
                                                                    : "image.mode.lab";
  // A named profile is resolved here, so that a wrong name is refused before any job starts; both give a
  // profile of the target's colour space, or fail. The working space and a built-in are built on the job
  // (the working space as this request may use it): the first use of a built-in profile generates it
  // (the CMYK one from its ink model, most of a second).
  cms::SharedProfile destination;
  // Without a profile the target's working space is the destination, as "working" names it.
  json notes = json::object();
  edit::note_withheld_working_space(notes, engine.color_settings,
                                    profile && profile->is_string() ? profile->get_ref<const std::string&>() : "working",
                                    &current, target);
  // A built-in named outright is judged by its family now and built on the job, like the working space.
  std::optional<cms::BuiltinProfile> builtin;
  if (profile && profile->is_string()) {
    const std::string& text = profile->get_ref<const std::string&>();
    if (auto named = edit::builtin_for_mode(text, target, command)) {
      if (!*named) return engine::command_error(std::move(named->error()));
      builtin = **named;
    } else {
      auto resolved = edit::resolve_profile_for_mode(engine.color_settings, text, &current, target, command);
      if (!resolved) return engine::command_error(std::move(resolved.error()));
      destination = std::move(*resolved);
    }
  }
  auto options = edit::conversion_options(engine.color_settings, params);
  if (!options) return engine::command_error(std::move(options.error()));
  // Every pixel of every layer is converted: on a large document it runs as a job, on its own copies
  // of the profile and the options.
  return engine::commit_edit_in_background(
      engine, "Mode Change",
      [named = std::move(destination), builtin, settings = edit::usable_color_settings(engine.color_settings), target,
       intent = options->intent, bpc = options->bpc, notes = std::move(notes)](doc::Document& copy) -> engine::EditOutcome {
        const cms::SharedProfile destination = named     ? named
                                               : builtin ? cms::build_builtin_profile(*builtin)
                                                         : edit::working_profile_for_mode(settings, target);
        if (auto done = edit::convert_document_to_profile(copy, destination, intent, bpc, "Mode Change");
            !done)
          return engine::edit_failure(std::move(done.error()));
        json reply{{"profile", destination->description}, {"intent", edit::intent_name(intent)}, {"bpc", bpc}};
        reply.update(notes);
        return engine::edit_result("Mode Change", std::nullopt, std::move(reply));
      });
}

namespace {

engine::Availability require_source_mode(const engine::Engine& engine, std::initializer_list<ColorMode> modes,
                                         std::string_view refusal) {
  const engine::DocumentSlot* slot = engine::active_slot(engine);
  if (!slot) return std::string("no document open");
  const ColorMode mode = slot->document->mode;
  if (std::find(modes.begin(), modes.end(), mode) != modes.end()) return std::nullopt;
  return fmt::format("{} (the document is {})", refusal, raster::color_mode_name(mode));
}

}  // namespace

// Indexed Color takes its colours from the composite, so any mode with one composite colour per pixel
// will do; only Bitmap (nothing to choose a palette from) and Multichannel (no composite) are refused.
engine::Availability indexed_color_available(const engine::Engine& engine) {
  return require_source_mode(
      engine, {ColorMode::Grayscale, ColorMode::Indexed, ColorMode::Rgb, ColorMode::Cmyk, ColorMode::Lab, ColorMode::Duotone},
      "Indexed Color needs an RGB or Grayscale image");
}
engine::Availability color_table_available(const engine::Engine& engine) {
  return require_source_mode(engine, {ColorMode::Indexed}, "Color Table needs an Indexed Color image");
}
engine::Availability bitmap_available(const engine::Engine& engine) {
  return require_source_mode(engine, {ColorMode::Grayscale}, "Bitmap needs a Grayscale image (Image › Mode › Grayscale first)");
}
// A Duotone document passes too: running it again edits the inks.
engine::Availability duotone_available(const engine::Engine& engine) {
  return require_source_mode(engine, {ColorMode::Grayscale, ColorMode::Duotone},
                             "Duotone needs a Grayscale image (Image › Mode › Grayscale first)");
}

CommandResult run_mode_rgb(engine::Engine& engine, const json& params) {
  return change_image_mode(engine, ColorMode::Rgb, params);
}
CommandResult run_mode_grayscale(engine::Engine& engine, const json& params) {
  return change_image_mode(engine, ColorMode::Grayscale, params);
}
CommandResult run_mode_cmyk(engine::Engine& engine, const json& params) {
  return change_image_mode(engine, ColorMode::Cmyk, params);
}
CommandResult run_mode_lab(engine::Engine& engine, const json& params) {
  return change_image_mode(engine, ColorMode::Lab, params);
}

}  // namespace qv::commands

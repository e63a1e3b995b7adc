// Auto-Blend Layers: the layers read over their common rectangle, one mask each, the optional blended
// composite, and the edit that installs them as one undo step.
#include "commands/edit/autoblend_commands.hpp"

#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "algo/image_blend.hpp"
#include "base/memory.hpp"
#include "color/display_convert.hpp"
#include "color/display_transform.hpp"
#include "compose/tiles.hpp"
#include "doc/mask.hpp"
#include "doc/tree.hpp"
#include "edit/layers/panorama_steps.hpp"
#include "engine/commit.hpp"
#include "engine/engine.hpp"
#include "engine/params.hpp"

namespace qv::commands {

using namespace engine;

namespace {

// Gives each selected pixel layer a mask that shows its share of the blend and, if asked, adds one
// composite layer. The run gathers the layers, settles a common format and rectangle, and computes
// masks by the stack or the panorama method. The finished planes are collected in one result,
// which the commit step then writes into the document. Masks and composite cover the same
// rectangle, and masks are matched to layers by position. The check that decides whether the
// command is available uses the same layer selection as the run itself.
constexpr std::string_view kId = "edit.autoBlendLayers";

// The selected layers, in tree order, that exist and hold raster pixels.
std::vector<const doc::Layer*> blendable_layers(const DocumentSlot& slot) {
  std::vector<const doc::Layer*> out;
  for (doc::LayerId id : selected_layers_in_order(slot))
    if (const doc::Layer* l = doc::find_layer(*slot.document, id); l && std::holds_alternative<raster::Surface>(l->content))
      out.push_back(l);
  return out;
}

// What the edit installs.
struct BlendResult {
  // Runs parallel to `masks`: entry k of one belongs to entry k of the other. Ids are kept rather
  // than pointers, since the edit works on its own document.
  std::vector<doc::LayerId> layers;
  std::vector<algo::Plane> masks;
  // The layers' joint content cropped to the canvas; each plane here holds samples for exactly
  // this rectangle, row by row.
  geom::Rect rect;
  std::optional<algo::Plane> composite;  // samples of `format` over `rect`
  raster::PixelFormat format;
};

// New masks for the layers and, with a composite, a "Blended" layer above the last of them.
CommandResult apply_auto_blend(Engine& engine, const BlendResult& b, nlohmann::json value) {
  // The reply is completed inside the edit, because the composite's id belongs in it. `value` is
  // moved out at the end, so the body is good for one run.
  return commit_edit(engine, [&](doc::Document& d) -> base::expected<EditResult, CommandError> {
    for (size_t k = 0; k < std::min(b.layers.size(), b.masks.size()); ++k) {
      doc::Layer* l = doc::find_layer(d, b.layers[k]);
      if (!l) return base::unexpected(CommandError::no_such_layer(b.layers[k]));
      // Starts from white so that the mask hides nothing outside the blend rectangle. It replaces
      // whatever mask the layer had.
      doc::Mask mask = doc::new_white_mask();
      (void)raster::write_region(mask.surface, b.rect, b.masks[k]);
      raster::drop_default_tiles(mask.surface);
      l->mask = std::move(mask);
    }
    // The masks alone are a complete result; the reply then carries an explicit null for
    // `blended`.
    if (!b.composite) {
      value["blended"] = nullptr;
      return edit_result("Auto-Blend Layers", std::nullopt, std::move(value));
    }
    raster::Surface s = raster::new_surface(b.format);
    (void)raster::write_region(s, b.rect, *b.composite);
    raster::drop_default_tiles(s);
    // Every run names its composite "Blended", also beside an earlier one of that name.
    doc::Layer blended = doc::new_layer("Blended", std::move(s));
    // Taken before the layer is moved into the document, since the reply and the edit result both
    // need it afterwards.
    const doc::LayerId id = blended.id;
    doc::insert_layer(d, b.layers.back(), std::move(blended));
    value["blended"] = id;
    return edit_result("Auto-Blend Layers", id, std::move(value));
  });
}

}  // namespace

// Returns the reason the command cannot run, or nothing when it can.
Availability require_blendable_layers(const Engine& engine) {
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return "no document open";
  if (blendable_layers(*slot).size() < 2) return "select two or more pixel layers in the Layers panel";
  return std::nullopt;
}

CommandResult run_auto_blend_layers(Engine& engine, const nlohmann::json& params) {
  const CommandParams p{kId, &params};
  const DocumentSlot* slot = active_slot(engine);
  // Without a document the list is empty, so the count test below also covers a missing slot. The
  // pointers refer to the current document's layers, which are read but not changed before the
  // commit.
  const std::vector<const doc::Layer*> kept = slot ? blendable_layers(*slot) : std::vector<const doc::Layer*>{};
  if (kept.size() < 2) return command_error(p.invalid("select two or more pixel layers"));
  // A missing or non-string `method` keeps this default, while an unknown string is refused.
  std::string method = "panorama";
  if (const nlohmann::json* v = p.get("method"); v && v->is_string()) {
    method = v->get<std::string>();
    if (method != "panorama" && method != "stack") return command_error(p.invalid("`method` must be panorama|stack"));
  }
  // Tones are blended unless the caller turns it off; without blending the command produces masks
  // and no composite.
  const auto seamless_read = read_bool(p, "seamlessTones", true);
  if (!seamless_read) return command_error(seamless_read.error());
  const bool seamless = *seamless_read;
  const doc::Document& document = *slot->document;

  BlendResult b;
  // The first layer sets the format for the rest. One format is required because samples are read
  // and blended with a single channel count and written back as one composite.
  b.format = std::get<raster::Surface>(kept.front()->content).format;
  for (const doc::Layer* l : kept) {
    const raster::Surface& s = std::get<raster::Surface>(l->content);
    if (s.format != b.format) return command_error(CommandError::failed("the layers have different pixel formats"));
    // The union grows from the default rectangle. Content at x 0..100 and 80..180 joins to 0..180,
    // which a canvas 150 wide then crops to 0..150.
    b.rect = geom::rect_union(b.rect, raster::surface_content_bounds(s));
    b.layers.push_back(l->id);
  }
  b.rect = geom::rect_intersect(b.rect, doc::canvas_rect(document));
  // Also catches layers whose content lies wholly off the canvas. It must come before the sizes
  // below, which assume a real width and height.
  if (b.rect.empty()) return command_error(CommandError::failed("the selected layers are empty"));
  const uint32_t w = static_cast<uint32_t>(b.rect.width()), h = static_cast<uint32_t>(b.rect.height());
  const uint32_t channels = static_cast<uint32_t>(raster::samples_per_pixel(b.format));
  // Every layer's samples, luminance, alpha and mask, and about three pyramids' worth for the blend.
  const uint64_t per_layer = uint64_t{b.rect.area()} * (channels + 3) * sizeof(float);
  if (auto short_of = base::memory_shortfall("Auto-Blend Layers",
                                             per_layer * kept.size() + uint64_t{b.rect.area()} * channels * 12))
    return command_error(CommandError::failed(*short_of));

  // All three grow together in the order of `kept`, so one index means the same layer in each.
  std::vector<algo::Plane> images, luminance, alpha;
  const color::DisplayTransformRef transform = compose::document_display_transform(document);
  for (const doc::Layer* l : kept) {
    const raster::Surface& s = std::get<raster::Surface>(l->content);
    auto values = raster::read_region(s, b.rect);
    if (!values) return command_error(CommandError::failed(values.error().message));
    algo::Plane lum(b.rect.area()), a(b.rect.area());
    // Rows run in parallel without locks, because each writes its own stretch of the two planes.
    tbb::parallel_for(size_t{0}, size_t{h}, [&](size_t y) {
      // Isolation keeps a thread that waits inside this row from picking up unrelated tasks while
      // the row's display transform is in force.
      tbb::this_task_arena::isolate([&] {
        const color::DisplayTransformScope scope(transform);
        for (size_t x = 0; x < w; ++x) {
          // Pixel index and sample index differ: at width 100, x 5 and y 2 give pixel 205, whose
          // four-channel samples start at 820.
          const size_t i = y * w + x;
          const color::Rgba c = color::pixel_to_rgba(b.format, std::span(values->data() + i * channels, channels));
          // The Rec. 709 luminance weights, which sum to 1, so equal red, green and blue keep
          // their value.
          lum[i] = 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2];
          a[i] = c[3];
        }
      });
    });
    // Moved only after the parallel loop has finished, since its rows read from these samples.
    images.push_back(std::move(*values));
    luminance.push_back(std::move(lum));
    alpha.push_back(std::move(a));
  }
  const uint32_t levels = algo::blend_levels(w, h);
  if (method == "stack") {
    // This method judges the layers by luminance and alpha alone; the full samples come in only
    // for the composite.
    b.masks = algo::stack_blend_masks(w, h, luminance, alpha);
    if (seamless) b.composite = algo::pyramid_blend(w, h, channels, images, b.masks, levels);
  } else {
    // The layers already sit on the canvas: the panorama blender's seams and bands over the blend
    // rectangle, without exposure compensation (the layers' tones are the user's).
    std::vector<raster::Surface> placed;
    for (const doc::Layer* l : kept) placed.push_back(std::get<raster::Surface>(l->content));
    // Works on positions in `placed`, which has the order of `kept`; the 0 names the first layer.
    const std::vector<size_t> order = edit::blend_order(placed, 0);
    edit::BlendedPanorama blended = edit::blend_panorama_layers(placed, b.rect, order, seamless, false);
    for (const edit::BlendedLayer& layer : blended.layers) {
      // Read over the blend rectangle, so the plane has the size that the edit later writes back.
      auto mask = raster::read_region(layer.mask, b.rect);
      if (!mask) return command_error(CommandError::failed(mask.error().message));
      b.masks.push_back(std::move(*mask));
    }
    if (seamless) {
      auto composite = raster::read_region(blended.composite, b.rect);
      if (!composite) return command_error(CommandError::failed(composite.error().message));
      b.composite = std::move(*composite);
    }
  }
  // The bands may overshoot a little at hard seams; alpha must stay a coverage.
  if (b.composite && b.format.alpha)
    for (size_t i = 0; i < b.rect.area(); ++i) {
      // Alpha is the last sample of a pixel: with four channels, pixel 2 has its alpha at index
      // 11.
      float& a = (*b.composite)[i * channels + channels - 1];
      // An alpha of 1.03 becomes 1 and -0.02 becomes 0; the colour samples are left as blended.
      a = std::clamp(a, 0.0f, 1.0f);
    }
  return apply_auto_blend(engine, b, {{"method", method}, {"layers", b.layers}});
}

}  // namespace qv::commands

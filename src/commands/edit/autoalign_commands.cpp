// Auto-Align Layers: the panorama registration over the selected layers, then the alignment walk's
// warps installed in one edit.
#include "commands/edit/autoalign_commands.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "algo/exif.hpp"
#include "doc/tree.hpp"
#include "edit/layers/align_warp.hpp"
#include "edit/layers/panorama_steps.hpp"
#include "edit/layers/walk.hpp"
#include "engine/commit.hpp"
#include "engine/engine.hpp"
#include "engine/params.hpp"

namespace qv::commands {

using namespace engine;
using nlohmann::json;

namespace {

// Registers the selected raster layers against each other and replaces their pixels with warped
// ones. Parameters and layers are checked first, then registration yields one camera per layer,
// which becomes a placement and decides whether the layer is warped, left alone or reported as
// failed. The warping is done on the unchanged document, and a commit at the end moves the
// finished surfaces in. The lists built on the way are indexed by position in `kept`, so its order
// must not change once the registration inputs are made.
constexpr std::string_view kId = "edit.autoAlignLayers";
constexpr const char* kNoMatch = "Auto-Align couldn't find enough matching detail between the layers";

// JSON cannot hold an infinity or NaN, so such a measurement is reported as null.
json finite_or_null(double v) { return std::isfinite(v) ? json(v) : json(nullptr); }

// Nearest and bilinear must be named; a missing member, a value of another type or an unknown name
// falls back to bicubic without an error.
raster::Interpolation interpolation_param(const json& params) {
  if (params.is_object())
    if (auto it = params.find("interpolation"); it != params.end() && it->is_string()) {
      const std::string& s = it->get_ref<const std::string&>();
      if (s == "nearest" || s == "nearestNeighbor") return raster::Interpolation::Nearest;
      if (s == "bilinear") return raster::Interpolation::Bilinear;
    }
  return raster::Interpolation::Bicubic;
}

}  // namespace

// Each refusal comes before the commit, so a run that finds no match or cannot warp a layer
// records no edit.
CommandResult run_auto_align_layers(Engine& engine, const json& params) {
  const DocumentSlot* slot = active_slot(engine);
  std::vector<doc::LayerId> kept;
  if (slot)
    for (doc::LayerId id : selected_layers_in_order(*slot))
      if (const doc::Layer* l = doc::find_layer(*slot->document, id);
          l && doc::layer_kind(l->content) == doc::LayerKind::Raster)
        kept.push_back(id);
  // Without an open document `kept` is still empty, so this test covers that case too, and `slot`
  // may be used freely after it.
  if (kept.size() < 2) return command_error(CommandError::invalid_params(kId, "select two or more pixel layers"));
  bool geometric = false;
  if (auto refused = read_flags({kId, &params}, {{"geometricCorrection", &geometric}}))
    return command_error(std::move(*refused));
  // Holds the document for the whole run: the registration inputs below are bare pointers into its
  // layers' pixels.
  const std::shared_ptr<const doc::Document> document = slot->document;

  algo::PanoramaLayout layout = algo::PanoramaLayout::Auto;
  if (params.is_object())
    if (auto it = params.find("projection"); it != params.end() && it->is_string()) {
      // A string must name a known layout, while a value of another type is ignored and leaves the
      // automatic choice.
      const std::string name = it->get<std::string>();
      const auto code = parse_rizovuzeda_layout(name);
      if (!code)
        return command_error(CommandError::invalid_params(
            kId, fmt::format("unknown projection `{}` (auto|perspective|cylindrical|spherical|collage|reposition)",
                             name)));
      layout = static_cast<algo::PanoramaLayout>(*code);
    }
  // An index into `kept`, not a layer id; without a usable parameter the first kept layer is the
  // reference.
  size_t reference = 0;
  if (params.is_object())
    if (auto it = params.find("reference");
        it != params.end() && (it->is_number_unsigned() || (it->is_number_integer() && it->get<int64_t>() >= 0))) {
      // Turns the id into a position: with kept layers 7, 9 and 12, a reference of 9 gives 1. An
      // id outside the kept layers is refused rather than replaced by the default. Negative or
      // fractional numbers never reach this point and are ignored.
      const uint64_t id = it->get<uint64_t>();
      auto at = std::find(kept.begin(), kept.end(), id);
      if (at == kept.end())
        return command_error(
            CommandError::invalid_params(kId, fmt::format("reference {} is not a selected pixel layer", id)));
      reference = static_cast<size_t>(at - kept.begin());
    }
  std::vector<edit::RegistrationInput> inputs;
  // The same canvas rectangle goes with each surface, so the layers are registered in one shared
  // frame.
  const geom::Rect canvas = doc::canvas_rect(*document);
  for (doc::LayerId id : kept) {
    const doc::Layer* l = doc::find_layer(*document, id);
    const raster::Surface* s = l ? edit::layer_pixel_surface(*l) : nullptr;
    if (!s) return command_error(CommandError::no_such_layer(id));
    inputs.push_back({s, canvas});
  }
  // Stays empty without EXIF data, or when that data has no 35 mm focal length; the registration
  // then gets no focal hint.
  std::optional<double> focal;
  if (document->metadata.exif) focal = algo::parse_exif_info(*document->metadata.exif).focal_length_35mm;
  auto registered = edit::register_panorama_images(inputs, layout, reference, geometric, focal);
  if (!registered) return command_error(CommandError::failed(kNoMatch));
  const raster::Interpolation interpolation = interpolation_param(params);

  // Sums the inliers of the accepted pairs on both of their layers. With 40 between layers 0 and 1
  // and 25 between 1 and 2, the counts are 40, 65 and 25.
  std::vector<uint64_t> matches(kept.size(), 0);
  for (const algo::AcceptedPair& p : registered->pairs) {
    if (p.a < matches.size()) matches[p.a] += p.inliers;
    if (p.b < matches.size()) matches[p.b] += p.inliers;
  }
  // In these three layouts the reference keeps its pixels and the others move to it; in the
  // remaining layouts the reference is warped as well.
  const bool reference_stays = registered->layout == algo::PanoramaLayout::Perspective ||
                               registered->layout == algo::PanoramaLayout::Collage ||
                               registered->layout == algo::PanoramaLayout::Reposition;
  std::vector<edit::AlignmentPlacement> placements;
  std::vector<size_t> warp;
  json failed = json::array();
  for (size_t i = 0; i < kept.size(); ++i) {
    // A layer for which the registration returned no camera is treated as not placed, so
    // `placements` still gets one entry per kept layer.
    const algo::PanoramaTransform& c =
        i < registered->cameras.size() ? registered->cameras[i] : algo::PanoramaTransform{.projection = algo::kNotPlaced};
    placements.push_back(edit::placement_of(c));
    if (c.projection == algo::kNotPlaced) {
      failed.push_back(kept[i]);
    } else if (!(reference_stays && i == registered->reference)) {
      // Holds positions in `kept`. With layers 7, 9 and 12, reference 1, a perspective layout and
      // no place found for the last, `warp` is {0} and `failed` is [12], while layer 9 appears in
      // neither.
      warp.push_back(i);
    }
  }
  // Registration can succeed and still place nothing besides the reference; that counts as no
  // match, not as an empty edit.
  if (warp.empty()) return command_error(CommandError::failed(kNoMatch));
  // The heavy work happens here, before the commit, which then has just finished surfaces to move.
  auto warped = edit::align_layer_pixels(*document, warp, kept, placements, interpolation, edit::warp_placement);
  if (!warped) return command_error(std::move(warped.error()));

  const std::string name = edit::layout_name(registered->layout);
  // The reference is clamped to the last kept layer; `kept` holds at least two, so the subtraction
  // cannot wrap. A layout that still reads "auto" is passed to the per-layer entries as
  // "perspective", while the `layout` member keeps the name as it is.
  json value{{"reference", kept[std::min(registered->reference, kept.size() - 1)]},
             {"layout", name},
             {"focal", finite_or_null(registered->focal)},
             {"rms", finite_or_null(registered->rms)},
             {"aligned", edit::auto_align_layer_entries(warp, kept, placements, matches,
                                                        name == "auto" ? "perspective" : name)},
             {"failed", std::move(failed)}};
  // Moves out of `warped` and `value`, so the body is good for a single run.
  return commit_edit(engine, [&](doc::Document& d) -> EditOutcome {
    for (edit::AlignedLayerPixels& a : *warped) {
      doc::Layer* l = doc::find_layer(d, a.layer);
      // The layer is looked up again by id because the commit edits its own document `d`, not the
      // snapshot the pixels were read from; it must still hold raster pixels to take the new ones.
      if (!l || !std::holds_alternative<raster::Surface>(l->content))
        return edit_failure(CommandError::no_such_layer(a.layer));
      l->content = std::move(a.pixels);
      // A mask is replaced only where a warped one was made and the layer has one; the mask's
      // other properties stay as they were.
      if (a.mask && l->mask) l->mask->surface = std::move(*a.mask);
    }
    return edit_result("Auto-Align Layers", std::nullopt, std::move(value));
  });
}

}  // namespace qv::commands

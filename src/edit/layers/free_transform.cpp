// Layers, single surfaces and selections moved through a projective map, and the Free Transform edit.
#include "edit/layers/free_transform.hpp"

#include <fmt/format.h>

#include <cmath>
#include <cstdint>

#include "algo/resample.hpp"
#include "base/memory.hpp"
#include "base/messages.hpp"
#include "color/display_convert.hpp"
#include "compose/content.hpp"
#include "doc/tree.hpp"
#include "edit/documents/vectors.hpp"
#include "edit/layers/walk.hpp"
#include "edit/pixels/target.hpp"
#include "engine/commit.hpp"
#include "engine/dispatch.hpp"
#include "engine/engine.hpp"
#include "engine/snapshot_job.hpp"
#include "io/linked_file_read.hpp"
#include "vector/path.hpp"
#include "vector/shape_content.hpp"

namespace qv::edit {

using engine::CommandError;

namespace {

using Outcome = base::expected<void, CommandError>;

// The layer pixels or mask value a coverage of `selection` reads at each pixel of `rect`, row-major.
std::vector<float> coverage_of(const raster::Surface& selection, const geom::Rect& rect) {
  std::vector<float> out(static_cast<size_t>(rect.area()), 0.0f);
  // A band that cannot be read counts as not selected at all, so callers leave its pixels where
  // they are instead of lifting undefined values.
  auto r = raster::read_region(selection, rect);
  if (!r) return out;
  const size_t stride = raster::samples_per_pixel(selection.format);
  // Only the first sample of each selection pixel is read. The clamp matters for float selections:
  // callers use both c and 1 - c as weights, and neither may leave 0..1.
  for (size_t j = 0; j < out.size(); ++j) out[j] = std::clamp((*r)[j * stride], 0.0f, 1.0f);
  return out;
}

// Refuses a warp whose destination does not lie in front of the vanishing line and inside the 32-bit
// plane (pixels would be lost), or whose pixels would not fit in memory.
Outcome check_warp(const raster::Surface& surface, const geom::Rect& bounds, const geom::Matrix3& m) {
  // A surface without content has nothing to lose and needs no memory, so it passes whatever the
  // matrix is.
  if (bounds.empty()) return {};
  auto dest = raster::projective_bounds(bounds, m);
  if (!dest)
    return base::unexpected(CommandError::failed("the transform moves part of the layer too far from the canvas"));
  // A destination near the 32-bit plane's size times a wide pixel passes 64 bits: saturate.
  const uint64_t bpp = raster::bytes_per_pixel(surface.format);
  const uint64_t bytes = dest->area() > UINT64_MAX / bpp ? UINT64_MAX : dest->area() * bpp;
  if (auto short_of = base::memory_shortfall("Free Transform", bytes))
    return base::unexpected(CommandError::failed(*short_of));
  return {};
}

base::expected<raster::Surface, CommandError> warp_content(const raster::Surface& surface, const geom::Matrix3& m,
                                                           raster::Interpolation interpolation) {
  // The same bounds go to the check and to the warp, so the destination that was tested is the one
  // that gets allocated.
  const geom::Rect bounds = raster::surface_content_bounds(surface);
  if (auto ok = check_warp(surface, bounds, m); !ok) return base::unexpected(ok.error());
  return algo::warp_surface_projective(surface, bounds, m, interpolation);
}

// A single-channel surface, its selected part or all of it; refused like a layer's pixels when its
// content would leave the plane or not fit in memory.
base::expected<raster::Surface, CommandError> move_single(const raster::Surface& surface,
                                                          const raster::Surface* selection, const geom::Matrix3& m,
                                                          raster::Interpolation interpolation) {
  // The whole content is tested even when a selection is given, so a small selected part is
  // refused too when the full content could not make the move.
  if (auto ok = check_warp(surface, raster::surface_content_bounds(surface), m); !ok)
    return base::unexpected(ok.error());
  return selection ? transform_selected_pixels(surface, *selection, m, interpolation)
                   : raster::transform_surface(surface, m, interpolation);
}

// The placement of text or a smart object after the map: A after T.
geom::Affine compose_placement(const geom::Affine& a, const geom::Affine& t, bool snap) {
  // The old placement is applied first and the map second. Only the smart-object caller asks for
  // snapping, which passes each of the coefficients through snap_whole; text keeps the exact
  // product.
  geom::Affine r = a.then_after(t);
  if (snap)
    for (double& v : r.m) v = snap_whole(v);
  return r;
}

Outcome warp_cache(std::optional<raster::Surface>& cache, const geom::Matrix3& m, raster::Interpolation interpolation) {
  // Text, shapes and smart objects may have no rendering yet, which counts as success. On a
  // refusal the old cache stays, as it is replaced only after the warp has succeeded.
  if (!cache) return {};
  auto warped = warp_content(*cache, m, interpolation);
  if (!warped) return base::unexpected(warped.error());
  cache = std::move(*warped);
  return {};
}

}  // namespace

raster::Interpolation parse_interpolation(std::string_view name) {
  if (name == "nearest" || name == "nearestNeighbor") return raster::Interpolation::Nearest;
  if (name == "bilinear") return raster::Interpolation::Bilinear;
  return raster::Interpolation::Bicubic;
}

std::optional<geom::Affine> affine_form(const geom::Matrix3& m) {
  // The caller's matrix must be invertible: once both perspective terms are near zero, that is
  // what keeps the divisor m[8] away from zero.
  if (std::abs(m[6]) >= 1e-12 || std::abs(m[7]) >= 1e-12) return std::nullopt;
  const double k = m[8];
  // The matrix is row-major but the affine lists its columns in turn, hence the order 0, 3, 1, 4,
  // 2, 5. For example {2,0,10, 0,2,20, 0,0,2} becomes {1,0, 0,1, 5,10}: no scaling, moved by 5 and
  // 10.
  return geom::Affine{{m[0] / k, m[3] / k, m[1] / k, m[4] / k, m[2] / k, m[5] / k}};
}

geom::Rect layer_bounds_in_selection(const doc::Document& document, const doc::Layer& layer) {
  auto mask_bounds = [&]() { return layer.mask ? compose::nonzero_bounds(layer.mask->surface) : geom::Rect{}; };
  if (const auto* g = layer.group()) {
    geom::Rect u{};
    // Each child is already met with the selection in its own call, so the union needs no further
    // intersection.
    for (const doc::Layer& child : g->children) u = geom::rect_union(u, layer_bounds_in_selection(document, child));
    return u.empty() ? mask_bounds() : u;
  }
  const raster::Surface* pixels = layer_pixel_surface(layer);
  geom::Rect r = pixels ? compose::nonzero_bounds(*pixels) : geom::Rect{};
  if (r.empty()) r = mask_bounds();
  if (document.selection && !r.empty()) {
    r = geom::rect_intersect(r, raster::surface_content_bounds(*document.selection));
    // An empty intersection is replaced by the zero rectangle, so callers never see leftover
    // corner coordinates.
    if (r.empty()) r = {};
  }
  return r;
}

nlohmann::json layer_mask_view_json(const engine::DocumentSlot& slot) {
  // This test has to come first, as the mode is dereferenced below and is set only while the view
  // applies.
  if (!engine::active_layer_mask_view(slot)) return nullptr;
  const engine::ChannelViewState& view = slot.channel_view;
  return {{"layer", view.mask_target_layer},
          {"mode", *view.mask_target == engine::kMaskViewOverlay ? "overlay" : "gray"}};
}

LiftedPixels extract_masked_pixels(const raster::Surface& surface, const raster::Surface& selection) {
  const raster::PixelFormat f{surface.format.mode, surface.format.sample, true};
  // A surface that has alpha already keeps sharing its tiles outside the selected area.
  LiftedPixels out{raster::new_surface(f), surface.format.alpha ? surface : color::convert_surface_format(surface, f)};
  const size_t spp = raster::samples_per_pixel(f);
  // Pixels outside the content bounds have nothing to lift. The area shrinks further to the
  // selection's bounds only if the selection's default value is zero; with a positive default,
  // everything outside those bounds is selected as well.
  geom::Rect area = raster::surface_content_bounds(out.remainder);
  if (raster::default_pixel_values(selection).front() <= 0.0f)
    area = geom::rect_intersect(area, raster::surface_content_bounds(selection));
  raster::for_each_tile_row_band(area, [&](const geom::Rect& band) {
    auto rest = raster::read_region(out.remainder, band);
    // A skipped band stays whole in the remainder and absent from the lifted part, so no pixel is
    // lost or doubled.
    if (!rest) return;
    std::vector<float> lifted = *rest;
    const std::vector<float> c = coverage_of(selection, band);
    // Alpha is straight, so only the last sample is scaled and the colour is kept in both halves.
    // Alpha 0.8 under coverage 0.25 gives 0.2 lifted and 0.6 remaining, which add up to the
    // original.
    for (size_t j = 0; j < c.size(); ++j) {
      lifted[j * spp + spp - 1] *= c[j];
      (*rest)[j * spp + spp - 1] *= 1.0f - c[j];
    }
    (void)raster::write_region(out.lifted, band, lifted);
    (void)raster::write_region(out.remainder, band, *rest);
  });
  // Lifted tiles that hold no selected pixel go back to the default. The remainder is left as it
  // is here, because transform_layer blends into it first and drops its default tiles afterwards.
  raster::drop_default_tiles(out.lifted);
  return out;
}

void blend_surface_over(raster::Surface& destination, const raster::Surface& source) {
  const size_t spp = raster::samples_per_pixel(destination.format);
  raster::for_each_tile_row_band(raster::surface_content_bounds(source), [&](const geom::Rect& band) {
    auto d = raster::read_region(destination, band);
    auto s = raster::read_region(source, band);
    // Both surfaces are walked with the destination's sample count, so a band whose sizes differ
    // is skipped, not read past its end.
    if (!d || !s || d->size() != s->size()) return;
    for (size_t j = 0; j < static_cast<size_t>(band.area()); ++j) {
      float* dp = d->data() + j * spp;
      const float* sp = s->data() + j * spp;
      // A single channel serves as value and coverage at once: 0.4 over 0.5 gives 0.6 * 0.5 + 0.4
      // = 0.7.
      if (spp == 1) {
        dp[0] = (1.0f - sp[0]) * dp[0] + sp[0];
        continue;
      }
      const float sa = sp[spp - 1], da = dp[spp - 1];
      const float o = da * (1.0f - sa) + sa;
      // Where both alphas are zero the colour stays as it was, which avoids dividing by zero.
      // Otherwise colour is weighted by alpha: 0.8 at alpha 0.5 over 0.2 at alpha 0.5 gives alpha
      // 0.75 and (0.05 + 0.4) / 0.75 = 0.6.
      if (o > 0.0f)
        for (size_t c = 0; c + 1 < spp; ++c) dp[c] = (dp[c] * da * (1.0f - sa) + sp[c] * sa) / o;
      dp[spp - 1] = o;
    }
    (void)raster::write_region(destination, band, *d);
  });
}

raster::Surface transform_selected_pixels(const raster::Surface& surface, const raster::Surface& selection,
                                          const geom::Matrix3& matrix, raster::Interpolation interpolation) {
  const raster::PixelFormat f = surface.format;
  const bool selects_nothing = raster::surface_content_bounds(selection).empty() &&
                               raster::default_pixel_values(selection).front() <= 0.0f;
  // The lift below stores value and coverage as two samples, which works only for one channel
  // without alpha. Other formats, and a selection that selects nothing, move the whole surface.
  if (f.alpha || raster::channel_count(f.mode) != 1 || selects_nothing)
    return raster::transform_surface(surface, matrix, interpolation);
  const float d = raster::default_pixel_values(surface).front();
  // Lift: the selected values with their coverage as alpha; the remainder keeps the rest, blended
  // toward the default where it was selected.
  raster::Surface lifted = raster::new_surface({f.mode, f.sample, true});
  raster::Surface remainder = surface;
  raster::for_each_tile_row_band(raster::surface_content_bounds(selection), [&](const geom::Rect& band) {
    auto u = raster::read_region(surface, band);
    if (!u) return;
    const std::vector<float> t = coverage_of(selection, band);
    std::vector<float> pair(t.size() * 2);
    // The pair must be stored before the value is overwritten, since the lifted half needs the
    // original. With value 0.9, coverage 0.25 and default 1, the lifted pair is (0.9, 0.25) and
    // the remainder 0.25 * 1 + 0.9 * 0.75 = 0.925.
    for (size_t j = 0; j < t.size(); ++j) {
      pair[2 * j] = (*u)[j];
      pair[2 * j + 1] = t[j];
      (*u)[j] = t[j] * d + (*u)[j] * (1.0f - t[j]);
    }
    (void)raster::write_region(lifted, band, pair);
    (void)raster::write_region(remainder, band, *u);
  });
  raster::drop_default_tiles(lifted);
  const geom::Rect lb = raster::surface_content_bounds(lifted);
  // Without lifted content there is nothing to lay back, and the remainder is returned as it
  // stands.
  if (!lb.empty()) {
    const raster::Surface warped = algo::warp_surface_projective(lifted, lb, matrix, interpolation);
    raster::for_each_tile_row_band(raster::surface_content_bounds(warped), [&](const geom::Rect& band) {
      auto w = raster::read_region(warped, band);
      auto r = raster::read_region(remainder, band);
      if (!w || !r) return;
      for (size_t j = 0; j < r->size(); ++j) {
        // The warped coverage is the weight of the moved value, so partly selected edges mix with
        // what lies at the destination and pixels with zero coverage leave the remainder
        // untouched.
        const float a = (*w)[2 * j + 1];
        (*r)[j] = (1.0f - a) * (*r)[j] + (*w)[2 * j] * a;
      }
      (void)raster::write_region(remainder, band, *r);
    });
  }
  raster::drop_default_tiles(remainder);
  return remainder;
}

base::expected<void, CommandError> transform_layer(doc::Layer& layer, const raster::Surface* selection,
                                                   const geom::Matrix3& matrix,
                                                   const std::optional<geom::Affine>& affine,
                                                   raster::Interpolation interpolation) {
  const CommandError locked =
      CommandError::failed(base::compose(base::msg::kLayerLocked, {{"name", layer.name}}));
  // The lock is tested before any content changes. Each child of a group passes through this test
  // as well, so one locked descendant refuses the whole group.
  if (layer.locks.position || layer.locks.all) return base::unexpected(locked);
  const bool raster_content = std::holds_alternative<raster::Surface>(layer.content);
  // The mask further down uses this pointer too: a selection splits a mask only together with
  // raster pixels, while the mask of a group, text, shape or smart object moves whole.
  const raster::Surface* lift = raster_content ? selection : nullptr;

  if (auto* s = std::get_if<raster::Surface>(&layer.content)) {
    const geom::Rect bounds = raster::surface_content_bounds(*s);
    // The check runs before the pixels are split, so a refusal leaves the raster content
    // unchanged.
    if (auto ok = check_warp(*s, bounds, matrix); !ok) return ok;
    if (lift) {
      LiftedPixels parts = extract_masked_pixels(*s, *lift);
      // The bounds are those of the unsplit layer. They contain every lifted pixel, so one
      // rectangle serves the check and the warp.
      blend_surface_over(parts.remainder,
                         algo::warp_surface_projective(parts.lifted, bounds, matrix, interpolation));
      raster::drop_default_tiles(parts.remainder);
      *s = std::move(parts.remainder);
    } else {
      *s = algo::warp_surface_projective(*s, bounds, matrix, interpolation);
    }
  } else if (auto* g = layer.group()) {
    // A failure on a later child returns after earlier siblings have moved. The caller must
    // therefore work on a copy and throw it away on any error.
    for (doc::Layer& child : g->children)
      if (auto ok = transform_layer(child, nullptr, matrix, affine, interpolation); !ok) return ok;
  } else if (auto* t = std::get_if<doc::TextContent>(&layer.content)) {
    // This refusal comes before the placement is touched, because a placement cannot hold
    // perspective terms. The shape and smart-object branches keep the same order.
    if (!affine)
      return base::unexpected(
          CommandError::failed("Distort and Perspective need rasterized type (Type › Rasterize Type Layer)"));
    t->transform = compose_placement(*affine, t->transform, false);
    if (auto ok = warp_cache(t->cache, matrix, interpolation); !ok) return ok;
  } else if (auto* sh = std::get_if<vector::ShapeContent>(&layer.content)) {
    if (!affine)
      return base::unexpected(
          CommandError::failed("Distort and Perspective need a rasterized shape (Layer › Rasterize › Shape)"));
    vector::transform_shape_content(*sh, *affine);
    if (auto ok = warp_cache(sh->cache, matrix, interpolation); !ok) return ok;
  } else if (auto* o = std::get_if<doc::SmartObject>(&layer.content)) {
    if (!affine)
      return base::unexpected(CommandError::failed("Distort and Perspective on smart objects aren't supported yet"));
    o->transform = compose_placement(*affine, o->transform, true);
    if (auto ok = warp_cache(o->cache, matrix, interpolation); !ok) return ok;
    // The filter mask is in the same plane as the cached rendering, so it goes through the same
    // matrix, always whole.
    if (o->filter_mask) o->filter_mask->surface = raster::transform_surface(o->filter_mask->surface, matrix, interpolation);
  }
  if (layer.mask && layer.mask->linked) {
    // The content has already moved at this point, so a refusal for the mask leaves the layer half
    // transformed. The caller has to discard it.
    auto moved = move_single(layer.mask->surface, lift, matrix, interpolation);
    if (!moved) return base::unexpected(moved.error());
    layer.mask->surface = std::move(*moved);
  }
  if (layer.vector_mask && layer.vector_mask->linked && affine)
    layer.vector_mask->path = vector::transform_path(layer.vector_mask->path, *affine);
  return {};
}

base::expected<void, CommandError> free_transform_document(doc::Document& d, const TransformSpec& spec) {
  // The copy is taken before anything moves, so pixels and outline are both transformed from the
  // same starting selection.
  const std::optional<raster::Surface> selection = d.selection;
  if (spec.standalone_target) {
    auto target = resolve_pixel_target(d, spec.layer, spec.params);
    if (!target) return base::unexpected(target.error());
    raster::Surface& surface = *target->surface;
    auto moved = move_single(surface, selection ? &*selection : nullptr, spec.matrix, spec.interpolation);
    if (!moved) return base::unexpected(moved.error());
    surface = std::move(*moved);
  } else {
    if (!spec.layer) return base::unexpected(CommandError::failed("no active layer"));
    // The Background layer moves as an ordinary one; any other position lock refuses below.
    doc::promote_background_layer(d.layers, *spec.layer);
    doc::Layer* layer = doc::find_layer(d, *spec.layer);
    if (!layer) return base::unexpected(CommandError::no_such_layer(*spec.layer));
    const raster::Surface* lift = selection && !layer->is_group() ? &*selection : nullptr;
    if (auto ok = transform_layer(*layer, lift, spec.matrix, spec.affine, spec.interpolation); !ok)
      return base::unexpected(ok.error());
    // Text, shapes and smart objects are drawn again from their source through the new placement,
    // so scaling down and back loses nothing; the resampled rendering stays only where nothing can
    // render (contents unavailable, no text renderer).
    refresh_live_layers(d, std::span<doc::Layer>(layer, 1), true);
  }
  // The outline moves last, since the target or layer above must be cut with the selection in its
  // old position.
  if (selection) {
    // The outline follows the content, always resampled bilinearly.
    raster::Surface moved =
        raster::transform_surface(*selection, spec.matrix, raster::Interpolation::Bilinear);
    // Moved wholly off the canvas it selects nothing that can be seen or edited.
    if (geom::rect_intersect(raster::surface_content_bounds(moved), doc::canvas_rect(d)).empty())
      d.selection.reset();
    else
      d.selection = std::move(moved);
  }
  return {};
}

engine::CommandResult apply_free_transform(engine::Engine& engine, const TransformSpec& spec, nlohmann::json value) {
  // Resampling a layer as large as a big canvas takes seconds: a background job when the caller allows
  // one. Smart objects drawn again read their linked files under the request's confinement, as filters do.
  return engine::commit_edit_in_background(
      engine, "Free Transform",
      [spec, value = std::move(value), root = io::current_linked_file_root()](
          doc::Document& d) -> base::expected<engine::EditResult, CommandError> {
        // The scope must stay alive until free_transform_document returns, as redrawing smart
        // objects inside it can read linked files.
        const io::LinkedFileRootScope scope(root);
        if (auto done = free_transform_document(d, spec); !done) return base::unexpected(done.error());
        return engine::edit_result("Free Transform", std::nullopt, value);
      });
}

geom::BezierMesh transform_bezier_mesh(const geom::BezierMesh& mesh, const geom::Affine& affine) {
  // Mapping only the control points is exact for an affine map, because Bezier weights add up to
  // one. A perspective map would not keep this property, hence the parameter type.
  geom::BezierMesh out = mesh;
  for (geom::Point& p : out.points) p = affine.apply(p);
  return out;
}

}  // namespace qv::edit

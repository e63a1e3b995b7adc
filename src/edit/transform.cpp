/*
 * Transforms layers and masks by a 3×3 matrix and measures what there is to transform.
 * transform_layer chooses the path by the layer's kind: pixels are moved or resampled, text,
 * shapes and smart objects take the affine into their own geometry, groups recurse, and linked
 * masks follow. With a selection, extract_masked_pixels splits a pixel layer, the lifted part is
 * warped, and blend_surface_over puts it back on the remainder. Single-channel masks are warped as
 * (value, coverage) pairs, so that their edges blend into the default value.
 * transform_target_surface finds the surface to edit when the target isn't the layer itself.
 */
#include "edit/transform.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "color/display_convert.hpp"
#include "compose/content.hpp"
#include "doc/tree.hpp"
#include "edit/document_vectors.hpp"
#include "edit/layer_walk.hpp"
#include "edit/pixel_target.hpp"
#include "edit/selection.hpp"
#include "raster/surface_geometry.hpp"
#include "vector/shape_content.hpp"

namespace qv::edit {

using engine::CommandError;

namespace {

geom::Rect mask_bounds(const doc::Layer& layer) {
  return layer.mask ? compose::nonzero_bounds(layer.mask->surface) : geom::Rect{};
}

// Replaces an empty rectangle with the default one, so that leftover coordinates of an empty
// result don't reach a union or a caller.
geom::Rect zero_if_empty(const geom::Rect& r) {
  return r.empty() ? geom::Rect{} : r;
}

bool single_channel(const raster::PixelFormat& f) {
  return !f.alpha && raster::channel_count(f.mode) == 1;
}

// A surface of the same format and default pixel without tiles.
raster::Surface empty_like(const raster::Surface& s) {
  raster::Surface out;
  out.format = s.format;
  out.default_pixel = s.default_pixel;
  return out;
}

// First sample of the default pixel, or 0 when there is none; its caller has already made sure
// that the surface has a single channel.
float default_value(const raster::Surface& s) {
  const std::vector<float> d = raster::default_pixel_values(s);
  return d.empty() ? 0.0f : d[0];
}

// Calls fn(band, a, b) with `a` and `b` read over each band of `rect` one tile row high; fn returns true
// when it changed `a`, which is then written back.
template <typename Fn>
void for_each_band_pair(raster::Surface& a, const raster::Surface& b, const geom::Rect& rect, Fn&& fn) {
  raster::for_each_tile_row_band(rect, [&](const geom::Rect& band) {
    auto va = raster::read_region(a, band);
    auto vb = raster::read_region(b, band);
    // A band that can't be read is skipped and keeps its pixels in `a`.
    if (!va || !vb) return;
    if (fn(band, *va, *vb)) (void)raster::write_region(a, band, *va);
  });
}

}  // namespace

// A group returns the union of its children's bounds, each already clipped to the selection by the
// recursion. Other layers use their nonzero pixels, or the mask's bounds when they have none, and
// clip that to the selection. An empty rectangle means there is nothing to transform.
geom::Rect layer_bounds_in_selection(const doc::Document& document, const doc::Layer& layer) {
  if (const doc::GroupContent* g = layer.group()) {
    geom::Rect u;
    for (const doc::Layer& child : g->children) u = geom::rect_union(u, zero_if_empty(layer_bounds_in_selection(document, child)));
    if (!u.empty()) return u;
    // Reached when no child contributes anything; the group's own mask then stands in, and it
    // isn't clipped to the selection.
    return zero_if_empty(mask_bounds(layer));
  }
  const raster::Surface* pixels = layer_pixel_surface(layer);
  geom::Rect r = pixels ? compose::nonzero_bounds(*pixels) : geom::Rect{};
  if (r.empty()) r = mask_bounds(layer);
  if (r.empty()) return {};
  if (document.selection) r = geom::rect_intersect(r, raster::surface_content_bounds(*document.selection));
  return zero_if_empty(r);
}

// Splits the source into a lifted part and a remainder, both with alpha. Colours are copied to
// both and the alpha is shared out by coverage: alpha 0.8 under coverage 0.25 becomes 0.2 lifted
// and 0.6 remaining, which add up to 0.8 again.
std::pair<raster::Surface, raster::Surface> extract_masked_pixels(const raster::Surface& source,
                                                                  const raster::Surface& selection) {
  const raster::PixelFormat fmt{source.format.mode, source.format.sample, true};
  raster::Surface lifted = raster::new_surface(fmt);
  // The remainder needs an alpha channel to show where pixels were taken away, so a source without
  // one is converted first.
  raster::Surface remainder = source.format.alpha ? source : color::convert_surface_format(source, fmt);
  const geom::Rect area = geom::rect_intersect(raster::surface_content_bounds(remainder),
                                               raster::surface_content_bounds(selection));
  const size_t c = raster::samples_per_pixel(fmt);
  raster::for_each_tile_row_band(area, [&](const geom::Rect& band) {
    const std::vector<float> cover = mask_region_f32(&selection, band);
    // Skips bands without coverage, which leaves their tiles in the remainder untouched and stores
    // none in the lifted part.
    if (std::none_of(cover.begin(), cover.end(), [](float v) { return v > 0; })) return;
    auto rest = raster::read_region(remainder, band);
    if (!rest || cover.size() * c != rest->size()) return;
    std::vector<float> lift(*rest);
    for (size_t i = 0; i < cover.size(); ++i) {
      lift[i * c + c - 1] *= cover[i];
      (*rest)[i * c + c - 1] *= 1.0f - cover[i];
    }
    (void)raster::write_region(lifted, band, lift);
    (void)raster::write_region(remainder, band, *rest);
  });
  // The remainder isn't tidied here; transform_layer drops its default tiles after blending the
  // warped part over it.
  raster::drop_default_tiles(lifted);
  return {std::move(lifted), std::move(remainder)};
}

// Source-over with straight, not premultiplied, colours. Surfaces with different numbers of
// samples per pixel can't be paired up, and the destination then stays as it is.
void blend_surface_over(raster::Surface& destination, const raster::Surface& source) {
  const geom::Rect area = raster::surface_content_bounds(source);
  const size_t c = raster::samples_per_pixel(destination.format);
  if (area.empty() || c != raster::samples_per_pixel(source.format)) return;
  for_each_band_pair(destination, source, area, [&](const geom::Rect&, std::vector<float>& d, const std::vector<float>& v) {
    // A lone sample acts as its own coverage and pulls the destination towards 1: 0.5 over 0.5
    // gives 0.75.
    if (c == 1) {
      for (size_t i = 0; i < d.size(); ++i) d[i] = (1 - v[i]) * d[i] + v[i];
      return true;
    }
    for (size_t i = 0; i < d.size(); i += c) {
      const float s = v[i + c - 1], e = d[i + c - 1];
      // Source alpha 0.5 over destination alpha 0.5 gives 0.75, and the colours mix in the ratio
      // 0.25 to 0.5. Dividing by the result returns them to straight form; where it is 0 the
      // colour is left alone, which avoids dividing by zero.
      const float o = e * (1 - s) + s;
      if (o > 0)
        for (size_t k = 0; k + 1 < c; ++k) d[i + k] = (d[i + k] * e * (1 - s) + v[i + k] * s) / o;
      // Alpha is written last because the colour loop works from the old value.
      d[i + c - 1] = o;
    }
    return true;
  });
}

namespace {

// The value-plus-alpha form of a single-channel surface over `area`: (value, 1) there, transparent
// elsewhere, so that the warp's edge coverage can be blended against the surface's default value.
raster::Surface with_coverage(const raster::Surface& surface, const geom::Rect& area) {
  raster::Surface out = raster::new_surface({surface.format.mode, surface.format.sample, true});
  raster::for_each_tile_row_band(area, [&](const geom::Rect& band) {
    auto v = raster::read_region(surface, band);
    if (!v) return;
    std::vector<float> pairs(v->size() * 2);
    // Full coverage inside the area; pixels the warp draws partly from outside it get less and
    // fade into the target.
    for (size_t i = 0; i < v->size(); ++i) pairs[2 * i] = (*v)[i], pairs[2 * i + 1] = 1.0f;
    (void)raster::write_region(out, band, pairs);
  });
  return out;
}

// Blends the warped (value, alpha) pairs over `target`: (1 - alpha) * target + value * alpha.
void blend_pairs_over(raster::Surface& target, const raster::Surface& warped) {
  for_each_band_pair(target, warped, raster::surface_content_bounds(warped),
                     [](const geom::Rect&, std::vector<float>& t, const std::vector<float>& w) {
                       // The target has one sample per pixel and the warped surface two. Value 0
                       // with coverage 0.25 over a target of 1 gives 0.75.
                       for (size_t i = 0; i < t.size(); ++i) t[i] = (1 - w[2 * i + 1]) * t[i] + w[2 * i] * w[2 * i + 1];
                       return true;
                     });
  raster::drop_default_tiles(target);
}

}  // namespace

raster::Surface transform_mask_surface(const raster::Surface& surface, const geom::Matrix3& m,
                                       algo::ResampleMethod method) {
  // Starts as the default value everywhere, so places that the warped content leaves or never
  // reaches show the default.
  raster::Surface out = empty_like(surface);
  const geom::Rect bounds = raster::surface_content_bounds(surface);
  if (bounds.empty()) return out;
  blend_pairs_over(out, algo::warp_surface_projective(with_coverage(surface, bounds), bounds, m, method));
  return out;
}

// Moves just the selected part of a mask: lift it as pairs, fade the place it came from to the
// default, warp the pairs and blend them over what stayed. Any format other than a single channel
// is transformed whole, without regard to the selection.
raster::Surface transform_mask_in_selection(const raster::Surface& surface, const raster::Surface& selection,
                                            const geom::Matrix3& m, algo::ResampleMethod method) {
  if (!single_channel(surface.format)) return transform_mask_surface(surface, m, method);
  // Lift: the selected part as (value, coverage); what stays is the value pulled to the default by the
  // same coverage.
  const float d = default_value(surface);
  raster::Surface lifted = raster::new_surface({surface.format.mode, surface.format.sample, true});
  raster::Surface remainder = surface;
  const geom::Rect area = raster::surface_content_bounds(selection);
  raster::for_each_tile_row_band(area, [&](const geom::Rect& band) {
    const std::vector<float> cover = mask_region_f32(&selection, band);
    auto v = raster::read_region(surface, band);
    if (!v || v->size() != cover.size()) return;
    std::vector<float> pairs(v->size() * 2);
    for (size_t i = 0; i < v->size(); ++i) {
      // Value 0.2 with default 1 and coverage 0.5 is lifted as (0.2, 0.5), and 0.5 · 1 + 0.2 · 0.5
      // = 0.6 stays behind. The value must be copied to the pair before it is overwritten.
      pairs[2 * i] = (*v)[i];
      pairs[2 * i + 1] = cover[i];
      (*v)[i] = cover[i] * d + (*v)[i] * (1 - cover[i]);
    }
    (void)raster::write_region(lifted, band, pairs);
    (void)raster::write_region(remainder, band, *v);
  });
  raster::drop_default_tiles(lifted);
  raster::drop_default_tiles(remainder);
  const geom::Rect lifted_bounds = raster::surface_content_bounds(lifted);
  if (!lifted_bounds.empty())
    blend_pairs_over(remainder, algo::warp_surface_projective(lifted, lifted_bounds, m, method));
  return remainder;
}

namespace {

// The canvas turn or mirror that moves pixel (i, j) exactly where the matrix sends its centre, with the
// whole-tile shift that follows it; none for any other matrix.
struct ExactMove {
  // Its width and height set the line or point that the mirror or turn is taken about; they are
  // not the layer's size.
  raster::Orientation orientation;
  int32_t dx = 0, dy = 0;
  bool turn = true;  // false: a pure shift
};

// Accepts only matrices without perspective, with whole translations and one of the six
// axis-aligned forms tested below. The size limit keeps the sums within 32 bits, and a NaN
// translation fails the comparison with its floor.
std::optional<ExactMove> exact_move(const geom::Matrix3& m) {
  if (m[6] != 0 || m[7] != 0 || m[8] != 1) return std::nullopt;
  const double a = m[0], c = m[1], e = m[2], b = m[3], d = m[4], f = m[5];
  if (std::abs(e) > (1 << 29) || std::abs(f) > (1 << 29) || e != std::floor(e) || f != std::floor(f)) return std::nullopt;
  const auto ie = static_cast<int64_t>(e), jf = static_cast<int64_t>(f);
  // A size for the turn whose remaining shift is a whole number of tiles, so the shift only re-keys.
  const auto tile_aligned = [](int64_t t) { return static_cast<int32_t>(((t % raster::kTileSize) + raster::kTileSize) % raster::kTileSize); };
  ExactMove out;
  using O = raster::Orientation;
  if (a == 1 && b == 0 && c == 0 && d == 1) {
    out.turn = false;
    out.dx = static_cast<int32_t>(ie), out.dy = static_cast<int32_t>(jf);
    return out;
  }
  // Here x' = e - x, so pixel i goes to e - 1 - i, while a flip of width w sends it to w - 1 - i;
  // the shift makes up e - w. With 256-pixel tiles, e = 300 gives w = 44 and a shift of 256, and e
  // = -10 gives 246 and -256.
  if (a == -1 && b == 0 && c == 0 && d == 1) {
    out.orientation = {tile_aligned(ie), 0, O::FlipHorizontal};
    out.dx = static_cast<int32_t>(ie - out.orientation.width), out.dy = static_cast<int32_t>(jf);
  } else if (a == 1 && b == 0 && c == 0 && d == -1) {
    out.orientation = {0, tile_aligned(jf), O::FlipVertical};
    out.dx = static_cast<int32_t>(ie), out.dy = static_cast<int32_t>(jf - out.orientation.height);
  } else if (a == -1 && b == 0 && c == 0 && d == -1) {
    out.orientation = {tile_aligned(ie), tile_aligned(jf), O::Rotate180};
    out.dx = static_cast<int32_t>(ie - out.orientation.width), out.dy = static_cast<int32_t>(jf - out.orientation.height);
  } else if (a == 0 && b == 1 && c == -1 && d == 0) {
    // A quarter turn clockwise has x' = e - y, so the height is what must match e, and y' = x + f
    // needs a plain shift. The counter-clockwise case swaps the roles, with the width matching f.
    out.orientation = {0, tile_aligned(ie), O::Rotate90Clockwise};
    out.dx = static_cast<int32_t>(ie - out.orientation.height), out.dy = static_cast<int32_t>(jf);
  } else if (a == 0 && b == -1 && c == 1 && d == 0) {
    out.orientation = {tile_aligned(jf), 0, O::Rotate90CounterClockwise};
    out.dx = static_cast<int32_t>(ie), out.dy = static_cast<int32_t>(jf - out.orientation.width);
  } else {
    return std::nullopt;
  }
  return out;
}

bool all_zero(const std::vector<uint8_t>& bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
}

}  // namespace

// Takes the exact path when the matrix allows it and otherwise resamples `bounds`. The exact path
// moves all stored pixels and doesn't look at `bounds`.
raster::Surface warp_layer_pixels(const raster::Surface& surface, const geom::Rect& bounds, const geom::Matrix3& m,
                                  algo::ResampleMethod method) {
  // Every tap of a whole-pixel turn lands on one source pixel whatever the method, so moving the
  // stored pixels gives the warp's values exactly for 8- and 16-bit samples, without resampling.
  if (surface.format.alpha && surface.format.sample != raster::SampleType::F32 && all_zero(surface.default_pixel))
    if (const std::optional<ExactMove> move = exact_move(m)) {
      const raster::Surface turned = move->turn ? raster::transform_surface(surface, move->orientation) : surface;
      return raster::shift_surface(turned, move->dx, move->dy);
    }
  return algo::warp_surface_projective(surface, bounds, m, method);
}

// Changes the layer in place. `selection` limits the move for pixel layers and their linked masks;
// other kinds move whole. `affine` is empty for a distortion that no affine can express, which
// text, shapes and smart objects refuse.
base::expected<void, CommandError> transform_layer(doc::Layer& layer, const raster::Surface* selection,
                                                   const geom::Matrix3& m, const std::optional<geom::Affine>& affine,
                                                   algo::ResampleMethod method) {
  const auto locked = [&] { return base::unexpected(CommandError::failed(fmt::format("layer \"{}\" is locked", layer.name))); };
  // A position lock refuses the transform, except on a layer named "Background", which becomes an
  // ordinary layer with a new name and without its position and transparency locks. The `all` lock
  // is tested afterwards and refuses in either case.
  if (layer.locks.position) {
    if (layer.name != "Background") return locked();
    layer.locks.position = false;
    layer.locks.transparency = false;
    layer.name = "Layer 0";
  }
  if (layer.locks.all) return locked();

  if (auto* pixels = std::get_if<raster::Surface>(&layer.content)) {
    // Measured on the whole layer before the split; the lifted part lies within it, so these
    // bounds serve both branches.
    const geom::Rect bounds = raster::surface_content_bounds(*pixels);
    if (selection) {
      auto [lifted, remainder] = extract_masked_pixels(*pixels, *selection);
      blend_surface_over(remainder, algo::warp_surface_projective(lifted, bounds, m, method));
      raster::drop_default_tiles(remainder);
      *pixels = std::move(remainder);
    } else {
      *pixels = warp_layer_pixels(*pixels, bounds, m, method);
    }
  } else if (doc::GroupContent* group = layer.group()) {
    // Children move whole, without the selection. The first failure ends the walk, and children
    // before it stay transformed.
    for (doc::Layer& child : group->children)
      if (auto r = transform_layer(child, nullptr, m, affine, method); !r) return r;
  } else if (auto* text = std::get_if<doc::TextContent>(&layer.content)) {
    if (!affine)
      return base::unexpected(
          CommandError::failed("Distort and Perspective need rasterized type (Type › Rasterize Type Layer)"));
    // The step is folded into the stored transform; the text itself isn't resampled.
    text->transform = affine->then_after(text->transform);
  } else if (auto* shape = std::get_if<vector::ShapeContent>(&layer.content)) {
    if (!affine)
      return base::unexpected(
          CommandError::failed("Distort and Perspective need a rasterized shape (Layer › Rasterize › Shape)"));
    vector::transform_shape_content(*shape, *affine);
  } else if (auto* smart = std::get_if<doc::SmartObject>(&layer.content)) {
    if (!affine)
      return base::unexpected(CommandError::failed("Distort and Perspective on smart objects aren't supported yet"));
    smart->transform = affine->then_after(smart->transform);
    for (double& v : smart->transform.m) v = snap_whole(v);
    // The cached picture has to move by the same step as the transform above, or the two would no
    // longer agree.
    if (smart->cache)
      *smart->cache = algo::warp_surface_projective(*smart->cache, raster::surface_content_bounds(*smart->cache), m, method);
    if (smart->filter_mask) smart->filter_mask->surface = transform_mask_surface(smart->filter_mask->surface, m, method);
  }

  if (layer.mask && layer.mask->linked) {
    // The mask is split by the selection just when the pixels were, so both halves keep matching
    // mask values.
    const bool lift = selection && std::holds_alternative<raster::Surface>(layer.content);
    layer.mask->surface = lift ? transform_mask_in_selection(layer.mask->surface, *selection, m, method)
                               : transform_mask_surface(layer.mask->surface, m, method);
  }
  if (layer.vector_mask && layer.vector_mask->linked && affine)
    layer.vector_mask->path = vector::transform_path(layer.vector_mask->path, *affine);
  return {};
}

// Null is a success, not an error: the target is then the layer itself, or a linked mask, which
// transform_layer moves with its layer. Any other result points into `document` and stays usable
// only while the layer, channel or quick mask that holds it does.
base::expected<raster::Surface*, CommandError> transform_target_surface(doc::Document& document,
                                                                        std::optional<doc::LayerId> layer,
                                                                        const nlohmann::json& params) {
  const PixelTarget target = parse_pixel_target(params);
  switch (target.kind) {
    case PixelTarget::Kind::LayerPixels:
      return nullptr;
    case PixelTarget::Kind::LayerMask: {
      if (!layer) return base::unexpected(CommandError::failed("no active layer"));
      doc::Layer* l = doc::find_layer(document, *layer);
      if (!l) return base::unexpected(CommandError::no_such_layer(*layer));
      if (!l->mask) return base::unexpected(CommandError::failed("layer has no mask"));
      if (l->mask->linked) return nullptr;
      return &l->mask->surface;
    }
    case PixelTarget::Kind::AlphaChannel:
      if (target.channel >= document.channels.size())
        return base::unexpected(CommandError::failed(
            fmt::format("no alpha channel {} (document has {})", target.channel, document.channels.size())));
      return &document.channels[target.channel].surface;
    case PixelTarget::Kind::QuickMask:
      if (!document.quick_mask) return base::unexpected(CommandError::failed("not in Quick Mask mode"));
      return &document.quick_mask->surface;
  }
  return nullptr;
}

}  // namespace qv::edit

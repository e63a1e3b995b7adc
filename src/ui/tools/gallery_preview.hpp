// The Filter Gallery's preview pipeline: which part of the layer the preview shows at which scale, the
// key its picture is cached under, the zoom steps, and the pictures themselves (the preview of the
// effect stack over the visible part, sampled down to about the screen's pixels, and one thumbnail per
// effect over a small sample of the layer). The pane that draws them is the dialogs'.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "engine/catalogue.hpp"
#include "geom/geom.hpp"
#include "raster/surface.hpp"
#include "ui/state/session_records.hpp"

namespace qv::ui {

// What the preview area shows: points per document pixel, the document point at the area's centre,
// the visible document pixels (clipped to the document; empty: {0, 0, 0, 0}) and the sampling step.
struct GalleryView {
  float scale = 1;
  std::array<float, 2> centre{};
  geom::Rect region;
  uint32_t step = 1;
  friend bool operator==(const GalleryView&, const GalleryView&) = default;
};

// The view of an area `area_w` × `area_h` points over a `doc_w` × `doc_h` document. A zoom above 0 is
// the scale and the stored centre holds; Fit (0 or less) fits the document with a 12-point margin,
// never above 100 % nor below 0.5 %, around the document's centre. Sizes below 0 count as 0.
GalleryView gallery_view(float zoom, std::array<float, 2> stored_centre, float area_w, float area_h, uint32_t doc_w,
                         uint32_t doc_h);

// The zoom buttons' steps over 4, 2, 1, 0.5, 0.25, 0.125 and Fit (0): out goes to the next smaller
// (Fit below 12.5 %), in to the next larger (12.5 % from Fit, at most 400 %).
float gallery_zoom_out(float zoom);
float gallery_zoom_in(float zoom);
// "Fit" (translated) for 0 or less, else the percentage rounded to a whole number with "%".
std::string gallery_zoom_label(float zoom);

// {"effects": [{"filter": id, "params", "visible"}, ...], "foreground", "background"}.
nlohmann::json gallery_settings_json(const FilterGallerySession& session);

// SipHash-1-3 (keys 0) over the settings' JSON text, the region's corners and the step.
uint64_t gallery_render_key(const nlohmann::json& settings, const geom::Rect& region, uint32_t step);

// Every step-th pixel of every step-th row of `region` from its top-left corner, into a surface of the
// same format ceil(w / step) × ceil(h / step) from the origin; a step of 0 counts as 1.
raster::Surface sample_surface_region(const raster::Surface& surface, const geom::Rect& region, uint32_t step);

// The region (0, 0, width, height) as 8-bit RGBA, premultiplied where the format has alpha and opaque
// otherwise.
struct GalleryImage {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgba;
};
GalleryImage surface_to_color_image(const raster::Surface& surface, uint32_t width, uint32_t height);

// The settings' visible effects applied in order over the surface's content, each by its command
// ("filter.gallery." + id) on a throw-away engine that shares `catalogue`. An effect whose command the
// catalogue lacks leaves the pixels as they are and is named in `missing`; settings that cannot be read
// count as no effects.
struct GalleryEffectsResult {
  raster::Surface surface;
  std::vector<std::string> missing;  // command ids, in stack order, each once
  std::optional<std::string> error;  // the first effect command that failed
};
GalleryEffectsResult apply_gallery_effects(const raster::Surface& surface, const nlohmann::json& settings,
                                           const std::shared_ptr<const engine::Catalogue>& catalogue);

// Brings the preview up to date for the view over an area whose top-left corner is `area_origin`: when
// the key differs (or none is stored) and the region is not empty, the region is sampled, the stack
// applied, the picture uploaded as "gallery-preview" (where a window context is current) and the
// time, key and image rectangle stored; with the key unchanged only the image rectangle is; an empty
// region changes nothing. True when it rendered.
bool refresh_gallery_preview(FilterGallerySession& session, const GalleryView& view, std::array<float, 2> area_origin,
                             std::array<float, 2> area_size, const std::shared_ptr<const engine::Catalogue>& catalogue);

// Builds up to six missing thumbnails of the expanded categories' effects, in effect order; true when
// more are due (the caller asks for another frame).
bool build_gallery_thumbnails(FilterGallerySession& session, const std::shared_ptr<const engine::Catalogue>& catalogue);

}  // namespace qv::ui

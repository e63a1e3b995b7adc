// Channel addressing, the shared channel parameter readers and the banded channel source reader.
#include "edit/channels/source.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <limits>

#include "algo/coverage.hpp"
#include "base/memory.hpp"
#include "color/display_convert.hpp"
#include "compose/bounds.hpp"
#include "compose/composite.hpp"
#include "doc/tree.hpp"
#include "edit/selection/selection.hpp"
#include "engine/params.hpp"
#include "raster/surface_geometry.hpp"
#include "vector/coverage.hpp"

namespace qv::edit {

using engine::CommandError;
using nlohmann::json;
using raster::ColorMode;
using Kind = ChannelSpec::Kind;

namespace {

// Turns a command's description of a channel into a checked source and reads that source as float
// planes, band by band. open_channel_source settles the document, channel, layer and inversion and
// makes a small trial read. read_channel_source then serves each band, through read_source_gray
// when one plane is wanted and read_source_planes otherwise. The band helpers at the end carry
// computed values back into a selection or a new grey document and stop at the first error. A
// ChannelSource holds the document and its active layer, so reading a band needs no engine.
constexpr std::array<std::string_view, 1> kGrayNames{"Gray"};
// The position in each table is the colour channel's index, so the order matters: "Blue" in an RGB
// document parses to colour index 2.
constexpr std::array<std::string_view, 3> kRgbNames{"Red", "Green", "Blue"};
constexpr std::array<std::string_view, 4> kCmykNames{"Cyan", "Magenta", "Yellow", "Black"};
constexpr std::array<std::string_view, 3> kLabNames{"Lightness", "a", "b"};

// Only the bytes A to Z change, whatever the locale; the bytes of other UTF-8 characters pass
// through as they are.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ascii_lower(a) == ascii_lower(b);
}

// A missing key and an unusable value give the same empty result, so parse_channel_spec moves on
// to its next key: {"color": 5000000000, "alpha": 1} ends as alpha channel 1.
std::optional<uint32_t> member_index(const json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end()) return std::nullopt;
  auto n = engine::json_index(&*it);
  if (!n || *n > std::numeric_limits<uint32_t>::max()) return std::nullopt;
  return static_cast<uint32_t>(*n);
}

size_t band_pixels(const geom::Rect& band) {
  return static_cast<size_t>(band.width()) * static_cast<size_t>(band.height());
}

// Split interleaved values into the first `count` planes.
Planes split_planes(const std::vector<float>& values, size_t stride, size_t count) {
  const size_t n = stride ? values.size() / stride : 0;
  Planes planes(count, std::vector<float>(n));
  // The stride may exceed the count, and the samples left over, such as alpha, are dropped. With
  // stride 4 and 3 planes, the green of pixel 2 comes from index 2 * 4 + 1 = 9.
  for (size_t i = 0; i < n; ++i)
    for (size_t k = 0; k < count; ++k) planes[k][i] = values[i * stride + k];
  return planes;
}

base::expected<const doc::Layer*, CommandError> bound_layer(const doc::Document& document,
                                                           std::optional<doc::LayerId> layer,
                                                           std::optional<doc::LayerId> active,
                                                           const char* missing) {
  // An explicit layer wins over the active one. If that id does not exist the call fails; it does
  // not fall back to the active layer.
  const std::optional<doc::LayerId> id = layer ? layer : active;
  if (!id) return base::unexpected(CommandError::failed(missing));
  const doc::Layer* found = doc::find_layer(document, *id);
  if (!found) return base::unexpected(CommandError::no_such_layer(*id));
  return found;
}

}  // namespace

bool is_grey_mode(ColorMode mode) {
  return mode == ColorMode::Grayscale || mode == ColorMode::Bitmap || mode == ColorMode::Duotone;
}

// Must group the modes as colour_channel_names does, since parse_channel_spec matches text against
// both; Indexed and Multichannel documents are addressed as RGB.
std::string_view composite_channel_name(ColorMode mode) {
  switch (mode) {
    case ColorMode::Cmyk: return "CMYK";
    case ColorMode::Lab: return "Lab";
    case ColorMode::Rgb:
    case ColorMode::Indexed:
    case ColorMode::Multichannel: return "RGB";
    default: return "Gray";
  }
}

std::span<const std::string_view> colour_channel_names(ColorMode mode) {
  switch (mode) {
    case ColorMode::Cmyk: return kCmykNames;
    case ColorMode::Lab: return kLabNames;
    case ColorMode::Rgb:
    case ColorMode::Indexed:
    case ColorMode::Multichannel: return kRgbNames;
    default: return kGrayNames;
  }
}

// Accepts a number (an alpha index), an object with "color" or "alpha", or text. Text is tried
// against the fixed words, then the composite name, then the colour names, and last the alpha
// names. An alpha channel called "Red" in an RGB document is therefore reached only by its index.
// Indices are not checked against the document here; alpha_channel_param and read_source_planes do
// that.
std::optional<ChannelSpec> parse_channel_spec(const json& value, const doc::Document& document) {
  if (value.is_number()) {
    auto n = engine::json_index(&value);
    if (!n || *n > std::numeric_limits<uint32_t>::max()) return std::nullopt;
    return ChannelSpec{Kind::Alpha, static_cast<uint32_t>(*n)};
  }
  if (value.is_object()) {
    if (auto n = member_index(value, "color")) return ChannelSpec{Kind::Color, *n};
    if (auto n = member_index(value, "alpha")) return ChannelSpec{Kind::Alpha, *n};
    return std::nullopt;
  }
  if (!value.is_string()) return std::nullopt;
  const std::string& text = value.get_ref<const std::string&>();
  const std::string lower = ascii_lower(text);
  struct Keyword {
    std::string_view word;
    Kind kind;
  };
  // The words must be written in lower case, because they are compared with the lowered text.
  static constexpr Keyword kKeywords[] = {
      {"mask", Kind::LayerMask},         {"layermask", Kind::LayerMask},       {"merged", Kind::Composite},
      {"composite", Kind::Composite},    {"quickmask", Kind::QuickMask},       {"quick mask", Kind::QuickMask},
      {"selection", Kind::Selection},    {"transparency", Kind::Transparency}, {"vectormask", Kind::VectorMask},
      {"vector mask", Kind::VectorMask},
  };
  for (const Keyword& k : kKeywords)
    if (lower == k.word) return ChannelSpec{k.kind, 0};
  if (iequals(text, composite_channel_name(document.mode))) return ChannelSpec{Kind::Composite, 0};
  const auto names = colour_channel_names(document.mode);
  // Colour names ignore case, so "green" in an RGB document gives colour index 1. The alpha names
  // tried afterwards must match exactly, case included.
  for (size_t i = 0; i < names.size(); ++i)
    if (iequals(text, names[i]))
      return is_grey_mode(document.mode) ? ChannelSpec{Kind::Composite, 0}
                                         : ChannelSpec{Kind::Color, static_cast<uint32_t>(i)};
  for (size_t i = 0; i < document.channels.size(); ++i)
    if (document.channels[i].name == text) return ChannelSpec{Kind::Alpha, static_cast<uint32_t>(i)};
  return std::nullopt;
}

// Text that names nothing and a spec of another kind share the last error. An alpha index past the
// end gets its own message: index 3 with two channels gives "no alpha channel 3 (document has 2)".
base::expected<size_t, CommandError> alpha_channel_param(const json& params, const doc::Document& document,
                                                          std::string_view id) {
  std::optional<ChannelSpec> spec;
  if (params.is_object())
    if (auto it = params.find("channel"); it != params.end()) spec = parse_channel_spec(*it, document);
  if (spec && spec->kind == Kind::Alpha) {
    const size_t m = document.channels.size();
    if (spec->index < m) return size_t{spec->index};
    return base::unexpected(CommandError::invalid_params(
        id, "no alpha channel " + std::to_string(spec->index) + " (document has " + std::to_string(m) + ")"));
  }
  return base::unexpected(CommandError::invalid_params(id, "`channel` must name an alpha channel (index or name)"));
}

// Only an index past the open slots is an error. A missing, non-numeric, negative or non-finite
// value selects the active document, which must then exist.
base::expected<size_t, CommandError> document_index_param(const engine::Engine& engine, const json& params) {
  const json* value = nullptr;
  if (params.is_object())
    if (auto it = params.find("document"); it != params.end()) value = &*it;
  if (value && value->is_number()) {
    // Stays -1 unless a usable number is read, and any negative value leads to the active document
    // below.
    int64_t n = -1;
    if (value->is_number_unsigned()) {
      const uint64_t u = value->get<uint64_t>();
      // A value beyond the signed range is pinned to the maximum, so it fails as an unknown
      // document; a plain cast could turn it negative and silently pick the active one.
      n = u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) ? std::numeric_limits<int64_t>::max()
                                                                        : static_cast<int64_t>(u);
    } else if (value->is_number_integer()) {
      n = value->get<int64_t>();
    } else {
      const double d = value->get<double>();
      if (std::isfinite(d)) {
        const double r = std::round(d);
        // The limit is 2^63. Casting a double at or beyond it to int64_t is undefined, so both
        // ends are tested before the cast. Fractions have been rounded by then: 1.6 selects slot
        // 2, while -1.5 becomes -2 and selects the active document.
        n = r >= 9.2233720368547758e18 ? std::numeric_limits<int64_t>::max()
            : r < -9.2233720368547758e18 ? -1
                                        : static_cast<int64_t>(r);
      }
    }
    if (n >= 0) {
      if (static_cast<uint64_t>(n) >= engine.slots.size())
        return base::unexpected(CommandError::failed("no open document " + std::to_string(n)));
      return static_cast<size_t>(n);
    }
  }
  if (!engine::active_slot(engine)) return base::unexpected(CommandError::no_active_document());
  return *engine.active_document;
}

// The active document comes first when it is itself grey, and the others follow in slot order. The
// loop skips the active slot so that it is not listed twice.
std::vector<size_t> matching_grayscale_documents(const engine::Engine& engine) {
  std::vector<size_t> out;
  const engine::DocumentSlot* active = engine::active_slot(engine);
  if (!active) return out;
  const doc::Document& a = *active->document;
  if (a.mode == ColorMode::Grayscale) out.push_back(*engine.active_document);
  for (size_t i = 0; i < engine.slots.size(); ++i) {
    if (i == *engine.active_document) continue;
    const doc::Document& d = *engine.slots[i].document;
    if (d.mode == ColorMode::Grayscale && d.width == a.width && d.height == a.height) out.push_back(i);
  }
  return out;
}

std::optional<doc::ChannelIndicates> parse_indicates(const json* value) {
  if (!value || !value->is_string()) return std::nullopt;
  const std::string& s = value->get_ref<const std::string&>();
  if (s == "masked" || s == "maskedAreas") return doc::ChannelIndicates::MaskedAreas;
  if (s == "selected" || s == "selectedAreas") return doc::ChannelIndicates::SelectedAreas;
  return std::nullopt;
}

// Gaps are filled: with "Alpha 1" and "Alpha 3" present the result is "Alpha 2". The loop ends
// after at most one try more than there are channels, since each taken number needs a channel of
// its own.
std::string next_channel_name(std::string_view base, std::span<const doc::Channel> channels) {
  for (size_t n = 1;; ++n) {
    std::string name = std::string(base) + " " + std::to_string(n);
    if (std::none_of(channels.begin(), channels.end(), [&](const doc::Channel& c) { return c.name == name; }))
      return name;
  }
}

base::expected<void, std::string> write_clamped(raster::Surface& surface, const geom::Rect& band,
                                                std::span<const float> values) {
  // The test v > 0 is false for NaN, so NaN is stored as 0 along with the negatives; 1.7 is stored
  // as 1.
  std::vector<float> clamped(values.size());
  std::transform(values.begin(), values.end(), clamped.begin(),
                 [](float v) { return v > 0.0f ? std::min(v, 1.0f) : 0.0f; });
  if (auto written = raster::write_region(surface, band, clamped); !written)
    return base::unexpected(written.error().message);
  return {};
}

base::expected<raster::Surface, std::string> surface_from_values(std::span<const float> values,
                                                                 const geom::Rect& rect,
                                                                 raster::PixelFormat format) {
  const size_t spp = raster::samples_per_pixel(format);
  if (values.size() != band_pixels(rect) * spp) return base::unexpected(std::string("value count mismatch"));
  raster::Surface surface = raster::new_surface(format);
  // The band callback returns nothing, so the first error is kept here and the remaining bands are
  // passed over.
  std::optional<std::string> failure;
  raster::for_each_tile_row_band(rect, [&](const geom::Rect& band) {
    if (failure) return;
    // The offset counts whole rows of the rectangle, which holds as long as each band spans its
    // full width. For a rectangle starting at row 100, 50 pixels wide with 2 samples each, a band
    // at row 128 starts at 28 * 50 * 2 = 2800.
    const size_t start = static_cast<size_t>(band.y0 - rect.y0) * static_cast<size_t>(rect.width()) * spp;
    if (auto r = write_clamped(surface, band, values.subspan(start, band_pixels(band) * spp)); !r)
      failure = r.error();
  });
  if (failure) return base::unexpected(*failure);
  raster::drop_default_tiles(surface);
  return surface;
}

// Without a selection the result is an untouched new surface in the channel format. Otherwise the
// groups of tile parts are converted in parallel and put into the result afterwards by one thread.
base::expected<raster::Surface, CommandError> selection_channel(const doc::Document& document,
                                                                std::string_view what) {
  raster::Surface surface = raster::new_surface(channel_surface_format(document));
  if (!document.selection) return surface;
  const raster::Surface& selection = *document.selection;
  const std::vector<raster::TilePartGroup> groups =
      raster::group_tile_parts(selection, doc::canvas_rect(document));
  // The estimate is tested before any result tile is made, so a selection too large for memory
  // fails with a message and not halfway through.
  if (auto fits = check_memory(what, raster::group_result_bytes(groups, surface.format)); !fits)
    return base::unexpected(std::move(fits.error()));
  // Each worker writes only its own entry, so the tiles need no lock. The failure flag is atomic
  // because several workers may set it at once.
  std::vector<raster::SharedTile> made(groups.size());
  std::atomic<bool> failed{false};
  tbb::parallel_for(size_t{0}, groups.size(), [&](size_t k) {
    const raster::Surface one = raster::group_tile_surface(selection, groups[k]);
    raster::Surface channel = raster::new_surface(surface.format);
    if (!write_clamped(channel, groups[k].part, algo::mask_region_f32(&one, groups[k].part)))
      return failed.store(true);
    raster::drop_default_tiles(channel);
    // A group whose pixels are all default has just lost its tile, so its entry stays empty and
    // the storing loop skips it.
    if (const auto at = channel.tiles.find(raster::TileKey{0, 0}); at != channel.tiles.end())
      made[k] = at->second;
  });
  if (failed.load())
    return base::unexpected(CommandError::failed(std::string(what) + ": the selection could not be read"));
  for (size_t k = 0; k < groups.size(); ++k)
    if (made[k]) raster::store_group_result(surface, groups[k], made[k]);
  return surface;
}

std::vector<float> read_first_channel(const raster::Surface& surface, const geom::Rect& rect) {
  if (rect.empty()) return {};
  return raster::first_channel_values(surface, rect.x0, rect.y0, static_cast<uint32_t>(rect.width()), 0,
                                      band_pixels(rect));
}

raster::PixelFormat working_format(const doc::Document& document) {
  return doc::layer_format_for(document.mode, document.depth);
}

base::expected<void, CommandError> check_memory(std::string_view what, uint64_t bytes) {
  if (auto shortfall = base::memory_shortfall(what, bytes)) return base::unexpected(CommandError::failed(*shortfall));
  return {};
}

// Returns interleaved samples in the document's working format, with `stride` set to the samples
// per pixel, alpha included where the format has one. Without a layer the merged image is read.
// With one, its own surface is read, converted only if its format differs. A layer without a
// surface is an error.
base::expected<std::vector<float>, CommandError> read_composite_values(const doc::Document& document,
                                                                      std::optional<doc::LayerId> layer,
                                                                      const geom::Rect& band, size_t& stride) {
  const raster::PixelFormat work = working_format(document);
  stride = raster::samples_per_pixel(work);
  const size_t n = band_pixels(band);
  std::vector<float> out(n * stride);
  if (!layer) {
    const compose::RgbaBuffer rgba = compose::composite_region(document, band);
    // Each pixel fills only its own slice of the output, so the ranges can run in parallel: with
    // stride 4, pixel 10 writes indices 40 to 43.
    tbb::parallel_for(tbb::blocked_range<size_t>(0, n, 4096), [&](const tbb::blocked_range<size_t>& r) {
      for (size_t i = r.begin(); i < r.end(); ++i) {
        const float* p = rgba.px(i);
        const color::PixelSamples s = color::rgba_to_pixel(work, {p[0], p[1], p[2], p[3]});
        std::copy_n(s.values.data(), stride, out.data() + i * stride);
      }
    });
    return out;
  }
  const doc::Layer* found = doc::find_layer(document, *layer);
  if (!found) return base::unexpected(CommandError::no_such_layer(*layer));
  const raster::Surface* surface = compose::layer_surface(*found);
  if (!surface) return base::unexpected(CommandError::failed("layer \"" + found->name + "\" has no pixels"));
  if (surface->format == work) {
    auto values = raster::read_region(*surface, band);
    if (!values) return base::unexpected(CommandError::failed(values.error().message));
    return std::move(*values);
  }
  auto own = raster::read_region(*surface, band);
  if (!own) return base::unexpected(CommandError::failed(own.error().message));
  // Input and output step differently: `spp` walks the layer's own samples and `stride` the
  // working format's. Going through RGBA joins the two formats.
  const size_t spp = raster::samples_per_pixel(surface->format);
  tbb::parallel_for(tbb::blocked_range<size_t>(0, n, 4096), [&](const tbb::blocked_range<size_t>& r) {
    for (size_t i = r.begin(); i < r.end(); ++i) {
      const color::Rgba rgba = color::pixel_to_rgba(surface->format, std::span(own->data() + i * spp, spp));
      const color::PixelSamples s = color::rgba_to_pixel(work, rgba);
      std::copy_n(s.values.data(), stride, out.data() + i * stride);
    }
  });
  return out;
}

// Composite gives one plane per colour channel of the mode and the other kinds give exactly one. A
// layer left unset means the merged image for Composite and Color, but the active layer for
// Transparency and the two mask kinds.
base::expected<Planes, CommandError> read_source_planes(const doc::Document& document,
                                                        std::optional<doc::LayerId> layer,
                                                        std::optional<doc::LayerId> active_layer,
                                                        const ChannelSpec& spec, const geom::Rect& band) {
  const size_t planes = raster::channel_count(document.mode);
  switch (spec.kind) {
    case Kind::Composite:
    case Kind::Color: {
      // Checked before reading, so a bad index costs no compositing and the access to
      // all[spec.index] below stays in range.
      if (spec.kind == Kind::Color && spec.index >= planes)
        return base::unexpected(CommandError::failed("no colour channel " + std::to_string(spec.index)));
      size_t stride = 0;
      auto values = read_composite_values(document, layer, band, stride);
      if (!values) return base::unexpected(std::move(values.error()));
      Planes all = split_planes(*values, stride, planes);
      if (spec.kind == Kind::Composite) return all;
      return Planes{std::move(all[spec.index])};
    }
    case Kind::Alpha:
      if (spec.index >= document.channels.size())
        return base::unexpected(CommandError::failed("no alpha channel " + std::to_string(spec.index)));
      return Planes{read_first_channel(document.channels[spec.index].surface, band)};
    case Kind::QuickMask:
      if (!document.quick_mask) return base::unexpected(CommandError::failed("not in Quick Mask mode"));
      return Planes{read_first_channel(document.quick_mask->surface, band)};
    case Kind::Selection:
      return Planes{algo::mask_region_f32(document.selection ? &*document.selection : nullptr, band)};
    case Kind::Transparency: {
      auto found = bound_layer(document, layer, active_layer, "transparency needs a layer");
      if (!found) return base::unexpected(std::move(found.error()));
      const raster::Surface* surface = compose::layer_surface(**found);
      // A layer without a pixel surface counts as fully opaque, so the plane starts at 1 and is
      // overwritten only when there is a surface to read.
      std::vector<float> plane(band_pixels(band), 1.0f);
      if (surface) {
        std::vector<float> rgba(plane.size() * 4);
        color::read_region_rgba(*surface, band, rgba);
        // The buffer holds four floats per pixel with alpha last, so pixel 2 takes index 2 * 4 + 3
        // = 11.
        for (size_t i = 0; i < plane.size(); ++i) plane[i] = rgba[i * 4 + 3];
      }
      return Planes{std::move(plane)};
    }
    case Kind::LayerMask: {
      auto found = bound_layer(document, layer, active_layer, "layer mask needs a layer");
      if (!found) return base::unexpected(std::move(found.error()));
      if (!(*found)->mask)
        return base::unexpected(CommandError::failed("layer \"" + (*found)->name + "\" has no mask"));
      // Only the mask's stored pixels are read; its other settings are not applied.
      return Planes{read_first_channel((*found)->mask->surface, band)};
    }
    case Kind::VectorMask: {
      auto found = bound_layer(document, layer, active_layer, "vector mask needs a layer");
      if (!found) return base::unexpected(std::move(found.error()));
      if (!(*found)->vector_mask)
        return base::unexpected(CommandError::failed("layer \"" + (*found)->name + "\" has no vector mask"));
      // The outline alone: the mask's own density, feather and switch play no part in a channel read.
      vector::VectorMask outline;
      outline.path = (*found)->vector_mask->path;
      const vector::CoverageBuffer cover = vector::vector_mask_coverage(outline, band);
      return Planes{std::vector<float>(cover.begin(), cover.end())};
    }
  }
  return Planes{};
}

base::expected<std::vector<float>, CommandError> read_source_gray(const doc::Document& document,
                                                                std::optional<doc::LayerId> layer,
                                                                std::optional<doc::LayerId> active_layer,
                                                                const ChannelSpec& spec, const geom::Rect& band) {
  auto planes = read_source_planes(document, layer, active_layer, spec, band);
  if (!planes) return base::unexpected(std::move(planes.error()));
  // A single plane is returned as it is, without colour conversion or weighting, so an alpha
  // channel or a mask keeps its exact values.
  if (planes->size() == 1) return std::move(planes->front());
  const raster::PixelFormat work = working_format(document);
  const size_t c = planes->size();
  const size_t n = c ? (*planes)[0].size() : band_pixels(band);
  std::vector<float> gray(n, 0.0f);
  tbb::parallel_for(tbb::blocked_range<size_t>(0, c ? n : 0, 4096), [&](const tbb::blocked_range<size_t>& r) {
    // Five entries hold the widest case, the four CMYK samples and one alpha. A mode with more
    // colour planes would need a larger array.
    std::array<float, 5> px{};
    for (size_t i = r.begin(); i < r.end(); ++i) {
      for (size_t k = 0; k < c; ++k) px[k] = (*planes)[k][i];
      // Opaque alpha is put after the colour samples because the conversion is given c + 1 of
      // them.
      px[c] = 1.0f;
      const color::Rgba rgba = color::pixel_to_rgba(work, std::span(px.data(), c + 1));
      // The weights add up to 1, so white stays at 1 apart from rounding; pure red gives 0.299 and
      // pure green 0.587.
      gray[i] = 0.299f * rgba[0] + 0.587f * rgba[1] + 0.114f * rgba[2];
    }
  });
  return gray;
}

// A source can come as an object under `key` or as flat parameters built from the prefix: "mask"
// reads maskDocument, maskLayer, maskChannel and maskInvert. If `key` is present its value is
// returned whatever its type, and the flat ones are ignored.
std::optional<json> source_param_object(const json& params, std::string_view key, std::string_view prefix) {
  if (!params.is_object()) return std::nullopt;
  if (auto it = params.find(key); it != params.end()) return *it;
  json out = json::object();
  static constexpr std::pair<const char*, const char*> kPairs[] = {
      {"document", "Document"}, {"layer", "Layer"}, {"channel", "Channel"}, {"invert", "Invert"}};
  for (const auto& [name, suffix] : kPairs) {
    auto it = params.find(std::string(prefix) + suffix);
    // Null and empty text count as not given, so a field left blank does not reach the parser as
    // an unknown channel.
    if (it == params.end() || it->is_null() || (it->is_string() && it->get_ref<const std::string&>().empty()))
      continue;
    // Leaving the layer out is how the merged image is expressed, so the word "merged" is dropped
    // here and not passed on as an id.
    if (std::string_view(name) == "layer" && it->is_string() && *it == "merged") continue;
    out[name] = *it;
  }
  if (out.empty()) return std::nullopt;
  return out;
}

// Index, size and channel are resolved against the source document, which need not be the active
// one. The active document still has to exist, because its size is the one to match.
base::expected<ChannelSource, CommandError> open_channel_source(const engine::Engine& engine, const json& source,
                                                                std::string_view id) {
  auto index = document_index_param(engine, source);
  if (!index) return base::unexpected(std::move(index.error()));
  const engine::DocumentSlot* active = engine::active_slot(engine);
  if (!active) return base::unexpected(CommandError::no_active_document());
  const engine::DocumentSlot& slot = engine.slots[*index];
  const doc::Document& d = *slot.document;
  const doc::Document& target = *active->document;
  // Band rectangles are passed on unchanged, so a pixel position has to mean the same place in
  // both documents.
  if (d.width != target.width || d.height != target.height)
    return base::unexpected(CommandError::invalid_params(
        id, "source document \"" + d.name + "\" is " + std::to_string(d.width) + "\u00d7" +
                std::to_string(d.height) + "; it must match the target size"));
  ChannelSource out;
  out.document = slot.document;
  // The source slot's own active layer is kept, so a mask or transparency read without a layer
  // uses that document's layer and not the active document's.
  out.active_layer = slot.active_layer_id;
  if (source.is_object() && !source.empty()) {
    if (auto it = source.find("channel"); it != source.end()) {
      auto spec = parse_channel_spec(*it, d);
      if (!spec) return base::unexpected(CommandError::invalid_params(id, "unknown `channel`"));
      out.spec = *spec;
    }
    if (auto it = source.find("layer"); it != source.end()) out.layer = engine::json_index(&*it);
    // Only a JSON true inverts; the number 1 or the text "true" does not.
    if (auto it = source.find("invert"); it != source.end()) out.invert = it->is_boolean() && it->get<bool>();
  }
  // One row read up front: the channel, layer or mask a source names is checked before any work.
  const geom::Rect probe{0, 0, static_cast<int32_t>(std::min<uint32_t>(d.width, 1)),
                         static_cast<int32_t>(std::min<uint32_t>(d.height, 1))};
  // Only success matters here and the values are dropped. The separate-plane read is used, which
  // also rejects a source without channels.
  if (auto first = read_channel_source(out, probe, false, id); !first) return base::unexpected(std::move(first.error()));
  return out;
}

// With `single` the result holds exactly one plane, the grey version if the source has several.
// Otherwise it holds one or more planes and an empty set is an error.
base::expected<Planes, CommandError> read_channel_source(const ChannelSource& source, const geom::Rect& band,
                                                         bool single, std::string_view id) {
  Planes planes;
  if (single) {
    auto gray = read_source_gray(*source.document, source.layer, source.active_layer, source.spec, band);
    if (!gray) return base::unexpected(std::move(gray.error()));
    planes.push_back(std::move(*gray));
  } else {
    auto read = read_source_planes(*source.document, source.layer, source.active_layer, source.spec, band);
    if (!read) return base::unexpected(std::move(read.error()));
    planes = std::move(*read);
    if (planes.empty()) return base::unexpected(CommandError::invalid_params(id, "the source has no channels"));
  }
  // Inversion comes last, on the grey value when the planes were reduced: pure red reads as 0.299
  // and becomes 0.701.
  if (source.invert)
    for (auto& plane : planes)
      for (float& v : plane) v = 1.0f - v;
  return planes;
}

// An empty optional is a success and means that no mask was asked for, which includes a mask
// object without a channel or with "none". A mask that is named but cannot be opened is an error,
// so callers must test both levels.
base::expected<std::optional<ChannelSource>, CommandError> open_source_mask(const engine::Engine& engine,
                                                                            const json& params, std::string_view id) {
  const std::optional<json> mask = source_param_object(params, "mask", "mask");
  if (!mask || !mask->is_object()) return std::optional<ChannelSource>{};
  auto channel = mask->find("channel");
  if (channel == mask->end() || (channel->is_string() && *channel == "none")) return std::optional<ChannelSource>{};
  auto source = open_channel_source(engine, *mask, id);
  if (!source) return base::unexpected(std::move(source.error()));
  return std::optional<ChannelSource>{std::move(*source)};
}

// Once a band fails, `fn` is not called again and its error is returned. Bands finished before
// that keep their effect, so callers build into a local surface and drop it on failure.
base::expected<void, CommandError> for_each_band(const geom::Rect& rect, const BandStep& fn) {
  std::optional<CommandError> failure;
  raster::for_each_tile_row_band(rect, [&](const geom::Rect& band) {
    if (failure) return;
    if (auto r = fn(band); !r) failure = std::move(r.error());
  });
  if (failure) return base::unexpected(std::move(*failure));
  return {};
}

base::expected<void, CommandError> write_band(raster::Surface& surface, const geom::Rect& band,
                                              std::span<const float> values) {
  if (auto w = write_clamped(surface, band, values); !w) return base::unexpected(CommandError::failed(w.error()));
  return {};
}

base::expected<std::optional<raster::Surface>, CommandError> selection_from_bands(const geom::Rect& rect,
                                                                                  const BandValues& values) {
  raster::Surface selection = new_selection_surface();
  auto walked = for_each_band(rect, [&](const geom::Rect& band) -> base::expected<void, CommandError> {
    auto v = values(band);
    if (!v) return base::unexpected(std::move(v.error()));
    return write_band(selection, band, *v);
  });
  if (!walked) return base::unexpected(std::move(walked.error()));
  // The caller gets an optional because the finished surface may select nothing;
  // nonempty_selection decides that after all bands are written.
  return nonempty_selection(std::move(selection));
}

doc::Layer background_layer(raster::Surface surface) {
  doc::Layer layer = doc::new_layer("Background", std::move(surface));
  layer.locks.transparency = true;
  layer.locks.position = true;
  return layer;
}

base::expected<doc::Document, CommandError> new_grayscale_document(std::string name, const doc::Document& source,
                                                                  const BandValues& values) {
  const uint64_t sample = raster::bytes_per_sample(source.depth);
  // Two samples per pixel, grey and alpha. The product starts in 64 bits so it cannot wrap at 32:
  // 4000 x 3000 at two bytes per sample gives 48,000,000 bytes.
  if (auto fits = check_memory("The new document", uint64_t{source.width} * source.height * 2 * sample); !fits)
    return base::unexpected(std::move(fits.error()));
  doc::Document d = doc::new_document_from_str(name, source.width, source.height, ColorMode::Grayscale, source.depth);
  // The name is moved only now, after the constructor call above has used it.
  d.name = std::move(name);
  d.resolution_dpi = source.resolution_dpi;
  // Resolution is taken over from the source, but the new document is left without a colour
  // profile.
  d.icc_profile.reset();
  const raster::PixelFormat format{ColorMode::Grayscale, source.depth, true};
  raster::Surface surface = raster::new_surface(format);
  // Declared outside the callback so that the bands reuse one allocation.
  std::vector<float> px;
  auto walked = for_each_band(doc::canvas_rect(d), [&](const geom::Rect& band) -> base::expected<void, CommandError> {
    auto grey = values(band);
    if (!grey) return base::unexpected(std::move(grey.error()));
    px.resize(grey->size() * 2);
    for (size_t i = 0; i < grey->size(); ++i) {
      // Grey and opaque alpha alternate: pixel 3 fills indices 6 and 7.
      px[2 * i] = (*grey)[i];
      px[2 * i + 1] = 1.0f;
    }
    return write_band(surface, band, px);
  });
  if (!walked) return base::unexpected(std::move(walked.error()));
  raster::drop_default_tiles(surface);
  // Whatever layers the new document came with are removed, so the background is its only one.
  d.layers.clear();
  d.layers.push_back(background_layer(std::move(surface)));
  return d;
}

}  // namespace qv::edit

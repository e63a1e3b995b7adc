// How channel commands name a channel ("channel" values: indices, keywords, colour and alpha channel names),
// the small parameter readers they share, and the channel source reader that turns a named channel of an
// open document into planes of normalised values (one f32 per pixel, 0..1). Sources are read band by band
// over any rectangle of the canvas, so whole-canvas work holds one strip of each plane at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "doc/document.hpp"
#include "engine/command_error.hpp"
#include "engine/engine.hpp"
#include "raster/surface.hpp"

namespace qv::edit {

struct ChannelSpec {
  enum class Kind : uint8_t { Composite, Color, Alpha, QuickMask, Selection, Transparency, LayerMask, VectorMask };
  Kind kind = Kind::Composite;
  uint32_t index = 0;  // Color and Alpha
  friend bool operator==(const ChannelSpec&, const ChannelSpec&) = default;
};

// The composite's name and the colour channel names of a mode: grey modes "Gray"; Rgb, Indexed and
// Multichannel "RGB" with Red, Green, Blue; "CMYK"; "Lab" with Lightness, a, b.
std::string_view composite_channel_name(raster::ColorMode mode);
std::span<const std::string_view> colour_channel_names(raster::ColorMode mode);
// Bitmap, Grayscale and Duotone: their one colour channel cannot be targeted apart from the composite.
bool is_grey_mode(raster::ColorMode mode);

// What a "channel" value names in `document`: a non-negative integer is an alpha channel; {"color": n} or
// {"alpha": n}; keywords (case-insensitive) before the composite and colour channel names (case-
// insensitive) and the alpha channel names (exact). Nothing for anything else. Range checks are the caller's.
std::optional<ChannelSpec> parse_channel_spec(const nlohmann::json& value, const doc::Document& document);

// The "channel" parameter as an existing alpha channel of `document`; InvalidParams of `id` otherwise.
base::expected<size_t, engine::CommandError> alpha_channel_param(const nlohmann::json& params,
                                                                  const doc::Document& document,
                                                                  std::string_view id);

// The "document" parameter: a number names an open document (fractions rounded half away from zero;
// "no open document {n}" beyond them); anything else, a negative or non-finite number means the active
// document (NoActiveDocument without one).
base::expected<size_t, engine::CommandError> document_index_param(const engine::Engine& engine,
                                                                   const nlohmann::json& params);

// The active document when it is Grayscale, then every other open Grayscale document of its size, in slot
// order; empty without an active document.
std::vector<size_t> matching_grayscale_documents(const engine::Engine& engine);

// "masked"/"maskedAreas" and "selected"/"selectedAreas", exactly; nothing for anything else.
std::optional<doc::ChannelIndicates> parse_indicates(const nlohmann::json* value);

// "{base} {n}" with the smallest n from 1 that no channel of the list is named.
std::string next_channel_name(std::string_view base, std::span<const doc::Channel> channels);

// A new surface of `format` (all-zero default pixel) holding `values` (samples per pixel, row by row,
// clamped to 0..1, NaN to 0) over `rect`, default tiles dropped. The values are written a tile row at a
// time. A plane of the wrong length is an error.
base::expected<raster::Surface, std::string> surface_from_values(std::span<const float> values,
                                                                 const geom::Rect& rect,
                                                                 raster::PixelFormat format);
// Writes values (samples per pixel of the surface, clamped to 0..1) over `band` of an existing surface.
base::expected<void, std::string> write_clamped(raster::Surface& surface, const geom::Rect& band,
                                                std::span<const float> values);

// The selection's coverage over the canvas as a channel surface of the document's channel format (an
// empty surface without a selection). Keys that share a selection tile share the channel tile made from
// it, so a selection of a canvas of the largest size costs its distinct tiles; refused with "{what}
// needs about …" before any tile is made when even those would not fit.
base::expected<raster::Surface, engine::CommandError> selection_channel(const doc::Document& document,
                                                                        std::string_view what);

// The first sample of every pixel of `rect`, row by row (the default pixel where no tile is stored).
std::vector<float> read_first_channel(const raster::Surface& surface, const geom::Rect& rect);

// {Grayscale, sample type, no alpha}: the format of alpha channels and the quick mask.
inline raster::PixelFormat channel_surface_format(const doc::Document& document) {
  return {raster::ColorMode::Grayscale, document.depth, false};
}

// The format composite values are read in: Bitmap and Duotone as Grayscale, Indexed and Multichannel as
// Rgb, with the document's sample type and alpha.
raster::PixelFormat working_format(const doc::Document& document);

// Fails with "{what} needs about …" when `bytes` of new data would not fit in memory.
base::expected<void, engine::CommandError> check_memory(std::string_view what, uint64_t bytes);

// A band of values: planes[k][i] for pixel i of the band.
using Planes = std::vector<std::vector<float>>;

// The working-format values (colour channels then alpha) of every pixel of `band`: the merged image
// without a layer, else that layer's pixel surface. Returns the values; `stride` is set to the values per
// pixel.
base::expected<std::vector<float>, engine::CommandError> read_composite_values(
    const doc::Document& document, std::optional<doc::LayerId> layer, const geom::Rect& band, size_t& stride);

// The planes of one channel of `document` over `band`; layer-bound specs use `layer`, else
// `active_layer`.
base::expected<Planes, engine::CommandError> read_source_planes(const doc::Document& document,
                                                                std::optional<doc::LayerId> layer,
                                                                std::optional<doc::LayerId> active_layer,
                                                                const ChannelSpec& spec, const geom::Rect& band);
// As read_source_planes, reduced to one plane: several planes give the Rec.601 luma of their display RGB.
base::expected<std::vector<float>, engine::CommandError> read_source_gray(const doc::Document& document,
                                                                        std::optional<doc::LayerId> layer,
                                                                        std::optional<doc::LayerId> active_layer,
                                                                        const ChannelSpec& spec,
                                                                        const geom::Rect& band);

// The value under `key`, else an object of the flat keys prefix + Document/Layer/Channel/Invert; none
// when both are absent.
std::optional<nlohmann::json> source_param_object(const nlohmann::json& params, std::string_view key,
                                                  std::string_view prefix);

// A checked channel source, ready to be read band by band over the active document's canvas.
struct ChannelSource {
  engine::DocumentPtr document;  // held, so the source stays valid while documents are added or closed
  std::optional<doc::LayerId> layer;
  std::optional<doc::LayerId> active_layer;
  ChannelSpec spec;
  bool invert = false;
};

// Reads a source object: its document (the active one by default) must match the active document's size
// ("source document \"{name}\" is {w}×{h}; it must match the target size"), its "channel" must name
// something ("unknown `channel`"). The first band is read once here so that a missing channel, layer or
// mask fails before any work starts.
base::expected<ChannelSource, engine::CommandError> open_channel_source(const engine::Engine& engine,
                                                                        const nlohmann::json& source,
                                                                        std::string_view id);
// The source's planes over `band` (one with `single`), inverted when asked. No plane at all is
// "the source has no channels" (InvalidParams of `id`).
base::expected<Planes, engine::CommandError> read_channel_source(const ChannelSource& source,
                                                                 const geom::Rect& band, bool single,
                                                                 std::string_view id);

// The optional grey mask of Apply Image and Calculations: none when "mask" is absent, not an object,
// without "channel" or with "channel": "none".
base::expected<std::optional<ChannelSource>, engine::CommandError> open_source_mask(
    const engine::Engine& engine, const nlohmann::json& params, std::string_view id);

// Canvas-sized work a tile row at a time: fn(band) for each band, stopping at the first error.
using BandResult = base::expected<std::vector<float>, engine::CommandError>;
using BandValues = std::function<BandResult(const geom::Rect& band)>;
using BandStep = std::function<base::expected<void, engine::CommandError>(const geom::Rect& band)>;
base::expected<void, engine::CommandError> for_each_band(const geom::Rect& rect, const BandStep& fn);
// write_clamped with the failure as a CommandError.
base::expected<void, engine::CommandError> write_band(raster::Surface& surface, const geom::Rect& band,
                                                      std::span<const float> values);
// A selection (8-bit coverage) built from values made band by band; none when nothing is selected.
base::expected<std::optional<raster::Surface>, engine::CommandError> selection_from_bands(const geom::Rect& rect,
                                                                                          const BandValues& values);

// A new Grayscale document named `name` of the source's size, sample type and resolution, with one locked
// "Background" layer holding grey values, filled band by band by `values(band)`.
base::expected<doc::Document, engine::CommandError> new_grayscale_document(std::string name,
                                                                          const doc::Document& source,
                                                                          const BandValues& values);
// The "Background" layer a channel document starts with: locked, opaque, Normal, holding `surface`.
doc::Layer background_layer(raster::Surface surface);

}  // namespace qv::edit

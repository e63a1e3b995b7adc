// The web export machinery Save for Web, Quick Export and Image Assets share: an export copy of a
// document prepared on a throw-away engine (RGB, sRGB when asked, resized when asked), and the encoder
// that turns a rectangle of its straight-alpha RGBA composite into GIF, PNG-8, PNG-24, JPEG or WBMP
// bytes with the palette, dithering, matte, transparency and metadata a WebExportSettings asks for.
#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <vector>

#include "algo/palette_build.hpp"
#include "compose/records.hpp"
#include "codecs/web/web_settings.hpp"
#include "doc/document.hpp"
#include "engine/catalogue.hpp"
#include "engine/command_error.hpp"
#include "geom/geom.hpp"

namespace qv::edit {

struct PreparedExport {
  doc::Document document;
  double sx = 1.0;
  double sy = 1.0;
};

// The size of the export copy of a width × height source: resized when `params` holds "percent",
// "width" or "height" (positive numbers), each side rounded and at least 1, with the scale of each axis
// (1 when the copy keeps the source's size).
struct ExportSize {
  double width = 0;
  double height = 0;
  double sx = 1.0;
  double sy = 1.0;
  bool resized = false;
};
ExportSize export_size(double width, double height, const nlohmann::json& params);

// The export copy of `source`: converted to RGB and, with convert_to_srgb and a profile, to sRGB, by the
// commands of `catalogue` on an engine of its own (a conversion whose command is not in the catalogue is
// left to the compositor, which delivers display RGB anyway); resized when `params` holds "percent",
// "width" or "height" (positive numbers) by "image.imageSize" with "resample" (default "bicubic"). The
// source is never changed. The commands' errors are returned as they are.
base::expected<PreparedExport, engine::CommandError> prepare_export_document(
    const doc::Document& source, const nlohmann::json& params, const codecs::WebExportSettings& settings,
    std::shared_ptr<const engine::Catalogue> catalogue);

// The memory message when compositing and encoding a width × height export (a float RGBA composite and
// the encoder's working copies, about 40 bytes a pixel) would not fit; checked before any pixel is made.
std::optional<engine::CommandError> export_memory_refusal(double width, double height);

struct WebEncoded {
  std::optional<uint64_t> colors;  // palette entries written (GIF, PNG-8; 2 for WBMP)
  std::vector<uint8_t> bytes;      // the whole file
  std::vector<uint8_t> preview;    // RGBA8 of the rectangle when asked for
  const char* extension = "png";   // "gif", "png", "jpg" or "wbmp"
  uint32_t width = 0;
  uint32_t height = 0;
};

// The file of `rect` of the RGBA pixels (`stride` pixels per row; straight alpha, display RGB 0..1).
// "empty slice" for an empty rectangle; a rectangle outside the pixels is refused too. Palette and
// writer errors are Failed with their text.
base::expected<WebEncoded, engine::CommandError> encode_web_export(
    std::span<const float> rgba, size_t stride, const geom::Rect& rect,
    const codecs::WebExportSettings& settings, std::optional<std::span<const uint8_t>> icc,
    std::optional<std::span<const uint8_t>> packet, float resolution, bool preview);

// The export copy composited once, with the profile and metadata every encoding of one run carries:
// what Save for Web writes and what its dialog previews, so the two can never differ.
struct ExportImage {
  PreparedExport prepared;
  compose::RgbaBuffer pixels;
  std::optional<std::vector<uint8_t>> icc;
  std::optional<std::vector<uint8_t>> packet;

  // `rect` of the composite encoded; with `preview` the result carries its RGBA8 pixels too.
  base::expected<WebEncoded, engine::CommandError> encode(const geom::Rect& rect,
                                                          const codecs::WebExportSettings& settings,
                                                          bool preview = false) const;
  geom::Rect whole() const;
};

// The export copy of `source` (see prepare_export_document), refused before any pixel is made when it
// would not fit in memory, composited, with its profile and the metadata packet the settings ask for.
base::expected<ExportImage, engine::CommandError> export_image(const doc::Document& source,
                                                               const nlohmann::json& params,
                                                               const codecs::WebExportSettings& settings,
                                                               std::shared_ptr<const engine::Catalogue> catalogue);

}  // namespace qv::edit

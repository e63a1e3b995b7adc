// The save-for-web settings record, its named presets, and its JSON parameter form: the lenient parser
// the web export commands use and the writer the export dialog turns an edited record back with.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/expected.hpp"

namespace qv::codecs {

enum class WebFormat : uint8_t { Gif = 0, Png8 = 1, Png24 = 2, Jpeg = 3, Wbmp = 4, Unknown = 255 };
enum class WebPalette : uint8_t {
  Exact = 0,
  SystemMac = 1,
  SystemWindows = 2,
  Restrictive = 3,
  Uniform = 4,
  Perceptual = 5,
  Selective = 6,
  Adaptive = 7,
  Unknown = 255,
};
enum class WebDither : uint8_t { None = 0, Diffusion = 1, Pattern = 2, Noise = 3 };
enum class WebMetadata : uint8_t { None = 0, Copyright = 1, CopyrightAndContact = 2, All = 3 };

struct WebExportSettings {
  std::optional<std::array<float, 3>> matte = std::array<float, 3>{1, 1, 1};
  uint64_t colors = 256;
  float dither_amount = 0.88f;
  float web_snap = 0.0f;
  bool transparency = true;
  bool interlaced = false;
  bool progressive = false;
  bool optimized = true;
  bool embed_icc = false;
  bool convert_to_srgb = true;
  WebDither dither = WebDither::Diffusion;
  WebMetadata metadata = WebMetadata::Copyright;
  WebFormat format = WebFormat::Png24;
  WebPalette palette = WebPalette::Selective;
  uint8_t quality = 60;
  friend bool operator==(const WebExportSettings&, const WebExportSettings&) = default;
};

// ASCII case-insensitive: gif, png8/png-8, png24/png/png-24/png32, jpeg/jpg, wbmp.
WebFormat parse_web_format_name(std::string_view name);
// The extension of a file in the format: "gif", "png" (both PNG kinds), "jpg" or "wbmp"; empty for Unknown.
std::string_view web_format_extension(WebFormat format);
// The format a file name's extension (any case) asks for: gif, png (PNG-24, or PNG-8 when `current` is
// PNG-8), jpg or jpeg, wbmp; Unknown for any other extension or none.
WebFormat web_format_for_extension(std::string_view extension, WebFormat current);
// Exact palette names, "web" for restrictive; "localAdaptive" is the second name of adaptive.
WebPalette palette_kind_from_name(std::string_view name);
// The named presets ("GIF 32 Dithered" ... "JPEG Maximum"), matched exactly.
std::optional<WebExportSettings> web_export_preset(std::string_view name);

// Defaults for anything but an object; "preset" first, then each member in a fixed order. Members of the
// wrong JSON kind are ignored and numbers clamped; unknown names and a malformed matte are
// refused with the message the command reports as its invalid parameters.
base::expected<WebExportSettings, std::string> parse_web_export_settings(const nlohmann::json& params);
// Canonical names, percentages as whole floats, the matte as "#rrggbb" or "none".
nlohmann::json web_export_settings_to_json(const WebExportSettings& settings);

}  // namespace qv::codecs

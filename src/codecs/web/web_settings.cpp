// Save-for-web settings: names, presets, parser and writer.
#include "codecs/web/web_settings.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "base/hex.hpp"

namespace qv::codecs {
namespace {

// One row of a name table. Several rows may share a value: lookup accepts each of their names,
// while canonical writes back the first, so row order matters.
template <typename E>
struct Name {
  std::string_view name;
  E value;
};

// Names are lower case because parse_web_format_name lowers its input before the lookup. "png-24"
// and "png32" both read as Png24 and are written back as "png24".
constexpr Name<WebFormat> kFormats[] = {
    {"gif", WebFormat::Gif},     {"png8", WebFormat::Png8}, {"png-8", WebFormat::Png8},
    {"png24", WebFormat::Png24}, {"png", WebFormat::Png24}, {"png-24", WebFormat::Png24},
    {"png32", WebFormat::Png24}, {"jpeg", WebFormat::Jpeg}, {"jpg", WebFormat::Jpeg},
    {"wbmp", WebFormat::Wbmp},
};
// Matched with case, unlike the formats. "web" reads as Restrictive and is written back as
// "restrictive", so a new alias belongs below the canonical row of its value.
constexpr Name<WebPalette> kPalettes[] = {
    {"exact", WebPalette::Exact},
    {"systemMac", WebPalette::SystemMac},
    {"system", WebPalette::SystemMac},
    {"systemMacOs", WebPalette::SystemMac},
    {"systemWindows", WebPalette::SystemWindows},
    {"restrictive", WebPalette::Restrictive},
    {"web", WebPalette::Restrictive},
    {"uniform", WebPalette::Uniform},
    {"perceptual", WebPalette::Perceptual},
    {"localPerceptual", WebPalette::Perceptual},
    {"selective", WebPalette::Selective},
    {"localSelective", WebPalette::Selective},
    {"adaptive", WebPalette::Adaptive},
    {"localAdaptive", WebPalette::Adaptive},
};
constexpr Name<WebDither> kDithers[] = {
    {"none", WebDither::None},       {"noDither", WebDither::None}, {"diffusion", WebDither::Diffusion},
    {"pattern", WebDither::Pattern}, {"noise", WebDither::Noise},
};
constexpr Name<WebMetadata> kMetadata[] = {
    {"none", WebMetadata::None},
    {"copyright", WebMetadata::Copyright},
    {"copyrightAndContact", WebMetadata::CopyrightAndContact},
    {"contact", WebMetadata::CopyrightAndContact},
    {"all", WebMetadata::All},
    {"allExceptCameraInfo", WebMetadata::All},
};

// The canonical name is the first listed for a value.
template <typename E, size_t N>
std::string_view canonical(const Name<E> (&table)[N], E v) {
  for (const auto& n : table)
    if (n.value == v) return n.name;
  // A value without a row, such as WebFormat::Unknown, is written as the table's first name.
  return table[0].name;
}

// Exact, case-sensitive match. The empty result lets each caller choose between an Unknown value
// and an error message.
template <typename E, size_t N>
std::optional<E> lookup(const Name<E> (&table)[N], std::string_view s) {
  for (const auto& n : table)
    if (n.name == s) return n.value;
  return std::nullopt;
}

// The five settings a preset decides. web_export_preset copies them over a default
// WebExportSettings, so matte, metadata, dither amount and the flags keep their defaults.
struct Preset {
  std::string_view name;
  WebFormat format;
  WebPalette palette;
  uint64_t colors;
  WebDither dither;
  uint8_t quality;
};

// Every row fills all the columns, also those its format has little use for: the JPEG rows differ
// only in quality, and the GIF and PNG rows carry the default quality of 60.
constexpr Preset kPresets[] = {
    {"GIF 32 Dithered", WebFormat::Gif, WebPalette::Selective, 32, WebDither::Diffusion, 60},
    {"GIF 64 Dithered", WebFormat::Gif, WebPalette::Selective, 64, WebDither::Diffusion, 60},
    {"GIF 128 Dithered", WebFormat::Gif, WebPalette::Selective, 128, WebDither::Diffusion, 60},
    {"GIF 32 No Dither", WebFormat::Gif, WebPalette::Selective, 32, WebDither::None, 60},
    {"GIF 64 No Dither", WebFormat::Gif, WebPalette::Selective, 64, WebDither::None, 60},
    {"GIF 128 No Dither", WebFormat::Gif, WebPalette::Selective, 128, WebDither::None, 60},
    {"GIF Restrictive", WebFormat::Gif, WebPalette::Restrictive, 256, WebDither::Diffusion, 60},
    {"PNG-8 128 Dithered", WebFormat::Png8, WebPalette::Selective, 128, WebDither::Diffusion, 60},
    {"PNG-24", WebFormat::Png24, WebPalette::Selective, 256, WebDither::Diffusion, 60},
    {"JPEG Low", WebFormat::Jpeg, WebPalette::Selective, 256, WebDither::Diffusion, 10},
    {"JPEG Medium", WebFormat::Jpeg, WebPalette::Selective, 256, WebDither::Diffusion, 30},
    {"JPEG High", WebFormat::Jpeg, WebPalette::Selective, 256, WebDither::Diffusion, 60},
    {"JPEG Very High", WebFormat::Jpeg, WebPalette::Selective, 256, WebDither::Diffusion, 80},
    {"JPEG Maximum", WebFormat::Jpeg, WebPalette::Selective, 256, WebDither::Diffusion, 100},
};

// Drops all leading '#' signs, then needs exactly six digits, so "ff8000" and "#ff8000" read alike
// and the short form "#fff" is refused. "#ff8000" gives 1.0, 128/255 (about 0.502) and 0.
std::optional<std::array<float, 3>> parse_matte_hex(std::string_view s) {
  while (!s.empty() && s.front() == '#') s.remove_prefix(1);
  if (s.size() != 6) return std::nullopt;
  std::array<float, 3> c{};
  for (int i = 0; i < 3; ++i) {
    const int hi = base::hex_digit(s[2 * i]), lo = base::hex_digit(s[2 * i + 1]);
    // A negative result marks a character that is no hex digit; one such character refuses the
    // whole colour.
    if (hi < 0 || lo < 0) return std::nullopt;
    c[i] = static_cast<float>(hi * 16 + lo) / 255.0f;
  }
  return c;
}

// A percentage member as a fraction of 0..1.
float percent(const nlohmann::json& v) {
  // 88 gives 0.88, 250 gives 1 and -5 gives 0. The value must already be a JSON number, which the
  // parser's `number` helper ensures.
  return std::clamp(static_cast<float>(v.get<double>()) / 100.0f, 0.0f, 1.0f);
}

// round(fraction x 100) as a float, null when it is not finite.
nlohmann::json percent_value(float f) {
  // Rounding hides the float error: 0.88f is slightly below 0.88, yet it is written as 88.
  const double v = std::round(static_cast<double>(f) * 100.0);
  // The parser skips a null, because it is not a number, so a non-finite fraction reads back as
  // the default.
  if (!std::isfinite(v)) return nullptr;
  return v;
}

}  // namespace

// Lowers only A to Z by hand, so the result does not depend on the locale, and turns a failed
// lookup into Unknown for the caller to report.
WebFormat parse_web_format_name(std::string_view name) {
  std::string lower(name);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lookup(kFormats, lower).value_or(WebFormat::Unknown);
}

std::string_view web_format_extension(WebFormat format) {
  switch (format) {
    case WebFormat::Gif:
      return "gif";
    case WebFormat::Png8:
    case WebFormat::Png24:
      return "png";
    case WebFormat::Jpeg:
      return "jpg";
    case WebFormat::Wbmp:
      return "wbmp";
    case WebFormat::Unknown:
      break;
  }
  return {};
}

// Has its own list instead of kFormats, since format names are not all extensions: "png8" is a
// format name but gives Unknown here. The extension "png" cannot tell the two PNG kinds apart, so
// `current` decides: Png8 stays Png8, while Jpeg moves to Png24.
WebFormat web_format_for_extension(std::string_view extension, WebFormat current) {
  std::string lower(extension);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (lower == "png") return current == WebFormat::Png8 ? WebFormat::Png8 : WebFormat::Png24;
  if (lower == "jpg" || lower == "jpeg") return WebFormat::Jpeg;
  if (lower == "gif") return WebFormat::Gif;
  if (lower == "wbmp") return WebFormat::Wbmp;
  return WebFormat::Unknown;
}

WebPalette palette_kind_from_name(std::string_view name) {
  return lookup(kPalettes, name).value_or(WebPalette::Unknown);
}

// Starts from a default record on each call, so nothing carries over from settings the caller
// already holds.
std::optional<WebExportSettings> web_export_preset(std::string_view name) {
  for (const Preset& p : kPresets) {
    if (p.name != name) continue;
    WebExportSettings s;
    s.format = p.format;
    s.palette = p.palette;
    s.colors = p.colors;
    s.dither = p.dither;
    s.quality = p.quality;
    return s;
  }
  return std::nullopt;
}

// Starts from the defaults and lets each usable member overwrite its field. The first bad name or
// matte returns at once and the half-filled record is dropped. {"preset": "JPEG High", "quality":
// 75} ends as Jpeg with quality 75.
base::expected<WebExportSettings, std::string> parse_web_export_settings(const nlohmann::json& params) {
  WebExportSettings s;
  if (!params.is_object()) return s;
  auto fail = [&](std::string message) { return base::unexpected(std::move(message)); };
  // The pointers handed out by these helpers point into `params`, so nothing is copied. `text` and
  // `number` return null for an absent member and for one of the wrong kind, which is how both
  // come to be ignored.
  auto member = [&](const char* key) -> const nlohmann::json* {
    auto it = params.find(key);
    return it == params.end() ? nullptr : &*it;
  };
  auto text = [&](const char* key) -> const std::string* {
    const nlohmann::json* v = member(key);
    return v && v->is_string() ? &v->get_ref<const std::string&>() : nullptr;
  };
  auto number = [&](const char* key) -> const nlohmann::json* {
    const nlohmann::json* v = member(key);
    return v && v->is_number() ? v : nullptr;
  };
  auto flag = [&](const char* key, bool& out) {
    if (const nlohmann::json* v = member(key); v && v->is_boolean()) out = v->get<bool>();
  };

  if (const std::string* p = text("preset")) {
    auto preset = web_export_preset(*p);
    if (!preset) return fail("unknown preset `" + *p + "`");
    // Replaces the whole record, so it has to run before the other members; later it would wipe
    // what they had set.
    s = *preset;
  }
  if (const std::string* f = text("format")) {
    const WebFormat fmt = parse_web_format_name(*f);
    if (fmt == WebFormat::Unknown) return fail("unknown format `" + *f + "` (gif|png8|png24|jpeg|wbmp)");
    s.format = fmt;
  }
  if (const std::string* p = text("palette")) {
    const WebPalette pal = palette_kind_from_name(*p);
    if (pal == WebPalette::Unknown)
      return fail("unknown palette `" + *p +
                  "` (perceptual|selective|adaptive|restrictive|exact|systemMac|systemWindows|uniform)");
    s.palette = pal;
  }
  // Brings the three JSON number kinds to one int64_t before clamping; `n` stays empty when the
  // number has no usable value.
  if (const nlohmann::json* c = number("colors")) {
    std::optional<int64_t> n;
    // nlohmann's is_number_integer is also true for unsigned numbers, hence the second test.
    if (c->is_number_integer() && !c->is_number_unsigned()) {
      n = c->get<int64_t>();
    } else if (c->is_number_unsigned() && c->get<uint64_t>() < (uint64_t{1} << 63)) {
      n = static_cast<int64_t>(c->get<uint64_t>());
    } else {
      // Floating-point numbers arrive here, and unsigned ones from 2^63 up. 31.6 rounds to 32; NaN
      // and infinity leave `n` empty.
      const double d = c->get<double>();
      if (std::isfinite(d)) {
        const double r = std::round(d);
        // Casting a double outside the int64_t range is undefined, so both ends saturate first. As
        // a double the upper constant is 2^63, which no int64_t holds, hence >= and not >.
        n = r >= 9223372036854775807.0    ? std::numeric_limits<int64_t>::max()
            : r <= -9223372036854775808.0 ? std::numeric_limits<int64_t>::min()
                                          : static_cast<int64_t>(r);
      }
    }
    // Zero and negative counts leave the preset or default count in place; 1 is raised to 2 and
    // 1000 lowered to 256.
    if (n && *n > 0) s.colors = static_cast<uint64_t>(std::clamp<int64_t>(*n, 2, 256));
  }
  if (const std::string* d = text("dither")) {
    auto v = lookup(kDithers, *d);
    if (!v) return fail("unknown dither `" + *d + "` (none|diffusion|pattern|noise)");
    s.dither = *v;
  }
  if (const nlohmann::json* a = number("ditherAmount")) s.dither_amount = percent(*a);
  flag("transparency", s.transparency);
  // "none" clears the matte, whereas an absent member keeps the default white.
  if (const std::string* m = text("matte")) {
    if (*m == "none") {
      s.matte.reset();
    } else if (auto c = parse_matte_hex(*m)) {
      s.matte = *c;
    } else {
      return fail("matte is \"none\" or \"#rrggbb\"");
    }
  }
  flag("interlaced", s.interlaced);
  flag("progressive", s.progressive);
  flag("optimized", s.optimized);
  flag("embedIcc", s.embed_icc);
  flag("convertToSrgb", s.convert_to_srgb);
  if (const nlohmann::json* w = number("webSnap")) s.web_snap = percent(*w);
  // Clamped before the cast, so that 300 becomes 100 instead of leaving the uint8_t range; 59.5
  // rounds to 60.
  if (const nlohmann::json* q = number("quality"))
    s.quality = static_cast<uint8_t>(std::round(std::clamp(q->get<double>(), 0.0, 100.0)));
  if (const std::string* m = text("metadata")) {
    auto v = lookup(kMetadata, *m);
    if (!v) return fail("unknown metadata `" + *m + "` (none|copyright|copyrightAndContact|all)");
    s.metadata = *v;
  }
  return s;
}

// Writes every field under the key the parser reads, and no "preset", so the object stands on its
// own. Percentages return in whole steps and matte channels in steps of 1/255, so finer values do
// not survive a round trip.
nlohmann::json web_export_settings_to_json(const WebExportSettings& s) {
  nlohmann::json o = nlohmann::json::object();
  o["format"] = canonical(kFormats, s.format);
  o["palette"] = canonical(kPalettes, s.palette);
  o["dither"] = canonical(kDithers, s.dither);
  o["metadata"] = canonical(kMetadata, s.metadata);
  o["colors"] = s.colors;
  o["quality"] = static_cast<uint64_t>(s.quality);
  o["ditherAmount"] = percent_value(s.dither_amount);
  o["webSnap"] = percent_value(s.web_snap);
  o["transparency"] = s.transparency;
  o["interlaced"] = s.interlaced;
  o["progressive"] = s.progressive;
  o["optimized"] = s.optimized;
  o["embedIcc"] = s.embed_icc;
  o["convertToSrgb"] = s.convert_to_srgb;
  if (!s.matte) {
    o["matte"] = "none";
  } else {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex = "#";
    for (float c : *s.matte) {
      // NaN is replaced first: clamp would pass it through, and casting it to int is undefined.
      const float v = std::isnan(c) ? 0.0f : std::clamp(c, 0.0f, 1.0f);
      const int b = std::clamp(static_cast<int>(std::round(v * 255.0f)), 0, 255);
      // High digit first: 0.5 x 255 rounds to 128, whose halves 8 and 0 give "80".
      hex += kHex[b >> 4];
      hex += kHex[b & 15];
    }
    o["matte"] = hex;
  }
  return o;
}

}  // namespace qv::codecs

// Settings texts.
#include "gpu/fx/settings_text.hpp"

#include <array>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <utility>
#include <variant>

#include "base/float_text.hpp"
#include "color/blend_names.hpp"

namespace qv::gpu {

namespace {

// Indexed by the enum's numeric value through name_of, so the order must follow raster::ColorMode.
// The same holds for the other name lists in this file.
constexpr std::array<std::string_view, 8> kModeNames{"Bitmap", "Grayscale", "Indexed", "Rgb",
                                                     "Cmyk",   "Lab",       "Multichannel", "Duotone"};

// A value past the end of the list gives "?" instead of reading beyond it. A negative one becomes
// a huge index in the cast and ends there too.
template <typename E, size_t N>
std::string_view name_of(E e, const std::array<std::string_view, N>& names) {
  const auto i = static_cast<size_t>(e);
  return i < N ? names[i] : std::string_view("?");
}

// Shortest digits, positional between 1e-4 and 1e16, else "d.ddde-5".
template <typename F>
void put_float(std::string& s, F v) {
  // NaN, the infinities and the zeros are dealt with first, so the digit code below sees finite,
  // non-zero values only. A NaN's sign is dropped, a zero's is kept.
  if (std::isnan(v)) {
    s += "NaN";
    return;
  }
  if (std::isinf(v)) {
    s += v < 0 ? "-inf" : "inf";
    return;
  }
  if (v == 0) {
    s += std::signbit(v) ? "-0.0" : "0.0";
    return;
  }
  const base::ShortestDigits d = base::shortest_digits(v);
  const std::string_view digits(d.digits, d.count);
  if (d.negative) s += '-';
  const F mag = std::fabs(v);
  // The limits are converted to F so that a value is compared at its own precision. The float
  // nearest 0.0001 lies slightly below the double 1e-4 and would otherwise fall into the exponent
  // form.
  if (mag >= F(1e16) || mag < F(1e-4)) {
    // Digits "15" with exponent 20 give "1.5e20", and a single digit has no point: "1e16".
    s += digits[0];
    if (digits.size() > 1) {
      s += '.';
      s += digits.substr(1);
    }
    s += 'e';
    s += std::to_string(d.exponent);
    return;
  }
  if (d.exponent >= 0) {
    // The exponent is that of the first digit, so exponent + 1 digits precede the point, padded
    // with zeros when there are too few. "125" with exponent 1 gives "12.5"; "15" with exponent 3
    // gives "1500.0". The added ".0" keeps a float distinguishable from an integer.
    const auto whole = static_cast<size_t>(d.exponent) + 1;
    for (size_t i = 0; i < whole; ++i) s += i < digits.size() ? digits[i] : '0';
    s += '.';
    if (digits.size() > whole)
      s += digits.substr(whole);
    else
      s += '0';
  } else {
    s += "0.";
    // "25" with exponent -3 gets 3 - 1 = 2 zeros after the point: "0.0025".
    s.append(static_cast<size_t>(-d.exponent - 1), '0');
    s += digits;
  }
}

// Appends the text of a value to `s`. Overload resolution picks the `put` for a type; composite
// types call rec, held or list, which call `put` again for their parts, so nesting follows the
// data. A new settings type needs a `put` of its own. Field names and their order are part of the
// text, so changing either changes the text of unchanged settings.
class Writer {
 public:
  std::string s;

  void put(float v) { put_float(s, v); }
  void put(double v) { put_float(s, v); }
  void put(bool v) { s += v ? "true" : "false"; }
  void put(int32_t v) { s += std::to_string(v); }
  void put(uint32_t v) { s += std::to_string(v); }
  // Printed as a number: std::to_string promotes the byte to int, whereas appending it directly
  // would add a character.
  void put(uint8_t v) { s += std::to_string(v); }
  // Quotes the text and escapes quotes, backslashes and control characters, so that a name
  // containing a quote cannot be mistaken for the end of the string.
  void put(std::string_view t) {
    s += '"';
    for (size_t i = 0; i < t.size(); ++i) {
      const auto c = static_cast<unsigned char>(t[i]);
      switch (c) {
        // `continue` moves on to the next byte of the loop, skipping the code after the switch.
        case '"': s += "\\\""; continue;
        case '\\': s += "\\\\"; continue;
        case '\t': s += "\\t"; continue;
        case '\r': s += "\\r"; continue;
        case '\n': s += "\\n"; continue;
        case '\0': s += "\\0"; continue;
        default: break;
      }
      // 0x100 lies outside the range of a byte and means "no escape needed".
      unsigned code = 0x100;
      if (c < 0x20 || c == 0x7F) code = c;
      // The C1 controls U+0080..U+009F, as UTF-8.
      if (c == 0xC2 && i + 1 < t.size() && static_cast<unsigned char>(t[i + 1]) >= 0x80 &&
          static_cast<unsigned char>(t[i + 1]) <= 0x9F)
        code = static_cast<unsigned char>(t[++i]);
      if (code != 0x100) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "\\u{%x}", code);
        s += buf;
      } else {
        // Other bytes, including those of longer UTF-8 sequences, pass through unchanged.
        s += static_cast<char>(c);
      }
    }
    s += '"';
  }
  // Gives std::string an exact match, so that it takes the quoting path without relying on an
  // implicit conversion.
  void put(const std::string& t) { put(std::string_view(t)); }
  // Without this a string literal would pick the bool overload, because pointer to bool is a
  // built-in conversion and ranks above the one to string_view, and would print as "true".
  void put(const char*) = delete;

  template <typename T>
  void put(const std::vector<T>& v) {
    list(v);
  }
  template <typename T, size_t N>
  void put(const std::array<T, N>& v) {
    list(v);
  }
  template <typename T>
  void put(const std::optional<T>& v) {
    // The wrapper keeps an absent value apart from a present but empty one: "None" against
    // "Some([])".
    if (!v) {
      s += "None";
      return;
    }
    s += "Some(";
    put(*v);
    s += ')';
  }
  template <typename A, typename B>
  void put(const std::pair<A, B>& p) {
    s += '(';
    put(p.first);
    s += ", ";
    put(p.second);
    s += ')';
  }

  void put(const geom::Rect& r) { rec("Rect", "x0", r.x0, "y0", r.y0, "x1", r.x1, "y1", r.y1); }
  void put(const geom::Point& p) { rec("Point", "x", p.x, "y", p.y); }
  void put(raster::ColorMode m) { s += name_of(m, kModeNames); }
  void put(raster::SampleType t) {
    static constexpr std::array<std::string_view, 3> names{"U8", "U16", "F32"};
    s += name_of(t, names);
  }
  void put(const raster::PixelFormat& f) { rec("PixelFormat", "mode", f.mode, "sample", f.sample, "alpha", f.alpha); }
  void put(PassKind k) { s += pass_kind_name(k); }
  void put(color::BlendMode m) { s += name_of(m, color::kBlendModeNames); }
  void put(const color::Color& c) { rec("Color", "mode", c.mode, "c", c.c, "alpha", c.alpha); }

  // A two-way choice without the "?" fallback of name_of: whatever is not EvenOdd prints as
  // NonZero.
  void put(vector::FillRule r) { s += r == vector::FillRule::EvenOdd ? "EvenOdd" : "NonZero"; }
  void put(vector::SubpathOp o) {
    static constexpr std::array<std::string_view, 5> names{"Combine", "Subtract", "Intersect", "Exclude", "Join"};
    s += name_of(o, names);
  }
  void put(const vector::Knot& k) {
    rec("Knot", "anchor", k.anchor, "in_ctrl", k.in_ctrl, "out_ctrl", k.out_ctrl, "smooth", k.smooth);
  }
  void put(const vector::Subpath& sp) { rec("Subpath", "closed", sp.closed, "knots", sp.knots, "op", sp.op); }
  void put(const vector::Path& p) {
    rec("Path", "subpaths", p.subpaths, "fill_rule", p.fill_rule, "inverted", p.inverted);
  }
  void put(const vector::VectorMask& m) {
    rec("VectorMask", "path", m.path, "enabled", m.enabled, "linked", m.linked, "density", m.density, "feather",
        m.feather);
  }

  void put(vector::GradientStyle g) {
    static constexpr std::array<std::string_view, 5> names{"Linear", "Radial", "Angle", "Reflected", "Diamond"};
    s += name_of(g, names);
  }
  // Written as a bare pair, "(1.0, 0.5)", without type or field names; the stops below do the
  // same.
  void put(const vector::Vec2f& v) { put(std::pair{v.x, v.y}); }
  // The pair holds a reference to the colour, so no copy is made. It lives as long as this call,
  // which is all the reference needs.
  void put(const vector::ColorStop& c) { put(std::pair<float, const color::Color&>{c.location, c.color}); }
  void put(const vector::OpacityStop& o) { put(std::pair{o.location, o.opacity}); }
  // Dereferences without a check, so the pointer must not be null. Without this overload a colour
  // pointer would print as a bool.
  void put(const color::Color* c) { put(*c); }
  void put(const vector::Gradient& g) {
    rec("Gradient", "stops", g.stops, "opacity_stops", g.opacity_stops, "style", g.style, "angle", g.angle, "scale",
        g.scale, "reverse", g.reverse, "align", g.align, "offset", g.offset);
  }
  // The alternatives are told apart at compile time, and the last branch takes whatever is neither
  // solid nor gradient. A new alternative needs a branch before it.
  void put(const vector::Fill& f) {
    std::visit(
        [&](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, vector::Fill::Solid>) {
            held("Solid", v.color);
          } else if constexpr (std::is_same_v<T, vector::Fill::Gradient>) {
            // A different record from vector::Gradient although both print under the same name:
            // this one also has midpoints and dither, and its fields come in another order.
            rec("Gradient", "stops", v.stops, "angle", v.angle, "scale", v.scale, "style", v.style, "reverse",
                v.reverse, "opacity_stops", v.opacity_stops, "midpoints", v.midpoints, "offset", v.offset, "dither",
                v.dither, "align", v.align);
          } else {
            rec("Pattern", "name", v.name, "scale", v.scale, "id", v.id, "angle", v.angle, "link", v.link, "phase",
                v.phase);
          }
        },
        f.value);
  }
  void put(const vector::FxPaint& p) {
    std::visit(
        [&](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          // The wrapper and the record inside both carry a name, so a gradient paint reads
          // "Gradient(Gradient { ... })".
          if constexpr (std::is_same_v<T, vector::FxPaint::Color>) held("Color", v.color);
          else if constexpr (std::is_same_v<T, vector::Gradient>) held("Gradient", v);
          else rec("Pattern", "name", v.name, "id", v.id, "scale", v.scale);
        },
        p.value);
  }

  void put(doc::ChannelSpace c) {
    static constexpr std::array<std::string_view, 3> names{"Rgb", "Cmyk", "Lab"};
    s += name_of(c, names);
  }
  void put(const doc::LevelsChannel& c) {
    rec("LevelsChannel", "in_black", c.in_black, "in_white", c.in_white, "gamma", c.gamma, "out_black", c.out_black,
        "out_white", c.out_white);
  }
  void put(const doc::CurvePoint& p) { rec("CurvePoint", "input", p.input, "output", p.output); }
  void put(const doc::HueRange& r) {
    rec("HueRange", "hue", r.hue, "saturation", r.saturation, "lightness", r.lightness, "bounds", r.bounds);
  }
  void put(const doc::GradientMapStop& g) { put(std::pair<float, const doc::Rgb3&>{g.location, g.color}); }
  // A null handle and an empty list both print "[]". Where the difference matters, wrap the handle
  // with optional_bytes.
  void put(const doc::SharedBytes& b) {
    s += '[';
    if (b)
      for (size_t i = 0; i < b->size(); ++i) {
        if (i) s += ", ";
        s += std::to_string((*b)[i]);
      }
    s += ']';
  }
  // Writes the whole table and not its address, so equal tables held by different pointers give
  // equal texts. The text grows with the table.
  void put(const std::shared_ptr<const std::vector<float>>& lut) {
    if (!lut) {
      s += "None";
      return;
    }
    s += "Some(";
    put(*lut);
    s += ')';
  }
  // Dispatches to `adjustment` and not to `put`: an alternative without an overload of its own
  // then fails to compile. With `put` it could convert back to the variant and call this method
  // again without end.
  void put(const doc::Adjustment& a) {
    std::visit([&](const auto& v) { adjustment(v); }, a);
  }
  void adjustment(const doc::BrightnessContrast& v) {
    rec("BrightnessContrast", "brightness", v.brightness, "contrast", v.contrast, "legacy", v.legacy);
  }
  void adjustment(const doc::Levels& v) {
    rec("Levels", "master", v.master, "per_channel", v.per_channel, "space", v.space, "black", v.black);
  }
  void adjustment(const doc::Curves& v) {
    rec("Curves", "master", v.master, "per_channel", v.per_channel, "space", v.space, "black", v.black);
  }
  void adjustment(const doc::Exposure& v) {
    rec("Exposure", "exposure", v.exposure, "offset", v.offset, "gamma", v.gamma);
  }
  void adjustment(const doc::Vibrance& v) { rec("Vibrance", "vibrance", v.vibrance, "saturation", v.saturation); }
  void adjustment(const doc::HueSaturation& v) {
    rec("HueSaturation", "hue", v.hue, "saturation", v.saturation, "lightness", v.lightness, "colorize", v.colorize,
        "ranges", v.ranges);
  }
  void adjustment(const doc::ColorBalance& v) {
    rec("ColorBalance", "shadows", v.shadows, "midtones", v.midtones, "highlights", v.highlights,
        "preserve_luminosity", v.preserve_luminosity);
  }
  void adjustment(const doc::BlackWhite& v) { rec("BlackWhite", "weights", v.weights, "tint", v.tint); }
  void adjustment(const doc::PhotoFilter& v) {
    rec("PhotoFilter", "color", v.color, "density", v.density, "preserve_luminosity", v.preserve_luminosity);
  }
  void adjustment(const doc::ChannelMixer& v) { rec("ChannelMixer", "matrix", v.matrix, "monochrome", v.monochrome); }
  void adjustment(const doc::ColorLookup& v) {
    rec("ColorLookup", "name", v.name, "lut", v.lut, "size", v.size, "tetrahedral", v.tetrahedral, "dither", v.dither);
  }
  // Has no settings, so the bare name is the whole text, without braces.
  void adjustment(const doc::Invert&) { s += "Invert"; }
  void adjustment(const doc::Posterize& v) { rec("Posterize", "levels", v.levels); }
  void adjustment(const doc::Threshold& v) { rec("Threshold", "level", v.level); }
  void adjustment(const doc::GradientMap& v) {
    rec("GradientMap", "stops", v.stops, "reverse", v.reverse, "dither", v.dither);
  }
  void adjustment(const doc::SelectiveColor& v) {
    rec("SelectiveColor", "relative", v.relative, "adjustments", v.adjustments);
  }
  // Includes the raw data beside the key, so two unsupported adjustments of the same kind with
  // different contents get different texts.
  void adjustment(const doc::Unsupported& v) { rec("Unsupported", "psd_key", v.psd_key, "raw", v.raw); }

  void put(const doc::FxCommon& c) { rec("FxCommon", "enabled", c.enabled, "blend", c.blend, "opacity", c.opacity); }
  // A custom contour prints as a record with its points; the other case is the bare word "Linear".
  void put(const doc::Contour& c) {
    if (const auto* k = std::get_if<doc::CustomContour>(&c))
      rec("Custom", "name", k->name, "points", k->points);
    else
      s += "Linear";
  }
  // Like the fill rule, a two-way choice: values other than Precise read as Softer.
  void put(doc::GlowTechnique t) { s += t == doc::GlowTechnique::Precise ? "Precise" : "Softer"; }
  void put(doc::GlowSource g) { s += g == doc::GlowSource::Edge ? "Edge" : "Center"; }
  void put(doc::StrokePosition p) {
    static constexpr std::array<std::string_view, 3> names{"Outside", "Inside", "Center"};
    s += name_of(p, names);
  }
  void put(doc::BevelStyle b) {
    static constexpr std::array<std::string_view, 5> names{"OuterBevel", "InnerBevel", "Emboss", "PillowEmboss",
                                                           "StrokeEmboss"};
    s += name_of(b, names);
  }
  void put(doc::BevelTechnique t) {
    static constexpr std::array<std::string_view, 3> names{"Smooth", "ChiselHard", "ChiselSoft"};
    s += name_of(t, names);
  }
  // Shared by drop and inner shadows, whose kind is not visible in this record; the overload for
  // doc::Effect adds it as a wrapper.
  void put(const doc::Shadow& v) {
    rec("Shadow", "common", v.common, "color", v.color, "angle", v.angle, "use_global_light", v.use_global_light,
        "distance", v.distance, "spread", v.spread, "size", v.size, "contour", v.contour, "anti_alias", v.anti_alias,
        "noise", v.noise, "knocks_out", v.knocks_out);
  }
  void put(const doc::Glow& v) {
    rec("Glow", "common", v.common, "paint", v.paint, "technique", v.technique, "spread", v.spread, "size", v.size,
        "contour", v.contour, "anti_alias", v.anti_alias, "range", v.range, "jitter", v.jitter, "noise", v.noise,
        "source", v.source);
  }
  void put(const doc::StrokeFx& v) {
    rec("StrokeFx", "common", v.common, "size", v.size, "position", v.position, "paint", v.paint);
  }
  void put(const doc::Satin& v) {
    rec("Satin", "common", v.common, "color", v.color, "angle", v.angle, "distance", v.distance, "size", v.size,
        "contour", v.contour, "anti_alias", v.anti_alias, "invert", v.invert);
  }
  void put(const doc::BevelContour& c) {
    rec("BevelContour", "contour", c.contour, "range", c.range, "anti_alias", c.anti_alias);
  }
  void put(const doc::BevelTexture& t) {
    rec("BevelTexture", "name", t.name, "id", t.id, "scale", t.scale, "depth", t.depth, "invert", t.invert, "link",
        t.link, "phase", t.phase);
  }
  // The contour and texture go through the overload for optional values, so a bevel without them
  // shows "None" in their place rather than leaving the fields out.
  void put(const doc::Bevel& v) {
    rec("Bevel", "enabled", v.enabled, "style", v.style, "technique", v.technique, "depth", v.depth, "up", v.up,
        "size", v.size, "soften", v.soften, "angle", v.angle, "altitude", v.altitude, "use_global_light",
        v.use_global_light, "gloss_contour", v.gloss_contour, "highlight", v.highlight, "highlight_color",
        v.highlight_color, "shadow", v.shadow, "shadow_color", v.shadow_color, "contour", v.contour, "texture",
        v.texture);
  }
  // Wraps the settings record in the name of the effect, as in "DropShadow(Shadow { ... })". The
  // casts select the shared Shadow or Glow record. The wrapper can differ from the record name: a
  // stroke reads "Stroke(StrokeFx { ... })" and a bevel "BevelEmboss(Bevel { ... })". Since the
  // last branch takes what is left over, a new effect type needs its own branch ahead of it.
  void put(const doc::Effect& e) {
    std::visit(
        [&](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, doc::DropShadow>) held("DropShadow", static_cast<const doc::Shadow&>(v));
          else if constexpr (std::is_same_v<T, doc::InnerShadow>) held("InnerShadow", static_cast<const doc::Shadow&>(v));
          else if constexpr (std::is_same_v<T, doc::OuterGlow>) held("OuterGlow", static_cast<const doc::Glow&>(v));
          else if constexpr (std::is_same_v<T, doc::InnerGlow>) held("InnerGlow", static_cast<const doc::Glow&>(v));
          else if constexpr (std::is_same_v<T, doc::StrokeFx>) held("Stroke", v);
          else if constexpr (std::is_same_v<T, doc::ColorOverlay>) rec("ColorOverlay", "common", v.common, "color", v.color);
          else if constexpr (std::is_same_v<T, doc::GradientOverlay>)
            rec("GradientOverlay", "common", v.common, "gradient", v.gradient, "dither", v.dither);
          else if constexpr (std::is_same_v<T, doc::PatternOverlay>)
            rec("PatternOverlay", "common", v.common, "name", v.name, "id", v.id, "scale", v.scale, "angle", v.angle,
                "link", v.link, "phase", v.phase);
          else if constexpr (std::is_same_v<T, doc::Satin>) held("Satin", v);
          else held("BevelEmboss", v);
        },
        e);
  }
  // The raw bytes go through optional_bytes, so null reads "None" and empty "Some([])". The
  // reference point is rebuilt as a pair to print in round brackets, "Some((1.0, 2.0))", where a
  // list would give square ones.
  void put(const doc::Effects& e) {
    rec("Effects", "enabled", e.enabled, "items", e.items, "psd_raw", optional_bytes(e.psd_raw), "reference",
        e.reference ? std::optional<std::pair<double, double>>({(*e.reference)[0], (*e.reference)[1]}) : std::nullopt);
  }

  // The pieces a record is made of.
  struct OptionalBytes {
    // Points at the caller's handle without owning it, so the wrapper must not outlive that
    // handle. Here it is used up within a single rec call.
    const doc::SharedBytes* b;
  };
  static OptionalBytes optional_bytes(const doc::SharedBytes& b) { return {&b}; }
  void put(const OptionalBytes& o) {
    // `*o.b` is the handle itself, so this tests for missing bytes and not for an empty list.
    if (!*o.b) {
      s += "None";
      return;
    }
    s += "Some(";
    put(*o.b);
    s += ')';
  }

  // Writes a name around one unnamed value, as "Solid(Color { ... })", in contrast to rec with its
  // named fields.
  template <typename V>
  void held(std::string_view name, const V& v) {
    s += name;
    s += '(';
    put(v);
    s += ')';
  }
  // Takes names and values in turn: rec("R", "a", 1, "b", true) gives "R { a: 1, b: true }".
  template <typename... Fields>
  void rec(std::string_view name, const Fields&... fields) {
    s += name;
    s += " { ";
    bool first = true;
    fields_of(first, fields...);
    s += " }";
  }

 private:
  // Ends the recursion once the arguments are used up.
  void fields_of(bool&) {}
  // Peels off one name and value per step; an odd number of arguments does not compile. The name
  // is taken as const char* and appended directly, so it gets no quotes, while a string value goes
  // through `put` and does. `first` is passed by reference so that later steps know a separator is
  // due.
  template <typename V, typename... Rest>
  void fields_of(bool& first, const char* name, const V& v, const Rest&... rest) {
    if (!first) s += ", ";
    first = false;
    s += name;
    s += ": ";
    put(v);
    fields_of(first, rest...);
  }
  // Shared by vectors and arrays: the floats 1 and 0.5 give "[1.0, 0.5]", and an empty container
  // gives "[]".
  template <typename C>
  void list(const C& c) {
    s += '[';
    bool first = true;
    for (const auto& x : c) {
      if (!first) s += ", ";
      first = false;
      put(x);
    }
    s += ']';
  }
};

// Uses a fresh Writer per call, so calls share no state and texts do not run into one another.
template <typename T>
std::string text_of(const T& v) {
  Writer w;
  w.put(v);
  // The explicit move is needed because a member of a local object, unlike the object itself, is
  // not moved implicitly on return.
  return std::move(w.s);
}

}  // namespace

// Separate from the double overload because the shortest digits depend on the type: 0.1f prints
// "0.1", but widened to double it would print "0.10000000149011612".
std::string settings_text(float v) { return text_of(v); }
std::string settings_text(double v) { return text_of(v); }
std::string settings_text(const geom::Rect& r) { return text_of(r); }
std::string settings_text(const geom::Point& p) { return text_of(p); }
std::string settings_text(const raster::PixelFormat& f) { return text_of(f); }
std::string settings_text(PassKind k) { return text_of(k); }
std::string settings_text(color::BlendMode m) { return text_of(m); }
std::string settings_text(const color::Color& c) { return text_of(c); }
std::string settings_text(const std::vector<float>& default_pixel) { return text_of(default_pixel); }
std::string settings_text(const vector::Path& p) { return text_of(p); }
std::string settings_text(const vector::Subpath& s) { return text_of(s); }
std::string settings_text(const vector::Knot& k) { return text_of(k); }
std::string settings_text(const vector::VectorMask& m) { return text_of(m); }
// Differs from the overload above even for a mask that is present, which reads "Some(VectorMask {
// ... })" here and "VectorMask { ... }" there. Texts from the two are not interchangeable.
std::string settings_text(const std::optional<vector::VectorMask>& m) { return text_of(m); }
std::string settings_text(const vector::Fill& f) { return text_of(f); }
std::string settings_text(const vector::Gradient& g) { return text_of(g); }
std::string settings_text(const vector::FxPaint& p) { return text_of(p); }
std::string settings_text(const doc::Adjustment& a) { return text_of(a); }
std::string settings_text(const doc::LevelsChannel& c) { return text_of(c); }
std::string settings_text(const doc::CurvePoint& p) { return text_of(p); }
std::string settings_text(const doc::HueRange& r) { return text_of(r); }
std::string settings_text(const doc::Effects& e) { return text_of(e); }
// Names the kind of effect around its settings. The overloads for the single records below leave
// that out, so a drop and an inner shadow with equal settings give the same text there and
// different ones here.
std::string settings_text(const doc::Effect& e) { return text_of(e); }
std::string settings_text(const doc::FxCommon& c) { return text_of(c); }
std::string settings_text(const doc::Contour& c) { return text_of(c); }
std::string settings_text(const doc::Shadow& s) { return text_of(s); }
std::string settings_text(const doc::Glow& g) { return text_of(g); }
std::string settings_text(const doc::StrokeFx& s) { return text_of(s); }
std::string settings_text(const doc::Satin& s) { return text_of(s); }
std::string settings_text(const doc::Bevel& b) { return text_of(b); }
std::string settings_text(const doc::BevelContour& c) { return text_of(c); }
std::string settings_text(const doc::BevelTexture& t) { return text_of(t); }
std::string settings_text(const std::optional<doc::BevelContour>& c) { return text_of(c); }

}  // namespace qv::gpu

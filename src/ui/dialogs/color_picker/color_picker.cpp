// The Color Picker dialog's model: opening, the notations kept in step, storing an edit and OK.
#include "ui/dialogs/color_picker/color_picker.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "color/color.hpp"
#include "color/display_transform.hpp"
#include "doc/tree.hpp"
#include "engine/engine.hpp"
#include "vector/total_order.hpp"
#include "i18n/i18n.hpp"
#include "ui/canvas/view/view.hpp"
#include "ui/dialogs/stack.hpp"
#include "ui/menus/command_entry.hpp"

namespace qv::ui {

using nlohmann::json;

namespace {

// NaN needs its own test: it compares false with both limits, so std::clamp would hand it back,
// and casting it to an integer in `to_byte` would be undefined. Infinities clamp to 0 or 1.
float clamp01(float v) { return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f); }

// Rounds to the nearest step, halves upwards: 0.5 gives 127.5 and so 128.
uint8_t to_byte(float v) { return static_cast<uint8_t>(std::round(clamp01(v) * 255.0f)); }

template <size_t N>
json floats_json(const std::array<float, N>& v) {
  json out = json::array();
  // A NaN or infinity is stored as null, which `read_floats` refuses, so the whole notation is
  // then worked out afresh from the colour.
  for (float f : v) out.push_back(std::isfinite(f) ? json(static_cast<double>(f)) : json());
  return out;
}

// Reads all N numbers or nothing: a missing key, another length or one entry that is no number
// gives no value, so callers don't see a half-filled notation. Integers are accepted too.
template <size_t N>
std::optional<std::array<float, N>> read_floats(const json& fields, const char* key) {
  auto it = fields.find(key);
  if (it == fields.end() || !it->is_array() || it->size() != N) return std::nullopt;
  std::array<float, N> out{};
  for (size_t i = 0; i < N; ++i) {
    if (!(*it)[i].is_number()) return std::nullopt;
    out[i] = static_cast<float>((*it)[i].get<double>());
  }
  return out;
}

// Unicode white space at either end, as UTF-8.
constexpr std::array<std::string_view, 14> kSpaces{" ", "\t", "\n", "\v", "\f", "\r", "\xc2\x85", "\xc2\xa0",
                                                   "\xe1\x9a\x80", "\xe2\x80\xa8", "\xe2\x80\xa9", "\xe2\x80\xaf",
                                                   "\xe2\x81\x9f", "\xe3\x80\x80"};

std::string_view trim_unicode(std::string_view s) {
  // Answers the byte length of the space found, which the loops below cut off; 0 ends them.
  // Comparing whole UTF-8 sequences keeps a cut from splitting a character.
  const auto space_at_start = [&](std::string_view t) -> size_t {
    for (std::string_view sp : kSpaces)
      if (t.starts_with(sp)) return sp.size();
    // U+2000..U+200A share a prefix
    if (t.size() >= 3 && t[0] == '\xe2' && t[1] == '\x80' && static_cast<uint8_t>(t[2]) >= 0x80 &&
        static_cast<uint8_t>(t[2]) <= 0x8a)
      return 3;
    return 0;
  };
  const auto space_at_end = [&](std::string_view t) -> size_t {
    for (std::string_view sp : kSpaces)
      if (t.ends_with(sp)) return sp.size();
    if (t.size() >= 3 && t[t.size() - 3] == '\xe2' && t[t.size() - 2] == '\x80' &&
        static_cast<uint8_t>(t.back()) >= 0x80 && static_cast<uint8_t>(t.back()) <= 0x8a)
      return 3;
    return 0;
  };
  while (size_t n = space_at_start(s)) s.remove_prefix(n);
  while (size_t n = space_at_end(s)) s.remove_suffix(n);
  // The result is a view into the caller's text, valid as long as that text is.
  return s;
}

// Reads two hex digits of either case as a byte: "c8" is 12 * 16 + 8 = 200. The caller must pass
// at least two characters, which `parse_hex_rgb` ensures by its length check.
std::optional<uint8_t> hex_pair(std::string_view p) {
  const auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  // A plus sign may stand in for the first digit, so "+a" reads as 10; a plus with no digit after
  // it is refused.
  if (p[0] == '+') {
    const int d = digit(p[1]);
    return d < 0 ? std::nullopt : std::optional<uint8_t>(static_cast<uint8_t>(d));
  }
  const int hi = digit(p[0]), lo = digit(p[1]);
  if (hi < 0 || lo < 0) return std::nullopt;
  return static_cast<uint8_t>(hi * 16 + lo);
}

}  // namespace

// Besides being the stored form, this text is how `color_picker_state` decides that two colours
// are equal at 8 bits, so the same bytes must keep giving the same text.
std::string hex_rgb(const Rgb3& rgb) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out = "#";
  for (float v : rgb) {
    const uint8_t b = to_byte(v);
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

// Hue comes out in degrees from 0 to 360, saturation and value as fractions. For {1, 0.5, 0} the
// spread is 1 and red is largest, so hue is 0.5 * 60 = 30.
Rgb3 rgb_to_hsv(const Rgb3& c) {
  const float mx = std::max({c[0], c[1], c[2]}), mn = std::min({c[0], c[1], c[2]});
  const float delta = mx - mn;
  float h = 0;
  // A grey has no spread between its channels and keeps hue 0, which also avoids dividing by zero.
  if (delta > 0) {
    if (mx == c[0]) {
      h = std::fmod((c[1] - c[2]) / delta, 6.0f);
      // With red largest and blue above green the quotient is negative: {1, 0, 0.5} gives -0.5,
      // wrapped to 5.5, which is 330 degrees.
      if (h < 0) h += 6.0f;
    } else if (mx == c[1]) {
      h = (c[2] - c[0]) / delta + 2.0f;
    } else {
      h = (c[0] - c[1]) / delta + 4.0f;
    }
    h *= 60.0f;
  }
  return {h, mx > 0 ? delta / mx : 0.0f, mx};
}

// Splits a hue into its 60-degree sector and a factor that rises and falls between 0 and 1 across
// each pair of sectors. A hue of 90 gives h = 1.5: sector 1 and 1 - |1.5 - 1| = 0.5.
HueSplit hue_split(float hue_degrees) {
  float hue = std::fmod(hue_degrees, 360.0f);
  // fmod keeps the sign of its argument, so negative hues are brought round: -30 becomes 330. For
  // a tiny negative hue the float sum rounds to 360 itself, and the sector is then 6.
  if (hue < 0) hue += 360.0f;
  const float h = hue / 60.0f;
  // NaN, which an infinite hue also becomes in fmod, takes sector 0 because casting it to int
  // would be undefined.
  return {std::isnan(h) || h < 0 ? 0 : static_cast<int>(std::min(h, 6.0f)),
          1.0f - std::abs(std::fmod(h, 2.0f) - 1.0f)};
}

Rgb3 hsv_to_rgb(const Rgb3& hsv) {
  return hsv_to_rgb(hue_split(hsv[0]), hsv[1], hsv[2]);
}

std::optional<Rgb3> parse_hex_rgb(std::string_view text) {
  std::string_view s = trim_unicode(text);
  while (s.starts_with('#')) s.remove_prefix(1);
  // Exactly six bytes must remain, so a three-digit shorthand is refused, while any number of
  // leading # signs was dropped above.
  if (s.size() != 6) return std::nullopt;
  Rgb3 out{};
  for (size_t i = 0; i < 3; ++i) {
    const auto b = hex_pair(s.substr(i * 2, 2));
    if (!b) return std::nullopt;
    out[i] = static_cast<float>(*b) / 255.0f;
  }
  return out;
}

// Takes what follows the last dot of the last path part, with ASCII capitals lowered: "a/b.tar.GZ"
// gives "gz". A leading dot alone starts no extension, so ".png" gives an empty string, as does a
// path ending in a slash. Only "/" separates parts.
std::string file_extension_lower(std::string_view path) {
  const size_t slash = path.find_last_of('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "..") return {};
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  std::string out(name.substr(dot + 1));
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

namespace {

// The starting fields that every way of opening the picker shares. The hue triple is taken from
// the unrounded floats, so it can be finer than the hex beside it, and `color_picker_state` keeps
// it while both name the same 8-bit colour.
json picker_fields(const Rgb3& rgb) {
  const std::string hex = hex_rgb(rgb);
  return {{"color", hex}, {"__orig", hex}, {"__hsv", floats_json(rgb_to_hsv(rgb))}, {"__mode", "h"}, {"__webOnly", false}};
}

}  // namespace

// Any target other than "background" starts from the foreground colour. The target is stored as
// given, since `submit_color_picker` uses it as the name of the parameter it sets.
uint64_t open_color_picker(AppState& state, std::string_view target) {
  const bool background = target == "background";
  const auto& c = background ? state.engine.background_color : state.engine.foreground_color;
  json fields = picker_fields({c[0], c[1], c[2]});
  fields["__colorPicker"] = std::string(target);
  fields["__label"] = background ? "Color Picker (Background Color)" : "Color Picker (Foreground Color)";
  return push_dialog(state, DialogKind::Command, std::move(fields));
}

// OK runs the given command with `params` plus the chosen colour under "color", replacing an entry
// of that name.
uint64_t open_color_picker_for_command(AppState& state, std::string_view title, const Rgb3& rgb,
                                       std::string_view command, json params) {
  json fields = picker_fields(rgb);
  fields["__colorPicker"] = "command";
  fields["__label"] = std::string(title);
  fields["__command"] = std::string(command);
  fields["__params"] = std::move(params);
  return push_dialog(state, DialogKind::Command, std::move(fields));
}

void open_stop_color_picker(AppState& state, uint64_t layer_id, uint64_t index) {
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  if (!slot || !slot->document || !doc::find_layer_path(*slot->document, layer_id)) return;
  const doc::Layer* layer = doc::find_layer(*slot->document, layer_id);
  // The chain of null checks lets a layer that is no gradient fill end quietly at the test below,
  // with no dialog opened.
  const auto* fill = layer ? std::get_if<vector::Fill>(&layer->content) : nullptr;
  const auto* gradient = fill ? std::get_if<vector::Fill::Gradient>(&fill->value) : nullptr;
  if (!gradient || index >= gradient->stops.size()) return;
  // The index counts stops by location, as the ramp and the command's "index" do.
  std::vector<vector::ColorStop> stops = gradient->stops;
  // The sort works on a copy, leaving the document as it is. It is stable so that stops sharing a
  // location keep their stored order and the index names a definite one. Keys are compared instead
  // of raw floats because a NaN location would break the ordering the sort requires.
  std::stable_sort(stops.begin(), stops.end(), [](const vector::ColorStop& a, const vector::ColorStop& b) {
    return vector::total_order_key(a.location) < vector::total_order_key(b.location);
  });
  const color::Rgb rgb = color::color_to_rgb(stops[index].color);
  // This click is the picker's: a later click on a canvas handle starts no double-click with it.
  state.gradient_click = {};
  (void)open_color_picker_for_command(state, "Color Picker (Stop Color)", {rgb[0], rgb[1], rgb[2]}, "gradient.fill.stop",
                                      {{"layer", layer_id}, {"action", "color"}, {"index", index}});
}

// The asking dialog is remembered by id, not by pointer, so that OK can notice it has closed
// meanwhile. The two names are stored as an array of two strings, the shape
// `store_in_dialog_field` checks for.
uint64_t open_color_picker_for_field(AppState& state, std::string_view title, const Rgb3& rgb, uint64_t dialog,
                                     std::string_view object_key, std::string_view key) {
  json fields = picker_fields(rgb);
  fields["__colorPicker"] = "field";
  fields["__label"] = std::string(title);
  fields["__dialog"] = dialog;
  fields["__field"] = {std::string(object_key), std::string(key)};
  return push_dialog(state, DialogKind::Command, std::move(fields));
}

// The key's presence alone marks a picker, whatever its value.
bool is_color_picker_dialog(const json& fields) { return fields.is_object() && fields.contains("__colorPicker"); }

bool color_picker_eyedropper_armed(const AppState& state) {
  // Looks through the whole stack, so a picker beneath another dialog counts too.
  return std::ranges::any_of(state.dialogs, [](const OpenDialog& d) {
    auto it = d.fields.find("__eyedropper");
    return is_color_picker_dialog(d.fields) && it != d.fields.end() && it->is_boolean() && it->get<bool>();
  });
}

namespace {

// The picker of another dialog's colour field: the colour goes into that dialog's map, nothing runs.
base::expected<json, std::string> store_in_dialog_field(AppState& state, const json& fields, const std::string& color) {
  auto id = fields.find("__dialog");
  auto path = fields.find("__field");
  if (id == fields.end() || !id->is_number_unsigned() || path == fields.end() || !path->is_array() ||
      path->size() != 2 || !(*path)[0].is_string() || !(*path)[1].is_string())
    return base::unexpected(std::string(i18n::deferred("The colour has no field to go to.")));
  auto owner = std::ranges::find_if(state.dialogs, [&](const OpenDialog& d) { return d.id == id->get<uint64_t>(); });
  if (owner == state.dialogs.end())
    return base::unexpected(std::string(i18n::deferred("The dialog that asked for the colour is closed.")));
  // A missing entry is created as null by the lookup, then made an object on the next line; a
  // value of another type is refused below rather than overwritten.
  json& object = owner->fields[(*path)[0].get<std::string>()];
  if (object.is_null()) object = json::object();
  if (!object.is_object())
    return base::unexpected(std::string(i18n::deferred("The colour has no field to go to.")));
  object[(*path)[1].get<std::string>()] = color;
  // A null result means success: no command ran, so there is no answer to pass on.
  return json(nullptr);
}

}  // namespace

// OK goes one of three ways: into another dialog's field, into the stored command with the colour
// added, or to the foreground or background colour. Missing entries fall back to the foreground
// and black.
base::expected<json, std::string> submit_color_picker(AppState& state, const json& fields) {
  const auto text = [&](const char* key, const char* fallback) {
    auto it = fields.find(key);
    return it != fields.end() && it->is_string() ? it->get<std::string>() : std::string(fallback);
  };
  const std::string target = text("__colorPicker", "foreground");
  const std::string color = text("color", "#000000");
  if (target == "field") return store_in_dialog_field(state, fields, color);
  if (auto cmd = fields.find("__command"); cmd != fields.end() && cmd->is_string()) {
    auto p = fields.find("__params");
    json params = p != fields.end() && p->is_object() ? *p : json::object();
    params["color"] = color;
    return run_ui_command(state, cmd->get<std::string>(), std::move(params));
  }
  // The target becomes the parameter's name, as in {"background": "#336699"}.
  return run_ui_command(state, "tools.setColors", json{{target, color}});
}

// Rebuilds all notations from the stored fields without failing: text that is no hex colour counts
// as black, and a missing or mismatched notation is computed from the colour.
ColorPickerState color_picker_state(const json& fields) {
  ColorPickerState s;
  auto color = fields.is_object() ? fields.find("color") : fields.end();
  if (fields.is_object() && color != fields.end() && color->is_string())
    s.rgb = parse_hex_rgb(color->get<std::string>()).value_or(Rgb3{0, 0, 0});
  // Written anew from the parsed colour, so that capitals or spaces in the stored text don't spoil
  // the comparisons below.
  const std::string hex = hex_rgb(s.rgb);
  // Static because `f` refers to it for the rest of the function when the fields are no object.
  static const json kNone = json::object();
  const json& f = fields.is_object() ? fields : kNone;
  // A typed notation survives only while it still names the same 8-bit colour.
  const auto hsv = read_floats<3>(f, "__hsv");
  // Keeping the typed triple saves what the hex can't hold: {200, 0, 0.5} is the grey #808080,
  // whose hue would come back as 0 if computed from the colour.
  s.hsv = hsv && hex_rgb(hsv_to_rgb(*hsv)) == hex ? *hsv : rgb_to_hsv(s.rgb);
  const auto lab = read_floats<3>(f, "__lab");
  s.lab = lab && hex_rgb(color::lab_to_srgb(*lab)) == hex ? *lab : color::srgb_to_lab(s.rgb);
  const auto cmyk = read_floats<4>(f, "__cmyk");
  if (cmyk && hex_rgb(color::cmyk_to_rgb(*cmyk)) == hex) {
    s.cmyk = *cmyk;
  } else {
    // The inverse ink model is an iterative solve costing more than the rest of the picker's frame,
    // and an open picker asks for the same colour frame after frame: the last answer is kept for as
    // long as the colour and the conversion the thread uses stay the same.
    struct Solved {
      Rgb3 rgb;
      const color::DisplayTransform* transform = nullptr;
      uint64_t fingerprint = 0;
      bool formulas = false;
      decltype(s.cmyk) cmyk;
    };
    const color::DisplayTransformRef& installed = color::current_display_transform();
    // The address alone wouldn't do as a key: after one transform is freed another may be placed
    // there, and the fingerprint tells them apart. The stored pointer is compared, not followed.
    const Solved key{s.rgb, installed.get(), installed ? installed->fingerprint : 0, color::color_formulas_forced(), {}};
    thread_local std::optional<Solved> last;
    // Exact float comparison is enough here, because the same hex text parses to the same floats.
    if (!last || last->rgb != key.rgb || last->transform != key.transform || last->fingerprint != key.fingerprint ||
        last->formulas != key.formulas) {
      last = key;
      last->cmyk = color::rgb_to_cmyk(s.rgb);
    }
    s.cmyk = last->cmyk;
  }
  return s;
}

// Stores an edit as the hex colour plus, at most, the one notation the user edited; the others are
// left for `color_picker_state` to compute.
void color_picker_fields(json& fields, Rgb3 rgb, const ColorSource& source) {
  if (!fields.is_object()) fields = json::object();
  ColorSource src = source;
  if (auto web = fields.find("__webOnly"); web != fields.end() && web->is_boolean() && web->get<bool>()) {
    // Snaps each channel to the nearest fifth: 0.5 * 5 = 2.5 rounds to 3, giving 0.6, or 99 in
    // hex. The source is dropped because it describes the colour before snapping.
    for (float& v : rgb) v = std::round(v * 5.0f) / 5.0f;
    src = ColorSourceNone{};
  }
  fields["color"] = hex_rgb(rgb);
  // All three go before one is written, since an old notation that still rounds to the new hex
  // would otherwise be taken for current.
  fields.erase("__hsv");
  fields.erase("__lab");
  fields.erase("__cmyk");
  if (const auto* h = std::get_if<ColorSourceHsv>(&src)) fields["__hsv"] = floats_json(h->hsv);
  if (const auto* l = std::get_if<ColorSourceLab>(&src)) fields["__lab"] = floats_json(l->lab);
  if (const auto* k = std::get_if<ColorSourceCmyk>(&src)) fields["__cmyk"] = floats_json(k->cmyk);
}

// Answers one of the six mode letters whatever the field holds; missing, longer or unknown text
// counts as 'h'. The length test comes first, so an empty string isn't indexed.
char color_picker_mode(const json& fields) {
  auto it = fields.is_object() ? fields.find("__mode") : fields.end();
  if (!fields.is_object() || it == fields.end() || !it->is_string()) return 'h';
  const std::string m = it->get<std::string>();
  return m.size() == 1 && std::string_view("hsvrgb").find(m[0]) != std::string_view::npos ? m[0] : 'h';
}

// Gives the two positions in the field and the slider's position, as fractions in that order; hue
// is divided by 360 to fit. `picker_field_color` undoes this mapping, so the cases of the two must
// stay paired.
PickerAxes picker_axes(char mode, const ColorPickerState& s) {
  const float h = s.hsv[0] / 360.0f, sat = s.hsv[1], val = s.hsv[2];
  const auto& c = s.rgb;
  switch (mode) {
    case 's': return {h, val, sat};
    case 'v': return {h, sat, val};
    case 'r': return {c[2], c[1], c[0]};
    case 'g': return {c[2], c[0], c[1]};
    case 'b': return {c[0], c[1], c[2]};
    default: return {sat, val, h};
  }
}

// The slider's component is held while the field sets the other two. In mode 's' with saturation
// 0.25, the point u = 0.5, v = 1 gives {180, 0.25, 1}.
std::pair<Rgb3, ColorSource> picker_field_color(char mode, const ColorPickerState& s, float u, float v) {
  const float sv = picker_axes(mode, s).sv;
  Rgb3 hsv{};
  switch (mode) {
    // The red, green and blue modes carry no source, so the next state derives its hue from the
    // new colour.
    case 'r': return {{sv, v, u}, ColorSourceNone{}};
    case 'g': return {{v, sv, u}, ColorSourceNone{}};
    case 'b': return {{u, v, sv}, ColorSourceNone{}};
    case 's': hsv = {u * 360.0f, sv, v}; break;
    case 'v': hsv = {u * 360.0f, v, sv}; break;
    case 'h': hsv = {sv * 360.0f, u, v}; break;
    // An unknown letter is read like 'h' but passes no source on.
    default: return {hsv_to_rgb({sv * 360.0f, u, v}), ColorSourceNone{}};
  }
  return {hsv_to_rgb(hsv), ColorSourceHsv{hsv}};
}

// Moves the one component the mode names and leaves the other two as they are in the state.
std::pair<Rgb3, ColorSource> picker_slider_color(char mode, const ColorPickerState& s, float t) {
  Rgb3 hsv = s.hsv, rgb = s.rgb;
  switch (mode) {
    // The slider's end gives 360, the same red as 0. The stored triple keeps 360, so `picker_axes`
    // puts the slider back at its end instead of its start.
    case 'h': hsv[0] = t * 360.0f; break;
    case 's': hsv[1] = t; break;
    case 'v': hsv[2] = t; break;
    case 'r': rgb[0] = t; return {rgb, ColorSourceNone{}};
    case 'g': rgb[1] = t; return {rgb, ColorSourceNone{}};
    case 'b': rgb[2] = t; return {rgb, ColorSourceNone{}};
    // An unknown letter ignores the current saturation and value and gives the pure hue.
    default: return {hsv_to_rgb({t * 360.0f, 1, 1}), ColorSourceNone{}};
  }
  // Passing the triple on lets hue and saturation outlast black: with the value dragged to 0 the
  // hex is #000000, yet dragging back up returns the earlier colour.
  return {hsv_to_rgb(hsv), ColorSourceHsv{hsv}};
}

std::optional<Rgb3> picked_pixel_color(const json& v) {
  if (!v.is_array() || v.size() != 4 || !std::all_of(v.begin(), v.end(), [](const json& n) { return n.is_number(); }))
    return std::nullopt;
  // Written as a negated "greater than" so that NaN is refused along with zero and negative
  // numbers.
  if (!(v[3].get<double>() > 0)) return std::nullopt;
  // The channels are passed on unclamped; `hex_rgb` limits them when the colour is stored.
  return Rgb3{static_cast<float>(v[0].get<double>()), static_cast<float>(v[1].get<double>()),
              static_cast<float>(v[2].get<double>())};
}

}  // namespace qv::ui

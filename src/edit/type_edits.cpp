// The shared text-layer edits: rendering, the style keys, range restyling and character offsets.
#include "edit/type_edits.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <memory>
#include <nlohmann/json.hpp>

#include "base/text.hpp"
#include "doc/tree.hpp"
#include "engine/commit.hpp"
#include "engine/params.hpp"
#include "text/font_names.hpp"
#include "text/layout.hpp"
#include "text/render.hpp"
#include "text/type_tool.hpp"
#include "vector/paint_json.hpp"

namespace qv::edit {

using nlohmann::json;

// Turns CRLF and lone CR into a single LF each, so the result can be shorter than the input:
// "a\r\nb" goes from 4 bytes to 3. Code that sizes runs must therefore count the returned string,
// as replace_text_range does.
std::string normalize_line_breaks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') {
      out += text[i];
      continue;
    }
    out += '\n';
    if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
  }
  return out;
}

// Lays out and renders the content, stores the pixels in its cache and rebuilds psd_raw, then
// returns the rectangle the renderer reports as changed. When rendering fails it returns before
// either field is touched, so the previous pixels and type data stay paired.
base::expected<geom::Rect, std::string> render_text_layer(const doc::Document& document,
                                                          doc::TextContent& content) {
  auto fonts = text::global_fonts();
  auto rendered = text::layout_and_render_text(fonts.layout(), fonts.fonts(), content,
                                               document.resolution_dpi, doc::layer_pixel_format(document));
  if (!rendered) return base::unexpected(rendered.error());
  content.cache = std::move(rendered->raster.pixels);
  // The type data saved with the layer follows every layout, built over the block kept before.
  std::optional<std::array<float, 4>> laid_out;
  // A layout without bounds leaves laid_out empty, and the descriptor builder is handed that
  // absence rather than a made-up zero rectangle.
  if (const auto b = text::layout_text_bounds(*rendered->layout))
    laid_out = std::array<float, 4>{b->x0, b->y0, b->x1, b->y1};
  // The builder reads content, including the block still in psd_raw, so the new vector is complete
  // before the pointer is replaced. The bytes are held as const: a change always means a new
  // vector, never a write into the current one.
  content.psd_raw = std::make_shared<const std::vector<uint8_t>>(
      text::build_type_layer_descriptor(content, document.resolution_dpi, laid_out));
  return rendered->raster.changed;
}

// The descriptor half of render_text_layer: it lays the text out for its bounds and rebuilds
// psd_raw, but leaves content.cache alone. Callers that need new pixels must render instead.
void relayout_text_descriptor(doc::TextContent& content, float resolution) {
  std::optional<std::array<float, 4>> laid_out;
  {
    // The inner scope ends the font handle's life before the descriptor is built, since only the
    // layout step needs it.
    auto fonts = text::global_fonts();
    if (const auto b = text::layout_text_bounds(
            *text::shared_layout_text(fonts.layout(), fonts.fonts(), content, resolution).layout))
      laid_out = std::array<float, 4>{b->x0, b->y0, b->x1, b->y1};
  }
  content.psd_raw =
      std::make_shared<const std::vector<uint8_t>>(text::build_type_layer_descriptor(content, resolution, laid_out));
}

namespace {

// Returns a pointer into params, valid only while params lives unchanged. A key that is present
// with a null value gives a non-null pointer, which is how "leading": null can be told from no
// "leading" at all.
const json* key(const json& params, std::string_view name) {
  const auto it = params.find(name);
  return it == params.end() ? nullptr : &*it;
}

// A JSON number narrowed to f32; nothing for other forms and for values that do not stay finite (1e39
// would become infinity, which no saved file could hold).
std::optional<float> finite_f32(const json* v) {
  if (!v || !v->is_number()) return std::nullopt;
  // The finite check has to follow the narrowing: 1e39 is a finite double and only becomes
  // infinity as a float.
  const auto f = static_cast<float>(v->get<double>());
  if (!std::isfinite(f)) return std::nullopt;
  return f;
}

// Keeps double precision and lets infinities through, so callers must clamp or range-check the
// result. NaN is refused here because std::clamp would hand it back unchanged and the later
// integer conversion would be undefined.
std::optional<double> number(const json* v) {
  if (!v || !v->is_number()) return std::nullopt;
  const double d = v->get<double>();
  if (std::isnan(d)) return std::nullopt;
  return d;
}

// Returns whether the key was usable. A missing key, a wrong type or a value too large for a float
// leaves the field as it was, so callers can OR the results together.
bool set_f32(float& field, const json& params, std::string_view name) {
  const auto f = finite_f32(key(params, name));
  if (!f) return false;
  field = *f;
  return true;
}

bool set_bool(bool& field, const json& params, std::string_view name) {
  const json* v = key(params, name);
  if (!v || !v->is_boolean()) return false;
  field = v->get<bool>();
  return true;
}

// Percent keys: narrowed first, divided in single precision, floored at 0.01.
bool set_scale(float& field, const json& params, std::string_view name) {
  const auto f = finite_f32(key(params, name));
  if (!f) return false;
  // 50 becomes 0.5, while 0 and negative percentages become 0.01, so a scale never reaches zero or
  // flips the glyphs.
  field = std::max(*f / 100.0f, 0.01f);
  return true;
}

// Sets the kerning mode and the manual amount together. A number means manual kerning: mode Off
// plus the amount, clamped to the range validate_kerning_arg accepts. Other JSON forms change
// nothing and return false.
bool apply_kerning(doc::CharStyle& style, const json& v) {
  if (v.is_number()) {
    const auto d = number(&v);
    if (!d) return false;
    style.kerning = doc::Kerning::Off;
    style.kern = static_cast<float>(std::clamp(*d, -1000.0, 10000.0));
    return true;
  }
  if (!v.is_string()) return false;
  const std::string word = base::ascii_lower(v.get_ref<const std::string&>());
  // Words are compared in lower case, and any word not listed falls through to Metrics. Refusing
  // unknown words is the job of validate_kerning_arg, not of this function.
  if (word == "0" || word == "off" || word == "none")
    style.kerning = doc::Kerning::Off;
  else if (word == "optical")
    style.kerning = doc::Kerning::Optical;
  else
    style.kerning = doc::Kerning::Metrics;
  // A word replaces an earlier manual amount, so the old number must not linger beside the new
  // mode.
  style.kern = 0;
  return true;
}

// Maps a JSON value to a feature setting: booleans give 1 or 0, non-negative integers keep their
// low 16 bits (65537 gives 1), and everything else, including negative numbers, fractions and
// strings, counts as switched on.
uint16_t feature_value(const json& v) {
  if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
  if (v.is_number_unsigned()) return static_cast<uint16_t>(v.get<uint64_t>() & 0xFFFF);
  if (v.is_number_integer() && v.get<int64_t>() >= 0) return static_cast<uint16_t>(v.get<int64_t>() & 0xFFFF);
  return 1;
}

}  // namespace

// Applies each recognised key of params to style and returns true when at least one was applied.
// Keys that are absent or of an unusable form leave their field alone, so a partial object works
// as a patch. The order of the blocks matters: later keys refine what earlier ones derived.
bool char_style_from_args(doc::CharStyle& style, const json& params) {
  if (!params.is_object()) return false;
  bool applied = false;
  // "family" is the older spelling; a "font" of any form hides it.
  const json* font = key(params, "font");
  if (!font) font = key(params, "family");
  if (font && font->is_string()) {
    style.font_family = font->get<std::string>();
    // The stored PostScript name belongs to the former family, so it is dropped. The
    // "postscriptName" key is read afterwards, which lets a call that gives both keep its new
    // name.
    style.postscript_name.reset();
    applied = true;
  }
  if (const json* v = key(params, "postscriptName"); v && v->is_string()) {
    style.postscript_name = v->get<std::string>();
    applied = true;
  }
  if (const json* v = key(params, "fontStyle"); v && v->is_string()) {
    style.font_style = v->get<std::string>();
    const std::string lower = base::ascii_lower(style.font_style);
    // The style name decides both slant and weight, so "Bold" also clears an italic flag set
    // before. The explicit "weight" and "italic" keys come later and override what is derived
    // here.
    style.italic = lower.find("italic") != std::string::npos || lower.find("oblique") != std::string::npos;
    // parse_postscript_name expects a family and a style joined by a hyphen, so a dummy family is
    // put in front and spaces are removed: "Semi Bold Italic" is parsed as "X-SemiBoldItalic".
    // Only the weight of the result is used.
    std::string word = "X-";
    for (char c : style.font_style)
      if (c != ' ') word += c;
    style.weight = text::parse_postscript_name(word).weight;
    applied = true;
  }
  if (const auto w = number(key(params, "weight"))) {
    // Clamping comes before the conversion so that the value fits 16 bits, and the fraction is cut
    // rather than rounded: 450.9 gives 450 and 5000 gives 1000.
    style.weight = static_cast<uint16_t>(std::trunc(std::clamp(*w, 1.0, 1000.0)));
    applied = true;
  }
  applied |= set_bool(style.italic, params, "italic");
  if (const auto f = finite_f32(key(params, "size"))) {
    style.size_pt = std::max(*f, 0.01f);
    applied = true;
  }
  if (const json* v = key(params, "color")) {
    if (const auto c = vector::color_from_json(*v)) {
      style.color = *c;
      applied = true;
    }
  }
  applied |= set_f32(style.tracking, params, "tracking");
  if (const json* v = key(params, "leading")) {
    // Null and "auto" both clear the stored leading, an empty optional being the automatic state.
    // Any other string fails finite_f32 below and leaves the leading unchanged.
    if (v->is_null() || (v->is_string() && v->get_ref<const std::string&>() == "auto")) {
      style.leading_pt.reset();
      applied = true;
    } else if (const auto f = finite_f32(v)) {
      style.leading_pt = *f;
      applied = true;
    }
  }
  applied |= set_f32(style.baseline_shift_pt, params, "baselineShift");
  applied |= set_scale(style.horizontal_scale, params, "horizontalScale");
  applied |= set_scale(style.vertical_scale, params, "verticalScale");
  applied |= set_bool(style.underline, params, "underline");
  applied |= set_bool(style.strikethrough, params, "strikethrough");
  applied |= set_bool(style.faux_bold, params, "fauxBold");
  applied |= set_bool(style.faux_italic, params, "fauxItalic");
  applied |= set_bool(style.ligatures, params, "ligatures");
  applied |= set_bool(style.discretionary_ligatures, params, "discretionaryLigatures");
  if (const json* v = key(params, "kerning")) applied |= apply_kerning(style, *v);
  if (const json* v = key(params, "caps"); v && v->is_string()) {
    const std::string& s = v->get_ref<const std::string&>();
    style.caps = (s == "all" || s == "allCaps")       ? doc::Caps::AllCaps
                 : (s == "small" || s == "smallCaps") ? doc::Caps::SmallCaps
                                                      : doc::Caps::Normal;
    applied = true;
  }
  // Objects iterate in byte order of their keys, which is the order the entries are appended in.
  if (const json* v = key(params, "features"); v && v->is_object()) {
    for (const auto& [tag, value] : v->items()) {
      const std::string name = tag;
      // The old entry for the tag goes first, so a tag appears once in the list however often it
      // is set. Tags not named in the object keep their entries.
      std::erase_if(style.features, [&](const doc::FontFeature& f) { return f.tag == name; });
      style.features.push_back({name, feature_value(value)});
    }
    applied = true;
  }
  if (const json* v = key(params, "variations"); v && v->is_object()) {
    for (const auto& [axis, value] : v->items()) {
      const std::string name = axis;
      std::erase_if(style.variations, [&](const doc::FontVariation& f) { return f.axis == name; });
      // The axis was already erased, so a value that is not a finite number, such as null, removes
      // the axis instead of leaving its old setting.
      if (const auto f = finite_f32(&value)) style.variations.push_back({name, *f});
    }
    applied = true;
  }
  if (const json* v = key(params, "language")) {
    // Here any form other than a string, null included, clears the language and still counts as an
    // applied change.
    if (v->is_string())
      style.language = v->get<std::string>();
    else
      style.language.reset();
    applied = true;
  }
  return applied;
}

// Standard and discretionary ligatures have their own flags in the style, so "liga" and "dlig"
// never enter the feature list by this route. For other tags, switching off removes the entry
// rather than storing a 0, which leaves the feature at its default.
void toggle_opentype_feature(doc::CharStyle& style, std::string_view tag, bool on) {
  if (tag == "liga") {
    style.ligatures = on;
  } else if (tag == "dlig") {
    style.discretionary_ligatures = on;
  } else {
    std::erase_if(style.features, [&](const doc::FontFeature& f) { return f.tag == tag; });
    if (on) style.features.push_back({std::string(tag), 1});
  }
}

// The paragraph counterpart of char_style_from_args, with the same patch behaviour and return
// value. Unknown words for "align" and "direction" are not ignored: they select Left and Auto and
// count as applied.
bool para_style_from_args(doc::ParagraphStyle& style, const json& params) {
  if (!params.is_object()) return false;
  bool applied = false;
  if (const json* v = key(params, "align"); v && v->is_string()) {
    const std::string& s = v->get_ref<const std::string&>();
    using doc::TextAlign;
    style.align = s == "right"                             ? TextAlign::Right
                  : s == "center"                          ? TextAlign::Center
                  : (s == "justify" || s == "justifyLeft") ? TextAlign::JustifyLeft
                  : s == "justifyCenter"                   ? TextAlign::JustifyCenter
                  : s == "justifyRight"                    ? TextAlign::JustifyRight
                  : s == "justifyAll"                      ? TextAlign::JustifyAll
                                                           : TextAlign::Left;
    applied = true;
  }
  applied |= set_f32(style.first_line_indent_pt, params, "firstLineIndent");
  applied |= set_f32(style.start_indent_pt, params, "startIndent");
  applied |= set_f32(style.end_indent_pt, params, "endIndent");
  applied |= set_f32(style.space_before_pt, params, "spaceBefore");
  applied |= set_f32(style.space_after_pt, params, "spaceAfter");
  if (const auto f = finite_f32(key(params, "autoLeading"))) {
    // The key is a percentage and the field a factor: 120 is stored as 1.2. Unlike the glyph
    // scales, it has no lower limit.
    style.auto_leading = *f / 100.0f;
    applied = true;
  }
  if (const json* v = key(params, "direction"); v && v->is_string()) {
    const std::string& s = v->get_ref<const std::string&>();
    style.direction = s == "ltr"   ? doc::TextDirection::Ltr
                      : s == "rtl" ? doc::TextDirection::Rtl
                                   : doc::TextDirection::Auto;
    applied = true;
  }
  applied |= set_bool(style.hyphenate, params, "hyphenate");
  return applied;
}

// Returns the refusal message, or nothing when the argument is acceptable or absent. It is
// stricter than apply_kerning, which clamps numbers and reads unknown words as Metrics, so it has
// to run before the style is applied for a bad value to be reported.
std::optional<std::string> validate_kerning_arg(const json& params) {
  if (!params.is_object()) return std::nullopt;
  const json* v = key(params, "kerning");
  if (!v) return std::nullopt;
  if (v->is_number()) {
    const auto d = number(v);
    if (d && *d >= -1000.0 && *d <= 10000.0) return std::nullopt;
    return "kerning must be between -1000 and 10000 (1/1000 em)";
  }
  if (v->is_string()) {
    const std::string w = base::ascii_lower(v->get_ref<const std::string&>());
    if (w == "0" || w == "off" || w == "none" || w == "metrics" || w == "optical") return std::nullopt;
  }
  return R"(kerning must be a number (1/1000 em) or "metrics", "optical" or "off")";
}

std::optional<engine::CommandError> validate_color_arg(std::string_view id, const json& params,
                                                       std::string_view name) {
  return engine::color_param_refusal(id, params, "color", name);
}

// Appends a run while keeping the list minimal: empty runs are skipped and a run whose style
// equals the last one extends it. Callers can push split pieces without checking for either case.
void push_text_run(std::vector<doc::TextRun>& runs, uint64_t len, const doc::CharStyle& style) {
  if (len == 0) return;
  if (!runs.empty() && runs.back().style == style)
    runs.back().len += len;
  else
    runs.push_back({len, style});
}

void push_paragraph_run(std::vector<doc::ParagraphRun>& runs, uint64_t len,
                        const doc::ParagraphStyle& style) {
  if (len == 0) return;
  if (!runs.empty() && runs.back().style == style)
    runs.back().len += len;
  else
    runs.push_back({len, style});
}

// Rebuilds the run list with edit applied to the bytes in [start, end). Each run is cut into an
// untouched head, an edited middle and an untouched tail. A range past the text is clamped, and
// one with end before start edits nothing.
void restyle_char_range(doc::TextContent& content, uint64_t start, uint64_t end, const CharStyleEdit& edit) {
  const std::vector<doc::TextRun> runs = doc::text_runs_for_text(content);
  std::vector<doc::TextRun> out;
  if (content.text.empty()) {
    // An empty text has no bytes to select, so the range is ignored and the edit goes to a
    // zero-length run that holds the style for text typed next.
    doc::CharStyle style = runs.empty() ? doc::CharStyle{} : runs.front().style;
    edit(style);
    out.push_back({0, std::move(style)});
  } else {
    // A range can split at most its first and its last run, which adds two entries at most.
    out.reserve(runs.size() + 2);
    uint64_t c = 0;
    for (const doc::TextRun& run : runs) {
      const uint64_t e = c + run.len;
      // f and g are the range cut to this run. With runs of 5 and 5 bytes and the range [3, 7),
      // the first run gives 3 plain and 2 edited bytes, the second 2 edited and 3 plain; the
      // edited pieces merge if their styles come out equal.
      const uint64_t f = std::clamp(start, c, e);
      const uint64_t g = std::max(std::clamp(end, c, e), f);
      push_text_run(out, f - c, run.style);
      if (g > f) {
        doc::CharStyle edited = run.style;
        edit(edited);
        push_text_run(out, g - f, edited);
      }
      push_text_run(out, e - g, run.style);
      c = e;
    }
  }
  content.runs = std::move(out);
  if (!content.runs.empty()) {
    // The content's own font, size and colour mirror the first run and must follow it whenever the
    // runs change.
    const doc::CharStyle& first = content.runs.front().style;
    content.font_family = first.font_family;
    content.size_pt = first.size_pt;
    content.color = first.color;
  }
}

namespace {

// The run that receives inserted text: the first [K, M) with K < start <= M, else the first.
template <typename Run>
size_t anchor_run(const std::vector<Run>& runs, uint64_t start) {
  // With runs of 5 and 5 bytes, start 5 picks the first run and start 6 the second, so text
  // inserted at a boundary continues the style before it. Start 0 has nothing before it and takes
  // the first run. An empty run can't satisfy the test.
  uint64_t k = 0;
  for (size_t i = 0; start > 0 && i < runs.size(); ++i) {
    const uint64_t m = k + runs[i].len;
    if (k < start && start <= m) return i;
    k = m;
  }
  return 0;
}

template <typename Run, typename Push>
std::vector<Run> replaced_runs(const std::vector<Run>& runs, uint64_t start, uint64_t end, uint64_t inserted,
                               const Push& push) {
  std::vector<Run> out;
  out.reserve(runs.size());
  const size_t anchor = anchor_run(runs, start);
  uint64_t k = 0;
  for (size_t i = 0; i < runs.size(); ++i) {
    const uint64_t m = k + runs[i].len;
    // The bytes of this run that fall inside the replaced range. The comparison comes before the
    // subtraction because the values are unsigned and a run outside the range would wrap around.
    const uint64_t shared = std::min(m, end) > std::max(k, start) ? std::min(m, end) - std::max(k, start) : 0;
    push(out, runs[i].len - shared + (i == anchor ? inserted : 0), runs[i].style);
    k = m;
  }
  return out;
}

// replaced_runs on runs that already cover the text exactly, in place: only the runs the range touches
// and their neighbours are rewritten, so a long text with many runs costs a scan of the lengths rather
// than a copy of every style. False, with nothing changed, for runs that do not cover the text.
template <typename Run>
bool replace_runs_in_place(std::vector<Run>& runs, uint64_t size, uint64_t start, uint64_t end,
                           uint64_t inserted) {
  // Lengths must add up to the text size before anything is changed, since the function promises
  // to leave the runs untouched when it returns false.
  uint64_t total = 0;
  for (const Run& r : runs) total += r.len;
  if (runs.empty() || total != size) return false;
  const size_t anchor = anchor_run(runs, start);
  size_t lo = anchor, hi = anchor;
  uint64_t k = 0;
  for (size_t i = 0; i < runs.size() && k <= end; ++i) {
    // The run's end is taken before its length is reduced, so k and m stay in offsets of the old
    // text throughout the loop, the same ones start and end use.
    const uint64_t m = k + runs[i].len;
    const uint64_t from = std::max(k, start), to = std::min(m, end);
    if (to > from) {
      runs[i].len -= to - from;
      lo = std::min(lo, i);
      hi = std::max(hi, i);
    }
    k = m;
  }
  // Added only after the loop, so the new bytes can't shift the old offsets. With runs A, B, C of
  // 5 bytes each, replacing [3, 12) by 4 bytes leaves 3, 0 and 3, then A grows to 7; B is dropped
  // below, and 7 + 3 equals 15 - 9 + 4.
  runs[anchor].len += inserted;
  // Empty runs go and equal neighbours merge, within the rewritten runs and the one on each side.
  const size_t a = lo > 0 ? lo - 1 : 0, b = std::min(hi + 1, runs.size() - 1);
  size_t out = a;
  for (size_t i = a; i <= b; ++i) {
    if (runs[i].len == 0) continue;
    // The window starts one run early because removing the runs between can bring two equal styles
    // together. Checking out > a keeps the comparison inside that window.
    if (out > a && runs[out - 1].style == runs[i].style) {
      runs[out - 1].len += runs[i].len;
      continue;
    }
    // Kept runs slide down over dropped ones; the test avoids moving a run onto itself. What
    // remains between out and b is left over and erased after the loop.
    if (out != i) runs[out] = std::move(runs[i]);
    ++out;
  }
  runs.erase(runs.begin() + static_cast<std::ptrdiff_t>(out),
             runs.begin() + static_cast<std::ptrdiff_t>(b + 1));
  return true;
}

}  // namespace

// Replaces the bytes [start, end) and keeps the character and paragraph runs matching the new
// text. Offsets are clamped to the text, and an end before start turns into an insertion at start.
// It doesn't lay out or render; replace_text_in_layers does that afterwards.
void replace_text_range(doc::TextContent& content, uint64_t start, uint64_t end, std::string_view text) {
  const uint64_t size = content.text.size();
  start = std::min(start, size);
  end = std::max(std::min(end, size), start);
  const std::string inserted = normalize_line_breaks(text);
  // Both first styles are saved now because deleting the whole text removes every run, and the
  // style would be lost with them.
  const doc::CharStyle first_char =
      content.runs.empty() ? doc::content_default_char_style(content) : content.runs.front().style;
  const doc::ParagraphStyle first_para =
      content.paragraphs.empty() ? doc::ParagraphStyle{} : content.paragraphs.front().style;
  // Stored runs that cover the text are edited where they stand; others are first cut to the text.
  if (!replace_runs_in_place(content.runs, size, start, end, inserted.size())) {
    content.runs = doc::text_runs_for_text(content);
    content.runs = replaced_runs(content.runs, start, end, inserted.size(), push_text_run);
  }
  if (!replace_runs_in_place(content.paragraphs, size, start, end, inserted.size())) {
    content.paragraphs = doc::paragraph_runs_for_text(content);
    content.paragraphs = replaced_runs(content.paragraphs, start, end, inserted.size(), push_paragraph_run);
  }
  // The text changes only after both run lists, since the checks and the fallbacks above measure
  // runs against the old text.
  content.text.replace(static_cast<size_t>(start), static_cast<size_t>(end - start), inserted);
  // Reached when no bytes are left: a run with the saved style is put back, so the list is never
  // empty and front() below is valid.
  if (content.runs.empty()) content.runs.push_back({content.text.size(), first_char});
  if (content.paragraphs.empty()) content.paragraphs.push_back({content.text.size(), first_para});
  const doc::CharStyle& lead = content.runs.front().style;
  content.font_family = lead.font_family;
  content.size_pt = lead.size_pt;
  content.color = lead.color;
}

// Rebuilds the paragraph runs with edit applied to each paragraph the range touches, always as a
// whole paragraph. A paragraph takes the style of the run that covers its first byte, so stored
// runs that change in mid-paragraph are evened out.
void restyle_paragraphs(doc::TextContent& content, uint64_t start, uint64_t end,
                        const ParagraphStyleEdit& edit) {
  const std::vector<doc::ParagraphRun> runs = doc::paragraph_runs_for_text(content);
  std::vector<uint64_t> starts;
  starts.reserve(runs.size());
  uint64_t pos = 0;
  for (const auto& r : runs) {
    starts.push_back(pos);
    pos += r.len;
  }
  const uint64_t size = content.text.size();
  std::vector<doc::ParagraphRun> out;
  size_t run = 0;
  for (const auto& [s, p] : text::paragraph_ranges(content.text)) {
    while (run + 1 < runs.size() && starts[run + 1] <= s) ++run;
    doc::ParagraphStyle style = runs.empty() ? doc::ParagraphStyle{} : runs[run].style;
    // An empty range is a caret and touches the paragraph around it; p == size lets a caret at the
    // very end count, where start < p fails. A real range needs true overlap, so one that stops
    // exactly at a paragraph's start leaves that paragraph alone.
    const bool touched = start == end ? (s <= start && (start < p || p == size)) : (s < end && start < p);
    if (touched) edit(style);
    push_paragraph_run(out, p - s, style);
    // push_paragraph_run drops empty runs, so a leading paragraph of no length is added by hand to
    // keep its style.
    if (out.empty()) out.push_back({0, style});
  }
  if (out.empty()) {  // no paragraph at all: keep the typing style of an empty text
    doc::ParagraphStyle style = runs.empty() ? doc::ParagraphStyle{} : runs.front().style;
    edit(style);
    out.push_back({0, std::move(style)});
  }
  content.paragraphs = std::move(out);
}

namespace {

// `text` folded character by character, with the folded offset of each character start; a final entry
// holds the folded length. ASCII lowers by offset; other characters take their full lower-case form.
struct FoldedText {
  std::string folded;
  std::vector<uint32_t> folded_at;  // per character of the source, then the end
  std::vector<uint32_t> source_at;  // byte offset of each source character, then the end
};

// Builds the folded copy together with both offset tables, which let a match found in folded bytes
// be mapped back to source bytes. The tables always have the same length, one entry more than
// there are characters.
FoldedText fold_text(std::string_view text, bool case_sensitive) {
  FoldedText out;
  out.folded.reserve(text.size());
  out.folded_at.reserve(text.size() + 1);
  out.source_at.reserve(text.size() + 1);
  size_t i = 0;
  while (i < text.size()) {
    out.folded_at.push_back(static_cast<uint32_t>(out.folded.size()));
    out.source_at.push_back(static_cast<uint32_t>(i));
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out.folded += case_sensitive || c < 'A' || c > 'Z' ? char(c) : char(c + 32);
      ++i;
      continue;
    }
    const size_t from = i;
    base::utf8_next(text, i);
    const std::string_view ch = text.substr(from, i - from);
    if (case_sensitive)
      out.folded += ch;
    else
      out.folded += text::unicode_lower(ch);
  }
  out.folded_at.push_back(static_cast<uint32_t>(out.folded.size()));
  out.source_at.push_back(static_cast<uint32_t>(text.size()));
  return out;
}

// `at` must be the start of a character inside the text; find_text_matches tests for the end of
// the text before calling it.
bool is_word_char(std::string_view text, size_t at) {
  size_t i = at;
  const char32_t c = base::utf8_next(text, i);
  return c == U'_' || u_isalnum(static_cast<UChar32>(c));
}

// The start of the character that ends at byte `end` (> 0).
size_t previous_char_start(std::string_view text, size_t end) {
  // UTF-8 continuation bytes have 10 as their top bits, so stepping back over them reaches the
  // lead byte.
  size_t i = end - 1;
  while (i > 0 && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) --i;
  return i;
}

}  // namespace

// Returns the matches as source byte ranges, ascending and without overlap: "aa" in "aaa" gives
// only [0, 2). Replacing from last to first relies on that order. An empty pattern matches
// nothing.
std::vector<doc::ByteRange> find_text_matches(std::string_view text, std::string_view pattern,
                                              bool case_sensitive, bool whole_word) {
  std::vector<doc::ByteRange> out;
  if (pattern.empty() || text.empty()) return out;
  // Offsets are kept in 32 bits; a text layer's text stays far below that.
  if (text.size() >= UINT32_MAX / 4) return out;
  // Both strings must be ASCII for the short path, even with an ASCII pattern: the Kelvin sign
  // lowers to a plain "k", which only the folded search can find.
  const bool ascii =
      std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }) &&
      std::all_of(pattern.begin(), pattern.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) {
    // One byte is one character and folds to one byte: compare in place, no folded copy.
    const auto fold = [&](char c) { return case_sensitive || c < 'A' || c > 'Z' ? c : char(c + 32); };
    std::string p(pattern);
    for (char& c : p) c = fold(c);
    const auto word = [](char c) { return c == '_' || std::isalnum(static_cast<unsigned char>(c)); };
    size_t k = 0;
    while (k + p.size() <= text.size()) {
      size_t i = 0;
      while (i < p.size() && fold(text[k + i]) == p[i]) ++i;
      const size_t e = k + p.size();
      if (i == p.size() &&
          (!whole_word || ((k == 0 || !word(text[k - 1])) && (e == text.size() || !word(text[e]))))) {
        out.push_back({k, e});
        k = e;
      } else {
        ++k;
      }
    }
    return out;
  }
  const FoldedText t = fold_text(text, case_sensitive);
  const std::string p = fold_text(pattern, case_sensitive).folded;
  const size_t chars = t.source_at.size() - 1;
  size_t k = 0;  // a character index; folded_at is ascending, so the end character is found by walking
  while (k < chars) {
    const size_t begin = t.folded_at[k];
    // Folded offsets only rise, so once the pattern no longer fits, no later character can match
    // either.
    if (begin + p.size() > t.folded.size()) break;
    if (t.folded.compare(begin, p.size(), p) == 0) {
      size_t j = k + 1;
      while (j < chars && t.folded_at[j] < begin + p.size()) ++j;
      // A match must end where a source character ends. "İ" folds to "i" plus a combining dot, 3
      // bytes, so the pattern "i" matches its first byte but ends inside the character and is
      // rejected.
      if (t.folded_at[j] == begin + p.size()) {
        const size_t s = t.source_at[k], e = t.source_at[j];
        const bool bounded = !whole_word || ((s == 0 || !is_word_char(text, previous_char_start(text, s))) &&
                                             (e == text.size() || !is_word_char(text, e)));
        if (bounded) {
          out.push_back({s, e});
          k = j;
          continue;
        }
      }
    }
    ++k;
  }
  return out;
}

// Runs all replacements in one commit_edit call, so several layers make up a single edit under one
// label. A layer that doesn't exist, isn't text or fails to render ends the callback at once with
// that failure.
engine::CommandResult replace_text_in_layers(engine::Engine& engine,
                                             std::span<const doc::LayerOccurrences> layers,
                                             std::string_view replacement, const std::string& label) {
  return engine::commit_edit(engine, [&](doc::Document& copy) -> engine::EditOutcome {
    for (const doc::LayerOccurrences& entry : layers) {
      doc::Layer* layer = doc::find_layer(copy, entry.layer);
      if (!layer) return engine::edit_failure(engine::CommandError::no_such_layer(entry.layer));
      auto* text = std::get_if<doc::TextContent>(&layer->content);
      if (!text)
        return engine::edit_failure(
            engine::CommandError::failed("layer " + std::to_string(entry.layer) + " is not a type layer"));
      // Ranges must be ascending and in offsets of the unchanged text. Working from the back keeps
      // the earlier ones valid: with [0, 2) and [5, 7) and a 4-byte replacement, going forwards
      // would push the second range to [7, 9).
      for (auto it = entry.ranges.rbegin(); it != entry.ranges.rend(); ++it)
        replace_text_range(*text, it->first, it->second, replacement);
      // Rendering waits until every range of the layer is replaced, so each layer is laid out once
      // however many matches it has.
      if (auto rendered = render_text_layer(copy, *text); !rendered)
        return engine::edit_failure(engine::CommandError::failed(rendered.error()));
    }
    return engine::edit_result(label);
  });
}

engine::CommandResult replace_text_in_layer(engine::Engine& engine, doc::LayerId layer, doc::ByteRange range,
                                            std::string_view replacement, const std::string& label) {
  const doc::LayerOccurrences one{layer, {range}};
  return replace_text_in_layers(engine, std::span(&one, 1), replacement, label);
}

}  // namespace qv::edit

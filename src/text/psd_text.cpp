// The EngineData document of a text layer.
#include "text/psd_text.hpp"

#include <cmath>
#include <limits>

#include "base/text.hpp"
#include "color/color.hpp"

namespace qv::text {

namespace {

using V = EngineDataValue;
using Kind = EngineDataValue::Kind;

// Half away from zero; NaN 0; saturating at the ends of the 64-bit range.
int64_t round_i64(double v) {
  // Both bounds are 2^63 as a double, since the largest int64_t has no exact double. They are
  // tested before the cast because casting a value outside the range is undefined; an infinity
  // ends at one of the two limits.
  if (std::isnan(v)) return 0;
  const double r = std::round(v);
  if (r >= 9.2233720368547758e18) return std::numeric_limits<int64_t>::max();
  if (r <= -9.2233720368547758e18) return std::numeric_limits<int64_t>::min();
  return int64_t(r);
}

// The finite test comes first, so an infinite kern becomes 0 instead of the limit 10000. A finite
// one is rounded half away from zero and then clamped: 12.5 gives 13, and 20000 gives 10000.
int64_t kern_value(float kern) {
  if (!std::isfinite(kern)) return 0;
  return std::clamp<int64_t>(round_i64(kern), -10000, 10000);
}

// Dividing by engine_data_scale turns points into pixels at the document's resolution: 12 pt at
// 144 pixels per inch has scale 0.5 and is written as 24. The scale must not be zero.
V real_pt(float pt, float scale) { return V::of_real(double(pt / scale)); }

V reals(std::initializer_list<double> values) {
  V a = V::array();
  for (double v : values) a.items.push_back(V::of_real(v));
  return a;
}

V dict(std::initializer_list<std::pair<const char*, V>> entries) {
  V d = V::dict();
  for (const auto& [k, v] : entries) d.entries.push_back({k, v});
  return d;
}

// Gives the first entry with the key, or null when it is missing or `d` is no dictionary, so
// lookups can be chained without checking kinds. The pointer leads into `d` itself: don't hold it
// across a change to the entries of `d`.
EngineDataValue* find(EngineDataValue& d, std::string_view key) {
  if (d.kind != Kind::Dict) return nullptr;
  for (EngineDataEntry& e : d.entries)
    if (e.key == key) return &e.value;
  return nullptr;
}

// Run lengths are counted in UTF-16 units while the text here is UTF-8, so a code point above
// U+FFFF counts as two, its surrogate pair. utf8_next moves `i` on to the next character.
size_t utf16_units(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size();) n += base::utf8_next(s, i) > 0xFFFF ? 2 : 1;
  return n;
}

}  // namespace

// Points per pixel, for real_pt to divide by: 0.5 at a resolution of 144. Zero, a negative value
// and NaN all fail the comparison and give 1, which leaves points unchanged.
float engine_data_scale(float resolution) { return resolution > 0 ? 72.0f / resolution : 1.0f; }

// `font_index` is the font's position in the FontSet written alongside, so the two must agree.
// AutoKerning and Kerning here reflect the style by itself; build_text_engine_data overwrites both
// for each style run, because there they depend on the characters before.
EngineDataValue style_sheet_data(const doc::CharStyle& s, int64_t font_index, float scale) {
  V fill;
  // Values holds alpha first, then the components. Gray and CMYK keep their own components; any
  // other mode goes through color_to_rgb and is written as type 1.
  switch (s.color.mode) {
    case raster::ColorMode::Grayscale:
      fill = dict({{"Type", V::of_integer(0)}, {"Values", reals({s.color.alpha, s.color.c[0]})}});
      break;
    case raster::ColorMode::Cmyk:
      fill = dict({{"Type", V::of_integer(2)},
                   {"Values", reals({s.color.alpha, s.color.c[0], s.color.c[1], s.color.c[2], s.color.c[3]})}});
      break;
    default: {
      const color::Rgb rgb = color::color_to_rgb(s.color);
      fill = dict({{"Type", V::of_integer(1)}, {"Values", reals({s.color.alpha, rgb[0], rgb[1], rgb[2]})}});
    }
  }
  // Lengths go through real_pt, while the two scales and tracking are ratios or font-relative and
  // stay as they are. A style without leading writes AutoLeading true and a Leading of 0.
  V d = dict({
      {"Font", V::of_integer(font_index)},
      {"FontSize", real_pt(s.size_pt, scale)},
      {"FauxBold", V::of_bool(s.faux_bold)},
      {"FauxItalic", V::of_bool(s.faux_italic)},
      {"AutoLeading", V::of_bool(!s.leading_pt)},
      {"Leading", real_pt(s.leading_pt.value_or(0.0f), scale)},
      {"HorizontalScale", V::of_real(s.horizontal_scale)},
      {"VerticalScale", V::of_real(s.vertical_scale)},
      {"Tracking", V::of_integer(round_i64(s.tracking))},
      {"AutoKerning", V::of_bool(s.kerning != doc::Kerning::Off)},
      {"Kerning", V::of_integer(kern_value(s.kern))},
      {"BaselineShift", real_pt(s.baseline_shift_pt, scale)},
      {"FontCaps", V::of_integer(s.caps == doc::Caps::SmallCaps ? 1 : s.caps == doc::Caps::AllCaps ? 2 : 0)},
      {"Underline", V::of_bool(s.underline)},
      {"Strikethrough", V::of_bool(s.strikethrough)},
      {"Ligatures", V::of_bool(s.ligatures)},
      {"DLigatures", V::of_bool(s.discretionary_ligatures)},
      {"FillColor", fill},
  });
  static const std::pair<const char*, const char*> kFeatures[] = {
      {"calt", "ContextualLigatures"}, {"swsh", "Swash"},   {"onum", "OldStyle"}, {"salt", "StylisticAlternates"},
      {"titl", "Titling"},             {"ornm", "Ornaments"}, {"ordn", "Ordinals"}, {"frac", "Fractions"}};
  // A feature is written only when switched on, so one that is absent or has the value 0 leaves no
  // entry. Tags outside the table are dropped.
  for (const auto& feature : kFeatures) {
    const std::string_view tag = feature.first;
    const bool on = std::any_of(s.features.begin(), s.features.end(),
                                [&](const doc::FontFeature& f) { return f.tag == tag && f.value != 0; });
    if (on) d.entries.push_back({feature.second, V::of_bool(true)});
  }
  return d;
}

// Indents and spaces are lengths and get scaled; AutoLeading is a factor of the font size, such as
// 1.2, and must not be.
EngineDataValue paragraph_properties(const doc::ParagraphStyle& p, float scale) {
  // The numbers don't follow the left, center, right order: right is 1 and center 2, and likewise
  // 4 and 5 for the justified forms.
  int64_t justification = 0;
  switch (p.align) {
    case doc::TextAlign::Left: justification = 0; break;
    case doc::TextAlign::Center: justification = 2; break;
    case doc::TextAlign::Right: justification = 1; break;
    case doc::TextAlign::JustifyLeft: justification = 3; break;
    case doc::TextAlign::JustifyCenter: justification = 5; break;
    case doc::TextAlign::JustifyRight: justification = 4; break;
    case doc::TextAlign::JustifyAll: justification = 6; break;
  }
  return dict({
      {"Justification", V::of_integer(justification)},
      {"FirstLineIndent", real_pt(p.first_line_indent_pt, scale)},
      {"StartIndent", real_pt(p.start_indent_pt, scale)},
      {"EndIndent", real_pt(p.end_indent_pt, scale)},
      {"SpaceBefore", real_pt(p.space_before_pt, scale)},
      {"SpaceAfter", real_pt(p.space_after_pt, scale)},
      {"AutoHyphenate", V::of_bool(p.hyphenate)},
      {"AutoLeading", V::of_real(p.auto_leading)},
      {"LeadingType", V::of_integer(0)},
  });
}

// A stored PostScript name is used untouched. Otherwise one is composed from the family without
// its spaces, a hyphen and a style word: "Open Sans" at 700 italic becomes "OpenSans-BoldItalic".
// An empty family counts as Inter.
std::string font_name_for_style(const doc::CharStyle& s) {
  if (s.postscript_name) return *s.postscript_name;
  std::string family;
  for (char c : s.font_family.empty() ? std::string("Inter") : s.font_family)
    if (c != ' ') family += c;
  const uint16_t w = s.weight;
  // The limits lie halfway between the hundreds, so an in-between weight takes the nearest word;
  // 450 is still Regular and 451 is Medium.
  std::string word = w <= 150   ? "Thin"
                     : w <= 250 ? "ExtraLight"
                     : w <= 350 ? "Light"
                     : w <= 450 ? "Regular"
                     : w <= 550 ? "Medium"
                     : w <= 650 ? "SemiBold"
                     : w <= 750 ? "Bold"
                     : w <= 850 ? "ExtraBold"
                                : "Black";
  // Regular is replaced, not extended: weight 400 italic gives "Inter-Italic", never
  // "Inter-RegularItalic".
  if (s.italic) word = word == "Regular" ? "Italic" : word + "Italic";
  return family + "-" + word;
}

EngineDataValue font_set_entry(const std::string& name) {
  return dict({{"Name", V::string(name)},
               {"Script", V::of_integer(0)},
               {"FontType", V::of_integer(1)},
               {"Synthetic", V::of_integer(0)}});
}

// Entries of `base_in` that are not set below survive; without a usable base a new document is the
// start. The text is cut twice, into style runs and paragraph runs, each with lengths in UTF-16
// units. Fonts are gathered while the style sheets are built, so the font set is written only
// after them.
EngineDataValue build_text_engine_data(const doc::TextContent& content, std::optional<EngineDataValue> base_in,
                                       float resolution) {
  V root = base_in && base_in->kind == Kind::Dict ? std::move(*base_in) : new_engine_data_document();
  // Guarantees the dictionary that is dereferenced further down without a check.
  if (V* e = find(root, "EngineDict"); !e || e->kind != Kind::Dict) engine_data_set(root, "EngineDict", V::dict());
  const float scale = engine_data_scale(resolution);

  // Each newline becomes one carriage return, byte for byte, so offsets into content.text hold
  // here too. The extra return at the end closes the last paragraph and means this string is never
  // empty.
  std::string editor;
  for (char c : content.text) editor += c == '\n' ? '\r' : c;
  editor += '\r';

  std::vector<std::string> fonts;
  if (V* res = find(root, "ResourceDict"))
    if (V* set = find(*res, "FontSet"); set && set->kind == Kind::Array)
      for (V& item : set->items) {
        V* name = find(item, "Name");
        // An entry without a usable name still takes a slot, as an empty string, so that the fonts
        // after it keep the indices which sheets kept from the base refer to.
        fonts.push_back(name && (name->kind == Kind::String || name->kind == Kind::Name) ? name->text : "");
      }

  const std::vector<doc::TextRun> runs = doc::text_runs_for_text(content);
  const std::vector<doc::ParagraphRun> paras = doc::paragraph_runs_for_text(content);
  doc::CharStyle default_style;  // the sheet default: 12 pt black, automatic leading
  // An index past the end falls back to the last run, and without runs the default style applies,
  // so callers need no check.
  const auto style_of = [&](size_t run) -> const doc::CharStyle& {
    return runs.empty() ? default_style : runs[std::min(run, runs.size() - 1)].style;
  };

  // Characters of the editor text with their runs and UTF-16 units.
  struct Char {
    size_t run;
    uint32_t units;
  };
  std::vector<Char> chars;
  {
    size_t run = 0;
    uint64_t end = runs.empty() ? 0 : runs[0].len;
    for (size_t i = 0; i < editor.size();) {
      // Taken before utf8_next advances `i`: a character belongs to the run that holds its first
      // byte.
      const uint64_t at = i;
      const char32_t cp = base::utf8_next(editor, i);
      // A loop, not a single step, so that runs of length zero are passed over. The last run is
      // never left, and so it also takes the closing return. The sum saturates, since a wrapped
      // `end` would send characters to the wrong run.
      while (at >= end && run + 1 < runs.size()) {
        ++run;
        end = runs[run].len > std::numeric_limits<uint64_t>::max() - end ? std::numeric_limits<uint64_t>::max()
                                                                           : end + runs[run].len;
      }
      chars.push_back({run, cp > 0xFFFF ? 2u : 1u});
    }
  }

  // A stretch of neighbouring characters that share a run and the same kerning, and so one style
  // sheet. One text run can give several.
  struct Entry {
    bool auto_kerning;
    int64_t kerning;
    size_t run;
    uint64_t units;
  };
  std::vector<Entry> entries;
  for (size_t i = 0; i < chars.size(); ++i) {
    if (i == 0) {
      // Nothing precedes the first character, so its kerning is automatic and 0. This also ensures
      // that entries.back() below has an element.
      entries.push_back({true, 0, chars[0].run, chars[0].units});
      continue;
    }
    const doc::CharStyle& prev = style_of(chars[i - 1].run);
    // The kern set on a character is written on the one after it. In "AV" with kern 50 on A alone
    // and kerning not Off, A gets automatic 0, V gets manual 50 and the closing return automatic 0
    // again.
    const int64_t k = kern_value(prev.kern);
    bool manual = k != 0;
    // From the third character on, the one two back also decides. If its kerning is Off, the
    // result is automatic only when `k` is 0 and `k2` is not; otherwise it is manual only when
    // both are nonzero.
    if (i >= 2) {
      const int64_t k2 = kern_value(style_of(chars[i - 2].run).kern);
      const bool off = style_of(chars[i - 2].run).kerning == doc::Kerning::Off;
      manual = off ? (k != 0 || k2 == 0) : (k != 0 && k2 != 0);
    }
    Entry& last = entries.back();
    if (last.run == chars[i].run && last.auto_kerning == !manual && last.kerning == k)
      last.units += chars[i].units;
    else
      entries.push_back({!manual, k, chars[i].run, chars[i].units});
  }

  V style_runs = V::array(), style_lengths = V::array();
  for (const Entry& e : entries) {
    const std::string name = font_name_for_style(style_of(e.run));
    auto it = std::find(fonts.begin(), fonts.end(), name);
    // New names go at the end, so existing indices stay put. insert returns a fresh iterator,
    // which the index below relies on, as the old one may be invalid.
    if (it == fonts.end()) it = fonts.insert(fonts.end(), name);
    V sheet = style_sheet_data(style_of(e.run), int64_t(it - fonts.begin()), scale);
    engine_data_set(sheet, "AutoKerning", V::of_bool(e.auto_kerning));
    engine_data_set(sheet, "Kerning", V::of_integer(e.kerning));
    style_runs.items.push_back(dict({{"StyleSheet", dict({{"StyleSheetData", sheet}})}}));
    style_lengths.items.push_back(V::of_integer(int64_t(e.units)));
  }

  V para_runs = V::array(), para_lengths = V::array();
  for (uint64_t at = 0, i = 0; i < paras.size(); ++i) {
    // Start and length are both clamped to the text, so a run that reaches beyond it counts only
    // what is there, and substr never gets a start past the end.
    const uint64_t len = std::min<uint64_t>(paras[i].len, content.text.size() - std::min<uint64_t>(at, content.text.size()));
    size_t units = utf16_units(std::string_view(content.text).substr(size_t(std::min<uint64_t>(at, content.text.size())), size_t(len)));
    // The closing return exists only in the editor text, so the last paragraph counts it. "a\nb"
    // in paragraphs of 2 and 1 bytes gives lengths 2 and 2, the 4 units of the editor text.
    if (i + 1 == paras.size()) ++units;
    at += paras[i].len;
    para_runs.items.push_back(dict({{"ParagraphSheet", dict({{"DefaultStyleSheet", V::of_integer(0)},
                                                            {"Properties", paragraph_properties(paras[i].style, scale)}})}}));
    para_lengths.items.push_back(V::of_integer(int64_t(units)));
  }

  V font_set = V::array();
  for (const std::string& f : fonts) font_set.items.push_back(font_set_entry(f));

  // A reference into `root`: add nothing to `root` itself while it is in use. DocumentResources is
  // set only after the last use.
  V& engine = *find(root, "EngineDict");
  {
    V editor_dict = find(engine, "Editor") ? *find(engine, "Editor") : V::dict();
    engine_data_set(editor_dict, "Text", V::string(editor));
    engine_data_set(engine, "Editor", std::move(editor_dict));
  }
  // Starts from a copy of the run dictionary already there, so its other entries stay, and
  // `joinable` applies only if the base has no IsJoinable. `array` and `lengths` must match item
  // for item.
  const auto set_runs = [&](const char* key, V array, V lengths, int64_t joinable) {
    V r = find(engine, key) ? *find(engine, key) : V::dict();
    engine_data_set(r, "RunArray", std::move(array));
    engine_data_set(r, "RunLengthArray", std::move(lengths));
    if (!find(r, "IsJoinable")) engine_data_set(r, "IsJoinable", V::of_integer(joinable));
    engine_data_set(engine, key, std::move(r));
  };
  set_runs("ParagraphRun", std::move(para_runs), std::move(para_lengths), 1);
  set_runs("StyleRun", std::move(style_runs), std::move(style_lengths), 2);
  int64_t aa = 1;
  switch (content.antialias) {
    case doc::TextAntialias::None: aa = 0; break;
    case doc::TextAntialias::Crisp: aa = 2; break;
    case doc::TextAntialias::Strong: aa = 3; break;
    case doc::TextAntialias::Smooth: aa = 4; break;
    default: aa = 1; break;  // Sharp and the two Windows methods
  }
  engine_data_set(engine, "AntiAlias", V::of_integer(aa));
  if (!find(engine, "UseFractionalGlyphWidths")) engine_data_set(engine, "UseFractionalGlyphWidths", V::of_bool(true));

  const doc::TextShape::Box* box = std::get_if<doc::TextShape::Box>(&content.shape.value);
  const int64_t t = box ? 1 : 0, o = content.orientation == doc::TextOrientation::Vertical ? 1 : 0;
  V dorarezoz = dict({{"ShapeType", V::of_integer(t)}});
  // The bounds are edges, not a size: a box at 10, 20 that is 100 wide and 50 high is written as
  // 10, 20, 110, 70.
  if (box)
    dorarezoz.entries.push_back({"BoxBounds", reals({box->x, box->y, double(box->x + box->width),
                                                     double(box->y + box->height)})});
  else
    dorarezoz.entries.push_back({"PointBase", reals({0.0, 0.0})});
  // The three points are the x axis, the y axis and the origin of an identity transform.
  dorarezoz.entries.push_back({"Base", dict({{"ShapeType", V::of_integer(t)},
                                             {"TransformPoint0", reals({1.0, 0.0})},
                                             {"TransformPoint1", reals({0.0, 1.0})},
                                             {"TransformPoint2", reals({0.0, 0.0})}})});
  V child = dict({{"ShapeType", V::of_integer(t)},
                  {"Procession", V::of_integer(o)},
                  {"Lines", dict({{"WritingDirection", V::of_integer(2 * o)}, {"Children", V::array()}})},
                  {"Cookie", dict({{"Dorarezoz", dorarezoz}})}});
  // Replaced whole, unlike Editor and the runs, so no line layout of the base's earlier text is
  // carried over; Lines starts with no children.
  engine_data_set(engine, "Rendered",
                  dict({{"Version", V::of_integer(1)},
                        {"Shapes", dict({{"WritingDirection", V::of_integer(2 * o)}, {"Children", V::array({child})}})}}));

  const doc::ParagraphStyle normal_paragraph;  // indents and spaces 0, leading 1.2, left
  // The font set is always replaced, because the style runs index into it. The sheets and the
  // normal-sheet indices are only filled in where missing, which keeps those of the base.
  const auto update = [&](V& res) {
    if (res.kind != Kind::Dict) return;
    engine_data_set(res, "FontSet", font_set);
    if (!find(res, "StyleSheetSet"))
      engine_data_set(res, "StyleSheetSet",
                      V::array({dict({{"Name", V::string("Normal RGB")},
                                      {"StyleSheetData", style_sheet_data(doc::clone_char_style(style_of(0)), 0, scale)}})}));
    if (!find(res, "ParagraphSheetSet"))
      engine_data_set(res, "ParagraphSheetSet",
                      V::array({dict({{"Name", V::string("Normal RGB")},
                                      {"DefaultStyleSheet", V::of_integer(0)},
                                      {"Properties", paragraph_properties(normal_paragraph, scale)}})}));
    if (!find(res, "TheNormalStyleSheet")) engine_data_set(res, "TheNormalStyleSheet", V::of_integer(0));
    if (!find(res, "TheNormalParagraphSheet")) engine_data_set(res, "TheNormalParagraphSheet", V::of_integer(0));
  };
  // ResourceDict is updated first, so that when DocumentResources is missing, the copy made of it
  // below already has the new font set and sheets.
  if (V* res = find(root, "ResourceDict")) update(*res);
  if (V* doc_res = find(root, "DocumentResources")) {
    update(*doc_res);
  } else {
    V* res = find(root, "ResourceDict");
    engine_data_set(root, "DocumentResources", res ? *res : V::dict());
  }
  return root;
}

}  // namespace qv::text

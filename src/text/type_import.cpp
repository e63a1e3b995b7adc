// PSD type layers into text layers.
#include "text/type_import.hpp"

#include <cmath>
#include <limits>

#include "base/numeric.hpp"
#include "base/text.hpp"
#include "psd/stream.hpp"
#include "text/engine_data_read.hpp"
#include "text/font_names.hpp"
#include "text/psd_text.hpp"
#include "text/render.hpp"
#include "text/type_tool.hpp"

namespace qv::text {

namespace {

using namespace edr;

// The run's dictionary decides when it holds the key, else the normal one; null when neither does.
struct Lookup {
  const V* first;
  const V* second;
  // A key present in the run's dictionary hides the normal sheet's even when its value is of the
  // wrong kind.
  const V* operator()(std::string_view key) const {
    if (const V* v = get(first, key)) return v;
    return get(second, key);
  }
};

float scaled(double v, float scale) { return float(v * double(scale)); }

// The first number becomes the colour's last member and the others its channels, so the count
// picks the mode: [1, 0.5, 0, 0] gives Rgb with channels 0.5, 0, 0. An array of another length, or
// a fill that is not a dictionary, gives opaque black.
color::Color fill_color(const V* fill) {
  const std::vector<double> n = engine_data_numbers(get(fill, "Values"));
  color::Color c = doc::kOpaqueBlack;
  if (!fill || fill->kind != Kind::Dict) return c;
  const auto at = [&](size_t i) { return float(n[i]); };
  if (n.size() == 2) return {raster::ColorMode::Grayscale, {at(1), 0, 0, 0}, at(0)};
  if (n.size() == 4) return {raster::ColorMode::Rgb, {at(1), at(2), at(3), 0}, at(0)};
  if (n.size() == 5) return {raster::ColorMode::Cmyk, {at(1), at(2), at(3), at(4)}, at(0)};
  return c;
}

// `present` separates a missing text item from an empty one: import_type_layer falls back to the
// engine data's text for the former and keeps the latter empty. Trailing NULs are not part of the
// text.
std::string descriptor_plain_text(const psd::Descriptor& d, bool& present) {
  const psd::DescValue* v = psd::descriptor_get(d, "Txt ");
  const auto* t = v ? std::get_if<psd::DescText>(&v->v) : nullptr;
  present = t != nullptr;
  if (!t) return {};
  std::string s = psd::psd_unicode_to_string(t->units);
  while (!s.empty() && s.back() == '\0') s.pop_back();
  return s;
}

// Swaps one byte for one byte, so run lengths measured on the text with carriage returns still fit
// the converted text.
std::string cr_to_lf(std::string s) {
  for (char& c : s)
    if (c == '\r') c = '\n';
  return s;
}

// Each mode but the two platform ones is known by a four-character and a long identifier; a
// missing or unknown value reads as Smooth.
doc::TextAntialias antialias_of(const std::optional<std::string>& v) {
  if (!v) return doc::TextAntialias::Smooth;
  if (*v == "Anno" || *v == "antiAliasNone") return doc::TextAntialias::None;
  if (*v == "AnSh" || *v == "antiAliasSharp") return doc::TextAntialias::Sharp;
  if (*v == "AnCr" || *v == "antiAliasCrisp") return doc::TextAntialias::Crisp;
  if (*v == "AnSt" || *v == "antiAliasStrong") return doc::TextAntialias::Strong;
  if (*v == "antiAliasPlatformGray") return doc::TextAntialias::Windows;
  if (*v == "antiAliasPlatformLCD") return doc::TextAntialias::WindowsLcd;
  return doc::TextAntialias::Smooth;
}

// A missing value, a 64-bit integer or a number that is not finite reads as 0, which leaves that
// part of the warp flat.
float warp_number(const psd::Descriptor& w, std::string_view key) {
  const psd::DescValue* v = psd::descriptor_get(w, key);
  if (!v || std::holds_alternative<int64_t>(v->v)) return 0;
  return float(psd::desc_finite_number(v).value_or(0));
}

// Only the styles the renderer draws become a text warp; any other (a custom envelope) stays in the kept
// block, which the next build writes back while the text has no warp of its own.
std::optional<doc::TextWarp> warp_of(const psd::Descriptor& w) {
  const auto style = psd::descriptor_enum_id(w.items, "warpStyle");
  if (!style || *style == "warpNone" || !text_warp_style_drawn(*style)) return std::nullopt;
  doc::TextWarp out;
  out.style = *style;
  out.value = warp_number(w, "warpValue");
  out.horizontal_distortion = warp_number(w, "warpPerspective");
  out.vertical_distortion = warp_number(w, "warpPerspectiveOther");
  // Anything but "Vrtc", a missing item included, bends horizontally.
  out.horizontal = psd::descriptor_enum_id(w.items, "warpRotate") != std::optional<std::string>("Vrtc");
  return out;
}

// Run lengths come from the document and can be huge; clamping keeps cumulative ends from wrapping
// round and falling below earlier ones.
uint64_t saturating_add(uint64_t a, uint64_t b) {
  return b > std::numeric_limits<uint64_t>::max() - a ? std::numeric_limits<uint64_t>::max() : a + b;
}

// The index of the range (consecutive lengths from 0) that holds `offset`; nothing past the last.
std::optional<size_t> range_of(std::span<const uint64_t> lengths, uint64_t offset) {
  uint64_t end = 0;
  for (size_t k = 0; k < lengths.size(); ++k) {
    end = saturating_add(end, lengths[k]);
    // The comparison is strict, so an empty range holds no offset: with lengths 3, 0, 2 the offset
    // 3 belongs to range 2.
    if (offset < end) return k;
  }
  return std::nullopt;
}

// One style run of the engine data, with its length in bytes. The two kerning values are kept
// beside the style because kerned_runs moves them to earlier characters.
struct CharPair {
  doc::CharStyle style;
  uint64_t len;
  bool auto_kerning;
  double kerning;
};

// Manual kerning of the pairs applied character by character: a pair's kerning belongs to the character
// before its first one, and a pair without automatic kerning turns it off for the one before that.
std::vector<doc::TextRun> kerned_runs(const doc::TextContent& content, std::span<const CharPair> pairs) {
  // The first byte of each character, then the size of the text as a sentinel: "aé" gives 0, 1, 3.
  // The sentinel lets the splitting loop below take each character's length as a difference.
  std::vector<uint64_t> offsets;
  for (size_t i = 0; i < content.text.size();) {
    offsets.push_back(i);
    base::utf8_next(content.text, i);
  }
  const size_t n = offsets.size();
  offsets.push_back(content.text.size());
  std::vector<float> kern(n, 0);
  std::vector<bool> off(n, false);
  std::vector<uint64_t> lengths;
  for (const CharPair& p : pairs) lengths.push_back(p.len);
  // Goes one step past the last character, because the run covering the position after it (the
  // closing carriage return, say) can still kern the last one. A run with kerning at character 2
  // sets kern[1] and turns automatic kerning off there; a run without automatic kerning at
  // character 2 turns it off for character 0.
  for (size_t i = 0; i <= n; ++i) {
    const auto k = range_of(lengths, offsets[i]);
    // Offsets grow, so once one lies past the last range the later ones do too; the remaining
    // characters keep zero kerning and Metrics.
    if (!k) break;
    if (pairs[*k].kerning != 0 && i >= 1) kern[i - 1] = float(pairs[*k].kerning), off[i - 1] = true;
    if (!pairs[*k].auto_kerning && i >= 2) off[i - 2] = true;
  }
  const std::vector<doc::TextRun> runs = doc::text_runs_for_text(content);
  std::vector<doc::TextRun> out;
  size_t run = 0;
  uint64_t run_end = runs.empty() ? 0 : runs[0].len;
  for (size_t i = 0; i < n; ++i) {
    while (offsets[i] >= run_end && run + 1 < runs.size()) run_end = saturating_add(run_end, runs[++run].len);
    doc::CharStyle style = runs[run].style;
    // Replaces the kern and kerning that the style sheet gave the whole run, since both now belong
    // to single characters.
    style.kern = kern[i];
    style.kerning = off[i] ? doc::Kerning::Off : doc::Kerning::Metrics;
    const uint64_t len = offsets[i + 1] - offsets[i];
    // Joins neighbours of equal style, so that the split into characters leaves a new run just
    // where the style really changes.
    if (!out.empty() && out.back().style == style)
      out.back().len += len;
    else
      out.push_back({len, std::move(style)});
  }
  return out;
}

}  // namespace

doc::CharStyle char_style_from_style_sheet(const EngineDataValue* run, const EngineDataValue* normal,
                                           std::span<const std::string> fonts, float scale) {
  const Lookup at{run, normal};
  doc::CharStyle s;
  // An index outside the font list leaves the default family and weight in place.
  if (const auto i = integer(at("Font")); i && *i >= 0 && uint64_t(*i) < fonts.size()) {
    const std::string& name = fonts[size_t(*i)];
    const PostScriptNameParts parts = parse_postscript_name(name);
    s.font_family = parts.family;
    s.weight = parts.weight;
    s.italic = parts.italic;
    s.postscript_name = name;
  }
  if (const auto v = number(at("FontSize"))) s.size_pt = scaled(*v, scale);
  // A fixed leading counts only when automatic leading is explicitly off; a missing flag leaves
  // the style's default even if a Leading value is present.
  if (flag(at("AutoLeading")) == std::optional<bool>(false))
    if (const auto v = number(at("Leading"))) s.leading_pt = scaled(*v, scale);
  if (const auto v = number(at("Tracking"))) s.tracking = float(*v);
  if (const auto v = number(at("BaselineShift"))) s.baseline_shift_pt = scaled(*v, scale);
  if (const auto v = number(at("HorizontalScale"))) s.horizontal_scale = float(*v);
  if (const auto v = number(at("VerticalScale"))) s.vertical_scale = float(*v);
  // A missing flag keeps the default of CharStyle rather than turning the field off.
  const auto set_flag = [&](bool& field, std::string_view key) {
    if (const auto v = flag(at(key))) field = *v;
  };
  set_flag(s.faux_bold, "FauxBold");
  set_flag(s.faux_italic, "FauxItalic");
  set_flag(s.underline, "Underline");
  set_flag(s.strikethrough, "Strikethrough");
  set_flag(s.ligatures, "Ligatures");
  set_flag(s.discretionary_ligatures, "DLigatures");
  // Engine data flags and the OpenType feature tags they switch on. Only a flag that is true adds
  // a feature; false and missing add nothing.
  static const std::pair<const char*, const char*> kFeatures[] = {
      {"ContextualLigatures", "calt"}, {"Swash", "swsh"},   {"OldStyle", "onum"}, {"StylisticAlternates", "salt"},
      {"Titling", "titl"},             {"Ornaments", "ornm"}, {"Ordinals", "ordn"}, {"Fractions", "frac"}};
  for (const auto& [key, tag] : kFeatures)
    if (flag(at(key)) == std::optional<bool>(true)) s.features.push_back({tag, 1});
  // A missing AutoKerning counts as on. import_type_layer later overrides this and the kern below
  // through kerned_runs when the layer has text.
  s.kerning = flag(at("AutoKerning")).value_or(true) ? doc::Kerning::Metrics : doc::Kerning::Off;
  if (const auto v = number(at("Kerning"))) s.kern = float(*v);
  if (const auto v = integer(at("FontCaps")))
    s.caps = *v == 1 ? doc::Caps::SmallCaps : *v == 2 ? doc::Caps::AllCaps : doc::Caps::Normal;
  if (const V* fill = at("FillColor")) s.color = fill_color(fill);
  return s;
}

// The normal sheet comes first here, the reverse of char_style_from_style_sheet. Both parameters
// have the same type, so swapped arguments would compile and let the normal sheet win over the
// run.
doc::ParagraphStyle paragraph_style_from_properties(const EngineDataValue* normal, const EngineDataValue* run,
                                                    float scale) {
  const Lookup at{run, normal};
  doc::ParagraphStyle p;
  if (const auto v = integer(at("Justification"))) {
    // Indexed by the stored Justification number, so the order of the entries matters: 2 is
    // Center, 6 is JustifyAll. Numbers outside 0..6 become Left.
    static constexpr doc::TextAlign kAlign[] = {doc::TextAlign::Left,         doc::TextAlign::Right,
                                                doc::TextAlign::Center,       doc::TextAlign::JustifyLeft,
                                                doc::TextAlign::JustifyRight, doc::TextAlign::JustifyCenter,
                                                doc::TextAlign::JustifyAll};
    p.align = *v >= 0 && *v < 7 ? kAlign[*v] : doc::TextAlign::Left;
  }
  // Pointers into `p`, so that one loop can read and scale the five lengths; a missing key leaves
  // its field alone.
  const std::pair<const char*, float*> lengths[] = {{"FirstLineIndent", &p.first_line_indent_pt},
                                                    {"StartIndent", &p.start_indent_pt},
                                                    {"EndIndent", &p.end_indent_pt},
                                                    {"SpaceBefore", &p.space_before_pt},
                                                    {"SpaceAfter", &p.space_after_pt}};
  for (const auto& [key, field] : lengths)
    if (const auto v = number(at(key))) *field = scaled(*v, scale);
  // Copied without the scale, unlike the lengths above.
  if (const auto v = number(at("AutoLeading"))) p.auto_leading = float(*v);
  if (const auto v = flag(at("AutoHyphenate"))) p.hyphenate = *v;
  return p;
}

// Skipped elements close up, so a position in the result matches the position in the array only
// when each element before it is a number.
std::vector<double> engine_data_numbers(const EngineDataValue* value) {
  std::vector<double> out;
  if (!value || value->kind != Kind::Array) return out;
  for (const V& item : value->items) {
    if (item.kind == Kind::Integer)
      out.push_back(double(item.integer));
    else if (item.kind == Kind::Real)
      out.push_back(item.real);
  }
  return out;
}

// The cursor carries over from one run to the next, and the result has one entry per run. Runs
// that begin past the end of the text get 0 bytes, so the lengths never add up to more than the
// text.
std::vector<uint64_t> utf16_runs_to_byte_lengths(std::string_view text, std::span<const double> units) {
  std::vector<uint64_t> out;
  out.reserve(units.size());
  size_t cursor = 0;
  for (double x : units) {
    // Negative lengths and NaN fail the comparison and count as 0; values too large for the
    // integer are clamped.
    uint64_t n = x > 0 ? base::saturate_cast<uint64_t>(x) : 0;
    uint64_t bytes = 0;
    while (n > 0 && cursor < text.size()) {
      const size_t start = cursor;
      const uint64_t u = base::utf8_next(text, cursor) > 0xFFFF ? 2 : 1;
      bytes += cursor - start;
      // A run that ends inside a surrogate pair takes the whole character, and leaving here keeps
      // `n` from wrapping below zero. For U+1F600 followed by "a", runs of 1 and 2 units give 4
      // bytes and 1 byte.
      if (u >= n) break;
      n -= u;
    }
    out.push_back(bytes);
  }
  return out;
}

std::optional<doc::TextContent> import_type_layer(std::span<const uint8_t> tysh, float resolution) {
  const std::optional<TypeToolBlock> block = parse_type_tool_block(tysh);
  if (!block) return std::nullopt;
  doc::TextContent out;
  // These values stand when there is no usable engine data, because that path returns before any
  // runs are read.
  out.font_family.clear();
  out.size_pt = 12.0f;
  out.color = doc::kOpaqueBlack;
  out.antialias = antialias_of(psd::descriptor_enum_id(block->text.items, "AntA"));
  out.transform = geom::Affine{block->transform};
  bool has_text = false;
  const std::string plain = descriptor_plain_text(block->text, has_text);
  const auto ornt = psd::descriptor_enum_id(block->text.items, "Ornt");
  out.orientation = ornt == std::optional<std::string>("Vrtc") ? doc::TextOrientation::Vertical
                                                               : doc::TextOrientation::Horizontal;
  if (block->warp) out.warp = warp_of(*block->warp);

  const std::optional<EngineDataValue> engine = type_tool_engine_data(block->text);
  if (!engine || engine->kind != Kind::Dict) {
    out.text = cr_to_lf(plain);
    return out;
  }
  const V* root = &*engine;
  const V* shapes = path(root, "EngineDict", "Rendered", "Shapes");
  // The engine data's direction has a say only when the descriptor has no orientation of its own.
  if (!ornt && integer(get(shapes, "WritingDirection")) == std::optional<int64_t>(2))
    out.orientation = doc::TextOrientation::Vertical;
  // The run lengths of the engine data count this text, so it is kept with its carriage returns
  // even when the descriptor supplies the layer's text.
  const std::string* editor_ptr = text_of(path(root, "EngineDict", "Editor", "Text"));
  const std::string editor = editor_ptr ? *editor_ptr : std::string();
  if (has_text) {
    out.text = cr_to_lf(plain);
  } else {
    std::string t = editor;
    // Drops the one carriage return that closes the last paragraph; any before it are real line
    // ends.
    if (!t.empty() && t.back() == '\r') t.pop_back();
    out.text = cr_to_lf(std::move(t));
  }

  const V* res = get(root, "ResourceDict");
  if (!res) res = get(root, "DocumentResources");
  const std::vector<std::string> fonts = names_of(get(res, "FontSet"));
  const auto normal_of = [&](std::string_view index_key, std::string_view set_key) -> const V* {
    const V* set = get(res, set_key);
    if (!set || set->kind != Kind::Array || set->items.empty()) return nullptr;
    // A missing, negative or too large index selects the first sheet. The pointer returned leads
    // into `engine`, which has to stay alive while the sheets are in use.
    const int64_t i = integer(get(res, index_key)).value_or(0);
    return &set->items[i >= 0 && uint64_t(i) < set->items.size() ? size_t(i) : 0];
  };
  const V* normal_style = get(normal_of("TheNormalStyleSheet", "StyleSheetSet"), "StyleSheetData");
  const V* normal_para = get(normal_of("TheNormalParagraphSheet", "ParagraphSheetSet"), "Properties");
  const float scale = engine_data_scale(resolution);

  // Character runs with their manual kerning.
  std::vector<CharPair> pairs;
  {
    const V* style_run = path(root, "EngineDict", "StyleRun");
    std::vector<const V*> sheets;
    if (const V* a = get(style_run, "RunArray"); a && a->kind == Kind::Array)
      for (const V& item : a->items)
        if (const V* data = path(&item, "StyleSheet", "StyleSheetData")) sheets.push_back(data);
    const std::vector<double> units = engine_data_numbers(get(style_run, "RunLengthArray"));
    // Measured over the editor text, which may have a closing carriage return that out.text lacks.
    // The byte lengths fit out.text as long as both hold the same characters.
    const std::vector<uint64_t> lengths = utf16_runs_to_byte_lengths(editor, units);
    // Sheets and lengths are matched by position; the surplus of the longer list is ignored.
    for (size_t i = 0; i < std::min(sheets.size(), lengths.size()); ++i) {
      const Lookup at{sheets[i], normal_style};
      const auto kern = number(at("Kerning"));
      pairs.push_back({char_style_from_style_sheet(sheets[i], normal_style, fonts, scale), lengths[i],
                       flag(at("AutoKerning")).value_or(true), kern.value_or(0)});
    }
  }
  // The runs must be in place before kerned_runs, which reads the styles from `out` and returns
  // them split by character. An empty text keeps the plain runs, because splitting it would give
  // no runs and lose the style.
  for (const CharPair& p : pairs) out.runs.push_back({p.len, p.style});
  if (!out.text.empty()) out.runs = kerned_runs(out, pairs);

  {
    const V* para_run = path(root, "EngineDict", "ParagraphRun");
    std::vector<const V*> props;
    if (const V* a = get(para_run, "RunArray"); a && a->kind == Kind::Array)
      for (const V& item : a->items)
        if (const V* p = path(&item, "ParagraphSheet", "Properties")) props.push_back(p);
    const std::vector<double> units = engine_data_numbers(get(para_run, "RunLengthArray"));
    const std::vector<uint64_t> lengths = utf16_runs_to_byte_lengths(editor, units);
    for (size_t i = 0; i < std::min(props.size(), lengths.size()); ++i)
      out.paragraphs.push_back({lengths[i], paragraph_style_from_properties(normal_para, props[i], scale)});
  }

  if (const V* children = get(shapes, "Children"); children && children->kind == Kind::Array && !children->items.empty()) {
    const V* first = &children->items[0];
    // Left, top, right and bottom, stored as position and size: 10, 20, 110, 70 becomes a box at
    // 10, 20 of 100 by 50. Only the first shape is looked at, and without type 1 and exactly four
    // numbers the default shape stays.
    const std::vector<double> bb = engine_data_numbers(path(first, "Cookie", "Dorarezoz", "BoxBounds"));
    if (integer(get(first, "ShapeType")) == std::optional<int64_t>(1) && bb.size() == 4)
      out.shape = doc::TextShape::Box{float(bb[0]), float(bb[1]), float(bb[2] - bb[0]), float(bb[3] - bb[1])};
  }
  // Comes last because the base style has to agree with the finished runs.
  doc::sync_text_base_style(out);
  return out;
}

std::vector<Txt2KerningRun> txt2_kerning_runs(std::span<const EngineDataValue> runs) {
  std::vector<Txt2KerningRun> out;
  out.reserve(runs.size());
  for (const V& r : runs) {
    Txt2KerningRun k;
    // An entry that is not a dictionary still adds a record of length 0 and no mode, which keeps
    // the records in step with the entries.
    if (r.kind == Kind::Dict) {
      k.length = number(get(&r, "1")).value_or(0);
      k.mode = integer(path(&r, "0", "0", "6", "11"));
    }
    out.push_back(k);
  }
  return out;
}

void apply_txt2_kerning(doc::TextContent& content, std::span<const uint8_t> tysh, const EngineDataValue& txt2) {
  const std::optional<TypeToolBlock> block = parse_type_tool_block(tysh);
  if (!block) return;
  const psd::DescValue* index_item = psd::descriptor_get(block->text, "TextIndex");
  const auto* index = index_item ? std::get_if<int32_t>(&index_item->v) : nullptr;
  if (!index || *index < 0 || txt2.kind != Kind::Dict) return;
  const V* objects = path(&txt2, "1", "1");
  if (!objects || objects->kind != Kind::Array || size_t(*index) >= objects->items.size()) return;
  const V* object = get(&objects->items[size_t(*index)], "0");
  const std::string* stored = text_of(get(object, "0"));
  // The stored text, less one closing carriage return, must equal the layer's text. Otherwise the
  // lengths would fall on the wrong characters, so the content is left as it was.
  if (!stored) return;
  std::string check = *stored;
  if (!check.empty() && check.back() == '\r') check.pop_back();
  if (cr_to_lf(std::move(check)) != content.text) return;
  const V* list = path(object, "6", "0");
  if (!list || list->kind != Kind::Array) return;
  const std::vector<Txt2KerningRun> records = txt2_kerning_runs(list->items);
  std::vector<double> units;
  for (const Txt2KerningRun& r : records) units.push_back(r.length);
  // Uses the stored text with its closing carriage return, since the record lengths count it too.
  const std::vector<uint64_t> lengths = utf16_runs_to_byte_lengths(*stored, units);
  std::vector<uint64_t> ends;  // cumulative, saturating
  for (size_t i = 0; i < std::min(lengths.size(), records.size()); ++i)
    ends.push_back(saturating_add(ends.empty() ? 0 : ends.back(), lengths[i]));

  std::vector<doc::TextRun> out;
  uint64_t start = 0;
  // Cuts each style run wherever a kerning record ends inside it. A run of 10 bytes over records
  // ending at 4 and 10 becomes pieces of 4 and 6, each with its record's mode.
  for (const doc::TextRun& run : doc::text_runs_for_text(content)) {
    const uint64_t end = saturating_add(start, run.len);
    uint64_t at = start;
    // The second condition gives a run of length 0 one pass, so that its style is not lost.
    while (at < end || (run.len == 0 && at == start)) {
      // Finds the first record that ends after `at`, which passes over empty records: with ends 4,
      // 4, 9 the position 4 belongs to the third.
      const auto k = std::upper_bound(ends.begin(), ends.end(), at);
      // Past the last record the rest of the run stays in one piece and keeps the kerning it had.
      const uint64_t cut = k == ends.end() ? end : std::min(end, *k);
      doc::CharStyle style = run.style;
      if (k != ends.end()) {
        const auto mode = records[size_t(k - ends.begin())].mode;
        // A missing or other mode leaves the run's kerning unchanged.
        if (mode == 0) style.kerning = doc::Kerning::Off;
        if (mode == 1) style.kerning = doc::Kerning::Metrics;
        if (mode == 2) style.kerning = doc::Kerning::Optical;
      }
      if (!out.empty() && out.back().style == style)
        out.back().len += cut - at;
      else
        out.push_back({cut - at, std::move(style)});
      // An empty run makes no progress, so its single pass ends here.
      if (cut == at) break;
      at = cut;
    }
    start = end;
  }
  content.runs = std::move(out);
  doc::sync_text_base_style(content);
}

}  // namespace qv::text

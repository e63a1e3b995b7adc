// Named text styles in type-layer engine data, both ways.
#include "text/named_styles.hpp"

#include <algorithm>
#include <limits>

#include "doc/style_sheets.hpp"
#include "psd/descriptor.hpp"
#include "text/engine_data_read.hpp"
#include "text/psd_text.hpp"
#include "text/type_import.hpp"
#include "text/type_tool.hpp"

namespace qv::text {

using namespace edr;

namespace {

// Reads and writes named styles as sheets inside a type layer's engine data. parse_block unpacks
// the type-tool block and the engine data in its text; import turns the two sheet sets and the
// links of the runs into styles, and export rewrites the sets first and the links after them. Both
// directions count sheets by their position in the set. Export puts the normal sheet at 0 and the
// document's style p at p + 1, so the order of the document's style lists decides what a link
// means. The resolution becomes one scale that is applied to the sheet values either way.
struct ParsedBlock {
  TypeToolBlock block;
  EngineDataValue engine;
};

// Gives nothing when either the block or the engine data inside it cannot be read. The engine data
// is a separate value, so changes to it reach the block only once they are written back under
// "EngineData".
std::optional<ParsedBlock> parse_block(std::span<const uint8_t> tysh) {
  auto block = parse_type_tool_block(tysh);
  if (!block) return std::nullopt;
  auto engine = type_tool_engine_data(block->text);
  if (!engine) return std::nullopt;
  return ParsedBlock{std::move(*block), std::move(*engine)};
}

// A value that is missing or not an integer counts as 0, so a dictionary that does not say which
// sheet is normal takes the first.
int64_t index_of(const V* v) { return integer(v).value_or(0); }

bool array_at_least(const V* v, size_t n) { return v && v->kind == Kind::Array && v->items.size() >= n; }

// Gives nullptr for a missing set, a set that is not an array and an index outside it, so
// positions read from the data can be passed in unchecked.
const V* element(const V* set, int64_t i) {
  if (!set || set->kind != Kind::Array || i < 0 || uint64_t(i) >= set->items.size()) return nullptr;
  return &set->items[size_t(i)];
}

// Stops at the largest value instead of wrapping, so running offsets never fall back when the
// lengths in the data are absurdly large.
uint64_t saturating_add(uint64_t a, uint64_t b) {
  return b > std::numeric_limits<uint64_t>::max() - a ? std::numeric_limits<uint64_t>::max() : a + b;
}

// Appends an unknown name and returns its new index. Indices handed out earlier stay right because
// names are never removed or moved.
size_t font_index(std::vector<std::string>& fonts, const std::string& name) {
  auto it = std::find(fonts.begin(), fonts.end(), name);
  if (it == fonts.end()) it = fonts.insert(fonts.end(), name);
  return size_t(it - fonts.begin());
}

// Links are written as positions in the set, not as ids, hence the search. If two definitions
// share an id, the first one is taken.
template <typename Def>
std::optional<size_t> position_of(const std::vector<Def>& defs, std::optional<uint32_t> id) {
  if (!id) return std::nullopt;
  for (size_t p = 0; p < defs.size(); ++p)
    if (defs[p].id == *id) return p;
  return std::nullopt;
}

// Both sheet sets of one resource dictionary replaced by the normal sheets and the document's styles.
void rewrite_resources(V& res, const doc::TextContent& content, const doc::TextStyles& styles, float scale) {
  if (res.kind != Kind::Dict) return;
  // Starting from the existing names keeps their indices, which the normal sheet carried over
  // below may still use; new fonts go to the end.
  std::vector<std::string> fonts = names_of(get(&res, "FontSet"));
  // These two point into `res`, so they must be used up before the engine_data_set calls further
  // down replace the sets.
  const V* old_styles = get(&res, "StyleSheetSet");
  const V* old_paras = get(&res, "ParagraphSheetSet");
  // Returns a copy, which outlives the old set. An index outside the set falls back to its first
  // sheet; a missing or empty set gives nothing, and a sheet is then built below.
  const auto normal_of = [](const V* set, int64_t i) -> std::optional<V> {
    if (!set || set->kind != Kind::Array || set->items.empty()) return std::nullopt;
    const V* e = element(set, i);
    return e ? *e : set->items[0];
  };
  std::optional<V> normal_style = normal_of(old_styles, index_of(get(&res, "TheNormalStyleSheet")));
  std::optional<V> normal_para = normal_of(old_paras, index_of(get(&res, "TheNormalParagraphSheet")));
  // Sets without a normal sheet get the ones a fresh layer writes, so that "Parent" p + 1 still names
  // the document's style at position p.
  if (!normal_style) {
    // The style of the text's first run serves as the normal style, or a default one when the text
    // has no runs.
    const std::vector<doc::TextRun> runs = doc::text_runs_for_text(content);
    const doc::CharStyle first = runs.empty() ? doc::CharStyle{} : runs.front().style;
    V sheet = V::dict();
    sheet.entries.push_back({"Name", V::string("Normal RGB")});
    sheet.entries.push_back(
        {"StyleSheetData", style_sheet_data(first, int64_t(font_index(fonts, font_name_for_style(first))), scale)});
    normal_style = std::move(sheet);
  }
  if (!normal_para) {
    V sheet = V::dict();
    sheet.entries.push_back({"Name", V::string("Normal RGB")});
    sheet.entries.push_back({"DefaultStyleSheet", V::of_integer(0)});
    sheet.entries.push_back({"Properties", paragraph_properties(doc::ParagraphStyle{}, scale)});
    normal_para = std::move(sheet);
  }

  // The normal sheet moves to the front wherever it stood before, which is why both "TheNormal"
  // keys are set to 0 at the end.
  V style_set = V::array({std::move(*normal_style)});
  for (const doc::CharacterStyleDef& def : styles.character) {
    // The sheet is filled from the resolved style, not from the definition's own fields. Its font
    // may be new to the set and is then added by font_index.
    const doc::CharStyle effective = doc::resolve_char_style(styles, "Inter", std::nullopt, def.id);
    V sheet = V::dict();
    sheet.entries.push_back({"Name", V::string(def.name)});
    // Each named sheet has the normal one as its parent; links between the document's own styles
    // are not written.
    sheet.entries.push_back({"Parent", V::of_integer(0)});
    sheet.entries.push_back(
        {"StyleSheetData",
         style_sheet_data(effective, int64_t(font_index(fonts, font_name_for_style(effective))), scale)});
    style_set.items.push_back(std::move(sheet));
  }
  V para_set = V::array({std::move(*normal_para)});
  for (const doc::ParagraphStyleDef& def : styles.paragraph) {
    V sheet = V::dict();
    sheet.entries.push_back({"Name", V::string(def.name)});
    // Position 0 is the normal character sheet, so on import such a paragraph sheet gets no
    // `char_style`.
    sheet.entries.push_back({"DefaultStyleSheet", V::of_integer(0)});
    sheet.entries.push_back({"Parent", V::of_integer(0)});
    sheet.entries.push_back(
        {"Properties", paragraph_properties(doc::resolve_paragraph_style(styles, def.id), scale)});
    para_set.items.push_back(std::move(sheet));
  }
  engine_data_set(res, "StyleSheetSet", std::move(style_set));
  engine_data_set(res, "ParagraphSheetSet", std::move(para_set));
  engine_data_set(res, "TheNormalStyleSheet", V::of_integer(0));
  engine_data_set(res, "TheNormalParagraphSheet", V::of_integer(0));
  // Built last, since each font_index call above may have added a name that a sheet already refers
  // to by index.
  V font_set = V::array();
  for (const std::string& f : fonts) font_set.items.push_back(font_set_entry(f));
  engine_data_set(res, "FontSet", std::move(font_set));
}

}  // namespace

// Goes by the size of the sets alone: one sheet counts as the normal one, and a second makes the
// block count as having named styles.
bool has_named_text_styles(std::span<const uint8_t> tysh) {
  const auto parsed = parse_block(tysh);
  if (!parsed || parsed->engine.kind != Kind::Dict) return false;
  const V* res = get(&parsed->engine, "ResourceDict");
  if (!res || res->kind != Kind::Dict) return false;
  return array_at_least(get(res, "StyleSheetSet"), 2) || array_at_least(get(res, "ParagraphSheetSet"), 2);
}

std::optional<size_t> sheet_reference(const EngineDataValue* sheet, std::span<const std::string> names,
                                      int64_t normal) {
  if (!sheet || sheet->kind != Kind::Dict) return std::nullopt;
  // An integer "Parent" settles the matter and "Name" is then not consulted. With three names and
  // the normal sheet at 0, a "Parent" of 2 gives 2, while 0, 3 and -1 give nothing.
  if (const auto p = integer(get(sheet, "Parent"))) {
    if (*p != normal && *p >= 0 && uint64_t(*p) < names.size()) return size_t(*p);
    return std::nullopt;
  }
  if (const std::string* name = text_of(get(sheet, "Name")); name && !names.empty()) {
    // The first sheet of that name is taken, so a later one with the same name is not reached. If
    // the first is the normal sheet, the result is nothing.
    const auto it = std::find(names.begin(), names.end(), *name);
    if (it == names.end()) return std::nullopt;
    const auto k = size_t(it - names.begin());
    if (int64_t(k) != normal) return k;
  }
  return std::nullopt;
}

// Sheets are returned with their position in the whole set, the same number that the run lists
// hold, so a caller joins runs to sheets through `position` and not through the index in the
// returned vector.
std::optional<ImportedTextStyles> import_text_styles(std::span<const uint8_t> tysh, float resolution) {
  const auto parsed = parse_block(tysh);
  if (!parsed || parsed->engine.kind != Kind::Dict) return std::nullopt;
  const V* root = &parsed->engine;
  const V* res = get(root, "ResourceDict");
  // The second dictionary is a fallback for when the first is absent; the two are not merged.
  if (!res) res = get(root, "DocumentResources");
  if (!res) return std::nullopt;
  const float scale = engine_data_scale(resolution);
  const std::vector<std::string> fonts = names_of(get(res, "FontSet"));
  const V* style_set = get(res, "StyleSheetSet");
  const V* para_set = get(res, "ParagraphSheetSet");
  // Both name lists have to hold one name per sheet in set order, because they are indexed by
  // sheet position below.
  const std::vector<std::string> style_names = names_of(style_set);
  const std::vector<std::string> para_names = names_of(para_set);
  const int64_t normal_char = index_of(get(res, "TheNormalStyleSheet"));
  const int64_t normal_para = index_of(get(res, "TheNormalParagraphSheet"));

  ImportedTextStyles out;
  // Besides giving the normal style, this data is passed along when each named character sheet is
  // read.
  const V* normal_data = get(element(style_set, normal_char), "StyleSheetData");
  out.normal_char = char_style_from_style_sheet(normal_data, nullptr, fonts, scale);
  // Used in place of missing normal properties, so that the normal paragraph style is still read
  // from a dictionary.
  const V empty = V::dict();
  const V* normal_props = get(element(para_set, normal_para), "Properties");
  out.normal_paragraph = paragraph_style_from_properties(nullptr, normal_props ? normal_props : &empty, scale);
  if (style_set && style_set->kind == Kind::Array)
    for (size_t i = 0; i < style_set->items.size(); ++i)
      if (int64_t(i) != normal_char)
        out.char_sheets.push_back(
            {style_names[i], i,
             char_style_from_style_sheet(get(&style_set->items[i], "StyleSheetData"), normal_data, fonts, scale)});
  if (para_set && para_set->kind == Kind::Array)
    for (size_t i = 0; i < para_set->items.size(); ++i) {
      if (int64_t(i) == normal_para) continue;
      const V* sheet = &para_set->items[i];
      // Mind the argument order: here the normal properties come first and the sheet's own second,
      // the reverse of char_style_from_style_sheet.
      ImportedParagraphSheet p{para_names[i], i,
                               paragraph_style_from_properties(normal_props, get(sheet, "Properties"), scale),
                               std::nullopt};
      // The default character sheet is read only when it differs from the normal one and lies
      // within the set; otherwise `char_style` stays empty.
      if (const auto d = integer(get(sheet, "DefaultStyleSheet")); d && *d != normal_char)
        if (const V* named = element(style_set, *d))
          p.char_style = char_style_from_style_sheet(get(named, "StyleSheetData"), normal_data, fonts, scale);
      out.paragraph_sheets.push_back(std::move(p));
    }
  const V* style_run = path(root, "EngineDict", "StyleRun");
  // A run without a named sheet still adds an empty entry, which keeps the list in step with the
  // run array.
  if (const V* a = get(style_run, "RunArray"); a && a->kind == Kind::Array)
    for (const V& item : a->items)
      out.style_run_sheets.push_back(sheet_reference(get(&item, "StyleSheet"), style_names, normal_char));
  // The engine data counts run lengths in UTF-16 units, while the results are in bytes: U+00E9 is
  // one unit but two bytes in UTF-8. Without an editor text the lengths are measured against an
  // empty one.
  const std::string* editor = text_of(path(root, "EngineDict", "Editor", "Text"));
  out.style_run_lengths = utf16_runs_to_byte_lengths(editor ? *editor : std::string_view(),
                                                     engine_data_numbers(get(style_run, "RunLengthArray")));
  if (const V* a = path(root, "EngineDict", "ParagraphRun", "RunArray"); a && a->kind == Kind::Array)
    for (const V& item : a->items)
      out.paragraph_run_sheets.push_back(sheet_reference(get(&item, "ParagraphSheet"), para_names, normal_para));
  return out;
}

void engine_dict_remove(EngineDataValue& target, std::string_view key) {
  // Values of other kinds are left as they are.
  if (target.kind != Kind::Dict) return;
  std::erase_if(target.entries, [&](const EngineDataEntry& e) { return e.key == key; });
}

// Edits the parsed engine data in place: sheet sets, links of the style runs, links of the
// paragraph runs, then back into the block. The run arrays keep their number of runs and their
// lengths. The + 1 in the links relies on rewrite_resources having put the normal sheet in front.
std::optional<std::vector<uint8_t>> apply_named_text_styles(std::span<const uint8_t> tysh,
                                                           const doc::TextContent& content,
                                                           const doc::TextStyles& styles, float resolution) {
  auto parsed = parse_block(tysh);
  if (!parsed) return std::nullopt;
  V& root = parsed->engine;
  const float scale = engine_data_scale(resolution);
  if (root.kind == Kind::Dict) {
    if (V* res = get(&root, "ResourceDict")) rewrite_resources(*res, content, styles, scale);
    if (V* res = get(&root, "DocumentResources")) rewrite_resources(*res, content, styles, scale);
  }

  // The document's spans and the engine data's runs may be cut at different places, so they are
  // matched by byte offset and not by index.
  const std::vector<doc::TextRun> spans = doc::text_runs_for_text(content);
  const std::string* editor = text_of(path(static_cast<const V*>(&root), "EngineDict", "Editor", "Text"));
  V* style_run = path(&root, "EngineDict", "StyleRun");
  const std::vector<uint64_t> lengths = utf16_runs_to_byte_lengths(
      editor ? *editor : std::string_view(), engine_data_numbers(get(style_run, "RunLengthArray")));
  if (V* a = get(style_run, "RunArray"); a && a->kind == Kind::Array) {
    uint64_t start = 0;
    for (size_t l = 0; l < a->items.size(); ++l) {
      // A run starts where the lengths before it end: lengths 5 and 3 put runs 0, 1 and 2 at 0, 5
      // and 8. A run beyond the list of lengths keeps the last start reached.
      if (l >= 1 && l - 1 < lengths.size()) start = saturating_add(start, lengths[l - 1]);
      V* sheet = get(&a->items[l], "StyleSheet");
      if (!sheet) continue;
      // The old links refer to the sets just replaced, so they go even if no new link follows.
      // This has to stay ahead of the `continue` below.
      engine_dict_remove(*sheet, "Parent");
      engine_dict_remove(*sheet, "Name");
      if (styles.character.empty() || spans.empty()) continue;
      // The last span is preset for a run that starts at or after the end of the spans. With spans
      // of 4 and 6 bytes, a run at 4 falls in span 1 and a run at 10 also ends up with span 1.
      size_t span = spans.size() - 1;
      uint64_t end = 0;
      for (size_t k = 0; k < spans.size(); ++k) {
        end = saturating_add(end, spans[k].len);
        if (start < end) {
          span = k;
          break;
        }
      }
      // A span with no style, or with an id not in the list, leaves the run without "Parent".
      if (const auto p = position_of(styles.character, spans[span].style.style_sheet))
        engine_data_set(*sheet, "Parent", V::of_integer(int64_t(*p) + 1));
    }
  }
  const std::vector<doc::ParagraphRun> paragraphs = doc::paragraph_runs_for_text(content);
  if (V* a = path(&root, "EngineDict", "ParagraphRun", "RunArray"); a && a->kind == Kind::Array)
    for (size_t i = 0; i < a->items.size(); ++i) {
      V* sheet = get(&a->items[i], "ParagraphSheet");
      if (!sheet) continue;
      engine_dict_remove(*sheet, "Parent");
      engine_dict_remove(*sheet, "Name");
      // Paragraph runs are matched by index, unlike style runs. Runs past the document's
      // paragraphs have lost their old link and get no new one.
      if (i >= paragraphs.size() || styles.paragraph.empty()) continue;
      if (const auto p = position_of(styles.paragraph, paragraphs[i].style.style_sheet))
        engine_data_set(*sheet, "Parent", V::of_integer(int64_t(*p) + 1));
    }

  // Until this call the block still holds the engine data it was parsed with, so it must follow
  // the last edit of `root`.
  psd::descriptor_set(parsed->block.text, "EngineData", {psd::DescRawData{write_engine_data(root)}});
  return write_type_tool_block(parsed->block);
}

}  // namespace qv::text

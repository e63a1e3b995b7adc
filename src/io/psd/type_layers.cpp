// PSD type layers in the import and the export.
#include "io/psd/type_layers.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <string>

#include "doc/text_attrs.hpp"
#include "doc/tree.hpp"
#include "io/psd/fill_descriptors.hpp"
#include "text/named_styles.hpp"
#include "text/type_import.hpp"
#include "text/type_tool.hpp"

namespace qv::io {

std::optional<text::EngineDataValue> read_global_text_data(std::span<const uint8_t> txt2) {
  return text::parse_engine_data_body(txt2);
}

// Tries the full import first. If that fails, a simpler summary supplies text and transform, and
// if that fails too the layer stays empty, so the caller gets a text layer in every case.
doc::TextContent read_type_layer_block(std::span<const uint8_t> tysh, float resolution,
                                       const text::EngineDataValue* global_text) {
  std::optional<doc::TextContent> read = text::import_type_layer(tysh, resolution);
  doc::TextContent text;
  if (read) {
    text = std::move(*read);
  } else {
    if (auto summary = read_type_tool_summary(tysh)) {
      text.text = std::move(summary->text);
      text.transform = geom::Affine{summary->transform};
    }
    // Set for both fallbacks, with or without a summary, since the summary supplies no style.
    text.font_family.clear();
    text.size_pt = 12.0f;
    text.color = doc::kOpaqueBlack;
  }
  // Runs last, on whichever text came out above, because it changes a finished text. Without
  // global data the kerning stays as imported.
  if (global_text) text::apply_txt2_kerning(text, tysh, *global_text);
  return text;
}

namespace {

// Run lengths come from the file and may be huge; a sum that would wrap stops at the largest value
// instead, so positions never go backwards.
uint64_t saturating_add(uint64_t a, uint64_t b) {
  return b > std::numeric_limits<uint64_t>::max() - a ? std::numeric_limits<uint64_t>::max() : a + b;
}

// One above the highest id in use, not the count, so gaps are no danger: ids 1 and 4 give 5. An
// empty list gives 1.
template <typename Def>
uint32_t next_style_id(const std::vector<Def>& defs) {
  uint32_t top = 0;
  for (const Def& d : defs) top = std::max(top, d.id);
  return top + 1;
}

// Style name to document id, kept apart for characters and paragraphs. One instance serves all
// layers of a document, so a name met in two layers leads to one style.
struct NameMaps {
  std::map<std::string, uint32_t, std::less<>> character, paragraph;
};

// Works in two stages: each imported sheet is matched by name to a document style or becomes a new
// one, then the text's runs and paragraphs are pointed at those ids. `styles` and `names` grow
// together and must stay in step.
void link_layer(doc::TextContent& text, const text::ImportedTextStyles& sheets, doc::TextStyles& styles,
                NameMaps& names) {
  // These go from a sheet's position in this layer's file data to the document's id. Positions
  // mean nothing outside the layer, so the maps are local.
  std::map<size_t, uint32_t> char_ids, para_ids;
  for (const text::ImportedCharSheet& sheet : sheets.char_sheets) {
    auto it = names.character.find(sheet.name);
    if (it == names.character.end()) {
      // The definition holds what differs from the layer's normal character style. The id is taken
      // before the definition is added to the list.
      doc::CharacterStyleDef def{next_style_id(styles.character), sheet.name,
                                 doc::char_attr_overrides(sheet.style, sheets.normal_char)};
      def.attrs.erase("postscript_name");
      // The name is entered at once, so a later sheet of that name, in this layer or another,
      // finds this id; the first definition of a name wins.
      it = names.character.emplace(sheet.name, def.id).first;
      styles.character.push_back(std::move(def));
    }
    // Recorded for known names too, otherwise runs that refer to a reused style would stay
    // unlinked.
    char_ids[sheet.position] = it->second;
  }
  for (const text::ImportedParagraphSheet& sheet : sheets.paragraph_sheets) {
    auto it = names.paragraph.find(sheet.name);
    if (it == names.paragraph.end()) {
      doc::ParagraphStyleDef def{next_style_id(styles.paragraph), sheet.name,
                                 doc::paragraph_attr_overrides(sheet.style, sheets.normal_paragraph), {}};
      // A paragraph sheet may carry character formatting of its own, which is compared with the
      // normal character style, not the paragraph one.
      if (sheet.char_style) {
        def.char_attrs = doc::char_attr_overrides(*sheet.char_style, sheets.normal_char);
        def.char_attrs.erase("postscript_name");
      }
      it = names.paragraph.emplace(sheet.name, def.id).first;
      styles.paragraph.push_back(std::move(def));
    }
    para_ids[sheet.position] = it->second;
  }
  // A run without a reference, or with one to a position that has no sheet, gets no id and so no
  // style link.
  const auto id_for = [](const std::map<size_t, uint32_t>& ids, const std::optional<size_t>& ref) {
    std::optional<uint32_t> id;
    if (ref)
      if (const auto it = ids.find(*ref); it != ids.end()) id = it->second;
    return id;
  };

  const auto& refs = sheets.style_run_sheets;
  const auto& lengths = sheets.style_run_lengths;
  // Cutting by length needs one length for each reference.
  if (!refs.empty() && refs.size() == lengths.size()) {
    // The document's runs were merged by formatting alone, so one of them may span file runs that
    // differ only in their style sheet: such a run is cut where the sheet changes, and each piece
    // takes the sheet of the file run it covers (the last file run's past their end).
    std::vector<doc::TextRun> linked;
    linked.reserve(text.runs.size());
    uint64_t start = 0;
    for (const doc::TextRun& run : text.runs) {
      const uint64_t run_end = saturating_add(start, run.len);
      // Walks the file runs from the start for each document run. With a document run of 10 and
      // file runs of 4 and 6 under sheets A and B, the first pass adds a piece of 4 and moves `at`
      // to 4; the second adds the remaining 6.
      uint64_t at = start, file_end = 0;
      for (size_t i = 0; i < lengths.size() && at < run_end; ++i) {
        const uint64_t file_start = file_end;
        // The last file run is stretched to the end of the document run, so no text is lost when
        // the file's lengths add up to less.
        file_end = i + 1 == lengths.size() ? run_end : saturating_add(file_end, lengths[i]);
        // Passes over file runs that end before the current position or begin after this document
        // run.
        if (file_end <= at || file_start >= run_end) continue;
        const uint64_t piece_end = std::min(file_end, run_end);
        const auto sheet = id_for(char_ids, refs[i]);
        // Pieces join only within one document run, which `at > start` ensures. Neighbouring
        // document runs may differ in formatting and stay separate even under one sheet.
        if (!linked.empty() && at > start && linked.back().style.style_sheet == sheet) {
          linked.back().len += piece_end - at;
        } else {
          doc::TextRun piece = run;
          piece.len = piece_end - at;
          piece.style.style_sheet = sheet;
          linked.push_back(std::move(piece));
        }
        at = piece_end;
      }
      // The loop above adds nothing for an empty run, so it is copied here or it would vanish. It
      // takes the sheet of the file run holding its position: with lengths 4 and 6, position 4
      // falls in the second. Past the end it takes the last.
      if (run.len == 0) {
        size_t k = refs.size() - 1;
        for (uint64_t end = 0, i = 0; i < lengths.size(); ++i)
          if (start < (end = saturating_add(end, lengths[i]))) {
            k = i;
            break;
          }
        doc::TextRun empty = run;
        empty.style.style_sheet = id_for(char_ids, refs[k]);
        linked.push_back(std::move(empty));
      }
      start = run_end;
    }
    text.runs = std::move(linked);
  } else if (!refs.empty() && refs.size() == text.runs.size()) {
    // With lengths that cannot be used, runs are paired by index, provided the counts agree. If
    // they do not, the runs keep the link they had.
    for (size_t i = 0; i < refs.size(); ++i) text.runs[i].style.style_sheet = id_for(char_ids, refs[i]);
  }
  // Paragraphs are paired by index too; with a different count none is linked, since there is
  // nothing to align them by.
  if (sheets.paragraph_run_sheets.size() == text.paragraphs.size())
    for (size_t i = 0; i < text.paragraphs.size(); ++i)
      text.paragraphs[i].style.style_sheet = id_for(para_ids, sheets.paragraph_run_sheets[i]);
}

}  // namespace

// Seeds the name maps with the document's own styles, then links each text layer that has a kept
// block with named styles. The maps carry over from layer to layer, so layer order decides which
// definition of a shared name is used.
void complete_text_layers(doc::Document& document) {
  NameMaps names;
  for (const doc::CharacterStyleDef& d : document.text_styles.character) names.character[d.name] = d.id;
  for (const doc::ParagraphStyleDef& d : document.text_styles.paragraph) names.paragraph[d.name] = d.id;
  // The ids are collected first and each layer is looked up again by id, so nothing here holds on
  // to a layer pointer between steps.
  std::vector<doc::LayerId> ids;
  for (const doc::LayerEntry& e : doc::collect_layer_paths(document))
    if (std::holds_alternative<doc::TextContent>(e.layer->content)) ids.push_back(e.layer->id);
  for (const doc::LayerId id : ids) {
    const auto at = doc::find_layer_path(document, id);
    doc::Layer* layer = at ? doc::layer_at_path(document, *at) : nullptr;
    auto* text = layer ? std::get_if<doc::TextContent>(&layer->content) : nullptr;
    // The order matters: `psd_raw` is tested before it is dereferenced.
    if (!text || !text->psd_raw || !text::has_named_text_styles(*text->psd_raw)) continue;
    const auto sheets = text::import_text_styles(*text->psd_raw, document.resolution_dpi);
    if (!sheets) continue;
    link_layer(*text, *sheets, document.text_styles, names);
  }
}

namespace {

// A kept block is rebuilt every time the text is laid out again; this catches the edits that move or
// retype a layer without a new layout, whose kept block would otherwise describe the old text.
bool kept_block_current(const doc::TextContent& text) {
  const auto summary = read_type_tool_summary(*text.psd_raw);
  if (!summary) return false;
  // The file's text ends in NULs and uses carriage returns between paragraphs, while the document
  // uses line feeds. Both are evened out first, or an unchanged multi-line text would look edited.
  std::string stored = summary->text;
  while (!stored.empty() && stored.back() == '\0') stored.pop_back();
  std::replace(stored.begin(), stored.end(), '\r', '\n');
  // The transform is compared exactly, so the smallest move makes the block stale. Changes of
  // style alone are not noticed here.
  return stored == text.text && summary->transform == text.transform.m;
}

}  // namespace

// Picks the base bytes first, kept or rebuilt, and merges the named styles into them second, so
// both kinds of block get the styles.
std::vector<uint8_t> type_layer_data(const doc::TextContent& text, const doc::TextStyles& styles,
                                     float resolution) {
  std::vector<uint8_t> data;
  if (text.psd_raw && kept_block_current(text)) {
    data = *text.psd_raw;
  } else {
    // Moving or turning a layer leaves its laid-out bounds, which are in the text's own space, as the
    // kept block last gave them.
    std::optional<std::array<float, 4>> laid_out;
    // Even a stale block can supply bounds. With no block, or one that does not parse, the builder
    // is told that there are none.
    if (text.psd_raw)
      if (const auto kept = text::parse_type_tool_block(*text.psd_raw)) laid_out = text::type_tool_text_bounds(kept->text);
    data = text::build_type_layer_descriptor(text, resolution, laid_out);
  }
  // The block is tested as well as the document: when the document has no styles left, names still
  // in the block have to be brought in line. If the merge gives nothing, the unmerged bytes are
  // saved.
  if (!styles.character.empty() || !styles.paragraph.empty() || text::has_named_text_styles(data))
    if (auto merged = text::apply_named_text_styles(data, text, styles, resolution)) data = std::move(*merged);
  return data;
}

}  // namespace qv::io

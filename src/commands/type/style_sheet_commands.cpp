// The named character and paragraph styles of a document: making, copying, deleting, renaming and
// changing them, applying them to text, redefining them from text, and listing them. Every change
// re-resolves the runs of every text layer against the new sheet, keeping each run's own overrides,
// and draws again only the layers whose runs changed.
#include "commands/type/style_sheet_commands.hpp"

#include <algorithm>
#include <string>

#include "base/text.hpp"
#include "commands/type/type_commands.hpp"
#include "doc/style_sheets.hpp"
#include "doc/text_attrs.hpp"
#include "doc/text_style_json.hpp"
#include "doc/tree.hpp"
#include "edit/type_edits.hpp"
#include "engine/commit.hpp"
#include "engine/json_args.hpp"
#include "engine/params.hpp"
#include "text/layout.hpp"

namespace qv::commands {

using namespace engine;
using nlohmann::json;

namespace {

// Each command reads the active document's sheet, prepares the new sheet or the wanted change to
// some text, and commits both together. Most go through commit_style_sheet_edit, which installs
// the sheet in a copy of the document, has reapply_text_styles rebuild the affected runs and
// redraws the layers that changed; deletion has its own commit, because there the runs only lose
// their reference. Id 0 stands for "None" among character styles and for Basic Paragraph among
// paragraph styles. Text positions are byte offsets throughout. The family named here is passed to
// every resolving of a character style, so that comparisons start from the same base.
constexpr std::string_view kFamily = "Inter";

std::string command_id(StyleKind kind, std::string_view op) {
  return std::string(kind == StyleKind::Character ? "type.characterStyle." : "type.paragraphStyle.") +
         std::string(op);
}

// A paragraph style carries attributes of both sorts, so one `attrs` object is sorted into two
// maps.
struct SplitAttrs {
  doc::StyleAttrs character, paragraph;
};

// The model entries of `value` that differ between two styles laid over by the same keys: exactly the
// fields those keys set, in model form.
doc::StyleAttrs fields_set(const json& a, const json& b) {
  // With one key that sets the size to 24, both styles end up at 24 and the size is kept. The
  // tracking nobody set is still the default in one and the probe's value in the other, so it
  // drops out.
  doc::StyleAttrs out;
  for (const auto& [k, v] : a.items())
    if (k != "style_sheet" && b.contains(k) && b[k] == v) out[k] = base::JsonValue(v);
  return out;
}

// A character style differing from the default in every field but the lists, which stay empty so that
// list keys give the same value over both.
doc::CharStyle char_probe() {
  // A field added to the character style needs a value here that differs from its default.
  // Otherwise it would look as if every call had set it.
  doc::CharStyle s;
  s.font_family = "x";
  s.font_style = "x";
  s.postscript_name = "x";
  s.weight = 1;
  s.italic = true;
  s.size_pt = -12345.0f;
  s.color = {raster::ColorMode::Cmyk, {-1, -1, -1, -1}, -1};
  s.tracking = -12345.0f;
  s.leading_pt = -12345.0f;
  s.baseline_shift_pt = -12345.0f;
  s.horizontal_scale = -1.0f;
  s.vertical_scale = -1.0f;
  s.underline = s.strikethrough = s.faux_bold = s.faux_italic = true;
  s.kerning = doc::Kerning::Optical;
  s.kern = -12345.0f;
  s.caps = doc::Caps::AllCaps;
  s.ligatures = false;
  s.discretionary_ligatures = true;
  s.language = "x";
  return s;
}

// The counterpart of char_probe, under the same rule: a field left at its default here would be
// written into every style made from panel keys.
doc::ParagraphStyle para_probe() {
  doc::ParagraphStyle p;
  p.align = doc::TextAlign::JustifyAll;
  p.first_line_indent_pt = p.start_indent_pt = p.end_indent_pt = p.space_before_pt = p.space_after_pt = -1.0f;
  p.auto_leading = -1.0f;
  p.direction = doc::TextDirection::Rtl;
  p.hyphenate = true;
  return p;
}

// Accepts attributes in two forms: the model's own keys, which are taken over directly, and the
// keys of the type panel, which are translated. No attributes at all is a valid request and gives
// two empty maps; anything that is not an object is refused.
base::expected<SplitAttrs, CommandError> style_attrs_from_args(std::string_view id, const json* attrs) {
  SplitAttrs out;
  if (!attrs || attrs->is_null()) return out;
  if (!attrs->is_object())
    return base::unexpected(CommandError::invalid_params(id, "`attrs` must be an object"));
  // Default styles written out merely to learn which keys the model knows; their values are not
  // used.
  const json char_keys = doc::char_style_to_value(doc::CharStyle{});
  const json para_keys = doc::paragraph_style_to_value(doc::ParagraphStyle{});
  json panel = json::object();
  for (const auto& [k, v] : attrs->items()) {
    // Each key is checked alone. A model key whose value fails the model's check is not refused
    // yet but tried as a panel key, since the two forms can share a name and differ in how the
    // value is written.
    const doc::StyleAttrs one{{k, base::JsonValue(v)}};
    if (k != "style_sheet" && char_keys.contains(k) && !doc::check_char_attrs(one))
      out.character[k] = base::JsonValue(v);
    else if (k != "style_sheet" && para_keys.contains(k) && !doc::check_paragraph_attrs(one))
      out.paragraph[k] = base::JsonValue(v);
    else
      panel[k] = v;
  }
  if (!panel.empty()) {
    // A panel colour that does not read would be left out while the other keys apply.
    if (auto refused = edit::validate_color_arg(id, panel, "attrs.color"))
      return base::unexpected(std::move(*refused));
    // The panel keys are applied to a default style and to a probe that differs from it, and what
    // then agrees is what the keys set. This finds the fields without a second table of panel key
    // names that would have to be kept in step with the reader.
    doc::CharStyle c1, c2 = char_probe();
    edit::char_style_from_args(c1, panel);
    edit::char_style_from_args(c2, panel);
    doc::StyleAttrs chars = fields_set(doc::char_style_to_value(c1), doc::char_style_to_value(c2));
    // The lists compare equal over both probes whether or not a key set them: keep them only when given.
    if (!panel.contains("features")) chars.erase("features");
    if (!panel.contains("variations")) chars.erase("variations");
    doc::ParagraphStyle p1, p2 = para_probe();
    edit::para_style_from_args(p1, panel);
    edit::para_style_from_args(p2, panel);
    const doc::StyleAttrs paras =
        fields_set(doc::paragraph_style_to_value(p1), doc::paragraph_style_to_value(p2));
    // Refused only when the panel keys set no field of either sort. The message lists all keys
    // that were tried as panel keys, separated by commas.
    if (chars.empty() && paras.empty()) {
      std::string keys;
      for (const auto& [k, v] : panel.items()) keys += (keys.empty() ? "" : ", ") + k;
      return base::unexpected(CommandError::invalid_params(id, "unknown style attributes: " + keys));
    }
    // Runs after the direct keys were stored, so where both forms set the same field the panel
    // form wins.
    for (auto& [k, v] : chars) out.character[k] = std::move(v);
    for (const auto& [k, v] : paras) out.paragraph[k] = v;
  }
  // The translated fields have not been checked so far, so both finished maps go through the
  // model's check once more.
  if (auto problem = doc::check_char_attrs(out.character))
    return base::unexpected(CommandError::invalid_params(id, *problem));
  if (auto problem = doc::check_paragraph_attrs(out.paragraph))
    return base::unexpected(CommandError::invalid_params(id, *problem));
  return out;
}

// "id" as a listed style of the kind (0 where the command takes it). An id past 32 bits names no
// style rather than the style its low bits would name.
base::expected<uint32_t, CommandError> style_id_arg(std::string_view id, const doc::TextStyles& sheet,
                                                    const json& params, StyleKind kind, bool accept_zero) {
  const auto value = json_index(engine::param_value(params, "id"));
  if (!value) return base::unexpected(CommandError::invalid_params(id, "missing `id`"));
  // Zero is handled before the lookup because it is not in either list of the sheet. A caller that
  // accepts it must treat the result 0 as "None" or Basic Paragraph and not search for it.
  if (*value == 0) {
    if (accept_zero) return 0u;
    return base::unexpected(CommandError::invalid_params(id, kind == StyleKind::Paragraph
                                                                 ? "Basic Paragraph can't be changed this way"
                                                                 : "\"None\" is not a style"));
  }
  // The limit is tested before the value is narrowed: 4294967297 would otherwise turn into style
  // 1.
  const bool listed =
      *value <= UINT32_MAX &&
      (kind == StyleKind::Character ? doc::find_character_style(sheet, uint32_t(*value)) != nullptr
                                    : doc::find_paragraph_style(sheet, uint32_t(*value)) != nullptr);
  if (!listed)
    return base::unexpected(CommandError::invalid_params(id, "no style with id " + std::to_string(*value)));
  return uint32_t(*value);
}

// One more than the largest id, or at the top of the range the smallest id no style holds.
template <typename Def>
base::expected<uint32_t, CommandError> next_style_id(const std::vector<Def>& list, std::string_view id) {
  // An empty list gives 1, and the ids 1, 2 and 5 give 6. The gap at 3 is left alone here, so the
  // usual new id is larger than any in use.
  uint32_t largest = 0;
  for (const Def& d : list) largest = std::max(largest, d.id);
  if (largest < UINT32_MAX) return largest + 1;
  std::vector<uint32_t> ids;
  for (const Def& d : list) ids.push_back(d.id);
  std::sort(ids.begin(), ids.end());
  // Starts at 1 because 0 is reserved. With the ids 1, 2 and 4294967295 the candidate moves to 2,
  // then 3, and stops there as the next id is larger. Repeated ids are smaller than the candidate
  // by then and are skipped.
  uint32_t candidate = 1;
  for (uint32_t v : ids) {
    if (v > candidate) break;
    if (v == candidate) {
      // Counting on from here would wrap to 0, which does not name an ordinary style.
      if (candidate == UINT32_MAX)
        return base::unexpected(CommandError::invalid_params(id, "no free style id"));
      ++candidate;
    }
  }
  return candidate;
}

// One layer to change. Without a range the whole text is meant, which differs from an empty range:
// that one marks a caret position.
struct StyleTarget {
  doc::LayerId layer = 0;
  std::optional<edit::ByteSpan> range;
};

// What to do to the references of the targeted text: keep them, remove them, or set them to the id
// beside. The id is read only for Set. The clear flags are separate, so overrides can be dropped
// while the references stay.
struct StyleChange {
  enum class Part { Keep, None, Set };
  Part character = Part::Keep, paragraph = Part::Keep;
  uint32_t character_id = 0, paragraph_id = 0;
  bool clear_character_overrides = false, clear_paragraph_overrides = false;
};

const doc::TextContent* text_of(const doc::Document& d, doc::LayerId id) {
  const doc::Layer* l = doc::find_layer(d, id);
  return l ? std::get_if<doc::TextContent>(&l->content) : nullptr;
}

// Takes `layer` first, then `layers`, then the selection, and drops whatever holds no text. A
// `layer` naming an image therefore gives an empty list and does not fall back to the selection.
// The ids returned are known to be text layers of the active document, which is why callers use
// text_of on them without a null check.
std::vector<doc::LayerId> target_type_layers(const Engine& engine, const json& params) {
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return {};
  std::vector<doc::LayerId> ids;
  if (const auto one = json_index(params.is_object() ? engine::param_value(params, "layer") : nullptr))
    ids = {*one};
  else if (const json* many = params.is_object() ? engine::param_value(params, "layers") : nullptr;
           many && many->is_array())
    ids = collect_json_u64s(*many);
  else
    ids = selected_layers_in_order(*slot);
  std::erase_if(ids, [&](doc::LayerId id) { return !text_of(*slot->document, id); });
  return ids;
}

base::expected<std::vector<StyleTarget>, CommandError> style_targets(const Engine& engine,
                                                                     const json& params) {
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return base::unexpected(CommandError::no_active_document());
  const auto ids = target_type_layers(engine, params);
  if (ids.empty()) return base::unexpected(CommandError::failed("no type layer to apply the style to"));
  // With `layers` the range is passed over and the whole texts are meant. Otherwise it is measured
  // in the text of each target, so several selected layers each get their own byte span from the
  // same arguments.
  const bool ranged = params.is_object() && params.contains("range") && !params.contains("layers");
  std::vector<StyleTarget> out;
  for (doc::LayerId id : ids) {
    StyleTarget t{id, std::nullopt};
    if (ranged) t.range = edit::text_range_from_args(text_of(*slot->document, id)->text, params);
    out.push_back(t);
  }
  return out;
}

// The formatting found at one place, with the bytes of the character run it came from. It holds
// copies, so it stays usable after the sheet or the document has changed.
struct TargetFormatting {
  doc::CharStyle character;
  doc::ParagraphStyle paragraph;
  doc::LayerId layer = 0;
  uint64_t run_start = 0, run_end = 0;
};

// Looks only at the first target layer and at the start of its range, which is what a new or
// redefined style is modelled on. Gives nothing when no type layer is targeted.
std::optional<TargetFormatting> formatting_at_target_start(const Engine& engine, const json& params) {
  const auto ids = target_type_layers(engine, params);
  if (ids.empty()) return std::nullopt;
  const doc::TextContent& t = *text_of(*active_slot(engine)->document, ids.front());
  const uint64_t s = edit::text_range_from_args(t.text, params).first;
  TargetFormatting out;
  out.layer = ids.front();
  bool found = false;
  uint64_t pos = 0;
  for (const doc::TextRun& r : doc::text_runs_for_text(t)) {
    // Takes the run that holds the start byte. With runs of 5 and 7 bytes, byte 5 belongs to the
    // second run. Byte 12, the end of the text, lies in no run, so the second condition gives it
    // the last one; an empty text gets its first run in the same way.
    if (pos + r.len > s || pos + r.len == t.text.size()) {
      out.character = r.style;
      out.run_start = pos;
      out.run_end = pos + r.len;
      found = true;
      break;
    }
    pos += r.len;
  }
  if (!found) return std::nullopt;
  // Paragraph runs have their own lengths, so the search for the same byte starts again from the
  // beginning.
  pos = 0;
  for (const doc::ParagraphRun& r : doc::paragraph_runs_for_text(t)) {
    if (pos + r.len > s || pos + r.len == t.text.size()) {
      out.paragraph = r.style;
      return out;
    }
    pos += r.len;
  }
  return std::nullopt;
}

// Describes the styles in the targeted text for display: the shared ids and whether anything is
// overridden. It answers null, not an error, when there is no document or no type layer, so a
// listing can still be given.
json current_style_state(const Engine& engine, const json& params) {
  auto targets = style_targets(engine, params);
  if (!targets) return nullptr;
  const doc::Document& d = *active_slot(engine)->document;
  const doc::TextStyles& sheet = d.text_styles;
  std::vector<uint32_t> chars, paras;
  bool char_override = false, para_override = false;
  for (const StyleTarget& target : *targets) {
    const doc::TextContent& t = *text_of(d, target.layer);
    const uint64_t n = t.text.size();
    const auto [s, e] = target.range.value_or(edit::ByteSpan{0, n});
    const auto paragraphs = doc::paragraph_runs_for_text(t);
    // Start and style of each paragraph run, kept because the character runs further down need the
    // paragraph style they stand in.
    std::vector<std::pair<uint64_t, std::optional<uint32_t>>> para_starts;
    uint64_t u = 0;
    for (const doc::ParagraphRun& r : paragraphs) {
      const uint64_t v = u + r.len;
      para_starts.push_back({u, r.style.style_sheet});
      // A caret belongs to one paragraph. With paragraph runs 0 to 5 and 5 to 9, a caret at 5
      // counts for the second alone; at 9 the end of the text makes it count for the last. An
      // empty text counts as touched whatever the range.
      const bool touched = (u < e && v > s) || (s == e && u <= s && (s < v || v == n)) || n == 0;
      if (touched) {
        paras.push_back(r.style.style_sheet.value_or(0));
        if (!doc::paragraph_style_overrides(sheet, r.style).empty()) para_override = true;
      }
      u = v;
    }
    uint64_t dpos = 0;
    for (const doc::TextRun& r : doc::text_runs_for_text(t)) {
      const uint64_t g = dpos + r.len;
      // Unlike for paragraphs, a caret on the border of two character runs touches both. With
      // differing styles on its two sides the shared character style is then null.
      const bool touched = (dpos < e && g > s) || (s == e && dpos <= s && s <= g) || n == 0;
      if (touched) {
        chars.push_back(r.style.style_sheet.value_or(0));
        // The last paragraph run starting at or before this run gives the base for its overrides.
        // A character run reaching over several paragraph runs is judged by the one it starts in.
        std::optional<uint32_t> para_ref;
        for (const auto& [start, ref] : para_starts)
          if (start <= dpos) para_ref = ref;
        if (!doc::char_style_overrides(sheet, r.style, para_ref, kFamily).empty()) char_override = true;
      }
      dpos = g;
    }
  }
  // Null means mixed or nothing found, while 0 means that all of it has no style or Basic
  // Paragraph. The ids 3, 3 give 3; the ids 3, 0 give null.
  const auto shared = [](const std::vector<uint32_t>& ids) -> json {
    if (ids.empty() || !std::all_of(ids.begin(), ids.end(), [&](uint32_t v) { return v == ids.front(); }))
      return nullptr;
    return ids.front();
  };
  return {{"character", shared(chars)},
          {"characterOverride", char_override},
          {"paragraph", shared(paras)},
          {"paragraphOverride", para_override}};
}

// Re-resolves one layer's runs from the old sheet to the new one, applying the change inside the
// range (the whole text without one); true when the runs changed.
bool reapply_text_styles(doc::TextContent& t, const doc::TextStyles& old_sheet,
                         const doc::TextStyles& new_sheet, std::optional<edit::ByteSpan> range,
                         const StyleChange& change) {
  // Kept for the comparison at the end, since the runs are rebuilt from scratch even where nothing
  // changes.
  const auto stored_runs = t.runs;
  const auto stored_paragraphs = t.paragraphs;
  const uint64_t n = t.text.size();
  const bool whole = !range;
  const auto [rs, re] = range.value_or(edit::ByteSpan{0, n});
  const auto p_runs = doc::paragraph_runs_for_text(t);
  std::vector<uint64_t> p_starts;
  uint64_t pos = 0;
  for (const auto& r : p_runs) {
    p_starts.push_back(pos);
    pos += r.len;
  }
  struct Para {
    uint64_t a, b;
    doc::ParagraphStyle style;
    std::optional<uint32_t> old_ref;
  };
  std::vector<Para> paras;
  size_t ri = 0;
  // A paragraph run can cover several paragraphs, but a change may reach just one of them, so the
  // work goes paragraph by paragraph. Both sequences run in text order, which lets `ri` move
  // forward only.
  for (const auto& [a, b] : text::paragraph_ranges(t.text)) {
    while (ri + 1 < p_runs.size() && p_starts[ri + 1] <= a) ++ri;
    const doc::ParagraphStyle& r = p_runs[ri].style;
    // A paragraph style applies to whole paragraphs: a range of 2 to 4 changes all of a paragraph
    // from 0 to 6. An empty range touches the paragraph holding the caret, and at the end of the
    // text the last one.
    const bool touched = whole || (a < re && b > rs) || (rs == re && rs >= a && (rs < b || b == n));
    std::optional<uint32_t> new_ref = r.style_sheet;
    if (touched && change.paragraph != StyleChange::Part::Keep)
      new_ref =
          change.paragraph == StyleChange::Part::Set ? std::optional(change.paragraph_id) : std::nullopt;
    // Clearing takes the plain result of the new sheet. Otherwise the differences from the old
    // style are carried over onto the new one, which is why both sheets are needed.
    doc::ParagraphStyle style = touched && change.clear_paragraph_overrides
                                    ? doc::resolve_paragraph_style(new_sheet, new_ref)
                                    : doc::rebase_paragraph_style(new_sheet, old_sheet, r, new_ref);
    // The old reference is stored beside the new style because the character runs below have to be
    // measured against the paragraph style they had before.
    paras.push_back({a, b, std::move(style), r.style_sheet});
  }
  // Keeps at least one entry, as par_at and the code after the loop read the first one without
  // asking.
  if (paras.empty())
    paras.push_back({0, 0, p_runs.empty() ? doc::ParagraphStyle{} : p_runs.front().style, std::nullopt});
  // The places where a character run must be split, so that a piece lies in one paragraph and is
  // wholly inside or outside the range. With 12 bytes, paragraphs at 0 and 6 and the range 3 to 8,
  // the cuts are 0, 3, 6, 8 and 12, and a single run becomes four pieces, of which 3 to 6 and 6 to
  // 8 are in range.
  std::vector<uint64_t> cuts;
  for (const Para& p : paras) cuts.push_back(p.a);
  cuts.push_back(rs);
  cuts.push_back(re);
  cuts.push_back(n);
  std::sort(cuts.begin(), cuts.end());
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());

  // The last paragraph starting at or before `p`; this relies on `paras` being in text order.
  const auto par_at = [&](uint64_t p) -> const Para& {
    const Para* found = &paras.front();
    for (const Para& q : paras)
      if (q.a <= p) found = &q;
    return *found;
  };
  std::vector<doc::TextRun> runs;
  const auto c_runs = doc::text_runs_for_text(t);
  // Texts repeat a few styles over many runs: each distinct rebasing is worked out once. Resolving a
  // style through both sheets is by far the dearest step here.
  struct Rebased {
    // Points to a style inside `c_runs`, which outlives this cache. Comparing the address first
    // spares the field by field comparison for the pieces of one run.
    const doc::CharStyle* from;
    std::optional<uint32_t> old_par, par, ref;
    doc::CharStyle to;
  };
  std::vector<Rebased> rebased;
  const auto rebase = [&](const doc::CharStyle& from, std::optional<uint32_t> old_par, std::optional<uint32_t> par,
                          std::optional<uint32_t> ref) -> const doc::CharStyle& {
    for (const Rebased& r : rebased)
      if (r.old_par == old_par && r.par == par && r.ref == ref && (r.from == &from || *r.from == from)) return r.to;
    rebased.push_back({&from, old_par, par, ref,
                       doc::rebase_char_style(new_sheet, old_sheet, from, old_par, par, ref, kFamily)});
    return rebased.back().to;
  };
  rebased.reserve(8);  // each result is copied into the runs before the next rebasing
  pos = 0;
  for (const doc::TextRun& run : c_runs) {
    const uint64_t p0 = pos, p1 = pos + run.len;
    pos = p1;
    uint64_t p = p0;
    while (p < p1) {
      // Finds the first cut after `p`, not at it, so a piece is not empty and the loop moves on.
      // Past the last cut the piece ends with the run.
      auto next = std::upper_bound(cuts.begin(), cuts.end(), p);
      const uint64_t q = next != cuts.end() ? std::min(*next, p1) : p1;
      const Para& par = par_at(p);
      const std::optional<uint32_t> par_ref = par.style.style_sheet;
      // An empty range is not in range for any piece. That is how layers that are not targets pass
      // through with their character references unchanged.
      const bool in_range = whole || (p >= rs && rs < re && q <= re);
      std::optional<uint32_t> new_ref = run.style.style_sheet;
      if (in_range && change.character != StyleChange::Part::Keep)
        new_ref =
            change.character == StyleChange::Part::Set ? std::optional(change.character_id) : std::nullopt;
      // The paragraph style still counts when overrides are cleared: the text falls back to what
      // its paragraph and character styles give together. Without clearing, the overrides are
      // measured from the old paragraph reference and laid over the new one.
      if (in_range && change.clear_character_overrides)
        edit::push_text_run(runs, q - p, doc::resolve_char_style(new_sheet, kFamily, par_ref, new_ref));
      else
        edit::push_text_run(runs, q - p, rebase(run.style, par.old_ref, par_ref, new_ref));
      p = q;
    }
  }
  // An empty text has no pieces, yet its single run holds the formatting that the layer keeps, so
  // it is rebased here. This counts on text_runs_for_text giving at least one run for an empty
  // text.
  if (n == 0) {
    const doc::CharStyle& first = c_runs.front().style;
    std::optional<uint32_t> new_ref = first.style_sheet;
    if (change.character != StyleChange::Part::Keep)
      new_ref =
          change.character == StyleChange::Part::Set ? std::optional(change.character_id) : std::nullopt;
    runs.push_back({0, doc::rebase_char_style(new_sheet, old_sheet, first, std::nullopt,
                                              paras.front().style.style_sheet, new_ref, kFamily)});
  }
  std::vector<doc::ParagraphRun> new_paragraphs;
  for (const Para& p : paras) edit::push_paragraph_run(new_paragraphs, p.b - p.a, p.style);
  // The paragraph list must not end up empty, so an empty text keeps one run of length 0 with its
  // style.
  if (new_paragraphs.empty()) new_paragraphs.push_back({0, paras.front().style});
  t.runs = std::move(runs);
  t.paragraphs = std::move(new_paragraphs);
  // The family, size and colour stored on the content itself mirror the first run, so they are
  // copied after the new runs are in place. Anything that replaces the runs here must leave at
  // least one.
  t.font_family = t.runs.front().style.font_family;
  t.size_pt = t.runs.front().style.size_pt;
  t.color = t.runs.front().style.color;
  // The caller redraws only on true, so a change to the runs that this comparison missed would
  // leave the old picture standing.
  return t.runs != stored_runs || t.paragraphs != stored_paragraphs;
}

// Whether re-resolving the layer against the new sheet can change it: a target, a changed Basic
// Paragraph, or a run that refers to a style whose definition changed. Resolving a run against an
// unchanged definition gives back the run itself, so such layers are left as they are.
bool sheet_change_reaches(const doc::TextContent& t, const doc::TextStyles& old_sheet,
                          const doc::TextStyles& new_sheet) {
  // Checked first because any text can build on Basic Paragraph, even when none of its runs refers
  // to a style.
  if (!(old_sheet.basic == new_sheet.basic)) return true;
  for (const doc::TextRun& r : t.runs)
    if (r.style.style_sheet) {
      const auto* a = doc::find_character_style(old_sheet, *r.style.style_sheet);
      const auto* b = doc::find_character_style(new_sheet, *r.style.style_sheet);
      // A reference that either sheet does not know counts as reached, and the runs are then
      // worked out again instead of being assumed unchanged.
      if (!a || !b || !(*a == *b)) return true;
    }
  for (const doc::ParagraphRun& r : t.paragraphs)
    if (r.style.style_sheet && *r.style.style_sheet != 0) {
      const auto* a = doc::find_paragraph_style(old_sheet, *r.style.style_sheet);
      const auto* b = doc::find_paragraph_style(new_sheet, *r.style.style_sheet);
      if (!a || !b || !(*a == *b)) return true;
    }
  return false;
}

// Installs the sheet and applies the change to the targets as one edit under one label. The result
// is the number of layers drawn again, not the number of targets: applying a style that a layer
// already has counts 0.
base::expected<size_t, CommandError> commit_style_sheet_edit(Engine& engine, const std::string& label,
                                                             doc::TextStyles sheet,
                                                             const std::vector<StyleTarget>& targets,
                                                             const StyleChange& change) {
  if (!active_slot(engine)) return base::unexpected(CommandError::no_active_document());
  size_t rendered = 0;
  auto r = commit_edit(engine, [&](doc::Document& copy) -> EditOutcome {
    // Must be copied before the next line replaces it, because telling a run's overrides from its
    // style's values needs the sheet the run was made with.
    const doc::TextStyles old_sheet = copy.text_styles;
    copy.text_styles = sheet;
    std::vector<doc::LayerId> ids;
    for (const doc::LayerEntry& e : doc::collect_layer_paths(copy))
      if (std::holds_alternative<doc::TextContent>(e.layer->content)) ids.push_back(e.layer->id);
    for (doc::LayerId id : ids) {
      auto* t = std::get_if<doc::TextContent>(&doc::find_layer(copy, id)->content);
      // If the same layer appears twice among the targets, the first entry decides.
      auto target =
          std::find_if(targets.begin(), targets.end(), [&](const StyleTarget& s) { return s.layer == id; });
      if (target == targets.end() && !sheet_change_reaches(*t, old_sheet, copy.text_styles)) continue;
      // A layer that is not a target gets an empty range and a change that keeps everything, so
      // its runs merely follow the new definitions with their references intact.
      const bool changed =
          target != targets.end()
              ? reapply_text_styles(*t, old_sheet, copy.text_styles, target->range, change)
              : reapply_text_styles(*t, old_sheet, copy.text_styles, edit::ByteSpan{0, 0}, StyleChange{});
      if (!changed) continue;
      // The picture must match the runs in the same edit; a text that can't be drawn makes the
      // edit fail and the error goes back to the command.
      if (auto drawn = edit::render_text_layer(copy, *t); !drawn)
        return edit_failure(CommandError::failed(drawn.error()));
      ++rendered;
    }
    // Returned even when no layer changed, since the sheet itself may have: a rename, for
    // instance, has nothing to draw.
    return edit_result(label);
  });
  if (!r) return base::unexpected(r.error());
  return rendered;
}

json attrs_json(const doc::StyleAttrs& a) {
  return doc::style_attrs_to_value(a);
}

// Gives the attributes the definition itself sets and the full styles they lead to, so a reader
// can show both without resolving anything. Basic Paragraph goes through here as well, with its
// own definition.
json paragraph_style_entry(const doc::ParagraphStyleDef& def, const doc::TextStyles& sheet) {
  return {{"characterAttrs", attrs_json(def.char_attrs)},
          {"id", def.id},
          {"name", def.name},
          {"paragraphAttrs", attrs_json(def.para_attrs)},
          {"resolved",
           {{"character",
             doc::char_style_to_value(doc::resolve_char_style(sheet, kFamily, def.id, std::nullopt))},
            {"paragraph", doc::paragraph_style_to_value(doc::resolve_paragraph_style(sheet, def.id))}}}};
}

// Reads the active slot without a check, so a caller must have made sure that a document is open.
json style_list(const Engine& engine, const json& params, StyleKind kind) {
  const doc::TextStyles sheet = active_slot(engine)->document->text_styles;
  json styles = json::array();
  if (kind == StyleKind::Character) {
    // "None" is not stored in the sheet. It is added as a row with id 0 so that it can be picked
    // like the others, and it has no resolved style.
    styles.push_back({{"attrs", json::object()}, {"id", 0}, {"name", "None"}});
    for (const doc::CharacterStyleDef& def : sheet.character)
      styles.push_back({{"attrs", attrs_json(def.attrs)},
                        {"id", def.id},
                        {"name", def.name},
                        {"resolved", doc::char_style_to_value(
                                         doc::resolve_char_style(sheet, kFamily, std::nullopt, def.id))}});
  } else {
    styles.push_back(paragraph_style_entry(sheet.basic, sheet));
    for (const doc::ParagraphStyleDef& def : sheet.paragraph)
      styles.push_back(paragraph_style_entry(def, sheet));
  }
  return {{"current", current_style_state(engine, params)}, {"styles", std::move(styles)}};
}

// A name of white space alone counts as no name, so a caller can't tell it from a missing one.
std::optional<std::string> trimmed_name(const json& params) {
  const json* v = engine::param_value(params, "name");
  if (!v || !v->is_string()) return std::nullopt;
  const std::string_view t = base::trim_unicode_space(v->get_ref<const std::string&>());
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

void merge_attr_map(doc::StyleAttrs& map, bool replace, const std::vector<std::string>& clear,
                    const doc::StyleAttrs& given) {
  // The order matters: first empty the map if asked, then lay the given values over it, then
  // remove. From a=1, b=2 with a=3 given and b to clear, a=3 remains. A key both given and cleared
  // is gone in the end.
  if (replace) map.clear();
  for (const auto& [k, v] : given) map[k] = v;
  for (const std::string& k : clear) map.erase(k);
}

CommandResult no_document() {
  return command_error(CommandError::no_active_document());
}

}  // namespace

// Null parameters name neither `layer` nor `layers`, so this asks about the selection alone.
Availability type_layer_targeted(const Engine& engine) {
  if (!active_slot(engine)) return "no document open";
  if (target_type_layers(engine, nullptr).empty()) return "select a type layer";
  return std::nullopt;
}

// Builds the attributes in layers: first what the text at the start of the target shows, if
// wanted, then the attributes given in the call over it. Everything that can be refused is checked
// before the commit, so a failing call adds no style.
CommandResult new_text_style(Engine& engine, const json& params, StyleKind kind) {
  const std::string id = command_id(kind, "new");
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return no_document();
  doc::TextStyles sheet = slot->document->text_styles;
  auto given = style_attrs_from_args(id, engine::param_value(params, "attrs"));
  if (!given) return command_error(given.error());
  bool from_selection = true, apply = false;
  if (auto refused = engine::read_flags({id, &params}, {{"fromSelection", &from_selection}, {"apply", &apply}}))
    return command_error(std::move(*refused));
  SplitAttrs attrs;
  if (from_selection) {
    // Finding no text to read is not an error; the style then starts with no attributes of its
    // own.
    if (const auto f = formatting_at_target_start(engine, params)) {
      if (kind == StyleKind::Character) {
        // Measured against what the text's paragraph style gives by itself, so the new character
        // style takes up only what the text adds to it.
        attrs.character = doc::char_attr_overrides(
            f->character, doc::resolve_char_style(sheet, kFamily, f->paragraph.style_sheet, std::nullopt));
      } else {
        // Measured against the formatting without any named style. What the text has from its
        // present paragraph style is thus written into the new one, which can stand without it.
        attrs.character = doc::char_attr_overrides(
            f->character, doc::resolve_char_style(sheet, kFamily, std::nullopt, std::nullopt));
        attrs.paragraph =
            doc::paragraph_attr_overrides(f->paragraph, doc::resolve_paragraph_style(sheet, std::nullopt));
      }
      // The derived attributes say which style the text had; the new style does not refer to itself.
      attrs.character.erase("style_sheet");
      attrs.paragraph.erase("style_sheet");
    }
  }
  // Comes after the derived attributes, so a value named in the call wins over the one read from
  // the text.
  for (const auto& [k, v] : given->character) attrs.character[k] = v;
  for (const auto& [k, v] : given->paragraph) attrs.paragraph[k] = v;
  const json* name_value = engine::param_value(params, "name");
  const std::string name =
      name_value && name_value->is_string()
          ? name_value->get<std::string>()
          : doc::unique_style_name(sheet, kind == StyleKind::Paragraph,
                                   kind == StyleKind::Character ? "Character Style" : "Paragraph Style");
  // Taken from the list before the new entry is added; the same id is used below for the change
  // and the answer.
  auto new_id =
      kind == StyleKind::Character ? next_style_id(sheet.character, id) : next_style_id(sheet.paragraph, id);
  if (!new_id) return command_error(new_id.error());
  if (kind == StyleKind::Character)
    sheet.character.push_back({*new_id, name, attrs.character});
  else
    sheet.paragraph.push_back({*new_id, name, attrs.paragraph, attrs.character});
  std::vector<StyleTarget> targets;
  StyleChange change;
  if (apply) {
    // With `apply` a missing target is an error, and it is returned before the commit, so no
    // unused style is left behind. Without it the targets stay empty and no text gets the new
    // style.
    auto t = style_targets(engine, params);
    if (!t) return command_error(t.error());
    targets = std::move(*t);
    if (kind == StyleKind::Character) {
      change.character = StyleChange::Part::Set;
      change.character_id = *new_id;
    } else {
      change.paragraph = StyleChange::Part::Set;
      change.paragraph_id = *new_id;
    }
  }
  auto r = commit_style_sheet_edit(
      engine, kind == StyleKind::Character ? "New Character Style" : "New Paragraph Style", std::move(sheet),
      targets, change);
  if (!r) return command_error(r.error());
  return CommandValue{json{{"id", *new_id}, {"name", name}}};
}

CommandResult duplicate_text_style(Engine& engine, const json& params, StyleKind kind) {
  const std::string id = command_id(kind, "duplicate");
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return no_document();
  doc::TextStyles sheet = slot->document->text_styles;
  // For paragraph styles 0 is accepted, so Basic Paragraph can be copied. For character styles
  // "None" has no definition to copy and is refused.
  auto source = style_id_arg(id, sheet, params, kind, kind == StyleKind::Paragraph);
  if (!source) return command_error(source.error());
  uint32_t copy_id = 0;
  std::string name;
  if (kind == StyleKind::Character) {
    auto next = next_style_id(sheet.character, id);
    if (!next) return command_error(next.error());
    // The search can't fail, as style_id_arg has just found this id in the same sheet.
    auto it = std::find_if(sheet.character.begin(), sheet.character.end(),
                           [&](const doc::CharacterStyleDef& d) { return d.id == *source; });
    // The copy is complete before the insertion, which may move the list's elements and so
    // invalidate `it`. Its id and name are noted as well, because the copy itself is moved away.
    doc::CharacterStyleDef copy{*next, it->name + " copy", it->attrs};
    copy_id = copy.id;
    name = copy.name;
    sheet.character.insert(it + 1, std::move(copy));
  } else {
    auto next = next_style_id(sheet.paragraph, id);
    if (!next) return command_error(next.error());
    auto it = std::find_if(sheet.paragraph.begin(), sheet.paragraph.end(),
                           [&](const doc::ParagraphStyleDef& d) { return d.id == *source; });
    // For Basic Paragraph the search above finds nothing to use and `it` may be the end of the
    // list, so it is read only when the id is not 0.
    const doc::ParagraphStyleDef& from = *source == 0 ? sheet.basic : *it;
    doc::ParagraphStyleDef copy{*next, from.name + " copy", from.para_attrs, from.char_attrs};
    copy_id = copy.id;
    name = copy.name;
    // The copy comes right after its source. Basic Paragraph stands before the list, so its copy
    // goes to the front.
    sheet.paragraph.insert(*source == 0 ? sheet.paragraph.begin() : it + 1, std::move(copy));
  }
  auto r = commit_style_sheet_edit(engine, "Duplicate Style", std::move(sheet), {}, {});
  if (!r) return command_error(r.error());
  return CommandValue{json{{"id", copy_id}, {"name", name}}};
}

// Does its own commit because the text should keep its look: rebasing against the sheet without
// the style could change the values, while here the runs just lose the reference. Neither "None"
// nor Basic Paragraph can be deleted.
CommandResult delete_text_style(Engine& engine, const json& params, StyleKind kind) {
  const std::string id = command_id(kind, "delete");
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return no_document();
  auto gone = style_id_arg(id, slot->document->text_styles, params, kind, false);
  if (!gone) return command_error(gone.error());
  size_t layers = 0;
  auto r = commit_edit(engine, [&](doc::Document& copy) -> EditOutcome {
    if (kind == StyleKind::Character)
      std::erase_if(copy.text_styles.character,
                    [&](const doc::CharacterStyleDef& d) { return d.id == *gone; });
    else
      std::erase_if(copy.text_styles.paragraph,
                    [&](const doc::ParagraphStyleDef& d) { return d.id == *gone; });
    std::vector<doc::LayerId> ids;
    for (const doc::LayerEntry& e : doc::collect_layer_paths(copy))
      if (std::holds_alternative<doc::TextContent>(e.layer->content)) ids.push_back(e.layer->id);
    for (doc::LayerId layer : ids) {
      auto* t = std::get_if<doc::TextContent>(&doc::find_layer(copy, layer)->content);
      bool touched = false;
      // The runs keep their values, which now count as their own formatting.
      if (kind == StyleKind::Character) {
        // A run without a reference compares unequal to any id, so only runs that really used the
        // style are touched.
        for (doc::TextRun& run : t->runs)
          if (run.style.style_sheet == *gone) run.style.style_sheet.reset(), touched = true;
      } else {
        for (doc::ParagraphRun& run : t->paragraphs)
          if (run.style.style_sheet == *gone) run.style.style_sheet.reset(), touched = true;
      }
      // Layers that did not use the style are neither drawn again nor counted in the answer.
      if (!touched) continue;
      if (auto drawn = edit::render_text_layer(copy, *t); !drawn)
        return edit_failure(CommandError::failed(drawn.error()));
      ++layers;
    }
    return edit_result("Delete Style");
  });
  if (!r) return r;
  return CommandValue{json{{"deleted", *gone}, {"layers", layers}}};
}

CommandResult rename_text_style(Engine& engine, const json& params, StyleKind kind) {
  const std::string id = command_id(kind, "rename");
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return no_document();
  doc::TextStyles sheet = slot->document->text_styles;
  // Id 0 is refused for both kinds, so "None" and Basic Paragraph keep their names.
  auto which = style_id_arg(id, sheet, params, kind, false);
  if (!which) return command_error(which.error());
  const auto name = trimmed_name(params);
  if (!name) return command_error(CommandError::invalid_params(id, "missing `name`"));
  if (kind == StyleKind::Character) {
    for (auto& d : sheet.character)
      if (d.id == *which) {
        d.name = *name;
        break;
      }
  } else {
    for (auto& d : sheet.paragraph)
      if (d.id == *which) {
        d.name = *name;
        break;
      }
  }
  // No targets and no change to references: the edit exists for the sheet alone.
  auto r = commit_style_sheet_edit(engine, "Rename Style", std::move(sheet), {}, {});
  if (!r) return command_error(r.error());
  return CommandValue{json{{"id", *which}, {"name", *name}}};
}

// Changes a definition by laying `attrs` over it, emptying it first with `replace` and removing
// the keys in `clear` last. Text that uses the style follows in the same commit, and `layers` in
// the answer tells how many layers were drawn again.
CommandResult set_text_style_attrs(Engine& engine, const json& params, StyleKind kind) {
  const std::string id = command_id(kind, "set");
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return no_document();
  doc::TextStyles sheet = slot->document->text_styles;
  // Basic Paragraph may be changed here, unlike in renaming and deleting.
  auto which = style_id_arg(id, sheet, params, kind, kind == StyleKind::Paragraph);
  if (!which) return command_error(which.error());
  auto given = style_attrs_from_args(id, engine::param_value(params, "attrs"));
  if (!given) return command_error(given.error());
  bool replace = false;
  if (auto refused = engine::read_flags({id, &params}, {{"replace", &replace}})) return command_error(std::move(*refused));
  const json* clear_value = engine::param_value(params, "clear");
  const std::vector<std::string> clear =
      clear_value ? collect_json_strings(*clear_value) : std::vector<std::string>{};
  const auto name = trimmed_name(params);
  if (kind == StyleKind::Paragraph) {
    // Starts at Basic Paragraph and moves to the listed style when the id is not 0. The pointer
    // leads into the local sheet and stays good because no style is added or removed before the
    // merge.
    doc::ParagraphStyleDef* def = &sheet.basic;
    for (auto& d : sheet.paragraph)
      if (*which != 0 && d.id == *which) def = &d;
    // The same list of keys to clear goes to both maps; a key that a map does not hold has no
    // effect on it.
    merge_attr_map(def->char_attrs, replace, clear, given->character);
    merge_attr_map(def->para_attrs, replace, clear, given->paragraph);
    // A name given for Basic Paragraph is passed over without an error, while its attributes are
    // still changed.
    if (name && *which != 0) def->name = *name;
  } else {
    // Refused instead of being dropped, as a character style has no place to store them.
    if (!given->paragraph.empty())
      return command_error(CommandError::invalid_params(id, "character styles have no paragraph attributes"));
    for (auto& d : sheet.character)
      if (d.id == *which) {
        merge_attr_map(d.attrs, replace, clear, given->character);
        if (name) d.name = *name;
      }
  }
  auto r = commit_style_sheet_edit(engine, "Style Options", std::move(sheet), {}, {});
  if (!r) return command_error(r.error());
  // Read after the commit, so the list shows the new definitions. The empty parameters make
  // `current` describe the selection.
  json out = style_list(engine, json::object(), kind);
  out["layers"] = *r;
  out["id"] = *which;
  return CommandValue{std::move(out)};
}

// Points the targeted text at a style. Overrides survive unless `clearOverrides` is set: text
// enlarged by hand keeps its size under the new style.
CommandResult apply_text_style(Engine& engine, const json& params, StyleKind kind) {
  const std::string id = command_id(kind, "apply");
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return no_document();
  uint32_t style = 0;
  // Without an `id` the style stays 0, which takes the present style off. An `id` that is there
  // but unreadable is an error and does not count as 0.
  if (engine::param_value(params, "id")) {
    auto resolved = style_id_arg(id, slot->document->text_styles, params, kind, true);
    if (!resolved) return command_error(resolved.error());
    style = *resolved;
  }
  bool clear = false;
  if (auto refused = engine::read_flags({id, &params}, {{"clearOverrides", &clear}}))
    return command_error(std::move(*refused));
  auto targets = style_targets(engine, params);
  if (!targets) return command_error(targets.error());
  StyleChange change;
  if (kind == StyleKind::Character) {
    // Zero becomes a removed reference, not a stored 0, so text without a style looks the same
    // however it got there.
    change.character = style == 0 ? StyleChange::Part::None : StyleChange::Part::Set;
    change.character_id = style;
    change.clear_character_overrides = clear;
  } else {
    change.paragraph = style == 0 ? StyleChange::Part::None : StyleChange::Part::Set;
    change.paragraph_id = style;
    // For a paragraph style both sorts are cleared, since it also sets character attributes that
    // an override on the text would hide.
    change.clear_character_overrides = change.clear_paragraph_overrides = clear;
  }
  // The sheet goes in as it is; what is to happen is carried by the targets and the change.
  auto r = commit_style_sheet_edit(
      engine, kind == StyleKind::Character ? "Apply Character Style" : "Apply Paragraph Style",
      slot->document->text_styles, *targets, change);
  if (!r) return command_error(r.error());
  return CommandValue{json{{"current", current_style_state(engine, params)}, {"id", style}, {"layers", *r}}};
}

// Both references stay at Keep, so the text falls back to the styles it already has. The character
// kind leaves paragraph overrides alone; the paragraph kind clears both.
CommandResult clear_text_style_override(Engine& engine, const json& params, StyleKind kind) {
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return no_document();
  auto targets = style_targets(engine, params);
  if (!targets) return command_error(targets.error());
  StyleChange change;
  change.clear_character_overrides = true;
  change.clear_paragraph_overrides = kind == StyleKind::Paragraph;
  auto r = commit_style_sheet_edit(engine, "Clear Override", slot->document->text_styles, *targets, change);
  if (!r) return command_error(r.error());
  return CommandValue{json{{"current", current_style_state(engine, params)}, {"layers", *r}}};
}

// Writes the formatting at the start of the target into a style, so that the differences become
// part of the definition. Other text using the style follows through the commit.
CommandResult redefine_text_style(Engine& engine, const json& params, StyleKind kind) {
  const std::string id = command_id(kind, "redefine");
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return no_document();
  doc::TextStyles sheet = slot->document->text_styles;
  const auto f = formatting_at_target_start(engine, params);
  if (!f) return command_error(CommandError::invalid_params(id, "select type to redefine the style from"));
  uint32_t style = 0;
  // An `id` that can't be read as a number is treated like a missing one, and the style is then
  // taken from the text.
  if (json_index(engine::param_value(params, "id"))) {
    auto resolved = style_id_arg(id, sheet, params, kind, kind == StyleKind::Paragraph);
    if (!resolved) return command_error(resolved.error());
    style = *resolved;
  } else if (kind == StyleKind::Paragraph) {
    // Paragraphs without a reference build on Basic Paragraph, so that is what gets redefined for
    // them.
    style = f->paragraph.style_sheet.value_or(0);
  } else {
    if (!f->character.style_sheet)
      return command_error(CommandError::invalid_params(id, "the selected text has no character style"));
    style = *f->character.style_sheet;
  }
  StyleChange change;
  if (kind == StyleKind::Character) {
    doc::CharStyle formatting = f->character;
    // The copy is made to refer to the style being redefined, which may not be the one the text
    // has. The overrides are then the differences from that style.
    formatting.style_sheet = style;
    const doc::StyleAttrs overrides =
        doc::char_style_overrides(sheet, formatting, f->paragraph.style_sheet, kFamily);
    auto it = std::find_if(sheet.character.begin(), sheet.character.end(),
                           [&](const doc::CharacterStyleDef& d) { return d.id == style; });
    if (it == sheet.character.end()) return command_error(CommandError::invalid_params(id, "no such style"));
    // Only the differing fields are written; the other attributes of the style stay as they are.
    for (const auto& [k, v] : overrides) it->attrs[k] = v;
    change.character = StyleChange::Part::Set;
    change.character_id = style;
  } else {
    doc::StyleAttrs own_keys;
    // What the text's character style sets belongs to that style and is taken out again. If it
    // sets the colour and the size was changed by hand, the size goes into the paragraph style and
    // the colour does not.
    if (f->character.style_sheet)
      if (const auto* own = doc::find_character_style(sheet, *f->character.style_sheet))
        own_keys = own->attrs;
    doc::StyleAttrs chars = doc::char_style_overrides(
        sheet, f->character, style == 0 ? std::nullopt : std::optional(style), kFamily);
    for (const auto& [k, v] : own_keys) chars.erase(k);
    const doc::StyleAttrs paras =
        doc::paragraph_attr_overrides(f->paragraph, doc::resolve_paragraph_style(sheet, style));
    // Stays null until a listed style is found, so an unknown id ends in an error and Basic
    // Paragraph is not changed by mistake.
    doc::ParagraphStyleDef* def = style == 0 ? &sheet.basic : nullptr;
    for (auto& d : sheet.paragraph)
      if (style != 0 && d.id == style) def = &d;
    if (!def) return command_error(CommandError::invalid_params(id, "no such style"));
    // The reference to a style is skipped: a definition holds values and does not point to another
    // style.
    for (const auto& [k, v] : chars)
      if (k != "style_sheet") def->char_attrs[k] = v;
    for (const auto& [k, v] : paras)
      if (k != "style_sheet") def->para_attrs[k] = v;
    // For Basic Paragraph the paragraph loses its reference and does not get a stored 0, as in
    // apply_text_style.
    change.paragraph = style == 0 ? StyleChange::Part::None : StyleChange::Part::Set;
    change.paragraph_id = style;
  }
  // The target is the run the formatting was read from, not the whole selection. It is tied to the
  // style, and since its overrides now equal the definition they disappear as overrides. For a
  // paragraph style this reaches the paragraphs the run overlaps.
  const std::vector<StyleTarget> targets{{f->layer, edit::ByteSpan{f->run_start, f->run_end}}};
  auto r = commit_style_sheet_edit(
      engine, kind == StyleKind::Character ? "Redefine Character Style" : "Redefine Paragraph Style",
      std::move(sheet), targets, change);
  if (!r) return command_error(r.error());
  return CommandValue{json{{"current", current_style_state(engine, params)}, {"id", style}, {"layers", *r}}};
}

// Null without a document, for callers that want the data and not a command's error;
// list_text_styles below turns the same case into a refusal.
json text_style_list(const Engine& engine, const json& params, StyleKind kind) {
  if (!active_slot(engine)) return json();
  return style_list(engine, params, kind);
}

CommandResult list_text_styles(Engine& engine, const json& params, StyleKind kind) {
  if (!active_slot(engine)) return no_document();
  return CommandValue{text_style_list(engine, params, kind)};
}

}  // namespace qv::commands

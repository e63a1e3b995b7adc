/*
 * Turns a command's parameter synopsis into a JSON map of starting values and "__" markers, and
 * pushes that map as a command dialog. The markers carry context forward: settle_document_choices
 * reads "__docIds" back to turn a picked list position into the slot that document occupies now,
 * so it has to run before the parameters' slot numbers are used. The remaining functions are
 * stateless helpers that title keys and choice words and work out the unit, scale and rounding of
 * range values. Storing a value and stepping it by key both rest on range_decimals, so a change
 * there alters both.
 */
#include "ui/dialogs/command/command_dialog.hpp"

#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "base/param_spec.hpp"
#include "cms/builtin.hpp"
#include "edit/color/profile_convert.hpp"
#include "engine/catalogue.hpp"
#include "engine/engine.hpp"
#include "i18n/i18n.hpp"
#include "ui/dialogs/adjustment/adjustment_dialog.hpp"
#include "ui/dialogs/stack.hpp"
#include "ui/toolkit/labels.hpp"

namespace qv::ui {

using nlohmann::json;

namespace {

// What the canvas previews besides the filters and the selection modifiers.
constexpr std::array<std::string_view, 14> kPreviewed = {
    "image.mode.bitmap",           "select.refineEdge",           "image.mode.duotone",
    "layer.matting.defringe",      "image.mode.indexedColor",     "image.rotation.arbitrary",
    "image.adjustments.hdrToning", "image.adjustments.matchColor", "image.adjustments.colorLookup",
    "layer.layerStyle.scaleEffects", "image.adjustments.replaceColor", "image.adjustments.selectiveColor",
    "layer.matting.colorDecontaminate", "image.adjustments.shadowsHighlights"};

json colour_array(const std::array<float, 4>& c) {
  return json::array({static_cast<double>(c[0]), static_cast<double>(c[1]), static_cast<double>(c[2]),
                      static_cast<double>(c[3])});
}

// The identity kernel of a square convolution: all 0 but a 1 in the middle cell.
json identity_grid(uint64_t count) {
  // A 3 by 3 kernel has count 9, so cell 9 / 2 = 4 gets the 1; a 5 by 5 one has 25 and gets it in
  // cell 12. A count of 0 gives an empty array.
  json cells = json::array();
  for (uint64_t i = 0; i < count; ++i) cells.push_back(i == count / 2 ? 1 : 0);
  return cells;
}

// Visitor for the kind of a synopsis field, with one overload per kind, each writing under `key`.
// It holds references only, so it is built and used within a single std::visit call.
struct StartingValue {
  const engine::Engine& engine;
  json& fields;
  const std::string& key;
  void operator()(const SpecRange& r) const {
    // JSON has no number for infinity or NaN, so such a default is kept as null, as
    // stored_range_value does.
    fields[key] = std::isfinite(r.def) ? json(static_cast<double>(r.def)) : json(nullptr);
  }
  // The first listed choice, whatever the synopsis names after "=".
  void operator()(const SpecChoice& c) const { fields[key] = c.choices.empty() ? std::string() : c.choices.front(); }
  void operator()(const SpecBool& b) const { fields[key] = b.def; }
  void operator()(const SpecInt& n) const { fields[key] = n.def; }
  void operator()(const SpecText&) const { fields[key] = ""; }
  // -1 stands for no document picked; settle_document_choices passes over negative values.
  void operator()(const SpecDoc&) const { fields[key] = -1; }
  void operator()(const SpecIntArray& a) const {
    // The count is checked before the grid is built, so an oversized one allocates nothing and its
    // key stays out of the map.
    if (a.count <= kMaxGridCells) fields[key] = identity_grid(a.count);
  }
  void operator()(const SpecJson&) const {
    // Other JSON parameters get no entry, so code reading the map must allow for a missing key.
    if (key == "foreground") fields[key] = colour_array(engine.foreground_color);
    else if (key == "background") fields[key] = colour_array(engine.background_color);
  }
};

}  // namespace

bool command_dialog_previews(std::string_view id) {
  return id.starts_with("filter.") || id.starts_with("select.modify.") ||
         std::find(kPreviewed.begin(), kPreviewed.end(), id) != kPreviewed.end();
}

json command_dialog_fields(const AppState& state, const engine::CommandSpec& spec) {
  json fields = json::object();
  fields["__command"] = spec.id;
  fields["__label"] = spec.label;
  fields["__filter"] = true;
  if (command_dialog_previews(spec.id)) fields["__preview"] = true;
  if (spec.id == "select.refineEdge" || spec.id.starts_with("select.modify.")) fields["__view"] = "overlay";
  bool names_document = false;
  for (const SpecField& field : parse_param_spec(spec.params)) {
    std::visit(StartingValue{state.engine, fields, field.key}, field.kind);
    names_document |= std::holds_alternative<SpecDoc>(field.kind);
  }
  // Both lists take one entry per slot, empty slots included (an empty name and a null id), so a
  // position in them equals the slot index at the time of opening. Skipping empty slots would
  // break that match.
  if (names_document) {
    json docs = json::array(), ids = json::array();
    for (const engine::DocumentSlot& slot : state.engine.slots) {
      docs.push_back(slot.document ? slot.document->name : std::string());
      ids.push_back(slot.document ? json(slot.document->id) : json());
    }
    fields["__docs"] = std::move(docs);
    fields["__docIds"] = std::move(ids);
  }
  return fields;
}

base::expected<void, std::string> settle_document_choices(AppState& state, const json& fields, json& params) {
  // For a map that is no object the iterator is a mere placeholder; the next test returns before
  // comparing it.
  const auto ids = fields.is_object() ? fields.find("__docIds") : json::const_iterator();
  if (!fields.is_object() || ids == fields.end() || !ids->is_array() || !params.is_object()) return {};
  const auto command = fields.find("__command");
  const auto synopsis = fields.find("__spec");
  const engine::CommandSpec* spec = command != fields.end() && command->is_string()
                                        ? engine::find_command_spec(state.engine, command->get_ref<const std::string&>())
                                        : nullptr;
  std::string text;
  if (synopsis != fields.end() && synopsis->is_string()) text = synopsis->get<std::string>();
  else if (spec) text = spec->params;
  for (const SpecField& field : parse_param_spec(text)) {
    if (!std::holds_alternative<SpecDoc>(field.kind)) continue;
    const auto chosen = params.find(field.key);
    if (chosen == params.end() || !chosen->is_number_integer() || chosen->get<int64_t>() < 0) continue;
    const auto at = static_cast<uint64_t>(chosen->get<int64_t>());
    // A position past the list, or one whose slot was empty and so holds a null id, leaves the
    // parameter as it is.
    if (at >= ids->size() || !(*ids)[at].is_number_unsigned()) continue;
    const uint64_t id = (*ids)[at].get<uint64_t>();
    const auto& slots = state.engine.slots;
    // Matching is by id because positions shift. With opening ids 7, 9, 12 a choice of 2 means
    // document 12; if the slots now hold just 9 and 12, the choice becomes 1.
    const auto now = std::find_if(slots.begin(), slots.end(),
                                  [&](const engine::DocumentSlot& s) { return s.document && s.document->id == id; });
    if (now == slots.end()) {
      // The document is gone from the slots, so its name has to come from the list saved at
      // opening.
      const auto names = fields.find("__docs");
      const std::string name = names != fields.end() && names->is_array() && at < names->size() &&
                                       (*names)[at].is_string()
                                   ? (*names)[at].get<std::string>()
                                   : std::string();
      return base::unexpected(
          keep_said(state.ui, i18n::phrase("The document “{name}” chosen for {field} is closed.",
                                           {{"name", i18n::name_phrase(name)},
                                            {"field", i18n::phrase(field_title(field.key))}})));
    }
    *chosen = static_cast<int64_t>(now - slots.begin());
  }
  return {};
}

bool parameter_dialogs_on(const engine::Engine& engine) {
  const auto& dialogs = engine.preferences.dialogs;
  const auto it = dialogs.find("enabled");
  // A missing preference, or one that is not a boolean, counts as on.
  return it == dialogs.end() || !it->second.get().is_boolean() || it->second.get().get<bool>();
}

std::pair<bool, uint64_t> open_command_dialog(AppState& state, std::string_view id) {
  const engine::CommandSpec* spec = engine::find_command_spec(state.engine, id);
  if (!spec) return {false, 0};
  json fields = command_dialog_fields(state, *spec);
  return {true, push_dialog(state, DialogKind::Command, std::move(fields))};
}

uint64_t open_spec_command_dialog(AppState& state, std::string_view id, std::string_view label,
                                  std::string_view synopsis, const json& initial) {
  json fields = json::object();
  for (const SpecField& field : parse_param_spec(synopsis))
    std::visit(StartingValue{state.engine, fields, field.key}, field.kind);
  // The caller's fields say what the dialog is for (the plug-in's id): no default of the synopsis
  // replaces them, and no field replaces a marker.
  if (initial.is_object())
    for (const auto& [key, value] : initial.items()) fields[key] = value;
  fields["__command"] = std::string(id);
  fields["__label"] = std::string(label);
  fields["__filter"] = true;
  fields["__preview"] = true;
  // settle_document_choices parses this text in preference to the catalogue's synopsis for the
  // same id.
  fields["__spec"] = std::string(synopsis);
  return push_dialog(state, DialogKind::Command, std::move(fields));
}

std::pair<bool, uint64_t> open_dialog_for_command(AppState& state, std::string_view id) {
  // The generated dialog is the fallback, tried only when no adjustment dialog was opened.
  if (auto opened = open_adjustment_dialog(state, id); opened.first) return opened;
  return open_command_dialog(state, id);
}

std::string title_from_camel(std::string_view key) {
  std::string out;
  out.reserve(key.size() + 4);
  int32_t i = 0;
  // U8_NEXT works with 32-bit indexes, so the length is capped to keep the cast in range.
  const int32_t n = static_cast<int32_t>(std::min<size_t>(key.size(), std::numeric_limits<int32_t>::max()));
  bool first = true;
  while (i < n) {
    const int32_t start = i;
    UChar32 c;
    // Moves `i` past one whole character and leaves `c` negative for ill-formed bytes, so start to
    // `i` spans exactly the bytes just read.
    U8_NEXT(reinterpret_cast<const uint8_t*>(key.data()), i, n, c);
    const std::string_view bytes = key.substr(static_cast<size_t>(start), static_cast<size_t>(i - start));
    if (c < 0) {
      out.append(bytes);  // a byte that is no UTF-8 is kept as it stands
    } else if (first) {
      // The full mapping: a letter such as "ß" raises to two.
      icu::UnicodeString raised(c);
      raised.toUpper();
      raised.toUTF8String(out);
    } else {
      // Every capital gets its own space, so "useRGB" would read "Use R G B"; keys like that need
      // a row in kFieldTitles.
      if (u_isupper(c)) out += ' ';
      out.append(bytes);
    }
    // Ill-formed leading bytes clear this too, so a letter after them is not raised.
    first = false;
  }
  return out;
}

namespace {

// The keys whose words, split at their capitals, make no proper title.
constexpr std::pair<std::string_view, std::string_view> kFieldTitles[] = {
    {"bpc", "Black Point Compensation"},
    {"workingRgb", "Working RGB"},
    {"workingCmyk", "Working CMYK"},
    {"workingGray", "Working Gray"},
    {"policyRgb", "RGB Policy"},
    {"policyCmyk", "CMYK Policy"},
    {"policyGray", "Gray Policy"},
    {"askOnMismatch", "Ask When a Profile Does Not Match"},
    {"askOnPaste", "Ask When Pasting"},
    {"askOnMissing", "Ask When a Profile Is Missing"},
    {"blendTextGamma", "Blend Text Colors Using Gamma"},
    {"simulatePaper", "Simulate Paper Color"},
};

constexpr KeyedWordLabel kChoiceTitles[] = {
    {"intent", "relative", "Relative Colorimetric"},
    {"intent", "absolute", "Absolute Colorimetric"},
    {"monitorProfile", "auto", "Automatic"},
    {"policyRgb", "preserve", "Preserve Embedded Profiles"},
    {"policyCmyk", "preserve", "Preserve Embedded Profiles"},
    {"policyGray", "preserve", "Preserve Embedded Profiles"},
    {"policyRgb", "convert", "Convert to Working Space"},
    {"policyCmyk", "convert", "Convert to Working Space"},
    {"policyGray", "convert", "Convert to Working Space"},
    {"", "working", "Working Space"},
    {"", "working-cmyk", "Working CMYK"},
};

}  // namespace

std::optional<std::string_view> proper_field_title(std::string_view key) {
  for (const auto& [k, title] : kFieldTitles)
    if (k == key) return title;
  return std::nullopt;
}

std::optional<std::string> proper_choice_title(std::string_view key, std::string_view word) {
  // Built-in profile ids are matched first and whatever the key; if the profile comes back null,
  // the table still gets its turn.
  const auto ids = edit::builtin_profile_ids();
  if (std::find(ids.begin(), ids.end(), word) != ids.end())
    if (const cms::SharedProfile profile = cms::builtin_profile(word)) return profile->description;
  if (const auto title = keyed_word_label(kChoiceTitles, key, word)) return std::string(*title);
  return std::nullopt;
}

std::string field_title(std::string_view key, std::string (*words)(std::string_view)) {
  if (const auto proper = proper_field_title(key)) return std::string(*proper);
  return words(key);
}

std::string choice_title(std::string_view key, std::string_view word, std::string (*words)(std::string_view)) {
  if (auto proper = proper_choice_title(key, word)) return std::move(*proper);
  return words(word);
}

std::string_view range_field_unit(std::string_view key, const SpecRange& range) {
  if (base::is_spatial_param(key)) return "px";
  if (key == "amount" && range.hi <= 500) return "%";
  if (key == "angle") return "\u00b0";
  return {};
}

// Testing the low end first keeps zero out of the division. 1..500 has a ratio of exactly 500 and
// stays linear, while 0.05..500 is logarithmic.
bool range_is_logarithmic(const SpecRange& range) { return range.lo > 0 && range.hi / range.lo > 500; }

int range_decimals(const SpecRange& range) {
  const double span = std::abs(static_cast<double>(range.hi) - static_cast<double>(range.lo));
  // The logarithm of a zero or endless span is not finite, and converting that to int is
  // undefined.
  if (!std::isfinite(span) || span <= 0) return 1;
  int decimals = 3 - static_cast<int>(std::floor(std::log10(span)));
  // For 0.05..500 the span alone gives 3 - 2 = 1 decimal, which would round the low end to 0.1.
  // Its own logarithm, about -1.3, floors to -2 and raises the result to 2 decimals.
  if (range_is_logarithmic(range)) decimals = std::max(decimals, -static_cast<int>(std::floor(std::log10(range.lo))));
  return std::clamp(decimals, 0, 6);
}

json stored_range_value(float value, const SpecRange& range) {
  if (!std::isfinite(value)) return nullptr;
  // Crossed ends are a range all the same: std::clamp with lo above hi is undefined.
  const double lo = std::min(range.lo, range.hi), hi = std::max(range.lo, range.hi);
  double v = static_cast<double>(value);
  // Clamping needs both ends finite; with an endless end the value is only rounded.
  if (std::isfinite(lo) && std::isfinite(hi)) v = std::min(std::max(v, lo), hi);
  const double scale = std::pow(10.0, range_decimals(range));
  // In 0..100 one decimal is kept, so 33.333 is scaled to 333.33, rounded to 333 and stored as
  // 33.3.
  return std::round(v * scale) / scale;
}

float range_key_step(float kept, float asked, int steps, const SpecRange& range) {
  // The comparison is made on stored forms, since that is what survives the frame. In 0.05..500 a
  // move from 0.05 to 0.053 is stored as 0.05 again, so the value goes on by one unit to 0.06
  // instead.
  if (steps == 0 || stored_range_value(asked, range) != stored_range_value(kept, range)) return asked;
  const double lo = std::min(range.lo, range.hi), hi = std::max(range.lo, range.hi);
  const double unit = std::pow(10.0, -range_decimals(range));
  const double next = static_cast<double>(kept) + (steps > 0 ? unit : -unit);
  return static_cast<float>(std::isfinite(lo) && std::isfinite(hi) ? std::clamp(next, lo, hi) : next);
}

int64_t saturating_integer(double value) {
  if (std::isnan(value)) return 0;
  const double r = std::round(value);
  // As a double this literal is 2^63, one more than int64_t holds, so the test must be >= to keep
  // that value from the cast. The lower limit, -2^63, is exact. Infinities saturate here as well.
  if (r >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
  if (r <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(r);
}

}  // namespace qv::ui

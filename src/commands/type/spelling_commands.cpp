// Check Spelling: listing the misspelled words of the unlocked text layers with suggestions, one
// word's suggestions, replacing one reported word or every occurrence of a word, and the user
// dictionary. The command keeps nothing between calls; the words to ignore come with each call.
#include "commands/type/spelling_commands.hpp"

#include <algorithm>
#include <string>
#include <unordered_set>

#include "base/text.hpp"
#include "doc/text_search.hpp"
#include "doc/text_style_json.hpp"
#include "doc/tree.hpp"
#include "edit/text_range.hpp"
#include "edit/type_edits.hpp"
#include "engine/commit.hpp"
#include "engine/params.hpp"
#include "text/font_names.hpp"
#include "text/spell.hpp"
#include "edit/params/param_errors.hpp"

namespace qv::commands {

using namespace engine;
using nlohmann::json;

namespace {

// Runs one spelling command whose `action` parameter picks the work. Listing and changing go from
// the active document through a set of target layers to the text of each one, and edits are handed
// on to the shared text replacement functions. Positions cross the command boundary as character
// offsets, while the text is searched and cut by byte offsets, so both directions convert. A
// caller can pass a listed entry's `layer`, `start`, `end` and `word` straight back to change that
// word. The dictionary actions work on the preferences alone and need no open document.
constexpr std::string_view kId = "edit.checkSpelling";

// A missing value and one of another type both come back as empty text, so a caller that must tell
// them from a given empty string looks at the parameter itself, as add_word does.
std::string string_or_empty(const json& params, std::string_view key) {
  const json* v = engine::param_value(params, key);
  return v && v->is_string() ? v->get<std::string>() : std::string();
}

CommandError invalid(std::string_view message) {
  return CommandError::invalid_params(kId, message);
}

// The topmost layer first, as the Layers panel lists them.
std::vector<doc::LayerId> unlocked_text_layers(const doc::Document& document) {
  // Collected from the back of the path list, which puts the topmost layer first. Only the `all`
  // lock keeps a layer out; one with some other lock still takes part.
  std::vector<doc::LayerId> out;
  const auto entries = doc::collect_layer_paths(document);
  for (auto it = entries.rbegin(); it != entries.rend(); ++it)
    if (std::holds_alternative<doc::TextContent>(it->layer->content) && !it->layer->locks.all)
      out.push_back(it->layer->id);
  return out;
}

// Starts from every unlocked text layer and narrows that list, so a named layer that is locked or
// holds no text gives an empty result, not an error. Without an open document the result is empty
// as well; the callers report that case themselves.
ParamResult<std::vector<doc::LayerId>> spelling_target_layers(const Engine& engine, const json& params) {
  const auto all = read_bool(CommandParams{kId, &params}, "allLayers", true);
  if (!all) return base::unexpected(all.error());
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return std::vector<doc::LayerId>{};
  std::vector<doc::LayerId> layers = unlocked_text_layers(*slot->document);
  // The mere presence of `layer` narrows the list, even when `allLayers` is true or left out.
  const bool has_layer = params.is_object() && params.contains("layer");
  if (!*all || has_layer) {
    const auto only = layer_arg_or_active(engine, params);
    // When no layer can be worked out, `only` is empty and every id is removed.
    std::erase_if(layers, [&](doc::LayerId id) { return !only || id != *only; });
  }
  return layers;
}

// Joins the user dictionary and the call's own `ignore` words, all in lower case, so that
// spellings differing only in case fall together as one entry. An `ignore` that is not an array,
// or an element that is not a string, is passed over without an error.
std::unordered_set<std::string> build_ignore_set(const prefs::Preferences& preferences, const json& params) {
  std::unordered_set<std::string> out;
  for (const std::string& w : preferences.user_dictionary) out.insert(text::unicode_lower(w));
  if (const json* ignore = engine::param_value(params, "ignore"); ignore && ignore->is_array())
    for (const json& w : *ignore)
      if (w.is_string()) out.insert(text::unicode_lower(w.get_ref<const std::string&>()));
  return out;
}

// At most the number of words the dictionary holds: a larger count could only ask for memory.
size_t suggestion_count(const json& params, const text::SpellDictionary& dict) {
  // Five suggestions when the count is missing or unreadable. With a dictionary of 3 words the
  // default 5 becomes 3, and a request for 1000000 becomes 3 too.
  const auto n = json_index(engine::param_value(params, "suggestions")).value_or(5);
  return static_cast<size_t>(std::min<uint64_t>(n, dict.words.size()));
}

// The pointer leads into the document itself, so it must not be used after an edit has replaced or
// changed that document. Null stands for an unknown layer as well as for one without text.
const std::string* text_layer_text(const doc::Document& document, doc::LayerId id) {
  const doc::Layer* layer = doc::find_layer(document, id);
  const auto* text = layer ? std::get_if<doc::TextContent>(&layer->content) : nullptr;
  return text ? &text->text : nullptr;
}

// Folds the case of ASCII letters only: "Teh" and "teh" are one entry, while "É" and "é" stay two.
// Adding and removing both compare this way, so what counts as a duplicate is also what gets
// removed.
bool same_entry(std::string_view a, std::string_view b) {
  return a.size() == b.size() && base::ascii_iequal(a, b);
}

bool has_white_space(std::string_view s) {
  // Steps by whole characters, since white space outside ASCII takes several bytes and has to be
  // tested from its first one.
  for (size_t i = 0; i < s.size();) {
    if (base::space_at_front(s.substr(i)) > 0) return true;
    base::utf8_next(s, i);
  }
  return false;
}

// Layers are reported in target order, topmost first, and the words of a layer in the order the
// finder gives them. Nothing is edited, so the text pointers stay good for the whole loop.
CommandResult list_misspellings(Engine& engine, const json& params) {
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  const auto ignore = build_ignore_set(engine.preferences, params);
  const text::SpellDictionary& dict = text::load_spell_dictionary();
  const size_t n = suggestion_count(params, dict);
  json entries = json::array();
  const auto targets = spelling_target_layers(engine, params);
  if (!targets) return command_error(targets.error());
  for (doc::LayerId id : *targets) {
    const std::string* text = text_layer_text(*slot->document, id);
    if (!text) continue;
    // The finder answers in bytes. In "é teh" the word lies at bytes 3 to 6, because "é" takes two
    // bytes, and is reported as characters 2 to 5.
    for (const text::Misspelling& m : text::find_misspellings(dict, *text, ignore))
      entries.push_back({{"end", edit::char_offset_of_byte(*text, m.end)},
                         {"layer", id},
                         {"start", edit::char_offset_of_byte(*text, m.start)},
                         {"suggestions", text::spelling_suggestions(dict, m.word, n)},
                         {"word", m.word}});
  }
  const size_t count = entries.size();
  return CommandValue{json{{"count", count}, {"misspellings", std::move(entries)}}};
}

// Replaces the characters from `start` up to `end` in one layer. All parameters are checked before
// the document is looked at, so a malformed call gets the same answer whether or not a document is
// open.
CommandResult change_word(Engine& engine, const json& params) {
  const auto layer = json_index(engine::param_value(params, "layer"));
  if (!layer) return command_error(invalid("`change` needs `layer`"));
  const auto start = json_index(engine::param_value(params, "start"));
  if (!start) return command_error(invalid("`change` needs `start`"));
  const auto end = json_index(engine::param_value(params, "end"));
  if (!end) return command_error(invalid("`change` needs `end`"));
  const json* replace = engine::param_value(params, "replace");
  if (!replace || !replace->is_string()) return command_error(invalid("`change` needs `replace`"));
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  const std::string* text = text_layer_text(*slot->document, *layer);
  if (!text) return command_error(edit::not_type_layer_error(kId, *layer));
  const uint64_t from = edit::byte_offset_of_char(*text, *start);
  // An `end` before `start` is raised to `start`: 7 and 4 give the empty span 7 to 7, which
  // inserts the replacement there. This also keeps `to - from` below from wrapping round.
  const uint64_t to = edit::byte_offset_of_char(*text, std::max(*start, *end));
  // `word` is an optional guard against a listing that has gone stale because the text was edited
  // in between. It must match exactly, including case, or nothing is replaced.
  if (const json* word = engine::param_value(params, "word"); word && word->is_string()) {
    const std::string found = text->substr(from, to - from);
    if (found != word->get_ref<const std::string&>())
      return command_error(invalid("the text at " + std::to_string(*start) + ".." + std::to_string(*end) +
                                   " is " + doc::quote_for_message(found) + ", not " +
                                   doc::quote_for_message(word->get_ref<const std::string&>())));
  }
  const std::string& with = replace->get_ref<const std::string&>();
  if (auto r = edit::replace_text_in_layer(engine, *layer, {from, to}, with, "Check Spelling"); !r) return r;
  // Worked out from the replacement, not read from `text`, which points into the document as it
  // was before the edit. Putting "the" at character 4 reports 4 to 7.
  json changed = edit::text_match_json(*layer, *start, *start + edit::char_offset_of_byte(with, with.size()));
  changed["changed"] = 1;
  return CommandValue{std::move(changed)};
}

// Replaces every occurrence found in the target layers through one edit call. An empty `word` is
// refused, while an empty `replace` is accepted and deletes the occurrences.
CommandResult change_all(Engine& engine, const json& params) {
  const json* word = engine::param_value(params, "word");
  if (!word || !word->is_string() || word->get_ref<const std::string&>().empty())
    return command_error(invalid("`changeAll` needs `word`"));
  const json* replace = engine::param_value(params, "replace");
  if (!replace || !replace->is_string()) return command_error(invalid("`changeAll` needs `replace`"));
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  const auto layers = spelling_target_layers(engine, params);
  if (!layers) return command_error(layers.error());
  const auto hits = doc::spelling_occurrences(*slot->document, *layers, word->get_ref<const std::string&>(),
                                              [](std::string_view t) { return text::split_words(t); });
  // Finding nothing is a success with zero counts, and it returns before any edit is made.
  if (hits.empty()) return CommandValue{json{{"changed", 0}, {"layers", 0}}};
  size_t count = 0;
  // There is one hit for a layer and one range for an occurrence: two layers with 3 and 1 ranges
  // report 4 changed in 2 layers.
  for (const auto& h : hits) count += h.ranges.size();
  if (auto r = edit::replace_text_in_layers(engine, hits, replace->get_ref<const std::string&>(),
                                            "Check Spelling");
      !r)
    return r;
  return CommandValue{json{{"changed", count}, {"layers", hits.size()}}};
}

// The word is trimmed first, so " teh " is stored as "teh", while "two words" is refused because
// of the space inside.
CommandResult add_word(Engine& engine, const json& params) {
  const std::string word(base::trim_unicode_space(string_or_empty(params, "word")));
  const json* given = engine::param_value(params, "word");
  if (!given || !given->is_string() || word.empty() || has_white_space(word))
    return command_error(invalid("`add` needs a single `word`"));
  ++engine.prefs_revision;
  auto& list = engine.preferences.user_dictionary;
  // Must be decided before the list is touched. A word already there in another ASCII case leaves
  // the list as it is and is reported with `added` false, not as an error.
  const bool added =
      std::none_of(list.begin(), list.end(), [&](const std::string& w) { return same_entry(w, word); });
  if (added) {
    list.push_back(word);
    // Pairs each word with its lower-case form, so that form is made once for a word and not at
    // every comparison. "apple" then sorts before "Zebra", which plain byte order would turn
    // round. The words are moved out of the list here, so it holds nothing usable until it is
    // refilled below.
    std::vector<std::pair<std::string, std::string>> keyed;
    for (std::string& w : list) keyed.emplace_back(text::unicode_lower(w), std::move(w));
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    list.clear();
    for (auto& k : keyed) list.push_back(std::move(k.second));
  }
  apply_performance_prefs(engine);
  return CommandValue{json{{"added", added}, {"userDictionary", list}, {"word", word}}};
}

// An unknown word is no error: the list stays the same and `removed` is false. A missing `word`
// becomes empty text, which add_word does not let into the list.
CommandResult remove_word(Engine& engine, const json& params) {
  const std::string word = string_or_empty(params, "word");
  ++engine.prefs_revision;
  auto& list = engine.preferences.user_dictionary;
  const size_t before = list.size();
  std::erase_if(list, [&](const std::string& w) { return same_entry(w, word); });
  const bool removed = list.size() < before;
  apply_performance_prefs(engine);
  return CommandValue{json{{"removed", removed}, {"userDictionary", list}}};
}

}  // namespace

// An empty optional means the command can run. The answer covers the whole command, including the
// actions that would work without a document.
Availability spelling_available(const Engine& engine) {
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return "no document open";
  if (unlocked_text_layers(*slot->document).empty()) return "the document has no type layers";
  return std::nullopt;
}

CommandResult check_spelling(Engine& engine, const json& params) {
  const json* action_value = engine::param_value(params, "action");
  // A missing `action`, or one that is not a string, means listing. Text that names no action is
  // refused at the end instead of falling back to the list.
  const std::string action =
      action_value && action_value->is_string() ? action_value->get<std::string>() : "list";
  if (action == "list" || action == "check") return list_misspellings(engine, params);
  // Judges a word given by the caller, with the same ignore set and suggestion limit as the
  // listing, and does not look at the document.
  if (action == "suggest") {
    const std::string word = string_or_empty(params, "word");
    const auto ignore = build_ignore_set(engine.preferences, params);
    const text::SpellDictionary& dict = text::load_spell_dictionary();
    return CommandValue{
        json{{"correct", text::is_word_correct(dict, word, ignore)},
             {"suggestions", text::spelling_suggestions(dict, word, suggestion_count(params, dict))},
             {"word", word}}};
  }
  if (action == "change") return change_word(engine, params);
  if (action == "changeAll") return change_all(engine, params);
  if (action == "addToDictionary" || action == "add") return add_word(engine, params);
  if (action == "removeFromDictionary") return remove_word(engine, params);
  return command_error(invalid("unknown action " + doc::quote_for_message(action)));
}

}  // namespace qv::commands

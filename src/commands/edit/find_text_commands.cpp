// Find and Replace Text: one command for find, change, change-and-find-next and change-all over the
// unlocked type layers, remembering the match found last on the engine between calls.
#include <algorithm>
#include <string>

#include "commands/edit/edit_menu_commands.hpp"
#include "doc/text_search.hpp"
#include "doc/tree.hpp"
#include "edit/type_edits.hpp"
#include "edit/text_range.hpp"
#include "engine/engine.hpp"
#include "engine/params.hpp"

namespace qv::commands {

using namespace engine;
using nlohmann::json;

namespace {

// Finds and replaces text across type layers, one call at a time, with the engine's find_cursor as
// the memory between calls. run_find_and_replace_text reads the options and builds the ordered
// list of layers to walk. "changeAll" replaces the whole set of hits and drops the cursor; the
// other actions first replace the match under the cursor where asked, then go on to search, which
// moves the cursor to the next match. The cursor is only a remembered position, so it is compared
// with fresh matches before text is replaced.
constexpr std::string_view kId = "edit.findAndReplaceText";

// The one test of what may be searched, shared by the availability check and the command, so both
// agree on which layers count.
bool searchable(const doc::Layer& layer) {
  return std::holds_alternative<doc::TextContent>(layer.content) && !layer.locks.all;
}

// Returns null both for an id that is no longer in the document and for a layer that holds no
// text, so callers need just one check.
const doc::TextContent* text_of(const doc::Document& d, doc::LayerId id) {
  const doc::Layer* layer = doc::find_layer(d, id);
  return layer ? std::get_if<doc::TextContent>(&layer->content) : nullptr;
}

// The defaults match those used when the parameters are read; an absent "replace" stays empty,
// which deletes the matched text.
struct FindOptions {
  std::string find, replace;
  bool case_sensitive = false, whole_word = false, forward = true;
};

// Used by the search and by the check of the cursor, so both judge a match by the same options.
std::vector<doc::ByteRange> matches_in(const doc::TextContent& text, const FindOptions& o) {
  return edit::find_text_matches(text.text, o.find, o.case_sensitive, o.whole_word);
}

// The search of "find" (and the second half of "changeFind"): from the cursor's layer round the list
// back to it, the cursor's own layer searched past the cursor first.
CommandResult search(Engine& engine, const std::vector<doc::LayerId>& layers, const FindOptions& o,
                     json changed) {
  // Built while "changed" still holds its value, since the success path moves it away. A
  // replacement is therefore reported even when no further match is found.
  const json nothing{{"changed", changed}, {"found", nullptr}};
  if (layers.empty()) {
    engine.find_cursor.reset();
    return CommandValue{nothing};
  }
  const doc::Document& d = *active_slot(engine)->document;
  const auto cursor = engine.find_cursor;
  // Starts at the first layer when there is no cursor or its layer is not in the list.
  size_t h = 0;
  if (cursor)
    if (auto it = std::find(layers.begin(), layers.end(), cursor->layer); it != layers.end())
      h = static_cast<size_t>(it - layers.begin());
  const size_t n = layers.size();
  // Runs n + 1 times so that the starting layer comes up twice: first only past the cursor, and
  // last as a whole, which catches matches on the other side of it. With layers A, B, C and the
  // cursor in B the order is B, C, A, B.
  for (size_t t = 0; t <= n; ++t) {
    const doc::LayerId id = layers[(h + t) % n];
    const doc::TextContent* text = text_of(d, id);
    if (!text) continue;
    const auto found = matches_in(*text, o);
    std::optional<doc::ByteRange> match;
    if (t == 0 && cursor && cursor->layer == id) {
      // Forward accepts a match starting at or after the cursor's end; backward scans from the
      // last match for one ending at or before its start. The current match itself fits neither
      // test, so repeated calls move on.
      if (o.forward) {
        auto it = std::find_if(found.begin(), found.end(),
                               [&](const doc::ByteRange& m) { return m.first >= cursor->end; });
        if (it != found.end()) match = *it;
      } else {
        auto it = std::find_if(found.rbegin(), found.rend(),
                               [&](const doc::ByteRange& m) { return m.second <= cursor->start; });
        if (it != found.rend()) match = *it;
      }
    } else if (!found.empty()) {
      match = o.forward ? found.front() : found.back();
    }
    if (!match) continue;
    // Records the byte range just found, which a following "change" will compare against and
    // replace.
    engine.find_cursor = Engine::FindCursor{id, match->first, match->second};
    // Copied out before the layer is made active, because text points into the document.
    const std::string matched = text->text.substr(match->first, match->second - match->first);
    // Selecting the match's layer is a view change: a saved document stays saved.
    if (auto made = make_layer_active(engine, id); !made) return command_error(made.error());
    json report = edit::text_match_json(id, match->first, match->second);
    report["text"] = matched;
    return CommandValue{json{{"changed", std::move(changed)}, {"found", std::move(report)}}};
  }
  // The whole round found nothing, so the old position is dropped and the next search starts from
  // the first layer.
  engine.find_cursor.reset();
  return CommandValue{nothing};
}

}  // namespace

// An empty optional means available; otherwise the string is the reason shown. One searchable
// layer is enough to stop looking.
Availability find_text_available(const Engine& engine) {
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return "no document open";
  for (const doc::LayerEntry& e : doc::collect_layer_paths(*slot->document))
    if (searchable(*e.layer)) return std::nullopt;
  return "the document has no type layers";
}

CommandResult run_find_and_replace_text(Engine& engine, const json& params) {
  const CommandParams p{kId, &params};
  const json* find = p.get("find");
  // An empty search text is refused together with a missing one, as it would give nothing definite
  // to match.
  if (!find || !find->is_string() || find->get_ref<const std::string&>().empty())
    return command_error(p.invalid("missing `find`"));
  FindOptions o;
  o.find = find->get<std::string>();
  if (const json* r = p.get("replace"); r && r->is_string()) o.replace = r->get<std::string>();
  const auto case_sensitive = read_bool(p, "caseSensitive", false);
  if (!case_sensitive) return command_error(case_sensitive.error());
  const auto whole_word = read_bool(p, "wholeWord", false);
  if (!whole_word) return command_error(whole_word.error());
  const auto forward = read_bool(p, "forward", true);
  if (!forward) return command_error(forward.error());
  const auto all_layers_read = read_bool(p, "allLayers", true);
  if (!all_layers_read) return command_error(all_layers_read.error());
  const bool all_layers = *all_layers_read;
  o.case_sensitive = *case_sensitive;
  o.whole_word = *whole_word;
  o.forward = *forward;
  const json* action_value = p.get("action");
  const std::string action =
      action_value && action_value->is_string() ? action_value->get<std::string>() : std::string("changeAll");
  DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());

  std::vector<doc::LayerId> layers;
  for (const doc::LayerEntry& e : doc::collect_layer_paths(*slot->document))
    if (searchable(*e.layer)) layers.push_back(e.layer->id);
  // Forward walks the collected layers in reverse and backward walks them as collected. The search
  // itself always steps upward through this list.
  if (o.forward) std::reverse(layers.begin(), layers.end());
  if (!all_layers) {
    const auto only = layer_arg_or_active(engine, params);
    // A layer that is locked or holds no text is not in the list, so naming it leaves nothing to
    // search and does not fall back to the other layers.
    const bool listed = only && std::find(layers.begin(), layers.end(), *only) != layers.end();
    layers = listed ? std::vector<doc::LayerId>{*only} : std::vector<doc::LayerId>{};
  }

  // This is also the action taken when "action" is missing or not a string.
  if (action == "changeAll") {
    const auto hits = doc::text_layer_occurrences(*slot->document, layers, [&](std::string_view text) {
      return edit::find_text_matches(text, o.find, o.case_sensitive, o.whole_word);
    });
    size_t count = 0;
    for (const auto& h : hits) count += h.ranges.size();
    // Returns before the edit, so a search without hits makes no change to the document.
    if (hits.empty()) return CommandValue{json{{"count", 0}, {"layers", 0}}};
    if (auto r = edit::replace_text_in_layers(engine, hits, o.replace, "Replace All Text"); !r) return r;
    // The replacement shifts byte offsets, so a remembered range may no longer mark a match.
    engine.find_cursor.reset();
    return CommandValue{json{{"count", count}, {"layers", hits.size()}}};
  }
  if (action != "find" && action != "change" && action != "changeFind")
    return command_error(p.invalid("unknown action `" + action + "` (find|change|changeFind|changeAll)"));

  json changed = nullptr;
  if (action != "find" && engine.find_cursor) {
    const Engine::FindCursor cursor = *engine.find_cursor;
    const doc::TextContent* text = text_of(*slot->document, cursor.layer);
    const auto found = text ? matches_in(*text, o) : std::vector<doc::ByteRange>{};
    // The text or the options may have changed since the match was found. Only a range that is
    // still an exact match is replaced; otherwise "change" also goes on to search and acts as a
    // find.
    if (std::find(found.begin(), found.end(), doc::ByteRange{cursor.start, cursor.end}) != found.end()) {
      if (auto r = edit::replace_text_in_layer(engine, cursor.layer, {cursor.start, cursor.end}, o.replace,
                                               "Replace Text");
          !r)
        return r;
      // The cursor shrinks to the point behind the inserted text, so a forward search does not
      // match inside it. Replacing bytes 10 to 13 with five bytes puts the cursor at 15, and the
      // reported range is 10 to 15.
      const uint64_t after = cursor.start + o.replace.size();
      engine.find_cursor = Engine::FindCursor{cursor.layer, after, after};
      changed = edit::text_match_json(cursor.layer, cursor.start, cursor.start + o.replace.size());
      if (action == "change") return CommandValue{json{{"changed", changed}}};
    }
  }
  return search(engine, layers, o, std::move(changed));
}

}  // namespace qv::commands

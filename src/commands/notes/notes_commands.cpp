// The notes commands and the notes import.
#include "commands/notes/notes_commands.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>

#include "base/text.hpp"
#include "base/utc_time.hpp"
#include "color/color.hpp"
#include "engine/commit.hpp"
#include "engine/engine.hpp"
#include "engine/params.hpp"
#include "io/linked_file_read.hpp"
#include "io/open_save.hpp"

namespace qv::commands {

using namespace engine;
using nlohmann::json;

namespace {

// JSON has no form for NaN or infinity, so such a value is written as null.
json finite_or_null(double v) { return std::isfinite(v) ? json(v) : json(nullptr); }

// A value of another type counts as absent, so callers fall back or leave the field alone instead
// of failing.
std::optional<std::string> string_param(const json& params, std::string_view key) {
  const json* v = engine::param_value(params, key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

// "color" by the colour rule, pale yellow when it is absent or null; red, green and blue only.
base::expected<color::Color, CommandError> note_color(const json& params, std::string_view id) {
  auto c = read_color_arg({id, &params}, "color", {1.0f, 1.0f, 0.51f, 1.0f});
  if (!c) return base::unexpected(std::move(c.error()));
  // The fourth component read from the parameter is dropped: the colour is stored as three Rgb
  // values with an unused fourth of zero, and is fully opaque.
  return color::Color{raster::ColorMode::Rgb, {(*c)[0], (*c)[1], (*c)[2], 0.0f}, 1.0f};
}

const doc::Document* active_document(const Engine& engine) {
  const DocumentSlot* slot = active_slot(engine);
  return slot ? slot->document.get() : nullptr;
}

}  // namespace

// The index is the note's place in the document's list and is not stored in the note, so it holds
// only until a note before it is deleted. The colour is converted to Rgb whatever mode it was
// stored in.
json note_to_json(size_t index, const doc::Note& note) {
  const color::Rgb rgb = color::color_to_rgb(note.color);
  return {{"author", note.author},
          {"color", json::array({finite_or_null(rgb[0]), finite_or_null(rgb[1]), finite_or_null(rgb[2])})},
          {"index", index},
          {"modified", note.modified},
          {"open", note.open},
          {"position", json::array({finite_or_null(note.position[0]), finite_or_null(note.position[1])})},
          {"text", note.text}};
}

json notes_to_json(std::span<const doc::Note> notes) {
  json list = json::array();
  for (size_t i = 0; i < notes.size(); ++i) list.push_back(note_to_json(i, notes[i]));
  return {{"notes", std::move(list)}};
}

// Keeps the digits of the first 19 characters, the length of YYYY-MM-DDTHH:MM:SS, between "D:" and
// "Z". The result is D:YYYYMMDDHHMMSSZ; fractions of a second and anything else after the seconds
// are dropped. A shorter text gives an empty string.
std::string note_timestamp_from(std::string_view text) {
  if (text.size() < 19) return {};
  std::string out = "D:";
  for (char c : text.substr(0, 19))
    if (c >= '0' && c <= '9') out += c;
  return out + "Z";
}

std::string note_timestamp() { return note_timestamp_from(base::utc_timestamp_text()); }

// Shared by the commands that act on one note. Success also tells the caller that a document is
// active and that the index lies inside its list.
base::expected<size_t, CommandError> note_index_param(const Engine& engine, const json& params, std::string_view command) {
  const doc::Document* d = active_document(engine);
  if (!d) return base::unexpected(CommandError::no_active_document());
  const auto index = json_index(engine::param_value(params, "index"));
  if (!index) return base::unexpected(CommandError::invalid_params(command, "pass `index`"));
  // Compared before the narrowing below, so a huge index is refused and cannot wrap into a valid
  // one.
  if (*index >= d->notes.size())
    return base::unexpected(
        CommandError::invalid_params(command, fmt::format("no note {} (the document has {})", *index, d->notes.size())));
  return static_cast<size_t>(*index);
}

Availability require_notes(const Engine& engine) {
  const doc::Document* d = active_document(engine);
  if (!d) return "no document open";
  if (d->notes.empty()) return "the document has no notes";
  return std::nullopt;
}

CommandResult notes_add(Engine& engine, const json& params) {
  constexpr std::string_view kId = "notes.add";
  if (!active_document(engine)) return command_error(CommandError::no_active_document());
  const auto x = json_number(engine::param_value(params, "x")), y = json_number(engine::param_value(params, "y"));
  if (!x || !y) return command_error(CommandError::invalid_params(kId, "pass `x` and `y`"));
  if (!std::isfinite(*x) || !std::isfinite(*y))
    return command_error(CommandError::invalid_params(kId, "coordinates must be finite"));
  doc::Note note;
  note.author = string_param(params, "author").value_or("");
  note.text = string_param(params, "text").value_or("");
  // A new note is open unless the parameters say otherwise: read_flags is given the field itself,
  // so the default must be set before the call.
  note.open = true;
  if (auto refused = read_flags({kId, &params}, {{"open", &note.open}}))
    return command_error(std::move(*refused));
  auto colour = note_color(params, kId);
  if (!colour) return command_error(std::move(colour.error()));
  note.color = *colour;
  note.position = {*x, *y};
  // The popup is a rectangle of left, top, right and bottom, 240 by 140, starting 20 right of and
  // below the note. A note at (100, 50) gets 120, 70, 360, 190.
  note.popup = {*x + 20, *y + 20, *x + 260, *y + 160};
  note.modified = note_timestamp();
  return commit_edit(engine, [&](doc::Document& d) -> EditOutcome {
    // Read before the append, when the size equals the index the new note will get.
    const size_t index = d.notes.size();
    d.notes.push_back(note);
    return edit_result("New Note", std::nullopt, json{{"index", index}, {"note", note_to_json(index, note)}});
  });
}

// Edits a copy of the note and compares it with the stored one, so a call that changes nothing
// returns without making an undo step.
CommandResult notes_set(Engine& engine, const json& params) {
  constexpr std::string_view kId = "notes.set";
  auto index = note_index_param(engine, params, kId);
  if (!index) return command_error(std::move(index.error()));
  // The document needs no null check because note_index_param has already succeeded. This is a
  // reference into the document's list, so whatever is derived from it is worked out before the
  // commit.
  const doc::Note& old = active_document(engine)->notes[*index];
  doc::Note note = old;
  if (auto t = string_param(params, "text")) note.text = *t;
  if (auto a = string_param(params, "author")) note.author = *a;
  // The key is tested first because note_color returns the default yellow for an absent colour,
  // which would recolour the note on every edit. An explicit null does reset it to that yellow.
  if (params.contains("color")) {
    auto colour = note_color(params, kId);
    if (!colour) return command_error(std::move(colour.error()));
    note.color = *colour;
  }
  if (auto refused = read_flags({kId, &params}, {{"open", &note.open}}))
    return command_error(std::move(*refused));
  const auto x = json_number(engine::param_value(params, "x")), y = json_number(engine::param_value(params, "y"));
  if (x || y) {
    // Either coordinate may be given alone; the other keeps its stored value.
    const double nx = x.value_or(old.position[0]), ny = y.value_or(old.position[1]);
    if (!std::isfinite(nx) || !std::isfinite(ny))
      return command_error(CommandError::invalid_params(kId, "coordinates must be finite"));
    // The popup is shifted by the same distance as the note, so it keeps its size and its offset.
    // Moving a note from (100, 50) to (110, 45) adds 10 to both horizontal edges and takes 5 from
    // both vertical ones.
    const double dx = nx - old.position[0], dy = ny - old.position[1];
    note.position = {nx, ny};
    note.popup = {old.popup[0] + dx, old.popup[1] + dy, old.popup[2] + dx, old.popup[3] + dy};
  }
  if (note == old) return json{{"changed", false}, {"index", *index}, {"note", note_to_json(*index, old)}};
  // Only a change of text or author renews the time; moving, recolouring or opening a note does
  // not. This has to follow the comparison above, since a new time would make every call look like
  // a change.
  if (note.text != old.text || note.author != old.author) note.modified = note_timestamp();
  // Decides the name of the undo step. A call that changes both position and text is named as a
  // move.
  const bool moved = note.position[0] != old.position[0] || note.position[1] != old.position[1];
  const size_t i = *index;
  return commit_edit(engine, [&](doc::Document& d) -> EditOutcome {
    d.notes[i] = note;
    return edit_result(moved ? "Move Note" : "Edit Note", std::nullopt,
                       json{{"changed", true}, {"index", i}, {"note", note_to_json(i, note)}});
  });
}

CommandResult notes_delete(Engine& engine, const json& params) {
  bool all = false;
  if (auto refused = read_flags({"notes.delete", &params}, {{"all", &all}})) return command_error(std::move(*refused));
  if (all) {
    return commit_edit(engine, [&](doc::Document& d) -> EditOutcome {
      // Counted before the list is cleared, since the result reports how many notes went.
      const size_t n = d.notes.size();
      d.notes.clear();
      return edit_result("Delete All Notes", std::nullopt, json{{"deleted", n}, {"remaining", 0}});
    });
  }
  auto index = note_index_param(engine, params, "notes.delete");
  if (!index) return command_error(std::move(index.error()));
  return commit_edit(engine, [&](doc::Document& d) -> EditOutcome {
    // Every later note moves down by one, so indices a caller obtained earlier for those notes no
    // longer match.
    d.notes.erase(d.notes.begin() + static_cast<std::ptrdiff_t>(*index));
    return edit_result("Delete Note", std::nullopt, json{{"deleted", 1}, {"remaining", d.notes.size()}});
  });
}

CommandResult notes_list(Engine& engine, const json&) {
  const doc::Document* d = active_document(engine);
  if (!d) return command_error(CommandError::no_active_document());
  return json(notes_to_json(d->notes));
}

// ---------------------------------------------------------------- import

CommandResult import_notes(Engine& engine, std::string_view name, std::span<const uint8_t> bytes) {
  std::vector<doc::Note> notes;
  {
    // Only the notes outlive this block: the rest of the opened file goes at once.
    auto opened = io::open_document(name, bytes);
    if (!opened) return command_error(CommandError::failed(fmt::format("{}: {}", name, opened.error().text())));
    notes = std::move(opened->document.notes);
  }
  if (notes.empty()) return command_error(CommandError::failed(fmt::format("{} has no notes", name)));
  const doc::Document* d = active_document(engine);
  if (!d) return command_error(CommandError::no_active_document());
  // Keeps an imported note at least 16 pixels from the right edge and 20 from the bottom: a width
  // of 800 allows x up to 784. The outer max covers a canvas smaller than that, where the limit
  // would be negative and is 0 instead.
  const double max_x = std::max(double(d->width) - 16, 0.0), max_y = std::max(double(d->height) - 20, 0.0);
  for (doc::Note& n : notes) {
    const double x = std::min(std::max(n.position[0], 0.0), max_x);
    const double y = std::min(std::max(n.position[1], 0.0), max_y);
    // The popup follows the note by the same correction. A note at x -30 is brought to 0, and its
    // popup moves 30 to the right. The popup itself is not held to the canvas.
    const double dx = x - n.position[0], dy = y - n.position[1];
    n.position = {x, y};
    n.popup = {n.popup[0] + dx, n.popup[1] + dy, n.popup[2] + dx, n.popup[3] + dy};
  }
  return commit_edit(engine, [&](doc::Document& edited) -> EditOutcome {
    // Appended after the existing notes, so their indices stay valid. The result lists all notes
    // of the document, not just the imported ones.
    edited.notes.insert(edited.notes.end(), notes.begin(), notes.end());
    return edit_result("Import Notes", std::nullopt, json{{"imported", notes.size()}, {"notes", notes_to_json(edited.notes)["notes"]}});
  });
}

CommandResult import_notes_command(Engine& engine, const json& params) {
  const json* p = engine::param_value(params, "path");
  if (!p || !p->is_string())
    return command_error(CommandError::invalid_params("file.import.notes", "pass `path` (.psd, .psb or .qvdoc)"));
  const std::string path = p->get<std::string>();
  auto bytes = io::read_linked_file(path);
  if (!bytes) return command_error(CommandError::failed(fmt::format("{}: {}", path, bytes.error())));
  // The last component, either separator, a trailing one ignored; a root or ".." keeps the path whole.
  std::string_view v = path;
  while (!v.empty() && (v.back() == '/' || v.back() == '\\')) v.remove_suffix(1);
  // For "a/b.psd/" the trailing slash is already gone, so the cut falls after "a" and leaves
  // "b.psd". For "/" nothing is left and the whole path is used.
  const size_t cut = v.find_last_of("/\\");
  std::string_view last = cut == std::string_view::npos ? v : v.substr(cut + 1);
  if (last.empty() || last == "..") last = path;
  return import_notes(engine, base::utf8_lossy(last), *bytes);
}

}  // namespace qv::commands

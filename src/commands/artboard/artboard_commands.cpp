// The artboard commands and what they share.
#include "commands/artboard/artboard_commands.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/numeric.hpp"
#include "doc/tree.hpp"
#include "edit/layers/align.hpp"
#include "edit/layers/tree_edits.hpp"
#include "engine/commit.hpp"
#include "engine/engine.hpp"
#include "engine/params.hpp"

namespace qv::commands {

using namespace engine;
using nlohmann::json;

namespace {

// Creates artboards from nothing, from a group or from selected layers, and changes an existing
// board or clears the guides inside it. An artboard is a group layer whose content carries a
// rectangle, a background and a preset name. Handlers resolve their target and parse the rectangle
// and background first, then change the document inside commit_edit or through edit_artboard, so a
// bad rectangle, background or preset is refused before any edit starts. The three creating
// handlers then enlarge the canvas to hold the boards, and the two that insert a new layer also
// select it.
constexpr ArtboardPreset kPresets[] = {
    {"iPhone 14", 390, 844},     {"iPhone 14 Pro Max", 430, 932}, {"Android 1080p", 360, 640},
    {"iPad Pro 12.9", 1024, 1366}, {"Web 1280", 1280, 800},       {"Web 1366", 1366, 768},
    {"Web 1920", 1920, 1080},    {"Instagram Post", 1080, 1080},  {"Letter", 612, 792},
    {"A4", 595, 842},
};

// Saturates instead of wrapping. Callers add two 32-bit values in 64 bits, which cannot overflow,
// and then clamp: 2147483647 + 100 stays 2147483647.
int32_t clamp32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// A JSON integer as it is, a float rounded half away from zero; both clamped to 32 bits.
std::optional<int32_t> whole(const json* v) {
  // A missing key and a value of another type look the same to callers, so {"x":"12"} falls back
  // just as if x were not given.
  if (!v || !v->is_number()) return std::nullopt;
  // Unsigned values are tested first because the JSON library also reports them as integers. The
  // cap at INT64_MAX keeps a huge value from turning negative in the cast and clamping to the
  // wrong end.
  if (v->is_number_unsigned()) return clamp32(static_cast<int64_t>(std::min<uint64_t>(v->get<uint64_t>(), INT64_MAX)));
  if (v->is_number_integer()) return clamp32(v->get<int64_t>());
  const double d = std::round(v->get<double>());
  // NaN has no nearest integer, so it counts as absent; infinities go on to the saturating cast.
  if (std::isnan(d)) return std::nullopt;
  return base::saturate_cast<int32_t>(d);
}

// Writes sizes rather than right and bottom edges, the same form the "rect" parameter takes, so a
// returned rectangle can be passed back in.
json rect_json(const geom::Rect& r) { return json::array({r.x0, r.y0, r.width(), r.height()}); }

const doc::Layer* active_layer_of(const DocumentSlot& slot) {
  return slot.active_layer_id ? doc::find_layer(*slot.document, *slot.active_layer_id) : nullptr;
}

bool is_top_level(const doc::Document& d, doc::LayerId id) {
  // Looks only at the outermost list and does not descend into groups, so a nested layer gives
  // false.
  return std::any_of(d.layers.begin(), d.layers.end(), [&](const doc::Layer& l) { return l.id == id; });
}

geom::Rect canvas_of(const doc::Document& d) { return doc::canvas_rect(d); }

// Makes `id` the active and only selected layer once the edit is installed.
void select_only(Engine& engine, doc::LayerId id) {
  // The slot is not checked for null: callers have already returned when there is none, and they
  // get here only after a successful commit.
  DocumentSlot* slot = active_slot(engine);
  slot->active_layer_id = id;
  slot->selected_layers = {id};
  // Must follow the two assignments above, so that the selection held by the history matches the
  // new one.
  slot->history.current_selection = slot->layer_selection();
}

}  // namespace

// The span points at a constant array with static lifetime, so callers may keep it.
std::span<const ArtboardPreset> artboard_size_presets() { return kPresets; }

std::optional<std::pair<uint32_t, uint32_t>> find_artboard_preset(std::string_view name) {
  // Folds A to Z only, so the result does not depend on the locale and other bytes must match
  // exactly.
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
  // The length test comes first, which keeps std::equal inside the preset name. "iphone 14" gives
  // 390 x 844 and cannot match "iPhone 14 Pro Max".
  for (const ArtboardPreset& p : kPresets)
    if (p.name.size() == name.size() &&
        std::equal(name.begin(), name.end(), p.name.begin(), [&](char a, char b) { return lower(a) == lower(b); }))
      return std::pair{p.width, p.height};
  return std::nullopt;
}

// Accepts two forms. A "rect" array replaces the fallback as a whole and the single keys are then
// ignored; otherwise x, y, width and height each replace their own part of it. The id only labels
// the error.
base::expected<geom::Rect, CommandError> parse_artboard_rect(const json& params, const geom::Rect& fallback,
                                                             std::string_view id) {
  // Held in 64 bits so that position plus size can be summed before clamping.
  int64_t x = fallback.x0, y = fallback.y0, w = fallback.width(), h = fallback.height();
  if (params.is_object()) {
    if (const json* r = engine::param_value(params, "rect"); r && r->is_array()) {
      std::vector<int32_t> n;
      for (const json& e : *r)
        if (auto v = whole(&e)) n.push_back(*v);
      // The count is tested before n[2] and n[3] are read. Elements that are not numbers were left
      // out above, so [0,0,"a",100] yields three values and is refused.
      if (n.size() != 4 || n[2] < 1 || n[3] < 1)
        return base::unexpected(CommandError::invalid_params(id, "\"rect\" must be [x, y, width, height] with a positive size"));
      // Turns sizes into edges: [10,20,300,400] becomes x1 = 310 and y1 = 420.
      return geom::Rect{n[0], n[1], clamp32(int64_t{n[0]} + n[2]), clamp32(int64_t{n[1]} + n[3])};
    }
    // Position and size are independent, so x alone moves the board without resizing it: a
    // fallback of 0..390 with {"x":50} becomes 50..440.
    x = whole(engine::param_value(params, "x")).value_or(clamp32(x));
    y = whole(engine::param_value(params, "y")).value_or(clamp32(y));
    w = whole(engine::param_value(params, "width")).value_or(clamp32(w));
    h = whole(engine::param_value(params, "height")).value_or(clamp32(h));
  }
  // Runs after rounding, so a width of 0.4 becomes 0 and is refused. It also catches an empty
  // fallback.
  if (w < 1 || h < 1) return base::unexpected(CommandError::invalid_params(id, "the artboard size must be positive"));
  return geom::Rect{clamp32(x), clamp32(y), clamp32(x + w), clamp32(y + h)};
}

// Has three outcomes: an error, a background, or success with an empty optional. The creating
// handlers turn the empty case into white, while set_artboard passes it on as it is.
base::expected<std::optional<doc::ArtboardBackground>, CommandError> parse_artboard_background(const json& params,
                                                                                              std::string_view id) {
  if (!params.is_object()) return std::optional<doc::ArtboardBackground>();
  std::optional<doc::ArtboardBackground> custom;
  // The color is read before "background", so an unreadable color is an error even when a named
  // background is also given.
  if (params.contains("color")) {
    auto c = read_color_arg({id, &params}, "color", {1, 1, 1, 1});
    if (!c) return base::unexpected(std::move(c.error()));
    // The first three values fill the RGB channels and leave the fourth channel at 0; the fourth
    // value is passed separately.
    custom = doc::ArtboardBackground::Custom{
        color::Color{raster::ColorMode::Rgb, {(*c)[0], (*c)[1], (*c)[2], 0}, (*c)[3]}};
  }
  const json* b = engine::param_value(params, "background");
  // A color by itself is enough to get a custom background; a "background" that is not a string is
  // ignored.
  if (!b || !b->is_string()) return custom;
  const std::string s = b->get<std::string>();
  if (s == "white") return std::optional<doc::ArtboardBackground>(doc::ArtboardBackground::White{});
  if (s == "black") return std::optional<doc::ArtboardBackground>(doc::ArtboardBackground::Black{});
  if (s == "transparent") return std::optional<doc::ArtboardBackground>(doc::ArtboardBackground::Transparent{});
  // Without a color, "custom" falls back to white instead of failing.
  if (s == "custom" || s == "other")
    return custom ? custom : std::optional<doc::ArtboardBackground>(doc::ArtboardBackground::White{});
  return base::unexpected(
      CommandError::invalid_params(id, fmt::format("unknown background `{}` (white|black|transparent|custom)", s)));
}

std::string default_artboard_name(const doc::Document& document) {
  const auto boards = doc::artboard_list(document);
  // Finds the lowest free number, so with "Artboard 1" and "Artboard 3" present the result is
  // "Artboard 2". The loop ends because the boards are finite, and names of ordinary layers are
  // not considered.
  for (size_t n = 1;; ++n) {
    const std::string name = fmt::format("Artboard {}", n);
    if (std::none_of(boards.begin(), boards.end(), [&](const doc::ArtboardEntry& b) { return b.name == name; }))
      return name;
  }
}

geom::Rect new_artboard_rect(const doc::Document& document, uint32_t w, uint32_t h) {
  const auto boards = doc::artboard_list(document);
  if (boards.empty()) return {0, 0, clamp32(w), clamp32(h)};
  // Each starts at the opposite extreme, so the first board replaces both.
  int32_t right = std::numeric_limits<int32_t>::min(), top = std::numeric_limits<int32_t>::max();
  for (const doc::ArtboardEntry& b : boards) {
    right = std::max(right, b.artboard->rect.x1);
    top = std::min(top, b.artboard->rect.y0);
  }
  // The left edge is clamped before the width is added. With right edges at 390 and 920 and tops
  // at 0 and -20, the new board starts at (1020, -20).
  const int32_t x0 = clamp32(int64_t{right} + 100);
  return {x0, top, clamp32(int64_t{x0} + w), clamp32(int64_t{top} + h)};
}

void grow_canvas_to_artboards(doc::Document& d) {
  int64_t w = d.width, h = d.height;
  // Only right and bottom edges count, and the canvas never shrinks to fit: 1000 x 800 with a
  // board ending at (1490, 700) becomes 1490 x 800. A board reaching left of or above zero adds
  // nothing on that side.
  for (const doc::ArtboardEntry& b : doc::artboard_list(d)) {
    w = std::max<int64_t>(w, b.artboard->rect.x1);
    h = std::max<int64_t>(h, b.artboard->rect.y1);
  }
  // At the upper limit only the canvas stops growing; the board rectangles stay as they are.
  d.width = static_cast<uint32_t>(std::clamp<int64_t>(w, 1, 300000));
  d.height = static_cast<uint32_t>(std::clamp<int64_t>(h, 1, 300000));
}

// ---------------------------------------------------------------- availability

Availability artboard_from_group_available(const Engine& engine) {
  // In these availability functions a returned string is the reason for refusal and std::nullopt
  // means the command can run.
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return "no document open";
  const doc::Layer* layer = active_layer_of(*slot);
  if (!layer) return "no active layer";
  const auto* g = std::get_if<doc::GroupContent>(&layer->content);
  // g is null for a layer that is not a group, and a group that is already an artboard is refused
  // with the same message.
  if (!g || g->artboard) return "select a layer group";
  if (!is_top_level(*slot->document, layer->id)) return doc::kArtboardNestedMessage;
  return std::nullopt;
}

Availability artboard_from_layers_available(const Engine& engine) {
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return "no document open";
  const std::vector<doc::LayerId> ids = selected_layers_in_order(*slot);
  if (ids.empty()) return "select one or more layers";
  // One layer inside a board is enough to refuse the whole selection. A board itself counts too,
  // since artboard_of_layer gives a board its own id.
  for (doc::LayerId id : ids)
    if (doc::artboard_of_layer(*slot->document, id)) return "the selection is already in an artboard";
  return std::nullopt;
}

Availability artboard_selected(const Engine& engine) {
  const DocumentSlot* slot = active_slot(engine);
  if (!slot || !slot->active_layer_id || !doc::artboard_of_layer(*slot->document, *slot->active_layer_id))
    return "select an artboard (or a layer inside one)";
  return std::nullopt;
}

// ---------------------------------------------------------------- handlers

CommandResult new_artboard(Engine& engine, const json& params) {
  constexpr std::string_view kId = "layer.new.artboard";
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  const doc::Document& d = *slot->document;
  // Without a preset the new board takes the size of the canvas.
  uint32_t w = d.width, h = d.height;
  std::string preset;
  // An empty preset string counts as no preset.
  if (const json* p = engine::param_value(params, "preset"); p && p->is_string() && !p->get<std::string>().empty()) {
    preset = p->get<std::string>();
    auto size = find_artboard_preset(preset);
    if (!size) return command_error(CommandError::invalid_params(kId, fmt::format("unknown preset `{}`", preset)));
    std::tie(w, h) = *size;
  }
  const geom::Rect fallback = new_artboard_rect(d, w, h);
  geom::Rect rect = fallback;
  // A preset fixes the size, so width and height are ignored and only x and y can move the board.
  // A "rect" key takes precedence over the preset size, though the preset name is still stored
  // with the board.
  if (!preset.empty() && !(params.is_object() && params.contains("rect"))) {
    // The zero edges are placeholders, filled in by the next two lines from the chosen corner.
    rect = {whole(engine::param_value(params, "x")).value_or(fallback.x0), whole(engine::param_value(params, "y")).value_or(fallback.y0), 0, 0};
    rect.x1 = clamp32(int64_t{rect.x0} + w);
    rect.y1 = clamp32(int64_t{rect.y0} + h);
  } else {
    auto r = parse_artboard_rect(params, fallback, kId);
    if (!r) return command_error(std::move(r.error()));
    rect = *r;
  }
  auto background = parse_artboard_background(params, kId);
  if (!background) return command_error(std::move(background.error()));
  std::string name;
  // An empty name is treated as missing and gets the numbered default.
  if (const json* n = engine::param_value(params, "name"); n && n->is_string() && !n->get<std::string>().empty()) name = n->get<std::string>();
  else name = default_artboard_name(d);
  doc::GroupContent content;
  content.artboard = doc::Artboard{rect, background->value_or(doc::ArtboardBackground::White{}), preset};
  doc::Layer board = doc::new_layer(std::move(name), std::move(content));
  // The id is saved now because the layer is moved away inside the edit.
  const doc::LayerId id = board.id;
  CommandResult r = commit_edit(engine, [&](doc::Document& edited) -> EditOutcome {
    // Insertion must come before the canvas growth, which finds boards by listing those in the
    // document.
    doc::insert_layer(edited, std::nullopt, std::move(board));
    grow_canvas_to_artboards(edited);
    return edit_result("New Artboard", id, json{{"layer", id}, {"rect", rect_json(rect)}});
  });
  // Selects only on success, since after a failed commit there is no such layer to select.
  if (r) select_only(engine, id);
  return r;
}

CommandResult artboard_from_group(Engine& engine, const json& params) {
  constexpr std::string_view kId = "layer.new.artboardFromGroup";
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  // An explicit "layer" wins over the active layer.
  std::optional<doc::LayerId> target = json_index(engine::param_value(params, "layer"));
  if (!target) target = slot->active_layer_id;
  if (!target) return command_error(CommandError::failed("no active layer"));
  auto background = parse_artboard_background(params, kId);
  if (!background) return command_error(std::move(background.error()));
  const doc::Document& d = *slot->document;
  // Searches the top level only and skips existing boards, so a nested group, an artboard and an
  // ordinary layer all end in the same error. The check is needed here because "layer" may name
  // something other than the active layer.
  auto it = std::find_if(d.layers.begin(), d.layers.end(), [&](const doc::Layer& l) {
    const auto* g = std::get_if<doc::GroupContent>(&l.content);
    return l.id == *target && g && !g->artboard;
  });
  if (it == d.layers.end()) return command_error(CommandError::failed("artboards are made from a top-level layer group"));
  // The board fits the pixels of the group; a group without any takes the whole canvas.
  const geom::Rect rect = edit::layer_pixel_bounds(*it).value_or(canvas_of(d));
  const doc::LayerId id = *target;
  return commit_edit(engine, [&](doc::Document& edited) -> EditOutcome {
    // Looked up again by id, because the iterator found above belongs to the slot's document and
    // not to the one being edited.
    doc::Layer* layer = doc::find_layer(edited, id);
    doc::GroupContent* g = layer->group();
    // The group becomes the board in place, so its id and children stay the same and no new
    // selection is needed. The preset is empty because the size comes from content.
    g->artboard = doc::Artboard{rect, background->value_or(doc::ArtboardBackground::White{}), ""};
    g->expanded = true;
    layer->clipped = false;
    grow_canvas_to_artboards(edited);
    return edit_result("Artboard from Group", id, json{{"layer", id}, {"rect", rect_json(rect)}});
  });
}

CommandResult artboard_from_layers(Engine& engine, const json& params) {
  constexpr std::string_view kId = "layer.new.artboardFromLayers";
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  const std::vector<doc::LayerId> ids = selected_layers_in_order(*slot);
  auto background = parse_artboard_background(params, kId);
  if (!background) return command_error(std::move(background.error()));
  // Declared outside the edit because the layer is created inside it while its id is needed
  // afterwards for the selection.
  doc::LayerId board_id = 0;
  CommandResult r = commit_edit(engine, [&](doc::Document& edited) -> EditOutcome {
    std::string name;
    if (const json* n = engine::param_value(params, "name"); n && n->is_string()) name = n->get<std::string>();
    else name = default_artboard_name(edited);
    // Works on the roots of the selection, as removing a group takes its children along and a
    // child could not then be removed by itself.
    const std::vector<doc::LayerId> roots = edit::selection_roots(edited, ids);
    // Checked before the first removal, while the parents of the layers can still be found.
    if (roots.empty() || std::any_of(roots.begin(), roots.end(), [&](doc::LayerId id) { return doc::artboard_of_layer(edited, id).has_value(); }))
      return edit_failure(CommandError::failed("select layers that are not in an artboard"));
    doc::GroupContent content;
    std::optional<geom::Rect> bounds;
    for (doc::LayerId id : roots) {
      std::optional<doc::Layer> taken = doc::remove_layer(edited, id);
      if (!taken) return edit_failure(CommandError::no_such_layer(id));
      // Bounds are read before the layer is moved into the board. They grow as a union:
      // (10,10)-(50,50) with (40,0)-(90,30) gives (10,0)-(90,50). Layers without pixels add
      // nothing.
      if (auto b = edit::layer_pixel_bounds(*taken))
        bounds = bounds ? geom::Rect{std::min(bounds->x0, b->x0), std::min(bounds->y0, b->y0), std::max(bounds->x1, b->x1),
                                     std::max(bounds->y1, b->y1)}
                        : *b;
      content.children.push_back(std::move(*taken));
    }
    // If no layer had pixels, the board covers the canvas.
    const geom::Rect rect = bounds.value_or(canvas_of(edited));
    content.artboard = doc::Artboard{rect, background->value_or(doc::ArtboardBackground::White{}), ""};
    doc::Layer board = doc::new_layer(std::move(name), std::move(content));
    board_id = board.id;
    doc::insert_layer(edited, std::nullopt, std::move(board));
    grow_canvas_to_artboards(edited);
    return edit_result("Artboard from Layers", board_id, json{{"layer", board_id}, {"rect", rect_json(rect)}});
  });
  if (r) select_only(engine, board_id);
  return r;
}

CommandResult set_artboard(Engine& engine, const json& params) {
  constexpr std::string_view kId = "layer.artboard.set";
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  const doc::Document& d = *slot->document;
  doc::LayerId target = 0;
  if (auto id = json_index(engine::param_value(params, "layer"))) {
    // A named layer must itself be the board; a layer inside one is refused. The active layer in
    // the next branch may be either, and resolves to its enclosing board.
    if (doc::artboard_of_layer(d, *id) != std::optional<doc::LayerId>(*id))
      return command_error(CommandError::invalid_params(kId, "the layer is not an artboard"));
    target = *id;
  } else if (auto board = slot->active_layer_id ? doc::artboard_of_layer(d, *slot->active_layer_id) : std::nullopt) {
    target = *board;
  } else {
    return command_error(CommandError::invalid_params(kId, "no artboard selected"));
  }
  const doc::Layer* layer = doc::find_layer(d, target);
  const doc::Artboard& current = *std::get<doc::GroupContent>(layer->content).artboard;
  // Absent means no preset was given, while an empty string is passed on as a value but leaves the
  // size alone.
  std::optional<std::string> preset;
  geom::Rect fallback = current.rect;
  if (const json* p = engine::param_value(params, "preset"); p && p->is_string()) {
    preset = p->get<std::string>();
    if (!preset->empty()) {
      auto size = find_artboard_preset(*preset);
      if (!size) return command_error(CommandError::invalid_params(kId, fmt::format("unknown preset `{}`", *preset)));
      // A preset keeps the top-left corner: a board at (100,50) set to "A4" ends at (695,892).
      // This is only the fallback, so explicit width or height still override it.
      fallback = {current.rect.x0, current.rect.y0, clamp32(int64_t{current.rect.x0} + size->first),
                  clamp32(int64_t{current.rect.y0} + size->second)};
    }
  }
  auto rect = parse_artboard_rect(params, fallback, kId);
  if (!rect) return command_error(std::move(rect.error()));
  auto background = parse_artboard_background(params, kId);
  if (!background) return command_error(std::move(background.error()));
  edit::ArtboardEdit e;
  e.layer = target;
  e.new_frame = *rect;
  // Both frames are passed on, the old one copied before the edit can replace it.
  e.old_frame = current.rect;
  if (auto refused = read_flags({kId, &params}, {{"moveContents", &e.move_contents}}))
    return command_error(std::move(*refused));
  if (const json* n = engine::param_value(params, "name"); n && n->is_string()) e.name = n->get<std::string>();
  e.preset = preset;
  e.background = *background;
  CommandResult r = edit::edit_artboard(engine, e);
  if (!r) return r;
  // Reports the requested rectangle in place of the edit's own result.
  return json{{"layer", target}, {"rect", rect_json(*rect)}};
}

CommandResult clear_selected_artboard_guides(Engine& engine, const json&) {
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  const auto board = slot->active_layer_id ? doc::artboard_of_layer(*slot->document, *slot->active_layer_id) : std::nullopt;
  if (!board) return command_error(CommandError::failed("select an artboard (or a layer inside one)"));
  // Copied by value because the tests below keep using it while the edit changes the document.
  const geom::Rect r = std::get<doc::GroupContent>(doc::find_layer(*slot->document, *board)->content).artboard->rect;
  // Strict comparisons leave guides on the board's edge alone: for a board spanning 0 to 390, a
  // guide at 390 stays and one at 389.5 goes.
  auto inside_x = [&](float v) { return v > r.x0 && v < r.x1; };
  auto inside_y = [&](float v) { return v > r.y0 && v < r.y1; };
  const doc::Guides& g = slot->document->guides;
  const size_t n = std::count_if(g.vertical.begin(), g.vertical.end(), inside_x) +
                   std::count_if(g.horizontal.begin(), g.horizontal.end(), inside_y);
  // With nothing to clear it returns before commit_edit, so no edit is made.
  if (n == 0) return json{{"cleared", 0}};
  return commit_edit(engine, [&](doc::Document& edited) -> EditOutcome {
    // Uses the same tests as the count above, so the reported number matches what is erased.
    std::erase_if(edited.guides.vertical, inside_x);
    std::erase_if(edited.guides.horizontal, inside_y);
    return edit_result("Clear Selected Artboard Guides", std::nullopt, json{{"cleared", n}});
  });
}

}  // namespace qv::commands

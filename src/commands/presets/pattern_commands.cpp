// The pattern library's commands: Define Pattern, the list, rename, delete, .pat import and export, a
// pattern fill layer and a pattern as the brush's texture.
#include "commands/presets/pattern_commands.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "base/json.hpp"
#include "base/os.hpp"
#include "base/text.hpp"
#include "compose/composite.hpp"
#include "compose/pattern.hpp"
#include "doc/patterns.hpp"
#include "doc/tree.hpp"
#include "edit/files/helpers.hpp"
#include "edit/files/services.hpp"
#include "edit/pixels/color.hpp"
#include "engine/commit.hpp"
#include "engine/engine.hpp"
#include "engine/json_args.hpp"
#include "engine/params.hpp"
#include "io/psd/pattern_map.hpp"
#include "raster/surface.hpp"

namespace qv::commands {

using namespace engine;
using nlohmann::json;

namespace {

// The most a .pat file may be: a library of large 32-bit patterns fits, a device or a runaway file does not.
constexpr uint64_t kMaxPatFileBytes = uint64_t{512} << 20;

// Null stands for both a missing member and one that is not a string, so callers refuse or default
// the two alike. The pointer leads into `params` and is good only while that lives.
const std::string* text_member(const json& params, std::string_view key) {
  const json* v = base::json_member(params, key);
  return v && v->is_string() ? &v->get_ref<const std::string&>() : nullptr;
}

// Patterns held only by the active document count as well. A command that works on the library
// alone can therefore be available and still be refused by `library_pattern_index`.
bool has_patterns(const Engine& engine) {
  if (!engine.patterns.empty()) return true;
  const DocumentSlot* slot = active_slot(engine);
  return slot && !slot->document->patterns.empty();
}

Availability require_patterns(const Engine& engine) {
  if (has_patterns(engine)) return std::nullopt;
  return "no patterns";
}

// Matches by id, not name, and answers false when no document is active.
bool in_document(const Engine& engine, std::string_view id) {
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return false;
  return std::any_of(slot->document->patterns.begin(), slot->document->patterns.end(),
                     [&](const doc::Pattern& p) { return p.id == id; });
}

// The rectangle of "rect" [x0, y0, x1, y1] (numbers rounded and saturated, anything else 0); else the
// area taken when none is named (`doc::default_pattern_area`).
geom::Rect define_rect(const doc::Document& d, const json& params) {
  // Only an array of exactly four entries counts as a rectangle; any other shape falls through to
  // the default area. For example [0.4, -3, "x", 99.6] becomes 0, -3, 0, 100.
  if (const json* r = base::json_member(params, "rect"); r && r->is_array() && r->size() == 4) {
    std::array<int32_t, 4> v{};
    for (size_t i = 0; i < 4; ++i) {
      const json& e = (*r)[i];
      if (!e.is_number()) continue;
      const double x = std::round(e.get<double>());
      // The clamp has to come before the cast, because converting a double outside the int32 range
      // is undefined. An entry of 1e12 becomes 2147483647.
      v[i] = std::isfinite(x) ? static_cast<int32_t>(std::clamp(x, double(INT32_MIN), double(INT32_MAX))) : 0;
    }
    return {v[0], v[1], v[2], v[3]};
  }
  return doc::default_pattern_area(d);
}

// Builds a name no library pattern bears from the document's file stem. With "Tile" and "Tile 2"
// taken, the loop tries both and returns "Tile 3". Only the library's stored names are compared,
// not those of the document's patterns, and the loop ends because the library is finite.
std::string default_pattern_name(const Engine& engine, const doc::Document& d) {
  std::string base = edit::file_stem(d.name);
  if (base.empty()) base = "Pattern";
  std::string candidate = base;
  for (uint64_t n = 2;; ++n) {
    const bool taken = std::any_of(engine.patterns.begin(), engine.patterns.end(),
                                   [&](const doc::Pattern& p) { return p.name == candidate; });
    if (!taken) return candidate;
    candidate = fmt::format("{} {}", base, n);
  }
}

// The library entry "pattern" names (id, then name, then display name); the library only.
base::expected<size_t, CommandError> library_pattern_index(const std::vector<doc::Pattern>& library,
                                                           std::string_view command, const json& params) {
  // The result is a position rather than a pointer because rename and delete work on the vector in
  // place. It holds only until the library next gains or loses an entry.
  const std::string* ref = text_member(params, "pattern");
  if (!ref) return base::unexpected(CommandError::invalid_params(command, "missing `pattern` (id or name)"));
  const doc::Pattern* hit = doc::find_preset_by_id_or_name(library, *ref, *ref);
  if (!hit)
    return base::unexpected(CommandError::invalid_params(command, fmt::format("no library pattern \"{}\"", *ref)));
  for (size_t i = 0; i < library.size(); ++i)
    if (library[i].id == hit->id) return i;
  return static_cast<size_t>(hit - library.data());
}

}  // namespace

// Returns a copy, so the caller can go on using the pattern while it edits the document or the
// library. The reference is passed on as given, without the trimming that `resolve_pattern_param`
// does.
base::expected<doc::Pattern, CommandError> pattern_from_params(const Engine& engine, std::string_view command,
                                                              const json& params) {
  const std::string* ref = text_member(params, "pattern");
  const std::string reference = ref ? *ref : std::string();
  std::optional<doc::Pattern> found = find_pattern(engine, reference);
  if (!found)
    return base::unexpected(
        CommandError::invalid_params(command, fmt::format("no pattern \"{}\" (see pattern.list)", reference)));
  return std::move(*found);
}

// The pattern does not know where it is held, so the caller passes both flags. "name" has the
// ZString key stripped for display, while "storedName" keeps the text as it is held, which is what
// name comparisons against the library use.
json describe_pattern(const doc::Pattern& pattern, bool document, bool library) {
  const raster::PixelFormat f = pattern.surface.format;
  return json{{"id", pattern.id},
              {"name", std::string(doc::strip_zstring_key(pattern.name))},
              {"storedName", pattern.name},
              {"width", pattern.width},
              {"height", pattern.height},
              {"mode", raster::color_mode_name(f.mode)},
              {"depth", raster::sample_type_name(f.sample)},
              {"alpha", f.alpha},
              {"inDocument", document},
              {"inLibrary", library}};
}

// Flattens the visible composite of an area into a new surface in the document's own pixel format
// and adds it to the library. The document is only read, so no edit is committed, and each refusal
// returns before the library changes.
CommandResult run_define_pattern(Engine& engine, const json& params) {
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  const doc::Document& d = *slot->document;
  geom::Rect r = define_rect(d, params);
  const geom::Rect canvas = doc::canvas_rect(d);
  // Clamping can turn a rectangle inside out: on a canvas 100 wide, 150..200 becomes 150..100. The
  // area has to be checked after this step, because the width and height below are cast to
  // unsigned.
  r = {std::max(r.x0, 0), std::max(r.y0, 0), std::min(r.x1, canvas.x1), std::min(r.y1, canvas.y1)};
  if (const std::string_view refusal = doc::pattern_area_refusal(r); !refusal.empty())
    return command_error(CommandError::invalid_params("edit.definePattern", refusal));
  const compose::RgbaBuffer rgba = compose::composite_region(d, r);
  const uint32_t w = static_cast<uint32_t>(r.x1 - r.x0), h = static_cast<uint32_t>(r.y1 - r.y0);
  // Widened before multiplying, since 65536 by 65536 would wrap to 0 in 32 bits.
  const size_t pixels = size_t{w} * h;
  bool opaque = true;
  // Stops at the first pixel whose alpha is below 1. One such pixel is enough to keep the alpha
  // channel for the whole pattern.
  for (size_t i = 0; i < pixels && opaque; ++i) opaque = rgba.pixels[i * 4 + 3] >= 1.0f;
  raster::PixelFormat format = doc::layer_pixel_format(d);
  // Must be set before `samples_per_pixel`, because the stride of `samples` depends on whether
  // there is an alpha channel.
  format.alpha = !opaque;
  const size_t spp = raster::samples_per_pixel(format);
  std::vector<float> samples(pixels * spp);
  for (size_t i = 0; i < pixels; ++i) {
    const float* p = rgba.pixels.data() + i * 4;
    // Turns one RGBA composite pixel into the `spp` samples of the document's mode. The source
    // advances by 4 floats per pixel and the target by `spp`, so the two offsets must not be mixed
    // up.
    edit::encode_color_for_mode(format.alpha, format.mode, p[0], p[1], p[2], p[3],
                                std::span<float>(samples.data() + i * spp, spp));
  }
  raster::Surface surface = raster::new_surface(format);
  // The surface starts at its own origin, wherever the area lay on the canvas: an area from (40,
  // 30) to (60, 50) is written at 0, 0, 20, 20.
  const geom::Rect at{0, 0, static_cast<int32_t>(w), static_cast<int32_t>(h)};
  if (auto written = raster::write_region(surface, at, samples); !written)
    return command_error(CommandError::failed(written.error().message));
  const std::string* given = text_member(params, "name");
  // Trimming serves only to detect a blank name; a name that has text is kept with its surrounding
  // spaces.
  const std::string name =
      given && !base::trim_unicode_space(*given).empty() ? *given : default_pattern_name(engine, d);
  doc::Pattern pattern = doc::make_builtin_pattern(name, std::move(surface), w, h);
  // The description and the id are taken now because the pattern may be moved into the library
  // below.
  const json info = describe_pattern(pattern, false, true);
  const std::string id = pattern.id;
  // Ids stay unique in the library. If this id is already there, the held entry is left as it is
  // and the reply still names it.
  if (std::none_of(engine.patterns.begin(), engine.patterns.end(), [&](const doc::Pattern& p) { return p.id == id; }))
    engine.patterns.push_back(std::move(pattern));
  return json{{"pattern", id}, {"info", info}};
}

// Lists the library first, in its order, then those patterns of the active document whose ids the
// library lacks. A pattern held in both places thus appears once, with both flags true.
CommandResult run_pattern_list(Engine& engine, const json&) {
  json out = json::array();
  for (const doc::Pattern& p : engine.patterns) out.push_back(describe_pattern(p, in_document(engine, p.id), true));
  if (const DocumentSlot* slot = active_slot(engine))
    for (const doc::Pattern& p : slot->document->patterns)
      if (std::none_of(engine.patterns.begin(), engine.patterns.end(), [&](const doc::Pattern& l) { return l.id == p.id; }))
        out.push_back(describe_pattern(p, true, false));
  return out;
}

// Renames the library entry and, if the active document holds a pattern of the same id, that copy
// too. Other open documents are not touched. The id stays the same, so fills and groups that refer
// to it by id still find it.
CommandResult run_pattern_rename(Engine& engine, const json& params) {
  const std::string* name = text_member(params, "name");
  if (!name || base::trim_unicode_space(*name).empty())
    return command_error(CommandError::invalid_params("pattern.rename", "missing `name`"));
  auto index = library_pattern_index(engine.patterns, "pattern.rename", params);
  if (!index) return command_error(std::move(index.error()));
  const std::string id = engine.patterns[*index].id;
  // The document's copy goes first: its edit can still fail, and then the library keeps its name too.
  if (in_document(engine, id)) {
    // The edit goes by id, because the index found above counts positions in the library and says
    // nothing about the document's own list.
    CommandResult r = commit_edit(engine, [&](doc::Document& d) -> EditOutcome {
      for (doc::Pattern& p : d.patterns)
        if (p.id == id) p.name = *name;
      return edit_result("Rename Pattern");
    });
    if (!r) return r;
  }
  engine.patterns[*index].name = *name;
  return json{{"pattern", id}, {"name", *name}};
}

CommandResult run_pattern_delete(Engine& engine, const json& params) {
  auto index = library_pattern_index(engine.patterns, "pattern.delete", params);
  if (!index) return command_error(std::move(index.error()));
  // Copied before the erase, which destroys the entry or moves another into its place.
  const std::string id = engine.patterns[*index].id;
  // Only the pattern list changes here. Groups that name this id keep it until
  // `sync_pattern_groups` next runs and drops it.
  engine.patterns.erase(engine.patterns.begin() + static_cast<std::ptrdiff_t>(*index));
  return json{{"deleted", id}};
}

CommandResult run_pattern_import(Engine& engine, const json& params) {
  const std::string* path = text_member(params, "path");
  if (!path) return command_error(CommandError::invalid_params("pattern.import", "missing `path` (.pat file)"));
  auto bytes = base::read_regular_file(*path, kMaxPatFileBytes);
  if (!bytes) return command_error(CommandError::failed(*path + ": " + bytes.error().text));
  // The whole file is decoded before the first entry is merged, so a file that cannot be read as
  // patterns leaves the library unchanged.
  auto patterns = io::import_pat_file(*bytes);
  if (!patterns) return command_error(CommandError::failed(patterns.error()));
  json ids = json::array();
  for (doc::Pattern& p : *patterns) {
    ids.push_back(p.id);
    // An imported pattern replaces the held one of the same id in its place, so the order of the
    // library does not change. If a file repeats an id, the later entry wins and the id is
    // reported twice.
    auto same = std::find_if(engine.patterns.begin(), engine.patterns.end(), [&](const doc::Pattern& l) { return l.id == p.id; });
    if (same != engine.patterns.end())
      *same = std::move(p);
    else
      engine.patterns.push_back(std::move(p));
  }
  return json{{"imported", std::move(ids)}};
}

CommandResult run_pattern_export(Engine& engine, const json& params) {
  const std::string* path = text_member(params, "path");
  if (!path) return command_error(CommandError::invalid_params("pattern.export", "missing `path`"));
  std::vector<doc::Pattern> chosen;
  // Only an array selects patterns. A missing "patterns", or one of another type, exports the
  // whole library.
  if (const json* list = base::json_member(params, "patterns"); list && list->is_array()) {
    auto resolved = resolve_pattern_list(*list, engine, "pattern.export");
    if (!resolved) return command_error(std::move(resolved.error()));
    chosen = std::move(*resolved);
  } else {
    chosen = engine.patterns;
  }
  // The bytes are complete before the path is touched, so a failure to encode leaves a file
  // already there as it was.
  auto bytes = io::export_pat_file(chosen);
  if (!bytes) return command_error(CommandError::failed(bytes.error()));
  if (auto saved = edit::save_bytes_atomic(*path, *bytes); !saved) return command_error(std::move(saved.error()));
  return json{{"path", *path}, {"count", chosen.size()}, {"bytes", bytes->size()}};
}

// Resolves the pattern before the edit starts, then adds both the pattern and the layer that uses
// it in one commit. Undoing the command therefore cannot leave one without the other.
CommandResult run_new_pattern_fill_layer(Engine& engine, const json& params) {
  auto pattern = pattern_from_params(engine, "layer.newFillLayer.pattern", params);
  if (!pattern) return command_error(std::move(pattern.error()));
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  vector::Fill::Pattern fill = pattern_fill_settings_from_params(params);
  // The fill refers to its pattern by name and id and does not hold the pixels. They must match
  // the pattern that `add_pattern_once` puts into the document.
  fill.name = pattern->name;
  fill.id = pattern->id;
  const std::optional<doc::LayerId> anchor = slot->active_layer_id;
  doc::LayerId made = 0;
  CommandResult r = commit_edit(engine, [&](doc::Document& d) -> EditOutcome {
    doc::add_pattern_once(d, *pattern);
    doc::Layer layer = doc::new_layer(doc::unique_layer_name(d, "Pattern Fill"), vector::Fill(fill));
    layer.blend = color::BlendMode::Normal;
    // The anchor was read from the slot before the edit, so it is looked up again in the document
    // being edited. Without an anchor that still exists, the layer is inserted with none.
    made = doc::insert_layer(d, anchor && doc::find_layer(d, *anchor) ? anchor : std::nullopt, std::move(layer));
    return edit_result("New Pattern Fill Layer", made);
  });
  if (!r) return r;
  return json{{"layer", made}, {"pattern", pattern->id}};
}

// Turns the pattern into a 16-bit grey tile for the session brush. The pattern, the flag and the
// tile are all checked before the texture is touched, so a refusal leaves the brush as it was.
CommandResult run_brush_texture_pattern(Engine& engine, const json& params) {
  auto pattern = pattern_from_params(engine, "brush.texturePattern", params);
  if (!pattern) return command_error(std::move(pattern.error()));
  bool enabled = true;
  if (auto refused = read_flags({"brush.texturePattern", &params}, {{"enabled", &enabled}}))
    return command_error(std::move(*refused));
  // Display colour, premultiplied: the luminance over white is (1 - a) plus the weighted sum.
  const std::optional<compose::PatternTile> display = compose::pattern_tile(*pattern);
  if (!display) return command_error(CommandError::invalid_params("brush.texturePattern", "the pattern is empty"));
  paint::GrayTile tile;
  tile.width = pattern->width;
  tile.height = pattern->height;
  tile.data.resize(size_t{tile.width} * tile.height);
  for (size_t i = 0; i < tile.data.size(); ++i) {
    const float* p = display->pixels.data() + i * 4;
    // The three weights add up to 1, so half-transparent white, stored as 0.5 in all four
    // channels, gives 0.5 + 0.5 = 1. Half-transparent black gives 0.5. The clamp keeps the cast
    // below within 16 bits.
    const float g = std::clamp((1 - p[3]) + 0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2], 0.0f, 1.0f);
    // Adding a half rounds to the nearest step instead of cutting off: 0.5 becomes 32768 and 1
    // becomes 65535.
    tile.data[i] = static_cast<uint16_t>(g * 65535.0f + 0.5f);
  }
  paint::Texture& texture = engine.tool_settings.settings.texture;
  texture.pattern.tile = std::make_shared<const paint::GrayTile>(std::move(tile));
  texture.enabled = enabled;
  // The scale comes in percent and is stored as a factor: 250 becomes 2.5, and 5000 is held at 10.
  // Without a number the texture keeps the scale it had.
  if (const json* scale = base::json_member(params, "scale"); scale && scale->is_number())
    texture.scale = static_cast<float>(std::clamp(scale->get<double>() / 100.0, 0.01, 10.0));
  return json{{"pattern", pattern->id}};
}

std::vector<CommandSpec> pattern_command_specs() {
  // Fills in the one field that is the same for all rows. The last argument tells whether the
  // command changes anything; only the list passes false.
  auto row = [](const char* id, const char* label, std::vector<std::string> menu, const char* synopsis,
                AvailableFn available, RunFn run, bool changes) {
    return CommandSpec{id, label, std::move(menu), synopsis, available, run, std::nullopt, changes};
  };
  return {
      row("edit.definePattern", "Define Pattern…", {"Edit"},
          R"({"name":str?,"rect":[x0,y0,x1,y1]? (default: selection bounds, else the canvas)} → {"pattern":id} (added to the library; samples the visible composite))",
          require_document, run_define_pattern, true),
      row("pattern.list", "Patterns", {}, "{} → [{id,name,width,height,mode,depth,inDocument,inLibrary}]",
          always_available, run_pattern_list, false),
      row("pattern.rename", "Rename Pattern", {}, R"({"pattern":id|name,"name":str})", require_patterns,
          run_pattern_rename, true),
      row("pattern.delete", "Delete Pattern", {}, R"({"pattern":id|name} (library only; documents keep their copy))",
          require_patterns, run_pattern_delete, true),
      row("pattern.import", "Import Patterns…", {}, R"({"path":".pat file"})", always_available, run_pattern_import,
          true),
      row("pattern.export", "Export Patterns…", {},
          R"({"path":".pat file","patterns":[id|name]? (default: the whole library)})", require_patterns,
          run_pattern_export, true),
      row("layer.newFillLayer.pattern", "Pattern…", {"Layer", "New Fill Layer"},
          R"({"pattern":id|name?=first library pattern,"scale":1..1000=100,"angle":deg=0,"link":bool=true,"phase":[x,y]?})",
          require_document, run_new_pattern_fill_layer, true),
      row("brush.texturePattern", "Brush Texture Pattern", {},
          R"({"pattern":id|name,"scale":1..1000?,"enabled":bool=true} (sets the session brush's Texture to that pattern))",
          require_patterns, run_brush_texture_pattern, true),
  };
}

}  // namespace qv::commands

// File Info, the guide layouts and the colour lookup table export.
#include <cmath>
#include <nlohmann/json.hpp>
#include <string>

#include "codecs/web/xmp_info.hpp"
#include "base/json.hpp"
#include "commands/file/file_commands.hpp"
#include "doc/document.hpp"
#include "doc/tree.hpp"
#include "edit/color/lookup_table_export.hpp"
#include "edit/files/helpers.hpp"
#include "edit/files/services.hpp"
#include "edit/guide_layout.hpp"
#include "engine/commit.hpp"
#include "engine/engine.hpp"
#include "engine/params.hpp"
#include "vector/path.hpp"

namespace qv::commands {

using namespace engine;
using nlohmann::json;

namespace {

// Handlers that turn JSON parameters into an answer about the active document, an edit of it or an
// exported table. Edits run inside a function given to `commit_edit`, which receives the document
// to change; everything that can be refused beforehand is checked outside it. The two guide
// commands first work out positions from the current document, then merge them with the guides
// already there. The `require_` functions answer whether a command can run: no value means yes, a
// text is the reason it can't.
constexpr std::string_view kFileInfoKeys[] = {"title",     "author",          "authorTitle",  "description",
                                              "keywords",  "copyright",       "copyrightStatus", "copyrightUrl"};

// A non-negative JSON integer (5.0 counts as not an integer), else nothing.
std::optional<uint64_t> whole_number(const json* v) {
  if (!v) return std::nullopt;
  // Unsigned values are read first, so one above the signed 64-bit range is kept. The signed
  // branch takes non-negative values stored as signed, as JSON built from a C++ int is.
  if (v->is_number_unsigned()) return v->get<uint64_t>();
  if (v->is_number_integer() && v->get<int64_t>() >= 0) return static_cast<uint64_t>(v->get<int64_t>());
  return std::nullopt;
}

// Takes integers and fractions alike. A missing key, a string or a non-finite number gives
// nothing, so callers can fall back with `value_or`.
std::optional<double> finite_number(const json* v) {
  if (!v || !v->is_number()) return std::nullopt;
  const double d = v->get<double>();
  return std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
}

}  // namespace

CommandResult run_file_info(Engine& engine, const json& params) {
  bool edit = false;
  // One known key is enough to make this a write; keys outside the list don't count, so a call
  // with only those still just reads.
  for (std::string_view key : kFileInfoKeys) edit = edit || base::json_member(params, key) != nullptr;
  if (edit) {
    CommandResult done = commit_edit(engine, [&](doc::Document& d) -> base::expected<EditResult, CommandError> {
      d.metadata.xmp = codecs::write_xmp_file_info(d.metadata.xmp, params);
      return edit_result("File Info");
    });
    if (!done) return done;
  }
  // Looked up after the commit, so a write answers with the fields parsed back from the packet it
  // has just stored, in the same form as a plain read.
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  return codecs::parse_xmp_file_info(slot->document->metadata.xmp);
}

CommandResult run_new_guide_layout(Engine& engine, const json& params) {
  constexpr std::string_view kId = "view.newGuideLayout";
  // A missing, negative or fractional count becomes 0, which means no tracks and is not an error;
  // only a count that is too large is refused.
  const auto count = [&](std::string_view key) -> base::expected<uint32_t, CommandError> {
    const std::optional<uint64_t> n = whole_number(base::json_member(params, key));
    if (!n) return 0u;
    // Compared at 64 bits before the cast: 4294967297 would otherwise narrow to 1 and pass as a
    // single track.
    if (*n > edit::kMaxGuideTracks)
      return base::unexpected(CommandError::invalid_params(
          kId, "\"" + std::string(key) + "\" must be at most " + std::to_string(edit::kMaxGuideTracks)));
    return static_cast<uint32_t>(*n);
  };
  edit::GuideLayout layout;
  auto columns = count("columns");
  if (!columns) return command_error(columns.error());
  auto rows = count("rows");
  if (!rows) return command_error(rows.error());
  layout.columns = *columns;
  layout.rows = *rows;
  // Zero and negative sizes are treated like a missing key, leaving the track size unset for
  // `lay_out_guides`.
  const auto track = [&](std::string_view key) -> std::optional<double> {
    const auto v = finite_number(base::json_member(params, key));
    return v && *v > 0 ? v : std::nullopt;
  };
  layout.width = track("width");
  layout.height = track("height");
  layout.gutter = finite_number(base::json_member(params, "gutter")).value_or(0.0);
  // Read after `gutter` because it falls back to it: {"gutter":20} gives 20 both ways, while
  // adding "rowGutter":0 keeps 20 between columns and 0 between rows.
  layout.row_gutter = finite_number(base::json_member(params, "rowGutter")).value_or(layout.gutter);
  // One number sets all four sides. An array must have exactly four entries, and one that is not a
  // finite number counts as 0: [10,"x",10,10] gives 10, 0, 10, 10. Any other shape leaves the
  // layout's initial margin.
  if (const json* m = base::json_member(params, "margin")) {
    if (auto all = finite_number(m)) {
      layout.margin.fill(*all);
    } else if (m->is_array() && m->size() == 4) {
      for (size_t i = 0; i < 4; ++i) layout.margin[i] = finite_number(&(*m)[i]).value_or(0.0);
    }
  }
  bool clear = false;
  layout.center = false;
  if (auto refused =
          read_flags({kId, &params}, {{"centerColumns", &layout.center}, {"clearExisting", &clear}}))
    return command_error(std::move(*refused));

  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  const edit::GuidePositions positions =
      edit::lay_out_guides(layout, slot->document->width, slot->document->height);
  // Refused before the commit, so a call that yields no guide leaves the existing ones in place
  // even with "clearExisting".
  if (positions.vertical.empty() && positions.horizontal.empty())
    return command_error(CommandError::invalid_params(kId, "give \"columns\", \"rows\" or a \"margin\""));
  // Counts the positions laid out, not the document's total after they are merged in.
  const json value{{"horizontal", positions.horizontal.size()}, {"vertical", positions.vertical.size()}};
  return commit_edit(engine, [&](doc::Document& d) -> base::expected<EditResult, CommandError> {
    // Must come before the lists are taken over below; the merge then starts from empty lists.
    if (clear) d.guides = {};
    // The existing guides are moved out into the lists, so both `take` results have to be stored
    // back or the document loses them.
    edit::GuideList vertical(std::move(d.guides.vertical)), horizontal(std::move(d.guides.horizontal));
    for (float p : positions.vertical) vertical.add(p);
    for (float p : positions.horizontal) horizontal.add(p);
    d.guides.vertical = vertical.take();
    d.guides.horizontal = horizontal.take();
    return edit_result("New Guide Layout", std::nullopt, value);
  });
}

Availability require_active_shape_layer(const Engine& engine) {
  if (!active_slot(engine)) return "no document open";
  auto layer = active_layer(engine);
  if (!layer || doc::layer_kind((*layer)->content) != doc::LayerKind::Shape) return "the active layer is not a shape layer";
  return std::nullopt;
}

// The layer is the one the parameters name, or else the active one. Its kind and path are checked
// here again, since a named layer need not be the one the availability check looked at.
CommandResult run_new_guides_from_shape(Engine& engine, const json& params) {
  auto id = layer_arg_or_active(engine, params);
  if (!id) return command_error(id.error());
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  const doc::Layer* layer = doc::find_layer(*slot->document, *id);
  if (!layer) return command_error(CommandError::no_such_layer(*id));
  const auto* shape = std::get_if<vector::ShapeContent>(&layer->content);
  if (!shape) return command_error(CommandError::failed("the layer is not a shape layer"));
  const auto box = vector::path_bounds(shape->path);
  if (!box) return command_error(CommandError::failed("the shape has no path"));
  const double x0 = box->x0, y0 = box->y0, x1 = box->x1, y1 = box->y1;
  return commit_edit(engine, [&](doc::Document& d) -> base::expected<EditResult, CommandError> {
    edit::GuideList vertical(std::move(d.guides.vertical)), horizontal(std::move(d.guides.horizontal));
    // Guides go on both edges and the middle of the bounds: x from 100 to 300 gives 100, 200 and
    // 300.
    for (double x : {x0, (x0 + x1) * 0.5, x1}) vertical.add(x);
    for (double y : {y0, (y0 + y1) * 0.5, y1}) horizontal.add(y);
    d.guides.vertical = vertical.take();
    d.guides.horizontal = horizontal.take();
    return edit_result("New Guides From Shape", std::nullopt, json{{"bounds", json::array({x0, y0, x1, y1})}});
  });
}

Availability require_visible_adjustment_layer(const Engine& engine) {
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return "no document open";
  if (!edit::has_visible_adjustment_layer(*slot->document))
    return "the document has no visible adjustment layers to export";
  return std::nullopt;
}

CommandResult run_export_color_lookup_tables(Engine& engine, const json& params) {
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  const uint64_t requested = whole_number(base::json_member(params, "size")).value_or(33);
  const json* title_value = base::json_member(params, "title");
  const std::string title =
      title_value && title_value->is_string() ? title_value->get<std::string>() : edit::file_stem(slot->document->name);
  // `lookup_table_size` has the last word on the size, so the result reports this value and not
  // the requested one. A missing, negative or fractional "size" arrives here as 33.
  const uint32_t size = edit::lookup_table_size(requested);
  const std::string text = edit::build_cube_lut(*slot->document, size, title);
  if (const json* path = base::json_member(params, "path"); path && path->is_string()) {
    const std::string p = path->get<std::string>();
    // A view of the bytes in `text`, not a copy; `text` has to stay alive and unchanged until the
    // write returns.
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    if (auto written = edit::save_bytes_atomic(p, {bytes, text.size()}); !written)
      return command_error(written.error());
    return json{{"path", p}, {"size", size}};
  }
  return json{{"cube", text}, {"size", size}};
}

}  // namespace qv::commands

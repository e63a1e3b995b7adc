// The type layer commands. Every change goes through a copy of the document, re-renders the text layer
// it touched before the commit, and fails without touching the document when the text cannot be drawn.
#include "commands/type/type_commands.hpp"

#include <fmt/format.h>

#include <cmath>
#include <memory>
#include <string>

#include "base/text.hpp"
#include "color/display_convert.hpp"
#include "doc/text_style_json.hpp"
#include "doc/tree.hpp"
#include "edit/layers/tree_edits.hpp"
#include "edit/params/param_errors.hpp"
#include "edit/params/points.hpp"
#include "edit/type_edits.hpp"
#include "engine/catalogue.hpp"
#include "engine/commit.hpp"
#include "engine/copies.hpp"
#include "engine/params.hpp"
#include "text/layout.hpp"

namespace qv::commands {

using namespace engine;
using nlohmann::json;

namespace {

// Widens the float exactly, so 0.1f is reported as 0.10000000149011612. NaN and infinity have no
// form in JSON, so they become null and a reader must expect null in place of any number passed
// through here.
json finite_or_null(float v) {
  return std::isfinite(v) ? json(double(v)) : json(nullptr);
}

// The content bounds of the cache, all zero when it holds nothing, null without a cache. Kept per
// drawing: a key that changes nothing the box shows keeps the very drawing, whose bounds are not
// measured again.
json cache_bounds(const doc::TextContent& text) {
  if (!text.cache) return nullptr;
  const geom::Rect r = raster::cached_content_bounds(*text.cache);
  return r.empty() ? edit::rect_to_json_array({}) : edit::rect_to_json_array(r);
}

// A JSON number narrowed to f32 when it stays finite; 0 for every other value.
float f32_or_zero(const json* v) {
  // The type is checked before the read, because `get<double>` throws on a string or an object. A
  // value such as 1e39 lies past the float range, becomes infinity and so yields 0.
  if (!v || !v->is_number()) return 0.0f;
  const auto f = static_cast<float>(v->get<double>());
  return std::isfinite(f) ? f : 0.0f;
}

// The enumerator's value is the index into the table, so the names must stay in the order of
// `doc::TextAntialias`, and a new enumerator needs its name here at the same position.
const char* antialias_name(doc::TextAntialias a) {
  static constexpr const char* kNames[] = {"None",   "Sharp",   "Crisp",     "Strong",
                                           "Smooth", "Windows", "WindowsLcd"};
  return kNames[static_cast<size_t>(a)];
}

// The layer's name when none is given: the first line trimmed, at most 40 characters.
std::string derived_layer_name(std::string_view text) {
  // Without a line break `find` gives `npos` and the whole text counts as the first line. Text
  // that starts with a line break has an empty first line and so gives "Type Layer", whatever
  // follows.
  std::string_view line = text.substr(0, text.find('\n'));
  line = base::trim_unicode_space(line);
  // Cut after the trim, so leading spaces do not use up the 40, and by characters rather than
  // bytes, so a multi-byte character is never split.
  line = line.substr(0, edit::byte_offset_of_char(line, 40));
  return line.empty() ? std::string("Type Layer") : std::string(line);
}

CommandError not_type_layer(doc::LayerId id) {
  return CommandError::failed("layer " + std::to_string(id) + " is not a type layer");
}

CommandError render_failure(const std::string& message) {
  return CommandError::failed(message);
}

}  // namespace

// The pointer leads into `copy` and holds only while that layer stays in place and keeps its text
// content. A missing layer and a layer of another kind give different errors.
base::expected<doc::TextContent*, CommandError> text_layer_in(doc::Document& copy, doc::LayerId id) {
  doc::Layer* layer = doc::find_layer(copy, id);
  if (!layer) return base::unexpected(CommandError::no_such_layer(id));
  auto* text = std::get_if<doc::TextContent>(&layer->content);
  if (!text)
    return base::unexpected(CommandError::failed("layer " + std::to_string(id) + " is a " +
                                                 layer_kind_display_name(*layer) +
                                                 " layer, not a type layer"));
  return text;
}

// Runs `edit` on the layer inside a document copy, then updates the name, draws the text and
// commits. An error from `edit` or from the drawing ends the step with the open document as it
// was. `result` is handed back unchanged on success, so callers that want the new state read it
// afterwards with `type_layer_info`.
CommandResult edit_text_layer(Engine& engine, const json& params, const std::string& label,
                              const TextEdit& edit, json result, bool narrow_region) {
  const auto id = layer_arg_or_active(engine, params);
  if (!id) return command_error(id.error());
  std::optional<geom::Rect> region;
  auto committed = commit_edit(engine, [&](doc::Document& copy) -> EditOutcome {
    auto text = text_layer_in(copy, *id);
    if (!text) return edit_failure(text.error());
    // Read before the edit, because the drawing below fills the cache. Only a layer that already
    // had a drawing gets the narrowed region; for a first drawing the whole document stays marked.
    const bool had_cache = (*text)->cache.has_value();
    // A copy, since `edit` changes the text in place. With the text "Hello" and the layer named
    // "Hello", new text "Hello world" renames the layer, while a layer named "Title" keeps its
    // name. An empty layer is named "Type Layer" and takes its name from the first text it gets.
    const std::string old_text = (*text)->text;
    if (auto refused = edit(**text)) return edit_failure(std::move(*refused));
    // A type layer's name follows its text until the user names it: while the name is still the one the
    // old text gave, the new text gives the new name, in the same step.
    if ((*text)->text != old_text)
      if (doc::Layer* layer = doc::find_layer(copy, *id);
          layer && layer->name == derived_layer_name(old_text))
        layer->name = derived_layer_name((*text)->text);
    // Drawn after the edit and still inside the commit callback, so text that cannot be drawn is
    // refused before the copy becomes the document.
    auto rendered = edit::render_text_layer(copy, **text);
    if (!rendered) return edit_failure(CommandError::failed(rendered.error()));
    if (had_cache) region = *rendered;
    return edit_result(label);
  });
  if (!committed) return committed;
  // The commit marks the whole document; only the tiles the drawing changed differ.
  if (narrow_region && region) active_slot(engine)->dirty_region = *region;
  return CommandValue{std::move(result)};
}

// Builds the JSON description of one type layer without changing anything; `type_info`,
// `type_set_style` and `type_edit` all answer with it. Every text position in it is a character
// index, converted from the byte offsets the document and the layout use.
base::expected<json, CommandError> type_layer_info(const Engine& engine, const json& params) {
  const auto id = layer_arg_or_active(engine, params);
  if (!id) return base::unexpected(id.error());
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return base::unexpected(CommandError::no_active_document());
  const doc::Document& document = *slot->document;
  const doc::Layer* layer = doc::find_layer(document, *id);
  if (!layer) return base::unexpected(CommandError::no_such_layer(*id));
  const auto* text = std::get_if<doc::TextContent>(&layer->content);
  if (!text) return base::unexpected(not_type_layer(*id));

  // Runs store only their byte length, so `pos` adds up where each one starts. In "né!" as UTF-8,
  // a first run of 3 bytes is reported as characters 0 to 2 and the next run of 1 byte as 2 to 3.
  json runs = json::array();
  uint64_t pos = 0;
  for (const doc::TextRun& run : doc::text_runs_for_text(*text)) {
    runs.push_back({{"start", edit::char_offset_of_byte(text->text, pos)},
                    {"end", edit::char_offset_of_byte(text->text, pos + run.len)},
                    {"style", doc::char_style_to_value(run.style)}});
    pos += run.len;
  }
  json paragraphs = json::array();
  // Paragraph runs cover the same text from its beginning, independently of the character runs, so
  // the count starts over.
  pos = 0;
  for (const doc::ParagraphRun& run : doc::paragraph_runs_for_text(*text)) {
    paragraphs.push_back({{"start", edit::char_offset_of_byte(text->text, pos)},
                          {"end", edit::char_offset_of_byte(text->text, pos + run.len)},
                          {"style", doc::paragraph_style_to_value(run.style)}});
    pos += run.len;
  }

  // Declared outside the block so that the font handle is let go at the closing brace while the
  // shared pointer keeps the layout for the lines and the scale below.
  std::shared_ptr<const text::TextLayout> layout;
  {
    auto fonts = text::global_fonts();
    layout = text::shared_layout_text(fonts.layout(), fonts.fonts(), *text, document.resolution_dpi).layout;
  }
  json lines = json::array();
  for (const text::LayoutLine& line : layout->lines)
    lines.push_back({{"start", edit::char_offset_of_byte(text->text, line.text_start)},
                     {"end", edit::char_offset_of_byte(text->text, line.text_end)},
                     {"baseline", finite_or_null(line.baseline)},
                     {"x0", finite_or_null(line.start)},
                     {"x1", finite_or_null(line.end)},
                     {"ascent", finite_or_null(line.ascent)},
                     {"descent", finite_or_null(line.descent)}});

  // The shape takes two JSON forms: the plain string "Point", or an object with the single key
  // "Box" holding position and size. A reader has to test which one it got.
  json shape = "Point";
  if (const auto* box = std::get_if<doc::TextShape::Box>(&text->shape.value))
    shape = {{"Box",
              {{"x", finite_or_null(box->x)},
               {"y", finite_or_null(box->y)},
               {"width", finite_or_null(box->width)},
               {"height", finite_or_null(box->height)}}}};
  // Stays null for text without a warp, so the key is present in either case.
  json warp = nullptr;
  if (text->warp)
    warp = {{"horizontal", text->warp->horizontal},
            {"horizontal_distortion", finite_or_null(text->warp->horizontal_distortion)},
            {"style", text->warp->style},
            {"value", finite_or_null(text->warp->value)},
            {"vertical_distortion", finite_or_null(text->warp->vertical_distortion)}};
  json transform = json::array();
  // Tested here rather than through `finite_or_null`, which takes a float and would round these
  // doubles.
  for (double v : text->transform.m) transform.push_back(std::isfinite(v) ? json(v) : json(nullptr));

  // "bounds" comes from the stored drawing and is null for a layer without one, while "lines" and
  // "pxPerPt" come from the layout made above and are there either way.
  return json{
      {"antialias", antialias_name(text->antialias)},
      {"bounds", cache_bounds(*text)},
      {"layer", *id},
      {"lines", std::move(lines)},
      {"orientation", text->orientation == doc::TextOrientation::Vertical ? "Vertical" : "Horizontal"},
      {"paragraphs", std::move(paragraphs)},
      {"pxPerPt", finite_or_null(layout->scale)},
      {"runs", std::move(runs)},
      {"shape", std::move(shape)},
      {"text", text->text},
      {"transform", std::move(transform)},
      {"warp", std::move(warp)}};
}

CommandResult type_info(Engine& engine, const json& params) {
  auto info = type_layer_info(engine, params);
  if (!info) return command_error(info.error());
  return CommandValue{std::move(*info)};
}

// Answers in two forms: without a string "family" the list of family names, otherwise the faces of
// that family. A "family" of another type counts as absent.
CommandResult type_fonts(Engine&, const json& params) {
  auto fonts = text::global_fonts();
  const json* family = engine::param_value(params, "family");
  if (!family || !family->is_string())
    return CommandValue{json{{"families", text::list_font_families(fonts.fonts())}}};
  json faces = json::array();
  for (const text::FontFaceInfo& face :
       text::font_faces_of_family(fonts.fonts(), family->get<std::string>())) {
    // Each axis is an array read by position: tag, minimum, default, maximum. Changing the order
    // changes the meaning for every reader.
    json axes = json::array();
    for (const text::FontAxisInfo& a : face.axes)
      axes.push_back(
          {a.tag, finite_or_null(a.minimum), finite_or_null(a.default_value), finite_or_null(a.maximum)});
    faces.push_back({{"axes", std::move(axes)},
                     {"family", face.family},
                     {"italic", face.italic},
                     {"weight", finite_or_null(face.weight)}});
  }
  return CommandValue{json{{"faces", std::move(faces)}}};
}

// Builds the text content in full first, from the default styles, the foreground colour and the
// given keys in that order, and then draws and inserts it in a single commit. Each argument check
// comes before the commit, so refused parameters leave no step behind.
CommandResult type_create(Engine& engine, const json& params) {
  const json* text_value = engine::param_value(params, "text");
  // Line breaks are normalised before anything else uses the text, because the run lengths and the
  // derived name below are taken from it. Measuring the raw string could give runs that do not
  // match the stored text.
  const std::string text = edit::normalize_line_breaks(
      text_value && text_value->is_string() ? text_value->get<std::string>() : "");

  doc::CharStyle character;
  doc::ParagraphStyle paragraph;
  if (engine.default_type_styles) {
    character = engine.default_type_styles->character;
    paragraph = engine.default_type_styles->paragraph;
  } else {
    // Without stored defaults only the family is chosen here; the other fields keep the values
    // `doc::CharStyle` starts with.
    character.font_family = "Inter";
  }
  // A stored colour never carries into a new layer: the foreground colour does, unless a key sets one.
  const auto& fg = engine.foreground_color;
  character.color = color::Color{raster::ColorMode::Rgb, {fg[0], fg[1], fg[2], 0.0f}, fg[3]};
  if (auto refused = edit::validate_color_arg("type.create", params))
    return command_error(std::move(*refused));
  // Laid over the defaults and the foreground colour last, so a given key wins over both and an
  // absent key leaves them as they are.
  edit::char_style_from_args(character, params);
  edit::para_style_from_args(paragraph, params);

  doc::TextContent content;
  content.shape = doc::TextShape::Point{};
  // Missing or unusable coordinates become 0. Going through f32 keeps the placement within the
  // single-precision range that `type_edit` also insists on.
  double tx = f32_or_zero(engine::param_value(params, "x")), ty = f32_or_zero(engine::param_value(params, "y"));
  // Only an array of exactly four entries makes box text; anything else is ignored and the layer
  // stays point text at "x" and "y".
  if (const json* box = engine::param_value(params, "box"); box && box->is_array() && box->size() == 4) {
    const float x = f32_or_zero(&(*box)[0]), y = f32_or_zero(&(*box)[1]);
    const float w = f32_or_zero(&(*box)[2]), h = f32_or_zero(&(*box)[3]);
    // An entry that is no number was read as 0, so [10, 20, 300, "a"] is refused here as well.
    if (!(w > 0 && h > 0))
      return command_error(
          CommandError::invalid_params("type.create", "box width and height must be positive"));
    // The box sits at its own origin and the position goes into the transform: [10, 20, 300, 80]
    // gives a 300 by 80 box at 0, 0 and a translation of 10, 20, which replaces "x" and "y".
    content.shape = doc::TextShape::Box{0, 0, w, h};
    tx = x;
    ty = y;
  }
  content.text = text;
  // One run spans every byte of the text. For empty text its length is 0, but it still holds the
  // style the layer was created with.
  content.runs = {{text.size(), character}};
  content.paragraphs = {{text.size(), paragraph}};
  // The layer-level family, size and colour repeat those of the single run, so they are set after
  // the arguments have been applied to `character`.
  content.font_family = character.font_family;
  content.size_pt = character.size_pt;
  content.color = character.color;
  content.transform = geom::Affine{{1, 0, 0, 1, tx, ty}};
  content.orientation = doc::TextOrientation::Horizontal;
  content.antialias = doc::TextAntialias::Smooth;

  // A string given as "name" is used as it stands, even when empty; only a missing name or one of
  // another type is derived from the text.
  const json* name_value = engine::param_value(params, "name");
  std::string name =
      name_value && name_value->is_string() ? name_value->get<std::string>() : derived_layer_name(text);

  doc::LayerId new_id = 0;
  const std::optional<doc::LayerId> anchor =
      active_slot(engine) ? active_slot(engine)->active_layer_id : std::nullopt;
  // The callback moves `content` into the new layer, so it can run only once and `content` must
  // not be read after it.
  auto result = commit_edit(engine, [&](doc::Document& copy) -> EditOutcome {
    // Drawn before a layer is made, so a failure neither takes a layer id nor inserts anything.
    if (auto rendered = edit::render_text_layer(copy, content); !rendered)
      return edit_failure(render_failure(rendered.error()));
    doc::Layer layer;
    layer.id = doc::next_layer_id();
    layer.name = name;
    layer.content = std::move(content);
    new_id = layer.id;
    doc::insert_layer(copy, anchor, std::move(layer));
    return edit_result("New Type Layer", new_id);
  });
  if (!result) return result;
  // Looked up in the committed document because `content` was moved away; the bounds are those of
  // the drawing that was stored.
  const doc::Layer* layer = doc::find_layer(*active_slot(engine)->document, new_id);
  const auto* text_content = layer ? std::get_if<doc::TextContent>(&layer->content) : nullptr;
  return CommandValue{
      json{{"bounds", text_content ? cache_bounds(*text_content) : json(nullptr)}, {"layer", new_id}}};
}

namespace {

// The style keys may also come as one "style" object (what the type panels send): laid over the
// parameters, never over "layer", "range" or "coalesce", so the keys are read the same either way.
json flattened_style_params(const json& params) {
  // For example {"layer": 3, "style": {"layer": 9, "kerning": 50}} becomes {"layer": 3, "kerning":
  // 50}. A style key present in both places takes the value from "style", and a "range" inside
  // "style" is dropped even when the outer parameters have none.
  const auto style = params.is_object() ? params.find("style") : params.end();
  if (style == params.end() || !style->is_object()) return params;
  json flat = params;
  flat.erase("style");
  for (const auto& [key, value] : style->items())
    if (key != "layer" && key != "range" && key != "coalesce") flat[key] = value;
  return flat;
}

}  // namespace

// Applies character keys to the given range and paragraph keys to the paragraphs it touches, both
// in one step. Kerning and colour are checked first, so a bad value is refused before any copy is
// made.
CommandResult type_set_style(Engine& engine, const json& given) {
  const json params = flattened_style_params(given);
  const auto id = layer_arg_or_active(engine, params);
  if (!id) return command_error(id.error());
  if (auto message = edit::validate_kerning_arg(params))
    return command_error(CommandError::invalid_params("type.setStyle", *message));
  if (auto refused = edit::validate_color_arg("type.setStyle", params))
    return command_error(std::move(*refused));
  auto result = edit_text_layer(
      engine, params, "Set Type Style",
      [&](doc::TextContent& text) -> std::optional<CommandError> {
        // Worked out against the text being edited. Restyling leaves the text itself alone, so the
        // same byte range serves the characters and the paragraphs.
        const auto [start, end] = edit::text_range_from_args(text.text, params);
        // The throwaway style is there for the return value, which tells whether the parameters
        // hold any character key. Without it a change of paragraph keys alone would still go
        // through the character runs. The paragraph probe below works the same way.
        doc::CharStyle probe_char;
        if (edit::char_style_from_args(probe_char, params))
          edit::restyle_char_range(text, start, end,
                                   [&](doc::CharStyle& s) { edit::char_style_from_args(s, params); });
        doc::ParagraphStyle probe_para;
        if (edit::para_style_from_args(probe_para, params))
          edit::restyle_paragraphs(text, start, end,
                                   [&](doc::ParagraphStyle& s) { edit::para_style_from_args(s, params); });
        return std::nullopt;
      },
      nullptr, true);
  if (!result) return result;
  // Read after the commit and with the id resolved at the start, so the answer shows the stored
  // result for the layer that was edited.
  auto info = type_layer_info(engine, json{{"layer", *id}});
  if (!info) return command_error(info.error());
  return CommandValue{std::move(*info)};
}

namespace {

// A character index of a "replace" or "runs" element as bytes of the text; `missing` when it is no
// non-negative integer.
uint64_t byte_of_index_or(std::string_view text, const json& element, std::string_view key,
                          uint64_t missing) {
  // `missing` is already a byte offset and is returned without conversion; callers pass 0 or the
  // size of the text.
  const auto index = json_index(element.is_object() ? engine::param_value(element, key) : nullptr);
  return index ? edit::byte_offset_of_char(text, *index) : missing;
}

// The two or four numbers of "point", "move" and "box"; absent for another length.
std::optional<std::vector<float>> numbers_of(const json& params, std::string_view key, size_t count) {
  // Only the length decides whether the key counts. An entry that is no number becomes 0, so a
  // "move" of [null, 5] shifts by 0 and 5.
  const json* v = engine::param_value(params, key);
  if (!v || !v->is_array() || v->size() != count) return std::nullopt;
  std::vector<float> out;
  for (const json& e : *v) out.push_back(f32_or_zero(&e));
  return out;
}

// Stricter than a check on the double: 1e300 is finite as a double but not as a float, and is
// rejected.
bool finite_as_f32(double v) {
  return std::isfinite(static_cast<float>(v));
}

}  // namespace

// Applies any mix of keys as one step in a fixed order: kerning, text, "replace", "runs",
// placement, antialiasing. Each part works on what the earlier ones left, so the indices in
// "replace" refer to the text after "text" was set, and those in "runs" to the text after both.
CommandResult type_edit(Engine& engine, const json& params) {
  constexpr std::string_view kId = "type.edit";
  const auto id = layer_arg_or_active(engine, params);
  if (!id) return command_error(id.error());
  const json* name_value = engine::param_value(params, "name");
  const std::optional<std::string> name =
      name_value && name_value->is_string() ? std::optional(name_value->get<std::string>()) : std::nullopt;
  if (auto message = edit::validate_kerning_arg(params))
    return command_error(CommandError::invalid_params(kId, *message));
  const json* runs = engine::param_value(params, "runs");
  // All elements are checked before the edit starts, so a bad third element stops the command
  // before the first is applied. The colour message names its element, here "runs[2].color".
  if (runs && runs->is_array())
    for (size_t i = 0; i < runs->size(); ++i) {
      const json& element = (*runs)[i];
      if (auto message = edit::validate_kerning_arg(element))
        return command_error(CommandError::invalid_params(kId, *message));
      if (auto refused = edit::validate_color_arg(kId, element, fmt::format("runs[{}].color", i)))
        return command_error(std::move(*refused));
    }
  std::optional<std::pair<uint64_t, double>> kern_pair;
  if (const json* pair = engine::param_value(params, "kernPair")) {
    // A "kernPair" that is no object has no "at" and is refused here, so reading "by" below always
    // works on an object.
    const auto at = json_index(pair->is_object() ? engine::param_value(*pair, "at") : nullptr);
    if (!at)
      return command_error(
          CommandError::invalid_params(kId, "kernPair.at must be a caret position (character index)"));
    const auto by = json_number(engine::param_value(*pair, "by"));
    // Written as a negated comparison so that NaN, for which every comparison is false, is refused
    // too.
    if (!by || !(std::abs(*by) <= 10000))
      return command_error(CommandError::invalid_params(kId, "kernPair.by must be a number of 1/1000 em"));
    kern_pair = std::pair{*at, *by};
  }
  const std::string label = kern_pair ? "Kerning" : "Edit Type";

  auto result = edit_text_layer(
      engine, params, label,
      [&](doc::TextContent& edited) -> std::optional<CommandError> {
        doc::TextContent* text = &edited;
        const float resolution = active_slot(engine)->document->resolution_dpi;
        if (kern_pair) {
          // Counted in characters, like the caret. "AVA" has 3, so carets 1 and 2 are accepted,
          // while 0 and 3 have a character on one side only.
          const uint64_t count = edit::char_offset_of_byte(text->text, text->text.size());
          const uint64_t caret = kern_pair->first;
          if (!(caret > 0 && caret < count))
            return CommandError::invalid_params(kId, "kernPair needs a caret between two characters");
          // The bytes from `p` to `q` are the character before the caret, which carries the
          // kerning of the pair. In "AVA" with caret 1 that is the first A, bytes 0 to 1.
          const uint64_t p = edit::byte_offset_of_char(text->text, caret - 1);
          const uint64_t q = edit::byte_offset_of_char(text->text, caret);
          // Kept outside the block so the font handle is gone before the restyling and the drawing
          // that follow, while the measured value remains.
          std::optional<float> current;
          {
            auto fonts = text::global_fonts();
            current = text::kerning_at_caret(fonts.layout(), fonts.fonts(), *text, resolution, p);
          }
          if (!current || !std::isfinite(*current))
            return CommandError::invalid_params(kId, "no kerning pair at the caret (line break or line end)");
          // "by" is relative to the kerning in force, rounded to a whole unit: a current -74.6
          // becomes -75, and with 20 added the stored amount is -55. The sum is held between -1000
          // and 10000.
          const auto amount = static_cast<float>(
              std::clamp(kern_pair->second + std::round(double(*current)), -1000.0, 10000.0));
          edit::restyle_char_range(*text, p, q, [&](doc::CharStyle& s) {
            // The amount already contains the kerning measured at the caret, so it is stored as a
            // fixed value with automatic kerning off instead of being added on top of it.
            s.kerning = doc::Kerning::Off;
            s.kern = amount;
          });
        }
        if (const json* kerning = engine::param_value(params, "kerning")) {
          const auto [start, end] = edit::text_range_from_args(text->text, params);
          // Passing on the kerning key alone keeps other style keys in the parameters from being
          // applied by this command.
          const json only_kerning{{"kerning", *kerning}};
          edit::restyle_char_range(*text, start, end,
                                   [&](doc::CharStyle& s) { edit::char_style_from_args(s, only_kerning); });
        }
        if (const json* all = engine::param_value(params, "text"); all && all->is_string())
          edit::replace_text_range(*text, 0, text->text.size(), all->get_ref<const std::string&>());
        // A "replace" that is not an object would read as "delete everything"; it is ignored instead.
        if (const json* replace = engine::param_value(params, "replace"); replace && replace->is_object()) {
          // A missing "start" means the beginning and a missing "end" the end of the text, so a
          // "replace" with only "text" replaces everything.
          const uint64_t start = byte_of_index_or(text->text, *replace, "start", 0);
          const uint64_t end = byte_of_index_or(text->text, *replace, "end", text->text.size());
          const json* with = engine::param_value(*replace, "text");
          // An end before the start collapses to an insertion: 5 and 2 act as 5 and 5. Without a
          // string "text" the range is simply deleted.
          edit::replace_text_range(
              *text, start, std::max(start, end),
              with && with->is_string() ? with->get_ref<const std::string&>() : std::string());
        }
        if (runs && runs->is_array())
          for (const json& element : *runs) {
            const uint64_t start = byte_of_index_or(text->text, element, "start", 0);
            const uint64_t end = byte_of_index_or(text->text, element, "end", text->text.size());
            // A reversed range is skipped here and the other elements still apply. Where ranges
            // overlap, the later element wins for the keys it sets.
            if (end < start) continue;
            edit::restyle_char_range(*text, start, end,
                                     [&](doc::CharStyle& s) { edit::char_style_from_args(s, element); });
          }
        auto& m = text->transform.m;
        // Sizes below 1 are raised to 1, so [10, 20, 0, 50] gives a box 1 wide and 50 high. Only
        // the translation in `m[4]` and `m[5]` is replaced; rotation and scale stay.
        if (const auto box = numbers_of(params, "box", 4)) {
          text->shape = doc::TextShape::Box{0, 0, std::max((*box)[2], 1.0f), std::max((*box)[3], 1.0f)};
          m[4] = (*box)[0];
          m[5] = (*box)[1];
        }
        // Comes after "box", so when both are given the text ends up as point text at this
        // position.
        if (const auto point = numbers_of(params, "point", 2)) {
          text->shape = doc::TextShape::Point{};
          m[4] = (*point)[0];
          m[5] = (*point)[1];
        }
        // Added to whatever "box" or "point" has just set: a point of [100, 50] with a move of [5,
        // -5] ends at 105, 45.
        if (const auto move = numbers_of(params, "move", 2)) {
          m[4] += (*move)[0];
          m[5] += (*move)[1];
        }
        // Entries are taken one by one. One that is no number or does not fit a float leaves the
        // value already there, including a shift made by "move".
        if (const json* t = engine::param_value(params, "transform"); t && t->is_array() && t->size() == 6)
          for (size_t i = 0; i < 6; ++i)
            if (const auto v = json_number(&(*t)[i]); v && finite_as_f32(*v)) m[i] = *v;
        // The document keeps placements as finite single-precision numbers; a move past that range
        // would make every later save fail.
        if (!std::all_of(m.begin(), m.end(), finite_as_f32))
          return CommandError::invalid_params(kId, "the text's transform must hold finite numbers");
        if (const json* aa = engine::param_value(params, "antialias"); aa && aa->is_string()) {
          const std::string& w = aa->get_ref<const std::string&>();
          using doc::TextAntialias;
          // Any other word selects Smooth. The two Windows kinds that `antialias_name` can report
          // have no word here.
          text->antialias = w == "none"     ? TextAntialias::None
                            : w == "sharp"  ? TextAntialias::Sharp
                            : w == "crisp"  ? TextAntialias::Crisp
                            : w == "strong" ? TextAntialias::Strong
                                            : TextAntialias::Smooth;
        }
        return std::nullopt;
      },
      nullptr, true);
  if (!result) return result;
  // Done after the text edit, so a given name replaces the one `edit_text_layer` may have derived
  // from the new text.
  if (name) {
    auto renamed = edit::rename_layer(engine, *id, *name);
    if (!renamed) return renamed;
  }
  auto info = type_layer_info(engine, json{{"layer", *id}});
  if (!info) return command_error(info.error());
  return CommandValue{std::move(*info)};
}

// An empty result means the command is available; otherwise the string is the reason it is not. An
// active id that no longer leads to a layer gives the same reason as a layer of another kind.
Availability active_type_layer(const Engine& engine) {
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return "no document open";
  const auto path =
      slot->active_layer_id ? doc::find_layer_path(*slot->document, *slot->active_layer_id) : std::nullopt;
  const doc::Layer* layer = path ? doc::layer_at_path(*slot->document, *path) : nullptr;
  if (!layer || !std::holds_alternative<doc::TextContent>(layer->content))
    return "the active layer is not a type layer";
  return std::nullopt;
}

// Replaces a range or inserts at a position, and answers with the caret after the new text. It
// commits on its own rather than through `edit_text_layer`, so the layer's name stays as it is.
CommandResult type_insert_text(Engine& engine, const json& params) {
  constexpr std::string_view kId = "type.insertText";
  const auto id = layer_arg_or_active(engine, params);
  if (!id) return command_error(id.error());
  const json* inserted = engine::param_value(params, "text");
  if (!inserted || !inserted->is_string() || inserted->get_ref<const std::string&>().empty())
    return command_error(CommandError::invalid_params(kId, "missing `text`"));
  const std::string& insert = inserted->get_ref<const std::string&>();
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  const doc::Layer* current = doc::find_layer(*slot->document, *id);
  const auto* text = current ? std::get_if<doc::TextContent>(&current->content) : nullptr;
  if (!text)
    return command_error(
        edit::not_type_layer_error(kId, *id));
  // The character count is both the default position, which appends, and the upper limit for every
  // index given.
  const uint64_t n = edit::char_offset_of_byte(text->text, text->text.size());
  uint64_t from = n, to = n;
  const json* range = engine::param_value(params, "range");
  // "range" takes precedence; "at" is read only when "range" is not an array of two.
  if (range && range->is_array() && range->size() == 2) {
    // With 5 characters, [4, 2] is put in order as 2 to 4 and [3, 99] is cut to 3 to 5. An
    // unusable second index falls back to the first, which makes the range a plain insertion
    // point.
    const uint64_t a = std::min(json_index(&(*range)[0]).value_or(0), n);
    const uint64_t b = std::min(json_index(&(*range)[1]).value_or(a), n);
    from = std::min(a, b);
    to = std::max(a, b);
  } else if (const auto at = json_index(engine::param_value(params, "at"))) {
    from = to = std::min(*at, n);
  }
  const uint64_t start = edit::byte_offset_of_char(text->text, from),
                 end = edit::byte_offset_of_char(text->text, to);
  const json* label_value = engine::param_value(params, "label");
  const std::string label =
      label_value && label_value->is_string() ? label_value->get<std::string>() : "Insert Glyph";
  auto result = commit_edit(engine, [&](doc::Document& copy) -> EditOutcome {
    // Found again because `text` above points into the open document, while the change must go
    // into the copy. The byte offsets carry over since the copy holds the same text.
    doc::Layer* layer = doc::find_layer(copy, *id);
    auto* content = layer ? std::get_if<doc::TextContent>(&layer->content) : nullptr;
    if (!content)
      return edit_failure(
          edit::not_type_layer_error(kId, *id));
    edit::replace_text_range(*content, start, end, insert);
    if (auto rendered = edit::render_text_layer(copy, *content); !rendered)
      return edit_failure(render_failure(rendered.error()));
    return edit_result(label);
  });
  if (!result) return result;
  // Counted from the start of the replaced range, so its old length does not matter: inserting
  // "ab" at 2 puts the caret at 4.
  return CommandValue{
      json{{"caret", from + edit::char_offset_of_byte(insert, insert.size())}, {"layer", *id}}};
}

// Turns the type layer into a pixel layer under the same id, taking the existing drawing where
// there is one.
CommandResult type_rasterize(Engine& engine, const json& params) {
  const auto id = layer_arg_or_active(engine, params);
  if (!id) return command_error(id.error());
  auto result = commit_edit(engine, [&](doc::Document& copy) -> EditOutcome {
    doc::Layer* layer = doc::find_layer(copy, *id);
    if (!layer) return edit_failure(CommandError::no_such_layer(*id));
    auto* text = std::get_if<doc::TextContent>(&layer->content);
    if (!text) return edit_failure(not_type_layer(*id));
    // Drawn only when no drawing is stored, so a layer that has one keeps exactly those pixels.
    if (!text->cache) {
      if (auto rendered = edit::render_text_layer(copy, *text); !rendered)
        return edit_failure(render_failure(rendered.error()));
    }
    const raster::PixelFormat format = doc::layer_pixel_format(copy);
    // The pixels are moved out of the text content. If the drawing left no cache, the layer gets
    // an empty surface instead.
    raster::Surface pixels = text->cache ? std::move(*text->cache) : raster::new_surface(format);
    const raster::PixelFormat have = pixels.format;
    // The surface needs an alpha channel and the sample type and colour mode of the document's
    // layers; one that already fits is kept without conversion.
    if (!(have.alpha && have.sample == format.sample && have.mode == format.mode))
      pixels = color::convert_surface_format(pixels, format);
    // This assignment destroys the text content, so `text` must not be used from here on. That is
    // why the pixels were moved into a local first.
    layer->content = std::move(pixels);
    // "TySh" is the PSD block that holds a layer's type data. Left in place, it would still
    // describe the pixel layer as text.
    std::erase_if(layer->psd_blocks, [](const doc::PsdBlock& b) {
      return b.key == std::array<char, 4>{'T', 'y', 'S', 'h'};
    });
    return edit_result("Rasterize Type");
  });
  if (!result) return result;
  // Only the id is returned, since `type_layer_info` refuses the layer now that it holds pixels.
  return CommandValue{json{{"layer", *id}}};
}

}  // namespace qv::commands

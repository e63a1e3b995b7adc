// The Type menu's settings and conversions: anti-aliasing, orientation, OpenType features, warps,
// rasterising through "type.rasterize", and the saved default type styles.
#include "commands/type/type_extra_commands.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <new>
#include <string>
#include <tuple>
#include <unordered_set>

#include "base/text.hpp"
#include "commands/type/type_commands.hpp"
#include "doc/tree.hpp"
#include "edit/type_edits.hpp"
#include "engine/commit.hpp"
#include "engine/dispatch.hpp"
#include "engine/params.hpp"
#include "text/font_names.hpp"
#include "text/layout.hpp"
#include "text/text_path.hpp"
#include "vector/shape_render.hpp"

namespace qv::commands {

using namespace engine;
using nlohmann::json;

namespace {

// JSON has no NaN or infinity, so a size that is not finite is answered as null rather than as a
// broken number.
json finite_or_null(float v) {
  return std::isfinite(v) ? json(double(v)) : json(nullptr);
}

// The PSD warp names with their short names, in the order a style name is matched against them.
constexpr std::array<std::pair<std::string_view, std::string_view>, 15> kWarpStyles{{
    {"warpArc", "arc"},
    {"warpArcLower", "arcLower"},
    {"warpArcUpper", "arcUpper"},
    {"warpArch", "arch"},
    {"warpBulge", "bulge"},
    {"warpShellLower", "shellLower"},
    {"warpShellUpper", "shellUpper"},
    {"warpFlag", "flag"},
    {"warpWave", "wave"},
    {"warpFish", "fish"},
    {"warpRise", "rise"},
    {"warpFisheye", "fisheye"},
    {"warpInflate", "inflate"},
    {"warpSqueeze", "squeeze"},
    {"warpTwist", "twist"},
}};

// Answer shared by the commands that save and load the default styles, so both report the font and
// size in the same form.
json char_summary(const doc::CharStyle& s) {
  return {{"font", s.font_family}, {"size", finite_or_null(s.size_pt)}};
}

}  // namespace

// Matching ignores case and takes the long or the short name, so "ArcLower" and "warparclower"
// both give "warpArcLower". "none" is handled ahead of the table because it is no warp at all;
// warp_text reads the resulting "warpNone" as removing the warp. An unknown name gives nullopt.
std::optional<std::string> psd_warp_style_name(std::string_view name) {
  const std::string lower = base::ascii_lower(name);
  if (lower == "none" || lower == "warpnone") return "warpNone";
  for (const auto& [psd, short_name] : kWarpStyles)
    if (lower == base::ascii_lower(psd) || lower == base::ascii_lower(short_name)) return std::string(psd);
  return std::nullopt;
}

// The pointer goes into the open document itself, not into a copy, so use it before committing an
// edit and do not keep it. The error texts double as the reasons the availability checks below
// give for a disabled command.
base::expected<const doc::TextContent*, std::string> active_text_content(const Engine& engine) {
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return base::unexpected(std::string("no document open"));
  const doc::Layer* layer =
      slot->active_layer_id ? doc::find_layer(*slot->document, *slot->active_layer_id) : nullptr;
  const auto* text = layer ? std::get_if<doc::TextContent>(&layer->content) : nullptr;
  if (!text) return base::unexpected(std::string("the active layer is not a type layer"));
  return text;
}

// An empty Availability means the command can run; a string is the reason why it cannot.
Availability require_active_text_layer(const Engine& engine) {
  auto text = active_text_content(engine);
  if (!text) return text.error();
  return std::nullopt;
}

// The layer is checked before the saved styles, so when both are lacking the answer speaks of the
// layer.
Availability require_saved_type_styles(const Engine& engine) {
  if (auto missing = require_active_text_layer(engine)) return missing;
  if (!engine.default_type_styles) return "no default type styles have been saved";
  return std::nullopt;
}

// Any type layer in the tree is enough, whichever layer is active; the walk stops at the first one
// found.
Availability require_document_with_text_layers(const Engine& engine) {
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return "no document open";
  for (const doc::LayerEntry& e : doc::collect_layer_paths(*slot->document))
    if (std::holds_alternative<doc::TextContent>(e.layer->content)) return std::nullopt;
  return "the document has no type layers";
}

CommandResult set_text_antialias(Engine& engine, const json& params, doc::TextAntialias mode) {
  // Indexed by the numeric value of the mode, so the order must follow doc::TextAntialias and a
  // mode added there needs a name here, or the lookup reads past the end.
  static constexpr const char* kNames[] = {"None",   "Sharp",   "Crisp",     "Strong",
                                           "Smooth", "Windows", "WindowsLcd"};
  return edit_text_layer(
      engine, params, "Anti-Alias",
      [&](doc::TextContent& t) -> std::optional<CommandError> {
        t.antialias = mode;
        return std::nullopt;
      },
      json{{"antialias", kNames[static_cast<size_t>(mode)]}});
}

// Changes just the orientation flag; shape, transform and styles keep their values, and
// edit_text_layer then draws the text again along the new direction.
CommandResult set_text_orientation(Engine& engine, const json& params, doc::TextOrientation orientation) {
  const bool vertical = orientation == doc::TextOrientation::Vertical;
  return edit_text_layer(
      engine, params, "Change Text Orientation",
      [&](doc::TextContent& t) -> std::optional<CommandError> {
        t.orientation = orientation;
        return std::nullopt;
      },
      json{{"orientation", vertical ? "vertical" : "horizontal"}});
}

// Settles on one on/off state before the edit and gives that same state to the whole range. A
// range with mixed settings therefore comes out uniform instead of having each run flipped on its
// own.
CommandResult set_opentype_feature(Engine& engine, const json& params, std::string_view id,
                                   std::string_view tag) {
  const std::string feature(tag);
  // Two layers of result: the outer one holds the error for a malformed "on", the inner one is
  // empty when "on" was left out.
  const auto on = read_optional_bool(CommandParams{id, &params}, "on");
  if (!on) return command_error(on.error());
  // Without "on" the command toggles what the active layer's first character shows.
  bool state = true;
  // With no active type layer, or one without runs, there is nothing to toggle from and the state
  // stays true.
  if (auto active = active_text_content(engine)) {
    const auto runs = doc::text_runs_for_text(**active);
    if (!runs.empty()) {
      const doc::CharStyle& s = runs.front().style;
      // "liga" and "dlig" have fields of their own in the style; other tags are looked up in the
      // feature list, where an entry of value 0 counts as off. A style holding "smcp" with value 0
      // thus gives current = false, and the toggle turns it on.
      const bool current =
          feature == "liga" ? s.ligatures
          : feature == "dlig"
              ? s.discretionary_ligatures
              : std::any_of(s.features.begin(), s.features.end(),
                            [&](const doc::FontFeature& f) { return f.tag == feature && f.value != 0; });
      state = !current;
    }
  }
  // An explicit "on" overrides the toggle worked out above.
  if (*on) state = **on;
  return edit_text_layer(
      engine, params, "Change OpenType Feature",
      [&](doc::TextContent& t) -> std::optional<CommandError> {
        // The range is resolved against the text of the layer being edited, inside the edit, so it
        // fits that layer's length and not the active layer's.
        const auto [start, end] = edit::text_range_from_args(t.text, params);
        edit::restyle_char_range(t, start, end,
                                 [&](doc::CharStyle& s) { edit::toggle_opentype_feature(s, feature, state); });
        return std::nullopt;
      },
      json{{"feature", feature}, {"on", state}});
}

// Reads and checks every parameter before touching a layer, so a bad value is refused without an
// edit. Left out, the style is an arc with a bend of 50 and no distortion; the style "none" takes
// the warp off.
CommandResult warp_text(Engine& engine, const json& params) {
  const CommandParams p{"type.warpText", &params};
  const json* style_value = p.get("style");
  // A style of the wrong type is refused here instead of quietly falling back to the arc.
  if (style_value && !style_value->is_string()) return command_error(p.invalid("`style` must be a warp style name"));
  const std::string style = style_value ? style_value->get<std::string>() : "arc";
  const auto psd = psd_warp_style_name(style);
  if (!psd) return command_error(p.invalid("unknown warp style \"" + style + "\""));
  static constexpr std::string_view kOrientations[] = {"horizontal", "vertical"};
  const auto orientation = read_word(p, "orientation", kOrientations);
  if (!orientation) return command_error(orientation.error());
  float bend = 0, horizontal = 0, vertical = 0;
  // Each entry pairs a key with the variable it fills and its default, all sharing the range -100
  // to 100. The three are read even for the style "none", so a malformed number is an error there
  // too.
  for (auto [key, out, def] : {std::tuple{"bend", &bend, 50.0f}, std::tuple{"horizontalDistortion", &horizontal, 0.0f},
                               std::tuple{"verticalDistortion", &vertical, 0.0f}}) {
    auto read = read_clamped_f32(p, key, def, -100, 100);
    if (!read) return command_error(read.error());
    *out = *read;
  }
  std::optional<doc::TextWarp> warp;
  // A missing orientation counts as index 0, "horizontal"; only "vertical", index 1, makes the
  // flag false. For "warpNone" the optional stays empty, and storing it below clears any earlier
  // warp.
  if (*psd != "warpNone") warp = doc::TextWarp{*psd, bend, horizontal, vertical, orientation->value_or(0) == 0};
  // Built from the warp itself, so the answer shows the values that are stored, and stays null
  // when the warp is removed.
  json result = nullptr;
  if (warp)
    result = {{"horizontal", warp->horizontal},
              {"horizontal_distortion", double(warp->horizontal_distortion)},
              {"style", warp->style},
              {"value", double(warp->value)},
              {"vertical_distortion", double(warp->vertical_distortion)}};
  // With no document open, an error about the layer parameter takes precedence over the missing
  // document.
  if (!active_slot(engine)) {
    if (const auto id = layer_arg_or_active(engine, params); !id) return command_error(id.error());
    return command_error(CommandError::no_active_document());
  }
  return edit_text_layer(
      engine, params, "Warp Text",
      [&](doc::TextContent& t) -> std::optional<CommandError> {
        t.warp = warp;
        return std::nullopt;
      },
      json{{"warp", std::move(result)}});
}

namespace {

// The side of the text on which its origin lies. The two shape conversions use it to place a box
// around a point, or a point on a box.
enum class AlignClass { Left, Centred, Right };

// Justified text goes with its centre or right variant; every other alignment, plain justification
// included, falls through to Left.
AlignClass align_class(doc::TextAlign a) {
  if (a == doc::TextAlign::Center || a == doc::TextAlign::JustifyCenter) return AlignClass::Centred;
  if (a == doc::TextAlign::Right || a == doc::TextAlign::JustifyRight) return AlignClass::Right;
  return AlignClass::Left;
}

// The fonts handle is a local so that it is held for the whole layout call and let go on return.
text::TextLayout layout_text_locked(const doc::TextContent& content, float resolution) {
  auto fonts = text::global_fonts();
  return text::layout_text(fonts.layout(), fonts.fonts(), content, resolution);
}

// The origin moves by (dx, dy) in text space: t += dx·a + dy·c.
void move_origin(doc::TextContent& t, double dx, double dy) {
  // The shift passes through the linear part of the matrix, so it follows the layer's scale and
  // rotation. With m = {2, 0, 0, 2, 10, 10} a shift of (5, 0) moves the translation from (10, 10)
  // to (20, 10).
  auto& m = t.transform.m;
  m[4] += dx * m[0] + dy * m[2];
  m[5] += dx * m[1] + dy * m[3];
}

// Overload for values already in double; float arguments still pick the one above.
json finite_or_null(double v) {
  return std::isfinite(v) ? json(v) : json(nullptr);
}

}  // namespace

// Tests for Box rather than for Point, so only text that already has a box is turned away.
Availability require_point_text_layer(const Engine& engine) {
  auto text = active_text_content(engine);
  if (!text) return text.error();
  if (std::holds_alternative<doc::TextShape::Box>((*text)->shape.value))
    return "the type layer is already paragraph text";
  return std::nullopt;
}

// Looks at the active layer only; convert_to_point_text checks again, because its parameters may
// name another layer.
Availability require_paragraph_text_layer(const Engine& engine) {
  auto text = active_text_content(engine);
  if (!text) return text.error();
  if (std::holds_alternative<doc::TextShape::Point>((*text)->shape.value))
    return "the type layer is already point text";
  return std::nullopt;
}

// Lays the text out as it stands, builds a box around its extent with some slack, and moves the
// layer's origin to make up for the new shape. The stored box starts at (0, 0); the answered "box"
// holds the origin's shift in text space followed by the width and height.
CommandResult convert_to_paragraph_text(Engine& engine, const json& params) {
  const DocumentSlot* slot = active_slot(engine);
  // Taken from the slot up front because the edit callback receives only the text content, not its
  // document.
  const float resolution = slot ? slot->document->resolution_dpi : 72.0f;
  json box;
  auto r = edit_text_layer(
      engine, params, "Convert to Paragraph Text",
      [&](doc::TextContent& t) -> std::optional<CommandError> {
        const text::TextLayout layout = layout_text_locked(t, resolution);
        // A NaN size must not get in here: std::max keeps a NaN first argument, so it would
        // survive every later comparison. It starts as 0 instead, and runs with a NaN size are
        // skipped.
        float largest = std::isnan(t.size_pt) ? 0.0f : t.size_pt;
        for (const doc::TextRun& r : doc::text_runs_for_text(t))
          if (!std::isnan(r.style.size_pt)) largest = std::max(largest, r.style.size_pt);
        const float px = resolution / 72.0f;
        // Half the largest size in pixels, used as slack below: 24 pt at 144 dpi gives px = 2 and
        // half = 24.
        const float half = largest * px / 2;
        const auto paragraphs = doc::paragraph_runs_for_text(t);
        float indent = 0;
        AlignClass cls = AlignClass::Left;
        if (!paragraphs.empty()) {
          // The first paragraph alone decides the indents and the alignment. Indents that add up
          // to less than zero count as none, so they cannot shrink the box.
          const doc::ParagraphStyle& p = paragraphs.front().style;
          indent = std::max(p.start_indent_pt + p.end_indent_pt, 0.0f) * px;
          cls = align_class(p.align);
        }
        // NaN stands for "no value yet": the first real number replaces it, and a NaN coming from
        // a line is ignored. fold(NaN, 12) gives 12, and then fold(12, 30, false) gives 30.
        const auto fold = [](float a, float b, bool least) {
          if (std::isnan(b)) return a;
          if (std::isnan(a)) return b;
          return least ? std::min(a, b) : std::max(a, b);
        };
        const float nan = std::numeric_limits<float>::quiet_NaN();
        float start = nan, end = nan, before = nan, after = nan;  // along the lines, then across them
        for (const text::LayoutLine& l : layout.lines) {
          start = fold(start, l.start, true);
          end = fold(end, l.end, false);
          // Across the lines the ascent lies on the smaller side of the baseline: a baseline of 40
          // with ascent 30 and descent 10 spans 10 to 50.
          before = fold(before, l.baseline - l.ascent, true);
          after = fold(after, l.baseline + l.descent, false);
        }
        if (!layout.vertical) {
          float left = start, right = end, top = before, bottom = after;
          // Without lines the extents are still NaN, and std::max(NaN, 1.0f) would hand the NaN on
          // to the box, so an extent based on the font size takes their place.
          if (layout.lines.empty()) {
            left = 0;
            right = t.size_pt;
            top = -t.size_pt;
            bottom = 0;
          }
          // The box must be wider than the longest line, or rounding and indents could make it
          // wrap where it did not before. The slack is half the largest size but at least 4: with
          // half = 24, no indent and a line from 0 to 200, w is 224.
          const float w = std::max(half, 4.0f) + indent + std::max(right - left, 1.0f);
          // Point text spreads from its origin according to its alignment, so the box starts at
          // the origin for left, half a width before it for centred and a full width before it for
          // right: 0, -112 or -224 for w = 224.
          const float ax = cls == AlignClass::Centred ? -w / 2 : cls == AlignClass::Right ? -w : 0.0f;
          const float h = half + std::max(bottom - top, 1.0f);
          // A trial layout on a copy shows where the first baseline falls once the text is in a
          // box; t itself is not changed until that is known.
          doc::TextContent boxed = t;
          boxed.shape = doc::TextShape::Box{ax, top, w, h};
          const text::TextLayout fitted = layout_text_locked(boxed, resolution);
          const float b1 = fitted.lines.empty() ? 0.0f : fitted.lines.front().baseline;
          t.shape = doc::TextShape::Box{0, 0, w, h};
          // top - b1 is minus the distance from the trial box's top edge to its first baseline.
          // With top = -20 and b1 = 2 the origin moves by -22, which offsets the 22 by which the
          // first line sits below the top of the new box.
          move_origin(t, ax, double(top) - double(b1));
          box = json::array({finite_or_null(ax), finite_or_null(double(top) - double(b1)), finite_or_null(w),
                             finite_or_null(h)});
        } else {
          // In vertical text the lines run downwards, so start and end become top and bottom, and
          // the extent across the lines gives the width.
          float left = before, right = after, top = start, bottom = end;
          if (layout.lines.empty()) {
            left = -largest * px / 2;
            right = largest * px / 2;
            top = 0;
            bottom = largest * px;
          }
          // The wrapping slack and the indents now go to the height, the direction in which
          // vertical lines run; the width gets the plain half size.
          const float hv = std::max(half, 4.0f) + indent + std::max(bottom - top, 1.0f);
          const float wv = std::max(right - left, 1.0f) + half;
          const float ay = cls == AlignClass::Centred ? -hv / 2 : cls == AlignClass::Right ? -hv : 0.0f;
          t.shape = doc::TextShape::Box{0, 0, wv, hv};
          // Positions across vertical lines count towards the left, hence the negated sign. With
          // left = -10 and wv = 60, x is -50 and the box's right edge lands at 10.
          const double x = -double(left) - double(wv);
          move_origin(t, x, ay);
          box = json::array({finite_or_null(x), finite_or_null(ay), finite_or_null(wv), finite_or_null(hv)});
        }
        return std::nullopt;
      },
      nullptr);
  // The answer is put together here because the box is known only after the edit has run, while
  // the result argument of edit_text_layer is evaluated before it.
  if (!r) return r;
  return CommandValue{json{{"box", std::move(box)}}};
}

// Keeps the line breaks by turning each automatic wrap into a typed one, then puts the origin on
// the first baseline at the point the alignment calls for. "inserted" is the number of breaks
// added.
CommandResult convert_to_point_text(Engine& engine, const json& params) {
  const DocumentSlot* slot = active_slot(engine);
  const float resolution = slot ? slot->document->resolution_dpi : 72.0f;
  size_t inserted = 0;
  auto r = edit_text_layer(
      engine, params, "Convert to Point Text",
      [&](doc::TextContent& t) -> std::optional<CommandError> {
        const auto* box = std::get_if<doc::TextShape::Box>(&t.shape.value);
        if (!box) return CommandError::failed("already point text");
        // Copied because `box` points into t.shape, which is replaced further down.
        const doc::TextShape::Box frame = *box;
        const text::TextLayout layout = layout_text_locked(t, resolution);
        const double b1 = layout.lines.empty() ? 0.0 : layout.lines.front().baseline;
        double p = layout.vertical ? frame.y : frame.x;
        const double l = layout.vertical ? frame.height : frame.width;
        std::vector<uint64_t> wraps;
        // A line in the same paragraph as the one before it began through wrapping, so it needs a
        // break of its own. For lines of paragraphs 0, 0, 1 only the second is recorded; the third
        // already follows a typed break.
        for (size_t i = 1; i < layout.lines.size(); ++i)
          if (layout.lines[i].paragraph == layout.lines[i - 1].paragraph)
            wraps.push_back(layout.lines[i].text_start);
        // Lines sharing a start offset must yield one break, and std::unique removes only
        // neighbours, so sorting comes first.
        std::sort(wraps.begin(), wraps.end());
        wraps.erase(std::unique(wraps.begin(), wraps.end()), wraps.end());
        // Working from the back keeps the remaining offsets valid: with wraps at 5 and 11,
        // inserting at 11 first leaves 5 where it was.
        for (auto it = wraps.rbegin(); it != wraps.rend(); ++it) edit::replace_text_range(t, *it, *it, "\n");
        inserted = wraps.size();
        const auto paragraphs = doc::paragraph_runs_for_text(t);
        const AlignClass cls =
            paragraphs.empty() ? AlignClass::Left : align_class(paragraphs.front().style.align);
        // Moves p from the box's near edge to the anchor: a frame starting at 10 with a length of
        // 200 gives 10 for left, 110 for centred and 210 for right.
        if (cls == AlignClass::Centred) p += l / 2;
        if (cls == AlignClass::Right) p += l;
        t.shape = doc::TextShape::Point{};
        // The vertical case swaps the axes and negates the baseline, with the same sign rule as in
        // convert_to_paragraph_text.
        if (layout.vertical)
          move_origin(t, -b1, p);
        else
          move_origin(t, p, b1);
        return std::nullopt;
      },
      nullptr);
  if (!r) return r;
  return CommandValue{json{{"inserted", inserted}}};
}

namespace {

vector::Path outline_of(const doc::TextContent& content, float resolution) {
  auto fonts = text::global_fonts();
  return text::text_to_path(fonts.layout(), fonts.fonts(), content, resolution);
}

}  // namespace

// The layer keeps its id and changes only its content, from text to a filled outline. The work is
// done on the copy commit_edit hands out, so a failure part way leaves the open document as it
// was.
CommandResult convert_to_shape(Engine& engine, const json& params) {
  const auto id = layer_arg_or_active(engine, params);
  if (!id) return command_error(id.error());
  if (!active_slot(engine)) return command_error(CommandError::no_active_document());
  size_t subpaths = 0;
  auto r = commit_edit(engine, [&](doc::Document& copy) -> EditOutcome {
    doc::Layer* layer = doc::find_layer(copy, *id);
    if (!layer) return edit_failure(CommandError::no_such_layer(*id));
    const auto* text = std::get_if<doc::TextContent>(&layer->content);
    if (!text) return edit_failure(CommandError::failed("not a type layer"));
    const auto runs = doc::text_runs_for_text(*text);
    // A shape has a single fill, so text in several colours takes that of its first run; the
    // content's own colour serves when there are no runs.
    const color::Color colour = runs.empty() ? text->color : runs.front().style.color;
    vector::ShapeContent shape;
    shape.path = outline_of(*text, copy.resolution_dpi);
    shape.fill = vector::Fill(vector::Fill::Solid{colour});
    subpaths = shape.path.subpaths.size();
    try {
      shape.cache =
          vector::rasterize_path_to_surface(shape, doc::layer_pixel_format(copy), doc::canvas_rect(copy));
    } catch (const std::bad_alloc&) {
      // The canvas-sized coverage did not fit: the layer stays text.
      return edit_failure(CommandError::failed("not enough memory to convert the text to a shape"));
    }
    // `text` points into this content and dangles after the assignment, so the path and the colour
    // have to be taken from it beforehand.
    layer->content = std::move(shape);
    // "TySh" is the PSD block that describes type; left in place it would contradict a layer that
    // now holds a shape.
    std::erase_if(layer->psd_blocks, [](const doc::PsdBlock& b) {
      return b.key == std::array<char, 4>{'T', 'y', 'S', 'h'};
    });
    return edit_result("Convert to Shape");
  });
  if (!r) return r;
  return CommandValue{json{{"layer", *id}, {"subpaths", subpaths}}};
}

// Traces the text of the open document and stores the outline as the document's work path,
// replacing the one there. The type layer itself is only read.
CommandResult create_work_path_from_type(Engine& engine, const json& params) {
  const auto id = layer_arg_or_active(engine, params);
  if (!id) return command_error(id.error());
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  const doc::Layer* layer = doc::find_layer(*slot->document, *id);
  const auto* text = layer ? std::get_if<doc::TextContent>(&layer->content) : nullptr;
  if (!text) return command_error(CommandError::failed("not a type layer"));
  vector::Path path = outline_of(*text, slot->document->resolution_dpi);
  // Counted now because the commit moves the path away and leaves nothing dependable to count.
  const size_t subpaths = path.subpaths.size();
  auto r = commit_edit(engine, [&](doc::Document& copy) -> EditOutcome {
    copy.work_path = std::move(path);
    return edit_result("Create Work Path");
  });
  if (!r) return r;
  return CommandValue{json{{"subpaths", subpaths}}};
}

// Draws the type layers again with their content unchanged. If one cannot be drawn the whole edit
// is refused, so no layer is updated alone.
CommandResult update_all_text_layers(Engine& engine, const json&) {
  if (!active_slot(engine)) return command_error(CommandError::no_active_document());
  size_t updated = 0;
  auto r = commit_edit(engine, [&](doc::Document& copy) -> EditOutcome {
    // Ids are collected first, so drawing does not change layers while the walk over them is still
    // going on.
    std::vector<doc::LayerId> ids;
    for (const doc::LayerEntry& e : doc::collect_layer_paths(copy))
      if (std::holds_alternative<doc::TextContent>(e.layer->content)) ids.push_back(e.layer->id);
    for (doc::LayerId id : ids) {
      // Used without a null check: the id was just read from this same copy, and no layer is
      // removed in between.
      auto* t = std::get_if<doc::TextContent>(&doc::find_layer(copy, id)->content);
      if (auto drawn = edit::render_text_layer(copy, *t); !drawn)
        return edit_failure(CommandError::failed(drawn.error()));
      ++updated;
    }
    return edit_result("Update All Text Layers");
  });
  if (!r) return r;
  return CommandValue{json{{"updated", updated}}};
}

// Families are compared without regard to case. The list follows the order of layers and runs,
// names each family once in the spelling met first, and skips runs with an empty family.
std::vector<std::string> missing_font_families(const doc::Document& document) {
  std::unordered_set<std::string> installed;
  {
    // The inner block releases the fonts handle before the walk over the layers, which needs only
    // the set of names.
    auto fonts = text::global_fonts();
    for (const std::string& f : text::list_font_families(fonts.fonts()))
      installed.insert(text::unicode_lower(f));
  }
  std::vector<std::string> out;
  for (const doc::LayerEntry& e : doc::collect_layer_paths(document)) {
    const auto* t = std::get_if<doc::TextContent>(&e.layer->content);
    if (!t) continue;
    for (const doc::TextRun& r : doc::text_runs_for_text(*t)) {
      const std::string& family = r.style.font_family;
      if (family.empty() || installed.contains(text::unicode_lower(family))) continue;
      if (!base::list_contains_name(out, family)) out.push_back(family);
    }
  }
  return out;
}

// A missing family takes its replacement from `map` if that has a string for it, else "Inter" when
// `use_default` is set, else it stays as it is. The "missing" answered is the list from before the
// replacement, so it also names families that were left alone.
CommandResult replace_missing_fonts(Engine& engine, const json* map, bool use_default) {
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  const std::vector<std::string> missing = missing_font_families(*slot->document);
  // Nothing to replace means no commit, so the document is not touched.
  if (missing.empty()) return CommandValue{json{{"missing", json::array()}, {"replaced", 0}}};
  std::vector<doc::LayerId> ids;
  for (const doc::LayerEntry& e : doc::collect_layer_paths(*slot->document))
    if (std::holds_alternative<doc::TextContent>(e.layer->content)) ids.push_back(e.layer->id);
  size_t replaced = 0;
  auto r = commit_edit(engine, [&](doc::Document& copy) -> EditOutcome {
    for (doc::LayerId id : ids) {
      doc::Layer* layer = doc::find_layer(copy, id);
      auto* t = layer ? std::get_if<doc::TextContent>(&layer->content) : nullptr;
      if (!t) continue;
      bool changed = false;
      // Start of the current run. It has to advance for unchanged runs too: with lengths 5 and 7
      // the second run is restyled from 5 to 12.
      uint64_t offset = 0;
      for (const doc::TextRun& run : doc::text_runs_for_text(*t)) {
        const std::string family = run.style.font_family;
        std::optional<std::string> with;
        if (base::list_contains_name(missing, family)) {
          const json* mapped = map ? engine::param_value(*map, family) : nullptr;
          if (mapped && mapped->is_string())
            with = mapped->get<std::string>();
          else if (use_default)
            with = "Inter";
        }
        if (with) {
          edit::restyle_char_range(*t, offset, offset + run.len, [&](doc::CharStyle& s) {
            s.font_family = *with;
            // The PostScript name identifies a face of the old family, so keeping it would
            // contradict the new one.
            s.postscript_name.reset();
          });
          changed = true;
        }
        offset += run.len;
      }
      // Only layers that changed are drawn again and counted; "replaced" is therefore a number of
      // layers, not of runs or fonts.
      if (!changed) continue;
      if (auto drawn = edit::render_text_layer(copy, *t); !drawn)
        return edit_failure(CommandError::failed(drawn.error()));
      ++replaced;
    }
    return edit_result("Replace Missing Fonts");
  });
  if (!r) return r;
  return CommandValue{json{{"missing", missing}, {"replaced", replaced}}};
}

CommandResult replace_all_missing_fonts(Engine& engine, const json&) {
  return replace_missing_fonts(engine, nullptr, true);
}

// Works in two ways: an object in "map" replaces the fonts it names, while a missing "map" or one
// of another type only lists the missing families and changes nothing.
CommandResult resolve_missing_fonts(Engine& engine, const json& params) {
  const json* map = engine::param_value(params, "map");
  if (map && map->is_object()) return replace_missing_fonts(engine, map, false);
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  return CommandValue{json{{"missing", missing_font_families(*slot->document)}}};
}

// Adds the sample text to the active type layer, or makes a new paragraph layer when there is none
// or "new" is true. The first way answers "caret", the second "layer".
CommandResult paste_lorem_ipsum(Engine& engine, const json& params) {
  static constexpr std::string_view kLorem =
      "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor incididunt ut labore "
      "et "
      "dolore magna aliqua. Ut enim ad minim veniam, quis nostrud exercitation ullamco laboris nisi ut "
      "aliquip ex "
      "ea commodo consequat. Duis aute irure dolor in reprehenderit in voluptate velit esse cillum dolore eu "
      "fugiat "
      "nulla pariatur. Excepteur sint occaecat cupidatat non proident, sunt in culpa qui officia deserunt "
      "mollit "
      "anim id est laborum.";
  const auto fresh = engine::read_bool(engine::CommandParams{"type.pasteLoremIpsum", &params}, "new", false);
  if (!fresh) return engine::command_error(std::move(fresh.error()));
  const bool insert = active_text_content(engine).has_value() && !*fresh;
  if (insert) {
    uint64_t caret = 0;
    auto r = edit_text_layer(
        engine, params, "Paste Lorem Ipsum",
        [&](doc::TextContent& t) -> std::optional<CommandError> {
          // "at" counts characters while the text is edited by byte offset, so it is converted
          // first; left out, the text goes to the end. The caret is converted back after the
          // insertion, because it lies in the new text.
          const auto at = json_index(engine::param_value(params, "at"));
          const uint64_t pos = at ? edit::byte_offset_of_char(t.text, *at) : t.text.size();
          edit::replace_text_range(t, pos, pos, kLorem);
          caret = edit::char_offset_of_byte(t.text, pos + kLorem.size());
          return std::nullopt;
        },
        nullptr);
    if (!r) return r;
    return CommandValue{json{{"caret", caret}}};
  }
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  const double w = slot->document->width, h = slot->document->height, ppi = slot->document->resolution_dpi;
  // A twentieth of the canvas height, turned from pixels into points and held between 6 and 72:
  // 1200 pixels give 60 pt at 72 ppi and 14.4 pt at 300 ppi. A size given by the caller replaces
  // it without this limit.
  double size = std::clamp(h / 20 * 72 / ppi, 6.0, 72.0);
  if (const auto given = json_number(engine::param_value(params, "size"))) size = *given;
  // The box leaves a tenth of the canvas free on each side: 1000 by 800 gives an origin of (100,
  // 80) and a size of 800 by 640.
  const json create{{"box", {0.1 * w, 0.1 * h, 0.8 * w, 0.8 * h}},
                    {"name", "Lorem ipsum"},
                    {"size", std::isfinite(size) ? json(size) : json(nullptr)},
                    {"text", kLorem}};
  // Runs the real command and waits for it, since the new layer's id is taken from its answer.
  auto r = execute_command_and_wait(engine, "type.create", create);
  if (!r) return r;
  const json& made = result_value(r);
  return CommandValue{
      json{{"layer", made.is_object() && made.contains("layer") ? made["layer"] : json(nullptr)}}};
}

// The parameters go on unchanged, so a "layer" given here reaches "type.rasterize".
CommandResult rasterize_type_layer_command(Engine& engine, const json& params) {
  return execute_command_and_wait(engine, "type.rasterize", params);
}

// The first run and the first paragraph of the active layer stand for the whole layer. The styles
// are kept in the engine, replacing those saved before, and the document is not edited; an empty
// list leaves that half at its default values.
CommandResult save_default_type_styles(Engine& engine, const json&) {
  auto active = active_text_content(engine);
  if (!active) return command_error(CommandError::failed(active.error()));
  const auto runs = doc::text_runs_for_text(**active);
  const auto paragraphs = doc::paragraph_runs_for_text(**active);
  Engine::TypeStyles styles;
  if (!runs.empty()) styles.character = runs.front().style;
  if (!paragraphs.empty()) styles.paragraph = paragraphs.front().style;
  engine.default_type_styles = styles;
  return CommandValue{char_summary(styles.character)};
}

// Puts the saved styles on the whole text of a layer, as an ordinary edit through edit_text_layer.
CommandResult load_default_type_styles(Engine& engine, const json& params) {
  if (!engine.default_type_styles)
    return command_error(CommandError::failed("no default type styles have been saved"));
  const Engine::TypeStyles styles = *engine.default_type_styles;
  if (!active_slot(engine)) {
    if (const auto id = layer_arg_or_active(engine, params); !id) return command_error(id.error());
    return command_error(CommandError::no_active_document());
  }
  return edit_text_layer(
      engine, params, "Load Default Type Styles",
      [&](doc::TextContent& t) -> std::optional<CommandError> {
        // Whole style records are assigned, not just font and size, so differences between runs,
        // such as colours or features, are lost; the next step does the same to the paragraphs.
        edit::restyle_char_range(t, 0, t.text.size(), [&](doc::CharStyle& s) { s = styles.character; });
        edit::restyle_paragraphs(t, 0, t.text.size(), [&](doc::ParagraphStyle& p) { p = styles.paragraph; });
        return std::nullopt;
      },
      char_summary(styles.character));
}

}  // namespace qv::commands

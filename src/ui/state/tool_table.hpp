// The one table of the 44 tools, in the order the interface state's tool byte counts them: the name a
// tool is stored and scripted by, its English label (translated where it is shown), its icon in the
// embedded set, its shortcut letter (0 for a tool without one) and what its Reset Tool restores. The
// `Tool` enumeration, the options bar, the tools panel, the canvas, the tool resets and the control
// port's names are all made from this list, so a tool added here is added everywhere at once.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

// X(enumerator, stored name, English label, icon, letter, the options keys its reset restores, whether
// its reset also resets the current brush). Keys shared by several tools (like "tolerance") are listed
// with each tool that reads them.
#define QV_TOOL_TABLE(X)                                                                                               \
  X(Move, "Move", "Move Tool", "move", 'V', kMoveKeys, false)                                                          \
  X(RectMarquee, "RectMarquee", "Rectangular Marquee Tool", "square-dashed", 'M', kMarqueeKeys, false)                 \
  X(EllipseMarquee, "EllipseMarquee", "Elliptical Marquee Tool", "circle-dashed", 'M', kMarqueeKeys, false)            \
  X(Lasso, "Lasso", "Lasso Tool", "lasso", 'L', kLassoKeys, false)                                                     \
  X(PolygonLasso, "PolygonLasso", "Polygonal Lasso Tool", "pentagon", 'L', kLassoKeys, false)                          \
  X(MagneticLasso, "MagneticLasso", "Magnetic Lasso Tool", "magnet", 'L', kMagneticKeys, false)                        \
  X(MagicWand, "MagicWand", "Magic Wand Tool", "wand-sparkles", 'W', kWandKeys, false)                                 \
  X(Crop, "Crop", "Crop Tool", "crop", 'C', kCropKeys, false)                                                          \
  X(Eyedropper, "Eyedropper", "Eyedropper Tool", "pipette", 'I', kNoKeys, false)                                       \
  X(Ruler, "Ruler", "Ruler Tool", "ruler", 'I', kNoKeys, false)                                                        \
  X(Note, "Note", "Note Tool", "message-square", 'I', kNoKeys, false)                                                  \
  X(Count, "Count", "Count Tool", "circle-dot", 'I', kNoKeys, false)                                                   \
  X(Brush, "Brush", "Brush Tool", "brush", 'B', kNoKeys, true)                                                         \
  X(Pencil, "Pencil", "Pencil Tool", "pencil", 'B', kPencilKeys, true)                                                 \
  X(Eraser, "Eraser", "Eraser Tool", "eraser", 'E', kNoKeys, true)                                                     \
  X(BackgroundEraser, "BackgroundEraser", "Background Eraser Tool", "eraser-background", 'E', kBackgroundEraserKeys, true) \
  X(MagicEraser, "MagicEraser", "Magic Eraser Tool", "eraser-magic", 'E', kMagicEraserKeys, false)                     \
  X(Gradient, "Gradient", "Gradient Tool", "blend", 'G', kGradientKeys, false)                                         \
  X(PaintBucket, "PaintBucket", "Paint Bucket Tool", "paint-bucket", 'G', kBucketKeys, false)                          \
  X(Type, "Type", "Horizontal Type Tool", "type", 'T', kTypeKeys, false)                                               \
  X(Hand, "Hand", "Hand Tool", "hand", 'H', kNoKeys, false)                                                            \
  X(Zoom, "Zoom", "Zoom Tool", "zoom-in", 'Z', kZoomKeys, false)                                                       \
  X(SpotHealing, "SpotHealing", "Spot Healing Brush Tool", "bandage", 'J', kSpotKeys, true)                            \
  X(Healing, "Healing", "Healing Brush Tool", "bandage", 'J', kCloneKeys, true)                                        \
  X(CloneStamp, "CloneStamp", "Clone Stamp Tool", "stamp", 'S', kCloneKeys, true)                                      \
  X(HistoryBrush, "HistoryBrush", "History Brush Tool", "clock", 'Y', kNoKeys, true)                                   \
  X(Blur, "Blur", "Blur Tool", "droplet", 0, kFocusKeys, true)                                                         \
  X(Sharpen, "Sharpen", "Sharpen Tool", "triangle", 0, kFocusKeys, true)                                               \
  X(Smudge, "Smudge", "Smudge Tool", "pointer", 0, kSmudgeKeys, true)                                                  \
  X(Dodge, "Dodge", "Dodge Tool", "lollipop", 'O', kToneKeys, true)                                                    \
  X(Burn, "Burn", "Burn Tool", "flame", 'O', kToneKeys, true)                                                          \
  X(Sponge, "Sponge", "Sponge Tool", "cloud", 'O', kSpongeKeys, true)                                                  \
  X(QuickSelection, "QuickSelection", "Quick Selection Tool", "circle-dashed", 'W', kQuickKeys, true)                  \
  X(ObjectSelection, "ObjectSelection", "Object Selection Tool", "square-dashed-mouse-pointer", 'W', kObjectKeys, false) \
  X(Pen, "Pen", "Pen Tool", "pen-tool", 'P', kPenKeys, false)                                                          \
  X(PathSelection, "PathSelection", "Path Selection Tool", "mouse-pointer-2", 'A', kNoKeys, false)                     \
  X(Rectangle, "Rectangle", "Rectangle Tool", "rectangle-horizontal", 'U', kShapeKeys, false)                          \
  X(EllipseShape, "EllipseShape", "Ellipse Tool", "circle", 'U', kShapeKeys, false)                                    \
  X(Triangle, "Triangle", "Triangle Tool", "triangle", 'U', kShapeKeys, false)                                         \
  X(Polygon, "Polygon", "Polygon Tool", "pentagon", 'U', kShapeKeys, false)                                            \
  X(Line, "Line", "Line Tool", "slash", 'U', kShapeKeys, false)                                                        \
  X(CustomShape, "CustomShape", "Custom Shape Tool", "cloud", 'U', kShapeKeys, false)                                  \
  X(Slice, "Slice", "Slice Tool", "slice-knife", 'C', kNoKeys, false)                                                  \
  X(SliceSelect, "SliceSelect", "Slice Select Tool", "square-dashed-mouse-pointer", 'C', kNoKeys, false)

namespace qv::ui::tool_reset_keys {

using Keys = std::span<const std::string_view>;
// An empty span for tools with no options of their own to restore. Such a row can still ask for a
// brush reset, as Brush, Eraser and HistoryBrush do.
inline constexpr Keys kNoKeys{};
// These lists hold the JSON keys of ToolOptions as plain text, so the compiler does not notice a
// misspelt or renamed one. When a key changes in serialize_tool_options, change it here too. The
// arrays must stay in this namespace, because the table below puts tool_reset_keys:: in front of
// the name given in each row.
inline constexpr std::string_view kMoveKeys[] = {"move_auto_select", "move_target", "move_show_transform"};
// Used by both marquee tools. Feather and anti_alias are also in the lasso lists, and ToolOptions
// holds a single value of each, so restoring them for one tool changes what the others read.
inline constexpr std::string_view kMarqueeKeys[] = {"feather", "anti_alias", "marquee_style", "marquee_width",
                                                    "marquee_height"};
inline constexpr std::string_view kLassoKeys[] = {"feather", "anti_alias"};
// The two lasso keys plus the three that belong to the magnetic lasso alone.
inline constexpr std::string_view kMagneticKeys[] = {"anti_alias", "feather", "magnetic_width", "magnetic_contrast",
                                                     "magnetic_frequency"};
// The same four keys open the Magic Eraser and Paint Bucket lists, so a reset of any of these
// three tools restores the values they share.
inline constexpr std::string_view kWandKeys[] = {"tolerance", "contiguous", "anti_alias", "sample_all_layers"};
inline constexpr std::string_view kCropKeys[] = {"crop_ratio", "crop_delete"};
// The Pencil row also sets the brush flag, so its reset covers this key and the current brush.
inline constexpr std::string_view kPencilKeys[] = {"pencil_auto_erase"};
inline constexpr std::string_view kBackgroundEraserKeys[] = {"bg_sampling", "bg_limits", "bg_tolerance", "bg_protect_fg"};
inline constexpr std::string_view kMagicEraserKeys[] = {"tolerance", "contiguous", "anti_alias", "sample_all_layers",
                                                        "magic_eraser_opacity"};
// fill_opacity is shared with the Paint Bucket; the other keys are the gradient's own.
inline constexpr std::string_view kGradientKeys[] = {"gradient_style", "gradient_reverse", "gradient_dither",
                                                     "gradient_classic", "fill_opacity"};
inline constexpr std::string_view kBucketKeys[] = {"tolerance", "contiguous", "anti_alias", "sample_all_layers",
                                                   "fill_opacity", "bucket_fill_pattern"};
inline constexpr std::string_view kTypeKeys[] = {"type_font", "type_style", "type_size", "type_aa", "type_align"};
inline constexpr std::string_view kZoomKeys[] = {"zoom_scrubby"};
// sample_all_layers is one value shared by eight of these lists, from the wand to object
// selection.
inline constexpr std::string_view kSpotKeys[] = {"spot_type", "sample_all_layers"};
// Healing and CloneStamp both use this list, so resetting either restores the aligned and sample
// settings of both.
inline constexpr std::string_view kCloneKeys[] = {"clone_aligned", "clone_sample"};
// Shared by Blur and Sharpen. Strength is also in the Smudge list, so the three tools work from
// one strength value.
inline constexpr std::string_view kFocusKeys[] = {"strength", "protect_detail", "sample_all_layers"};
inline constexpr std::string_view kSmudgeKeys[] = {"strength", "finger_painting", "sample_all_layers"};
// Dodge and Burn have the same range, exposure and tone protection, and a reset of one is a reset
// of both.
inline constexpr std::string_view kToneKeys[] = {"tone_range", "exposure", "protect_tones"};
inline constexpr std::string_view kSpongeKeys[] = {"sponge_mode", "vibrance"};
inline constexpr std::string_view kQuickKeys[] = {"sample_all_layers", "enhance_edge"};
inline constexpr std::string_view kObjectKeys[] = {"sample_all_layers", "object_finder"};
// vector_mode is also in the shape list, so a Pen reset changes the mode the shape tools start
// from.
inline constexpr std::string_view kPenKeys[] = {"vector_mode", "pen_kind"};
// One list for the six shape tools, including keys that a given shape may not need: a Line reset
// also restores polygon_sides and corner_radius.
inline constexpr std::string_view kShapeKeys[] = {"vector_mode", "shape_fill", "shape_fill_color", "shape_stroke_color",
                                                  "stroke_width", "corner_radius", "polygon_sides", "line_weight"};

}  // namespace qv::ui::tool_reset_keys

namespace qv::ui {

// The current tool, in the order the tool byte of the interface state counts them.
enum class Tool : uint8_t {
// Each row gives its first argument as an enumerator and drops the rest, so values run from Move =
// 0 to SliceSelect = 43 with no gaps. A row put in the middle renumbers those after it, and with
// them the meaning of a tool byte saved earlier. Tool::Count is the Count tool, value 11, and not
// the number of tools; use kToolCount for that.
#define QV_TOOL_ENUMERATOR(e, name, label, icon, letter, reset, brush) e,
  QV_TOOL_TABLE(QV_TOOL_ENUMERATOR)
#undef QV_TOOL_ENUMERATOR
};

struct ToolInfo {
  // The views point at string literals, so copies of a row stay valid. An icon does not identify a
  // tool: "bandage" serves both SpotHealing and Healing.
  std::string_view name, label, icon;
  // Not unique either: 'I' belongs to Eyedropper, Ruler, Note and Count. A search by letter has to
  // expect several rows.
  char letter = 0;
  // A view of one of the constant arrays above, which live as long as the program; empty for
  // kNoKeys.
  std::span<const std::string_view> reset_keys;
  bool reset_brush = false;  // a brush-driven tool: its reset also resets the current brush
};

// Expanded from the same rows as the enumeration, so a tool's value is its index here: Tool::Brush
// is 12 and kToolTable[12] is the Brush row. The array takes its length from the rows.
inline constexpr std::array kToolTable = {
#define QV_TOOL_INFO(e, name, label, icon, letter, reset, brush) \
  ToolInfo{name, label, icon, letter, tool_reset_keys::reset, brush},
    QV_TOOL_TABLE(QV_TOOL_INFO)
#undef QV_TOOL_INFO
};

inline constexpr size_t kToolCount = kToolTable.size();
// Stops the build when a row is added or removed, until the number is changed on purpose.
static_assert(kToolCount == 44);

// The tool's row; the Brush's for a byte past the table.
constexpr const ToolInfo& tool_info(uint8_t tool) {
  // Byte 43 gives SliceSelect, while 44 or 200 gives the Brush row, so a byte from stored state
  // cannot index outside the array. The cast is needed because a scoped enumeration does not
  // convert to a number by itself.
  return kToolTable[tool < kToolCount ? tool : static_cast<uint8_t>(Tool::Brush)];
}

}  // namespace qv::ui

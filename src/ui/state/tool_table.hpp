// The one table of the 44 tools, in the order the interface state's tool byte counts them: the name a
// tool is stored and scripted by, its English label (translated where it is shown), its icon in the
// embedded set and its shortcut letter (0 for a tool without one). The `Tool` enumeration, the options
// bar, the tools panel, the canvas and the control port's names are all made from this list, so a tool
// added here is added everywhere at once.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

// X(enumerator, stored name, English label, icon, letter)
#define QV_TOOL_TABLE(X)                                                                        \
  X(Move, "Move", "Move Tool", "move", 'V')                                                     \
  X(RectMarquee, "RectMarquee", "Rectangular Marquee Tool", "square-dashed", 'M')               \
  X(EllipseMarquee, "EllipseMarquee", "Elliptical Marquee Tool", "circle-dashed", 'M')          \
  X(Lasso, "Lasso", "Lasso Tool", "lasso", 'L')                                                 \
  X(PolygonLasso, "PolygonLasso", "Polygonal Lasso Tool", "pentagon", 'L')                      \
  X(MagneticLasso, "MagneticLasso", "Magnetic Lasso Tool", "magnet", 'L')                       \
  X(MagicWand, "MagicWand", "Magic Wand Tool", "wand-sparkles", 'W')                            \
  X(Crop, "Crop", "Crop Tool", "crop", 'C')                                                     \
  X(Eyedropper, "Eyedropper", "Eyedropper Tool", "pipette", 'I')                                \
  X(Ruler, "Ruler", "Ruler Tool", "ruler", 'I')                                                 \
  X(Note, "Note", "Note Tool", "message-square", 'I')                                           \
  X(Count, "Count", "Count Tool", "circle-dot", 'I')                                            \
  X(Brush, "Brush", "Brush Tool", "brush", 'B')                                                 \
  X(Pencil, "Pencil", "Pencil Tool", "pencil", 'B')                                             \
  X(Eraser, "Eraser", "Eraser Tool", "eraser", 'E')                                             \
  X(BackgroundEraser, "BackgroundEraser", "Background Eraser Tool", "eraser-background", 'E')   \
  X(MagicEraser, "MagicEraser", "Magic Eraser Tool", "eraser-magic", 'E')                       \
  X(Gradient, "Gradient", "Gradient Tool", "blend", 'G')                                        \
  X(PaintBucket, "PaintBucket", "Paint Bucket Tool", "paint-bucket", 'G')                       \
  X(Type, "Type", "Horizontal Type Tool", "type", 'T')                                          \
  X(Hand, "Hand", "Hand Tool", "hand", 'H')                                                     \
  X(Zoom, "Zoom", "Zoom Tool", "zoom-in", 'Z')                                                  \
  X(SpotHealing, "SpotHealing", "Spot Healing Brush Tool", "bandage", 'J')                      \
  X(Healing, "Healing", "Healing Brush Tool", "bandage", 'J')                                   \
  X(CloneStamp, "CloneStamp", "Clone Stamp Tool", "stamp", 'S')                                 \
  X(HistoryBrush, "HistoryBrush", "History Brush Tool", "clock", 'Y')                           \
  X(Blur, "Blur", "Blur Tool", "droplet", 0)                                                    \
  X(Sharpen, "Sharpen", "Sharpen Tool", "triangle", 0)                                          \
  X(Smudge, "Smudge", "Smudge Tool", "pointer", 0)                                              \
  X(Dodge, "Dodge", "Dodge Tool", "lollipop", 'O')                                              \
  X(Burn, "Burn", "Burn Tool", "flame", 'O')                                                    \
  X(Sponge, "Sponge", "Sponge Tool", "cloud", 'O')                                              \
  X(QuickSelection, "QuickSelection", "Quick Selection Tool", "circle-dashed", 'W')             \
  X(ObjectSelection, "ObjectSelection", "Object Selection Tool", "square-dashed-mouse-pointer", 'W') \
  X(Pen, "Pen", "Pen Tool", "pen-tool", 'P')                                                    \
  X(PathSelection, "PathSelection", "Path Selection Tool", "mouse-pointer-2", 'A')              \
  X(Rectangle, "Rectangle", "Rectangle Tool", "rectangle-horizontal", 'U')                      \
  X(EllipseShape, "EllipseShape", "Ellipse Tool", "circle", 'U')                                \
  X(Triangle, "Triangle", "Triangle Tool", "triangle", 'U')                                     \
  X(Polygon, "Polygon", "Polygon Tool", "pentagon", 'U')                                        \
  X(Line, "Line", "Line Tool", "slash", 'U')                                                    \
  X(CustomShape, "CustomShape", "Custom Shape Tool", "cloud", 'U')                              \
  X(Slice, "Slice", "Slice Tool", "slice-knife", 'C')                                           \
  X(SliceSelect, "SliceSelect", "Slice Select Tool", "square-dashed-mouse-pointer", 'C')

namespace qv::ui {

// The current tool, in the order the tool byte of the interface state counts them.
enum class Tool : uint8_t {
#define QV_TOOL_ENUMERATOR(e, name, label, icon, letter) e,
  QV_TOOL_TABLE(QV_TOOL_ENUMERATOR)
#undef QV_TOOL_ENUMERATOR
};

struct ToolInfo {
  std::string_view name, label, icon;
  char letter = 0;
};

inline constexpr std::array kToolTable = {
#define QV_TOOL_INFO(e, name, label, icon, letter) ToolInfo{name, label, icon, letter},
    QV_TOOL_TABLE(QV_TOOL_INFO)
#undef QV_TOOL_INFO
};

inline constexpr size_t kToolCount = kToolTable.size();
static_assert(kToolCount == 44);

// The tool's row; the Brush's for a byte past the table.
constexpr const ToolInfo& tool_info(uint8_t tool) {
  return kToolTable[tool < kToolCount ? tool : static_cast<uint8_t>(Tool::Brush)];
}

}  // namespace qv::ui

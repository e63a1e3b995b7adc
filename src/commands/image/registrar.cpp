// The image family's rows.
#include "commands/image/registrar.hpp"

#include "commands/image/canvas_turn.hpp"
#include "engine/catalogue.hpp"

namespace qv::commands {

using namespace engine;

std::vector<CommandSpec> image_core_rows() {
  std::vector<CommandSpec> out;
  const char* turn_menu_1 = "Image";
  const char* turn_menu_2 = "Image Rotation";
  out.push_back(CommandSpec{"image.imageRotation.flipCanvasHorizontal",
                            "Flip Canvas Horizontal",
                            {turn_menu_1, turn_menu_2},
                            "{}",
                            require_document,
                            run_flip_canvas_horizontal,
                            std::nullopt,
                            true});
  out.push_back(CommandSpec{"image.imageRotation.flipCanvasVertical",
                            "Flip Canvas Vertical",
                            {turn_menu_1, turn_menu_2},
                            "{}",
                            require_document,
                            run_flip_canvas_vertical,
                            std::nullopt,
                            true});
  out.push_back(CommandSpec{"image.imageRotation.180",
                            "180°",
                            {turn_menu_1, turn_menu_2},
                            "{}",
                            require_document,
                            run_rotate_canvas_180,
                            std::nullopt,
                            true});
  out.push_back(CommandSpec{"image.imageRotation.90cw",
                            "90° Clockwise",
                            {turn_menu_1, turn_menu_2},
                            "{}",
                            require_document,
                            run_rotate_canvas_90cw,
                            std::nullopt,
                            true});
  out.push_back(CommandSpec{"image.imageRotation.90ccw",
                            "90° Counter Clockwise",
                            {turn_menu_1, turn_menu_2},
                            "{}",
                            require_document,
                            run_rotate_canvas_90ccw,
                            std::nullopt,
                            true});
  return out;
}

}  // namespace qv::commands

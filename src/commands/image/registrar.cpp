// The image family's rows.
#include "commands/image/registrar.hpp"

#include "commands/image/canvas_turn.hpp"
#include "commands/image/image_mode.hpp"
#include "commands/image/image_size.hpp"
#include "engine/catalogue.hpp"

namespace qv::commands {

using namespace engine;

// Builds the image family's catalogue rows as plain data: five canvas flips and turns in this
// function, and the sizing, cropping, colour mode, bit depth and duplicate entries in
// image_command_specs. Each row ties an id, a label, a menu path and a parameter description to
// require_document and to a run function from the included headers. Nothing is run while the lists
// are built, and no document is touched. The two functions share no state, so they can be called
// in either order and as often as needed.
std::vector<CommandSpec> image_core_rows() {
  std::vector<CommandSpec> out;
  // The menu path is spelled once, so the five rows below cannot drift into different submenus.
  const char* turn_menu_1 = "Image";
  const char* turn_menu_2 = "Image Rotation";
  // Id, label and run function are what vary between the five rows; "{}" describes an empty
  // parameter object, since a flip or a fixed turn has nothing to set.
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
  // The degree sign belongs to the label alone; the id stays plain ASCII,
  // "image.imageRotation.180".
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
  // Differs from the row above in id suffix, label and run function, and the three must change
  // together or the menu would turn the canvas the wrong way.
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

std::vector<CommandSpec> image_command_specs() {
  const std::vector<std::string> image = {"Image"}, mode = {"Image", "Mode"};
  // Fills in what all rows of this group have in common: require_document as the availability
  // check and the two closing values. An entry that needs another check has to be written as a
  // full CommandSpec.
  auto row = [](const char* id, const char* label, const std::vector<std::string>& menu, const char* params,
                RunFn run) { return CommandSpec{id, label, menu, params, require_document, run, std::nullopt, true}; };
  // Shared by the four colour mode rows; the bit depth rows take "{}". The value after each "="
  // reads as the default, so "intent" falls back to "relative". This is descriptive text, so a
  // change here must be matched in the run functions.
  constexpr const char* kModeParams =
      R"({"profile":"<builtin id>|working|/path/to/profile.icc"=working,"intent":"perceptual|relative|saturation|absolute"="relative","bpc":bool=true})";
  // The order of this list is the order of the result. The seven mode and depth rows go under
  // Image > Mode, the other five directly under Image.
  return {
      row("image.imageSize", "Image Size…", image,
          R"({"width":px,"height":px,"resolution":ppi,"resample":"bicubic|bilinear|nearest|lanczos|preserveDetails|none"="bicubic","unit":"px|percent"="px"})",
          run_image_size),
      row("image.canvasSize", "Canvas Size…", image,
          R"({"width":px,"height":px,"relative":bool=false,"anchor":"topLeft|top|topRight|left|center|right|bottomLeft|bottom|bottomRight"="center","extensionColor":"background|foreground|white|black|transparent|#rrggbb"="background","unit":"px|percent"="px"})",
          run_canvas_size),
      row("image.crop", "Crop", image, R"({"x":px,"y":px,"width":px,"height":px,"deleteCroppedPixels":bool=true})",
          run_crop),
      row("image.trim", "Trim…", image,
          R"({"basedOn":"transparent|topLeft|bottomRight"="transparent","top":bool=true,"bottom":bool=true,"left":bool=true,"right":bool=true})",
          run_trim),
      row("image.mode.rgb", "RGB Color", mode, kModeParams, run_mode_rgb),
      row("image.mode.grayscale", "Grayscale", mode, kModeParams, run_mode_grayscale),
      row("image.mode.cmyk", "CMYK Color", mode, kModeParams, run_mode_cmyk),
      row("image.mode.lab", "Lab Color", mode, kModeParams, run_mode_lab),
      row("image.mode.bits8", "8 Bits/Channel", mode, "{}", run_bits8),
      row("image.mode.bits16", "16 Bits/Channel", mode, "{}", run_bits16),
      row("image.mode.bits32", "32 Bits/Channel", mode, "{}", run_bits32),
      row("image.duplicate", "Duplicate…", image, R"({"name":str,"mergedOnly":bool=false})", run_image_duplicate),
  };
}

}  // namespace qv::commands

// The paint family's rows.
#include "commands/paint/registrar.hpp"

#include "commands/paint/eraser_commands.hpp"
#include "commands/paint/mixer_commands.hpp"
#include "commands/paint/stroke_commands.hpp"
#include "engine/catalogue.hpp"

namespace qv::commands {

using namespace engine;

// Builds the table rows that tie each paint command's id and label to a parameter hint, an
// availability check and the handler that runs it. The rows come in three separate lists, for the
// brush stroke, the other brushes and the erasers. The hints are plain text that nothing here
// checks against the handlers, so a default changed in a handler must be changed in its row too.
std::vector<CommandSpec> paint_core_rows() {
  std::vector<CommandSpec> out;
  out.push_back(CommandSpec{
      "paint.stroke",
      "Brush Stroke",
      {},
      R"({"points":[[x,y,pressure?,tiltX?,tiltY?,rotation?,timeMs?,wheel?],…],"brush":{…BrushSettings}?,"preset":name?,"size":px?,"hardness":0..1?,"opacity":0..1?,"flow":0..1?,"spacing":0..10?,"color":"#rrggbb"?=foreground,"mode":"normal|multiply|screen|…"="normal","erase":bool?,"smoothing":0..1?,"zoom":number=1,"seed":u64?,"target":"pixels"|"mask"|"quickMask"|{"channel":i}=Channels panel target})",
      require_paint_target,
      paint_stroke_command,
      std::nullopt,
      true});
  return out;
}

// These rows share the brush stroke's availability check, require_paint_target, so they are
// offered under the same condition.
std::vector<CommandSpec> brush_stroke_command_specs() {
  std::vector<CommandSpec> out;
  // Unlike the brush stroke's hint, this one lists no "hardness", "flow" or "erase", and adds
  // "autoErase".
  out.push_back(CommandSpec{
      "paint.pencil",
      "Pencil",
      {},
      R"({"points":[[x,y,pressure?,tiltX?,tiltY?,rotation?,timeMs?,wheel?],…],"brush":{…BrushSettings}?,"preset":name?,"size":px?,"opacity":0..1?,"spacing":0..10?,"color":"#rrggbb"?=foreground,"mode":"normal|multiply|screen|…"="normal","autoErase":bool=false,"smoothing":0..1?,"zoom":number=1,"seed":u64?,"target":"pixels"|"mask"|"quickMask"|{"channel":i}=Channels panel target})",
      require_paint_target,
      paint_pencil_command,
      std::nullopt,
      true});
  // The amounts are percentages here, while the brush's own mixer settings are fractions: a brush
  // with wet 0.5 acts as "wet" 50.
  out.push_back(CommandSpec{
      "paint.mixerBrush",
      "Mixer Brush",
      {},
      R"({"points":[…],"brush":{…}?,"preset":name?,"size":px?,"wet":0..100=brush.mixer.wet,"load":0..100=brush.mixer.load,"mix":0..100=brush.mixer.mix,"flow":0..100=brush.mixer.flow,"color":"#rrggbb"?=foreground,"sampleAllLayers":bool=brush.mixer.sampleAllLayers,"cleanAfterStroke":bool=true,"loadAfterStroke":bool=true,"seed":u64?})",
      require_paint_target,
      mixer_brush_command,
      std::nullopt,
      true});
  // No "target" is listed because the handler always overrides it with the layer's pixels.
  out.push_back(CommandSpec{
      "paint.colorReplacement",
      "Color Replacement",
      {},
      R"({"points":[…],"brush":{…}?,"size":px?,"mode":"hue|saturation|color|luminosity"="color","sampling":"continuous|once|backgroundSwatch"="continuous","limits":"contiguous|discontiguous|findEdges"="contiguous","tolerance":0..100=30,"antiAlias":bool=true,"color":"#rrggbb"?=foreground,"seed":u64?})",
      require_paint_target,
      color_replacement_command,
      std::nullopt,
      true});
  return out;
}

// The erasers ask for an active pixel layer instead of a paint target.
std::vector<CommandSpec> eraser_command_specs() {
  std::vector<CommandSpec> out;
  // Takes a single position, not a list of points. Its tolerance runs 0..255, whereas the
  // background eraser's runs 0..100.
  out.push_back(CommandSpec{
      "paint.magicEraser",
      "Magic Eraser",
      {},
      R"({"x":px,"y":px,"tolerance":0..255=32,"antiAlias":bool=true,"contiguous":bool=true,"sampleAllLayers":bool=false,"opacity":1..100=100})",
      require_active_pixel_layer,
      run_magic_eraser,
      std::nullopt,
      true});
  out.push_back(CommandSpec{
      "paint.backgroundEraser",
      "Background Eraser",
      {},
      R"({"points":[[x,y,pressure?],…],"size":px?,"hardness":0..1?,"brush":{…}?,"preset":name?,"sampling":"continuous|once|backgroundSwatch"="continuous","limits":"discontiguous|contiguous|findEdges"="contiguous","tolerance":0..100=50,"protectForegroundColor":bool=false,"seed":u64?})",
      require_active_pixel_layer,
      run_background_eraser,
      std::nullopt,
      true});
  return out;
}

}  // namespace qv::commands

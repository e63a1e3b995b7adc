// The correction family's catalogue rows and the runner that re-renders its filters in smart objects'
// stacks.
#include "commands/correct/camera_raw_commands.hpp"
#include "commands/correct/filter_frame.hpp"
#include "commands/correct/registrar.hpp"
#include "commands/correct/lens_commands.hpp"
#include "commands/correct/vanishing_commands.hpp"
#include "commands/correct/wide_angle_commands.hpp"
#include "edit/files/helpers.hpp"
#include "edit/smart/object.hpp"

namespace qv::commands {

namespace {

// A smart object renders its correction filters over the whole canvas, as they were applied.
std::optional<raster::Surface> run_correction_entry(const doc::SmartFilter& entry, const raster::Surface& input,
                                                    const geom::Rect& canvas, const geom::Rect&) {
  // The runner receives both the canvas and a second rectangle, and only the canvas is passed on.
  // The mapping and scaling of these filters depend on the rectangle they are given, so a smaller
  // one would change the picture and not merely crop it. An entry whose command id is not one of
  // the family's re-rendered filters comes back as nullopt.
  return rerender_correction_filter(entry.command, entry.params.get(), input, canvas);
}

}  // namespace

// Building the rows also registers the family's smart filter runner, so the call has an effect
// beyond the list it returns.
std::vector<engine::CommandSpec> lens_command_specs() {
  // Entries in a smart object's stack reach run_correction_entry through this registration under
  // the key "correct". It covers the lens, wide angle and raw develop filters.
  edit::set_smart_filter_runner("correct", run_correction_entry);
  std::vector<engine::CommandSpec> out;
  // The id must equal kLensCorrection and the string tested in rerender_correction_filter, because
  // it is stored with each smart filter entry. The parameter text only describes:
  // parse_lens_settings does the clamping, so a range or default changed here must change there
  // too, as with "vignetteMidpoint", 0..100=50 here and slider(..., 50, 0, 100) there.
  out.push_back(engine::CommandSpec{
      "filter.lensCorrection",
      "Lens Correction\u2026",
      {"Filter"},
      R"({"profile":"none|auto|generic","focalLength":mm=0,"correctDistortion":bool=true,"correctVignette":bool=true,"correctCA":bool=true,"autoScale":bool=false,"distortion":-100..100=0,"redCyan":-100..100=0,"blueYellow":-100..100=0,"vignetteAmount":-100..100=0,"vignetteMidpoint":0..100=50,"vertical":-100..100=0,"horizontal":-100..100=0,"angle":-180..180=0,"scale":50..150=100,"edge":"transparency|edgeExtension|black|white","straighten":[[x,y],[x,y]]?})",
      edit::require_filterable_layer,
      run_lens_correction,
      "Cmd+Shift+R",
      true});
  out.push_back(engine::CommandSpec{
      "filter.adaptiveWideAngle",
      "Adaptive Wide Angle\u2026",
      {"Filter"},
      R"({"model":"auto|fisheye|perspective|fullSpherical","focalLength":0..200=0,"cropFactor":0.1..10=1,"scale":50..150=100,"constraints":[{"a":[x,y],"b":[x,y],"orientation":"free|horizontal|vertical"}]})",
      edit::require_filterable_layer,
      run_adaptive_wide_angle,
      "Cmd+Alt+Shift+A",
      true});
  // This row has its own availability test, where the two filters above share
  // require_filterable_layer.
  out.push_back(engine::CommandSpec{
      "filter.cameraRaw",
      "Raw Develop Filter\u2026",
      {"Filter"},
      R"({"temperature":-100..100=0,"tint":-100..100=0,"exposure":-5..5=0,"contrast":-100..100=0,"highlights":-100..100=0,"shadows":-100..100=0,"whites":-100..100=0,"blacks":-100..100=0,"texture":-100..100=0,"clarity":-100..100=0,"dehaze":-100..100=0,"vibrance":-100..100=0,"saturation":-100..100=0,"curveHighlights":-100..100=0,"curveLights":-100..100=0,"curveDarks":-100..100=0,"curveShadows":-100..100=0,"curveSplits":[25,50,75],"pointCurve":[[in,out]],"pointCurveRed":[[in,out]],"pointCurveGreen":[[in,out]],"pointCurveBlue":[[in,out]],"hslHue":[8],"hslSat":[8],"hslLum":[8],"gradeShadows":{"hue":deg,"sat":0..100,"lum":-100..100},"gradeMidtones":{},"gradeHighlights":{},"gradeGlobal":{},"gradeBlending":0..100=50,"gradeBalance":-100..100=0,"sharpenAmount":0..150=0,"sharpenRadius":0.5..3=1,"sharpenDetail":0..100=25,"sharpenMasking":0..100=0,"noiseLuminance":0..100=0,"noiseLuminanceDetail":0..100=50,"noiseColor":0..100=0,"noiseColorDetail":0..100=50,"grainAmount":0..100=0,"grainSize":0..100=25,"grainRoughness":0..100=50,"vignetteAmount":-100..100=0,"vignetteMidpoint":0..100=50,"vignetteRoundness":-100..100=0,"vignetteFeather":0..100=50,"vignetteHighlights":0..100=0,"vignetteStyle":"highlightPriority|colorPriority|paintOverlay","seed":u32=0})",
      camera_raw_available,
      run_camera_raw_filter,
      "Cmd+Shift+A",
      true});
  // The batch works on files and not on the active document, so it is available at any time. Its
  // rows differ from the filter in one default: a missing "profile" means "auto" here, while the
  // filter itself then applies no profile.
  out.push_back(engine::CommandSpec{
      "file.automate.lensCorrection",
      "Lens Correction\u2026",
      {"File", "Automate"},
      R"({"input":folder|[files],"output":folder,"format":"same|jpg|png|tif|psd","quality":0..12?, …Filter › Lens Correction params ("profile" defaults to "auto")})",
      engine::always_available,
      run_lens_correction_batch,
      std::nullopt,
      true});
  return out;
}

// Kept apart from the list above because nothing here registers a runner, and
// rerender_correction_filter has no case for this id.
std::vector<engine::CommandSpec> vanishing_point_command_specs() {
  return {engine::CommandSpec{
      "filter.vanishingPoint",
      "Vanishing Point\u2026",
      {"Filter"},
      "{\"planes\":[{\"corners\":[[x,y]\u00d74]} | {\"from\":plane,\"edge\":\"top|right|bottom|left\",\"angle\":deg=90,\"depth\":1}],\"focalLength\":px=0,\"paste\":[{\"plane\":0,\"layer\":id? (else the clipboard),\"at\":[u,v]=[0.25,0.25],\"width\":0..1=0.5}],\"clone\":[{\"source\":[x,y],\"points\":[[x,y]],\"size\":px=40,\"hardness\":0..100=50,\"opacity\":0..100=100}],\"newLayer\":bool=false}",
      vanishing_point_available,
      run_vanishing_point,
      "Cmd+Alt+V",
      true}};
}

}  // namespace qv::commands

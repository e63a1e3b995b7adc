// The catalogue rows of the Filter menu's further filters (pixelate, stylize, distort, render, noise,
// blur, blur gallery, other, video): each row's handler hands its own id to the filter runner.
#include "commands/filter/filter_rows.hpp"
#include "commands/filter/registrar.hpp"

namespace qv::commands {

using namespace engine;

namespace {

// Each row pairs a command id with its menu label, its group and a synopsis of its parameters. The
// id is what parse_filter_spec is given when the command runs, so an id it does not know ends as
// "unknown filter". filter_param_refusal checks parameters against a synopsis in this notation:
// for Extrude, "size":"30" is refused because a range wants a number, and an unlisted "type" is
// refused when the filter reads the same as with a word no reader takes. That check does not test
// a number against its range. Pointillize, Tiles and Fibers get their missing colours from the
// engine's current ones in run_filter_command.
constexpr FilterRow kExtendedRows[] = {
    {"filter.pixelate.colorHalftone", "Color Halftone\u2026", "Pixelate", R"({"maxRadius":4..127=8,"channel1":-360..360=108,"channel2":-360..360=162,"channel3":-360..360=90,"channel4":-360..360=45})"},
    {"filter.pixelate.crystallize", "Crystallize\u2026", "Pixelate", R"({"cellSize":3..300=10,"seed":u32=0})"},
    {"filter.pixelate.facet", "Facet", "Pixelate", R"({})"},
    {"filter.pixelate.fragment", "Fragment", "Pixelate", R"({})"},
    {"filter.pixelate.mezzotint", "Mezzotint\u2026", "Pixelate", R"({"type":"fineDots|mediumDots|grainyDots|coarseDots|shortLines|mediumLines|longLines|shortStrokes|mediumStrokes|longStrokes","seed":u32=0})"},
    {"filter.pixelate.pointillize", "Pointillize\u2026", "Pixelate", R"({"cellSize":3..300=5,"seed":u32=0,"background":json})"},
    {"filter.stylize.diffuse", "Diffuse\u2026", "Stylize", R"({"mode":"normal|darkenOnly|lightenOnly|anisotropic","seed":u32=0})"},
    {"filter.stylize.extrude", "Extrude\u2026", "Stylize", R"({"type":"blocks|pyramids","size":2..255=30,"depth":1..255=30,"depthMode":"random|levelBased","solidFrontFaces":bool,"maskIncompleteBlocks":bool,"seed":u32=0})"},
    {"filter.stylize.oilPaint", "Oil Paint\u2026", "Stylize", R"({"stylization":0.1..10=4,"cleanliness":0..10=5,"scale":0.1..10=1,"bristleDetail":0..10=5,"lighting":bool=true,"angle":-180..180=-60,"shine":0..10=1})"},
    {"filter.stylize.tiles", "Tiles\u2026", "Stylize", R"({"count":1..99=10,"maxOffset":1..99=10,"fill":"background|foreground|inverse|unaltered","seed":u32=0,"foreground":json,"background":json})"},
    {"filter.stylize.traceContour", "Trace Contour\u2026", "Stylize", R"({"level":0..255=128,"edge":"lower|upper"})"},
    {"filter.stylize.wind", "Wind\u2026", "Stylize", R"({"method":"wind|blast|stagger","direction":"fromRight|fromLeft","seed":u32=0})"},
    {"filter.distort.displace", "Displace\u2026", "Distort", R"({"horizontal":-999..999=10,"vertical":-999..999=10,"fit":"stretch|tile","undefinedAreas":"repeat|wrap","mapDocument":doc,"mapPath":text,"mapLayer":json})"},
    {"filter.distort.shear", "Shear\u2026", "Distort", R"({"amount":-100..100=0,"undefinedAreas":"wrap|repeat","points":json})"},
    {"filter.distort.zigZag", "ZigZag\u2026", "Distort", R"({"amount":-100..100=10,"ridges":0..20=5,"style":"pondRipples|outFromCenter|aroundCenter"})"},
    {"filter.render.fibers", "Fibers\u2026", "Render", R"({"variance":1..64=16,"strength":1..64=4,"seed":u32=0,"foreground":json,"background":json})"},
    {"filter.render.lensFlare", "Lens Flare\u2026", "Render", R"({"brightness":10..300=100,"centerX":0..1=0.5,"centerY":0..1=0.5,"lens":"zoom|prime35|prime105|moviePrime"})"},
    {"filter.render.lightingEffects", "Lighting Effects\u2026", "Render", R"({"lightType":"spot|point|infinite","intensity":-100..100=75,"lightX":0..1=0.25,"lightY":0..1=0.2,"lightZ":0..2=0.6,"targetX":0..1=0.5,"targetY":0..1=0.55,"cone":1..89=45,"hotspot":0..100=50,"angle":-180..180=135,"elevation":0..90=45,"gloss":-100..100=0,"metallic":-100..100=0,"exposure":-100..100=0,"ambience":-100..100=8,"texture":"none|red|green|blue|alpha|luminance","height":0..100=50,"whiteIsHigh":bool=true,"lights":json})"},
    {"filter.noise.reduceNoise", "Reduce Noise\u2026", "Noise", R"({"strength":0..10=6,"preserveDetails":0..100=60,"reduceColorNoise":0..100=45,"sharpenDetails":0..100=25,"removeJpegArtifact":bool})"},
    {"filter.blur.smartBlur", "Smart Blur\u2026", "Blur", R"({"radius":0.1..100=3,"threshold":0.1..100=25,"quality":"high|medium|low","mode":"normal|edgeOnly|overlayEdge"})"},
    {"filter.blur.lensBlur", "Lens Blur\u2026", "Blur", R"({"radius":0..100=15,"shape":"hexagon|triangle|square|pentagon|heptagon|octagon","bladeCurvature":0..100=0,"rotation":0..360=0,"depthMap":"none|transparency|layerMask","focalDistance":0..255=0,"invert":bool,"brightness":0..100=0,"threshold":0..255=255,"noise":0..100=0,"distribution":"uniform|gaussian","monochromatic":bool,"seed":u32=0})"},
    {"filter.blur.shapeBlur", "Shape Blur\u2026", "Blur", R"({"radius":5..1000=10,"shape":"circle|ring|square|diamond|triangle|hexagon|star|heart|cross"})"},
    {"filter.blurGallery.tiltShift", "Tilt-Shift\u2026", "Blur Gallery", R"({"blur":0..500=15,"centerX":0..1=0.5,"centerY":0..1=0.5,"angle":-90..90=0,"focus":0..1=0.1,"transition":0.01..1=0.15})"},
    {"filter.blurGallery.irisBlur", "Iris Blur\u2026", "Blur Gallery", R"({"blur":0..500=15,"centerX":0..1=0.5,"centerY":0..1=0.5,"radiusX":0.01..1=0.35,"radiusY":0.01..1=0.25,"angle":-180..180=0,"roundness":0..100=0,"feather":0..0.99=0.5,"pins":json})"},
    {"filter.blurGallery.fieldBlur", "Field Blur\u2026", "Blur Gallery", R"({"blur":0..500=15,"centerX":0..1=0.5,"centerY":0..1=0.5,"pins":json})"},
    {"filter.blurGallery.spinBlur", "Spin Blur\u2026", "Blur Gallery", R"({"blurAngle":0..360=15,"centerX":0..1=0.5,"centerY":0..1=0.5,"radiusX":0.01..1=0.3,"radiusY":0.01..1=0.3,"angle":-180..180=0,"pins":json})"},
    {"filter.blurGallery.pathBlur", "Path Blur\u2026", "Blur Gallery", R"({"speed":0..500=50,"taper":0..100=0,"startX":0..1=0.2,"startY":0..1=0.5,"endX":0..1=0.8,"endY":0..1=0.5,"paths":json})"},
    {"filter.other.custom", "Custom\u2026", "Other", R"({"kernel":int[25],"scale":1..9999=1,"offset":-9999..9999=0})"},
    {"filter.other.hsbHsl", "HSB/HSL", "Other", R"({"inputMode":"rgb|hsb|hsl","rowOrder":"hsb|hsl|rgb"})"},
    {"filter.video.deInterlace", "De-Interlace\u2026", "Video", R"({"eliminate":"oddFields|evenFields","createBy":"interpolation|duplication"})"},
    {"filter.video.ntscColors", "NTSC Colors", "Video", R"({})"},
};

}  // namespace

// The table is passed as a template argument, not as a function argument, so it has to remain a
// constant with static storage; a table built at run time or held in a local automatic variable
// would not compile here. Its length is known at compile time too, so the reserve follows the
// table when rows are added or removed and needs no count kept by hand. Each call builds a fresh
// list and touches no shared state. The smart filter runner is registered in filter_command_specs
// and not here, so building this list alone leaves that registration undone.
std::vector<CommandSpec> filter_extra_command_specs() {
  std::vector<CommandSpec> out;
  out.reserve(std::size(kExtendedRows));
  append_filter_rows<kExtendedRows>(out);
  return out;
}

}  // namespace qv::commands

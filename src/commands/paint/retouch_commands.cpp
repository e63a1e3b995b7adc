// The retouch stroke pipeline and the dab-based tools over it: dodge, burn, sponge, blur, sharpen and smudge.
#include "commands/paint/retouch_commands.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "algo/retouch_kernels.hpp"
#include "color/display_convert.hpp"
#include "edit/pixels/color.hpp"
#include "edit/pixels/target.hpp"
#include "engine/commit.hpp"
#include "engine/engine.hpp"
#include "engine/params.hpp"

namespace qv::commands {

using namespace engine;
using nlohmann::json;
using paint::PixelRegion;

namespace {

// A percentage clamped to 1..100 as a fraction; not a number gives `def`.
float percent_param(const json& params, std::string_view key, float def) {
  const json* v = CommandParams{{}, &params}.get(key);
  const double d = v && v->is_number() ? v->get<double>() : def;
  // NaN is tested first because std::clamp would hand it straight through; it counts as 1 percent.
  // So 250 gives 1.0, while 0 and NaN both give 0.01.
  return static_cast<float>(std::isnan(d) ? 1.0 : std::clamp(d, 1.0, 100.0)) / 100.0f;
}

// Only for the layer's pixels; a value that is not a boolean is refused.
ParamResult<bool> sample_all_param(const json& params, std::string_view id) {
  const auto all = read_bool(CommandParams{id, &params}, "sampleAllLayers", false);
  // The value is checked before the target is looked at, so a non-boolean is refused even for a
  // mask stroke, while a plain true on a mask quietly becomes false.
  if (!all) return all;
  return *all && edit::parse_pixel_target(params).kind == edit::PixelTarget::Kind::LayerPixels;
}

// How much of a dab's change lands: coverage x k built up over the spacing fraction, so overlapping dabs
// add to about the same whatever the spacing.
float dab_weight(float coverage, float k, float spacing) {
  // With coverage 1, k 0.5 and spacing 0.25 one dab weighs 1 - 0.5^0.25, about 0.16; four such
  // dabs leave about 0.84^4 = 0.5 of the old value, the same as one dab at spacing 1. The exponent
  // is capped at 1 because the brush spacing may reach 10, which would push a single dab's weight
  // above coverage x k.
  const float a = std::clamp(coverage * k, 0.0f, 1.0f);
  return 1.0f - std::pow(1.0f - a, std::clamp(spacing, 0.01f, 1.0f));
}

// The tonal dab: each covered pixel to display RGB, through `op` by the dab's weight, and back into the
// mode's colour channels; alpha stays.
RetouchDabOp tonal_dab(raster::PixelFormat format, float k, float spacing,
                       std::function<algo::Rgb3(const algo::Rgb3&, float)> op) {
  // Everything is captured by value, since the operation runs after this function has returned.
  return [=](PixelRegion& region, const paint::Dab&, const geom::Rect& rect, std::span<const float> mask) {
    const geom::Rect r = geom::rect_intersect(rect, region.rect);
    const uint32_t ch = region.channels;
    const size_t cc = raster::channel_count(format.mode);
    std::array<float, 5> out{};
    for (int32_t y = r.y0; y < r.y1; ++y)
      for (int32_t x = r.x0; x < r.x1; ++x) {
        // The mask is laid out over the whole dab rectangle, so it is indexed from `rect` and not
        // from the clipped `r`. Using the corner or width of `r` would shift the mask wherever a
        // dab overhangs the region.
        const float cov = mask[static_cast<size_t>(y - rect.y0) * static_cast<size_t>(rect.width()) +
                               static_cast<size_t>(x - rect.x0)];
        const float w = dab_weight(cov, k, spacing);
        // The negated comparison skips a NaN weight as well. Skipped pixels also avoid the trip to
        // RGB and back, which could round them.
        if (!(w > 0.0f)) continue;
        float* px = region.px(x, y);
        const color::Rgba rgba = color::pixel_to_rgba(format, {px, ch});
        const algo::Rgb3 c = op({rgba[0], rgba[1], rgba[2]}, w);
        edit::encode_color_for_mode(format.alpha, format.mode, c[0], c[1], c[2], rgba[3], out);
        // With alpha, just the colour samples are copied: in RGB with alpha that is 3 of 4, so
        // px[3] keeps its value.
        std::copy_n(out.begin(), format.alpha ? cc : ch, px);
      }
  };
}

}  // namespace

CommandResult run_retouch_stroke(Engine& engine, const json& params, const StrokeParams& stroke,
                                 const RetouchTool& tool) {
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  // Working copy, initial region, the composite when sampling, and their crops.
  auto layout = layout_stroke(stroke, tool.margin, tool.sample_all ? 25 : 15, tool.label);
  if (!layout) return command_error(layout.error());
  // The composite for sampling is read from this document, not from `d`, whose surface the edit is
  // about to change.
  const DocumentPtr pristine = slot->document;
  // Declared outside the edit because the dirty region and the answer need it after the commit.
  geom::Rect written;
  CommandResult done = commit_edit(engine, [&](doc::Document& d) -> EditOutcome {
    std::optional<raster::Surface> selection;
    // Held as an object of its own, so the mix-back can use it while a surface inside `d` is being
    // written.
    if (d.selection) selection = *d.selection;
    auto target = edit::resolve_pixel_target(d, stroke.layer, params);
    if (!target) return edit_failure(target.error());
    raster::Surface& surface = *target->surface;
    written = layout->rect;
    // A stroke whose dabs cover nothing still succeeds; it returns before any pixel is read or
    // written.
    if (written.empty()) return edit_result(tool.label);
    const int32_t m = tool.margin;
    // Grown on all four sides so that a filter at the edge of a dab finds real neighbours there.
    // The margin is read as context and cropped off again before the write.
    const geom::Rect read{written.x0 - m, written.y0 - m, written.x1 + m, written.y1 + m};
    const PixelRegion initial = paint::read_pixel_region(surface, read);
    // The dabs change `working` while `initial` keeps the pixels from before the stroke. Both are
    // needed at the end, where opacity is applied once to the whole stroke; applied dab by dab it
    // would build up where dabs overlap.
    PixelRegion working = initial;
    std::optional<PixelRegion> sampling;
    // Called once per stroke, so state that a tool creates here lasts from dab to dab and does not
    // carry over into the next stroke.
    const RetouchDabOp dab_op = tool.make_dab(surface.format);
    std::vector<float> mask;
    for (const paint::Dab& dab : layout->dabs) {
      // The second argument must match the one in layout_stroke; otherwise a dab could reach
      // outside the rectangle that was measured and read.
      const geom::Rect dr = paint::dab_rect(dab, layout->tip.main_tip != nullptr);
      paint::render_dab_mask(layout->tip, dab, dr, mask);
      if (!tool.sample_all) {
        dab_op(working, dab, dr, mask);
        continue;
      }
      // The composite is built at the first dab and then kept: later dabs work on what earlier
      // ones left in it, so the stroke accumulates there as it does in `working`.
      if (!sampling)
        sampling = composite_for_sampling(*pristine, std::nullopt, SampleLayer::All, read, surface.format);
      // The copy below uses the same coordinates and sample count for both regions. If they
      // differ, the dab works on the layer's own pixels instead.
      if (!(sampling->rect == working.rect) || sampling->channels != working.channels) {
        dab_op(working, dab, dr, mask);
        continue;
      }
      dab_op(*sampling, dab, dr, mask);
      // Only pixels under the mask are taken over. Copying the full rectangle would bring the
      // other layers into this one outside the shape of the brush.
      const geom::Rect r = geom::rect_intersect(dr, working.rect);
      for (int32_t y = r.y0; y < r.y1; ++y)
        for (int32_t x = r.x0; x < r.x1; ++x)
          if (mask[static_cast<size_t>(y - dr.y0) * static_cast<size_t>(dr.width()) +
                   static_cast<size_t>(x - dr.x0)] > 0)
            std::copy_n(sampling->px(x, y), working.channels, working.px(x, y));
    }
    // Both regions are cropped to the same rectangle, so they line up pixel for pixel and the
    // margin is not written back.
    paint::commit_region(surface, paint::crop_region(initial, written), paint::crop_region(working, written),
                         selection ? &*selection : nullptr, stroke.brush.opacity,
                         target->preserve_transparency);
    raster::drop_default_tiles(surface);
    return edit_result(tool.label);
  });
  if (!done) return done;
  // The slot is looked up again instead of reusing the pointer fetched before the commit. A failed
  // edit has already returned, so it leaves the dirty region as it was.
  if (DocumentSlot* s = active_slot(engine)) s->dirty_region = written;
  return CommandValue(json{{"damage", rect_to_damage_json(written)}});
}

CommandResult dodge_burn_stroke(Engine& engine, const json& params, bool burn) {
  const std::string_view id = burn ? "paint.burn" : "paint.dodge";
  auto stroke = parse_stroke_params(engine, params, id);
  if (!stroke) return command_error(stroke.error());
  algo::ToneRange range = algo::ToneRange::Midtones;
  // A value that is not a string is passed over and leaves midtones; an unknown string is an
  // error.
  if (const json* v = CommandParams{{}, &params}.get("range"); v && v->is_string()) {
    const std::string& s = v->get_ref<const std::string&>();
    if (s == "shadows")
      range = algo::ToneRange::Shadows;
    else if (s == "highlights")
      range = algo::ToneRange::Highlights;
    else if (s != "midtones")
      return command_error(CommandError::invalid_params(
          id, fmt::format("unknown range `{}` (shadows|midtones|highlights)", s)));
  }
  const float exposure = percent_param(params, "exposure", 50);
  const auto protect_read = read_bool(CommandParams{id, &params}, "protectTones", true);
  if (!protect_read) return command_error(protect_read.error());
  const bool protect = *protect_read;
  const float spacing = stroke->brush.spacing;
  // The margin is 0 because each pixel is changed from its own value alone. The inner functions
  // capture by value, as they are called later, from within run_retouch_stroke.
  RetouchTool tool{id, burn ? "Burn Tool" : "Dodge Tool", 0, false, [=](raster::PixelFormat f) {
                     return tonal_dab(f, exposure, spacing, [=](const algo::Rgb3& c, float w) {
                       return algo::dodge_burn_pixel(c, w, range, burn, protect);
                     });
                   }};
  return run_retouch_stroke(engine, params, *stroke, tool);
}

CommandResult sponge_stroke(Engine& engine, const json& params) {
  constexpr std::string_view id = "paint.sponge";
  auto stroke = parse_stroke_params(engine, params, id);
  if (!stroke) return command_error(stroke.error());
  bool saturate = false;
  if (const json* v = CommandParams{{}, &params}.get("mode"); v && v->is_string()) {
    const std::string& s = v->get_ref<const std::string&>();
    if (s == "saturate")
      saturate = true;
    else if (s != "desaturate")
      return command_error(
          CommandError::invalid_params(id, fmt::format("unknown mode `{}` (desaturate|saturate)", s)));
  }
  const auto vibrance_read = read_bool(CommandParams{id, &params}, "vibrance", true);
  if (!vibrance_read) return command_error(vibrance_read.error());
  const bool vibrance = *vibrance_read;
  const float spacing = stroke->brush.spacing;
  RetouchTool tool{id, "Sponge Tool", 0, false, [=](raster::PixelFormat f) {
                     // The sponge reads no strength of its own, so k is fixed at 0.5: at full
                     // coverage and the default 25% spacing one dab weighs about 0.16.
                     return tonal_dab(f, 0.5f, spacing, [=](const algo::Rgb3& c, float w) {
                       return algo::sponge_pixel(c, w, saturate, vibrance);
                     });
                   }};
  return run_retouch_stroke(engine, params, *stroke, tool);
}

CommandResult blur_sharpen_stroke(Engine& engine, const json& params, bool sharpen) {
  const std::string_view id = sharpen ? "paint.sharpen" : "paint.blur";
  auto stroke = parse_stroke_params(engine, params, id);
  if (!stroke) return command_error(stroke.error());
  const float strength = percent_param(params, "strength", 50);
  // Checked for both tools, so blur refuses a non-boolean too, though only the sharpen call below
  // is given the value.
  const auto protect_read = read_bool(CommandParams{id, &params}, "protectDetail", true);
  if (!protect_read) return command_error(protect_read.error());
  const bool protect = *protect_read;
  const auto sample_all = sample_all_param(params, id);
  if (!sample_all) return command_error(sample_all.error());
  // The blur radius follows the brush within limits: size 50 gives sigma 1.5 and a margin of
  // ceil(4.5) + 1 = 6, while size 10 is raised to sigma 1 and margin 4, and size 400 is held at
  // sigma 4 and margin 13. The limit keeps the extra pixels read around a large stroke small.
  const float sigma = std::clamp(stroke->brush.size * 0.03f, 1.0f, 4.0f);
  const int32_t margin = static_cast<int32_t>(std::ceil(3.0f * sigma)) + 1;
  const float spacing = stroke->brush.spacing;
  RetouchTool tool{
      id, sharpen ? "Sharpen Tool" : "Blur Tool", margin, *sample_all,
      [=](raster::PixelFormat f) -> RetouchDabOp {
        // The alpha sample follows the colour samples, so its index equals their count, 3 for RGB.
        const std::optional<uint32_t> alpha =
            f.alpha ? std::optional<uint32_t>(raster::channel_count(f.mode)) : std::nullopt;
        return [=](PixelRegion& region, const paint::Dab&, const geom::Rect& rect,
                   std::span<const float> mask) {
          const geom::Rect r = geom::rect_intersect(rect, region.rect);
          if (r.empty()) return;
          // The filters receive the bare sample array, so the rectangle is moved from document
          // coordinates to ones counted from the region's corner.
          const geom::Rect local{r.x0 - region.rect.x0, r.y0 - region.rect.y0, r.x1 - region.rect.x0,
                                 r.y1 - region.rect.y0};
          const auto w = static_cast<uint32_t>(region.rect.width());
          const auto h = static_cast<uint32_t>(region.rect.height());
          // The whole result is computed before a pixel is written, so no pixel is filtered from
          // neighbours this same dab has already changed. Results of earlier dabs are in the
          // samples and are filtered again.
          const std::vector<float> filtered =
              sharpen
                  ? algo::sharpen_region(region.samples, w, h, region.channels, alpha, local, 1.0f, protect)
                  : algo::blur_region(region.samples, w, h, region.channels, alpha, local, sigma);
          const uint32_t ch = region.channels;
          const size_t rw = static_cast<size_t>(r.width());
          for (int32_t y = r.y0; y < r.y1; ++y)
            for (int32_t x = r.x0; x < r.x1; ++x) {
              const float v =
                  dab_weight(mask[static_cast<size_t>(y - rect.y0) * static_cast<size_t>(rect.width()) +
                                  static_cast<size_t>(x - rect.x0)],
                             strength, spacing);
              if (!(v > 0.0f)) continue;
              float* px = region.px(x, y);
              // `filtered` covers only `r`, packed row by row: with `r` 10 wide and 4 channels,
              // the pixel 2 right and 1 down from its corner starts at (1 * 10 + 2) * 4 = 48.
              const float* fv =
                  filtered.data() + (static_cast<size_t>(y - r.y0) * rw + static_cast<size_t>(x - r.x0)) * ch;
              // Moves every sample, alpha included, part of the way to its filtered value: 0.2
              // towards 0.6 at weight 0.25 becomes 0.3.
              for (uint32_t c = 0; c < ch; ++c) px[c] += (fv[c] - px[c]) * v;
            }
        };
      }};
  return run_retouch_stroke(engine, params, *stroke, tool);
}

CommandResult smudge_stroke(Engine& engine, const json& params) {
  constexpr std::string_view id = "paint.smudge";
  auto stroke = parse_stroke_params(engine, params, id);
  if (!stroke) return command_error(stroke.error());
  const float strength = percent_param(params, "strength", 50);
  const auto finger_read = read_bool(CommandParams{id, &params}, "fingerPainting", false);
  if (!finger_read) return command_error(finger_read.error());
  const bool finger = *finger_read;
  const auto sample_all = sample_all_param(params, id);
  if (!sample_all) return command_error(sample_all.error());
  const std::array<float, 4> foreground = engine.foreground_color;
  const float size = stroke->brush.size;
  RetouchTool tool{
      id, "Smudge Tool", 0, *sample_all, [=](raster::PixelFormat f) -> RetouchDabOp {
        std::optional<std::vector<float>> finger_color;
        if (finger) {
          // The colour must be in the target's own channels to mix with its samples; `count` tells
          // how many of the values are in use.
          const color::PixelSamples px = color::rgba_to_pixel(f, foreground);
          finger_color = std::vector<float>(px.values.begin(), px.values.begin() + px.count);
        }
        // The state passes from one dab to the next, so the dabs must run in stroke order. It is
        // shared because a std::function may be copied, and the copies must continue the same
        // smudge.
        auto state = std::make_shared<paint::SmudgeState>(paint::new_smudge_state(
            f.alpha, raster::channel_count(f.mode), size, strength, std::move(finger_color)));
        return [state](PixelRegion& region, const paint::Dab& dab, const geom::Rect& rect,
                       std::span<const float> mask) { paint::smudge_dab(*state, region, dab, rect, mask); };
      }};
  return run_retouch_stroke(engine, params, *stroke, tool);
}

std::vector<CommandSpec> retouch_command_specs() {
  // The defaults written here repeat those coded in parse_stroke_params, so a change to one needs
  // the same change in the other.
  constexpr std::string_view kStroke =
      R"("points":[[x,y,pressure?],…],"size":px=tool size,"hardness":0..100=tool hardness,"opacity":1..100=100,"flow":1..100=100,"spacing":1..1000 (% of size)=25,"layer":id?=active,"target":"pixels"|"mask"|"quickMask"|{"channel":i}=Channels panel target)";
  // Doubled braces print as single ones, giving {stroke,rest}. The braces inside the two texts are
  // left alone, because fmt parses only the format string.
  auto synopsis = [&](std::string_view rest) { return fmt::format("{{{},{}}}", kStroke, rest); };
  auto row = [&](const char* id, const char* label, std::string params, RunFn run) {
    // All rows share one availability check, so these tools are enabled and disabled together.
    return CommandSpec{id, label, {}, std::move(params), retouch_available, run, std::nullopt, true};
  };
  std::vector<CommandSpec> out;
  out.push_back(row(
      "paint.cloneStamp", "Clone Stamp",
      synopsis(
          R"("source":[sx,sy] (sampled under the first point) | "offset":[dx,dy],"aligned":bool=true,"sampleLayer":"current|currentAndBelow|all"="current","mode":"normal|multiply|…"="normal" → {"damage","offset","aligned","nextSource"})"),
      run_clone_stamp));
  out.push_back(row(
      "paint.healingBrush", "Healing Brush",
      synopsis(
          R"("source":[sx,sy] | "offset":[dx,dy],"aligned":bool=true,"sampleLayer":"current|currentAndBelow|all"="current","mode":"normal|…"="normal" → {"damage","offset","aligned","nextSource"})"),
      run_healing_brush));
  out.push_back(row("paint.spotHealing", "Spot Healing Brush",
                    synopsis(R"("type":"contentAware|createTexture|proximityMatch"="contentAware")"),
                    run_spot_healing));
  const std::string tonal = synopsis(
      R"("range":"shadows|midtones|highlights"="midtones","exposure":1..100=50,"protectTones":bool=true)");
  // A row's run function takes only the engine and the parameters, so the small lambda supplies
  // the flag that tells dodge from burn.
  out.push_back(row("paint.dodge", "Dodge", tonal,
                    [](Engine& e, const json& p) { return dodge_burn_stroke(e, p, false); }));
  out.push_back(row("paint.burn", "Burn", tonal,
                    [](Engine& e, const json& p) { return dodge_burn_stroke(e, p, true); }));
  out.push_back(row(
      "paint.sponge", "Sponge",
      synopsis(R"("mode":"desaturate|saturate"="desaturate","vibrance":bool=true (flow = sponge strength))"),
      sponge_stroke));
  out.push_back(row("paint.blur", "Blur", synopsis(R"("strength":1..100=50,"sampleAllLayers":bool=false)"),
                    [](Engine& e, const json& p) { return blur_sharpen_stroke(e, p, false); }));
  out.push_back(
      row("paint.sharpen", "Sharpen",
          synopsis(R"("strength":1..100=50,"protectDetail":bool=true,"sampleAllLayers":bool=false)"),
          [](Engine& e, const json& p) { return blur_sharpen_stroke(e, p, true); }));
  out.push_back(row(
      "paint.smudge", "Smudge",
      synopsis(
          R"("strength":1..100=50,"fingerPainting":bool=false (starts with the foreground colour),"sampleAllLayers":bool=false)"),
      smudge_stroke));
  out.push_back(row(
      "paint.historyBrush", "History Brush",
      synopsis(
          R"("state":index (into history.entries; default 0 = the oldest held state, normally the Open snapshot))"),
      run_history_brush));
  return out;
}

}  // namespace qv::commands

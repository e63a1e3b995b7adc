// Straighten Layer and Place Scale Marker: both run other commands on the user's own document and
// fold what they did into one undo step of their own.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "base/float_text.hpp"
#include "base/numeric.hpp"
#include "commands/analysis/analysis_commands.hpp"
#include "doc/tree.hpp"
#include "edit/layers/scale_marker.hpp"
#include "engine/commit.hpp"
#include "engine/dispatch.hpp"
#include "engine/engine.hpp"
#include "engine/history.hpp"
#include "engine/jobs.hpp"
#include "engine/params.hpp"

namespace qv::commands {

using namespace engine;
using nlohmann::json;

namespace {

// Degrees in one radian: multiplying by it turns radians into degrees, dividing turns degrees back
// into radians.
constexpr double kDegrees = 57.29577951308232;

// Runs a command to its end. When the result is a started job, it waits for that job, so the
// caller gets the final result and finds the finished document in the slot. Straighten Layer needs
// this, since it reads the rotated canvas size straight after the rotation.
CommandResult run_sub_command(Engine& engine, std::string_view id, json params) {
  CommandResult r = execute_command(engine, id, std::move(params), false);
  if (const StartedJob* job = started_job(r)) r = wait_for_command_job(engine, job->id);
  return r;
}

// A shortest decimal without an exponent: 5 → "5", 2.5 → "2.5".
std::string plain_number(double v) {
  // The 9.2e18 bound keeps the cast inside int64_t, which ends near 9.22e18; casting a larger
  // double would be undefined. Larger values, fractions, infinities and NaN go to the float text
  // below.
  if (std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 9.2e18) return std::to_string(static_cast<int64_t>(v));
  std::string s;
  base::append_float_text(s, v);
  return s;
}

}  // namespace

// ---------------------------------------------------------------- Straighten Layer

CommandResult straighten_layer(Engine& engine, const json& params) {
  DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  const doc::Document& d = *slot->document;
  if (!d.measurement.ruler) return command_error(CommandError::failed("no ruler line"));
  const doc::Ruler ruler = *d.measurement.ruler;
  // Without `crop` the canvas is cropped when the background (or no layer) is straightened.
  bool crop = true;
  // An active layer that is not the background is straightened without cropping, and so is an id
  // that matches no layer. A "crop" flag in the parameters overrides this default.
  if (slot->active_layer_id) {
    const doc::Layer* layer = doc::find_layer(d, *slot->active_layer_id);
    crop = layer && doc::is_background_layer(*layer);
  }
  if (auto refused = engine::read_flags({"image.analysis.straightenLayer", &params}, {{"crop", &crop}}))
    return command_error(std::move(*refused));
  // The y difference is negated because y grows downwards in the image, which makes a line rising
  // to the right positive. A ruler from (0, 0) to (100, -10) gives about 5.71 degrees.
  const double a = std::atan2(-(ruler.end[1] - ruler.start[1]), ruler.end[0] - ruler.start[0]) * kDegrees;
  // Taking off the nearest multiple of 90 levels the ruler to the closer axis, so theta stays
  // within -45 to 45. A line at 95 degrees gives 5 and is made upright instead of being turned
  // flat.
  const double theta = a - 90.0 * std::round(a / 90.0);
  // The negated comparison also catches NaN. A line already on an axis ends here, with the
  // document, the history and the ruler unchanged.
  if (!(std::fabs(theta) >= 1e-9)) return json{{"angle", 0.0}};
  // The document and the history are kept from before the first sub command. They are what a
  // failure returns to and what the single folded step is built from.
  const DocumentPtr starting = slot->document;
  const History history = slot->history;
  // The size before the rotation: the rectangle below is worked out from it, and the slot's
  // document has another size by then.
  const double W = d.width, H = d.height;

  // With crop, the whole canvas is rotated and then cut to the largest upright rectangle that fits
  // inside the turned image. Without it, only a transform about the canvas centre runs. A failure
  // in either route returns at once and is rolled back after the call.
  auto run_all = [&]() -> CommandResult {
    if (crop) {
      if (auto r = run_sub_command(engine, "image.rotation.arbitrary", {{"angle", theta}, {"direction", "cw"}}); !r) return r;
      const double rad = theta / kDegrees;
      const double s = std::fabs(std::sin(rad)), c = std::fabs(std::cos(rad));
      double wr, hr;
      // The case where all four corners of the rectangle touch the turned image's edges. The
      // divisor equals cos(2 * theta), which is zero at 45 degrees, so both callers rule that
      // angle out first. A 400 x 300 canvas at 10 degrees gives about 363.8 x 240.5.
      auto general = [&] {
        const double dd = std::cos(rad) * std::cos(rad) - std::sin(rad) * std::sin(rad);
        wr = (c * W - s * H) / dd;
        hr = (c * H - s * W) / dd;
      };
      // When the short side is thin for the angle, only two opposite corners touch, both on the
      // long sides, and half the short side decides the size. 400 x 100 at 30 degrees has 2 * s *
      // c * W = 346, not below 100, so the result is 100 x 57.7.
      if (H <= W) {
        if (2 * s * c * W < H && std::fabs(s - c) >= 1e-10) general();
        else {
          const double x = H / 2;
          wr = x / s;
          hr = x / c;
        }
      } else if (W <= 2 * s * c * H || std::fabs(s - c) < 1e-10) {
        // The portrait counterpart: W is now the short side, so sine and cosine change places.
        const double x = W / 2;
        wr = x / c;
        hr = x / s;
      } else {
        general();
      }
      // Read from the slot again, because the rotation has put a new document there and the crop
      // rectangle is given in that document's coordinates.
      const doc::Document& rotated = *active_slot(engine)->document;
      const double W2 = rotated.width, H2 = rotated.height;
      // Rounding down keeps the crop from reaching past the computed rectangle, and the lower
      // bound leaves at least one pixel. The inner max keeps the clamp's upper bound from falling
      // below its lower one, which std::clamp does not allow.
      const double width = std::clamp(std::floor(wr), 1.0, std::max(W2, 1.0));
      const double height = std::clamp(std::floor(hr), 1.0, std::max(H2, 1.0));
      const double x = std::round((W2 - width) / 2), y = std::round((H2 - height) / 2);
      return run_sub_command(engine, "image.crop", {{"x", x}, {"y", y}, {"width", width}, {"height", height}});
    }
    const double rad = theta / kDegrees;
    // A rotation by theta with the offsets chosen so that the canvas centre maps to itself:
    // putting (cx, cy) through the matrix gives (cx, cy) again.
    const double co = std::cos(rad), si = std::sin(rad), cx = W / 2, cy = H / 2;
    return run_sub_command(engine, "edit.transform",
                           {{"matrix", {co, si, -si, co, cx - co * cx + si * cy, cy - si * cx - co * cy}}});
  };
  CommandResult r = run_all();
  slot = active_slot(engine);
  if (r) {
    // The ruler has done its job: it goes with no step of its own, inside the folded one.
    r = commit_view_edit(engine, [](doc::Document& edited) -> EditOutcome {
      edited.measurement.ruler.reset();
      return EditResult{};
    });
  }
  // Drops every step the sub commands and the ruler edit added, whether they succeeded or not. It
  // has to come after the last of them and before the folded step is pushed.
  slot->history = history;
  if (!r) {
    // The rotation can have succeeded before the crop failed, so the starting document goes back
    // in. The revision still moves forward, so its number differs from that of the half-finished
    // state.
    slot->document = starting;
    prune_layer_selection(*slot);
    ++slot->revision;
    slot->dirty_region.reset();
    return r;
  }
  // The step holds the document from before the first sub command, so one undo takes back the
  // rotation, the crop and the removal of the ruler together.
  push_history(slot->history, "Straighten", starting, slot->layer_selection());
  trim_history_to_budget(slot->history, slot->document);
  // A key left by a sub command would refer to a step that is no longer in the history.
  slot->last_coalesce_key.reset();
  slot->dirty_region.reset();
  return json{{"angle", round4(theta)},
              {"cropped", crop},
              {"height", slot->document->height},
              {"width", slot->document->width}};
}

// ---------------------------------------------------------------- Place Scale Marker

std::string scale_length_text(double v) {
  if (std::isfinite(v) && v == std::trunc(v)) return std::to_string(base::saturate_cast<int64_t>(v));
  std::string s;
  base::append_float_text(s, v);
  return s;
}

// Settles and checks the bar's length, text options and room first, then hands a finished
// description in pixels to the placing code. Each refusal here comes before anything in the
// document has changed.
CommandResult place_scale_marker_command(Engine& engine, const json& params) {
  constexpr std::string_view kId = "image.analysis.placeScaleMarker";
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  const doc::Document& d = *slot->document;
  const double W = d.width, H = d.height;
  const double factor = measurement_scale_factor(d.measurement.scale);
  const std::string& units = d.measurement.scale.units;
  double length;
  if (auto l = json_number(engine::param_value(params, "length"))) {
    length = *l;
  } else {
    // The default is a fifth of the image width in logical units, taken down to 1, 2 or 5 times a
    // power of ten. With 1200 px and a factor of 0.5, x is 120 and p is 100, so the bar is 100
    // units long.
    const double x = W / 5 * factor;
    const double p = std::pow(10.0, std::floor(std::log10(x)));
    length = x >= 5 * p ? 5 * p : x >= 2 * p ? 2 * p : p;
  }
  // Covers a given length and the default alike; an image of zero width makes the default 0 and is
  // refused here.
  if (!(std::isfinite(length) && length > 0))
    return command_error(CommandError::invalid_params(kId, "length must be positive"));
  // Logical units back to pixels: 100 units at a factor of 0.5 are 200 px.
  const double px = length / factor;
  if (!(px >= 1 && px <= W))
    return command_error(CommandError::invalid_params(
        kId, fmt::format("a {} {} bar is {:.1f} px; it must fit the {} px wide image", plain_number(length), units, px,
                         plain_number(W))));
  edit::ScaleMarkerSpec spec;
  spec.font_size = std::clamp(json_number(engine::param_value(params, "fontSize")).value_or(12.0), 1.0, 1000.0);
  // std::clamp passes NaN through, since both its comparisons are false, so it is replaced here.
  if (std::isnan(spec.font_size)) spec.font_size = 12.0;
  if (const json* f = engine::param_value(params, "font"); f && f->is_string()) spec.font = f->get<std::string>();
  if (auto refused = engine::read_flags({kId, &params}, {{"displayText", &spec.display_text}}))
    return command_error(std::move(*refused));
  if (const json* t = engine::param_value(params, "textPosition"); t && t->is_string()) {
    const std::string v = t->get<std::string>();
    if (v != "top" && v != "bottom")
      return command_error(CommandError::invalid_params(kId, fmt::format("textPosition `{}` (top|bottom)", v)));
    spec.text_on_top = v == "top";
  }
  bool white = false;
  if (const json* c = engine::param_value(params, "color"); c && c->is_string()) {
    const std::string v = c->get<std::string>();
    if (v != "black" && v != "white")
      return command_error(CommandError::invalid_params(kId, fmt::format("color `{}` (black|white)", v)));
    white = v == "white";
  }
  // The label is a type layer: without the type commands only a bare bar can be placed, and saying so
  // before anything is placed beats a half-made marker taken back.
  if (spec.display_text && !find_command_spec(engine, "type.create"))
    return command_error(CommandError::failed(
        "the scale marker's label needs type layers, which are not available: place it with \"displayText\": false"));
  // Below 8 pixels the thickness has no room between its lower bound of 2 and a quarter of the height.
  if (H * 0.25 < 2)
    return command_error(CommandError::invalid_params(kId, "the image must be at least 8 px tall for a scale bar"));
  // The margin is 3 % of the shorter side and at least 2 px. An 800 px high, 1200 px wide image
  // gets 24.
  const double m = std::max(std::round(std::min(W, H) * 0.03), 2.0);
  // A quarter of the font size, so 12 gives 3 px. The height check above keeps the upper bound
  // from dropping below 2.
  const double t = std::clamp(std::round(spec.font_size * 0.25), 2.0, H * 0.25);
  double y = H - m - t;
  // A label under the bar needs room, so the bar moves up by 1.25 font sizes: with the numbers
  // above, from 773 to 758.
  if (!spec.text_on_top && spec.display_text) y -= 1.25 * spec.font_size;
  // Left, top, right and bottom edges. The 200 px bar of the example becomes 24, 758, 224, 761.
  spec.bar = {base::saturate_cast<int32_t>(m), base::saturate_cast<int32_t>(std::round(y)),
              base::saturate_cast<int32_t>(std::round(m + px)), base::saturate_cast<int32_t>(std::round(y + t))};
  spec.color = white ? std::array<float, 3>{1, 1, 1} : std::array<float, 3>{0, 0, 0};
  spec.label = scale_length_text(length) + " " + units;
  spec.bar_length = px;
  return edit::place_scale_marker(engine, spec);
}

}  // namespace qv::commands

// The compute and apply steps of Content-Aware Fill and Scale and the starters that tie them to a job.
#include "edit/pixels/content_aware_jobs.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "algo/seam.hpp"
#include "base/memory.hpp"
#include "color/display_convert.hpp"
#include "doc/clone.hpp"
#include "doc/layer.hpp"
#include "doc/tree.hpp"
#include "edit/layers/walk.hpp"
#include "edit/pixels/color.hpp"
#include "edit/pixels/selected_pixels.hpp"
#include "engine/commit.hpp"
#include "engine/engine.hpp"
#include "engine/params.hpp"

namespace qv::edit {

using namespace engine;
using nlohmann::json;

// Each number passes through a double, which holds the whole int32 range exactly, so one clamp
// serves all three JSON number kinds. For example 3000000000 becomes 2147483647, and -2.5 rounds
// to -3. A missing element or a non-number gives nullopt, which callers can tell apart from 0.
std::optional<int32_t> json_array_int_at(const json& array, size_t n) {
  if (!array.is_array() || n >= array.size() || !array[n].is_number()) return std::nullopt;
  const json& v = array[n];
  double d = 0;
  // Unsigned goes first because nlohmann also reports unsigned values as integers. Read as int64,
  // a value above the int64 maximum would turn negative and clamp to the wrong end.
  if (v.is_number_unsigned()) {
    d = static_cast<double>(v.get<uint64_t>());
  } else if (v.is_number_integer()) {
    d = static_cast<double>(v.get<int64_t>());
  } else {
    d = std::round(v.get<double>());
  }
  // This has to come before the clamp: std::clamp passes NaN through, and casting NaN to an
  // integer is undefined.
  if (std::isnan(d)) return 0;
  return static_cast<int32_t>(std::clamp(d, -2147483648.0, 2147483647.0));
}

// The result points into `channels`, so it holds only while that vector is neither changed nor
// destroyed. When names repeat, the first match wins.
const raster::Surface* find_alpha_channel(const std::vector<doc::Channel>& channels, const json& value) {
  if (value.is_string()) {
    const std::string& name = value.get_ref<const std::string&>();
    for (const doc::Channel& c : channels)
      if (c.name == name) return &c.surface;
    return nullptr;
  }
  // A signed integer counts as an index only when it is not negative, so the uint64 read below
  // cannot wrap. A float such as 1.0 is no index and gives nullptr.
  if (value.is_number_unsigned() || (value.is_number_integer() && value.get<int64_t>() >= 0)) {
    const uint64_t i = value.get<uint64_t>();
    return i < channels.size() ? &channels[i].surface : nullptr;
  }
  return nullptr;
}

namespace {

// A sink raising the job's progress over [low, high] as the kernel's fraction goes 0..1.
algo::InpaintHooks job_hooks(JobProgress& progress, float low, float high) {
  // Both closures hold `progress` by reference, so the hooks must not outlive it; the kernels here
  // receive them for a single call.
  return {[&progress] { return progress.cancelled(); },
          [&progress, low, high](float p) {
            // Fractions that are not finite are dropped, since the clamp would let NaN through.
            // With low 0.05 and high 1, a kernel fraction of 0.5 reports 0.525.
            if (std::isfinite(p)) report_job_progress(progress, low + (high - low) * std::clamp(p, 0.0f, 1.0f), "");
          }};
}

// The first sample of a surface at every pixel of the window, row-major.
std::vector<float> first_samples(const raster::Surface& s, const geom::Rect& window) {
  const uint64_t w = static_cast<uint64_t>(window.width());
  if (w == 0) return {};
  return raster::first_channel_values(s, window.x0, window.y0, static_cast<uint32_t>(w), 0, window.area());
}

}  // namespace

// Reads only the job and its document snapshot and never touches the engine, so it can run on a
// worker. The original samples and the coverage travel in the output with the fill, because the
// apply step blends between them.
base::expected<ContentAwareFillOutput, CommandError> compute_content_aware_fill(const ContentAwareFillJob& job,
                                                                                JobProgress& progress) {
  report_job_progress(progress, 0.0f, job.label);
  const doc::Layer* layer = job.document ? doc::find_layer(*job.document, job.layer_id) : nullptr;
  const raster::Surface* surface = layer ? layer_pixel_surface(*layer) : nullptr;
  if (!surface) return base::unexpected(CommandError::no_such_layer(job.layer_id));
  ContentAwareFillOutput out;
  auto pixels = raster::read_region(*surface, job.window);
  if (!pixels) return base::unexpected(CommandError::failed(pixels.error().message));
  out.pixels = std::move(*pixels);
  const uint64_t w = job.width, h = job.height, n = w * h;
  out.coverage = first_samples(job.selection, job.window);
  // The loops here and in the apply step index coverage by pixel, so it must match the hole's
  // length. Pixels without a value count as unselected.
  out.coverage.resize(n, 0.0f);
  out.hole.assign(n, 0);
  std::vector<uint8_t> allowed(n, 1);
  std::vector<float> channel;
  const bool custom = job.sampling == "custom";
  // The area takes precedence, so the channel is read only when no area is given. With custom
  // sampling but neither source, `allowed` stays 1 everywhere.
  if (custom && !job.sampling_area && job.sampling_channel) channel = first_samples(*job.sampling_channel, job.window);
  for (uint64_t row = 0; row < h; ++row) {
    // Cancellation is polled once per 64 rows, which keeps the check cheap and still stops a large
    // window early.
    if (row % 64 == 0 && progress.cancelled()) return base::unexpected(CommandError::cancelled());
    for (uint64_t col = 0; col < w; ++col) {
      const uint64_t i = row * w + col;
      // Slight coverage is enough to make a pixel part of the hole. At coverage 0.2 the kernel
      // fills it completely, and the apply step then lets only a fifth of the fill show.
      out.hole[i] = out.coverage[i] > 0.0f ? 1 : 0;
      if (!custom) continue;
      // The sampling area is in surface coordinates, so window-relative columns and rows are
      // shifted by the window's origin, in 64 bits to avoid overflow.
      const int64_t x = job.window.x0 + int64_t(col), y = job.window.y0 + int64_t(row);
      if (job.sampling_area) {
        const geom::Rect& a = *job.sampling_area;
        // The far edges are exclusive: x0 = 10 and x1 = 20 allow columns 10 to 19.
        allowed[i] = x >= a.x0 && x < a.x1 && y >= a.y0 && y < a.y1 ? 1 : 0;
      } else if (!channel.empty()) {
        // A channel value of exactly 0.5 does not allow the pixel.
        allowed[i] = channel[i] > 0.5f ? 1 : 0;
      }
    }
  }
  if (progress.cancelled()) return base::unexpected(CommandError::cancelled());
  report_job_progress(progress, 0.05f, job.label);
  auto filled = algo::content_aware_fill(static_cast<uint32_t>(w), static_cast<uint32_t>(h),
                                         static_cast<uint32_t>(job.channels), out.pixels, out.hole, allowed,
                                         job.options, job_hooks(progress, 0.05f, 1.0f));
  // The kernel returns no value in place of a result, and this is passed on as a cancellation, not
  // a failure.
  if (!filled) return base::unexpected(CommandError::cancelled());
  out.filled = std::move(*filled);
  return out;
}

// The whole change happens inside one commit_edit callback. "new" builds a separate layer,
// "duplicate" copies the source and then shares the in-place blend, and any other output string
// writes into the source layer.
CommandResult apply_content_aware_fill(Engine& engine, const ContentAwareFillTarget& target,
                                       ContentAwareFillOutput output) {
  // Counts hole pixels, not weighted coverage, so a pixel selected at 0.1 counts as one.
  const size_t filled_count = static_cast<size_t>(std::count(output.hole.begin(), output.hole.end(), uint8_t{1}));
  const geom::Rect window = target.window;
  const json report{{"filled", filled_count}, {"window", {window.x0, window.y0, window.width(), window.height()}}};
  return commit_edit(engine, [&](doc::Document& d) -> EditOutcome {
    doc::LayerId written = target.layer_id;
    std::optional<doc::LayerId> active;
    const size_t spp = raster::samples_per_pixel(target.format);
    if (target.output == "new") {
      // Alpha is forced on even when the source has none, because the new layer must stay
      // transparent outside the hole.
      const raster::PixelFormat f{target.format.mode, target.format.sample, true};
      const size_t nspp = raster::samples_per_pixel(f);
      std::vector<float> values(window.area() * nspp, 0.0f);
      for (size_t i = 0; i < output.hole.size(); ++i) {
        // Skipped pixels keep the zeros set above, alpha included. The second test guards against
        // a short fill: with 4 samples per pixel, pixel 2 needs 12 values.
        if (!output.hole[i] || (i + 1) * spp > output.filled.size()) continue;
        color::Rgba c = color::pixel_to_rgba(target.format, std::span(output.filled.data() + i * spp, spp));
        // Soft selection edges become partial alpha here rather than a mix with the old colours:
        // alpha 1 at coverage 0.25 is stored as 0.25, and the layer below shows through.
        c[3] *= output.coverage[i];
        encode_color_for_mode(true, f.mode, c[0], c[1], c[2], c[3], std::span(values.data() + i * nspp, nspp));
      }
      raster::Surface s = raster::new_surface(f);
      if (auto ok = raster::write_region(s, window, values); !ok)
        return edit_failure(CommandError::failed(ok.error().message));
      raster::drop_default_tiles(s);
      doc::Layer layer = doc::new_layer(doc::unique_layer_name(d, "Content-Aware Fill"), std::move(s));
      written = doc::insert_layer(d, target.layer_id, std::move(layer));
      active = written;
    } else {
      if (target.output == "duplicate") {
        const doc::Layer* source = doc::find_layer(d, target.layer_id);
        if (!source) return edit_failure(CommandError::no_such_layer(target.layer_id));
        doc::Layer copy = doc::clone_layer(*source);
        doc::renumber_layer_ids(copy);
        // The name is read from `source` before the insertion, since changing the layer tree may
        // leave that pointer dangling.
        copy.name = source->name + " copy";
        written = doc::insert_layer(d, target.layer_id, std::move(copy));
        active = written;
      }
      // Looked up by id after any insertion, so the same code serves the source layer and its
      // copy.
      doc::Layer* layer = doc::find_layer(d, written);
      if (!layer) return edit_failure(CommandError::no_such_layer(written));
      auto surface = ensure_layer_unlocked(*layer, json::object());
      if (!surface) return edit_failure(std::move(surface.error()));
      // The blend starts from the samples read by the compute step, not from the layer as it is
      // now. The whole window is written back, so the layer must not have changed in between.
      std::vector<float> values = output.pixels;
      for (size_t i = 0; i < output.coverage.size(); ++i) {
        const float c = output.coverage[i];
        // Written as a negation so that NaN coverage is skipped too, in line with the hole test in
        // the compute step.
        if (!(c > 0.0f)) continue;
        // All samples of the pixel are blended, alpha included. An old value of 0.2 and a fill of
        // 0.8 at coverage 0.5 give 0.5.
        for (size_t k = i * spp; k < (i + 1) * spp && k < values.size() && k < output.filled.size(); ++k)
          values[k] = output.pixels[k] + (output.filled[k] - output.pixels[k]) * c;
      }
      if (auto ok = raster::write_region(**surface, window, values); !ok)
        return edit_failure(CommandError::failed(ok.error().message));
    }
    json value = report;
    value["layer"] = written;
    return edit_result(target.label, active, std::move(value));
  });
}

// Without a usable key the current size stands, and values that are not numbers are ignored. With
// `current` 800, a percentage of 50 gives 400, while an absolute 1200 given beside it gives 1200.
base::expected<uint64_t, CommandError> scale_target_size(const json& params, std::string_view command_id,
                                                         std::string_view key, std::string_view percent_key,
                                                         uint64_t current) {
  double size = static_cast<double>(current);
  std::optional<double> absolute;
  if (params.is_object()) {
    if (auto it = params.find(key); it != params.end() && it->is_number()) absolute = it->get<double>();
    if (auto it = params.find(percent_key); it != params.end() && it->is_number())
      size = it->get<double>() * static_cast<double>(current) / 100.0;
  }
  if (absolute) size = *absolute;
  // The negated test also rejects NaN. It runs before rounding, so 0.6 and 60000.4 both fail, as
  // does an unchanged current size above 60000.
  if (!(size >= 1.0 && size <= 60000.0))
    return base::unexpected(CommandError::invalid_params(command_id, fmt::format("`{}` must be 1..60000 px", key)));
  return static_cast<uint64_t>(std::round(size));
}

uint64_t content_aware_scale_bytes(uint64_t width, uint64_t height, uint64_t new_width, uint64_t new_height,
                                   uint64_t channels) {
  // Saturating products: the sides are at most 60000 each, so only the sums can approach the limit.
  const double source = double(width) * double(height) * double(channels + 1) * 4.0 * 3.0;
  // The extra channel in the source product stands for the protect list, which has one value per
  // source pixel, so the target has none. Scaling 100x100 to 50x100 with 4 channels gives 600000 +
  // 240000 = 840000 bytes.
  const double target = double(new_width) * double(new_height) * double(channels) * 4.0 * 3.0;
  const double total = source + target;
  // The cutoff lies just below 2^64, about 1.845e19, so the cast never sees a value that uint64
  // cannot hold.
  return total >= 1.8e19 ? std::numeric_limits<uint64_t>::max() : static_cast<uint64_t>(total);
}

// `amount` picks the method: 0 or less gives only the bilinear resize, 1 or more only the seam
// carving, and values between mix the two. Like the fill, it works on the snapshot and leaves the
// document alone.
base::expected<std::vector<float>, CommandError> compute_content_aware_scale(const ContentAwareScaleJob& job,
                                                                             JobProgress& progress) {
  report_job_progress(progress, 0.0f, job.label);
  const doc::Layer* layer = job.document ? doc::find_layer(*job.document, job.layer_id) : nullptr;
  const raster::Surface* surface = layer ? layer_pixel_surface(*layer) : nullptr;
  if (!surface) return base::unexpected(CommandError::no_such_layer(job.layer_id));
  auto source = raster::read_region(*surface, job.rect);
  if (!source) return base::unexpected(CommandError::failed(source.error().message));
  const uint32_t w = static_cast<uint32_t>(job.width), h = static_cast<uint32_t>(job.height);
  const uint32_t ch = static_cast<uint32_t>(job.channels);
  const uint32_t nw = static_cast<uint32_t>(job.new_width), nh = static_cast<uint32_t>(job.new_height);
  std::vector<float> protect;
  if (job.protect) protect = first_samples(*job.protect, job.rect);
  if (job.protect_skin_tones) {
    const size_t n = size_t{w} * h;
    std::vector<float> rgba(n * 4);
    for (size_t i = 0; i < n; ++i) {
      // Pixels are cut out `ch` samples at a time and decoded by `job.format`, so the job's
      // channel count must be that format's samples per pixel.
      const color::Rgba c = color::pixel_to_rgba(job.format, std::span(source->data() + i * ch, ch));
      std::copy(c.begin(), c.end(), rgba.begin() + i * 4);
    }
    std::vector<float> skin = algo::skin_tone_mask(w, h, 4, rgba);
    if (protect.empty()) {
      protect = std::move(skin);
    } else {
      // Both masks are cut to the shorter length and the stronger protection wins per pixel: 0.3
      // from the channel and 0.8 from skin give 0.8. A NaN skin value leaves the channel's value
      // alone.
      protect.resize(std::min(protect.size(), skin.size()));
      for (size_t i = 0; i < protect.size(); ++i)
        if (!std::isnan(skin[i])) protect[i] = std::max(protect[i], skin[i]);
    }
  }
  if (progress.cancelled()) return base::unexpected(CommandError::cancelled());
  std::optional<std::vector<float>> carved;
  if (job.amount > 0) {
    report_job_progress(progress, 0.05f, job.label);
    // The range stops at 0.95 because a partial amount still has the resize and the mix to do.
    carved = algo::seam_carve(w, h, ch, *source, protect, nw, nh, job_hooks(progress, 0.05f, 0.95f));
    if (!carved) return base::unexpected(CommandError::cancelled());
    // At full amount the resize would contribute nothing, so it is skipped.
    if (job.amount >= 1) return std::move(*carved);
  }
  std::vector<float> plain = algo::resize_bilinear(w, h, ch, *source, nw, nh);
  if (!carved) return plain;
  plain.resize(std::min(plain.size(), carved->size()));
  // Both buffers are laid out for the new size, so equal indices are the same sample. Plain 0.2
  // and carved 0.6 at amount 0.25 give 0.3.
  for (size_t k = 0; k < plain.size(); ++k) plain[k] += ((*carved)[k] - plain[k]) * job.amount;
  return plain;
}

// The layer is looked up again by id in the document being edited, since the compute step saw only
// a snapshot.
CommandResult apply_content_aware_scale(Engine& engine, const ContentAwareScaleTarget& target,
                                        std::vector<float> scaled) {
  return commit_edit(engine, [&](doc::Document& d) -> EditOutcome {
    doc::Layer* layer = doc::find_layer(d, target.layer_id);
    if (!layer) return edit_failure(CommandError::no_such_layer(target.layer_id));
    auto surface = ensure_layer_unlocked(*layer, json::object());
    if (!surface) return edit_failure(std::move(surface.error()));
    // Clearing must come before writing: the old and new areas may overlap, and the reverse order
    // would erase part of the result. When the layer shrinks, this also removes the old pixels
    // outside the new rectangle.
    if (auto cleared = clear_selected_pixels(**surface, target.old_bounds, nullptr); !cleared)
      return edit_failure(std::move(cleared.error()));
    if (auto ok = raster::write_region(**surface, target.new_rect, scaled); !ok)
      return edit_failure(CommandError::failed(ok.error().message));
    raster::drop_default_tiles(**surface);
    // The reported bounds join the old top-left corner to the new size, so they describe the
    // written area only if `new_rect` starts at that corner.
    json value{{"from", {target.width, target.height}},
               {"to", {target.new_width, target.new_height}},
               {"bounds", {target.old_bounds.x0, target.old_bounds.y0, target.new_width, target.new_height}}};
    return edit_result(target.label, std::nullopt, std::move(value));
  });
}

// Both branches run the same compute and apply functions. `params` is used only for the background
// job.
CommandResult start_content_aware_fill_job(Engine& engine, ContentAwareFillJob job, ContentAwareFillTarget target,
                                           json params) {
  if (engine.allow_background) {
    JobStart start;
    // The label must be copied before `job` is moved into the work closure below.
    start.label = job.label;
    start.on_active_document = true;
    start.params = std::move(params);
    // The closure owns the job, and with it a share of the document snapshot, so the layer's
    // pixels stay alive for as long as the worker needs them.
    start.work = [job = std::move(job)](JobProgress& progress) -> JobMessage {
      auto out = compute_content_aware_fill(job, progress);
      if (!out) return base::unexpected(std::move(out.error()));
      return JobOutput::make(std::move(*out));
    };
    // The type named here must match what the work closure puts into JobOutput. `target` is
    // captured by value and the engine arrives as an argument, so nothing refers to this
    // function's locals once it returns.
    start.apply = typed_job_apply<ContentAwareFillOutput>([target](Engine& e, ContentAwareFillOutput out) {
      return apply_content_aware_fill(e, target, std::move(out));
    });
    return start_job(engine, std::move(start));
  }
  // This progress object is local and is handed to nothing but the compute call, which finishes
  // before the apply step starts.
  JobProgress progress;
  auto out = compute_content_aware_fill(job, progress);
  if (!out) return command_error(std::move(out.error()));
  return apply_content_aware_fill(engine, target, std::move(*out));
}

CommandResult start_content_aware_scale_job(Engine& engine, ContentAwareScaleJob job, ContentAwareScaleTarget target,
                                            json params) {
  if (engine.allow_background) {
    JobStart start;
    start.label = job.label;
    start.on_active_document = true;
    start.params = std::move(params);
    // As with the fill, the move makes the worker the job's owner, so `job` must not be read in
    // this branch afterwards.
    start.work = [job = std::move(job)](JobProgress& progress) -> JobMessage {
      auto out = compute_content_aware_scale(job, progress);
      if (!out) return base::unexpected(std::move(out.error()));
      return JobOutput::make(std::move(*out));
    };
    // The payload is the bare sample vector. The sizes and rectangles needed to place it come from
    // the captured `target`, which must describe the same scale as the job.
    start.apply = typed_job_apply<std::vector<float>>([target](Engine& e, std::vector<float> out) {
      return apply_content_aware_scale(e, target, std::move(out));
    });
    return start_job(engine, std::move(start));
  }
  JobProgress progress;
  auto out = compute_content_aware_scale(job, progress);
  // A compute error returns here, before commit_edit is reached, so the document is left
  // untouched.
  if (!out) return command_error(std::move(out.error()));
  return apply_content_aware_scale(engine, target, std::move(*out));
}

}  // namespace qv::edit

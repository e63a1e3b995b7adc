// The panorama merge: the handler that validates and starts the job, and the pipeline the job runs.
#include "commands/photo/rizovuzeda.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "base/memory.hpp"
#include "commands/photo/photo_cmds.hpp"
#include "doc/layer.hpp"
#include "doc/mask.hpp"
#include "edit/layers/align_warp.hpp"
#include "edit/layers/panorama_steps.hpp"
#include "engine/engine.hpp"
#include "engine/params.hpp"

namespace qv::commands {

using namespace engine;
using nlohmann::json;

namespace {

// Merges two or more photos into one panorama document. run_rizovuzeda checks the parameters and
// loads the sources into a request, then hands it to a background job or runs it at once; both
// ways go through run_rizovuzeda_pipeline and end in open_job_document. The pipeline registers the
// images, sizes the canvas, checks the memory, warps, blends if asked, and returns the document
// with a JSON summary. Source indices and positions in the warped list differ once an image drops
// out, so names and cameras of warped images are looked up through warped_index.
constexpr std::string_view kId = "file.automate.rizovuzeda";
constexpr std::string_view kLabel = "Rizovuzeda";
constexpr const char* kNoMatch = "Rizovuzeda couldn't find enough matching detail between the images";

// JSON has no NaN or infinity, so a measure that isn't finite is reported as null.
json finite_or_null(double v) { return std::isfinite(v) ? json(v) : json(nullptr); }

}  // namespace

// A focal length given by the caller wins over EXIF. Without either the result is empty and
// registration gets no focal length to start from.
std::optional<double> rizovuzeda_focal(const RizovuzedaRequest& request) {
  if (request.focal_length) return request.focal_length;
  std::vector<double> known;
  for (const MergeSource& s : request.sources.sources)
    if (s.exif.focal_length_35mm && std::isfinite(*s.exif.focal_length_35mm) && *s.exif.focal_length_35mm > 0)
      known.push_back(*s.exif.focal_length_35mm);
  if (known.empty()) return std::nullopt;
  std::sort(known.begin(), known.end());
  // The median, so that one odd EXIF value can't pull the result as it would a mean: 24, 28 and
  // 200 give 28. With an even count it is the upper of the middle two, 35 for 24 and 35.
  return known[known.size() / 2];
}

base::expected<RizovuzedaResult, CommandError> run_rizovuzeda_pipeline(const RizovuzedaRequest& request,
                                                                       JobProgress& progress) {
  const std::vector<MergeSource>& sources = request.sources.sources;
  const raster::PixelFormat format = request.sources.format;
  report_job_progress(progress, 0.0f, "Rizovuzeda: aligning images");
  std::vector<edit::RegistrationInput> inputs;
  // The inputs point at surfaces inside the request, so the sources must stay where they are while
  // registration uses them.
  for (const MergeSource& s : sources)
    inputs.push_back({&s.surface, {0, 0, static_cast<int32_t>(s.width), static_cast<int32_t>(s.height)}});
  auto registered = edit::register_panorama_images(inputs, static_cast<algo::PanoramaLayout>(request.layout),
                                                   std::nullopt, request.geometric_correction,
                                                   rizovuzeda_focal(request));
  if (!registered) return base::unexpected(CommandError::failed(kNoMatch));
  const auto registered_at = std::chrono::steady_clock::now();
  if (progress.cancelled()) return base::unexpected(CommandError::cancelled());

  // The canvas: the union of the placed images' outlines.
  double min_x = INFINITY, min_y = INFINITY, max_x = -INFINITY, max_y = -INFINITY;
  // Source indices of the placed images, ascending; areas runs parallel to it.
  std::vector<size_t> placed;
  std::vector<uint64_t> areas;
  for (size_t i = 0; i < sources.size() && i < registered->cameras.size(); ++i) {
    const algo::PanoramaTransform& c = registered->cameras[i];
    // An image that found no place is skipped, not fatal; its name goes into "failed" in the
    // summary.
    if (c.projection == algo::kNotPlaced) continue;
    const auto b = algo::camera_panorama_bounds(c, double(sources[i].width), double(sources[i].height));
    // A bound that isn't finite would spoil the union and the integer conversions below.
    if (!std::all_of(b.begin(), b.end(), [](double v) { return std::isfinite(v); }))
      return base::unexpected(CommandError::failed(kNoMatch));
    min_x = std::min(min_x, b[0]), min_y = std::min(min_y, b[1]);
    max_x = std::max(max_x, b[2]), max_y = std::max(max_y, b[3]);
    placed.push_back(i);
    // The cap lies just below 2^64 (about 1.845e19), because converting a larger double to
    // uint64_t is undefined.
    areas.push_back(static_cast<uint64_t>(std::min(std::ceil(b[2] - b[0]) * std::ceil(b[3] - b[1]), 1.8e19)));
  }
  if (placed.size() < 2) return base::unexpected(CommandError::failed(kNoMatch));
  // An estimated placement lands a hair off whole pixels (240.0003 for 240); such an edge counts as
  // the whole pixel, or the canvas grows by a transparent row or column and its size depends on
  // which image came first. The canvas runs from the first pixel any image reaches to the last.
  constexpr double kEdgeSnap = 0.01;
  // 240.0003 becomes 240, while 240.02 is further off than kEdgeSnap, stays as it is and still
  // takes up pixel 241.
  const auto snap = [](double v) {
    const double r = std::round(v);
    return std::fabs(v - r) <= kEdgeSnap ? r : v;
  };
  // The origin is rounded down and the far edge up. With min_x -12.4 and max_x 987.6, fx is -13
  // and span_x is ceil(1000.6) = 1001, and the warp gets 13 as its x offset.
  const double fx = std::floor(snap(min_x)), fy = std::floor(snap(min_y));
  const double span_x = std::ceil(snap(max_x) - fx), span_y = std::ceil(snap(max_y) - fy);
  const uint64_t width = static_cast<uint64_t>(std::clamp(span_x, 1.0, 1.8e19));
  const uint64_t height = static_cast<uint64_t>(std::clamp(span_y, 1.0, 1.8e19));
  // The blend's buffers cover the whole canvas, so the memory they need is checked before any is made.
  const uint64_t bytes = edit::panorama_memory_bytes(width, height, raster::channel_count(format.mode), areas);
  if (auto too_large = edit::panorama_size_error(width, height, bytes, base::available_memory_bytes()))
    return base::unexpected(CommandError::failed(*too_large));

  report_job_progress(progress, 0.35f, "Rizovuzeda: warping images");
  std::vector<raster::Surface> surfaces;
  std::vector<edit::AlignmentPlacement> placements;
  // Both lists get an entry for each source, unplaced ones included, so that the source indices in
  // placed fit them.
  for (size_t i = 0; i < sources.size(); ++i) {
    surfaces.push_back(sources[i].surface);
    placements.push_back(edit::placement_of(registered->cameras[i]));
  }
  // The walk leaves out the images the warp gives nothing for; which ones is noted here, in call order.
  std::vector<size_t> warped_index;
  size_t call = 0;
  const edit::HomographyWarp warp = [&](const raster::Surface& s, const geom::Rect& content,
                                        const edit::AlignmentPlacement& p, double ox, double oy,
                                        raster::Interpolation interpolation) {
    // The count must advance even when the warp gives nothing, and it relies on one call per entry
    // of placed, in that order. With placed {0, 2, 3} and nothing from the second call,
    // warped_index becomes {0, 3}.
    auto out = edit::warp_placement(s, content, p, ox, oy, interpolation);
    if (out) warped_index.push_back(placed[call]);
    ++call;
    return out;
  };
  auto warped = edit::warp_rizovuzeda_images(progress, placed, surfaces, placements, -fx, -fy, warp);
  if (!warped) return base::unexpected(std::move(warped.error()));
  surfaces.clear();
  const auto warped_at = std::chrono::steady_clock::now();
  if (progress.cancelled()) return base::unexpected(CommandError::cancelled());
  // The count is tested again because images can drop out in the warp after they were placed.
  if (warped->size() < 2) return base::unexpected(CommandError::failed(kNoMatch));

  doc::Document document = doc::new_document(request.name, static_cast<uint32_t>(width),
                                             static_cast<uint32_t>(height), format.mode, format.sample);
  document.icc_profile = request.sources.profile;
  const geom::Rect canvas{0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height)};
  json photometric = json::object();
  // A position in the warped list, not a source index: with warped_index {1, 3, 4} and reference 3
  // it is 1. If the reference itself dropped out it stays 0, the first warped image.
  size_t reference_at = 0;
  for (size_t k = 0; k < warped_index.size(); ++k)
    if (warped_index[k] == registered->reference) reference_at = k;
  if (request.blend) {
    report_job_progress(progress, 0.6f, "Rizovuzeda: blending images");
    const std::vector<size_t> order = edit::blend_order(*warped, reference_at);
    std::optional<edit::VignetteInput> vignette;
    if (request.vignette_removal) {
      vignette.emplace();
      vignette->ox = -fx;
      vignette->oy = -fy;
      // Cameras and sizes are listed in the order of the warped images, so entry k of each belongs
      // to warped image k.
      for (size_t i : warped_index) {
        vignette->cameras.push_back(registered->cameras[i]);
        vignette->sizes.push_back({double(sources[i].width), double(sources[i].height)});
      }
    }
    edit::BlendedPanorama blended =
        edit::blend_panorama_layers(*warped, canvas, order, true, true, vignette ? &*vignette : nullptr);
    // The blended layers carry their own pixels from here on, so the warped images are let go
    // before layers and fill are built.
    warped->clear();
    if (progress.cancelled()) return base::unexpected(CommandError::cancelled());
    json gains = json::array();
    for (size_t k = 0; k < blended.layers.size(); ++k) {
      // Names go by position: blended.layers[k] has to belong to warped image k, whatever the
      // order it was blended in.
      doc::Layer layer = doc::new_layer(sources[warped_index[k]].name, std::move(blended.layers[k].pixels));
      doc::Mask mask = doc::new_hide_all_mask();
      mask.surface = std::move(blended.layers[k].mask);
      layer.mask = std::move(mask);
      document.layers.push_back(std::move(layer));
      gains.push_back(blended.gains[k]);
    }
    photometric = json{{"gains", std::move(gains)},
                       {"vignette", {finite_or_null(blended.vignette[0]), finite_or_null(blended.vignette[1])}}};
    // The fill works from the blended composite, so "contentAwareFill" has no effect when "blend"
    // is false. Its layer is added after the image layers.
    if (request.content_aware_fill) {
      report_job_progress(progress, 0.85f, "Rizovuzeda: filling edges");
      document.layers.push_back(
          doc::new_layer("Content-Aware Fill", edit::fill_panorama_edges(blended.composite, canvas)));
    }
  } else {
    // Without blending the warped images become layers without masks, and "photometric" stays an
    // empty object.
    for (size_t k = 0; k < warped->size(); ++k)
      document.layers.push_back(doc::new_layer(sources[warped_index[k]].name, std::move((*warped)[k])));
  }

  // The last point at which a cancel is honoured; after it the finished result is returned.
  if (progress.cancelled()) return base::unexpected(CommandError::cancelled());
  report_job_progress(progress, 1.0f, "");

  json placed_names = json::array(), failed_names = json::array(), pairs = json::array();
  // Sorted by camera, not by warp result: an image that was placed but gave nothing in the warp is
  // still listed in "placed", so "layers" can be lower than that list suggests.
  for (size_t i = 0; i < sources.size(); ++i)
    (i < registered->cameras.size() && registered->cameras[i].projection != algo::kNotPlaced ? placed_names
                                                                                               : failed_names)
        .push_back(sources[i].name);
  for (const algo::AcceptedPair& p : registered->pairs) pairs.push_back({p.a, p.b, p.inliers});
  // The longest side of all sources, by which the registered focal length is scaled for
  // "focalLength35": a focal of 4000 with a side of 6000 gives 4000 / 6000 * 36 = 24. The minimum
  // of 1 there prevents a division by zero.
  uint64_t largest = 0;
  for (const MergeSource& s : sources) largest = std::max({largest, s.width, s.height});
  auto ms = [&](std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to) {
    return finite_or_null(std::chrono::duration<double, std::milli>(to - from).count());
  };
  const size_t layer_count = document.layers.size();
  // "document" is null here because the index exists only after open_job_document has added the
  // document.
  json summary{{"document", nullptr},
               {"layout", edit::layout_name(registered->layout)},
               {"reference", registered->reference < sources.size() ? json(sources[registered->reference].name)
                                                                    : json(nullptr)},
               {"focalLength35", finite_or_null(registered->focal / double(std::max<uint64_t>(largest, 1)) * 36.0)},
               {"geometricK1", finite_or_null(registered->k1)},
               {"rms", finite_or_null(registered->rms)},
               {"pairs", std::move(pairs)},
               {"placed", std::move(placed_names)},
               {"failed", std::move(failed_names)},
               {"width", width},
               {"height", height},
               {"layers", layer_count},
               {"photometric", std::move(photometric)},
               {"ms",
                {{"register", ms(request.started, registered_at)},
                 {"warp", ms(registered_at, warped_at)},
                 {"total", ms(request.started, std::chrono::steady_clock::now())}}}};
  return RizovuzedaResult{std::move(document), std::move(summary)};
}

// Packs the pipeline's result for the job system. The type stored here must be the one that
// typed_job_apply names in run_rizovuzeda.
JobMessage run_rizovuzeda_job(const RizovuzedaRequest& request, JobProgress& progress) {
  auto result = run_rizovuzeda_pipeline(request, progress);
  if (!result) return base::unexpected(std::move(result.error()));
  return JobOutput::make(std::move(*result));
}

CommandResult run_rizovuzeda(Engine& engine, const json& params) {
  // Taken before the sources are loaded, so "register" and "total" in the summary include reading
  // and flattening the files.
  const auto started = std::chrono::steady_clock::now();
  RizovuzedaLayout layout = RizovuzedaLayout::Auto;
  if (params.is_object())
    if (auto it = params.find("layout"); it != params.end() && it->is_string()) {
      // An unknown name is refused, while a "layout" that isn't a string is ignored and leaves
      // Auto.
      const std::string name = it->get<std::string>();
      const auto code = parse_rizovuzeda_layout(name);
      if (!code)
        return command_error(CommandError::invalid_params(
            kId, fmt::format("unknown layout `{}` (auto|perspective|cylindrical|spherical|collage|reposition)", name)));
      layout = static_cast<RizovuzedaLayout>(*code);
    }
  RizovuzedaRequest request;
  request.layout = layout;
  request.blend = true;
  // The defaults are set before the flags are read, so a flag the caller leaves out has a defined
  // value.
  request.vignette_removal = request.geometric_correction = request.content_aware_fill = false;
  if (auto refused = read_flags({kId, &params}, {{"blend", &request.blend},
                                                 {"vignetteRemoval", &request.vignette_removal},
                                                 {"geometricCorrection", &request.geometric_correction},
                                                 {"contentAwareFill", &request.content_aware_fill}}))
    return command_error(std::move(*refused));
  // Loading comes after the layout and flag checks, so a bad value there is refused before any
  // file is read.
  auto sources = load_merge_sources(engine.slots, params, kId);
  if (!sources) return command_error(std::move(sources.error()));
  if (sources->sources.size() < 2)
    return command_error(CommandError::invalid_params(kId, "Rizovuzeda needs two or more images"));
  if (params.is_object())
    if (auto it = params.find("focalLength"); it != params.end() && it->is_number()) {
      const double v = it->get<double>();
      // Zero, negative and non-finite values leave the field unset, which makes rizovuzeda_focal
      // turn to EXIF.
      if (std::isfinite(v) && v > 0) request.focal_length = v;
    }
  request.sources = std::move(*sources);
  // Numbered by the count of open documents: with two open the name is Untitled_Panorama3.
  request.name = fmt::format("Untitled_Panorama{}", engine.slots.size() + 1);
  request.started = started;

  // The request holds flattened sources of its own, so the work doesn't read the open documents
  // while it runs. The engine is touched only in apply, which receives it as an argument.
  if (engine.allow_background) {
    JobStart start;
    start.label = std::string(kLabel);
    start.on_active_document = false;
    start.params = params;
    start.work = [request = std::move(request)](JobProgress& progress) { return run_rizovuzeda_job(request, progress); };
    start.apply = typed_job_apply<RizovuzedaResult>([](Engine& e, RizovuzedaResult result) -> CommandResult {
      return open_job_document(e, std::move(result));
    });
    return start_job(engine, std::move(start));
  }
  // Run directly, the pipeline reports to a local progress object, and the document is opened
  // before the call returns.
  JobProgress progress;
  auto result = run_rizovuzeda_pipeline(request, progress);
  if (!result) return command_error(std::move(result.error()));
  return open_job_document(engine, std::move(*result));
}

}  // namespace qv::commands

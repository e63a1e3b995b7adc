// Video layers from footage or blank frames. Footage is loaded before the document is copied, so a
// failed load changes nothing.
#include "commands/video/video_layers.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "base/memory.hpp"
#include "base/text.hpp"
#include "commands/video/video_frames.hpp"
#include "compose/preview.hpp"
#include "doc/tree.hpp"
#include "edit/files/helpers.hpp"
#include "engine/commit.hpp"
#include "engine/engine.hpp"
#include "engine/params.hpp"
#include "io/linked_file_read.hpp"
#include "io/open_save.hpp"

namespace qv::commands {

using namespace engine;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Lowercase and without the dot, to match what the name check below compares. The list filters
// folder entries only; a path that names one file is tried whatever its extension.
constexpr std::string_view kFootage[] = {"png", "jpg", "jpeg", "tif", "tiff", "bmp",
                                         "gif", "tga", "exr",  "psd", "webp", "qvdoc"};

bool footage_name(const std::string& name) {
  const auto ext = edit::lowercase_extension(name);
  return ext && std::find(std::begin(kFootage), std::end(kFootage), *ext) != std::end(kFootage);
}

// `id` names the command in the error. A `path` that is not a string is answered like a missing
// one.
base::expected<std::string, CommandError> path_param(const json& params, std::string_view id) {
  const json* p = CommandParams{{}, &params}.get("path");
  if (!p || !p->is_string()) return base::unexpected(CommandError::invalid_params(id, "need `path`"));
  return p->get<std::string>();
}

// The fresh pixel layer a video layer starts as: a blank surface and the footage record.
doc::Layer video_layer(const doc::Document& d, std::string name, doc::VideoData video) {
  // The blank surface is only a placeholder: the callers insert the layer and then run
  // show_video_frame, which puts the right frame into its pixels.
  doc::Layer layer = doc::new_layer(doc::unique_layer_name(d, name), blank_frame(doc::layer_pixel_format(d)));
  video.show_altered = true;
  layer.video = std::move(video);
  return layer;
}

// A missing or non-numeric rate gives 30. Zero and negative rates pass through, so a caller that
// needs a positive rate has to check for itself.
float fps_param(const json& params) {
  const auto v = json_number(CommandParams{{}, &params}.get("fps"));
  if (!v) return 30;
  // The bound lies just above the largest float, about 3.4028e38, so an oversized rate becomes
  // infinity here and is caught below: 1e300 is clamped to 3.5e38, converts to infinity and ends
  // as 30.
  const float f = static_cast<float>(std::clamp(*v, -3.5e38, 3.5e38));
  // A rate that does not fit a float would be stored as infinity, and no later save would succeed.
  return std::isfinite(f) ? f : 30.0f;
}

// The active video layer's footage replaced, as one step.
CommandResult edit_active_footage(Engine& engine, std::string_view label, std::vector<raster::Surface> frames,
                                  std::optional<std::string> source) {
  // edit_active_video writes pending paint into the old frames just before this runs, so that
  // paint leaves the layer together with them. The source record changes only when a path is
  // given; a reload passes none and keeps the old one.
  return edit_active_video(engine, label, [&](doc::VideoData& video, uint64_t, raster::PixelFormat) {
    video.frames = std::move(frames);
    if (source) video.source = doc::VideoSource{doc::VideoSource::File{*source}};
  });
}

}  // namespace

// All or nothing: the first file that cannot be read, opened or flattened fails the whole load,
// and the frames made so far are dropped. On success there is one frame per file, in the order of
// `files`.
base::expected<std::vector<raster::Surface>, CommandError> load_video_frames(const std::string& path,
                                                                          raster::PixelFormat format) {
  std::vector<std::string> files;
  std::error_code ec;
  // With an error code the test answers false for a missing path instead of throwing, so such a
  // path takes the single-file branch and the read there reports it.
  if (fs::is_directory(path, ec)) {
    fs::directory_iterator it(path, ec);
    if (ec) return base::unexpected(CommandError::failed(fmt::format("read dir `{}`: {}", path, ec.message())));
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      const std::string name = it->path().filename().string();
      if (footage_name(name)) files.push_back(it->path().string());
    }
    // Component by component, each by its bytes: within one folder the plain byte order of the names.
    std::stable_sort(files.begin(), files.end(), [](const std::string& a, const std::string& b) {
      // Digits are not compared as numbers: `frame10.png` comes before `frame2.png`, while
      // `frame02.png` comes before `frame10.png`. Numbered images need leading zeros to play in
      // order.
      return fs::path(a).filename().string() < fs::path(b).filename().string();
    });
    if (files.empty()) return base::unexpected(CommandError::failed(fmt::format("no images in `{}`", path)));
  } else {
    files.push_back(path);
  }
  std::vector<raster::Surface> frames;
  for (const std::string& file : files) {
    auto bytes = io::read_linked_file(file);
    if (!bytes) return base::unexpected(CommandError::failed(fmt::format("read `{}`: {}", file, bytes.error())));
    auto opened = io::open_document(base::utf8_lossy(file), *bytes);
    if (!opened) return base::unexpected(CommandError::failed(fmt::format("`{}`: {}", file, opened.error().text())));
    // Each frame is whole; many large frames are refused with the memory message, not by running out.
    auto frame = compose::composite_to_surface_within(opened->document, format, {}, base::available_memory_bytes());
    if (!frame) return base::unexpected(CommandError::failed(frame.error()));
    frames.push_back(std::move(*frame));
  }
  return frames;
}

CommandResult new_blank_video_layer(Engine& engine, const json&) {
  DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  const auto& t = slot->document->timeline;
  // The new layer covers the whole timeline: a duration of 48 gives 48 frames, and no timeline
  // gives one.
  const uint64_t n = t ? std::clamp<uint64_t>(t->duration, 1, kMaxVideoFrames) : 1;
  // Blank frames hold no tiles but each is a record of its own: a very long timeline is asked for first.
  if (auto short_of = base::memory_shortfall("New Blank Video Layer", n * sizeof(raster::Surface)))
    return command_error(CommandError::failed(*short_of));
  doc::LayerId made = 0;
  const std::optional<doc::LayerId> anchor = slot->active_layer_id;
  CommandResult r = commit_edit(engine, [&](doc::Document& d) -> EditOutcome {
    // Needed before show_video_frame below, which overwrites the pixels of every video layer with
    // footage and would drop paint not yet written into a frame.
    keep_painted_frames(d);
    float rate = 30;
    // The footage takes over the timeline's rate. Without a timeline a one-frame one at 30 is
    // made, so `d.timeline` can be dereferenced further down in either case.
    if (d.timeline) rate = d.timeline->fps;
    else d.timeline = doc::Timeline{30, 1, 0, 0, 1};
    doc::VideoData video;
    video.frames.assign(n, blank_frame(doc::layer_pixel_format(d)));
    video.fps = rate;
    // The layer goes in before the frames are shown, so the call below fills its pixels along with
    // those of the other video layers.
    made = doc::insert_layer(d, anchor, video_layer(d, "Video Layer", std::move(video)));
    show_video_frame(d.layers, d.timeline->current);
    return edit_result("New Blank Video Layer", made);
  });
  if (!r) return r;
  return CommandValue(json{{"layer", made}});
}

CommandResult new_video_layer_from_file(Engine& engine, const json& params) {
  auto path = path_param(params, "layer.videoLayers.newVideoLayerFromFile");
  if (!path) return command_error(path.error());
  const float fps = fps_param(params);
  DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  auto frames = load_video_frames(*path, doc::layer_pixel_format(*slot->document));
  if (!frames) return command_error(frames.error());
  // Counted now because the edit moves the frames away, while the answer at the end still needs
  // the number.
  const uint64_t n = frames->size();
  std::string name = fs::path(*path).filename().string();
  // A trailing slash leaves the filename empty, so the folder is taken from the parent path:
  // `clips/walk/` is named `walk`. Paths that give no usable name fall back to "Video".
  if (name.empty()) name = fs::path(*path).parent_path().filename().string();
  if (name.empty() || name == "." || name == "..") name = "Video";
  else name = edit::file_stem(name);
  const std::optional<doc::LayerId> anchor = slot->active_layer_id;
  doc::LayerId made = 0;
  CommandResult r = commit_edit(engine, [&](doc::Document& d) -> EditOutcome {
    keep_painted_frames(d);
    if (d.timeline) {
      doc::Timeline& t = *d.timeline;
      // The timeline grows to hold the footage and is not cut to it: 24 frames with 40 images
      // become 40, with 10 images they stay 24.
      t.duration = std::clamp<uint64_t>(std::max(t.duration, n), 1, kMaxVideoFrames);
      if (!(t.fps > 0) || !std::isfinite(t.fps)) t.fps = 30;
      t.current = std::min(t.current, t.duration - 1);
      t.work_start = std::min(t.work_start, t.duration - 1);
      // Unlike fit_timeline_to_frames, this keeps a valid work end: an area from 10 to 24 stays so
      // when the duration grows to 40. An empty or reversed area becomes one frame long, which
      // fits because the start is at most `duration - 1`.
      t.work_end = t.work_end <= t.work_start ? t.work_start + 1 : std::min(t.work_end, t.duration);
    } else {
      const uint64_t dur = std::max<uint64_t>(n, 1);
      // A new timeline needs a positive rate, so zero or less becomes 30 here, while the footage
      // record below keeps the rate as given.
      d.timeline = doc::Timeline{fps > 0 ? fps : 30.0f, dur, 0, 0, dur};
    }
    doc::VideoData video;
    video.frames = std::move(*frames);
    video.source = doc::VideoSource{doc::VideoSource::File{*path}};
    video.fps = fps;
    made = doc::insert_layer(d, anchor, video_layer(d, name, std::move(video)));
    show_video_frame(d.layers, d.timeline->current);
    return edit_result("New Video Layer from File", made);
  });
  if (!r) return r;
  return CommandValue(json{{"layer", made}, {"frames", n}});
}

// Whether the active layer is a video layer is checked only inside the edit, after the footage has
// been loaded.
CommandResult replace_footage(Engine& engine, const json& params) {
  auto path = path_param(params, "layer.videoLayers.replaceFootage");
  if (!path) return command_error(path.error());
  DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  auto frames = load_video_frames(*path, doc::layer_pixel_format(*slot->document));
  if (!frames) return command_error(frames.error());
  return edit_active_footage(engine, "Replace Footage", std::move(*frames), *path);
}

CommandResult reload_footage(Engine& engine, const json&) {
  constexpr std::string_view kId = "layer.videoLayers.reloadFrame";
  DocumentSlot* slot = active_slot(engine);
  if (!slot || !slot->active_layer_id) return command_error(CommandError::no_active_document());
  const doc::Layer* layer = doc::find_layer(*slot->document, *slot->active_layer_id);
  if (!layer || !layer->video) return command_error(CommandError::invalid_params(kId, "not a video layer"));
  // Only a file source holds a path to load from again; any other kind is refused before anything
  // is read.
  const auto* file = std::get_if<doc::VideoSource::File>(&layer->video->source.value);
  if (!file) return command_error(CommandError::invalid_params(kId, "this layer has no file source to reload"));
  auto frames = load_video_frames(file->path, doc::layer_pixel_format(*slot->document));
  if (!frames) return command_error(frames.error());
  return edit_active_footage(engine, "Reload Frame", std::move(*frames), std::nullopt);
}

CommandResult video_frames_to_layers(Engine& engine, const json& params) {
  auto path = path_param(params, "file.import.videoFramesToLayers");
  if (!path) return command_error(path.error());
  DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  auto frames = load_video_frames(*path, doc::layer_pixel_format(*slot->document));
  if (!frames) return command_error(frames.error());
  std::optional<doc::LayerId> anchor = slot->active_layer_id;
  // Taken before the loop moves the surfaces out, and used again in the answer.
  const size_t n = frames->size();
  CommandResult r = commit_edit(engine, [&](doc::Document& d) -> EditOutcome {
    // Each new layer becomes the anchor of the next, so the frames are chained in order, and the
    // last one is what edit_result receives. These are ordinary layers: the timeline stays
    // untouched and no video layer changes its frame, so no paint has to be kept first.
    for (size_t i = 0; i < n; ++i)
      anchor = doc::insert_layer(d, anchor, doc::new_layer(fmt::format("Frame {}", i + 1), std::move((*frames)[i])));
    return edit_result("Video Frames to Layers", anchor);
  });
  if (!r) return r;
  return CommandValue(json{{"layers", n}});
}

}  // namespace qv::commands

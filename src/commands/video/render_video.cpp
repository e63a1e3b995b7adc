// Render Video: every frame is a fresh copy of the document moved to that frame, so frames never
// influence each other and the open document stays as it was.
#include "commands/video/render_video.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "algo/palette_build.hpp"
#include "base/memory.hpp"
#include "base/text.hpp"
#include "codecs/image/codec.hpp"
#include "codecs/web/web_writers.hpp"
#include "commands/video/video_frames.hpp"
#include "compose/composite.hpp"
#include "edit/files/helpers.hpp"
#include "edit/files/services.hpp"
#include "engine/engine.hpp"
#include "engine/params.hpp"
#include "io/open_save.hpp"
#include "edit/params/param_errors.hpp"

namespace qv::commands {

using namespace engine;
using nlohmann::json;

namespace {

// Starts each frame from the untouched `base`, so frame 5 comes out the same whether or not frame
// 4 was rendered first. The price is one document copy per frame.
doc::Document frame_document(const doc::Document& base, uint64_t i) {
  doc::Document d = base;
  // Has to come before `show_video_frame`, which switches the layers to another frame.
  keep_painted_frames(d);  // the frame on show renders with its paint
  if (d.timeline) d.timeline->current = i;
  show_video_frame(d.layers, d.timeline ? i : 0);
  return d;
}

}  // namespace

namespace {

// Where a render of `document` into `dir` puts its frames: one GIF, or one file a frame.
std::string render_gif_path(const std::string& dir, const doc::Document& document) {
  // The suffix is fixed in lower case, so a format given as "GIF" still ends in .gif.
  return fmt::format("{}/{}.gif", dir, edit::sanitize_file_name(edit::file_stem(document.name)));
}
std::string render_frame_path(const std::string& dir, const doc::Document& document, uint64_t frame,
                              std::string_view format) {
  // Frames count from 0 and are padded to four digits: a stem of Clip, frame 7 and png give
  // Clip_0007.png. Larger numbers just grow wider, as in Clip_12345.png, so no two frames share a
  // name.
  return fmt::format("{}/{}_{:04}.{}", dir, edit::sanitize_file_name(edit::file_stem(document.name)), frame, format);
}
// A document without a timeline, or with a duration of 0, still renders one frame.
uint64_t render_frame_count(const doc::Document& document) {
  return document.timeline ? std::max<uint64_t>(document.timeline->duration, 1) : 1;
}

}  // namespace

// Must agree with `render_video` on the default format, the GIF test and the frame count; the path
// helpers are shared for the same reason. Missing or unusable parameters, or no document, give an
// empty list instead of an error.
std::vector<std::string> render_video_targets(const Engine& engine, const json& params) {
  const DocumentSlot* slot = active_slot(engine);
  const json* dir = param_value(params, "dir");
  if (!slot || !dir || !dir->is_string()) return {};
  const json* format_v = param_value(params, "format");
  const std::string format = format_v && format_v->is_string() ? format_v->get<std::string>() : "png";
  if (!edit::is_plain_extension(format)) return {};
  if (base::ascii_iequal(format, "gif")) return {render_gif_path(dir->get<std::string>(), *slot->document)};
  std::vector<std::string> out;
  // Keeps the list bounded for very long timelines; `render_video` turns such a timeline down
  // outright.
  const uint64_t n = std::min<uint64_t>(render_frame_count(*slot->document), kMaxRenderFrames);
  for (uint64_t i = 0; i < n; ++i) out.push_back(render_frame_path(dir->get<std::string>(), *slot->document, i, format));
  return out;
}

// Parameters, directory and frame limit are dealt with before the first frame is composed. After
// that the first error ends the render.
CommandResult render_video(Engine& engine, const json& params) {
  constexpr std::string_view kId = "file.export.renderVideo";
  const CommandParams args{kId, &params};
  const json* dir_v = args.get("dir");
  if (!dir_v || !dir_v->is_string()) return command_error(args.invalid("need `dir`"));
  const std::string dir = dir_v->get<std::string>();
  const json* format_v = args.get("format");
  const std::string format = format_v && format_v->is_string() ? format_v->get<std::string>() : "png";
  // The format becomes the files' extension: only a plain one, never a path of its own.
  if (!edit::is_plain_extension(format))
    return command_error(args.invalid(fmt::format("`{}` is no file extension", format)));
  // A directory that already exists is no error; other failures arrive in `ec` instead of being
  // thrown.
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return command_error(CommandError::failed(fmt::format("mkdir `{}`: {}", dir, ec.message())));
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  // File names, size, rate and frames are all taken from this one copy.
  const doc::Document base = *slot->document;
  const uint64_t n = render_frame_count(base);
  const float rate = base.timeline ? std::max(base.timeline->fps, 1.0f) : 30.0f;
  if (n > kMaxRenderFrames)
    return command_error(args.invalid(
        fmt::format("the timeline has {} frames; a render writes at most {}", n, kMaxRenderFrames)));
  // The document's name reaches the file names as one path component, never a separator or "..".

  if (base::ascii_iequal(format, "gif")) {
    // GIF delays count hundredths of a second, so 30 frames a second gives 3.33, rounded to 3, and
    // 24 gives 4. At 400 the result would round to 0, and the clamp lifts it to 1. A rate that is
    // not a number passes through `std::max` unchanged and is caught by the finite test.
    const double delay_f = std::round(double{100.0f / rate});
    const uint16_t delay = static_cast<uint16_t>(std::clamp(std::isfinite(delay_f) ? delay_f : 1.0, 1.0, 65535.0));
    // Widened before multiplying so that large canvases do not overflow. The estimate takes one
    // byte per pixel for each indexed frame and 16 for the composite: 1920 × 1080 with 100 frames
    // needs 207,360,000 + 33,177,600 bytes.
    const uint64_t pixels = uint64_t{base.width} * base.height;
    // All indexed frames stay until the file is encoded; one frame's RGBA composite at a time beside them.
    if (auto short_of = base::memory_shortfall("Render Video", pixels * n + pixels * 16))
      return command_error(CommandError::failed(*short_of));
    std::vector<codecs::GifFrame> frames;
    frames.reserve(n);
    for (uint64_t i = 0; i < n; ++i) {
      const doc::Document d = frame_document(base, i);
      compose::RgbaBuffer rgba = compose::composite_document(d);
      // Each frame gets its own palette, stored beside its indices, so colours in one frame take
      // no entries from another. The limit of 256 lets an index fit in one byte.
      auto palette = algo::build_palette({rgba.pixels.data(), rgba.pixels.size()}, algo::PaletteKind::Adaptive, 256);
      if (!palette) return command_error(CommandError::failed(palette.error()));
      codecs::GifFrame f;
      f.indices = algo::palette_indices({rgba.pixels.data(), rgba.pixels.size()}, base.width, 0, *palette,
                                        algo::DitherKind::None, 0, false, 0);
      f.palette.assign(palette->begin(), palette->end());
      f.delay = delay;
      frames.push_back(std::move(f));
    }
    auto gif = codecs::encode_animated_gif(base.width, base.height, frames, true);
    if (!gif) return command_error(edit::codec_error_to_command_error(std::move(gif.error())));
    const std::string path = render_gif_path(dir, base);
    // The sole file write of this branch, made after all frames are encoded, so a frame that fails
    // leaves no partial GIF.
    if (auto w = edit::save_bytes_atomic(path, *gif); !w) return command_error(w.error());
    return CommandValue(json{{"frames", n}, {"file", path}});
  }

  uint64_t written = 0;
  // Frames are saved as they are made, so memory does not grow with their number. If one fails,
  // the files of the earlier frames stay on disk.
  for (uint64_t i = 0; i < n; ++i) {
    const doc::Document d = frame_document(base, i);
    const std::string path = render_frame_path(dir, base, i, format);
    // The chosen format reaches the encoder through the extension in `path`; it is not passed
    // separately.
    auto saved = io::save_document(d, path);
    // The error carries the frame index, so the caller can tell where the render stopped.
    if (!saved) return command_error(edit::render_frame_error(i, saved.error().text()));
    if (auto w = edit::save_bytes_atomic(path, saved->bytes); !w) return command_error(w.error());
    ++written;
  }
  return CommandValue(json{{"frames", written}, {"dir", dir}});
}

}  // namespace qv::commands

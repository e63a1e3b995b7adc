// Contact Sheet II: images laid out as thumbnails in a grid over new page documents, one layer each,
// with the file name as a caption underneath. Each source image is opened, turned and scaled on a
// private engine that is dropped once its thumbnail is pasted, so one source is in memory at a time.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "base/json.hpp"
#include "base/memory.hpp"
#include "commands/automate/automate_cmds.hpp"
#include "compose/composite.hpp"
#include "doc/tree.hpp"
#include "edit/files/helpers.hpp"
#include "edit/files/services.hpp"
#include "edit/pixels/color.hpp"
#include "engine/commit.hpp"
#include "engine/dispatch.hpp"
#include "engine/engine.hpp"
#include "engine/params.hpp"
#include "raster/surface.hpp"

namespace qv::commands {

using namespace engine;
using nlohmann::json;

namespace {

// Turns a list of image paths into page documents full of thumbnails. read_options reduces the
// parameters to pixel measures and grid counts, run_contact_sheet derives the cell size from them,
// and thumbnail returns a surface already positioned in page coordinates. For each page the main
// loop makes the document, takes its pixel format, adds image and caption layers, and flattens
// last if asked. These steps go through the caller's engine and count on the page just made being
// the active document. A source that fails is recorded and skipped, while a failing page, layer,
// caption or flatten step ends the call.
constexpr std::string_view kContactSheet = "file.automate.contactSheetII";
constexpr double kMinSide = 16, kMaxSide = 30000;

// A finite number above 0, else nothing.
std::optional<double> positive(const json& params, std::string_view key) {
  const json* v = base::json_member(params, key);
  // A number given as text counts as absent, so the caller falls back to its default instead of
  // refusing the call.
  if (!v || !v->is_number()) return std::nullopt;
  const double d = v->get<double>();
  return std::isfinite(d) && d > 0 ? std::optional<double>(d) : std::nullopt;
}

// Rounds to the nearest integer, halves away from zero.
double round_away(double v) { return std::round(v); }

// The parameters once read: lengths are in page pixels, font_size stays in points, cols and rows
// lie in 1 to 100, and files holds at least one path.
struct SheetOptions {
  std::vector<std::string> files;
  double ppi = 300;
  double width = 2400, height = 3000;  // page pixels
  uint32_t cols = 5, rows = 6;
  double hs = 0, vs = 0;  // gaps in pixels
  bool across_first = true, rotate = false, caption = true, flatten = false;
  // Kept as JSON because both are passed on to "file.new", which decides whether they are valid.
  json mode = "rgb", depth = 8;
  std::string font = "Inter";
  double font_size = 12;
};

double to_pixels(double value, std::string_view units, double ppi) {
  if (units == "pixels" || units == "px") return value;
  if (units == "cm") return value * ppi / 2.54;
  if (units == "mm") return value * ppi / 25.4;
  return value * ppi;
}

// Rounds before clamping: 2.5 becomes 3, 0.4 rounds to 0 and is raised to 1, and 250 is cut to
// 100. A missing, zero or negative count gives def.
uint32_t grid_count(const json& params, std::string_view key, uint32_t def) {
  const std::optional<double> v = positive(params, key);
  if (!v) return def;
  return static_cast<uint32_t>(std::clamp(round_away(*v), 1.0, 100.0));
}

// "input" wins over "files", and an "input" that is neither text nor an array is refused even when
// "files" is present. Nothing is created here, so a refusal leaves the engine as it was.
base::expected<SheetOptions, CommandError> read_options(const json& params) {
  SheetOptions o;
  const json* input = base::json_member(params, "input");
  if (!input) input = base::json_member(params, "files");
  if (input && input->is_string()) {
    auto listed = edit::list_folder_files(input->get<std::string>());
    if (!listed) return base::unexpected(std::move(listed.error()));
    o.files = std::move(*listed);
  } else if (input && input->is_array()) {
    // Entries that are not text are passed over without an error entry; if none is left, the empty
    // check below refuses the call.
    for (const json& v : *input)
      if (v.is_string()) o.files.push_back(v.get<std::string>());
  } else {
    return base::unexpected(CommandError::invalid_params(kContactSheet, R"(missing "input" (a folder or an array of files))"));
  }
  if (o.files.empty()) return base::unexpected(CommandError::invalid_params(kContactSheet, "no images to place"));
  const json* units_value = base::json_member(params, "units");
  const std::string units = units_value && units_value->is_string() ? units_value->get<std::string>() : "inches";
  // Has to come before the page size and the gaps, since to_pixels converts them with this value.
  if (const std::optional<double> r = positive(params, "resolution")) o.ppi = std::clamp(*r, 1.0, 10000.0);
  o.width = std::clamp(round_away(to_pixels(positive(params, "width").value_or(8), units, o.ppi)), kMinSide, kMaxSide);
  o.height = std::clamp(round_away(to_pixels(positive(params, "height").value_or(10), units, o.ppi)), kMinSide, kMaxSide);
  o.cols = grid_count(params, "columns", 5);
  o.rows = grid_count(params, "rows", 6);
  // 1.4 percent of the shorter page side, at least 2 pixels. The default page of 2400 by 3000 gets
  // 0.014 * 2400 = 33.6.
  const double automatic = std::max(2.0, 0.014 * std::min(o.width, o.height));
  o.hs = o.vs = automatic;
  const CommandParams p{kContactSheet, &params};
  bool auto_spacing = true;
  if (auto refused = read_flags(p, {{"autoSpacing", &auto_spacing},
                                    {"placeAcrossFirst", &o.across_first},
                                    {"rotateForBestFit", &o.rotate},
                                    {"caption", &o.caption},
                                    {"flatten", &o.flatten}}))
    return base::unexpected(std::move(*refused));
  // Both gaps already hold the automatic value, so giving just "horizontal" leaves the vertical
  // one automatic. The test is for a finite number, not a positive one, so a gap of 0 is kept.
  if (!auto_spacing) {
    for (auto [key, gap] : {std::pair<const char*, double*>{"horizontal", &o.hs}, {"vertical", &o.vs}})
      if (const json* v = base::json_member(params, key); v && v->is_number() && std::isfinite(v->get<double>()))
        *gap = to_pixels(v->get<double>(), units, o.ppi);
  }
  if (const json* v = base::json_member(params, "mode")) o.mode = *v;
  if (const json* v = base::json_member(params, "depth")) {
    // A fractional depth is rounded; anything else goes to "file.new" as it is, which judges it.
    const bool fraction = v->is_number_float() && std::isfinite(v->get<double>()) && std::abs(v->get<double>()) < 1e6;
    // The bound on the magnitude keeps the cast to a 64-bit integer defined; 8.0 and 7.6 both
    // become the integer 8.
    o.depth = fraction ? json(static_cast<int64_t>(round_away(v->get<double>()))) : *v;
  }
  if (const json* v = base::json_member(params, "font"); v && v->is_string()) o.font = v->get<std::string>();
  // Points, whatever "units" says; run_contact_sheet converts them by ppi / 72 when it sizes the
  // caption band.
  o.font_size = positive(params, "fontSize").value_or(12);
  return o;
}

// Serves both the caller's engine and the private ones. The callers read the changed document on
// the very next lines, so the command must have finished when this returns.
CommandResult run_on(Engine& engine, std::string_view id, json params) {
  return execute_command_and_wait(engine, id, std::move(params));
}

// The thumbnail of one file, w × h of the image box at most, in `format`, placed at (left, top): the
// opened document turned and resized on its own engine. Errors are the entry's text.
base::expected<raster::Surface, std::string> thumbnail(std::shared_ptr<const Catalogue> catalogue,
                                                       const std::string& path, const SheetOptions& o, double bw,
                                                       double bh, double cell_x, double cell_y,
                                                       raster::PixelFormat format) {
  auto bytes = edit::read_file_bytes(path);
  if (!bytes) return base::unexpected(bytes.error().text());
  auto opened = edit::open_document_file(std::string(edit::last_path_component(path)), *bytes);
  if (!opened) return base::unexpected(opened.error().text());
  // The encoded file is not needed after decoding. clear alone would keep the capacity, so
  // shrink_to_fit asks for the memory back before the pixel work starts.
  bytes->clear();
  bytes->shrink_to_fit();
  // Shares the catalogue, so the same commands can be run by id, while the caller's documents and
  // active document stay untouched. The engine is new, hence the opened document is slot 0.
  Engine own = new_engine(catalogue);
  add_document(own, std::move(*opened));
  double w = own.slots[0].document->width, h = own.slots[0].document->height;
  // Turns only for a gain of more than 0.1 percent, so a square image, which fits equally both
  // ways, stays as it is. For 3000 x 2000 in a 400 x 600 box the scale rises from 0.133 to 0.2, so
  // it is turned.
  if (o.rotate && std::min(bw / h, bh / w) > 1.001 * std::min(bw / w, bh / h)) {
    if (CommandResult r = run_on(own, "image.imageRotation.90cw", json::object()); !r) return base::unexpected(r.error().text());
    // The scale below must be worked out from the turned size.
    std::swap(w, h);
  }
  // Not capped at 1, so small images are enlarged. A 3000 x 2000 image in the default 439.68 x
  // 385.8 box gets s = 0.14656 and becomes 440 x 293.
  const double s = std::min(bw / w, bh / h);
  // The floor of 1 keeps a very long, thin image from rounding to a side of no pixels.
  const double tw = std::max(1.0, round_away(w * s)), th = std::max(1.0, round_away(h * s));
  if (CommandResult r = run_on(own, "image.imageSize", json{{"width", tw}, {"height", th}, {"resample", "bicubic"}}); !r)
    return base::unexpected(r.error().text());
  const compose::RgbaBuffer rgba = compose::composite_document(*own.slots[0].document);
  const int32_t left = static_cast<int32_t>(round_away((bw - tw) / 2 + cell_x));
  const int32_t top = static_cast<int32_t>(round_away((bh - th) / 2 + cell_y));
  // Measured from the composite rather than from tw and th, so the area agrees with the buffer
  // read below.
  const geom::Rect at{left, top, static_cast<int32_t>(left + rgba.rect.width()), static_cast<int32_t>(top + rgba.rect.height())};
  const size_t spp = raster::samples_per_pixel(format);
  std::vector<float> samples(static_cast<size_t>(at.area()) * spp);
  const float* src = rgba.pixels.data();
  // The source moves on by four floats a pixel and the target by spp, which depends on the page's
  // mode.
  for (size_t i = 0; i < static_cast<size_t>(at.area()); ++i)
    edit::encode_color_for_mode(format.alpha, format.mode, src[i * 4], src[i * 4 + 1], src[i * 4 + 2], src[i * 4 + 3],
                                std::span<float>(samples.data() + i * spp, spp));
  raster::Surface out = raster::new_surface(format);
  if (auto written = raster::write_region(out, at, samples); !written) return base::unexpected(written.error().message);
  return out;
}

}  // namespace

CommandResult run_contact_sheet(Engine& engine, const json& params) {
  auto read = read_options(params);
  if (!read) return command_error(std::move(read.error()));
  const SheetOptions& o = *read;
  // One and a half times the font size in pixels: 12 pt at 300 ppi gives 75. Without captions the
  // image box takes the full cell height.
  const double band = o.caption ? 1.5 * o.font_size * o.ppi / 72.0 : 0.0;
  // With n columns there are n + 1 gaps, the outer margins included. By default (2400 - 6 * 33.6)
  // / 5 = 439.68, and the height likewise is 460.8, of which the band leaves 385.8.
  const double cw = (o.width - (o.cols + 1) * o.hs) / o.cols;
  const double ch = std::max(1.0, (o.height - (o.rows + 1) * o.vs) / o.rows);
  const double bw = std::max(1.0, cw), bh = std::max(1.0, ch - band);
  const size_t per_page = static_cast<size_t>(o.cols) * o.rows;
  // Rounds up: 65 files at 30 a page give (65 + 29) / 30 = 3 pages.
  const size_t pages = (o.files.size() + per_page - 1) / per_page;
  // Every page is a document of its own: refuse what memory cannot hold before the first is made.
  if (auto short_by = base::memory_shortfall("the contact sheet pages",
                                             static_cast<uint64_t>(o.width * o.height) * 16 * std::min<size_t>(pages, 4)))
    return command_error(CommandError::failed(*short_by));

  json documents = json::array(), errors = json::array();
  size_t placed = 0;
  for (size_t page = 0; page < pages; ++page) {
    CommandResult made = run_on(engine, "file.new",
                                json{{"width", o.width},
                                     {"height", o.height},
                                     {"mode", o.mode},
                                     {"depth", o.depth},
                                     {"background", "white"},
                                     {"resolution", o.ppi},
                                     {"name", fmt::format("ContactSheet-{:03}", page + 1)}});
    if (!made) return made;
    DocumentSlot* slot = active_slot(engine);
    if (!slot) return command_error(CommandError::no_active_document());
    // Taken while the new page is active; it is what "documents" reports for this page.
    const size_t index = *engine.active_document;
    // The page's own mode and sample type, with alpha added so that a thumbnail layer can be
    // transparent.
    const raster::PixelFormat format{doc::layer_pixel_format(*slot->document).mode,
                                     doc::layer_pixel_format(*slot->document).sample, true};
    const size_t first = page * per_page, last = std::min(o.files.size(), first + per_page);
    for (size_t k = 0; k + first < last; ++k) {
      const std::string& path = o.files[first + k];
      // For k = 7 in 5 columns and 6 rows, filling across gives row 1, column 2, and filling down
      // gives row 1, column 1.
      const uint32_t row = static_cast<uint32_t>(o.across_first ? k / o.cols : k % o.rows);
      const uint32_t col = static_cast<uint32_t>(o.across_first ? k % o.cols : k / o.rows);
      const double cell_x = col * (o.hs + bw) + o.hs, cell_y = row * (o.vs + ch) + o.vs;
      auto pixels = thumbnail(engine.catalogue, path, o, bw, bh, cell_x, cell_y, format);
      if (!pixels) {
        errors.push_back({{"file", path}, {"error", pixels.error()}});
        continue;
      }
      const std::string name = edit::file_stem(path);
      // The edit moves the pixels out of the thumbnail, so it can serve for one run only.
      CommandResult added = commit_edit(engine, [&](doc::Document& d) -> EditOutcome {
        doc::Layer layer = doc::new_layer(name, std::move(*pixels));
        layer.blend = color::BlendMode::Normal;
        // Read before the layer is moved into the document, because the edit result needs it
        // afterwards.
        const doc::LayerId id = layer.id;
        d.layers.push_back(std::move(layer));
        return edit_result("Contact Sheet", id);
      });
      if (!added) return added;
      if (o.caption) {
        // Centred under the image box, with y at 72 percent of the band: in the first default cell
        // 33.6 + 385.8 + 54 = 473.4, above the cell's end at 494.4.
        CommandResult text = run_on(engine, "type.create",
                                    json{{"x", cell_x + bw / 2},
                                         {"y", cell_y + bh + 0.72 * band},
                                         {"text", name},
                                         {"name", name},
                                         {"font", o.font},
                                         {"size", o.font_size},
                                         {"align", "center"},
                                         {"color", json::array({0, 0, 0})}});
        if (!text) return text;
      }
      ++placed;
    }
    if (o.flatten)
      if (CommandResult r = run_on(engine, "layer.flattenImage", json::object()); !r) return r;
    documents.push_back(index);
  }
  // Failed images do not make the call fail: "images" counts those placed, and "pages" includes a
  // page whose images all failed.
  return json{{"documents", std::move(documents)}, {"pages", pages},  {"images", placed},
              {"errors", std::move(errors)},       {"width", o.width}, {"height", o.height}};
}

}  // namespace qv::commands

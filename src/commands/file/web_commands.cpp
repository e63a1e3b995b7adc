// The web and export group: Save for Web (an estimate, one file, or one file per slice with the page
// that puts them together), Quick Export in the Export preferences' format, and those preferences. None
// changes the document: they prepare an export copy, composite it once and encode rectangles of it.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "base/text.hpp"
#include "cms/profile.hpp"
#include "codecs/web/web_writers.hpp"
#include "codecs/web/xmp_info.hpp"
#include "commands/file/file_commands.hpp"
#include "commands/file/registrar.hpp"
#include "compose/composite.hpp"
#include "doc/slices.hpp"
#include "edit/command_rows.hpp"
#include "edit/files/export_metadata.hpp"
#include "edit/files/helpers.hpp"
#include "edit/files/services.hpp"
#include "edit/files/web_export.hpp"
#include "edit/params/param_errors.hpp"
#include "engine/dispatch.hpp"
#include "engine/engine.hpp"
#include "engine/json_args.hpp"
#include "engine/params.hpp"
#include "engine/script_events.hpp"
#include "prefs/prefs_json.hpp"

namespace qv::commands {

using namespace engine;
using nlohmann::json;

namespace {

// The one-pixel GIF that holds table cells open, inside the images folder when there is one.
std::string spacer_image_path(std::string_view images) {
  return images.empty() ? std::string("spacer.gif") : std::string(images) + "/spacer.gif";
}

constexpr std::string_view kSaveForWeb = "file.export.saveForWebLegacy";
constexpr std::string_view kQuickExport = "file.export.quickExport";
constexpr std::string_view kExportPreferences = "file.export.exportPreferences";

std::optional<std::string> nonempty_text(const CommandParams& args, const char* key) {
  const json* v = args.get(key);
  if (!v || !v->is_string() || v->get_ref<const std::string&>().empty()) return std::nullopt;
  return v->get<std::string>();
}

std::string parent_folder(const std::string& path) {
  return base::utf8_lossy(std::filesystem::path(path).parent_path().string());
}

using edit::ExportImage;

base::expected<ExportImage, CommandError> export_image(const Engine& engine, const doc::Document& source,
                                                       const json& params,
                                                       const codecs::WebExportSettings& settings) {
  return edit::export_image(source, params, settings, engine.catalogue);
}

int32_t scaled_edge(int32_t v, double scale) {
  const double s = std::round(double(v) * scale);
  if (std::isnan(s)) return 0;
  return static_cast<int32_t>(std::clamp(s, double(INT32_MIN), double(INT32_MAX)));
}

std::string hex_byte(uint8_t v) {
  return fmt::format("{:02X}", v);
}

}  // namespace

std::string write_slices_html(std::string_view title, uint32_t width, uint32_t height,
                              std::span<const SliceCell> cells, const std::optional<std::string>& spacer) {
  std::vector<int32_t> xs, ys;
  for (const SliceCell& c : cells) {
    xs.insert(xs.end(), {c.x0, c.x1});
    ys.insert(ys.end(), {c.y0, c.y1});
  }
  for (auto* edges : {&xs, &ys}) {
    std::sort(edges->begin(), edges->end());
    edges->erase(std::unique(edges->begin(), edges->end()), edges->end());
  }
  const size_t columns = xs.empty() ? 0 : xs.size() - 1, rows = ys.empty() ? 0 : ys.size() - 1;
  const auto position = [](const std::vector<int32_t>& edges, int32_t v) {
    auto it = std::lower_bound(edges.begin(), edges.end(), v);
    return it != edges.end() && *it == v ? size_t(it - edges.begin()) : size_t{0};
  };
  std::vector<uint8_t> taken(rows * columns, 0);
  std::vector<std::vector<std::pair<size_t, std::string>>> row_cells(rows);
  for (const SliceCell& c : cells) {
    const size_t c0 = position(xs, c.x0), c1 = position(xs, c.x1), r0 = position(ys, c.y0),
                 r1 = position(ys, c.y1);
    bool free = true;
    for (size_t r = r0; r < r1 && free; ++r)
      for (size_t k = c0; k < c1 && free; ++k) free = !taken[r * columns + k];
    if (!free) continue;
    for (size_t r = r0; r < r1; ++r)
      for (size_t k = c0; k < c1; ++k) taken[r * columns + k] = 1;
    std::string text = "\t\t<td";
    if (c1 - c0 >= 2) text += fmt::format(" colspan=\"{}\"", c1 - c0);
    if (r1 - r0 >= 2) text += fmt::format(" rowspan=\"{}\"", r1 - r0);
    text += c.attributes + ">" + c.content + "</td>\n";
    if (r0 < rows) row_cells[r0].emplace_back(c0, std::move(text));
  }
  const std::string t = codecs::html_escape(title);
  std::string page =
      "<html>\n<head>\n<title>" + t +
      "</title>\n<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\n</head>\n"
      "<body bgcolor=\"#FFFFFF\" leftmargin=\"0\" topmargin=\"0\" marginwidth=\"0\" marginheight=\"0\">\n"
      "<!-- Save for Web Slices (" +
      t + ") -->\n" +
      fmt::format(
          "<table id=\"Table_01\" width=\"{}\" height=\"{}\" border=\"0\" cellpadding=\"0\" "
          "cellspacing=\"0\">\n",
          width, height);
  for (size_t r = 0; r < rows; ++r) {
    page += "\t<tr>\n";
    std::stable_sort(row_cells[r].begin(), row_cells[r].end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [column, text] : row_cells[r]) page += text;
    if (spacer)
      page += fmt::format("\t\t<td>\n\t\t\t<img src=\"{}\" width=\"1\" height=\"{}\" alt=\"\"></td>\n",
                          *spacer, int64_t(ys[r + 1]) - ys[r]);
    page += "\t</tr>\n";
  }
  if (spacer) {
    page += "\t<tr>\n";
    for (size_t k = 0; k < columns; ++k)
      page += fmt::format("\t\t<td>\n\t\t\t<img src=\"{}\" width=\"{}\" height=\"1\" alt=\"\"></td>\n",
                          *spacer, int64_t(xs[k + 1]) - xs[k]);
    page += "\t\t<td></td>\n\t</tr>\n";
  }
  page += "</table>\n<!-- End Save for Web Slices -->\n</body>\n</html>\n";
  return page;
}

// The whole image's file name and format agree, so its bytes are what its name says: an extension of a
// web format chooses the format, a name without one gets the format's, and any other is refused.
base::expected<std::string, std::string> web_file_name(std::string path, codecs::WebExportSettings& settings) {
  const std::optional<std::string> ext = edit::lowercase_extension(path);
  if (!ext) return path + "." + std::string(codecs::web_format_extension(settings.format));
  const codecs::WebFormat named = codecs::web_format_for_extension(*ext, settings.format);
  if (named == codecs::WebFormat::Unknown)
    return base::unexpected("`path` ends in ." + *ext + ", which is not a web format: use .gif, .png, .jpg or .wbmp");
  settings.format = named;
  return path;
}

namespace {

// One chosen slice of a run over slices: its layout entry, its rectangle in the export copy, and for an
// image slice its file, relative to the folder and in full.
struct WebSliceFile {
  const doc::SliceLayoutEntry* entry = nullptr;
  geom::Rect rect;
  std::string relative;
  std::string full;
};

// What a Save for Web run writes, worked out before any pixel is made so that the files it would
// replace can be named first: nothing (an estimate), the whole image's file, or the chosen slices' files
// with the spacer and the page.
struct WebRun {
  std::optional<std::string> path;  // the whole image's file, named for its format; the page's name
  std::optional<std::string> dir;
  bool whole_file = false;
  bool html = false;
  std::string folder;
  std::string images;
  std::string base;
  std::vector<doc::SliceLayoutEntry> layout;
  size_t chosen = 0;  // the slices asked for, an empty one among them
  std::vector<WebSliceFile> slices;  // the chosen slices that are not empty in the export copy
  std::optional<std::string> spacer;  // relative to the folder, when the page needs one
  std::optional<std::string> page;

  bool writes() const { return path || dir; }
  std::vector<std::string> files() const {
    std::vector<std::string> out;
    if (whole_file) {
      out.push_back(*path);
      return out;
    }
    for (const WebSliceFile& f : slices)
      if (!f.full.empty()) out.push_back(f.full);
    if (spacer) out.push_back(edit::join_output_path(folder, *spacer));
    if (page) out.push_back(*page);
    return out;
  }
};

// The run of `params` over `source`, whose export copy is `width` × `height` at scale sx, sy; the whole
// image's name may choose the format in `settings`.
base::expected<WebRun, CommandError> plan_web_run(const doc::Document& source, const json& params,
                                                  codecs::WebExportSettings& settings, uint32_t width,
                                                  uint32_t height, double sx, double sy) {
  const CommandParams args{kSaveForWeb, &params};
  WebRun run;
  run.layout = doc::slice_layout(source);
  run.path = nonempty_text(args, "path");
  run.dir = nonempty_text(args, "dir");
  run.whole_file = run.path && !run.dir && (run.layout.size() == 1 || !args.get("slices"));
  // Read before the run's shape is known, so a flag that is no boolean is refused whatever is written.
  const auto html = read_bool(args, "html", false);
  if (!html) return base::unexpected(html.error());
  if (run.whole_file) {
    auto named = web_file_name(std::move(*run.path), settings);
    if (!named) return base::unexpected(CommandError::invalid_params(kSaveForWeb, named.error()));
    run.path = std::move(*named);
  }
  if (!run.writes() || run.whole_file) return run;

  const json* numbers = args.get("numbers");
  const json* slices_key = args.get("slices");
  const bool user_only =
      slices_key && slices_key->is_string() && slices_key->get_ref<const std::string&>() == "user";
  std::vector<uint64_t> wanted;
  if (numbers && numbers->is_array()) wanted = collect_json_u64s(*numbers);
  run.folder = run.dir ? *run.dir : parent_folder(*run.path);
  run.html = *html;
  run.images = "images";
  if (const json* f = args.get("imagesFolder"); f && f->is_string()) run.images = f->get<std::string>();
  run.base = run.path ? edit::file_stem(*run.path) : doc::slice_base_name(source);
  const std::string extension(codecs::web_format_extension(settings.format));
  for (const doc::SliceLayoutEntry& e : run.layout) {
    const bool take = numbers && numbers->is_array()
                          ? std::find(wanted.begin(), wanted.end(), e.number) != wanted.end()
                          : !user_only || e.origin != doc::SliceOrigin::Auto;
    if (!take) continue;
    ++run.chosen;
    const int32_t x0 = std::max(0, scaled_edge(e.rect.x0, sx));
    const int32_t y0 = std::max(0, scaled_edge(e.rect.y0, sy));
    const int32_t x1 = std::min<int64_t>(width, scaled_edge(e.rect.x1, sx));
    const int32_t y1 = std::min<int64_t>(height, scaled_edge(e.rect.y1, sy));
    if (x0 >= x1 || y0 >= y1) continue;
    WebSliceFile file{&e, {x0, y0, x1, y1}, {}, {}};
    if (e.kind != doc::SliceKind::NoImage) {
      const std::string stem = doc::slice_file_stem(e.name);
      const std::string name = fmt::format("{}.{}", stem.empty() ? std::string("slice") : stem, extension);
      file.relative = run.images.empty() ? name : fmt::format("{}/{}", run.images, name);
      // The slice's name, which the document gives, has no separator left, so it stays in the folder.
      file.full = edit::join_output_path(run.folder, file.relative);
    }
    run.slices.push_back(std::move(file));
  }
  if (run.html) {
    if (run.slices.size() >= 2) run.spacer = spacer_image_path(run.images);
    run.page = edit::join_output_path(run.folder, run.base + ".html");
  }
  return run;
}

}  // namespace

std::vector<std::string> save_for_web_targets(const Engine& engine, const json& params) {
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return {};
  auto settings = codecs::parse_web_export_settings(params);
  if (!settings) return {};
  const doc::Document& source = *slot->document;
  const edit::ExportSize size = edit::export_size(source.width, source.height, params);
  auto run = plan_web_run(source, params, *settings, uint32_t(size.width), uint32_t(size.height), size.sx, size.sy);
  return run ? run->files() : std::vector<std::string>{};
}

CommandResult run_save_for_web(Engine& engine, const json& params) {
  auto settings = codecs::parse_web_export_settings(params);
  if (!settings) return command_error(CommandError::invalid_params(kSaveForWeb, settings.error()));
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  const std::shared_ptr<const doc::Document> source = slot->document;
  // The whole image's name is judged, and may choose the format, before any pixel is made.
  if (auto named = plan_web_run(*source, params, *settings, source->width, source->height, 1.0, 1.0); !named)
    return command_error(std::move(named.error()));
  auto image = export_image(engine, *source, params, *settings);
  if (!image) return command_error(std::move(image.error()));
  const uint32_t W = image->prepared.document.width, H = image->prepared.document.height;
  auto run = plan_web_run(*source, params, *settings, W, H, image->prepared.sx, image->prepared.sy);
  if (!run) return command_error(std::move(run.error()));

  // The next dialog opens in the format that was written, which the file's name may have chosen.
  json remembered = params;
  if (run->whole_file && remembered.is_object())
    remembered["format"] = codecs::web_export_settings_to_json(*settings)["format"];
  engine.remembered_settings.last_export_settings = std::move(remembered);

  if (!run->writes()) {
    auto encoded = image->encode(image->whole(), *settings);
    if (!encoded) return command_error(std::move(encoded.error()));
    return json{{"bytes", encoded->bytes.size()},
                {"colors", encoded->colors ? json(*encoded->colors) : json()},
                {"format", encoded->extension},
                {"height", H},
                {"width", W}};
  }
  if (run->whole_file) {
    auto encoded = image->encode(image->whole(), *settings);
    if (!encoded) return command_error(std::move(encoded.error()));
    if (auto w = edit::save_bytes_atomic(*run->path, encoded->bytes); !w)
      return command_error(std::move(w.error()));
    fire_script_event(engine, "export");
    return json{{"bytes", encoded->bytes.size()},
                {"colors", encoded->colors ? json(*encoded->colors) : json()},
                {"files", json::array({*run->path})},
                {"height", H},
                {"width", W}};
  }

  std::vector<SliceCell> cells;
  json files = json::array();
  uint64_t total = 0;
  for (const WebSliceFile& f : run->slices) {
    const doc::SliceLayoutEntry* e = f.entry;
    const doc::Slice* stored = nullptr;
    if (e->stored_id)
      for (const doc::Slice& s : source->slices.list)
        if (s.id == *e->stored_id) stored = &s;
    SliceCell cell{{}, f.rect.x0, f.rect.y0, f.rect.x1, f.rect.y1, {}};
    if (e->kind == doc::SliceKind::NoImage) {
      if (stored && stored->background)
        cell.attributes = " bgcolor=\"#" + hex_byte((*stored->background)[1]) +
                          hex_byte((*stored->background)[2]) + hex_byte((*stored->background)[3]) + "\"";
      if (stored)
        cell.content = stored->cell_text_is_html ? stored->cell_text : codecs::html_escape(stored->cell_text);
      cells.push_back(std::move(cell));
      continue;
    }
    auto encoded = image->encode(f.rect, *settings);
    if (!encoded) return command_error(std::move(encoded.error()));
    if (auto w = edit::save_bytes_atomic(f.full, encoded->bytes); !w)
      return command_error(std::move(w.error()));
    total += encoded->bytes.size();
    files.push_back(f.full);
    std::string img = fmt::format("\n\t\t\t<img src=\"{}\" width=\"{}\" height=\"{}\" alt=\"{}\">",
                                  codecs::html_escape(f.relative), f.rect.x1 - f.rect.x0, f.rect.y1 - f.rect.y0,
                                  stored ? codecs::html_escape(stored->alt) : std::string());
    if (stored && !stored->url.empty()) {
      const std::string target =
          stored->target.empty() ? std::string() : " target=\"" + codecs::html_escape(stored->target) + "\"";
      cell.content =
          "\n\t\t\t<a href=\"" + codecs::html_escape(stored->url) + "\"" + target + ">" + img + "</a>";
    } else {
      cell.content = std::move(img);
    }
    cells.push_back(std::move(cell));
  }
  json page;
  if (run->page) {
    if (run->spacer) {
      const std::array<uint8_t, 1> index{0};
      const std::array<codecs::RgbTriple, 1> black{codecs::RgbTriple{0, 0, 0}};
      auto gif = codecs::encode_indexed_gif(1, 1, index, black, true, 0, false);
      if (!gif) return command_error(edit::codec_error_to_command_error(std::move(gif.error())));
      if (auto w = edit::save_bytes_atomic(edit::join_output_path(run->folder, *run->spacer), *gif); !w)
        return command_error(std::move(w.error()));
    }
    const std::string text = write_slices_html(run->base, W, H, cells, run->spacer);
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    if (auto w = edit::save_bytes_atomic(*run->page, bytes); !w) return command_error(std::move(w.error()));
    page = *run->page;
  }
  fire_script_event(engine, "export");
  return json{{"bytes", total},          {"files", std::move(files)}, {"height", H},
              {"html", std::move(page)}, {"slices", run->chosen}, {"width", W}};
}

namespace {

// The file Quick Export writes: the given "path", else beside the document's own file when the Export
// preferences say so.
base::expected<std::string, CommandError> quick_export_path(const Engine& engine, const DocumentSlot& slot,
                                                            const json& params) {
  const prefs::Export& prefs = engine.preferences.export_;
  const CommandParams args{{}, &params};
  if (auto given = nonempty_text(args, "path")) return std::move(*given);
  if (prefs.quick_export_location == prefs::QuickExportLocation::SameFolder && slot.path) {
    // Beside the document, never over it: a PNG opened and exported as PNG would lose its own file.
    std::optional<std::string> beside =
        edit::beside_document_path(*slot.path, prefs::choice_word(prefs.quick_export_format));
    if (!beside)
      return base::unexpected(CommandError::invalid_params(
          kQuickExport, "Quick Export would write over the document's own file " + *slot.path + ": give a `path`"));
    return std::move(*beside);
  }
  return base::unexpected(CommandError::invalid_params(
      kQuickExport, "missing `path` (Export Preferences › Location is \"ask\", or the document was never saved)"));
}

}  // namespace

std::vector<std::string> quick_export_targets(const Engine& engine, const json& params) {
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return {};
  auto path = quick_export_path(engine, *slot, params);
  return path ? std::vector<std::string>{std::move(*path)} : std::vector<std::string>{};
}

CommandResult run_quick_export(Engine& engine, const json& params) {
  const prefs::Export& prefs = engine.preferences.export_;
  const std::string format = prefs::choice_word(prefs.quick_export_format);
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  const std::shared_ptr<const doc::Document> source = slot->document;
  auto chosen = quick_export_path(engine, *slot, params);
  if (!chosen) return command_error(std::move(chosen.error()));
  const std::string path = std::move(*chosen);
  if (format != "gif") {
    // PNG, JPEG and WebP are written as Export As writes them: the flat writer with the export copy's
    // profile and resolution (iCCP, pHYs), and the metadata the preference keeps. GIF keeps the palette
    // encoder below.
    codecs::WebExportSettings settings;
    settings.convert_to_srgb = prefs.convert_to_srgb;
    auto prepared = edit::prepare_export_document(*source, json::object(), settings, engine.catalogue);
    if (!prepared) return command_error(std::move(prepared.error()));
    doc::Document& out = prepared->document;
    edit::keep_export_metadata(out, *source, edit::export_metadata_kind(prefs.metadata));
    // The preference's 1..100 on the writer's 0..12 scale.
    std::optional<double> quality;
    if (format == "jpg") quality = (std::clamp<double>(prefs.jpeg_quality, 1, 100) - 1.0) / 99.0 * 12.0;
    auto notes = edit::save_document_to_path(out, path, quality);
    if (!notes) return command_error(std::move(notes.error()));
    fire_script_event(engine, "export");
    std::error_code ec;
    const uintmax_t bytes = std::filesystem::file_size(path, ec);
    json result{{"bytes", ec ? json() : json(bytes)}, {"format", format}, {"path", path}};
    if (format == "webp") {
      // The writer follows the path's extension; the result says what it wrote and how.
      const auto written = edit::lowercase_extension(path);
      result["warnings"] = std::move(*notes);
      result["written"] = written ? json(*written) : json();
    }
    return result;
  }
  json web{{"convertToSrgb", prefs.convert_to_srgb},
           {"metadata", prefs::choice_word(prefs.metadata)},
           {"transparency", true}};
  if (format == "jpg") {
    web["format"] = "jpeg";
    web["quality"] = std::min<uint32_t>(prefs.jpeg_quality, 100);
  } else {
    web["format"] = format == "gif" ? "gif" : "png24";
  }
  auto settings = codecs::parse_web_export_settings(web);
  if (!settings) return command_error(CommandError::invalid_params(kQuickExport, settings.error()));
  auto image = export_image(engine, *source, json::object(), *settings);
  if (!image) return command_error(std::move(image.error()));
  auto encoded = image->encode(image->whole(), *settings);
  if (!encoded) return command_error(std::move(encoded.error()));
  if (auto w = edit::save_bytes_atomic(path, encoded->bytes); !w) return command_error(std::move(w.error()));
  fire_script_event(engine, "export");
  json result{{"bytes", encoded->bytes.size()}, {"format", format}, {"path", path}};
  // The GIF writer has no place for a packet: what the preference would have kept is named.
  if (image->packet)
    result["notes"] = json::array({prefs.metadata == prefs::ExportMetadata::All
                                       ? "GIF files hold no metadata: the metadata was not written"
                                       : "GIF files hold no metadata: the copyright was not written"});
  return result;
}

CommandResult run_export_preferences(Engine& engine, const json& params) {
  static constexpr std::pair<const char*, const char*> kKeys[] = {
      {"quickExportFormat", "export.quickExportFormat"},
      {"quickExportLocation", "export.quickExportLocation"},
      {"jpegQuality", "export.jpegQuality"},
      {"metadata", "export.metadata"},
      {"convertToSrgb", "export.convertToSrgb"},
  };
  json values = json::object();
  if (params.is_object())
    for (const auto& [key, pref] : kKeys)
      if (auto it = params.find(key); it != params.end()) values[pref] = *it;
  if (!values.empty()) {
    CommandResult r = execute_command_and_wait(engine, "prefs.set", json{{"values", std::move(values)}});
    if (!r) return command_error(CommandError::invalid_params(kExportPreferences, r.error().text()));
  }
  auto section = prefs::get_pref_value(engine.preferences, "export");
  return json{{"section", "export"}, {"values", section ? std::move(*section) : json()}};
}

namespace {

// clang-format off
constexpr edit::CommandRow kWebRows[] = {
    {"file.export.saveForWebLegacy", "Save for Web (Legacy)…", {"File", "Export"}, R"({"preset":"GIF 128 Dithered|JPEG High|PNG-24|…"?,"format":"gif|png8|png24|jpeg|wbmp"="png24","palette":"perceptual|selective|adaptive|restrictive|exact|systemMac|systemWindows|uniform"="selective","colors":2..256=256,"dither":"none|diffusion|pattern|noise"="diffusion","ditherAmount":0..100=88,"transparency":bool=true,"matte":"#rrggbb|none"="#ffffff","interlaced":bool=false,"webSnap":0..100=0,"quality":0..100=60,"progressive":bool=false,"optimized":bool=true,"embedIcc":bool=false,"metadata":"none|copyright|copyrightAndContact|all"="copyright","convertToSrgb":bool=true,"width"|"height"|"percent"? (image size),"resample":"bicubic|bilinear|nearest"?,"path":file? (whole image),"dir":folder? (one file per slice in images/),"html":bool=false,"slices":"all|user"="all","numbers":[n]?} → no path/dir: {bytes,width,height,colors} estimate; else {files, html, bytes})", require_document, run_save_for_web, "Cmd+Alt+Shift+S"},
    {"file.export.exportPreferences", "Export Preferences…", {"File", "Export"}, R"({"quickExportFormat":"png|jpg|gif|webp"?,"quickExportLocation":"ask|sameFolder"?,"jpegQuality":1..100?,"metadata":"none|copyright|all"?,"convertToSrgb":bool?} → {values})", always_available, run_export_preferences, nullptr},
    {"file.export.quickExport", "Quick Export", {nullptr, nullptr}, R"({"path":str? (required unless Export Preferences › Location is "sameFolder" and the document is saved)} → {path, format, bytes})", require_document, run_quick_export, nullptr},
    {"file.generate.imageAssets", "Image Assets", {"File", "Generate"}, R"({"on":bool? (default: toggle),"dir":folder? (default <document>-assets next to the file)} → {enabled, files, errors}; layers named like "foo.png", "200% foo@2x.png", "48x48 icons/a.png8", "photo.jpg80%" are exported, now and after each save)", require_document, run_image_assets, nullptr},
};
// clang-format on

}  // namespace

std::vector<CommandSpec> web_command_specs() {
  return edit::specs_of_rows(kWebRows);
}

}  // namespace qv::commands

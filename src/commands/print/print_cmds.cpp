// Print settings and the print job: the layout is a pure function of the document and the parameters;
// the job renders on a throw-away engine, so the user's document, history and revision stay untouched.
#include "commands/print/print_cmds.hpp"

#include <errno.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <tbb/parallel_for.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/memory.hpp"
#include "base/os.hpp"
#include "base/text.hpp"
#include "cms/profile.hpp"
#include "codecs/pdf/pdf_writer.hpp"
#include "codecs/web/xmp_info.hpp"
#include "compose/bounds.hpp"
#include "compose/composite.hpp"
#include "doc/document.hpp"
#include "edit/files/helpers.hpp"
#include "edit/files/services.hpp"
#include "engine/copies.hpp"
#include "engine/dispatch.hpp"
#include "engine/engine.hpp"
#include "engine/params.hpp"
#include "engine/script_events.hpp"
#include "raster/surface.hpp"
#include "raster/vector_level.hpp"
#include "edit/params/param_errors.hpp"

#if defined(__SSE2__) && defined(__x86_64__)
#include <immintrin.h>
#endif

namespace qv::commands {

using engine::CommandError;
using engine::CommandResult;
using nlohmann::json;

namespace {

struct Paper {
  std::string_view name;
  double width, height;
};
constexpr Paper kPapers[] = {
    {"letter", 612, 792},        {"legal", 612, 1008},        {"tabloid", 792, 1224}, {"a3", 841.89, 1190.55},
    {"a4", 595.28, 841.89},      {"a5", 419.53, 595.28},      {"4x6", 288, 432},      {"5x7", 360, 504},
};

const json* key(const json& params, std::string_view k) {
  return engine::CommandParams{{}, &params}.get(k);
}

bool is_true(const json& params, std::string_view k) {
  const json* v = key(params, k);
  return v && v->is_boolean() && v->get<bool>();
}

double number_or(const json& params, std::string_view k, double fallback) {
  return engine::json_number(key(params, k)).value_or(fallback);
}

// The largest real a PDF reader must handle; beyond it (or at infinity) a page is refused.
bool printable(double v) { return std::isfinite(v) && std::fabs(v) <= FLT_MAX; }

// round(clamp(v, 0, 1) × 255), halves away from zero; NaN gives 0.
uint8_t to_byte(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 1.0f) return 255;
  return static_cast<uint8_t>(double{v} * 255.0 + 0.5);
}

#if defined(__SSE2__) && defined(__x86_64__)
// Two pixels over white, a product and a sum each rounded to float as the scalar blend rounds them.
[[gnu::target("avx2")]] inline __m256 two_over_white(const float* p) {
  const __m256 v = _mm256_loadu_ps(p);
  const __m256 a = _mm256_permute_ps(v, _MM_SHUFFLE(3, 3, 3, 3));
  return _mm256_add_ps(_mm256_mul_ps(v, a), _mm256_sub_ps(_mm256_set1_ps(1.0f), a));
}

// to_byte on four lanes in double precision, as it runs on one. max_pd answers its second operand for a
// NaN, so NaN and non-positive values give 0.
[[gnu::target("avx2")]] inline __m128i four_bytes_of(__m128 v) {
  const __m256d d = _mm256_min_pd(_mm256_max_pd(_mm256_cvtps_pd(v), _mm256_setzero_pd()), _mm256_set1_pd(1.0));
  return _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_mul_pd(d, _mm256_set1_pd(255.0)), _mm256_set1_pd(0.5)));
}

// rgb_row_over_white four pixels a group while the group's 16-byte store stays inside the row; the pixels
// it did. Each pixel's four floats take one 128-bit half (no FMA at this target, so no fused blend), and
// every byte is the scalar loop's. The alpha lane's result is computed and dropped.
[[gnu::target("avx2")]] size_t rgb_row_over_white_avx2(const float* row, uint8_t* o, size_t width) {
  // Bytes r, g, b of each of the four words a pixel, the alpha byte dropped.
  const __m128i pack = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  size_t x = 0;
  for (; x + 6 <= width; x += 4) {
    const __m256 f01 = two_over_white(row + 4 * x), f23 = two_over_white(row + 4 * x + 8);
    const __m128i w01 = _mm_packs_epi32(four_bytes_of(_mm256_castps256_ps128(f01)),
                                        four_bytes_of(_mm256_extractf128_ps(f01, 1)));
    const __m128i w23 = _mm_packs_epi32(four_bytes_of(_mm256_castps256_ps128(f23)),
                                        four_bytes_of(_mm256_extractf128_ps(f23, 1)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 3 * x),
                     _mm_shuffle_epi8(_mm_packus_epi16(w01, w23), pack));
  }
  return x;
}
#endif

// One row of RGBA floats over white as 8-bit RGB: to_byte(px × alpha + (1 − alpha)) per channel. Pixel by
// pixel this took a third of the CPU of a print job at 24 megapixels, more than the Flate of the samples.
void rgb_row_over_white(const float* row, uint8_t* o, size_t width) {
  size_t x = 0;
#if defined(__SSE2__) && defined(__x86_64__)
  static const bool avx2 = raster::best_vector_level() != raster::VectorLevel::Scalar;
  if (avx2) x = rgb_row_over_white_avx2(row, o, width);
#endif
  for (; x < width; ++x) {
    const float* p = row + 4 * x;
    const float a = p[3];
    for (size_t c = 0; c < 3; ++c) o[3 * x + c] = to_byte(p[c] * a + (1.0f - a));
  }
}

std::string decoded_trimmed(const std::vector<uint8_t>& bytes) {
  const std::string text = base::utf8_lossy(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  return std::string(base::trim_unicode_space(text));
}

json finite_or_null(double v) { return std::isfinite(v) ? json(v) : json(nullptr); }

CommandError step_failed(CommandResult r) { return std::move(r.error()); }

// The copies key: integers as they are, other finite numbers rounded half away from zero, anything else 1;
// then 1 … 999.
int64_t copies_of(const json& params) {
  const json* v = key(params, "copies");
  if (!v || !v->is_number()) return 1;
  double d = 1;
  if (v->is_number_unsigned()) d = static_cast<double>(v->get<uint64_t>());
  else if (v->is_number_integer()) d = static_cast<double>(v->get<int64_t>());
  else d = std::round(v->get<double>());
  if (!std::isfinite(d)) return 1;
  return static_cast<int64_t>(std::clamp(d, 1.0, 999.0));
}

std::atomic<uint64_t> g_temp_counter{0};

// The spool file in the system's temporary folder, created for this user only (the image may be
// private) and never through an existing entry: a name taken already moves on to the next number.
base::expected<std::string, CommandError> save_private_temp(const std::string& stem, std::span<const uint8_t> bytes) {
  std::error_code ec;
  const std::string folder = std::filesystem::temp_directory_path(ec).string();
  if (ec) return base::unexpected(CommandError::failed("no temporary folder: " + ec.message()));
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const uint64_t n = g_temp_counter.fetch_add(1);
    const std::string path = edit::join_output_path(folder, fmt::format("{}-print-{}-{}.pdf", stem, ::getpid(), n));
    base::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) {
      if (errno == EEXIST) continue;
      return base::unexpected(CommandError::failed(path + ": " + base::os_error(errno).text));
    }
    // No flush to disk: the spooler reads the file at once, and it is gone after a spool.
    auto written = base::write_all(fd.get(), bytes);
    if (!written) {
      ::unlink(path.c_str());
      return base::unexpected(CommandError::failed(path + ": " + written.error().text));
    }
    return path;
  }
  return base::unexpected(CommandError::failed("no free name for the print file in " + folder));
}

// The copy's pixels as the PDF's 8-bit samples: one, three or four per pixel.
base::expected<codecs::PrintPage, CommandError> render_pixels(engine::Engine& scratch) {
  const doc::Document& d = *engine::active_slot(scratch)->document;
  codecs::PrintPage page;
  page.width = d.width;
  page.height = d.height;
  const uint64_t pixels = uint64_t{d.width} * d.height;
  const bool cmyk = d.mode == raster::ColorMode::Cmyk;
  page.channels = cmyk ? 4 : d.mode == raster::ColorMode::Grayscale ? 1 : 3;
  // The composite (or the region read) in floats, the samples and their compressed copy, all at once.
  const uint64_t need = pixels * (cmyk ? 20 : 16) + 2 * pixels * page.channels;
  if (auto short_of = base::memory_shortfall("Print", need)) return base::unexpected(CommandError::failed(*short_of));
  try {
    // Zero-filled through 4 KiB faults on this one thread, the 72 MB of a 24-megapixel page took longer
    // than its composite; the pool faults them in first.
    base::prefault_plane(page.pixels, pixels * page.channels);
    page.pixels.resize(pixels * page.channels);
  } catch (const std::bad_alloc&) {
    return base::unexpected(CommandError::failed(*base::memory_shortfall("Print", need, 0)));
  }
  const size_t w = d.width;
  if (!cmyk) {
    const compose::RgbaBuffer rgba = compose::composite_document(d);
    const size_t ch = page.channels;
    tbb::parallel_for(tbb::blocked_range<size_t>(0, d.height), [&](const tbb::blocked_range<size_t>& rows) {
      for (size_t y = rows.begin(); y < rows.end(); ++y) {
        if (ch == 3) {
          rgb_row_over_white(rgba.px(y * w), page.pixels.data() + y * w * 3, w);
          continue;
        }
        for (size_t x = 0; x < w; ++x) {
          const float* p = rgba.px(y * w + x);
          const float a = p[3];
          uint8_t* o = page.pixels.data() + (y * w + x) * ch;
          // Over white: transparent areas print as paper.
          for (size_t c = 0; c < ch; ++c) o[c] = to_byte(p[c] * a + (1.0f - a));
        }
      }
    });
    return page;
  }
  if (auto r = engine::execute_command_and_wait(scratch, "layer.flattenImage", json::object()); !r)
    return base::unexpected(step_failed(std::move(r)));
  const doc::Document& flat = *engine::active_slot(scratch)->document;
  const raster::Surface* surface = flat.layers.empty() ? nullptr : compose::layer_surface(flat.layers.front());
  if (!surface) return base::unexpected(edit::nothing_to_print_error());
  auto samples = raster::read_region(*surface, doc::canvas_rect(flat));
  if (!samples) return base::unexpected(edit::nothing_to_print_error());
  const size_t spp = raster::samples_per_pixel(surface->format);
  tbb::parallel_for(tbb::blocked_range<size_t>(0, d.height), [&](const tbb::blocked_range<size_t>& rows) {
    for (size_t y = rows.begin(); y < rows.end(); ++y)
      for (size_t x = 0; x < w; ++x) {
        const float* s = samples->data() + (y * w + x) * spp;
        uint8_t* o = page.pixels.data() + (y * w + x) * 4;
        for (size_t c = 0; c < 4; ++c) o[c] = to_byte(s[c]);
      }
  });
  return page;
}

}  // namespace

base::expected<PrintLayout, CommandError> parse_print_layout(const doc::Document& document, const json& params,
                                                             std::string_view command) {
  auto invalid = [&](std::string_view msg) { return base::unexpected(CommandError::invalid_params(command, msg)); };
  PrintLayout L;
  if (const json* paper = params.is_object() && params.contains("paper") ? &params["paper"] : nullptr) {
    if (paper->is_string()) {
      const std::string name = paper->get<std::string>();
      const auto it = std::find_if(std::begin(kPapers), std::end(kPapers),
                                   [&](const Paper& p) { return base::ascii_iequal(p.name, name); });
      if (it == std::end(kPapers))
        return invalid(fmt::format("unknown paper `{}` (letter|legal|tabloid|a3|a4|a5|4x6|5x7)", name));
      L.paper_width = it->width;
      L.paper_height = it->height;
    } else if (paper->is_array() && paper->size() == 2) {
      L.paper_width = (*paper)[0].is_number() ? (*paper)[0].get<double>() : 0;
      if (!(*paper)[1].is_number()) return invalid("paper is too small");
      L.paper_height = (*paper)[1].get<double>();
    } else {
      return invalid("paper is a name or [width, height] in points");
    }
    if (!(L.paper_width > 36 && L.paper_height > 36)) return invalid("paper is too small");
  }
  if (const json* o = key(params, "orientation"); o && o->is_string() && o->get<std::string>() == "landscape") {
    const double a = L.paper_width, b = L.paper_height;
    L.paper_width = std::max(a, b);
    L.paper_height = std::min(a, b);
  }
  const double r = std::isfinite(document.resolution_dpi) ? std::max(1.0, double{document.resolution_dpi}) : 1.0;
  const double natural_w = document.width * 72.0 / r, natural_h = document.height * 72.0 / r;
  L.corner_crop_marks = is_true(params, "cornerCropMarks");
  L.center_crop_marks = is_true(params, "centerCropMarks");
  L.registration_marks = is_true(params, "registrationMarks");
  if (is_true(params, "scaleToFit")) {
    const double margin = (L.corner_crop_marks || L.center_crop_marks || L.registration_marks) ? 72 : 36;
    L.scale = std::min((L.paper_width - margin) / natural_w, (L.paper_height - margin) / natural_h);
  } else if (const auto s = engine::json_number(key(params, "scale")); s && *s > 0) {
    L.scale = *s / 100;
  }
  L.image_width = natural_w * L.scale;
  L.image_height = natural_h * L.scale;
  const json* center = key(params, "center");
  if (center && center->is_boolean() && !center->get<bool>()) {
    L.image_x = number_or(params, "left", 0) * 72;
    L.image_y = L.paper_height - number_or(params, "top", 0) * 72 - L.image_height;
  } else {
    L.image_x = (L.paper_width - L.image_width) / 2;
    L.image_y = (L.paper_height - L.image_height) / 2;
  }
  for (double v : {L.paper_width, L.paper_height, L.image_x, L.image_y, L.image_width, L.image_height, L.scale})
    if (!printable(v)) return invalid("the image does not fit on a page: scale, top or left is too large");
  return L;
}

CommandResult run_print_job(engine::Engine& engine, const json& params, std::string_view command) {
  const engine::DocumentSlot* slot = engine::active_slot(engine);
  if (!slot) return engine::command_error(CommandError::no_active_document());
  const doc::Document& source = *slot->document;
  auto layout = parse_print_layout(source, params, command);
  if (!layout) return engine::command_error(layout.error());

  engine::Engine scratch = engine::new_engine(engine.catalogue);
  engine::add_document(scratch, engine::clone_document(source));
  auto run = [&](std::string_view id, json p) { return engine::execute_command_and_wait(scratch, id, std::move(p)); };

  std::string handling = "printerManages";
  if (const json* v = key(params, "colorHandling"); v && v->is_string()) handling = v->get<std::string>();
  json color{{"colorHandling", handling}};
  const bool we_manage = handling == "quorvaneManages" || handling == "dorarezozManages";
  if (handling == "separations")
    return engine::command_error(CommandError::invalid_params(
        command, "Separations printing is not supported; use quorvaneManages with a CMYK printer profile"));
  if (!we_manage && handling != "printerManages" && handling != "noColorManagement")
    return engine::command_error(CommandError::invalid_params(
        command,
        fmt::format("unknown colorHandling `{}` (printerManages|quorvaneManages|noColorManagement)", handling)));
  const json* profile = key(params, "printerProfile");
  if (we_manage && !(profile && profile->is_string()))
    return engine::command_error(
        CommandError::invalid_params(command, R"("quorvaneManages" needs a "printerProfile")"));

  using raster::ColorMode;
  const ColorMode mode = source.mode;
  if (mode == ColorMode::Bitmap || mode == ColorMode::Indexed || mode == ColorMode::Lab ||
      mode == ColorMode::Multichannel || mode == ColorMode::Duotone)
    if (auto r = run("image.mode.rgb", json::object()); !r) return r;
  if (we_manage) {
    const json* intent_v = key(params, "intent");
    const json intent = intent_v ? *intent_v : json("relative");
    const json* bpc_v = key(params, "bpc");
    const bool bpc = !(bpc_v && bpc_v->is_boolean()) || bpc_v->get<bool>();
    if (auto r = run("edit.convertToProfile", json{{"profile", *profile}, {"intent", intent}, {"bpc", bpc}}); !r)
      return r;
    color["printerProfile"] = *profile;
    color["intent"] = intent;
    color["bpc"] = bpc;
  }

  const doc::Document& copy = *engine::active_slot(scratch)->document;
  std::optional<std::vector<uint8_t>> icc;
  if (handling != "noColorManagement" && copy.icc_profile && copy.icc_profile->icc_bytes)
    icc = *copy.icc_profile->icc_bytes;
  auto page = render_pixels(scratch);
  if (!page) return engine::command_error(page.error());
  page->icc = std::move(icc);
  if (is_true(params, "labels")) page->label = source.name;
  if (is_true(params, "description")) {
    const json info = codecs::parse_xmp_file_info(source.metadata.xmp);
    const json* d = info.is_object() && info.contains("description") ? &info["description"] : nullptr;
    page->description = d && d->is_string() ? d->get<std::string>() : std::string();
  }
  page->paper_width = layout->paper_width;
  page->paper_height = layout->paper_height;
  page->image_x = layout->image_x;
  page->image_y = layout->image_y;
  page->image_width = layout->image_width;
  page->image_height = layout->image_height;
  page->corner_crop_marks = layout->corner_crop_marks;
  page->center_crop_marks = layout->center_crop_marks;
  page->registration_marks = layout->registration_marks;
  auto pdf = codecs::write_print_pdf(*page);
  if (!pdf) return engine::command_error(CommandError::failed("could not write the print PDF: " + pdf.error()));
  page->pixels = {};  // the samples are in the file now

  std::string path;
  const json* output = key(params, "output");
  const bool has_output = output && output->is_string() && !output->get<std::string>().empty();
  const bool dry_run = is_true(params, "dryRun");
  // A dry run keeps its PDF in the temporary folder to be looked at, unless asked for the page's facts
  // alone: then no file is written anywhere.
  const json* keep_v = key(params, "keepPdf");
  const bool keep = !(keep_v && keep_v->is_boolean()) || keep_v->get<bool>();
  if (has_output) {
    path = output->get<std::string>();
    if (auto saved = edit::save_bytes_atomic(path, *pdf); !saved) return engine::command_error(saved.error());
  } else if (!dry_run || keep) {
    auto saved = save_private_temp(edit::sanitize_file_name(edit::file_stem(source.name)), *pdf);
    if (!saved) return engine::command_error(saved.error());
    path = *saved;
  }

  const int64_t copies = copies_of(params);
  std::vector<std::string> argv{"lp"};
  if (const json* p = key(params, "printer"); p && p->is_string() && !p->get<std::string>().empty()) {
    argv.push_back("-d");
    argv.push_back(p->get<std::string>());
  }
  if (copies >= 2) {
    argv.push_back("-n");
    argv.push_back(std::to_string(copies));
  }
  argv.push_back("-t");
  argv.push_back(source.name);
  if (!path.empty()) argv.push_back(path);

  const json* send_v = key(params, "send");
  const bool send = send_v && send_v->is_boolean() ? send_v->get<bool>() : !has_output;
  bool sent = false;
  json spooler = nullptr;
  if (send && !dry_run) {
    auto ran = base::run_process("lp", std::span<const std::string>(argv).subspan(1));
    // A print that did not reach the spooler leaves no copy of the image behind in the temporary folder.
    if ((!ran || ran->exit_code != 0) && !has_output) ::unlink(path.c_str());
    if (!ran) return engine::command_error(CommandError::failed("could not run `lp` (CUPS): " + ran.error().text));
    if (ran->exit_code != 0)
      return engine::command_error(CommandError::failed("lp failed: " + decoded_trimmed(ran->err)));
    sent = true;
    spooler = decoded_trimmed(ran->out);
    // The spooler has its own copy now; ours would only pile up in the temporary folder.
    if (!has_output) ::unlink(path.c_str());
  }

  json remembered = params;
  if (remembered.is_object()) {
    remembered.erase("output");
    remembered.erase("dryRun");
    remembered.erase("keepPdf");
  }
  engine.remembered_settings.last_print_settings = std::move(remembered);
  engine::fire_script_event(engine, "print");

  json result{{"bytes", pdf->size()},
              {"color", color},
              {"command", send ? json(argv) : json(nullptr)},
              {"copies", copies},
              {"imageRect",
               json::array({finite_or_null(layout->image_x), finite_or_null(layout->image_y),
                            finite_or_null(layout->image_width), finite_or_null(layout->image_height)})},
              {"paper", json::array({finite_or_null(layout->paper_width), finite_or_null(layout->paper_height)})},
              {"pdf", path.empty() ? json(nullptr) : json(path)},
              {"scale", finite_or_null(layout->scale * 100)},
              {"sent", sent},
              {"spooler", spooler}};
  return engine::CommandValue(std::move(result));
}

namespace {

// The print's switches as the client gives them: a value that is not a boolean is refused before a page
// is made (a "dryRun" read as false would send the page to the printer). The settings a one-copy print
// takes from the last print are not checked again: they are what an earlier print ran with.
std::optional<CommandError> refused_print_flag(const json& params, std::string_view command) {
  static constexpr std::string_view kFlags[] = {"cornerCropMarks", "centerCropMarks", "registrationMarks",
                                                "scaleToFit",      "center",          "bpc",
                                                "labels",          "description",     "dryRun",
                                                "keepPdf",         "send"};
  for (std::string_view flag : kFlags)
    if (auto read = engine::read_bool({command, &params}, flag, false); !read) return read.error();
  return std::nullopt;
}

}  // namespace

CommandResult print_document(engine::Engine& engine, const json& params) {
  if (auto refused = refused_print_flag(params, "file.print")) return engine::command_error(std::move(*refused));
  return run_print_job(engine, params, "file.print");
}

CommandResult print_one_copy(engine::Engine& engine, const json& params) {
  if (auto refused = refused_print_flag(params, "file.printOneCopy"))
    return engine::command_error(std::move(*refused));
  json settings = engine.remembered_settings.last_print_settings.value_or(json::object());
  if (settings.is_object() && params.is_object())
    for (const auto& [k, v] : params.items()) settings[k] = v;
  if (settings.is_object()) settings["copies"] = 1;
  else settings = json{{"copies", 1}};
  return run_print_job(engine, settings, "file.printOneCopy");
}

}  // namespace qv::commands

#include "ui/dialogs/export_as/export_as.hpp"

#include <imgui.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <future>
#include <limits>
#include <system_error>

#include "base/hash.hpp"
#include "base/text.hpp"
#include "doc/tree.hpp"
#include "edit/files/export_metadata.hpp"
#include "edit/layers/trim.hpp"
#include "engine/copies.hpp"
#include "engine/dispatch.hpp"
#include "engine/engine.hpp"
#include "i18n/i18n.hpp"
#include "ui/canvas/view/central.hpp"
#include "ui/dialogs/file_browser/file_browser.hpp"
#include "ui/dialogs/form.hpp"
#include "ui/dialogs/stack.hpp"
#include "ui/dialogs/views.hpp"
#include "ui/state/dialog_target.hpp"
#include "ui/toolkit/choice_combo.hpp"
#include "ui/toolkit/focus_walk.hpp"
#include "ui/toolkit/fonts.hpp"

namespace qv::ui {

using nlohmann::json;

namespace {

std::optional<double> number_at(const json& fields, const char* key) {
  if (!fields.is_object()) return std::nullopt;
  auto it = fields.find(key);
  if (it == fields.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

// The shortest decimal text that reads back as `v` (85, not 85.0).
std::string shortest(double v) {
  char buf[32];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return ec == std::errc() ? std::string(buf, end) : std::string("0");
}

// A whole number as a JSON floating-point number, or null when it is not finite.
json whole_number(double v) { return std::isfinite(v) ? json(std::round(v)) : json(nullptr); }

ImU32 col(Rgba8 c) { return toolkit_colour(c); }

constexpr float kPreviewSquare = 300;
constexpr uint32_t kPreviewEdge = 360, kSampleEdge = 512;
// The estimate encodes an export of up to a megapixel whole; a larger one by a grid of at most 4 × 4
// cuts of 256 pixels a side (a megapixel in all).
constexpr uint64_t kWholeEstimatePixels = uint64_t{1} << 20;
constexpr uint32_t kEstimateCut = 256, kEstimateCuts = 4;
// The largest export the preview composites at its own size when that is more than the source holds.
constexpr uint64_t kExactPixels = 64ull << 20;

}  // namespace

// ---------------------------------------------------------------- the field map

std::string export_format(const json& fields) {
  if (fields.is_object())
    if (auto it = fields.find("format"); it != fields.end() && it->is_string()) return it->get<std::string>();
  return "png";
}

std::optional<uint8_t> export_jpeg_quality(const json& fields) {
  if (export_format(fields) != "jpg") return std::nullopt;
  double q = number_at(fields, "quality").value_or(85);
  if (std::isnan(q)) q = 85;
  return static_cast<uint8_t>(std::clamp(std::round(q), 1.0, 100.0));
}

double export_scale_percent(const json& fields) {
  const double s = number_at(fields, "scale").value_or(100);
  return std::isfinite(s) ? std::clamp(s, 1.0, 1000.0) : 100.0;
}

std::optional<uint64_t> export_layer_id(const json& fields) {
  if (!fields.is_object()) return std::nullopt;
  auto it = fields.find("__layer");
  if (it == fields.end()) return std::nullopt;
  if (it->is_number_unsigned()) return it->get<uint64_t>();
  if (it->is_number_integer() && it->get<int64_t>() >= 0) return static_cast<uint64_t>(it->get<int64_t>());
  return std::nullopt;
}

bool is_export_as_dialog(const json& fields) {
  if (!fields.is_object()) return false;
  auto it = fields.find("__export");
  return it != fields.end() && it->is_boolean() && it->get<bool>();
}

std::array<uint32_t, 2> export_output_size(double scale_percent, double width, double height) {
  const auto side = [&](double v) {
    const float f = static_cast<float>(scale_percent) * static_cast<float>(v) / 100.0f;
    if (!std::isfinite(f) || f < 1.0f) return uint32_t{1};
    return static_cast<uint32_t>(std::min(std::round(f), 4294967295.0f));
  };
  return {side(width), side(height)};
}

std::string export_size_label(const json& fields, const doc::Document& document) {
  const double w = number_at(fields, "__w").value_or(document.width);
  const double h = number_at(fields, "__h").value_or(document.height);
  const auto [ow, oh] = export_output_size(export_scale_percent(fields), w, h);
  return i18n::tr_format("{w} × {h} px", {{"w", std::to_string(ow)}, {"h", std::to_string(oh)}});
}

std::string export_settings_key(const json& fields) {
  std::string key = export_format(fields);
  key += shortest(number_at(fields, "quality").value_or(85));
  if (fields.is_object())
    if (auto it = fields.find("transparency"); it != fields.end()) key += it->dump();
  key += shortest(number_at(fields, "scale").value_or(100));
  return key;
}

std::string export_picture_key(const json& fields) {
  const auto transparency = fields.is_object() ? fields.find("transparency") : fields.end();
  const bool opaque =
      (transparency != fields.end() && transparency->is_boolean() && !transparency->get<bool>()) ||
      export_format(fields) == "jpg";
  return (opaque ? "flat" : "alpha") + shortest(export_scale_percent(fields));
}

uint64_t export_record_id(uint64_t document_id, uint64_t revision, std::optional<uint64_t> layer) {
  base::SipHasher13 h(0, 0);
  h.write_u64(document_id);
  h.write_u64(revision);
  h.write_u64(layer ? 1 : 0);
  if (layer) h.write_u64(*layer);
  return h.finish();
}

uint64_t export_estimate_bytes(uint64_t sample_length, double width, double height, double scale,
                               uint64_t sample_width, uint64_t sample_height) {
  const double pixels = std::max(static_cast<double>(sample_width) * static_cast<double>(sample_height), 1.0);
  const double e = static_cast<double>(sample_length) * (width * scale) * (height * scale) / pixels;
  if (std::isnan(e) || e <= 0) return 0;
  if (e >= 18446744073709551615.0) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(e);
}

std::string export_size_text(std::optional<uint64_t> bytes) {
  if (!bytes) return "\u2014";
  const double b = static_cast<double>(*bytes);
  char buf[48];
  if (b >= 1073741824.0) std::snprintf(buf, sizeof buf, "%.2fG", b / 1073741824.0);
  else if (b >= 1048576.0) std::snprintf(buf, sizeof buf, "%.1fM", b / 1048576.0);
  else std::snprintf(buf, sizeof buf, "%.0fK", std::max(b / 1024.0, 1.0));
  return buf;
}

// ---------------------------------------------------------------- the export copy

base::expected<std::shared_ptr<const doc::Document>, std::string> export_source_document(const AppState& state,
                                                                                       const json& fields) {
  // The document the dialog was opened on, whichever tab is shown.
  const engine::DocumentSlot* slot = dialog_target_slot(state, DialogKind::Command, fields);
  if (!slot || !slot->document) return base::unexpected(std::string("no document"));
  const std::optional<uint64_t> layer = export_layer_id(fields);
  if (!layer) return slot->document;
  auto alone = edit::layer_to_trimmed_document(*slot->document, *layer);
  if (!alone) return base::unexpected(alone.error().text());
  return std::make_shared<const doc::Document>(std::move(*alone));
}

base::expected<doc::Document, std::string> prepare_export_document(const doc::Document& source, const json& fields,
                                                                   bool preview, uint32_t edge,
                                                                   std::shared_ptr<const engine::Catalogue> catalogue) {
  engine::Engine scratch = engine::new_engine(std::move(catalogue));
  engine::add_document(scratch, engine::clone_document(source));
  const double s = export_scale_percent(fields) / 100.0;
  const double width = source.width, longest = std::max(source.width, source.height);
  double target = std::max(std::round(s * width), 1.0);
  if (preview && s * longest > edge) target = std::max(std::round(target * edge / (s * longest)), 1.0);
  const auto run = [&](std::string_view id, json params) -> std::optional<std::string> {
    engine::CommandResult r = engine::execute_command_and_wait(scratch, id, std::move(params));
    if (!r) return r.error().text();
    return std::nullopt;
  };
  if (std::abs(target - width) >= 1.0)
    if (auto failed = run("image.imageSize", {{"width", target}, {"resample", preview ? "bilinear" : "bicubic"}}))
      return base::unexpected(std::move(*failed));
  const auto transparency = fields.is_object() ? fields.find("transparency") : fields.end();
  const bool opaque = (transparency != fields.end() && transparency->is_boolean() && !transparency->get<bool>()) ||
                      export_format(fields) == "jpg";
  if (opaque)
    if (auto failed = run("layer.flattenImage", json::object())) return base::unexpected(std::move(*failed));
  const engine::DocumentSlot* slot = engine::active_slot(scratch);
  if (!slot || !slot->document) return base::unexpected(std::string("export failed"));
  return engine::clone_document(*slot->document);
}

namespace {

// The bytes the export's file would hold, from `prepared`, the export at its own size: the whole file
// when it is small, else a grid of cuts of it at that size, each encoded alone. A reduced copy holds
// more detail in each pixel than the file and encodes to more bytes a pixel (three times the PNG of a
// photograph), so the cuts keep the file's own pixels. The bytes every file of the format carries
// whatever its size (headers, the profile: the encoding of one pixel) are counted once, the rest of the
// cuts' bytes scaled by the pixels of the file to theirs. Nothing when the encoder fails.
std::optional<uint64_t> estimate_export_file(const doc::Document& prepared, const json& fields,
                                             const std::shared_ptr<const engine::Catalogue>& catalogue,
                                             const DocumentEncoder& encode) {
  const std::string name = "estimate." + export_format(fields);
  const std::optional<uint8_t> quality = export_jpeg_quality(fields);
  const uint64_t pixels = uint64_t{prepared.width} * prepared.height;
  const auto encoded_size = [&](const doc::Document& d) -> std::optional<uint64_t> {
    auto encoded = encode(d, name, quality);
    if (!encoded) return std::nullopt;
    return encoded->first.size();
  };
  if (pixels <= kWholeEstimatePixels) return encoded_size(prepared);
  const auto cut = [&](uint32_t x, uint32_t y, uint32_t w, uint32_t h) -> std::optional<uint64_t> {
    engine::Engine scratch = engine::new_engine(catalogue);
    engine::add_document(scratch, engine::clone_document(prepared));
    const engine::CommandResult r = engine::execute_command_and_wait(
        scratch, "image.crop", {{"x", x}, {"y", y}, {"width", w}, {"height", h}});
    const engine::DocumentSlot* slot = engine::active_slot(scratch);
    if (!r || !slot || !slot->document) return std::nullopt;
    return encoded_size(*slot->document);
  };
  const std::optional<uint64_t> fixed = cut(0, 0, 1, 1);
  if (!fixed) return std::nullopt;
  const uint32_t tw = std::min<uint32_t>(prepared.width, kEstimateCut),
                 th = std::min<uint32_t>(prepared.height, kEstimateCut);
  const uint32_t columns = std::min<uint32_t>(kEstimateCuts, (prepared.width + tw - 1) / tw);
  const uint32_t rows = std::min<uint32_t>(kEstimateCuts, (prepared.height + th - 1) / th);
  // Spread evenly over the picture: the middle of each cell of a columns × rows grid.
  const auto place = [](uint32_t i, uint32_t n, uint32_t side, uint32_t cut_side) {
    const double middle = (i + 0.5) * side / n - cut_side / 2.0;
    return static_cast<uint32_t>(std::clamp(std::round(middle), 0.0, static_cast<double>(side - cut_side)));
  };
  double cut_bytes = 0, cut_pixels = 0;
  for (uint32_t j = 0; j < rows; ++j)
    for (uint32_t i = 0; i < columns; ++i) {
      const std::optional<uint64_t> size =
          cut(place(i, columns, prepared.width, tw), place(j, rows, prepared.height, th), tw, th);
      if (!size) return std::nullopt;
      cut_bytes += static_cast<double>(*size > *fixed ? *size - *fixed : 0);
      cut_pixels += static_cast<double>(tw) * th;
    }
  return *fixed + export_estimate_bytes(static_cast<uint64_t>(cut_bytes), static_cast<double>(prepared.width),
                                        static_cast<double>(prepared.height), 1.0, 1,
                                        static_cast<uint64_t>(cut_pixels));
}

}  // namespace

ExportPreviewImage make_export_preview(const doc::Document& source, const json& fields,
                                       std::shared_ptr<const engine::Catalogue> catalogue,
                                       const DocumentEncoder& encode, bool picture) {
  ExportPreviewImage out;
  // The export at its own size: strokes, effect sizes, smart-filter radii and pattern scales are the
  // file's, which no resampling of the layers before compositing reproduces. An enlargement beyond what
  // the source holds is made from the source at 100 %.
  const auto [ow, oh] = export_output_size(export_scale_percent(fields), source.width, source.height);
  const bool exact =
      uint64_t{ow} * oh <= std::max<uint64_t>(uint64_t{source.width} * source.height, kExactPixels);
  json at_size = fields.is_object() ? fields : json::object();
  if (!exact) at_size["scale"] = 100;
  base::expected<doc::Document, std::string> shown = base::unexpected(std::string());
  if (picture || (encode && exact)) shown = prepare_export_document(source, at_size, false, 0, catalogue);
  if (encode) {
    if (exact && shown) {
      out.estimate_bytes = estimate_export_file(*shown, fields, catalogue, encode);
    } else if (auto sample = prepare_export_document(source, fields, true, kSampleEdge, catalogue)) {
      // An enlargement past what can be made: a reduced sample, scaled by the ratio of pixel counts.
      auto encoded = encode(*sample, "estimate." + export_format(fields), export_jpeg_quality(fields));
      if (encoded)
        out.estimate_bytes =
            export_estimate_bytes(encoded->first.size(), source.width, source.height,
                                  export_scale_percent(fields) / 100.0, sample->width, sample->height);
    }
  }
  if (!picture) return out;
  // The picture is that export composited and only then reduced, as the written file reduced would look.
  const doc::Document& picture_source = shown ? *shown : source;
  out.image = compose::rgba_to_rgba8(compose::render_layer_preview(picture_source, kPreviewEdge));
  return out;
}

// ---------------------------------------------------------------- opening

namespace {

// The formats the dialog offers, by the "format" word each is written under.
const TextChoice kFormats[] = {
    {"png", "PNG"}, {"jpg", "JPG"}, {"webp", "WebP (lossless)"}, {"tif", "TIFF"}, {"tga", "TGA"}};

// A layer's name as a file name: a separator in it would name a folder.
std::string file_name_of(std::string name) {
  std::replace(name.begin(), name.end(), '/', '-');
  std::replace(name.begin(), name.end(), '\\', '-');
  return name;
}

}  // namespace

FileFilter export_file_filter(const std::string& format) {
  std::string label = base::ascii_upper(format);
  for (const auto& [value, name] : kFormats)
    if (value == format) label = name;
  std::vector<std::string> extensions{format};
  if (format == "jpg") extensions.push_back("jpeg");
  if (format == "tif") extensions.push_back("tiff");
  return FileFilter{std::move(label), std::move(extensions)};
}

base::expected<uint64_t, std::string> open_export_as(AppState& state) {
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  if (!slot || !slot->document) return base::unexpected(std::string("no document"));
  json fields = {{"__export", true}, {"__label", "Export As"}, {"format", "png"},
                 {"quality", 85},    {"transparency", true},   {"scale", 100},
                 {"__w", slot->document->width}, {"__h", slot->document->height}};
  return push_dialog(state, DialogKind::Command, std::move(fields));
}

base::expected<uint64_t, std::string> open_layer_export_as(AppState& state, uint64_t layer) {
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  if (!slot || !slot->document) return base::unexpected(std::string("no document"));
  // The layer alone, cut to its pixels: a missing or empty layer opens nothing, and the size the
  // dialog shows is the cut-out's.
  auto cut = edit::layer_to_trimmed_document(*slot->document, layer);
  if (!cut) return base::unexpected(cut.error().text());
  auto opened = open_export_as(state);
  if (!opened) return opened;
  json& fields = state.dialogs.back().fields;
  fields["__layer"] = layer;
  fields["__label"] = "Export As: " + cut->name;
  fields["__w"] = cut->width;
  fields["__h"] = cut->height;
  return opened;
}

base::expected<json, std::string> quick_export_layer_png(AppState& state, uint64_t layer) {
  return submit_export_as(
      state, json{{"format", "png"}, {"transparency", true}, {"scale", 100}, {"__layer", layer}});
}

// ---------------------------------------------------------------- the settings column

namespace {

void heading(std::string_view text, Rgba8 colour) { sized_text(InterfaceFont::SemiBold, 12, colour, i18n::tr(text)); }

}  // namespace

void export_format_row(json& fields, Rgba8 text_secondary) {
  ImGui::AlignTextToFramePadding();
  sized_text(InterfaceFont::Proportional, ImGui::GetFontSize(), text_secondary, i18n::tr("Format"));
  ImGui::SameLine();
  std::string current = export_format(fields);
  if (choice_combo_str("export-format", current, kFormats, 130)) fields["format"] = current;
}

void export_scale_row(float& scale, Rgba8 text_secondary) {
  ImGui::AlignTextToFramePadding();
  sized_text(InterfaceFont::Proportional, ImGui::GetFontSize(), text_secondary, i18n::tr("Scale"));
  ImGui::SameLine();
  // The field's own box: the toolkit's last item after it is the zero-height line end.
  note_widget_rect("qv-export-scale", numeric_unit_field(scale, ValueRange{1, 1000}, "%", 70, "export-scale").rect);
}

void export_settings_column(json& fields, const doc::Document& document, Rgba8 text_primary, Rgba8 text_secondary) {
  // A region of its own, so the rows that fill the available width (the quality slider) stop at 220
  // points and the preview stands beside them; as tall as the preview and its caption.
  // Its controls are the dialog's own for Tab.
  ImGui::BeginChild("export-settings", ImVec2(220, kPreviewSquare + 24), false,
                    ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NavFlattened);
  heading("File Settings", text_primary);
  export_format_row(fields, text_secondary);
  if (export_format(fields) != "jpg") {
    auto t = fields.find("transparency");
    bool transparency = t == fields.end() || !t->is_boolean() || t->get<bool>();
    (void)translated_checkbox(transparency, i18n::tr("Transparency"));
    note_last_item_rect("qv-export-transparency");
    fields["transparency"] = transparency;
  } else {
    double q = number_at(fields, "quality").value_or(85);
    float quality = std::isfinite(q) ? static_cast<float>(std::clamp(q, 1.0, 100.0)) : 85.0f;
    (void)labeled_slider_row(i18n::tr("Quality"), quality, ValueRange{1, 100}, "%");
    fields["quality"] = whole_number(quality);
  }
  ImGui::Dummy(ImVec2(0, 8));
  heading("Image Size", text_primary);
  float scale = static_cast<float>(export_scale_percent(fields));
  export_scale_row(scale, text_secondary);
  fields["scale"] = whole_number(scale);
  sized_text(InterfaceFont::Proportional, 11.5f, text_secondary, export_size_label(fields, document));
  note_last_item_rect("qv-export-size");
  ImGui::EndChild();
}

// ---------------------------------------------------------------- the preview column

namespace {

// The record's texture from a finished remake; the previous one goes with the record's old handle. A
// remake of the estimate alone keeps the texture, which was made for the same picture key.
void take_result(ExportPreviewCache& record, CanvasTextureStore& textures, uint64_t record_id,
                 std::string key, std::string picture_key, std::optional<uint64_t> estimate, bool picture,
                 compose::Rgba8Image image) {
  record.record_id = record_id;
  record.settings_key = std::move(key);
  record.picture_key = std::move(picture_key);
  record.has_estimate = estimate.has_value();
  record.estimate_bytes = estimate.value_or(0);
  if (picture)
    record.texture = image.width && image.height ? textures.create("export-preview", image.width,
                                                                   image.height, std::move(image.bytes))
                                                 : nullptr;
  record.made = true;
}

void remake(AppState& state, ExportPreviewCache& record, CanvasTextureStore& textures, uint64_t record_id,
            const std::string& key, const json& fields, std::shared_ptr<const doc::Document> source) {
  std::shared_ptr<const engine::Catalogue> catalogue = state.engine.catalogue;
  DocumentEncoder encode = state.services.encode_document;
  const std::string picture_key = export_picture_key(fields);
  // Only the format or the quality changed: the picture stands, the estimate is made again.
  const bool picture = !(record.made && record.record_id == record_id && record.picture_key == picture_key);
  const auto in_frame = [&] {
    ExportPreviewImage made = make_export_preview(*source, fields, catalogue, encode, picture);
    take_result(record, textures, record_id, key, picture_key, made.estimate_bytes, picture,
                std::move(made.image));
  };
  if (!state.background_jobs) return in_frame();
  // One remake at a time: the frames stay quick while the scale is dragged, and the newest settings are
  // made once this one is done.
  auto job = std::make_shared<ExportPreviewJob>();
  job->record_id = record_id;
  job->settings_key = key;
  job->picture_key = picture_key;
  job->picture = picture;
  // It owns everything it reads (shared document, catalogue, its own copy of the fields).
  auto work = [job, source, fields, catalogue, encode, picture] {
    ExportPreviewImage made = make_export_preview(*source, fields, catalogue, encode, picture);
    job->estimate_bytes = made.estimate_bytes;
    job->image = std::move(made.image);
    job->done.store(true, std::memory_order_release);
  };
  try {
    record.worker = std::async(std::launch::async, work);
    record.job = std::move(job);
  } catch (const std::system_error&) {
    // No thread to be had: made in the frame instead.
    in_frame();
  }
}

}  // namespace

bool export_preview_pending(const AppState& state) {
  for (const auto& [id, record] : state.export_previews)
    if (record.job) return true;
  return false;
}

void export_preview_column(const json& fields, const doc::Document& document, AppState& state,
                           CanvasTextureStore& textures, uint64_t dialog, Rgba8 text_secondary, Rgba8 divider) {
  // The picture is remade when the dialog's own document changes, not when another tab is shown or edited.
  const engine::DocumentSlot* slot = dialog_target_slot(state, DialogKind::Command, fields);
  const std::optional<uint64_t> layer = export_layer_id(fields);
  const uint64_t record_id = export_record_id(document.id, slot ? slot->revision : 0, layer);
  const std::string key = export_settings_key(fields);
  ExportPreviewCache& record = state.export_previews[dialog];
  if (record.job && record.job->done.load(std::memory_order_acquire)) {
    if (record.worker.valid()) record.worker.get();
    std::shared_ptr<ExportPreviewJob> job = std::move(record.job);
    take_result(record, textures, job->record_id, std::move(job->settings_key), std::move(job->picture_key),
                job->estimate_bytes, job->picture, std::move(job->image));
  }
  const bool current = record.made && record.record_id == record_id && record.settings_key == key;
  if (!current && !record.job) {
    auto source = export_source_document(state, fields);
    std::shared_ptr<const doc::Document> shown =
        source ? std::move(*source) : std::make_shared<const doc::Document>(engine::clone_document(document));
    remake(state, record, textures, record_id, key, fields, std::move(shown));
  }

  ImGui::BeginGroup();
  const ImVec2 a = ImGui::GetCursorScreenPos();
  begin_tab_pass();  // the picture pans and zooms under the pointer
  ImGui::InvisibleButton("export-preview", ImVec2(kPreviewSquare, kPreviewSquare), ImGuiButtonFlags_None);
  end_tab_pass();
  note_last_item_rect("qv-export-preview");
  const RectF square{a.x, a.y, a.x + kPreviewSquare, a.y + kPreviewSquare};
  paint_checkerboard(square, 8);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const CanvasTexture* t = record.texture.get();
  if (t && t->width && t->height) {
    const float zoom = std::min(kPreviewSquare / static_cast<float>(std::max(t->width, t->height)), 1000.0f);
    const float w = t->width * zoom, h = t->height * zoom;
    const float cx = a.x + kPreviewSquare / 2, cy = a.y + kPreviewSquare / 2;
    if (t->native_id)
      dl->AddImage(reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(t->native_id)), ImVec2(cx - w / 2, cy - h / 2),
                   ImVec2(cx + w / 2, cy + h / 2), ImVec2(0, 0), ImVec2(1, 1), IM_COL32_WHITE);
    // Shown: the control port's clients wait for this before they look at the picture.
    if (record.made && !record.job) note_widget_rect("qv-export-preview-ready", RectF{cx - w / 2, cy - h / 2, cx + w / 2, cy + h / 2});
  }
  dl->AddRect(ImVec2(a.x - 1, a.y - 1), ImVec2(a.x + kPreviewSquare + 1, a.y + kPreviewSquare + 1), col(divider), 0, 0,
              1.0f);
  const std::string id = base::ascii_upper(export_format(fields));
  const std::optional<uint64_t> estimate =
      record.made && record.has_estimate ? std::optional<uint64_t>(record.estimate_bytes) : std::nullopt;
  const std::string caption =
      i18n::tr_format("{format}  \u2248 {size}", {{"format", id}, {"size", export_size_text(estimate)}});
  sized_text(InterfaceFont::Proportional, 11.5f, text_secondary, caption);
  note_last_item_rect("qv-export-caption");
  ImGui::EndGroup();
}

// ---------------------------------------------------------------- the dialog

void forget_closed_export_previews(AppState& state) {
  // Records of dialogs that closed go, and their textures with them.
  std::erase_if(state.export_previews, [&](const auto& entry) {
    return std::none_of(state.dialogs.begin(), state.dialogs.end(), [&](const OpenDialog& d) {
      return d.id == entry.first && is_export_as_dialog(d.fields);
    });
  });
}

void export_as_body(AppState& state, CanvasTextureStore& textures, json& fields, uint64_t dialog) {
  const ThemePalette& pal = theme_palette();
  const engine::DocumentSlot* slot = dialog_target_slot(state, DialogKind::Command, fields);
  if (slot && slot->document) {
    std::shared_ptr<const doc::Document> document = slot->document;
    export_settings_column(fields, *document, pal.text, pal.text_secondary);
    ImGui::SameLine(0, 12);
    export_preview_column(fields, *document, state, textures, dialog, pal.text_secondary, pal.separator);
  } else {
    ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(col(pal.text_secondary)), "%s",
                       std::string(i18n::tr("Open a document to export it.")).c_str());
  }
}

// ---------------------------------------------------------------- writing

base::expected<json, std::string> export_as_to_path(AppState& state, const json& fields, std::string path,
                                                    bool client) {
  auto source = export_source_document(state, fields);
  if (!source) return base::unexpected(std::move(source.error()));
  if (!state.services.encode_document) return base::unexpected(std::string("no exporter configured"));
  auto prepared = prepare_export_document(**source, fields, false, 0, state.engine.catalogue);
  if (!prepared) return base::unexpected(std::move(prepared.error()));
  // The file carries what Preferences › Export › Metadata keeps, as Quick Export's does; the writer's
  // notes name what its format cannot hold.
  edit::keep_export_metadata(*prepared, **source,
                             edit::export_metadata_kind(state.engine.preferences.export_.metadata));
  // The file's type is the chosen format's, named as the Save browser completed the name it asked about.
  path = name_in_format(path, export_file_filter(export_format(fields)));
  auto encoded = state.services.encode_document(*prepared, path, export_jpeg_quality(fields));
  if (!encoded) return base::unexpected(std::move(encoded.error()));
  const auto& write = client ? state.services.automation_write_file : state.services.write_file;
  if (!write)
    return base::unexpected(std::string(client ? "automation write authority is not configured" : "no writer configured"));
  if (auto failed = write(path, encoded->first)) return base::unexpected(std::move(*failed));
  say_status(state.ui, i18n::phrase("Exported {name}", {{"name", i18n::name_phrase(path_display_name(path))}}));
  return json{{"path", path}, {"width", prepared->width}, {"height", prepared->height}, {"warnings", encoded->second}};
}

base::expected<json, std::string> submit_export_as(AppState& state, const json& fields) {
  if (auto it = fields.find("path"); it != fields.end()) {
    if (!it->is_string() || it->get_ref<const std::string&>().empty())
      return base::unexpected(std::string("`path` must be a file name"));
    return export_as_to_path(state, fields, it->get<std::string>(), true);
  }
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  if (!slot || !slot->document) return base::unexpected(std::string("no document"));
  const std::string format = export_format(fields);
  // A layer exported alone is named after the layer, the document after its own name.
  std::string stem = document_shown_name(*slot);
  if (const std::optional<uint64_t> layer = export_layer_id(fields)) {
    const doc::Layer* l = doc::find_layer(*slot->document, *layer);
    if (!l) return base::unexpected(engine::CommandError::no_such_layer(*layer).text());
    stem = file_name_of(l->name);
  } else if (const size_t dot = stem.rfind('.'); dot != std::string::npos && dot > 0) {
    stem.resize(dot);
  }
  const std::string suggestion = (stem.empty() ? std::string("Untitled") : stem) + "." + format;
  if (state.services.pick_save_path) {
    std::optional<std::string> path = state.services.pick_save_path(suggestion);
    if (!path) return base::unexpected(std::string("cancelled"));
    return export_as_to_path(state, fields, std::move(*path), false);
  }
  std::string folder;
  if (slot->path)
    if (const size_t sep = slot->path->find_last_of('/'); sep != std::string::npos)
      folder = sep == 0 ? std::string("/") : slot->path->substr(0, sep);
  if (folder.empty() || !std::filesystem::path(folder).is_absolute())
    folder = browser_start_folder(state.ui.recent_files);
  // The browser lists the format's files and completes a typed name with its extension before it asks
  // about replacing the file, which is then the file written.
  state.file_dialog =
      open_file_browser(FileBrowser::Mode::Save, {export_file_filter(format)}, std::move(folder), suggestion);
  state.file_dialog->fixed_format = true;
  state.file_dialog_purpose = FileDialogPurpose::Export;
  state.file_dialog_export = fields;
  return json{{"dialog", "save"}};
}

}  // namespace qv::ui

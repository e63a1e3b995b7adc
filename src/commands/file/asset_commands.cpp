// Image assets: layers named like files ("foo.png", "200% foo@2x.png", "48x48 icons/a.png8") written
// into an assets folder, trimmed, scaled and encoded as their names ask, once per variant of a "default"
// layer. The names come from the document, so every path they make is held inside the folder.
#include <cmath>

#include "codecs/web/asset_names.hpp"
#include "commands/file/file_commands.hpp"
#include "compose/composite.hpp"
#include "doc/tree.hpp"
#include "edit/files/helpers.hpp"
#include "edit/files/services.hpp"
#include "edit/files/web_export.hpp"
#include "edit/layers/trim.hpp"
#include "engine/engine.hpp"
#include "engine/params.hpp"
#include "engine/script_events.hpp"

namespace qv::commands {

using namespace engine;
using nlohmann::json;

namespace {

codecs::WebExportSettings asset_settings(const codecs::AssetSpec& spec) {
  codecs::WebExportSettings s;
  s.colors = 256;
  s.palette = codecs::WebPalette::Selective;
  s.metadata = codecs::WebMetadata::None;
  s.quality = 60;
  s.transparency = true;
  s.matte.reset();
  s.dither = codecs::WebDither::Diffusion;
  s.format = codecs::WebFormat::Png24;
  const std::array<float, 3> white{1, 1, 1};
  if (spec.format == "gif" || spec.format == "png8") {
    s.format = spec.format == "gif" ? codecs::WebFormat::Gif : codecs::WebFormat::Png8;
    s.dither = codecs::WebDither::None;
  } else if (spec.format == "png24") {
    s.transparency = false;
    s.matte = white;
  } else if (spec.format == "jpg") {
    s.format = codecs::WebFormat::Jpeg;
    s.matte = white;
    s.quality = spec.quality.value_or(90);
  }
  return s;
}

json number_or_null(double v) {
  return std::isfinite(v) ? json(v) : json();
}

}  // namespace

namespace {

// One file of a run: the layer and the name it asks for, the variant of the "default" layer, and the
// path in the folder (or why the name cannot be written there).
struct PlannedAsset {
  doc::LayerId layer;
  codecs::AssetSpec spec;
  codecs::AssetDefault variant;
  base::expected<std::string, CommandError> path;
};

// The files a run into `folder` writes, in order: each asset once per variant. The names come from the
// layers, so nothing here touches a pixel.
std::vector<PlannedAsset> plan_image_assets(const doc::Document& document, const std::string& folder) {
  const double resolution = std::max(1.0, double(document.resolution_dpi));
  struct Asset {
    doc::LayerId layer;
    codecs::AssetSpec spec;
  };
  std::vector<Asset> assets;
  std::vector<codecs::AssetDefault> variants;
  for (const doc::LayerEntry& entry : doc::collect_layer_paths(document)) {
    const doc::Layer* layer = entry.layer;
    if (!layer) continue;
    if (auto defaults = codecs::parse_default_assets(layer->name, resolution)) {
      variants = std::move(*defaults);
      continue;
    }
    if (std::holds_alternative<doc::Adjustment>(layer->content)) continue;
    for (codecs::AssetSpec& spec : codecs::parse_asset_specs(layer->name, resolution))
      assets.push_back({layer->id, std::move(spec)});
  }
  if (variants.empty()) variants.push_back(codecs::AssetDefault{});
  std::vector<PlannedAsset> out;
  for (const Asset& asset : assets)
    for (const codecs::AssetDefault& variant : variants) {
      // The name a layer gives may try to climb out of the folder ("../x.png", "/tmp/x.png") or run
      // through a link; such an asset is an error entry and nothing is written for it.
      const std::string& name = asset.spec.file_name;
      const size_t dot = name.rfind('.');
      const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
      const std::string extension = dot == std::string::npos ? std::string("png") : name.substr(dot + 1);
      out.push_back({asset.layer, asset.spec, variant,
                     edit::contained_output_path(folder, variant.prefix + stem + variant.suffix + "." + extension)});
    }
  return out;
}

// The folder a run with `params` writes into, when it turns generation on; nothing when it turns it
// off or the document has no file to put the folder beside.
std::optional<std::string> asset_run_folder(const Engine& engine, const DocumentSlot& slot, const json& params) {
  const auto& on_list = engine.remembered_settings.asset_documents;
  const bool was_on = std::find(on_list.begin(), on_list.end(), slot.document->id) != on_list.end();
  const CommandParams args{{}, &params};
  // Without "on" the run toggles; an "on" that is no boolean the command refuses, and it writes nothing.
  const auto on = read_bool(args, "on", !was_on);
  if (!on || !*on) return std::nullopt;
  if (const json* dir = args.get("dir"); dir && dir->is_string()) return dir->get<std::string>();
  if (slot.path) return asset_folder_for(*slot.path);
  return std::nullopt;
}

}  // namespace

std::vector<std::string> image_assets_targets(const Engine& engine, const json& params) {
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return {};
  const std::optional<std::string> folder = asset_run_folder(engine, *slot, params);
  if (!folder) return {};
  std::vector<std::string> out;
  for (const PlannedAsset& planned : plan_image_assets(*slot->document, *folder))
    if (planned.path) out.push_back(*planned.path);
  return out;
}

AssetRun generate_image_assets(const doc::Document& document, const std::string& folder,
                               std::shared_ptr<const Catalogue> catalogue) {
  AssetRun run;
  for (const PlannedAsset& planned : plan_image_assets(document, folder)) {
    const codecs::AssetSpec& spec = planned.spec;
    const codecs::AssetDefault& variant = planned.variant;
    const auto fail = [&](const CommandError& e) {
      run.errors.push_back(json{{"asset", spec.file_name}, {"error", e.text()}});
    };
    auto trimmed = edit::layer_to_trimmed_document(document, planned.layer);
    if (!trimmed) {
      fail(trimmed.error());
      continue;
    }
    const double W = trimmed->width, H = trimmed->height;
    double w = 0, h = 0;
    if (spec.width) {
      w = *spec.width;
      h = spec.height.value_or(H * *spec.width / W);
    } else if (spec.height) {
      h = *spec.height;
      w = W * *spec.height / H;
    } else {
      const double s = spec.scale.value_or(1.0);
      w = W * s;
      h = H * s;
    }
    const double vs = variant.scale.value_or(1.0);
    w *= vs;
    h *= vs;
    double fw = w, fh = h;
    if (variant.width) {
      fw = *variant.width;
      fh = variant.height.value_or(h * *variant.width / w);
    } else if (variant.height) {
      fh = *variant.height;
      fw = w * *variant.height / h;
    }
    fw = std::max(1.0, std::round(fw));
    fh = std::max(1.0, std::round(fh));
    const codecs::WebExportSettings settings = asset_settings(spec);
    const auto& path = planned.path;
    if (!path) {
      fail(path.error());
      continue;
    }
    // A name may ask for any size ("90000x90000 a.png"): refused before any pixel is made.
    if (auto refused = edit::export_memory_refusal(fw, fh)) {
      fail(*refused);
      continue;
    }
    auto prepared = edit::prepare_export_document(
        *trimmed, json{{"height", number_or_null(fh)}, {"width", number_or_null(fw)}}, settings, catalogue);
    if (!prepared) {
      fail(prepared.error());
      continue;
    }
    if (spec.format == "webp") {
      auto notes = edit::save_document_to_path(prepared->document, *path, std::nullopt);
      if (!notes) {
        fail(notes.error());
        continue;
      }
    } else {
      const compose::RgbaBuffer pixels =
          compose::composite_region(prepared->document, doc::canvas_rect(prepared->document));
      auto encoded =
          edit::encode_web_export(std::span<const float>(pixels.pixels.data(), pixels.pixels.size()),
                                  size_t(pixels.width()), doc::canvas_rect(prepared->document), settings,
                                  std::nullopt, std::nullopt, prepared->document.resolution_dpi, false);
      if (!encoded) {
        fail(encoded.error());
        continue;
      }
      if (auto w = edit::save_bytes_atomic(*path, encoded->bytes); !w) {
        fail(w.error());
        continue;
      }
    }
    run.files.push_back(*path);
  }
  return run;
}

CommandResult run_image_assets(Engine& engine, const json& params) {
  DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  const uint64_t id = slot->document->id;
  std::vector<uint64_t>& on_list = engine.remembered_settings.asset_documents;
  const bool was_on = std::find(on_list.begin(), on_list.end(), id) != on_list.end();
  const auto now_on = read_bool(CommandParams{"file.generate.imageAssets", &params}, "on", !was_on);
  if (!now_on) return command_error(std::move(now_on.error()));
  if (!*now_on) {
    std::erase(on_list, id);
    return json{{"enabled", false}};
  }
  const std::optional<std::string> folder = asset_run_folder(engine, *slot, params);
  if (!was_on) on_list.push_back(id);
  if (!folder)
    return json{{"dir", nullptr},
                {"enabled", true},
                {"files", json::array()},
                {"note", "assets are written when the document is saved"}};
  AssetRun run = generate_image_assets(*slot->document, *folder, engine.catalogue);
  return json{{"dir", *folder},
              {"enabled", true},
              {"errors", std::move(run.errors)},
              {"files", std::move(run.files)}};
}

std::optional<json> regenerate_image_assets_after_save(Engine& engine, size_t index) {
  if (index >= engine.slots.size()) return std::nullopt;
  const DocumentSlot& slot = engine.slots[index];
  const auto& on_list = engine.remembered_settings.asset_documents;
  if (!slot.path || std::find(on_list.begin(), on_list.end(), slot.document->id) == on_list.end())
    return std::nullopt;
  const std::string folder = asset_folder_for(*slot.path);
  AssetRun run = generate_image_assets(*slot.document, folder, engine.catalogue);
  return json{{"dir", folder}, {"errors", std::move(run.errors)}, {"files", std::move(run.files)}};
}

std::optional<json> fire_save_document_event(Engine& engine, size_t index) {
  (void)fire_script_event(engine, "saveDocument");
  return regenerate_image_assets_after_save(engine, index);
}

}  // namespace qv::commands

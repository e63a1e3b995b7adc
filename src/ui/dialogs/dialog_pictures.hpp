// The pictures the Print and Save for Web dialogs paint, and the Variables dialog's layer list, kept in
// the application state while one of them is open: remade only when their inputs change, let go
// (textures and all) once the dialog closes, so a steady frame encodes nothing, walks no layer tree and
// no texture outlives the window that made it.
#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "doc/document.hpp"
#include "ui/dialogs/save_for_web/web_rows.hpp"
#include "ui/dialogs/variables/variables_dialog.hpp"
#include "ui/state/canvas_textures.hpp"

namespace qv::ui {

struct AppState;

// The page preview's thumbnail of one document version. The document is held, so a freed one's address
// can never match a new one.
struct PrintThumb {
  std::shared_ptr<const doc::Document> document;
  uint64_t revision = 0;
  const CanvasTextureStore* store = nullptr;
  CanvasTextureRef texture;
};

// One Save for Web pane's picture and estimate under one set of parameters.
struct WebPanePicture {
  // The parameters it was encoded with (compared strictly, integer and float apart); none for the
  // unencoded image. Kept as a value: a text key would be written out on every frame.
  std::optional<nlohmann::json> settings;
  std::shared_ptr<const doc::Document> document;
  uint64_t revision = 0;
  const CanvasTextureStore* store = nullptr;
  CanvasTextureRef texture;
  WebEstimate estimate;
  uint32_t width = 0, height = 0;
  int used = 0;  // the toolkit frame that last drew it
};

// The Variables dialog's layer choices of one document version: walking 500 layers made an allocation
// for each layer's path in every frame.
struct VariableLayerList {
  std::shared_ptr<const doc::Document> document;
  uint64_t revision = 0;
  std::vector<VariableLayer> layers;
};

struct DialogPictures {
  PrintThumb print;
  std::vector<WebPanePicture> web;  // the panes the views show, the least recently drawn replaced first
  VariableLayerList variable_layers;
};

// The state's record, made on first use.
DialogPictures& dialog_pictures(AppState& state);
// Lets the Print thumbnail go while no Print dialog is open, the web panes while no Save for Web dialog
// is, the layer list while no Variables dialog is, and the record once none holds anything.
void forget_closed_dialog_pictures(AppState& state);

}  // namespace qv::ui

// The runtime the AI tests run on and the tiny stand-ins they write for the editor's model files: each
// takes and gives the tensors the service exchanges with the real networks, with outputs simple enough
// to predict by hand.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "app/ai_runtime.hpp"
#include "tiny_onnx.hpp"

namespace qv::test {

// The runtime from VESKA_AI_DIR, else the one scripts/install-ai-runtime.sh fetches into the build
// folder; null when neither holds one.
inline const app::AiRuntime* test_ai_runtime() {
  static const app::AiRuntime* runtime = [] {
    const char* dir = std::getenv("VESKA_AI_DIR");
    const std::filesystem::path folder = dir && *dir
                                             ? std::filesystem::path(dir)
                                             : std::filesystem::path(QV_SOURCE_DIR) / "build" / "ai-runtime";
    auto loaded = app::load_ai_runtime({std::filesystem::absolute(folder).string(), std::nullopt});
    return loaded ? *loaded : nullptr;
  }();
  return runtime;
}
#define QV_NEED_AI_RUNTIME() \
  if (!qv::test::test_ai_runtime()) GTEST_SKIP() << "no AI runtime (scripts/install-ai-runtime.sh)"

// Point-prompt encoder: every value of the embedding is the mean of the pixel values it was given.
inline TinyModel tiny_encoder(const char* output = "image_embeddings") {
  return {{{"input_image", {"h", "w", int64_t{3}}}},
          {{output, {int64_t{1}, int64_t{256}, int64_t{64}, int64_t{64}}}},
          {{"ReduceMean", {"input_image"}, {"mean"}, {}}, {"Expand", {"mean", "shape"}, {output}, {}}},
          {{"shape", {1, 256, 64, 64}}}};
}
// An encoder whose embedding has one value, fewer than the decoder takes.
inline TinyModel tiny_short_encoder() {
  return {{{"input_image", {"h", "w", int64_t{3}}}},
          {{"image_embeddings", {int64_t{1}, int64_t{1}, int64_t{1}}}},
          {{"ReduceMean", {"input_image"}, {"image_embeddings"}, {}}},
          {}};
}
// Point-prompt decoder: one candidate mask, mask_input + has_mask_input; four scores: the embedding's
// mean, the sum of the labels, the sum of the coordinates, and height + width.
inline TinyModel tiny_decoder() {
  TinyModel m;
  m.inputs = {{"image_embeddings", {int64_t{1}, int64_t{256}, int64_t{64}, int64_t{64}}},
              {"point_coords", {int64_t{1}, "n", int64_t{2}}},
              {"point_labels", {int64_t{1}, "n"}},
              {"mask_input", {int64_t{1}, int64_t{1}, int64_t{256}, int64_t{256}}},
              {"has_mask_input", {int64_t{1}}},
              {"orig_im_size", {int64_t{2}}}};
  m.outputs = {{"low_res_masks", {int64_t{1}, int64_t{1}, int64_t{256}, int64_t{256}}},
               {"iou_predictions", {int64_t{1}, int64_t{4}}}};
  m.nodes = {{"ReduceMean", {"image_embeddings"}, {"e"}, {}},
             {"ReduceSum", {"point_labels"}, {"l"}, {}},
             {"ReduceSum", {"point_coords"}, {"c"}, {}},
             {"ReduceSum", {"orig_im_size"}, {"o"}, {}}};
  for (const char* v : {"e", "l", "c", "o"})
    m.nodes.push_back({"Flatten", {v}, {std::string(v) + "2"}, {{"axis", int64_t{0}}}});
  m.nodes.push_back({"Concat", {"e2", "l2", "c2", "o2"}, {"iou_predictions"}, {{"axis", int64_t{1}}}});
  m.nodes.push_back({"Add", {"mask_input", "has_mask_input"}, {"low_res_masks"}, {}});
  return m;
}
// IS-Net stand-in: the mean of the three planes; `side` fixes the input's size, 0 leaves it free.
inline TinyModel tiny_isnet(int64_t side = 0) {
  const std::variant<int64_t, std::string> s = side ? std::variant<int64_t, std::string>(side) : "s";
  return {{{"input_image", {int64_t{1}, int64_t{3}, s, s}}},
          {{"mask", {int64_t{1}, int64_t{1}, s, s}}},
          {{"ReduceMean", {"input_image"}, {"mask"}, {{"axes", std::vector<int64_t>{1}}}}},
          {}};
}
// BiRefNet stand-in: its input unchanged, so the first plane (red) is what the mask is made from.
inline TinyModel tiny_birefnet(int64_t side = 0) {
  const std::variant<int64_t, std::string> s = side ? std::variant<int64_t, std::string>(side) : "s";
  return {{{"input_image", {int64_t{1}, int64_t{3}, s, s}}},
          {{"logits", {int64_t{1}, int64_t{3}, s, s}}},
          {{"Identity", {"input_image"}, {"logits"}, {}}},
          {}};
}

}  // namespace qv::test

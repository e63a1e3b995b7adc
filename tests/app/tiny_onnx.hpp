// Writes small neural-network model files for the AI tests and benchmarks: the protobuf bytes of a model
// with one graph of a few standard operators, put together field by field with a varint writer. Below the
// writer, stand-ins for the editor's model files: each takes and gives the tensors the service exchanges
// with the real networks, with outputs simple enough to predict by hand.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <variant>
#include <vector>

namespace qv::test {

// One protobuf message under construction.
class Proto {
 public:
  Proto& varint(int field, uint64_t v) {
    key(field, 0);
    put_varint(v);
    return *this;
  }
  Proto& bytes(int field, const std::string& s) {
    key(field, 2);
    put_varint(s.size());
    out_ += s;
    return *this;
  }
  Proto& message(int field, const Proto& m) { return bytes(field, m.out_); }
  const std::string& str() const { return out_; }

 private:
  void key(int field, int wire) { put_varint((uint64_t(field) << 3) | uint64_t(wire)); }
  void put_varint(uint64_t v) {
    for (; v >= 0x80; v >>= 7) out_ += static_cast<char>((v & 0x7f) | 0x80);
    out_ += static_cast<char>(v);
  }
  std::string out_;
};

inline constexpr int kOnnxFloat = 1;
inline constexpr int kOnnxInt64 = 7;

// A graph input or output: f32, each dimension a number or (as text) a named, free one.
struct TinyValue {
  std::string name;
  std::vector<std::variant<int64_t, std::string>> dims;
};
// One node: its operator, inputs, outputs and integer or integer-list attributes.
struct TinyNode {
  std::string op;
  std::vector<std::string> inputs, outputs;
  std::vector<std::pair<std::string, std::variant<int64_t, std::vector<int64_t>>>> attributes;
};
// A constant i64 tensor the nodes read by name.
struct TinyConstant {
  std::string name;
  std::vector<int64_t> values;  // one dimension
};
struct TinyModel {
  std::vector<TinyValue> inputs, outputs;
  std::vector<TinyNode> nodes;
  std::vector<TinyConstant> constants;
  int opset = 13;
};

inline Proto value_info(const TinyValue& v) {
  Proto shape;
  for (const auto& d : v.dims) {
    Proto dim;
    if (const auto* n = std::get_if<int64_t>(&d))
      dim.varint(1, static_cast<uint64_t>(*n));
    else
      dim.bytes(2, std::get<std::string>(d));
    shape.message(1, dim);
  }
  Proto tensor;
  tensor.varint(1, kOnnxFloat).message(2, shape);
  Proto type;
  type.message(1, tensor);
  Proto info;
  info.bytes(1, v.name).message(2, type);
  return info;
}

inline std::string model_bytes(const TinyModel& m) {
  Proto graph;
  for (const TinyNode& n : m.nodes) {
    Proto node;
    for (const std::string& i : n.inputs) node.bytes(1, i);
    for (const std::string& o : n.outputs) node.bytes(2, o);
    node.bytes(4, n.op);
    for (const auto& [name, value] : n.attributes) {
      Proto a;
      a.bytes(1, name);
      if (const auto* i = std::get_if<int64_t>(&value)) {
        a.varint(3, static_cast<uint64_t>(*i)).varint(20, 2);  // INT
      } else {
        for (int64_t v : std::get<std::vector<int64_t>>(value)) a.varint(8, static_cast<uint64_t>(v));
        a.varint(20, 7);  // INTS
      }
      node.message(5, a);
    }
    graph.message(1, node);
  }
  graph.bytes(2, "tiny");
  for (const TinyConstant& c : m.constants) {
    Proto t;
    t.varint(1, c.values.size()).varint(2, kOnnxInt64);
    for (int64_t v : c.values) t.varint(7, static_cast<uint64_t>(v));
    t.bytes(8, c.name);
    graph.message(5, t);
  }
  for (const TinyValue& v : m.inputs) graph.message(11, value_info(v));
  for (const TinyValue& v : m.outputs) graph.message(12, value_info(v));
  Proto opset;
  opset.bytes(1, "").varint(2, static_cast<uint64_t>(m.opset));
  Proto model;
  model.varint(1, 8).message(7, graph).message(8, opset);
  return model.str();
}

inline void write_model(const std::string& path, const TinyModel& m) {
  std::ofstream(path, std::ios::binary) << model_bytes(m);
}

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

// Maximum flow and minimum cut on a directed graph with f32 capacities: augmenting paths found by two
// search trees (one grown from the source, one from the sink) that persist between augmentations and
// are repaired by adopting orphans. Nodes and arcs are plain numbers; the graph knows nothing of images.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qv::algo {

class FlowGraph {
 public:
  static constexpr uint32_t kNone = 0xFFFFFFFFu;  // end of an arc list, and the mark of a free node
  static constexpr uint32_t kFree = 0xFFFFFFFFu;
  static constexpr uint32_t kTerminal = 0xFFFFFFFEu;
  static constexpr uint32_t kOrphan = 0xFFFFFFFDu;
  // A residual is usable only above this.
  static constexpr float kEpsilon = 1e-5f;

  // `node_count` nodes without links; room for 2 * edge_hint arcs is reserved.
  FlowGraph(uint32_t node_count, uint64_t edge_hint);

  // Adds capacity from the source and to the sink of `node`; the part that cancels is counted as
  // flow at once and the node keeps the difference. Calls accumulate.
  void add_terminal_weights(uint32_t node, float source_capacity, float sink_capacity);
  // Arc i -> j with `capacity` and arc j -> i with `reverse_capacity`, each put first in its tail's list.
  void add_edge(uint32_t i, uint32_t j, float capacity, float reverse_capacity);
  // Solves once and returns the total flow, including what add_terminal_weights counted.
  double max_flow();
  // After max_flow: 1 when the node lies in the source tree, 0 otherwise (unreached nodes are sink side).
  uint8_t is_source_side(uint32_t node) const;

  uint32_t node_count() const { return uint32_t(nodes_.size()); }
  uint64_t arc_count() const { return arcs_.size(); }

 private:
  struct Node {
    uint32_t first = kNone;
    uint32_t parent = kFree;
    uint32_t timestamp = 0;
    uint32_t distance = 0;
    float terminal = 0;
    uint8_t tree = 0;  // 0 source tree, 1 sink tree
    uint8_t active = 0;
  };
  struct Arc {
    uint32_t head;
    uint32_t next;
    float residual;
  };
  // First-in-first-out queue of node numbers over a ring that doubles when full.
  class Ring {
   public:
    bool empty() const { return size_ == 0; }
    void push_back(uint32_t v);
    void push_front(uint32_t v);
    uint32_t pop_front();

   private:
    void grow();
    std::vector<uint32_t> buf_;
    size_t head_ = 0, size_ = 0;
  };

  void make_orphan(uint32_t node);
  void set_active(uint32_t node);
  void augment(uint32_t middle);
  void adopt();

  std::vector<Node> nodes_;
  std::vector<Arc> arcs_;
  double flow_ = 0;
  uint32_t counter_ = 0;
  Ring active_, orphans_;
};

}  // namespace qv::algo

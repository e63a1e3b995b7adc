// The two-tree augmenting-path solver. Every tie is decided by list order (the most recently added
// arc first) and queue order, so a graph always gives the same cut.
#include "algo/segment/max_flow.hpp"

#include <algorithm>
#include <cmath>

namespace qv::algo {

// Finds a minimum cut by growing trees from both terminals until they touch, pushing flow along
// the joined path, and repairing the trees. Links go in first; max_flow then loops over growth,
// augment and adopt, and is_source_side reads the trees that remain. Arcs are stored in pairs, so
// a ^ 1 is the reverse of arc a. A node's parent is the arc leading from it towards its root, or
// one of the marker values. A positive terminal is capacity left from the source, a negative one
// capacity left to the sink.
void FlowGraph::Ring::grow() {
  const size_t cap = buf_.size();
  std::vector<uint32_t> next(std::max<size_t>(16, cap * 2));
  // Unrolls the ring so that the oldest entry lands at index 0; with an empty buffer the loop does
  // not run and no remainder by zero is taken.
  for (size_t k = 0; k < size_; ++k) next[k] = buf_[(head_ + k) % cap];
  buf_ = std::move(next);
  head_ = 0;
}

void FlowGraph::Ring::push_back(uint32_t v) {
  if (size_ == buf_.size()) grow();
  buf_[(head_ + size_) % buf_.size()] = v;
  ++size_;
}

void FlowGraph::Ring::push_front(uint32_t v) {
  if (size_ == buf_.size()) grow();
  // Adding the size before subtracting steps back without unsigned wrap: head 0 of 16 becomes 15.
  head_ = (head_ + buf_.size() - 1) % buf_.size();
  buf_[head_] = v;
  ++size_;
}

// The queue must not be empty; callers test that first.
uint32_t FlowGraph::Ring::pop_front() {
  const uint32_t v = buf_[head_];
  head_ = head_ + 1 == buf_.size() ? 0 : head_ + 1;
  --size_;
  return v;
}

FlowGraph::FlowGraph(uint32_t node_count, uint64_t edge_hint) : nodes_(node_count) {
  arcs_.reserve(size_t(2 * edge_hint));
}

void FlowGraph::add_terminal_weights(uint32_t node, float source_capacity, float sink_capacity) {
  Node& n = nodes_[node];
  const float d = n.terminal;
  // The leftover of earlier calls joins the side it belongs to. Capacities (5, 3) count 3 as flow
  // and leave 2; a further (0, 4) counts 2 more and leaves -2.
  if (d > 0)
    source_capacity += d;
  else
    sink_capacity -= d;
  flow_ += double(std::min(source_capacity, sink_capacity));
  n.terminal = source_capacity - sink_capacity;
}

void FlowGraph::add_edge(uint32_t i, uint32_t j, float capacity, float reverse_capacity) {
  // Arcs are added only in twos, so a is even and its partner is a + 1; the ^ 1 lookups depend on
  // this.
  const uint32_t a = uint32_t(arcs_.size());
  arcs_.push_back(Arc{j, nodes_[i].first, capacity});
  nodes_[i].first = a;
  arcs_.push_back(Arc{i, nodes_[j].first, reverse_capacity});
  nodes_[j].first = a + 1;
}

void FlowGraph::make_orphan(uint32_t node) {
  // Only the parent changes: the tree field must survive, because adopt looks for a new parent in
  // the same tree.
  nodes_[node].parent = kOrphan;
  orphans_.push_back(node);
}

void FlowGraph::set_active(uint32_t node) {
  if (nodes_[node].active) return;
  nodes_[node].active = 1;
  active_.push_back(node);
}

// The middle arc must run from the source tree to the sink tree. A first pass finds the smallest
// residual on the whole path, and a second pass applies it. Parent arcs point at the root, so flow
// runs against them (p ^ 1) on the source side and along them on the sink side.
void FlowGraph::augment(uint32_t middle) {
  const uint32_t tail = arcs_[middle ^ 1].head, front = arcs_[middle].head;
  float b = arcs_[middle].residual;
  uint32_t u = tail;
  while (nodes_[u].parent != kTerminal) {
    const uint32_t p = nodes_[u].parent;
    b = std::min(b, arcs_[p ^ 1].residual);
    u = arcs_[p].head;
  }
  b = std::min(b, nodes_[u].terminal);
  u = front;
  while (nodes_[u].parent != kTerminal) {
    const uint32_t p = nodes_[u].parent;
    b = std::min(b, arcs_[p].residual);
    u = arcs_[p].head;
  }
  b = std::min(b, -nodes_[u].terminal);

  arcs_[middle ^ 1].residual += b;
  arcs_[middle].residual -= b;
  u = tail;
  while (nodes_[u].parent != kTerminal) {
    const uint32_t p = nodes_[u].parent;
    arcs_[p].residual += b;
    arcs_[p ^ 1].residual -= b;
    // The next node is read before make_orphan overwrites the parent field.
    const uint32_t up = arcs_[p].head;
    if (arcs_[p ^ 1].residual <= kEpsilon) make_orphan(u);
    u = up;
  }
  nodes_[u].terminal -= b;
  if (nodes_[u].terminal <= kEpsilon) make_orphan(u);
  u = front;
  while (nodes_[u].parent != kTerminal) {
    const uint32_t p = nodes_[u].parent;
    arcs_[p ^ 1].residual += b;
    arcs_[p].residual -= b;
    const uint32_t up = arcs_[p].head;
    if (arcs_[p].residual <= kEpsilon) make_orphan(u);
    u = up;
  }
  nodes_[u].terminal += b;
  if (nodes_[u].terminal >= -kEpsilon) make_orphan(u);
  flow_ += double(b);
}

// Gives each orphan the nearest parent in its own tree whose chain still reaches a terminal, or
// frees it. Freeing can orphan its children, so the queue may grow while it is drained.
void FlowGraph::adopt() {
  constexpr uint32_t kMax = 0xFFFFFFFFu;
  while (!orphans_.empty()) {
    const uint32_t i = orphans_.pop_front();
    const uint8_t tree = nodes_[i].tree;
    uint32_t best = kNone, best_d = kMax;
    for (uint32_t a = nodes_[i].first; a != kNone; a = arcs_[a].next) {
      const float cap = tree == 1 ? arcs_[a].residual : arcs_[a ^ 1].residual;
      if (!(cap > kEpsilon)) continue;
      const uint32_t j = arcs_[a].head;
      if (nodes_[j].parent == kFree || nodes_[j].tree != tree) continue;
      uint32_t u = j, d = 0;
      bool valid = true;
      for (;;) {
        Node& n = nodes_[u];
        // A stamp equal to counter_ means this node's distance was already confirmed in this
        // round, so the walk can stop early.
        if (n.timestamp == counter_) {
          d = n.distance > kMax - d ? kMax : d + n.distance;
          break;
        }
        if (n.parent == kOrphan) {
          valid = false;
          break;
        }
        if (d < kMax) ++d;
        if (n.parent == kTerminal) {
          n.timestamp = counter_;
          n.distance = 1;
          break;
        }
        u = arcs_[n.parent].head;
      }
      if (!valid || d >= kMax) continue;
      // Walks the chain again to store the confirmed distances: for j two steps below a root, d is
      // 3, so j gets 3, its parent 2, and the root already holds 1.
      uint32_t v = d;
      for (u = j; nodes_[u].timestamp != counter_; u = arcs_[nodes_[u].parent].head) {
        nodes_[u].timestamp = counter_;
        nodes_[u].distance = v--;
      }
      if (d < best_d) best = a, best_d = d;
    }
    if (best != kNone) {
      nodes_[i].parent = best;
      nodes_[i].timestamp = counter_;
      nodes_[i].distance = best_d + 1;
      continue;
    }
    nodes_[i].parent = kFree;
    for (uint32_t a = nodes_[i].first; a != kNone; a = arcs_[a].next) {
      const uint32_t j = arcs_[a].head;
      Node& n = nodes_[j];
      if (n.parent == kFree || n.tree != tree) continue;
      const float cap = tree == 1 ? arcs_[a].residual : arcs_[a ^ 1].residual;
      // Neighbours with spare capacity towards the freed node become active again, since they may
      // now reclaim it.
      if (cap > kEpsilon && !n.active) set_active(j);
      // The marker values are not below kOrphan, so this test keeps them from being used as arc
      // indices.
      if (n.parent < kOrphan && arcs_[n.parent].head == i) make_orphan(j);
    }
  }
}

double FlowGraph::max_flow() {
  const uint32_t count = uint32_t(nodes_.size());
  for (uint32_t i = 0; i < count; ++i) {
    Node& n = nodes_[i];
    n.active = 0;
    n.timestamp = 0;
    // Nodes whose terminal capacities nearly cancel start free and join a tree only when growth
    // reaches them.
    if (std::abs(n.terminal) > kEpsilon) {
      n.tree = n.terminal < 0 ? 1 : 0;
      n.parent = kTerminal;
      n.distance = 1;
      n.active = 1;
      active_.push_back(i);
    } else {
      n.parent = kFree;
    }
  }
  counter_ = 0;
  for (;;) {
    if (active_.empty()) return flow_;
    const uint32_t i = active_.pop_front();
    Node& ni = nodes_[i];
    ni.active = 0;
    // The node may have been freed by adopt while it waited in the queue.
    if (ni.parent == kFree) continue;
    uint32_t middle = kNone;
    for (uint32_t a = ni.first; a != kNone; a = arcs_[a].next) {
      const float cap = ni.tree == 0 ? arcs_[a].residual : arcs_[a ^ 1].residual;
      if (!(cap > kEpsilon)) continue;
      const uint32_t j = arcs_[a].head;
      Node& nj = nodes_[j];
      if (nj.parent == kFree) {
        nj.tree = ni.tree;
        // Arc a runs from i to j, so its partner is the one that leads from j to its parent.
        nj.parent = a ^ 1;
        nj.timestamp = ni.timestamp;
        nj.distance = ni.distance + 1;
        set_active(j);
      } else if (nj.tree != ni.tree) {
        // Turns the arc so that it always leads from the source tree to the sink tree, as augment
        // expects.
        middle = ni.tree == 0 ? a : a ^ 1;
        break;
      } else if (nj.timestamp <= ni.timestamp && nj.distance > ni.distance) {
        nj.parent = a ^ 1;
        nj.timestamp = ni.timestamp;
        nj.distance = ni.distance + 1;
      }
    }
    if (middle == kNone) continue;
    // The scan stopped at the first contact, so the node goes back to the front to have its
    // remaining arcs examined.
    if (!nodes_[i].active) {
      nodes_[i].active = 1;
      active_.push_front(i);
    }
    // Outdates all distance stamps at once, as the coming augmentation may break the chains they
    // describe.
    ++counter_;
    augment(middle);
    adopt();
  }
}

uint8_t FlowGraph::is_source_side(uint32_t node) const {
  const Node& n = nodes_[node];
  // A free node's tree field is stale or still the default 0, so the parent has to be tested too.
  return n.parent != kFree && n.tree == 0 ? 1 : 0;
}

}  // namespace qv::algo

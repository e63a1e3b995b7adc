// Random small graphs: the flow value equals the one the library's own two-tree solver finds on
// the same graph (terminal capacities as arcs from a source and to a sink node).
#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/boykov_kolmogorov_max_flow.hpp>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "algo/segment/max_flow.hpp"

namespace {

using Traits = boost::adjacency_list_traits<boost::vecS, boost::vecS, boost::directedS>;
using Graph = boost::adjacency_list<
    boost::vecS, boost::vecS, boost::directedS, boost::property<boost::vertex_index_t, long,
    boost::property<boost::vertex_color_t, boost::default_color_type,
    boost::property<boost::vertex_distance_t, long, boost::property<boost::vertex_predecessor_t, Traits::edge_descriptor>>>>,
    boost::property<boost::edge_capacity_t, double,
    boost::property<boost::edge_residual_capacity_t, double, boost::property<boost::edge_reverse_t, Traits::edge_descriptor>>>>;

void add(Graph& g, size_t a, size_t b, double c) {
  auto cap = boost::get(boost::edge_capacity, g);
  auto rev = boost::get(boost::edge_reverse, g);
  const auto e = boost::add_edge(a, b, g).first, r = boost::add_edge(b, a, g).first;
  cap[e] = c, cap[r] = 0, rev[e] = r, rev[r] = e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint32_t n = 1 + data[0] % 12;
  size_t at = 1;
  auto next = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
  qv::algo::FlowGraph fg(n, 16);
  Graph g(n + 2);
  const size_t s = n, t = n + 1;
  double cancelled = 0;  // what add_terminal_weights counts at once: the capacities a node shares
  for (uint32_t i = 0; i < n; ++i) {
    // Whole-number capacities keep both solvers' sums exact.
    const float src = float(next() % 8), snk = float(next() % 8);
    fg.add_terminal_weights(i, src, snk);
    const double m = std::min(src, snk);
    cancelled += m;
    if (src - m > 0) add(g, s, i, src - m);
    if (snk - m > 0) add(g, i, t, snk - m);
  }
  const size_t edges = next() % 24;
  for (size_t k = 0; k < edges; ++k) {
    const uint32_t i = next() % n, j = next() % n;
    const float c = float(next() % 8), r = float(next() % 8);
    if (i == j) continue;
    fg.add_edge(i, j, c, r);
    if (c > 0) add(g, i, j, c);
    if (r > 0) add(g, j, i, r);
  }
  const double ours = fg.max_flow();
  const double theirs = boost::boykov_kolmogorov_max_flow(g, s, t) + cancelled;
  if (std::abs(ours - theirs) > 1e-3) std::abort();
  return 0;
}

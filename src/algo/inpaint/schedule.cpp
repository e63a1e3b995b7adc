// The inpainter's schedule: the bounded search's bands at once, each a wavefront of blocks whose rows are
// put aside and resumed rather than spun on, with the votes and refreshes they wait for; and the levels
// from the coarsest down, with the task groups that make a level's buffers and maps ahead of its turn.
#include <tbb/blocked_range.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_for_each.h>
#include <tbb/partitioner.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "algo/inpaint.hpp"
#include "algo/inpaint/pyramid_p.hpp"
#include "algo/inpaint/search_p.hpp"
#include "algo/inpaint/state_p.hpp"
#include "algo/inpaint/vote_p.hpp"
#include "algo/poisson.hpp"
#include "base/fault.hpp"
#include "raster/vector_level.hpp"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace qv::algo::inpaint {

namespace {

inline void cpu_pause() {
#if defined(__x86_64__)
  _mm_pause();
#endif
}

// The runs of columns a band's pass is cut into, at most `most`, from what its last pass took in its
// blocks (0: not known, as for a level's first pass, which is its dearest). A thread taking over a
// block costs about as much as a cheap block (a converged one rejects most candidates at their first
// row): a cheap pass runs whole on one thread, a dearer one in as many runs as weigh the wavefront's
// length against its hand-offs.
size_t band_chunks(uint64_t work_ns, size_t most) {
  constexpr uint64_t kOneThread = 30'000;  // below this a pass runs on one thread
  constexpr double kHandOff = 1'000;       // about what a hand-off costs
  if (work_ns == 0) return most;
  if (work_ns < kOneThread) return 1;
  // A pass of n runs takes about (rows + n - 1) (work / (rows n) + hand-off), least near n = sqrt(work
  // / hand-off).
  return std::clamp<size_t>(size_t(std::sqrt(double(work_ns) / kHandOff)), std::min<size_t>(2, most), most);
}

// The iteration's distance refresh, then passes first_pass .. first_pass + passes - 1 of its search, odd
// passes reversed, after the last iteration's vote when one is given; false when cancelled.
bool search_passes_bounded(PatchMatchState& st, SearchBlock search_block, OrderedSums refresh,
                           uint64_t first_pass, size_t passes, uint64_t seed, int32_t radius,
                           VoteJob* vote = nullptr) {
  // Bands neither read nor write each other's rows and draw from their own streams, so they run at once
  // and each goes on to its next pass when its own last one is done; within a band, the blocks run as
  // a wavefront. The band's last block waits, through the others, on every block of its pass, so it
  // starts the next pass. A target's search reads only its own distance, so a row's first block of the
  // first pass waits also for the refresh of its row, and no longer than that: the band's first rows
  // are searched while its later ones, and other bands, are still refreshed.
  const size_t w = st.width;
  const SearchSteps steps(radius);
  const uint64_t end_pass = first_pass + passes;
  std::vector<BandScan> scans;
  const size_t bands = (st.height + 15) / 16;
  if (st.band_work.size() < bands) st.band_work.resize(bands, 0);
  for (size_t band = 0; band < bands; ++band) {
    BandScan b;
    b.band = band, b.first = band * 16, b.last = std::min(b.first + 16, st.height), b.pass = first_pass;
    if (st.target_row[b.last] == st.target_row[b.first]) continue;
    b.x0 = w, b.x1 = 0;
    for (size_t y = b.first; y < b.last; ++y)
      if (st.target_row[y + 1] > st.target_row[y]) {
        b.x0 = std::min<size_t>(b.x0, st.targets[st.target_row[y]] - y * w);
        b.x1 = std::max<size_t>(b.x1, st.targets[st.target_row[y + 1] - 1] - y * w + 1);
      }
    b.cut(band_chunks(st.band_work[band], b.most_chunks()));
    scans.push_back(std::move(b));
  }
  // One thread has nothing to share the wavefront with: its waits, marks and clock reads per block
  // were a tenth of a one-thread search, which runs in scan order as a small one does.
  const bool one_thread =
      tbb::this_task_arena::max_concurrency() <= 1 ||
      tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism) <= 1;
  const bool small = st.targets.size() * passes < 512 || one_thread;
  if (vote && (passes == 0 || scans.empty() || small || !vote->pooled())) {
    if (!vote->run()) return false;
    vote = nullptr;
  }
  if (passes == 0 || scans.empty()) return refresh_bounded(st, refresh);
  // A search too small to share, or on one thread, runs in scan order here.
  if (small) {
    for (size_t y = 0; y < st.height; y += 32) {
      if (st.cancel()) return false;
      refresh_targets(st, refresh, st.target_row[y], st.target_row[std::min(y + 32, st.height)]);
    }
    for (BandScan& b : scans)
      for (b.cut(1); b.pass < end_pass; ++b.pass) {
        if (st.cancel()) return true;
        for (size_t k = 0; k < b.rows(); ++k)
          for (size_t c = 0; c < b.chunks; ++c) search_block(st, b, seed, steps, k, c);
      }
    return true;
  }
  // An item is row k of a band's pass from its first block (c = 0) or, put aside, from block
  // c - kResumed; (c = kRefreshRow) the refresh of the band's row k; or (c = kVoteRow) the vote of the
  // hole box's row k. The vote of a row reads the matches and distances of the targets up to r rows
  // away and writes the hole pixels of its row, which the patches of the targets up to r rows away
  // hold; a band's refresh starts once the votes of all those rows are done.
  struct Block {
    uint32_t scan, k, c;
  };
  constexpr uint32_t kRefreshRow = std::numeric_limits<uint32_t>::max(), kVoteRow = kRefreshRow - 1;
  constexpr uint32_t kResumed = 1u << 30;
  std::vector<Block> starts;
  const auto voting = std::make_unique<std::atomic<uint32_t>[]>(scans.size());
  const int64_t r = st.r;
  // The vote rows a band waits for: [first - r, last + r) within the vote's rows.
  auto near_band = [&](const BandScan& b, int64_t y) {
    return y + r >= int64_t(b.first) && y < int64_t(b.last) + r;
  };
  // The rows refreshed: those with targets, and the first in scan order, whose refresh starts the
  // band's first block when it has none.
  auto refreshed = [&](const BandScan& b, size_t y) {
    return st.target_row[y + 1] > st.target_row[y] || y == (b.pass % 2 == 1 ? b.last - 1 : b.first);
  };
  auto add_refresh = [&](size_t s, auto&& add) {
    const BandScan& b = scans[s];
    for (size_t y = b.first; y < b.last; ++y)
      if (refreshed(b, y)) add(Block{uint32_t(s), uint32_t(y - b.first), kRefreshRow});
  };
  if (vote)
    for (int64_t y = vote->first_row(); y < vote->end_row(); ++y)
      starts.push_back({0, uint32_t(y - vote->first_row()), kVoteRow});
  for (size_t s = 0; s < scans.size(); ++s) {
    BandScan& b = scans[s];
    b.waits = std::make_unique<std::atomic<uint8_t>[]>(b.rows());
    b.done = std::make_unique<std::atomic<uint32_t>[]>(b.rows());
    b.parked = std::make_unique<std::atomic<uint32_t>[]>(b.rows());
    b.work = std::make_unique<std::atomic<uint64_t>>(0);
    b.arm();
    for (size_t k = 0; k < b.rows(); ++k) {
      const size_t y = b.pass % 2 == 1 ? b.last - 1 - k : b.first + k;
      if (refreshed(b, y)) b.waits[k].fetch_add(1, std::memory_order_relaxed);
    }
    uint32_t votes = 0;
    if (vote)
      for (int64_t y = vote->first_row(); y < vote->end_row(); ++y) votes += near_band(b, y);
    voting[s].store(votes, std::memory_order_relaxed);
    if (votes == 0) add_refresh(s, [&](Block blk) { starts.push_back(blk); });
  }
  std::atomic<bool> stop = false;
  tbb::parallel_for_each(starts.begin(), starts.end(), [&](Block blk, tbb::feeder<Block>& feed) {
    if (blk.c == kVoteRow) {
      const int64_t y = vote->first_row() + int64_t(blk.k);
      vote->rows(y, y + 1);
      for (size_t s = 0; s < scans.size(); ++s)
        if (near_band(scans[s], y) && voting[s].fetch_sub(1, std::memory_order_acq_rel) == 1)
          add_refresh(s, [&](Block next) { feed.add(next); });
      return;
    }
    BandScan& b = scans[blk.scan];
    const size_t rows = b.rows();
    uint32_t k = blk.k, from = blk.c & ~kResumed;
    bool resumed = (blk.c & kResumed) != 0;
    if (blk.c == kRefreshRow) {
      if (st.cancel()) stop = true;
      const size_t y = b.first + blk.k;
      if (!stop) refresh_targets(st, refresh, st.target_row[y], st.target_row[y + 1]);
      if (stop) return;
      // The row refreshed may start, once the row before it has.
      k = uint32_t(b.pass % 2 == 1 ? b.last - 1 - y : y - b.first), from = 0, resumed = false;
      if (b.waits[k].fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    }
    auto ready = [&](size_t row) { return b.waits[row].fetch_sub(1, std::memory_order_acq_rel) == 1; };
    using Clock = std::chrono::steady_clock;
    auto spent = [](Clock::time_point t0) {
      return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t0).count());
    };
    // Whether block c of row k may run: the block above it is done, or done within a short spin (the
    // row above is running). Otherwise row k is put aside, and the row above goes on with it as a task
    // when that block is done: a thread of the row above may have lost its processor, and spinning
    // on would only burn this one's. Either side finds the other's mark (both are sequentially
    // consistent), and the exchange on `parked` gives the row to exactly one of them. A mark names the
    // pass too: a thread of the row above may look for one after its last block, when the band may
    // already be in its next pass and the row below put aside there at the same block.
    uint32_t pass_mark = 0;
    auto mark_of = [&](uint32_t c) { return pass_mark | (c + 1); };
    auto above_done = [&](uint32_t c) {
      // Mostly the block above is done already, and then no clock is read.
      if (b.done[k - 1].load(std::memory_order_acquire) > c) return true;
      const auto t0 = Clock::now();
      for (unsigned spins = 1; b.done[k - 1].load(std::memory_order_acquire) <= c; ++spins) {
        if (spins % 32 == 0 && int64_t(spent(t0)) > st.row_wait_ns) {
          b.parked[k].store(mark_of(c));
          if (b.done[k - 1].load() <= c) return false;
          uint32_t mark = mark_of(c);
          return b.parked[k].compare_exchange_strong(mark, 0);
        }
        cpu_pause();
      }
      return true;
    };
    // Row k of the band's pass from block `from`. A row of several blocks lets the next row start at
    // once, and each of its blocks waits for the block above it as above_done says, where handing a
    // block to another thread as a task waits for a thread to take it, about as long as a block takes.
    // A row of one block runs the rows after it here.
    for (;;) {
      const size_t chunks = b.chunks;
      pass_mark = uint32_t(b.pass % 0x8000) << 16;  // blocks number at most a band's 16 rows
      if (chunks > 1) {
        if (!resumed && k + 1 < rows && ready(k + 1)) feed.add({blk.scan, k + 1, 0});
        // A block's time runs from the end of the one before it unless it waited: a clock read is a
        // good part of a block of one or two targets.
        Clock::time_point t0 = Clock::now();
        for (uint32_t c = from; c < chunks; ++c) {
          if (k > 0 && b.done[k - 1].load(std::memory_order_acquire) <= c) {
            if (!above_done(c)) return;
            t0 = Clock::now();
          }
          if (st.cancel()) stop = true;
          if (stop) return;
          search_block(st, b, seed, steps, k, c);
          const auto t1 = Clock::now();
          b.work->fetch_add(uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count()),
                            std::memory_order_relaxed);
          t0 = t1;
          b.done[k].store(c + 1);
          if (k + 1 < rows && b.parked[k + 1].load() == mark_of(c)) {
            uint32_t mark = mark_of(c);
            if (b.parked[k + 1].compare_exchange_strong(mark, 0)) feed.add({blk.scan, k + 1, kResumed | c});
          }
        }
        if (k + 1 < rows) return;
      } else {
        if (st.cancel()) stop = true;
        if (stop) return;
        const auto t0 = Clock::now();
        search_block(st, b, seed, steps, k, 0);
        b.work->fetch_add(spent(t0), std::memory_order_relaxed);
        if (k + 1 < rows) {
          if (!ready(k + 1)) return;
          ++k;
          continue;
        }
      }
      // The band's last row is done, and with it every block of the pass: the next pass starts here.
      st.band_work[b.band] = b.work->exchange(0, std::memory_order_relaxed);
      if (++b.pass == end_pass) return;
      b.cut(band_chunks(st.band_work[b.band], b.most_chunks()));
      b.arm();
      k = 0, from = 0, resumed = false;
    }
  });
  return !stop && !(vote && vote->stopped());
}

}  // namespace

}  // namespace qv::algo::inpaint

namespace qv::algo {

using namespace inpaint;

InpaintOutcome inpaint_multiscale(size_t width, size_t height, size_t channels, std::span<const float> pixels,
                                  std::span<const uint8_t> mask, const InpaintParams& params,
                                  const InpaintHooks& hooks) {
  return inpaint_multiscale(width, height, channels, pixels, mask, params, hooks, PatchSearch::Bounded,
                            raster::best_vector_level());
}

InpaintOutcome inpaint_multiscale(size_t width, size_t height, size_t channels, std::span<const float> pixels,
                                  std::span<const uint8_t> mask, const InpaintParams& params,
                                  const InpaintHooks& hooks, PatchSearch search, raster::VectorLevel level,
                                  int64_t row_wait_ns) {
  QV_ASSERT(pixels.size() == width * height * channels && mask.size() == width * height,
            "inpaint_multiscale: pixel or mask length does not match the size");
  auto cancel = [&] { return hooks.cancelled && hooks.cancelled(); };
  // Waits for a group's tasks when it goes, so that no return leaves one running.
  struct Waiter {
    tbb::task_group& group;
    ~Waiter() {
      try {
        group.wait();
      } catch (...) {  // a failure already met is reported where the work waits for the group
      }
    }
  };
  // A level's search buffers, made ahead of its turn.
  struct LevelBuffers {
    std::vector<float> image, dist;  // the image at the finest level only
    std::vector<Match> nnf;
    std::vector<uint8_t> target, source;
    void make(size_t count) {
      target.assign(count, 0), source.assign(count, 0);
      nnf.assign(count, Match{}), dist.assign(count, kInf);
    }
  };
  const int32_t r = int32_t(std::max<size_t>(params.patch_radius, 1));
  const size_t D = size_t(2 * r + 1);
  // The first coarser level's buffers, a quarter of the image's, cost a page fault per 4 KiB of fresh
  // memory: they are made while the mask is scanned, whenever the image is large enough to have that
  // level, and dropped when the hole turns out too small for it.
  const size_t first_w = width - width / 2, first_h = height - height / 2;
  const bool pooled = tbb::this_task_arena::max_concurrency() > 1 &&
                      tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism) > 1;
  const bool early_first = pooled && width / 2 >= 3 * D && height / 2 >= 3 * D;
  std::vector<float> first_pixels;
  std::vector<uint8_t> first_mask;
  LevelBuffers coarsest_made;  // made while the coarsest level's means are taken
  tbb::task_group early;
  const Waiter early_waiter{early};
  if (early_first)
    early.run([&first_pixels, &first_mask, count = first_w * first_h, channels] {
      first_pixels.assign(count * channels, 0.0f);
      first_mask.assign(count, 0);
    });
  std::vector<Level> levels(1);
  // Level 0's samples are the caller's own, read in place rather than copied.
  const HoleBox box = scan_mask(width, height, mask, levels[0].box, levels[0].mask);
  if (width == 0 || height == 0 || !box.any)
    return {InpaintStatus::Filled, std::vector<float>(pixels.begin(), pixels.end())};
  levels[0].w = width, levels[0].h = height;
  std::vector<size_t> extents{std::max(box.x1 - box.x0, box.y1 - box.y0)};
  for (;;) {
    if (cancel()) return {InpaintStatus::Cancelled, {}};
    if (extents.back() <= 2 * D) break;
    const Level& last = levels.back();
    const std::span<const float> last_pixels =
        levels.size() == 1 ? pixels : std::span<const float>(last.pixels);
    if (last.w / 2 < 3 * D || last.h / 2 < 3 * D) break;
    Level next;
    // A coarse pixel is a hole when any of the fine ones it averages is.
    next.box = {last.box.x0 / 2, last.box.y0 / 2, (last.box.x1 - 1) / 2 + 1, (last.box.y1 - 1) / 2 + 1, true};
    next.w = last.w - last.w / 2;
    next.h = last.h - last.h / 2;
    if (levels.size() == 1 && early_first) {
      early.wait();
      next.pixels = std::move(first_pixels), next.mask = std::move(first_mask);
    } else {
      next.pixels.assign(next.w * next.h * channels, 0.0f);
      next.mask.assign(next.w * next.h, 0);
    }
    // The level that ends the pyramid (by the tests above, one level on) has its search's buffers made
    // while its means are taken.
    const bool ends = (extents.back() + 1) / 2 <= 2 * D || next.w / 2 < 3 * D || next.h / 2 < 3 * D;
    if (ends && pooled) early.run([&coarsest_made, count = next.w * next.h] { coarsest_made.make(count); });
    take_means(last, last_pixels, channels, next);
    levels.push_back(std::move(next));
    extents.push_back((extents.back() + 1) / 2);
  }
  double total = 0;
  for (const Level& l : levels) total += double(l.w * l.h);
  total = std::max(total, 1.0);
  double done = 0;

  const size_t n = levels.size();
  std::vector<float> prev_image;
  std::vector<Match> prev_nnf;
  size_t pw = 0, ph = 0;
  bool prev_field = false;
  const std::function<bool()> cancelled = hooks.cancelled;
  const SearchBlock search_block = pick_search_block(level);
  const VoteSums vote_sums = pick_vote_sums(level);
  const OrderedSums ordered_sums = pick_ordered_sums(level);
  // The lane sums' error bound stays far below a unit in the last place of a distance's interval.
  const bool may_bound = search == PatchSearch::Bounded && 4.0 * double(D * D * channels) * 0x1p-24 < 0.01;
  std::vector<float> weight;
  SigmaScratch finite;
  // The finer levels' buffers are the largest, and fresh memory costs a page fault per 4 KiB (the
  // finest level's copy of the samples took longer than the coarsest level's search): they are made
  // while the coarsest level runs. The waiter is declared after them, so no return leaves a task
  // running.
  std::vector<LevelBuffers> made(n);
  std::vector<LevelMaps> ahead(n);
  tbb::task_group making;
  const Waiter waiter{making};
  if (n == 1) made[0].image.assign(pixels.begin(), pixels.end());
  // Level 0's samples are checked while the coarser levels run; the pyramid checked the coarser levels'
  // means as it made them.
  if (n > 1)
    making.run([&made, &levels, pixels] {
      made[0].image.assign(pixels.begin(), pixels.end());
      levels[0].bounded = bounded_samples(pixels);
    });
  for (size_t L = 0; L + 1 < n; ++L)
    making.run([&, L] {
      const Level& lv = levels[L];
      made[L].make(lv.w * lv.h);
      LevelMaps& maps = ahead[L];
      maps.target = std::move(made[L].target), maps.source = std::move(made[L].source);
      map_level(maps, lv.w, lv.h, lv.mask, lv.box, r, may_bound, hooks.cancelled);
    });
  for (size_t L = n; L-- > 0;) {
    if (cancel()) return {InpaintStatus::Cancelled, {}};
    Level& lv = levels[L];  // taken apart: nothing reads a level after its turn
    const size_t w = lv.w, h = lv.h;
    PatchMatchState st;
    st.width = w, st.height = h, st.channels = channels, st.r = r, st.cancelled = &cancelled;
    st.row_wait_ns = row_wait_ns;
    LevelBuffers& buffers = L + 1 < n || n == 1 ? made[L] : coarsest_made;
    if (L + 1 < n) making.wait();
    if (L == n - 1 && n > 1) early.wait();
    const bool buffers_made = buffers.target.size() == w * h;
    if (L == 0)
      st.image = std::move(buffers.image);
    else
      st.image = std::move(lv.pixels);
    st.hole = std::move(lv.mask);
    const HoleBox near = lv.box;
    st.box = near;
    // The hole pixels' first values, the membrane seed at the coarsest level and the level before's at a
    // finer one, are set in a task while the maps and the initial matches, which read only the hole, are
    // made. A finer level's are checked for the bounded search's range as they are copied.
    std::atomic<bool> copied_in_range = true;
    tbb::task_group filling;  // declared after what its tasks write, so that no return leaves one running
    const Waiter fill_waiter{filling};
    if (L == n - 1) {
      filling.run(
          [&] { poisson_blend_in_place(uint32_t(w), uint32_t(h), uint32_t(channels), st.image, st.hole); });
    } else {
      // Each row's copy waits on memory more than it computes, so a large hole's rows are shared.
      auto copy_rows = [&](const tbb::blocked_range<size_t>& rows) {
        bool in_range = true;
        for (size_t y = rows.begin(); y != rows.end(); ++y)
          for (size_t x = near.x0; x < near.x1; ++x) {
            if (!st.hole[y * w + x]) continue;
            const size_t px = std::min(x / 2, pw - 1), py = std::min(y / 2, ph - 1);
            const float* from = prev_image.data() + (py * pw + px) * channels;
            float* to = st.image.data() + (y * w + x) * channels;
            if (channels == 4) {
              std::memcpy(to, from, 4 * sizeof(float));  // a fixed size copies without a call
            } else {
              std::copy_n(from, channels, to);
            }
            for (size_t c = 0; c < channels; ++c) in_range &= std::fabs(to[c]) < kBoundedMagnitude;
          }
        if (!in_range) copied_in_range.store(false, std::memory_order_relaxed);
      };
      filling.run([&near, copy_rows] {  // the lambda by value: this block ends before the task
        const tbb::blocked_range<size_t> rows(near.y0, near.y1, 8);
        if ((near.x1 - near.x0) * (near.y1 - near.y0) < kParallelPixels / 8) {
          copy_rows(rows);
        } else {
          tbb::parallel_for(rows, copy_rows);
        }
      });
    }
    LevelMaps& maps = ahead[L];
    if (L == n - 1) {
      if (buffers_made) {
        maps.target = std::move(buffers.target), maps.source = std::move(buffers.source);
      } else {
        maps.target.assign(w * h, 0), maps.source.assign(w * h, 0);
      }
      map_level(maps, w, h, st.hole, near, r, may_bound, hooks.cancelled);
    }
    if (maps.cancelled) return {InpaintStatus::Cancelled, {}};
    st.target = std::move(maps.target), st.source = std::move(maps.source);
    st.source_row = std::move(maps.source_row), st.target_row = std::move(maps.target_row);
    st.targets = std::move(maps.targets), st.holes = std::move(maps.holes);
    const size_t tx0 = maps.tx0, tx1 = maps.tx1, ty0 = maps.ty0, ty1 = maps.ty1;
    const size_t sources = st.source_row[h];
    if (sources > 0) {
      uint64_t u = (uint64_t(L) << 20) ^ uint64_t(params.seed) ^ kGolden;
      if (L + 1 < n || buffers_made) {
        st.nnf = std::move(buffers.nnf), st.dist = std::move(buffers.dist);
      } else {
        st.nnf.assign(w * h, Match{});
        st.dist.assign(w * h, kInf);
      }
      // A target takes the upsampled match of the level before when that is a source here, else a random
      // source. The upsampled ones are set row by row in tasks on a large level; the random ones draw from
      // one stream in raster order, so they are set after, in order, on this thread.
      auto upsampled = [&](size_t x, size_t y) -> bool {
        if (!prev_field || x / 2 >= pw || y / 2 >= ph) return false;
        const Match p = prev_nnf[(y / 2) * pw + x / 2];
        const int64_t cx = 2 * int64_t(p.x), cy = 2 * int64_t(p.y);
        if (cx < 0 || cy < 0 || cx > INT32_MAX || cy > INT32_MAX) return false;
        const int64_t qx = cx + int64_t(x & 1), qy = cy + int64_t(y & 1);
        if (!st.is_source(qx, qy)) return false;
        st.nnf[y * w + x] = {int32_t(qx), int32_t(qy)};
        return true;
      };
      std::vector<uint8_t> row_unset(h, 0);
      std::atomic<bool> stop_field = false;
      auto upsample_rows = [&](const tbb::blocked_range<size_t>& rows) {
        if (cancel()) stop_field = true;
        if (stop_field) return;
        for (size_t y = rows.begin(); y != rows.end(); ++y)
          for (size_t x = tx0; x < tx1; ++x)
            if (st.target[y * w + x] && !upsampled(x, y)) row_unset[y] = 1;
      };
      if (w * h < kParallelPixels || !prev_field) {
        for (size_t y = ty0; y < ty1 && !stop_field; y += 32) upsample_rows({y, std::min(y + 32, ty1)});
      } else {
        tbb::parallel_for(tbb::blocked_range<size_t>(ty0, ty1, 32), upsample_rows, tbb::simple_partitioner());
      }
      if (stop_field) return {InpaintStatus::Cancelled, {}};
      // The k-th source in raster order, from a list made when the first target needs one (the coarsest
      // level and a level after a skipped one).
      std::vector<uint32_t> source_list;
      for (size_t y = ty0; y < ty1; ++y) {
        if (!row_unset[y]) continue;
        for (size_t x = tx0; x < tx1; ++x) {
          if (!st.target[y * w + x] || upsampled(x, y)) continue;
          if (source_list.empty()) {
            source_list.reserve(sources);
            for (size_t k = 0; k < w * h; ++k)
              if (st.source[k]) source_list.push_back(uint32_t(k));
          }
          const uint32_t at = source_list[draw(u) % sources];
          st.nnf[y * w + x] = {int32_t(at % w), int32_t(at / w)};
        }
      }
    }
    filling.wait();
    // A single level's samples are the caller's, checked here. Otherwise the pyramid checked the level's
    // known samples as it made them, and only the hole pixels are new: from the membrane fill at the
    // coarsest level (which leaves known pixels as they are), from the level before at a finer one.
    if (n == 1) {
      st.bounded = may_bound && bounded_samples(st.image);
    } else if (L != n - 1) {
      st.bounded = may_bound && lv.bounded && copied_in_range;
    } else {
      st.bounded = may_bound && lv.bounded;
      for (size_t k = 0; k < st.holes.size() && st.bounded; ++k)
        for (size_t c = 0; c < channels; ++c)
          st.bounded &= std::fabs(st.image[size_t(st.holes[k]) * channels + c]) < kBoundedMagnitude;
    }
    if (sources == 0) {
      if (L == 0) return {InpaintStatus::NoSource, {}};
      prev_image = std::move(st.image);
      prev_field = false;
      pw = w, ph = h;
      continue;
    }
    const bool coarsest = L == n - 1;
    const bool light = !coarsest && extents[L] > params.large_extent;
    size_t iterations = params.coarse_iterations, passes = params.passes;
    if (light) {
      iterations = 1, passes = 1;
    } else if (!coarsest) {
      const size_t shift = n - 1 - L;
      iterations =
          std::max(shift >= 64 ? size_t{0} : params.coarse_iterations >> shift, params.min_iterations);
    }
    const auto wide = int32_t(std::min<size_t>(std::max(w, h), INT32_MAX));
    const int32_t base_radius = std::min<int32_t>(wide, int32_t(4 * D));
    const uint64_t level_seed = uint64_t(L) * 1000 + uint64_t(params.seed);
    auto radius_of = [&](size_t t) { return light ? 2 : (coarsest || t == 0) ? wide : base_radius; };
    for (size_t t = 0; t < iterations; ++t) {
      if (!st.bounded) {
        for (size_t i = 0; i < w * h; ++i) {
          if (i % (32 * w) == 0 && cancel()) return {InpaintStatus::Cancelled, {}};
          if (!st.target[i]) continue;
          st.dist[i] = st.distance(int32_t(i % w), int32_t(i / w), st.nnf[i].x, st.nnf[i].y, kInf);
        }
      }
      const int32_t radius = radius_of(t);
      // An iteration after the first had its refresh and search run with the last vote.
      if (st.bounded && t == 0) {
        if (cancel()) return {InpaintStatus::Cancelled, {}};
        if (!search_passes_bounded(st, search_block, ordered_sums, uint64_t(t * passes), passes,
                                   level_seed + t, radius))
          return {InpaintStatus::Cancelled, {}};
      }
      for (size_t l = 0; l < passes && !st.bounded; ++l) {
        if (cancel()) return {InpaintStatus::Cancelled, {}};
        const uint64_t pass = uint64_t(t * passes + l);
        search_pass(st, pass, level_seed + t, pass % 2 == 1, radius);
      }
      if (cancel()) return {InpaintStatus::Cancelled, {}};
      float sigma2 = 1.0f;
      if (st.bounded) {
        sigma2 = vote_sigma2(finite, st.dist, st.targets);
      } else {
        sigma2 = vote_sigma2(finite, [&](auto&& add) {
          for (size_t i = 0; i < w * h; ++i)
            if (st.target[i] == 1) add(st.dist[i]);
        });
      }
      if (st.bounded && t + 1 < iterations) {
        // The next iteration's refresh and search of a band wait only for the votes of the rows near it.
        VoteJob vote(st, sigma2, weight, vote_sums);
        if (!search_passes_bounded(st, search_block, ordered_sums, uint64_t((t + 1) * passes), passes,
                                   level_seed + t + 1, radius_of(t + 1), &vote))
          return {InpaintStatus::Cancelled, {}};
      } else if (st.bounded) {
        if (!vote_step_bounded(st, sigma2, weight, vote_sums)) return {InpaintStatus::Cancelled, {}};
      } else {
        vote_step(st, sigma2);
      }
      if (cancel()) return {InpaintStatus::Cancelled, {}};
    }
    done += double(w * h);
    if (hooks.progress && std::isfinite(done / total)) hooks.progress(float(std::min(done / total, 1.0)));
    prev_image = std::move(st.image);
    prev_nnf = std::move(st.nnf);
    prev_field = true;
    pw = w, ph = h;
  }
  return {InpaintStatus::Filled, std::move(prev_image)};
}

std::optional<std::vector<float>> content_aware_inpaint(size_t width, size_t height, size_t channels,
                                                        std::span<const float> pixels,
                                                        std::span<const uint8_t> mask,
                                                        const InpaintParams& params,
                                                        const InpaintHooks& hooks) {
  InpaintOutcome out = inpaint_multiscale(width, height, channels, pixels, mask, params, hooks);
  if (out.status != InpaintStatus::Filled) return std::nullopt;
  return std::move(out.pixels);
}

}  // namespace qv::algo

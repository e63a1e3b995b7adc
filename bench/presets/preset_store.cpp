// The brush preset store: encoding and naming a 4 MP 16-bit tip against zlib's compress2 at level 1 and
// BLAKE3 over the same bytes; loading a store of 1,000 presets and its tips on 16 threads against reading
// and inflating the same files on the pool; an unchanged save against comparing the bitmaps; and reading a
// group file of 50,000 presets against nlohmann's parse plus the value readers of the same records.
#include <benchmark/benchmark.h>
#include <blake3.h>
#include <oneapi/tbb/global_control.h>
#include <tbb/parallel_for.h>
#include <zlib.h>

#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>

#include "paint/brush_settings_json.hpp"
#include "presets/store_sync.hpp"
#include "support/thread_pair.hpp"

namespace {

using namespace qv;

// The same size and seed give the same tile, which lets a benchmark and its peer work on equal
// pixels. At width 2048, column 1024 holds 32767 plus noise of 0 to 15. The largest value there is
// 65503 + 15 = 65518, so nothing wraps; widths up to 4369 keep that true.
paint::GrayTile noisy_tile(uint32_t w, uint32_t h, uint32_t seed) {
  paint::GrayTile t{w, h, std::vector<uint16_t>(size_t{w} * h)};
  uint32_t s = seed * 2654435761u + 1;
  for (size_t i = 0; i < t.data.size(); ++i) {
    // A linear congruential step, relying on unsigned wrap-around. The noise takes the top four
    // bits because the low bits of such a generator repeat after short periods.
    s = s * 1664525u + 1013904223u;
    // A smooth ramp with a little noise, as painted tips are: compressible but 16-bit.
    t.data[i] = static_cast<uint16_t>((i % w) * 65535 / w + (s >> 28));
  }
  return t;
}

void BM_TipEncode(benchmark::State& state) {
  const paint::GrayTile tile = noisy_tile(2048, 2048, 1);
  for (auto _ : state) benchmark::DoNotOptimize(presets::encode_tip_file(tile));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * tile.data.size() * 2));
}
BENCHMARK(BM_TipEncode)->Unit(benchmark::kMillisecond);

void BM_TipEncode_Peer_compress2(benchmark::State& state) {
  const paint::GrayTile tile = noisy_tile(2048, 2048, 1);
  const uLong raw = static_cast<uLong>(tile.data.size() * 2);
  std::vector<uint8_t> out(compressBound(raw));
  for (auto _ : state) {
    // Reset on every pass: compress2 reads len as the room in the buffer and overwrites it with
    // the compressed size.
    uLongf len = static_cast<uLongf>(out.size());
    compress2(out.data(), &len, reinterpret_cast<const Bytef*>(tile.data.data()), raw, 1);
    benchmark::DoNotOptimize(len);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * raw));
}
BENCHMARK(BM_TipEncode_Peer_compress2)->Unit(benchmark::kMillisecond);

// A tip key is one serial hash of the tip, as the peer's: both rows on one thread, named so.
void BM_TipKey(benchmark::State& state) {
  const paint::GrayTile tile = noisy_tile(2048, 2048, 2);
  const qv::bench::ThreadPair pair(1, 1);
  for (auto _ : state) benchmark::DoNotOptimize(presets::tip_id(tile));
  pair.report(state);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * tile.data.size() * 2));
}
BENCHMARK(BM_TipKey)->Unit(benchmark::kMillisecond);

void BM_TipKey_Peer_blake3_hasher_update(benchmark::State& state) {
  const paint::GrayTile tile = noisy_tile(2048, 2048, 2);
  const qv::bench::ThreadPair pair(1, 1);
  for (auto _ : state) {
    // The hasher is set up afresh for each pass, otherwise the hash would run on over the earlier
    // tiles.
    blake3_hasher h;
    blake3_hasher_init(&h);
    blake3_hasher_update(&h, tile.data.data(), tile.data.size() * 2);
    // BLAKE3 output can be cut to any length; 16 bytes are the first half of the default 32.
    uint8_t out[16];
    blake3_hasher_finalize(&h, out, sizeof out);
    benchmark::DoNotOptimize(out);
  }
  pair.report(state);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * tile.data.size() * 2));
}
BENCHMARK(BM_TipKey_Peer_blake3_hasher_update)->Unit(benchmark::kMillisecond);

// 1,000 presets in 10 groups over `tips` tips of 1 to 4 MP (each used by one or more presets).
struct StoreFixture {
  // Shared with the store that fills it and with each load, so the files outlive the temporary
  // store below.
  std::shared_ptr<presets::MemoryBackend> backend = std::make_shared<presets::MemoryBackend>();
  std::vector<paint::BrushPreset> presets;
  // Needs at least one tip, as presets pick theirs modulo the count. With 30 tips, presets 0, 30,
  // 60 and so on share tip 0 through one pointer, without copying the bitmap.
  explicit StoreFixture(size_t tips) {
    std::vector<std::shared_ptr<const paint::GrayTile>> tiles;
    for (size_t i = 0; i < tips; ++i) {
      // The sides cycle through 1024, 1365, 1706 and 2047. The seed i gives tips of equal size
      // different noise.
      const uint32_t side = 1024 + static_cast<uint32_t>(i % 4) * 341;  // 1 to 4 MP
      tiles.push_back(std::make_shared<const paint::GrayTile>(noisy_tile(side, side, static_cast<uint32_t>(i))));
    }
    for (size_t i = 0; i < 1000; ++i) {
      paint::BrushPreset p;
      p.name = "Preset " + std::to_string(i);
      p.group = "Group " + std::to_string(i % 10);
      p.brush.tip.sampled = tiles[i % tiles.size()];
      presets.push_back(std::move(p));
    }
    // Only the files in the backend are kept. The store object ends here, so a load has to start
    // from those files.
    presets::BrushStore store;
    store.backend = backend;
    presets::save_brush_store(store, presets);
  }
};

void BM_StoreLoad(benchmark::State& state) {
  StoreFixture f(static_cast<size_t>(state.range(0)));
  // Created after the fixture, so the limit covers the loads and not the setup. It is an upper
  // bound and lasts until the function returns.
  tbb::global_control threads(tbb::global_control::max_allowed_parallelism, 16);
  for (auto _ : state) benchmark::DoNotOptimize(presets::load_brush_store(f.backend));
}
BENCHMARK(BM_StoreLoad)->Arg(30)->Arg(300)->Unit(benchmark::kMillisecond);

void BM_StoreLoad_Peer_read_uncompress(benchmark::State& state) {
  StoreFixture f(static_cast<size_t>(state.range(0)));
  tbb::global_control threads(tbb::global_control::max_allowed_parallelism, 16);
  std::vector<std::string> keys;
  for (const auto& [k, v] : f.backend->files) keys.push_back(k);
  for (auto _ : state) {
    std::vector<std::vector<uint8_t>> read;
    // Reads run one after another, in the order of the keys, so read[i] belongs to keys[i]; the
    // parallel loop below relies on that.
    for (const std::string& k : keys) read.push_back(*f.backend->read(k, UINT64_MAX));
    tbb::parallel_for(size_t{0}, read.size(), [&](size_t i) {
      // Returns from this one index only; files that are not tips are read but not inflated.
      if (!keys[i].starts_with("tips/")) return;
      const uint8_t* b = read[i].data();
      // Takes the header apart by hand, so these offsets must follow any change of the tip format.
      // Two little-endian bytes are enough for each side, as the fixture stops at 2047: bytes 255
      // and 7 give 255 + 7 * 256 = 2047.
      const uint64_t samples = static_cast<uint64_t>(b[7] | b[8] << 8) * static_cast<uint64_t>(b[11] | b[12] << 8);
      // Byte 6 holds the bits per sample. A 16-bit tip with sides of 2047 gets 2047 * 2047 * 2 + 1
      // = 8,380,419 bytes.
      std::vector<uint8_t> out(samples * (b[6] / 8) + 1);
      uLongf len = static_cast<uLongf>(out.size());
      uncompress(out.data(), &len, b + 15, static_cast<uLong>(read[i].size() - 15));
      benchmark::DoNotOptimize(out.data());
    });
  }
}
BENCHMARK(BM_StoreLoad_Peer_read_uncompress)->Arg(30)->Arg(300)->Unit(benchmark::kMillisecond);

void BM_StoreSaveUnchanged(benchmark::State& state) {
  StoreFixture f(static_cast<size_t>(state.range(0)));
  presets::LoadedBrushStore loaded = presets::load_brush_store(f.backend);
  // Saves through the store that the load returned, with the presets it returned, so nothing
  // differs between passes.
  for (auto _ : state) presets::save_brush_store(*loaded.store, loaded.presets);
}
BENCHMARK(BM_StoreSaveUnchanged)->Arg(30)->Unit(benchmark::kMillisecond);

void BM_StoreSaveUnchanged_Peer_memcmp(benchmark::State& state) {
  StoreFixture f(static_cast<size_t>(state.range(0)));
  presets::LoadedBrushStore loaded = presets::load_brush_store(f.backend);
  for (auto _ : state) {
    int diff = 0;
    // Goes by preset and not by tip: a bitmap shared by several presets is compared once for each
    // of them, 1,000 calls in all.
    for (size_t i = 0; i < loaded.presets.size(); ++i) {
      const auto& a = *loaded.presets[i].brush.tip.sampled;
      const auto& b = *f.presets[i].brush.tip.sampled;
      // Collects every result, so that no comparison can be optimised away.
      diff |= std::memcmp(a.data.data(), b.data.data(), a.data.size() * 2);
    }
    benchmark::DoNotOptimize(diff);
  }
}
BENCHMARK(BM_StoreSaveUnchanged_Peer_memcmp)->Arg(30)->Unit(benchmark::kMillisecond);

std::string big_group_file() {
  std::vector<paint::StoredPreset> presets(50000);
  for (size_t i = 0; i < presets.size(); ++i) {
    presets[i].name = "Preset " + std::to_string(i);
    // Sizes run from 0.5 to 499.5. The half is exact in a float and makes each size a fraction in
    // the text.
    presets[i].brush.size = static_cast<float>(i % 500) + 0.5f;
    presets[i].tips.tip = "0123456789abcdef0123456789abcdef";
  }
  return *presets::group_file_to_text("Big", presets);
}

void BM_GroupFileRead(benchmark::State& state) {
  const std::string text = big_group_file();
  // Gets the text alone and no backend, so the tip key, the same in every record, need not name a
  // stored tip.
  for (auto _ : state) benchmark::DoNotOptimize(presets::group_file_from_text(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_GroupFileRead)->Unit(benchmark::kMillisecond);

void BM_GroupFileRead_Peer_nlohmann_parse(benchmark::State& state) {
  const std::string text = big_group_file();
  for (auto _ : state) {
    const nlohmann::json v = nlohmann::json::parse(text);
    size_t n = 0;
    // The tree is const, and operator[] on a const nlohmann object requires the key to exist.
    // These names must therefore match what group_file_to_text writes.
    for (const nlohmann::json& p : v["presets"]) {
      auto brush = paint::brush_settings_from_value(p["brush"]);
      // Uses each value that was read. "Preset 7" adds 1 for its brush, 8 for its name and 32 for
      // its tip key, 41 in all.
      n += brush.has_value() + p["name"].get<std::string>().size() + p["tips"]["tip"].get<std::string>().size();
    }
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_GroupFileRead_Peer_nlohmann_parse)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();

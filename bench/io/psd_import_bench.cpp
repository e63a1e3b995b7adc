// Opening a file of 30 RGB 8-bit layers with RLE channels as a document: reading the file model and
// importing every layer into tiles, through the open a user's takes. The peers read the same file from
// disk in the same run: psd-tools
// opening it and taking each layer's pixels as an array, and ImageMagick decoding every layer. Peers are
// timed as whole processes (start-up included) and skipped when the tool is not installed. The peak
// resident size of this process is reported as a counter. Then the user's job of an 11-layer file in
// the program itself (BM_PsdUserJob11Layers) against GIMP's batch mode, and the program's second
// .qvdoc save of that file after a small edit (BM_QvdocSecondSaveInProgram).
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/os.hpp"
#include "io/open_save.hpp"
#include "support/peak_memory.hpp"
#include "support/program_job.hpp"
#include "support/magick_policy.hpp"
#include "support/psd_size.hpp"
#include "support/thread_pair.hpp"
#include "psd/compression.hpp"
#include "psd/records.hpp"

namespace {

using namespace qv;

uint32_t layer_width() { return bench::psd_layer_size().first; }
uint32_t layer_height() { return bench::psd_layer_size().second; }
constexpr uint32_t kLayers = 30;

// A photographic-looking plane: smooth gradients, flat areas and fine noise, different per layer.
std::vector<uint8_t> plane(uint32_t w, uint32_t h, uint32_t seed) {
  std::vector<uint8_t> v(size_t{w} * h);
  uint32_t x = seed * 2654435761u + 1;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t c = 0; c < w; ++c) {
      x = x * 1664525u + 1013904223u;
      const bool flat = ((c / 256) + (y / 256) + seed) % 3 == 0;
      const double g = 127.5 + 120.0 * std::sin(c * 0.003 + seed) * std::cos(y * 0.002);
      v[size_t{y} * w + c] = flat ? uint8_t(40 + seed) : uint8_t(g + ((x >> 28) & 3));
    }
  return v;
}

// A file of `rects` layers (top, left, bottom, right each) on a w x h canvas, made in full before
// anything is timed.
std::vector<uint8_t> make_file(uint32_t w, uint32_t h, const std::vector<psd::PsdRect>& rects) {
  psd::PsdFile f;
  f.header.width = w;
  f.header.height = h;
  f.layer_info = psd::LayerInfo{};
  for (uint32_t l = 0; l < rects.size(); ++l) {
    psd::LayerRecord r;
    r.rect = rects[l];
    const uint32_t lw = uint32_t(r.rect.width()), lh = uint32_t(r.rect.height());
    const psd::ChannelLayout layout{1, lw, lh, 8, false};
    for (int16_t id = -1; id < 3; ++id) {
      const auto raw =
          id == -1 ? std::vector<uint8_t>(size_t{lw} * lh, 255) : plane(lw, lh, l * 4 + uint32_t(id));
      r.channels.push_back({id, psd::Compression::of(psd::CompressionKind::Rle),
                            psd::PsdBytes(*psd::encode_channel_data(
                                psd::Compression::of(psd::CompressionKind::Rle), raw, layout))});
    }
    r.name = psd::PsdBytes(std::vector<uint8_t>{'L', uint8_t('A' + l % 26)});
    f.layer_info->layers.push_back(std::move(r));
  }
  const psd::ChannelLayout merged{3, w, h, 8, false};
  f.merged = {psd::Compression::of(psd::CompressionKind::Rle),
              psd::PsdBytes(*psd::encode_channel_data(psd::Compression::of(psd::CompressionKind::Rle),
                                                      std::vector<uint8_t>(*psd::decoded_size(merged), 0),
                                                      merged))};
  return *psd::write_psd(f);
}

// The 30 full layers of the timed open.
std::vector<uint8_t> thirty_layers() {
  const uint32_t w = layer_width(), h = layer_height();
  return make_file(w, h, std::vector<psd::PsdRect>(kLayers, psd::PsdRect{0, 0, int32_t(h), int32_t(w)}));
}

// A photographer's file of 11 layers on 6000 x 4000: the photograph, six retouching layers of a
// quarter of the canvas each and four small ones.
std::vector<uint8_t> eleven_layers() {
  std::vector<psd::PsdRect> rects{{0, 0, 4000, 6000}};
  for (int32_t i = 0; i < 6; ++i) rects.push_back({200 * i, 300 * i, 200 * i + 2000, 300 * i + 3000});
  for (int32_t i = 0; i < 4; ++i) rects.push_back({3000, 1200 * i, 3600, 1200 * i + 800});
  return make_file(6000, 4000, rects);
}

// A file made by a child process and read back from disk here, as a user's open reads it: none of the
// memory that making it took stays with this process, so the peak counts the open alone.
std::filesystem::path made_on_disk(const char* tag, std::vector<uint8_t> (*make)()) {
  {
    const auto p = std::filesystem::temp_directory_path() /
                   ("qv_bench_psd_" + std::string(tag) + std::to_string(getpid()) + ".psd");
    const pid_t child = fork();
    if (child == 0) {
      const auto bytes = make();
      std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
      std::_Exit(0);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::fprintf(stderr, "could not make the benchmark file\n");
      std::exit(1);
    }
    // Removed at exit; the paths are kept apart from the statics, which may be gone by then.
    static std::vector<std::filesystem::path>* made = [] {
      auto* v = new std::vector<std::filesystem::path>;
      std::atexit([] {
        for (const auto& f : *made) std::filesystem::remove(f);
      });
      return v;
    }();
    made->push_back(p);
    return p;
  }
}

const std::filesystem::path& eleven_layer_file() {
  static const auto path = made_on_disk("11_", eleven_layers);
  return path;
}

const std::filesystem::path& file_on_disk() {
  static const auto path = made_on_disk("30_", thirty_layers);
  return path;
}

const std::shared_ptr<const std::vector<uint8_t>>& file_bytes() {
  static const auto file = [] {
    auto bytes = base::read_regular_file(file_on_disk().string(), uint64_t(1) << 40);
    if (!bytes) {
      std::fprintf(stderr, "could not read the benchmark file\n");
      std::exit(1);
    }
    return std::make_shared<const std::vector<uint8_t>>(std::move(*bytes));
  }();
  return file;
}

// The resident size of the process before and at the peak of its first open, taken once: later opens
// reuse what the allocator kept from earlier ones, so only the first shows what an open costs.
struct FirstOpen {
  double start_mib = 0, peak_mib = 0;
};
const FirstOpen& first_open() {
  static const FirstOpen f = [] {
    const auto& bytes = file_bytes();
    FirstOpen r;
    bench::reset_peak_rss();
    r.start_mib = double(bench::current_rss_kib()) / 1024;
    {
      auto doc = io::open_document("bench.psd", bytes);
      benchmark::DoNotOptimize(doc);
    }
    r.peak_mib = double(bench::peak_rss_kib()) / 1024;
    return r;
  }();
  return f;
}

void BM_OpenPsd30Layers(benchmark::State& state) {
  const auto& bytes = file_bytes();
  const FirstOpen& first = first_open();
  for (auto _ : state) {
    // The open a user's does: the file's buffer handed over, read into the model without a copy.
    auto doc = io::open_document("bench.psd", bytes);
    if (!doc) state.SkipWithError("open failed");
    benchmark::DoNotOptimize(doc->document.layers.data());
  }
  state.counters["file_mib"] = double(bytes->size()) / (1 << 20);
  // The file itself plus the tiles of one imported document: what the open adds to the process it
  // started in (its code, libraries and the file's buffer) should stay near the tiles.
  state.counters["file_and_tiles_mib"] =
      double(bytes->size()) / (1 << 20) + double(kLayers) * layer_width() * layer_height() * 4 / (1 << 20);
  state.counters["start_rss_mib"] = first.start_mib;
  state.counters["peak_rss_mib"] = first.peak_mib;
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes->size()));
}

std::string quoted_file() {
  return "'" + file_on_disk().string() + "'";
}

// Runs a command, timed as a whole; skipped when `probe` fails.
void run_peer(benchmark::State& state, const std::string& probe, const std::string& command) {
  if (std::system((probe + " >/dev/null 2>&1").c_str()) != 0) {
    state.SkipWithError("peer not installed");
    return;
  }
  const std::string cmd = command + " >/dev/null 2>&1";
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("peer failed");
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
}

void BM_OpenPsd30Layers_PsdTools(benchmark::State& state) {
  run_peer(state, "/usr/bin/python3 -c 'import psd_tools, numpy'",
           "/usr/bin/python3 -c 'import sys; from psd_tools import PSDImage; "
           "[l.numpy() for l in PSDImage.open(sys.argv[1]).descendants()]' " +
               quoted_file());
}

void BM_OpenPsd30Layers_ImageMagick(benchmark::State& state) {
  // Every layer of the file is decoded into an image; null: writes nothing.
  run_peer(state, "/usr/bin/convert -version",
           bench::magick_policy_prefix() + "/usr/bin/convert -quiet " + quoted_file() + " null:");
}

// A process row's figures over its iterations: each run's time is the iteration's, its peak the
// largest seen, busy_threads the CPU time over the wall time of all the runs.
struct ProcessFigures {
  double peak = 0, cpu = 0, wall = 0;
  void add(benchmark::State& state, const bench::ChildRun& run, double seconds) {
    state.SetIterationTime(seconds);
    peak = std::max(peak, run.peak_mib);
    cpu += run.cpu_s;
    wall += run.wall_s;
  }
  void report(benchmark::State& state, int ours_threads, int peer_threads) const {
    state.counters["peak_MiB"] = peak;
    state.counters["busy_threads"] = wall > 0 ? cpu / wall : 0;
    bench::name_threads(state, ours_threads, peer_threads);
  }
};

int all_cores() { return int(std::max(1u, std::thread::hardware_concurrency())); }

// The user's PSD job as the user runs it: the 11-layer file opened in the program itself, `veska`
// (headless, start-up included, app.open of the file read for the open alone), saved as a .qvdoc
// (app.save) and quit, as a process of its own; with save 0 the open alone. The figure is the whole
// process's peak resident size beside its time, against GIMP's for the same job
// (BM_PsdUserJob11Layers_Gimp). Threads: the pool's default, all the cores; busy_threads from the
// process's CPU time.
void BM_PsdUserJob11Layers(benchmark::State& state) {
  const std::filesystem::path& file = eleven_layer_file();
  static const std::string config = bench::program_config_folder("psd", "{}");
  const std::string folder = file.parent_path().string();
  const std::string out = "qv_bench_psd_user_" + std::to_string(getpid()) + ".qvdoc";
  ProcessFigures figures;
  for (auto _ : state) {
    std::vector<nlohmann::json> requests{{{"method", "app.open"}, {"params", {{"path", file.filename().string()}}}}};
    if (state.range(0)) requests.push_back({{"method", "app.save"}, {"params", {{"path", out}}}});
    const bench::ChildRun run = bench::program_job(folder, folder, config, requests);
    if (!run.ok) {
      state.SkipWithError("the program's PSD job failed");
      break;
    }
    figures.add(state, run, run.wall_s);
  }
  std::error_code gone;
  std::filesystem::remove(file.parent_path() / out, gone);
  state.counters["file_MiB"] = double(std::filesystem::file_size(file)) / (1 << 20);
  figures.report(state, all_cores(), 0);
}

// The same job in the peer the issue measured, GIMP in batch mode: the file loaded, saved as its own
// layered format (XCF) and quit, one process run by the same starter. GIMP reads a PSD in a plug-in
// process of its own: the peak the starter sees is the largest of GIMP's processes, not their sum.
// Skipped when gimp-console is not installed (scripts/install-bench-peers.sh does not install it).
void BM_PsdUserJob11Layers_Gimp(benchmark::State& state) {
  const std::string gimp = "/usr/bin/gimp-console";
  if (!std::filesystem::exists(gimp)) {
    state.SkipWithError("peer not installed");
    return;
  }
  const std::filesystem::path& file = eleven_layer_file();
  const std::string out = (file.parent_path() / ("qv_bench_psd_gimp_" + std::to_string(getpid()) + ".xcf")).string();
  const std::string script = "(let* ((img (car (gimp-file-load RUN-NONINTERACTIVE \"" + file.string() + "\" \"" +
                             file.string() + "\")))) (gimp-xcf-save RUN-NONINTERACTIVE img (car "
                             "(gimp-image-get-active-drawable img)) \"" + out + "\" \"" + out + "\"))";
  ProcessFigures figures;
  for (auto _ : state) {
    const bench::ChildRun run =
        bench::run_program(gimp, {"-i", "-d", "-f", "-n", "-b", script, "-b", "(gimp-quit 0)"});
    if (!run.ok || !std::filesystem::exists(out)) {
      state.SkipWithError("the peer's job failed");
      break;
    }
    figures.add(state, run, run.wall_s);
  }
  std::error_code gone;
  std::filesystem::remove(out, gone);
  figures.report(state, 0, all_cores());
}

// The user's second save, in the program itself: the 11-layer file opened in `veska`, saved as a .qvdoc
// (app.save), a small square of the top layer filled black (engine.execute, as a client or a gesture
// does), saved again to the same file. The time is the second app.save from sent to answered, which
// copies every frame that did not change from the file the first wrote; the first save's time and that
// of a third save with nothing changed (the floor of a save here) are the counters beside it, and the
// peak that of the whole process. Threads: the pool's default, all the cores.
void BM_QvdocSecondSaveInProgram(benchmark::State& state) {
  const std::filesystem::path& file = eleven_layer_file();
  static const std::string config = bench::program_config_folder("psd_resave", "{}");
  const std::string folder = file.parent_path().string();
  const std::string out = "qv_bench_psd_resave_" + std::to_string(getpid()) + ".qvdoc";
  const auto run = [](const std::string& command, const nlohmann::json& params) {
    return nlohmann::json{{"method", "engine.execute"}, {"params", {{"command", command}, {"params", params}}}};
  };
  ProcessFigures figures;
  double first = 0, unchanged = 0;
  for (auto _ : state) {
    std::vector<double> answered;
    const bench::ChildRun child = bench::program_job(
        folder, folder, config,
        {{{"method", "app.open"}, {"params", {{"path", file.filename().string()}}}},
         {{"method", "app.save"}, {"params", {{"path", out}}}},
         run("select.rect", {{"x", 100}, {"y", 100}, {"width", 40}, {"height", 40}}),
         run("edit.fill", {{"contents", "black"}}),
         {{"method", "app.save"}, {"params", {{"path", out}}}},
         {{"method", "app.save"}, {"params", {{"path", out}}}}},
        {}, &answered);
    if (!child.ok || answered.size() != 6) {
      state.SkipWithError("the program's save job failed");
      break;
    }
    figures.add(state, child, answered[4]);
    first += answered[1];
    unchanged += answered[5];
  }
  std::error_code gone;
  std::filesystem::remove(file.parent_path() / out, gone);
  const double n = double(std::max<int64_t>(int64_t(state.iterations()), 1));
  state.counters["first_save_ms"] = 1000 * first / n;
  state.counters["unchanged_save_ms"] = 1000 * unchanged / n;
  figures.report(state, all_cores(), 0);
}

BENCHMARK(BM_OpenPsd30Layers)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PsdUserJob11Layers)->ArgName("save")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_PsdUserJob11Layers_Gimp)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);
BENCHMARK(BM_QvdocSecondSaveInProgram)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_OpenPsd30Layers_PsdTools)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);
BENCHMARK(BM_OpenPsd30Layers_ImageMagick)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
  // The user's job is measured as a process of its own, through the small starter of child_process.hpp.
  if (argc >= 2 && argv[1] == qv::bench::kMeasureChildFlag) return qv::bench::measure_child_main(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

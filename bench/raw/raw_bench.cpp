#include <benchmark/benchmark.h>
#include <tbb/global_control.h>
#include <tbb/task_arena.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "algo/camera_raw.hpp"
#include "algo/photo_util.hpp"
#include "base/os.hpp"
#include "codecs/image/codec.hpp"
#include "io/open_save.hpp"
#include "raw/decode.hpp"
#include "raw/demosaic.hpp"
#include "raw/develop.hpp"
#include "raw/ljpeg.hpp"
#include "raw/raw_fixtures.hpp"
#include "raw/rw2.hpp"
#include "raw/sony.hpp"
#include "support/camera_raw_settings.hpp"
#include "support/child_process.hpp"
#include "support/program_job.hpp"
#include "support/pooled_memcpy.hpp"
#include "support/thread_pair.hpp"

#ifdef QV_PEER_LIBRAW
#include <libraw/libraw.h>
#endif
#ifdef QV_PEER_OPENCV
#include <opencv2/imgproc.hpp>

#include "support/opencv_bands.hpp"
#if __has_include(<opencv2/ximgproc.hpp>)
#include <opencv2/ximgproc.hpp>
#define QV_PEER_XIMGPROC 1
#endif
#endif

namespace {

using namespace qv::raw;
constexpr uint32_t kW = 6000, kH = 4000;

// The threads of the rows read against an OpenCV peer row (the demosaic and the plane filters): the
// task pool's limit on our side, cv::setNumThreads on the peer's.
constexpr int kPairThreads = 16;

std::vector<uint16_t> noise_samples(uint32_t w, uint32_t h) {
  std::vector<uint16_t> s(size_t(w) * h);
  uint32_t x = 12345;
  for (size_t i = 0; i < s.size(); ++i) {
    x = x * 1664525u + 1013904223u;
    s[i] = uint16_t(2048 + (i % w) / 2 + ((x >> 20) & 255));
  }
  return s;
}

// One 24-megapixel strip coded as a 3000 x 4000 frame of two components, 14-bit, predictor 1.
const std::vector<uint8_t>& ljpeg_strip() {
  static const std::vector<uint8_t> coded = test::encode_ljpeg(noise_samples(kW, kH), kW / 2, kH, 2, 14, 1);
  return coded;
}

void BM_LjpegDecode(benchmark::State& state) {
  const auto& coded = ljpeg_strip();
  for (auto _ : state) benchmark::DoNotOptimize(decode_lossless_jpeg(coded, uint64_t{kW} * kH));
  state.SetItemsProcessed(int64_t(state.iterations()) * kW * kH);
}
BENCHMARK(BM_LjpegDecode)->Unit(benchmark::kMillisecond);

#ifdef QV_PEER_LIBRAW
std::vector<uint8_t> dng_with(const std::vector<uint8_t>& strip) {
  test::TiffBuilder t(true);
  const uint32_t at = t.blob(strip);
  const uint32_t raw = t.ifd({t.longs(256, {kW}), t.longs(257, {kH}), t.shorts(258, {14}), t.shorts(259, {7}),
                              t.shorts(262, {32803}), t.longs(273, {at}), t.longs(279, {uint32_t(strip.size())}),
                              t.longs(278, {kH}), t.shorts(33421, {2, 2}), t.bytes(33422, {0, 1, 1, 2}),
                              t.longs(50717, {16383})});
  return t.finish(t.ifd({t.bytes(50706, {1, 4, 0, 0}), t.longs(330, {raw}), t.ascii(271, "Bench"), t.ascii(272, "Bench 24")}));
}

void BM_LjpegDecodePeerUnpack(benchmark::State& state) {
  // The library's buffer reader takes a mutable pointer but only reads through it.
  std::vector<uint8_t> file = dng_with(ljpeg_strip());
  for (auto _ : state) {
    LibRaw proc;
    if (proc.open_buffer(file.data(), file.size()) != LIBRAW_SUCCESS) {
      state.SkipWithError("the raw library does not open the DNG");
      break;
    }
    benchmark::DoNotOptimize(proc.unpack());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kW * kH);
}
BENCHMARK(BM_LjpegDecodePeerUnpack)->Unit(benchmark::kMillisecond);
#endif

// The file from the first IFD that holds the camera's colour tags (a colour matrix, the as-shot
// neutral) and points at the raw IFD `raw`.
std::vector<uint8_t> with_camera_colour(test::TiffBuilder& t, uint32_t raw) {
  return t.finish(
      t.ifd({t.longs(254, {1}), t.ascii(271, "Bench"), t.ascii(272, "Bench 24"), t.longs(330, {raw}),
             t.bytes(50706, {1, 4, 0, 0}), t.ascii(50708, "Bench 24"),
             t.srationals(50721, {0.6722, -0.0635, -0.0963, -0.4287, 1.246, 0.2028, -0.0908, 0.2162, 0.5668}),
             t.shorts(50778, {21}), t.rationals(50728, {0.4826, 1, 0.6551})}));
}

// 24 megapixels in 256 x 256 lossless JPEG tiles, each a 128 x 256 frame of two components, with the
// colour tags a camera's DNG carries (a colour matrix, the as-shot neutral, black and white levels), so
// a developer takes the camera's white balance and colours from the file.
std::vector<uint8_t> tiled_dng() {
  const auto samples = noise_samples(kW, kH);
  test::TiffBuilder t(true);
  const uint32_t tile = 256, across = (kW + tile - 1) / tile, down = (kH + tile - 1) / tile;
  std::vector<uint32_t> offs, counts;
  std::vector<uint16_t> cells(tile * tile);
  for (uint32_t ty = 0; ty < down; ++ty)
    for (uint32_t tx = 0; tx < across; ++tx) {
      for (uint32_t y = 0; y < tile; ++y)
        for (uint32_t x = 0; x < tile; ++x)
          cells[y * tile + x] =
              samples[size_t(std::min(ty * tile + y, kH - 1)) * kW + std::min(tx * tile + x, kW - 1)];
      const auto coded = test::encode_ljpeg(cells, tile / 2, tile, 2, 14, 1);
      offs.push_back(t.blob(coded));
      counts.push_back(uint32_t(coded.size()));
    }
  const uint32_t raw =
      t.ifd({t.longs(254, {0}), t.longs(256, {kW}), t.longs(257, {kH}), t.shorts(258, {14}),
             t.shorts(259, {7}), t.shorts(262, {32803}), t.shorts(277, {1}), t.longs(322, {tile}),
             t.longs(323, {tile}), t.longs(324, offs), t.longs(325, counts), t.shorts(33421, {2, 2}),
             t.bytes(33422, {0, 1, 1, 2}), t.shorts(50714, {512}), t.shorts(50717, {16383})});
  return with_camera_colour(t, raw);
}

// The same 24 megapixels, colour tags and levels uncompressed: one strip of 16-bit little-endian
// samples, as a converter's DNG carries them.
std::vector<uint8_t> plain_dng() {
  const auto samples = noise_samples(kW, kH);
  test::TiffBuilder t(true);
  std::vector<uint8_t> strip(samples.size() * 2);
  for (size_t i = 0; i < samples.size(); ++i) {
    strip[2 * i] = uint8_t(samples[i]);
    strip[2 * i + 1] = uint8_t(samples[i] >> 8);
  }
  const uint32_t at = t.blob(strip);
  const uint32_t raw =
      t.ifd({t.longs(254, {0}), t.longs(256, {kW}), t.longs(257, {kH}), t.shorts(258, {16}),
             t.shorts(259, {1}), t.shorts(262, {32803}), t.shorts(277, {1}), t.longs(273, {at}),
             t.longs(278, {kH}), t.longs(279, {uint32_t(strip.size())}), t.shorts(33421, {2, 2}),
             t.bytes(33422, {0, 1, 1, 2}), t.shorts(50714, {512}), t.shorts(50717, {16383})});
  return with_camera_colour(t, raw);
}

void BM_DngTiled24MP(benchmark::State& state) {
  static const std::vector<uint8_t> file = tiled_dng();
  tbb::global_control threads(tbb::global_control::max_allowed_parallelism, size_t(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(decode_camera_raw(file, RawLimits{}));
  state.SetItemsProcessed(int64_t(state.iterations()) * kW * kH);
}
BENCHMARK(BM_DngTiled24MP)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

// The raw open as a whole process, run as a fresh process per repetition (start-up included, not a fork
// of this one: support/child_process.hpp) so that its peak resident size is its own: ours reads the
// DNG, opens it as a user's open does (decoded, developed with the camera's white balance and AHD into
// 16-bit ProPhoto RGB, imported as a document) and saves the document as an uncompressed 16-bit TIFF;
// the raw library, when installed, does the same with the same settings and its own TIFF writer. Both
// sides are given the Arg's threads: ours as the task pool's limit, the library's OpenMP loops as
// OMP_NUM_THREADS (its other steps run on one thread, which busy_threads shows).
constexpr std::string_view kChildFlag = "--raw-open-child";

int raw_open_child(std::string_view side, const std::string& in, const std::string& out, int threads) {
  if (side == "make" || side == "make-plain") {
    const auto bytes = side == "make" ? tiled_dng() : plain_dng();
    std::ofstream f(in, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return f.good() ? 0 : 2;
  }
  if (side == "ours") {
    const tbb::global_control limit(tbb::global_control::max_allowed_parallelism,
                                    size_t(std::max(threads, 1)));
    std::optional<qv::io::OpenedDocument> opened;
    {
      // The file's bytes are let go once the document is made, as the window's open lets them go.
      auto bytes = qv::base::read_regular_file(in, uint64_t{1} << 32);
      if (!bytes) return 2;
      auto doc = qv::io::open_document("bench.dng", std::span<const uint8_t>(*bytes));
      if (!doc) return 3;
      opened.emplace(std::move(*doc));
    }
    qv::io::FlatExportOptions o;
    o.encode.tiff_compression = qv::codecs::TiffCompression::None;
    return qv::io::save_document_to_file(opened->document, out, o) ? 0 : 4;
  }
#ifdef QV_PEER_LIBRAW
  if (side == "peer") {
    // The object holds the whole decoder state, too large for the stack.
    auto proc = std::make_unique<LibRaw>();
    auto& p = proc->imgdata.params;
    p.use_camera_wb = 1;
    p.output_color = 4;  // ProPhoto
    p.user_qual = 3;     // AHD
    p.output_bps = 16;
    p.output_tiff = 1;
    if (proc->open_file(in.c_str()) != LIBRAW_SUCCESS || proc->unpack() != LIBRAW_SUCCESS ||
        proc->dcraw_process() != LIBRAW_SUCCESS)
      return 3;
    return proc->dcraw_ppm_tiff_writer(out.c_str()) == LIBRAW_SUCCESS ? 0 : 4;
  }
#endif
  return 1;
}

std::string raw_open_path(const std::string& what) {
  return (std::filesystem::temp_directory_path() / ("qv_bench_raw_open_" + std::to_string(getpid()) + what))
      .string();
}

// A DNG written by a child (`make` the tiled one, `make-plain` the uncompressed one), so that none of
// the memory that making it took stays with this process; removed at exit.
std::string made_dng(const char* make, const char* suffix) {
  std::string p = raw_open_path(suffix);
  if (!qv::bench::run_self({std::string(kChildFlag), make, p, p, "0"}).ok) {
    std::fprintf(stderr, "could not make the benchmark DNG\n");
    std::exit(1);
  }
  static std::vector<std::string>* made = [] {
    // Kept apart from the statics that hold the paths, which may be gone by the time it runs.
    auto* v = new std::vector<std::string>;
    std::atexit([] {
      for (const auto& f : *made) std::filesystem::remove(f);
    });
    return v;
  }();
  made->push_back(p);
  return p;
}

const std::string& raw_open_file() {
  static const std::string path = made_dng("make", ".dng");
  return path;
}

const std::string& raw_job_file() {
  static const std::string path = made_dng("make-plain", "_plain.dng");
  return path;
}

// Arg: threads, the same for both sides. The time is the job's own, from its start to its exit.
void run_raw_child_row(benchmark::State& state, const char* side, const std::string& in) {
  const std::string out = raw_open_path(std::string("_") + side + ".tif");
  const int threads = int(state.range(0));
  const std::string omp = "OMP_NUM_THREADS=" + std::to_string(threads);
  double peak = 0, base = 0, cpu = 0, wall = 0;
  for (auto _ : state) {
    const qv::bench::ChildRun run =
        qv::bench::run_self({std::string(kChildFlag), side, in, out, std::to_string(threads)}, {omp});
    if (!run.ok) {
      state.SkipWithError("the raw open failed");
      break;
    }
    state.SetIterationTime(run.wall_s);
    peak += run.peak_mib;
    base += run.base_mib;
    cpu += run.cpu_s;
    wall += run.wall_s;
  }
  std::error_code gone;
  std::filesystem::remove(out, gone);
  const double n = double(std::max<benchmark::IterationCount>(state.iterations(), 1));
  state.counters["peak_MiB"] = peak / n;
  state.counters["base_MiB"] = base / n;
  state.counters["busy_threads"] = wall > 0 ? cpu / wall : 0;
  qv::bench::name_threads(state, threads, threads);
  state.SetItemsProcessed(int64_t(state.iterations()) * kW * kH);
}

void BM_RawOpen24MP(benchmark::State& state, const char* side) {
  run_raw_child_row(state, side, raw_open_file());
}
BENCHMARK_CAPTURE(BM_RawOpen24MP, ours, "ours")->Arg(16)->Unit(benchmark::kMillisecond)->UseManualTime();
#ifdef QV_PEER_LIBRAW
BENCHMARK_CAPTURE(BM_RawOpen24MP, peer, "peer")->Arg(16)->Unit(benchmark::kMillisecond)->UseManualTime();
#endif

// The whole conversion job of an uncompressed 24-megapixel DNG: open, develop with the camera's white
// balance into 16-bit ProPhoto RGB and write an uncompressed 16-bit TIFF, each side as the raw open
// rows run it (AHD on both: the library's quality 3).
void BM_RawJob24MP(benchmark::State& state, const char* side) {
  run_raw_child_row(state, side, raw_job_file());
}
BENCHMARK_CAPTURE(BM_RawJob24MP, ours, "ours")->Arg(16)->Unit(benchmark::kMillisecond)->UseManualTime();
#ifdef QV_PEER_LIBRAW
BENCHMARK_CAPTURE(BM_RawJob24MP, peer, "peer")->Arg(16)->Unit(benchmark::kMillisecond)->UseManualTime();
#endif

// The user's raw job, each side as the user runs it, as processes of their own: ours is the program
// the user starts, `veska` itself (headless, start-up included), driven as a control client drives it:
// app.open of the camera's tiled lossless DNG (read whole, decoded, developed with the camera's white
// balance and AHD into 16-bit ProPhoto RGB, the space its Raw Develop Defaults are set to here, and
// imported as a document), app.save of a 16-bit `.tif` (streamed into the file, Deflate on the pool,
// the default, or, in the second row, without compression), then app.quit; the raw library's own tool
// converts the same file with `dcraw_emu -6 -T -w -o 4` (16-bit TIFF, the camera's white balance,
// ProPhoto; AHD is its default quality), which writes uncompressed. Same work on both sides but the
// compression of the first row, which is the program's default and the tool's missing option. Threads:
// both sides as the user meets them, all the cores: our pool's default and the tool's OpenMP default
// (it links libgomp), named by OMP_NUM_THREADS for both; the tool's reading, unpacking and writing run
// on one thread, as busy_threads and peer_busy_threads show. Each iteration runs both sides, in
// alternating order, each after the input file's pages have been dropped from the page cache
// (posix_fadvise; dropping every cache would need the whole machine's caches emptied under the other
// jobs). The time is ours, from the program's start to its exit; time_ratio is ours over the tool's
// time and memory_ratio our peak resident size over the tool's, from wait4's ru_maxrss.
constexpr const char* kPeerTool = "/usr/bin/dcraw_emu";

void drop_file_pages(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return;
  ::fdatasync(fd);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  ::close(fd);
}

// One run of the job in `veska`: opened, saved, quit, with the Raw Develop Defaults set to ProPhoto
// RGB, the space the tool is asked for (the depth stays the default 16 bits).
qv::bench::ChildRun veska_job(const std::string& in, const std::string& out, const std::string& compression,
                              const std::vector<std::string>& env) {
  static const std::string config = qv::bench::program_config_folder("raw", R"({"rawDefaults": {"colorSpace": "proPhoto"}})");
  const std::filesystem::path input(in), output(out);
  return qv::bench::program_job(
      input.parent_path().string(), output.parent_path().string(), config,
      {{{"method", "app.open"}, {"params", {{"path", input.filename().string()}}}},
       {{"method", "app.save"}, {"params", {{"path", output.filename().string()}, {"tiffCompression", compression}}}}},
      env);
}

void BM_RawUserJob24MP(benchmark::State& state, qv::codecs::TiffCompression compression) {
  if (access(kPeerTool, X_OK) != 0) {
    state.SkipWithError("the raw library's tool dcraw_emu is not installed (package libraw-bin)");
    return;
  }
  const std::string& in = raw_open_file();
  const std::string ours_out = raw_open_path("_user.tif");
  // The tool names its output after its input.
  const std::string peer_out = in + ".tiff";
  const int threads = int(std::max(1u, std::thread::hardware_concurrency()));
  const std::vector<std::string> env{"OMP_NUM_THREADS=" + std::to_string(threads)};
  const std::string side = compression == qv::codecs::TiffCompression::None ? "none" : "deflate";
  double ours_wall = 0, ours_cpu = 0, ours_peak = 0, peer_wall = 0, peer_cpu = 0, peer_peak = 0;
  bool ours_first = true;
  for (auto _ : state) {
    qv::bench::ChildRun ours, peer;
    for (int turn = 0; turn < 2; ++turn) {
      drop_file_pages(in);
      if ((turn == 0) == ours_first) {
        std::filesystem::remove(ours_out);
        ours = veska_job(in, ours_out, side, env);
      } else {
        std::filesystem::remove(peer_out);
        peer = qv::bench::run_program(kPeerTool, {"-6", "-T", "-w", "-o", "4", in}, env);
      }
    }
    ours_first = !ours_first;
    if (!ours.ok || !peer.ok) {
      state.SkipWithError(ours.ok ? "dcraw_emu failed" : "the program's raw job failed");
      break;
    }
    state.SetIterationTime(ours.wall_s);
    ours_wall += ours.wall_s;
    ours_cpu += ours.cpu_s;
    ours_peak += ours.peak_mib;
    peer_wall += peer.wall_s;
    peer_cpu += peer.cpu_s;
    peer_peak += peer.peak_mib;
  }
  std::error_code gone;
  std::filesystem::remove(ours_out, gone);
  std::filesystem::remove(peer_out, gone);
  const double n = double(std::max<benchmark::IterationCount>(state.iterations(), 1));
  state.counters["peak_MiB"] = ours_peak / n;
  state.counters["peer_peak_MiB"] = peer_peak / n;
  state.counters["peer_ms"] = peer_wall / n * 1e3;
  state.counters["time_ratio"] = peer_wall > 0 ? ours_wall / peer_wall : 0;
  state.counters["memory_ratio"] = peer_peak > 0 ? ours_peak / peer_peak : 0;
  state.counters["busy_threads"] = ours_wall > 0 ? ours_cpu / ours_wall : 0;
  state.counters["peer_busy_threads"] = peer_wall > 0 ? peer_cpu / peer_wall : 0;
  qv::bench::name_threads(state, threads, threads);
  state.SetItemsProcessed(int64_t(state.iterations()) * kW * kH);
}
BENCHMARK_CAPTURE(BM_RawUserJob24MP, deflate, qv::codecs::TiffCompression::Deflate)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
BENCHMARK_CAPTURE(BM_RawUserJob24MP, none, qv::codecs::TiffCompression::None)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

CfaPlane bench_plane() {
  CfaPlane p = new_cfa_plane(kW, kH);
  const auto s = noise_samples(kW, kH);
  for (uint64_t y = 0; y < kH; ++y)
    for (uint64_t x = 0; x < kW; ++x) p.row(y + kCfaBorder)[x + kCfaBorder] = float(s[y * kW + x]) / 16383.0f;
  mirror_cfa_border(p);
  return p;
}

void BM_DemosaicBilinear(benchmark::State& state) {
  static const CfaPlane p = bench_plane();
  const tbb::global_control limit(tbb::global_control::max_allowed_parallelism, kPairThreads);
  const qv::bench::ThreadPair pair(kPairThreads, kPairThreads);
  for (auto _ : state) benchmark::DoNotOptimize(demosaic(p, DemosaicMethod::Bilinear, {0, 1, 1, 2}, kIdentity3));
  pair.report(state);
  state.SetItemsProcessed(int64_t(state.iterations()) * kW * kH);
}
BENCHMARK(BM_DemosaicBilinear)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef QV_PEER_OPENCV
void BM_DemosaicBilinearPeerCvtColor(benchmark::State& state) {
  auto s = noise_samples(kW, kH);
  const cv::Mat bayer(int(kH), int(kW), CV_16UC1, s.data());
  cv::Mat rgb;
  cv::setNumThreads(kPairThreads);
  const qv::bench::ThreadPair pair(kPairThreads, kPairThreads);
  for (auto _ : state) cv::cvtColor(bayer, rgb, cv::COLOR_BayerBG2RGB);
  pair.report(state);
  state.SetItemsProcessed(int64_t(state.iterations()) * kW * kH);
}
BENCHMARK(BM_DemosaicBilinearPeerCvtColor)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

// Threads 1 is the one-thread reference the parallel figure is read against.
void BM_DemosaicAhd24MP(benchmark::State& state) {
  static const CfaPlane p = bench_plane();
  tbb::global_control threads(tbb::global_control::max_allowed_parallelism, size_t(state.range(0)));
  const Mat3 cam{0.43, 0.36, 0.14, 0.22, 0.72, 0.06, 0.01, 0.1, 0.71};
  for (auto _ : state) benchmark::DoNotOptimize(demosaic(p, DemosaicMethod::Ahd, {0, 1, 1, 2}, cam));
  state.SetItemsProcessed(int64_t(state.iterations()) * kW * kH);
}
BENCHMARK(BM_DemosaicAhd24MP)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

// Development with the bilinear method: scaling into the plane, demosaicing, the colour matrix and
// the encoding table; against a copy of the 22 bytes per pixel it budgets.
void BM_DevelopFillEncode(benchmark::State& state) {
  static const RawSensorImage sensor = [] {
    RawSensorImage s;
    s.kind = CameraRawKind::Cr2;
    s.width = kW;
    s.height = kH;
    const auto noise = noise_samples(kW, kH);
    s.samples.assign(noise.begin(), noise.end());
    s.black.levels = {512};
    s.white = {16383, 16383, 16383};
    s.cfa = CfaPattern{{0, 1, 1, 2}, 2, 2, 0, 0};
    s.camera_multipliers = std::array<double, 3>{2.0, 1.0, 1.5};
    s.active_area = s.crop = {0, 0, kW, kH};
    return s;
  }();
  RawDevelopOptions o;
  o.demosaic = DemosaicMethod::Bilinear;
  const int threads = int(state.range(0));
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism, size_t(threads));
  const qv::bench::ThreadPair pair(threads, threads);
  for (auto _ : state) benchmark::DoNotOptimize(develop_raw_image(sensor, o));
  pair.report(state);
  state.SetItemsProcessed(int64_t(state.iterations()) * kW * kH);
}
// Arg: threads. The pool's 16 threads as the product runs, and one, which holds still on a loaded
// machine; each is read against the memcpy row of the same Arg.
BENCHMARK(BM_DevelopFillEncode)->Arg(16)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The copy on as many threads as the development row of the same Arg, in 1 MiB chunks on the pool.
void BM_DevelopFillEncodeMemcpy(benchmark::State& state) {
  const size_t bytes = size_t{kW} * kH * kDevelopBytesPerPixel;
  const int threads = int(state.range(0));
  std::vector<uint8_t> a(bytes, 1), b(bytes, 0);
  tbb::task_arena arena(threads);
  const qv::bench::ThreadPair pair(threads, threads);
  for (auto _ : state) {
    qv::bench::pooled_memcpy(arena, b.data(), a.data(), bytes);
    benchmark::ClobberMemory();
  }
  pair.report(state);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_DevelopFillEncodeMemcpy)->Arg(16)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A 24-megapixel RW2 (12-bit, ten samples per 16 bytes, or 14-bit, nine, 5994 wide for whole blocks)
// and compressed ARW (one byte per sample), each against a copy of its packed bytes.
std::vector<uint8_t> make_rw2(uint32_t bits) {
  const uint32_t per = bits == 12 ? 10 : 9, w = kW / per * per;
  test::TiffBuilder t(true, std::string("IIU\0", 4));
  std::vector<uint8_t> packed(size_t{w} / per * 16 * kH);
  uint32_t x = 7;
  for (auto& b : packed) b = uint8_t((x = x * 1664525u + 1013904223u) >> 24);
  const uint32_t at = t.blob(packed);
  return t.finish(t.ifd({t.shorts(45, {5}), t.shorts(2, {w}), t.shorts(3, {kH}), t.shorts(10, {bits}),
                         t.shorts(9, {1}), t.longs(280, {at})}));
}

const std::vector<uint8_t>& rw2_file(uint32_t bits) {
  static const std::vector<uint8_t> twelve = make_rw2(12), fourteen = make_rw2(14);
  return bits == 12 ? twelve : fourteen;
}

// Args: bits per sample, threads. Each unpack runs in an arena of that many threads, read against the
// copy of the packed bytes on as many threads (BM_PackedBytesMemcpy of the same thread count).
void BM_Rw2Unpack(benchmark::State& state) {
  const auto& file = rw2_file(uint32_t(state.range(0)));
  const int threads = int(state.range(1));
  const TiffReader reader = *open_tiff(file);
  tbb::task_arena arena(threads);
  const qv::bench::ThreadPair pair(threads, threads);
  for (auto _ : state) arena.execute([&] { benchmark::DoNotOptimize(decode_rw2(reader, RawLimits{})); });
  pair.report(state);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}
BENCHMARK(BM_Rw2Unpack)
    ->Args({12, 1})
    ->Args({14, 1})
    ->Args({12, kPairThreads})
    ->Args({14, kPairThreads})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Compressed ARW rows are whole 32-pixel block pairs.
constexpr uint32_t kArwW = 6016;

const std::vector<uint8_t>& arw_file() {
  static const std::vector<uint8_t> file = [] {
    test::TiffBuilder t(true);
    std::vector<uint8_t> packed(size_t{kArwW} * kH);
    uint32_t x = 9;
    for (auto& b : packed) b = uint8_t((x = x * 1664525u + 1013904223u) >> 24);
    const uint32_t at = t.blob(packed);
    const uint32_t raw = t.ifd({t.longs(256, {kArwW}), t.longs(257, {kH}), t.shorts(258, {12}), t.shorts(259, {32767}),
                                t.shorts(262, {32803}), t.longs(273, {at}), t.longs(279, {uint32_t(packed.size())}),
                                t.shorts(0x7000, {2}), t.shorts(0x7010, {8000, 10400, 12800, 15200}),
                                t.shorts(33421, {2, 2}), t.bytes(33422, {0, 1, 1, 2})});
    return t.finish(t.ifd({t.ascii(271, "SONY"), t.longs(330, {raw})}));
  }();
  return file;
}

// Arg: threads, as for the RW2 rows.
void BM_ArwCompressedUnpack(benchmark::State& state) {
  const TiffReader reader = *open_tiff(arw_file());
  const auto raw = read_ifd_chain(reader)[1];
  const int threads = int(state.range(0));
  tbb::task_arena arena(threads);
  const qv::bench::ThreadPair pair(threads, threads);
  for (auto _ : state)
    arena.execute([&] { benchmark::DoNotOptimize(decode_sony_compressed(reader, raw, RawLimits{})); });
  pair.report(state);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size_t{kArwW} * kH));
}
BENCHMARK(BM_ArwCompressedUnpack)->Arg(1)->Arg(kPairThreads)->Unit(benchmark::kMillisecond)->UseRealTime();

// The copy of as many bytes as a packed frame holds, on the unpack rows' thread counts (Arg), in 1 MiB
// chunks on an arena of that size.
void BM_PackedBytesMemcpy(benchmark::State& state) {
  const size_t bytes = size_t{kW} * kH;
  const int threads = int(state.range(0));
  std::vector<uint8_t> a(bytes, 1), b(bytes, 0);
  tbb::task_arena arena(threads);
  const qv::bench::ThreadPair pair(threads, threads);
  for (auto _ : state) {
    qv::bench::pooled_memcpy(arena, b.data(), a.data(), bytes);
    benchmark::ClobberMemory();
  }
  pair.report(state);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_PackedBytesMemcpy)->Arg(1)->Arg(kPairThreads)->Unit(benchmark::kMillisecond)->UseRealTime();

// The Raw Develop plane filters over a 24-megapixel plane.
const std::vector<float>& float_plane() {
  static const std::vector<float> p = [] {
    std::vector<float> v(size_t{kW} * kH);
    uint32_t x = 3;
    for (auto& f : v) f = float((x = x * 1664525u + 1013904223u) >> 8) * 0x1p-24f;
    return v;
  }();
  return p;
}

void BM_BoxMeanPlane(benchmark::State& state) {
  const tbb::global_control limit(tbb::global_control::max_allowed_parallelism, kPairThreads);
  float_plane();  // made before the pair's clocks start
  const qv::bench::ThreadPair pair(kPairThreads, kPairThreads);
  for (auto _ : state) benchmark::DoNotOptimize(qv::algo::box_mean_plane(float_plane(), kW, kH, 15));
  pair.report(state);
  state.SetItemsProcessed(int64_t(state.iterations()) * kW * kH);
}
BENCHMARK(BM_BoxMeanPlane)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GuidedFilter(benchmark::State& state) {
  const tbb::global_control limit(tbb::global_control::max_allowed_parallelism, kPairThreads);
  float_plane();
  const qv::bench::ThreadPair pair(kPairThreads, kPairThreads);
  for (auto _ : state) benchmark::DoNotOptimize(qv::algo::guided_filter(float_plane(), float_plane(), kW, kH, 4, 0.01f));
  pair.report(state);
  state.SetItemsProcessed(int64_t(state.iterations()) * kW * kH);
}
BENCHMARK(BM_GuidedFilter)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MinFilter(benchmark::State& state) {
  const tbb::global_control limit(tbb::global_control::max_allowed_parallelism, kPairThreads);
  float_plane();
  const qv::bench::ThreadPair pair(kPairThreads, kPairThreads);
  for (auto _ : state) benchmark::DoNotOptimize(qv::algo::min_filter_plane(float_plane(), kW, kH, 7));
  pair.report(state);
  state.SetItemsProcessed(int64_t(state.iterations()) * kW * kH);
}
BENCHMARK(BM_MinFilter)->Unit(benchmark::kMillisecond)->UseRealTime();

// The Raw Develop filter over 24-megapixel RGBA float pixels with most stages on; with threads 1 the
// colour pass alone is the one-thread reference of its parallel figure.
std::vector<float> develop_pixels() {
  std::vector<float> px(size_t{kW} * kH * 4);
  const auto& plane = float_plane();
  for (size_t i = 0; i < plane.size(); ++i) {
    px[4 * i] = plane[i], px[4 * i + 1] = plane[(i * 7) % plane.size()], px[4 * i + 2] = plane[(i * 13) % plane.size()];
    px[4 * i + 3] = 1;
  }
  return px;
}

// No peer: peer_threads is 0. busy_threads counts the one-thread copy of the source between
// iterations too, so it reads a little below the develop's own.
void BM_RawDevelop24MP(benchmark::State& state) {
  const tbb::global_control limit(tbb::global_control::max_allowed_parallelism, kPairThreads);
  const auto source = develop_pixels();
  auto s = qv::bench::busy_camera_raw_settings();
  s.pixelScale = float(state.range(0)) / 100;
  const uint64_t side = uint64_t(state.range(0));
  const uint64_t w = kW * side / 100, h = kH * side / 100;
  std::vector<float> px(source.begin(), source.begin() + ptrdiff_t(w * h * 4));
  const qv::bench::ThreadPair pair(kPairThreads, 0);
  for (auto _ : state) {
    state.PauseTiming();
    std::copy(source.begin(), source.begin() + ptrdiff_t(w * h * 4), px.begin());
    state.ResumeTiming();
    qv::algo::develop_camera_raw(px, w, h, s, false);
  }
  pair.report(state);
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(w * h));
}
// 100: the full image; 25: the preview at a quarter of each side.
BENCHMARK(BM_RawDevelop24MP)->Arg(100)->Arg(25)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ColorPass(benchmark::State& state) {
  static const auto source = develop_pixels();
  auto px = source;
  const auto s = qv::bench::busy_camera_raw_settings();
  qv::algo::ColorPassInputs in;
  in.parametric = qv::algo::parametric_curve_lut(s);
  in.has_hsl = true;
  in.has_grading = true;
  tbb::global_control threads(tbb::global_control::max_allowed_parallelism, size_t(state.range(0)));
  for (auto _ : state) qv::algo::color_pass(px, kW, s, in);
  state.SetItemsProcessed(int64_t(state.iterations()) * kW * kH);
}
BENCHMARK(BM_ColorPass)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef QV_PEER_OPENCV
// The box filter, the erosion and the guided filter of float planes run on one thread whatever
// cv::setNumThreads gives, so on kPairThreads threads the plane goes in row bands side by side: the box
// and the erosion filter each band as a part of the whole plane (the rows beyond it read from the plane,
// the border made only at its own edges), the guided filter a copy of each band with the 2r + 1 rows
// beyond it that its two box passes reach, keeping the band's own rows. Each gives the same values as
// the call over the whole plane.
constexpr int kPeerBands = 4 * kPairThreads;

void BM_BoxMeanPlanePeerBoxFilter(benchmark::State& state) {
  const cv::Mat src(int(kH), int(kW), CV_32FC1, const_cast<float*>(float_plane().data()));
  cv::Mat dst(int(kH), int(kW), CV_32FC1);
  cv::setNumThreads(kPairThreads);
  const qv::bench::ThreadPair pair(kPairThreads, kPairThreads);
  for (auto _ : state)
    qv::bench::for_row_bands(int32_t(kH), kPeerBands, [&](int32_t y0, int32_t y1) {
      cv::Mat out = dst.rowRange(y0, y1);
      cv::boxFilter(src.rowRange(y0, y1), out, -1, cv::Size(31, 31), cv::Point(-1, -1), true,
                    cv::BORDER_REPLICATE);
    });
  pair.report(state);
  state.SetItemsProcessed(int64_t(state.iterations()) * kW * kH);
}
BENCHMARK(BM_BoxMeanPlanePeerBoxFilter)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MinFilterPeerErode(benchmark::State& state) {
  const cv::Mat src(int(kH), int(kW), CV_32FC1, const_cast<float*>(float_plane().data()));
  cv::Mat dst(int(kH), int(kW), CV_32FC1);
  const cv::Mat kernel = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(15, 15));
  cv::setNumThreads(kPairThreads);
  const qv::bench::ThreadPair pair(kPairThreads, kPairThreads);
  for (auto _ : state)
    qv::bench::for_row_bands(int32_t(kH), kPeerBands, [&](int32_t y0, int32_t y1) {
      cv::Mat out = dst.rowRange(y0, y1);
      cv::erode(src.rowRange(y0, y1), out, kernel);
    });
  pair.report(state);
  state.SetItemsProcessed(int64_t(state.iterations()) * kW * kH);
}
BENCHMARK(BM_MinFilterPeerErode)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef QV_PEER_XIMGPROC
// The same plane as its own guide, radius 4 and eps 0.01, as BM_GuidedFilter.
void BM_GuidedFilterPeerXimgproc(benchmark::State& state) {
  const cv::Mat src(int(kH), int(kW), CV_32FC1, const_cast<float*>(float_plane().data()));
  constexpr int kRadius = 4, kReach = 2 * kRadius + 1;
  cv::Mat dst(int(kH), int(kW), CV_32FC1);
  cv::setNumThreads(kPairThreads);
  const qv::bench::ThreadPair pair(kPairThreads, kPairThreads);
  for (auto _ : state)
    qv::bench::for_row_bands(int32_t(kH), kPairThreads, [&](int32_t y0, int32_t y1) {
      const int32_t top = std::max(0, y0 - kReach), bottom = std::min(int32_t(kH), y1 + kReach);
      const cv::Mat band = src.rowRange(top, bottom).clone();
      cv::Mat out;
      cv::ximgproc::guidedFilter(band, band, out, kRadius, 0.01, -1);
      out.rowRange(y0 - top, y1 - top).copyTo(dst.rowRange(y0, y1));
    });
  pair.report(state);
  state.SetItemsProcessed(int64_t(state.iterations()) * kW * kH);
}
BENCHMARK(BM_GuidedFilterPeerXimgproc)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif
#endif

}  // namespace

// The raw open rows start this program again to do one side's work as a process of its own.
int main(int argc, char** argv) {
  if (argc >= 2 && argv[1] == qv::bench::kMeasureChildFlag) return qv::bench::measure_child_main(argc, argv);
  if (argc == 6 && argv[1] == kChildFlag)
    return raw_open_child(argv[2], argv[3], argv[4], std::atoi(argv[5]));
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

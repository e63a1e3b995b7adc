// Printing: the page layout of the parameters, the job's PDF, its spooler arguments and copies, a fake
// `lp` on PATH (succeeding, failing, absent), the private spool file, the remembered settings and
// "file.printOneCopy", and the refusals that leave no file and no settings behind.
#include "commands/print/print_cmds.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>

#include "base/os.hpp"
#include "commands/print/registrar.hpp"
#include "compose/composite.hpp"
#include "support/engine_fixture.hpp"
#include "support/temp_dir.hpp"

namespace qv::commands::print_test {
namespace {

using namespace engine;
using namespace engine::testing;
using nlohmann::json;
namespace fs = std::filesystem;

// Sets an environment variable for the scope, restoring what was there.
struct EnvScope {
  std::string name;
  std::optional<std::string> old;
  EnvScope(std::string n, const std::string& value) : name(std::move(n)) {
    if (const char* v = ::getenv(name.c_str())) old = v;
    ::setenv(name.c_str(), value.c_str(), 1);
  }
  ~EnvScope() {
    if (old) ::setenv(name.c_str(), old->c_str(), 1);
    else ::unsetenv(name.c_str());
  }
};

// A temporary folder for the spool files, and a folder on PATH holding the fake spooler (or nothing).
struct PrintFixture {
  test::TempDir tmp, bin;
  EnvScope tmpdir{"TMPDIR", tmp.path.string()};
  std::optional<EnvScope> path;
  // `script` is the body of a shell script installed as `lp`; empty leaves PATH without any `lp`.
  explicit PrintFixture(const std::string& script = "") {
    if (!script.empty()) {
      const std::string lp = bin / "lp";
      std::ofstream(lp) << "#!/bin/sh\n" << script;
      fs::permissions(lp, fs::perms::owner_all);
    }
    // /bin stays on PATH for the script's own tools; an `lp` there would be found after ours only.
    path.emplace("PATH", bin.path.string() + (script.empty() ? "" : ":/usr/bin:/bin"));
  }
  std::vector<fs::path> spool_files() const {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(tmp.path)) out.push_back(e.path());
    return out;
  }
};

doc::Document sized(uint32_t w, uint32_t h, float ppi, std::string name = "Poster.psd",
                    raster::ColorMode mode = raster::ColorMode::Rgb) {
  doc::Document d = doc::new_document(name, w, h, mode, raster::SampleType::U8);
  d.resolution_dpi = ppi;
  return d;
}

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The inflated samples of the image object (5) of a print PDF.
std::string image_samples(const std::string& pdf) {
  std::smatch m;
  if (!std::regex_search(pdf, m, std::regex(R"(5 0 obj\n<<[^>]* /Length (\d+) >>\nstream\n)"))) return {};
  const size_t at = m.position(0) + m.length(0), n = std::stoull(m[1]);
  std::string out(1 << 20, '\0');
  uLongf len = out.size();
  if (uncompress(reinterpret_cast<Bytef*>(out.data()), &len, reinterpret_cast<const Bytef*>(pdf.data() + at), n) != Z_OK)
    return {};
  out.resize(len);
  return out;
}

TEST(PrintLayout, PaperScaleAndPlace) {
  struct Case {
    uint32_t w, h;
    float ppi;
    json params;
    std::array<double, 7> want;  // paper w, h, x, y, width, height, scale
  };
  const Case cases[] = {
      {2550, 3300, 300, json(), {612, 792, 0, 0, 612, 792, 1}},
      {3000, 2000, 300, {{"scaleToFit", true}}, {612, 792, 18, 204, 576, 384, 0.8}},
      {3000, 2000, 300, {{"scaleToFit", true}, {"registrationMarks", true}}, {612, 792, 36, 216, 540, 360, 0.75}},
      {720, 720, 72, {{"paper", "Tabloid"}, {"orientation", "landscape"}}, {1224, 792, 252, 36, 720, 720, 1}},
      {720, 720, 72, {{"paper", "tabloid"}, {"orientation", "Landscape"}}, {792, 1224, 36, 252, 720, 720, 1}},
      {720, 720, 72, {{"paper", json::array({792, 612})}, {"orientation", "portrait"}}, {792, 612, 36, -54, 720, 720, 1}},
      {100, 100, 72, {{"scale", 0}}, {612, 792, 256, 346, 100, 100, 1}},
      {100, 100, 72, {{"scale", -50}}, {612, 792, 256, 346, 100, 100, 1}},
      {100, 100, 72, {{"scale", "50"}}, {612, 792, 256, 346, 100, 100, 1}},
      {100, 100, 72, {{"scale", 50}}, {612, 792, 281, 371, 50, 50, 0.5}},
      {100, 100, 72, {{"center", false}}, {612, 792, 0, 692, 100, 100, 1}},
      {100, 100, 72, {{"center", false}, {"left", 1}, {"top", 2}}, {612, 792, 72, 548, 100, 100, 1}},
      {100, 50, 0, json::object(), {612, 792, -3294, -1404, 7200, 3600, 1}},  // 0 ppi measures as 1
  };
  for (const Case& c : cases) {
    auto L = parse_print_layout(sized(c.w, c.h, c.ppi), c.params, "file.print");
    ASSERT_TRUE(L) << c.params << L.error().text();
    const double got[] = {L->paper_width, L->paper_height, L->image_x,    L->image_y,
                          L->image_width, L->image_height, L->scale};
    for (size_t i = 0; i < 7; ++i) EXPECT_NEAR(got[i], c.want[i], 1e-9) << c.params << " field " << i;
  }
}

TEST(PrintLayout, RefusedPapersAndGeometry) {
  const std::pair<json, std::string> cases[] = {
      {json::array({400, 30}), "paper is too small"},
      {json::array({36, 500}), "paper is too small"},
      {json::array({400, "x"}), "paper is too small"},
      {json::array({400}), "paper is a name or [width, height] in points"},
      {json(nullptr), "paper is a name or [width, height] in points"},
      {json("b5"), "unknown paper `b5` (letter|legal|tabloid|a3|a4|a5|4x6|5x7)"},
  };
  for (const auto& [paper, msg] : cases) {
    auto L = parse_print_layout(sized(100, 100, 72), json{{"paper", paper}}, "file.print");
    ASSERT_FALSE(L) << paper;
    EXPECT_EQ(L.error().text(), "invalid parameters for `file.print`: " + msg);
  }
  // A scale or offset that overflows, or leaves what a PDF number can hold, is refused.
  for (const json& p : {json{{"scale", 1e308}}, json{{"center", false}, {"top", 1e300}},
                        json{{"center", false}, {"left", -1e307}}}) {
    auto L = parse_print_layout(sized(1000, 1000, 72), p, "file.print");
    ASSERT_FALSE(L) << p;
    EXPECT_NE(L.error().text().find("scale, top or left is too large"), std::string::npos);
  }
}

TEST(PrintJob, DryRunReportsTheSpoolerCommandAndKeepsAPrivateFile) {
  PrintFixture f;  // no lp at all: a dry run never looks for it
  Engine e = engine_with(sized(3000, 2000, 300));
  const uint64_t revision = slot_of(e).revision;
  auto r = run(e, "file.print",
               {{"dryRun", true}, {"printer", "Office"}, {"copies", 2}, {"scaleToFit", true}});
  ASSERT_TRUE(r) << r.error().text();
  const json& v = result_json(r);
  const std::string pdf = v["pdf"];
  EXPECT_EQ(fs::path(pdf).parent_path(), f.tmp.path);
  EXPECT_TRUE(std::regex_match(fs::path(pdf).filename().string(), std::regex(R"(Poster-print-\d+-\d+\.pdf)"))) << pdf;
  EXPECT_EQ(v["command"], json({"lp", "-d", "Office", "-n", "2", "-t", "Poster.psd", pdf}));
  EXPECT_EQ(v["sent"], false);
  EXPECT_EQ(v["spooler"], nullptr);
  EXPECT_EQ(v["imageRect"], json({18, 204, 576, 384}));
  EXPECT_EQ(v["paper"], json({612, 792}));
  EXPECT_EQ(v["scale"], 80.0);
  EXPECT_EQ(v["color"], json({{"colorHandling", "printerManages"}}));
  struct stat st{};
  ASSERT_EQ(::stat(pdf.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(uint64_t(st.st_size), v["bytes"].get<uint64_t>());
  EXPECT_EQ(slot_of(e).revision, revision);
  EXPECT_EQ(e.remembered_settings.last_print_settings,
            json({{"printer", "Office"}, {"copies", 2}, {"scaleToFit", true}}));
  if (base::run_process("qpdf", std::vector<std::string>{"--version"})) {
    auto check = base::run_process("qpdf", std::vector<std::string>{"--check", pdf});
    ASSERT_TRUE(check);
    EXPECT_EQ(check->exit_code, 0);
  }
}

TEST(PrintJob, CopiesAndPrinterArguments) {
  PrintFixture f;
  const std::pair<json, std::vector<std::string>> cases[] = {
      {{{"copies", 1}}, {}},
      {{{"copies", 1500}}, {"-n", "999"}},
      {{{"copies", 2.5}}, {"-n", "3"}},
      {{{"copies", -4}}, {}},
      {{{"copies", "3"}}, {}},
      {{{"printer", ""}, {"copies", 3}}, {"-n", "3"}},
  };
  Engine e = engine_with(sized(20, 10, 72, "Card.png"));
  for (const auto& [params, middle] : cases) {
    json p = params;
    p["dryRun"] = true;
    auto r = run(e, "file.print", p);
    ASSERT_TRUE(r) << r.error().text();
    std::vector<std::string> want{"lp"};
    want.insert(want.end(), middle.begin(), middle.end());
    want.insert(want.end(), {"-t", "Card.png", result_json(r)["pdf"].get<std::string>()});
    EXPECT_EQ(result_json(r)["command"], json(want)) << params;
  }
}

TEST(PrintJob, SpoolsThroughLpAndRemovesItsOwnFile) {
  test::TempDir got;
  // The fake spooler keeps its arguments and a copy of the file it was given, and answers like lp.
  PrintFixture f("printf '%s\\n' \"$@\" > '" + (got / "args") + "'\nfor a; do last=$a; done\ncp \"$last\" '" +
                 (got / "job.pdf") + "'\necho '  request id is Office-7 (1 file(s))  '\n");
  Engine e = engine_with(sized(40, 30, 72));
  auto r = run(e, "file.print", {{"printer", "Office"}});
  ASSERT_TRUE(r) << r.error().text();
  const json& v = result_json(r);
  EXPECT_EQ(v["sent"], true);
  EXPECT_EQ(v["spooler"], "request id is Office-7 (1 file(s))");
  const std::string pdf = v["pdf"];
  EXPECT_EQ(read_text(got / "args"), "-d\nOffice\n-t\nPoster.psd\n" + pdf + "\n");
  EXPECT_EQ(fs::file_size(got / "job.pdf"), v["bytes"].get<uint64_t>());
  // The spooler holds its own copy: the temporary file is gone.
  EXPECT_FALSE(fs::exists(pdf));
  EXPECT_TRUE(f.spool_files().empty());
}

// A scheduler of the test's own: cupsd in the foreground with its configuration, spool, logs and
// backends in one folder, listening only on a socket there, with a raw queue "Capture" whose backend
// copies each job it is given to `job.pdf`. Stopped by its id when the test ends.
struct PrivateScheduler {
  test::TempDir dir;
  pid_t pid = -1;
  std::string socket = dir / "cups.sock";
  std::string captured = dir / "out/job.pdf";

  static bool installed() {
    for (const char* f : {"/usr/sbin/cupsd", "/usr/sbin/lpadmin", "/usr/lib/cups/daemon/cups-exec"})
      if (!fs::exists(f)) return false;
    return base::run_process("lp", std::vector<std::string>{"-h"}).has_value();
  }

  // False when the scheduler did not come up; `why` then says what its log says.
  bool start(std::string& why) {
    // The backend runs as the scheduler's unprivileged user: it must reach the folder and write there.
    fs::permissions(dir.path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
    for (const char* sub : {"root", "spool", "tmp", "bin/backend", "cache", "state", "log", "out"})
      fs::create_directories(dir.path / sub);
    for (const char* open : {"tmp", "out"}) fs::permissions(dir.path / open, fs::perms::all | fs::perms::sticky_bit);
    fs::create_directory_symlink("/usr/lib/cups/daemon", dir.path / "bin/daemon");
    std::ofstream(dir / "root/cupsd.conf") << "Listen " << socket
                                           << "\nLogLevel info\nWebInterface No\nBrowsing No\nDefaultAuthType None\n"
                                              "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                                              "<Location /admin>\n  Order allow,deny\n  Allow all\n</Location>\n"
                                              "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n"
                                              "</Policy>\n";
    std::ofstream(dir / "root/cups-files.conf")
        << "ServerRoot " << (dir / "root") << "\nRequestRoot " << (dir / "spool") << "\nTempDir " << (dir / "tmp")
        << "\nServerBin " << (dir / "bin") << "\nDataDir /usr/share/cups\nCacheDir " << (dir / "cache")
        << "\nStateDir " << (dir / "state") << "\nAccessLog " << (dir / "log/access_log") << "\nErrorLog "
        << (dir / "log/error_log") << "\nPageLog " << (dir / "log/page_log") << "\nPrintcap "
        << (dir / "state/printcap") << "\nSandboxing relaxed\nFileDevice No\n";
    const std::string backend = dir / "bin/backend/capture";
    // Without arguments a backend lists its device; with them, the sixth names the job's file (else it
    // comes on standard input). The copy appears whole, by a rename.
    std::ofstream(backend) << "#!/bin/sh\nif [ $# -eq 0 ]; then echo 'direct capture \"Capture\" \"Capture\"'; exit 0; fi\n"
                              "out=${DEVICE_URI#capture:}\n"
                              "if [ -n \"$6\" ]; then cat \"$6\" > \"$out.part\"; else cat > \"$out.part\"; fi\n"
                              "mv \"$out.part\" \"$out\"\n";
    fs::permissions(backend, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
    const std::string args[] = {"cupsd", "-f", "-c", dir / "root/cupsd.conf", "-s", dir / "root/cups-files.conf"};
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (::posix_spawn(&pid, "/usr/sbin/cupsd", nullptr, nullptr, argv.data(), environ) != 0) {
      pid = -1;
      why = "cupsd could not be started";
      return false;
    }
    for (int i = 0; i < 500 && !fs::exists(socket); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    why = read_text(dir / "log/error_log");
    return fs::exists(socket);
  }

  ~PrivateScheduler() {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
  }
};

// What `lp` spools reaches a real scheduler byte for byte: the job's PDF (the dry run's file, the same
// bytes for the same settings) is what the queue's backend receives.
TEST(PrintJob, APrivateSchedulerReceivesTheSpooledPdfUnchanged) {
  if (!PrivateScheduler::installed()) GTEST_SKIP() << "cupsd, lpadmin or lp is not installed (cups-daemon, cups-client)";
  PrivateScheduler cups;
  std::string why;
  ASSERT_TRUE(cups.start(why)) << why;
  const EnvScope server("CUPS_SERVER", cups.socket);
  const std::string queue[] = {"-p", "Capture", "-E", "-v", "capture:" + cups.captured, "-m", "raw"};
  auto added = base::run_process("lpadmin", queue);
  ASSERT_TRUE(added);
  ASSERT_EQ(added->exit_code, 0) << std::string(added->err.begin(), added->err.end());

  test::TempDir spool;
  const EnvScope tmpdir("TMPDIR", spool.path.string());
  Engine e = engine_with(sized(40, 30, 72));
  auto dry = run(e, "file.print", {{"printer", "Capture"}, {"dryRun", true}});
  ASSERT_TRUE(dry) << dry.error().text();
  const std::string want = read_text(result_json(dry)["pdf"]);
  fs::remove(result_json(dry)["pdf"].get<std::string>());
  ASSERT_FALSE(want.empty());

  auto r = run(e, "file.print", {{"printer", "Capture"}});
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(result_json(r)["sent"], true);
  EXPECT_TRUE(result_json(r)["spooler"].get<std::string>().starts_with("request id is Capture-")) << result_json(r);
  for (int i = 0; i < 1000 && !fs::exists(cups.captured); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(fs::exists(cups.captured)) << read_text(cups.dir / "log/error_log");
  EXPECT_EQ(read_text(cups.captured), want);
  EXPECT_TRUE(fs::is_empty(spool.path)) << "the spooler took its own copy";
}

TEST(PrintJob, SpoolerFailuresChangeNoSettings) {
  Engine e = engine_with(sized(8, 8, 72));
  e.remembered_settings.last_print_settings = json{{"paper", "a4"}};
  {
    PrintFixture f("echo 'lp: The printer or class does not exist. ' >&2\nexit 1\n");
    auto r = run(e, "file.print", {{"paper", "letter"}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "lp failed: lp: The printer or class does not exist.");
    EXPECT_TRUE(f.spool_files().empty()) << "a failed spool leaves no copy of the image behind";
  }
  {
    PrintFixture f;
    auto r = run(e, "file.print", {{"paper", "letter"}});
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().text().starts_with("could not run `lp` (CUPS): ")) << r.error().text();
    EXPECT_TRUE(f.spool_files().empty());
  }
  EXPECT_EQ(e.remembered_settings.last_print_settings, json({{"paper", "a4"}}));
}

TEST(PrintJob, OutputPathWritesThereWithoutSpooling) {
  test::TempDir out;  // made before the fixture points the temporary folder elsewhere
  PrintFixture f;
  doc::Document d = sized(4, 3, 72);
  d.layers.clear();  // all transparent: prints as white paper
  Engine e = engine_with(std::move(d));
  auto r = run(e, "file.print", {{"output", out / "page.pdf"}, {"colorHandling", 5}});
  ASSERT_TRUE(r) << r.error().text();
  const json& v = result_json(r);
  EXPECT_EQ(v["pdf"], out / "page.pdf");
  EXPECT_EQ(v["command"], nullptr);
  EXPECT_EQ(v["sent"], false);
  EXPECT_EQ(v["color"], json({{"colorHandling", "printerManages"}}));
  EXPECT_EQ(image_samples(read_text(out / "page.pdf")), std::string(4 * 3 * 3, '\xFF'));
  EXPECT_EQ(e.remembered_settings.last_print_settings, json({{"colorHandling", 5}}));
  EXPECT_TRUE(f.spool_files().empty());
}

// The samples are the composite over white, to_byte(v × a + (1 − a)) per channel with halves rounded away
// from zero, on every pixel: 37 columns take the four-pixel groups and a scalar tail, and the values cover
// every alpha, the exact halves of 255 and the opaque and clear ends.
TEST(PrintJob, SamplesAreTheCompositeOverWhiteOnEveryPixel) {
  test::TempDir out;
  PrintFixture f;
  constexpr int32_t w = 37, h = 9;
  doc::Document d = sized(w, h, 72);
  d.layers.clear();
  raster::Surface s = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true});
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const int i = y * w + x;
      const float px[4] = {raster::decode_u8(uint8_t(i * 7)), raster::decode_u8(uint8_t(i * 13 + 5)),
                           raster::decode_u8(uint8_t(255 - i)), raster::decode_u8(uint8_t(i % 3 ? i : 255))};
      raster::write_pixel(s, x, y, px);
    }
  d.layers.push_back(doc::new_layer("Photo", std::move(s)));
  const compose::RgbaBuffer rgba = compose::composite_document(d);
  std::string expected;
  for (size_t j = 0; j < rgba.pixel_count(); ++j) {
    const float* p = rgba.px(j);
    for (int c = 0; c < 3; ++c) {
      const float v = p[c] * p[3] + (1.0f - p[3]);
      expected.push_back(char(!(v > 0.0f) ? 0 : v >= 1.0f ? 255 : int(double{v} * 255.0 + 0.5)));
    }
  }
  Engine e = engine_with(std::move(d));
  auto r = run(e, "file.print", {{"output", out / "page.pdf"}});
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(image_samples(read_text(out / "page.pdf")), expected);
}

TEST(PrintJob, RefusalsSaveNothing) {
  PrintFixture f;
  Engine e = engine_with(sized(8, 8, 72));
  const std::pair<json, std::string> cases[] = {
      {{{"colorHandling", "separations"}},
       "invalid parameters for `file.print`: Separations printing is not supported; use quorvaneManages with a "
       "CMYK printer profile"},
      {{{"colorHandling", "vivid"}},
       "invalid parameters for `file.print`: unknown colorHandling `vivid` "
       "(printerManages|quorvaneManages|noColorManagement)"},
      {{{"colorHandling", "quorvaneManages"}},
       "invalid parameters for `file.print`: \"quorvaneManages\" needs a \"printerProfile\""},
      {{{"scale", 1e308}, {"dryRun", true}},
       "invalid parameters for `file.print`: the image does not fit on a page: scale, top or left is too large"},
  };
  for (const auto& [params, msg] : cases) {
    auto r = run(e, "file.print", params);
    ASSERT_FALSE(r) << params;
    EXPECT_EQ(r.error().text(), msg);
  }
  EXPECT_TRUE(f.spool_files().empty());
  EXPECT_FALSE(e.remembered_settings.last_print_settings);
}

TEST(PrintJob, HugeCanvasFailsWithTheMemoryMessage) {
  PrintFixture f;
  Engine e = engine_with(sized(300000, 300000, 72));
  auto r = run(e, "file.print", {{"dryRun", true}});
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().text().find("Print needs about"), std::string::npos) << r.error().text();
  EXPECT_TRUE(f.spool_files().empty());
}

TEST(PrintJob, LabDocumentPrintsAsRgbWithoutProfile) {
  PrintFixture f;
  Engine e = engine_with(sized(6, 4, 72, "Lab.psd", raster::ColorMode::Lab));
  auto r = run(e, "file.print", {{"dryRun", true}, {"colorHandling", "noColorManagement"}});
  ASSERT_TRUE(r) << r.error().text();
  const std::string pdf = read_text(result_json(r)["pdf"]);
  EXPECT_NE(pdf.find("/ColorSpace /DeviceRGB"), std::string::npos);
  EXPECT_EQ(pdf.find("ICCBased"), std::string::npos);
  EXPECT_EQ(doc_of(e).mode, raster::ColorMode::Lab);  // the user's document is not converted
}

TEST(PrintOneCopy, MergesOverTheLastSettings) {
  PrintFixture f;
  Engine e = engine_with(sized(8, 8, 72));
  ASSERT_TRUE(run(e, "file.print", {{"paper", "letter"}, {"copies", 3}, {"labels", true}, {"dryRun", true}}));
  auto r = run(e, "file.printOneCopy", {{"paper", "a4"}, {"copies", 5}, {"dryRun", true}});
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(result_json(r)["copies"], 1);
  EXPECT_EQ(result_json(r)["paper"], json({595.28, 841.89}));
  EXPECT_EQ(e.remembered_settings.last_print_settings, json({{"paper", "a4"}, {"copies", 1}, {"labels", true}}));

  // Before any print: letter, one copy.
  Engine fresh = engine_with(sized(8, 8, 72));
  fresh.remembered_settings.last_print_settings.reset();
  test::TempDir out;
  auto first = run(fresh, "file.printOneCopy", {{"output", out / "a.pdf"}});
  ASSERT_TRUE(first) << first.error().text();
  EXPECT_EQ(result_json(first)["paper"], json({612, 792}));
  EXPECT_EQ(result_json(first)["copies"], 1);
}

}  // namespace
}  // namespace qv::commands::print_test

namespace qv::commands::print_test {
namespace {

// The group's four rows in their order, each changing the document; Paths to EPS asks for a path first.
TEST(PrintRows, TheFourRowsInOrderAndPathsToEpsNeedsAPath) {
  const std::vector<engine::CommandSpec> rows = print_command_specs();
  std::vector<std::string> ids;
  for (const engine::CommandSpec& r : rows) {
    ids.push_back(r.id);
    EXPECT_TRUE(r.changes_document) << r.id;
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"file.print", "file.printOneCopy", "file.package", "file.export.pathsToEps"}));
  engine::Engine e = engine::testing::engine_with(sized(8, 8, 72));
  const engine::CommandSpec* eps = engine::find_command_spec(e, "file.export.pathsToEps");
  ASSERT_NE(eps, nullptr);
  EXPECT_EQ(eps->available(e), std::optional<std::string>("the document has no paths"));
  auto r = engine::testing::run(e, "file.export.pathsToEps");
  EXPECT_FALSE(r);
}

}  // namespace
}  // namespace qv::commands::print_test

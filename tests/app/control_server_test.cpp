// The control port over real loopback sockets: a server, the engine's loop on a thread of its own, and
// clients that send what hostile or careless programs send.
#include "app/control_server.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "app/control.hpp"
#include "automation/reply_paths.hpp"
#include "base/json_text.hpp"
#include "base/os.hpp"
#include "codecs/image/codec.hpp"
#include "commands/catalogue.hpp"
#include "engine/catalogue.hpp"
#include "engine/dispatch.hpp"
#include "engine/engine.hpp"
#include "plugin/registry.hpp"
#include "plugin/test_modules.hpp"
#include "support/control_client.hpp"
#include "support/engine_fixture.hpp"
#include "support/folder_watch.hpp"
#include "support/temp_dir.hpp"
#include "support/tiff_tags.hpp"
#include "support/wait.hpp"

namespace qv::app::control_server_test {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

using test::ControlClient;
using test::kToken;

struct ControlPort : ::testing::Test {
  test::TempDir dir;
  ControlServer server;
  engine::Engine engine = commands::new_full_engine();
  ControlHost host;
  std::atomic<bool> stop{false};
  std::thread loop;

  // A command given the default limits is answered, however loaded the machine: the reply deadline
  // stays under the client's wait (30 s), and tests of the deadline itself pass their own.
  void start(bool run_loop = true, ControlServerLimits limits = {std::chrono::milliseconds(5000),
                                                                 std::chrono::milliseconds(25000)}) {
    fs::create_directories(dir.path / "in");
    fs::create_directories(dir.path / "out");
    host.engine = &engine;
    host.automation = AutomationServices{
        automation::configure_automation_workspace(dir / "in", dir / "out").value(), &engine};
    host.reply_deadline = limits.reply_deadline;
    server =
        start_control_server(0, kToken, limits, automation::client_reply_roots(host.automation->workspace));
    ASSERT_TRUE(server.bound_port) << server.error;
    if (run_loop) loop = std::thread([this] { run_control_loop(host, *server.requests, stop); });
  }
  void TearDown() override {
    stop = true;
    if (server.requests) server.requests->wake();
    if (loop.joinable()) loop.join();
    server.stop();
  }
  uint16_t port() const { return *server.bound_port; }
};

// Stops the next thread that passes it once armed, until `release` (at the latest when this goes), so
// that a test stands for a thread that a loaded machine leaves unscheduled at that point. (The state is
// shared with the port's threads, which may outlive the test.)
class PassHold {
 public:
  PassHold() = default;
  PassHold(const PassHold&) = delete;
  PassHold& operator=(const PassHold&) = delete;
  ~PassHold() { release(); }
  // What the passing thread runs.
  std::function<void()> pass() const {
    return [state = state_] {
      std::unique_lock lock(state->m);
      if (!state->armed) return;
      state->armed = false;
      state->holding = true;
      state->cv.notify_all();
      state->cv.wait(lock, [&] { return !state->holding; });
    };
  }
  void arm() {
    std::lock_guard lock(state_->m);
    state_->armed = true;
  }
  // Whether a thread is stopped now (waiting for one as long as only a hang takes).
  bool wait_for_held() {
    std::unique_lock lock(state_->m);
    return state_->cv.wait_for(lock, test::kPatience, [&] { return state_->holding; });
  }
  bool holding() {
    std::lock_guard lock(state_->m);
    return state_->holding;
  }
  void release() {
    {
      std::lock_guard lock(state_->m);
      state_->holding = false;
    }
    state_->cv.notify_all();
  }

 private:
  struct State {
    std::mutex m;
    std::condition_variable cv;
    bool armed = false, holding = false;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// The clock by which the port measures a served connection's quiet, the test's own: it moves only when
// the test moves it, so a connection grows idle without the test waiting and no stall of the machine
// makes one idle early. `hold` stops the next thread that reads it until `release`. (The state is
// shared with the port's connection threads, which may outlive the test.)
class IdleClock {
 public:
  using time_point = std::chrono::steady_clock::time_point;

  // The default limits (an idle time of 30 s) with the fixture's reply deadline, read by this clock.
  ControlServerLimits limits() const {
    ControlServerLimits out;
    out.reply_deadline = std::chrono::milliseconds(25000);
    out.clock = [state = state_, pass = hold_.pass()] {
      pass();
      std::lock_guard lock(state->m);
      return state->origin + state->passed;
    };
    return out;
  }
  void pass(std::chrono::steady_clock::duration d) {
    std::lock_guard lock(state_->m);
    state_->passed += d;
  }
  void hold() { hold_.arm(); }
  // Whether a thread reading the clock is stopped now (waiting for it as long as only a hang takes).
  bool wait_for_held_reader() { return hold_.wait_for_held(); }
  void release() { hold_.release(); }

 private:
  struct State {
    std::mutex m;
    time_point origin = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration passed{};
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
  PassHold hold_;
};

TEST_F(ControlPort, HandshakeComesFirstAndARefusalClosesTheConnection) {
  start();
  {
    // A request before the handshake runs nothing: it is answered as a failed handshake and closed.
    ControlClient c(port());
    EXPECT_EQ(c.request({{"id", 5}, {"method", "engine.execute"}, {"params", {{"command", "file.new"}}}}),
              (json{{"error", "authentication required"}, {"id", 5}, {"ok", false}}));
    EXPECT_TRUE(c.closed());
  }
  {
    ControlClient c(port());
    c.send("not json\n");
    EXPECT_EQ(c.line(), R"({"error":"authentication required","id":null,"ok":false})");
    EXPECT_TRUE(c.closed());
  }
  {
    ControlClient c(port());
    c.send("\n  \t\r\n");  // blank lines are no handshake and get no reply
    EXPECT_EQ(c.line(300), std::nullopt);
    EXPECT_EQ(c.request({{"id", 7}, {"method", "auth"}, {"params", {{"token", kToken}, {"x", 1}}}}),
              (json{{"id", 7}, {"ok", true}, {"result", {{"authenticated", true}}}}));
    c.send("\n");
    EXPECT_EQ(c.line(200), std::nullopt);
    // After the handshake requests carry no token; a token in them is ignored.
    EXPECT_EQ(c.request({{"id", {{"a", 1}}}, {"method", "nope"}, {"token", "x"}}),
              (json{{"error", "unknown method `nope`"}, {"id", {{"a", 1}}}, {"ok", false}}));
    EXPECT_EQ(c.request({{"params", 3}}), (json{{"error", "unknown method ``"}, {"id", nullptr}, {"ok", false}}));
  }
  EXPECT_TRUE(engine.slots.empty());
}

TEST_F(ControlPort, MalformedAndDeepLinesAreAnsweredAndTheConnectionGoesOn) {
  start();
  ControlClient c(port());
  ASSERT_TRUE(c.authenticate());
  c.send("{\n");
  EXPECT_EQ(c.line(), R"({"error":"bad JSON: EOF while parsing an object at line 2 column 0","ok":false})");
  const std::string deep127 = std::string(126, '[') + "{\"method\":\"nope\",\"id\":1}" + std::string(126, ']');
  c.send(deep127 + "\n");
  auto reply = c.line();
  ASSERT_TRUE(reply);
  EXPECT_EQ(json::parse(*reply)["error"], "unknown method ``");  // 127 levels are served
  c.send(std::string(128, '[') + std::string(128, ']') + "\n");
  EXPECT_EQ(c.line(), R"({"error":"bad JSON: recursion limit exceeded at line 1 column 128","ok":false})");
  // Bytes that are not UTF-8 are a bad line like any other, inside a string or outside one, and the
  // connection goes on.
  c.send("{\"id\":\"\xff\"}\n");
  EXPECT_EQ(c.line(), R"({"error":"bad JSON: invalid unicode code point at line 1 column 8","ok":false})");
  c.send("\xc3\n");
  auto bare = c.line();
  ASSERT_TRUE(bare);
  EXPECT_TRUE(json::parse(*bare)["error"].get<std::string>().starts_with("bad JSON: ")) << *bare;
  EXPECT_EQ(c.request({{"id", 2}, {"method", "jobs.list"}})["result"], (json{{"jobs", json::array()}}));
  EXPECT_TRUE(engine.slots.empty());
}

TEST_F(ControlPort, LinesOverTheLimitAreRefusedEvenBeforeTheHandshake) {
  start();
  {
    // Exactly 1 MiB with its line feed is read and judged.
    ControlClient c(port());
    ASSERT_TRUE(c.authenticate());
    std::string line = R"({"id":1,"method":"nope","pad":")";
    line += std::string(1048576 - line.size() - 3, 'x') + "\"}\n";
    ASSERT_EQ(line.size(), 1048576u);
    c.send(line);
    EXPECT_EQ(c.line(), R"({"error":"unknown method `nope`","id":1,"ok":false})");
  }
  // One byte more, the line feed counted, is refused, before the handshake and after it.
  for (bool auth : {false, true})
    for (const std::string& line : {std::string(1048576, ' ') + "\n", std::string(1048577, ' ') + "\n"}) {
      ControlClient c(port());
      if (auth) {
        ASSERT_TRUE(c.authenticate());
      }
      c.send(line);
      EXPECT_EQ(c.line(), R"({"error":"request exceeds 1048576 bytes","id":null,"ok":false})") << line.size();
      EXPECT_TRUE(c.closed());
    }
}

TEST_F(ControlPort, CommandsRunAndClientNamedPathsAreRefusedBeforeAnythingRuns) {
  start();
  std::ofstream(dir.path / "secret.png") << "outside";
  ControlClient c(port());
  ASSERT_TRUE(c.authenticate());
  json made = c.request({{"id", 1}, {"method", "engine.execute"},
                         {"params", {{"command", "file.new"}, {"params", {{"width", 8}, {"height", 4}}}}}});
  EXPECT_EQ(made["ok"], true) << made;
  // "id" names the command when "command" is missing; "command" wins over it.
  EXPECT_EQ(c.request({{"method", "engine.execute"}, {"params", {{"id", "jobs.list"}, {"params", nullptr}}}})["ok"], true);
  EXPECT_EQ(c.request({{"method", "engine.execute"}, {"params", json::object()}})["error"], "missing `command`");
  const std::string refusal_tail = "` is disabled for control clients: it would ";
  auto parameter = [](std::string command, std::string member, std::string root, std::string why) {
    return "automation command `" + command + "`: parameter `" + member +
           "` must name a file beneath the automation " + root + " root: automation path rejected: " + why;
  };
  struct Case {
    const char* command;
    json params;
    std::string error;
  };
  const Case cases[] = {
      {"file.openAs",
       {{"path", "../secret.png"}},
       parameter("file.openAs", "path", "read", "parent traversal is not allowed: `../secret.png`")},
      {"file.saveAs",
       {{"path", (dir.path / "secret.png").string()}},
       parameter("file.saveAs", "path", "write",
                 "absolute paths are not allowed: `" + (dir.path / "secret.png").string() + "`")},
      {"file.saveAs", json::object(),
       "automation command `file.saveAs`: parameter `path` is required through the control port: name a file "
       "beneath the automation write root"},
      {"layer.exportAs",
       {{"path", "../secret.png"}},
       parameter("layer.exportAs", "path", "write", "parent traversal is not allowed: `../secret.png`")},
      {"image.adjustments.colorLookup",
       {{"file", "/etc/passwd"}},
       parameter("image.adjustments.colorLookup", "file", "read",
                 "absolute paths are not allowed: `/etc/passwd`")},
      {"edit.assignProfile",
       {{"profile", "../x.icc"}},
       parameter("edit.assignProfile", "profile", "read", "parent traversal is not allowed: `../x.icc`")},
      {"layer.smartObjects.revealInFinder", json::object(),
       std::string("automation command `layer.smartObjects.revealInFinder") + refusal_tail +
           "start another program: the file manager"},
  };
  for (const Case& k : cases) {
    json r = c.request({{"id", 3}, {"method", "engine.execute"}, {"params", {{"command", k.command}, {"params", k.params}}}});
    EXPECT_EQ(r, (json{{"error", k.error}, {"id", 3}, {"ok", false}})) << k.command;
  }
  EXPECT_EQ(engine.slots.size(), 1u);
  std::ifstream in(dir.path / "secret.png");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "outside");
  EXPECT_TRUE(fs::is_empty(dir.path / "out"));
}

std::vector<uint8_t> small_png(uint32_t w, uint32_t h);

// Files a client names are judged by what the parameter is: a file parameter resolves beneath its root
// and the command runs; everything else (a vector path, a preset's path text, a built-in profile) is
// data. A file outside is refused naming the parameter, and nothing outside is touched.
TEST_F(ControlPort, FileParametersResolveBeneathTheRootsAndEverythingElseIsData) {
  start();
  fs::create_directories(dir.path / "outside");
  std::ofstream(dir.path / "outside/canary.png") << "outside";
  std::ofstream(dir.path / "outside/canary.icc") << "outside";
  fs::create_symlink(dir.path / "outside", dir.path / "out/up");
  const test::FolderWatch watch(dir.path / "outside");
  ControlClient c(port());
  ASSERT_TRUE(c.authenticate());
  auto run = [&](const char* command, const json& params) {
    return c.request(
        {{"id", 1}, {"method", "engine.execute"}, {"params", {{"command", command}, {"params", params}}}});
  };
  ASSERT_EQ(run("file.new", {{"width", 16}, {"height", 12}, {"background", "white"}})["ok"], true);
  ASSERT_EQ(run("layer.new.layer", json::object())["ok"], true);
  ASSERT_EQ(run("edit.fill", {{"contents", "black"}})["ok"], true);
  const json knots = {{"subpaths", {{{"closed", true}, {"knots", {{1, 1}, {9, 1}, {9, 8}}}}}}};
  struct Case {
    const char* command;
    json params;
  };
  const Case served[] = {
      {"path.set", {{"path", knots}}},
      {"layer.vectorMask.add", {{"path", knots}}},
      {"shape.presets.new", {{"name", "Wedge"}, {"path", "M 0 0 L 10 0 L 10 10 Z"}}},
      {"edit.colorSettings", {{"workingRgb", "srgb"}, {"workingCmyk", "coated-cmyk"}}},
      {"file.saveACopy", {{"path", "copy.png"}}},
      {"file.saveAs", {{"path", "saved.png"}}},
      {"file.export.quickExport", {{"path", "quick.png"}}},
      {"file.export.layersToFiles", {{"dir", "layers"}}},
      {"layer.smartObjects.convertToSmartObject", json::object()},
      {"layer.smartObjects.puppetWarp", {{"pins", {{{"src", {5, 5}}, {"dst", {6, 6}}}}}}},
      {"image.mode.cmyk", json::object()},
      {"layer.newAdjustmentLayer.brightnessContrast", {{"brightness", 20}}},
  };
  for (const Case& k : served) {
    const json r = run(k.command, k.params);
    EXPECT_EQ(r["ok"], true) << k.command << " " << r;
  }
  const json lut = run("file.export.colorLookupTables", {{"size", 2}});
  ASSERT_EQ(lut["ok"], true) << lut;
  EXPECT_NE(lut["result"].dump().find("LUT_3D_SIZE 2"), std::string::npos) << lut;
  for (const char* written : {"copy.png", "saved.png", "quick.png"}) {
    auto back = codecs::decode_image_bytes(
        base::read_regular_file((dir.path / "out" / written).string(), 1 << 20).value());
    ASSERT_TRUE(back) << written;
    EXPECT_EQ(back->width, 16u);
  }
  EXPECT_FALSE(fs::is_empty(dir.path / "out/layers"));
  // Files a command reads come from beneath the read root, linked ones too.
  const std::vector<uint8_t> png = small_png(4, 3);
  std::ofstream(dir.path / "in/p.png", std::ios::binary)
      .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  for (const char* place : {"file.placeEmbedded", "file.placeLinked"}) {
    const json r = run(place, {{"path", "p.png"}});
    EXPECT_EQ(r["ok"], true) << place << " " << r;
  }

  // The same commands with a file outside: refused naming the parameter, before anything runs.
  const std::string outside = (dir.path / "outside/canary.png").string();
  struct Refused {
    const char* command;
    json params;
    const char* member;
  };
  const Refused refused[] = {
      {"file.saveACopy", {{"path", "../outside/canary.png"}}, "path"},
      {"file.saveACopy", {{"path", outside}}, "path"},
      {"file.saveACopy", {{"path", "up/canary.png"}}, "path"},
      {"file.saveACopy", json::object(), "path"},
      {"file.export.quickExport", {{"path", outside}}, "path"},
      {"file.export.layersToFiles", {{"dir", "up"}}, "dir"},
      {"file.export.colorLookupTables", {{"path", "../outside/x.cube"}}, "path"},
      {"image.mode.rgb", {{"profile", (dir.path / "outside/canary.icc").string()}}, "profile"},
      {"edit.colorSettings", {{"workingRgb", "../outside/canary.icc"}}, "workingRgb"},
      {"file.placeEmbedded", {{"path", outside}}, "path"},
      {"file.saveACopy", {{"path", knots}}, "path"},
      {"file.saveAs", {{"path", "../outside/canary.png"}}, "path"},
      {"file.saveAs", {{"path", outside}}, "path"},
      {"file.saveAs", {{"path", "up/canary.png"}}, "path"},
  };
  const auto before = engine.slots[0].document;
  for (const Refused& k : refused) {
    const std::string error = run(k.command, k.params).value("error", "");
    EXPECT_TRUE(error.starts_with("automation command `" + std::string(k.command) + "`: parameter `" +
                                  k.member + "` "))
        << k.command << ": " << error;
  }
  EXPECT_EQ(engine.slots[0].document, before);
  EXPECT_EQ(watch.touches(), "");
  std::ifstream in(dir.path / "outside/canary.png");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "outside");
}

// A reply names files as the client named them, relative to the roots: the commands work on the paths
// the roots resolved, and their errors and results would otherwise show the server's folders.
TEST_F(ControlPort, RepliesNameFilesAsTheClientGaveThemNeverByTheServersFolders) {
  start();
  fs::create_directories(dir.path / "in/presets");
  ControlClient c(port());
  ASSERT_TRUE(c.authenticate());
  auto run = [&](const char* command, const json& params) {
    return c.request(
        {{"id", 1}, {"method", "engine.execute"}, {"params", {{"command", command}, {"params", params}}}});
  };
  const std::string in = fs::canonical(dir.path / "in").string(), out = fs::canonical(dir.path / "out").string();
  const json folder = run("edit.presets.migratePresets", {{"path", "presets"}});
  ASSERT_EQ(folder["ok"], false) << folder;
  const std::string error = folder["error"];
  EXPECT_EQ(error.find(in), std::string::npos) << error;
  EXPECT_EQ(error.find(dir.path.string()), std::string::npos) << error;
  EXPECT_NE(error.find("`presets`"), std::string::npos) << error;
  // Results name written files the same way.
  ASSERT_EQ(run("file.new", {{"width", 8}, {"height", 8}})["ok"], true);
  ASSERT_EQ(run("layer.new.layer", {{"name", "a.png"}})["ok"], true);
  ASSERT_EQ(run("edit.fill", {{"contents", "black"}})["ok"], true);
  const json assets = run("file.generate.imageAssets", {{"on", true}, {"dir", "assets"}});
  ASSERT_EQ(assets["ok"], true) << assets;
  EXPECT_EQ(assets["result"]["dir"], "assets") << assets;
  EXPECT_EQ(assets.dump().find(out), std::string::npos) << assets;
  EXPECT_TRUE(fs::exists(dir.path / "out/assets/a.png")) << assets;
}

// An id comes back as the client wrote it, also a number no 64-bit integer or double holds exactly.
TEST_F(ControlPort, RequestIdsAreEchoedExactlyAsSent) {
  start();
  ControlClient c(port());
  ASSERT_TRUE(c.authenticate());
  for (const std::string id : {"123456789012345678901234567890", "-98765432109876543210.5", "1.10", "1e400",
                               "18446744073709551616", "7", "-3", "0.5", "\"text\"", "-0", "0", "-0.0"}) {
    c.send(R"({"id":)" + id + R"(,"method":"engine.execute","params":{"command":"command.list"}})" + "\n");
    const std::optional<std::string> reply = c.line();
    ASSERT_TRUE(reply) << id;
    EXPECT_NE(reply->find(R"("id":)" + id + ","), std::string::npos) << id << ": " << reply->substr(0, 200);
    // A reply whose id no double holds reads only with a reader that keeps such numbers.
    auto parsed = base::parse_json_nodes_keeping_huge_numbers(*reply);
    ASSERT_TRUE(parsed) << id;
    EXPECT_EQ(base::json_from_node(*parsed)["ok"], true) << id;
  }
  // A number beyond the double range anywhere but in the id still makes the line bad JSON.
  c.send(R"({"id":1e400,"method":"engine.execute","params":{"command":"command.list","x":-1e999}})" "\n");
  const std::optional<std::string> bad = c.line();
  ASSERT_TRUE(bad);
  EXPECT_NE(bad->find("bad JSON: number out of range"), std::string::npos) << *bad;
}

std::vector<uint8_t> small_png(uint32_t w, uint32_t h) {
  codecs::DecodedImage img;
  img.width = w;
  img.height = h;
  img.color_type = codecs::ImageColorType::Rgba;
  img.pixels.assign(size_t{w} * h * 4, 200);
  return codecs::encode_image(img, codecs::ImageFormat::Png, {}).value();
}

TEST_F(ControlPort, FilesOpenAndSaveOnlyBeneathTheRoots) {
  start();
  const std::vector<uint8_t> png = small_png(5, 3);
  fs::create_directories(dir.path / "in/a");
  std::ofstream(dir.path / "in/a/b.png", std::ios::binary).write(reinterpret_cast<const char*>(png.data()),
                                                                   static_cast<std::streamsize>(png.size()));
  std::ofstream(dir.path / "secret.png", std::ios::binary).write(reinterpret_cast<const char*>(png.data()),
                                                                 static_cast<std::streamsize>(png.size()));
  fs::create_symlink(dir.path / "secret.png", dir.path / "in/link-out.png");
  ASSERT_EQ(::mkfifo((dir.path / "in/fifo.png").c_str(), 0600), 0);
  fs::create_symlink(dir.path, dir.path / "out/up");
  const auto outside_before = fs::last_write_time(dir.path / "secret.png");

  ControlClient c(port());
  ASSERT_TRUE(c.authenticate());
  EXPECT_EQ(c.request({{"method", "app.save"}, {"params", {{"path", "x.png"}}}})["error"], "no document");
  EXPECT_EQ(c.request({{"id", 1}, {"method", "app.open"}, {"params", {{"path", "a/b.png"}}}}),
            (json{{"id", 1}, {"ok", true}, {"result", {{"name", "b.png"}, {"path", "a/b.png"}, {"warnings", json::array()}}}}));
  ASSERT_EQ(engine.slots.size(), 1u);
  EXPECT_EQ(engine.slots[0].path, "a/b.png");  // the automation path, never a path of the working folder

  struct Case {
    const char* method;
    const char* path;
    std::string error;
  };
  const Case cases[] = {
      {"app.open", "../secret.png", "automation path rejected: parent traversal is not allowed: `../secret.png`"},
      {"app.open", "/etc/passwd", "automation path rejected: absolute paths are not allowed: `/etc/passwd`"},
      {"app.open", "link-out.png",
       "I/O: automation read `link-out.png` failed (PermissionDenied): a path led outside of the filesystem"},
      {"app.open", "fifo.png", "automation read path is not a regular file: `fifo.png`"},
      {"app.save", "../x.png", "automation path rejected: parent traversal is not allowed: `../x.png`"},
      {"app.save", "/tmp/x.png", "automation path rejected: absolute paths are not allowed: `/tmp/x.png`"},
      {"app.save", "up/secret.png",
       "I/O: automation write `up/secret.png` failed (PermissionDenied): a path led outside of the filesystem"},
      {"app.save", "new/x.png",
       "I/O: automation write `new/x.png` failed (NotFound): No such file or directory (os error 2)"},
  };
  for (const Case& k : cases)
    EXPECT_EQ(c.request({{"id", 2}, {"method", k.method}, {"params", {{"path", k.path}}}}),
              (json{{"error", k.error}, {"id", 2}, {"ok", false}}))
        << k.method << " " << k.path;
  EXPECT_EQ(c.request({{"method", "app.open"}, {"params", json::object()}})["error"], "missing `path`");
  EXPECT_EQ(c.request({{"method", "app.save"}, {"params", json::object()}})["error"],
            "pass `path`: a save without one writes back only to the document's own PSD, PSB or .qvdoc file");
  EXPECT_EQ(engine.slots.size(), 1u);
  EXPECT_EQ(fs::last_write_time(dir.path / "secret.png"), outside_before);

  EXPECT_EQ(c.request({{"method", "app.save"}, {"params", {{"path", "copy.png"}}}}),
            (json{{"id", nullptr}, {"ok", true}, {"result", {{"path", "copy.png"}, {"warnings", json::array()}}}}));
  std::ifstream in(dir.path / "out/copy.png", std::ios::binary);
  const std::vector<uint8_t> written((std::istreambuf_iterator<char>(in)), {});
  auto back = codecs::decode_image_bytes(written);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->width, 5u);
  EXPECT_EQ(back->height, 3u);

  // Like the window's save: the slot remembers the file it went to, and a flat file counts the
  // changes as saved as a layered one does.
  const auto solarize = [&] {
    ASSERT_EQ(c.request({{"method", "engine.execute"}, {"params", {{"command", "filter.stylize.solarize"}}}})["ok"],
              true);
    ASSERT_TRUE(engine.slots[0].modified());
  };
  solarize();
  ASSERT_EQ(c.request({{"method", "app.save"}, {"params", {{"path", "flat.png"}}}})["ok"], true);
  EXPECT_EQ(engine.slots[0].path, "flat.png");
  EXPECT_FALSE(engine.slots[0].modified());
  solarize();
  ASSERT_EQ(c.request({{"method", "app.save"}, {"params", {{"path", "whole.qvdoc"}}}})["ok"], true);
  EXPECT_EQ(engine.slots[0].path, "whole.qvdoc");
  EXPECT_FALSE(engine.slots[0].modified());

  // A TIFF takes the save's compression (Deflate unless named); a name that is none is refused before
  // anything is written.
  for (const auto& [name, tag] : std::vector<std::pair<json, uint16_t>>{{nullptr, 8}, {"none", 1}, {"packBits", 32773}}) {
    json params = {{"path", "flat.tif"}};
    if (!name.is_null()) params["tiffCompression"] = name;
    ASSERT_EQ(c.request({{"method", "app.save"}, {"params", params}})["ok"], true) << name;
    std::ifstream tif(dir.path / "out/flat.tif", std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(tif)), {});
    ASSERT_TRUE(codecs::decode_image_bytes(bytes)) << name;
    EXPECT_EQ(test::tiff_compression_of(bytes), tag) << name;
  }
  EXPECT_EQ(c.request({{"method", "app.save"}, {"params", {{"path", "other.tif"}, {"tiffCompression", "jpeg"}}}})["error"],
            "`tiffCompression` must be \"none\", \"lzw\", \"deflate\" or \"packBits\"");
  EXPECT_FALSE(fs::exists(dir.path / "out/other.tif"));
}

TEST_F(ControlPort, BackgroundJobsAreAwaitedUnlessTheClientSaysNot) {
  start();
  ControlClient c(port());
  ASSERT_TRUE(c.authenticate());
  ASSERT_EQ(c.request({{"method", "engine.execute"},
                       {"params", {{"command", "file.new"}, {"params", {{"width", 300}, {"height", 200}}}}}})["ok"],
            true);
  const json blur = {{"command", "filter.blur.gaussianBlur"}, {"params", {{"radius", 2}}}};
  // Waiting (the default, and any "wait" but false): the answer is the job's own result.
  for (const json& wait : {json(), json(0), json(true)}) {
    json params = blur;
    if (!wait.is_null()) params["wait"] = wait;
    json r = c.request({{"id", 1}, {"method", "engine.execute"}, {"params", params}});
    EXPECT_EQ(r["ok"], true) << r;
    EXPECT_FALSE(r["result"].contains("job")) << r;
  }
  // Not waiting: the job's id at once; cancelling it answers how many were stopped.
  json params = blur;
  params["wait"] = false;
  json started = c.request({{"id", 2}, {"method", "engine.execute"}, {"params", params}});
  ASSERT_TRUE(started["result"].contains("job")) << started;
  const uint64_t job = started["result"]["job"].get<uint64_t>();
  json cancelled = c.request({{"method", "jobs.cancel"}, {"params", {{"job", job}}}});
  EXPECT_TRUE(cancelled == json({{"id", nullptr}, {"ok", true}, {"result", {{"cancelled", 1}}}}) ||
              cancelled["error"] == "no running job " + std::to_string(job))  // it may have finished first
      << cancelled;
  EXPECT_EQ(c.request({{"method", "jobs.cancel"}, {"params", {{"job", 12345}}}})["error"], "no running job 12345");
  EXPECT_EQ(c.request({{"method", "jobs.cancel"}, {"params", {{"job", "12"}}}})["error"], "`job` must be a job id");
  EXPECT_EQ(c.request({{"method", "jobs.cancel"}, {"params", {{"job", -1}}}})["error"], "`job` must be a job id");
  EXPECT_EQ(c.request({{"method", "jobs.cancel"}, {"params", {{"job", nullptr}}}})["result"], (json{{"cancelled", 0}}));
}

// Connects clients until the port serves `count` in all (with the ones already connected).
void fill_port(uint16_t port, std::vector<std::unique_ptr<ControlClient>>& clients, unsigned count) {
  for (unsigned i = static_cast<unsigned>(clients.size()); i < count; ++i) {
    clients.push_back(std::make_unique<ControlClient>(port));
    ASSERT_TRUE(clients.back()->authenticate()) << i;
  }
}

TEST_F(ControlPort, TheSeventeenthConnectionIsTurnedAway) {
  // On a clock that stands still none of the sixteen grows idle, however long their handshakes take.
  const IdleClock clock;
  start(true, clock.limits());
  std::vector<std::unique_ptr<ControlClient>> clients;
  for (unsigned i = 0; i < kMaxControlConnections; ++i) {
    clients.push_back(std::make_unique<ControlClient>(port()));
    ASSERT_TRUE(clients.back()->authenticate());
  }
  ControlClient extra(port());
  EXPECT_EQ(extra.line(), R"({"error":"connection limit reached","id":null,"ok":false})");
  EXPECT_TRUE(extra.closed());
  // A client that closes and reconnects at once gets its slot back, every time.
  for (int round = 0; round < 20; ++round) {
    clients.pop_back();
    clients.push_back(std::make_unique<ControlClient>(port()));
    ASSERT_TRUE(clients.back()->authenticate()) << round;
  }
}

// More idle sockets than there are slots, each sending a byte now and then but never a line.
std::vector<std::unique_ptr<ControlClient>> idle_sockets(uint16_t port) {
  std::vector<std::unique_ptr<ControlClient>> idle;
  for (unsigned i = 0; i < 2 * kMaxControlConnections; ++i) {
    idle.push_back(std::make_unique<ControlClient>(port));
    idle.back()->send(" ");
  }
  return idle;
}

TEST_F(ControlPort, SilentSocketsNeitherTakeTheSlotsNorKeepARealClientOut) {
  // No idle socket reaches its handshake's deadline within the test: a real client that is served was
  // let in past them, not after they were cut.
  start(true, {std::chrono::milliseconds(30000), std::chrono::milliseconds(5000), test::kPatience});
  std::vector<std::unique_ptr<ControlClient>> idle = idle_sockets(port());
  for (int round = 0; round < 3; ++round) {
    ControlClient real(port());
    real.send(json{{"id", 1}, {"method", "auth"}, {"params", {{"token", kToken}}}}.dump() + "\n");
    auto reply = real.line();
    ASSERT_TRUE(reply) << round;
    EXPECT_EQ(json::parse(*reply)["ok"], true);
    real.send(R"({"id":2,"method":"jobs.list"})" "\n");
    EXPECT_TRUE(real.line()) << round;
    for (auto& c : idle) c->send(" ");
  }
  // Every served slot is still free for clients that authenticate.
  std::vector<std::unique_ptr<ControlClient>> clients;
  ASSERT_NO_FATAL_FAILURE(fill_port(port(), clients, kMaxControlConnections));
}

// The handshake has a deadline that trickled bytes do not move: an idle socket is closed by then, and
// a real client is still served.
TEST_F(ControlPort, TrickledBytesDoNotMoveTheHandshakeDeadline) {
  start(true, {std::chrono::milliseconds(30000), std::chrono::milliseconds(5000), std::chrono::milliseconds(1500)});
  std::vector<std::unique_ptr<ControlClient>> idle = idle_sockets(port());
  ControlClient trickle(port());
  bool closed = false;
  for (const auto until = std::chrono::steady_clock::now() + test::kPatience;
       !closed && std::chrono::steady_clock::now() < until;) {
    trickle.send(" ");
    closed = trickle.closed(100);
  }
  EXPECT_TRUE(closed);
  std::vector<std::unique_ptr<ControlClient>> clients;
  ASSERT_NO_FATAL_FAILURE(fill_port(port(), clients, kMaxControlConnections));
}

TEST_F(ControlPort, ARequestPastTheDeadlineNamesItsJobWhichRunsOnWhileOthersAreServed) {
  // A job that runs until it is cancelled outlasts the deadline on any machine, and needs no memory a
  // loaded one may not have (a large blur was refused there before it could start).
  std::vector<engine::CommandSpec> commands = commands::full_catalogue()->commands;
  commands.push_back({"test.waitingJob", "Waiting Job", {}, "{}", engine::always_available,
                      engine::testing::start_waiting_job, std::nullopt, true});
  engine = engine::new_engine(engine::make_catalogue(std::move(commands)));
  start(true, {std::chrono::milliseconds(5000), std::chrono::milliseconds(300)});
  ControlClient c(port()), other(port());
  ASSERT_TRUE(c.authenticate());
  ASSERT_TRUE(other.authenticate());
  ASSERT_EQ(c.request({{"method", "engine.execute"},
                       {"params", {{"command", "file.new"}, {"params", {{"width", 64}, {"height", 64}}}}}})["ok"],
            true);
  const json slow = {{"command", "test.waitingJob"}};
  const json r = c.request({{"id", 3}, {"method", "engine.execute"}, {"params", slow}});
  ASSERT_TRUE(r.contains("job")) << r;
  EXPECT_EQ(r, (json{{"error", "timeout"}, {"id", 3}, {"job", r["job"]}, {"ok", false}, {"state", "running"}}));
  // The job goes on, and the client can follow or stop it.
  const json jobs = other.request({{"method", "jobs.list"}})["result"]["jobs"];
  ASSERT_FALSE(jobs.empty()) << jobs;
  EXPECT_EQ(jobs.back()["id"], r["job"]);
  EXPECT_EQ(other.request({{"method", "jobs.cancel"}, {"params", {{"job", r["job"]}}}})["ok"], true);
}

// Where the held command of the test program stands: it says when it has started, then holds the
// engine until the test lets it go, so that what the tests order by its running depends on no speed.
// (A plain function runs it, so the gate is the program's; each test closes it anew.)
class CommandGate {
 public:
  void close() {
    std::lock_guard lock(m_);
    started_ = 0;
    open_ = false;
  }
  void open() {
    {
      std::lock_guard lock(m_);
      open_ = true;
    }
    cv_.notify_all();
  }
  bool is_open() {
    std::lock_guard lock(m_);
    return open_;
  }
  // On the command's thread: counts the start and waits for the gate.
  void pass() {
    std::unique_lock lock(m_);
    ++started_;
    cv_.notify_all();
    cv_.wait(lock, [&] { return open_; });
  }
  // Whether `count` runs have started (waiting as long as only a hang takes).
  bool wait_started(int count) {
    std::unique_lock lock(m_);
    return cv_.wait_for(lock, test::kPatience, [&] { return started_ >= count; });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  int started_ = 0;
  bool open_ = true;
};

CommandGate g_gate;

// A command of the test program's own that is no job: it holds the engine until the gate opens, then
// adds a layer named `name`, so the document's history shows when it ran.
engine::CommandResult held_layer(engine::Engine& e, const json& p) {
  g_gate.pass();
  const std::string name = p.value("name", "");
  engine::CommandResult made = engine::run_command_by_id(e, "layer.new.layer", {{"name", name}});
  if (!made) return made;
  return json{{"layer", name}};
}

// Two clients over the full catalogue and the held command, with a document open.
struct SlowPort : ControlPort {
  std::optional<ControlClient> a, b;
  // How many requests the connections have handed to the loop (shared with their threads).
  struct Pushes {
    std::mutex m;
    std::condition_variable cv;
    int count = 0;
  };
  std::shared_ptr<Pushes> pushes = std::make_shared<Pushes>();

  void start_slow(ControlServerLimits limits = {std::chrono::milliseconds(5000), std::chrono::milliseconds(5000)}) {
    g_gate.close();
    std::vector<engine::CommandSpec> commands = commands::full_catalogue()->commands;
    commands.push_back({"test.heldLayer", "Held Layer", {}, R"({"name":str})", engine::always_available,
                        held_layer, std::nullopt, true});
    engine = engine::new_engine(engine::make_catalogue(std::move(commands)));
    start(true, limits);
    server.requests->set_push_hook([p = pushes] {
      {
        std::lock_guard lock(p->m);
        ++p->count;
      }
      p->cv.notify_all();
    });
    a.emplace(port());
    b.emplace(port());
    ASSERT_TRUE(a->authenticate());
    ASSERT_TRUE(b->authenticate());
    ASSERT_EQ(a->request({{"method", "engine.execute"},
                          {"params", {{"command", "file.new"}, {"params", {{"width", 64}, {"height", 64}}}}}})["ok"],
              true);
  }
  // A held command ends only once the gate opens, so the loop can be joined.
  void TearDown() override {
    g_gate.open();
    ControlPort::TearDown();
  }
  static void execute(ControlClient& client, int id, const std::string& command, const json& params) {
    client.send(json{{"id", id}, {"method", "engine.execute"}, {"params", {{"command", command}, {"params", params}}}}
                    .dump() +
                "\n");
  }
  // Sends `id` as `client`'s next request and returns once its connection has handed it to the loop.
  bool execute_handed_over(ControlClient& client, int id, const std::string& command, const json& params) {
    std::unique_lock lock(pushes->m);
    const int before = pushes->count;
    lock.unlock();
    execute(client, id, command, params);
    lock.lock();
    return pushes->cv.wait_for(lock, test::kPatience, [&] { return pushes->count > before; });
  }
  void end_loop() {
    stop = true;
    server.requests->wake();
    loop.join();
  }
};

// The reply to one request of a client whose engine may be held (the job methods need it not).
json answer(ControlClient& client, const json& request) {
  client.send(request.dump() + "\n");
  auto reply = client.line();
  return reply ? json::parse(*reply) : json{{"error", "no reply"}};
}

// The job list as `watcher` sees it once `done` holds for it.
json jobs_once(ControlClient& watcher, const std::function<bool(const json&)>& done) {
  json jobs;
  (void)test::wait_until([&] {
    jobs = answer(watcher, {{"method", "jobs.list"}})["result"]["jobs"];
    return done(jobs);
  });
  return jobs;
}

std::vector<std::string> layer_names(const doc::Document& d) {
  std::vector<std::string> names;
  for (const doc::Layer& l : d.layers) names.push_back(l.name);
  return names;
}

TEST_F(SlowPort, ASynchronousCommandPastTheDeadlineBecomesAJobAndRequestsBehindItKeepTheirOrder) {
  ASSERT_NO_FATAL_FAILURE(start_slow({std::chrono::milliseconds(5000), std::chrono::milliseconds(400)}));
  ControlClient watcher(port());
  ASSERT_TRUE(watcher.authenticate());
  execute(*a, 1, "test.heldLayer", {{"name", "slow"}});
  ASSERT_TRUE(g_gate.wait_started(1));
  execute(*b, 2, "layer.new.layer", {{"name", "second"}});
  // The job methods need no engine: answered while the command holds it.
  json early = answer(watcher, {{"id", 5}, {"method", "jobs.list"}});
  EXPECT_EQ(early["ok"], true) << early;
  EXPECT_TRUE(early["result"]["jobs"].is_array()) << early;

  // At its deadline the running command is named as a job, and the request behind it too, while the
  // command still holds the engine.
  const auto ra = a->line();
  ASSERT_TRUE(ra);
  const json first = json::parse(*ra);
  ASSERT_TRUE(first.contains("job")) << first;
  EXPECT_EQ(first, (json{{"error", "timeout"}, {"id", 1}, {"job", first["job"]}, {"ok", false}, {"state", "running"}}));
  const auto rb = b->line();
  ASSERT_TRUE(rb);
  const json second = json::parse(*rb);
  ASSERT_TRUE(second.contains("job")) << second;
  EXPECT_EQ(second, (json{{"error", "timeout"}, {"id", 2}, {"job", second["job"]}, {"ok", false}, {"state", "queued"}}));
  EXPECT_NE(first["job"], second["job"]);
  EXPECT_FALSE(g_gate.is_open());

  json listed = answer(watcher, {{"method", "jobs.list"}});
  ASSERT_EQ(listed["result"]["jobs"].size(), 2u) << listed;
  const json& running = listed["result"]["jobs"][0];
  EXPECT_EQ(running["id"], first["job"]);
  EXPECT_EQ(running["command"], "test.heldLayer");
  EXPECT_EQ(running["label"], "Held Layer");
  EXPECT_EQ(running["state"], "running");
  EXPECT_EQ(listed["result"]["jobs"][1]["id"], second["job"]);
  EXPECT_EQ(listed["result"]["jobs"][1]["state"], "queued");
  const uint64_t first_job = first["job"].get<uint64_t>();
  EXPECT_EQ(answer(watcher, {{"method", "jobs.cancel"}, {"params", {{"job", first_job}}}})["error"],
            "job " + std::to_string(first_job) + " cannot be cancelled: `test.heldLayer` runs to its end");

  // Let go, both run to their end, in order, and their outcomes are kept in the job list.
  g_gate.open();
  const json jobs = jobs_once(watcher, [](const json& j) {
    return j.size() == 2 && j[0]["state"] == "done" && j[1]["state"] == "done";
  });
  ASSERT_EQ(jobs.size(), 2u) << jobs;
  EXPECT_EQ(jobs[0]["id"], first["job"]);
  EXPECT_EQ(jobs[0]["state"], "done") << jobs;
  EXPECT_EQ(jobs[0]["result"], (json{{"layer", "slow"}}));
  EXPECT_EQ(jobs[1]["id"], second["job"]);
  EXPECT_EQ(jobs[1]["state"], "done") << jobs;
  // The engine is free again: a request is answered.
  EXPECT_EQ(answer(*a, {{"method", "engine.execute"}, {"params", {{"command", "session.inspect"}}}})["ok"], true);

  end_loop();
  ASSERT_EQ(engine.slots.size(), 1u);
  const engine::DocumentSlot& slot = engine.slots[0];
  const std::vector<std::string> names = layer_names(*slot.document);
  ASSERT_GE(names.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(names.end() - 2, names.end()), (std::vector<std::string>{"slow", "second"}));
  // One history step each, in request order: the state before the last step has "slow" but no "second".
  ASSERT_GE(slot.history.undo.size(), 2u);
  EXPECT_EQ(layer_names(*slot.history.undo.back().document).back(), "slow");
}

TEST_F(SlowPort, AQueuedRequestThatBecameAJobIsCancelledBeforeItRuns) {
  ASSERT_NO_FATAL_FAILURE(start_slow({std::chrono::milliseconds(5000), std::chrono::milliseconds(300)}));
  execute(*a, 1, "test.heldLayer", {{"name", "slow"}});
  ASSERT_TRUE(g_gate.wait_started(1));
  json queued = b->request({{"id", 2}, {"method", "engine.execute"},
                                 {"params", {{"command", "layer.new.layer"}, {"params", {{"name", "never"}}}}}});
  ASSERT_EQ(queued["state"], "queued") << queued;
  // Cancelling every job stops the queued one; the running command is no background job to stop.
  EXPECT_EQ(b->request({{"method", "jobs.cancel"}})["result"], (json{{"cancelled", 1}}));
  EXPECT_EQ(b->request({{"method", "jobs.list"}})["result"]["jobs"].back()["state"], "cancelled");
  const auto named = a->line();
  ASSERT_TRUE(named);
  json running = json::parse(*named);
  ASSERT_EQ(running["state"], "running") << running;
  g_gate.open();
  const json jobs = jobs_once(*b, [](const json& j) { return j.size() == 2 && j[0]["state"] == "done"; });
  ASSERT_EQ(jobs.size(), 2u) << jobs;
  EXPECT_EQ(jobs[0]["id"], running["job"]);
  EXPECT_EQ(jobs[0]["state"], "done");
  EXPECT_EQ(jobs[1]["id"], queued["job"]);
  EXPECT_EQ(jobs[1]["state"], "cancelled");
  end_loop();
  const std::vector<std::string> names = layer_names(*engine.slots.at(0).document);
  EXPECT_EQ(names.back(), "slow");
  EXPECT_EQ(std::count(names.begin(), names.end(), "never"), 0);
}

TEST_F(SlowPort, AStopWaitsOnlyForTheCommandThatRunsAndSaysSo) {
  // The loop's thread posts the notices; the test reads them under the same lock.
  std::mutex notices_mutex;
  std::vector<std::string> notices;
  host.notice = [&](const std::string& t) {
    const std::lock_guard lock(notices_mutex);
    notices.push_back(t);
  };
  const auto notices_now = [&] {
    const std::lock_guard lock(notices_mutex);
    return notices;
  };
  // No deadline comes within the test: the waiting request is answered by the stop alone.
  ASSERT_NO_FATAL_FAILURE(start_slow({std::chrono::milliseconds(5000), std::chrono::milliseconds(60000)}));
  ControlClient watcher(port());
  ASSERT_TRUE(watcher.authenticate());
  execute(*a, 1, "test.heldLayer", {{"name", "slow"}});
  ASSERT_TRUE(g_gate.wait_started(1));
  ASSERT_TRUE(execute_handed_over(*b, 2, "layer.new.layer", {{"name", "never"}}));
  // The loop takes what was handed over in order: once it has answered a later request, it holds the
  // waiting one.
  ASSERT_EQ(answer(watcher, {{"method", "jobs.list"}})["ok"], true);
  stop = true;
  server.requests->wake();
  // The waiting request is dropped while the running one, which nothing can stop, still holds the engine.
  const auto dropped = b->line();
  ASSERT_TRUE(dropped);
  EXPECT_EQ(json::parse(*dropped), (json{{"error", "the editor is stopping"}, {"id", 2}, {"ok", false}}));
  EXPECT_EQ(a->line(0), std::nullopt);
  // The stop says what it waits for while the command still runs (the waiting request is dropped
  // first, so its answer can come before the notice).
  EXPECT_TRUE(test::wait_until([&] { return !notices_now().empty(); }));
  // Let go, the running command ends and answers, and the loop ends.
  g_gate.open();
  loop.join();
  const auto ran = a->line();
  ASSERT_TRUE(ran);
  EXPECT_EQ(json::parse(*ran), (json{{"id", 1}, {"ok", true}, {"result", {{"layer", "slow"}}}}));
  EXPECT_EQ(notices_now(), (std::vector<std::string>{"stopping: waiting for `test.heldLayer` to end; it cannot be cancelled"}));
  const std::vector<std::string> names = layer_names(*engine.slots.at(0).document);
  EXPECT_EQ(names.back(), "slow");
  EXPECT_EQ(std::count(names.begin(), names.end(), "never"), 0);
}

TEST_F(ControlPort, UnansweredRequestsTimeOutAndTheConnectionStaysUsable) {
  // No loop runs: nothing answers within the deadline.
  start(false, {std::chrono::milliseconds(5000), std::chrono::milliseconds(200)});
  ControlClient c(port());
  ASSERT_TRUE(c.authenticate());
  EXPECT_EQ(c.request({{"id", 9}, {"method", "jobs.list"}}), (json{{"error", "timeout"}, {"id", 9}, {"ok", false}}));
  // The late request is answered when the loop comes; the connection goes on serving.
  loop = std::thread([this] { run_control_loop(host, *server.requests, stop); });
  EXPECT_EQ(c.request({{"id", 10}, {"method", "jobs.list"}})["ok"], true);
}

TEST_F(ControlPort, SilentClientsAreDroppedAndALastLineWithoutLineFeedIsServed) {
  start(true, {std::chrono::milliseconds(200), std::chrono::milliseconds(5000)});
  {
    ControlClient silent(port());
    EXPECT_TRUE(silent.closed());  // no reply, just the end of the connection
  }
  // A client that speaks within the idle time passes its handshake (one that a stall of this thread
  // kept silent past it was cut like the silent one, and tries again), and from then on is never
  // dropped for its quiet alone: five idle times without a word, and its last line, without a line
  // feed, is served.
  std::optional<ControlClient> c;
  bool authenticated = false;
  for (int attempt = 0; attempt < 10 && !authenticated; ++attempt) {
    c.emplace(port());
    authenticated = c->authenticate();
  }
  ASSERT_TRUE(authenticated);
  EXPECT_FALSE(c->closed(1000));
  c->send(R"({"id":4,"method":"jobs.list"})");
  c->end_writing();
  auto reply = c->line();
  ASSERT_TRUE(reply);
  EXPECT_EQ(json::parse(*reply)["id"], 4);
}

const json kJobsList = {{"id", 3}, {"method", "jobs.list"}};

// A client that is slow to send its next request (a loaded machine, a long think) keeps its connection:
// quiet past the idle time it is still served. Only a full port takes a slot back, from the client that
// has been quiet longest, and only once that one has been quiet for the idle time. The port's idle clock
// is the test's, so which client goes depends on nothing but the steps here.
TEST_F(ControlPort, AQuietClientKeepsItsConnectionUntilAFullPortNeedsItsSlot) {
  IdleClock clock;
  const ControlServerLimits limits = clock.limits();
  const auto idle = limits.socket_timeout;
  start(true, limits);
  ControlClient quiet(port());
  ASSERT_TRUE(quiet.authenticate());
  // Five times the idle time without a word: the connection stays, and the next request is answered.
  clock.pass(5 * idle);
  EXPECT_EQ(quiet.request({{"id", 1}, {"method", "jobs.list"}})["ok"], true);
  clock.pass(std::chrono::seconds(1));
  std::vector<std::unique_ptr<ControlClient>> clients;
  ASSERT_NO_FATAL_FAILURE(fill_port(port(), clients, kMaxControlConnections - 1));
  // Full, with none quiet for the idle time yet: a newcomer is turned away, and nobody loses a slot.
  clock.pass(idle - std::chrono::seconds(2));
  {
    ControlClient early(port());
    EXPECT_EQ(early.request({{"method", "auth"}, {"params", {{"token", kToken}}}}),
              (json{{"error", "connection limit reached"}, {"id", nullptr}, {"ok", false}}));
    EXPECT_TRUE(early.closed());
  }
  // All sixteen are quiet for the idle time (the first a second longer than the rest): a newcomer gets
  // the slot of the one quiet longest.
  clock.pass(idle);
  ControlClient newcomer(port());
  ASSERT_TRUE(newcomer.authenticate());
  EXPECT_TRUE(quiet.closed());
  EXPECT_EQ(newcomer.request(kJobsList)["ok"], true);
  for (auto& c : clients) EXPECT_EQ(c->request(kJobsList)["ok"], true);
  // Longest is counted from each one's last reply, not from when it came: all but one speak again, a
  // second apart, and the next newcomer takes the slot of the one that kept quiet.
  constexpr size_t kKeepsQuiet = 7;
  for (size_t i = 0; i < clients.size(); ++i) {
    if (i == kKeepsQuiet) continue;
    clock.pass(std::chrono::seconds(1));
    EXPECT_EQ(clients[i]->request(kJobsList)["ok"], true) << i;
  }
  clock.pass(std::chrono::seconds(1));
  EXPECT_EQ(newcomer.request(kJobsList)["ok"], true);
  clock.pass(idle);
  ControlClient second(port());
  ASSERT_TRUE(second.authenticate());
  EXPECT_TRUE(clients[kKeepsQuiet]->closed());
  for (size_t i = 0; i < clients.size(); ++i) {
    if (i == kKeepsQuiet) continue;
    EXPECT_EQ(clients[i]->request(kJobsList)["ok"], true) << i;
  }
  EXPECT_EQ(newcomer.request(kJobsList)["ok"], true);
  EXPECT_EQ(second.request(kJobsList)["ok"], true);
}

// A client's quiet starts once it has its reply, whenever its connection's thread runs on after writing
// it: on a loaded machine that thread may sleep past another client's whole handshake, and a quiet that
// started only then would give the younger client's slot away in place of the older one's. Stopped where
// it reads the clock for the answer, the connection has not written that answer yet.
TEST_F(ControlPort, AClientIsQuietFromBeforeItsReplyHoweverLateItsConnectionRunsOn) {
  IdleClock clock;
  start(true, clock.limits());
  ControlClient c(port());
  ASSERT_TRUE(c.authenticate());
  for (const json& line : {json{{"id", 1}, {"method", "jobs.list"}}, json("not json")}) {
    SCOPED_TRACE(line.dump());
    clock.hold();
    c.send((line.is_string() ? line.get<std::string>() : line.dump()) + "\n");
    ASSERT_TRUE(clock.wait_for_held_reader());
    EXPECT_EQ(c.line(0), std::nullopt);
    clock.release();
    EXPECT_TRUE(c.line());
  }
}

const json kAuth = {{"method", "auth"}, {"params", {{"token", kToken}}}};
const json kLimitReached = {{"error", "connection limit reached"}, {"id", nullptr}, {"ok", false}};

// A client that closes and reconnects at once finds its slot free, however long the old connection's
// thread takes to run again: the close frees the slot as soon as it shows. That thread, held where it
// has seen its socket end, stands for one that a loaded machine does not run. A client that has sent a
// request and closed its side still holds its slot until its answer is written.
TEST_F(ControlPort, AClosedConnectionsSlotIsFreeBeforeItsThreadRunsAgain) {
  IdleClock clock;  // standing still: no client grows idle, so no slot is taken back for quiet
  ControlServerLimits limits = clock.limits();
  PassHold ending;
  ending.arm();
  limits.connection_ending = ending.pass();
  start(true, limits);
  std::vector<std::unique_ptr<ControlClient>> clients;
  ASSERT_NO_FATAL_FAILURE(fill_port(port(), clients, kMaxControlConnections));
  clients.pop_back();
  ASSERT_TRUE(ending.wait_for_held());
  clients.push_back(std::make_unique<ControlClient>(port()));
  ASSERT_TRUE(clients.back()->authenticate());
  EXPECT_TRUE(ending.holding());
  EXPECT_EQ(clients.back()->request(kJobsList)["ok"], true);
  // Sixteen are served again: the next is turned away, before the old thread ends and after.
  for (bool release : {false, true}) {
    SCOPED_TRACE(release ? "after" : "before");
    if (release) ending.release();
    ControlClient extra(port());
    EXPECT_EQ(extra.request(kAuth), kLimitReached);
    EXPECT_TRUE(extra.closed());
  }

  ControlClient& last = *clients[3];
  clock.hold();
  last.send(kJobsList.dump() + "\n");
  last.end_writing();
  ASSERT_TRUE(clock.wait_for_held_reader());  // its answer is made but not written
  {
    ControlClient extra(port());
    EXPECT_EQ(extra.request(kAuth), kLimitReached);
  }
  clock.release();
  const auto answered = last.line();
  ASSERT_TRUE(answered);
  EXPECT_EQ(json::parse(*answered)["id"], 3);
  EXPECT_TRUE(last.closed());
  for (size_t i = 0; i < clients.size(); ++i) {
    if (i == 3) continue;
    EXPECT_EQ(clients[i]->request(kJobsList)["ok"], true) << i;
  }
}

TEST_F(ControlPort, AHugeSliceDivisionAndALoopingPlugInLeaveOtherClientsServed) {
  start();
  const plugin::test::RegisteredTestPlugin looping("loop", "test.loop", plugin::test::kUntilCancelledLimits);
  ASSERT_TRUE(looping.loaded);
  ControlClient c(port()), other(port());
  ASSERT_TRUE(c.authenticate());
  ASSERT_TRUE(other.authenticate());
  const auto execute = [](ControlClient& client, const std::string& command, const json& params, int id = 1) {
    client.send(json{{"id", id}, {"method", "engine.execute"}, {"params", {{"command", command}, {"params", params}}}}
                    .dump() +
                "\n");
  };
  // Served while the plug-in loops: were the engine's loop held by it, no reply would ever come, so a
  // long bound tells the fault apart however loaded the machine is.
  const auto answered_soon = [](ControlClient& client) {
    auto reply = client.line(30000);
    return reply ? json::parse(*reply) : json{{"error", "no reply within 30 s"}};
  };
  execute(c, "file.new", {{"width", 2000}, {"height", 2000}});
  ASSERT_EQ(answered_soon(c)["ok"], true);
  // A million slices are refused before any work.
  execute(c, "slice.divide", {{"number", 1}, {"horizontal", 1000}, {"vertical", 1000}});
  EXPECT_EQ(answered_soon(c)["error"],
            "invalid parameters for `slice.divide`: a document holds at most 100000 slices; divide into fewer pieces");
  // A plug-in that never returns runs as a job. Not waiting answers the job's id at once.
  const json run_loop = {{"command", "plugin.run"}, {"params", {{"id", "test.loop"}}}};
  json no_wait = run_loop;
  no_wait["wait"] = false;
  other.send(json{{"id", 3}, {"method", "engine.execute"}, {"params", no_wait}}.dump() + "\n");
  const json started = answered_soon(other);
  ASSERT_TRUE(started.contains("result") && started["result"].contains("job")) << started;
  other.send(R"({"id":4,"method":"jobs.cancel"})" "\n");
  EXPECT_EQ(answered_soon(other)["result"], (json{{"cancelled", 1}}));
  // Waiting: the client waits, the others go on being answered meanwhile, and a cancel ends the wait.
  c.send(json{{"id", 7}, {"method", "engine.execute"}, {"params", run_loop}}.dump() + "\n");
  // (The two connections' requests may reach the engine in either order: the job shows once it runs.)
  bool running = false;
  for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
       !running && std::chrono::steady_clock::now() < until;) {
    other.send(R"({"id":2,"method":"jobs.list"})" "\n");
    const json listed = answered_soon(other);
    ASSERT_EQ(listed["ok"], true) << listed;
    running = listed["result"]["jobs"].back()["state"] == "running";
    if (!running) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(running);
  for (int i = 0; i < 3; ++i) {
    other.send(R"({"id":2,"method":"jobs.list"})" "\n");
    EXPECT_EQ(answered_soon(other)["ok"], true);
  }
  other.send(R"({"id":4,"method":"jobs.cancel"})" "\n");
  EXPECT_EQ(answered_soon(other)["result"], (json{{"cancelled", 1}}));
  const auto waited = c.line(30000);
  ASSERT_TRUE(waited);
  EXPECT_EQ(json::parse(*waited), (json{{"error", "cancelled"}, {"id", 7}, {"ok", false}}));
}

// A long command keeps no other client waiting: while one client's matte removal of a layer of the
// largest size runs as a job, another's cheap request is answered, and the job is still running after
// that answer (so it ran all the while); the first client then cancels it and the document is as it was.
// The job takes a few hundred milliseconds, so on a loaded machine it may end on its own before the
// other answer or before the cancel lands: a run where it did is tried again (a later run may overlap),
// and a cancel that comes after the end is answered with the job's end, never taken as done.
// engine.execute of `command` by `client`; `wait` false answers a job it starts at once with its id.
// A command that outlasts the port's reply deadline (a large document's filter on a loaded machine,
// under the sanitizers) is answered with the job it became; the outcome a waiting caller wants is that
// job's, read from the job list once it has ended.
json execute_on(ControlClient& client, const std::string& command, json params = json::object(),
                std::optional<bool> wait = std::nullopt) {
  json p = {{"command", command}, {"params", std::move(params)}};
  if (wait) p["wait"] = *wait;
  const json reply = client.request({{"id", 1}, {"method", "engine.execute"}, {"params", std::move(p)}});
  if (wait == false || reply.value("error", "") != "timeout" || !reply.contains("job")) return reply;
  json ended;
  const bool over = test::wait_until([&] {
    for (const json& j : client.request({{"id", 1}, {"method", "jobs.list"}})["result"]["jobs"])
      if (j["id"] == reply["job"] && j.value("state", "") != "running" && j.value("state", "") != "queued")
        ended = j;
    return !ended.is_null();
  });
  if (!over) return reply;
  json out = {{"ok", ended.value("state", "") == "done"}, {"job", ended}};
  if (ended.contains("result")) out["result"] = ended["result"];
  return out;
}

// Starts `command` on `a` as a job until one attempt finds `b` answered (its job list, then a query of
// the document) while the job still runs; each attempt's job is cancelled, or undone when it ended
// first, and `unchanged` checks the document is as it was.
void expect_served_while_it_runs(ControlClient& a, ControlClient& b, const std::string& command,
                                 const json& params, const std::function<void()>& unchanged) {
  bool overlapped = false;
  for (int attempt = 0; attempt < 8 && !overlapped; ++attempt) {
    SCOPED_TRACE("attempt " + std::to_string(attempt));
    const json started = execute_on(a, command, params, false);
    ASSERT_TRUE(started.contains("result") && started["result"].contains("job")) << started;
    const uint64_t job = started["result"]["job"].get<uint64_t>();
    const auto job_state = [&](ControlClient& client) {
      const json listed = client.request({{"id", 2}, {"method", "jobs.list"}});
      for (const json& j : listed["result"]["jobs"])
        if (j["id"] == job) return j["state"];
      return json();
    };
    const json first = job_state(b);
    ASSERT_TRUE(first == "running" || first == "done") << first;
    const json inspected = execute_on(b, "document.inspect");
    EXPECT_EQ(inspected["ok"], true) << inspected;
    overlapped = first == "running" && job_state(b) == "running";
    const json cancel = a.request({{"id", 3}, {"method", "jobs.cancel"}, {"params", {{"job", job}}}});
    if (cancel.value("ok", false)) {
      EXPECT_EQ(cancel["result"], (json{{"cancelled", 1}}));
      EXPECT_EQ(job_state(a), "cancelled");
    } else {
      // Ended on its own between the look and the cancel: the reply says so and the job shows as done.
      EXPECT_EQ(cancel["error"], "no running job " + std::to_string(job)) << cancel;
      EXPECT_EQ(job_state(a), "done");
      ASSERT_EQ(execute_on(a, "edit.undo")["ok"], true);
    }
    unchanged();
  }
  EXPECT_TRUE(overlapped) << "the job never ran past another client's answer";
}

TEST_F(ControlPort, AnotherClientIsServedWhileAMatteRemovalJobRuns) {
  start();
  ControlClient a(port()), b(port());
  ASSERT_TRUE(a.authenticate());
  ASSERT_TRUE(b.authenticate());
  ASSERT_EQ(execute_on(a, "file.new", {{"width", 300000}, {"height", 300000}})["ok"], true);
  ASSERT_EQ(execute_on(a, "layer.duplicate")["ok"], true);
  expect_served_while_it_runs(a, b, "layer.matting.removeWhiteMatte", json::object(), [&] {
    EXPECT_EQ(execute_on(a, "document.inspect")["result"]["layers"].size(), 2u);
  });
}

// Defringe and Multichannel go over a whole large document: each runs as a job, and a second client is
// answered (its job list and a query of the document) while the job is still running.
TEST_F(ControlPort, AnotherClientIsServedWhileDefringeAndMultichannelRun) {
  start();
  ControlClient a(port()), b(port());
  ASSERT_TRUE(a.authenticate());
  ASSERT_TRUE(b.authenticate());
  // Clouds with a soft elliptical hole: a long edge of partly transparent pixels to defringe.
  ASSERT_EQ(execute_on(a, "file.new", {{"width", 6000}, {"height", 6000}})["ok"], true);
  ASSERT_EQ(execute_on(a, "filter.render.clouds", {{"seed", 5}})["ok"], true);
  ASSERT_EQ(execute_on(a, "layer.duplicate")["ok"], true);
  ASSERT_EQ(execute_on(a, "select.rect",
                       {{"x", 500},
                        {"y", 500},
                        {"width", 5000},
                        {"height", 5000},
                        {"ellipse", true},
                        {"feather", 8}})["ok"],
            true);
  ASSERT_EQ(execute_on(a, "edit.clear")["ok"], true);
  ASSERT_EQ(execute_on(a, "select.deselect")["ok"], true);
  for (const auto& [command, params] : {std::pair{"layer.matting.defringe", json{{"width", 200}}},
                                        std::pair{"image.mode.multichannel", json::object()}}) {
    SCOPED_TRACE(command);
    expect_served_while_it_runs(a, b, command, params, [&] {
      EXPECT_EQ(execute_on(a, "document.inspect")["result"]["mode"], "Rgb");
    });
  }
}

TEST_F(ControlPort, QuitEndsTheLoopOnceItsReplyIsWritten) {
  start();
  ControlClient c(port());
  ASSERT_TRUE(c.authenticate());
  EXPECT_EQ(c.request({{"id", 1}, {"method", "app.quit"}}), (json{{"id", 1}, {"ok", true}, {"result", nullptr}}));
  loop.join();  // returns without being stopped
  EXPECT_FALSE(stop.load());
}

}  // namespace
}  // namespace qv::app::control_server_test

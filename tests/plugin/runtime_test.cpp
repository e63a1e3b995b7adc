/*
 * Checks how WebAssembly plug-ins are loaded and how their band filter runs and is stopped under
 * resource limits. Module bytes, taken from an assembled file by stem or built by hand, go through
 * load_plugin_module, which gives a LoadedPlugin or an error with a kind and a display text. A
 * loaded plug-in then goes to run_band_call with a RunGuard and a buffer of raw float bytes, which
 * is rewritten in place or kept when the call fails. Loading can already run module code, so the
 * limits matter there as well as in band calls.
 */
#include "plugin/runtime.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "plugin/test_modules.hpp"

namespace qv::plugin::runtime_test {
namespace {

using test::module_bytes;
using K = PluginError::Kind;

// Small budgets keep the runaway modules quick to stop.
constexpr PluginLimits kQuick{.max_module_bytes = 1 << 20,
                              .max_memory_bytes = 4 << 20,
                              .band_buffer_bytes = 1 << 20,
                              .base_fuel = 200'000,
                              .fuel_per_value = 10,
                              .max_call_depth = 1024,
                              .time_limit_ms = 60'000};

// A refused module is recorded as a non-fatal failure with its error text, and an empty
// LoadedPlugin is returned, so the calling test carries on from there.
LoadedPlugin load(std::string_view stem, const PluginLimits& limits = kStandardPluginLimits) {
  auto p = load_plugin_module(module_bytes(stem), limits);
  EXPECT_TRUE(p.has_value()) << stem << ": " << (p ? "" : plugin_error_text(p.error()));
  return p ? std::move(*p) : LoadedPlugin{};
}

// Copies the floats as they lie in memory, four bytes each in the host's byte order, because
// run_band_call works on bytes. Comparing two such vectors is therefore bit for bit, with no
// tolerance for rounding.
std::vector<uint8_t> float_bytes(const std::vector<float>& v) {
  std::vector<uint8_t> out(v.size() * 4);
  std::memcpy(out.data(), v.data(), out.size());
  return out;
}

// The module maps each value x to 1 - x, so 0.25 becomes 0.75 and 0.5 stays as it is. The inputs
// are multiples of 1/8, which a float holds exactly, so the results can be compared as bytes.
TEST(PluginRuntime, InvertModuleLoadsAndFiltersABandInPlace) {
  LoadedPlugin p = load("invert");
  EXPECT_EQ(p.manifest.id, "test.invert");
  EXPECT_EQ(p.manifest.name, "Invert");
  EXPECT_EQ(p.size, module_bytes("invert").size());
  // A module loaded from bytes has no source; load_plugin_file sets it to the path.
  EXPECT_FALSE(p.source);
  auto pixels = float_bytes({0.0f, 0.25f, 1.0f, 0.5f, 0.75f, 0.125f});
  const RunGuard guard = RunGuard::with_time_limit(60'000);
  // Success is an empty optional. The 2, 1 and 3 multiply to the six floats in the buffer.
  ASSERT_EQ(run_band_call(p, guard, pixels, "{}", 2, 1, 3, 0x30020), std::nullopt);
  EXPECT_EQ(pixels, float_bytes({1.0f, 0.75f, 0.0f, 0.5f, 0.25f, 0.875f}));
}

// A module of `count` empty functions of type [] -> [] (two body bytes each).
std::vector<uint8_t> empty_functions(uint32_t count) {
  // Appends v as unsigned LEB128: seven bits a byte, lowest first, with the top bit set while more
  // follow. 500 is 3 * 128 + 116, so it becomes 0xF4, 0x03. The loop tests at its end so that zero
  // still writes one byte.
  auto leb = [](std::vector<uint8_t>& out, uint32_t v) {
    do {
      uint8_t b = v & 0x7F;
      v >>= 7;
      out.push_back(static_cast<uint8_t>(b | (v ? 0x80 : 0)));
    } while (v);
  };
  // The contents of both sections are built apart from the module, because a section's length is
  // written before its contents and the length of a LEB128 count varies.
  std::vector<uint8_t> funcs, code;
  leb(funcs, count);
  leb(code, count);
  for (uint32_t i = 0; i < count; ++i) {
    funcs.push_back(0x00);
    // Each entry is a size byte of 2 followed by the two body bytes. The size byte does not count
    // towards the average, so 500 functions give 1000 body bytes, not 1500.
    code.insert(code.end(), {0x02, 0x00, 0x0B});
  }
  std::vector<uint8_t> m{0x00, 0x61, 0x73, 0x6D, 0x01, 0x00, 0x00, 0x00, 0x01, 0x04, 0x01, 0x60, 0x00, 0x00, 0x03};
  // The length includes the leading count: for 500 functions it is 2 + 500 = 502 here and 2 + 1500
  // = 1502 for the code below.
  leb(m, static_cast<uint32_t>(funcs.size()));
  m.insert(m.end(), funcs.begin(), funcs.end());
  m.push_back(0x0A);
  leb(m, static_cast<uint32_t>(code.size()));
  m.insert(m.end(), code.begin(), code.end());
  return m;
}

// The expected kind tells how far loading got: InvalidModule for the bytes and their structure,
// Abi for imports, exports and the version, and Trapped or Exceeded for faults while the module is
// instantiated or started.
TEST(PluginRuntime, LoadRefusesBrokenAndUnsafeModules) {
  // A function declaring 50,001 i32 locals in one group.
  const std::vector<uint8_t> many_locals{0x00, 0x61, 0x73, 0x6D, 0x01, 0x00, 0x00, 0x00, 0x01, 0x04, 0x01, 0x60,
                                         0x00, 0x00, 0x03, 0x02, 0x01, 0x00, 0x0A, 0x08, 0x01, 0x06, 0x01, 0xD1,
                                         0x86, 0x03, 0x7F, 0x0B};
  struct Case {
    std::string name;
    std::vector<uint8_t> bytes;
    PluginLimits limits;
    K kind;
    std::string text;  // the whole display text, or its start when it ends in "..."
  };
  // One byte over the limit of 1 << 20 = 1048576. The zeros are no WebAssembly header either, so
  // the expected text also fixes that the size is judged before the header.
  std::vector<uint8_t> oversize(kQuick.max_module_bytes + 1, 0);
  // Invalid code in a global's initialiser, which a reader of the module tree would trip over.
  std::ifstream bad_init(std::string(QV_TEST_DATA_DIR) + "/plugin/bad_global_init.wasm", std::ios::binary);
  const std::vector<uint8_t> bad_global{std::istreambuf_iterator<char>(bad_init), std::istreambuf_iterator<char>()};
  // A file that cannot be opened reads as empty, and its case would then fail with the
  // missing-header text, hiding the real cause.
  ASSERT_FALSE(bad_global.empty());
  const std::vector<Case> cases{
      {"three bytes", {0x00, 0x61, 0x73}, kStandardPluginLimits, K::InvalidModule,
       "not a valid plug-in module: not a WebAssembly binary (missing \\0asm header)"},
      {"oversize", oversize, kQuick, K::InvalidModule,
       "not a valid plug-in module: module is 1048577 bytes (limit 1048576)"},
      {"many locals", many_locals, kStandardPluginLimits, K::InvalidModule,
       "not a valid plug-in module: function 0 declares more than 50000 locals"},
      {"bad global initialiser", bad_global, kStandardPluginLimits, K::InvalidModule,
       "not a valid plug-in module: invalid initializer: instruction not valid in initializer expression: i64.div_u"},
      {"tiny functions", empty_functions(500), kStandardPluginLimits, K::InvalidModule,
       "not a valid plug-in module: function bodies average fewer than 40 bytes (1000 bytes in 500 functions)"},
      // Below 1,000 body bytes the average is not looked at; this module fails later, for its exports.
      {"few tiny functions", empty_functions(499), kStandardPluginLimits, K::Abi,
       "plug-in ABI: the module must export its linear memory as `memory`"},
      {"imports", module_bytes("imports"), kStandardPluginLimits, K::Abi,
       "plug-in ABI: the module imports `env.clock`, but plug-ins get no host imports (no WASI, files or network)"},
      {"abi version", module_bytes("abi2"), kStandardPluginLimits, K::Abi,
       "plug-in ABI: qv_abi_version returned 2; this host implements version 1"},
      {"no memory", module_bytes("nomemory"), kStandardPluginLimits, K::Abi,
       "plug-in ABI: the module must export its linear memory as `memory`"},
      {"start loops", module_bytes("startloop"), kQuick, K::Exceeded, "plug-in exceeded its instruction budget"},
      {"memory over the limit", module_bytes("bigmemory"), kQuick, K::Trapped,
       "plug-in trapped: failed to instantiate memory: a resource limiter denied to allocate or grow the linear memory"},
      {"five tables", module_bytes("tables"), kStandardPluginLimits, K::Trapped,
       "plug-in trapped: tried to instantiate too many tables"},
  };
  for (const auto& c : cases) {
    auto p = load_plugin_module(c.bytes, c.limits);
    // The lines below read the error, which a successful result does not hold, so the test has to
    // stop here.
    ASSERT_FALSE(p.has_value()) << c.name;
    EXPECT_EQ(p.error().kind, c.kind) << c.name;
    EXPECT_EQ(plugin_error_text(p.error()), c.text) << c.name;
  }
}

// The kinds separate three endings: Exceeded when a budget runs out, Trapped when the module
// faults, and Failed when its own functions report a problem, such as qv_alloc returning 0 or
// qv_filter returning -1.
TEST(PluginRuntime, RunawayBandsAreStoppedWithTheirErrors) {
  struct Case {
    std::string stem;
    PluginLimits limits;
    K kind;
    std::string text;
  };
  const std::vector<Case> cases{
      {"loop", kQuick, K::Exceeded, "plug-in exceeded its instruction budget"},
      {"deep", kStandardPluginLimits, K::Trapped, "plug-in trapped: call stack exhausted"},
      // 1000 frames of 40,000 locals would take the interpreter's stack past half a gigabyte.
      {"widestack", kStandardPluginLimits, K::Trapped, "plug-in trapped: call stack exhausted"},
      {"hungry", kQuick, K::Failed, "plug-in failed: qv_alloc returned 0 (out of memory)"},
      {"fails", kQuick, K::Failed, "plug-in failed: qv_filter returned error code -1"},
      // A thousand fills of 64 KiB cost a thousand loop iterations and a million units for the bytes.
      {"fills", kQuick, K::Exceeded, "plug-in exceeded its instruction budget"},
      {"divzero", kQuick, K::Trapped, "plug-in trapped: integer divide by zero"},
  };
  for (const auto& c : cases) {
    LoadedPlugin p = load(c.stem, c.limits);
    const auto input = float_bytes({0.5f, 0.25f, 0.125f, 1.0f});
    // The call works in place, so it gets a copy and the input stays available for the comparison
    // at the end.
    auto pixels = input;
    const RunGuard guard = RunGuard::with_time_limit(60'000);
    auto e = run_band_call(p, guard, pixels, "", 1, 1, 4, 0x30108);
    ASSERT_TRUE(e.has_value()) << c.stem;
    EXPECT_EQ(e->kind, c.kind) << c.stem;
    EXPECT_EQ(plugin_error_text(*e), c.text) << c.stem;
    EXPECT_EQ(pixels, input) << c.stem << ": a failed band keeps its input";
  }
}

// With a limit of 20, width 18 needs 1 + 19 = 20 frames and passes, while width 19 needs 21 and
// traps.
TEST(PluginRuntime, CallDepthIsLimitedExactlyAndComesBackDownOnEveryExit) {
  PluginLimits shallow = kQuick;
  shallow.max_call_depth = 20;
  LoadedPlugin p = load("recurse", shallow);
  // qv_filter is one frame, and the chain below it width + 1 more.
  for (uint32_t width : {18u, 19u}) {
    auto pixels = float_bytes({0.5f});
    auto e = run_band_call(p, RunGuard::with_time_limit(60'000), pixels, "", width, 1, 1, 0x10020);
    if (width == 18) {
      // The streamed text is evaluated when the comparison fails, and then e holds an error, so
      // the dereference does not touch an empty optional.
      EXPECT_EQ(e, std::nullopt) << plugin_error_text(*e);
    } else {
      ASSERT_TRUE(e);
      EXPECT_EQ(plugin_error_text(*e), "plug-in trapped: call stack exhausted");
    }
  }
  // Limits below 16 count as 16.
  shallow.max_call_depth = 3;
  // Width 14 needs 1 + 15 = 16 frames, so this call passes at the floor of 16 and would trap if 3
  // were taken as it stands.
  LoadedPlugin floor = load("recurse", shallow);
  auto pixels = float_bytes({0.5f});
  EXPECT_EQ(run_band_call(floor, RunGuard::with_time_limit(60'000), pixels, "", 14, 1, 1, 0x10020), std::nullopt);
}

TEST(PluginRuntime, TheGuardEndsALongCallBetweenSlices) {
  PluginLimits slow = kQuick;
  // The instruction budget must be far larger than the loop can spend in 20 ms; otherwise the call
  // would end with the instruction error instead of the time error.
  slow.base_fuel = 1'000'000'000'000;
  LoadedPlugin p = load("loop", slow);
  auto pixels = float_bytes({0.5f});
  const RunGuard late = RunGuard::with_time_limit(20);
  auto e = run_band_call(p, late, pixels, "", 1, 1, 1, 0x10020);
  ASSERT_TRUE(e);
  EXPECT_EQ(plugin_error_text(*e), "plug-in exceeded its time budget");
  // Running out of time also sets the guard's stop flag, which the second call depends on.
  EXPECT_TRUE(late.stop->load());

  // Once stopped, every later use of the guard fails before any module code runs.
  e = run_band_call(p, late, pixels, "", 1, 1, 1, 0x10020);
  ASSERT_TRUE(e);
  // The text names the stop flag and not the time budget, although the same guard has used up its
  // time as well.
  EXPECT_EQ(plugin_error_text(*e), "plug-in failed: stopped because another band failed");
}

TEST(PluginRuntime, LoadingAFileReportsPathProblemsWithoutAPrefix) {
  auto missing = load_plugin_file("/nonexistent/x.wasm", kStandardPluginLimits);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, K::File);
  // rfind with position 0 matches at the start alone, so this checks the prefix and leaves the
  // rest of the message open.
  EXPECT_EQ(plugin_error_text(missing.error()).rfind("/nonexistent/x.wasm: ", 0), 0u);
  auto folder = load_plugin_file("/tmp", kStandardPluginLimits);
  ASSERT_FALSE(folder);
  EXPECT_EQ(plugin_error_text(folder.error()), "/tmp is not a file");
  auto file = load_plugin_file(test::module_path("invert"), kStandardPluginLimits);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->source, test::module_path("invert"));
}

}  // namespace
}  // namespace qv::plugin::runtime_test

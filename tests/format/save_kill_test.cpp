// A save killed at any moment leaves the file it replaces whole: the file opens as the old document or
// the new one, never as a mixture or not at all. The saving runs in a child process (this program run
// again with one test selected) that is SIGKILLed after a random delay.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <thread>

#include "format/sample_layers.hpp"
#include "format/temp_folder.hpp"

namespace qv::format::save_kill_test {
namespace {
namespace fs = std::filesystem;
using test::samples::manifest_text;

// Two versions of a document large enough that a save takes a while: noise does not compress.
doc::Document version(int which) {
  doc::Document d = doc::new_document("v" + std::to_string(which), 4096, 1024, raster::ColorMode::Rgb,
                                      raster::SampleType::U8);
  d.id = 77;
  raster::Surface s = raster::new_surface(doc::layer_pixel_format(d));
  std::mt19937 rng(static_cast<uint32_t>(which));
  for (int32_t t = 0; t < 40; ++t) {
    std::vector<uint8_t> px(raster::tile_byte_size(s.format));
    for (auto& b : px) b = static_cast<uint8_t>(rng());
    raster::insert_tile(s, {t % 16, t / 16}, raster::SharedTile::from_bytes(px));
  }
  doc::Layer layer = doc::new_layer("noise", std::move(s));
  layer.id = 5;
  d.layers.push_back(std::move(layer));
  return d;
}

constexpr const char* kTargetVariable = "QV_SAVE_KILL_TARGET";

// The child: saves the two versions over the target in turn until it is killed.
TEST(SaveKillChild, SavesUntilKilled) {
  const char* target = std::getenv(kTargetVariable);
  if (!target) GTEST_SKIP() << "runs only as the child of SaveKill";
  const doc::Document versions[] = {version(1), version(2)};
  StoreCache cache;
  for (int i = 0;; ++i) (void)save_bundle_file(cache, versions[i % 2], target, {}, 4);
}

TEST(SaveKill, KilledSaveLeavesTheOldOrTheNewDocument) {
  test::TempFolder dir;
  const fs::path target = dir / "doc.qvdoc";
  const std::string texts[] = {manifest_text(version(1)), manifest_text(version(2))};
  StoreCache cache;
  ASSERT_TRUE(save_bundle_file(cache, version(1), target));
  std::mt19937 rng(1234);
  int seen_new = 0;
  for (int run = 0; run < 12; ++run) {
    SCOPED_TRACE(run);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::setenv(kTargetVariable, target.c_str(), 1);
      // The child runs its one test whatever share of the tests this run was given.
      for (const char* v : {"GTEST_SHARD_INDEX", "GTEST_TOTAL_SHARDS", "GTEST_SHARD_STATUS_FILE", "GTEST_OUTPUT"})
        ::unsetenv(v);
      ::execl("/proc/self/exe", "save_kill_child", "--gtest_filter=SaveKillChild.*", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(30 + rng() % 400));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself: " << status;
    const auto opened = open_bundle_file(target);
    ASSERT_TRUE(opened) << opened.error().text();
    const std::string text = manifest_text(*opened);
    ASSERT_TRUE(text == texts[0] || text == texts[1]);
    seen_new += text == texts[1];
  }
  RecordProperty("runs_with_new_document", seen_new);
}

}  // namespace
}  // namespace qv::format::save_kill_test

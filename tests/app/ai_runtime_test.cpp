// Finding the AI runtime and model files, and the errors of a runtime that is missing or not one.
#include "app/ai_runtime.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "ai_test_runtime.hpp"
#include "support/temp_dir.hpp"
#include "tiny_onnx.hpp"

namespace qv::app::ai_runtime_test {
namespace {

namespace fs = std::filesystem;

// Follows the runtime from search inputs to a running session: which folders are searched, how a
// file is found in them, how the library is loaded, and how a session checks and runs tensors. The
// failure tests put their own files into a temporary folder, so they need no installed runtime,
// while the tests that use the real library skip without it. Loading, building and running hand
// back either a value or an error text, so the checks compare messages.
TEST(AiRuntime, SearchFoldersTakeOnlyAnAbsoluteAiDir) {
  struct Case {
    std::optional<std::string> ai_dir;
    std::vector<std::string> folders;
  };
  const Case cases[] = {
      {"/opt/ai", {"/opt/ai", "/app/bin", "/app/Frameworks", "/app/Resources"}},
      {"", {"/app/bin", "/app/Frameworks", "/app/Resources"}},        // empty is unset
      {"models", {"/app/bin", "/app/Frameworks", "/app/Resources"}},  // relative is ignored
      {std::nullopt, {"/app/bin", "/app/Frameworks", "/app/Resources"}},
  };
  // The program folder is the same for every row, so only the first input can change the list. An
  // absolute one goes in front of the three folders derived from /app/bin and does not replace
  // them.
  for (const Case& c : cases)
    EXPECT_EQ(ai_search_folders({c.ai_dir, "/app/bin"}), c.folders) << c.ai_dir.value_or("-");
  // With no program folder nothing is derived from it, and the list holds the AI folder alone.
  EXPECT_EQ(ai_search_folders({"/opt/ai", std::nullopt}), std::vector<std::string>{"/opt/ai"});
}

TEST(AiRuntime, FilesAreFoundInAFolderOrItsModels) {
  test::TempDir dir;
  fs::create_directories(dir.path / "ai" / "models");
  fs::create_directories(dir.path / "bin" / "model.onnx");  // a folder of that name does not count
  std::ofstream(dir / "ai/models/model.onnx") << "x";
  const AiSearchInputs in{(dir.path / "ai").string(), (dir.path / "bin").string()};
  // The file lies one level down, in "models", yet the caller passes only the bare name and gets
  // the full path back.
  EXPECT_EQ(find_ai_file(in, "model.onnx"), (dir.path / "ai" / "models" / "model.onnx").string());
  EXPECT_EQ(find_ai_file(in, "other.onnx"), std::nullopt);
}

TEST(AiRuntime, MissingOrForeignLibrariesAreErrors) {
  test::TempDir dir;
  // Only the temporary folder is searched, so a runtime that happens to lie beside the test
  // program cannot satisfy the load.
  const AiSearchInputs in{dir.path.string(), std::nullopt};
  auto missing = load_ai_runtime(in);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "libonnxruntime.so.1 not found next to VESKA");

  // Not a library at all.
  std::ofstream(dir / "libonnxruntime.so.1") << "not a shared object";
  // The same inputs give a different error now: the earlier miss is not remembered, and the folder
  // is looked at again.
  auto garbage = load_ai_runtime(in);
  ASSERT_FALSE(garbage.has_value());
  // Only the start is compared, because the rest is the system loader's own wording.
  EXPECT_TRUE(garbage.error().starts_with("cannot load " + (dir / "libonnxruntime.so.1") + ": "))
      << garbage.error();

  // A real shared library that is not the runtime.
  for (const char* lib : {"/lib/x86_64-linux-gnu/libz.so.1", "/usr/lib/x86_64-linux-gnu/libz.so.1"}) {
    // The first path that exists is used and ends the loop; on a system with neither, this part
    // checks nothing.
    if (!fs::exists(lib)) continue;
    // The text file from the step above already has this name, and without overwrite_existing the
    // copy would throw.
    fs::copy_file(lib, dir / "libonnxruntime.so.1", fs::copy_options::overwrite_existing);
    auto foreign = load_ai_runtime(in);
    ASSERT_FALSE(foreign.has_value());
    EXPECT_EQ(foreign.error(), (dir / "libonnxruntime.so.1") + " does not export OrtGetApiBase");
    break;
  }
}

// The library scripts/install-ai-runtime.sh fetches; skipped where it has not been fetched.
TEST(AiRuntime, TheInstalledRuntimeLoads) {
  const fs::path dir = fs::path(QV_SOURCE_DIR) / "build" / "ai-runtime";
  if (!fs::exists(dir / kAiRuntimeLibrary)) GTEST_SKIP() << "no runtime in " << dir;
  auto loaded = load_ai_runtime({dir.string(), std::nullopt});
  EXPECT_TRUE(loaded.has_value()) << loaded.error();
  // Named by a relative path the same folder is not searched.
  auto relative = load_ai_runtime({fs::relative(dir).string(), std::nullopt});
  // The relative folder is dropped and there is no program folder, so nothing is left to search
  // and the library is reported as not found although it exists.
  ASSERT_FALSE(relative.has_value());
  EXPECT_EQ(relative.error(), "libonnxruntime.so.1 not found next to VESKA");
}

TEST(AiRuntime, IntraOpThreadsFollowTheProcessorsUpToEight) {
  // A count of 0 gives 4 threads, not none. From 1 to 8 the count is used as it is, and 64 is cut
  // to 8.
  const std::pair<unsigned, int> cases[] = {{0, 4}, {1, 1}, {6, 6}, {8, 8}, {64, 8}};
  for (const auto& [processors, threads] : cases)
    EXPECT_EQ(ai_intra_op_threads(processors), threads) << processors;
}

TEST(AiRuntime, SessionsCheckTensorsAndPassTheRuntimesErrors) {
  QV_NEED_AI_RUNTIME();
  test::TempDir dir;
  const std::string path = dir / "identity.onnx";
  // The one dimension is named "n", not numbered, so a vector of any length fits, but a second
  // dimension does not.
  test::write_model(path, {{{"x", {"n"}}}, {{"y", {"n"}}}, {{"Identity", {"x"}, {"y"}, {}}}, {}});
  auto session = AiSession::build(*test::test_ai_runtime(), path);
  ASSERT_TRUE(session.has_value()) << session.error();
  EXPECT_EQ(session->first_output_name(), "y");

  const float values[] = {1.5f, -2, 3};
  struct Case {
    std::vector<int64_t> shape;
    size_t count;
    const char* output;
    std::string error;  // empty: the values come back
  };
  const Case cases[] = {
      {{3}, 3, "y", ""},
      {{0}, 0, "y", "the tensor \"x\" has the dimension 0 in its shape [0]"},
      {{3}, 2, "y", "the tensor \"x\" has 2 values for the shape [3] of 3"},
      {{1, 3}, 3, "y", "..."},  // a rank the model does not take: the runtime's refusal
      {{3}, 3, "z", "..."},     // an output the model does not have
  };
  for (const Case& c : cases) {
    // The span covers the first `count` of the three values, which lets a row disagree with its
    // own shape: shape [3] with a count of 2 must be refused.
    const AiTensor input{"x", c.shape, {values, c.count}};
    const char* names[] = {c.output};
    auto ran = session->run({&input, 1}, names);
    if (c.error.empty()) {
      ASSERT_TRUE(ran.has_value()) << ran.error();
      EXPECT_EQ(ran->at(0), std::vector<float>(values, values + 3));
    } else {
      ASSERT_FALSE(ran.has_value()) << c.shape.size();
      // "..." marks the runtime's own wording, of which only its presence is checked.
      if (c.error == "...") {
        EXPECT_FALSE(ran.error().empty());
      } else {
        EXPECT_EQ(ran.error(), c.error);
      }
    }
  }
  std::ofstream(dir / "bad.onnx") << "not a model";
  auto bad = AiSession::build(*test::test_ai_runtime(), dir / "bad.onnx");
  ASSERT_FALSE(bad.has_value());
  EXPECT_FALSE(bad.error().empty());
}

}  // namespace
}  // namespace qv::app::ai_runtime_test

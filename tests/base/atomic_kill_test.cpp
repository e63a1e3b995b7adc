// A process killed while it saves over a file leaves the file holding the old or the new bytes, never
// a mixture: the child is SIGKILLed after random delays and at every step of the file operations.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "base/atomic_file.hpp"
#include "format/temp_folder.hpp"

namespace qv::base::atomic_kill_test {
namespace {
namespace fs = std::filesystem;
using format::test::TempFolder;

constexpr size_t kFileBytes = 8 << 20;

// Kills its own process just before or just after one chosen operation.
class KillingFileSystem final : public FileSystemOps {
 public:
  KillingFileSystem(int op, bool after) : op_(op), after_(after) {}
  IoResult write_new_file(const fs::path& p, BytePieces b) override {
    return step(0, [&] { return os().write_new_file(p, b); });
  }
  IoResult rename_file(const fs::path& f, const fs::path& t) override {
    return step(1, [&] { return os().rename_file(f, t); });
  }
  IoResult remove_file(const fs::path& p) override { return step(2, [&] { return os().remove_file(p); }); }
  IoResult sync_folder(const fs::path& f) override { return step(3, [&] { return os().sync_folder(f); }); }
  IoResult copy_permissions(const fs::path& f, const fs::path& t) override {
    return step(4, [&] { return os().copy_permissions(f, t); });
  }

 private:
  template <typename F>
  IoResult step(int op, F&& f) {
    if (op == op_ && !after_) ::raise(SIGKILL);
    IoResult r = f();
    if (op == op_ && after_) ::raise(SIGKILL);
    return r;
  }
  static FileSystemOps& os() { return os_file_system(); }
  int op_;
  bool after_;
};

// Saves `value` repeated over the whole file in a child process, which `kill` may end at any time.
// Returns whether the child finished the save.
template <typename Kill>
bool save_in_child(const fs::path& file, uint8_t value, FileSystemOps* ops, Kill&& kill) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const std::vector<uint8_t> bytes(kFileBytes, value);
    const auto r = ops ? write_file_atomically(*ops, 1, 0, file, bytes) : write_file_atomically(file, bytes);
    ::_exit(r ? 0 : 1);
  }
  kill(pid);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The file's bytes are all `old_value` or all `new_value`; returns the one found.
uint8_t whole_value(const fs::path& file, uint8_t old_value, uint8_t new_value) {
  const std::string text = format::test::read_text(file);
  EXPECT_EQ(text.size(), kFileBytes);
  const auto v = static_cast<uint8_t>(text.empty() ? 0 : text[0]);
  EXPECT_TRUE(v == old_value || v == new_value) << int(v);
  EXPECT_EQ(text.find_first_not_of(static_cast<char>(v)), std::string::npos) << "mixed bytes";
  return v;
}

// A save that writes its content while the temporary file is open (as the banded PSD writer does) and
// is killed halfway leaves the old file whole; its temporary file goes with the next save.
TEST(AtomicFileKill, KilledWhileFillingLeavesTheOldFile) {
  TempFolder dir;
  const fs::path file = dir / "big.psb";
  ASSERT_TRUE(write_file_atomically(file, std::vector<uint8_t>(kFileBytes, 1)));
  const pid_t pid = ::fork();
  if (pid == 0) {
    (void)write_file_atomically(file, [](int fd) -> IoResult {
      const std::vector<uint8_t> half(kFileBytes / 2, 2);
      if (::write(fd, half.data(), half.size()) != ssize_t(half.size())) return unexpected(IoError::from_errno());
      ::raise(SIGKILL);
      return {};
    });
    ::_exit(1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(whole_value(file, 1, 1), 1);
  ASSERT_TRUE(write_file_atomically(file, std::vector<uint8_t>(16, 7)));
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1u);
}

TEST(AtomicFileKill, EveryStepAndRandomMoments) {
  TempFolder dir;
  const fs::path file = dir / "doc.qvdoc";
  ASSERT_TRUE(write_file_atomically(file, std::vector<uint8_t>(kFileBytes, 1)));
  uint8_t current = 1, next = 2;

  // At each step of the operations, before and after it.
  for (int op = 0; op < 5; ++op) {
    for (bool after : {false, true}) {
      KillingFileSystem ops(op, after);
      const bool finished = save_in_child(file, next, &ops, [](pid_t) {});
      current = whole_value(file, current, next);
      if (finished) {
        EXPECT_EQ(current, next) << op << after;
      }
      ++next;
    }
  }

  // At random moments of a real save.
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(save_in_child(file, next, nullptr, [](pid_t) {}));
  current = whole_value(file, current, next++);
  const auto span = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0);
  std::mt19937 rng(42);
  int old_seen = 0, new_seen = 0;
  for (int run = 0; run < 30; ++run) {
    const auto delay = std::chrono::microseconds(std::uniform_int_distribution<int64_t>(0, span.count() * 3 / 2)(rng));
    save_in_child(file, next, nullptr, [&](pid_t pid) {
      std::this_thread::sleep_for(delay);
      ::kill(pid, SIGKILL);
    });
    const uint8_t found = whole_value(file, current, next);
    ++(found == current ? old_seen : new_seen);
    current = found;
    ++next;
  }
  // Both outcomes happen, or the delays did not cover the save.
  EXPECT_GT(old_seen, 0);
  EXPECT_GT(new_seen, 0);

  // The killed writers' temporary files go with the next save of the file.
  ASSERT_TRUE(write_file_atomically(file, std::vector<uint8_t>(16, 7)));
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir.path())) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"doc.qvdoc"});
}

}  // namespace
}  // namespace qv::base::atomic_kill_test

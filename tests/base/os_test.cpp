/*
 * Exercises a layer over Linux system calls: error categories, random bytes, access beneath a
 * directory handle, path resolution, whole-file reads, parallel writes, locks, sockets and child
 * processes. The tests work on real files, pipes and processes, so they need /proc, a `sh` to run
 * and a file system with links and fifos. Failures are mostly told apart by their IoKind, and by
 * text where the kind alone says too little. The parallel write test also changes process-wide
 * state, a signal's handling and the file size limit.
 */
#include "base/os.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace qv::base::os_test {
namespace {

namespace fs = std::filesystem;

using test::TempDir;

TEST(Os, ErrnoCategoriesAndTexts) {
  EXPECT_EQ(io_kind_from_errno(ENOENT), IoKind::NotFound);
  EXPECT_EQ(io_kind_from_errno(EACCES), IoKind::PermissionDenied);
  EXPECT_EQ(io_kind_from_errno(EEXIST), IoKind::AlreadyExists);
  EXPECT_EQ(io_kind_from_errno(ENOTDIR), IoKind::NotADirectory);
  EXPECT_EQ(io_kind_from_errno(EPIPE), IoKind::BrokenPipe);
  EXPECT_EQ(io_kind_from_errno(ELOOP), IoKind::FilesystemLoop);
  // An errno without a category of its own falls back to Uncategorized.
  EXPECT_EQ(io_kind_from_errno(EOWNERDEAD), IoKind::Uncategorized);
  EXPECT_STREQ(io_kind_name(IoKind::NotFound), "NotFound");
  EXPECT_STREQ(io_kind_name(IoKind::Uncategorized), "Uncategorized");
  EXPECT_STREQ(io_kind_name(IoKind::ReadOnlyFilesystem), "ReadOnlyFilesystem");
  EXPECT_EQ(os_error(ENOENT).text, "No such file or directory (os error 2)");
}

TEST(Os, RandomBytesDiffer) {
  std::array<uint8_t, 32> a{}, b{};
  ASSERT_TRUE(fill_random(a));
  ASSERT_TRUE(fill_random(b));
  // Both arrays start zeroed, so a fill that wrote nothing would leave them equal. Two random
  // draws of 32 bytes match by chance once in 2^256.
  EXPECT_NE(a, b);
}

TEST(Os, OpeningBeneathAHandleNeverLeavesIt) {
  TempDir outer;
  fs::create_directories(outer.path / "root/sub");
  // The file lies beside "root", not in it, and really exists, so when an escape below is refused
  // it cannot be because the target is missing.
  std::ofstream(outer.path / "secret") << "outside";
  std::ofstream(outer.path / "root/sub/in.txt") << "inside";
  fs::create_symlink(outer.path / "secret", outer.path / "root/abs-link");
  fs::create_symlink("../secret", outer.path / "root/rel-link");
  fs::create_symlink("sub/in.txt", outer.path / "root/ok-link");
  auto root = open_directory((outer.path / "root").string());
  ASSERT_TRUE(root);

  EXPECT_TRUE(open_beneath(root->get(), "sub/in.txt", O_RDONLY));
  EXPECT_TRUE(open_beneath(root->get(), "ok-link", O_RDONLY));  // a link that stays inside is followed
  // Four ways out: climbing directly, an absolute link, a relative link, and going down one level
  // before climbing two.
  for (const char* escape : {"../secret", "abs-link", "rel-link", "sub/../../secret"}) {
    auto r = open_beneath(root->get(), escape, O_RDONLY);
    ASSERT_FALSE(r) << escape;
    EXPECT_EQ(r.error().kind, IoKind::PermissionDenied) << escape;
    // EACCES maps to PermissionDenied as well, so the text is what tells an escape from an
    // ordinary refusal.
    EXPECT_EQ(r.error().text, kOutsideRootText) << escape;
  }
  EXPECT_EQ(open_beneath(root->get(), "missing", O_RDONLY).error().kind, IoKind::NotFound);
  EXPECT_EQ(open_directory((outer.path / "secret").string()).error().kind, IoKind::NotADirectory);

  // Rename and unlink work on names beneath the handle and refuse parents that lead outside.
  auto f = open_beneath(root->get(), "sub/new.tmp", O_WRONLY | O_CREAT | O_EXCL);
  ASSERT_TRUE(f);
  // The target already exists and is replaced, as rename does within one file system.
  EXPECT_TRUE(rename_beneath(root->get(), "sub/new.tmp", "sub/in.txt"));
  EXPECT_FALSE(fs::exists(outer.path / "root/sub/new.tmp"));
  // The refused rename must leave its source in place, since the unlink that follows still has to
  // find it.
  EXPECT_EQ(rename_beneath(root->get(), "sub/in.txt", "../moved").error().text, kOutsideRootText);
  EXPECT_TRUE(unlink_beneath(root->get(), "sub/in.txt"));
  EXPECT_FALSE(fs::exists(outer.path / "root/sub/in.txt"));
  EXPECT_TRUE(fs::exists(outer.path / "secret"));
}

// Every name of one file resolves to the same path: through a link, ".", "..", a trailing separator,
// and past the part that exists; a name of another file does not.
TEST(Os, ResolvedPathsNameTheFileNotTheSpelling) {
  TempDir dir;
  // The temporary directory may itself be reached through a link, so expected paths are built on
  // its resolved form while the inputs keep the form given.
  const fs::path real = fs::weakly_canonical(dir.path);
  fs::create_directories(dir.path / "files" / "sub");
  fs::create_directory_symlink(dir.path / "files", dir.path / "link");
  std::ofstream(dir.path / "files" / "a.eps") << "x";
  const std::string a = (real / "files" / "a.eps").string();
  const std::string d = dir.path.string();
  for (const std::string& name : {d + "/files/a.eps", d + "/link/a.eps", d + "/files/./a.eps",
                                  d + "/files/sub/../a.eps", d + "/link/sub/../a.eps"})
    EXPECT_EQ(resolved_path(name), a) << name;
  EXPECT_EQ(resolved_path(d + "/link/sub/"), (real / "files" / "sub").string());
  // Nothing called "new" exists, so its ".." can only be cancelled against the name before it; the
  // link ahead of it is still followed.
  EXPECT_EQ(resolved_path(d + "/link/new/../b.eps"), (real / "files" / "b.eps").string())
      << "the part that is not there is normalised as written";
  // The same last name in another directory: this one comes out under files/sub.
  EXPECT_NE(resolved_path(d + "/link/sub/a.eps"), a);
}

TEST(Os, WholeRegularFilesOnlyAndWithinTheirLimit) {
  TempDir dir;
  std::ofstream(dir.path / "f") << "12345";
  ASSERT_EQ(::mkfifo((dir.path / "fifo").c_str(), 0600), 0);
  // The limit is inclusive: five bytes pass with a limit of 5 and fail with 4 in the table below.
  EXPECT_EQ(read_regular_file((dir.path / "f").string(), 5).value(), (std::vector<uint8_t>{'1', '2', '3', '4', '5'}));
  struct Case {
    const char* name;
    uint64_t max;
    IoKind kind;
  };
  const Case cases[] = {
      {"f", 4, IoKind::FileTooLarge},
      {"fifo", 100, IoKind::InvalidInput},  // refused at once, without waiting for a writer
      {".", 100, IoKind::IsADirectory},
      {"missing", 100, IoKind::NotFound},
  };
  for (const Case& c : cases)
    EXPECT_EQ(read_regular_file((dir.path / c.name).string(), c.max).error().kind, c.kind) << c.name;
  // A file whose size says little (as under /proc) is read to its end.
  auto status = read_regular_file("/proc/self/status", 1 << 20);
  ASSERT_TRUE(status);
  EXPECT_GT(status->size(), 100u);
  // Files under /proc report a size of 0, so a check of the reported size alone would let this
  // through; the limit has to hold for the bytes actually read.
  EXPECT_EQ(read_regular_file("/proc/self/status", 10).error().kind, IoKind::FileTooLarge);
}

// Pieces written by the pool land at their places after what the file already held, and the offset
// ends past them; a pipe, which has no places, takes them in order; a write the file's size limit
// stops is an error.
TEST(Os, ParallelWritesLandInPlaceAndFailAsWholes) {
  TempDir dir;
  std::vector<uint8_t> a(100003), b(7), c(250001);
  // Multiplying by an odd number gives a pattern that repeats only after 256 bytes, so data
  // landing a few bytes off its place shows up in the comparison.
  for (size_t i = 0; i < a.size(); ++i) a[i] = uint8_t(i * 7);
  for (size_t i = 0; i < c.size(); ++i) c[i] = uint8_t(i * 13 + 1);
  b = {1, 2, 3, 4, 5, 6, 7};
  // The empty piece in the middle must add nothing and must not shift those after it.
  const std::span<const uint8_t> pieces[] = {a, {}, b, c};
  std::vector<uint8_t> expected = {'h', 'e', 'a', 'd'};
  for (const auto& p : pieces) expected.insert(expected.end(), p.begin(), p.end());
  expected.push_back('!');
  const ParallelWrite small{4099, 0};
  {
    const int fd = ::open((dir.path / "f").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    // Moves the file offset to 4, so the pieces have to start there and not at the beginning of
    // the file.
    ASSERT_TRUE(write_all(fd, std::span<const uint8_t>(expected.data(), 4)));
    ASSERT_TRUE(write_all_parallel(fd, pieces, small));
    // Goes wherever the offset was left. The pieces add up to 350,011 bytes, so it belongs at
    // 350,015; had the offset stayed at 4, the mark would overwrite the first byte of `a`.
    ASSERT_TRUE(write_all(fd, std::span<const uint8_t>(&expected.back(), 1)));
    ::close(fd);
    std::ifstream f(dir.path / "f", std::ios::binary);
    EXPECT_TRUE(std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {}) == expected);
  }
  {
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    ::fcntl(pipe_fds[1], F_SETPIPE_SZ, 1 << 20);
    // Only 1007 bytes, which the pipe can hold, because nobody reads until the write has returned.
    const std::span<const uint8_t> few[] = {b, std::span<const uint8_t>(a).first(1000)};
    ASSERT_TRUE(write_all_parallel(pipe_fds[1], few, small));
    ::close(pipe_fds[1]);
    std::vector<uint8_t> got(2000);
    size_t n = 0;
    // Read gives 0 only once no write end is open, so the loop ends because that end was closed
    // just before.
    for (ssize_t r; (r = ::read(pipe_fds[0], got.data() + n, got.size() - n)) > 0;) n += size_t(r);
    ::close(pipe_fds[0]);
    got.resize(n);
    std::vector<uint8_t> want(b.begin(), b.end());
    want.insert(want.end(), a.begin(), a.begin() + 1000);
    EXPECT_TRUE(got == want);
  }
  {
    // By default this signal ends the process. Ignored, it lets the write fail with EFBIG, which
    // can be checked; it stays ignored after the test.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    rlimit limited = old;
    // Only the soft limit is lowered, which an unprivileged process may raise again. At 65536 it
    // falls within the first piece of 100,003 bytes.
    limited.rlim_cur = 65536;
    const int fd = ::open((dir.path / "g").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ::setrlimit(RLIMIT_FSIZE, &limited);
    const auto failed = write_all_parallel(fd, pieces, small);
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::close(fd);
    // Checked only after the old limit is back, since a failing ASSERT returns at once and would
    // leave later tests under the low limit.
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, IoKind::FileTooLarge) << failed.error().text;
  }
}

TEST(Os, ExclusiveLockIsRefusedToASecondHolder) {
  TempDir dir;
  const std::string path = (dir.path / "lock").string();
  UniqueFd a(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  // A second open of the same file in the same process. A lock owned by the process would be
  // granted to both descriptors, so the refusal below shows that it belongs to the open file.
  UniqueFd b(::open(path.c_str(), O_RDWR | O_CLOEXEC));
  ASSERT_TRUE(a && b);
  EXPECT_EQ(try_lock_exclusive(a.get()).value(), true);
  // Being refused is an ordinary result with the value false, not an error.
  EXPECT_EQ(try_lock_exclusive(b.get()).value(), false);
  a = UniqueFd();  // closing releases the lock
  EXPECT_EQ(try_lock_exclusive(b.get()).value(), true);
}

TEST(Os, SendingToAClosedPeerIsAnErrorNotASignal) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  UniqueFd a(pair[0]);
  {
    UniqueFd b(pair[1]);
    EXPECT_TRUE(send_all(a.get(), "hello"));
    char buf[8];
    // The greeting is read out before the peer closes: on Linux, closing a Unix socket with unread
    // data reports a connection reset to the other side, not a broken pipe.
    EXPECT_EQ(::read(b.get(), buf, sizeof buf), 5);
  }
  // If the send raised SIGPIPE, its default action would end the whole test program here.
  auto r = send_all(a.get(), "gone");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, IoKind::BrokenPipe);
}

}  // namespace
}  // namespace qv::base::os_test

namespace qv::base::os_test {
namespace {

TEST(Os, SpawnPassesEachArgumentWholeAndReportsAMissingProgram) {
  test::TempDir dir;
  const std::string out = dir / "arg.txt";
  // A shell is the program here only to write back what it was given: the tricky argument must arrive as
  // one element, uninterpreted.
  const std::string tricky = "a b; echo no > /dev/null `true` $0";
  // After `-c` and the script, the next argument becomes $0, so the tricky text is $1 and the
  // output path $2. Writing to a temporary name and moving it means that once the output file
  // exists, its content is complete.
  const std::vector<std::string> args{"-c", "printf %s \"$1\" > \"$2.tmp\" && mv \"$2.tmp\" \"$2\"", "sh", tricky, out};
  ASSERT_TRUE(spawn_detached("sh", args));
  // A detached child gives nothing to wait on, so its file is polled for, up to 2000 times at 5
  // ms, about ten seconds.
  for (int i = 0; i < 2000 && !std::filesystem::exists(out); ++i) ::usleep(5000);
  std::ifstream in(out);
  const std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(got, tricky);

  // The failure to start comes back from the call itself, although the child is detached.
  auto missing = spawn_detached("/nonexistent/program", {});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, IoKind::NotFound);
  EXPECT_NE(missing.error().text.find("No such file"), std::string::npos) << missing.error().text;
}


TEST(RunProcess, CapturesBothStreamsAndTheExitCode) {
  // The argument with shell syntax reaches the child as one element and is echoed back unread.
  const std::string tricky = "x; echo no `true` $0";
  // The second "sh" fills $0, which leaves the tricky text as $1.
  const std::vector<std::string> args{"-c", "printf 'out:%s' \"$1\"; printf 'err' >&2; exit 3", "sh", tricky};
  auto r = run_process("sh", args);
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ(r->exit_code, 3);
  EXPECT_EQ(std::string(r->out.begin(), r->out.end()), "out:" + tricky);
  EXPECT_EQ(std::string(r->err.begin(), r->err.end()), "err");

  // More than a pipe holds on both streams at once must not deadlock; stdin reads as empty.
  const std::vector<std::string> big{"-c", "head -c 300000 /dev/zero; head -c 300000 /dev/zero >&2; cat; kill -9 $$"};
  auto b = run_process("sh", big);
  ASSERT_TRUE(b) << b.error().text;
  // An exact count also shows that `cat` added nothing; with a stdin left open it could have
  // waited for input forever.
  EXPECT_EQ(b->out.size(), 300000u);
  EXPECT_EQ(b->err.size(), 300000u);
  // A child ended by a signal is reported the way shells do it, 128 plus the signal number, here
  // 137.
  EXPECT_EQ(b->exit_code, 128 + 9);

  auto missing = run_process("qv-no-such-program-anywhere", {});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, IoKind::NotFound);
}

}  // namespace
}  // namespace qv::base::os_test

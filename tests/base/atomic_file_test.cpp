#include "base/atomic_file.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "base/text.hpp"
#include "format/temp_folder.hpp"

namespace qv::base::atomic_file_test {
namespace {
namespace fs = std::filesystem;
using format::test::bytes_of;
using format::test::folder_names;
using format::test::read_text;
using format::test::TempFolder;
using format::test::write_text;

IoResult fail_with(std::errc code, std::string text = "injected") {
  return unexpected(IoError{std::make_error_code(code), std::move(text)});
}

// The real file system, with failures injected at chosen operations.
class FaultyFileSystem : public FileSystemOps {
 public:
  int rename_refusals = 0;                 // renames refused with permission denied before one passes
  std::optional<std::errc> rename_error;   // every rename fails with this
  std::optional<std::errc> write_error;    // the write fails after half the bytes reached the file
  int renames = 0;

  IoResult write_new_file(const fs::path& path, BytePieces pieces) override {
    if (!write_error) return os().write_new_file(path, pieces);
    const std::span<const uint8_t> half = pieces[0].first(pieces[0].size() / 2);
    (void)os().write_new_file(path, BytePieces(&half, 1));
    return fail_with(*write_error);
  }
  IoResult rename_file(const fs::path& from, const fs::path& to) override {
    ++renames;
    if (rename_error) return fail_with(*rename_error);
    if (rename_refusals > 0) {
      --rename_refusals;
      return fail_with(std::errc::permission_denied);
    }
    return os().rename_file(from, to);
  }
  IoResult remove_file(const fs::path& path) override { return os().remove_file(path); }
  IoResult sync_folder(const fs::path& folder) override { return os().sync_folder(folder); }
  IoResult copy_permissions(const fs::path& from, const fs::path& to) override {
    return os().copy_permissions(from, to);
  }

 private:
  static FileSystemOps& os() { return os_file_system(); }
};

TEST(AtomicFile, TemporaryNames) {
  const std::string pid = std::to_string(::getpid());
  const std::string first = temporary_file_name("photo.qvdoc");
  const std::string prefix = ".photo.qvdoc." + pid + "-";
  ASSERT_EQ(first.rfind(prefix, 0), 0u) << first;
  const uint64_t n = std::stoull(first.substr(prefix.size()));
  EXPECT_EQ(first, prefix + std::to_string(n) + ".qvsave.tmp");
  EXPECT_EQ(temporary_file_name("photo.qvdoc"), prefix + std::to_string(n + 1) + ".qvsave.tmp");

  const std::string e_acute = "\xC3\xA9", euro = "\xE2\x82\xAC";
  struct Case {
    std::string name, stem;
  } cases[] = {
      {std::string(100, 'a'), std::string(64, 'a')},
      {std::string(64, 'b'), std::string(64, 'b')},
      // 40 two-byte characters: 32 fit in 64 bytes.
      {[&] { std::string s; for (int i = 0; i < 40; ++i) s += e_acute; return s; }(),
       [&] { std::string s; for (int i = 0; i < 32; ++i) s += e_acute; return s; }()},
      // A three-byte character that would end at byte 65 is left out whole.
      {std::string(62, 'c') + euro + "d", std::string(62, 'c')},
      {"x\xFFy", "x" + std::string(kUtf8Replacement) + "y"},
  };
  for (const auto& c : cases) {
    const std::string t = temporary_file_name(c.name);
    EXPECT_EQ(t.substr(0, 1 + c.stem.size() + 1), "." + c.stem + ".") << c.name;
    EXPECT_EQ(t.find('-', 1 + c.stem.size()), 1 + c.stem.size() + 1 + pid.size()) << t;
  }
}

TEST(AtomicFile, WritesNewAndReplacedFilesLeavingNoTemporary) {
  TempFolder dir;
  const fs::path deep = dir / "a/b/c/new.png";
  ASSERT_TRUE(write_file_atomically(deep, bytes_of("first")));
  EXPECT_EQ(read_text(deep), "first");

  const fs::path file = dir / "doc.qvdoc";
  write_text(file, "old content");
  ::chmod(file.c_str(), 0640);
  ASSERT_TRUE(write_file_atomically(file, bytes_of("new")));
  EXPECT_EQ(read_text(file), "new");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  ASSERT_TRUE(write_file_atomically(file, std::span<const uint8_t>{}));
  EXPECT_EQ(fs::file_size(file), 0u);

  // Pieces are written in order, however many (more than one gathered write takes) and however small.
  std::vector<std::vector<uint8_t>> parts;
  std::string joined;
  for (int i = 0; i < 1500; ++i) {
    parts.emplace_back(static_cast<size_t>(i % 5 == 0 ? 0 : i % 97), static_cast<uint8_t>('a' + i % 26));
    joined.append(parts.back().begin(), parts.back().end());
  }
  const std::vector<std::span<const uint8_t>> pieces(parts.begin(), parts.end());
  ASSERT_TRUE(write_file_atomically(file, BytePieces(pieces)));
  EXPECT_EQ(read_text(file), joined);
  EXPECT_EQ(folder_names(dir.path()), (std::vector<std::string>{"a", "doc.qvdoc"}));

  // A bare name is written in the current folder.
  const fs::path was = fs::current_path();
  fs::current_path(dir.path());
  const auto bare = write_file_atomically("report.png", bytes_of("png"));
  fs::current_path(was);
  ASSERT_TRUE(bare);
  EXPECT_EQ(read_text(dir / "report.png"), "png");
}

// Content written by a fill function into the open temporary file: what it writes (patching what it
// wrote first) replaces the file; a failing fill leaves the old file and no temporary behind.
TEST(AtomicFile, FilledFilesReplaceOnlyWhenTheFillSucceeds) {
  TempFolder dir;
  const fs::path file = dir / "big.psb";
  write_text(file, "old content");
  const auto fill_then = [](bool ok) {
    return [ok](int fd) -> IoResult {
      if (::write(fd, "new ????", 8) != 8 || ::pwrite(fd, "body", 4, 4) != 4) return unexpected(IoError::from_errno());
      if (!ok) return unexpected(IoError{std::make_error_code(std::errc::no_space_on_device), "disk full"});
      return {};
    };
  };
  const auto failed = write_file_atomically(file, fill_then(false));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "cannot save " + file.string() + ": the disk is full (disk full); the original file was not changed");
  EXPECT_EQ(read_text(file), "old content");
  EXPECT_EQ(folder_names(dir.path()), (std::vector<std::string>{"big.psb"}));
  ASSERT_TRUE(write_file_atomically(file, fill_then(true)));
  EXPECT_EQ(read_text(file), "new body");
  EXPECT_EQ(folder_names(dir.path()), (std::vector<std::string>{"big.psb"}));
}

// Which leftover temporary files a save takes away: those of its own file whose writer is gone (no
// such process; a process that started after the file was written, its id reused; another program
// once the file is old), never this process's nor another file's, nor a live writer's recent one.
TEST(AtomicFile, StaleTemporaryFilesOfGoneWritersAreRemoved) {
  TempFolder dir;
  const pid_t dead = ::fork();
  if (dead == 0) ::_exit(0);
  ASSERT_GT(dead, 0);
  ::waitpid(dead, nullptr, 0);
  // A process started now: the id of a writer from a minute ago that was reused.
  const pid_t later = ::fork();
  if (later == 0) {
    ::pause();
    ::_exit(0);
  }
  ASSERT_GT(later, 0);
  const auto ago = [](int seconds) {
    timespec t{};
    ::clock_gettime(CLOCK_REALTIME, &t);
    t.tv_sec -= seconds;
    return t;
  };
  struct Case {
    std::string name;
    int age_seconds;
    bool removed;
  };
  const std::string me = std::to_string(::getpid());
  const Case cases[] = {
      {".a.psd." + std::to_string(dead) + "-0.qvsave.tmp", 0, true},
      {".a.psd." + std::to_string(later) + "-3.qvsave.tmp", 60, true},
      {".a.psd." + me + "-9.qvsave.tmp", 3600, false},                // this process may be writing it
      {".a.psd.1-2.qvsave.tmp", 60, false},                           // a live process, recent file
      {".a.psd.1-4.qvsave.tmp", 3600, true},                          // another program, an old file
      {".b.psd." + std::to_string(dead) + "-0.qvsave.tmp", 0, false},  // another file's
      {".a.psd." + std::to_string(dead) + "-x.qvsave.tmp", 0, false},  // not a name the writer makes
      {"a.psd." + std::to_string(dead) + "-0.qvsave.tmp", 0, false},
  };
  for (const Case& c : cases) {
    write_text(dir / c.name, "left");
    const timespec t = ago(c.age_seconds), times[2] = {t, t};
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir / c.name).c_str(), times, 0), 0);
  }
  ASSERT_TRUE(write_file_atomically(dir / "a.psd", bytes_of("new")));
  ::kill(later, SIGKILL);
  ::waitpid(later, nullptr, 0);
  for (const Case& c : cases) EXPECT_EQ(fs::exists(dir / c.name), !c.removed) << c.name;
  EXPECT_EQ(read_text(dir / "a.psd"), "new");
  // Without a file name, every name the writer makes counts (the recovery folder at start).
  EXPECT_EQ(remove_stale_temporary_files(dir.path()), 1u);  // the other file's
  EXPECT_FALSE(fs::exists(dir / cases[5].name));
}

TEST(AtomicFile, WritesThroughSymbolicLinks) {
  TempFolder dir;
  write_text(dir / "real/target.txt", "old");
  fs::create_symlink(dir / "real/target.txt", dir / "link.txt");
  ASSERT_TRUE(write_file_atomically(dir / "link.txt", bytes_of("new")));
  EXPECT_TRUE(fs::is_symlink(dir / "link.txt"));
  EXPECT_EQ(read_text(dir / "real/target.txt"), "new");

  fs::create_symlink(dir / "nowhere.txt", dir / "dangling.txt");
  ASSERT_TRUE(write_file_atomically(dir / "dangling.txt", bytes_of("here")));
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "dangling.txt")));
  EXPECT_EQ(read_text(dir / "dangling.txt"), "here");
  EXPECT_FALSE(fs::exists(dir / "nowhere.txt"));
}

TEST(AtomicFile, RefusesPathsWithoutAFileName) {
  TempFolder dir;
  for (const fs::path& p : {fs::path("/"), dir / "sub/..", dir / "sub/"}) {
    const auto r = write_file_atomically(p, bytes_of("x"));
    ASSERT_FALSE(r) << p;
    EXPECT_EQ(r.error().message, p.string() + ": not a file path");
    EXPECT_EQ(r.error().kind, std::errc::invalid_argument);
  }
  EXPECT_TRUE(folder_names(dir.path()).empty());
}

TEST(AtomicFile, FolderThatCannotBeCreated) {
  TempFolder dir;
  write_text(dir / "plain", "a file, not a folder");
  const auto r = write_file_atomically(dir / "plain/sub/x.txt", bytes_of("x"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message.rfind("cannot create the folder " + (dir / "plain/sub").string() + ": ", 0), 0u)
      << r.error().message;
}

TEST(AtomicFile, TakenTemporaryNamesAreSkippedThenRefused) {
  TempFolder dir;
  const fs::path file = dir / "f.txt";
  write_text(file, "kept");
  // Occupy the next eight candidate names; the counter is process-wide, so learn its value first.
  const std::string probe = temporary_file_name("f.txt");
  const std::string prefix = probe.substr(0, probe.rfind('-') + 1);
  const uint64_t n = std::stoull(probe.substr(prefix.size()));
  for (uint64_t k = 1; k <= 8; ++k) write_text(dir / (prefix + std::to_string(n + k) + ".qvsave.tmp"), "taken");
  const auto r = write_file_atomically(file, bytes_of("new"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, dir.path().string() + ": could not create a temporary file");
  EXPECT_EQ(r.error().kind, std::errc::file_exists);
  EXPECT_EQ(read_text(file), "kept");
  EXPECT_EQ(read_text(dir / (prefix + std::to_string(n + 1) + ".qvsave.tmp")), "taken");

  // Seven taken names: the eighth attempt succeeds.
  const std::string probe2 = temporary_file_name("f.txt");
  const uint64_t m = std::stoull(probe2.substr(prefix.size()));
  for (uint64_t k = 1; k <= 7; ++k) write_text(dir / (prefix + std::to_string(m + k) + ".qvsave.tmp"), "taken");
  ASSERT_TRUE(write_file_atomically(file, bytes_of("new")));
  EXPECT_EQ(read_text(file), "new");
}

TEST(AtomicFile, RenameRefusalsAreRetriedThenReported) {
  struct Case {
    int refusals;
    bool saved;
    int renames;
  } cases[] = {{0, true, 1}, {3, true, 4}, {7, true, 8}, {8, false, 8}, {100, false, 8}};
  for (const auto& c : cases) {
    TempFolder dir;
    const fs::path file = dir / "locked.qvdoc";
    write_text(file, "old");
    FaultyFileSystem ops;
    ops.rename_refusals = c.refusals;
    const auto r = write_file_atomically(ops, 1, 7, file, bytes_of("new"));
    EXPECT_EQ(r.has_value(), c.saved) << c.refusals;
    EXPECT_EQ(ops.renames, c.renames) << c.refusals;
    EXPECT_EQ(read_text(file), c.saved ? "new" : "old");
    EXPECT_EQ(folder_names(dir.path()), std::vector<std::string>{"locked.qvdoc"});
    if (!c.saved) {
      EXPECT_EQ(r.error().message,
                "cannot save " + file.string() + ": the file is locked or read-only (injected); the original file was not changed");
      EXPECT_EQ(r.error().kind, std::errc::permission_denied);
    }
  }
}

TEST(AtomicFile, FailureMessagesByKind) {
  struct Case {
    bool in_write;
    std::errc code;
    std::string why;
  } cases[] = {
      {true, std::errc::no_space_on_device, "the disk is full (injected)"},
      {true, std::errc::read_only_file_system, "the folder {folder} is not writable (injected)"},
      {true, std::errc::permission_denied, "the folder {folder} is not writable (injected)"},
      {true, std::errc::io_error, "injected"},
      {false, std::errc::cross_device_link,
       "the temporary file is on a different volume than the destination (injected)"},
      {false, std::errc::io_error, "injected"},
  };
  for (const auto& c : cases) {
    TempFolder dir;
    const fs::path file = dir / "x.tif";
    write_text(file, "old");
    FaultyFileSystem ops;
    (c.in_write ? ops.write_error : ops.rename_error) = c.code;
    const auto r = write_file_atomically(ops, 1, 7, file, bytes_of("new content"));
    ASSERT_FALSE(r);
    std::string why = c.why;
    if (auto at = why.find("{folder}"); at != std::string::npos) why.replace(at, 8, dir.path().string());
    EXPECT_EQ(r.error().message, "cannot save " + file.string() + ": " + why + "; the original file was not changed");
    EXPECT_EQ(r.error().kind, std::make_error_code(c.code));
    EXPECT_EQ(ops.renames, c.in_write ? 0 : 1);  // a failed write never reaches the rename; no retry otherwise
    EXPECT_EQ(read_text(file), "old");
    EXPECT_EQ(folder_names(dir.path()), std::vector<std::string>{"x.tif"});
  }
}

}  // namespace
}  // namespace qv::base::atomic_file_test

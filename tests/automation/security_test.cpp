#include "automation/security.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "automation/budgets.hpp"
#include "automation/reply_paths.hpp"
#include "base/atomic_file.hpp"
#include "engine/file_parameters.hpp"
#include "prefs/color_settings.hpp"
#include "support/temp_dir.hpp"

namespace qv::automation::security_test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const std::string kToken(64, 'a');
const std::string kUpper = "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF";

using test::TempDir;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string error_text(const auto& r) {
  return r ? std::string("ok") : r.error().display();
}

TEST(ControlToken, SuppliedTokensAndTheirConflicts) {
  EXPECT_EQ(configure_control_auth(kUpper, std::nullopt).value(),
            "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");
  EXPECT_EQ(error_text(configure_control_auth(kToken, "/tmp/x")),
            "use either a control token or a control token file, not both");
  for (const std::string& bad :
       {kToken + " ", kToken + "\n", kToken.substr(1), std::string(64, 'g'), std::string()})
    EXPECT_EQ(error_text(configure_control_auth(bad, std::nullopt)), kTokenFormatText) << bad;
  auto generated = configure_control_auth(std::nullopt, std::nullopt);
  ASSERT_TRUE(generated);
  EXPECT_EQ(generated->find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(generated->size(), 64u);
  EXPECT_NE(*generated, configure_control_auth(std::nullopt, std::nullopt).value());
}

TEST(ControlToken, TokenFilesAreReadTrimmedOrCreatedPrivate) {
  TempDir dir;
  // A missing file in missing folders is created with the fresh token, owner-only.
  const std::string made = dir / "a/b/token";
  auto created = configure_control_auth(std::nullopt, made);
  ASSERT_TRUE(created) << created.error().display();
  EXPECT_EQ(slurp(made), *created + "\n");
  struct stat st {};
  ASSERT_EQ(::stat(made.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(configure_control_auth(std::nullopt, made).value(), *created);  // reused next time

  struct Case {
    std::string content;
    std::string expect;  // the token, or the error text
  };
  const Case cases[] = {
      {kUpper + "\r\n", "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"},
      {"\xE3\x80\x80 " + kToken + "\t\xC2\xA0", kToken},  // Unicode white space is trimmed
      {"", std::string(kTokenFormatText)},
      {" \n ", std::string(kTokenFormatText)},
      {"\xEF\xBB\xBF" + kToken, std::string(kTokenFormatText)},  // a byte-order mark is no white space
      {kToken + "\nsecond", std::string(kTokenFormatText)},
  };
  for (const Case& c : cases) {
    const std::string path = dir / "t";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.content;
    ::chmod(path.c_str(), 0600);
    EXPECT_EQ(configure_control_auth(std::nullopt, path)
                  .value_or(error_text(configure_control_auth(std::nullopt, path))),
              c.expect)
        << c.content;
    EXPECT_EQ(slurp(path), c.content);  // never replaced
  }
  std::ofstream(dir / "bad", std::ios::binary) << "\xff\xfe";
  ::chmod((dir / "bad").c_str(), 0600);
  EXPECT_TRUE(error_text(configure_control_auth(std::nullopt, dir / "bad"))
                  .starts_with("I/O: " + (dir / "bad") + ": "));
  EXPECT_TRUE(error_text(configure_control_auth(std::nullopt, dir.path.string())).starts_with("I/O: "));
  // A token that other users can read or change is no secret: the file is refused, and left as it is.
  for (const mode_t mode : {0644, 0604, 0620}) {
    const std::string open_file = dir / "open";
    std::ofstream(open_file, std::ios::binary | std::ios::trunc) << kToken << "\n";
    ASSERT_EQ(::chmod(open_file.c_str(), mode), 0);
    EXPECT_EQ(error_text(configure_control_auth(std::nullopt, open_file)),
              "control token file " + open_file +
                  " can be read or changed by other users; make it readable by its owner only (chmod 600)")
        << mode;
    EXPECT_EQ(slurp(open_file), kToken + "\n");
  }
  // A FIFO is refused at once instead of waiting for a writer.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  EXPECT_TRUE(error_text(configure_control_auth(std::nullopt, dir / "fifo")).starts_with("I/O: "));
}

TEST(ControlToken, HandshakeAcceptsOnlyTheExactTokenInParams) {
  struct Case {
    std::string line;
    bool accepted;
    json id;
  };
  const std::string good = R"("params":{"token":")" + kToken + R"(","extra":1})";
  const Case cases[] = {
      {R"({"id":7,"method":"auth",)" + good + "}\n", true, 7},
      {R"({"id":[1],"method":"auth",)" + good + "}  \r\n", true, json::array({1})},
      {R"({"id":7,"method":"Auth",)" + good + "}", false, 7},
      {R"({"id":7,"method":"auth","token":")" + kToken + R"("})", false, 7},
      {R"({"method":"auth","params":{"token":")" + std::string(64, 'A') + R"("}})", false, nullptr},
      {R"({"method":"auth","params":{"token":")" + kToken + R"(x"}})", false, nullptr},
      {"{", false, nullptr},
      {R"([{"id":3}])", false, nullptr},
      {R"({"id":"x","method":"auth",)" + good + "} junk", false, nullptr},
  };
  for (const Case& c : cases) {
    AuthCheck check = check_auth_request(c.line, kToken);
    EXPECT_EQ(check.authenticated, c.accepted) << c.line;
    EXPECT_EQ(check.reply["id"], c.id) << c.line;
    if (c.accepted)
      EXPECT_EQ(check.reply, (json{{"id", c.id}, {"ok", true}, {"result", {{"authenticated", true}}}}));
    else
      EXPECT_EQ(check.reply, (json{{"error", "authentication required"}, {"id", c.id}, {"ok", false}}));
  }
}

TEST(AutomationPaths, RulesInTheirOrder) {
  struct Case {
    const char* path;
    const char* reason;  // null: accepted
  };
  const Case cases[] = {
      {"", "path is empty"},
      {"dir\\a.png", "alternate separators are not allowed; use `/`"},
      {"C:\\x", "alternate separators are not allowed; use `/`"},
      {"/a.png", "absolute paths are not allowed"},
      {"/C:", "absolute paths are not allowed"},
      {"C:/a.png", "drive, device and stream prefixes are not allowed"},
      {"a.png:stream", "drive, device and stream prefixes are not allowed"},
      {"../a.png", "parent traversal is not allowed"},
      {"dir/..", "parent traversal is not allowed"},
      {"./a.png", "`.` path components are not allowed"},
      {"dir/.", "`.` path components are not allowed"},
      {".", nullptr},  // the root itself
      {"a//b.png", "empty path components are not allowed"},
      {"dir/", "empty path components are not allowed"},
      {"a.", "path components ending in a dot or space are not allowed"},
      {"dir./x.png", "path components ending in a dot or space are not allowed"},
      {"...", "path components ending in a dot or space are not allowed"},
      {"con", "reserved device names are not allowed"},
      {"CON.txt", "reserved device names are not allowed"},
      {"con.tar.gz", "reserved device names are not allowed"},
      {"aux.png", "reserved device names are not allowed"},
      {"com9.png", "reserved device names are not allowed"},
      {"lpt5.txt", "reserved device names are not allowed"},
      {"clock$", "reserved device names are not allowed"},
      {"conout$.log", "reserved device names are not allowed"},
      {"COM0", nullptr},
      {"LPT0", nullptr},
      {"lpt10", nullptr},
      {"console", nullptr},
      {"coma", nullptr},
      {"CON$", nullptr},
      {"con .txt", nullptr},
      {".hidden", nullptr},
      {"a..b", nullptr},
      {"a b.png", nullptr},
      {"a\xE3\x80\x80", nullptr},
      {"dir/sub/a.png", nullptr},
  };
  // The file calls would see only the part before a NUL byte: control bytes are refused anywhere.
  for (const std::string& path :
       {std::string("k.png\0.tif", 10), std::string("a\nb.png"), std::string("x/\x7f.png")}) {
    EXPECT_EQ(error_text(validate_automation_path(path)),
              "automation path rejected: control characters are not allowed: `" + path + "`");
  }
  for (const Case& c : cases) {
    auto r = validate_automation_path(c.path);
    if (!c.reason) {
      EXPECT_EQ(r.value_or("refused"), c.path);
    } else {
      EXPECT_EQ(error_text(r), std::string("automation path rejected: ") + c.reason + ": `" + c.path + "`");
    }
  }
}

struct Workspace : ::testing::Test {
  TempDir dir;
  AutomationWorkspace ws;
  void SetUp() override {
    fs::create_directories(dir.path / "in/sub");
    fs::create_directories(dir.path / "out");
    std::ofstream(dir / "secret") << "outside";
    std::ofstream(dir / "in/sub/a.png") << "pixels";
    fs::create_symlink(dir.path / "secret", dir.path / "in/link-out");
    fs::create_symlink("sub/a.png", dir.path / "in/link-in");
    ASSERT_EQ(::mkfifo((dir / "in/fifo").c_str(), 0600), 0);
    ws = configure_automation_workspace(dir / "in", dir / "out").value();
  }
  std::vector<std::string> out_entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(dir.path / "out"))
      names.push_back(e.path().lexically_relative(dir.path / "out").string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(Workspace, ReadsStayBeneathTheReadRoot) {
  EXPECT_EQ(read_automation_file(ws, "sub/a.png").value(),
            (std::vector<uint8_t>{'p', 'i', 'x', 'e', 'l', 's'}));
  EXPECT_TRUE(read_automation_file(ws, "link-in"));
  struct Case {
    const char* path;
    std::string error;
  };
  const Case cases[] = {
      {"../secret", "automation path rejected: parent traversal is not allowed: `../secret`"},
      {"link-out",
       "I/O: automation read `link-out` failed (PermissionDenied): a path led outside of the filesystem"},
      {"sub", "automation read path is not a regular file: `sub`"},
      {"fifo", "automation read path is not a regular file: `fifo`"},
      {"nope.png",
       "I/O: automation read `nope.png` failed (NotFound): No such file or directory (os error 2)"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_text(read_automation_file(ws, c.path)), c.error) << c.path;
  EXPECT_EQ(error_text(read_automation_file({}, "a.png")),
            "automation filesystem access is not granted: read authority is absent");
  EXPECT_EQ(error_text(read_automation_file({}, "../a.png")),
            "automation path rejected: parent traversal is not allowed: `../a.png`");  // rules come first
}

TEST_F(Workspace, WritesReplaceWhollyAndLeaveNoTemporaryFile) {
  const std::vector<uint8_t> bytes = {1, 2, 3};
  ASSERT_TRUE(write_automation_file(ws, "a.png", bytes));
  EXPECT_EQ(slurp(dir.path / "out/a.png"), "\x01\x02\x03");
  ASSERT_TRUE(write_automation_file(ws, "a.png", std::vector<uint8_t>{9}));
  EXPECT_EQ(slurp(dir.path / "out/a.png"), "\x09");
  EXPECT_EQ(error_text(write_automation_file(ws, "new/a.png", bytes)),
            "I/O: automation write `new/a.png` failed (NotFound): No such file or directory (os error 2)");
  // A folder in the target's place makes the rename fail; the temporary file goes again.
  fs::create_directories(dir.path / "out/taken/x");
  EXPECT_TRUE(error_text(write_automation_file(ws, "taken", bytes))
                  .starts_with("I/O: automation write `taken` failed ("));
  // A link planted inside the write root never carries a write outside it.
  fs::create_symlink(dir.path, dir.path / "out/up");
  EXPECT_EQ(
      error_text(write_automation_file(ws, "up/secret", bytes)),
      "I/O: automation write `up/secret` failed (PermissionDenied): a path led outside of the filesystem");
  EXPECT_EQ(slurp(dir.path / "secret"), "outside");
  EXPECT_EQ(out_entries(), (std::vector<std::string>{"a.png", "taken", "taken/x", "up"}));
  EXPECT_EQ(error_text(write_automation_file({}, "a.png", bytes)),
            "automation filesystem access is not granted: write authority is absent");
}

// A writer that fills the file itself: what it wrote lands whole, and its failure is the write's,
// leaving the old file and no temporary file behind.
TEST_F(Workspace, FilledWritesLandWholeOrNotAtAll) {
  auto fill_with = [](std::string text, bool fail) {
    return [text, fail](int fd) -> base::IoResult {
      if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        return base::unexpected(base::IoError::from_errno());
      if (fail)
        return base::unexpected(
            base::IoError{std::make_error_code(std::errc::no_space_on_device), "disk full"});
      return {};
    };
  };
  ASSERT_TRUE(write_automation_file_with(ws, "f.psd", fill_with("first", false)));
  EXPECT_EQ(slurp(dir.path / "out/f.psd"), "first");
  EXPECT_EQ(error_text(write_automation_file_with(ws, "f.psd", fill_with("second", true))),
            "I/O: automation write `f.psd` failed (StorageFull): disk full");
  EXPECT_EQ(slurp(dir.path / "out/f.psd"), "first");
  EXPECT_EQ(out_entries(), (std::vector<std::string>{"f.psd"}));
}

// A client that swaps the target's folder while a save writes (for another folder, or for a link out of
// the root) leaves no temporary file anywhere: the save finishes, or fails and cleans up, in the folder
// it began in, and nothing is written outside the root.
TEST_F(Workspace, ASaveRacingAFolderSwapLeavesNoTemporaryFile) {
  struct Case {
    const char* swap;  // what takes the folder's place: "folder" or "link"
    bool fill_fails;
  };
  const Case cases[] = {{"folder", false}, {"folder", true}, {"link", false}, {"link", true}};
  fs::create_directories(dir.path / "elsewhere");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.swap) + (c.fill_fails ? ", the fill failing" : ""));
    // The write root's folder stays (the workspace holds it open); only what lies in it goes.
    for (const auto& e : fs::directory_iterator(dir.path / "out")) fs::remove_all(e.path());
    fs::create_directories(dir.path / "out/sub");
    const auto fill = [&](int fd) -> base::IoResult {
      if (::write(fd, "new", 3) != 3) return base::unexpected(base::IoError::from_errno());
      fs::rename(dir.path / "out/sub", dir.path / "out/was");
      if (std::string_view(c.swap) == "folder") fs::create_directories(dir.path / "out/sub");
      else fs::create_symlink(dir.path / "elsewhere", dir.path / "out/sub");
      if (c.fill_fails)
        return base::unexpected(base::IoError{std::make_error_code(std::errc::no_space_on_device), "disk full"});
      return {};
    };
    const auto written = write_automation_file_with(ws, "sub/a.psd", fill);
    EXPECT_EQ(written.has_value(), !c.fill_fails) << error_text(written);
    // The file lands whole in the folder the save began in; the folder that took its place stays empty.
    std::vector<std::string> want = {"sub", "was"};
    if (!c.fill_fails) want.push_back("was/a.psd");
    EXPECT_EQ(out_entries(), want);
    if (!c.fill_fails) {
      EXPECT_EQ(slurp(dir.path / "out/was/a.psd"), "new");
    }
    EXPECT_TRUE(fs::is_empty(dir.path / "elsewhere"));
  }
}

// A save killed before its rename leaves its temporary file beside the target: the next save of that
// target through the port removes it once its writer is gone, and leaves other files' and this
// process's alone.
TEST_F(Workspace, SavesRemoveTheirTargetsStaleTemporaryFiles) {
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ASSERT_GT(gone, 0);
  ::waitpid(gone, nullptr, 0);
  fs::create_directories(dir.path / "out/sub");
  const std::string dead = std::to_string(gone), me = std::to_string(::getpid());
  const std::string stale = "sub/.r3.png." + dead + "-241.qvsave.tmp",
                    mine = "sub/.r3.png." + me + "-999999.qvsave.tmp",
                    other = "sub/.r4.png." + dead + "-1.qvsave.tmp";
  for (const std::string& name : {stale, mine, other}) std::ofstream(dir.path / "out" / name) << "left";
  ASSERT_EQ(error_text(write_automation_file(ws, "sub/r3.png", std::vector<uint8_t>{1})), "ok");
  EXPECT_EQ(out_entries(), (std::vector<std::string>{"sub", "sub/.r3.png." + me + "-999999.qvsave.tmp",
                                                     "sub/.r4.png." + dead + "-1.qvsave.tmp", "sub/r3.png"}));
  // At the root too, through the writer that fills the file itself.
  std::ofstream(dir.path / ("out/.top.psd." + dead + "-0.qvsave.tmp")) << "left";
  ASSERT_TRUE(write_automation_file_with(ws, "top.psd", [](int) -> base::IoResult { return {}; }));
  EXPECT_FALSE(fs::exists(dir.path / ("out/.top.psd." + dead + "-0.qvsave.tmp")));
  EXPECT_TRUE(fs::exists(dir.path / "out/top.psd"));
}

// A folder a command writes its files into is checked at every depth: a link that leads outside the
// write root anywhere beneath it refuses the folder, as one at its top does; links that stay inside,
// and loops of them, are fine.
TEST_F(Workspace, OutputFoldersAreCheckedAtEveryDepth) {
  fs::create_directories(dir.path / "out/exports/a/b");
  fs::create_directories(dir.path / "out/elsewhere");
  std::ofstream(dir.path / "out/exports/a/b/c.png") << "c";
  fs::create_symlink("..", dir.path / "out/exports/a/loop");
  fs::create_symlink("c.png", dir.path / "out/exports/a/b/same.png");
  const std::string out = fs::canonical(dir.path / "out").string();
  EXPECT_EQ(resolve_automation_path(ws, "exports", true).value(), out + "/exports");
  EXPECT_EQ(resolve_automation_path(ws, "exports/new.png", true).value(), out + "/exports/new.png");
  EXPECT_EQ(resolve_automation_path(ws, ".", true).value(), out);  // the root itself, checked whole
  auto refused = [&](const char* path) {
    return "I/O: automation write `" + std::string(path) +
           "` failed (PermissionDenied): a path led outside of the filesystem";
  };
  fs::create_symlink(dir.path, dir.path / "out/exports/a/b/up");
  for (const char* path : {"exports", "exports/new.png", "exports/a"})
    EXPECT_EQ(error_text(resolve_automation_path(ws, path, true)), refused(path)) << path;
  fs::remove(dir.path / "out/exports/a/b/up");
  // Through a link to another folder beneath the root whose entry leads outside.
  fs::create_symlink(dir.path / "secret", dir.path / "out/elsewhere/up");
  fs::create_symlink("../elsewhere", dir.path / "out/exports/alias");
  EXPECT_EQ(error_text(resolve_automation_path(ws, "exports", true)), refused("exports"));
}

// A path the window's browser chose is named as the client names it: relative to its root, whether the
// root's real or configured path begins it; elsewhere, or out of the root again, it is refused.
TEST_F(Workspace, BrowserChoicesAreNamedRelativeToTheirRoot) {
  const std::string in = fs::canonical(dir.path / "in").string(),
                    out = fs::canonical(dir.path / "out").string();
  struct Case {
    std::string path;
    bool write;
    std::string want;
  };
  const Case cases[] = {
      {out + "/a.png", true, "a.png"},
      {(dir.path / "out" / "x" / "b.pdf").string(), true, "x/b.pdf"},
      {in + "/sub/a.png", false, "sub/a.png"},
      {in + "/sub/a.png", true,
       "automation path rejected: the file lies outside the automation write root: `" + in + "/sub/a.png`"},
      {out + "/../secret", true, "automation path rejected: parent traversal is not allowed: `../secret`"},
      {out, true, "."},  // the root itself, as a form's folder beneath it starts
      {out + "-twin/a.png", true,
       "automation path rejected: the file lies outside the automation write root: `" + out + "-twin/a.png`"},
      {"/tmp/a.png", false,
       "automation path rejected: the file lies outside the automation read root: `/tmp/a.png`"},
  };
  for (const Case& c : cases) {
    auto got = client_relative_path(ws, c.path, c.write);
    EXPECT_EQ(got ? *got : got.error().display(), c.want) << c.path;
  }
  EXPECT_EQ(error_text(client_relative_path({}, out + "/a.png", true)),
            "automation filesystem access is not granted: write authority is absent");
}

// A command writes the file a resolved path names by that path. If a client swaps a folder on it for a
// link between the check and the write, the write, confined beneath the write root, walks the folders
// from the root's handle without following links: it is refused and nothing is written anywhere.
TEST_F(Workspace, AFolderSwappedForALinkAfterTheCheckIsRefused) {
  fs::create_directories(dir.path / "out/sub");
  fs::create_directories(dir.path / "elsewhere");
  const std::vector<uint8_t> bytes = {7, 7};
  const std::string resolved = resolve_automation_path(ws, "sub/x.png", true).value();
  base::set_confined_write_hook([&](const fs::path& below) {
    EXPECT_EQ(below, fs::path("sub/x.png"));
    fs::rename(dir.path / "out/sub", dir.path / "out/sub-was");
    fs::create_symlink(dir.path / "elsewhere", dir.path / "out/sub");
  });
  const base::IoResult swapped = base::write_file_atomically(resolved, bytes);
  base::set_confined_write_hook({});
  ASSERT_FALSE(swapped);
  EXPECT_NE(swapped.error().message.find("a path led outside of the filesystem"), std::string::npos)
      << swapped.error().message;
  EXPECT_TRUE(fs::is_empty(dir.path / "elsewhere"));
  EXPECT_TRUE(fs::is_empty(dir.path / "out/sub-was"));

  // Unswapped, the write lands and makes the folders it needs; a link at the destination is replaced
  // by the file rather than written through.
  const std::string out = fs::canonical(dir.path / "out").string();
  ASSERT_TRUE(base::write_file_atomically(out + "/sub-was/new/deep/x.png", bytes));
  EXPECT_EQ(slurp(dir.path / "out/sub-was/new/deep/x.png"), "\x07\x07");
  fs::create_symlink(dir.path / "secret", dir.path / "out/link.png");
  ASSERT_TRUE(base::write_file_atomically(out + "/link.png", bytes));
  EXPECT_EQ(slurp(dir.path / "secret"), "outside");
  EXPECT_FALSE(fs::is_symlink(dir.path / "out/link.png"));
  // Once the workspace is gone its root no longer confines writes: a link on the way is followed again.
  ws = {};
  ASSERT_TRUE(base::write_file_atomically(out + "/sub/y.png", bytes));
  EXPECT_TRUE(fs::exists(dir.path / "elsewhere/y.png"));
}

TEST(AutomationRoots, ConfigurationErrors) {
  TempDir dir;
  std::ofstream(dir / "file") << "x";
  EXPECT_EQ(error_text(configure_automation_workspace(std::string(), std::nullopt)),
            "automation read root is empty");
  EXPECT_EQ(error_text(configure_automation_workspace(std::nullopt, std::string())),
            "automation write root is empty");
  EXPECT_EQ(error_text(configure_automation_workspace(dir / "file", std::nullopt)),
            "I/O: cannot open automation read root `" + (dir / "file") + "`: Not a directory (os error 20)");
  auto none = configure_automation_workspace(std::nullopt, std::nullopt);
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->read_root);
  EXPECT_FALSE(none->write_root);
}

TEST(CommandPolicy, FixedRules) {
  struct Case {
    const char* id;
    json params;
    const char* refusal;  // empty: allowed
  };
  const std::string whole = "is disabled for control clients: it would ";
  const Case cases[] = {
      {"file.new", json::object(), ""},
      {"file.closeAll", json::object(), ""},
      {"file.export.exportPreferences", json::object(), ""},
      {"file.export.exportAs", json::object(), ""},
      // Bare, Open and Save As open the window's browser, which names no path.
      {"file.open", json::object(), ""},
      {"file.saveAs", json::object(), ""},
      {"file.open", {{"path", "a.png"}},
       "automation command `file.open`: parameter `path` would open a file that no root judges"},
      // Save As names its file by a parameter of the file table, which the roots judge.
      {"file.saveAs", {{"path", "/tmp/x.psd"}}, ""},
      {"file.export.exportAs", {{"path", "/etc/x.png"}},
       "automation command `file.export.exportAs`: parameter `path` would write a file that no root judges"},
      {"layer.smartObjects.revealInFinder", json::object(),
       "automation command `layer.smartObjects.revealInFinder` is disabled for control clients: it would start "
       "another program: the file manager"},
      {"layer.videoLayers.newVideoLayerFromFile", json::object(),
       "automation command `layer.videoLayers.newVideoLayerFromFile` is disabled for control clients: it would "
       "read a footage file that no parameter names"},
      {"layer.videoLayers.deleteFrame", json::object(), ""},
      {"image.applyDataSet", {{"name", "a"}},
       "automation command `image.applyDataSet` is disabled for control clients: it would read the pixel files"},
      {"edit.assignProfile", {{"profile", "sRGB IEC61966-2.1"}}, ""},
      // The working-space names are data for every command alike.
      {"view.gamutWarning", {{"profile", "working"}}, ""},
      {"edit.assignProfile", {{"profile", "working"}}, ""},
      {"edit.convertToProfile", {{"profile", "working-rgb"}}, ""},
      {"prefs.set", {{"path", "colorSettings.workingRgb"}},
       "automation command `prefs.set` is disabled for control clients: it would change the colour settings"},
      {"prefs.set", {{"path", "colorSettingsX"}}, ""},
      {"prefs.set", {{"values", {{"scriptEvents", json::object()}}}},
       "automation command `prefs.set` is disabled for control clients: it would bind scripts and steps"},
      // No file involved: a mode change, the colour settings by built-in ids.
      {"image.mode.duotone", json::object(), ""},
      {"edit.colorSettings", {{"workingRgb", "srgb"}}, ""},
  };
  for (const Case& c : cases) {
    auto r = check_ambient_path_command(c.id, c.params);
    const std::string text = r ? std::string() : r.error().display();
    if (std::string_view(c.refusal).empty()) {
      EXPECT_EQ(text, "") << c.id << " " << c.params.dump();
    } else {
      EXPECT_TRUE(text.starts_with(c.refusal)) << c.id << " " << c.params.dump() << ": " << text;
    }
    // A whole refusal by the table names the table's effect.
    if (auto effect = refused_command_effect(c.id)) {
      EXPECT_EQ(text, command_refusal(c.id, *effect));
    }
  }
  EXPECT_EQ(command_refusal("file.openAs", "reach files that no parameter names"),
            "automation command `file.openAs` " + whole + "reach files that no parameter names");
}

// A small file table: what each probe does with its member.
constexpr engine::FileParameter kProbeFiles[] = {
    {"probe.save", "path", engine::FileUse::Write, true},   {"probe.stack", "paths", engine::FileUse::Read},
    {"probe.profile", "profile", engine::FileUse::Profile}, {"probe.code", "path", engine::FileUse::Code},
    {"file.probe", "dir", engine::FileUse::Write},
};

TEST(CommandPolicy, FileParametersAreTheTablesAndEveryOtherParameterIsData) {
  const std::string nul_path("a\0b.png", 7);
  struct Case {
    const char* id;
    json params;
    std::string error;  // empty: allowed
  };
  const std::string save = "automation command `probe.save`: parameter `path` ";
  const std::string stack = "automation command `probe.stack`: parameter `paths` ";
  const std::string plugins = command_refusal("prefs.set", "choose which plug-in code the editor loads");
  const Case cases[] = {
      {"probe.save", {{"path", "a/b.png"}}, ""},
      {"probe.save", json::object(),
       save + "is required through the control port: name a file beneath the automation write root"},
      {"probe.save",
       {{"path", "../x.png"}},
       save + "must name a file beneath the automation write root: automation path rejected: parent "
              "traversal is "
              "not allowed: `../x.png`"},
      {"probe.save",
       {{"path", "/etc/x.png"}},
       save +
           "must name a file beneath the automation write root: automation path rejected: absolute paths are "
           "not allowed: `/etc/x.png`"},
      {"probe.save",
       {{"path", nul_path}},
       save +
           "must name a file beneath the automation write root: automation path rejected: control characters "
           "are not allowed: `" +
           nul_path + "`"},
      // A vector path where a file is expected.
      {"probe.save",
       {{"path", {{"subpaths", json::array()}}}},
       save + "must name a file beneath the automation write root as a path text"},
      {"probe.stack", {{"paths", {"a.png", "b/c.png"}}}, ""},
      {"probe.stack", {{"paths", "folder"}}, ""},
      {"probe.stack",
       {{"paths", {"a.png", "../b.png"}}},
       stack +
           "must name a file beneath the automation read root: automation path rejected: parent traversal is "
           "not allowed: `../b.png`"},
      {"probe.stack",
       {{"paths", {"a.png", 3}}},
       stack + "must name a file beneath the automation read root as a path text"},
      // A profile by its id is data; one that reads like a file is a file read.
      {"probe.profile", {{"profile", "coated-cmyk"}}, ""},
      {"probe.profile", {{"profile", 3}}, ""},
      {"probe.profile", {{"profile", "p/cmyk.icc"}}, ""},
      {"probe.profile",
       {{"profile", "/usr/share/color/x.icc"}},
       "automation command `probe.profile`: parameter `profile` must name a file beneath the automation read "
       "root: "
       "automation path rejected: absolute paths are not allowed: `/usr/share/color/x.icc`"},
      {"probe.code",
       {{"path", "x.wasm"}},
       "automation command `probe.code`: parameter `path` names code to load, which control clients cannot "
       "choose"},
      {"probe.code", json::object(), ""},
      {"file.probe", {{"dir", "out"}}, ""},
      {"file.unlisted", json::object(), command_refusal("file.unlisted", "reach files that no parameter names")},
      {"file.new", json::object(), ""},
      {"file.exit", json::object(), ""},  // names no path; unsaved work asks first
      // Members that no row names are data, whatever they are called: paths in the document, preference
      // paths, path texts.
      {"path.set", {{"path", {{"subpaths", json::array()}}}}, ""},
      {"path.set", {{"path", "/etc/passwd"}}, ""},
      {"edit.defineCustomShape", {{"path", "../../etc/passwd"}}, ""},
      {"filter.render.flame", {{"path", "Path 1"}}, ""},
      {"prefs.get", {{"path", "plugIns.additionalPluginsFolder"}}, ""},
      {"prefs.reset", {{"path", "performance"}}, ""},
      {"prefs.set", {{"path", "general.autosavePath"}, {"value", "x"}}, ""},
      {"prefs.set",
       {{"path", "plugIns.additionalPluginsFolder"}, {"value", "/tmp"}},
       plugins},
      {"prefs.set",
       {{"path", "plugIns"}, {"value", {{"additionalPluginsFolder", "/tmp"}}}},
       plugins},
      {"prefs.set",
       {{"values", {{"plugIns.additionalPluginsFolder", "/tmp"}}}},
       plugins},
      {"prefs.set", {{"path", "colorSettings"}},
       command_refusal("prefs.set", "change the colour settings, whose working spaces may name profile files")},
  };
  for (const Case& c : cases) {
    auto r = check_control_command(kProbeFiles, c.id, c.params, FileParameters::Resolved);
    EXPECT_EQ(r ? std::string() : r.error().display(), c.error) << c.id << " " << c.params.dump();
  }
  // A caller that cannot resolve files (a step an event sets off, a gesture in the window) refuses every
  // filled file parameter, and only those.
  EXPECT_EQ(
      check_control_command(kProbeFiles, "probe.save", {{"path", "a.png"}}).error().display(),
      save +
          "names a file, which is resolved beneath the automation roots only for a command a client sends "
          "itself");
  EXPECT_TRUE(check_control_command(kProbeFiles, "probe.save", json::object()));
  EXPECT_TRUE(check_control_command(kProbeFiles, "probe.profile", {{"profile", "srgb"}}));
  EXPECT_FALSE(check_control_command(kProbeFiles, "probe.profile", {{"profile", "x.icc"}}));
}

TEST(CommandPolicy, FileParametersResolveBeneathTheirRootsOrAreRefusedNamingThem) {
  test::TempDir dir;
  fs::create_directories(dir.path / "in/sub");
  fs::create_directories(dir.path / "in/leaky");
  fs::create_directories(dir.path / "out");
  std::ofstream(dir.path / "canary.png") << "outside";
  std::ofstream(dir.path / "in/a.png") << "a";
  std::ofstream(dir.path / "in/sub/b.png") << "b";
  fs::create_symlink(dir.path / "canary.png", dir.path / "in/link-out.png");
  fs::create_symlink("a.png", dir.path / "in/link-in.png");
  fs::create_symlink(dir.path / "canary.png", dir.path / "in/leaky/c.png");
  fs::create_symlink(dir.path, dir.path / "out/up");
  auto ws = configure_automation_workspace(dir / "in", dir / "out");
  ASSERT_TRUE(ws);
  const std::string in = fs::canonical(dir.path / "in").string(),
                    out = fs::canonical(dir.path / "out").string();

  auto resolved = [&](const char* id, const json& params) {
    auto r = resolve_file_parameters(*ws, kProbeFiles, id, params);
    return r ? *r : json(r.error().display());
  };
  // Folders a save makes need not exist; links that stay inside are followed.
  EXPECT_EQ(resolved("probe.save", {{"path", "new/deep/x.png"}, {"quality", 3}}),
            (json{{"path", out + "/new/deep/x.png"}, {"quality", 3}}));
  EXPECT_EQ(resolved("probe.stack", {{"paths", {"a.png", "sub/b.png", "link-in.png"}}}),
            (json{{"paths", {in + "/a.png", in + "/sub/b.png", in + "/link-in.png"}}}));
  EXPECT_EQ(resolved("probe.stack", {{"paths", "sub"}}), (json{{"paths", in + "/sub"}}));
  EXPECT_EQ(resolved("probe.profile", {{"profile", "srgb"}}), (json{{"profile", "srgb"}}));
  EXPECT_EQ(resolved("path.set", {{"path", "/etc/passwd"}}), (json{{"path", "/etc/passwd"}}));

  const std::string stack =
      "automation command `probe.stack`: parameter `paths` must name a file beneath the "
      "automation read root: ";
  const std::string save =
      "automation command `probe.save`: parameter `path` must name a file beneath the "
      "automation write root: ";
  EXPECT_EQ(
      resolved("probe.stack", {{"paths", {"a.png", "link-out.png"}}}),
      json(stack + "I/O: automation read `link-out.png` failed (PermissionDenied): a path led outside of the "
                   "filesystem"));
  // A folder whose entry leads outside: the command would read it by name.
  EXPECT_EQ(resolved("probe.stack", {{"paths", "leaky"}}),
            json(stack + "I/O: automation read `leaky` failed (PermissionDenied): a path led outside of the "
                         "filesystem"));
  EXPECT_EQ(
      resolved("probe.stack", {{"paths", {"missing.png"}}}),
      json(stack +
           "I/O: automation read `missing.png` failed (NotFound): No such file or directory (os error 2)"));
  EXPECT_EQ(resolved("probe.save", {{"path", "up/canary.png"}}),
            json(save +
                 "I/O: automation write `up/canary.png` failed (PermissionDenied): a path led outside of the "
                 "filesystem"));
  EXPECT_EQ(resolved("probe.save", {{"path", "../canary.png"}}),
            json(save + "automation path rejected: parent traversal is not allowed: `../canary.png`"));
  EXPECT_EQ(
      resolved("probe.profile", {{"profile", "link-out.icc"}}),
      json("automation command `probe.profile`: parameter `profile` must name a file beneath the automation "
           "read root: I/O: automation read `link-out.icc` failed (NotFound): No such file or directory (os "
           "error 2)"));

  // Without the root it needs, a file parameter is refused; data goes on.
  auto read_only = configure_automation_workspace(dir / "in", std::nullopt);
  ASSERT_TRUE(read_only);
  auto r = resolve_file_parameters(*read_only, kProbeFiles, "probe.save", {{"path", "x.png"}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(),
            save + "automation filesystem access is not granted: write authority is absent");
  std::ifstream canary(dir.path / "canary.png");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(canary), {}), "outside");
}

TEST(ReplyBudget, OversizeRepliesAreReplacedKeepingTheId) {
  const json small = {{"id", 4}, {"ok", true}, {"result", "x"}};
  EXPECT_EQ(reply_line(small), "{\"id\":4,\"ok\":true,\"result\":\"x\"}\n");
  const json big = {{"id", 9}, {"ok", true}, {"result", std::string(kMaxReplyLineBytes, 'x')}};
  EXPECT_EQ(
      reply_line(big),
      "{\"error\":\"response exceeds 8388608 bytes; operation may have completed\",\"id\":9,\"ok\":false}\n");
  // Exactly at the limit passes: the text is one byte under it, the line feed makes it whole.
  const std::string prefix = R"({"id":1,"ok":true,"result":")";
  const json exact = {
      {"id", 1}, {"ok", true}, {"result", std::string(kMaxReplyLineBytes - prefix.size() - 3, 'y')}};
  EXPECT_EQ(reply_line(exact).size(), kMaxReplyLineBytes);
  // A huge id cannot even go into the replacement: the fixed line.
  const json huge_id = {{"id", std::string(kMaxReplyLineBytes, 'i')}, {"ok", true}};
  EXPECT_EQ(reply_line(huge_id), std::string(kBudgetExceededLine) + "\n");
}

// An id number the client wrote is written back as its text, in the place key order gives "id".
TEST(ReplyBudget, AnIdNumberIsWrittenAsTheClientWroteIt) {
  const std::string big = "123456789012345678901234567890";
  EXPECT_EQ(reply_line(json{{"id", 1.2345678901234568e+29}, {"ok", true}, {"result", {{"id", 3}}}}, big),
            "{\"id\":" + big + ",\"ok\":true,\"result\":{\"id\":3}}\n");
  EXPECT_EQ(reply_line(json{{"error", "no"}, {"id", 0.1}, {"ok", false}}, "0.10"),
            "{\"error\":\"no\",\"id\":0.10,\"ok\":false}\n");
  EXPECT_EQ(reply_line(json{{"id", 2.5}}, "2.50"), "{\"id\":2.50}\n");
  // Too large for the budget: the replacement keeps the id as the reply holds it.
  const json huge = {{"id", 1e30}, {"ok", true}, {"result", std::string(kMaxReplyLineBytes, 'x')}};
  EXPECT_TRUE(reply_line(huge, big).starts_with("{\"error\":\"response exceeds")) << reply_line(huge, big).substr(0, 80);
}

// Server folders in reply texts read as the client names files beneath them; other paths, and roots
// that are only the start of another folder's name, stay.
TEST(ReplyPaths, RootsAreWrittenAsTheClientNamesFilesBeneathThem) {
  const std::vector<std::string> roots = {"/srv/auto/in/deep", "/srv/auto/out", "/srv/auto/in"};
  const struct {
    const char* text;
    const char* shown;
  } cases[] = {
      {"read `/srv/auto/in/presets`: Is a directory", "read `presets`: Is a directory"},
      {"/srv/auto/in/deep/a.png and /srv/auto/out/b/c.png", "a.png and b/c.png"},
      {"cannot list /srv/auto/out: gone", "cannot list .: gone"},
      {"`/srv/auto/in`", "`.`"},
      {"/srv/auto/input/x.png", "/srv/auto/input/x.png"},
      {"/home/u/srv/auto/in/x.png", "/home/u/srv/auto/in/x.png"},
      {"no paths here", "no paths here"},
  };
  for (const auto& c : cases) EXPECT_EQ(client_path_text(c.text, roots), c.shown) << c.text;
  json reply = {{"error", "read `/srv/auto/in/p`"},
                {"result", {{"files", {"/srv/auto/out/a.png", 3}}, {"/srv/auto/out/k", "v"}}}};
  scrub_reply_paths(reply, roots);
  EXPECT_EQ(reply, (json{{"error", "read `p`"}, {"result", {{"files", {"a.png", 3}}, {"k", "v"}}}}));
}

// Paths outside the roots are withheld from what a client reads: a result's value that is one as a whole
// becomes null with a note naming where it was, one inside a text is written as withheld; prose slashes,
// URLs, base64 data and names beneath the roots stay.
TEST(ReplyPaths, PathsOutsideTheRootsAreWithheldWithANote) {
  const struct {
    const char* text;
    const char* shown;
  } texts[] = {
      {"cannot read `/home/u/My Pictures/a.png`: gone",
       "cannot read `(a path outside the automation roots)`: gone"},
      {"/etc/passwd: denied", "(a path outside the automation roots): denied"},
      {"from ~/x.icc and (../up/b.png)",
       "from (a path outside the automation roots) and ((a path outside the automation roots))"},
      {"link=/opt/lib.wasm, next", "link=(a path outside the automation roots), next"},
      {"R/G/B and/or 1/2 px/s", "R/G/B and/or 1/2 px/s"},
      {"a / b, see https://example.org/x", "a / b, see https://example.org/x"},
      {"sub/dir/a.png", "sub/dir/a.png"},
  };
  for (const auto& t : texts) EXPECT_EQ(withhold_paths_in_text(t.text), t.shown) << t.text;
  for (const char* outside : {"/", "/etc", "~", "~/a", "..", "../a"})
    EXPECT_TRUE(outside_path_value(outside)) << outside;
  for (const char* inside : {"", ".", "a/b.png", "srgb", "multi\n/line"})
    EXPECT_FALSE(outside_path_value(inside)) << inside;

  const ReplyRoots roots{{"/srv/auto/out", "/srv/auto/in"}, false};
  const std::string tip = "/9j/4AAQSkZJRg==";  // base64 that starts as a path would
  json list = {{"ok", true}, {"result", {"/home/u/a.png", "/srv/auto/in/b.png"}}};
  client_reply(list, roots);
  EXPECT_EQ(
      list,
      (json{{"ok", true}, {"result", {nullptr, "b.png"}}, {"notes", {withheld_path_note("result[0]")}}}));
  json prefs = {{"ok", true},
                {"result",
                 {{"colorSettings", {{"workingRgb", "/home/u/wide.icc"}, {"workingCmyk", "coated-cmyk"}}},
                  {"fileHandling", {{"recentFiles", {"/srv/auto/out/c.psd", "/home/u/d.psd"}}}},
                  {"brush", {{"data", tip}, {"base64", tip}, {"name", tip}}},
                  {"/home/u/key", 1}}}};
  client_reply(prefs, roots);
  EXPECT_EQ(prefs["result"]["colorSettings"],
            (json{{"workingRgb", nullptr}, {"workingCmyk", "coated-cmyk"}}));
  EXPECT_EQ(prefs["result"]["fileHandling"]["recentFiles"], (json{"c.psd", nullptr}));
  EXPECT_EQ(prefs["result"]["brush"], (json{{"data", tip}, {"base64", tip}, {"name", nullptr}}));
  EXPECT_EQ(prefs["result"][std::string(kWithheldPathText)], 1);
  EXPECT_EQ(prefs["result"]["notes"],
            (json{withheld_path_note("result.brush.name"), prefs::withheld_working_space_note("workingRgb"),
                  withheld_path_note("result.fileHandling.recentFiles[1]")}));
  EXPECT_FALSE(prefs.contains("notes"));
  // A result's own notes that are not texts are left as they are: the reply carries the note.
  json notes = {{"ok", true}, {"result", {{"notes", {{{"text", "hi"}}}}, {"file", "/tmp/x"}}}};
  client_reply(notes, roots);
  EXPECT_EQ(notes["result"], (json{{"notes", {{{"text", "hi"}}}}, {"file", nullptr}}));
  EXPECT_EQ(notes["notes"], (json{withheld_path_note("result.file")}));
  // An error names no outside path either; a root that is "/" leaves every path as it is, and no roots
  // at all leave none.
  json error = {{"ok", false}, {"error", "I/O: `/home/u/x` is gone"}};
  client_reply(error, roots);
  EXPECT_EQ(error["error"], "I/O: `(a path outside the automation roots)` is gone");
  // A refusal quotes back the path the client gave, whole; a result never names it.
  const std::vector<std::string> echoed =
      request_path_texts(json{{"path", "/etc/passwd"}, {"n", 3}, {"list", {"../x", "plain"}}});
  EXPECT_EQ(echoed, (std::vector<std::string>{"../x", "/etc/passwd"}));
  json refused = {{"ok", false},
                  {"error", "absolute paths are not allowed: `/etc/passwd`, not /etc/passwd2 nor `../x/y`"}};
  client_reply(refused, roots, echoed);
  EXPECT_EQ(refused["error"],
            "absolute paths are not allowed: `/etc/passwd`, not (a path outside the automation roots) nor "
            "`(a path outside the automation roots)`");
  json echo = {{"ok", true}, {"result", {{"path", "/etc/passwd"}}}};
  client_reply(echo, roots, echoed);
  EXPECT_TRUE(echo["result"]["path"].is_null());
  json everything = {{"ok", true}, {"result", "/home/u/a.png"}};
  client_reply(everything, ReplyRoots{{}, true});
  EXPECT_EQ(everything["result"], "/home/u/a.png");
  json none = {{"ok", true}, {"result", "/srv/auto/in/a.png"}};
  client_reply(none, ReplyRoots{});
  EXPECT_EQ(none, (json{{"ok", true}, {"result", nullptr}, {"notes", {withheld_path_note("result")}}}));
}

// What a picture of the window taken for a client leaves out of the texts the window draws: those that
// name a path outside the roots, anywhere in them; the roots' own paths, prose slashes and lone words stay.
TEST(ReplyPaths, ATextNamesAPathOutsideTheRootsWhereTheReplyPolicyWouldWithholdOne) {
  const ReplyRoots roots{{"/srv/auto/out", "/srv/auto/in"}, false};
  for (const char* outside : {"/home/u/Pictures", "Saved /home/u/a.png", "~/x.icc", "../up/b.png",
                              "cannot list `/srv/auto/input`", "/srv/auto/in/../../etc"})
    EXPECT_TRUE(names_path_outside(outside, roots)) << outside;
  for (const char* inside : {"/srv/auto/in", "/srv/auto/out/batch/a.png", "Opened a.png", "R/G/B 1/2", "/",
                             "Ctrl+/", "~", "..", "https://example.org/x", ""})
    EXPECT_FALSE(names_path_outside(inside, roots)) << inside;
  EXPECT_FALSE(names_path_outside("/home/u/Pictures", ReplyRoots{{}, true}));
  EXPECT_TRUE(names_path_outside("/srv/auto/in/a.png", ReplyRoots{}));
}

}  // namespace
}  // namespace qv::automation::security_test

// The crash hook in a child process that really faults: the line it writes, the report file it appends
// to, and the fault's own course afterwards (the process still ends by its signal, or an earlier handler
// still runs).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "base/os.hpp"
#include "support/temp_dir.hpp"

namespace qv::base::crash_hook_test {
namespace {

constexpr std::string_view kBanner = "VESKA internal error: ";

// The faults, out of the sanitizers' sight so that each reaches the hook as the signal it is.
#define QV_RAW_FAULT [[gnu::noinline]] __attribute__((no_sanitize("address", "undefined")))

QV_RAW_FAULT void bad_access() {
  volatile uintptr_t address = 16;
  *reinterpret_cast<volatile int*>(address) = 1;
}

QV_RAW_FAULT void past_end_of_file() {
  const int fd = ::memfd_create("empty", 0);
  auto* page = static_cast<volatile char*>(::mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0));
  (void)page[0];
}

QV_RAW_FAULT void divide_by_zero() {
  volatile int zero = 0, dividend = 7;  // 1 / x would compile to a comparison
  volatile int quotient = dividend / zero;
  (void)quotient;
}

QV_RAW_FAULT void illegal_instruction() { __builtin_trap(); }

void failed_check() { std::abort(); }

volatile bool g_never = false;
QV_RAW_FAULT int deeper(volatile char* above) {
  volatile char frame[4096];
  frame[0] = static_cast<char>(above[0] + 1);
  if (g_never) return frame[0];
  return deeper(frame) + frame[1];
}
void stack_overflow() {
  volatile char start[1] = {0};
  (void)deeper(start);
}

struct ChildEnd {
  std::string err;  // all the child wrote to standard error
  int status = 0;
};

// Runs `fault` in a child whose standard error is a pipe, with the fatal signals at their default
// actions, then `before` (an earlier handler), then the hook.
ChildEnd fault_in_child(void (*fault)(), const std::string& report, void (*before)() = nullptr) {
  int pipe_fds[2];
  EXPECT_EQ(::pipe(pipe_fds), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipe_fds[1], STDERR_FILENO);
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    const rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) ::signal(sig, SIG_DFL);
    if (before) before();
    if (!install_crash_hook(kBanner, report)) ::_exit(3);
    fault();
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  ChildEnd end;
  char buf[4096];
  for (ssize_t n; (n = ::read(pipe_fds[0], buf, sizeof buf)) > 0;) end.err.append(buf, static_cast<size_t>(n));
  ::close(pipe_fds[0]);
  ::waitpid(pid, &end.status, 0);
  return end;
}

// Whether one whole line of `text` matches `pattern`.
bool has_line(const std::string& text, const std::string& pattern) {
  std::istringstream lines(text);
  const std::regex re(pattern);
  for (std::string line; std::getline(lines, line);)
    if (std::regex_match(line, re)) return true;
  return false;
}

TEST(CrashHook, ReportsEachFaultAndTheProcessStillEndsByIt) {
  struct Case {
    const char* name;
    void (*fault)();
    int signal;
    const char* line;  // the line on standard error, as a pattern
  };
  const Case cases[] = {
      {"bad access", bad_access, SIGSEGV, R"(VESKA internal error: SIGSEGV \(invalid memory access\) at address 0x10)"},
      {"stack overflow", stack_overflow, SIGSEGV,
       R"(VESKA internal error: SIGSEGV \(invalid memory access\) at address 0x[0-9a-f]+)"},
      {"past end of file", past_end_of_file, SIGBUS, R"(VESKA internal error: SIGBUS \(bus error\) at address 0x[0-9a-f]+)"},
      {"divide by zero", divide_by_zero, SIGFPE,
       R"(VESKA internal error: SIGFPE \(arithmetic fault\) at address 0x[0-9a-f]+)"},
#if defined(__x86_64__) || defined(__i386__)
      {"illegal instruction", illegal_instruction, SIGILL,
       R"(VESKA internal error: SIGILL \(illegal instruction\) at address 0x[0-9a-f]+)"},
#endif
      {"abort", failed_check, SIGABRT, R"(VESKA internal error: SIGABRT \(abort\))"},
  };
  for (const Case& c : cases) {
    const ChildEnd end = fault_in_child(c.fault, "");
    EXPECT_TRUE(WIFSIGNALED(end.status) && WTERMSIG(end.status) == c.signal)
        << c.name << ": status " << end.status;
    EXPECT_TRUE(has_line(end.err, c.line)) << c.name << " wrote:\n" << end.err;
  }
}

TEST(CrashHook, AnEarlierHandlerStillRuns) {
  // An earlier handler (another library's, say) gets the fault after the report.
  const ChildEnd end = fault_in_child(failed_check, "", [] {
    ::signal(SIGABRT, [](int) {
      constexpr std::string_view kText = "earlier handler\n";
      (void)!::write(STDERR_FILENO, kText.data(), kText.size());
      ::_exit(42);
    });
  });
  EXPECT_TRUE(WIFEXITED(end.status) && WEXITSTATUS(end.status) == 42) << "status " << end.status;
  EXPECT_EQ(end.err, "VESKA internal error: SIGABRT (abort)\nearlier handler\n");
}

TEST(CrashHook, AppendsToTheReportFile) {
  const test::TempDir dir;
  const std::string report = dir / "crash.log";
  fault_in_child(bad_access, report);
  fault_in_child(failed_check, report);
  std::ifstream in(report);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_TRUE(std::regex_match(text.str(), std::regex("[0-9]+ VESKA internal error: SIGSEGV \\(invalid memory access\\) "
                                                      "at address 0x10\n[0-9]+ VESKA internal error: SIGABRT \\(abort\\)\n")))
      << text.str();
  struct stat st {};
  ASSERT_EQ(::stat(report.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(install_crash_hook(kBanner, std::string(5000, 'x')).has_value());
}

}  // namespace
}  // namespace qv::base::crash_hook_test

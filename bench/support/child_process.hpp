// This benchmark program started again as a child process, for rows whose figure is a whole process:
// its wall time, its CPU time and its peak resident size as the kernel keeps it (wait4). A child that
// this process forks begins its peak at the pages this process had resident (the kernel carries the
// count over fork and exec), so the job is not forked from here: a fresh copy of the program (exec,
// before any benchmark has run, a few MiB) forks it, times it and reports its figures back through a
// pipe. The job is a fresh program too, so no thread pool, allocator cache or static data of this
// process goes into it; `base_mib` is what the small starter had resident when it forked the job.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "support/peak_memory.hpp"

namespace qv::bench {

// The starter's flag: main hands the arguments to `measure_child_main` when argv[1] is this.
inline constexpr std::string_view kMeasureChildFlag = "--measure-child";

struct ChildRun {
  bool ok = false;      // started and exited with status 0
  double peak_mib = 0;  // the job's peak resident size
  double base_mib = 0;  // the starter's resident size when it forked the job
  double wall_s = 0;    // from the fork to the job's exit
  double cpu_s = 0;     // the job's user and system time, all its threads
};

namespace detail {

inline int wait_for(pid_t child, rusage* use) {
  int status = 0;
  pid_t got = 0;
  do got = wait4(child, &status, 0, use);
  while (got < 0 && errno == EINTR);
  return got == child && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::vector<char*> argv_of(std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return argv;
}

}  // namespace detail

// The starter's first job argument when the job is another program: the program's path follows, then
// its arguments.
inline constexpr std::string_view kExecProgramFlag = "--exec-program";

// A measured child still running: the small starter's process and the pipe its report comes back on.
struct StartedChild {
  pid_t starter = -1;
  int report = -1;
};

// Starts /proc/self/exe with `args` after its program name, in the environment of this process plus
// `env` ("NAME=value" each), and returns at once: what the caller does while it runs (a client talking
// to it) is not part of its figures, which finish_child collects.
inline StartedChild start_self(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
  StartedChild started;
  int fds[2];
  if (pipe(fds) != 0) return started;
  // Built before the fork: between fork and exec the child of a threaded process may not allocate.
  std::vector<std::string> all{"bench-starter", std::string(kMeasureChildFlag), std::to_string(fds[1]),
                               std::to_string(env.size())};
  all.insert(all.end(), env.begin(), env.end());
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv = detail::argv_of(all);
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    execv("/proc/self/exe", argv.data());
    _exit(127);
  }
  close(fds[1]);
  if (child < 0) {
    close(fds[0]);
    return started;
  }
  started.starter = child;
  started.report = fds[0];
  return started;
}

// Waits for a started child to end and reads its figures.
inline ChildRun finish_child(StartedChild& started) {
  ChildRun run;
  if (started.starter < 0) return run;
  std::string report;
  char buf[256];
  for (;;) {
    const ssize_t n = read(started.report, buf, sizeof buf);
    if (n > 0)
      report.append(buf, size_t(n));
    else if (n == 0 || errno != EINTR)
      break;
  }
  close(started.report);
  const int code = detail::wait_for(started.starter, nullptr);
  started = {};
  if (code != 0) return run;
  long long peak_kib = 0, base_kib = 0, wall_ns = 0, cpu_ns = 0;
  if (std::sscanf(report.c_str(), "%lld %lld %lld %lld", &peak_kib, &base_kib, &wall_ns, &cpu_ns) != 4)
    return run;
  run.ok = true;
  run.peak_mib = double(peak_kib) / 1024;
  run.base_mib = double(base_kib) / 1024;
  run.wall_s = double(wall_ns) * 1e-9;
  run.cpu_s = double(cpu_ns) * 1e-9;
  return run;
}

// Runs /proc/self/exe with `args` after its program name, in the environment of this process plus
// `env` ("NAME=value" each), and waits for it.
inline ChildRun run_self(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
  StartedChild started = start_self(args, env);
  return finish_child(started);
}

// Starts the program at `path` with `args` as start_self starts this one.
inline StartedChild start_program(const std::string& path, const std::vector<std::string>& args,
                                  const std::vector<std::string>& env = {}) {
  std::vector<std::string> all{std::string(kExecProgramFlag), path};
  all.insert(all.end(), args.begin(), args.end());
  return start_self(all, env);
}

// Runs the program at `path` with `args`, measured as run_self measures this one: its own process,
// started by the small starter, so its peak is its own.
inline ChildRun run_program(const std::string& path, const std::vector<std::string>& args,
                            const std::vector<std::string>& env = {}) {
  std::vector<std::string> all{std::string(kExecProgramFlag), path};
  all.insert(all.end(), args.begin(), args.end());
  return run_self(all, env);
}

// The starter: argv is the program name, the flag, the report's descriptor, the count of environment
// settings, the settings, then the job's arguments. Exits 0 when the job did.
inline int measure_child_main(int argc, char** argv) {
  if (argc < 4) return 2;
  const int fd = std::atoi(argv[2]);
  const int settings = std::atoi(argv[3]);
  if (settings < 0 || argc < 4 + settings + 1) return 2;
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  for (int i = 0; i < settings; ++i) putenv(argv[4 + i]);
  // An outside program (its path, then its arguments) or this one again.
  const bool outside = argc >= 4 + settings + 2 && argv[4 + settings] == kExecProgramFlag;
  const std::string program = outside ? argv[5 + settings] : "/proc/self/exe";
  std::vector<std::string> job{outside ? program : std::string("bench-child")};
  for (int i = 4 + settings + (outside ? 2 : 0); i < argc; ++i) job.emplace_back(argv[i]);
  std::vector<char*> job_argv = detail::argv_of(job);
  const long long base_kib = current_rss_kib();
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) {
    execv(program.c_str(), job_argv.data());
    _exit(127);
  }
  if (child < 0) return 3;
  rusage use{};
  const int code = detail::wait_for(child, &use);
  const long long wall_ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
  const long long cpu_ns = (long long)(use.ru_utime.tv_sec + use.ru_stime.tv_sec) * 1000000000LL +
                           (long long)(use.ru_utime.tv_usec + use.ru_stime.tv_usec) * 1000LL;
  if (code != 0) return 1;
  // ru_maxrss is in KiB on Linux.
  return dprintf(fd, "%lld %lld %lld %lld\n", (long long)use.ru_maxrss, base_kib, wall_ns, cpu_ns) > 0 ? 0
                                                                                                       : 4;
}

}  // namespace qv::bench

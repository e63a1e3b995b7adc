// This benchmark program started again as a child process, for rows whose figure is a whole process:
// its wall time and its peak resident size as the kernel keeps it (wait4). The child is a fresh program
// (exec), so no thread pool, allocator cache or static data of this process goes into it. Its peak
// still begins at the pages this process had resident when it forked (the kernel starts the child's
// count there), which `base_mib` reports: run such rows on their own (a filter) to keep that small.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "support/peak_memory.hpp"

namespace qv::bench {

struct ChildRun {
  bool ok = false;      // started and exited with status 0
  double peak_mib = 0;  // the child's peak resident size
  double base_mib = 0;  // this process's resident size when it forked
};

// Runs /proc/self/exe with `args` after its program name and waits for it.
inline ChildRun run_self(const std::vector<std::string>& args) {
  // Built before the fork: between fork and exec the child of a threaded process may not allocate.
  std::string name = "bench-child";
  std::vector<char*> argv{name.data()};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  ChildRun run;
  run.base_mib = double(current_rss_kib()) / 1024;
  const pid_t child = fork();
  if (child == 0) {
    execv("/proc/self/exe", argv.data());
    _exit(127);
  }
  if (child < 0) return run;
  int status = 0;
  rusage use{};
  pid_t got = 0;
  do got = wait4(child, &status, 0, &use);
  while (got < 0 && errno == EINTR);
  if (got != child) return run;
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  run.peak_mib = double(use.ru_maxrss) / 1024;  // KiB on Linux
  return run;
}

}  // namespace qv::bench

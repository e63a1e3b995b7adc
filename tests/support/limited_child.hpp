// Runs cases of this test program again in a child process that starts under an address-space limit (a
// container's or a user's ulimit), so an estimate that counted only the machine's free memory would let a
// command start that the limit then fails, and no allocation of the child can touch the parent.
#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace qv::test {

// Runs the cases `filter` names with `variable` set to `value` under an RLIMIT_AS of `limit` bytes; the
// child's failures show in its output, and its exit status is checked here. `limit` of 0 runs it
// without a limit: a fresh process whose peak resident size is its own.
inline void run_in_limited_child(uint64_t limit, const char* variable, const char* filter,
                                 const std::string& value = "1") {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (limit != 0) {
      const rlimit cap{limit, limit};
      if (::setrlimit(RLIMIT_AS, &cap) != 0) ::_exit(126);
    }
    ::setenv(variable, value.c_str(), 1);
    for (const char* v :
         {"GTEST_SHARD_INDEX", "GTEST_TOTAL_SHARDS", "GTEST_SHARD_STATUS_FILE", "GTEST_OUTPUT"})
      ::unsetenv(v);
    const std::string gtest_filter = std::string("--gtest_filter=") + filter;
    ::execl("/proc/self/exe", "limited_child", gtest_filter.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the child's failures are in its output above";
}

}  // namespace qv::test

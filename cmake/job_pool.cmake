# Every compile and link step runs in one ninja job pool, "qv_heavy", sized from the memory available when
# the tree is configured (cmake/job_pool_size.cmake). Ninja's own -j starts cores + 2 steps at once; a
# sanitized unity batch of the interface tests takes up to about 1.8 GB, so eighteen of them would need
# about 29 GB on a machine of 16 cores and 23 GB. Light work (the generators, the embedded data) stays
# outside the pool. scripts/build.sh prints the choice, which job-pool.txt in the tree keeps.
include(${CMAKE_CURRENT_LIST_DIR}/job_pool_size.cmake)

# The most one step takes, measured: the unity batches of the test programs are the largest units, up
# to about 1.8 GB with the sanitizers and 1.3 GB optimised (a batch of the command tests); a link of
# the largest test program takes less.
if(QV_SANITIZE)
  set(qv_unit_peak_default 2000)
else()
  set(qv_unit_peak_default 1400)
endif()
set(QV_UNIT_PEAK_MB ${qv_unit_peak_default} CACHE STRING "Peak memory of the largest compile or link step, in MiB")
set(QV_BUILD_JOBS 0 CACHE STRING "Compile and link steps at a time; 0: from the memory available")

# MemAvailable counts the page cache the kernel can give back; the host query's figure leaves it out.
set(qv_available_mb "")
if(EXISTS /proc/meminfo)
  file(STRINGS /proc/meminfo qv_meminfo REGEX "^MemAvailable:")
  if(qv_meminfo MATCHES "([0-9]+) kB")
    math(EXPR qv_available_mb "${CMAKE_MATCH_1} / 1024")
  endif()
endif()
if(qv_available_mb STREQUAL "")
  cmake_host_system_information(RESULT qv_available_mb QUERY AVAILABLE_PHYSICAL_MEMORY)
endif()
cmake_host_system_information(RESULT qv_cores QUERY NUMBER_OF_LOGICAL_CORES)

if(QV_BUILD_JOBS GREATER 0)
  set(qv_pool_jobs ${QV_BUILD_JOBS})
  set(qv_pool_reason "QV_BUILD_JOBS")
else()
  qv_pool_jobs(qv_pool_jobs ${qv_available_mb} ${QV_UNIT_PEAK_MB} ${qv_cores})
  set(qv_pool_reason "${qv_available_mb} MiB available, up to ${QV_UNIT_PEAK_MB} MiB a step, ${qv_cores} cores")
endif()
set_property(GLOBAL APPEND PROPERTY JOB_POOLS qv_heavy=${qv_pool_jobs})
set(CMAKE_JOB_POOL_COMPILE qv_heavy)
set(CMAKE_JOB_POOL_LINK qv_heavy)
set(CMAKE_JOB_POOL_PRECOMPILE_HEADER qv_heavy)
file(WRITE ${CMAKE_BINARY_DIR}/job-pool.txt "${qv_pool_jobs} compile and link steps at a time (${qv_pool_reason})\n")

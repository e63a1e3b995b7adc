# The build's job pool from stated figures (cmake/job_pool_size.cmake): cmake -P tests/cmake/job_pool_test.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/job_pool_size.cmake)

# available MiB, peak MiB a step, cores, the jobs expected
set(cases
  # 16 cores and 23 GiB free: eight sanitized steps (16 GB at most) where ninja's -j would start eighteen.
  "23552 2000 16 8"
  # The same machine's optimised build.
  "23552 1400 16 12"
  # Plenty of memory: ninja's own default, cores + 2.
  "262144 1200 16 18"
  # Less than one step's worth: still one at a time.
  "1024 2000 16 1"
  "0 2000 4 1"
  # A peak of 0 counts as 1 MiB.
  "100 0 64 66")
foreach(c IN LISTS cases)
  string(REPLACE " " ";" f "${c}")
  list(GET f 0 available)
  list(GET f 1 peak)
  list(GET f 2 cores)
  list(GET f 3 want)
  qv_pool_jobs(got ${available} ${peak} ${cores})
  if(NOT got EQUAL want)
    message(FATAL_ERROR "qv_pool_jobs(${available} MiB, ${peak} MiB, ${cores} cores) gave ${got}, not ${want}")
  endif()
endforeach()
list(LENGTH cases n)
message(STATUS "job pool sizes: ${n} cases passed")

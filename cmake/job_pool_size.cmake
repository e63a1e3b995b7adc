# How many compile and link steps the build runs at once, from the memory the machine has free: a pure
# function of its figures, so that tests/cmake/job_pool_test.cmake can state them.
#
# qv_pool_jobs(OUT AVAILABLE_MB UNIT_PEAK_MB CORES) sets OUT to three quarters of AVAILABLE_MB (the rest
# is left to the page cache, ninja, the tests' own programs and whatever else the machine runs) divided
# by UNIT_PEAK_MB, the most one compile or link step takes; at least 1 and at most CORES + 2, ninja's
# own default.
function(qv_pool_jobs out available_mb unit_peak_mb cores)
  foreach(figure available_mb unit_peak_mb cores)
    if(NOT "${${figure}}" MATCHES "^[0-9]+$")
      message(FATAL_ERROR "qv_pool_jobs: ${figure} must be a whole number, not `${${figure}}`")
    endif()
  endforeach()
  if(unit_peak_mb EQUAL 0)
    set(unit_peak_mb 1)
  endif()
  math(EXPR budget "${available_mb} * 3 / 4")
  math(EXPR jobs "${budget} / ${unit_peak_mb}")
  math(EXPR most "${cores} + 2")
  if(jobs LESS 1)
    set(jobs 1)
  elseif(jobs GREATER most)
    set(jobs ${most})
  endif()
  set(${out} ${jobs} PARENT_SCOPE)
endfunction()

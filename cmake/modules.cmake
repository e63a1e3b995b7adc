# qv_module(NAME [DIR folder] [FLAT] DEPS a b c [PRIVATE_DEPS x y]): one static library qv_NAME per
# folder under src/ (src/NAME unless DIR names another), sources picked up from the folder and its
# subfolders (FLAT: the folder alone, for a folder whose subfolders are modules of their own) so adding
# a file needs no edit here. A module may link only modules defined before it: the order in
# src/CMakeLists.txt is the dependency order, and a qv_* dependency not yet defined stops the configure.
function(qv_module name)
  cmake_parse_arguments(M "FLAT" "DIR" "DEPS;PRIVATE_DEPS" ${ARGN})
  foreach(dep ${M_DEPS} ${M_PRIVATE_DEPS})
    if(dep MATCHES "^qv_" AND NOT TARGET ${dep})
      message(FATAL_ERROR "module qv_${name} links ${dep}, which is not defined before it: "
                          "list ${dep} above qv_${name} in src/CMakeLists.txt (modules link only those below them)")
    endif()
  endforeach()
  if(NOT M_DIR)
    set(M_DIR ${name})
  endif()
  set(glob GLOB_RECURSE)
  if(M_FLAT)
    set(glob GLOB)
  endif()
  file(${glob} srcs CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/src/${M_DIR}/*.cpp ${CMAKE_SOURCE_DIR}/src/${M_DIR}/*.c)
  if(NOT srcs)
    add_library(qv_${name} INTERFACE)
    target_include_directories(qv_${name} INTERFACE ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(qv_${name} INTERFACE ${M_DEPS})
    return()
  endif()
  add_library(qv_${name} STATIC ${srcs})
  target_include_directories(qv_${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(qv_${name} PUBLIC ${M_DEPS} PRIVATE ${M_PRIVATE_DEPS})
endfunction()

# qv_tests(NAME DEPS ...): one GoogleTest program per module, tests/NAME/*.cpp.
function(qv_tests name)
  cmake_parse_arguments(T "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${name}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(${name}_tests ${srcs})
  target_include_directories(${name}_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${name}_tests PRIVATE qv_${name} ${T_DEPS} GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name}_tests PRIVATE
    QV_TEST_DATA_DIR="${CMAKE_SOURCE_DIR}/tests/data" QV_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  gtest_discover_tests(${name}_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600)
  # Extra links or data a module's tests need (oracles such as lcms2) go in tests/NAME/tests.cmake.
  include(${CMAKE_SOURCE_DIR}/tests/${name}/tests.cmake OPTIONAL)
endfunction()

# Source paths given to qv_bench and qv_fuzz are relative to the repository root (bench/x.cpp).
function(qv_root_paths out)
  set(res)
  foreach(s ${ARGN})
    if(IS_ABSOLUTE ${s})
      list(APPEND res ${s})
    else()
      list(APPEND res ${CMAKE_SOURCE_DIR}/${s})
    endif()
  endforeach()
  set(${out} ${res} PARENT_SCOPE)
endfunction()

# qv_bench(NAME SOURCES ... DEPS ...): a Google Benchmark program under bench/.
function(qv_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;DEPS" ${ARGN})
  qv_root_paths(B_SOURCES ${B_SOURCES})
  add_executable(bench_${name} ${B_SOURCES})
  target_link_libraries(bench_${name} PRIVATE ${B_DEPS} benchmark::benchmark)
endfunction()

# qv_fuzz(NAME SOURCES ... DEPS ...): a libFuzzer target under fuzz/.
function(qv_fuzz name)
  cmake_parse_arguments(F "" "" "SOURCES;DEPS" ${ARGN})
  qv_root_paths(F_SOURCES ${F_SOURCES})
  add_executable(fuzz_${name} ${F_SOURCES})
  target_compile_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(fuzz_${name} PRIVATE ${F_DEPS})
endfunction()

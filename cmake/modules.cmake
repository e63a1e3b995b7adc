# The test programs' own sources are compiled at -O1 in the optimised build and at -O0 in the sanitizer
# builds: the libraries under test keep their own level (-O2, or the sanitizer builds' -O1), and the
# tests' bodies (mostly assertions and fixtures, whose speed matters little) build in about half the
# time. The test programs' precompiled header takes the same level, or it could not be used.
set(QV_TEST_OPT $<$<CONFIG:Release>:-O1> $<$<BOOL:${QV_SANITIZE}>:-O0>)

# Precompiled headers: the third-party headers that cost the most to parse (nlohmann-json, fmt, oneTBB,
# and GoogleTest for the test programs), compiled once per build into a header that every library
# (and, with GoogleTest added, every test program) reuses. The clang pass builds without them, so a
# source that leans on a header it does not include still fails somewhere (there its libraries build in
# unity batches: a batch's first file, and each file compiled alone, shows it).
set(QV_PCH_HEADERS
  <algorithm> <cmath> <cstdint> <functional> <map> <memory> <optional> <string> <string_view>
  <unordered_map> <utility> <variant> <vector>
  <nlohmann/json.hpp> <fmt/format.h>
  <tbb/blocked_range.h> <tbb/parallel_for.h> <tbb/task_arena.h> <tbb/task_group.h>)
set(QV_PCH_TEST_HEADERS ${QV_PCH_HEADERS} <gtest/gtest.h> <gmock/gmock.h> <test_paths.hpp>)

# qv_pch_source(NAME DEPS ...): an object library that only compiles the precompiled header NAME,
# with the usage requirements of DEPS so its flags match those of the targets that reuse it.
function(qv_pch_source name)
  cmake_parse_arguments(P "" "" "DEPS;HEADERS" ${ARGN})
  set(src ${CMAKE_BINARY_DIR}/qv_pch/${name}.cpp)
  if(NOT EXISTS ${src})
    file(WRITE ${src} "// compiles the precompiled header only\n")
  endif()
  add_library(${name} OBJECT ${src})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${name} PRIVATE ${P_DEPS})
  target_precompile_headers(${name} PRIVATE ${P_HEADERS})
endfunction()

# qv_use_pch(TARGET PCH): TARGET's C++ sources include the precompiled header of PCH.
function(qv_use_pch target pch)
  if(QV_PCH AND TARGET ${pch})
    target_precompile_headers(${target} REUSE_FROM ${pch})
  endif()
endfunction()

if(QV_PCH)
  qv_pch_source(qv_pch DEPS TBB::tbb fmt::fmt spdlog::spdlog nlohmann_json::nlohmann_json
                HEADERS ${QV_PCH_HEADERS})
  if(QV_TESTS)
    qv_pch_source(qv_test_pch DEPS TBB::tbb fmt::fmt spdlog::spdlog nlohmann_json::nlohmann_json
                  GTest::gtest GTest::gmock HEADERS ${QV_PCH_TEST_HEADERS})
    target_include_directories(qv_test_pch PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    target_compile_options(qv_test_pch PRIVATE ${QV_TEST_OPT})
  endif()
endif()
# qv_module(NAME [DIR folder...] [FLAT] DEPS a b c [PRIVATE_DEPS x y]): one static library qv_NAME per
# folder under src/ (src/NAME unless DIR names another; DIR may name several folders that are still one
# library), sources picked up from the folder and its subfolders (FLAT: the folder alone, for a folder
# whose subfolders are modules of their own) so adding a file needs no edit here. A module may link only modules defined before it: the order in
# src/CMakeLists.txt is the dependency order, and a qv_* dependency not yet defined stops the configure.
function(qv_module name)
  cmake_parse_arguments(M "FLAT" "" "DIR;DEPS;PRIVATE_DEPS" ${ARGN})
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
  set(patterns)
  foreach(dir ${M_DIR})
    list(APPEND patterns ${CMAKE_SOURCE_DIR}/src/${dir}/*.cpp ${CMAKE_SOURCE_DIR}/src/${dir}/*.c)
  endforeach()
  file(${glob} srcs CONFIGURE_DEPENDS ${patterns})
  if(NOT srcs)
    add_library(qv_${name} INTERFACE)
    target_include_directories(qv_${name} INTERFACE ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(qv_${name} INTERFACE ${M_DEPS})
    return()
  endif()
  add_library(qv_${name} STATIC ${srcs})
  target_include_directories(qv_${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(qv_${name} PUBLIC ${M_DEPS} PRIVATE ${M_PRIVATE_DEPS})
  qv_use_pch(qv_${name} qv_pch)
  set_property(GLOBAL APPEND PROPERTY QV_MODULE_LIBRARIES qv_${name})
endfunction()

# qv_library_batches([TARGET...]): with QV_UNITY_BATCH above 1, compiles the sources of every module
# library (and of the TARGETs named) in unity batches of at most that many files, as the test programs
# are (qv_test_batches): the headers a library's files share are then parsed once per batch, which was
# most of the sanitizer and clang builds' library time (batches of eight took half of it under
# AddressSanitizer, two fifths in the clang pass, where the batches leave no gain to a precompiled header). Called once every library and its source properties are
# set. Library files keep their helpers in anonymous namespaces of one module namespace, so
# scripts/unity-batches.py picks the batches: files declaring a name in common, or with different
# using-directives, never share one, and a file that leaves a macro defined is compiled alone, as is a
# source with options, definitions or SKIP_UNITY_BUILD_INCLUSION of its own, or without the
# precompiled header. The optimised build compiles each library file on its own (QV_UNITY_BATCH 0), so
# a file that leans on an include only a neighbour in its batch makes still fails there.
function(qv_library_batches)
  if(QV_UNITY_BATCH LESS_EQUAL 1)
    return()
  endif()
  # A change to how the batches are picked picks them again.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/scripts/unity-batches.py)
  get_property(targets GLOBAL PROPERTY QV_MODULE_LIBRARIES)
  foreach(target ${targets} ${ARGN})
    get_target_property(srcs ${target} SOURCES)
    get_target_property(dir ${target} SOURCE_DIR)
    set(kept)
    set(batched)
    foreach(src ${srcs})
      if(NOT IS_ABSOLUTE ${src})
        set(src ${dir}/${src})
      endif()
      set(own OFF)
      foreach(prop SKIP_UNITY_BUILD_INCLUSION SKIP_PRECOMPILE_HEADERS COMPILE_OPTIONS COMPILE_DEFINITIONS
                   COMPILE_FLAGS INCLUDE_DIRECTORIES GENERATED)
        get_source_file_property(value ${src} TARGET_DIRECTORY ${target} ${prop})
        if(value)
          set(own ON)
        endif()
      endforeach()
      string(FIND "${src}" "${CMAKE_SOURCE_DIR}/src/" at)
      if(own OR NOT at EQUAL 0 OR NOT src MATCHES "\\.cpp$")
        list(APPEND kept ${src})
      else()
        list(APPEND batched ${src})
      endif()
    endforeach()
    if(NOT batched)
      continue()
    endif()
    execute_process(
      COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/scripts/unity-batches.py --root ${CMAKE_SOURCE_DIR}/src
              --out ${CMAKE_BINARY_DIR}/unity/${target} --size ${QV_UNITY_BATCH} --target ${target} ${batched}
      OUTPUT_VARIABLE out RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "scripts/unity-batches.py failed for ${target}")
    endif()
    string(REPLACE "\n" ";" lines "${out}")
    set(batches)
    foreach(line ${lines})
      if(line MATCHES "^alone (.*)$")
        list(APPEND kept ${CMAKE_MATCH_1})
      elseif(line)
        list(APPEND batches ${line})
      endif()
    endforeach()
    # gcc warns of a class whose member's type is in an anonymous namespace when the class is not in
    # the main file, as a header's could be defined twice; in a batch each file is such a one, alone once.
    if(batches)
      set_source_files_properties(${batches} TARGET_DIRECTORY ${target}
        PROPERTIES COMPILE_OPTIONS $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
    endif()
    set_property(TARGET ${target} PROPERTY SOURCES ${kept} ${batches})
  endforeach()
endfunction()
# qv_tests(NAME DEPS ...): one GoogleTest program per module, tests/NAME/*.cpp, linked to qv_NAME when
# there is such a library (the interface's libraries share one program, tests/ui/<folder>/, which names
# the top one in DEPS). With QV_TEST_PROGRAMS set, only the modules it names get their program.
# SHARDS n: this program runs as n processes where the others run as QV_TEST_SHARDS (a long program's
# shards would otherwise each run for minutes, near their timeout on a loaded machine).
function(qv_tests name)
  cmake_parse_arguments(T "NO_LEAK_CHECK" "SHARDS" "DEPS" ${ARGN})
  if(QV_TEST_PROGRAMS AND NOT name IN_LIST QV_TEST_PROGRAMS)
    return()
  endif()
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${name}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(${name}_tests)
  target_include_directories(${name}_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_options(${name}_tests PRIVATE ${QV_TEST_OPT})
  if(TARGET qv_${name})
    target_link_libraries(${name}_tests PRIVATE qv_${name})
  endif()
  target_link_libraries(${name}_tests PRIVATE ${T_DEPS} GTest::gtest_main GTest::gmock)
  # The checkout's path is compiled into one small source per program, not into every test source:
  # the compiler cache then serves the test sources to clones of the repository in other folders.
  target_sources(${name}_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/test_paths.cpp)
  set_source_files_properties(${CMAKE_SOURCE_DIR}/tests/test_paths.cpp TARGET_DIRECTORY ${name}_tests
    PROPERTIES COMPILE_DEFINITIONS
    "QV_TEST_PATHS_SOURCE_DIR=\"${CMAKE_SOURCE_DIR}\";QV_TEST_PATHS_DATA_DIR=\"${CMAKE_SOURCE_DIR}/tests/data\""
    SKIP_PRECOMPILE_HEADERS ON)
  # test_paths.hpp comes first into every test source: inside the precompiled header when there is one.
  if(QV_PCH)
    qv_use_pch(${name}_tests qv_test_pch)
  else()
    target_compile_options(${name}_tests PRIVATE "SHELL:-include ${CMAKE_SOURCE_DIR}/tests/test_paths.hpp")
  endif()
  # ctest runs each program as QV_TEST_SHARDS processes (GoogleTest's sharding), not one process per
  # test case: fixtures that a program builds once (built-in profiles, large documents) are then built
  # a few times per run rather than once per case, which cost most of the test time.
  # NO_LEAK_CHECK: the sanitizer build's leak check at exit is switched off for the program (it still
  # runs under AddressSanitizer and UndefinedBehaviorSanitizer); the caller says why.
  set(env "")
  if(T_NO_LEAK_CHECK)
    list(APPEND env "ASAN_OPTIONS=detect_leaks=0")
  endif()
  set(shards ${QV_TEST_SHARDS})
  if(QV_TEST_SHARDS GREATER 0 AND T_SHARDS)
    set(shards ${T_SHARDS})
  endif()
  if(shards GREATER 0)
    math(EXPR last "${shards} - 1")
    foreach(i RANGE ${last})
      add_test(NAME ${name}.shard${i} COMMAND ${name}_tests)
      set_tests_properties(${name}.shard${i} PROPERTIES TIMEOUT 600
        ENVIRONMENT "GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${i}")
      if(env)
        set_property(TEST ${name}.shard${i} APPEND PROPERTY ENVIRONMENT ${env})
      endif()
    endforeach()
  else()
    gtest_discover_tests(${name}_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600 ENVIRONMENT "${env}")
  endif()
  # Extra links or data a module's tests need (oracles such as lcms2) go in tests/NAME/tests.cmake.
  include(${CMAKE_SOURCE_DIR}/tests/${name}/tests.cmake OPTIONAL)
  qv_test_batches(${name}_tests ${srcs})
endfunction()

# qv_test_batches(TARGET SOURCES...): adds the test sources to TARGET, QV_TEST_UNITY_BATCH of them
# to one generated source that includes them (a unity build): the headers they share (the module's,
# GoogleTest's) are then compiled once per batch instead of once per file, which was most of the test
# programs' compile time. The files of a batch share one translation unit, so each test file keeps its
# code in a namespace named after it (qv::MODULE::FILE_test): its anonymous namespace, helpers and
# using-directives then never meet another file's, whatever batch it lands in (scripts/test-namespaces.py
# checks that, as the layout.test_namespaces test, and --fix renames a new file's). A batch larger than
# any program (-DQV_TEST_UNITY_BATCH=1000) builds each program as one unit and shows every clash at
# once. A source with definitions or options of its own, or with SKIP_UNITY_BUILD_INCLUSION, is
# compiled alone. CMake's UNITY_BUILD is not used: it includes each file by its absolute path, which
# would put the checkout's folder into every test object (GoogleTest records __FILE__) and so keep the
# compiler cache from serving other checkouts; these batches include by the path under tests/ (an
# include folder of every test program).
function(qv_test_batches target)
  set(batched)
  foreach(src ${ARGN})
    get_source_file_property(alone ${src} TARGET_DIRECTORY ${target} SKIP_UNITY_BUILD_INCLUSION)
    get_source_file_property(defs ${src} TARGET_DIRECTORY ${target} COMPILE_DEFINITIONS)
    get_source_file_property(opts ${src} TARGET_DIRECTORY ${target} COMPILE_OPTIONS)
    if(QV_TEST_UNITY_BATCH LESS_EQUAL 1 OR alone OR defs OR opts)
      target_sources(${target} PRIVATE ${src})
    else()
      list(APPEND batched ${src})
    endif()
  endforeach()
  list(LENGTH batched n)
  if(n EQUAL 0)
    return()
  endif()
  # Batches of even size, at most QV_TEST_UNITY_BATCH files each, in the order of the file names.
  math(EXPR count "(${n} + ${QV_TEST_UNITY_BATCH} - 1) / ${QV_TEST_UNITY_BATCH}")
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/unity/${target})
  set(i 0)
  set(first 0)
  while(i LESS count)
    math(EXPR next "(${n} * (${i} + 1)) / ${count}")
    set(text "// Generated by qv_tests: test sources of ${target} compiled as one unit.\n")
    math(EXPR last "${next} - 1")
    foreach(k RANGE ${first} ${last})
      list(GET batched ${k} src)
      file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR}/tests ${src})
      string(APPEND text "#include \"${rel}\"\n")
    endforeach()
    # Written only when the text changes, so a reconfigure rebuilds only the batches it altered.
    set(old "")
    if(EXISTS ${dir}/batch_${i}.cpp)
      file(READ ${dir}/batch_${i}.cpp old)
    endif()
    if(NOT old STREQUAL text)
      file(WRITE ${dir}/batch_${i}.cpp "${text}")
    endif()
    target_sources(${target} PRIVATE ${dir}/batch_${i}.cpp)
    set(first ${next})
    math(EXPR i "${i} + 1")
  endwhile()
endfunction()

# Relative source paths given to qv_bench and qv_fuzz are taken from the repository root (fuzz/x.cpp); the
# benchmarks name theirs from the folder of their .cmake (${CMAKE_CURRENT_LIST_DIR}/x.cpp).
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

# qv_bench(NAME SOURCES ... DEPS ... [PEERS NAME...]): a Google Benchmark program under bench/<module>/. Its sources
# take the libraries' precompiled header (they are built with the same flags): the optimised build
# compiles every benchmark, though CI runs none.
function(qv_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;DEPS;PEERS" ${ARGN})
  qv_root_paths(B_SOURCES ${B_SOURCES})
  add_executable(bench_${name} ${B_SOURCES})
  target_link_libraries(bench_${name} PRIVATE ${B_DEPS} benchmark::benchmark)
  qv_use_pch(bench_${name} qv_pch)
  # A peer library found by bench/CMakeLists.txt (PkgConfig::PEER_<NAME>) is linked and announced to
  # the sources as QV_PEER_<NAME>; the rows that run it are left out where it is not installed.
  foreach(peer ${B_PEERS})
    if(TARGET PkgConfig::PEER_${peer})
      target_link_libraries(bench_${name} PRIVATE PkgConfig::PEER_${peer})
      target_compile_definitions(bench_${name} PRIVATE QV_PEER_${peer}=1)
    endif()
  endforeach()
endfunction()

# qv_fuzz(NAME SOURCES ... DEPS ...): a libFuzzer target under fuzz/.
function(qv_fuzz name)
  cmake_parse_arguments(F "" "" "SOURCES;DEPS" ${ARGN})
  qv_root_paths(F_SOURCES ${F_SOURCES})
  # Every target goes into one program, fuzz_driver (fuzz/CMakeLists.txt), which picks the target by the
  # name it is started under: linked one program each, the 140-odd targets carried the sanitized
  # libraries 140 times over (tens of GB, most of the corpus replay's time). A target's entry points are
  # renamed here so that they can sit side by side in that program.
  add_library(fuzz_${name} OBJECT EXCLUDE_FROM_ALL ${F_SOURCES})
  target_compile_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  target_compile_definitions(fuzz_${name} PRIVATE LLVMFuzzerTestOneInput=qv_fuzz_test_${name}
    LLVMFuzzerInitialize=qv_fuzz_init_${name})
  target_link_libraries(fuzz_${name} PRIVATE ${F_DEPS})
  set_property(GLOBAL APPEND PROPERTY QV_FUZZ_TARGETS ${name})
  set_property(GLOBAL APPEND PROPERTY QV_FUZZ_DEPS ${F_DEPS})
  foreach(src ${F_SOURCES})
    file(READ ${src} text)
    string(FIND "${text}" "LLVMFuzzerInitialize" at)
    if(NOT at EQUAL -1)
      set_property(GLOBAL APPEND PROPERTY QV_FUZZ_INITIALIZED ${name})
    endif()
  endforeach()
endfunction()

# qv_wat_modules(TARGET DIR wat...): a custom target that assembles each WebAssembly text file into
# DIR/<stem>.wasm with wat2wasm (the plug-in tests, fuzz seeds and benchmarks write their modules so).
function(qv_wat_modules target dir)
  find_program(QV_WAT2WASM wat2wasm REQUIRED)
  set(outs)
  foreach(wat ${ARGN})
    get_filename_component(stem ${wat} NAME_WE)
    add_custom_command(OUTPUT ${dir}/${stem}.wasm
      COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
      COMMAND ${QV_WAT2WASM} ${wat} -o ${dir}/${stem}.wasm
      DEPENDS ${wat} VERBATIM)
    list(APPEND outs ${dir}/${stem}.wasm)
  endforeach()
  add_custom_target(${target} DEPENDS ${outs})
endfunction()

# The plug-in host: a fresh instance plus one call against a native call, and the invert test plug-in
# on a 4 MiB band against the same loop in C++. The module is assembled from the tests' WAT.
qv_wat_modules(bench_plugin_module ${CMAKE_BINARY_DIR}/bench/plugin ${CMAKE_SOURCE_DIR}/tests/plugin/wat/invert.wat)
qv_bench(plugin SOURCES ${CMAKE_CURRENT_LIST_DIR}/plugin_bench.cpp DEPS qv_plugin)
add_dependencies(bench_plugin bench_plugin_module)
target_compile_definitions(bench_plugin PRIVATE QV_BENCH_INVERT_WASM="${CMAKE_BINARY_DIR}/bench/plugin/invert.wasm")

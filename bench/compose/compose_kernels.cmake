# Compositor kernels: Levels and Curves over a 24 Mpx float buffer against memcpy of the same bytes,
# gradient fill rows (with cairo's linear gradient on the same size when installed), pattern sampling
# and the layer-effect kernels (with OpenCV's box filter and distance transform when installed).
qv_bench(compose_kernels SOURCES ${CMAKE_CURRENT_LIST_DIR}/compose_kernels.cpp DEPS qv_compose)
if(TARGET PkgConfig::PEER_CAIRO)
  target_link_libraries(bench_compose_kernels PRIVATE PkgConfig::PEER_CAIRO)
  target_compile_definitions(bench_compose_kernels PRIVATE QV_PEER_CAIRO=1)
endif()
if(TARGET PkgConfig::PEER_OPENCV)
  target_link_libraries(bench_compose_kernels PRIVATE PkgConfig::PEER_OPENCV)
  target_compile_definitions(bench_compose_kernels PRIVATE QV_PEER_OPENCV=1)
endif()

# A free transform's preview levels: a 10000² lift halved until it fits 2048 (beside OpenCV's area
# resize and libvips' shrink to the same size when installed, and a copy of the same bytes).
qv_bench(transform_preview SOURCES ${CMAKE_CURRENT_LIST_DIR}/transform_preview.cpp DEPS qv_ui_canvas)
if(TARGET PkgConfig::PEER_OPENCV)
  target_link_libraries(bench_transform_preview PRIVATE PkgConfig::PEER_OPENCV)
  target_compile_definitions(bench_transform_preview PRIVATE QV_PEER_OPENCV=1)
endif()
if(TARGET PkgConfig::PEER_VIPS)
  target_link_libraries(bench_transform_preview PRIVATE PkgConfig::PEER_VIPS)
  target_compile_definitions(bench_transform_preview PRIVATE QV_PEER_VIPS=1)
endif()

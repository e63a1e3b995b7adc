# Apply Layer Mask on an 8192 x 8192 RGBA layer with a mask over all of it, against OpenCV's multiply of
# the same alpha plane by the same mask (and of the whole four-channel image) when OpenCV is installed.
qv_bench(layer_mask_apply SOURCES ${CMAKE_CURRENT_LIST_DIR}/layer_mask_apply.cpp DEPS qv_commands TBB::tbb)
if(TARGET PkgConfig::PEER_OPENCV)
  target_link_libraries(bench_layer_mask_apply PRIVATE PkgConfig::PEER_OPENCV)
  target_compile_definitions(bench_layer_mask_apply PRIVATE QV_PEER_OPENCV=1)
endif()
